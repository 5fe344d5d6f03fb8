// Every Hessian option through the public interface, mostly with the
// conjugate-gradient steps (algorithm 2): the catalogue models reach their
// optima with each option, least-squares fits reach their known solutions,
// the quasi-Newton options survive a restart of the barrier and keep their
// curvature with the direct step, and an option that needs a callback the
// model lacks ends with a clear error. The CG kernel asks for products over
// the whole primal length (variables and slacks), which the product
// variants must serve from the problem variables alone (the sanitizer build
// catches a relapse).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::Solve;

const int kAllOptions[] = {1, 2, 3, 4, 5, 6};

// A CG solve of a catalogue model with one Hessian option.
struct OptionSolve : Solve {
    OptionSolve(const qxmodels::TestModel* m, int hessopt, int precond) : Solve(2) {
        EXPECT_EQ(m->build(qc), 0);
        set("hessopt", hessopt);
        set("cg_precond", precond);
    }
};

// HS071 from (1, 5, 5, 1) with every option, with and without the
// preconditioner.
TEST(BarrierSolveProducts, EveryOptionSolvesHs071) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    for (const int precond : {0, 1}) {
        for (const int hessopt : kAllOptions) {
            OptionSolve s(m, hessopt, precond);
            EXPECT_EQ(QX_solve(s.qc), 0) << "hessopt " << hessopt << " cg_precond " << precond << s.out;
            EXPECT_NEAR(s.objective(), m->fStar, 1e-6 * m->fStar) << "hessopt " << hessopt << " cg_precond " << precond;
            EXPECT_GT(s.cgIterations(), 0) << hessopt;
        }
    }
}

// min (x0 - 2)^2 + x1^2 s.t. x0^2 + x1^2 <= 1 and x0 + x1 >= 3 has no
// feasible point: the barrier switches to the feasibility problem, a new
// run with a fresh workspace, where the quasi-Newton options must rebuild
// their state; the solve ends with an infeasibility code.
int disjointValues(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    *res->obj = (x[0] - 2.0) * (x[0] - 2.0) + x[1] * x[1];
    res->c[0] = x[0] * x[0] + x[1] * x[1];
    res->c[1] = x[0] + x[1];
    return 0;
}

int disjointGradients(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    res->objGrad[0] = 2.0 * (x[0] - 2.0);
    res->objGrad[1] = 2.0 * x[1];
    res->jac[0] = 2.0 * x[0];
    res->jac[1] = 2.0 * x[1];
    res->jac[2] = 1.0;
    res->jac[3] = 1.0;
    return 0;
}

// The feasibility problem's elastic variables have no Hessian diagonal under
// a quasi-Newton Hessian; form bounds folds their bounds onto diagonals of
// their own (bar_linsys 2 with the direct algorithm).
TEST(BarrierSolveProducts, QuasiNewtonOptionsSurviveTheSwitchToTheFeasibilityProblem) {
    const int cases[][2] = {{1, -1}, {1, 2}, {2, -1}};
    for (const auto& c : cases) {
        const int algorithm = c[0];
        for (const int hessopt : {2, 3, 6}) {
            Solve s(algorithm);
            s.set("bar_linsys", c[1]);
            ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
            ASSERT_EQ(QX_add_cons(s.qc, 2, nullptr), 0);
            ASSERT_EQ(QX_set_con_upbnd(s.qc, 0, 1.0), 0);
            ASSERT_EQ(QX_set_con_lobnd(s.qc, 1, 3.0), 0);
            QX_callback* cb = nullptr;
            const int cons[2] = {0, 1};
            ASSERT_EQ(QX_add_eval_callback(s.qc, 1, 2, cons, disjointValues, &cb), 0);
            const int vars[4] = {0, 1, 0, 1};
            const int rows[4] = {0, 0, 1, 1};
            ASSERT_EQ(QX_set_cb_grad(s.qc, cb, 2, vars, 4, rows, vars, disjointGradients), 0);
            s.set("hessopt", hessopt);
            s.set("outlev", 1);
            const int rc = QX_solve(s.qc);
            EXPECT_TRUE(rc <= QX_RC_INFEASIBLE && rc >= QX_RC_INFEAS_NO_IMPROVE)
                << "algorithm " << algorithm << " bar_linsys " << c[1] << " hessopt " << hessopt << ": " << rc << s.out;
            EXPECT_FALSE(s.saw("Internal error")) << s.out;
        }
    }
}

// The quasi-Newton options with the direct algorithm: HS071 from (1, 5, 5, 1)
// to its optimum.
TEST(BarrierSolveProducts, QuasiNewtonOptionsSolveHs071) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs071");
    for (const int hessopt : {2, 3, 6}) {
        Solve s(1);
        ASSERT_EQ(m->build(s.qc), 0);
        s.set("hessopt", hessopt);
        EXPECT_EQ(QX_solve(s.qc), 0) << hessopt << s.out;
        EXPECT_NEAR(s.objective(), m->fStar, 1e-6 * m->fStar) << hessopt;
    }
}

// The quasi-Newton options with the direct algorithm on the Wood function
// (hs038, four variables with bounds): the approximation keeps its
// curvature across changes of the barrier parameter, so a few dozen
// iterations suffice (a model reset with each parameter change took
// thousands).
TEST(BarrierSolveProducts, QuasiNewtonOptionsSolveHs038WithTheDirectStep) {
    const qxmodels::TestModel* m = qxmodels::findModel("hs038");
    for (const int hessopt : {2, 3, 6}) {
        Solve s(1);
        ASSERT_EQ(m->build(s.qc), 0);
        s.set("hessopt", hessopt);
        EXPECT_EQ(QX_solve(s.qc), 0) << hessopt << s.out;
        EXPECT_LE(std::fabs(s.objective() - m->fStar), std::max(1e-6, m->fTol)) << hessopt;
        EXPECT_LT(s.iterations(), 100) << hessopt;
    }
}

// ---- Every option on the catalogue models ----------------------------------------

class CgEveryHessianOption : public ::testing::TestWithParam<const char*> {};

TEST_P(CgEveryHessianOption, ReachesThePublishedOptimum) {
    const qxmodels::TestModel* m = qxmodels::findModel(GetParam());
    ASSERT_NE(m, nullptr);
    for (const int precond : {0, 1}) {
        for (const int hessopt : kAllOptions) {
            OptionSolve s(m, hessopt, precond);
            const std::string what = "hessopt " + std::to_string(hessopt) + " cg_precond " + std::to_string(precond);
            EXPECT_EQ(QX_solve(s.qc), 0) << what << s.out;
            // The quasi-Newton runs end within the optimality tolerance of an
            // approximate Hessian: a few 1e-7 on these objectives.
            const double tol = std::max(1e-6 * std::max(1.0, std::fabs(m->fStar)), m->fTol);
            EXPECT_LE(std::fabs(s.objective() - m->fStar), tol) << what << ": f = " << s.objective();
            EXPECT_GT(s.cgIterations(), 0) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowskiAndBounded, CgEveryHessianOption, ::testing::ValuesIn(barrierlists::kModels));

// ---- Least squares ---------------------------------------------------------------

// The exponential fit r_i = a exp(-b t_i) + c - y_i from (1, 1, 0) to its
// zero residual at (2, 0.5, 1): exact (the Gauss-Newton products, no matrix
// is formed for the CG steps), the quasi-Newton options and finite
// differences, none of which needs a Hessian callback; with and without
// the preconditioner.
TEST(BarrierSolveProducts, ExponentialFitWithEveryOptionThatNeedsNoHessianCallback) {
    for (const int precond : {0, 1}) {
        for (const int hessopt : {1, 2, 3, 4, 6, 7}) {
            const std::string name = "hessopt " + std::to_string(hessopt) + " cg_precond " + std::to_string(precond);
            Solve s(2);
            ASSERT_EQ(qxmodels::findModel("expfit")->build(s.qc), 0);
            s.set("hessopt", hessopt);
            s.set("cg_precond", precond);
            EXPECT_EQ(QX_solve(s.qc), 0) << name << s.out;
            int status = 0;
            double f = 1.0, x[3] = {0, 0, 0};
            ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x, nullptr), 0);
            EXPECT_LE(f, 1e-10) << name;
            EXPECT_NEAR(x[0], 2.0, 1e-4) << name;
            EXPECT_NEAR(x[1], 0.5, 1e-4) << name;
            EXPECT_NEAR(x[2], 1.0, 1e-4) << name;
        }
    }
}

// Line fit y = x0 + x1 t through (0,1), (1,2), (2,2), (3,4) with Gauss-Newton
// products: the normal equations [4 6; 6 14] x = [9; 18] give x = (0.9, 0.9)
// and f = 0.35.
TEST(BarrierSolveProducts, LinearFitWithGaussNewtonProductsReachesTheNormalEquationsSolution) {
    Solve s(2);
    const qxmodels::TestModel* m = qxmodels::findModel("linefit");
    ASSERT_EQ(m->build(s.qc), 0);
    s.set("hessopt", 7);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    barrierlists::expectKnownSolution(s.qc, *m);
    EXPECT_GT(s.cgIterations(), 0);
}

// ---- Models without a Hessian callback -------------------------------------------

// min (x0 - 2)^2 + (x1 - 1)^2 s.t. x0^2 + x1^2 <= 1 from callbacks without
// second derivatives: the projection (2, 1)/sqrt 5 of (2, 1) onto the disc,
// f* = (sqrt 5 - 1)^2 = 6 - 2 sqrt 5.
int discValues(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    *res->obj = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 1.0) * (x[1] - 1.0);
    res->c[0] = x[0] * x[0] + x[1] * x[1];
    return 0;
}

int discGradients(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    res->objGrad[0] = 2.0 * (x[0] - 2.0);
    res->objGrad[1] = 2.0 * (x[1] - 1.0);
    res->jac[0] = 2.0 * x[0];
    res->jac[1] = 2.0 * x[1];
    return 0;
}

void buildDiscWithoutHessian(Solve& s) {
    ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(s.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(s.qc, 0, 1.0), 0);
    QX_callback* cb = nullptr;
    const int cons[1] = {0};
    ASSERT_EQ(QX_add_eval_callback(s.qc, 1, 1, cons, discValues, &cb), 0);
    const int vars[2] = {0, 1};
    const int rows[2] = {0, 0};
    ASSERT_EQ(QX_set_cb_grad(s.qc, cb, 2, vars, 2, rows, vars, discGradients), 0);
}

// Exact falls back to BFGS with a warning; the other options need no
// Hessian callback.
TEST(BarrierSolveProducts, ModelWithoutAHessianCallbackSolvesWithEveryOptionThatNeedsNone) {
    const double fStar = 6.0 - 2.0 * std::sqrt(5.0);
    for (const int algorithm : {1, 2}) {
        for (const int hessopt : {1, 2, 3, 4, 6}) {
            const std::string name = "algorithm " + std::to_string(algorithm) + " hessopt " + std::to_string(hessopt);
            Solve s(algorithm);
            buildDiscWithoutHessian(s);
            if (HasFatalFailure()) return;
            s.set("hessopt", hessopt);
            s.set("outlev", 1);
            EXPECT_EQ(QX_solve(s.qc), 0) << name << s.out;
            // The end point lies inside the disc by about the optimality
            // tolerance: |grad f| = 2.5 times a few 1e-7 in the radius.
            EXPECT_NEAR(s.objective(), fStar, 1e-5) << name;
            if (hessopt == 1) {
                EXPECT_TRUE(s.saw("Switching to hessopt=QX_HESSOPT_BFGS.")) << s.out;
            }
        }
    }
}

// User products on a model without a Hessian callback: the callback error
// and its message at the first product, no internal error.
TEST(BarrierSolveProducts, UserProductsWithoutAHessianCallbackEndWithTheCallbackError) {
    Solve s(2);
    ASSERT_EQ(qxmodels::findModel("expfit")->build(s.qc), 0);
    s.set("hessopt", 5);
    s.set("outlev", 1);
    EXPECT_EQ(QX_solve(s.qc), QX_RC_CALLBACK_ERR) << s.out;
    EXPECT_TRUE(s.saw("ERROR: User routine for hess_callback undefined.")) << s.out;
    EXPECT_FALSE(s.saw("Internal error")) << s.out;
}

}  // namespace
