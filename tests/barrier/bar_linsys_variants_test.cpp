// The linear-system variants of the direct step against dense references:
// form ineqs (short inequality rows and all bounds folded into the variable
// block) for the KKT and the augmented system, the dense QR null-space
// solve, and the limited-memory compact correction against the explicit
// BFGS matrix built by its recursion.
#include <cstdlib>

#include "bar_kkt_system_fixture.h"
#include "barrier/bar_direct_step.h"
#include "barrier/bar_ineqs_form.h"
#include "barrier/barrier_internal.h"
#include "kernels/iterative.h"

using namespace quarix;
using bartest::Dense;
using bartest::FormShape;
using bartest::KktSystemTest;
using bartest::relErr;

namespace {

constexpr int32_t kFormIneqs = 3;

// Form ineqs needs no fixed variables; the last shape has rows long enough
// (above 100.1 entries) to stay in the matrix.
const FormShape kIneqsShapes[] = {
    {6, 2, 3, 0, 4, 11u},
    {5, 0, 2, 0, 3, 23u},
    {7, 3, 4, 0, 6, 41u},
    {330, 2, 3, 0, 5, 53u},
};

std::vector<double> minusRowPart(const std::vector<double>& ref, int32_t nPrimal) {
    std::vector<double> y(ref.begin() + nPrimal, ref.end());
    for (double& v : y) v = -v;
    return y;
}

}  // namespace

class LinsysVariantsTest : public KktSystemTest {
public:
    void TearDown() override {
        qxGuard(ctx, [&] {
            freeLinsysVariantArrays(ctx);
            return 0;
        });
        KktSystemTest::TearDown();
    }
    void makeIneqs(const FormShape& f) {
        make(f);
        ASSERT_EQ(qxGuard(ctx, [&] { elimRowsPattern(ctx); return 0; }), 0);
    }
};

TEST_F(LinsysVariantsTest, IneqsChoosesShortRowsAndEveryBound) {
    makeIneqs(kIneqsShapes[3]);
    const QxBarrierFields& b = ctx->bar;
    int32_t kept = 0;
    for (int32_t i = 0; i < b.form.nIneq; ++i) {
        const int32_t r = b.form.nEq + i;
        int64_t entries = 0;
        for (int64_t e = 0; e < b.form.nnzJac - b.form.nSlacks; ++e) entries += jacRow[e] == r;
        EXPECT_EQ(b.lsys.elimRowFlag[r], entries <= 100 ? 1 : 0) << r;
        kept += b.lsys.elimRowFlag[r] == 0;
    }
    EXPECT_GT(kept, 0);  // the fixture's rows are long enough to stay
    for (int32_t k = 0; k < b.form.nBounds; ++k) EXPECT_EQ(b.lsys.elimRowFlag[firstBoundRow() + k], 1);
    for (int32_t i = 0; i < b.form.nEq; ++i) EXPECT_EQ(b.lsys.elimRowFlag[i], 0);
    EXPECT_EQ(b.lsys.nElimRows, b.form.nIneq - kept + b.form.nBounds);
    EXPECT_EQ(b.lsys.elimRowShift[b.form.nRows - 1], b.lsys.nElimRows);
}

TEST_F(LinsysVariantsTest, IneqsKktSolveEqualsTheDenseFullSystem) {
    for (const FormShape& f : kIneqsShapes)
        for (int32_t code : {kBackendMA27, kBackendMA57, kBackendPardiso}) {
            SCOPED_TRACE(testing::Message() << "seed " << f.seed << " code " << code);
            makeIneqs(f);
            ASSERT_EQ(buildKkt(kFormIneqs, code), 0) << out;
            EXPECT_EQ(ctx->bar.lsys.kkt.dim, ctx->bar.form.nVars + ctx->bar.form.nRows - ctx->bar.lsys.nElimRows);
            // Every variable row starts with its diagonal.
            for (int32_t r = 0; r < ctx->bar.form.nVars; ++r)
                ASSERT_EQ(ctx->bar.lsys.kkt.diagPos[r], ctx->bar.lsys.kkt.be.rowStart[r] - 1) << r;
            const std::vector<double> rhs = randomRhs(f.seed + 3);
            const Solution s = kktSolve(rhs, 0);
            ASSERT_EQ(s.rc, 0) << out;
            const std::vector<double> ref = bartest::denseSolve(fullSystem(false, rowRegs(0.0, 0.0, false)), rhs);
            const std::vector<double> refX(ref.begin(), ref.begin() + ctx->bar.form.nPrimal);
            EXPECT_LT(relErr(s.xOut, refX), 1e-10);
            EXPECT_LT(relErr(s.lamOut, minusRowPart(ref, ctx->bar.form.nPrimal)), 1e-10);
            EXPECT_LT(relErr(s.rhsAfter, ref), 1e-10);
            freeKKTStructure(ctx);
        }
}

TEST_F(LinsysVariantsTest, IneqsKeptInequalityRowsTakeTheRegularisation) {
    makeIneqs(kIneqsShapes[3]);
    ctx->bar.it.feasError = 1e-3;
    ctx->bar.muRule.mu = 1.0;
    ctx->bar.lsys.kkt.regularize = 1;
    ASSERT_EQ(buildKkt(kFormIneqs, kBackendMA57), 0);
    const double delta = ctx->bar.lsys.kktConRegularization;
    ASSERT_DOUBLE_EQ(delta, 1e-8);
    const QxBarrierFields& b = ctx->bar;
    for (int32_t i = 0; i < b.form.nIneq; ++i) {
        const int32_t r = b.form.nEq + i;
        if (b.lsys.elimRowFlag[r]) continue;
        const int32_t row = b.form.nVars + r - b.lsys.elimRowShift[r];
        EXPECT_DOUBLE_EQ(b.lsys.kkt.values[b.lsys.kkt.be.rowStart[row] - 1], -som[i] - delta);
    }
    for (int32_t i = 0; i < b.form.nEq; ++i) EXPECT_DOUBLE_EQ(b.lsys.kkt.values[b.lsys.kkt.be.rowStart[b.form.nVars + i] - 1], -1e-8);
    // The eliminated rows weigh lambda/s, without a regularisation.
    EXPECT_DOUBLE_EQ(b.lsys.kkt.elimDiag[b.form.nRows - b.form.nEq - 1], 1.0 / som.back());
}

TEST_F(LinsysVariantsTest, IneqsAugSolveEqualsTheDenseAugmentedSystem) {
    for (const FormShape& f : kIneqsShapes)
        for (int32_t code : {kBackendMA57, kBackendPardiso}) {
            SCOPED_TRACE(testing::Message() << "seed " << f.seed << " code " << code);
            makeIneqs(f);
            ASSERT_EQ(buildAug(kFormIneqs, code), 0) << out;
            const std::vector<double> rhs = randomRhs(f.seed + 9);
            const Solution s = augSolve(rhs, 0);
            ASSERT_EQ(s.rc, 0) << out;
            // The augmented system's reference: identity on the primal block;
            // eliminated rows carry no regularisation there either (none is
            // switched on here).
            const std::vector<double> ref = bartest::denseSolve(fullSystem(true, rowRegs(0.0, 0.0, false)), rhs);
            const std::vector<double> refX(ref.begin(), ref.begin() + ctx->bar.form.nPrimal);
            const std::vector<double> refY(ref.begin() + ctx->bar.form.nPrimal, ref.end());
            EXPECT_LT(relErr(s.xOut, refX), 1e-10);
            EXPECT_LT(relErr(s.lamOut, refY), 1e-10);
            freeAugStructure(ctx);
        }
}

TEST_F(LinsysVariantsTest, IneqsRefusesLayoutsWithFixedVariables) {
    make({6, 2, 3, 1, 4, 11u});
    ctx->bar.lsys.kkt.form = kFormIneqs;
    ctx->bar.lsys.kkt.be.backendCode = kBackendMA57;
    EXPECT_EQ(qxGuard(ctx, [&] { allocKKTStructure(ctx); return 0; }), QX_RC_INTERNAL_ERROR);
    EXPECT_NE(out.find("form ineqs"), std::string::npos);
}

// ---- Dense QR null-space solve ----------------------------------------------

class DenseQrTest : public LinsysVariantsTest {
public:
    // Every variable gets a Hessian diagonal so that the reduced Hessian is
    // positive definite without a perturbation (the null-space path has none).
    void makeQr(const FormShape& f) {
        make(f);
        for (int32_t j = 0; j < f.n; ++j)
            if (noDiag[static_cast<size_t>(j)]) {
                hI.push_back(j);
                hJ.push_back(j);
                hVal.push_back(2.0);
                noDiag[static_cast<size_t>(j)] = 0;
            }
        pertH = 0.0;
        ctx->bar.lsys.kkt.pertH = 0.0;
        attach();
        ctx->inUse.linsolver = kBackendDenseQR;
        ctx->bar.lsys.kkt.be.backendCode = kBackendDenseQR;
        ctx->bar.it.feasError = 1.0;
        ctx->bar.muRule.mu = 0.1;
    }
    int32_t factor() {
        return qxGuard(ctx, [&] {
            factorDenseJacobian(ctx);
            reducedHessian(ctx);
            return factorReducedHessian(ctx);
        });
    }
};

TEST_F(DenseQrTest, NullSpaceSolveEqualsTheDenseFullSystem) {
    const FormShape shapes[] = {{6, 2, 3, 1, 4, 11u}, {5, 0, 2, 0, 3, 23u}, {4, 2, 0, 1, 0, 37u}};
    for (const FormShape& f : shapes) {
        SCOPED_TRACE(f.seed);
        makeQr(f);
        ASSERT_EQ(factor(), 0) << out;
        EXPECT_EQ(ctx->bar.lsys.denseQrRank, ctx->bar.form.nRows);
        EXPECT_DOUBLE_EQ(ctx->bar.lsys.qrRankTol, 1e-9);  // 1e-8 * min(max(errors), mu)
        const std::vector<double> rhs = randomRhs(f.seed + 1);
        const Solution s = kktSolve(rhs, 0);
        ASSERT_EQ(s.rc, 0) << out;
        const std::vector<double> ref = bartest::denseSolve(fullSystem(false, rowRegs(0.0, 0.0, true)), rhs);
        const std::vector<double> refX(ref.begin(), ref.begin() + ctx->bar.form.nPrimal);
        EXPECT_LT(relErr(s.xOut, refX), 1e-10);
        EXPECT_LT(relErr(s.lamOut, minusRowPart(ref, ctx->bar.form.nPrimal)), 1e-10);
        EXPECT_LT(relErr(s.rhsAfter, ref), 1e-10);
    }
}

TEST_F(DenseQrTest, RankDeficientJacobianSatisfiesTheConsistentRows) {
    // A third row that combines the first two: rank one less; with a
    // consistent right-hand side the step still satisfies every row and the
    // stationarity rows hold with some multipliers. At an exactly feasible
    // and optimal point the rank tolerance is 0: the rounding noise left in
    // R must not count as rank.
    for (const double err : {1.0, 0.0}) {
        SCOPED_TRACE(err);
        makeQr({5, 2, 0, 0, 0, 61u});
        ctx->bar.it.feasError = err;
        ctx->bar.meas.optimalityError = err;
        const size_t first = jacVal.size();
        for (size_t e = 0; e < first; ++e) {
            jacRow.push_back(2);
            jacCol.push_back(jacCol[e]);
            jacVal.push_back((jacRow[e] == 0 ? 0.7 : 0.3) * jacVal[e]);
        }
        // Row 2 is an extra equality: the slack entries come last and there
        // are none here.
        ctx->bar.form.nEq = 3;
        ctx->bar.form.nCons = 3;
        ctx->bar.form.nRows = 3;
        lambda.assign(3, 1.0);
        attach();
        ASSERT_EQ(factor(), 0) << out;
        EXPECT_EQ(ctx->bar.lsys.denseQrRank, 2);
        std::vector<double> rhs = randomRhs(3);
        const int32_t np = ctx->bar.form.nPrimal;
        rhs[np + 2] = 0.7 * rhs[np] + 0.3 * rhs[np + 1];
        const Solution s = kktSolve(rhs, 0);
        ASSERT_EQ(s.rc, 0);
        const Dense k = fullSystem(false, rowRegs(0.0, 0.0, true));
        const size_t dim = k.size();
        std::vector<double> z(s.xOut);
        for (double v : s.lamOut) z.push_back(-v);
        for (size_t i = 0; i < dim; ++i) {
            double sum = 0.0;
            for (size_t j = 0; j < dim; ++j) sum += k[i][j] * z[j];
            EXPECT_NEAR(sum, rhs[i], 1e-10) << i;
        }
    }
}

TEST_F(DenseQrTest, ReducedHessianWithoutRowsIsTheHessian) {
    makeQr({4, 0, 0, 0, 0, 71u});
    ASSERT_EQ(factor(), 0);
    const int32_t n = ctx->bar.form.nPrimal;
    ASSERT_EQ(ctx->bar.lsys.redHessDim, n);
    Dense h(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (size_t e = 0; e < hVal.size(); ++e) {
        h[static_cast<size_t>(hI[e])][static_cast<size_t>(hJ[e])] += hVal[e];
        if (hI[e] != hJ[e]) h[static_cast<size_t>(hJ[e])][static_cast<size_t>(hI[e])] += hVal[e];
    }
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            EXPECT_DOUBLE_EQ(ctx->bar.lsys.redHess[i + j * n], h[static_cast<size_t>(i)][static_cast<size_t>(j)]);
    const std::vector<double> rhs = randomRhs(8);
    const Solution s = kktSolve(rhs, 0);
    EXPECT_LT(relErr(s.xOut, bartest::denseSolve(h, rhs)), 1e-12);
}

TEST_F(DenseQrTest, NoFactoredJacobianIsAnErrorNotACrash) {
    makeQr({6, 2, 3, 1, 4, 11u});
    ctx->bar.lsys.jacobianQR = QxDenseQRFactors{};
    EXPECT_EQ(qxGuard(ctx, [&] { reducedHessian(ctx); return 0; }), QX_RC_INTERNAL_ERROR);
    const Solution s = kktSolve(randomRhs(2), 0);
    EXPECT_EQ(s.rc, QX_RC_INTERNAL_ERROR);
}

// The direct step's tries on the dense road: the reduced Hessian of an
// indefinite Hessian (every diagonal -10, no slacks: Z'WZ = -10 I) is
// shifted until its Cholesky succeeds; no try succeeding rejects the step
// even where the sparse road would go on with the last factors (an LP).
TEST_F(DenseQrTest, DirectTriesShiftTheReducedHessianUntilItIsDefinite) {
    makeQr({4, 2, 0, 0, 0, 83u});
    hI.clear();
    hJ.clear();
    hVal.clear();
    for (int32_t j = 0; j < 4; ++j) {
        hI.push_back(j);
        hJ.push_back(j);
        hVal.push_back(-10.0);
    }
    attach();
    QxBarrierFields& b = ctx->bar;
    ctx->opt.bar_maxrefactor = -1;
    ctx->inUse.bar_directinterval = -1;
    ctx->pre.linearProgram = 1;
    ASSERT_EQ(qxGuard(ctx, [&] { factorDenseJacobian(ctx); return 0; }), 0);
    ASSERT_EQ(b.lsys.redHessDim, 0);  // not built before the first try
    // Tries 0, 1e-4, 1e-2, 1 (growth 100 without a previous shift): rejected.
    ASSERT_EQ(qxGuard(ctx, [&] { return directStepFactor(ctx); }), 0) << out;
    EXPECT_EQ(b.lsys.redHessDim, 2);
    EXPECT_NEAR(b.lsys.kkt.pertH, 1.0, 1e-12);
    EXPECT_NEAR(b.direct.pertHPrev, 1.0, 1e-12);
    EXPECT_EQ(b.direct.inertiaOk, 0);
    EXPECT_EQ(b.direct.extraFactorizations, 3);
    for (int32_t i = 0; i < 2; ++i) EXPECT_NEAR(b.lsys.redHess[i + 2 * i], -10.0, 1e-12);  // left unshifted
    // Tries 0, 0.4, 3.2, 25.6 (growth 8): the last one is definite.
    ASSERT_EQ(qxGuard(ctx, [&] { return directStepFactor(ctx); }), 1) << out;
    EXPECT_NEAR(b.lsys.kkt.pertH, 25.6, 1e-12);
    EXPECT_EQ(b.direct.inertiaOk, 1);
    EXPECT_EQ(b.direct.extraFactorizations, 6);
    // The step solves the shifted system's primal part: J dx = r_c and
    // dx minimises the shifted model on the null space.
    pertH = b.lsys.kkt.pertH;
    const std::vector<double> rhs = randomRhs(17);
    const Solution s = kktSolve(rhs, 0);
    ASSERT_EQ(s.rc, 0) << out;
    const std::vector<double> ref = bartest::denseSolve(fullSystem(false, rowRegs(0.0, 0.0, true)), rhs);
    const std::vector<double> refX(ref.begin(), ref.begin() + b.form.nPrimal);
    EXPECT_LT(relErr(s.xOut, refX), 1e-10);
}

// ---- Limited-memory compact correction ----------------------------------------

class LbfgsCompactTest : public LinsysVariantsTest {
public:
    static constexpr int kMemory = 3;
    Dense B;  // the BFGS matrix of the stored pairs, by its recursion

    void SetUp() override {
        LinsysVariantsTest::SetUp();
        ctx->inUse.hessopt = 6;
        ctx->opt.lmsize = kMemory;
    }
    void TearDown() override {
        freeLbfgsState(ctx);
        QxEndOfSolveArrays& e = ctx->endSolve;
        freeDoubleArray(&e.lbfgsS);
        freeDoubleArray(&e.lbfgsY);
        freeDoubleArray(&e.lbfgsU);
        for (double*& v : ctx->bar.hess.qnCompact) freeDoubleArray(&v);
        LinsysVariantsTest::TearDown();
    }
    // No Hessian pattern; pairs of a convex quadratic, one more than the
    // memory holds so that the oldest has been dropped.
    void makeLbfgs(const FormShape& f, int32_t pairs) {
        make(f);
        hI.clear();
        hJ.clear();
        hVal.clear();
        std::fill(noDiag.begin(), noDiag.end(), 0);
        attach();
        QxBarrierFields& b = ctx->bar;
        const int32_t n = f.n;
        b.hess.denseSize = 2 * kMemory;
        const int64_t N = b.form.nPrimal + b.form.nRows;
        allocDoubleArray(ctx, &b.hess.qnCompact[0], static_cast<int64_t>(b.hess.denseSize) * b.hess.denseSize);
        allocDoubleArray(ctx, &b.hess.qnCompact[1], b.hess.denseSize * N);
        allocDoubleArray(ctx, &b.hess.qnCompact[2], b.hess.denseSize * N);
        QxEndOfSolveArrays& e = ctx->endSolve;
        allocDoubleArray(ctx, &e.lbfgsS, static_cast<int64_t>(kMemory) * n);
        allocDoubleArray(ctx, &e.lbfgsY, static_cast<int64_t>(kMemory) * n);
        allocDoubleArray(ctx, &e.lbfgsU, 4LL * kMemory * kMemory);
        allocLbfgsState(ctx);
        std::mt19937 rng(f.seed + 100);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Dense A(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
        for (int32_t i = 0; i < n; ++i) {
            A[static_cast<size_t>(i)][static_cast<size_t>(i)] = 2.0 + i;
            if (i + 1 < n) A[static_cast<size_t>(i)][static_cast<size_t>(i + 1)] = A[static_cast<size_t>(i + 1)][static_cast<size_t>(i)] = 0.5;
        }
        std::vector<std::vector<double>> S, Y;
        QxLbfgsState& st = ctx->ker.lbfgs;
        st.gamma = 1.0;
        for (int32_t p = 0; p < pairs; ++p) {
            std::vector<double> s(static_cast<size_t>(n)), y(static_cast<size_t>(n), 0.0);
            for (auto& v : s) v = u(rng);
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) y[static_cast<size_t>(i)] += A[static_cast<size_t>(i)][static_cast<size_t>(j)] * s[static_cast<size_t>(j)];
            double sy = 0, yy = 0, ss = 0;
            for (int32_t i = 0; i < n; ++i) {
                sy += s[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
                yy += y[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
                ss += s[static_cast<size_t>(i)] * s[static_cast<size_t>(i)];
            }
            ASSERT_EQ(qnLbfgsUpdate(ctx, n, kMemory, 2 * kMemory, s.data(), sy, yy, ss, y.data(), e.lbfgsS, e.lbfgsY,
                                    e.lbfgsU, &st.gamma, &st.counters, st.D, st.SS, st.L, b.loop.iterCount),
                      0);
            S.push_back(s);
            Y.push_back(y);
        }
        b.hess.lbfgsSigma = st.gamma;
        // B0 = gamma I, then the BFGS update with each held pair, oldest first.
        B.assign(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
        for (int32_t i = 0; i < n; ++i) B[static_cast<size_t>(i)][static_cast<size_t>(i)] = st.gamma;
        for (size_t p = S.size() - std::min<size_t>(S.size(), kMemory); p < S.size(); ++p) {
            const auto& s = S[p];
            const auto& y = Y[p];
            std::vector<double> bs(static_cast<size_t>(n), 0.0);
            double sbs = 0, sy = 0;
            for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
                for (size_t j = 0; j < static_cast<size_t>(n); ++j) bs[i] += B[i][j] * s[j];
                sbs += s[i] * bs[i];
                sy += s[i] * y[i];
            }
            for (size_t i = 0; i < static_cast<size_t>(n); ++i)
                for (size_t j = 0; j < static_cast<size_t>(n); ++j) B[i][j] += -bs[i] * bs[j] / sbs + y[i] * y[j] / sy;
        }
    }
    // The full system with B + pertH I as its Hessian block.
    Dense referenceSystem() const {
        Dense k = fullSystem(false, rowRegs(0.0, 0.0, ctx->bar.lsys.kkt.form == 0));
        for (size_t i = 0; i < B.size(); ++i)
            for (size_t j = 0; j < B.size(); ++j) k[i][j] += B[i][j];
        return k;
    }
};

TEST_F(LbfgsCompactTest, CorrectedSolveEqualsTheDenseBfgsSystem) {
    const FormShape shapes[] = {{6, 2, 3, 1, 4, 11u}, {5, 0, 2, 0, 3, 23u}};
    for (const FormShape& f : shapes)
        for (int32_t form : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "seed " << f.seed << " form " << form);
            makeLbfgs(f, kMemory + 1);
            ASSERT_EQ(buildKkt(form, kBackendMA57), 0) << out;  // factors the compact part too
            const std::vector<double> rhs = randomRhs(f.seed + 5);
            const Solution s = kktSolve(rhs, 0);
            ASSERT_EQ(s.rc, 0) << out;
            const std::vector<double> ref = bartest::denseSolve(referenceSystem(), rhs);
            const std::vector<double> refX(ref.begin(), ref.begin() + ctx->bar.form.nPrimal);
            EXPECT_LT(relErr(s.xOut, refX), 1e-9);
            EXPECT_LT(relErr(s.lamOut, minusRowPart(ref, ctx->bar.form.nPrimal)), 1e-9);
            freeKKTStructure(ctx);
            freeLbfgsState(ctx);
            ctx->ker.lbfgs.counters = QxLbfgsCounters{};
            for (double*& v : ctx->bar.hess.qnCompact) freeDoubleArray(&v);
            freeDoubleArray(&ctx->endSolve.lbfgsS);
            freeDoubleArray(&ctx->endSolve.lbfgsY);
            freeDoubleArray(&ctx->endSolve.lbfgsU);
        }
}

TEST_F(LbfgsCompactTest, UnconstrainedSolveNeedsNoBackEnd) {
    makeLbfgs({5, 0, 0, 0, 0, 31u}, 2);
    ctx->pre.unconstrained = 1;
    ctx->opt.debug = 1;
    ctx->bar.lsys.kkt.be.backendCode = kBackendMA57;
    ctx->bar.lsys.kkt.form = 1;
    // No KKT storage at all: the factorisation only builds the compact
    // arrays and the solve divides by sigma before correcting.
    ASSERT_EQ(qxGuard(ctx, [&] { return barrierKKTfactor(ctx, 0); }), 0) << out;
    EXPECT_EQ(ctx->bar.dbg.numKktFactor, 0);
    EXPECT_EQ(ctx->bar.dbg.numKktAnalyze, 0);
    const std::vector<double> rhs = randomRhs(6);
    const Solution s = kktSolve(rhs, 0);
    ASSERT_EQ(s.rc, 0) << out;
    EXPECT_EQ(ctx->bar.dbg.numKktBacksolve, 1);  // counted, but no back end ran
    EXPECT_LT(relErr(s.xOut, bartest::denseSolve(B, rhs)), 1e-10);
}

TEST_F(LinsysVariantsTest, IneqsZeroRatioOrSlackWeighsHeavily) {
    makeIneqs(kIneqsShapes[1]);
    QxBarrierFields& b = ctx->bar;
    const int32_t lastSlack = b.form.nSlacks - 1;
    som[static_cast<size_t>(lastSlack)] = 0.0;
    ASSERT_EQ(buildKkt(kFormIneqs, kBackendMA57), 0) << out;
    EXPECT_EQ(b.lsys.kkt.elimDiag[lastSlack], 1e20);
    EXPECT_DOUBLE_EQ(b.lsys.kkt.elimDiag[0], 1.0 / som[0]);
    x[static_cast<size_t>(b.form.nVars + lastSlack)] = 0.0;
    ASSERT_EQ(buildAug(kFormIneqs, kBackendMA57), 0) << out;
    EXPECT_EQ(b.lsys.aug.elimDiag[lastSlack], 1e20);
    EXPECT_DOUBLE_EQ(b.lsys.aug.elimDiag[0], 1.0 / (x[static_cast<size_t>(b.form.nVars)] * x[static_cast<size_t>(b.form.nVars)]));
}
