// AUG factorisation on small augmented systems [I A'; A 0]: factor and solve
// with each back end, the one regularised retry of a singular matrix, MA57's
// pivoting switch and its workspace escalation, and the release.
#include <cmath>

#include "bar_linsolver_fixture.h"
#include "barrier/barrier_internal.h"
#include "platform/linsys_backends.h"

using namespace quarix;
using bartest::Dense;
using bartest::kktOf;
using bartest::LinsysTest;

namespace {

// Factorises small dense augmented matrices through the barrier's AUG code and checks the
// solutions against a dense reference. The fixture's buildAug loads a matrix into
// ctx->bar.lsys.aug, factorAug analyses and factorises it, and augBackendSolve then overwrites the
// right-hand side with the solution. Regularisation requests are recorded in augUpdates, so tests
// can count the retries. The workspace tests work on a backend structure of their own and replace
// the MA57 routine by a function that reports statuses from a script.
const Dense kAug = kktOf({{1, 0}, {0, 1}}, {{1, 1}});
// Both constraint rows are equal, so eliminating the identity block leaves -[2 2; 2 2], which has
// rank 1. The matrix is singular whatever the pivot order.
const Dense kAugSingular = kktOf({{1, 0}, {0, 1}}, {{1, 1}, {1, 1}});
constexpr double kSolveTol = 1e-10;

}  // namespace

// The parameter is the code of the back end, so each test of this suite runs once for every back
// end that internalBackends() lists.
class AugFactor : public LinsysTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(AugFactor, FactorsAndSolves) {
    buildAug(GetParam(), kAug, 2);
    EXPECT_EQ(factorAug(), 0) << out;
    EXPECT_EQ(ctx->bar.lsys.aug.needsAnalysis, 0);
    EXPECT_EQ(ctx->bar.lsys.aug.regCount, 0);
    std::vector<double> rhs = {0.5, -1, 2};
    // The reference has to be computed before the solve, which overwrites rhs. For this right-hand
    // side the solution is 1.75, 0.25, -1.25.
    const std::vector<double> ref = bartest::denseSolve(kAug, rhs);
    // The solve returns nothing and reports trouble through the guard, so the lambda returns 0 and
    // a nonzero result means that an error was raised inside.
    ASSERT_EQ(qxGuard(ctx, [&] { augBackendSolve(ctx, rhs.data()); return 0; }), 0) << out;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rhs[i], ref[i], kSolveTol) << i;
}

TEST_P(AugFactor, ASingularMatrixGetsOneRegularisedRefactorisation) {
    regValue = 1e-4;
    buildAug(GetParam(), kAugSingular, 2);
    EXPECT_EQ(factorAug(), 0);
    ASSERT_EQ(augUpdates.size(), 1u);
    // The record shows the state during the update, with the retry counted and the request flag
    // on. The flag must be off again once the factorisation has returned.
    EXPECT_EQ(augUpdates[0].augRegCount, 1);
    EXPECT_EQ(augUpdates[0].augRegularize, 1);
    EXPECT_EQ(ctx->bar.lsys.aug.regularize, 0);
    // The regularised system solves like its dense reference.
    Dense reg = kAugSingular;
    // The regularisation subtracts regValue from the diagonal of the zero block, so the reference
    // matrix needs the same shift in rows 2 and 3.
    reg[2][2] -= 1e-4;
    reg[3][3] -= 1e-4;
    std::vector<double> rhs = {1, 0, 1, 1};
    const std::vector<double> ref = bartest::denseSolve(reg, rhs);
    ASSERT_EQ(qxGuard(ctx, [&] { augBackendSolve(ctx, rhs.data()); return 0; }), 0) << out;
    // The shifted matrix has the eigenvalue -1e-4 for the vector (0, 0, 1, -1), so rounding errors
    // grow more than with kAug and the tolerance is wider.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rhs[i], ref[i], 1e-8) << i;
}

INSTANTIATE_TEST_SUITE_P(EachBackend, AugFactor, ::testing::ValuesIn(bartest::internalBackends()));

class AugRegularisation : public LinsysTest {};

TEST_F(AugRegularisation, ASecondSingularResultIsAcceptedWithTheWarning) {
    openDebug();
    // The fixture records the update but leaves the matrix unchanged, so the retry meets the same
    // singular matrix. The result is then accepted with status 0 and a warning in the debug text.
    applyReg = false;
    buildAug(kBackendMA27, kAugSingular, 2);
    EXPECT_EQ(factorAug(), 0);
    EXPECT_EQ(augUpdates.size(), 1u);
    EXPECT_EQ(ctx->bar.lsys.aug.regCount, 1);
    const std::string d = debugText();
    EXPECT_NE(d.find("*** Singular AUG matrix: pivot = 1.000000e-08, regularize_aug = 1\n"), std::string::npos) << d;
    EXPECT_NE(d.find("*** AUG factorization warning status 3 (factoraug)\n"), std::string::npos) << d;
    // Once aug.reg is in force no call regularises.
    ctx->bar.lsys.aug.reg = 1e-8;
    augUpdates.clear();
    EXPECT_EQ(factorAug(), 0);
    EXPECT_TRUE(augUpdates.empty());
}

TEST_F(AugRegularisation, Ma57OnAnLpRegularisesFirstThenSwitchesPivotingOn) {
    openDebug();
    applyReg = false;
    ctx->pre.linearProgram = 1;
    ctx->opt.linsolver_pivottol = 0.0;
    buildAug(kBackendMA57, kAugSingular, 2);
    // MA57 starts in mode 3, without pivoting. Only after the regularised retry has failed too
    // does the code change this entry to 1, which turns threshold pivoting on.
    EXPECT_EQ(ctx->bar.lsys.aug.be.icntl[6], 3);
    EXPECT_EQ(factorAug(), 0);
    EXPECT_EQ(augUpdates.size(), 1u);  // -5 first answered by the regularisation
    EXPECT_EQ(ctx->bar.lsys.aug.be.icntl[6], 1);
    EXPECT_EQ(ctx->bar.lsys.aug.be.cntl[0], 1e-15);
    EXPECT_EQ(ctx->bar.dbg.numAugAnalyze, 3);  // first try, regularised retry, after the switch
    const std::string d = debugText();
    EXPECT_NE(d.find("*** Singular AUG matrix: pivot = 1.000000e-15, regularize_aug = 1\n"), std::string::npos) << d;
    EXPECT_NE(d.find("Enable pivoting for AA: # of sign changes=0, status=-5, pivot=1.000000e-15\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("*** AUG factorization warning status 4 (factoraug)\n"), std::string::npos) << d;
}

TEST_F(AugRegularisation, Ma57ZeroPivotThresholdFollowsTheErrors) {
    buildAug(kBackendMA57, kAug, 2);
    ctx->bar.it.feasError = 1e-6;
    ctx->bar.lsys.optError = 1e-5;
    EXPECT_EQ(factorAug(), 0);
    // The threshold fits 1e-7 times the smaller of the two errors: 1e-6 gives 1e-13 here, and
    // below, with feasError at 1.0, optError 1e-5 gives 1e-12.
    EXPECT_DOUBLE_EQ(ctx->bar.lsys.aug.be.cntl[1], 1e-13);
    ctx->bar.it.feasError = 1.0;
    EXPECT_EQ(factorAug(), 0);
    EXPECT_DOUBLE_EQ(ctx->bar.lsys.aug.be.cntl[1], 1e-12);
}

TEST_F(AugRegularisation, PardisoInexactSkipsTheFactorisation) {
    ctx->opt.linsolver_inexact = 1;
    buildAug(kBackendPardiso, kAugSingular, 2);
    EXPECT_EQ(factorAug(), 0);
    EXPECT_TRUE(augUpdates.empty());  // no singularity test either
    // The factor counts as usable although the matrix is singular, because in this mode no
    // numerical work has been done yet.
    EXPECT_EQ(ctx->bar.lsys.aug.be.factorOk, 1);
    // The solve factors and solves in one phase.
    buildAug(kBackendPardiso, kAug, 2);
    EXPECT_EQ(factorAug(), 0);
    std::vector<double> rhs = {0.5, -1, 2};
    const std::vector<double> ref = bartest::denseSolve(kAug, rhs);
    ASSERT_EQ(qxGuard(ctx, [&] { augBackendSolve(ctx, rhs.data()); return 0; }), 0) << out;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rhs[i], ref[i], kSolveTol) << i;
}

TEST_F(AugRegularisation, FreeAugFactorRebuildsWithThresholdPivoting) {
    ctx->pre.linearProgram = 1;
    buildAug(kBackendMA57, kAug, 2);
    EXPECT_EQ(factorAug(), 0);
    // The old factor is dropped but the structure is formed again at once. Row starts exist
    // afterwards, while the analysis and the factorisation are still to be done.
    EXPECT_EQ(freeAugFactor(ctx, 1), 0);
    EXPECT_EQ(ctx->bar.lsys.aug.form, 1);
    EXPECT_EQ(ctx->bar.lsys.aug.be.icntl[6], 1);
    EXPECT_EQ(ctx->bar.lsys.aug.needsAnalysis, 1);
    EXPECT_EQ(ctx->bar.lsys.aug.be.factorOk, 0);
    EXPECT_NE(ctx->bar.lsys.aug.be.rowStart, nullptr);
    // A solve before the next factorisation is refused.
    std::vector<double> rhs = {1, 1, 1};
    EXPECT_EQ(qxGuard(ctx, [&] { augBackendSolve(ctx, rhs.data()); return 0; }), QX_RC_LINEAR_SOLVER_ERR);
    updateAug(ctx);
    EXPECT_EQ(factorAug(), 0);
}

TEST_F(AugRegularisation, NoStorageOfItsOwnInTheKktStorage) {
    buildAug(kBackendMA27, kAug, 2);
    // With this flag set, the release must leave the arrays alone. Clearing it below makes the
    // same call free them and null the pointers.
    ctx->bar.lsys.augInKkt = 1;
    freeAugStructure(ctx);  // not formed: nothing is released
    EXPECT_NE(ctx->bar.lsys.aug.be.rowStart, nullptr);
    ctx->bar.lsys.augInKkt = 0;
    freeAugStructure(ctx);
    EXPECT_EQ(ctx->bar.lsys.aug.be.rowStart, nullptr);
    EXPECT_EQ(ctx->bar.lsys.aug.be.keep, nullptr);
    EXPECT_EQ(ctx->bar.lsys.aug.values, nullptr);
}

// ---- MA57 workspace escalation, with a scripted kit -------------------------

namespace {

// Status the scripted factorisation reports, call by call; past the end the
// last one repeats.
std::vector<int64_t> g_script;
// Counts the calls and also selects the next script entry, so it must go back to 0 whenever a test
// installs a new script.
size_t g_calls = 0;
std::vector<int64_t> g_factLens;

// Stands in for the MA57 factorisation: it records the real workspace length it was given and sets
// the status. The two zeroed info entries suggest no size, so the expected growth follows from the
// current length alone. The script must not be empty, because its last entry is read when the
// calls run past the end.
void scriptedMa57(int64_t, int64_t, const double*, double*, int64_t lfact, int64_t*, int64_t, int64_t, int64_t*,
                  int64_t*, const int64_t[], const double[], int64_t info[], double[], int64_t) {
    g_factLens.push_back(lfact);
    info[0] = g_script[std::min(g_calls, g_script.size() - 1)];
    info[16] = 0;
    info[17] = 0;
    ++g_calls;
}

class Ma57Workspace : public LinsysTest {
protected:
    QxLinsysBackend be{};
    std::vector<double> fact;
    void SetUp() override {
        // The base set-up comes first because the allocations below need ctx. The pivot tolerance
        // is set after setBackendControls so that each test starts from 1e-8.
        LinsysTest::SetUp();
        be.backendCode = kBackendMA57;
        setBackendControls(ctx, &be, false);
        be.cntl[0] = 1e-8;
        be.factLen = 16;
        be.ifactLen = 16;
        allocDoubleArray(ctx, &be.fact, be.factLen);
        allocInt64Array(ctx, &be.ifact, be.ifactLen);
        g_calls = 0;
        g_factLens.clear();
    }
    void TearDown() override {
        // Growth may have replaced these arrays, so they are released through be, and before the
        // base fixture is torn down.
        freeDoubleArray(&be.fact);
        freeInt64Array(&be.ifact);
        LinsysTest::TearDown();
    }
    // The barrier's growth on a 3 x 3 system of 5 entries, limit 4.
    void growFactor() {
        LinsysCall c{};
        c.ctx = ctx;
        c.be = &be;
        c.sh = &ctx->bar.lsys.linsys;
        c.dim = 3;
        c.nnz = 5;
        c.role = LinsysRole::kAugmented;
        ma57FactorWithGrowth(c, 4, scriptedMa57);
    }
};

}  // namespace

TEST_F(Ma57Workspace, ElevenRealShortagesEscalateThePivotingAndStaticPivots) {
    g_script = std::vector<int64_t>(11, -3);
    g_script.push_back(0);
    std::vector<double> cntl1;
    growFactor();
    EXPECT_EQ(g_calls, 12u);
    EXPECT_EQ(be.ma57FailCount, 11);
    // The tolerance went down in two steps, from 1e-8 to 1e-10 and then to 1e-12.
    EXPECT_EQ(be.cntl[0], 1e-12);
    EXPECT_EQ(be.cntl[3], std::ldexp(1.0, -53));
    EXPECT_EQ(ctx->bar.lsys.linsys.info[0], 0);
    // fact grew by a quarter at each failure but the eleventh.
    EXPECT_EQ(g_factLens[1], 20);
    EXPECT_EQ(g_factLens[2], 25);
    // The eleventh failure changes the static pivot control instead of the length, so the twelfth
    // call gets the same workspace as the eleventh.
    EXPECT_EQ(g_factLens[11], g_factLens[10]);
    EXPECT_EQ(be.factLen, g_factLens[11]);
}

TEST_F(Ma57Workspace, TheSecondAndFifthFailureLowerThePivotTolerance) {
    for (const auto& [failures, tol] : {std::pair<int, double>{1, 1e-8}, {2, 1e-10}, {4, 1e-10}, {5, 1e-12}}) {
        // The same backend structure serves all four cases, so the failure count and the tolerance
        // left by the previous case have to be reset.
        be.ma57FailCount = 0;
        be.cntl[0] = 1e-8;
        g_calls = 0;
        g_script = std::vector<int64_t>(static_cast<size_t>(failures), -3);
        g_script.push_back(0);
        growFactor();
        EXPECT_EQ(be.cntl[0], tol) << failures;
    }
}

TEST_F(Ma57Workspace, PausesEndRestartModeAtTheTenth) {
    // Ten real-space pauses, one integer-space pause and a success make twelve calls. The tenth
    // pause switches restart mode off and sets the static pivot control.
    g_script = std::vector<int64_t>(10, 10);
    g_script.push_back(11);
    g_script.push_back(0);
    growFactor();
    EXPECT_EQ(be.icntl[7], 0);
    EXPECT_EQ(be.cntl[3], std::ldexp(1.0, -53));
    EXPECT_EQ(be.ifactLen, 20);  // the integer pause grew ifact
    EXPECT_EQ(g_calls, 12u);
}

TEST_F(Ma57Workspace, AKitThatNeverHasEnoughSpaceIsBounded) {
    // A single entry repeats for ever, so only the limit on rounds can end the loop. The last
    // status, -4, must remain visible to the caller.
    g_script = {-4};
    growFactor();
    EXPECT_EQ(g_calls, static_cast<size_t>(kMa57MaxWorkspaceRounds));
    EXPECT_EQ(ctx->bar.lsys.linsys.info[0], -4);
    // A length that a quarter cannot grow still grows.
    be.ifactLen = 2;
    g_calls = 0;
    g_script = {-4, 0};
    growFactor();
    // A quarter of 2 is 0 in integer arithmetic, so the length has to grow by at least one, to 3.
    EXPECT_EQ(be.ifactLen, 3);
}

TEST_F(AugRegularisation, AFailedFactorisationIsAnErrorAndIsNeverSolvedWith) {
    openDebug();
    Dense a = kAug;
    a[1][1] = std::nan("");
    buildAug(kBackendMA27, a, 2);
    // Set by hand to prove that a failed factorisation clears the flag left by an earlier good
    // one.
    ctx->bar.lsys.aug.factorValid = 1;
    EXPECT_EQ(factorAug(), kKitErrValues);
    EXPECT_EQ(ctx->bar.lsys.aug.be.factorOk, 0);
    EXPECT_EQ(ctx->bar.lsys.aug.factorValid, 0);
    EXPECT_NE(debugText().find("*** AUG factorization failed with status -19 (factoraug)\n"), std::string::npos)
        << debugText();
    std::vector<double> rhs = {1, 2, 3};
    out.clear();
    EXPECT_EQ(qxGuard(ctx, [&] { augBackendSolve(ctx, rhs.data()); return 0; }), QX_RC_LINEAR_SOLVER_ERR);
    EXPECT_EQ(out, "ERROR: No usable factorization of the augmented system to solve with.\n");
}

TEST_F(AugRegularisation, AFailedAnalysisReturnsWithoutFactorising) {
    openDebug();
    buildAug(kBackendMA27, kAug, 2);
    freeInt64Array(&ctx->bar.lsys.aug.be.ifact);  // no integer workspace for the analysis
    const int64_t len = ctx->bar.lsys.aug.be.ifactLen;
    ctx->bar.lsys.aug.be.ifactLen = 0;
    // The status -3 comes from the analysis, which has no integer workspace. The factorisation
    // count stays 0 and needsAnalysis stays 1, so the next call analyses again.
    EXPECT_EQ(factorAug(), -3);
    EXPECT_EQ(ctx->bar.lsys.aug.needsAnalysis, 1);
    EXPECT_EQ(ctx->bar.dbg.numAugFactor, 0);
    EXPECT_EQ(ctx->bar.dbg.numAugAnalyze, 1);
    EXPECT_NE(debugText().find("*** AUG analyze failed with status -3 (factoraug)\n"), std::string::npos)
        << debugText();
    // With the saved length and a new array in place, the same system factorises, so the failed
    // analysis has left nothing behind that blocks a later attempt.
    ctx->bar.lsys.aug.be.ifactLen = len;
    allocInt64Array(ctx, &ctx->bar.lsys.aug.be.ifact, len);
    EXPECT_EQ(factorAug(), 0);
}
