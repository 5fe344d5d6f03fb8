// Interior-point solves from end to end through the public interface, with
// the direct algorithm and default options otherwise: known optima of the
// Hock-Schittkowski models and of the LP and QP test files, the optimality
// conditions of the user's problem at a returned point, and the codes of
// limits and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

constexpr double kInf = 1e20;

using barrierlists::Solve;

using barrierlists::relativeError;

// ---- Hock-Schittkowski 71 ------------------------------------------------------

// min x0 x3 (x0 + x1 + x2) + x2 s.t. x0 x1 x2 x3 >= 25, sum x^2 = 40,
// 1 <= x <= 5; the user's multipliers follow the library's convention:
// g = grad f + J' lambda_c + lambda_x = 0, lower-bound multipliers <= 0,
// upper-bound multipliers >= 0.
TEST(BarrierSolve, Hs071ReachesItsOptimumWithMultipliersOfTheUsersProblem) {
    Solve s;
    ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    int status = 0;
    double f = 0.0, x[4], lam[6];
    ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x, lam), 0);
    EXPECT_NEAR(f, 17.0140171, 1e-6 * 17.0140171);

    // Optimality tolerance 1e-6 scaled by the largest gradient entry (~15).
    barrierlists::expectHs071Optimality(x, lam, 1e-4, 1e-4);
}

// ---- The catalogue of test models -------------------------------------------------

class ModelSolve : public ::testing::TestWithParam<const char*> {};

TEST_P(ModelSolve, ReachesThePublishedOptimum) {
    const qxmodels::TestModel* m = qxmodels::findModel(GetParam());
    ASSERT_NE(m, nullptr);
    Solve s;
    ASSERT_EQ(m->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(std::fabs(s.objective() - m->fStar), std::max(1e-6 * std::max(1.0, std::fabs(m->fStar)), m->fTol))
        << "f = " << s.objective();
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowskiAndBounded, ModelSolve, ::testing::ValuesIn(barrierlists::kModels));

// ---- LP and QP test files ------------------------------------------------------------

using barrierlists::TestFile;


class FileSolve : public ::testing::TestWithParam<TestFile> {};

TEST_P(FileSolve, ReachesTheKnownOptimum) {
    const std::string path = barrierlists::testDataPath(GetParam().path);
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    Solve s;
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), GetParam().fStar), GetParam().tol) << "f = " << s.objective();
}

INSTANTIATE_TEST_SUITE_P(Netlib, FileSolve, ::testing::ValuesIn(barrierlists::kNetlib), barrierlists::fileTestName);
INSTANTIATE_TEST_SUITE_P(MarosMeszaros, FileSolve, ::testing::ValuesIn(barrierlists::kQp), barrierlists::fileTestName);

// ---- Limits and failures ---------------------------------------------------------------

TEST(BarrierSolve, IterationAndTimeLimitsEndWithTheirCodes) {
    {
        Solve s;
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        s.set("maxit", 1);
        const int rc = QX_solve(s.qc);
        EXPECT_TRUE(rc == QX_RC_ITER_LIMIT_FEAS || rc == QX_RC_ITER_LIMIT_INFEAS) << rc << s.out;
        EXPECT_EQ(s.iterations(), 1);
    }
    {
        Solve s;
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        s.set("maxtime_real", 1e-9);
        const int rc = QX_solve(s.qc);
        EXPECT_TRUE(rc == QX_RC_TIME_LIMIT_FEAS || rc == QX_RC_TIME_LIMIT_INFEAS) << rc << s.out;
    }
}

// min -x0 - x1 with x0 - x1 <= 1 and x >= 0: no finite optimum.
TEST(BarrierSolve, UnboundedModelEndsWithItsCode) {
    Solve s;
    ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(s.qc, 1, nullptr), 0);
    for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(QX_set_var_lobnd(s.qc, j, 0.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(s.qc, j, -1.0), 0);
    }
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 0, 1, -1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(s.qc, 0, 1.0), 0);
    EXPECT_EQ(QX_solve(s.qc), QX_RC_UNBOUNDED) << s.out;
}

// x0 + x1 >= 2 and x0 + x1 <= 1 (two rows) cannot both hold.
TEST(BarrierSolve, ContradictoryConstraintsEndAsInfeasible) {
    Solve s;
    ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(s.qc, 2, nullptr), 0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) ASSERT_EQ(QX_add_con_linear_term(s.qc, i, j, 1.0), 0);
    ASSERT_EQ(QX_set_con_lobnd(s.qc, 0, 2.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(s.qc, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(s.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(s.qc, 1, 1, 1.0), 0);
    const int rc = QX_solve(s.qc);
    EXPECT_TRUE(rc == QX_RC_INFEASIBLE || rc == QX_RC_INFEAS_NO_IMPROVE) << rc << s.out;
}

// f(x) = sqrt(x0) + (x0 - 4)^2, which has no value at the start x0 = -100
// nor at the perturbed points the solve tries near it.
int sqrtObjective(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double x = req->x[0];
    if (x < 0.0) return QX_RC_EVAL_ERR;
    *res->obj = std::sqrt(x) + (x - 4.0) * (x - 4.0);
    return 0;
}

int sqrtGradient(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double x = req->x[0];
    if (x <= 0.0) return QX_RC_EVAL_ERR;
    res->objGrad[0] = 0.5 / std::sqrt(x) + 2.0 * (x - 4.0);
    return 0;
}

int sqrtHessian(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double x = req->x[0];
    if (x <= 0.0) return QX_RC_EVAL_ERR;
    res->hess[0] = req->sigma[0] * (-0.25 / (x * std::sqrt(x)) + 2.0);
    return 0;
}

TEST(BarrierSolve, UndefinedStartPointEndsWithTheEvaluationError) {
    Solve s;
    ASSERT_EQ(QX_add_vars(s.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_var_primal_init_value(s.qc, 0, -100.0), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(s.qc, -1, sqrtObjective, &cb), 0);
    const int var = 0;
    ASSERT_EQ(QX_set_cb_grad(s.qc, cb, 1, &var, 0, nullptr, nullptr, sqrtGradient), 0);
    ASSERT_EQ(QX_set_cb_hess(s.qc, cb, 1, &var, &var, sqrtHessian), 0);
    s.set("outlev", 1);
    EXPECT_EQ(QX_solve(s.qc), QX_RC_EVAL_ERR) << s.out;
}

// ---- Reports ------------------------------------------------------------------------------

// min (x0 - 1)^2 + (x1 - 2)^2 from its minimiser.
TEST(BarrierSolve, StationaryStartIsReportedWithTheWarning) {
    Solve s;
    ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
    const double start[2] = {1.0, 2.0};
    for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(QX_set_var_primal_init_value(s.qc, j, start[j]), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(s.qc, j, j, 1.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(s.qc, j, -2.0 * start[j]), 0);
    }
    s.set("outlev", 1);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_EQ(s.iterations(), 0);
    EXPECT_TRUE(s.saw("WARNING: The initial point is a stationary point and only the first order\n")) << s.out;
}

// Iteration lines: "%8u  %14.6e ..." with the iteration number first.
std::vector<int> iterationLines(const std::string& out) {
    std::vector<int> its;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 12 || line.compare(8, 2, "  ") != 0) continue;
        const std::string head = line.substr(0, 8);
        if (head.find_first_not_of(' ') == std::string::npos || head.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        its.push_back(std::stoi(head));
    }
    return its;
}

TEST(BarrierSolve, IterationLogAtOutlevTwoShowsEveryTenthAndTheLastIteration) {
    Solve s;
    ASSERT_EQ(qxmodels::findModel("hs038")->build(s.qc), 0);
    s.set("outlev", 2);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    const int n = s.iterations();
    ASSERT_GT(n, 10);
    std::vector<int> expected = {0};
    for (int k = 10; k <= n; k += 10) expected.push_back(k);
    if (n % 10 != 0) expected.push_back(n);
    EXPECT_EQ(iterationLines(s.out), expected) << s.out;
}

struct NewPointCount {
    int calls = 0;
    int stopAt = 0;  // -504 at this call (0: never)
};

int countNewPoints(QX_context*, const double*, const double*, void* user) {
    auto* c = static_cast<NewPointCount*>(user);
    ++c->calls;
    return c->calls == c->stopAt ? QX_RC_USER_TERMINATION : 0;
}

TEST(BarrierSolve, NewPointCallbackRunsOncePerAcceptedIterationAndStopsOnRequest) {
    {
        Solve s;
        NewPointCount count;
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        ASSERT_EQ(QX_set_newpt_callback(s.qc, countNewPoints, &count), 0);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_EQ(count.calls, s.iterations());
    }
    {
        Solve s;
        NewPointCount count;
        count.stopAt = 2;
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        ASSERT_EQ(QX_set_newpt_callback(s.qc, countNewPoints, &count), 0);
        EXPECT_EQ(QX_solve(s.qc), QX_RC_USER_TERMINATION) << s.out;
        EXPECT_EQ(count.calls, 2);
        EXPECT_EQ(s.iterations(), 2);
    }
}

}  // namespace
