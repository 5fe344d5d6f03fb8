// Interior-point solves with conjugate-gradient steps (algorithm 2) through
// the public interface: the same problems, return codes and optima as the
// direct algorithm; and the fallback of the direct algorithm to trust-region
// steps when its step is rejected on a non-convex problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::Solve;

using barrierlists::relativeError;

// ---- The catalogue of test models -------------------------------------------------

class CgModelSolve : public ::testing::TestWithParam<const char*> {};

TEST_P(CgModelSolve, ReachesThePublishedOptimum) {
    const qxmodels::TestModel* m = qxmodels::findModel(GetParam());
    ASSERT_NE(m, nullptr);
    Solve s(2);
    ASSERT_EQ(m->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(std::fabs(s.objective() - m->fStar), std::max(1e-6 * std::max(1.0, std::fabs(m->fStar)), m->fTol))
        << "f = " << s.objective();
    EXPECT_GT(s.cgIterations(), 0);
}

INSTANTIATE_TEST_SUITE_P(HockSchittkowskiAndBounded, CgModelSolve, ::testing::ValuesIn(barrierlists::kModels),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- LP and QP test files ------------------------------------------------------------

class CgFileSolve : public ::testing::TestWithParam<barrierlists::TestFile> {};

TEST_P(CgFileSolve, ReachesTheKnownOptimum) {
#ifdef QX_SANITIZED_BUILD
    if (std::strcmp(GetParam().path, "netlib/grow15.mps") == 0) GTEST_SKIP() << "minutes under the sanitizers";
#endif
    const std::string path = barrierlists::testDataPath(GetParam().path);
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    Solve s(2);
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), GetParam().fStar), GetParam().tol) << "f = " << s.objective();
}

// Every file of the direct algorithm's lists, QAFIRO on its own below.
// Without the preconditioner every outer iteration of grow15 runs to the CG
// iteration limit, and its solve takes about 600 of them (70 s here).
INSTANTIATE_TEST_SUITE_P(Netlib, CgFileSolve, ::testing::ValuesIn(barrierlists::kNetlib), barrierlists::fileTestName);
INSTANTIATE_TEST_SUITE_P(MarosMeszaros, CgFileSolve,
                         ::testing::ValuesIn(barrierlists::allBut(barrierlists::kQp, {"qp/QAFIRO.QPS"})),
                         barrierlists::fileTestName);

// The CG steps stop QAFIRO with about thirty variables at a complementarity
// product just inside opttol each; their sum leaves f 6e-5 above the
// optimum. With opttol 1e-7 the same run ends within 1e-6 of it.
TEST(BarrierSolveCg, QafiroReachesTheOptimumWithATighterOptimalityTolerance) {
    const std::string path = barrierlists::testDataPath("qp/QAFIRO.QPS");
    if (!barrierlists::fileThere(path)) GTEST_SKIP() << path << " is not there";
    Solve s(2);
    barrierlists::expectQafiroWithTighterTolerance(s, path);
}

// ---- Fallback of the direct algorithm ------------------------------------------------

// f(x) = (x0^2 - 1)^2 + (x1 - 0.5)^2: a double well in x0, concave for
// |x0| < 1/sqrt(3).
int wellObjective(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    *res->obj = (x[0] * x[0] - 1.0) * (x[0] * x[0] - 1.0) + (x[1] - 0.5) * (x[1] - 0.5);
    return 0;
}

int wellGradient(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    res->objGrad[0] = 4.0 * x[0] * (x[0] * x[0] - 1.0);
    res->objGrad[1] = 2.0 * (x[1] - 0.5);
    return 0;
}

int wellHessian(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    res->hess[0] = req->sigma[0] * (12.0 * x[0] * x[0] - 4.0);
    res->hess[1] = req->sigma[0] * 2.0;
    return 0;
}

// With -0.5 <= x0 <= 2 and x1 >= 0 from x = (0.3, 1), the Hessian has the
// wrong inertia at the start; with no refactorisation allowed the direct
// step is rejected there and CG steps, preconditioned or not, carry the solve
// to x = (1, 0.5), f = 0.
TEST(BarrierSolveCg, RejectedDirectStepFallsBackToCgStepsAndConverges) {
    for (const int precond : {0, 1}) {
        SCOPED_TRACE(precond ? "preconditioned CG steps" : "CG steps");
        Solve s(1);
        s.set("cg_precond", precond);
        ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
        ASSERT_EQ(QX_set_var_lobnd(s.qc, 0, -0.5), 0);
        ASSERT_EQ(QX_set_var_upbnd(s.qc, 0, 2.0), 0);
        ASSERT_EQ(QX_set_var_lobnd(s.qc, 1, 0.0), 0);
        ASSERT_EQ(QX_set_var_primal_init_value(s.qc, 0, 0.3), 0);
        ASSERT_EQ(QX_set_var_primal_init_value(s.qc, 1, 1.0), 0);
        QX_callback* cb = nullptr;
        ASSERT_EQ(QX_add_eval_callback_one(s.qc, -1, wellObjective, &cb), 0);
        const int vars[2] = {0, 1};
        ASSERT_EQ(QX_set_cb_grad(s.qc, cb, 2, vars, 0, nullptr, nullptr, wellGradient), 0);
        ASSERT_EQ(QX_set_cb_hess(s.qc, cb, 2, vars, vars, wellHessian), 0);
        s.set("bar_maxrefactor", 0);
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_GT(s.cgIterations(), 0) << s.out;
        double f = 0.0, x[2] = {0.0, 0.0};
        int status = 0;
        ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x, nullptr), 0);
        EXPECT_NEAR(f, 0.0, 1e-6);
        EXPECT_NEAR(x[0], 1.0, 1e-4);
        EXPECT_NEAR(x[1], 0.5, 1e-4);
    }
}

}  // namespace
