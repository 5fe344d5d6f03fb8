// Creation, validation, checksum and release of the solver context.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "context/context_internal.h"
#include "context/test_seams.h"
#include "context_test_util.h"

using namespace quarix;
using qxtest::Ctx;

namespace {

// True when every byte of [p, p + n) is zero.
bool allZero(const void* p, size_t n) {
    // Looks at raw bytes, so padding counts and a negative zero is not taken for zero. An empty
    // range gives true.
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

}  // namespace

TEST(ContextLife, NewIsZeroFilledApartFromHeaderOptionsAndMutex) {
    Ctx c;
    QX_context* qc = c.qc;
    EXPECT_EQ(qc->magic, QX_CONTEXT_MAGIC);
    EXPECT_EQ(qc->minusOne, -1);
    // A context from QXL_new is its own root. Those from newContextOfKind have a null root and
    // isRoot 0, as tested further down.
    EXPECT_EQ(qc->rootContext, qc);
    EXPECT_EQ(qc->isRoot, 1);
    EXPECT_EQ(qc->creatorKind, 0);
    EXPECT_EQ(qc->solveStatus, 0);
    EXPECT_DOUBLE_EQ(qc->penaltyParameter, 10.0);
    EXPECT_EQ(qc->putsCallback, nullptr);
    EXPECT_EQ(qc->creatorUserPtr, nullptr);
    ASSERT_NE(qc->timers, nullptr);
    // The timing record is a separate block, so the byte check of the context below covers only
    // its pointer.
    EXPECT_TRUE(allZero(qc->timers, sizeof(QXL_timers)));

    // Clear what creation sets on purpose; everything else must be zero.
    QX_context copy;
    // Working on a byte copy leaves the live context intact for its release. The copy shares the
    // pointers and mutex bytes of the original, so it must not be used or freed as a context.
    std::memcpy(static_cast<void*>(&copy), qc, sizeof copy);
    copy.magic = 0;
    copy.minusOne = 0;
    copy.rootContext = nullptr;
    copy.isRoot = 0;
    copy.penaltyParameter = 0;
    copy.timers = nullptr;
    std::memset(static_cast<void*>(&copy.opt), 0, sizeof copy.opt);
    std::memset(static_cast<void*>(&copy.contextMutex), 0, sizeof copy.contextMutex);
    // A member that creation starts to set to a nonzero value makes this fail until it is checked
    // above and cleared in the copy.
    EXPECT_TRUE(allZero(&copy, sizeof copy));
}

TEST(ContextLife, NewContextWithPutsKeepsCallbackAndCreationPointer) {
    int marker = 0;
    // Starts at a value creation does not report, so the 0 expected below must have been written
    // by the call.
    int rc = 99;
    // The marker is an int, while collectOutput would treat its user pointer as a string. It
    // serves only as an address to compare, so nothing may be printed through it here.
    QX_context* qc = newContextWithPuts(qxtest::collectOutput, &marker, nullptr, &rc);
    ASSERT_NE(qc, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(qc->putsCallback, qxtest::collectOutput);
    EXPECT_EQ(qc->creatorUserPtr, &marker);
    // The creation pointer is kept apart from the pointer used for normal output, which stays null
    // until it is set separately.
    EXPECT_EQ(qc->putsUserPtr, nullptr);
    EXPECT_EQ(qc->rootContext, qc);
    EXPECT_EQ(qc->isRoot, 1);
    EXPECT_EQ(QXL_free(&qc), 0);
    EXPECT_EQ(qc, nullptr);
}

TEST(ContextLife, FreeNullHandleWarnsOnStdoutAndNullContextIsSilent) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(QXL_free(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: QX_free()/QXL_free() was passed a NULL handle (pointer to pointer).\n");

    // A valid handle to a null context gives the same return code as a null handle, but must print
    // nothing on either stream.
    QX_context* none = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_free(&none), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Everything a context owns goes with it; ASan's leak check sees the rest.
TEST(ContextLife, FreeReleasesEveryOwnedArrayStringAndStream) {
    qxtest::TempDir dir;
    // Held as a plain pointer because the test calls QXL_free itself and inspects the result. The
    // directory is declared first and outlives the context, so the log can still be read.
    QX_context* qc = QXL_new();
    ASSERT_NE(qc, nullptr);
    setOwnedString(qc, &qc->opt.outname, "ctx_free.log");
    setOwnedString(qc, &qc->opt.outdir, (dir.path + "/").c_str());
    setOwnedString(qc, &qc->opt.cplexlibname, "libnothing.so");
    qc->opt.outmode = 1;
    openLogFile(qc);
    ASSERT_NE(qc->logFile, nullptr);
    allocDoubleArray(qc, &qc->pre.xSolver, 8);
    allocDoubleArray(qc, &qc->bar.dbg.checksumWorkArray, 8);
    allocDoubleArray(qc, &qc->endSolve.lbfgsS, 8);
    allocDoubleArray(qc, &qc->endSolve.fdPoint, 8);
    // allocBytes takes a void* slot, while rawBuffer is an unsigned char*. The address goes
    // through a local and is stored back, as the call may have replaced the block.
    void* raw = qc->rawBuffer;
    allocBytes(qc, &raw, 64);
    qc->rawBuffer = static_cast<unsigned char*>(raw);
    installTestSeams(qc).standInHook = [](QX_context*, int) {};
    logPrintf(qc, "before free\n");
    EXPECT_EQ(QXL_free(&qc), 0);
    EXPECT_EQ(qc, nullptr);
    // Read only after the release, so the line must have reached the file by the time the context
    // is gone.
    EXPECT_EQ(qxtest::readFile(dir.file("ctx_free.log")), "before free\n");
}

// Pairs a kind number with a pointer to the member it should set, so one test body can check any
// flag by comparing member pointers.
struct KindCase {
    int kind;
    int QX_context::*flag;  // the one kind flag that must be set, or null
};

class SubContextKinds : public testing::TestWithParam<KindCase> {};

TEST_P(SubContextKinds, SetTheirKindFlagAndFeasibilityDefault) {
    const KindCase k = GetParam();
    int creatorData = 0;
    QX_context* qc = newContextOfKind(nullptr, &creatorData, k.kind);
    ASSERT_NE(qc, nullptr);
    EXPECT_EQ(qc->magic, QX_CONTEXT_MAGIC);
    EXPECT_EQ(qc->creatorKind, k.kind);
    EXPECT_EQ(qc->creatorUserPtr, &creatorData);
    // Unlike QXL_new, this creator leaves the context without a root, even for kind 0.
    EXPECT_EQ(qc->isRoot, 0);
    EXPECT_EQ(qc->rootContext, nullptr);
    EXPECT_EQ(qc->solveStatus, 0);
    EXPECT_DOUBLE_EQ(qc->penaltyParameter, 10.0);

    // Lists the flags to compare, including spareKindFlag, which no case below names and which
    // must therefore stay 0. A new kind flag has to be added here to be checked.
    int QX_context::*const allFlags[] = {
        &QX_context::isMipSubproblem, &QX_context::isModifiedModel, &QX_context::spareKindFlag,
        &QX_context::isMultistartSub, &QX_context::isMultiAlgSub,   &QX_context::isTunerSub,
        &QX_context::isSqpSubproblem, &QX_context::isStartPointSub};
    // With a null flag in the case no entry matches, so the test requires 0 in all of them.
    for (auto f : allFlags) EXPECT_EQ(qc->*f, f == k.flag ? 1 : 0);

    // Follows the flag and not the kind number, so kinds 1, 8 and 9 expect 1e-6 and the others
    // 1e-3.
    const bool mipSub = k.flag == &QX_context::isMipSubproblem;
    EXPECT_EQ(qc->opt.feastolabs, mipSub ? 1e-6 : 1e-3);
    EXPECT_EQ(QXL_free(&qc), 0);
}

// Kinds 1, 8 and 9 share one flag. The values 10 and -3 still give a usable context, just without
// a kind flag.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, SubContextKinds,
    testing::Values(KindCase{0, nullptr}, KindCase{1, &QX_context::isMipSubproblem},
                    KindCase{2, &QX_context::isMultistartSub}, KindCase{3, &QX_context::isMultiAlgSub},
                    KindCase{4, &QX_context::isTunerSub}, KindCase{5, &QX_context::isSqpSubproblem},
                    KindCase{6, &QX_context::isModifiedModel}, KindCase{7, &QX_context::isStartPointSub},
                    KindCase{8, &QX_context::isMipSubproblem}, KindCase{9, &QX_context::isMipSubproblem},
                    KindCase{10, nullptr}, KindCase{-3, nullptr}));

TEST(CheckContext, NullAndBadMagicMessagesOnStandardError) {
    testing::internal::CaptureStderr();
    EXPECT_NE(checkContext(nullptr, 0, "QXL_solve"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: QXL_solve() passed NULL for quarix context pointer.\n");

    testing::internal::CaptureStderr();
    EXPECT_NE(checkContext(nullptr, 1, "QXL_solve"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    Ctx c;
    // The real magic has to be back before the scope ends, because the context is then passed to
    // QXL_free.
    const uint32_t saved = c->magic;
    c->magic = 0x12345678u;  // first four bytes overwritten
    // The quiet argument silences only the null-pointer message. A bad magic number is reported
    // with either value.
    for (int quiet : {0, 1}) {
        testing::internal::CaptureStderr();
        EXPECT_NE(checkContext(c, quiet, "QXL_free"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Fatal: QXL_free() passed quarix context pointer with bad magic number.\n");
    }
    // The public entry refuses it too.
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_reset_params_to_defaults(c), QX_RC_BAD_QXPTR);
    // Ends the capture and drops the text, as only the return code matters here.
    testing::internal::GetCapturedStderr();
    c->magic = saved;
    EXPECT_EQ(checkContext(c, 0, "QXL_free"), 0);
}

TEST(CheckContext, DebugTwoTracesEntryAndWarnsOnlyAgainstAStoredChecksum) {
    Ctx c;
    std::string out;
    qxtest::captureOutput(c, &out);
    c->opt.debug = 2;
    // Any recognisable value would do. It must reappear as status=5 in the trace lines below.
    c->solveStatus = 5;
    EXPECT_EQ(checkContext(c, 0, "QXL_get_number_iters"), 0);
    EXPECT_EQ(out, "--- Debug: entered QXL_get_number_iters, status=5\n");

    // Inside a solve, no checksum stored yet: no warning.
    c->solving = 1;
    out.clear();
    EXPECT_EQ(checkContext(c, 0, "f"), 0);
    EXPECT_EQ(out, "--- Debug: entered f, status=5\n");

    // A stored checksum that still matches: no warning.
    // (0 means "none stored", so step a counter until the sum is not 0.)
    while ((c->checksum = contextChecksum(c)) == 0) c->numIters += 1;
    // The loop stored a sum taken with the current numIters, and nothing has changed since.
    // Storing it does not disturb it, because the checksum member is left out of the sum.
    out.clear();
    checkContext(c, 0, "f");
    EXPECT_EQ(out.find("corrupted"), std::string::npos);

    // The application changed the record behind the library's back.
    c->numIters += 1;
    out.clear();
    // A mismatch only adds the warning. The check still returns 0, so the call being entered is
    // not refused.
    EXPECT_EQ(checkContext(c, 0, "f"), 0);
    EXPECT_EQ(out, "--- Debug: entered f, status=5\n---   WARNING: QXL_context corrupted by application!\n");

    // Outside a solve the checksum is not looked at.
    c->solving = 0;
    // The stored checksum is still out of date, so the missing warning shows that the solving flag
    // decides whether it is compared.
    out.clear();
    checkContext(c, 0, "f");
    EXPECT_EQ(out.find("corrupted"), std::string::npos);
}

TEST(ContextChecksum, SkipsMutexAndItselfAndTruncatesThePoint) {
    Ctx c;
    const int base = contextChecksum(c);
    // The sum is expected to lie between -255 and 255, with either sign allowed.
    EXPECT_GT(base, -256);
    EXPECT_LT(base, 256);

    // If the member took part in its own sum, storing a result would make the next comparison
    // fail.
    c->checksum = 77;
    EXPECT_EQ(contextChecksum(c), base);

    // Locking changes the bytes of a mutex, so they must not count. They are saved here because
    // the overwritten mutex cannot be used until the copy is put back.
    unsigned char savedMutex[sizeof(pthread_mutex_t)];
    std::memcpy(savedMutex, &c->contextMutex, sizeof savedMutex);
    std::memset(static_cast<void*>(&c->contextMutex), 0x5a, sizeof savedMutex);
    EXPECT_EQ(contextChecksum(c), base);
    std::memcpy(static_cast<void*>(&c->contextMutex), savedMutex, sizeof savedMutex);

    // A header byte counts.
    c->driverHeaderInt = 1;
    EXPECT_NE(contextChecksum(c), base);
    // Back to the base state, so the differences below come from the point alone.
    c->driverHeaderInt = 0;

    // The solver-space point enters truncated toward zero; values beyond
    // the int32 range (and NaN) all count as INT32_MIN.
    std::vector<double> x = {3.7};
    // Borrows the vector's storage for a slot the context normally owns. It must be detached again
    // before the context is released, or QXL_free would be handed memory it did not allocate.
    c->pre.xSolver = x.data();
    c->pre.numVarsSolver = 1;
    const int with3 = contextChecksum(c);
    // Both 3.7 and 3.2 truncate to 3 and give the same sum, while 4.0 becomes 4 and must differ.
    x[0] = 3.2;
    EXPECT_EQ(contextChecksum(c), with3);
    x[0] = 4.0;
    EXPECT_NE(contextChecksum(c), with3);
    x[0] = 1e12;
    const int huge = contextChecksum(c);
    x[0] = -3e9;
    EXPECT_EQ(contextChecksum(c), huge);
    x[0] = NAN;
    EXPECT_EQ(contextChecksum(c), huge);
    // INT32_MIN is in range and converts to itself, so an equal sum confirms which value the
    // out-of-range inputs were mapped to.
    x[0] = static_cast<double>(INT32_MIN);
    EXPECT_EQ(contextChecksum(c), huge);
    // Pointer and count are cleared together, so the context no longer refers to the vector, which
    // is destroyed before it.
    c->pre.xSolver = nullptr;
    c->pre.numVarsSolver = 0;
}

TEST(ContextLife, ClearSolveStatsZeroesOnlyTheSolveStateBlock) {
    Ctx c;
    c->returnCode = -503;
    c->solveStatus = 5;
    c->absFeasError = 1.5;
    c->checksum = 12;
    c->numIters = 7;
    // Gives the context an owned array, to show that clearing the statistics neither frees it nor
    // loses its address.
    allocDoubleArray(c, &c->endSolve.solveWork1, 4);
    clearSolveStats(c);
    EXPECT_EQ(c->returnCode, 0);
    EXPECT_EQ(c->solveStatus, 0);
    EXPECT_EQ(c->absFeasError, 0.0);
    EXPECT_EQ(c->checksum, 0);
    // numIters lies outside the cleared block and keeps its value, although it sounds like a
    // statistic of the solve.
    EXPECT_EQ(c->numIters, 7);
    EXPECT_NE(c->endSolve.solveWork1, nullptr);  // still owned, released with the context
}

// The end-of-solve release must not depend on the options still being the
// ones the solve ran with.
TEST(FreeLinearSolverData, ReleasesEverySlotWhateverTheOptionsSayNow) {
    Ctx c;
    QxEndOfSolveArrays& e = c->endSolve;
    // The sixteen end-of-solve slots. An array added to this group has to be listed here too, or
    // its release goes unchecked.
    double** slots[] = {&e.fdErrEstimate[0], &e.fdErrEstimate[1], &e.fdErrEstimate[2], &e.fdErrEstimate[3],
                        &e.lbfgsS,           &e.lbfgsY,           &e.lbfgsU,           &e.fdPoint,
                        &e.fdLambda,         &e.fdErrBound,       &e.fdLagValues,      &e.fdStepValues,
                        &e.solveWork1,       &e.solveWork2,       &e.switchObjProx,    &e.switchObjDiag};
    // Fills the slots directly, without a solve, so the release can be tested apart from the
    // settings that would normally create them.
    for (double** s : slots) allocDoubleArray(c, s, 16);
    // Options that would release none of them under the old rule.
    c->fdErrEstimateFlag = 0;
    // These settings are changed after the allocation on purpose: the release has to go by what
    // the slots hold.
    c->inUse.hessopt = 1;
    c->opt.gradopt = 1;
    c->opt.findiff_terminate = 0;
    c->opt.bar_switchobj = 0;
    freeLinearSolverData(c);
    for (double** s : slots) EXPECT_EQ(*s, nullptr);
    freeLinearSolverData(c);  // a second run finds nothing to release
}

TEST(FreeLinearSolverData, KeepsOutputFilesOpenOnlyForRestartsAndMultistart) {
    qxtest::TempDir dir;
    struct Case {
        int restartMode, msEnable;
        bool keepPointer, staysOpen;
    } cases[] = {{0, 0, false, false}, {1, 0, false, true}, {2, 0, false, false},
                 {0, 1, true, true},   {0, 1, false, false}, {0, 0, true, false}};
    // The file stays open for restartMode 1, but not for 2. For multistart both ms_enable and the
    // keep pointer are needed: {0, 1, true} stays open, while either one alone closes it.
    for (const Case& k : cases) {
        // A new context per case, so a file left open by one case cannot affect the next. It is
        // released at the end of the pass.
        Ctx c;
        setOwnedString(c, &c->opt.outdir, (dir.path + "/").c_str());
        c->opt.outmode = 1;
        openLogFile(c);
        ASSERT_NE(c->logFile, nullptr);
        int keep = 0;
        c->restartMode = k.restartMode;
        c->opt.ms_enable = k.msEnable;
        c->multistartKeepPointer = k.keepPointer ? &keep : nullptr;
        freeLinearSolverData(c);
        EXPECT_EQ(c->logFile != nullptr, k.staysOpen)
            << "restartMode " << k.restartMode << " ms_enable " << k.msEnable;
        // Points at a local that is destroyed before the context, so it is detached before the
        // release runs.
        c->multistartKeepPointer = nullptr;
    }
}

TEST(ContextLife, CreationOutOfMemoryIsReportedByEachCreator) {
    const std::string text = "Out of memory -- cannot create Quarix solver instance.";
    for (long failAt : {1L, 2L}) {  // the record, then its timing record
        // The countdown is armed again before each creator, so failAt counts from the start of
        // that call.
        setAllocFailureCountdown(failAt);
        testing::internal::CaptureStdout();
        EXPECT_EQ(QXL_new(), nullptr);
        // The newline depends on the path: QXL_new ends the message with one, the other two
        // creators omit it on stdout but include it when a callback receives the text.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");

        int rc = 0;
        setAllocFailureCountdown(failAt);
        testing::internal::CaptureStdout();
        EXPECT_EQ(newContextWithPuts(nullptr, nullptr, nullptr, &rc), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);

        std::string seen;
        // Reset, so the code expected below must come from this call and not from the previous
        // one.
        rc = 0;
        setAllocFailureCountdown(failAt);
        // No context survives to hold an output pointer, so the callback gets the creation pointer
        // as its user argument. Here that must be a string, as collectOutput appends to it.
        EXPECT_EQ(newContextWithPuts(qxtest::collectOutput, &seen, nullptr, &rc), nullptr);
        EXPECT_EQ(seen, text + "\n");
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);

        seen.clear();
        setAllocFailureCountdown(failAt);
        // This creator has no return-code argument, so the null result and the message are the
        // only signs of failure.
        EXPECT_EQ(newContextOfKind(qxtest::collectOutput, &seen, 2), nullptr);
        EXPECT_EQ(seen, text + "\n");
        setAllocFailureCountdown(failAt);
        testing::internal::CaptureStdout();
        EXPECT_EQ(newContextOfKind(nullptr, nullptr, 2), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    }
    // Disarms the countdown, which would otherwise carry over into the tests that follow in the
    // same process.
    setAllocFailureCountdown(0);
}
