// Fraction-to-the-boundary step lengths on small barrier forms laid out by
// hand; the expected step lengths are the ratios worked out in the comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bar_rules_fixture.h"
#include "barrier/barrier_internal.h"

using qxtest::BarLayoutSpec;
using qxtest::BarRulesContext;

namespace {

constexpr double kTol = 1e-15;

// Two variables and a norm auxiliary variable; rows [eq, ineq, aux, fixed,
// bound0, bound1]; primal [x0, x1, y, s_ineq, s_b0, s_b1].
BarLayoutSpec slackLayout() {
    BarLayoutSpec s;
    s.n = 2;
    s.nNormAux = 1;
    s.nEq = 1;
    s.nIneq = 1;
    s.nFixed = 1;
    s.nBounds = 2;
    return s;
}

struct Lengths {
    double alphaMin = -1, alphaP = -1, alphaD = -1;
};

Lengths run(BarRulesContext& t, double tau, bool fractions = false) {
    Lengths l;
    quarix::barrierStepLengths(t.ctx, t.x.data(), t.d.data(), t.lambda.data(), t.dLambda.data(), &l.alphaMin, tau,
                               &l.alphaP, &l.alphaD, fractions ? t.slackFraction.data() : nullptr);
    return l;
}

// An interior point: all slacks and pair multipliers positive. Rows and
// variables that are not pairs get steps that would limit if they counted.
void interiorPoint(BarRulesContext& t) {
    t.x[t.ineqSlack(0)] = 1.0;
    t.x[t.boundSlack(0)] = 2.0;
    t.x[t.boundSlack(1)] = 3.0;
    t.lambda[t.ineqRow(0)] = 1.0;
    t.lambda[t.boundRow(0)] = 1.0;
    t.lambda[t.boundRow(1)] = 1.0;
    t.d[0] = -50.0;
    t.d[1] = 70.0;
    t.d[2] = -10.0;
    t.dLambda[0] = -100.0;  // equality row
    t.dLambda[2] = -100.0;  // auxiliary row
    t.dLambda[3] = -100.0;  // fixed-variable row
    t.bar().direct.alphaMin = t.bar().direct.alphaP = t.bar().direct.alphaD = 1.0;
}

}  // namespace

TEST(BarrierStepLengths, NonNegativeDirectionTakesTheFullStep) {
    BarRulesContext t(slackLayout());
    interiorPoint(t);
    t.d[t.ineqSlack(0)] = 0.0;
    t.d[t.boundSlack(0)] = 5.0;
    t.dLambda[t.boundRow(1)] = 3.0;
    const Lengths l = run(t, 0.995, true);
    EXPECT_EQ(l.alphaP, 1.0);
    EXPECT_EQ(l.alphaD, 1.0);
    EXPECT_EQ(l.alphaMin, 1.0);
    for (double f : t.slackFraction) EXPECT_EQ(f, 1.0);
    EXPECT_EQ(t.bar().direct.alphaP, 1.0);
    EXPECT_EQ(t.bar().direct.alphaMin, 1.0);
}

TEST(BarrierStepLengths, SlackComponentsLimitThePrimalStep) {
    BarRulesContext t(slackLayout());
    interiorPoint(t);
    // Relative steps: -0.5 gives 0.995/0.5 = 1.99 (no limit), -2 gives 0.4975.
    t.d[t.ineqSlack(0)] = -0.5;
    t.d[t.boundSlack(1)] = -2.0;
    const Lengths l = run(t, 0.995, true);
    EXPECT_NEAR(l.alphaP, 0.4975, kTol);
    EXPECT_EQ(l.alphaD, 1.0);
    EXPECT_NEAR(l.alphaMin, 0.4975, kTol);
    EXPECT_EQ(t.slackFraction[0], 1.0);
    EXPECT_EQ(t.slackFraction[1], 1.0);
    EXPECT_NEAR(t.slackFraction[2], 0.4975, kTol);
    // Without a fraction array nothing is written there.
    t.slackFraction.assign(3, -7.0);
    run(t, 0.995, false);
    for (double f : t.slackFraction) EXPECT_EQ(f, -7.0);
}

// The primal limit is taken from the smallest slack step and a fraction is
// 1 unless the step lies below -tau: both leave, bit for bit, what the
// slack-by-slack ratios -tau / ds leave, over steps around -tau and at the
// ends of the range, each on every slack.
TEST(BarrierStepLengths, PrimalLimitAndFractionsMatchTheRatiosOfEachSlack) {
    BarRulesContext t(slackLayout());
    interiorPoint(t);
    const int32_t slacks[] = {t.ineqSlack(0), t.boundSlack(0), t.boundSlack(1)};
    for (const double tau : {1.0, 0.995, 1.0 - 1e-9}) {
        const double steps[] = {-tau, std::nextafter(-tau, 0.0), std::nextafter(-tau, -2.0), -0.5, -3.0, -1e-300,
                                -1e300, -0.0, 2.0};
        for (const double a : steps)
            for (const double b : steps)
                for (const double c : steps) {
                    const double ds[] = {a, b, c};
                    double alphaP = 1.0;
                    for (int k = 0; k < 3; ++k) {
                        t.d[slacks[k]] = ds[k];
                        if (ds[k] < 0.0) alphaP = std::min(alphaP, -tau / ds[k]);
                    }
                    const Lengths l = run(t, tau, true);
                    EXPECT_EQ(l.alphaP, alphaP);
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(t.slackFraction[k], ds[k] < 0.0 ? std::min(1.0, -tau / ds[k]) : 1.0);
                }
    }
}

TEST(BarrierStepLengths, PairMultipliersLimitTheDualStep) {
    BarRulesContext t(slackLayout());
    interiorPoint(t);
    // Bound row 1: lambda 0.1, step -1: 0.995 * 0.1 = 0.0995. Inequality row:
    // lambda 1, step -0.5: 1.99, no limit.
    t.lambda[t.boundRow(1)] = 0.1;
    t.dLambda[t.boundRow(1)] = -1.0;
    t.dLambda[t.ineqRow(0)] = -0.5;
    const Lengths l = run(t, 0.995);
    EXPECT_EQ(l.alphaP, 1.0);
    EXPECT_NEAR(l.alphaD, 0.0995, kTol);
    EXPECT_NEAR(l.alphaMin, 0.0995, kTol);
    // The recorded fields are not the outputs here: only bounds lower them.
    EXPECT_EQ(t.bar().direct.alphaP, 1.0);
    EXPECT_EQ(t.bar().direct.alphaMin, 1.0);
}

TEST(BarrierStepLengths, FractionOneReachesTheBoundaryExactly) {
    BarRulesContext t(slackLayout());
    interiorPoint(t);
    t.bar().muRule.tau = 0.995;  // the iteration's value is not used for slacks
    t.d[t.boundSlack(0)] = -4.0;
    t.dLambda[t.ineqRow(0)] = -2.0;
    const Lengths l = run(t, 1.0);
    EXPECT_EQ(l.alphaP, 0.25);
    EXPECT_EQ(l.alphaD, 0.5);
    EXPECT_EQ(t.x[t.boundSlack(0)] * (1.0 + l.alphaP * t.d[t.boundSlack(0)]), 0.0);
    EXPECT_EQ(t.lambda[t.ineqRow(0)] + l.alphaD * t.dLambda[t.ineqRow(0)], 0.0);
}

TEST(BarrierStepLengths, PointOnOrPastTheBoundaryGivesAZeroStepNotANegativeOne) {
    BarRulesContext t(slackLayout());
    interiorPoint(t);
    t.lambda[t.boundRow(0)] = -0.1;  // already outside
    t.dLambda[t.boundRow(0)] = -1.0;
    const Lengths l = run(t, 0.995);
    EXPECT_EQ(l.alphaD, 0.0);
    EXPECT_EQ(l.alphaMin, 0.0);
    t.lambda[t.boundRow(0)] = 0.0;   // on the boundary
    EXPECT_EQ(run(t, 0.995).alphaD, 0.0);
}

// ---- Bound limit -----------------------------------------------------------

// Variables: x0, x1 problem variables, e2 elastic, r3 relaxation; one
// inequality slack so that the slack part is not empty.
struct BoundCase {
    const char* name;
    int32_t var;          // variable that moves
    double x, lo, up, d;
    int32_t honor;        // its honour-bounds flag (problem variables)
    int32_t feasWanted, feasModeOn, hasElastic;
    double expected;      // limit of the recorded primal step
};

TEST(BarrierStepLengths, BoundsOfGuardedVariablesLowerTheRecordedPrimalStep) {
    const double inf = 1e20;  // bndrange
    const BoundCase cases[] = {
        // 0.995 * (1 - 0) / 2 and 0.995 * (3 - 1) / 4.
        {"lower", 0, 1.0, 0.0, inf, -2.0, 1, 0, 0, 0, 0.4975},
        {"upper", 1, 1.0, -inf, 3.0, 4.0, 1, 0, 0, 0, 0.4975},
        {"farStepNoLimit", 0, 1.0, 0.0, inf, -0.5, 1, 0, 0, 0, 1.0},
        {"lowerAtRangeAbsent", 0, 1.0, -inf, inf, -2.0, 1, 0, 0, 0, 1.0},
        {"upperAtRangeAbsent", 0, 1.0, 0.0, inf, 4.0, 1, 0, 0, 0, 1.0},
        {"lowerBeyondRangeAbsent", 0, 1.0, -2e20, inf, -2.0, 1, 0, 0, 0, 1.0},
        {"notHonoured", 0, 1.0, 0.0, 3.0, -2.0, 0, 0, 0, 0, 1.0},
        {"honourFlagTwo", 0, 1.0, 0.0, 3.0, -2.0, 2, 0, 0, 0, 1.0},
        {"feasibleModeGuardsAll", 0, 1.0, 0.0, 3.0, -2.0, 0, 1, 1, 0, 0.4975},
        {"feasibleModeWantedOnly", 0, 1.0, 0.0, 3.0, -2.0, 0, 1, 0, 0, 1.0},
        {"feasibleModeOnOnly", 0, 1.0, 0.0, 3.0, -2.0, 0, 0, 1, 0, 1.0},
        // Elastic variables are always guarded when present.
        {"elastic", 2, 0.5, 0.0, inf, -1.0, 0, 0, 0, 1, 0.4975},
        {"elasticFlagOff", 2, 0.5, 0.0, inf, -1.0, 0, 0, 0, 0, 1.0},
        {"relaxationNever", 3, 0.5, -1.0, 1.0, -6.0, 0, 1, 1, 1, 1.0},
        {"zeroStep", 0, 0.0, 0.0, 0.0, 0.0, 1, 0, 0, 0, 1.0},
        // A guarded variable already below its bound: 0, not a negative step.
        {"alreadyOutside", 0, -1.0, 0.0, inf, -1.0, 1, 0, 0, 0, 0.0},
    };
    for (const BoundCase& bc : cases) {
        SCOPED_TRACE(bc.name);
        BarLayoutSpec s;
        s.n = 2;
        s.nExtraVars = 2;
        s.nIneq = 1;
        BarRulesContext t(s);
        QxBarrierFields& b = t.bar();
        b.form.firstRelaxVar = 3;  // e2 elastic, r3 relaxation
        t.ctx->opt.bndrange = inf;
        t.x[t.ineqSlack(0)] = 1.0;
        t.lambda[t.ineqRow(0)] = 1.0;
        t.x[bc.var] = bc.x;
        t.xLo[bc.var] = bc.lo;
        t.xUp[bc.var] = bc.up;
        t.d[bc.var] = bc.d;
        if (bc.var < 2) t.honor[bc.var] = bc.honor;
        b.modes.feasWanted = bc.feasWanted;
        b.modes.feasModeOn = bc.feasModeOn;
        b.modes.hasElastic = bc.hasElastic;
        b.direct.alphaMin = b.direct.alphaP = b.direct.alphaD = 1.0;
        const Lengths l = run(t, 0.995);
        // The caller's own outputs keep the unlimited value.
        EXPECT_EQ(l.alphaP, 1.0);
        EXPECT_EQ(l.alphaMin, 1.0);
        EXPECT_NEAR(b.direct.alphaP, bc.expected, kTol);
        EXPECT_NEAR(b.direct.alphaMin, bc.expected, kTol);
        EXPECT_EQ(b.direct.alphaD, 1.0);
    }
}

TEST(BarrierStepLengths, EveryVariableWithFlagOneAndNoOtherIsGuarded) {
    // The flags are searched by their bytes: flags 1 next to each other, at
    // the ends and among flags with a byte 1 in another place (256, 257,
    // 65536, 1 << 24) or none (2, -1). One variable at a time moves towards
    // its bound; only a flag of exactly 1 limits the recorded step.
    const std::vector<int32_t> flags = {1, 0, 0, 256, 1, 1, 0, 257, 0, 0, 0, 65536, 1, 2, 16777216, 0, 0, 0,
                                        0, 0, 0,   0, 0, 0, 0, 0,   -1, 0, 0, 0,     0, 0, 1, 0, 256, 0, 1};
    BarLayoutSpec s;
    s.n = static_cast<int32_t>(flags.size());
    s.nIneq = 1;
    for (int32_t k = 0; k < s.n; ++k) {
        SCOPED_TRACE(k);
        BarRulesContext t(s);
        QxBarrierFields& b = t.bar();
        t.ctx->opt.bndrange = 1e20;
        t.x[t.ineqSlack(0)] = 1.0;
        t.lambda[t.ineqRow(0)] = 1.0;
        std::copy(flags.begin(), flags.end(), t.honor.begin());
        for (int32_t j = 0; j < s.n; ++j) t.xLo[j] = 0.0;
        for (int32_t j = 0; j < s.n; ++j) t.x[j] = 1.0;
        t.d[k] = -2.0;  // 0.995 * 1 / 2
        b.direct.alphaMin = b.direct.alphaP = b.direct.alphaD = 1.0;
        run(t, 0.995);
        EXPECT_EQ(b.direct.alphaP, flags[static_cast<size_t>(k)] == 1 ? 0.995 / 2.0 : 1.0);
    }
}

TEST(BarrierStepLengths, OutputsThatAreTheRecordedFieldsGetTheBoundLimit) {
    BarRulesContext t(slackLayout());
    interiorPoint(t);
    QxBarrierFields& b = t.bar();
    t.ctx->opt.bndrange = 1e20;
    // Slack limit 0.995/1.99 = 0.5; bound limit 0.995 * 1 / 2 = 0.4975.
    t.d[t.ineqSlack(0)] = -1.99;
    t.d[0] = -2.0;
    t.x[0] = 1.0;
    t.xLo[0] = 0.0;
    t.honor[0] = 1;
    t.d[1] = 0.0;
    t.dLambda[t.boundRow(0)] = -2.0;  // dual limit 0.995 * 1 / 2
    b.direct.alphaMin = b.direct.alphaP = b.direct.alphaD = 0.0;  // overwritten by the outputs
    quarix::barrierStepLengths(t.ctx, t.x.data(), t.d.data(), t.lambda.data(), t.dLambda.data(), &b.direct.alphaMin,
                               0.995, &b.direct.alphaP, &b.direct.alphaD, b.direct.slackStepFraction);
    EXPECT_NEAR(b.direct.alphaP, 0.4975, kTol);
    EXPECT_NEAR(b.direct.alphaMin, 0.4975, kTol);
    EXPECT_NEAR(b.direct.alphaD, 0.4975, kTol);  // its own limit, not the bound's
    EXPECT_NEAR(t.slackFraction[0], 0.5, kTol);
    // A later call with unlimited outputs elsewhere can still lower them.
    t.d[0] = -4.0;
    Lengths l;
    quarix::barrierStepLengths(t.ctx, t.x.data(), t.d.data(), t.lambda.data(), t.dLambda.data(), &l.alphaMin, 0.995,
                               &l.alphaP, &l.alphaD, nullptr);
    EXPECT_NEAR(b.direct.alphaP, 0.995 / 4, kTol);
    EXPECT_NEAR(b.direct.alphaMin, 0.995 / 4, kTol);
    EXPECT_NEAR(l.alphaP, 0.5, kTol);
}

TEST(BarrierStepLengths, BoundLimitReadsTheCurrentIterate) {
    BarLayoutSpec s;
    s.n = 1;
    BarRulesContext t(s);
    QxBarrierFields& b = t.bar();
    t.ctx->opt.bndrange = 1e20;
    t.honor[0] = 1;
    t.x[0] = 1.0;
    t.xLo[0] = 0.0;
    t.d[0] = -2.0;
    b.direct.alphaMin = b.direct.alphaP = 1.0;
    // The point handed in is another one; the distance is taken at x.
    std::vector<double> other = {0.2};
    Lengths l;
    quarix::barrierStepLengths(t.ctx, other.data(), t.d.data(), t.lambda.data(), t.dLambda.data(), &l.alphaMin, 0.995,
                               &l.alphaP, &l.alphaD, nullptr);
    EXPECT_NEAR(b.direct.alphaP, 0.4975, kTol);
}

TEST(BarrierStepLengths, NoSlacksAndNoConesStillApplyTheBoundLimit) {
    BarLayoutSpec s;
    s.n = 2;
    s.nEq = 1;
    BarRulesContext t(s);
    QxBarrierFields& b = t.bar();
    t.ctx->opt.bndrange = 1e20;
    t.honor[1] = 1;
    t.x[1] = 2.0;
    t.xUp[1] = 2.5;
    t.d[1] = 1.0;               // 0.995 * 0.5 / 1
    t.dLambda[0] = -5.0;        // equality multiplier: no limit
    b.direct.alphaMin = b.direct.alphaP = b.direct.alphaD = 1.0;
    const Lengths l = run(t, 0.995);
    EXPECT_EQ(l.alphaP, 1.0);
    EXPECT_EQ(l.alphaD, 1.0);
    EXPECT_EQ(l.alphaMin, 1.0);
    EXPECT_NEAR(b.direct.alphaP, 0.4975, kTol);
    EXPECT_NEAR(b.direct.alphaMin, 0.4975, kTol);
    EXPECT_EQ(b.direct.alphaD, 1.0);
}

TEST(BarrierStepLengths, ConeBlocksLimitBothStepsWithTheIterationsTau) {
    // Primal block e = (1, 0) moving by (-2, 0): the boundary lies at 1/2,
    // cut by the iteration's tau (0.995) even though the call passes 1.
    // Dual block (1, 0, 0) moving by (0, 0, 4): boundary at 1/4.
    BarLayoutSpec s;
    s.n = 1;
    s.coneSizes = {2, 3};
    BarRulesContext t(s);
    t.x[t.conePrimal(0)] = 1.0;
    t.x[t.conePrimal(1)] = 1.0;
    t.d[t.conePrimal(0)] = -2.0;
    t.lambda[t.coneRow(0)] = 1.0;
    t.lambda[t.coneRow(1)] = 1.0;
    t.dLambda[t.coneRow(1) + 2] = 4.0;
    const Lengths l = run(t, 1.0);
    EXPECT_NEAR(l.alphaP, 0.4975, kTol);
    EXPECT_NEAR(l.alphaD, 0.995 / 4.0, kTol);
    EXPECT_NEAR(l.alphaMin, 0.995 / 4.0, kTol);
}
