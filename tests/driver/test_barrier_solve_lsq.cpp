// Least-squares and degenerate models solved from end to end with the direct
// interior-point algorithm: a nonlinear residual fit with zero residual at
// its solution, a linear least-squares model with a hand-computed solution,
// and a model whose solution has no constraint qualification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "barrier_solve_lists.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

int collect(const char* text, void* user) {
    static_cast<std::string*>(user)->append(text);
    return 0;
}

struct LsqSolve {
    LsqSolve() {
        EXPECT_EQ(QX_new(&qc), 0);
        EXPECT_EQ(QX_set_puts_callback(qc, collect, &out), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, "algorithm", 1), 0);
        const char* lev = std::getenv("QX_TEST_OUTLEV");
        EXPECT_EQ(QX_set_int_param_by_name(qc, "outlev", lev ? std::atoi(lev) : 0), 0);
    }
    ~LsqSolve() { QX_free(&qc); }
    LsqSolve(const LsqSolve&) = delete;
    LsqSolve& operator=(const LsqSolve&) = delete;
    QX_context* qc = nullptr;
    std::string out;
};

// From the catalogue start (1, 1, 0) the Gauss-Newton step leads into the
// valley b -> 0, a -> -inf, c -> +inf, whose infimum is the residual of a
// quadratic fit; from (1.5, 0.7, 0.5) the fit reaches its zero residual.
TEST(BarrierSolveLsq, ExponentialFitReachesZeroResidualFromItsBasin) {
    LsqSolve s;
    ASSERT_EQ(qxmodels::findModel("expfit")->build(s.qc), 0);
    const double x0[] = {1.5, 0.7, 0.5};
    ASSERT_EQ(QX_set_var_primal_init_values_all(s.qc, x0), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    int status = 0;
    double f = 1.0, x[3] = {0, 0, 0};
    ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x, nullptr), 0);
    EXPECT_LE(f, 1e-10);
    EXPECT_NEAR(x[0], 2.0, 1e-5);
    EXPECT_NEAR(x[1], 0.5, 1e-5);
    EXPECT_NEAR(x[2], 1.0, 1e-5);
}

// hs013: min (x0 - 2)^2 + x1^2 s.t. (1 - x0)^3 - x1 >= 0, x >= 0; x* = (1, 0).
// The cubic makes the constraint flat at x*: a violation of 1e-6 allows
// x0 = 1 + 1e-2, so f may lie down to (1.01 - 2)^2 = 0.9801.
TEST(BarrierSolveLsq, DegenerateHs013EndsWithinItsFeasibilityTolerance) {
    LsqSolve s;
    ASSERT_EQ(qxmodels::findModel("hs013")->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    int status = 0;
    double f = 0.0, x[2] = {0, 0};
    ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x, nullptr), 0);
    const double c = std::pow(1.0 - x[0], 3) - x[1];
    EXPECT_GE(c, -1e-6);
    EXPECT_GE(x[0], -1e-8);
    EXPECT_GE(x[1], -1e-8);
    EXPECT_NEAR(f, 1.0, 1.0 - 0.9801);
    EXPECT_NEAR(x[0], 1.0, 1e-2);
}

// Line fit y = x0 + x1 t through (0,1), (1,2), (2,2), (3,4): the normal
// equations [4 6; 6 14] x = [9; 18] give x = (0.9, 0.9), residuals
// (-0.1, -0.2, 0.7, -0.4) and f = 0.35.
TEST(BarrierSolveLsq, LinearResidualsReachTheNormalEquationsSolution) {
    LsqSolve s;
    const qxmodels::TestModel* m = qxmodels::findModel("linefit");
    ASSERT_EQ(m->build(s.qc), 0);
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    barrierlists::expectKnownSolution(s.qc, *m);
}

}  // namespace
