// Trust-region, penalty and restart updates of the active-set iteration on
// a fixed work state.
#include "activeset/as_step_fixture.h"

using astest::Iterate;
using astest::StepFixture;

namespace {

// Absolute slack for radii that come out of products such as 0.8 * 3 / 2. Values the tests expect
// to be stored or reset unchanged are compared with EXPECT_EQ instead.
constexpr double kTol = 1e-12;

// Four variables make sqrt(n) exactly 2, which keeps the expected radii after a restart or reset
// easy to work out. There are no rows and no Hessian, so the updates depend only on the fields
// that each test sets.
Iterate fourVariables() {
    Iterate it;
    it.n = 4;
    it.g = {0.0, 0.0, 0.0, 0.0};
    return it;
}

// The three radii that slqpUpdateTrustRegion writes through pointers, gathered so that a test can
// look at one of them.
struct Radii {
    double deltaLP, delta, deltaI;
};

// Runs one update with the outputs preloaded with the previous radii, so a radius that the update
// leaves unwritten reads back as its old value and not as garbage.
Radii update(StepFixture& f, const quarix::AsRadiusInput& in) {
    Radii r{in.prevDeltaLP, in.prevDelta, in.prevDeltaI};
    quarix::slqpUpdateTrustRegion(f.ctx(), in, &r.deltaLP, &r.delta, &r.deltaI);
    return r;
}

// Expected 2-norm radius after one step, where s is the step length and rho the ratio that grades
// the step.
TEST(TrustRegionUpdate, TwoNormRadius) {
    struct Case {
        const char* what;
        int accepted, sqp;
        double rho, s, prevDelta, expected;
    };
    // A rejected step gives half the smaller of s and the old radius: 4 and 10 give 2, 4 and 3
    // give 1.5. Accepted steps never shrink it here unless sqp is set: very good gives max(7s,
    // old), so s = 3 yields 21 or keeps 30; good gives max(2s, old); poor keeps the old one. An
    // SQP step takes 2s whatever rho and the old radius are, hence 100 drops to 6, and 2e308 would
    // overflow, so the result is held at DBL_MAX.
    const Case cases[] = {
        {"rejected", 0, 0, 0.95, 4.0, 10.0, 2.0},
        {"rejected, short radius", 0, 0, -1.0, 4.0, 3.0, 1.5},
        {"very good, smaller radius", 1, 0, 0.95, 3.0, 10.0, 21.0},
        {"very good, larger radius", 1, 0, 0.95, 3.0, 30.0, 30.0},
        {"good", 1, 0, 0.5, 3.0, 5.0, 6.0},
        {"good, larger radius", 1, 0, 0.5, 3.0, 7.0, 7.0},
        {"poor", 1, 0, 0.1, 3.0, 5.0, 5.0},
        {"SQP step, poor ratio", 1, 1, -1.0, 3.0, 100.0, 6.0},
        {"SQP step, huge", 1, 1, 0.5, 1e308, 1.0, DBL_MAX},
    };
    // A new context per case keeps the state of one update from leaking into the next.
    for (const Case& c : cases) {
        StepFixture f;
        f.build(fourVariables());
        f.w().sqpStep = c.sqp;
        quarix::AsRadiusInput in{};
        in.accepted = c.accepted;
        in.rho = c.rho;
        in.dNorm2 = c.s;
        // The same length serves for both norms, so these cases do not tell which norm is used;
        // only the 2-norm radius is checked.
        in.dNormInf = c.s;
        in.prevDelta = c.prevDelta;
        in.prevDeltaLP = 1.0;
        in.alpha = 1.0;
        EXPECT_DOUBLE_EQ(update(f, in).delta, c.expected) << c.what;
    }
}

// Expected LP box radius, which depends on the max-norm of the step, the Cauchy step norm and the
// step length alpha.
TEST(TrustRegionUpdate, LpBoxRadius) {
    struct Case {
        const char* what;
        int accepted, fixed;
        double dInf, cauchy, alpha, prevLP, expected;
    };
    // Rejected: half the step norm, at most the old radius and at least a tenth of it, so 4 gives
    // 2, 40 stays at 10 and 0.01 gives 1. Accepted: 1.2 times the larger of step and Cauchy norm,
    // so 2 and 3 give 3.6, with the same lower limit. Growth stops at 7 times the old radius (120
    // becomes 70). With alpha below 1 the box may not grow at all, unless the working set is
    // fixed.
    const Case cases[] = {
        {"rejected, tiny step: a tenth at most", 0, 0, 0.01, 0.0, 1.0, 10.0, 1.0},
        {"rejected", 0, 0, 4.0, 0.0, 1.0, 10.0, 2.0},
        {"rejected, step beyond the box", 0, 0, 40.0, 0.0, 1.0, 10.0, 10.0},
        {"accepted, full step", 1, 0, 2.0, 3.0, 1.0, 10.0, 3.6},
        {"accepted, full step far out", 1, 0, 100.0, 0.0, 1.0, 10.0, 70.0},
        {"accepted, shortened step", 1, 0, 100.0, 0.0, 0.5, 10.0, 10.0},
        {"accepted, shortened, fixed working set", 1, 1, 100.0, 0.0, 0.5, 10.0, 70.0},
        {"accepted, tiny step", 1, 0, 0.01, 0.0, 1.0, 10.0, 1.0},
    };
    for (const Case& c : cases) {
        StepFixture f;
        f.build(fourVariables());
        quarix::AsRadiusInput in{};
        in.accepted = c.accepted;
        in.fixedWorkingSet = c.fixed;
        in.rho = 0.5;
        in.dNorm2 = in.dNormInf = c.dInf;
        in.cauchyNorm = c.cauchy;
        in.alpha = c.alpha;
        in.prevDeltaLP = c.prevLP;
        in.prevDelta = 1.0;
        const Radii r = update(f, in);
        EXPECT_NEAR(r.deltaLP, c.expected, kTol) << c.what;
        // The lower limit of a tenth holds for accepted and rejected steps alike, so one update
        // cannot collapse the box.
        EXPECT_GE(r.deltaLP, 0.1 * c.prevLP) << c.what;
    }
}

// The integer radius follows the factors of the 2-norm radius (0.5, 7 and 2) but is rounded down
// to a whole number. A rejection may bring it to 0, while after an accepted step it is at least 1.
TEST(TrustRegionUpdate, IntegerRadiusStaysIntegral) {
    struct Case {
        const char* what;
        int accepted;
        double rho, dI, prevI, expected;
    };
    // For the good step, max(2 * 1.3, 2) = 2.6 rounds down to 2. For the poor one the old 0.4
    // would round down to 0 and is lifted to 1.
    const Case cases[] = {
        {"rejected", 0, 0.5, 3.0, 5.0, 1.0},       // floor(0.5 * 3)
        {"rejected, small", 0, 0.5, 1.0, 5.0, 0.0}, // floor(0.5)
        {"very good", 1, 0.95, 1.3, 2.0, 9.0},      // floor(9.1)
        {"good", 1, 0.5, 1.3, 2.0, 2.0},            // floor(2.6)
        {"poor, below one", 1, 0.1, 0.1, 0.4, 1.0}, // at least 1 after acceptance
    };
    for (const Case& c : cases) {
        StepFixture f;
        f.build(fourVariables());
        f.w().misqp = 1;
        f.w().sqpStep = 1;  // no 2s rule in the mixed-integer mode
        quarix::AsRadiusInput in{};
        in.accepted = c.accepted;
        in.rho = c.rho;
        // The other two norms differ widely from dI, so a radius built from the wrong norm would
        // show: half of 100 is 50, not the expected 1.
        in.dNorm2 = 100.0;
        in.dNormInf = 1.0;
        in.dIntNormInf = c.dI;
        in.prevDeltaI = c.prevI;
        in.prevDelta = 10.0;
        in.prevDeltaLP = 1.0;
        in.alpha = 1.0;
        const Radii r = update(f, in);
        EXPECT_EQ(r.deltaI, c.expected) << c.what;
        EXPECT_EQ(r.deltaI, std::floor(r.deltaI)) << c.what;
    }
}

// One penalty update per row; changed is the expected return value, and decreases the expected
// running count of reductions.
TEST(PenaltyUpdate, Cases) {
    struct Case {
        const char* what;
        int accepted, feasible, request, count;
        double nu;
        int changed;
        double expectedNu;
        int decreases;
    };
    // Multiplier-norm reference 1: a decrease gives 1.2 (1 + 1e-8).
    const double down = 1.2 * (1e-8 + 1.0);
    // A raise request multiplies nu by 10 up to the cap 1e20, so 5e19 ends at 1e20. Without a
    // request, nu falls to the reference value once the count reaches 5, but not after an accepted
    // step that is still infeasible.
    const Case cases[] = {
        {"raise capped", 0, 0, 1, 0, 5e19, 1, 1e20, 0},
        {"raise", 1, 0, 1, 0, 10.0, 1, 100.0, 0},
        {"rejected, count reached", 0, 0, 0, 5, 1e4, 1, down, 1},
        {"rejected, count short", 0, 0, 0, 4, 1e4, 0, 1e4, 0},
        {"accepted infeasible, count ignored", 1, 0, 0, 7, 1e4, 0, 1e4, 0},
        {"accepted feasible, count reached", 1, 1, 0, 5, 1e4, 1, down, 1},
        {"accepted feasible, nothing", 1, 1, 0, 2, 1e4, 0, 1e4, 0},
    };
    for (const Case& c : cases) {
        StepFixture f;
        f.build(fourVariables());
        QxAsWorkState& w = f.w();
        w.stepAccepted = c.accepted;
        w.feasible = c.feasible;
        w.penaltyRaiseRequest = c.request;
        w.largePenaltyCount = c.count;
        w.nu = c.nu;
        w.muNormRef = 1.0;
        EXPECT_EQ(quarix::slqpUpdatePenalty(f.ctx()), c.changed) << c.what;
        EXPECT_DOUBLE_EQ(w.nu, c.expectedNu) << c.what;
        EXPECT_EQ(w.penaltyDecreaseCount, c.decreases) << c.what;
        // The count starts over after every change of nu and also after an accepted infeasible
        // step, where nu itself stays the same.
        if (c.changed || (c.accepted && !c.feasible)) {
            EXPECT_EQ(w.largePenaltyCount, 0) << c.what;
        }
    }
}

// Sixty iterations would allow about twelve decreases at a count of five each, so a total of three
// shows that the limit on decreases ends them and not the length of the loop.
TEST(PenaltyUpdate, AtMostThreeDecreasesPerSolve) {
    StepFixture f;
    f.build(fourVariables());
    QxAsWorkState& w = f.w();
    w.muNormRef = 1.0;
    w.feasible = 1;
    int decreases = 0;
    for (int iter = 0; iter < 60; ++iter) {
        // The penalty steering keeps pushing nu up between iterations.
        if (w.nu < 1e4) w.nu = 1e4;
        // Keeps the penalty at the start of the iteration in step with nu, which the line above
        // may just have raised.
        w.nuIterStart = w.nu;
        w.xTrial[0] = 0.0;
        quarix::slqpAcceptStep(f.ctx(), nullptr, nullptr);
        decreases += quarix::slqpUpdatePenalty(f.ctx());
    }
    EXPECT_EQ(decreases, 3);
    EXPECT_EQ(w.penaltyDecreaseCount, 3);
}

TEST(Restart, ResetsPenaltyAndRadiiAndReports) {
    // Both output levels must reset the same state; only level 2 prints the restart message.
    for (int outlev : {1, 2}) {
        StepFixture f;
        f.build(fourVariables());
        QX_context* c = f.ctx();
        c->opt.outlev = outlev;
        c->opt.debug = quarix::kDebugProblem;
        c->opt.delta = 1.5;
        c->inUse.restarts = 3;
        c->inUse.initpenalty = 10.0;
        QxAsWorkState& w = f.w();
        w.nu = 1e6;
        w.penaltyRaiseRequest = 1;
        w.largePenaltyCount = 4;
        w.penaltyDecreaseCount = 2;
        w.itersSinceRestart = 17;
        // Empties the captured output first, so that the later comparison sees only what the
        // restart prints.
        f.api.take();
        quarix::slqpRestart(c);
        EXPECT_EQ(w.restartFlag, 1);
        EXPECT_EQ(w.restartCount, 1);
        EXPECT_EQ(w.itersSinceRestart, 0);
        EXPECT_EQ(w.nu, 10.0);
        EXPECT_EQ(w.nuIterStart, 10.0);
        EXPECT_NEAR(w.delta, 3.0, kTol);   // sqrt(4) * 1.5
        EXPECT_NEAR(w.deltaLP, 1.2, kTol); // 0.8 * 3 / 2
        EXPECT_EQ(w.penaltyRaiseRequest, 0);
        EXPECT_EQ(w.largePenaltyCount, 0);
        // The number of decreases survives a restart, unlike the other penalty counters, so
        // restarting does not grant new decreases.
        EXPECT_EQ(w.penaltyDecreaseCount, 2);
        const std::string out = f.api.take();
        EXPECT_EQ(out, outlev == 2 ? "Performing restart 1 of 3...\n" : "");
    }
}

TEST(Restart, OnInfeasibility) {
    struct Case {
        const char* what;
        int rc, crossover, restartsMade;
        double feasError;
        int nonlinear, convex;
        bool restarts;
    };
    // The first three rows restart, each with a different return code. Each later row breaks a
    // single condition of the first: for example two restarts made out of two allowed, or an error
    // of 1e-5 where 1e-2 is large enough.
    const Case cases[] = {
        {"all rules hold", QX_RC_INFEASIBLE, 0, 0, 1e-2, 1, 0, true},
        {"-201", QX_RC_INFEAS_XTOL, 0, 0, 1e-2, 1, 0, true},
        {"-202", QX_RC_INFEAS_NO_IMPROVE, 0, 1, 1e-2, 2, 0, true},
        {"optimal", 0, 0, 0, 1e-2, 1, 0, false},
        {"crossover", QX_RC_INFEASIBLE, 1, 0, 1e-2, 1, 0, false},
        {"no restarts left", QX_RC_INFEASIBLE, 0, 2, 1e-2, 1, 0, false},
        {"nearly feasible", QX_RC_INFEASIBLE, 0, 0, 1e-5, 1, 0, false},
        {"linear constraints", QX_RC_INFEASIBLE, 0, 0, 1e-2, 0, 0, false},
        {"known convex", QX_RC_INFEASIBLE, 0, 0, 1e-2, 1, 1, false},
    };
    for (const Case& c : cases) {
        StepFixture f;
        f.build(fourVariables());
        QX_context* ctx = f.ctx();
        ctx->inUse.restarts = 2;
        ctx->returnCode = c.rc;
        QxAsWorkState& w = f.w();
        w.crossover = c.crossover;
        w.restartCount = c.restartsMade;
        // Set beforehand so that the check below proves that a restart clears it and lets the
        // iteration go on.
        w.terminate = 1;
        quarix::AsRestartFacts facts{};
        facts.feasError = c.feasError;
        facts.nonlinearCons = c.nonlinear;
        facts.convexMark = c.convex;
        EXPECT_EQ(quarix::slqpRestartOnInfeasibility(ctx, facts), c.restarts) << c.what;
        if (c.restarts) {
            EXPECT_EQ(ctx->returnCode, 0) << c.what;
            EXPECT_EQ(ctx->solveStatus, 1) << c.what;
            EXPECT_EQ(w.terminate, 0) << c.what;
            EXPECT_EQ(w.restartCount, c.restartsMade + 1) << c.what;
        } else {
            EXPECT_EQ(ctx->returnCode, c.rc) << c.what;
            EXPECT_EQ(w.restartCount, c.restartsMade) << c.what;
        }
    }
}

TEST(Restart, Conditional) {
    struct Case {
        const char* what;
        int feasible, lpFeasible;
        double drop, deltaLP;
        int maxit, iters;
        bool restarts;
    };
    // An infeasible point restarts when the LP lowers the violation by only 1e-9 from 1, or when
    // its box is down to 1e-6. Otherwise restarts_maxit decides: 10 iterations of 10 are enough, 9
    // are not, and 0 turns this rule off even after 50.
    const Case cases[] = {
        {"stalled LP", 0, 0, 1e-9, 1.0, 0, 0, true},
        {"tiny LP box", 0, 0, 1.0, 1e-6, 0, 0, true},
        {"LP still reduces", 0, 0, 1.0, 1.0, 0, 0, false},
        {"LP feasible, no maxit", 0, 1, 1e-9, 1.0, 0, 50, false},
        {"restarts_maxit reached", 1, 0, 1e-9, 1.0, 10, 10, true},
        {"restarts_maxit not reached", 1, 0, 1e-9, 1.0, 10, 9, false},
    };
    for (const Case& c : cases) {
        StepFixture f;
        f.build(fourVariables());
        QX_context* ctx = f.ctx();
        ctx->inUse.restarts = 1;
        ctx->opt.restarts_maxit = c.maxit;
        QxAsWorkState& w = f.w();
        w.stepAccepted = 1;
        w.feasible = c.feasible;
        w.deltaLP = c.deltaLP;
        w.itersSinceRestart = c.iters;
        quarix::AsRestartFacts facts{};
        facts.feasError = 1.0;
        facts.nonlinearCons = 1;
        facts.lpLinFeasible = c.lpFeasible;
        facts.lpViolationDrop = c.drop;
        facts.lpViolationStart = 1.0;
        EXPECT_EQ(quarix::slqpConditionalRestart(ctx, facts), c.restarts) << c.what;
        // The one restart allowed is used up; the mixed-integer mode never restarts.
        EXPECT_FALSE(quarix::slqpConditionalRestart(ctx, facts) && c.restarts) << c.what;
    }
    // Five iterations exceed the limit of 1 and one restart is still available, yet the
    // mixed-integer mode must refuse.
    StepFixture f;
    f.build(fourVariables());
    f.ctx()->inUse.restarts = 1;
    f.ctx()->opt.restarts_maxit = 1;
    f.w().misqp = 1;
    f.w().stepAccepted = 1;
    f.w().feasible = 1;
    f.w().itersSinceRestart = 5;
    EXPECT_FALSE(quarix::slqpConditionalRestart(f.ctx(), quarix::AsRestartFacts{}));
}

// The reset scales the option by sqrt(4): 2 * 1.7 = 3.4. The integer radius becomes the whole
// number 3, its previous value is set to match, and the LP box gets 0.8 * 3.4 / 2 = 1.36.
TEST(TrustRegionReset, FromTheOptionDelta) {
    StepFixture f;
    f.build(fourVariables());
    f.ctx()->opt.delta = 1.7;
    quarix::slqpResetTrustRegion(f.ctx());
    EXPECT_NEAR(f.w().delta, 3.4, kTol);
    EXPECT_EQ(f.w().deltaI, 3.0);
    EXPECT_EQ(f.w().prevDeltaI, 3.0);
    EXPECT_NEAR(f.w().deltaLP, 0.8 * 3.4 / 2.0, kTol);
}

}  // namespace
