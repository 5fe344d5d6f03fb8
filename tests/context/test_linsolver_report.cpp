// Failure reports of the sparse linear solvers.
#include <gtest/gtest.h>

#include <string>

#include "context/context.h"
#include "context_test_util.h"

using namespace quarix;
using qxtest::Ctx;

// Each status is checked inside qxGuard. A harmless one returns to the lambda, which yields 0; a
// fatal one leaves the lambda early, and the guard returns its code. Statuses 3, -4 and -7 pass
// silently, and -11 is the fatal failure reported without its number.
TEST(LinsolverReport, PardisoStatusesMapToReturnOrFatalCodes) {
    struct Case {
        int status;
        int code;  // 0: the check returns
        std::string message;
    } cases[] = {
        {0, 0, ""},
        {3, 0, ""},
        {-4, 0, ""},
        {-7, 0, ""},
        {-2, QX_RC_OUT_OF_MEMORY, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
        {-9, QX_RC_OUT_OF_MEMORY, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
        {-11, QX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine.\n"},
        {-12, QX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine. (-12)\n"},
        {-1, QX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine. (-1)\n"},
        {-3, QX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
    };
    for (const Case& k : cases) {
        // A new context per case keeps the return code and solve status of one failure out of the
        // next check.
        Ctx c;
        std::string out;
        qxtest::captureOutput(c, &out);
        const int rc = qxGuard(c, [&] {
            checkPardisoError(c, k.status);
            return 0;
        });
        EXPECT_EQ(rc, k.code) << k.status;
        EXPECT_EQ(out, k.message) << k.status;
        EXPECT_EQ(c->returnCode, k.code) << k.status;
        EXPECT_EQ(c->solveStatus, k.code ? 5 : 0) << k.status;
    }
}

TEST(LinsolverReport, CallbackFailureEndsTheSolveWith522) {
    Ctx c;
    std::string out;
    qxtest::captureOutput(c, &out);
    bool after = false;
    const int rc = qxGuard(c, [&] {
        // Held while the failure is raised, so that leaving the lambda early has to release it.
        ContextLock lock(&c->contextMutex);
        linsysCallbackFatal(c, 1);
        after = true;
        return 0;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(rc, QX_RC_LINEAR_SOLVER_ERR);
    EXPECT_EQ(c->returnCode, QX_RC_LINEAR_SOLVER_ERR);
    EXPECT_EQ(c->solveStatus, 5);
    EXPECT_EQ(out, "ERROR: Fatal failure from linear solver callback routine (linsysID=1).\n");
    // Succeeds only if the lock was released on the way out. It also takes the mutex, hence the
    // unlock that follows.
    EXPECT_EQ(pthread_mutex_trylock(&c->contextMutex), 0);
    pthread_mutex_unlock(&c->contextMutex);

    // Messages respect outlev like every other.
    out.clear();
    c->opt.outlev = 0;
    // Status -9 printed a message in the table above; with outlev 0 the text disappears but the
    // code is still returned.
    EXPECT_EQ(qxGuard(c, [&] { checkPardisoError(c, -9); return 0; }), QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(out, "");
}
