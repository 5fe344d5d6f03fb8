// Least-squares residuals: adding them before the first solve, their
// defaults and their constants.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "context/context_internal.h"

using qxtest::ApiContext;

namespace {

TEST(ApiResiduals, AddReturnsConsecutiveIndicesAndDefaults) {
    ApiContext t;
    // Seeded with -1, a value no index can take, so a call that fails to write its output cannot
    // pass for one that returned index 0.
    int idx[2] = {-1, -1};
    ASSERT_EQ(QX_add_rsds(t.qc, 2, idx), 0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 1);
    // Set between the two adds: the check for 4.0 at the end shows that growing the list for
    // residual 2 keeps the constants already stored.
    ASSERT_EQ(QX_add_rsd_constant(t.qc, 1, 4.0), 0);
    int one = -1;
    ASSERT_EQ(QX_add_rsd(t.qc, &one), 0);
    EXPECT_EQ(one, 2);
    int n = 0;
    EXPECT_EQ(QX_get_number_rsds(t.qc, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(t.qc->model->numRsds, 3);
    // A residual starts with type -1 and constant 0.0; storing a constant does not change the
    // type, as residual 1 shows.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.qc->api.rsdTypes[k], -1);
    EXPECT_EQ(t.qc->api.rsdConstants[1], 4.0);
    EXPECT_EQ(t.qc->api.rsdConstants[2], 0.0);
    EXPECT_EQ(QX_get_number_rsds(t.qc, nullptr), QX_RC_NULL_POINTER);
}

TEST(ApiResiduals, CountZeroEnablesTheConstants) {
    ApiContext t;
    // The order of calls is tested before the count, so even an empty list is refused here.
    EXPECT_EQ(QX_add_rsd_constants(t.qc, 0, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_rsd*() must be called before QX_add_rsd_constants().\n");

    ApiContext u;
    // Adding zero residuals still counts as the required first call. With nothing to read, the
    // null arrays below are accepted.
    EXPECT_EQ(QX_add_rsds(u.qc, 0, nullptr), 0);
    EXPECT_EQ(QX_add_rsd_constants(u.qc, 0, nullptr, nullptr), 0);
    EXPECT_EQ(QX_add_rsd_constants_all(u.qc, nullptr), 0) << "an _all call over no residuals";
    EXPECT_EQ(u.take(), "");
}

TEST(ApiResiduals, AddedOnlyBeforeTheFirstSolve) {
    ApiContext t;
    ASSERT_EQ(QX_add_rsds(t.qc, 1, nullptr), 0);
    t.qc->api.modelState = -1;  // as after a solve
    EXPECT_EQ(QX_add_rsds(t.qc, 1, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(),
              "ERROR: QX_add_rsds() cannot be called to modify the existing problem\n"
              "       after a solve.\n");
    // The refusal sets the error state, so the second half of the test works on a fresh context.
    EXPECT_EQ(t.qc->errorState, 1);

    // Their constants are added in force at any time.
    ApiContext u;
    ASSERT_EQ(QX_add_rsds(u.qc, 1, nullptr), 0);
    u.qc->api.modelState = -1;
    // Called twice to show that constants accumulate: 0.25 + 0.25 gives 0.5, where overwriting
    // would leave 0.25.
    EXPECT_EQ(QX_add_rsd_constant(u.qc, 0, 0.25), 0);
    EXPECT_EQ(QX_add_rsd_constant(u.qc, 0, 0.25), 0);
    EXPECT_EQ(u.qc->api.rsdConstants[0], 0.5);
}

TEST(ApiResiduals, Failures) {
    struct Row {
        const char* what;
        int rc;
        const char* message;
        // A lambda without captures converts to this plain function pointer, so each row can carry
        // its own failing call.
        int (*call)(QX_context*);
    };
    const Row rows[] = {
        {"bad size", QX_RC_BAD_SIZE, "ERROR: QX_add_rsds given a bad problem size.\n",
         [](QX_context* q) { return QX_add_rsds(q, -1, nullptr); }},
        {"index equal to the count", QX_RC_BAD_RSD_INDEX,
         "ERROR: Residual index 2 outside of range.\n"
         "       The index should be less than 2 and non-negative.\n",
         [](QX_context* q) { return QX_add_rsd_constant(q, 2, 1.0); }},
        {"undefined constant", QX_RC_BAD_RESIDUAL, "ERROR: constants[1] corresponding to residual 0 is undefined.\n",
         [](QX_context* q) {
             // The list is deliberately not in index order. The NaN sits at position 1 but belongs
             // to residual 0, so the message must keep the two numbers apart.
             const int idx[] = {1, 0};
             const double c[] = {1.0, std::nan("")};
             return QX_add_rsd_constants(q, 2, idx, c);
         }},
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of residuals passed to QX_add_rsd_constants() must be non-negative.\n",
         [](QX_context* q) { return QX_add_rsd_constants(q, -1, nullptr, nullptr); }},
        {"null index", QX_RC_NULL_POINTER, "ERROR: Parameter indexRsds passed to QX_add_rsd_constants() is NULL.\n",
         [](QX_context* q) {
             const double c[] = {1.0};
             return QX_add_rsd_constants(q, 1, nullptr, c);
         }},
        {"null constants", QX_RC_NULL_POINTER,
         "ERROR: Parameter constants passed to QX_add_rsd_constants() is NULL.\n",
         [](QX_context* q) { return QX_add_rsd_constants_all(q, nullptr); }},
    };
    for (const Row& r : rows) {
        // Each row needs its own context because a failure leaves errorState at 1. With two
        // residuals, index 2 is the first one out of range.
        ApiContext t;
        ASSERT_EQ(QX_add_rsds(t.qc, 2, nullptr), 0);
        EXPECT_EQ(r.call(t.qc), r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
        EXPECT_EQ(t.qc->returnCode, r.rc) << r.what;
    }
    // A failing list call keeps the constants added before the failure.
    ApiContext t;
    ASSERT_EQ(QX_add_rsds(t.qc, 2, nullptr), 0);
    // Position 0 is valid and position 1 names residual 5 of a model with two, so the call fails
    // only after it has stored 2.0.
    const int idx[] = {1, 5};
    const double c[] = {2.0, 3.0};
    EXPECT_EQ(QX_add_rsd_constants(t.qc, 2, idx, c), QX_RC_BAD_RSD_INDEX);
    EXPECT_EQ(t.qc->api.rsdConstants[1], 2.0);
}

TEST(ApiResiduals, OutOfMemoryLeavesTheCountUnchanged) {
    int failedCalls = 0;
    // Each round lets a different allocation fail, on a context built anew so that the rounds do
    // not affect each other.
    for (long failAt = 1; failAt <= 5; ++failAt) {
        ApiContext t;
        t.qc->opt.outlev = 0;
        ASSERT_EQ(QX_add_rsds(t.qc, 2, nullptr), 0);
        ASSERT_EQ(QX_add_rsd_constant(t.qc, 1, 1.5), 0);
        // Armed only around the tested call: the setup must succeed, and the countdown is switched
        // off with 0 before anything else allocates.
        quarix::setAllocFailureCountdown(failAt);
        const int rc = QX_add_rsds(t.qc, 3, nullptr);
        quarix::setAllocFailureCountdown(0);
        // Memory that ran out leaves the context in its error state (no solve
        // runs on a half-built model); cleared here to show what was kept.
        const int32_t errorState = t.qc->errorState;
        t.qc->errorState = 0;
        int n = 0;
        QX_get_number_rsds(t.qc, &n);
        // In this round the add got all the memory it asked for, so there is no failure to look
        // at.
        if (rc == 0) continue;
        ++failedCalls;
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
        EXPECT_EQ(errorState, 1);
        EXPECT_EQ(t.qc->opt.blasoption, 1);
        // Still the two residuals from the setup, not five: the count may only grow once the whole
        // add has succeeded.
        EXPECT_EQ(n, 2);
        EXPECT_EQ(t.qc->api.rsdConstants[1], 1.5);
        t.qc->solveStatus = 0;
        // The same add is repeated on the same context. It brings the total to 2 + 3 = 5, so index
        // 4 in the next call is the last valid one and proves that all three arrived.
        EXPECT_EQ(QX_add_rsds(t.qc, 3, nullptr), 0);
        EXPECT_EQ(QX_add_rsd_constant(t.qc, 4, 1.0), 0);
    }
    // Exactly three of the five rounds fail. Another allocation in the add changes this number,
    // and the upper limit of the loop may then have to grow with it.
    EXPECT_EQ(failedCalls, 3);
}

}  // namespace
