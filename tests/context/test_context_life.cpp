#include <gtest/gtest.h>

#include <cstring>

#include "context/context.h"

using namespace quarix;

TEST(ContextLife, NewIsZeroFilledWithHeader) {
    QX_context* qc = QXL_new();
    ASSERT_NE(qc, nullptr);
    EXPECT_EQ(qc->magic, QX_CONTEXT_MAGIC);
    EXPECT_EQ(qc->minusOne, -1);
    EXPECT_EQ(qc->rootContext, qc);
    EXPECT_EQ(qc->isRoot, 1);
    EXPECT_EQ(qc->solveStatus, 0);
    EXPECT_EQ(qc->model, nullptr);
    EXPECT_EQ(qc->opt.outlev, 2);
    EXPECT_DOUBLE_EQ(qc->penaltyParameter, 10.0);
    EXPECT_EQ(QXL_free(&qc), 0);
    EXPECT_EQ(qc, nullptr);
}

TEST(ContextLife, FreeNullHandleWarnsOnStdout) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(QXL_free(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: QX_free()/QXL_free() was passed a NULL handle (pointer to pointer).\n");
    QX_context* none = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_free(&none), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ContextLife, AllocationFailureUnwindsWithOutOfMemory) {
    QX_context* qc = QXL_new();
    qc->opt.outlev = 1;
    std::string seen;
    qc->putsCallback = [](const char* s, void* u) { *static_cast<std::string*>(u) += s; return 0; };
    qc->putsUserPtr = &seen;
    double* a = nullptr;
    setAllocFailureCountdown(1);
    int rc = qxGuard(qc, [&] { allocDoubleArray(qc, &a, 10); return 0; });
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(qc->returnCode, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(seen.rfind("ERROR: Not enough memory.\n", 0), 0u);
    QXL_free(&qc);
}
