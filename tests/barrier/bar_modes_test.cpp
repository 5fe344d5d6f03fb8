// Restarts, the switch to the feasibility problem and back, and the
// watchdog, at fixed iterates of small models: the restart rules and their
// limits, what a switch saves and what the runs after it start from, and
// the watchdog's save and restore.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/bar_linesearch.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_modes.h"
#include "barrier/bar_pairs.h"
#include "barrier/bar_test_util.h"
#include "driver/driver_internal.h"

using bartest::kInf;

namespace {

using bartest::inequalityAndEquality;
using bartest::oneInequality;

// ---- Restart test -------------------------------------------------------------

struct RestartProblem {
    bartest::Problem pb{oneInequality()};
    QX_context* qc = nullptr;
    RestartProblem() {
        pb.prepare();
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
        qc->bar.loop.iterOutcome = 1;
        qc->bar.it.feasError = 0.0;
        qc->returnCode = 0;
    }
};

// The limits: the effective restarts bound every restart, and the iteration
// limit per restart counts from the last restart.
TEST(BarrierRestartTest, IterationLimitRestartsWithinTheRestartBudget) {
    struct Case {
        const char* name;
        int32_t restarts, maxit, iters, expect;
    };
    const Case cases[] = {
        {"restarts 0 ignores the iteration limit", 0, 20, 50, 0},
        {"below the iteration limit", 1, 20, 19, 0},
        {"at the iteration limit", 1, 20, 20, 1},
        {"no iteration limit", 1, 0, 500, 0},
    };
    for (const Case& c : cases) {
        RestartProblem p;
        p.qc->inUse.restarts = c.restarts;
        p.qc->opt.restarts = c.restarts;
        p.qc->opt.restarts_maxit = c.maxit;
        p.qc->numIters = c.iters;
        EXPECT_EQ(quarix::restartTest(p.qc), c.expect) << c.name;
        EXPECT_EQ(p.qc->bar.modes.restartCount, c.expect) << c.name;
    }
}

TEST(BarrierRestartTest, RestartsOnceAfterTwentyIterationsAndPrintsItsMessage) {
    RestartProblem p;
    QX_context* qc = p.qc;
    QxBarrierFields& b = qc->bar;
    qc->inUse.restarts = qc->opt.restarts = 1;
    qc->opt.restarts_maxit = 20;
    qc->opt.outlev = 2;
    qc->opt.debug = 1;
    qc->returnCode = -400;
    qc->numIters = 20;
    p.pb.a.out.clear();
    ASSERT_EQ(quarix::restartTest(qc), 1);
    EXPECT_EQ(qc->returnCode, 0);
    EXPECT_EQ(b.cone.restartNoCones, 1);
    EXPECT_EQ(b.modes.restartPending, 1);
    EXPECT_EQ(b.modes.restartCount, 1);
    EXPECT_EQ(b.modes.barrierMode, quarix::kBarModeFirstRun);  // only the fixing asks for mode 1
    EXPECT_NE(p.pb.a.out.find("Performing restart 1 of 1...\n"), std::string::npos) << p.pb.a.out;

    // The next run: the restart count is kept, the iterations count afresh,
    // and the budget of one restart is spent.
    quarix::freeSolverWorkspace(qc);
    ASSERT_EQ(p.pb.init(), 0) << p.pb.a.out;
    EXPECT_EQ(b.modes.restartCount, 1);
    EXPECT_EQ(b.cone.restartNoCones, 0);
    qc->numIters = 40;
    EXPECT_EQ(quarix::restartTest(qc), 0);
    qc->numIters = 1000;
    EXPECT_EQ(quarix::restartTest(qc), 0);
    EXPECT_EQ(b.modes.restartCount, 1);
}

TEST(BarrierRestartTest, InfeasibleStopsRestartUnlessTheModelIsConvex) {
    struct Case {
        const char* name;
        int32_t rc;
        double feasError;
        int32_t convex, expect;
    };
    const Case cases[] = {
        {"infeasible", QX_RC_INFEASIBLE, 1e-3, 0, 1},
        {"infeasible, no progress", QX_RC_INFEAS_NO_IMPROVE, 1e-3, 0, 1},
        {"nearly feasible", QX_RC_INFEASIBLE, 1e-5, 0, 0},
        {"convex", QX_RC_INFEASIBLE, 1e-3, 1, 0},
        {"another stop", QX_RC_ITER_LIMIT_INFEAS, 1e-3, 0, 0},
    };
    for (const Case& c : cases) {
        RestartProblem p;
        p.qc->inUse.restarts = p.qc->opt.restarts = 2;
        p.qc->returnCode = c.rc;
        p.qc->bar.it.feasError = c.feasError;
        p.qc->pre.convexModel = c.convex;
        EXPECT_EQ(quarix::restartTest(p.qc), c.expect) << c.name;
        EXPECT_EQ(p.qc->returnCode, c.expect ? 0 : c.rc) << c.name;
    }
}

// Two pairs with products 1 and 1e-6 (spread 2e-6) at a point whose
// infeasibility is 1e5 times the optimality scale: five accepted stalled
// iterations in a row restart; one that is not stalled starts the count
// again.
TEST(BarrierRestartTest, StalledSpreadRestartsAtTheFifthAcceptedIteration) {
    RestartProblem p;
    QX_context* qc = p.qc;
    QxBarrierFields& b = qc->bar;
    ASSERT_EQ(b.form.nSlacks, 3);  // the inequality and the two bounds of x0
    const double s[3] = {1.0, 1e-3, 1.0}, lam[3] = {1.0, 1e-3, 1.0};
    for (int32_t k = 0; k < 3; ++k) {
        b.it.x[quarix::slackPrimalIndex(b, k)] = s[k];
        b.it.lambda[quarix::slackRowIndex(b, k)] = lam[k];
    }
    qc->inUse.restarts = qc->opt.restarts = 1;
    qc->optimalityScale = 1e-4;
    qc->numIters = 5;
    auto stalled = [&] { b.it.feasError = 10.0; };
    auto progressing = [&] { b.it.feasError = 1e-6; };

    for (int i = 0; i < 4; ++i) {
        stalled();
        EXPECT_EQ(quarix::restartTest(qc), 0) << i;
    }
    EXPECT_EQ(b.modes.restartStallCount, 4);
    progressing();
    EXPECT_EQ(quarix::restartTest(qc), 0);
    EXPECT_EQ(b.modes.restartStallCount, 0);
    // A rejected iteration leaves the count alone.
    stalled();
    b.loop.iterOutcome = 2;
    EXPECT_EQ(quarix::restartTest(qc), 0);
    EXPECT_EQ(b.modes.restartStallCount, 0);
    b.loop.iterOutcome = 1;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quarix::restartTest(qc), 0) << i;
    EXPECT_EQ(quarix::restartTest(qc), 1);
    EXPECT_EQ(b.modes.restartCount, 1);
}

// Pairs (x0, x1) = (0.5, 2) and (x2, x3) = (1, 1): the fixing takes x0
// (strictly smaller) and x3 (a tie), once per solve and silently.
TEST(BarrierRestartTest, ComplementarityFixingFixesOneVariablePerPairOnce) {
    bartest::ModelDef d;
    d.vars = {{0.0, kInf, 0.5}, {0.0, kInf, 2.0}, {0.0, kInf, 1.0}, {0.0, kInf, 1.0}};
    d.cons = {{1.0, kInf, {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, {}}};
    d.objQuad = {{0, 0, 1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}};
    bartest::Problem pb(d);
    QX_context* qc = pb.qc();
    const int types[2] = {QX_CCTYPE_VAR, QX_CCTYPE_VAR}, first[2] = {0, 2}, second[2] = {1, 3};
    ASSERT_EQ(QX_set_compcons(qc, 2, types, first, second), 0);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QxBarrierFields& b = qc->bar;
    QxPresolveFields& pre = qc->pre;
    ASSERT_EQ(pre.numCompConsSolver, 2);
    qc->inUse.restarts = qc->opt.restarts = 2;
    qc->opt.bar_mpec_heuristic = 1;
    qc->opt.outlev = 2;
    qc->opt.debug = 1;
    qc->numIters = 11;
    b.it.feasError = 1e-5;
    pb.a.out.clear();

    ASSERT_EQ(quarix::restartTest(qc), 1);
    EXPECT_EQ(b.modes.barrierMode, quarix::kBarModeMpecRestart);
    EXPECT_EQ(b.modes.restartCount, 1);
    EXPECT_EQ(b.modes.warmStartForced, 1);
    EXPECT_EQ(qc->opt.strat_warm_start, 0);  // the user's option is not written
    EXPECT_EQ(pb.a.out.find("Performing restart"), std::string::npos) << pb.a.out;
    for (int32_t j = 0; j < 4; ++j) {
        const bool fixed = j == 0 || j == 3;
        EXPECT_EQ(pre.xLoBndsSolver[j], 0.0) << j;
        EXPECT_EQ(pre.xUpBndsSolver[j] == 0.0, fixed) << j;
        EXPECT_EQ(pre.solverVarBndType[j] == 4, fixed) << j;
        if (fixed) {
            EXPECT_EQ(pre.xSolver[j], 0.0) << j;
            EXPECT_EQ(b.it.x[j], 0.0) << j;
            EXPECT_EQ(pre.solverHonorBnds[j], 1) << j;
        }
    }
    EXPECT_EQ(b.it.x[1], 2.0);
    EXPECT_EQ(b.it.x[2], 1.0);

    // Only while no restart was made.
    qc->numIters = 30;
    EXPECT_EQ(quarix::restartTest(qc), 0);
    EXPECT_EQ(b.modes.restartCount, 1);
}

// ---- Switch and switch back ----------------------------------------------------

// Bound slack q (0-based among the bound items) in the primal vector.
int32_t boundSlack(const QxBarrierFields& b, int32_t q) { return quarix::slackPrimalIndex(b, b.form.nIneq + q); }

// The switch saves the settings of the optimality phase and the point; the
// driver's restart then runs the feasibility problem (every row penalised,
// no relaxation), whose slacks come from the point at the switch; the switch
// back restores the settings, and the run after it continues from the end
// of the feasibility run in its own layout.
TEST(BarrierSwitch, SwitchSavesAndTheFollowingRunsCarryTheSlacksOver) {
    bartest::Problem pb(inequalityAndEquality());
    pb.prepare();
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    qc->inUse.bar_switchrule = 2;
    qc->opt.bar_switchobj = 2;
    qc->opt.bar_relaxcons = 1;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    ASSERT_EQ(b.modes.barrierMode, quarix::kBarModeFirstRun);
    ASSERT_EQ(b.form.nElastic, 0);
    ASSERT_EQ(b.form.nRelaxEq, 1);
    ASSERT_EQ(b.form.nVarBnds, 2);
    ASSERT_NE(b.modes.switchWork, nullptr);
    b.it.x[boundSlack(b, 0)] = 0.7;  // x0 >= 0
    b.it.x[boundSlack(b, 1)] = 0.3;  // x0 <= 10
    b.muRule.mu = 0.04;
    b.it.feasError = 0.5;
    b.ls.penaltyParam = 7.0;
    b.ls.penaltyLower = 3.0;
    const std::vector<double> atSwitch(b.it.x, b.it.x + b.form.nPrimal);

    quarix::switchToFeasibility(qc);
    EXPECT_EQ(b.modes.barrierMode, quarix::kBarModeSwitchRequested);
    EXPECT_EQ(b.cone.restartNoCones, 1);
    EXPECT_EQ(b.modes.objSwitchedOff, 1);
    EXPECT_EQ(b.loop.iterOutcome, 2);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(qc->inUse.bar_penaltycons, 2);
    EXPECT_EQ(qc->inUse.bar_feasible, 2);
    EXPECT_EQ(b.modes.relaxconsInUse, 0);
    EXPECT_EQ(qc->opt.bar_relaxcons, 1);  // the user's option is not written
    EXPECT_EQ(b.modes.savedBarPenaltycons, 0);
    EXPECT_EQ(b.modes.savedBarFeasible, 0);
    EXPECT_EQ(b.modes.savedBarMurule, 2);
    EXPECT_EQ(b.modes.savedBarRelaxcons, 1);
    EXPECT_EQ(b.modes.muSavedSwitch, 0.04);
    EXPECT_EQ(b.modes.feasErrorAtSwitch, 0.5);
    EXPECT_EQ(b.modes.savedPenaltyParam, 7.0);
    EXPECT_EQ(b.modes.savedPenaltyLower, 3.0);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) EXPECT_EQ(b.modes.proxCenter[j], atSwitch[j]) << j;
    // rho = min(sqrt(0.04), 0.01) / 2; sigma = 1 / max|x| = 1/3; D = 1 / x^2.
    EXPECT_DOUBLE_EQ(b.modes.proxWeight, 0.005);
    EXPECT_DOUBLE_EQ(b.modes.proxScale, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(b.modes.proxDiag[0], 0.25);
    EXPECT_DOUBLE_EQ(b.modes.proxDiag[1], 1.0 / 9.0);

    // The feasibility run.
    quarix::freeSolverWorkspace(qc);
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    EXPECT_EQ(b.modes.barrierMode, quarix::kBarModeFeasibility);
    EXPECT_EQ(b.modes.switchCount, 1);
    EXPECT_EQ(b.cone.restartNoCones, 0);
    EXPECT_EQ(b.modes.objSwitchedOff, 1);
    EXPECT_EQ(b.form.nElastic, 3);  // one for the inequality, two for the equality
    EXPECT_EQ(b.form.nRelaxEq, 0);
    // With elastic variables the initialisation resets the bound slacks to
    // the activities of x0 = 2 after carrying them over.
    EXPECT_EQ(b.it.x[boundSlack(b, 0)], 2.0);
    EXPECT_EQ(b.it.x[boundSlack(b, 1)], 8.0);
    for (int32_t i = 0; i < b.form.nElastic; ++i)
        EXPECT_EQ(b.it.x[boundSlack(b, b.form.nVarBnds + i)], b.it.x[qc->pre.numVarsSolver + i]) << i;
    ASSERT_NE(b.modes.proxDiag, nullptr);
    EXPECT_DOUBLE_EQ(b.modes.proxDiag[0], 0.25);
    EXPECT_DOUBLE_EQ(b.modes.proxDiag[1], 1.0 / 9.0);
    EXPECT_GE(b.muRule.mu, 0.04);

    // The switch back; honorbnds as the feasibility run may have left it
    // goes back to its value at the switch.
    const int32_t honorAtSwitch = b.modes.savedHonorbnds;
    qc->inUse.honorbnds = honorAtSwitch == 1 ? 0 : 1;
    b.it.x[boundSlack(b, 0)] = 0.9;
    b.it.x[boundSlack(b, 1)] = 0.3;
    b.muRule.mu = 0.002;
    const std::vector<double> atEnd(b.it.x, b.it.x + b.form.nPrimal);
    const int32_t feasPrimal = b.form.nPrimal, feasVars = b.form.nVars;
    quarix::switchBack(qc);
    EXPECT_EQ(b.modes.barrierMode, quarix::kBarModeBackRequested);
    EXPECT_EQ(b.cone.restartNoCones, 1);
    EXPECT_EQ(b.modes.objSwitchedOff, 0);
    EXPECT_EQ(b.modes.elasticObjWeight, 1.0);
    EXPECT_EQ(b.modes.elasticPenalty, 1.0);
    EXPECT_EQ(b.modes.muSavedRestore, 0.002);
    EXPECT_EQ(qc->inUse.bar_penaltycons, 0);
    EXPECT_EQ(qc->inUse.bar_feasible, 0);
    EXPECT_EQ(qc->inUse.bar_murule, 2);
    EXPECT_EQ(qc->inUse.honorbnds, honorAtSwitch);
    EXPECT_EQ(b.modes.relaxconsInUse, 1);
    EXPECT_EQ(qc->opt.bar_relaxcons, 1);
    for (int32_t j = 0; j < feasPrimal; ++j) EXPECT_EQ(b.modes.proxCenterWork[j], atEnd[j]) << j;

    // The run after it: the layout of the optimality phase again, the
    // slacks from the end of the feasibility run, the relaxation bound
    // slacks at the relaxation amount, mu and the penalties of the switch.
    quarix::freeSolverWorkspace(qc);
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    EXPECT_EQ(b.modes.barrierMode, quarix::kBarModeOrdinary);
    EXPECT_EQ(b.form.nElastic, 0);
    EXPECT_EQ(b.form.nRelaxEq, 1);
    EXPECT_EQ(b.it.x[boundSlack(b, 0)], 0.9);
    EXPECT_EQ(b.it.x[boundSlack(b, 1)], 0.3);
    EXPECT_EQ(b.it.x[b.form.nVars], atEnd[feasVars]);  // the inequality slack
    EXPECT_EQ(b.it.x[boundSlack(b, b.form.nVarBnds)], b.modes.relaxEqAmt);
    EXPECT_EQ(b.it.x[boundSlack(b, b.form.nVarBnds + 1)], b.modes.relaxEqAmt);
    EXPECT_EQ(b.it.x[b.form.firstRelaxVar], 0.0);
    EXPECT_EQ(b.muRule.mu, 0.04);
    EXPECT_EQ(b.ls.penaltyParam, 7.0);
    EXPECT_EQ(b.ls.penaltyLower, 3.0);
    EXPECT_EQ(b.modes.switchCount, 1);
}

// Straight back into the feasibility problem (no iteration since the switch
// back): the new feasibility run continues from the end of the last one,
// where the slacks do not come from the point at the switch.
TEST(BarrierSwitch, ImmediateSecondSwitchContinuesTheLastFeasibilityRun) {
    for (int32_t mode2Iters : {0, 1}) {
        bartest::Problem pb(oneInequality());
        pb.prepare();
        QX_context* qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        qc->inUse.bar_switchrule = 2;
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        quarix::switchToFeasibility(qc);
        quarix::freeSolverWorkspace(qc);
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        ASSERT_EQ(b.modes.barrierMode, quarix::kBarModeFeasibility);
        const double startSlack = b.it.x[b.form.nVars];  // the inequality slack's own start
        b.it.x[b.form.nVars] = startSlack + 0.77;
        quarix::switchBack(qc);
        quarix::freeSolverWorkspace(qc);
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        ASSERT_EQ(b.modes.barrierMode, quarix::kBarModeOrdinary);
        b.modes.mode2IterCount = mode2Iters;
        b.it.x[b.form.nVars] = startSlack + 0.11;
        quarix::switchToFeasibility(qc);
        quarix::freeSolverWorkspace(qc);
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        EXPECT_EQ(b.modes.barrierMode, quarix::kBarModeFeasibility);
        EXPECT_EQ(b.modes.switchCount, 2);
        EXPECT_EQ(b.it.x[b.form.nVars], mode2Iters == 0 ? startSlack + 0.77 : startSlack) << mode2Iters;
    }
}

TEST(BarrierSwitch, StartRunModeTurnsRequestsIntoRunModes) {
    struct Case {
        int32_t before, after, switchCountAfter;
    };
    const Case cases[] = {
        {quarix::kBarModeSwitchRequested, quarix::kBarModeFeasibility, 3},
        {quarix::kBarModeBackRequested, quarix::kBarModeOrdinary, 2},
        {quarix::kBarModeMpecRestart, quarix::kBarModeOrdinary, 2},
        {quarix::kBarModeOrdinary, quarix::kBarModeOrdinary, 2},
    };
    for (const Case& c : cases) {
        QX_context ctx{};
        QxBarrierFields& b = ctx.bar;
        b.cone.restartNoCones = 1;  // a run started by the driver's restart
        b.modes.switchRequested = 1;
        b.modes.barrierMode = c.before;
        b.modes.switchCount = 2;
        b.modes.mode2IterCount = b.modes.mode3IterCount = 7;
        b.modes.switchCounter = b.modes.mode3Stall = b.modes.switchStatCount = 4;
        quarix::startRunMode(&ctx);
        EXPECT_EQ(b.modes.barrierMode, c.after) << c.before;
        EXPECT_EQ(b.modes.switchCount, c.switchCountAfter) << c.before;
        EXPECT_EQ(b.cone.restartNoCones, 0);
        EXPECT_EQ(b.modes.switchRequested, 0);
        EXPECT_EQ(b.modes.mode2IterCount + b.modes.mode3IterCount + b.modes.switchCounter + b.modes.mode3Stall + b.modes.switchStatCount, 0);
    }
}

// ---- Watchdog ------------------------------------------------------------------

// min x0^2 + x1^2  s.t.  x0^2 + x1 >= 1 (a nonlinear row).
bartest::ModelDef nonlinearRow() {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, 2.0}, {-kInf, kInf, 3.0}};
    d.cons = {{1.0, kInf, {{1, 1.0}}, {{0, 0, 1.0}}}};
    d.objQuad = {{0, 0, 1.0}, {1, 1, 1.0}};
    return d;
}

struct WatchdogProblem {
    bartest::Problem pb{nonlinearRow()};
    QX_context* qc = nullptr;
    explicit WatchdogProblem(int32_t watchdogOption = 1) {
        pb.prepare();
        pb.qc()->opt.bar_watchdog = watchdogOption;
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        b.loop.stepAccepted = 1;
        b.wd.sinceWatchdog = 5;
        b.wd.watchdogCount = 0;
        qc->numIters = 6;
    }
};

void fill(double* v, int32_t n, double base) {
    for (int32_t i = 0; i < n; ++i) v[i] = base + i;
}

TEST(BarrierWatchdog, RestoreReturnsToTheSavedPointAndStep) {
    WatchdogProblem p;
    QxBarrierFields& b = p.qc->bar;
    ASSERT_EQ(b.form.allConsLinear, 0);
    const int32_t np = b.form.nPrimal, nr = b.form.nRows;
    fill(b.it.x, np, 1.0);
    fill(b.it.gradPhi, np, 10.0);
    fill(b.hess.hessD, np, 20.0);
    fill(b.it.d, np, 30.0);
    fill(b.it.lambda, nr, 40.0);
    fill(b.it.c, nr, 50.0);
    fill(b.it.dLambda, nr, 60.0);
    b.it.phi = 1.5;
    b.it.normC = 2.5;
    b.ls.meritSlope0 = -3.5;
    b.ls.meritCur = 4.5;
    b.tr.trustRadius = 5.5;
    b.it.normD = 6.5;
    b.lsys.kkt.pertH = 7.5;
    b.loop.stepType = 2;
    ASSERT_EQ(quarix::watchdogSave(p.qc), 1);
    EXPECT_EQ(b.wd.watchdogCount, 1);
    EXPECT_EQ(b.wd.sinceWatchdog, 0);

    // The watchdog step moves everything; the restore takes it all back.
    fill(b.it.x, np, -1.0);
    fill(b.it.gradPhi, np, -10.0);
    fill(b.hess.hessD, np, -20.0);
    fill(b.it.d, np, -30.0);
    fill(b.it.lambda, nr, -40.0);
    fill(b.it.c, nr, -50.0);
    fill(b.it.dLambda, nr, -60.0);
    b.it.phi = b.it.normC = b.ls.meritSlope0 = b.ls.meritCur = b.tr.trustRadius = b.it.normD = b.lsys.kkt.pertH = 0.0;
    b.loop.stepType = 1;
    b.loop.stepAccepted = 0;
    b.it.alpha = 0.25;
    quarix::watchdogRestore(p.qc);
    for (int32_t i = 0; i < np; ++i) {
        EXPECT_EQ(b.it.x[i], 1.0 + i);
        EXPECT_EQ(b.it.gradPhi[i], 10.0 + i);
        EXPECT_EQ(b.hess.hessD[i], 20.0 + i);
        EXPECT_EQ(b.it.d[i], 30.0 + i);
    }
    for (int32_t r = 0; r < nr; ++r) {
        EXPECT_EQ(b.it.lambda[r], 40.0 + r);
        EXPECT_EQ(b.it.c[r], 50.0 + r);
        EXPECT_EQ(b.it.dLambda[r], 60.0 + r);
    }
    EXPECT_EQ(b.it.phi, 1.5);
    EXPECT_EQ(b.it.normC, 2.5);
    EXPECT_EQ(b.ls.meritSlope0, -3.5);
    EXPECT_EQ(b.ls.meritCur, 4.5);
    EXPECT_EQ(b.tr.trustRadius, 5.5);
    EXPECT_EQ(b.it.normD, 6.5);
    EXPECT_EQ(b.lsys.kkt.pertH, 7.5);
    EXPECT_EQ(b.loop.stepType, 2);
    EXPECT_EQ(b.loop.stepAccepted, 1);
    EXPECT_EQ(b.it.alpha, 1.0);
}

TEST(BarrierWatchdog, SavesOnlyWhenItsConditionsHold) {
    struct Case {
        const char* name;
        void (*set)(QX_context*);
    };
    const Case cases[] = {
        {"linear constraints only", [](QX_context* q) { q->bar.form.allConsLinear = 1; }},
        {"not a direct step", [](QX_context* q) { q->bar.loop.stepAccepted = 0; }},
        {"four iterations since the last save", [](QX_context* q) { q->bar.wd.sinceWatchdog = 4; }},
        {"ten saves made", [](QX_context* q) { q->bar.wd.watchdogCount = 10; }},
        {"no iteration made", [](QX_context* q) { q->numIters = 0; }},
    };
    for (const Case& c : cases) {
        WatchdogProblem p;
        c.set(p.qc);
        const int32_t before = p.qc->bar.wd.watchdogCount;
        EXPECT_EQ(quarix::watchdogSave(p.qc), 0) << c.name;
        EXPECT_EQ(p.qc->bar.wd.watchdogCount, before) << c.name;
    }
    // Without the option there is no save area: nothing is saved, and a
    // restore leaves the point alone.
    WatchdogProblem off(0);
    EXPECT_EQ(quarix::watchdogSave(off.qc), 0);
    const double x0 = off.qc->bar.it.x[0];
    quarix::watchdogRestore(off.qc);
    EXPECT_EQ(off.qc->bar.it.x[0], x0);
}

TEST(BarrierWatchdog, AtMostTenSavesFiveIterationsApart) {
    WatchdogProblem p;
    QxBarrierFields& b = p.qc->bar;
    int32_t saves = 0;
    for (int32_t it = 0; it < 100; ++it) {
        saves += quarix::watchdogSave(p.qc);
        ++b.wd.sinceWatchdog;
    }
    EXPECT_EQ(saves, 10);
    EXPECT_EQ(b.wd.watchdogCount, 10);

    // The ten saves are those of the solve: a run after a restart keeps the
    // count, a new solve starts again from none.
    for (const bool restarted : {true, false}) {
        b.cone.restartNoCones = restarted ? 1 : 0;
        quarix::freeSolverWorkspace(p.qc);
        ASSERT_EQ(p.pb.init(), 0) << p.pb.a.out;
        EXPECT_EQ(b.wd.watchdogCount, restarted ? 10 : 0) << restarted;
        b.loop.stepAccepted = 1;
        b.wd.sinceWatchdog = 5;
        EXPECT_EQ(quarix::watchdogSave(p.qc), restarted ? 0 : 1) << restarted;
    }
}

}  // namespace
