// The state machine's own refusals and the stop rule of its root
// cutting-plane loop.
#include <gtest/gtest.h>

#include <string>

#include "minlp/minlp_run_internal.h"
#include "minlp_run_util.h"

using namespace minlptest;
using namespace quarix;

namespace {


// Forces the solver record into a chosen state and calls MINLPrun on it directly, so each refusal
// is reached without a solve, and feeds plain numbers to the two helpers behind the root cut loop.
// The run helper passes the problem's own arrays and an evaluation status. A test sets the state,
// drains earlier output with take(), calls run, then compares the return code, the exact text and
// the state left behind.
int run(SolverOf& t, int evalStatus = 0) {
    QxProblemData& p = t.m.qc->prob;
    return MINLPrun(t.s, p.x, p.lambda, evalStatus, &p.objValue, p.c, p.objGradValues, p.jacValues, p.hessValues,
                    nullptr, nullptr);
}

TEST(MinlpRunStates, FinishedOrFailedRecordRefusesTheCall) {
    // The first refusal moves the record to kRunFailed whatever it held before, so the second call
    // names state 11 in both passes.
    for (const int state : {kRunFinished, kRunFailed}) {
        SolverOf t({kI, kC});
        t.s->state = state;
        t.m.take();
        EXPECT_EQ(run(t), QX_RC_INTERNAL_ERROR);
        EXPECT_EQ(t.m.take(), "*** ERROR Cannot call MINLPrun when state is " + std::to_string(state) + "\n");
        EXPECT_EQ(t.s->state, kRunFailed);
        EXPECT_EQ(run(t), QX_RC_INTERNAL_ERROR);
        EXPECT_EQ(t.m.take(), "*** ERROR Cannot call MINLPrun when state is 11\n");
    }
}

TEST(MinlpRunStates, UnknownStateIsAnInternalError) {
    SolverOf t({kI, kC});
    t.s->state = 42;
    t.m.take();
    EXPECT_EQ(run(t), QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(t.m.take(), "*** Reached unknown state 42  <MINLPrun>.\n");
    EXPECT_EQ(t.s->state, kRunFailed);
}

TEST(MinlpRunStates, StartPointThatCannotBeEvaluated) {
    SolverOf t({kI, kC});
    t.s->state = kRunDerivatives;
    t.m.take();
    EXPECT_EQ(run(t, 1), QX_RC_EVAL_ERR);
    EXPECT_EQ(t.m.take(),
              "ERROR: Could not evaluate objective or constraints at the initial point.\n"
              "       Please choose an initial point where all functions are defined.\n");
    EXPECT_EQ(t.s->state, kRunFailed);
}

TEST(MinlpRootCutLoop, StopRule) {
    struct Case {
        int32_t counter;
        int32_t newTotal;
        int32_t oldTotal;
        double gain;
        int rc;
        bool goesOn;
    };
    // Each row that stops breaks one condition: counter 22 is past 21, 3 cuts after 3 means
    // nothing new, a gain of 1e-6 is too small, and any nonzero rc ends the loop, whether -400 or
    // 1.
    const Case cases[] = {
        {2, 5, 3, 0.1, 0, true},       {21, 50, 40, 0.1, 0, true},  {22, 60, 50, 0.1, 0, false},
        {5, 3, 3, 0.1, 0, false},      {5, 4, 3, 1e-6, 0, false},   {5, 4, 3, 0.1, -400, false},
        {5, 4, 3, 0.1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        EXPECT_EQ(rootCutLoopGoesOn(c.counter, c.newTotal, c.oldTotal, c.gain, c.rc), c.goesOn);
    }
    // Every round finding new cuts with a gaining bound still stops after
    // 21 rounds: the counter starts at 1 and is raised after each round.
    int32_t counter = 1, rounds = 0, total = 0;
    for (;;) {
        ++rounds;
        ++counter;
        const bool more = rootCutLoopGoesOn(counter, total + 1, total, 1.0, 0);
        ++total;
        if (!more) break;
    }
    EXPECT_EQ(rounds, 21);
}

TEST(MinlpRootCutLoop, BoundGainFollowsTheGoal) {
    // The gain is the change in the goal's direction over the size of the old bound: (11 - 10) /
    // 10 = 0.1, and when maximizing (10 - 9) / 10 = 0.1.
    EXPECT_NEAR(rootCutBoundGain(QXL_OBJGOAL_MINIMIZE, 10.0, 11.0), 0.1, 1e-15);
    EXPECT_NEAR(rootCutBoundGain(QXL_OBJGOAL_MINIMIZE, -10.0, -9.0), 0.1, 1e-15);
    EXPECT_NEAR(rootCutBoundGain(QXL_OBJGOAL_MAXIMIZE, 10.0, 9.0), 0.1, 1e-15);
    EXPECT_LT(rootCutBoundGain(QXL_OBJGOAL_MAXIMIZE, 10.0, 11.0), 0.0);
    EXPECT_NEAR(rootCutBoundGain(QXL_OBJGOAL_MINIMIZE, 0.0, 1e-9), 0.1, 1e-12) << "the size is at least 1e-8";
}

}  // namespace
