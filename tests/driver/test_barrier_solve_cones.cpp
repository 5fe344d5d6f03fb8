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

TEST_P(ConeRewriteSolve, MinimalNormReachesTheLeastSquaresResidual) {
    const RewriteCase& tc = GetParam();
    Solve s(tc.algorithm);
    buildMinNorm(s.qc);
    s.set("bar_conic_enable", 0);
    if (tc.hessopt != 0) s.set("hessopt", tc.hessopt);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), kMinNormOptimum, 1e-6);
    double x[3] = {0, 0, 0};
    ASSERT_EQ(QX_get_var_primal_values(s.qc, 3, std::vector<int>{0, 1, 2}.data(), x), 0);
    EXPECT_NEAR(x[0], kMinNormX[0], 1e-5);
    EXPECT_NEAR(x[1], kMinNormX[1], 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Variants, ConeRewriteSolve,
                         ::testing::Values(RewriteCase{"DirectConesOff", 1, 0}, RewriteCase{"Cg", 2, 0},
                                           RewriteCase{"DirectBfgs", 1, 2}),
                         [](const ::testing::TestParamInfo<RewriteCase>& i) { return std::string(i.param.name); });

}  // namespace
