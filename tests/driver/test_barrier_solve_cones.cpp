// Models with L2-norm constraints solved through the public interface: the
// identification messages, the rewrite of the norms as quadratics under
// every barrier variant that does not treat cones as cones, and the
// refusals of norm rows that cannot be rewritten.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "quarix.h"

namespace {

using barrierlists::Solve;

// ---- The rewrite of norms as quadratics -------------------------------------

// min t  s.t.  |A x - b| - t <= 0 with A = [1 0; 0 1; 1 1], b = (1, 2, 2):
// the least-squares point x = (2/3, 5/3) leaves the residual
// (-1/3, -1/3, 1/3), so the optimum is t = 1/sqrt(3).
const double kMinNormOptimum = 1.0 / std::sqrt(3.0);
const double kMinNormX[2] = {2.0 / 3.0, 5.0 / 3.0};

void buildMinNorm(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 2, -1.0), 0);
    const int rows[] = {0, 1, 2, 2}, vars[] = {0, 1, 0, 1};
    const double coefs[] = {1.0, 1.0, 1.0, 1.0}, constants[] = {-1.0, -2.0, -2.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 3, 4, rows, vars, coefs, constants), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 2, 1.0), 0);
}

struct RewriteCase {
    const char* name;
    int algorithm;
    int hessopt;  // 0: the default
};

class ConeRewriteSolve : public ::testing::TestWithParam<RewriteCase> {};

// The optimum, the point and the constraint's multiplier (1: the objective
// gradient of t against the constraint's -t); identification runs only
// with the exact Hessian of the direct algorithm.
TEST_P(ConeRewriteSolve, MinimalNormReachesTheLeastSquaresResidual) {
    const RewriteCase& tc = GetParam();
    Solve s(tc.algorithm);
    buildMinNorm(s.qc);
    s.set("bar_conic_enable", 0);
    s.set("outlev", 1);
    if (tc.hessopt != 0) s.set("hessopt", tc.hessopt);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), kMinNormOptimum, 1e-6);
    int status = 0;
    double f = 0.0, x[3] = {0, 0, 0}, lambda[4] = {0, 0, 0, 0};
    ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x, lambda), 0);
    EXPECT_NEAR(x[0], kMinNormX[0], 1e-5);
    EXPECT_NEAR(x[1], kMinNormX[1], 1e-5);
    EXPECT_NEAR(x[2], kMinNormOptimum, 1e-6);
    EXPECT_NEAR(std::fabs(lambda[0]), 1.0, 1e-5);
    const bool identified = tc.algorithm == 1 && tc.hessopt == 0;
    EXPECT_EQ(s.saw("\nQuarix identified 1 second order cone constraint (after the presolve).\n"), identified)
        << s.out;
    EXPECT_EQ(s.saw("HINT: Cone constraints were identified, but option bar_conic_enable=0."), identified);
}

INSTANTIATE_TEST_SUITE_P(Variants, ConeRewriteSolve,
                         ::testing::Values(RewriteCase{"DirectConesOff", 1, 0}, RewriteCase{"DirectLbfgs", 1, 6}),
                         [](const ::testing::TestParamInfo<RewriteCase>& i) { return std::string(i.param.name); });

// Two norm constraints: the count in the plural form. The second row
// 0.5 x0 + |x0 - x1| <= 4 is not active at the optimum of the first.
TEST(ConeRewriteSolve, TwoNormsAreCountedTogether) {
    Solve s(1);
    buildMinNorm(s.qc);
    ASSERT_EQ(QX_add_cons(s.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(s.qc, 1, 4.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 1, 0, 0.5), 0);
    const int rows[] = {0, 0}, vars[] = {0, 1};
    const double coefs[] = {1.0, -1.0}, constants[] = {0.0};
    ASSERT_EQ(QX_add_con_L2norm(s.qc, 1, 1, 2, rows, vars, coefs, constants), 0);
    s.set("bar_conic_enable", 0);
    s.set("outlev", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), kMinNormOptimum, 1e-6);
    EXPECT_TRUE(s.saw("\nQuarix identified 2 second order cone constraints (after the presolve).\n")) << s.out;
}

// |x - (1, 2, 2)| <= 4 - 5: a norm row without linear terms whose induced
// upper bound is negative is refused before the first iteration, with or
// without identification.
TEST(ConeRewriteRefusal, NegativeInducedUpperBound) {
    for (int hessopt : {1, 6}) {
        Solve s(1);
        s.set("outlev", 1);
        s.set("hessopt", hessopt);
        ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
        ASSERT_EQ(QX_add_cons(s.qc, 1, nullptr), 0);
        ASSERT_EQ(QX_set_con_upbnd(s.qc, 0, 4.0), 0);
        ASSERT_EQ(QX_add_con_constant(s.qc, 0, 5.0), 0);
        const int rows[] = {0, 1, 2, 2}, vars[] = {0, 1, 0, 1};
        const double coefs[] = {1.0, 1.0, 1.0, 1.0}, constants[] = {-1.0, -2.0, -2.0};
        ASSERT_EQ(QX_add_con_L2norm(s.qc, 0, 3, 4, rows, vars, coefs, constants), 0);
        ASSERT_EQ(QX_add_obj_linear_term(s.qc, 0, 1.0), 0);
        EXPECT_EQ(QX_solve(s.qc), QX_RC_INFEAS_CON_BOUNDS) << s.out;
        EXPECT_TRUE(s.saw("\nERROR: Constraint c[0] contains an L2 norm term with\n"
                          "       a negative induced upper bound.\n"))
            << s.out;
        EXPECT_EQ(s.iterations(), 0);
    }
}

}  // namespace
