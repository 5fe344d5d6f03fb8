// The allocate-or-grow family and the out-of-memory exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context/context_internal.h"
#include "context_test_util.h"

using namespace quarix;
using qxtest::Ctx;

namespace {

// Stand-in for an entry that sets the unwind point: holds the mutex and maps
// the fatal exit to its code, as the solve entries and loads do.
int entryAllocating(QX_context* qc, const std::vector<int64_t>& counts) {
    // Whatever return value the body or the failure exit produces comes back through qxGuard, so
    // callers see 0 or the out-of-memory code as a plain int.
    return qxGuard(qc, [&] {
        // Taken inside the guarded body, so a failing allocation leaves while this thread holds
        // the mutex. That is the situation mutexIsFree checks afterwards.
        ContextLock lock(&qc->contextMutex);
        // Three slots, filled in this order. The loop is bounded by counts alone, so counts must
        // not hold more than three entries.
        double** slots[] = {&qc->pre.xSolver, &qc->endSolve.solveWork1, &qc->endSolve.solveWork2};
        for (size_t i = 0; i < counts.size(); ++i) allocDoubleArray(qc, slots[i], counts[i]);
        return 0;
    });
}

// Probes with trylock, so a mutex left locked gives false where a plain lock could hang the test.
// On success it unlocks again at once and leaves the mutex as found.
bool mutexIsFree(QX_context* qc) {
    if (pthread_mutex_trylock(&qc->contextMutex) != 0) return false;
    pthread_mutex_unlock(&qc->contextMutex);
    return true;
}

}  // namespace

TEST(Allocation, NewAllocationIsZeroFilledAndGrowthKeepsContents) {
    Ctx c;
    int32_t* ia = nullptr;
    allocIntArray(c, &ia, 1000);
    ASSERT_NE(ia, nullptr);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ia[i], 0);
    for (int i = 0; i < 1000; ++i) ia[i] = i;
    // The slot is live now, so this call takes the growth path. Only the first 1000 entries are
    // compared, as they are the ones written before.
    allocIntArray(c, &ia, 100000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ia[i], i);
    freeIntArray(&ia);
    EXPECT_EQ(ia, nullptr);
    freeIntArray(&ia);  // a null slot is left alone

    // Every member of the family, by element size.
    int64_t* l = nullptr;
    int64_t* l2 = nullptr;
    void** p = nullptr;
    void** p2 = nullptr;
    double* d = nullptr;
    char* s = nullptr;
    void* b = nullptr;
    allocInt64Array(c, &l, 3);
    allocInt64Array2(c, &l2, 3);
    allocPtrArray(c, &p, 3);
    allocPtrArray2(c, &p2, 3);
    allocDoubleArray(c, &d, 3);
    allocCharArray(c, &s, 3);
    allocBytes(c, &b, 3);
    // With three elements in each array, index 2 is the last valid one even for the byte-sized
    // arrays.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l[i], 0);
        EXPECT_EQ(l2[i], 0);
        EXPECT_EQ(p[i], nullptr);
        EXPECT_EQ(p2[i], nullptr);
        EXPECT_EQ(d[i], 0.0);
        EXPECT_EQ(s[i], 0);
        EXPECT_EQ(static_cast<char*>(b)[i], 0);
    }
    freeInt64Array(&l);
    freeInt64Array2(&l2);
    freePtrArray(&p);
    freePtrArray2(&p2);
    freeDoubleArray(&d);
    freeCharArray(&s);
    freeBytes(&b);
    // Each free function takes the address of the slot and must null it, as freeIntArray did
    // above.
    EXPECT_TRUE(!l && !l2 && !p && !p2 && !d && !s && !b);
}

TEST(Allocation, ZeroCountsNeverFail) {
    Ctx c;
    double* d = nullptr;
    allocDoubleArray(c, &d, 0);  // null or a zero-size block; no error
    freeDoubleArray(&d);
    allocDoubleArray(c, &d, 4);
    d[3] = 2.5;
    // Keeps the address, so the check below can tell an untouched block from one that was moved
    // with its contents.
    double* before = d;
    allocDoubleArray(c, &d, 0);  // growing a live slot to 0 keeps it
    EXPECT_EQ(d, before);
    EXPECT_EQ(d[3], 2.5);
    freeDoubleArray(&d);
    EXPECT_EQ(c->returnCode, 0);
}

TEST(Allocation, FailureOfTheNthAllocationUnwindsToTheEntry) {
    Ctx c;
    std::string out;
    qxtest::captureOutput(c, &out);
    // Armed right before the call, so the count starts with its allocations: xSolver is the first
    // and succeeds, solveWork1 is the second and fails.
    setAllocFailureCountdown(2);
    const int rc = entryAllocating(c, {10, 10, 10});
    // Zero disarms the countdown. It is not tied to this context, so it has to be off before the
    // second run below and before other tests.
    setAllocFailureCountdown(0);
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(c->returnCode, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(c->solveStatus, 5);
    EXPECT_TRUE(mutexIsFree(c));
    // The first array stays in its slot (released with the context); the
    // failing one stays null and the third was never reached.
    EXPECT_NE(c->pre.xSolver, nullptr);
    // Null here means that the failed slot holds no stale address when the context is released or
    // the array is requested again.
    EXPECT_EQ(c->endSolve.solveWork1, nullptr);
    EXPECT_EQ(c->endSolve.solveWork2, nullptr);
    EXPECT_EQ(out, "ERROR: Not enough memory.\n");
    // The context stays usable.
    EXPECT_EQ(entryAllocating(c, {20, 20, 20}), 0);
}

TEST(Allocation, FailedGrowthFreesTheOldBlock) {
    Ctx c;
    allocDoubleArray(c, &c->endSolve.solveWork1, 8);
    // Set only after the 8-element block exists, so the first allocation counted is the growth to
    // 800.
    setAllocFailureCountdown(1);
    const int rc = qxGuard(c, [&] {
        allocDoubleArray(c, &c->endSolve.solveWork1, 800);
        return 0;
    });
    setAllocFailureCountdown(0);
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    // The slot must not keep the address of the freed block, or releasing the context at the end
    // of the scope would free it a second time.
    EXPECT_EQ(c->endSolve.solveWork1, nullptr);
}

// Counts whose byte size cannot exist are failures, never a short block.
TEST(Allocation, UnrepresentableCountsEndInTheOutOfMemoryExit) {
    Ctx c;
    // Level 0 suppresses the error text, as the Silent case below shows. The return codes are
    // unaffected.
    c->opt.outlev = 0;
    // (Only counts rejected before any allocation is tried: a real request
    // of exabytes would stop a sanitizer build.)
    const int64_t counts[] = {-1, INT64_MAX / 4 + 1, INT64_MAX};
    // A double takes 8 bytes. INT64_MAX / 4 + 1 is 2^61, and 2^61 * 8 = 2^64 wraps to 0 in 64
    // bits, so an unchecked product would ask for an empty block. The negative count and INT64_MAX
    // have no valid byte size either.
    for (int64_t n : counts) {
        double* d = nullptr;
        EXPECT_EQ(qxGuard(c, [&] { allocDoubleArray(c, &d, n); return 0; }), QX_RC_OUT_OF_MEMORY) << n;
        EXPECT_EQ(d, nullptr);
        // Repeats the request on a live slot. Growth by an impossible count must also end with a
        // null slot, not with the old two-element block.
        allocDoubleArray(c, &d, 2);
        EXPECT_EQ(qxGuard(c, [&] { allocDoubleArray(c, &d, n); return 0; }), QX_RC_OUT_OF_MEMORY) << n;
        EXPECT_EQ(d, nullptr);
    }
}

// One memory-exit scenario: the settings to put into the context and the output expected from
// them. The cases fill it by position, so the order of the members matters.
struct HintCase {
    const char* name;
    int outlev, algorithmOption, algorithmInUse, hessoptInUse, isLp, lowMemory, linsolverOption,
        linsolverInUse, cgPrecond;
    // Expected lines in print order, without their newline, which the test appends. An empty list
    // means no output at all.
    std::vector<std::string> lines;
};

class OutOfMemoryHints : public testing::TestWithParam<HintCase> {};

TEST_P(OutOfMemoryHints, PrintTheHintsThatApplyInOrder) {
    const HintCase& h = GetParam();
    Ctx c;
    std::string out;
    qxtest::captureOutput(c, &out);
    c->opt.outlev = h.outlev;
    c->opt.algorithm = h.algorithmOption;
    c->inUse.algorithm = h.algorithmInUse;
    c->inUse.hessopt = h.hessoptInUse;
    c->pre.linearProgram = h.isLp;
    c->bar.lsys.augInKkt = h.lowMemory;
    c->opt.linsolver = h.linsolverOption;
    c->inUse.linsolver = h.linsolverInUse;
    c->opt.cg_precond = h.cgPrecond;
    // The lambda has no return statement, so its int type must be written out for qxGuard.
    // reportOutOfMemory leaves through the guard, which supplies the code.
    const int rc = qxGuard(c, [&]() -> int { reportOutOfMemory(c); });
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(c->returnCode, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(c->solveStatus, 5);
    std::string expected;
    for (const std::string& l : h.lines) expected += l + "\n";
    EXPECT_EQ(out, expected);
}

// The linsolver hint appears when either the option or the value in use is 3: one case sets only
// the option, another only the value in use. The linear program gets no hessopt hint although its
// hessopt is 1. Silent has settings that give hints elsewhere, but outlev 0 drops even the error
// line.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfMemoryHints,
    testing::Values(
        HintCase{"BarrierDirectExactHessian", 2, 2, 1, 1, 0, 0, 0, 0, 0,
                 {"ERROR: Not enough memory.", "HINT: Setting bar_linsys_storage=1 may use much less memory.",
                  "HINT: Setting hessopt=4 or hessopt=6 may use much less memory.",
                  "HINT: Using algorithm=2 may use much less memory."}},
        HintCase{"ActiveSetBfgs", 1, 0, 3, 2, 0, 0, 0, 0, 0,
                 {"ERROR: Not enough memory.", "HINT: Setting hessopt=4 or hessopt=6 may use much less memory."}},
        HintCase{"AutoExactHessian", 1, 0, 0, 1, 0, 0, 0, 0, 0,
                 {"ERROR: Not enough memory.", "HINT: Setting hessopt=6 may use much less memory."}},
        HintCase{"LinearProgramQrPreconditioned", 1, 0, 1, 1, 1, 1, 0, 3, 1,
                 {"ERROR: Not enough memory.",
                  "HINT: Setting something other than linsolver=3 may use much less memory.",
                  "HINT: Setting cg_precond=0 may use much less memory."}},
        HintCase{"QrOptionOnlyLowMemoryCg", 1, 0, 2, 6, 0, 1, 3, 0, 0,
                 {"ERROR: Not enough memory.",
                  "HINT: Setting something other than linsolver=3 may use much less memory."}},
        HintCase{"Silent", 0, 2, 1, 1, 0, 0, 3, 3, 1, {}}),
    [](const testing::TestParamInfo<HintCase>& i) { return std::string(i.param.name); });

TEST(Allocation, OwnedStringsAreCopiesEvenOfThemselves) {
    Ctx c;
    char buf[] = "results/";
    setOwnedString(c, &c->opt.outdir, buf);
    // Changing the source afterwards shows that the context holds its own copy.
    buf[0] = 'X';
    EXPECT_STREQ(c->opt.outdir, "results/");
    // Source and destination are the same string here, so the new copy has to be made before the
    // old one is freed.
    setOwnedString(c, &c->opt.outdir, c->opt.outdir);
    EXPECT_STREQ(c->opt.outdir, "results/");
    // Null empties the slot and leaves no string behind.
    setOwnedString(c, &c->opt.outdir, nullptr);
    EXPECT_EQ(c->opt.outdir, nullptr);
}
