// The algorithm loop with the barrier played by a script: restarts, the
// conditions of the crossover, the penalty it starts from, and the normal
// ends that skip the way back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_test_util.h"

using qxtest::AlgorithmScript;
using qxtest::QuadraticModel;
using qxtest::ScriptedRun;

namespace {

// The crossover runs the active-set method in crossover mode.
bool crossedOver(const QuadraticModel& t) { return t.qc->as.loop.crossover != 0; }

TEST(RunAlgorithm, CrossoverConditions) {
    struct Case {
        const char* name;
        int maxcrossit;
        int barrierCode;
        int ineqRows;
        bool mipSub;
        bool crosses;
    };
    const Case cases[] = {
        {"bar_maxcrossit 0", 0, 0, 3, false, false},
        {"no inequality rows", 5, 0, 0, false, false},
        {"barrier not optimal", 5, QX_RC_ITER_LIMIT_FEAS, 3, false, false},
        {"optimal with inequality rows", 5, 0, 3, false, true},
        {"node subproblem: any code", 5, QX_RC_ITER_LIMIT_FEAS, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadraticModel t;
        AlgorithmScript s;
        s.runs = {ScriptedRun{c.barrierCode, 0, c.ineqRows, nullptr}};
        t.script(&s);
        t.set("bar_maxcrossit", c.maxcrossit);
        t.qc->isMipSubproblem = c.mipSub ? 1 : 0;
        const int rc = QX_solve(t.qc);
        EXPECT_EQ(s.calls, 1);
        EXPECT_EQ(crossedOver(t), c.crosses) << t.out;
        EXPECT_EQ(t.qc->drv.crossover, c.crosses ? 1 : 0);
        EXPECT_EQ(t.qc->inUse.algorithm, c.crosses ? 3 : 1);
        if (c.crosses) {
            EXPECT_EQ(t.qc->drv.savedBarrierCode, c.barrierCode);
        } else {
            EXPECT_EQ(rc, c.barrierCode);
        }
    }
}

// A node subproblem whose barrier reports infeasible with a small
// infeasibility is given crossover iterations; a larger one is not.
TEST(RunAlgorithm, NearlyFeasibleNodeSubproblemCrossesOver) {
    for (double infeasibility : {0.005, 0.02}) {
        SCOPED_TRACE(infeasibility);
        QuadraticModel t;
        AlgorithmScript s;
        s.runs = {ScriptedRun{QX_RC_INFEASIBLE, 0, 3, [=](QX_context* qc) { qc->absFeasError = infeasibility; }}};
        t.script(&s);
        t.qc->isMipSubproblem = 1;
        QX_solve(t.qc);
        const bool small = infeasibility <= 0.01;
        EXPECT_EQ(t.qc->opt.bar_maxcrossit, small ? 5 : 0);
        EXPECT_EQ(crossedOver(t), small);
    }
}

// "Starting crossover mode..." is printed from outlev 2 on.
TEST(RunAlgorithm, CrossoverAnnouncedAboveOutlevOne) {
    for (int outlev : {1, 2}) {
        QuadraticModel t;
        AlgorithmScript s;
        s.runs = {ScriptedRun{0, 0, 3, nullptr}};
        t.script(&s);
        t.set("outlev", outlev);
        t.set("bar_maxcrossit", 5);
        QX_solve(t.qc);
        EXPECT_TRUE(crossedOver(t));
        EXPECT_EQ(t.saw("Starting crossover mode...\n"), outlev == 2) << outlev;
    }
}

// The crossover's l1 penalty: at least ten times the largest solver-space
// multiplier, at most 1e10; and its first step norm from the barrier step.
TEST(RunAlgorithm, CrossoverPenaltyAndStepNorm) {
    struct Case {
        double multiplier;
        double penalty;
    };
    for (const Case& c : {Case{3.0, 30.0}, Case{-1e12, 1e10}, Case{0.5, 10.0}}) {
        SCOPED_TRACE(c.multiplier);
        QuadraticModel t;
        AlgorithmScript s;
        s.step = {0.25, -0.75, 9.0};  // the third entry is no variable's
        s.runs = {ScriptedRun{0, 0, 3, [=](QX_context* qc) {
            const int64_t nm = qc->pre.numVarsSolver + qc->pre.numConsSolver;
            for (int64_t i = 0; i < nm; ++i) qc->pre.solverLambda[i] = 0.0;
            qc->pre.solverLambda[nm - 1] = c.multiplier;
        }}};
        t.script(&s);
        t.set("bar_maxcrossit", 5);
        t.set("initpenalty", 10.0);
        QX_solve(t.qc);
        ASSERT_TRUE(crossedOver(t));
        EXPECT_DOUBLE_EQ(t.qc->penaltyParameter, c.penalty);
        EXPECT_DOUBLE_EQ(t.qc->drv.activeSetLastStepNorm, 0.75);
    }
}

// A restart request runs the barrier again from the top with the solve
// status of a running algorithm and the minor iterations counted afresh.
TEST(RunAlgorithm, RestartRunsTheBarrierAgain) {
    QuadraticModel t;
    AlgorithmScript s;
    s.runs = {ScriptedRun{QX_RC_ITER_LIMIT_FEAS, 1, 0, [](QX_context* qc) { qc->numMinorIters = 7; }},
              ScriptedRun{0, 0, 0, nullptr}};
    t.script(&s);
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(s.calls, 2);
    EXPECT_EQ(s.statuses, (std::vector<int>{4, 4}));
    EXPECT_EQ(s.algorithms, (std::vector<int>{1, 1}));
    EXPECT_EQ(t.qc->numMinorIters, 0);
}

// The workspace release before a restart frees the quasi-Newton storage;
// the restarted run finds it again (its first update would otherwise end
// with an internal error).
TEST(RunAlgorithm, RestartKeepsTheQuasiNewtonStorage) {
    for (int hessopt : {2, 3, 6}) {
        QuadraticModel t;
        t.set("hessopt", hessopt);
        AlgorithmScript s;
        std::vector<bool> present;
        const auto look = [&present](QX_context* qc) {
            present.push_back(qc->bar.hess.prevObjGrad != nullptr && qc->bar.hess.prevJacValues != nullptr);
        };
        s.runs = {ScriptedRun{QX_RC_ITER_LIMIT_FEAS, 1, 0, look}, ScriptedRun{0, 0, 0, look}};
        t.script(&s);
        EXPECT_EQ(QX_solve(t.qc), 0);
        EXPECT_EQ(present, (std::vector<bool>{true, true})) << hessopt;
    }
}

// A method that keeps asking for restarts is stopped after a bounded number.
TEST(RunAlgorithm, RestartsAreBounded) {
    QuadraticModel t;
    AlgorithmScript s;
    s.runs.assign(500, ScriptedRun{QX_RC_ITER_LIMIT_FEAS, 1, 0, nullptr});
    t.script(&s);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_ITER_LIMIT_FEAS);
    EXPECT_LT(s.calls, 500);
}

// Out of memory (or a file error) at the normal end of the algorithm skips
// the way back and leaves the context in its error state.
TEST(RunAlgorithm, OutOfMemoryAtTheEndSkipsThePostsolve) {
    for (int code : {QX_RC_OUT_OF_MEMORY, QX_RC_OPEN_FILE_ERR}) {
        QuadraticModel t;
        AlgorithmScript s;
        s.runs = {ScriptedRun{code, 0, 3, [](QX_context* qc) { qc->pre.xSolver[0] = 4.5; }}};
        t.script(&s);
        t.set("bar_maxcrossit", 5);
        EXPECT_EQ(QX_solve(t.qc), code);
        EXPECT_EQ(t.qc->prob.x[0], 3.0) << "the solver-space point is not mapped back";
        EXPECT_EQ(t.qc->errorState, 1);
        EXPECT_FALSE(crossedOver(t));
    }
    // Any other code maps the results back.
    QuadraticModel t;
    AlgorithmScript s;
    s.runs = {ScriptedRun{QX_RC_ITER_LIMIT_FEAS, 0, 0, [](QX_context* qc) { qc->pre.xSolver[0] = 4.5; }}};
    t.script(&s);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_ITER_LIMIT_FEAS);
    EXPECT_EQ(t.qc->prob.x[0], 4.5);
    EXPECT_EQ(t.qc->errorState, 0);
}

// Without a test hook the barrier stand-in ends the solve with -600 and
// says why.
// The barrier itself: one run to the minimiser (1, 2) of the model.
TEST(RunAlgorithm, BarrierRunSolvesAndEndsTheSolveWithItsReport) {
    QuadraticModel t;
    EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
    double x[2] = {0.0, 0.0};
    ASSERT_EQ(QX_get_var_primal_values_all(t.qc, x), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 2.0, 1e-6);
    EXPECT_EQ(t.qc->drv.algorithmRuns, 1);
    EXPECT_TRUE(t.saw("EXIT:")) << t.out;
    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(t.qc->solving, 0);
}

}  // namespace
