// Steering of the penalty, the infeasible re-solve of elastic mode 2, the
// time limits between solves, the parametric radius search and the switch
// that stops penalising linear rows, with real Clp solves (and the fake
// CPLEX and Xpress libraries for the column deletion).
#include <cstdio>
#include <string>

#include "as_lp_test_fixture.h"
#include "as_penalty_lp_fixture.h"
#include "context/reports.h"
#include "context/timers.h"

using namespace quarix;
using astest::LpPoint;

namespace {

struct Steering : astest::PenaltyLpFixture, ::testing::Test {
    int steer(const LpPoint& p, int mode, double nu) {
        buildPoint(p, mode);
        w().nu = nu;
        EXPECT_EQ(slqpBuildPenaltyLP(ctx(), mode), 0);
        return slqpSolveLPWithSteering(ctx());
    }
};

// One variable and one row d J = -r with the box 1 (unreachable for r = 12).
LpPoint oneRow(bool equality, double r, double J, double g) {
    LpPoint p;
    p.it.n = 1;
    p.it.nEq = equality ? 1 : 0;
    p.it.nIneq = equality ? 0 : 1;
    p.it.J = {J};
    p.it.r = {r};
    p.it.g = {g};
    p.conType = {equality ? kAsConEquality : kAsConLower};
    p.linear = {0};
    p.rowCon = {0};
    p.x = {0};
    p.lo = {-1e20};
    p.up = {1e20};
    p.bndType = {0};
    return p;
}

TEST_F(Steering, NothingToGainStopsAfterTheFirstSolve) {
    // A satisfied G row and g = 0: q = 0 and delta theta = 0.
    ASSERT_EQ(steer(oneRow(false, 1.0, 0.5, 0.0), 1, 3.0), 0);
    EXPECT_EQ(w().lpSolvesSinceBuild, 1);
    EXPECT_EQ(w().nu, 3.0);
    EXPECT_EQ(w().lpSteerState, kAsSteerFirstAccepted);
    EXPECT_EQ(w().linFeasibleLP, 1);
    EXPECT_EQ(w().thetaLP, 0.0);
}

TEST_F(Steering, PenaltyAtItsCapStopsWithState5) {
    ASSERT_EQ(steer(astest::hs071Start(), 1, 1e20), 0);
    EXPECT_EQ(w().lpSolvesSinceBuild, 1);
    EXPECT_EQ(w().lpSteerState, kAsSteerStopped);
    EXPECT_EQ(w().nu, 1e20);
}

TEST_F(Steering, FeasibilityLpThatHelpsRaisesNuOnce) {
    // At HS071's start a tiny nu lets the objective win: d1 = d2 = -1 leave
    // theta 8 + 10 = 18 (above theta_k = 12). The feasibility LP reaches 0,
    // nu is raised once, and the next LP brings no progress on the first.
    ASSERT_EQ(steer(astest::hs071Start(), 1, 1e-3), 0);
    EXPECT_EQ(w().lpSolvesSinceBuild, 3);
    EXPECT_EQ(w().lpSteerState, kAsSteerFeasHelpedSatisfiable);
    EXPECT_DOUBLE_EQ(w().nu, 1e-2);
    EXPECT_NEAR(w().thetaFirst, 18.0, 1e-9);
    EXPECT_NEAR(w().thetaBest, 12.0, 1e-9);
    EXPECT_NEAR(w().thetaLP, 18.0, 1e-9);
    EXPECT_EQ(w().lpObjectiveMode, kAsLpObjPenalty);
    EXPECT_EQ(ctx()->as.numExtraLPPenalty, 2);
}

TEST_F(Steering, LargeNuGivesTheFeasibleStep) {
    ASSERT_EQ(steer(astest::hs071Start(), 1, 100.0), 0);
    EXPECT_EQ(w().lpStatus, kLpOptimal);
    EXPECT_NEAR(w().thetaLP, 0.0, 1e-8);
    EXPECT_EQ(w().linFeasibleLP, 1);
    EXPECT_EQ(w().lpStepViolation, w().thetaLP);
    EXPECT_EQ(w().nu, 100.0);
}

TEST_F(Steering, FeasibilityLpThatDoesNotHelpRestoresTheFirstLp) {
    // d = -12 is out of the box: the first LP reaches d = -1 (theta 11) and
    // the feasibility LP cannot do better.
    ASSERT_EQ(steer(oneRow(true, 12.0, 1.0, 0.0), 1, 1.0), 0);
    EXPECT_EQ(w().lpSolvesSinceBuild, 2);
    EXPECT_EQ(w().lpSteerState, kAsSteerFeasNoHelp);
    EXPECT_EQ(w().nu, 1.0);
    EXPECT_NEAR(w().dLP[0], -1.0, 1e-12);
    EXPECT_NEAR(w().thetaLP, 11.0, 1e-9);
    EXPECT_NEAR(w().thetaBest, 1.0, 1e-9);
    EXPECT_EQ(w().locallyInfeasible, 0);
    EXPECT_EQ(w().linFeasibleLP, 0);
    for (int k = 0; k < w().lpCols + w().nRows; ++k) EXPECT_EQ(w().lpX[k], w().lpXPrev[k]) << k;
}

TEST_F(Steering, UnpenalisedLpThatCannotHoldItsRowsGetsElastics) {
    ASSERT_EQ(steer(oneRow(true, 12.0, 1.0, 0.0), 0, 1.0), 0);
    EXPECT_EQ(w().lpElasticMode, kAsElasticAll);
    EXPECT_EQ(w().lpCols, 3);
    EXPECT_EQ(ctx()->as.lp.needsReload, 0);  // reloaded for the new columns
}

TEST_F(Steering, LpClassStopsAfterOneSolve) {
    ASSERT_EQ(steer(astest::smallLp(0.0, 0.0), 0, 1.0), 0);
    EXPECT_EQ(w().lpSolvesSinceBuild, 1);
    EXPECT_EQ(w().linFeasibleLP, 1);
    EXPECT_EQ(w().thetaLP, 0.0);
    EXPECT_NEAR(w().lpStepNorm2, 2.0, 1e-9);  // |(1.6, 1.2)|
    EXPECT_DOUBLE_EQ(w().cauchyRatio, 1.0);
}

TEST_F(Steering, TimeLimitBetweenSolves) {
    for (int feasible : {0, 1}) {
        buildPoint(astest::hs071Start(), 1);
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
        ctx()->opt.maxtimecpu = 0.0;
        ctx()->drv.feasibleFound = feasible;
        EXPECT_EQ(slqpSolveLPWithSteering(ctx()), 1);
        EXPECT_EQ(ctx()->returnCode, feasible ? QX_RC_TIME_LIMIT_FEAS : QX_RC_TIME_LIMIT_INFEAS);
    }
}

TEST_F(Steering, InfeasibleResolveInElasticMode2) {
    // x in [0, 1] must meet the linear row x = 5: every box fails; the
    // radius grows 1000-fold from 1e-3 (first to 1) until 1e12.
    struct Case { double start; int solves; double last; };
    const Case cases[] = {{1e-3, 6, 1e12}, {1e12, 1, 1e12}, {2e12, 1, 2e12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        LpPoint p = oneRow(true, -5.0, 1.0, 0.0);
        p.linear = {1};
        p.lo = {0};
        p.up = {1};
        p.bndType = {3};
        p.deltaLP = c.start;
        buildPoint(p, 2);
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 2), 0);
        EXPECT_EQ(w().lpCols, 1);
        w().lpSolvesSinceBuild = 1;
        ASSERT_EQ(slqpSolveLP(ctx()), 0);
        EXPECT_EQ(w().lpStatus, kLpInfeasible);
        EXPECT_EQ(w().lpDumpSolveCount, c.solves);
        EXPECT_EQ(w().deltaLP, c.last);
    }
    // Reachable in the first larger box: 1e-3, then 1.
    LpPoint p = oneRow(true, -0.5, 1.0, 0.0);
    p.linear = {1};
    p.deltaLP = 1e-3;
    buildPoint(p, 2);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 2), 0);
    w().lpSolvesSinceBuild = 1;
    ASSERT_EQ(slqpSolveLP(ctx()), 0);
    EXPECT_EQ(w().lpStatus, kLpOptimal);
    EXPECT_EQ(w().deltaLP, 1.0);
    EXPECT_NEAR(w().dLP[0], 0.5, 1e-12);
}

// A bound-constrained variable with the model -d + h d^2 / 2 and no rows.
LpPoint boundsOnly(double h, double deltaLP) {
    LpPoint p;
    p.it.n = 1;
    p.it.g = {-1};
    p.it.H = {h};
    p.x = {0};
    p.lo = {-10};
    p.up = {10};
    p.bndType = {3};
    p.deltaLP = deltaLP;
    p.delta = 1.0;
    return p;
}

struct ParamCase {
    const char* what;
    double h, deltaLP;
    int extraLps;
    double lastRadius;
};

TEST_F(Steering, ParametricSearchBounds) {
    // Doubling from 0.1 (model keeps falling): 0.2, 0.4, 0.8, then Y = 5.
    // Halving from 0.1 (h = 100, never enough decrease): 0.05, 0.025,
    // 0.0125. From 1.5e-6 the first halving reaches 7.5e-7: no LP at all.
    const ParamCase cases[] = {
        {"doubling", 0.0, 0.1, 3, 1.0},
        {"halving", 100.0, 0.1, 3, 0.00625},
        {"tiny", 100.0, 1.5e-6, 0, 7.5e-7},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.what);
        buildPoint(boundsOnly(c.h, c.deltaLP), 1);
        w().paramEnabled = 1;
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
        EXPECT_EQ(w().paramContinue, 1);
        ASSERT_EQ(slqpSolveLPWithSteering(ctx()), 0);
        EXPECT_NEAR(w().dLP[0], c.deltaLP, 1e-12);
        w().qCauchy = -0.1;  // m0 = 0: a step must reach -0.01
        ASSERT_EQ(slqpAdjustLpRadius(ctx()), 0);
        ASSERT_EQ(w().paramContinue, 1);
        EXPECT_EQ(w().lpParamCounter, 2);
        ASSERT_EQ(slqpSolveLPWithSteering(ctx()), 0);
        EXPECT_EQ(ctx()->as.numExtraLPCauchy, c.extraLps);
        EXPECT_LE(w().lpParamCounter, 5);
        EXPECT_LE(w().deltaLP, w().delta);
        EXPECT_DOUBLE_EQ(w().deltaLP, c.lastRadius);
        EXPECT_EQ(w().paramContinue, 0);
        ctx()->as.numExtraLPCauchy = 0;
    }
}

TEST_F(Steering, AdjustStopsAtTheTrustRadius) {
    buildPoint(boundsOnly(0.0, 1.0), 1);  // Delta_LP = Delta already
    w().paramEnabled = 1;
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    ASSERT_EQ(slqpSolveLPWithSteering(ctx()), 0);
    w().qCauchy = -0.1;
    ASSERT_EQ(slqpAdjustLpRadius(ctx()), 0);
    EXPECT_EQ(w().paramContinue, 0);
    EXPECT_EQ(w().lpParamCounter, 1);
}

TEST_F(Steering, StopPenalizingLinearWithClp) {
    buildPoint(astest::mixedRows(), 1);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    ctx()->as.lp.needsReload = 0;
    ctx()->opt.debug = kDebugProblem;
    QxActiveSetDebugLogs logs{};
    logs.files[0] = std::tmpfile();
    ctx()->as.activeSetDebugLogs = &logs;
    EXPECT_EQ(slqpStopPenalizingLinear(ctx()), 0);
    ctx()->as.activeSetDebugLogs = nullptr;
    std::rewind(logs.files[0]);
    char line[128] = "";
    ASSERT_NE(std::fgets(line, sizeof line, logs.files[0]), nullptr);
    std::fclose(logs.files[0]);
    EXPECT_STREQ(line, "Switch to no longer penalize linear constraints!\n");
    EXPECT_EQ(w().lpElasticMode, kAsElasticNonlinear);
    EXPECT_EQ(w().lpCols, 6);
    EXPECT_EQ(ctx()->as.lp.needsReload, 1);
    EXPECT_NE(ctx()->as.lp.clpLp, nullptr);
    // The next build and solve in mode 2 load the new model.
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 2), 0);
    w().lpSolvesSinceBuild = 1;
    ASSERT_EQ(slqpSolveLP(ctx()), 0);
    EXPECT_EQ(ctx()->as.lp.needsReload, 0);
}

TEST_F(Steering, StopPenalizingLinearWithoutAnEngineModelFails) {
    buildPoint(astest::mixedRows(), 1, kLpsolverCplex);
    ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
    ctx()->as.lp.needsReload = 0;
    ctx()->opt.outlev = 0;
    EXPECT_EQ(slqpStopPenalizingLinear(ctx()), -1);
    EXPECT_EQ(ctx()->returnCode, QX_RC_LP_SOLVER_ERR);
    EXPECT_EQ(ctx()->solveStatus, 5);
}

struct StopCase {
    int32_t solver;
    const char* path;
    const char* call;
};

TEST_F(Steering, StopPenalizingLinearDeletesTheElasticsOfLinearRows) {
    // Mode 1 columns: d0 d1 | e: 2 (c0) 3 (c1) | e': 4 (c0) 5 (c1) | s: 6, 7
    // (the range c2) 8 (c3). The linear rows' elastics 2, 4, 6 and 7 go.
    const StopCase cases[] = {{kLpsolverCplex, QX_FAKE_CPLEX, "delsetcols lp1 001010110\n"},
                              {kLpsolverXpress, QX_FAKE_XPRESS, "delcols prob1 4 2 4 6 7\n"}};
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.call);
        astest::Fake fake(c.path);
        astest::openWithFake(ctx(), c.solver, c.path);
        buildPoint(astest::mixedRows(), 1, c.solver);
        ASSERT_EQ(slqpBuildPenaltyLP(ctx(), 1), 0);
        w().lpSolvesSinceBuild = 1;
        ASSERT_EQ(slqpSolveLP(ctx()), 0);  // loads the 9 columns
        EXPECT_EQ(ctx()->as.lp.needsReload, 0);
        fake.take();
        EXPECT_EQ(slqpStopPenalizingLinear(ctx()), 0);
        EXPECT_EQ(fake.take(), c.call);
        // Mode 2 keeps an empty G column for the linear range: the engine's
        // five columns do not match the six of the layout.
        EXPECT_EQ(w().lpCols, 6);
        EXPECT_EQ(ctx()->as.lp.needsReload, 1);
        lpEngineRelease(ctx());
    }
}

TEST_F(Steering, DecideLpSkip) {
    buildPoint(astest::hs071Start(), 1);
    w().fixedWorkingSet = 1;
    ASSERT_EQ(slqpDecideLpSkip(ctx()), 0);
    EXPECT_EQ(w().fixedWorkingSet, 0);
    EXPECT_EQ(w().lastLpX[1], 5.0);
    w().crossover = 1;
    ctx()->opt.bar_maxcrossit = 1;
    ASSERT_EQ(slqpDecideLpSkip(ctx()), 0);
    EXPECT_EQ(w().fixedWorkingSet, 1);
    ctx()->opt.bar_maxcrossit = 2;
    ASSERT_EQ(slqpDecideLpSkip(ctx()), 0);
    EXPECT_EQ(w().fixedWorkingSet, 0);
}

}  // namespace
