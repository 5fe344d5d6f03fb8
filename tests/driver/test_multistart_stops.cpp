// The stop rules of the multistart: ms_terminate, the time limit, the
// process callback, evaluation failures at generated start points and the
// test mode of option id 999. Each case counts the completed sub-solves
// through the process callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/multistart_test_util.h"

namespace qxtest {
namespace {

// maxit 2 leaves every sub-solve at its iteration limit with a feasible
// point (the model has bounds only): -400, never optimal.
TEST(MultistartStops, MsTerminateStopsAtTheFirstResultOfItsKind) {
    const struct {
        int terminate;
        int maxit;  // 0: default
        size_t solves;
        const char* message;
    } cases[] = {
        {1, 0, 1, "Multistart stopping, found local optimal solution.\n"},
        {1, 2, 20, "Multistart stopping, reached ms_maxsolves limit.\n"},
        {2, 2, 1, "Multistart stopping, found feasible solution estimate.\n"},
        {3, 2, 1, "Multistart stopping after first completed solve.\n"},
        {0, 2, 20, "Multistart stopping, reached ms_maxsolves limit.\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "ms_terminate " << k.terminate << " maxit " << k.maxit);
        MultistartModel m;
        m.multistart();
        m.set("ms_terminate", k.terminate);
        if (k.maxit > 0) m.set("maxit", k.maxit);
        ProcessLog log;
        ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
        const int rc = m.solve();
        EXPECT_EQ(log.calls(), k.solves);
        EXPECT_EQ(countOf(m.out.text, "Multistart stopping"), 1u) << m.out.text;
        EXPECT_NE(m.out.text.find(k.message), std::string::npos) << m.out.text;
        EXPECT_EQ(rc, k.maxit > 0 ? QX_RC_ITER_LIMIT_FEAS : 0);
    }
}

TEST(MultistartStops, NoTimeLeftRunsNoSubSolveAndReturnsTheInitialBest) {
    MultistartModel m;
    m.multistart();
    m.set("ms_maxtime_real", 0.0);
    ProcessLog log;
    ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
    EXPECT_EQ(m.solve(), QX_RC_TIME_LIMIT_INFEAS);
    EXPECT_EQ(log.calls(), 0u);
    double objrange = 0.0;
    ASSERT_EQ(QX_get_double_param_by_name(m.qc, "objrange", &objrange), 0);
    EXPECT_EQ(m.objective(), objrange);
    for (double v : m.x()) EXPECT_EQ(v, 0.0);
    EXPECT_NE(m.out.text.find("Multistart stopping, reached time limit.\n"), std::string::npos);
    EXPECT_EQ(m.out.text.find("Quarix multistart will run"), std::string::npos);
}

TEST(MultistartStops, ProcessCallbackStopsTheRunWithTheBetterOfTheSolvesSoFar) {
    MultistartModel m;
    m.multistart();
    ProcessLog log;
    log.stopAt = 2;
    ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
    EXPECT_EQ(m.solve(), 0);
    ASSERT_EQ(log.calls(), 2u);
    EXPECT_NEAR(m.objective(), std::min(log.objectives[0], log.objectives[1]), kTol);
    const std::string& out = m.out.text;
    EXPECT_NE(out.find("\nEXIT: User routine for ms_process_callback returned -504.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Multistart stopping, user callback termination.\n"), std::string::npos);
}

// Any other negative return is a failure of the user's routine: the run
// ends with -500 and the best result is not handed over.
TEST(MultistartStops, FailingProcessCallbackEndsTheRunWithACallbackError) {
    MultistartModel m;
    m.multistart();
    ProcessLog log;
    log.stopAt = 2;
    log.stopCode = -7;
    ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
    EXPECT_EQ(m.solve(), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(log.calls(), 2u);
    const std::string& out = m.out.text;
    EXPECT_NE(out.find("\nERROR: User routine for ms_process_callback returned -7.\n"
                       "       User's operation apparently failed.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Multistart stopping"), std::string::npos);
}

// The model fails to evaluate on the multistart's own context after the
// start point of the solve (every generated start point). With redraws the
// limit of consecutive failures is reached before the second sub-solve;
// the deterministic mode keeps each failed point and solves from it.
TEST(MultistartStops, FailuresAtGeneratedPointsStopTheRun) {
    const struct {
        int deterministic;
        int maxsolves;
        int code;
        size_t solves;
    } cases[] = {
        {0, 0, QX_RC_CALLBACK_ERR, 1},   // max failures 3
        {1, 0, QX_RC_CALLBACK_ERR, 3},
        {1, 30, QX_RC_CALLBACK_ERR, 6},  // max(3, 0.2 * 30)
        {0, 0, -1, 1},                   // any failing code
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "deterministic " << k.deterministic << " maxsolves " << k.maxsolves);
        MultistartModel m;
        m.multistart();
        m.set("ms_deterministic", k.deterministic);
        m.set("ms_maxsolves", k.maxsolves);
        m.st.failOn = m.qc;
        m.st.failAfter = 1;
        m.st.failCode = k.code;
        ProcessLog log;
        ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(log.calls(), k.solves);
        EXPECT_NE(m.out.text.find("Multistart stopping, too many evaluation errors.\n"), std::string::npos)
            << m.out.text;
    }
}

// An evaluation error (-502) at a start point is no failure: the sub-solve
// starts there and leaves the point.
TEST(MultistartStops, EvaluationErrorsAtStartPointsAreAccepted) {
    MultistartModel m;
    m.multistart();
    m.st.failOn = m.qc;
    m.st.failAfter = 1;
    m.st.failCode = QX_RC_EVAL_ERR;
    ProcessLog log;
    ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(log.calls(), 20u);
    EXPECT_NEAR(m.objective(), 2 * kStGlobalF, kTol);
    EXPECT_EQ(m.out.text.find("too many evaluation errors"), std::string::npos);
}

// Option id 999 (no catalogue row) sets the test mode: the final check
// ends the run silently once two sub-solves completed, and does nothing
// before.
TEST(MultistartStops, TestModeEndsSilentlyAfterTwoCompletedSolves) {
    {
        MultistartModel m;
        m.multistart();
        m.set("ms_maxsolves", 3);
        ASSERT_EQ(QXL_set_int_param(m.qc, 999, 1), 0);
        ProcessLog log;
        ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
        EXPECT_EQ(m.solve(), 0);
        EXPECT_EQ(log.calls(), 3u);
        EXPECT_NEAR(m.objective(), *std::min_element(log.objectives.begin(), log.objectives.end()), kTol);
        EXPECT_EQ(m.out.text.find("Multistart stopping"), std::string::npos) << m.out.text;
    }
    {
        // One completed solve: the final check leaves the context as the
        // callback's stop left it.
        MultistartModel m;
        m.multistart();
        ASSERT_EQ(QXL_set_int_param(m.qc, 999, 1), 0);
        ProcessLog log;
        log.stopAt = 1;
        ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
        EXPECT_EQ(m.solve(), QX_RC_USER_TERMINATION);
        EXPECT_EQ(log.calls(), 1u);
        EXPECT_EQ(m.out.text.find("Multistart stopping"), std::string::npos);
    }
}

}  // namespace
}  // namespace qxtest
