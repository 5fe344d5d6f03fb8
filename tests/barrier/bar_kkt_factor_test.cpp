// KKT factorisation with inertia control on small KKT-shaped matrices: the
// inertia each back end reports, the regularisation requests and their
// counters while the matrix is singular, MA57's pivoting switch, PARDISO's
// pivot perturbation, and what a failed factorisation leaves behind.
#include <cmath>

#include "bar_linsolver_fixture.h"
#include "barrier/barrier_internal.h"
#include "context/test_seams.h"

using namespace quarix;
using bartest::Dense;
using bartest::kktOf;
using bartest::LinsysTest;

namespace {

// min x'Hx/2 s.t. x1 + x2 = b: convex on the null space, one negative
// eigenvalue (the constraint's).
const Dense kGood = kktOf({{2, 0}, {0, 3}}, {{1, 1}});
// H = diag(-3, 1): z'Hz < 0 on the null space z = (1, -1): two negative
// eigenvalues instead of one.
const Dense kWrongInertia = kktOf({{-3, 0}, {0, 1}}, {{1, 1}});
// Two identical constraint rows: singular (rank 3 of 4).
const Dense kSingular = kktOf({{1, 0}, {0, 1}}, {{1, 1}, {1, 1}});

constexpr double kSolveTol = 1e-10;

}  // namespace

class KktFactor : public LinsysTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(KktFactor, ReportsTheInertiaAndSolves) {
    buildKkt(GetParam(), kGood, 2);
    EXPECT_EQ(factorKkt(1), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.needsAnalysis, 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.regCount, 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.singularCount, 0);
    // Against a dense reference solve.
    std::vector<double> rhs = {1, -2, 3};
    const std::vector<double> ref = bartest::denseSolve(kGood, rhs);
    ASSERT_EQ(qxGuard(ctx, [&] { kktBackendSolve(ctx, rhs.data()); return 0; }), 0) << out;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rhs[i], ref[i], kSolveTol) << i;

    // Wrong inertia is reported, not regularised: the caller perturbs H.
    kktMat = bartest::upperOf(kWrongInertia);
    updateKkt(ctx, 1);
    EXPECT_EQ(factorKkt(1), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 2);
    EXPECT_EQ(ctx->bar.lsys.kkt.regCount, 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.singularCount, 0);
}

TEST_P(KktFactor, ASingularMatrixIsRegularisedOnce) {
    regValue = 1e-4;  // well above PARDISO's perturbation threshold
    buildKkt(GetParam(), kSingular, 2);
    EXPECT_EQ(factorKkt(2), 0);
    // The regularised matrix [I A'; A -gI] has two negative eigenvalues.
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 2);
    ASSERT_EQ(kktUpdates.size(), 1u);
    EXPECT_EQ(kktUpdates[0].kktRegCount, 1);
    EXPECT_EQ(kktUpdates[0].kktSingularCount, 0);
    EXPECT_EQ(kktUpdates[0].kktRegularize, 1);
    EXPECT_EQ(kktUpdates[0].recompute, 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.regularize, 0);  // cleared after the update
}

INSTANTIATE_TEST_SUITE_P(EachBackend, KktFactor, ::testing::ValuesIn(bartest::internalBackends()));

class KktRegularisation : public LinsysTest {};

TEST_F(KktRegularisation, RequestsAlternateBetweenTheCountersUntilBothExceedTwo) {
    openDebug();
    applyReg = false;  // the updates never cure the matrix
    buildKkt(kBackendMA27, kSingular, 2);
    EXPECT_EQ(factorKkt(2), 0);  // a rank-deficient factor stands, with a warning
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const auto& u : kktUpdates) seen.push_back({u.kktRegCount, u.kktSingularCount});
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}}));
    const std::string d = debugText();
    EXPECT_NE(d.find("*** Singular KKT matrix: pivot = 1.000000e-08, regularize_kkt = 1\n"), std::string::npos) << d;
    EXPECT_NE(d.find("*** Singular KKT matrix: pivot = 1.000000e-08, regularize_kkt = 3\n"), std::string::npos) << d;
    EXPECT_NE(d.find("*** KKT factorization warning status 3 (barrierKKTfactor)\n"), std::string::npos) << d;
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);  // MA27's count on the singular matrix

    // Both counters beyond 2: no further request in a later call.
    kktUpdates.clear();
    EXPECT_EQ(factorKkt(2), 0);
    EXPECT_TRUE(kktUpdates.empty());
}

TEST_F(KktRegularisation, NoRequestWhileRegularisationAndPerturbationAreInForce) {
    applyReg = false;
    recordReg = true;  // the update records kkt.reg
    ctx->bar.lsys.kkt.pertH = 1e-4;
    buildKkt(kBackendMA27, kSingular, 2);
    EXPECT_EQ(factorKkt(2), 0);
    ASSERT_EQ(kktUpdates.size(), 1u);
    EXPECT_GT(ctx->bar.lsys.kkt.reg, 0.0);
}

TEST_F(KktRegularisation, AnUnconstrainedProblemRaisesBothCounters) {
    ctx->pre.numConsSolver = 0;
    applyReg = false;
    buildKkt(kBackendMA27, {{1, 1}, {1, 1}}, 2);
    EXPECT_EQ(factorKkt(0), 0);
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const auto& u : kktUpdates) seen.push_back({u.kktRegCount, u.kktSingularCount});
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}, {3, 3}}));
}

TEST_F(KktRegularisation, InTheAugmentedRoleAtMostOneRequestPerCall) {
    applyReg = false;
    ctx->bar.lsys.kktHoldsAug = 1;
    ctx->bar.lsys.augInKkt = 1;
    buildKkt(kBackendMA27, kSingular, 2);
    EXPECT_EQ(factorKkt(2), 0);
    ASSERT_EQ(kktUpdates.size(), 1u);
    EXPECT_EQ(kktUpdates[0].augRegCount, 1);
    EXPECT_EQ(kktUpdates[0].augRegularize, 1);
    EXPECT_EQ(ctx->bar.lsys.aug.regularize, 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.regCount, 0);
    EXPECT_EQ(factorKkt(2), 0);
    EXPECT_EQ(ctx->bar.lsys.aug.regCount, 2);
}

TEST_F(KktRegularisation, PivotToleranceFlooredAt1em15) {
    openDebug();
    ctx->opt.linsolver_pivottol = 0.0;
    buildKkt(kBackendMA57, kSingular, 2);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.cntl[0], 0.0);
    EXPECT_EQ(factorKkt(2), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.cntl[0], 1e-15);
    EXPECT_NE(debugText().find("*** Singular KKT matrix: pivot = 1.000000e-15, regularize_kkt = 1\n"),
              std::string::npos)
        << debugText();
}

TEST_F(KktRegularisation, PivotingOffOnAQpIsSwitchedOnWhenSingular) {
    openDebug();
    ctx->pre.quadraticProgram = 1;
    buildKkt(kBackendMA57, kSingular, 2);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.icntl[6], 3);
    EXPECT_EQ(factorKkt(2), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.icntl[6], 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 2);
    const std::string d = debugText();
    EXPECT_NE(d.find("Enable pivoting for WA: KKT singular\n"), std::string::npos) << d;
    EXPECT_EQ(ctx->bar.dbg.numKktAnalyze, 2);  // the retry analyses again
}

TEST_F(KktRegularisation, Ma57WrongSignPivotSwitchesPivotingWithoutCounters) {
    openDebug();
    buildKkt(kBackendMA57, kGood, 2);
    ctx->bar.lsys.kkt.be.icntl[6] = 2;  // pivoting off, a definite matrix expected: -6
    EXPECT_EQ(factorKkt(1), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.icntl[6], 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.regCount, 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.singularCount, 0);
    EXPECT_TRUE(kktUpdates.empty());
    EXPECT_EQ(ctx->bar.dbg.numKktAnalyze, 2);
    EXPECT_NE(debugText().find("Enable pivoting for WA: # of sign changes=0, status=-6, pivot=1.000000e-08\n"),
              std::string::npos)
        << debugText();
}

TEST_F(KktRegularisation, Ma57StopsAtTheExpectedNegativePivots) {
    buildKkt(kBackendMA57, kWrongInertia, 2);
    EXPECT_EQ(factorKkt(0), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);  // stopped past negExpected = 0
    // An LP gets no early stop.
    ctx->pre.linearProgram = 1;
    EXPECT_EQ(factorKkt(0), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 2);
}

TEST_F(KktRegularisation, PardisoPerturbationFromTheSmallestDiagonal) {
    buildKkt(kBackendPardiso, kGood, 2);
    for (auto [minDiag, expo] : {std::pair<double, int64_t>{1e-8, 8}, {1e-10, 10}, {0.0, 8}}) {
        ctx->bar.lsys.kkt.pardisoMinDiag = minDiag;
        EXPECT_EQ(factorKkt(1), 0);
        EXPECT_EQ(ctx->bar.lsys.kkt.be.iparm[9], expo) << minDiag;
        EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);
    }
}

TEST_F(KktRegularisation, UnconstrainedLbfgsOnlyFactorsTheCompactForm) {
    ctx->pre.numConsSolver = 0;
    ctx->inUse.hessopt = 6;
    ctx->bar.lsys.kkt.negEig = 7;
    EXPECT_EQ(factorKkt(0), 0);
    EXPECT_EQ(compactFactors, 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 7);
    EXPECT_EQ(ctx->bar.dbg.numKktFactor, 0);
}

// ---- Failures --------------------------------------------------------------------

class KktFailure : public LinsysTest, public ::testing::WithParamInterface<int32_t> {};

// A value that is not finite fails every kit's factorisation: no retry can
// help, the call reports the failure and no solve may use the factor.
TEST_P(KktFailure, AFailedFactorisationIsAnErrorAndIsNeverSolvedWith) {
    openDebug();
    Dense k = kGood;
    k[0][0] = std::nan("");
    buildKkt(GetParam(), k, 2);
    const int32_t rc = factorKkt(1);
    EXPECT_LT(rc, 0) << out;
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, -1);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.factorOk, 0);
    std::vector<double> rhs = {1, 2, 3};
    out.clear();
    EXPECT_EQ(qxGuard(ctx, [&] { kktBackendSolve(ctx, rhs.data()); return 0; }), QX_RC_LINEAR_SOLVER_ERR);
    EXPECT_EQ(out, "ERROR: No usable factorization of the KKT system to solve with.\n");
    EXPECT_EQ(rhs, (std::vector<double>{1, 2, 3}));
    if (GetParam() != kBackendPardiso) {
        EXPECT_NE(debugText().find("*** KKT factorization failed with status"), std::string::npos) << debugText();
    }
}

INSTANTIATE_TEST_SUITE_P(EachBackend, KktFailure, ::testing::Values(4, 5, 7, 8));

TEST_F(KktRegularisation, AFailedAnalysisReturnsWithoutFactorising) {
    openDebug();
    buildKkt(kBackendMA57, kGood, 2);
    ctx->bar.lsys.kkt.be.keepLen = 1;  // shorter than the kit's minimum
    ctx->bar.lsys.kkt.negEig = 5;
    const int32_t rc = factorKkt(1);
    EXPECT_EQ(rc, kKitErrKeep);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 5);
    EXPECT_EQ(ctx->bar.lsys.kkt.needsAnalysis, 1);
    EXPECT_EQ(ctx->bar.dbg.numKktFactor, 0);
    EXPECT_NE(debugText().find("*** KKT analyze failed with status -15 (barrierKKTfactor))\n"), std::string::npos)
        << debugText();
    ctx->bar.lsys.kkt.be.keepLen = 6 * 3 + 2 * 5 + 42;
}

// ---- A kit that keeps reporting pivot trouble ------------------------------------

namespace {

int g_zeroPivotCalls = 0;

void alwaysZeroPivot(int64_t, int64_t, const double*, double*, int64_t, int64_t*, int64_t, int64_t, int64_t*,
                     int64_t*, const int64_t[], const double[], int64_t info[], double[], int64_t) {
    ++g_zeroPivotCalls;
    info[0] = -5;
    info[23] = 0;
    info[25] = 0;
}

}  // namespace

TEST_F(KktRegularisation, PersistentPivotTroubleEndsWithAnErrorAfterBoundedRetries) {
    openDebug();
    applyReg = false;
    buildKkt(kBackendMA57, kGood, 2);
    quarix::installTestSeams(ctx).ma57Factor = alwaysZeroPivot;
    g_zeroPivotCalls = 0;
    EXPECT_EQ(factorKkt(1), -5);
    // One try, six regularisation requests, then two pivoting switches.
    EXPECT_EQ(g_zeroPivotCalls, 9);
    EXPECT_EQ(kktUpdates.size(), 6u);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, -1);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.factorOk, 0);
    const std::string d = debugText();
    EXPECT_NE(d.find("*** KKT factorization failed with status -5 (barrierKKTfactor)\n"), std::string::npos) << d;
    std::vector<double> rhs = {1, 2, 3};
    EXPECT_EQ(qxGuard(ctx, [&] { kktBackendSolve(ctx, rhs.data()); return 0; }), QX_RC_LINEAR_SOLVER_ERR);
    quarix::installTestSeams(ctx).ma57Factor = nullptr;
}

TEST_F(KktRegularisation, PersistentPivotTroubleInTheAugmentedSystem) {
    openDebug();
    applyReg = false;
    buildAug(kBackendMA57, kGood, 2);
    quarix::installTestSeams(ctx).ma57Factor = alwaysZeroPivot;
    g_zeroPivotCalls = 0;
    EXPECT_EQ(factorAug(), -5);
    // One try, the regularised retry, then two pivoting switches.
    EXPECT_EQ(g_zeroPivotCalls, 4);
    EXPECT_EQ(ctx->bar.lsys.aug.be.factorOk, 0);
    EXPECT_NE(debugText().find("*** AUG factorization failed with status -5 (factoraug)\n"), std::string::npos);
    quarix::installTestSeams(ctx).ma57Factor = nullptr;
}

TEST_F(KktRegularisation, ReleaseAndRebuildForANewForm) {
    ctx->pre.quadraticProgram = 1;
    buildKkt(kBackendMA57, kGood, 2);
    EXPECT_EQ(factorKkt(1), 0);
    freeKKTFactor(ctx, 2);
    EXPECT_EQ(ctx->bar.lsys.kkt.form, 2);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.icntl[6], 1);  // threshold pivoting after the controls
    EXPECT_EQ(ctx->bar.lsys.kkt.needsAnalysis, 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.factorOk, 0);
    updateKkt(ctx, 1);
    EXPECT_EQ(factorKkt(1), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);

    // Nothing to release without the direct algorithm; then everything goes.
    ctx->inUse.algorithm = 2;
    freeKKTStructure(ctx);
    EXPECT_NE(ctx->bar.lsys.kkt.values, nullptr);
    ctx->inUse.algorithm = 1;
    freeKKTStructure(ctx);
    const QxLinearSystem& K = ctx->bar.lsys.kkt;
    EXPECT_EQ(K.values, nullptr);
    EXPECT_EQ(K.diagPos, nullptr);
    EXPECT_EQ(K.be.rowStart, nullptr);
    EXPECT_EQ(K.be.colIndex, nullptr);
    EXPECT_EQ(K.be.rowIndex, nullptr);
    EXPECT_EQ(K.be.keep, nullptr);
    EXPECT_EQ(K.be.fact, nullptr);
}

TEST_F(KktRegularisation, PardisoHandleReleasedWithTheStructure) {
    buildKkt(kBackendPardiso, kGood, 2);
    EXPECT_EQ(factorKkt(1), 0);
    EXPECT_NE(ctx->bar.lsys.kkt.be.pt[0], nullptr);
    freeKKTStructure(ctx);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.phase, -1);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.pardisoNeedsRelease, 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.pt[0], nullptr);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.colIndex64, nullptr);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.pardisoPerm, nullptr);
}
