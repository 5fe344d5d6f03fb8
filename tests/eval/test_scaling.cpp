// Scale factors, the scaled values and derivatives (checked against finite
// differences of the scaled problem) and the sign changes of a maximisation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "api/api_test_util.h"
#include "eval/eval_internal.h"

using qxtest::ApiContext;
using quarix::QxScaleView;

namespace {

// The pairs follow 100 / a, held between 1e-8 and 1. 200 gives 0.5, 50 would give 2 and is cut to
// 1, and 1e12 would give 1e-10 and is raised to 1e-8. An entry of 0 gives 1 instead of a division
// by zero.
TEST(ScaleFactorRule, LargestEntryGivesFactor) {
    const struct { double a, f; } cases[] = {
        {1000.0, 0.1}, {1e-12, 1.0}, {1e12, 1e-08}, {50.0, 1.0}, {0.0, 1.0}, {200.0, 0.5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(quarix::scaleFactorRule(c.a), c.f) << c.a;
}

// Two variables, two rows: row 0 has entries 1000 and -3, row 1 has 1e-12.
struct Small {
    double obj = 7.0;
    std::vector<double> x{1.0, 2.0}, c{5.0, 6.0};
    // Row 1 has no finite bound: -DBL_MAX and 1e20 both stand for infinity, so scaling must leave
    // both untouched.
    std::vector<double> cLo{-1.0, -DBL_MAX}, cUp{2.0, 1e20};
    std::vector<double> xLo{0.0, -1e20}, xUp{10.0, 1e30};
    // The largest gradient entry is 400, so the computed objective factor is 100 / 400 = 0.25.
    std::vector<double> grad{400.0, -20.0};
    std::vector<double> jac{1000.0, -3.0, 1e-12};
    std::vector<int32_t> rows{0, 0, 1}, cols{0, 1, 1};
    // The two row multipliers come first, then the two for the variable bounds.
    std::vector<double> lambda{1.0, 2.0, 3.0, 4.0};
    // One factor per row, then the objective factor in the last slot. The start value -1 can't
    // come from the rule, so a factor that was never written shows up.
    std::vector<double> rowScale = std::vector<double>(3, -1.0);
    // The view holds raw pointers into this struct, so scaling through it changes the members in
    // place. The struct must outlive the view and its vectors must not be resized meanwhile.
    // Factors and centres stay null unless a test sets them.
    QxScaleView view() {
        QxScaleView v{};
        v.numVars = 2;
        v.numCons = 2;
        v.objective = &obj;
        v.x = x.data();
        v.c = c.data();
        v.cLoBnds = cLo.data();
        v.cUpBnds = cUp.data();
        v.xLoBnds = xLo.data();
        v.xUpBnds = xUp.data();
        v.grad = grad.data();
        v.jacNnz = 3;
        v.jac = jac.data();
        v.jacRows = rows.data();
        v.jacCols = cols.data();
        v.lambda = lambda.data();
        return v;
    }
};

TEST(ComputeScaling, ComputedFactorsScaleValuesBoundsAndMultipliers) {
    ApiContext a;
    a.qc->opt.scale = 1;
    a.qc->inUse.hessopt = 1;
    Small p;
    quarix::computeScaling(a.qc, p.rowScale.data(), p.view(), 2);
    EXPECT_DOUBLE_EQ(p.rowScale[0], 0.1);
    EXPECT_DOUBLE_EQ(p.rowScale[1], 1.0);
    EXPECT_DOUBLE_EQ(p.rowScale[2], 0.25);
    EXPECT_EQ(a.qc->pre.scalingDone, 1);
    EXPECT_DOUBLE_EQ(p.obj, 7.0 * 0.25);
    EXPECT_DOUBLE_EQ(p.c[0], 0.5);
    EXPECT_DOUBLE_EQ(p.cLo[0], -0.1);
    EXPECT_DOUBLE_EQ(p.cUp[0], 0.2);
    // Infinite bounds are neither shifted nor scaled.
    EXPECT_EQ(p.cLo[1], -DBL_MAX);
    EXPECT_EQ(p.cUp[1], 1e20);
    EXPECT_EQ(p.xLo[1], -1e20);
    EXPECT_DOUBLE_EQ(p.grad[0], 100.0);
    EXPECT_DOUBLE_EQ(p.jac[0], 100.0);
    // A row multiplier is divided by its row factor and multiplied by the objective factor: 1 /
    // 0.1 * 0.25 = 2.5. This keeps the stationarity condition valid for the scaled functions.
    EXPECT_DOUBLE_EQ(p.lambda[0], 1.0 / 0.1 * 0.25);
    // A multiplier of a variable bound takes just the objective factor here, since no variable
    // factors are given: 4 * 0.25 = 1.
    EXPECT_DOUBLE_EQ(p.lambda[3], 1.0);

    // The factors stay fixed for the rest of the solve.
    Small q;
    // With this entry the largest in row 0 is 3, so a fresh computation would give 1. The 0.1
    // expected below shows that the stored factor is used.
    q.jac[0] = 1.0;
    q.rowScale = p.rowScale;
    // The same context is passed again, and its scalingDone of 1 marks the factors as settled.
    quarix::computeScaling(a.qc, q.rowScale.data(), q.view(), 1);
    EXPECT_DOUBLE_EQ(q.rowScale[0], 0.1);
    EXPECT_DOUBLE_EQ(q.cLo[0], -1.0);  // bounds are scaled once
    EXPECT_DOUBLE_EQ(q.c[0], 0.5);     // values are, on every call
}

TEST(ComputeScaling, OptionsAndUserFactors) {
    const struct {
        int scale, hessopt;
        // A user factor of 0 means that none is given, both for the row and for the objective.
        double userRow0, objFactor;
        double s0, s1, sObj;
    } cases[] = {
        {2, 1, 0.0, 0.0, 1.0, 1.0, 1.0},         // nothing given: all ones
        {2, 1, 0.3, 0.0, 0.3, 1.0, 1.0},         // user row factor taken
        {1, 1, 1e-17, 0.0, 0.1, 1.0, 0.25},      // a factor below 2^-51 is ignored
        {1, 1, 0.3, 2.0, 0.3, 1.0, 2.0},         // user factors where given
        {3, 1, 0.3, 2.0, 0.1, 1.0, 0.25},        // scale 3 ignores them
        {1, 7, 0.0, 2.0, 0.1, 1.0, 1.0},         // Gauss-Newton: objective factor 1
    };
    for (const auto& t : cases) {
        ApiContext a;
        a.qc->opt.scale = t.scale;
        a.qc->inUse.hessopt = t.hessopt;
        a.qc->prob.objScalingGiven = t.objFactor > 0.0;
        a.qc->prob.objScaleFactor = t.objFactor;
        Small p;
        // Row 1 has no user factor in any case. Its s1 of 1 is either the default or the computed
        // value, as its sole entry is 1e-12.
        std::vector<double> user{t.userRow0, 0.0};
        QxScaleView v = p.view();
        v.cFactors = user.data();
        quarix::computeScaling(a.qc, p.rowScale.data(), v, 2);
        EXPECT_DOUBLE_EQ(p.rowScale[0], t.s0) << "scale " << t.scale;
        EXPECT_DOUBLE_EQ(p.rowScale[1], t.s1) << "scale " << t.scale;
        EXPECT_DOUBLE_EQ(p.rowScale[2], t.sObj) << "scale " << t.scale;
    }
}

// The fixture's entries of 1000 and 400 would give factors below 1, so any scaling that took place
// would show in jac and lambda when compared with the untouched q.
TEST(ComputeScaling, ScaleZeroLeavesEverything) {
    ApiContext a;
    a.qc->opt.scale = 0;
    Small p, q;
    quarix::computeScaling(a.qc, p.rowScale.data(), p.view(), 2);
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.jac, q.jac);
    EXPECT_EQ(p.lambda, q.lambda);
    EXPECT_EQ(a.qc->pre.scalingDone, 0);
}

// f(x) = x0^2 x1 + exp(x1), c0(x) = x0 x1, c1(x) = sin(x0) + x1^2.
double f(const double* x) { return x[0] * x[0] * x[1] + std::exp(x[1]); }
void cons(const double* x, double* c) {
    c[0] = x[0] * x[1];
    c[1] = std::sin(x[0]) + x[1] * x[1];
}

// The scaled derivatives are the derivatives of the scaled functions
// F(x') = s0 f(d x' + c) and C_i(x') = s_i c_i(d x' + c).
TEST(ComputeScaling, DerivativesMatchFiniteDifferencesWithFactorsAndCentres) {
    ApiContext a;
    a.qc->opt.scale = 1;
    a.qc->inUse.hessopt = 1;
    // The solver's variable is x' = (x - ctr) / d, so the point (0.7, 0.4) becomes (-0.15, 6.8).
    const double d[2] = {2.0, 0.5}, ctr[2] = {1.0, -3.0};
    const double xu[2] = {0.7, 0.4};
    double x[2] = {xu[0], xu[1]}, obj = f(xu), c[2];
    cons(xu, c);
    double grad[2] = {2 * xu[0] * xu[1], xu[0] * xu[0] + std::exp(xu[1])};
    double jac[4] = {xu[1], xu[0], std::cos(xu[0]), 2 * xu[1]};
    const int32_t jr[4] = {0, 0, 1, 1}, jcol[4] = {0, 1, 0, 1};
    // Three entries describe the symmetric matrix: the off-diagonal pair is stored once, as (0,
    // 1).
    double hess[3] = {2 * xu[1], 2 * xu[0], std::exp(xu[1])};  // objective only
    const int32_t hr[3] = {0, 0, 1}, hc[3] = {0, 1, 1};
    std::vector<double> rowScale(3);
    QxScaleView v{};
    v.numVars = 2;
    v.numCons = 2;
    v.objective = &obj;
    v.x = x;
    v.c = c;
    v.grad = grad;
    v.jacNnz = 4;
    v.jac = jac;
    v.jacRows = jr;
    v.jacCols = jcol;
    v.xFactors = d;
    v.xCenters = ctr;
    // No gradient or Jacobian entry here comes near 100, so the rule gives 1 for both rows and the
    // objective. The derivatives change through d alone.
    quarix::computeScaling(a.qc, rowScale.data(), v, 2);
    // The Hessian is attached after the first call and scaled by the second one, which asks for
    // level 3. Entry (i, j) has to gain the factor s0 * d[i] * d[j].
    v.hessNnz = 3;
    v.hess = hess;
    v.hessRows = hr;
    v.hessCols = hc;
    quarix::computeScaling(a.qc, rowScale.data(), v, 3);
    // computeScaling ran twice on x: undo the second shift.
    for (int j = 0; j < 2; ++j) x[j] = x[j] * d[j] + ctr[j];
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(x[j], (xu[j] - ctr[j]) / d[j], 1e-14);

    const double s0 = rowScale[2];
    // This is the inverse of the scaling of x. F and C go through it, so they take scaled points
    // but evaluate the user's functions.
    auto toUser = [&](const double* xs, double* xo) {
        for (int j = 0; j < 2; ++j) xo[j] = d[j] * xs[j] + ctr[j];
    };
    auto F = [&](const double* xs) {
        double xo[2];
        toUser(xs, xo);
        return s0 * f(xo);
    };
    auto C = [&](const double* xs, double* out) {
        double xo[2];
        toUser(xs, xo);
        cons(xo, out);
        for (int i = 0; i < 2; ++i) out[i] *= rowScale[i];
    };
    EXPECT_NEAR(F(x), obj, 1e-12);
    // A central difference has an error of order h squared, and rounding adds roughly 1e-16 / h =
    // 1e-10, so the tolerance of 1e-6 leaves ample room.
    const double h = 1e-6;
    for (int j = 0; j < 2; ++j) {
        double xp[2] = {x[0], x[1]}, xm[2] = {x[0], x[1]};
        xp[j] += h;
        xm[j] -= h;
        EXPECT_NEAR(grad[j], (F(xp) - F(xm)) / (2 * h), 1e-6) << "gradient " << j;
        double cp[2], cm[2];
        C(xp, cp);
        C(xm, cm);
        for (int k = 0; k < 4; ++k)
            if (jcol[k] == j) {
                EXPECT_NEAR(jac[k], (cp[jr[k]] - cm[jr[k]]) / (2 * h), 1e-6) << "jacobian " << k;
            }
    }
    // The second difference divides by 4 * hh * hh = 4e-8. With the gradient's step of 1e-6 the
    // divisor would be 4e-12 and rounding errors would swamp the result.
    const double hh = 1e-4;
    for (int k = 0; k < 3; ++k) {
        auto at = [&](double a0, double a1) {
            double xs[2] = {x[0], x[1]};
            // The steps are added up, so the formula also covers diagonal entries. There at(hh,
            // hh) moves one variable by 2 * hh, the two mixed terms fall back on x, and the usual
            // second difference with step 2 * hh remains.
            xs[hr[k]] += a0;
            xs[hc[k]] += a1;
            return F(xs);
        };
        const double fd = (at(hh, hh) - at(hh, -hh) - at(-hh, hh) + at(-hh, -hh)) / (4 * hh * hh);
        EXPECT_NEAR(hess[k], fd, 1e-5) << "hessian " << k;
    }
}

TEST(Maximize, SignsAndScalingSurviveARoundTrip) {
    ApiContext a;
    a.qc->opt.scale = 1;
    a.qc->inUse.hessopt = 1;
    Small p;
    const std::vector<double> d{2.0, 4.0}, ctr{0.5, 1.0};
    const std::vector<double> x0 = p.x, lambda0 = p.lambda;
    QxScaleView v = p.view();
    v.xFactors = d.data();
    v.xCenters = ctr.data();
    // The sign change comes before scaling and is undone last, after unscaling. The multipliers
    // return to lambda0 after the final negation, so this first call must flip them too.
    quarix::negateForMaximize(a.qc, v, 2);
    EXPECT_DOUBLE_EQ(p.obj, -7.0);
    EXPECT_DOUBLE_EQ(p.grad[0], -400.0);
    quarix::computeScaling(a.qc, p.rowScale.data(), v, 2);
    quarix::unscaleSolution(a.qc, p.rowScale.data(), v);
    quarix::negateMultipliersForMaximize(a.qc, v);
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(p.x[j], x0[j], 1e-15);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.lambda[k], lambda0[k], 1e-14);
    // A sign change flips the sign bit: zero becomes -0.
    double zero = 0.0;
    QxScaleView z{};
    z.lambda = &zero;
    z.numCons = 1;
    quarix::negateMultipliersForMaximize(a.qc, z);
    // 0.0 and -0.0 compare equal, so the sign bit is tested directly.
    EXPECT_TRUE(std::signbit(zero));
}

TEST(ScaleVectors, ShiftBoundsAndVectorInverse) {
    ApiContext a;
    const double d[3] = {2.0, 4.0, 0.5}, c[3] = {1.0, -1.0, 3.0};
    // Values at or beyond 1e20 in size count as infinite and must come back exactly. Finite ones
    // become (b - c) / d, such as (7 + 1) / 4 = 2 for up[1].
    double lo[3] = {3.0, -1e20, -2e20}, up[3] = {5.0, 7.0, 1e20};
    quarix::shiftBounds(a.qc, 3, d, c, lo, up);
    EXPECT_DOUBLE_EQ(lo[0], 1.0);
    EXPECT_DOUBLE_EQ(up[0], 2.0);
    EXPECT_EQ(lo[1], -1e20);
    EXPECT_DOUBLE_EQ(up[1], 2.0);
    EXPECT_EQ(lo[2], -2e20);
    EXPECT_EQ(up[2], 1e20);
    double v[3] = {0.3, -8.0, 11.0};
    // Scaling subtracts the centre and then divides, so 0.3 becomes -0.35. The inverse multiplies
    // first and then adds.
    quarix::scaleVector(a.qc, 3, d, c, v);
    quarix::unscaleVector(a.qc, 3, d, c, v);
    EXPECT_NEAR(v[0], 0.3, 1e-15);
    EXPECT_NEAR(v[1], -8.0, 1e-15);
    EXPECT_NEAR(v[2], 11.0, 1e-15);
}

// A relaxation of an unchanged model keeps the factors of its first solve;
// its refreshed variable bounds are shifted again. A changed model gets
// new factors.
TEST(ComputeScaling, RelaxationOfAnUnchangedModelKeepsItsFactors) {
    for (int changed = 0; changed <= 1; ++changed) {
        ApiContext a;
        a.qc->opt.scale = 1;
        a.qc->inUse.hessopt = 1;
        a.qc->restartMode = 2;
        // In this restart mode a model state of -1 stands for an unchanged model and 1 for a
        // changed one.
        a.qc->api.modelState = changed ? 1 : -1;
        Small p;
        // These preset factors differ from the 0.1, 1 and 0.25 that the rule would give, so kept
        // and recomputed factors can be told apart.
        p.rowScale = {0.5, 0.2, 2.0};
        const std::vector<double> d{2.0, 4.0}, ctr{1.0, 0.0};
        QxScaleView v = p.view();
        v.xFactors = d.data();
        v.xCenters = ctr.data();
        quarix::computeScaling(a.qc, p.rowScale.data(), v, 2);
        EXPECT_EQ(a.qc->pre.scalingDone, 1);
        EXPECT_DOUBLE_EQ(p.xUp[0], (10.0 - 1.0) / 2.0);
        if (changed) {
            // The rule looks at the Jacobian before the variable factors enter: 100 / 1000 = 0.1.
            // With d[0] = 2 included, the entry would be 2000 and the factor 0.05.
            EXPECT_DOUBLE_EQ(p.rowScale[0], 0.1);
            EXPECT_DOUBLE_EQ(p.cUp[0], 0.2);
        } else {
            EXPECT_DOUBLE_EQ(p.rowScale[0], 0.5);
            EXPECT_DOUBLE_EQ(p.rowScale[2], 2.0);
            EXPECT_DOUBLE_EQ(p.cUp[0], 2.0);  // the row bounds kept their scaling
            EXPECT_DOUBLE_EQ(p.c[0], 5.0 * 0.5);
        }
    }
}

}  // namespace
