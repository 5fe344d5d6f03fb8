// The penalty LP: its layout by elastic mode, its column and row bounds by
// engine and problem class, the build-mode table of the dispatcher, and
// real Clp solves at fixed points (the infeasible re-solve in a larger box).
#include <coin/ClpSimplex.hpp>

#include <cfloat>
#include <cmath>
#include <vector>

#include "as_penalty_lp_fixture.h"
#include "context/timers.h"
#include "lpcuts/lpcuts_clp_flat.h"

using namespace quarix;
using astest::LpPoint;

namespace {

struct PenaltyLp : astest::PenaltyLpFixture, ::testing::Test {};

struct LayoutCase {
    int mode;
    int cols, pairs, singles;
    int64_t elements;
    std::vector<int> rowElastic;  // first elastic column of each row
};

TEST_F(PenaltyLp, LayoutByElasticMode) {
    // Mode 2 keeps elastics on the nonlinear rows only; its G block has one
    // column per nonlinear inequality and per range, so the linear range
    // leaves one empty column.
    const LayoutCase cases[] = {
        {0, 2, 0, 0, 10, {-1, -1, -1, -1, -1}},
        {1, 9, 2, 3, 10 + 4 + 3, {2, 3, 6, 7, 8}},
        {2, 6, 1, 2, 10 + 2 + 1, {-1, 2, -1, -1, 4}},
    };
    for (const LayoutCase& lc : cases) {
        SCOPED_TRACE(lc.mode);
        buildPoint(astest::mixedRows(), lc.mode);
        w().nu = 7.0;
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), lc.mode), 0);
        EXPECT_EQ(w().lpCols, lc.cols);
        EXPECT_EQ(w().lpPairs, lc.pairs);
        EXPECT_EQ(w().lpSingles, lc.singles);
        EXPECT_EQ(w().lpElements, lc.elements);
        EXPECT_EQ(w().lpColStarts[w().lpCols], lc.elements);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(w().lpRowElastic[i], lc.rowElastic[i]) << i;
        // Step columns: the Jacobian; E elastics -1 then +1 in their row;
        // G elastics +1.
        EXPECT_EQ(column(0), (std::vector<std::pair<int, double>>{{0, 1}, {1, 1}, {2, 1}, {3, -1}, {4, 0.25}}));
        for (int i = 0; i < 5; ++i) {
            const int col = lc.rowElastic[i];
            if (col < 0) continue;
            EXPECT_EQ(column(col), (std::vector<std::pair<int, double>>{{i, i < 2 ? -1.0 : 1.0}}));
            if (i < 2) { EXPECT_EQ(column(col + lc.pairs), (std::vector<std::pair<int, double>>{{i, 1.0}})); }
        }
        if (lc.mode == 2) { EXPECT_TRUE(column(5).empty()); }
        EXPECT_EQ(w().lpObj[0], 1.0);
        EXPECT_EQ(w().lpObj[1], -1.0);
        for (int j = 2; j < w().lpCols; ++j) EXPECT_EQ(w().lpObj[j], 7.0);
        // Rows: -r(x); E rows equal, G rows up to infinity (Clp: DBL_MAX).
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(w().lpRowLo[i], -w().r[i]);
            EXPECT_EQ(w().lpRowUp[i], i < 2 ? -w().r[i] : DBL_MAX);
        }
        for (int j = 2; j < w().lpCols; ++j) {
            EXPECT_EQ(w().lpColLo[j], 0.0);
            EXPECT_EQ(w().lpColUp[j], DBL_MAX);
        }
    }
}

TEST_F(PenaltyLp, BuildResetsTheCountersAndKeepsAFixedWorkingSet) {
    buildPoint(astest::hs071Start(), 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    w().lpSolvesSinceBuild = 4;
    w().lpParamCounter = 3;
    w().lpObjectiveMode = kAsLpObjFeasibility;
    w().lpSteerState = kAsSteerStopped;
    w().fixedWorkingSet = 1;
    w().lpRowLo[0] = 99.0;
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    EXPECT_EQ(w().lpSolvesSinceBuild, 0);
    EXPECT_EQ(w().lpParamCounter, 1);
    EXPECT_EQ(w().lpObjectiveMode, kAsLpObjPenalty);
    EXPECT_EQ(w().lpSteerState, kAsSteerNone);
    EXPECT_EQ(w().thetaBest, 1e20);
    EXPECT_EQ(w().thetaK, 12.0);
    EXPECT_EQ(w().lpRowLo[0], 99.0);  // the previous LP stays
}

TEST_F(PenaltyLp, ColumnBoundsByEngineAndMode) {
    // x in [1, 5] at 1: the box [-2, 2] meets the lower bound at 0.
    LpPoint p = astest::hs071Start();
    p.x = {1, 5, 8, 3};     // x2 far above its upper bound: the box crosses
    p.lo = {1, 1, 1, -1e30};
    p.up = {5, 5, 5, 1e30};
    p.bndType = {3, 3, 3, 0};
    p.deltaLP = 2.0;
    p.delta = 3.0;
    buildPoint(p, 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    ASSERT_EQ(slqpSetLpColumnBounds(ctx(), 2.0, 1), 0);
    EXPECT_EQ(w().lpColLo[0], 0.0);
    EXPECT_EQ(w().lpColUp[0], 2.0);
    EXPECT_EQ(w().lpColLo[1], -2.0);
    EXPECT_EQ(w().lpColUp[1], 0.0);
    EXPECT_EQ(w().lpColLo[2], -2.0);  // [-2, -3] crossed: upper := lower
    EXPECT_EQ(w().lpColUp[2], -2.0);
    // A huge box: Clp clamps at 9.99e14, CPLEX and Xpress pass it on.
    ASSERT_EQ(slqpSetLpColumnBounds(ctx(), 1e18, 1), 0);
    EXPECT_EQ(w().lpColLo[3], -9.99e14);
    EXPECT_EQ(w().lpColUp[3], 9.99e14);
    for (int32_t solver : {kLpsolverCplex, kLpsolverXpress}) {
        ctx()->opt.act_lpsolver = solver;
        ASSERT_EQ(slqpSetLpColumnBounds(ctx(), 1e18, 1), 0);
        EXPECT_EQ(w().lpColLo[3], -1e18);
        EXPECT_EQ(w().lpColUp[3], 1e18);
        EXPECT_EQ(w().lpColUp[4], 1e20);  // an elastic column: infinity 1e20
    }
    // The SQP step: shifted variable bounds only, a free variable stays free.
    ctx()->opt.act_lpsolver = kLpsolverInternal;
    w().sqpStep = 1;
    ASSERT_EQ(slqpSetLpColumnBounds(ctx(), 2.0, 1), 0);
    EXPECT_EQ(w().lpColLo[0], 0.0);
    EXPECT_EQ(w().lpColUp[0], 4.0);
    EXPECT_EQ(w().lpColLo[1], -4.0);
    EXPECT_EQ(w().lpColLo[3], -DBL_MAX);
    EXPECT_EQ(w().lpColUp[3], DBL_MAX);
}

TEST_F(PenaltyLp, RowLowerBoundsClampedForClpOnly) {
    LpPoint p = astest::hs071Start();
    p.it.r = {-2e15, 3e15};
    buildPoint(p, 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    EXPECT_EQ(w().lpRowLo[0], 2e15);  // only lower bounds below -9.99e14 move
    EXPECT_EQ(w().lpRowLo[1], -9.99e14);
    ctx()->opt.act_lpsolver = kLpsolverCplex;
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    EXPECT_EQ(w().lpRowLo[1], -3e15);
    EXPECT_EQ(w().lpRowUp[1], 1e20);
}

TEST_F(PenaltyLp, BuildModeTable) {
    buildPoint(astest::hs071Start(), 1);
    struct Case { int reload, fallback, X, Y, W, mode; };
    const Case cases[] = {
        {1, 1, 1, 1, 1, kLpBuildAll},          {0, 1, 2, 1, 1, kLpBuildObjRowsMatrix},
        {0, 0, 1, 1, 0, kLpBuildObjBounds},    {0, 0, 1, 2, 1, kLpBuildObjBounds},
        {0, 0, 1, 1, 1, kLpBuildObjRowsMatrix}, {0, 0, 2, 2, 1, kLpBuildObjBounds},
        {0, 0, 3, 1, 0, kLpBuildObjOnly},      {0, 0, 0, 1, 1, kLpBuildObjRowsMatrix},
    };
    for (const Case& c : cases) {
        ctx()->as.lp.needsReload = c.reload;
        w().sqpFallback = c.fallback;
        w().lpSolvesSinceBuild = c.X;
        w().lpParamCounter = c.Y;
        w().stepAccepted = c.W;
        EXPECT_EQ(slqpLpBuildMode(ctx()), c.mode) << c.reload << c.fallback << c.X << c.Y << c.W;
    }
}

TEST_F(PenaltyLp, ClpSolveAtTheHs071Start) {
    // min g'd + nu (e + e' + s) in the box 1: the E row needs
    // 2 d0 + 10 d1 + 10 d2 + 2 d3 = -12, reachable in the box.
    buildPoint(astest::hs071Start(), 1);
    w().nu = 100.0;
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    w().lpSolvesSinceBuild = 1;
    ASSERT_EQ(slqpSolveLP(ctx()), 0);
    EXPECT_EQ(w().lpStatus, kLpOptimal);
    EXPECT_EQ(ctx()->as.lp.needsReload, 0);
    std::vector<double> rl(2);
    slqpLinearizedRows(ctx(), w().dLP, rl.data());
    EXPECT_NEAR(rl[0], 0.0, 1e-9);
    EXPECT_GE(rl[1], -1e-9);
    const double lo[] = {0, -1, -1, 0}, up[] = {1, 0, 0, 1};  // box 1 within 1 <= x <= 5
    for (int j = 0; j < 4; ++j) {
        EXPECT_GE(w().dLP[j], lo[j] - 1e-12);
        EXPECT_LE(w().dLP[j], up[j] + 1e-12);
    }
    EXPECT_EQ(ctx()->as.numLPSolves, 1);
}

// A node solve of the mixed-integer methods hands the engine its flag: Clp
// takes the tighter primal tolerance (act_lpfeastol 1e-6 here).
TEST_F(PenaltyLp, NodeSolveOfAMixedIntegerMethodTightensTheLpTolerance) {
    for (const int node : {0, 1}) {
        SCOPED_TRACE(node);
        ctx()->isMipSubproblem = node;
        ctx()->opt.act_lpfeastol = 1e-6;
        buildPoint(astest::hs071Start(), 1);
        w().nu = 100.0;
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
        w().lpSolvesSinceBuild = 1;
        ASSERT_EQ(slqpSolveLP(ctx()), 0);
        ASSERT_NE(ctx()->as.lp.clpLp, nullptr);
        EXPECT_EQ(ctx()->as.lp.clpLp->model->primalTolerance(), node ? 1e-10 : 1e-6);
    }
    ctx()->isMipSubproblem = 0;
}

TEST_F(PenaltyLp, StatusArraysOfTheContextFollowTheBasis) {
    // No elastics and one status per column and row: the context's arrays
    // go in as the basis and come back with the engine's answer.
    buildPoint(astest::smallLp(0.0, 0.0), 0);
    QxProblemData& prob = ctx()->prob;
    prob.numVars = 2;
    prob.numCons = 2;
    allocIntArray(ctx(), &prob.varStatusFlags, 2);
    allocIntArray(ctx(), &prob.conStatusFlags, 2);
    prob.varStatusFlags[0] = prob.varStatusFlags[1] = kLpAtLower;
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 0), 0);
    w().lpSolvesSinceBuild = 1;
    ASSERT_EQ(slqpSolveLP(ctx()), 0);
    // At x* = (1.6, 1.2) both variables are basic and both rows active.
    EXPECT_EQ(prob.varStatusFlags[0], kLpBasic);
    EXPECT_EQ(prob.varStatusFlags[1], kLpBasic);
    EXPECT_EQ(prob.conStatusFlags[0], kLpAtLower);
    EXPECT_EQ(prob.conStatusFlags[1], kLpAtLower);
}

TEST_F(PenaltyLp, UnconstrainedProblemCallsNoEngine) {
    buildPoint(astest::hs071Start(), 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    w().unconstrained = 1;
    ASSERT_EQ(slqpSolveLP(ctx()), 0);
    EXPECT_EQ(ctx()->as.numLPSolves, 0);
    EXPECT_EQ(w().lpSolved, 0);
}

// An SQP step hands its subproblem to the nested QP solve, not to the LP
// engine, and keeps its answer or falls back to the LP.
TEST_F(PenaltyLp, SqpStepSolvesItsQpThroughTheNestedSolve) {
    buildPoint(astest::hs071Start(), 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    w().sqpStep = 1;
    quarix::cpuTimerStart(ctx()->timers, quarix::QX_CPU_SOLVE);
    quarix::timerStart(ctx()->timers, quarix::QX_WALL_SOLVE);
    EXPECT_GE(slqpSolveLP(ctx()), 0);
    EXPECT_EQ(ctx()->as.numIQPSolves, 1);
    EXPECT_EQ(w().qpSolvesSinceBuild, 1);
}

}  // namespace

// An SQP step whose QP step is no descent direction of the merit function
// gives way to an LP step in the same iteration; the mixed-integer mode
// keeps its QP step.
TEST_F(PenaltyLp, QpStepWithoutDescentFallsBackToTheLp) {
    const struct {
        bool uphill;
        int misqp;
        bool fallback;
    } cases[] = {{false, 0, false}, {true, 0, true}, {true, 1, false}};
    std::vector<double> dFirst;
    for (const auto& c : cases) {
        buildPoint(astest::hs071Start(), 1);
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
        w().sqpStep = 1;
        w().lineSearch = 1;
        w().misqp = c.misqp;
        w().nuIterStart = w().nu;
        w().nu = 2.0 * w().nuIterStart;
        // The QP was built from g; the merit slope reads the gradient as it
        // is now: along the (same) QP step of the first case, it runs uphill.
        if (c.uphill) {
            w().nu = 1e-8;
            w().nuIterStart = 5e-9;
            for (int32_t i = 0; i < w().n; ++i) w().g[i] = 1e6 * dFirst[static_cast<size_t>(i)];
        }
        quarix::cpuTimerStart(ctx()->timers, quarix::QX_CPU_SOLVE);
        quarix::timerStart(ctx()->timers, quarix::QX_WALL_SOLVE);
        const int rc = quarix::slqpSolveQpStep(ctx());
        ASSERT_GE(rc, 0) << c.uphill << c.misqp;
        EXPECT_EQ(rc == 1, c.fallback);
        EXPECT_EQ(w().sqpStep == 0, c.fallback);
        EXPECT_EQ(w().lineSearch == 0, c.fallback);
        if (c.fallback) { EXPECT_EQ(w().nu, 5e-9); }
        if (!c.uphill) {
            dFirst.assign(w().dLP, w().dLP + w().n);
            ASSERT_GT(std::fabs(dFirst[0]) + std::fabs(dFirst[1]) + std::fabs(dFirst[2]) + std::fabs(dFirst[3]), 0.0);
        }
        w().misqp = 0;
    }
}
