// The switching tests at fixed iterates, the residuals of the switch rows
// and their linearisation, and the proximal term's Hessian pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_modes.h"
#include "barrier/bar_test_util.h"

using bartest::kInf;

namespace {

using bartest::oneInequality;

// A prepared and initialised model with switching on (rule aggressive).
struct SwitchProblem {
    bartest::Problem pb;
    // Borrowed from pb, so it is valid only as long as this object lives. It is assigned last in
    // the constructor, after init has run.
    QX_context* qc = nullptr;
    explicit SwitchProblem(const bartest::ModelDef& d, int32_t penaltycons = 0) : pb(d) {
        // The order of calls matters: scale is set before prepare, and the two inUse fields are
        // written after prepare and before init, so init runs with them in place. The checks are
        // EXPECT because gtest's ASSERT macros cannot be used in a constructor; after a failed
        // step the test body therefore still runs.
        EXPECT_EQ(QX_set_int_param_by_name(pb.qc(), "scale", 0), 0);  // the rows as written
        pb.prepare();
        pb.qc()->inUse.bar_switchrule = 3;
        pb.qc()->inUse.bar_penaltycons = penaltycons;
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
    }
};

// ---- Switch rows ---------------------------------------------------------------

// The residuals of the switch rows are those of the rows without their
// elastic terms: the rows evaluated with every elastic variable at 0.
TEST(BarrierSwitchRows, ResidualsLeaveTheElasticTermsOut) {
    SwitchProblem p(bartest::inequalityAndEquality(), 2);
    QxBarrierFields& b = p.qc->bar;
    const int32_t n = p.qc->pre.numVarsSolver;
    ASSERT_EQ(b.form.nElastic, 3);
    // The elastic variables sit directly behind the n problem variables in x. They get 0.25, 0.75
    // and 1.25: all nonzero and all different, so two of them entering one row with opposite signs
    // cannot cancel.
    for (int32_t i = 0; i < b.form.nElastic; ++i) b.it.x[n + i] = 0.25 + 0.5 * i;
    std::vector<double> x(b.it.x, b.it.x + b.form.nPrimal), c(b.form.nRows), c0(b.form.nRows);
    double phi = 0.0;
    ASSERT_EQ(quarix::formfc(p.qc, x.data(), &phi, c.data()), 0);
    std::vector<double> x0 = x;
    for (int32_t i = 0; i < b.form.nElastic; ++i) x0[n + i] = 0.0;
    ASSERT_EQ(quarix::formfc(p.qc, x0.data(), &phi, c0.data()), 0);
    // Without this check the comparison below would also pass if switchResiduals merely copied c.
    ASSERT_NE(c[0], c0[0]);  // the elastic terms do enter the rows

    // Filled with -1 so that a row left unwritten does not pass for a residual of 0.
    std::vector<double> out(b.modes.nSwitchRows, -1.0);
    quarix::switchResiduals(p.qc, c.data(), x.data(), out.data());
    // The equality and inequality rows come first. switchResiduals is given c and x but no second
    // evaluation, so it has to take the elastic amounts out of c arithmetically; hence a tolerance
    // here and exact equality for the bound rows.
    const int32_t general = b.form.nEq + b.form.nIneq;
    for (int32_t r = 0; r < general; ++r) EXPECT_NEAR(out[r], c0[r], 1e-14) << r;
    // The rows of the variable bounds follow the fixed rows unchanged.
    for (int32_t k = 0; k < b.form.nVarBnds; ++k)
        EXPECT_EQ(out[b.form.nCons + b.form.nFixed + k], c[b.form.nCons + b.form.nFixed + k]) << k;
}

// x1 enters the inequality row with coefficient 1 and no bound row, so
// a step of 2 in x1 moves that residual by 2; a step in the elastic
// variable moves no switch row.
TEST(BarrierSwitchRows, LinearisedResidualUsesTheProblemColumnsOnly) {
    SwitchProblem p(oneInequality(), 2);
    QxBarrierFields& b = p.qc->bar;
    const int32_t n = p.qc->pre.numVarsSolver;
    ASSERT_EQ(b.form.nElastic, 1);
    ASSERT_EQ(b.modes.nSwitchRows, 3);  // the inequality and the two bounds of x0
    const double w[3] = {0.5, -1.0, 2.0};
    // switchRowsLinResidual takes the current residuals from switchWork rather than as an
    // argument, so the test has to fill it before the call.
    for (int32_t r = 0; r < 3; ++r) b.modes.switchWork[r] = w[r];
    std::vector<double> d(b.form.nPrimal, 0.0);
    double out = -1.0;
    // Large enough to show in the norm if the elastic column were counted; the expected value is
    // still the norm of w alone, sqrt(5.25).
    d[n] = 5.0;  // the elastic variable
    quarix::switchRowsLinResidual(p.qc, d.data(), &out);
    EXPECT_NEAR(out, std::sqrt(0.25 + 1.0 + 4.0), 1e-14);
    // The elastic step is cleared so that x1 is the one variable that moves. The first residual
    // becomes 0.5 + 1 * 2 = 2.5, while the two bound rows belong to x0 and keep -1 and 2.
    d[n] = 0.0;
    d[1] = 2.0;
    quarix::switchRowsLinResidual(p.qc, d.data(), &out);
    EXPECT_NEAR(out, std::sqrt(2.5 * 2.5 + 1.0 + 4.0), 1e-14);
}

// ---- Switch to the feasibility problem ----------------------------------------

// A stalled iteration of the optimality phase: infeasible, the step
// promises under 10 % less infeasibility and the trial has more than 99 %.
void stalledIteration(QX_context* qc) {
    QxBarrierFields& b = qc->bar;
    b.modes.barrierMode = quarix::kBarModeOrdinary;
    b.modes.mode2IterCount = 3;
    b.modes.switchCount = 0;
    // With no direct step accepted, the test uses the normalResidualNorm stored below. With
    // stepAccepted set to 1 it computes that value itself and overwrites it, as DirectSteps shows.
    b.loop.stepAccepted = 0;
    b.loop.iterOutcome = 1;
    b.meas.iterFeasible = 0;
    b.it.feasError = 0.5;
    b.it.normC = 1.0;
    // Measured against normC = 1: the step promises 5 % less infeasibility and the trial point
    // keeps 99.5 %. The values 0.85 and 0.98 used in the cases below fall on the other side of the
    // two limits.
    b.tr.normalResidualNorm = 0.95;
    b.ls.normCTrial = 0.995;
    qc->numIters = 5;
}

TEST(BarrierSwitchToFeasibility, NeverEarlyInModeThreeOrAfterTenReturns) {
    struct Case {
        const char* name;
        void (*set)(QX_context*);
        int32_t expect;
    };
    // Each entry changes the stalled iteration in one respect, so an expected 0 can be put down to
    // that condition. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const Case cases[] = {
        {"a stalled iteration", [](QX_context*) {}, 1},
        {"three iterations made", [](QX_context* q) { q->numIters = 3; }, 0},
        {"barrier mode 3", [](QX_context* q) { q->bar.modes.barrierMode = quarix::kBarModeFeasibility; }, 0},
        {"ten returns from mode 4", [](QX_context* q) { q->bar.modes.switchCount = 10; }, 0},
        {"two mode-2 iterations", [](QX_context* q) { q->bar.modes.mode2IterCount = 2; }, 0},
        {"switching off", [](QX_context* q) { q->bar.modes.switchOn = 0; }, 0},
        {"elastic variables", [](QX_context* q) { q->bar.form.nElastic = 1; }, 0},
        {"the step promises progress", [](QX_context* q) { q->bar.tr.normalResidualNorm = 0.85; }, 0},
        {"the trial makes progress", [](QX_context* q) { q->bar.ls.normCTrial = 0.98; }, 0},
        {"a feasible point",
         [](QX_context* q) {
             q->bar.meas.iterFeasible = 1;
             q->bar.it.feasError = 1e-6;
         },
         0},
    };
    for (const Case& c : cases) {
        SwitchProblem p(oneInequality());
        QxBarrierFields& b = p.qc->bar;
        stalledIteration(p.qc);
        // At level 1 a single stalled iteration is enough, so one call decides each case.
        b.modes.switchLevel = 1;
        b.modes.switchCounter = 0;
        c.set(p.qc);
        // One case overwrites nElastic although the model's layout stays as it was. The real count
        // is put back before p is destroyed.
        const int32_t nElastic = b.form.nElastic;
        EXPECT_EQ(quarix::testSwitchToFeasibility(p.qc), c.expect) << c.name;
        b.form.nElastic = nElastic;
    }
}

TEST(BarrierSwitchToFeasibility, ProgressInBetweenResetsTheCount) {
    SwitchProblem p(oneInequality());
    QxBarrierFields& b = p.qc->bar;
    stalledIteration(p.qc);
    // Level 2 asks for two stalled tests in a row. The counter runs 1, 0, 1, 2 over the four
    // calls, and only the last one reports a switch; without the reset the third call would
    // already do so.
    b.modes.switchLevel = 2;
    b.modes.switchCounter = 0;
    EXPECT_EQ(quarix::testSwitchToFeasibility(p.qc), 0);
    EXPECT_EQ(b.modes.switchCounter, 1);
    b.ls.normCTrial = 0.5;  // progress
    EXPECT_EQ(quarix::testSwitchToFeasibility(p.qc), 0);
    EXPECT_EQ(b.modes.switchCounter, 0);
    b.ls.normCTrial = 0.995;
    EXPECT_EQ(quarix::testSwitchToFeasibility(p.qc), 0);
    EXPECT_EQ(quarix::testSwitchToFeasibility(p.qc), 1);
}

TEST(BarrierSwitchToFeasibility, DirectSteps) {
    SwitchProblem p(oneInequality());
    QX_context* qc = p.qc;
    QxBarrierFields& b = qc->bar;
    stalledIteration(qc);
    b.modes.switchLevel = 1;
    b.loop.stepAccepted = 1;
    // Rule moderate never switches after a direct step.
    qc->inUse.bar_switchrule = 2;
    // Already above the level of 1, so the 0 returned comes from the rule and not from a count
    // that is too low. The counter must also be cleared.
    b.modes.switchCounter = 4;
    EXPECT_EQ(quarix::testSwitchToFeasibility(qc), 0);
    EXPECT_EQ(b.modes.switchCounter, 0);
    // Otherwise the step's linearised residual is ||c + J d||: ||c|| for d = 0.
    qc->inUse.bar_switchrule = 3;
    // With d = 0 the product J d vanishes and the linearised residual is the norm of c itself, so
    // the step promises no progress at all.
    std::fill(b.it.d, b.it.d + b.form.nPrimal, 0.0);
    for (int32_t r = 0; r < b.form.nRows; ++r) b.it.c[r] = 0.5 + r;
    double s = 0.0;
    for (int32_t r = 0; r < b.form.nRows; ++r) s += b.it.c[r] * b.it.c[r];
    // normC must agree with the c just written, because the test compares the residual it computes
    // from c with normC. Setting the trial norm to the same value makes both ratios 1, a clear
    // stall.
    b.it.normC = std::sqrt(s);
    b.ls.normCTrial = b.it.normC;
    ASSERT_GT(b.it.normC, 1e-8);
    EXPECT_EQ(quarix::testSwitchToFeasibility(qc), 1);
    // The 0.95 left by stalledIteration has been replaced by the freshly computed norm.
    EXPECT_NEAR(b.tr.normalResidualNorm, b.it.normC, 1e-14);
}

TEST(BarrierSwitchToFeasibility, MixedIntegerSubSolvesSwitchAfterAHundredIterations) {
    SwitchProblem p(oneInequality());
    QX_context* qc = p.qc;
    stalledIteration(qc);
    // A promised reduction of 90 % rules out the stall criterion, so the switch at 100 iterations
    // can come only from the iteration count.
    qc->bar.tr.normalResidualNorm = 0.1;  // not stalled
    qc->isMipSubproblem = 1;
    qc->numIters = 99;
    EXPECT_EQ(quarix::testSwitchToFeasibility(qc), 0);
    qc->numIters = 100;
    EXPECT_EQ(quarix::testSwitchToFeasibility(qc), 1);
    // One earlier switch is enough to turn this rule off, well before the ten that end the
    // ordinary criterion.
    qc->bar.modes.switchCount = 1;
    EXPECT_EQ(quarix::testSwitchToFeasibility(qc), 0);
}

// ---- Switch back ----------------------------------------------------------------

// The feasibility phase with switch-row residuals (0.3, 0.4, 0): norm 0.5.
void feasibilityPhase(QX_context* qc) {
    QxBarrierFields& b = qc->bar;
    b.modes.barrierMode = quarix::kBarModeFeasibility;
    b.modes.switchWork[0] = 0.3;
    b.modes.switchWork[1] = 0.4;
    b.modes.switchWork[2] = 0.0;
    // The base values are chosen so that no exit applies: 0.2 is more than a tenth of the residual
    // norm 0.5, and the feasibility error 0.5 is more than a tenth of both reference errors of 1.
    b.modes.swLinResidualNorm = 0.2;
    b.meas.iterFeasible = 0;
    b.it.feasError = 0.5;
    b.modes.feasErrorAtSwitch = 1.0;
    b.modes.bestFeasError = 1.0;
    b.modes.mode3IterCount = 0;
}

TEST(BarrierSwitchBack, EndsAtOnceAtAFeasiblePoint) {
    struct Case {
        const char* name;
        void (*set)(QX_context*);
        int32_t expect;
    };
    // Several cases sit right at a limit: an error of 0.5 is exactly a tenth of 5, and a
    // linearised residual of 0.05 is a tenth of 0.5. Reaching the limit already ends the phase.
    const Case cases[] = {
        {"still infeasible", [](QX_context*) {}, 0},
        {"not in mode 3", [](QX_context* q) { q->bar.modes.barrierMode = quarix::kBarModeOrdinary; }, 0},
        {"a feasible point", [](QX_context* q) { q->bar.meas.iterFeasible = 1; }, 1},
        {"residual 1e-8",
         [](QX_context* q) {
             // Both nonzero components have to change, otherwise the 0.4 would keep the norm far
             // above 1e-8.
             q->bar.modes.switchWork[0] = 1e-8;
             q->bar.modes.switchWork[1] = 0.0;
         },
         1},
        {"feasibility error 1e-8", [](QX_context* q) { q->bar.it.feasError = 1e-8; }, 1},
        {"a tenth of the best error", [](QX_context* q) { q->bar.modes.bestFeasError = 5.0; }, 1},
        {"step and error both tenfold smaller",
         [](QX_context* q) {
             // bestFeasError stays at 1 here, so the exit comes from the pair of conditions. The
             // next case keeps the small step but not the large error at the switch, and the phase
             // goes on.
             q->bar.modes.swLinResidualNorm = 0.05;
             q->bar.modes.feasErrorAtSwitch = 5.0;
         },
         1},
        {"only the step tenfold smaller", [](QX_context* q) { q->bar.modes.swLinResidualNorm = 0.05; }, 0},
    };
    for (const Case& c : cases) {
        SwitchProblem p(oneInequality());
        // feasibilityPhase writes switchWork[0] to switchWork[2], so there must be three switch
        // rows.
        ASSERT_EQ(p.qc->bar.modes.nSwitchRows, 3);
        feasibilityPhase(p.qc);
        c.set(p.qc);
        EXPECT_EQ(quarix::testSwitchBack(p.qc), c.expect) << c.name;
    }
}

TEST(BarrierSwitchBack, FiveStalledTestsReinitialiseMu) {
    SwitchProblem p(oneInequality());
    QX_context* qc = p.qc;
    QxBarrierFields& b = qc->bar;
    feasibilityPhase(qc);
    b.modes.mode3IterCount = 2;
    // The previous residual and error equal the current ones, so the very first call already
    // counts as a stall and four calls give a count of 4.
    b.modes.swResidualPrev = 0.5;
    b.modes.prevFeasError = 0.5;
    b.muRule.mu = 0.1;
    b.it.fExt = 0.1;
    qc->pre.solverObj = 10.0;
    b.muRule.reinitMu = 0;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quarix::testSwitchBack(qc), 0) << i;
    EXPECT_EQ(b.modes.mode3Stall, 4);
    EXPECT_EQ(b.muRule.reinitMu, 0);
    // The fifth stalled test asks for a new mu but still returns 0: a stall does not end the
    // feasibility phase.
    EXPECT_EQ(quarix::testSwitchBack(qc), 0);
    EXPECT_EQ(b.modes.mode3Stalled, 1);
    EXPECT_EQ(b.muRule.reinitMu, 1);
    EXPECT_DOUBLE_EQ(b.modes.swResidualNorm, 0.5);
    // A test with progress resets the count.
    b.modes.switchWork[0] = 0.1;
    // The residual norm falls from 0.5 to sqrt(0.01 + 0.16), about 0.41. That is progress enough
    // to clear the count but not to switch back.
    EXPECT_EQ(quarix::testSwitchBack(qc), 0);
    EXPECT_EQ(b.modes.mode3Stall, 0);
}

// ---- Proximal term ------------------------------------------------------------

// A bare context in the feasibility phase with two problem variables.
struct ProxContext {
    QX_context ctx{};
    std::vector<double> kktVal{1.0, 2.0, 3.0, 4.0};
    // The diagonal entries sit at positions 0 and 2 of kktVal; positions 1 and 3 are off the
    // diagonal and must keep their values.
    std::vector<int64_t> diagPos{0, 2};
    std::vector<double> diag{0.5, 0.25};
    ProxContext(int32_t kind, int32_t hessopt) {
        ctx.pre.numVarsSolver = 2;
        ctx.inUse.hessopt = hessopt;
        ctx.opt.bar_switchobj = kind;
        QxBarrierFields& b = ctx.bar;
        b.modes.barrierMode = quarix::kBarModeFeasibility;
        b.modes.objSwitchedOff = 1;
        b.modes.proxWeight = 0.1;
        b.modes.proxScale = 0.5;
        // The context holds raw pointers into this object's vectors. They must not be resized, and
        // a copy of the object would still point into the original.
        b.modes.proxDiag = diag.data();
        b.lsys.kkt.values = kktVal.data();
        b.lsys.kkt.diagPos = diagPos.data();
    }
};

TEST(BarrierProximal, DiagonalOnlyForExplicitHessiansProductAlsoForProducts) {
    struct Case {
        int32_t hessopt;
        bool diagonal, product;
    };
    // hessopt decides which routine acts: both for 1 and 7, the product alone for 5, neither for 2
    // and 6.
    const Case cases[] = {{1, true, true}, {2, false, false}, {5, false, true}, {6, false, false}, {7, true, true}};
    for (const Case& c : cases) {
        for (int32_t kind : {1, 2}) {
            ProxContext p(kind, c.hessopt);
            // rho sigma^2 = 0.025 (scalarprox); rho D = (0.05, 0.025) (diagprox).
            const double add0 = kind == 1 ? 0.025 : 0.05, add1 = 0.025;
            quarix::addProximalDiagonal(&p.ctx);
            EXPECT_DOUBLE_EQ(p.kktVal[0], 1.0 + (c.diagonal ? add0 : 0.0)) << c.hessopt << " " << kind;
            EXPECT_DOUBLE_EQ(p.kktVal[2], 3.0 + (c.diagonal ? add1 : 0.0)) << c.hessopt << " " << kind;
            EXPECT_EQ(p.kktVal[1], 2.0);
            EXPECT_EQ(p.kktVal[3], 4.0);
            const double x[2] = {2.0, -4.0};
            double y[2] = {1.0, 1.0};
            quarix::addProximalHessVec(&p.ctx, x, y);
            // The product is added to y, not stored over it. For kind 1, y goes from (1, 1) to
            // (1.05, 0.9); for kind 2 to (1.1, 0.9). Only the first component tells the two kinds
            // apart.
            EXPECT_DOUBLE_EQ(y[0], 1.0 + (c.product ? add0 * 2.0 : 0.0)) << c.hessopt << " " << kind;
            EXPECT_DOUBLE_EQ(y[1], 1.0 + (c.product ? add1 * -4.0 : 0.0)) << c.hessopt << " " << kind;
        }
    }
}

TEST(BarrierProximal, NothingOutsideTheFeasibilityPhaseOrWithoutTheTerm) {
    for (int32_t variant = 0; variant < 3; ++variant) {
        // hessopt 1 lets both routines act, so what suppresses the term is the variant: ordinary
        // mode, objective not switched off, or kind 0.
        ProxContext p(variant == 2 ? 0 : 1, 1);
        if (variant == 0) p.ctx.bar.modes.barrierMode = quarix::kBarModeOrdinary;
        if (variant == 1) p.ctx.bar.modes.objSwitchedOff = 0;
        quarix::addProximalDiagonal(&p.ctx);
        const double x[2] = {2.0, -4.0};
        double y[2] = {1.0, 1.0};
        quarix::addProximalHessVec(&p.ctx, x, y);
        EXPECT_EQ(p.kktVal[0], 1.0) << variant;
        EXPECT_EQ(p.kktVal[2], 3.0) << variant;
        EXPECT_EQ(y[0], 1.0) << variant;
        EXPECT_EQ(y[1], 1.0) << variant;
    }
    // A variable without a diagonal entry in the pattern is skipped.
    ProxContext p(1, 1);
    // A negative position marks the missing entry. Used as an index it would write in front of the
    // values array.
    p.diagPos[1] = -1;
    quarix::addProximalDiagonal(&p.ctx);
    EXPECT_DOUBLE_EQ(p.kktVal[0], 1.025);
    EXPECT_EQ(p.kktVal[1], 2.0);
    EXPECT_EQ(p.kktVal[2], 3.0);
}

TEST(BarrierProximal, DiagonalProduct) {
    const double a[3] = {1.0, 2.0, 3.0}, x[3] = {1.0, -1.0, 0.5};
    double y[3] = {1.0, 1.0, 1.0};
    // Computes y = alpha * a * x + beta * y by components, here with alpha 2 and beta 0.5: 2 * 2 *
    // (-1) + 0.5 = -3.5 for the second. All numbers are exact in binary, so the checks need no
    // tolerance.
    quarix::diagMatVec(nullptr, 3, a, x, y, 2.0, 0.5);
    EXPECT_EQ(y[0], 2.5);
    EXPECT_EQ(y[1], -3.5);
    EXPECT_EQ(y[2], 3.5);
    // beta 0 overwrites y, even where it held no number.
    double z[3] = {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0};
    // Multiplying by beta would not do here, since 0 times NaN is NaN; y must be assigned without
    // being read.
    quarix::diagMatVec(nullptr, 3, a, x, z, 1.0, 0.0);
    EXPECT_EQ(z[0], 1.0);
    EXPECT_EQ(z[1], -2.0);
    EXPECT_EQ(z[2], 1.5);
}

}  // namespace
