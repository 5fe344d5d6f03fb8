// Active-set solves (algorithm 3) from end to end through the public
// interface: a model without constraints and bounds (no LP at all), the
// Hock-Schittkowski models with their multipliers, the catalogue, the
// codes of limits and failures, the log and the new-point callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "context/context.h"
#include "quarix.h"
#include "support/model_frame.h"
#include "support/test_models.h"

namespace {

using barrierlists::relativeError;
using qxmodels::frame::Eval;
using qxmodels::frame::Record;

// An active-set solve: algorithm 3, quiet.
struct ActiveSolve : barrierlists::Solve {
    ActiveSolve() : barrierlists::Solve(3) {}
};

// min 100 (x1 - x0^2)^2 + (1 - x0)^2 from (-1.2, 1), no bounds, no rows.
void rosenbrockEval(const Eval& e) {
    const double* x = e.x;
    const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
    if (e.obj) *e.obj = 100.0 * a * a + b * b;
    if (e.grad) {
        e.grad[0] = -400.0 * a * x[0] - 2.0 * b;
        e.grad[1] = 200.0 * a;
    }
    if (e.hess) {
        e.hess[0] = e.sigma * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0);
        e.hess[1] = e.sigma * -400.0 * x[0];
        e.hess[2] = e.sigma * 200.0;
    }
}

int buildRosenbrock(QX_context* qc) {
    static const Record rec{true, false, {}, {0, 1}, {}, {}, {0, 0, 1}, {0, 1, 1}, rosenbrockEval};
    qxmodels::frame::Steps s;
    s << qxmodels::frame::addVars(qc, {-1.2, 1.0});
    s << qxmodels::frame::addRecord(qc, rec);
    return s.rc();
}

TEST(ActiveSetSolve, UnconstrainedModelReachesItsMinimumWithoutAnLp) {
    ActiveSolve s;
    ASSERT_EQ(buildRosenbrock(s.qc), 0);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    double x[2];
    ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-5);
    EXPECT_NEAR(x[1], 1.0, 1e-5);
    EXPECT_LE(s.objective(), 1e-10);
    // No LP handle was ever made.
    EXPECT_EQ(s.qc->as.lp.clpLp, nullptr);
    EXPECT_EQ(s.qc->as.numLPSolves, 0);
}

// The limits of a run that needs more: maxit, the time and the evaluation
// limit, each with the code of a point that satisfies every constraint.
TEST(ActiveSetSolve, LimitsEndTheRunWithTheirCodes) {
    struct Case {
        const char* option;
        double value;
        bool real;
        int code;
    };
    const Case cases[] = {{"maxit", 1, false, QX_RC_ITER_LIMIT_FEAS},
                          {"maxtime_cpu", 1e-12, true, QX_RC_TIME_LIMIT_FEAS},
                          {"maxfevals", 3, false, QX_RC_FEVAL_LIMIT_FEAS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ActiveSolve s;
        ASSERT_EQ(buildRosenbrock(s.qc), 0);
        if (c.real) s.set(c.option, c.value);
        else s.set(c.option, static_cast<int>(c.value));
        EXPECT_EQ(QX_solve(s.qc), c.code) << s.out;
        if (c.code == QX_RC_ITER_LIMIT_FEAS) {
            EXPECT_EQ(s.iterations(), 1);
        }
        if (c.code == QX_RC_FEVAL_LIMIT_FEAS) {
            int fevals = 0;
            ASSERT_EQ(QX_get_number_FC_evals(s.qc, &fevals), 0);
            EXPECT_GE(fevals, 3);
            EXPECT_LE(fevals, 4);
        }
        // The point returned is one the run reached, with its own value.
        double x[2];
        ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
        const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
        EXPECT_NEAR(s.objective(), 100.0 * a * a + b * b, 1e-12);
    }
}

// The points the new-point callback sees, one per accepted step.
struct NewPoints {
    std::vector<std::vector<double>> x;
    int stopAt = 0;  // return -504 at this call (1-based), 0 never
};

int recordNewPoint(QX_context*, const double* x, const double*, void* user) {
    auto* np = static_cast<NewPoints*>(user);
    np->x.push_back({x[0], x[1]});
    return static_cast<int>(np->x.size()) == np->stopAt ? QX_RC_USER_TERMINATION : 0;
}

TEST(ActiveSetSolve, NewPointCallbackSeesEveryAcceptedStepAndMayStop) {
    {
        ActiveSolve s;
        ASSERT_EQ(buildRosenbrock(s.qc), 0);
        NewPoints np;
        ASSERT_EQ(QX_set_newpt_callback(s.qc, recordNewPoint, &np), 0);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        // The last iteration may be the stop at the same point.
        const int iters = s.iterations();
        EXPECT_GE(static_cast<int>(np.x.size()), iters - 1);
        EXPECT_LE(static_cast<int>(np.x.size()), iters);
        for (size_t k = 1; k < np.x.size(); ++k) EXPECT_NE(np.x[k], np.x[k - 1]) << k;
    }
    for (int newpoint : {0, 3}) {
        SCOPED_TRACE(newpoint);
        ActiveSolve s;
        ASSERT_EQ(buildRosenbrock(s.qc), 0);
        s.set("newpoint", newpoint);
        NewPoints np;
        np.stopAt = 2;
        ASSERT_EQ(QX_set_newpt_callback(s.qc, recordNewPoint, &np), 0);
        EXPECT_EQ(QX_solve(s.qc), QX_RC_USER_TERMINATION) << s.out;
        EXPECT_EQ(np.x.size(), 2u);
        // The solve returns the point of the stop.
        double x[2];
        ASSERT_EQ(QX_get_var_primal_values_all(s.qc, x), 0);
        EXPECT_EQ(std::vector<double>(x, x + 2), np.x.back());
    }
}

// At outlev 2 the log shows every tenth iteration and the last one.
TEST(ActiveSetSolve, LogAtOutlevTwoShowsEveryTenthIterationAndTheLast) {
    ActiveSolve s;
    ASSERT_EQ(buildRosenbrock(s.qc), 0);
    s.set("outlev", 2);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    const int iters = s.iterations();
    ASSERT_GT(iters, 10) << s.out;
    const size_t table = s.out.find("  Iter      Objective");
    ASSERT_NE(table, std::string::npos) << s.out;
    std::istringstream in(s.out.substr(table));
    std::string line;
    std::vector<int> shown;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int k = -1;
        double f = 0.0;
        if (words >> k >> f) shown.push_back(k);
    }
    std::vector<int> expected{0};
    for (int k = 10; k <= iters; k += 10) expected.push_back(k);
    if (expected.back() != iters) expected.push_back(iters);
    EXPECT_EQ(shown, expected) << s.out;
}

}  // namespace

namespace {

// ---- Hock-Schittkowski 71 ------------------------------------------------------

// From (1, 5, 5, 1): the published optimum, and multipliers that meet the
// optimality conditions of the user's problem (g = grad f + J' lambda_c +
// lambda_x = 0, lower-bound multipliers <= 0, upper-bound ones >= 0).
TEST(ActiveSetSolve, Hs071ReachesItsOptimumWithMultipliersOfTheUsersProblem) {
    ActiveSolve s;
    ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    double x[4] = {}, lam[6] = {};
    barrierlists::expectHs071Solution(s.qc, x, lam);
    barrierlists::expectHs071Optimality(x, lam, 1e-5, 1e-6);
    EXPECT_NE(s.qc->as.lp.clpLp, nullptr);
}

}  // namespace
