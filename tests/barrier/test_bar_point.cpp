// Trial points, the shift of the convex start, the iteration state, the
// starting slacks and the slack extremes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"

using bartest::ConDef;
using bartest::kInf;

namespace {

// x0 boxed in [0, 4], x1 at least -1 (its bound honoured), one inequality
// row x0 + x1 >= 0; every row penalised so that elastic slacks exist.
bartest::ModelDef pointModel() {
    bartest::ModelDef s;
    s.vars = {{0.0, 4.0, 1.0}, {-1.0, kInf, 0.5}};
    s.cons = {ConDef{0.0, kInf, {{0, 1.0}, {1, 1.0}}, {}}};
    s.objLin = {{0, 1.0}};
    return s;
}

struct PointProblem : bartest::Problem {
    PointProblem() : bartest::Problem(pointModel()) {
        const int honour[] = {0, 1};
        EXPECT_EQ(QX_set_var_honorbnds_all(qc(), honour), 0);
        prepare();
        qc()->inUse.bar_penaltycons = 2;
        EXPECT_EQ(init(), 0) << a.out;
    }
};

TEST(BarrierTrialPoint, SlacksMoveRelativelyAndStopAtTheFloor) {
    PointProblem pb;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = pb.bar();
    ASSERT_EQ(b.form.nIneq, 1);
    std::vector<double> xt(b.it.x, b.it.x + b.form.nPrimal), d(b.form.nPrimal, 0.0);
    d[0] = 0.25;                   // a variable moves by d
    d[b.form.nVars] = 0.5;              // the inequality slack by the factor 1.5
    d[b.form.nPrimal - 1] = -1.0 - 1e-9;  // a bound slack would become negative
    d[b.form.nPrimal - 2] = -1.0;         // and one exactly zero
    quarix::makeTrialPoint(qc, b.form.nVars, b.form.nPrimal, xt.data(), 1.0, d.data(), xt.data());
    EXPECT_EQ(xt[0], b.it.x[0] + 0.25);
    EXPECT_EQ(xt[1], b.it.x[1]);
    EXPECT_EQ(xt[b.form.nVars], 1.5 * b.it.x[b.form.nVars]);
    EXPECT_EQ(xt[b.form.nPrimal - 1], 5e-16);
    EXPECT_EQ(xt[b.form.nPrimal - 2], 5e-16);
    EXPECT_EQ(xt[b.form.nPrimal - 3], b.it.x[b.form.nPrimal - 3]);
}

TEST(BarrierTrialPoint, DebugReportsNonPositiveSlacks) {
    PointProblem pb;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = pb.bar();
    qc->opt.debug = 1;
    std::vector<double> xt(b.it.x, b.it.x + b.form.nPrimal), d(b.form.nPrimal, 0.0);
    d[b.form.nVars] = -2.0;
    pb.a.out.clear();
    quarix::makeTrialPoint(qc, b.form.nVars, b.form.nPrimal, xt.data(), 1.0, d.data(), xt.data());
    char expect[96];
    std::snprintf(expect, sizeof expect, "ERROR: non-positive slack! xTrial[%d]=%g\n", b.form.nVars, -b.it.x[b.form.nVars]);
    EXPECT_EQ(pb.a.out, expect);
    qc->opt.debug = 0;
}

// The shift of the convex start: honoured bound slacks and elastic slacks
// keep their value, every other slack moves by 2 (-smallest) + 1 at least
// one; slack-row multipliers move by the same rule.
TEST(BarrierShift, HonouredAndElasticSlacksStay) {
    PointProblem pb;
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    // Items: x0 lower, x0 upper, x1 lower (honoured), then the elastic bound.
    ASSERT_EQ(b.form.nBounds, 4);
    ASSERT_EQ(b.form.nElastic, 1);
    ASSERT_EQ(b.form.firstElasticBound, 4);
    std::vector<double> xt(b.form.nPrimal), d(b.form.nPrimal, 0.0), dl(b.form.nRows, 0.0), ls(b.form.nRows), lt(b.form.nRows, -7.0);
    d[b.form.nVars] = -1.5;     // inequality slack: (1 - 1.5) s, the smallest
    d[b.form.nVars + 1] = 0.2;  // x0 lower slack grows
    d[b.form.nVars + 3] = 1.0;  // x1 lower slack (honoured): would double
    d[b.form.nVars + 4] = -0.5; // elastic slack: would halve
    const double s0 = b.it.x[b.form.nVars];
    const double pMin = -0.5 * s0;
    const double delta = 2 * (-pMin) + 1;
    for (int r = 0; r < b.form.nRows; ++r) b.it.lambda[r] = 0.5;
    dl[b.form.nCons + b.form.nFixed + 2] = 1.0;
    quarix::shiftInitialPoint(qc, b.form.nVars, b.form.nCons, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.form.nEq, b.form.nFixed, b.form.nBounds,
                              xt.data(), d.data(), dl.data(), ls.data(), lt.data(), b.it.x, 3);
    for (int j = 0; j < b.form.nVars; ++j) EXPECT_EQ(xt[j], b.it.x[j]);
    EXPECT_NEAR(xt[b.form.nVars], std::max(-0.5 * s0 + delta, s0), 1e-15);
    EXPECT_NEAR(xt[b.form.nVars + 1], 1.2 * b.it.x[b.form.nVars + 1] + delta, 1e-15);
    EXPECT_NEAR(xt[b.form.nVars + 2], b.it.x[b.form.nVars + 2] + delta, 1e-15);
    EXPECT_EQ(xt[b.form.nVars + 3], b.it.x[b.form.nVars + 3]);
    EXPECT_EQ(xt[b.form.nVars + 4], b.it.x[b.form.nVars + 4]);
    // Every shifted multiplier is positive: lambda + dLambda + 1.
    for (int j = 0; j < b.form.nSlacks; ++j) {
        const int r = j < b.form.nIneq ? b.form.nEq + j : b.form.nCons + b.form.nFixed + (j - b.form.nIneq);
        EXPECT_EQ(lt[r], 0.5 + dl[r] + 1.0) << r;
    }
}

TEST(BarrierShift, MultipliersNeverFallBelowTheCurrentOnes) {
    PointProblem pb;
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    std::vector<double> xt(b.form.nPrimal), d(b.form.nPrimal, 0.0), dl(b.form.nRows, 0.0), ls(b.form.nRows), lt(b.form.nRows, 0.0);
    for (int r = 0; r < b.form.nRows; ++r) b.it.lambda[r] = 2.0;
    const int first = b.form.nCons + b.form.nFixed;
    dl[first] = -3.0;     // shifted to -1: the smallest
    dl[first + 1] = 4.0;  // shifted to 6
    quarix::shiftInitialPoint(qc, b.form.nVars, b.form.nCons, b.form.nPrimal, b.form.nRows, b.form.nSlacks, b.form.nEq, b.form.nFixed, b.form.nBounds,
                              xt.data(), d.data(), dl.data(), ls.data(), lt.data(), b.it.x, 2);
    const double delta = 2 * 1.0 + 1;
    EXPECT_EQ(lt[first], 2.0);  // -1 + 3 = 2 is not above lambda
    EXPECT_EQ(lt[first + 1], 6.0 + delta);
    EXPECT_EQ(lt[first + 2], 2.0 + delta);
    EXPECT_EQ(ls[first], -1.0);
}

TEST(BarrierIterationState, MonotoneRuleWidensTheTrustRadius) {
    struct Case {
        int rule;
        double before, after;
    };
    const Case cases[] = {{1, 0.1, 1.0}, {1, 10.0, 50.0}, {1, DBL_MAX / 2, DBL_MAX / 2}, {2, 0.1, 0.1}};
    for (const Case& tc : cases) {
        PointProblem pb;
        QX_context* qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        qc->inUse.bar_murule = tc.rule;
        b.tr.trustRadius = tc.before;
        b.loop.iterCount = 5;
        b.loop.acceptedCount = 3;
        b.tr.trustRejections = 4;
        quarix::initIterationState(qc);
        EXPECT_EQ(b.tr.trustRadius, tc.after);
        EXPECT_EQ(b.loop.iterCount, 0);
        EXPECT_EQ(b.loop.acceptedCount, 0);
        EXPECT_EQ(b.loop.stepType, 2);
        EXPECT_EQ(b.tr.trustRejections, tc.rule == 1 ? 0 : 4);
        double norm = 0.0;
        for (int r = 0; r < b.form.nRows; ++r) norm += b.it.c[r] * b.it.c[r];
        EXPECT_DOUBLE_EQ(b.ls.penaltyRef, 100.0 * std::sqrt(norm));
    }
}

TEST(BarrierIterationState, CgVectorsOnFirstUse) {
    PointProblem pb;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = pb.bar();
    EXPECT_EQ(b.tr.cgVectorsReady, 0);
    EXPECT_EQ(b.tr.dNormal, nullptr);
    quarix::allocCgVectors(qc);
    EXPECT_EQ(b.tr.cgVectorsReady, 1);
    for (const double* v : {b.hess.hessD, b.tr.dNormal, b.tr.savedNewtonStep, b.tr.dTangential, b.tr.tangentialWork, b.tr.gradModelN,
                            b.tr.normalWork[0], b.tr.normalWork[3]}) {
        ASSERT_NE(v, nullptr);
        for (int j = 0; j < b.form.nPrimal; ++j) EXPECT_EQ(v[j], 0.0);
    }
}

// initSlacks on rows the solver space never splits: a ranged row is
// measured from its lower bound, a free row gets the push.
TEST(BarrierSlacks, StartingSlacksOfEveryRowKind) {
    qxtest::ApiContext a;
    QX_context* qc = a.qc;
    QxBarrierFields& b = qc->bar;
    qc->pre.numConsSolver = 5;
    b.form.nVars = 2;
    b.form.nIneq = 4;
    b.form.nBounds = 3;
    const double value[] = {7.0, 3.0, -2.0, 0.5, 1.0};
    const double lo[] = {0.0, 2.0, -1.0, -kInf, -kInf};
    const double up[] = {5.0, 2.0, kInf, 0.4, kInf};
    const int32_t type[] = {3, 4, 1, 2, 0};
    const int32_t var[] = {0, 0, 1};
    const int32_t sign[] = {1, 0, 1};
    const double bound[] = {1.0, 3.0, -1.0};
    std::vector<double> x = {1.0, 2.5, 0, 0, 0, 0, 0, 0, 0};
    quarix::initSlacks(qc, value, lo, up, type, var, 0.01, sign, bound, x.data());
    EXPECT_EQ(x[2], 7.0);   // ranged above its upper bound: value - lower
    EXPECT_EQ(x[3], 0.01);  // below the lower bound: the push
    EXPECT_EQ(x[4], 0.01);  // above the upper bound
    EXPECT_EQ(x[5], 0.01);  // free row
    EXPECT_EQ(x[6], 0.01);  // at the lower bound: the push
    EXPECT_EQ(x[7], 2.0);
    EXPECT_EQ(x[8], 3.5);
}

TEST(BarrierSlacks, Extremes) {
    qxtest::ApiContext a;
    QX_context* qc = a.qc;
    QxBarrierFields& b = qc->bar;
    b.form.nIneq = 2;
    b.form.nBounds = 2;
    b.form.nSlacks = 4;
    const double mixed[] = {0.5, 0.2, 3.0, 0.1};
    EXPECT_EQ(quarix::maxSlack(qc, mixed), 3.0);
    EXPECT_EQ(quarix::minSlack(qc, mixed), 0.1);
    const double negative[] = {-1.0, -2.0, -0.5, -3.0};
    EXPECT_EQ(quarix::maxSlack(qc, negative), 0.0);
    EXPECT_EQ(quarix::minSlack(qc, negative), -3.0);
    // Bound slacks only: the first of them starts the minimum.
    b.form.nIneq = 0;
    b.form.nSlacks = 2;
    const double boundsOnly[] = {4.0, 5.0};
    EXPECT_EQ(quarix::minSlack(qc, boundsOnly), 4.0);
    b.form.nBounds = 0;
    b.form.nSlacks = 0;
    EXPECT_EQ(quarix::maxSlack(qc, boundsOnly), 0.0);
    EXPECT_EQ(quarix::minSlack(qc, boundsOnly), 0.0);
}

}  // namespace
