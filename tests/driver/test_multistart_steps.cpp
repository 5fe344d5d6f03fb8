// Two steps of the multistart on their own: the start points it draws
// (uniform within finite bounds, a window around the start value otherwise,
// fixed variables at their bound, the perturbation mode near the best
// point, integer rounding) and the judgement of a sub-solve's result
// (feasibility by return code or error, the best result so far).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "driver/ms_run.h"
#include "driver/ms_state.h"
#include "driver/multistart_test_util.h"

namespace qxtest {
namespace {

// Variables: 0 in [-5, 5] from 0, 1 fixed at 2, 2 free from 10.
class StartPointTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collectLocked, &out);
        ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
        ASSERT_EQ(QX_set_var_lobnd(qc, 0, -5.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, 0, 5.0), 0);
        ASSERT_EQ(QX_set_var_fxbnd(qc, 1, 2.0), 0);
        const double x0[] = {0.0, 2.0, 10.0};
        ASSERT_EQ(QX_set_var_primal_init_values_all(qc, x0), 0);
        ASSERT_EQ(QX_set_int_param_by_name(qc, "outlev", 1), 0);
    }
    void TearDown() override {
        quarix::msRepositoryFree(qc, &st);
        QX_free(&qc);
    }
    // 300 draws; lo and hi of each coordinate.
    void draw(int failures = 0) {
        if (st == nullptr) quarix::msRepositoryCreate(qc, &st);
        lo.assign(3, DBL_MAX);
        hi.assign(3, -DBL_MAX);
        int32_t state = 17;
        double x[3];
        for (int k = 0; k < 300; ++k) {
            quarix::msInitialPoint(qc, st, failures, &state, x);
            for (int j = 0; j < 3; ++j) {
                lo[j] = std::min(lo[j], x[j]);
                hi[j] = std::max(hi[j], x[j]);
            }
            if (integral) {
                EXPECT_EQ(x[0], std::floor(x[0]));
            }
        }
    }
    // Every draw of coordinate j lay in [a, b], and they spread over most of it.
    void expectSpread(int j, double a, double b) {
        EXPECT_GE(lo[j], a) << j;
        EXPECT_LE(hi[j], b) << j;
        EXPECT_LT(lo[j], a + 0.1 * (b - a)) << j;
        EXPECT_GT(hi[j], b - 0.1 * (b - a)) << j;
    }

    LockedOutput out;
    QX_context* qc = nullptr;
    quarix::MultiStartState* st = nullptr;
    std::vector<double> lo, hi;
    bool integral = false;
};

TEST_F(StartPointTest, UniformWithinFiniteBoundsAWindowOtherwise) {
    const struct {
        double startptrange;  // 0: default (1e20)
        double maxbndrange;   // 0: default (1000)
        double lo0, hi0, lo2, hi2;
    } cases[] = {
        {0, 0, -5, 5, 10 - 500, 10 + 500},
        {0, 4, -5, 5, 8, 12},
        {3, 0, -1.5, 1.5, 8.5, 11.5},  // the window of min(ms_maxbndrange, ms_startptrange)
        {20, 0, -5, 5, 0, 20},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.startptrange << " " << k.maxbndrange);
        quarix::msRepositoryFree(qc, &st);
        if (k.startptrange > 0) qc->opt.ms_startptrange = k.startptrange;
        if (k.maxbndrange > 0) qc->opt.ms_maxbndrange = k.maxbndrange;
        draw();
        expectSpread(0, k.lo0, k.hi0);
        EXPECT_EQ(lo[1], 2.0);
        EXPECT_EQ(hi[1], 2.0);
        expectSpread(2, k.lo2, k.hi2);
        qc->opt.ms_startptrange = 1e20;
        qc->opt.ms_maxbndrange = 1000.0;
    }
}

// A fixed variable takes no draw: the others get what they would get
// without it.
TEST_F(StartPointTest, FixedVariableConsumesNoDraw) {
    QX_context* two = nullptr;
    ASSERT_EQ(QX_new(&two), 0);
    ASSERT_EQ(QX_add_vars(two, 2, nullptr), 0);
    ASSERT_EQ(QX_set_var_lobnd(two, 0, -5.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(two, 0, 5.0), 0);
    const double x0[] = {0.0, 10.0};
    ASSERT_EQ(QX_set_var_primal_init_values_all(two, x0), 0);
    quarix::MultiStartState* st2 = nullptr;
    quarix::msRepositoryCreate(qc, &st);
    quarix::msRepositoryCreate(two, &st2);
    int32_t s3 = 5, s2 = 5;
    for (int k = 0; k < 20; ++k) {
        double x[3], y[2];
        quarix::msInitialPoint(qc, st, 0, &s3, x);
        quarix::msInitialPoint(two, st2, 0, &s2, y);
        EXPECT_EQ(x[0], y[0]);
        EXPECT_EQ(x[2], y[1]);
    }
    quarix::msRepositoryFree(two, &st2);
    QX_free(&two);
}

// After more than half the allowed failures in a row, once a feasible
// point is known, the draws move around the best point, by at most
// max(0.1, 1 - f/F) of the window on either side.
TEST_F(StartPointTest, PerturbationModeDrawsNearTheBestPoint) {
    qc->opt.ms_deterministic = 0;
    quarix::msRepositoryCreate(qc, &st);
    ASSERT_EQ(st->maxFailures, 3);
    st->feasibleSolves = 1;
    st->bestPoint[0] = 1.0;
    st->bestPoint[1] = 2.0;
    st->bestPoint[2] = 3.0;
    draw(3);
    expectSpread(0, 0.0, 2.0);      // 1 +- 0.1 * min(10, 1000)
    expectSpread(2, -97.0, 103.0);  // 3 +- 0.1 * 1000
    EXPECT_EQ(lo[1], 2.0);
    // Two failures of three are not more than half: the normal draws.
    draw(2);
    expectSpread(0, -5.0, 5.0);
    // Nor with the deterministic mode, nor before a feasible point.
    qc->opt.ms_deterministic = 1;
    draw(3);
    expectSpread(0, -5.0, 5.0);
    qc->opt.ms_deterministic = 0;
    st->feasibleSolves = 0;
    draw(3);
    expectSpread(0, -5.0, 5.0);
}

TEST_F(StartPointTest, IntegerVariablesOfAMixedIntegerModelAreRounded) {
    ASSERT_EQ(QX_set_var_type(qc, 0, QX_VARTYPE_INTEGER), 0);
    qc->isMip = 1;  // what the solve sets for such a model
    integral = true;
    draw();
    expectSpread(0, -5.0, 5.0);
}

// The judgement of results, one after the other, on a run of 100 solves.
class ResultTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collectLocked, &out);
        ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        qc->opt.ms_maxsolves = 100;
        ASSERT_NE(qc->timers, nullptr);
        quarix::cpuTimerStart(qc->timers, quarix::QX_CPU_MULTISTART);
        quarix::timerStart(qc->timers, quarix::QX_WALL_MULTISTART);
        quarix::msRepositoryCreate(qc, &st);
        run.ctx = qc;
        run.st = st;
        run.sizes = quarix::msSizes(qc);
        ASSERT_EQ(QX_new(&th.child), 0);
        ASSERT_EQ(QX_add_vars(th.child, 2, nullptr), 0);
        th.x.assign(2, 0.0);
        th.lambda.assign(2, 0.0);
    }
    void TearDown() override {
        quarix::msRepositoryFree(qc, &st);
        QX_free(&th.child);
        QX_free(&qc);
    }
    void result(int r, double feasAbs, double objective) {
        th.objective = objective;
        th.x[0] = objective;  // tells the results apart
        quarix::msExamineResult(run, th, {r, feasAbs, feasAbs, 0.0, 0.0});
    }

    LockedOutput out;
    QX_context* qc = nullptr;
    quarix::MultiStartState* st = nullptr;
    quarix::MsRun run;
    quarix::MsThread th;
};

// Feasible: codes 0 to -199, -300 and -400 to -409 whatever the error, or
// an error within min(feastol, feastolabs).
TEST_F(ResultTest, FeasibleByReturnCodeOrByError) {
    const struct {
        int r;
        double feasAbs;
        bool feasible;
    } cases[] = {
        {0, 1.0, true},       {-100, 1.0, true},  {-199, 1.0, true},  {-200, 1.0, false},
        {-300, 1.0, true},    {-301, 1.0, false}, {-400, 1.0, true},  {-409, 1.0, true},
        {-410, 1.0, false},   {-504, 1.0, false}, {-410, 1e-7, true}, {-200, 0.0, true},
    };
    int feasibleSoFar = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.r);
        result(k.r, k.feasAbs, 1.0);
        if (k.feasible) ++feasibleSoFar;
        EXPECT_EQ(st->feasibleSolves, feasibleSoFar);
    }
    EXPECT_EQ(qc->drv.multistartFeasible, 1);
    EXPECT_EQ(st->solvesCompleted, 12);
    EXPECT_EQ(st->optimalFound, 1);
}

// Until a feasible result: the smaller feasibility error; then only a
// feasible result with a strictly better objective.
TEST_F(ResultTest, BestResultSoFar) {
    const struct {
        int r;
        double feasAbs;
        double objective;
        double bestAfter;
    } steps[] = {
        {-200, 5.0, 1.0, 1.0},      // the first result is the best
        {-200, 3.0, 9.0, 9.0},      // less infeasible
        {-200, 4.0, -100.0, 9.0},   // more infeasible, however good
        {-400, 10.0, 50.0, 50.0},   // feasible replaces infeasible
        {0, 0.0, 60.0, 50.0},       // feasible but worse
        {-200, 0.5, 10.0, 50.0},    // infeasible after a feasible one
        {0, 0.0, 50.0, 50.0},       // a tie is not better
        {0, 0.0, 40.0, 40.0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.objective);
        result(s.r, s.feasAbs, s.objective);
        EXPECT_EQ(st->bestObjective, s.bestAfter);
        EXPECT_EQ(st->bestPoint[0], s.bestAfter);
    }
    EXPECT_EQ(st->bestStatus, 0);
    EXPECT_EQ(run.done.load(), 0);
    // The last of ms_maxsolves results ends the run.
    qc->opt.ms_maxsolves = st->solvesCompleted + 1;
    result(0, 0.0, 1.0);
    EXPECT_EQ(run.done.load(), 1);
    EXPECT_EQ(qc->creatorStopFlag, 1);
    // Nothing is examined after that.
    result(0, 0.0, -5.0);
    EXPECT_EQ(st->bestObjective, 1.0);
}

}  // namespace
}  // namespace qxtest
