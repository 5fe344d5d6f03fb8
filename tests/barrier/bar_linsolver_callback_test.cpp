// The user's linear-solver callback as the factorisations drive it: the
// analysis offered to it, its decline with the fall-back to the internal
// solver in the same call, its factorisation and solve, and its failures.
#include "bar_linsolver_fixture.h"
#include "barrier/barrier_internal.h"
#include "context/context_internal.h"
#include "platform/linsys_backends.h"

using namespace quarix;
using bartest::Dense;
using bartest::kktOf;
using bartest::LinsysTest;

namespace {

// Puts a scripted callback in the place of a user's linear solver and checks which phases it is
// sent, for which system, and what the factorisation does with its answers. Script fixes the
// result of each phase and records the requests; scripted() stores the matrix at the factor phase
// and solves with it densely, so an accepted callback yields real solutions. The tests expect
// QX_RC_LINEAR_SOLVER_ERR from the analysis to bring in an internal solver within the same call,
// and other failures to end the solve. The last test stands apart and checks how factor flags of
// two internal solvers are reported.
const Dense kGood = kktOf({{2, 0}, {0, 3}}, {{1, 1}});

// A callback scripted per phase: the result of phases 1, 2 and 3, the
// negeig it reports, and a dense solve of the matrix it was given.
struct Script {
    int analysis = 0;
    int factor = 0;
    int solve = 0;
    // The default agrees with kGood, for which the internal solver also reports one negative
    // eigenvalue in the fall-back test.
    int negeig = 1;
    std::vector<int> phases;
    std::vector<int> ids;
    int n = 0;
    std::vector<double> dense;  // the factored matrix, full
};

// Each request is recorded before it is answered, so phases and ids also show calls that the
// script then fails. Phase 3 relies on the matrix stored by phase 2.
int scripted(QX_context*, QX_linsolverRequest* req, QX_linsolverResult* res, void* user) {
    auto* s = static_cast<Script*>(user);
    s->phases.push_back(req->phase);
    s->ids.push_back(req->linsysID);
    if (req->phase == 1) return s->analysis;
    if (req->phase == 2) {
        // 0-based lower triangle by columns during the call.
        s->n = req->linsysSize;
        // Cleared first because only stored entries are written below, each at its own place and
        // at its mirror: with n = 3, entry (2, 0) goes to positions 6 and 2.
        s->dense.assign(static_cast<size_t>(s->n) * s->n, 0.0);
        for (int j = 0; j < s->n; ++j)
            for (int64_t p = req->colStarts[j]; p < req->colStarts[j + 1]; ++p) {
                const int i = req->rowIndices[p];
                s->dense[static_cast<size_t>(i) * s->n + j] = s->dense[static_cast<size_t>(j) * s->n + i] =
                    req->values[p];
            }
        // Set even when the scripted result is a failure, so a test can vary the two separately.
        res->negeig = s->negeig;
        return s->factor;
    }
    if (req->phase == 3) {
        bartest::Dense a(static_cast<size_t>(s->n), std::vector<double>(static_cast<size_t>(s->n)));
        for (int i = 0; i < s->n; ++i)
            for (int j = 0; j < s->n; ++j) a[i][j] = s->dense[static_cast<size_t>(i) * s->n + j];
        // Works on a copy of the right-hand side, so it has been read in full before the solution
        // is written.
        const std::vector<double> x = bartest::denseSolve(a, std::vector<double>(req->rhs, req->rhs + s->n));
        for (int i = 0; i < s->n; ++i) res->solution[i] = x[static_cast<size_t>(i)];
        return s->solve;
    }
    // Phase 0 ends here: it is recorded and accepted, which is why the expected phase lists start
    // with 0.
    return 0;
}

// The context holds the address of the script member, so a test may assign a fresh Script to it
// without installing the callback again.
class CallbackRoad : public LinsysTest {
protected:
    Script script;
    void SetUp() override {
        // The base set-up runs before ctx is used, and TearDown takes the callback out before the
        // base class finishes with ctx.
        LinsysTest::SetUp();
        ctx->linsolverCallback = reinterpret_cast<void*>(scripted);
        ctx->linsolverUserPtr = &script;
    }
    void TearDown() override {
        ctx->linsolverCallback = nullptr;
        LinsysTest::TearDown();
    }
};

// Compared as a whole, so the tests also fix the line breaks and the indent of the second line.
const char* const kDeclineMessage =
    "WARNING: User routine for linsolver_callback returned -522.\n"
    "         Using Quarix internal linear solver for this system.\n";

}  // namespace

TEST_F(CallbackRoad, AnAcceptedCallbackAnalysesFactorsAndSolves) {
    buildKkt(kBackendCallback, kGood, 2);
    script.negeig = 1;
    EXPECT_EQ(factorKkt(1), 0);
    EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.needsAnalysis, 0);
    std::vector<double> rhs = {1, -2, 3};
    // The reference is computed first because kktBackendSolve overwrites rhs with the solution.
    const std::vector<double> ref = bartest::denseSolve(kGood, rhs);
    ASSERT_EQ(qxGuard(ctx, [&] { kktBackendSolve(ctx, rhs.data()); return 0; }), 0) << out;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rhs[i], ref[i], 1e-12);
    EXPECT_EQ(script.phases, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(script.ids, (std::vector<int>{1, 1, 1, 1}));
    // The index arrays are 1-based again after every call.
    EXPECT_EQ(ctx->bar.lsys.kkt.be.rowStart[0], 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.be.colIndex[0], 1);
}

TEST_F(CallbackRoad, ADeclinedKktAnalysisFallsBackToMa57InTheSameCall) {
    // Only the recorded variable count changes; the matrix stays the 3 by 3 kGood. Both sizes must
    // end in the same back end, so the choice cannot depend on the count.
    for (int32_t size : {100, 50000}) {
        ctx->pre.numVarsSolver = size;
        // A fresh script empties the phase list, which would otherwise still hold the first size's
        // calls.
        script = Script{};
        script.analysis = QX_RC_LINEAR_SOLVER_ERR;
        out.clear();
        buildKkt(kBackendCallback, kGood, 2);
        EXPECT_EQ(factorKkt(1), 0) << out;
        EXPECT_EQ(ctx->bar.lsys.kkt.be.backendCode, kBackendMA57);  // hybrid, whatever the size
        EXPECT_EQ(ctx->bar.lsys.kkt.be.icntl[6], 1);
        EXPECT_EQ(ctx->bar.lsys.kkt.negEig, 1);
        EXPECT_EQ(out, kDeclineMessage);
        // No phase 2: after declining the analysis the callback is not asked to factor.
        EXPECT_EQ(script.phases, (std::vector<int>{0, 1}));
        // The solve uses the internal factor.
        std::vector<double> rhs = {1, -2, 3};
        const std::vector<double> ref = bartest::denseSolve(kGood, rhs);
        ASSERT_EQ(qxGuard(ctx, [&] { kktBackendSolve(ctx, rhs.data()); return 0; }), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rhs[i], ref[i], 1e-10);
        // Releases this round's structure before the next size builds its own.
        freeKKTStructure(ctx);
    }
}

TEST_F(CallbackRoad, ADeclinedAugAnalysisUsesTheHybridChoiceAndIsOfferedAgainLater) {
    script.analysis = QX_RC_LINEAR_SOLVER_ERR;
    buildAug(kBackendCallback, kGood, 2);
    EXPECT_EQ(factorAug(), 0) << out;
    EXPECT_EQ(ctx->bar.lsys.aug.be.backendCode, kBackendMA27);  // n + m < 10000
    EXPECT_EQ(out, kDeclineMessage);
    // No new analysis: the internal factorisation only.
    EXPECT_EQ(factorAug(), 0);
    // Still two entries after two factorisations, so the second one did not reach the callback.
    EXPECT_EQ(script.phases, (std::vector<int>{0, 1}));
    // The next call that must analyse offers the callback the system again.
    script.analysis = 0;
    ctx->bar.lsys.aug.needsAnalysis = 1;
    EXPECT_EQ(factorAug(), 0);
    EXPECT_EQ(ctx->bar.lsys.aug.be.backendCode, kBackendCallback);
    // The new analysis starts again at phase 0 and, accepted this time, goes on to phase 2. The
    // fall-back therefore lasts only until the next analysis.
    EXPECT_EQ(script.phases, (std::vector<int>{0, 1, 0, 1, 2}));
    EXPECT_EQ(script.ids, (std::vector<int>{0, 0, 0, 0, 0}));
}

// The first case fails the analysis with a code other than the declining one, the second accepts
// the analysis and fails the factorisation; neither falls back to an internal solver.
TEST_F(CallbackRoad, OtherFailuresEndTheSolveWith522) {
    struct Case {
        int analysis, factor;
        const char* message;
    } cases[] = {
        {-1, 0,
         "ERROR: User routine for linsolver_callback returned -1.\n"
         "ERROR: Fatal failure from linear solver callback routine (linsysID=1).\n"},
        {0, -7,
         "ERROR: User routine for linsolver_callback returned -7.\n"
         "ERROR: Fatal failure from linear solver callback routine (linsysID=1).\n"},
    };
    for (const Case& k : cases) {
        script = Script{};
        script.analysis = k.analysis;
        script.factor = k.factor;
        buildKkt(kBackendCallback, kGood, 2);
        // Cleared after the build, so the exact comparison sees only what factorKkt prints.
        out.clear();
        EXPECT_EQ(factorKkt(1), QX_RC_LINEAR_SOLVER_ERR);
        EXPECT_EQ(ctx->returnCode, QX_RC_LINEAR_SOLVER_ERR);
        EXPECT_EQ(ctx->solveStatus, 5);
        EXPECT_EQ(out, k.message);
    }
}

TEST_F(CallbackRoad, ANegativeNegeigUnderTheDirectAlgorithmIs522) {
    // The callback returns 0 in each phase here, so the reported count alone causes the failure.
    script.negeig = -1;
    buildKkt(kBackendCallback, kGood, 2);
    out.clear();
    EXPECT_EQ(factorKkt(1), QX_RC_LINEAR_SOLVER_ERR);
    EXPECT_EQ(out,
              "ERROR: User routine for linsolver callback requires\n"
              "       non-negative 'negeig' value for factorization phase\n"
              "       when using algorithm=1.\n"
              "ERROR: Fatal failure from linear solver callback routine (linsysID=1).\n");
}

TEST_F(CallbackRoad, AKktSystemHoldingTheAugmentedSystemIsSystemZero) {
    // The same KKT calls as in the accepted case, but with this flag the requests carry id 0
    // instead of 1. Three ids are expected, for phases 0, 1 and 2, as nothing is solved.
    ctx->bar.lsys.augInKkt = 1;
    buildKkt(kBackendCallback, kGood, 2);
    EXPECT_EQ(factorKkt(1), 0);
    EXPECT_EQ(script.ids, (std::vector<int>{0, 0, 0}));
}

TEST_F(CallbackRoad, OutOfMemoryInTheFallBackIs503) {
    script.analysis = QX_RC_LINEAR_SOLVER_ERR;
    buildKkt(kBackendCallback, kGood, 2);
    out.clear();
    // Armed only after buildKkt, so that the build's own allocations do not use up the countdown,
    // and reset straight after the call so that the checks and the tear-down can allocate.
    setAllocFailureCountdown(1);  // the rebuild's first allocation
    const int32_t rc = factorKkt(1);
    setAllocFailureCountdown(0);
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(ctx->returnCode, QX_RC_OUT_OF_MEMORY);
    // rfind from position 0 tests for a prefix: the decline warning must come first, and the
    // memory error may follow anywhere after it.
    EXPECT_EQ(out.rfind(kDeclineMessage, 0), 0u) << out;
    EXPECT_NE(out.find("ERROR: Not enough memory.\n"), std::string::npos) << out;
}

TEST(HslFactorFlags, OutOfMemoryFlagsAre503OthersOnlyLogged) {
    struct Case {
        int32_t code, flag, rc;
    } cases[] = {
        {kBackendMA97, kMa97ErrMemory, QX_RC_OUT_OF_MEMORY},
        {kBackendMA86, kMa86ErrMemory, QX_RC_OUT_OF_MEMORY},
        {kBackendMA97, kMa97ErrValues, 0},
        {kBackendMA86, kMa86ErrValues, 0},
        {kBackendMA97, 6, 0},
    };
    for (const Case& k : cases) {
        // Each case has its own context, so a return code left by one cannot reach the next.
        QX_context* c = QXL_new();
        std::string out;
        c->putsCallback = [](const char* t, void* u) {
            *static_cast<std::string*>(u) += t;
            return 0;
        };
        c->putsUserPtr = &out;
        c->opt.debug = 1;
        EXPECT_EQ(qxGuard(c, [&] { reportHslFactorFlag(c, k.code, k.flag); return 0; }), k.rc) << k.flag;
        // Negative flags must print a line starting with the flag, whether or not they raise an
        // error; the positive flag 6 must give neither text nor error.
        if (k.flag < 0)
            EXPECT_EQ(out.rfind("Failure during factor with info.flag = " + std::to_string(k.flag) + "\n", 0), 0u)
                << out;
        else
            EXPECT_EQ(out, "");
        // Debug output and the callback are switched off before the free, so that freeing the
        // context writes nothing more into out.
        c->opt.debug = 0;
        c->putsCallback = nullptr;
        QXL_free(&c);
    }
}
