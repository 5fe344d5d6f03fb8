// Correctors and the centring search of the direct step: the corrector
// right-hand sides by rule (hand-computed), the quality of a trial step, and
// the combined directions the predictor-corrector and quality rules leave,
// against dense solves of the Newton system.
#include <cmath>
#include <regex>

#include "bar_direct_step_fixture.h"
#include "barrier/barrier_internal.h"

using namespace quarix;
using bartest::DirectStepTest;
using bartest::FormShape;
using bartest::relErr;

namespace {

const FormShape kBounded = {5, 0, 2, 0, 3, 23u};

// One variable, an inequality slack (row 0) and a bound slack (row 1).
struct TinyForm {
    QX_context* ctx = QXL_new();
    std::vector<double> x{5.0, 2.0, 0.5}, lambda{3.0, 0.4}, d{1.0, -0.5, 0.2}, dl{0.1, -0.2}, rhs;
    TinyForm() {
        QxBarrierFields& b = ctx->bar;
        b.form.nVars = 1;
        b.form.nIneq = 1;
        b.form.nBounds = 1;
        b.form.nCons = 1;
        b.form.nSlacks = 2;
        b.form.nPrimal = 3;
        b.form.nRows = 2;
        rhs.assign(5, 99.0);
    }
    ~TinyForm() { QXL_free(&ctx); }
    int32_t run(int32_t index, int32_t forced, int32_t rule, double mu) {
        int32_t stop = -1;
        rhs2ndsystem(ctx, index, forced, 1, 1, 3, 2, 2, 0, 0, x.data(), lambda.data(), d.data(), dl.data(), rhs.data(),
                     rule, mu, 0.4, 0.6, &stop);
        return stop;
    }
};

}  // namespace

TEST(DirectStepRhs, CorrectorRightHandSidesByRule) {
    // First corrector: w = dl*s*d = -0.1 and -0.02. Higher order, with
    // gammaP 0.9 and gammaD 1: w = (l + dl)*s*(1 + 0.9 d) = 3.41 and 0.118.
    struct Case {
        int32_t index, forced, rule;
        double mu;
        double s0, s1;
        int32_t stop;
    };
    const Case cases[] = {
        {1, 0, 1, 0.5, 0.5, 0.5, 0},        // monotone: no products
        {1, 0, 2, 0.5, 0.0, 0.0, 0},        // adaptive: nothing to correct
        {1, 0, 3, 0.5, 0.5, 0.5, 0},        // probing: the target
        {1, 0, 4, 0.5, 0.524, 0.5048, 0},   // damped: mu - 0.24 w
        {1, 0, 5, 0.5, 0.6, 0.52, 0},       // full: mu - w
        {1, 0, 6, 0.5, 0.5, 0.5, 0},        // quality: the target
        {2, 0, 5, 0.5, 0.0, 0.0, 1},        // both products within [0.05, 5]
        {2, 0, 5, 0.2, -1.41, 0.0, 0},      // 3.41 above 2
        {2, 0, 5, 2.0, 0.0, 0.082, 0},      // 0.118 below 0.2
        {1, 1, 1, 0.5, 0.0, 0.0, 1},        // forced: higher order with products
        {2, 0, 1, 0.5, 0.05, 0.05, 0},      // monotone higher order: no products, 0 below 0.05
        {2, 0, 3, 0.5, 0.5, 0.5, 0},        // probing never stops
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "index " << cs.index << " forced " << cs.forced << " rule " << cs.rule
                                        << " mu " << cs.mu);
        TinyForm t;
        EXPECT_EQ(t.run(cs.index, cs.forced, cs.rule, cs.mu), cs.stop);
        EXPECT_EQ(t.rhs[0], 0.0);
        EXPECT_NEAR(t.rhs[1], cs.s0, 1e-12);
        EXPECT_NEAR(t.rhs[2], cs.s1, 1e-12);
        EXPECT_EQ(t.rhs[3], 0.0);
        EXPECT_EQ(t.rhs[4], 0.0);
    }
}

TEST(DirectStepQuality, QualityOfATrialStep) {
    QX_context* ctx = QXL_new();
    QxBarrierFields& b = ctx->bar;
    std::vector<double> x{1.0, 2.0}, lambda{3.0}, d{0.5, -0.25}, dl{-1.0}, xt(2), lt(1);
    b.form.nVars = 1;
    b.form.nIneq = 1;
    b.form.nCons = 1;
    b.form.nSlacks = 1;
    b.form.nPrimal = 2;
    b.form.nRows = 1;
    b.it.x = x.data();
    b.it.lambda = lambda.data();
    b.it.d = d.data();
    b.it.dLambda = dl.data();
    b.it.xTrial = xt.data();
    b.it.lambdaTrial = lt.data();
    b.it.feasError = 0.1;
    b.meas.statErr = 0.2;
    b.meas.feasScale = 2.0;
    b.meas.optimalityScale = 4.0;
    double pinf = 0, dinf = 0, compl_ = 0, cen = 0;
    // Trial slack 2 - 0.8*2*0.25 = 1.6, multiplier 2.5: complementarity 4.
    const double q = barrierQualityFunction(ctx, 0, &pinf, &dinf, &compl_, 0.8, 0.5, &cen);
    EXPECT_NEAR(pinf, 0.02, 1e-15);
    EXPECT_NEAR(dinf, 0.1, 1e-15);
    EXPECT_NEAR(compl_, 4.0, 1e-14);
    EXPECT_NEAR(cen, 1.0, 1e-15);
    EXPECT_NEAR(q, 0.0001 + 0.000625 + 1.0, 1e-13);
    EXPECT_DOUBLE_EQ(barrierQualityFunction(ctx, 1, &pinf, &dinf, &compl_, 0.8, 0.5, &cen), 0.5);
    b.it.x = b.it.lambda = b.it.d = b.it.dLambda = b.it.xTrial = b.it.lambdaTrial = nullptr;
    QXL_free(&ctx);
}

namespace {

// Step lengths to the boundary of (dx, dl) with fraction tau, from the
// slacks and their rows' multipliers.
void stepLengths(const DirectStepTest& t, const std::vector<double>& dx, const std::vector<double>& dl, double tau,
                 double* aP, double* aD) {
    const QxBarrierFields& b = t.ctx->bar;
    *aP = *aD = 1.0;
    for (int32_t s = 0; s < b.form.nSlacks; ++s) {
        const int32_t row = s < b.form.nIneq ? b.form.nEq + s : t.firstBoundRow() + (s - b.form.nIneq);
        const double ds = dx[static_cast<size_t>(b.form.nVars + s)], dls = dl[static_cast<size_t>(row)];
        if (ds < 0.0) *aP = std::min(*aP, -tau / ds);
        if (dls < 0.0) *aD = std::min(*aD, -tau * t.lambda[static_cast<size_t>(row)] / dls);
    }
}

// Slack part s of a centring or corrector right-hand side.
std::vector<double> slackRhs(const DirectStepTest& t, const std::vector<double>& s) {
    const QxBarrierFields& b = t.ctx->bar;
    std::vector<double> r(static_cast<size_t>(b.form.nPrimal + b.form.nRows), 0.0);
    for (int32_t k = 0; k < b.form.nSlacks; ++k) r[static_cast<size_t>(b.form.nVars + k)] = s[static_cast<size_t>(k)];
    return r;
}

}  // namespace

// Full predictor-corrector rule with one corrector: the step is the affine
// predictor plus the corrector for mu_dyn - ds*dl, and mu becomes mu_dyn.
TEST_F(DirectStepTest, OneCorrectorIsAddedToTheAffinePredictor) {
    setUpStep(kBounded, 1);
    openDebug();
    QxBarrierFields& b = ctx->bar;
    ctx->inUse.bar_murule = 5;
    ctx->opt.bar_murule = 5;
    ctx->inUse.bar_maxcorrectors = 1;
    ctx->opt.bar_maxcorrectors = 1;
    const std::vector<double> gradPhi0 = gradPhi;
    ASSERT_EQ(step(), 0) << out;
    // The end of a predictor-corrector step refreshes gradPhi for the new mu.
    std::copy(gradPhi0.begin(), gradPhi0.end(), gradPhi.begin());
    ASSERT_EQ(b.loop.stepAccepted, 1);
    EXPECT_EQ(b.direct.mpcActive, 1);
    EXPECT_EQ(b.ls.correctorCount, 1);
    const double muDyn = b.muRule.mu;  // the accepted step's target
    EXPECT_GT(muDyn, 0.0);
    EXPECT_DOUBLE_EQ(b.muRule.muTol, muDyn);
    EXPECT_DOUBLE_EQ(b.muRule.tau, fractionToBoundary(ctx, muDyn));

    const bartest::Dense k = newtonMatrix();
    std::vector<double> pred, predL, corr, corrL;
    denseDirection(k, newtonRhs(true), &pred, &predL);
    std::vector<double> w(static_cast<size_t>(b.form.nSlacks));
    for (int32_t s = 0; s < b.form.nSlacks; ++s) {
        const int32_t row = s < b.form.nIneq ? b.form.nEq + s : firstBoundRow() + (s - b.form.nIneq);
        const size_t i = static_cast<size_t>(b.form.nVars + s);
        w[static_cast<size_t>(s)] = muDyn - predL[static_cast<size_t>(row)] * x[i] * pred[i];
    }
    denseDirection(k, slackRhs(*this, w), &corr, &corrL);
    std::vector<double> comb(pred), combL(predL);
    for (size_t j = 0; j < comb.size(); ++j) comb[j] += corr[j];
    for (size_t i = 0; i < combL.size(); ++i) combL[i] += corrL[i];
    double aP, aD;
    stepLengths(*this, comb, combL, fractionToBoundary(ctx, muDyn), &aP, &aD);
    EXPECT_NEAR(b.direct.alphaP, aP, 1e-10);
    EXPECT_NEAR(b.direct.alphaD, aD, 1e-10);
    std::vector<double> got(d), gotL(dLambda);
    for (double& v : got) v /= b.direct.alphaP;
    for (double& v : gotL) v /= b.direct.alphaD;
    EXPECT_LT(relErr(got, comb), 1e-9);
    EXPECT_LT(relErr(gotL, combL), 1e-9);

    // The corrector's debug row: iteration, mu, target, the affine step
    // lengths and four norms, then the step part.
    const std::string text = debugText(kDebugDirectFile);
    EXPECT_TRUE(std::regex_search(text, std::regex("\n     1( [ 0-9.e+-]{9}){8} \\|( [ 0-9.e+-]{9}){4} TRY_")))
        << text;
}

// A second corrector is kept only when it lengthens the step to the
// boundary by 1 %, or (ending the loop) when it keeps at least 90 % of it.
TEST_F(DirectStepTest, HigherOrderCorrectorsFollowTheStepLengthTest) {
    for (unsigned seed : {3u, 5u, 8u, 13u}) {
        SCOPED_TRACE(seed);
        setUpStep(kBounded, 1, seed);
        QxBarrierFields& b = ctx->bar;
        ctx->inUse.bar_murule = ctx->opt.bar_murule = 5;
        ctx->inUse.bar_maxcorrectors = ctx->opt.bar_maxcorrectors = 2;
        b.muRule.muPrev = 0.1;
        const std::vector<double> gradPhi0 = gradPhi;
    ASSERT_EQ(step(), 0) << out;
    // The end of a predictor-corrector step refreshes gradPhi for the new mu.
    std::copy(gradPhi0.begin(), gradPhi0.end(), gradPhi.begin());
        ASSERT_EQ(b.direct.mpcActive, 1);
        const bartest::Dense k = newtonMatrix();
        std::vector<double> pred, predL;
        denseDirection(k, newtonRhs(true), &pred, &predL);
        // The result is a combination pred + c1 (+ c2); what the second
        // corrector changes is in the direction of a solve with a slack-only
        // right-hand side, so the row part of K*(d - pred) is 0 either way.
        std::vector<double> got(d);
        for (double& v : got) v /= b.direct.alphaP;
        std::vector<double> diff(got.size() + dLambda.size(), 0.0);
        for (size_t j = 0; j < got.size(); ++j) diff[j] = got[j] - pred[j];
        for (size_t i = 0; i < dLambda.size(); ++i) diff[got.size() + i] = -(dLambda[i] / b.direct.alphaD - predL[i]);
        for (size_t r = 0; r < k.size(); ++r) {
            const bool slackRow = r >= static_cast<size_t>(b.form.nVars) && r < static_cast<size_t>(b.form.nPrimal);
            double v = 0.0;
            for (size_t j = 0; j < k.size(); ++j) v += k[r][j] * diff[j];
            if (!slackRow) {
                EXPECT_NEAR(v, 0.0, 1e-9) << "row " << r;
            }
        }
        EXPECT_GE(b.ls.correctorCount, 1);
        EXPECT_LE(b.ls.correctorCount, 2);
        freeKKTStructure(ctx);
    }
}

// Quality rule: the step is dPred + sigma dCen, dCen the solve for the
// average complementarity on every slack, with mu = sigma * average.
TEST_F(DirectStepTest, CentringSearchCombinesPredictorAndCentringDirection) {
    setUpStep(kBounded, 1);
    openDebug();
    QxBarrierFields& b = ctx->bar;
    ctx->inUse.bar_murule = ctx->opt.bar_murule = 6;
    b.meas.feasScale = b.meas.optimalityScale = 1.0;
    b.it.feasError = 0.05;
    b.meas.statErr = 0.05;
    double smallest = 0, largest = 0, avg = 0;
    complementarityStats(ctx, b.it.x, b.it.lambda, &smallest, &largest, &avg, nullptr);
    const std::vector<double> gradPhi0 = gradPhi;
    ASSERT_EQ(step(), 0) << out;
    // The end of a predictor-corrector step refreshes gradPhi for the new mu.
    std::copy(gradPhi0.begin(), gradPhi0.end(), gradPhi.begin());
    ASSERT_EQ(b.loop.stepAccepted, 1);
    const double sigma = b.muRule.mu / avg;
    EXPECT_GE(sigma, 1e-8);
    EXPECT_LE(sigma, 1000.0);
    EXPECT_GT(b.direct.sigmaMinPrev, 0.0);
    EXPECT_DOUBLE_EQ(b.muRule.tau, fractionToBoundary(ctx, b.muRule.mu));

    const bartest::Dense k = newtonMatrix();
    std::vector<double> pred, predL, cen, cenL;
    denseDirection(k, newtonRhs(true), &pred, &predL);
    denseDirection(k, slackRhs(*this, std::vector<double>(static_cast<size_t>(b.form.nSlacks), avg)), &cen, &cenL);
    std::vector<double> want(pred), wantL(predL);
    for (size_t j = 0; j < want.size(); ++j) want[j] += sigma * cen[j];
    for (size_t i = 0; i < wantL.size(); ++i) wantL[i] += sigma * cenL[i];
    // The probes' lengths use the tau in force before the search.
    double aP, aD;
    stepLengths(*this, want, wantL, 0.995, &aP, &aD);
    EXPECT_NEAR(b.direct.alphaP, aP, 1e-10);
    EXPECT_NEAR(b.direct.alphaD, aD, 1e-10);
    std::vector<double> got(d), gotL(dLambda);
    for (double& v : got) v /= b.direct.alphaP;
    for (double& v : gotL) v /= b.direct.alphaD;
    EXPECT_LT(relErr(got, want), 1e-9);
    EXPECT_LT(relErr(gotL, wantL), 1e-9);
    // The search row has its own prefix and no corrector columns.
    EXPECT_NE(debugText(kDebugDirectFile).find("     1 \t\t\t\t\t\t\t\t\t\t      |"), std::string::npos)
        << debugText(kDebugDirectFile);
}

TEST_F(DirectStepTest, NoPredictorCorrectorModeWithoutSlacks) {
    setUpStep({4, 2, 0, 0, 0, 37u}, 1);
    ctx->inUse.bar_murule = ctx->opt.bar_murule = 5;
    const std::vector<double> gradPhi0 = gradPhi;
    ASSERT_EQ(step(), 0) << out;
    // The end of a predictor-corrector step refreshes gradPhi for the new mu.
    std::copy(gradPhi0.begin(), gradPhi0.end(), gradPhi.begin());
    EXPECT_EQ(ctx->bar.direct.mpcActive, 0);
    EXPECT_EQ(ctx->bar.ls.correctorCount, 0);
    EXPECT_DOUBLE_EQ(ctx->bar.muRule.mu, 0.1);
}
