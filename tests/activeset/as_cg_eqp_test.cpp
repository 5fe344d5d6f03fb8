// The projected conjugate gradient run through the active-set method's own
// augmented solves and Hessian products gives the step of a direct KKT
// solve on a small convex EQP, on every kit.
#include "activeset/as_test_util.h"
#include "context/timers.h"

using astest::Fixture;

namespace {

// min g'd + d'Hd/2 subject to A d = 0: H tridiagonal SPD (n = 6), two rows.
class CgEqp : public ::testing::TestWithParam<int> {};

TEST_P(CgEqp, StepOfTheDirectKktSolve) {
    const int n = 6, m = 2;
    Fixture f;
    QX_context* ctx = f.ctx();
    f.setup(GetParam(), n);
    ctx->inUse.hessopt = quarix::kHessExact;
    std::vector<int> r, c;
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        r.push_back(i);
        c.push_back(i);
        // Diagonal entries run from 4 to 9 while the off-diagonals of a row sum to at most 2 in
        // magnitude, so H is strictly diagonally dominant and hence positive definite. Only the
        // upper triangle is stored.
        v.push_back(4.0 + i);
        if (i + 1 < n) {
            r.push_back(i);
            c.push_back(i + 1);
            v.push_back(-1.0);
        }
    }
    f.setHessian(r, c, v);
    const astest::Working w = astest::randomWorking(11, n, m, false);
    f.load(w);
    // The factors must exist before the conjugate gradient starts, since its projections are
    // solves with this augmented system.
    quarix::slqpAugAssemble(ctx, 0);
    quarix::slqpAugFactor(ctx, 0);

    const std::vector<double> g = {1.0, -2.0, 0.5, 3.0, -1.0, 2.0};
    // Direct solve of [H A'; A 0] (d, y) = (-g, 0).
    std::vector<double> K(static_cast<size_t>((n + m) * (n + m)), 0.0), rhs(static_cast<size_t>(n + m), 0.0);
    // K is dense, row by row, of order n + m = 8. Each triplet is written to both triangles; a
    // diagonal one just hits the same cell twice.
    for (size_t e = 0; e < v.size(); ++e) {
        K[r[e] * (n + m) + c[e]] = v[e];
        K[c[e] * (n + m) + r[e]] = v[e];
    }
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < n; ++j) {
            // For k = 1, j = 2 the entry goes to K[58] (row 7, column 2) and its mirror K[23] (row
            // 2, column 7).
            K[(n + k) * (n + m) + j] = w.at(k, j);
            K[j * (n + m) + n + k] = w.at(k, j);
        }
    // The last m entries stay zero, which states A d = 0.
    for (int j = 0; j < n; ++j) rhs[j] = -g[j];
    const std::vector<double> ref = astest::denseSolve(K, rhs);
    ASSERT_FALSE(ref.empty());

    const QxAsLinsys& ls = ctx->as.linsys;
    quarix::AsCgData data{n, nullptr, nullptr};
    const quarix::CgOperators ops = quarix::asCgOperators(&data);
    const quarix::CgJacobian A{n, m, ls.nnzW, ls.wValues, ls.wRows, ls.wVars, 1, nullptr};
    quarix::CgSettings set{};
    // The null space of A has dimension n - m = 4, so exact arithmetic needs at most 4 iterations;
    // 8 leaves room for rounding.
    set.maxIterations = 2 * (n - m);
    set.stopTol = 1e-12;
    set.cpuLimit = set.wallLimit = 1e8;
    quarix::cpuTimerStart(ctx->timers, quarix::QX_CPU_SOLVE);
    quarix::timerStart(ctx->timers, quarix::QX_WALL_SOLVE);
    // The 9.0 in d is a stale value that the solve has to replace for the final comparison to
    // hold.
    std::vector<double> d(n, 9.0), dFirst(n), lambdaEst(m), hp(n), dTrial(n), w1(n), w2(n), res(n), z(n), p(n),
        dLambda(m), az(m), zeroM(m), lambda(m, 0.0);
    const quarix::CgWork work{hp.data(), dTrial.data(), w1.data(), w2.data(), res.data(),
                              z.data(),  p.data(),      dLambda.data(), az.data(), zeroM.data()};
    quarix::CgResult result{};
    // The radius 1e10 keeps the trust region from cutting the step, which would then differ from
    // the KKT solution.
    ASSERT_EQ(quarix::projectedCG(ctx, A, ops, set, 1e10, g.data(), lambda.data(), d.data(), dFirst.data(),
                                  lambdaEst.data(), work, &result),
              0);
    EXPECT_EQ(result.status, quarix::kPcgConverged);
    // Only the first n entries of ref are the step; the other m are multipliers and are not
    // compared.
    for (int j = 0; j < n; ++j) EXPECT_NEAR(d[j], ref[j], 1e-8) << j;
}

INSTANTIATE_TEST_SUITE_P(Kits, CgEqp, ::testing::ValuesIn(astest::kKits),
                         [](const ::testing::TestParamInfo<int>& i) { return astest::kitName(i.param); });

}  // namespace
