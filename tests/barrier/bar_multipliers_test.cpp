// Multiplier estimates and their repairs: the least-squares estimate against
// known KKT multipliers and a dense least-squares solve, the bound
// correction against hand-computed residuals, the mapping to problem
// multipliers by row and bound kind, and the small replacement rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bar_kkt_system_fixture.h"
#include "bar_rules_fixture.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"

using namespace quarix;

namespace {

// ---- Replacement, clamp and measures on a hand-laid layout -------------------
// Two variables, one equality, two inequalities, one fixed variable and two
// bound rows: pair multipliers are rows 1, 2 (inequalities) and 4, 5 (bounds).
qxtest::BarLayoutSpec smallLayout() {
    qxtest::BarLayoutSpec s;
    s.n = 2;
    s.nEq = 1;
    s.nIneq = 2;
    s.nFixed = 1;
    s.nBounds = 2;
    return s;
}

// The pair rows of the layout.
std::vector<int32_t> pairRows(qxtest::BarRulesContext& t) {
    return {t.ineqRow(0), t.ineqRow(1), t.boundRow(0), t.boundRow(1)};
}

// Every inequality and bound slack set to s.
void setSlacks(qxtest::BarRulesContext& t, double s) {
    for (int32_t i = 0; i < 2; ++i) t.x[t.ineqSlack(i)] = s;
    for (int32_t j = 0; j < 2; ++j) t.x[t.boundSlack(j)] = s;
}

TEST(MultiplierRepairs, ReplaceByPrimalThresholds) {
    struct Case {
        int32_t algorithm;
        double value, mu, slack, expected;
    };
    // p = mu / s; threshold max(1e-15, 1e-5 p) for the direct algorithm,
    // 1e-15 for CG.
    const Case cases[] = {
        {1, 1e-6, 1.0, 1.0, 1.0},       // below 1e-5 p: replaced
        {2, 1e-6, 1.0, 1.0, 1e-6},      // CG keeps it
        {1, 2e-5, 1.0, 1.0, 2e-5},      // at least the threshold: kept
        {1, -3.0, 0.5, 2.0, 0.25},      // negative: mu/s
        {2, -3.0, 0.5, 2.0, 0.25},
        {2, 0.0, 0.5, 4.0, 0.125},      // zero is below 1e-15
        {1, 1e-16, 1e-20, 1.0, 1e-20},  // tiny p: the absolute floor 1e-15 decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alg " << c.algorithm << " value " << c.value);
        qxtest::BarRulesContext t(smallLayout());
        t.ctx->inUse.algorithm = c.algorithm;
        setSlacks(t, c.slack);
        std::vector<double> v(t.bar().form.nRows, 1.0), work(t.bar().form.nRows, 0.0);
        v[0] = -7.0;  // equality multiplier: free
        v[t.bar().form.nCons] = -9.0;  // fixed-variable multiplier: free
        for (int32_t r : pairRows(t)) v[r] = c.value;
        replaceNegByPrimal(t.ctx, c.mu, t.x.data(), v.data(), work.data());
        EXPECT_EQ(v[0], -7.0);
        EXPECT_EQ(v[t.bar().form.nCons], -9.0);
        for (int32_t r : pairRows(t)) EXPECT_DOUBLE_EQ(v[r], c.expected) << "row " << r;
    }
}

TEST(MultiplierRepairs, ReplaceByPrimalLeavesAGoodEstimate) {
    qxtest::BarRulesContext t(smallLayout());
    t.ctx->inUse.algorithm = 1;
    setSlacks(t, 0.5);
    const std::vector<double> v0 = {-2.0, 0.3, 4.0, 3.0, 1e-3, 2e-5};
    std::vector<double> v = v0, work(v0.size());
    replaceNegByPrimal(t.ctx, 1.0, t.x.data(), v.data(), work.data());  // p = 2, threshold 2e-5
    EXPECT_EQ(v, v0);
}

TEST(MultiplierRepairs, ReplaceByZeroZeroesNegativePairsInBothVectors) {
    qxtest::BarRulesContext t(smallLayout());
    std::vector<double> v = {-2.0, -0.5, 4.0, -1.0, -3.0, 2.0}, u(6, 99.0);
    replaceNegByZero(t.ctx, v.data(), u.data());
    const std::vector<double> expected = {-2.0, 0.0, 4.0, -1.0, 0.0, 2.0};
    EXPECT_EQ(u, expected);
    EXPECT_EQ(v, expected);
}

TEST(MultiplierRepairs, ReplaceByZeroMovesConeBlocksOntoTheirBoundary) {
    qxtest::BarLayoutSpec s;
    s.n = 3;
    s.nIneq = 1;
    s.coneSizes = {3, 2};
    qxtest::BarRulesContext t(s);
    std::vector<double> v(t.bar().form.nRows, 0.0), u(t.bar().form.nRows, 0.0);
    v[t.ineqRow(0)] = -1.0;
    // Cone 0 outside (head 1 < |(3, 4)| = 5); cone 1 inside.
    v[t.coneRow(0)] = 1.0;
    v[t.coneRow(0) + 1] = 3.0;
    v[t.coneRow(0) + 2] = 4.0;
    v[t.coneRow(1)] = 2.0;
    v[t.coneRow(1) + 1] = -1.0;
    replaceNegByZero(t.ctx, v.data(), u.data());
    EXPECT_EQ(u[t.ineqRow(0)], 0.0);
    EXPECT_DOUBLE_EQ(u[t.coneRow(0)], 5.0);
    EXPECT_EQ(u[t.coneRow(0) + 1], 3.0);
    EXPECT_EQ(u[t.coneRow(1)], 2.0);
    EXPECT_EQ(u[t.coneRow(1) + 1], -1.0);
}

TEST(MultiplierRepairs, ConeBlocksNearTheBoundaryGoToMuOverX) {
    // mu = 0.5. Cone 0: x = (2, 0), det 4; v = (0.1, 0), det 0.01 below
    // mu^2 / 4: it becomes mu x^-1 = (0.25, 0), det 0.0625, then the margin
    // mu lifts the head to sqrt(0.25) = 0.5. Cone 1: det(v) = 8 is kept.
    qxtest::BarLayoutSpec s;
    s.n = 2;
    s.coneSizes = {2, 2};
    qxtest::BarRulesContext t(s);
    t.ctx->inUse.algorithm = 1;
    std::vector<double> v(t.bar().form.nRows, 1.0), w(t.bar().form.nRows, 0.0);
    t.x[t.conePrimal(0)] = 2.0;
    t.x[t.conePrimal(1)] = 1.0;
    v[t.coneRow(0)] = 0.1;
    v[t.coneRow(0) + 1] = 0.0;
    v[t.coneRow(1)] = 3.0;
    v[t.coneRow(1) + 1] = 1.0;
    replaceNegByPrimal(t.ctx, 0.5, t.x.data(), v.data(), w.data());
    EXPECT_DOUBLE_EQ(v[t.coneRow(0)], 0.5);
    EXPECT_EQ(v[t.coneRow(0) + 1], 0.0);
    EXPECT_EQ(v[t.coneRow(1)], 3.0);
    EXPECT_EQ(v[t.coneRow(1) + 1], 1.0);
}

TEST(MultiplierRepairs, AlphaLKeepsConeBlocksAMarginOfMu) {
    // mu = 0.1: (0.2, 0.1) has det 0.03 >= 0.01 and stays; (0.05, 0) gets
    // det 0.01, head 0.1.
    qxtest::BarLayoutSpec s;
    s.n = 1;
    s.coneSizes = {2, 2};
    qxtest::BarRulesContext t(s);
    std::vector<double> est(t.bar().form.nRows, 0.0), out(t.bar().form.nRows, -1.0);
    est[t.coneRow(0)] = 0.2;
    est[t.coneRow(0) + 1] = 0.1;
    est[t.coneRow(1)] = 0.05;
    alphaLMultipliers(t.ctx, 0.1, 0.99, t.x.data(), est.data(), out.data(), 0);
    EXPECT_EQ(out[t.coneRow(0)], 0.2);
    EXPECT_EQ(out[t.coneRow(0) + 1], 0.1);
    EXPECT_DOUBLE_EQ(out[t.coneRow(1)], 0.1);
    EXPECT_EQ(out[t.coneRow(1) + 1], 0.0);
}

TEST(MultiplierRepairs, ClampDeficitAndNorms) {
    qxtest::BarRulesContext t(smallLayout());
    std::vector<double> v = {-5e12, 1e12, 1e-20, -8.0, -3.0, 0.5};
    EXPECT_DOUBLE_EQ(multiplierDeficit(t.ctx, v.data()), 3.0);
    EXPECT_DOUBLE_EQ(minPairMultiplier(t.ctx, v.data()), -3.0);
    EXPECT_DOUBLE_EQ(lambdaInfNorm(t.ctx, v.data()), 5e12);
    clampPositiveMultipliers(t.ctx, v.data(), 0.1);
    const std::vector<double> expected = {-5e12, 1e10, 0.1, -8.0, 0.1, 0.5};
    EXPECT_EQ(v, expected);
    EXPECT_EQ(multiplierDeficit(t.ctx, v.data()), 0.0);  // all pairs positive
    EXPECT_DOUBLE_EQ(minPairMultiplier(t.ctx, v.data()), 0.1);

    qxtest::BarLayoutSpec eqOnly;
    eqOnly.n = 2;
    eqOnly.nEq = 2;
    qxtest::BarRulesContext e(eqOnly);
    std::vector<double> w = {-4.0, 2.0};
    EXPECT_EQ(multiplierDeficit(e.ctx, w.data()), 0.0);
    EXPECT_EQ(minPairMultiplier(e.ctx, w.data()), 0.0);
    EXPECT_EQ(lambdaInfNorm(e.ctx, w.data()), 4.0);
    qxtest::BarRulesContext none(qxtest::BarLayoutSpec{});
    EXPECT_EQ(lambdaInfNorm(none.ctx, w.data()), 0.0);
}

TEST(MultiplierRepairs, AlphaLStepsFromMuOverSToTheEstimate) {
    struct Case {
        const char* name;
        int32_t useTau;
        double tau;
        std::vector<double> pairs;     // estimates of the four pair rows
        std::vector<double> expected;  // outputs of the four pair rows
    };
    // mu = 1 and every slack 0.5: p = 2.
    const Case cases[] = {
        // Already at least p everywhere: alphaL = 1, a copy.
        {"above p", 1, 0.99, {2.0, 3.0, 5.0, 2.5}, {2.0, 3.0, 5.0, 2.5}},
        // y = -p with e = 1: alphaL = 0.5, that entry becomes 0.
        {"minus p", 0, 0.99, {-2.0, 6.0, 2.0, 3.0}, {0.0, 4.0, 2.0, 2.5}},
        // e = tau = 0.9, y = -2: alphaL = 0.9 * 2 / 4 = 0.45, entry 0.2 = (1 - 0.9) p.
        {"tau", 1, 0.9, {-2.0, 2.0, 4.0, 1.0}, {0.2, 2.0, 2.9, 1.55}},
        // y = p - 1 gives the limit 2, so the entry itself is kept.
        {"mild", 0, 0.99, {1.0, 2.0, 2.0, 2.0}, {1.0, 2.0, 2.0, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::BarRulesContext t(smallLayout());
        setSlacks(t, 0.5);
        std::vector<double> est(t.bar().form.nRows, 0.0), out(t.bar().form.nRows, -1.0);
        est[0] = -3.0;
        est[t.bar().form.nCons] = 7.0;
        const std::vector<int32_t> rows = pairRows(t);
        for (size_t k = 0; k < rows.size(); ++k) est[rows[k]] = c.pairs[k];
        alphaLMultipliers(t.ctx, 1.0, c.tau, t.x.data(), est.data(), out.data(), c.useTau);
        EXPECT_EQ(out[0], -3.0);
        EXPECT_EQ(out[t.bar().form.nCons], 7.0);
        for (size_t k = 0; k < rows.size(); ++k) EXPECT_NEAR(out[rows[k]], c.expected[k], 1e-14) << k;
    }
}

TEST(MultiplierRepairs, AlphaLWithANegativeSlackStopsAtMuOverS) {
    qxtest::BarRulesContext t(smallLayout());
    t.ctx->opt.debug = 1;
    t.ctx->opt.outlev = 1;
    setSlacks(t, 1.0);
    t.x[t.ineqSlack(0)] = -1.0;  // p = -1; y = -2 gives the limit -1
    std::vector<double> est = {0.0, -2.0, 3.0, 0.0, 4.0, 5.0}, out(6, 0.0);
    alphaLMultipliers(t.ctx, 1.0, 0.99, t.x.data(), est.data(), out.data(), 0);
    EXPECT_NE(t.out.find("ERROR: negative alphaL=-1.0"), std::string::npos) << t.out;
    // alphaL = 0: each pair multiplier is its p, raised to the floor 0.
    EXPECT_EQ(out[t.ineqRow(0)], 0.0);
    EXPECT_EQ(out[t.ineqRow(1)], 1.0);
    EXPECT_EQ(out[t.boundRow(0)], 1.0);
    t.ctx->opt.debug = 0;
}

// ---- Bound correction on one boxed variable ---------------------------------
// Variable 0 with a lower bound row (row 0, slack s0) and an upper bound row
// (row 1, slack s1); gradPhi = (g, -mu, -mu). The rows enter the variable's
// residual as -lambda_lo and +lambda_up.
struct BoxedVariable {
    qxtest::BarRulesContext t;
    std::vector<double> jacVal;
    std::vector<int32_t> jacRow, jacCol, rowUpper, boundVar;

    BoxedVariable(double g, double mu, double s0, double s1) : t(spec()) {
        QxBarrierFields& b = t.bar();
        jacRow = {0, 1, 0, 1};
        jacCol = {0, 0, 1, 2};
        jacVal = {1.0, -1.0, -s0, -s1};
        rowUpper = {0, 1};
        boundVar = {0, 0};
        b.it.jacVal = jacVal.data();
        b.form.jacRow = jacRow.data();
        b.form.jacCol = jacCol.data();
        b.form.nnzJac = 4;
        b.form.rowUpperOnly = rowUpper.data();
        b.form.boundVarIdx = boundVar.data();
        b.muRule.mu = mu;
        t.x = {0.0, s0, s1};
        b.it.x = t.x.data();
        t.gradPhi = {g, -mu, -mu};
        b.it.gradPhi = t.gradPhi.data();
    }
    ~BoxedVariable() {
        t.bar().form.rowUpperOnly = nullptr;
        t.bar().form.boundVarIdx = nullptr;
    }
    static qxtest::BarLayoutSpec spec() {
        qxtest::BarLayoutSpec s;
        s.n = 1;
        s.nBounds = 2;
        return s;
    }
};

TEST(BoundMultiplierCorrection, HandComputedCases) {
    struct Case {
        const char* name;
        int32_t iterations;
        double g, lo, up, expectLo, expectUp;
    };
    // mu = 0.1, s0 = 0.5 (p0 = 0.2), s1 = 2 (p1 = 0.05).
    const Case cases[] = {
        // First iteration: the lower multiplier takes the value t = 3.1 at
        // which the residual vanishes (below 1e6 p).
        {"first, lower cancels", 0, 3.0, 0.1, 0.1, 3.1, 0.1},
        // Later: t > p, so it stops at p0.
        {"later, capped by mu/s", 1, 3.0, 0.1, 0.1, 0.2, 0.1},
        // Later with t = 0.15 < p0: t itself.
        {"later, t below mu/s", 1, 0.05, 0.1, 0.1, 0.15, 0.1},
        // A lower multiplier too large: the upper one rises to cancel
        // (t = 2), the lower one is never lowered.
        {"first, upper cancels", 0, 3.0, 5.0, 0.1, 5.0, 2.0},
        // Later the same needs more than p1 = 0.05 < lambda_up: left alone.
        {"later, nothing", 1, 3.0, 5.0, 0.1, 5.0, 0.1},
        // A multiplier already above mu/s stays where it is.
        {"later, above mu/s kept", 1, 0.0, 1.0, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxedVariable f(c.g, 0.1, 0.5, 2.0);
        f.t.bar().loop.iterations = c.iterations;
        std::vector<double> lam = {c.lo, c.up};
        boundMultiplierCorrection(f.t.ctx, lam.data());
        EXPECT_NEAR(lam[0], c.expectLo, 1e-14);
        EXPECT_NEAR(lam[1], c.expectUp, 1e-14);
        EXPECT_GE(lam[0], c.lo);
        EXPECT_GE(lam[1], c.up);
        // w1 is the dual residual after the correction: the variable entry
        // from the final multipliers, the slack entries lambda s - mu where
        // a row was raised.
        const double r = c.g - lam[0] + lam[1];
        EXPECT_NEAR(f.t.w1[0], r, 1e-13);
        if (lam[0] != c.lo) {
            EXPECT_NEAR(f.t.w1[1], lam[0] * 0.5 - 0.1, 1e-14);
        }
        if (lam[1] != c.up) {
            EXPECT_NEAR(f.t.w1[2], lam[1] * 2.0 - 0.1, 1e-14);
        }
    }
    // The cancelling cases leave no residual on the variable.
    BoxedVariable f(3.0, 0.1, 0.5, 2.0);
    std::vector<double> lam = {0.1, 0.1};
    boundMultiplierCorrection(f.t.ctx, lam.data());
    EXPECT_NEAR(f.t.w1[0], 0.0, 1e-14);
}

// ---- Mapping to the problem's multipliers ------------------------------------
TEST(ToProblemMultipliers, SignsByRowAndBoundKind) {
    // Constraints: 0 equality (row 0), 1 lower inequality (row 1), 2 upper
    // inequality (row 2), 3 cone (rows 3-4). Variables: 0 free, 1 lower,
    // 2 upper, 3 boxed, 4 fixed; variable 5 is elastic (a bound row but no
    // problem multiplier).
    qxtest::BarLayoutSpec s;
    s.n = 5;
    s.nExtraVars = 1;
    s.nEq = 1;
    s.nIneq = 2;
    s.nFixed = 1;
    s.nBounds = 5;
    s.coneSizes = {2};
    qxtest::BarRulesContext t(s);
    QxBarrierFields& b = t.bar();
    t.ctx->pre.numConsSolver = 4;
    t.ctx->pre.numVarsSolver = 5;
    std::vector<int32_t> conToRow = {0, 1, 2, 3}, fixedVar = {4}, boundVar = {1, 2, 3, 3, 5};
    std::vector<int32_t> rowUpper(b.form.nRows, 0);
    rowUpper[2] = 1;
    const int32_t br = t.boundRow(0);
    rowUpper[br + 1] = 1;  // variable 2's upper bound
    rowUpper[br + 3] = 1;  // variable 3's upper bound (after its lower one)
    b.form.conToRow = conToRow.data();
    b.form.fixedVarIdx = fixedVar.data();
    b.form.boundVarIdx = boundVar.data();
    b.form.rowUpperOnly = rowUpper.data();
    std::vector<double> lam(b.form.nRows);
    for (int32_t r = 0; r < b.form.nRows; ++r) lam[r] = 1.0 + r;  // distinct values
    std::vector<double> out(9, -99.0);
    toProblemMultipliers(t.ctx, lam.data(), out.data());
    const int32_t fixedRow = b.form.nCons;
    struct Expect {
        int32_t index;
        double value;
    };
    const Expect expected[] = {
        {0, -lam[0]},                          // equality
        {1, -lam[1]},                          // lower inequality
        {2, lam[2]},                           // upper-only inequality
        {3, 0.0},                              // cone
        {4 + 0, 0.0},                          // free variable
        {4 + 1, -lam[br]},                     // lower bound
        {4 + 2, lam[br + 1]},                  // upper bound
        {4 + 3, lam[br + 3] - lam[br + 2]},    // both bounds
        {4 + 4, -lam[fixedRow]},               // fixed
    };
    for (const Expect& e : expected) EXPECT_DOUBLE_EQ(out[e.index], e.value) << "entry " << e.index;
    b.form.conToRow = b.form.fixedVarIdx = b.form.boundVarIdx = b.form.rowUpperOnly = nullptr;
}

// ---- Least-squares estimates ---------------------------------------------------
// Forms with equality and fixed rows only (no pair multipliers, so no
// repair applies): the estimate minimises ||J'y - gradPhi||.
class LeastSquaresTest : public bartest::KktSystemTest {
public:
    std::vector<double> grad, w1, w2, lamTrial, lamPos, lamWork;
    std::vector<std::vector<double>> kw;

    void attachEstimate(unsigned seed) {
        QxBarrierFields& b = ctx->bar;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        grad.assign(b.form.nPrimal, 0.0);
        for (auto& g : grad) g = u(rng);
        for (auto* v : {&w1, &w2}) v->assign(b.form.nPrimal, 0.0);
        for (auto* v : {&lamTrial, &lamPos, &lamWork}) v->assign(b.form.nRows, 0.0);
        kw.assign(4, std::vector<double>(b.form.nPrimal + b.form.nRows, 0.0));
        b.it.gradPhi = grad.data();
        b.it.w1 = w1.data();
        b.it.w2 = w2.data();
        b.it.lambdaTrial = lamTrial.data();
        b.direct.lambdaPos = lamPos.data();
        b.direct.lambdaWork = lamWork.data();
        for (int k = 0; k < 4; ++k) b.it.kktWork[k] = kw[k].data();
    }
    void TearDown() override {
        QxBarrierFields& b = ctx->bar;
        b.it.gradPhi = b.it.w1 = b.it.w2 = b.it.lambdaTrial = b.direct.lambdaPos = b.direct.lambdaWork = nullptr;
        for (auto& p : b.it.kktWork) p = nullptr;
        KktSystemTest::TearDown();
    }

    // The dense least-squares solution: (J J') y = J g.
    std::vector<double> denseLeastSquares() const {
        const QxBarrierFields& b = ctx->bar;
        const std::vector<double> J = bartest::denseJacobian(b);
        const size_t m = b.form.nRows, np = b.form.nPrimal;
        bartest::Dense a(m, std::vector<double>(m, 0.0));
        std::vector<double> rhs(m, 0.0);
        for (size_t i = 0; i < m; ++i) {
            for (size_t j = 0; j < m; ++j)
                for (size_t k = 0; k < np; ++k) a[i][j] += J[i * np + k] * J[j * np + k];
            for (size_t k = 0; k < np; ++k) rhs[i] += J[i * np + k] * grad[k];
        }
        return bartest::denseSolve(a, rhs);
    }
};

TEST_F(LeastSquaresTest, EstimateEqualsTheDenseLeastSquaresSolution) {
    const bartest::FormShape shapes[] = {{6, 3, 0, 1, 0, 5u}, {4, 2, 0, 1, 0, 37u}, {7, 4, 0, 2, 0, 8u}};
    for (const bartest::FormShape& f : shapes)
        for (int32_t code : {kBackendMA27, kBackendMA57})
            for (int32_t algorithm : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "seed " << f.seed << " code " << code << " alg " << algorithm);
                make(f);
                attachEstimate(f.seed + 1);
                ctx->inUse.algorithm = algorithm;
                ctx->bar.loop.allIterations = 3;
                // CG estimates a correction to the current multipliers; the
                // sum must be the same estimate.
                ASSERT_EQ(buildAug(1, code), 0) << out;
                ASSERT_EQ(qxGuard(ctx, [&] { leastSquaresMultipliers(ctx); return 0; }), 0) << out;
                EXPECT_LT(bartest::relErr(lamTrial, denseLeastSquares()), 1e-7);
                EXPECT_EQ(lamPos, lamTrial);
                freeAugStructure(ctx);
            }
}

// min x0^2 + 2 x1^2 + 3 x2^2 subject to x0 + x1 + x2 = 1, x0 - x2 = 0 and an
// inactive bound x1 >= 0: x* = (1/3, 1/3, 1/3) with grad f = (2/3, 4/3, 2)
// = 4/3 (1, 1, 1) - 2/3 (1, 0, -1). In the problem's sign (grad f + J'y = 0)
// y = (-4/3, 2/3); the bound's multiplier is about mu/s.
TEST(LeastSquaresMultipliers, EqualityQpAtItsOptimumGivesItsKktMultipliers) {
    const double third = 1.0 / 3.0;
    bartest::ModelDef def;
    def.vars = {{-bartest::kInf, bartest::kInf, third}, {0.0, bartest::kInf, third}, {-bartest::kInf, bartest::kInf, third}};
    def.cons = {{1.0, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {}}, {0.0, 0.0, {{0, 1.0}, {2, -1.0}}, {}}};
    def.objQuad = {{0, 0, 1.0}, {1, 1, 2.0}, {2, 2, 3.0}};
    bartest::Problem pb(def);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    ASSERT_EQ(b.form.nEq, 2);
    ASSERT_EQ(b.form.nBounds, 1);
    for (int32_t j = 0; j < 3; ++j) b.it.x[j] = third;
    b.muRule.mu = 1e-9;
    b.loop.iterations = b.loop.allIterations = 4;
    ASSERT_EQ(formga(qc, b.it.x, b.it.gradPhi, &b.it.objGradMax, b.it.jacVal, b.it.jacRowNormSq), 0) << pb.a.out;
    const double s = b.it.x[b.form.nPrimal - 1];
    ASSERT_GT(s, 0.0);
    // The augmented system in its own storage (the form choice may have put
    // it in the KKT storage, which the direct step fills).
    b.lsys.augInKkt = 0;
    b.lsys.kktHoldsAug = 0;
    b.lsys.aug.form = 1;
    b.lsys.aug.be.backendCode = kBackendMA57;
    ASSERT_EQ(qxGuard(qc, [&] {
                  allocAugStructure(qc);
                  initAugSolverControls(qc);
                  b.lsys.aug.needsAnalysis = 1;
                  updateAugMatrix(qc);
                  return factoraug(qc);
              }),
              0)
        << pb.a.out;
    ASSERT_EQ(qxGuard(qc, [&] { leastSquaresMultipliers(qc); return 0; }), 0) << pb.a.out;
    EXPECT_NEAR(b.it.lambdaTrial[0], 4.0 / 3.0, 1e-7);
    EXPECT_NEAR(b.it.lambdaTrial[1], -2.0 / 3.0, 1e-7);
    EXPECT_NEAR(b.it.lambdaTrial[2], b.muRule.mu / s, 1e-7);
    EXPECT_GT(b.it.lambdaTrial[2], 0.0);

    std::vector<double> y(5, 0.0);
    toProblemMultipliers(qc, b.it.lambdaTrial, y.data());
    EXPECT_NEAR(y[0], -4.0 / 3.0, 1e-7);
    EXPECT_NEAR(y[1], 2.0 / 3.0, 1e-7);
    EXPECT_NEAR(y[2], 0.0, 1e-12);
    EXPECT_NEAR(y[3], 0.0, 1e-7);
    EXPECT_NEAR(y[4], 0.0, 1e-12);
}

// min -x0 subject to x0 >= -1 (a row) at x0 = 0: the least-squares estimate
// (s mu - 1) / (1 + s^2) of the inequality is negative. lambdaPos keeps it
// as 0; lambdaTrial gets mu/s, raised to bar_slackboundpush at the start.
TEST(LeastSquaresMultipliers, NegativeEstimateOfAnInequality) {
    for (int32_t all : {1, 0}) {
        SCOPED_TRACE(all);
        bartest::ModelDef def;
        def.vars = {{-bartest::kInf, bartest::kInf, 0.0}};
        def.cons = {{-1.0, bartest::kInf, {{0, 1.0}}, {}}};
        def.objLin = {{0, -1.0}};
        bartest::Problem pb(def);
        pb.prepare();
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        QX_context* qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        ASSERT_EQ(b.form.nIneq, 1);
        ASSERT_EQ(b.form.nRows, 1);
        b.muRule.mu = 1e-3;
        b.loop.iterations = b.loop.allIterations = all;
        ASSERT_EQ(formga(qc, b.it.x, b.it.gradPhi, &b.it.objGradMax, b.it.jacVal, b.it.jacRowNormSq), 0) << pb.a.out;
        const double s = b.it.x[1];
        ASSERT_GT(s, 0.0);
        b.lsys.augInKkt = 0;
        b.lsys.kktHoldsAug = 0;
        b.lsys.aug.form = 0;
        b.lsys.aug.be.backendCode = kBackendMA27;
        ASSERT_EQ(qxGuard(qc, [&] {
                      allocAugStructure(qc);
                      initAugSolverControls(qc);
                      b.lsys.aug.needsAnalysis = 1;
                      updateAugMatrix(qc);
                      return factoraug(qc);
                  }),
                  0)
            << pb.a.out;
        ASSERT_EQ(qxGuard(qc, [&] { leastSquaresMultipliers(qc); return 0; }), 0) << pb.a.out;
        EXPECT_EQ(b.direct.lambdaPos[0], 0.0);
        const double p = b.muRule.mu / s;
        EXPECT_DOUBLE_EQ(b.it.lambdaTrial[0], all == 0 ? std::max(qc->inUse.bar_slackboundpush, p) : p);
    }
}

}  // namespace
