// Stopping rules of the barrier termination test on small set-ups: each rule
// with its return code, the relative-change counters, the forced tightening
// of a tiny step and the time limit overriding an earlier code.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/api_internal.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"
#include "context/measures.h"
#include "quarix.h"

using bartest::kInf;

namespace {

// min (x0 - 1)^2 + x1^2 - 1 over free variables (no rows), started at (3, 2).
bartest::ModelDef freeModel(int maximise = 0) {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, 3.0}, {-kInf, kInf, 2.0}};
    d.objLin = {{0, maximise ? 2.0 : -2.0}};
    d.objQuad = {{0, 0, maximise ? -1.0 : 1.0}, {1, 1, maximise ? -1.0 : 1.0}};
    return d;
}

// x0 + x1 >= 10 with x free, started at (0, 0): infeasible by 10.
bartest::ModelDef infeasibleStart() {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, 0.0}, {-kInf, kInf, 0.0}};
    d.cons = {{10.0, kInf, {{0, 1.0}, {1, 1.0}}, {}}};
    d.objLin = {{0, 1.0}};
    return d;
}

// An initialised run after its first accepted direct step of size step.
struct TermRun {
    bartest::Problem pb;
    QX_context* qc = nullptr;
    explicit TermRun(const bartest::ModelDef& d, int maximise = 0) : pb(d) {
        if (maximise) {
            EXPECT_EQ(QX_set_obj_goal(pb.a.qc, QX_OBJGOAL_MAXIMIZE), 0);
        }
        pb.prepare();
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
        quarix::initStepState(qc);
        QxBarrierFields& b = qc->bar;
        qc->opt.xtol_iters = 3;
        // The solve sizes the store of the returned point before the
        // barrier runs; the preparation used here stops short of that.
        quarix::allocIterateStore(qc, qc->prob.numVars, qc->prob.numCons, qc->prob.jacNnz);
        EXPECT_EQ(quarix::terminationTest(qc), 0);  // the start point's measurement
        EXPECT_EQ(b.meas.terminate, 0);
        b.loop.iterations = 1;
        b.loop.iterCount = 1;
        b.loop.acceptedCount = 1;
        b.loop.iterOutcome = 1;
        b.loop.lastStepKind = 2;
        setStep(0.5);
    }
    void setStep(double step) {
        QxBarrierFields& b = qc->bar;
        for (int32_t j = 0; j < b.form.nPrimal; ++j) b.it.d[j] = step;
        b.it.normD = b.it.normDVars = step * std::sqrt(static_cast<double>(b.form.nPrimal));
    }
    QxBarrierFields& bar() { return qc->bar; }
};

TEST(TerminationTest, StartPointAlreadyOptimalStopsWithZero) {
    bartest::ModelDef d = freeModel();
    d.vars[0].x0 = 1.0;
    d.vars[1].x0 = 0.0;
    bartest::Problem pb(d);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0);
    quarix::initStepState(pb.qc());
    EXPECT_EQ(quarix::terminationTest(pb.qc()), 0);
    EXPECT_EQ(pb.qc()->bar.meas.terminate, 1);
}

TEST(TerminationTest, LimitsGiveTheirCodes) {
    {
        TermRun run(freeModel());
        run.qc->inUse.maxit = 1;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_ITER_LIMIT_FEAS);
        EXPECT_EQ(run.bar().meas.terminate, 1);
    }
    {
        TermRun run(infeasibleStart());
        run.qc->inUse.maxit = 1;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_ITER_LIMIT_INFEAS);
    }
    {
        TermRun run(freeModel());
        run.qc->opt.maxfevals = 1;
        run.qc->numFCevals = 1;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_FEVAL_LIMIT_FEAS);
    }
    {
        TermRun run(infeasibleStart());
        run.qc->opt.maxfevals = 2;
        run.qc->numFCevals = 5;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_FEVAL_LIMIT_INFEAS);
    }
}

// The time limit overrides an iteration-limit code set in the same call.
TEST(TerminationTest, TimeLimitOverridesTheIterationLimit) {
    {
        TermRun run(freeModel());
        run.qc->inUse.maxit = 1;
        run.qc->opt.maxtime_real = 0.0;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_TIME_LIMIT_FEAS);
    }
    {
        TermRun run(infeasibleStart());
        run.qc->opt.maxtimecpu = 0.0;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_TIME_LIMIT_INFEAS);
        EXPECT_EQ(run.bar().meas.terminate, 1);
    }
}

TEST(TerminationTest, MaximisationBeyondObjrangeIsUnbounded) {
    TermRun run(freeModel(1), 1);
    run.qc->opt.objrange = 1.0;  // the maximised objective 2 x0 - x0^2 - x1^2 is -7 at (3, 2)
    EXPECT_EQ(quarix::terminationTest(run.qc), 0);
    run.qc->opt.objrange = -10.0;
    EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_UNBOUNDED);
}

// Three consecutive small steps with xtol_iters 3 at a feasible point: -101.
// A feasible objective that does not change for ftol_iters steps: -103.
TEST(TerminationTest, RelativeChangeCounters) {
    {
        TermRun run(freeModel());
        run.qc->opt.xtol = 1e-3;
        run.qc->opt.xtol_iters = 3;
        run.qc->opt.ftol_iters = 100;
        run.setStep(1e-6);
        for (int i = 1; i <= 3; ++i) {
            run.bar().loop.iterations = i;
            const int32_t rc = quarix::terminationTest(run.qc);
            EXPECT_EQ(run.bar().meas.xtolCount, i);
            EXPECT_EQ(rc, i == 3 ? QX_RC_FEAS_XTOL : 0) << i;
        }
    }
    {
        TermRun run(freeModel());
        run.qc->opt.ftol = 1e-6;
        run.qc->opt.ftol_iters = 2;
        for (int i = 1; i <= 2; ++i) {
            run.bar().loop.iterations = i;
            EXPECT_EQ(quarix::terminationTest(run.qc), i == 2 ? QX_RC_FEAS_FTOL : 0) << i;
        }
    }
    {
        // At an infeasible point the objective counter stays 0.
        TermRun run(infeasibleStart());
        run.qc->opt.ftol = 1e-6;
        run.qc->opt.ftol_iters = 1;
        run.qc->opt.infeastol_iters = 100;
        EXPECT_EQ(quarix::terminationTest(run.qc), 0);
        EXPECT_EQ(run.bar().meas.ftolCount, 0);
    }
}

// An infeasible point whose infeasibility does not change for
// infeastol_iters accepted iterations ends with -202.
TEST(TerminationTest, InfeasibilityStallEndsTheRun) {
    TermRun run(infeasibleStart());
    run.qc->opt.infeastol_iters = 2;
    run.qc->opt.infeastol = 1e-8;
    EXPECT_EQ(quarix::terminationTest(run.qc), 0);
    EXPECT_EQ(run.bar().meas.infeasStallCount, 1);
    run.bar().loop.iterations = 2;
    EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_INFEAS_NO_IMPROVE);
}

// A tiny step with mu above muMin: mu drops to min(mu, 1e-8, 0.1 muPrev)
// and the rule becomes monotone; the run goes on.
TEST(TerminationTest, TinyStepForcesASmallerMu) {
    bartest::ModelDef d = infeasibleStart();
    d.vars[0].x0 = 6.0;
    d.vars[1].x0 = 6.0;  // feasible
    TermRun run(d);
    ASSERT_GT(run.bar().form.nSlacks, 0);
    run.setStep(0.0);
    run.bar().muRule.mu = 0.1;
    run.bar().muRule.muPrev = 0.05;
    run.bar().muRule.muMin = 1e-12;
    EXPECT_EQ(quarix::terminationTest(run.qc), 0);
    EXPECT_EQ(run.bar().meas.terminate, 0);
    EXPECT_DOUBLE_EQ(run.bar().muRule.mu, 1e-8);
    EXPECT_DOUBLE_EQ(run.bar().muRule.muPrev, 1e-8);
    EXPECT_EQ(run.qc->inUse.bar_murule, 1);
    EXPECT_EQ(run.bar().loop.iterOutcome, 4);
    EXPECT_EQ(run.bar().muRule.tightenCount, 1);
}

// A run restarted within a solve (after a switch, for instance) starts with
// iterations of the earlier runs counted and no step of its own: its first
// measurement judges no step and keeps the run's barrier parameter; the
// next one applies the tiny-step rule.
TEST(TerminationTest, FirstMeasurementOfARestartedRunJudgesNoStep) {
    bartest::ModelDef d = infeasibleStart();
    d.vars[0].x0 = 6.0;
    d.vars[1].x0 = 6.0;  // feasible
    bartest::Problem pb(d);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    quarix::initStepState(qc);
    quarix::allocIterateStore(qc, qc->prob.numVars, qc->prob.numCons, qc->prob.jacNnz);
    QxBarrierFields& b = qc->bar;
    ASSERT_GT(b.form.nSlacks, 0);
    ASSERT_EQ(b.meas.measuredCount, 0);
    b.loop.iterations = qc->numIters = 12;
    b.loop.iterOutcome = 1;
    b.loop.lastStepKind = 1;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) b.it.d[j] = 0.0;
    b.it.normD = b.it.normDVars = 0.0;
    b.muRule.mu = b.muRule.muPrev = 0.1;
    b.muRule.muMin = 1e-12;
    EXPECT_EQ(quarix::terminationTest(qc), 0);
    EXPECT_EQ(b.meas.terminate, 0);
    EXPECT_DOUBLE_EQ(b.muRule.mu, 0.1);
    EXPECT_EQ(b.muRule.tightenCount, 0);
    EXPECT_EQ(b.loop.iterOutcome, 1);
    EXPECT_EQ(quarix::terminationTest(qc), 0);
    EXPECT_DOUBLE_EQ(b.muRule.mu, 1e-8);
    EXPECT_EQ(b.muRule.tightenCount, 1);
}

// A tiny step with nothing left to decrease: after a direct step the saved
// point is restored for a trust-region retry; otherwise the run ends with
// -102 (feasible, far from optimal) or -202 (infeasible).
TEST(TerminationTest, TinyStepWithNothingToDecrease) {
    {
        TermRun run(freeModel());
        run.setStep(0.0);
        EXPECT_EQ(quarix::terminationTest(run.qc), 0);
        EXPECT_EQ(run.bar().meas.terminate, 0);
        EXPECT_EQ(run.bar().meas.retryPending, 1);
        EXPECT_EQ(run.bar().loop.lastStepKind, 5);
        EXPECT_EQ(run.bar().loop.iterOutcome, 5);
    }
    {
        TermRun run(freeModel());
        run.setStep(0.0);
        run.bar().loop.lastStepKind = 1;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_FEAS_NO_IMPROVE);
        EXPECT_EQ(run.bar().meas.terminate, 1);
    }
    {
        TermRun run(infeasibleStart());
        run.qc->opt.infeastol_iters = 100;
        run.setStep(0.0);
        run.bar().loop.lastStepKind = 1;
        run.bar().muRule.mu = run.bar().muRule.muMin;
        EXPECT_EQ(quarix::terminationTest(run.qc), QX_RC_INFEAS_NO_IMPROVE);
    }
}

}  // namespace
