// Models with L2-norm constraints solved through the public interface: the
// identification messages, the rewrite of the norms as quadratics under
// every barrier variant that does not treat cones as cones, and the
// refusals of norm rows that cannot be rewritten.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "norm_models.h"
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
                         ::testing::Values(RewriteCase{"DirectConesOff", 1, 0}, RewriteCase{"DirectBfgs", 1, 2},
                                           RewriteCase{"DirectSr1", 1, 3}, RewriteCase{"DirectLbfgs", 1, 6},
                                           RewriteCase{"Cg", 2, 0}, RewriteCase{"CgLbfgs", 2, 6}),
                         [](const ::testing::TestParamInfo<RewriteCase>& i) { return std::string(i.param.name); });

// Two more norm models with closed-form optima under every variant:
// min c'x s.t. |x| <= 2 with c = (1, -2, 2) (-2 |c| = -6), a norm row
// without linear terms; and the distance from p = (1, 2, 3) to the plane
// x0 + x1 + x2 = 1 (|6 - 1| / sqrt(3)), a norm row beside an equality.
struct NormModel {
    const char* name;
    void (*build)(QX_context*);
    double fStar;
};

using normmodels::buildBall;

void buildPlaneDistance(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 4, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 3, -1.0), 0);
    const int rows[] = {0, 1, 2}, vars[] = {0, 1, 2};
    const double coefs[] = {1.0, 1.0, 1.0}, constants[] = {-1.0, -2.0, -3.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 3, 3, rows, vars, coefs, constants), 0);
    ASSERT_EQ(QX_set_con_eqbnd(qc, 1, 1.0), 0);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(QX_add_con_linear_term(qc, 1, j, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 3, 1.0), 0);
}

TEST(ConeRewriteSolve, MoreNormModelsReachTheirOptima) {
    const NormModel models[] = {{"ball", buildBall, -6.0},
                                {"plane distance", buildPlaneDistance, 5.0 / std::sqrt(3.0)}};
    const RewriteCase variants[] = {{"direct", 1, 0}, {"direct lbfgs", 1, 6}, {"cg", 2, 0}};
    for (const NormModel& model : models) {
        for (const RewriteCase& v : variants) {
            Solve s(v.algorithm);
            model.build(s.qc);
            s.set("bar_conic_enable", 0);
            if (v.hessopt != 0) s.set("hessopt", v.hessopt);
            ASSERT_EQ(QX_solve(s.qc), 0) << model.name << ", " << v.name << s.out;
            EXPECT_LE(barrierlists::relativeError(s.objective(), model.fStar), 1e-6)
                << model.name << ", " << v.name << ": f = " << s.objective();
        }
    }
}

// The rewrite in the solver's scaled space: a constraint factor and
// variable factors with centres (x_user = d x + c) change the auxiliary
// rows, not the optimum.
TEST(ConeRewriteSolve, ScaledModelReachesTheSameOptimum) {
    Solve s(1);
    buildMinNorm(s.qc);
    ASSERT_EQ(QX_set_con_scaling(s.qc, 0, 4.0), 0);
    ASSERT_EQ(QX_set_var_scaling(s.qc, 0, 2.0, 0.5), 0);
    ASSERT_EQ(QX_set_var_scaling(s.qc, 2, 3.0, -0.25), 0);
    s.set("bar_conic_enable", 0);
    s.set("opttol", 1e-9);
    s.set("feastol", 1e-9);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NEAR(s.objective(), kMinNormOptimum, 1e-8);
    double x[3] = {0, 0, 0};
    ASSERT_EQ(QX_get_var_primal_values(s.qc, 3, std::vector<int>{0, 1, 2}.data(), x), 0);
    EXPECT_NEAR(x[0], kMinNormX[0], 1e-6);
    EXPECT_NEAR(x[1], kMinNormX[1], 1e-6);
}

// A linear term on a variable the presolve fixes and removes (z = 0.5 in
// |A x - b| - t + 2 z <= 0) moves the head constant: t* = 1/sqrt(3) + 1.
TEST(ConeRewriteSolve, RemovedVariableMovesTheHeadConstant) {
    Solve s(1);
    buildMinNorm(s.qc);
    int z = 0;
    ASSERT_EQ(QX_add_vars(s.qc, 1, &z), 0);
    ASSERT_EQ(QX_set_var_lobnd(s.qc, z, 0.5), 0);
    ASSERT_EQ(QX_set_var_upbnd(s.qc, z, 0.5), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 0, z, 2.0), 0);
    s.set("bar_conic_enable", 0);
    s.set("outlev", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_TRUE(s.saw("Quarix presolve eliminated 1 variable")) << s.out;
    EXPECT_NEAR(s.objective(), kMinNormOptimum + 1.0, 1e-6);
}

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

// ---- Cones solved as cones -------------------------------------------------

namespace {

using barrierlists::Solve;

std::vector<double> primal(Solve& s, int n) {
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    std::vector<int> idx(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) idx[static_cast<size_t>(j)] = j;
    EXPECT_EQ(QX_get_var_primal_values(s.qc, n, idx.data(), x.data()), 0);
    return x;
}

using normmodels::buildRotated;

TEST(ConeSolve, MinimalNormReachesTheLeastSquaresResidual) {
    Solve s(1);
    buildMinNorm(s.qc);
    s.set("outlev", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NE(s.out.find("Quarix identified 1 second order cone constraint (after the presolve)."),
              std::string::npos) << s.out;
    EXPECT_NE(s.out.find("The problem is identified as a SOCP."), std::string::npos) << s.out;
    EXPECT_NEAR(s.objective(), kMinNormOptimum, 1e-6);
    const std::vector<double> x = primal(s, 3);
    EXPECT_NEAR(x[0], kMinNormX[0], 1e-6);
    EXPECT_NEAR(x[1], kMinNormX[1], 1e-6);
    // The norm row's multiplier comes from its cone's, as from the rewrite.
    double lambda = 0.0;
    ASSERT_EQ(QX_get_con_dual_value(s.qc, 0, &lambda), 0);
    EXPECT_NEAR(std::fabs(lambda), 1.0, 1e-5);
}

// min t  s.t.  |(x - 1, x - 3)| <= t: a cone of three entries (dense KKT
// blocks, where the models above have four and expanded blocks); the
// optimum is x = 2, t = sqrt(2).
TEST(ConeSolve, SmallConeReachesItsOptimum) {
    Solve s(1);
    ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(s.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(s.qc, 0, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 0, 1, -1.0), 0);
    const int rows[] = {0, 1}, vars[] = {0, 0};
    const double coefs[] = {1.0, 1.0}, constants[] = {-1.0, -3.0};
    ASSERT_EQ(QX_add_con_L2norm(s.qc, 0, 2, 2, rows, vars, coefs, constants), 0);
    ASSERT_EQ(QX_add_obj_linear_term(s.qc, 1, 1.0), 0);
    s.set("outlev", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NE(s.out.find("Quarix identified 1 second order cone constraint"), std::string::npos) << s.out;
    EXPECT_NEAR(s.objective(), std::sqrt(2.0), 1e-6);
    // t grows with the square of the distance to x = 2, but the cone pair's
    // complementarity is linear in it.
    EXPECT_NEAR(primal(s, 2)[0], 2.0, 1e-6);
}

// Bounds and inequality rows beside a cone (slacks on both sides of the
// cone block): min t  s.t.  |x - (1, 2)| <= t, x0 <= 0.5, x0 + x1 >= 0,
// 2 x0 - x1 <= 5. The bound holds x0 at 0.5, so the optimum is t = 0.5 at
// x = (0.5, 2).
TEST(ConeSolve, ConeBesideBoundsAndInequalities) {
    Solve s(1);
    ASSERT_EQ(QX_add_vars(s.qc, 3, nullptr), 0);
    ASSERT_EQ(QX_set_var_upbnd(s.qc, 0, 0.5), 0);
    ASSERT_EQ(QX_add_cons(s.qc, 3, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(s.qc, 0, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 0, 2, -1.0), 0);
    const int rows[] = {0, 1}, vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0}, constants[] = {-1.0, -2.0};
    ASSERT_EQ(QX_add_con_L2norm(s.qc, 0, 2, 2, rows, vars, coefs, constants), 0);
    ASSERT_EQ(QX_set_con_lobnd(s.qc, 1, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(s.qc, 2, 5.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 2, 0, 2.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(s.qc, 2, 1, -1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(s.qc, 2, 1.0), 0);
    s.set("outlev", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NE(s.out.find("Quarix identified 1 second order cone constraint"), std::string::npos) << s.out;
    EXPECT_NEAR(s.objective(), 0.5, 1e-6);
    const std::vector<double> x = primal(s, 3);
    EXPECT_NEAR(x[0], 0.5, 1e-6);
    EXPECT_NEAR(x[1], 2.0, 1e-6);
}

// Quadratic rows are taken as cones only when cones are asked for.
TEST(ConeSolve, RotatedConeReachesItsOptimum) {
    Solve s(1);
    buildRotated(s.qc);
    s.set("outlev", 1);
    s.set("bar_conic_enable", 1);
    ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_NE(s.out.find("Quarix identified 1 second order cone constraint"), std::string::npos) << s.out;
    EXPECT_NEAR(s.objective(), 2.0 * std::sqrt(2.0), 1e-6);
    const std::vector<double> x = primal(s, 4);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 1.0, 1e-6);
    EXPECT_NEAR(x[2], 1.0 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(x[3], std::sqrt(2.0), 1e-6);
    // The quadratic row's multiplier, 1/t2 from the t1 component of the
    // stationarity, and that of x + y >= 2 (-sqrt 2: sum of the x, y ones).
    double lambda[2] = {0.0, 0.0};
    const int rows[] = {0, 1};
    ASSERT_EQ(QX_get_con_dual_values(s.qc, 2, rows, lambda), 0);
    EXPECT_NEAR(lambda[0], 1.0 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(lambda[1], -std::sqrt(2.0), 1e-6);
}

// With cones off, and with the dense QR back end (its null-space solve has
// no cone blocks), the cone stays a quadratic row and reaches the optimum.
TEST(ConeSolve, ConesOffReachesTheSameRotatedOptimum) {
    for (const bool denseQr : {false, true}) {
        Solve s(1);
        buildRotated(s.qc);
        s.set("bar_conic_enable", denseQr ? 1 : 0);
        if (denseQr) s.set("linsolver", 3);
        ASSERT_EQ(QX_solve(s.qc), 0) << denseQr << s.out;
        EXPECT_NEAR(s.objective(), 2.0 * std::sqrt(2.0), 1e-6) << denseQr;
    }
}

// K copies of the minimal-norm model on variables of their own, with
// weights 1..K: the optimum is (1 + ... + K) / sqrt(3).
void buildMinNormCopies(QX_context* qc, int copies) {
    ASSERT_EQ(QX_add_vars(qc, 3 * copies, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, copies, nullptr), 0);
    for (int k = 0; k < copies; ++k) {
        const int v0 = 3 * k;
        ASSERT_EQ(QX_set_con_upbnd(qc, k, 0.0), 0);
        ASSERT_EQ(QX_add_con_linear_term(qc, k, v0 + 2, -1.0), 0);
        const int rows[] = {0, 1, 2, 2}, vars[] = {v0, v0 + 1, v0, v0 + 1};
        const double coefs[] = {1.0, 1.0, 1.0, 1.0}, constants[] = {-1.0, -2.0, -2.0};
        ASSERT_EQ(QX_add_con_L2norm(qc, k, 3, 4, rows, vars, coefs, constants), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, v0 + 2, k + 1.0), 0);
    }
}

// The cone loops on a team of two give the bits of the serial loops.
TEST(ConeSolve, TwoConeThreadsGiveTheSerialResult) {
    constexpr int kCopies = 6;
    auto run = [](int threads, std::vector<double>& x, double& f, int& iters) {
        Solve s(1);
        buildMinNormCopies(s.qc, kCopies);
        s.set("conic_numthreads", threads);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        f = s.objective();
        iters = s.iterations();
        x = primal(s, 3 * kCopies);
    };
    std::vector<double> xs, xp;
    double fs = 0, fp = 0;
    int is = 0, ip = 0;
    run(1, xs, fs, is);
    run(2, xp, fp, ip);
    EXPECT_NEAR(fs, 21.0 / std::sqrt(3.0), 1e-5);
    EXPECT_EQ(is, ip);
    EXPECT_EQ(fs, fp);
    EXPECT_EQ(xs, xp);
}

}  // namespace
