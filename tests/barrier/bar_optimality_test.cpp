// Optimality measures of the barrier iterate on small models with known
// optima: the gradient measure without rows, the complementarity error of
// the barrier form, the problem-space measure at a KKT point, the stall
// filter and the returned point.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/bar_optimality.h"
#include "barrier/bar_pairs.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"
#include "context/measures.h"

using bartest::kInf;

namespace {

// min (x0 - 1)^2 + x1^2 - 1 over free variables: no rows at all.
bartest::ModelDef unconstrained(double x0, double x1) {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, x0}, {-kInf, kInf, x1}};
    d.objLin = {{0, -2.0}};
    d.objQuad = {{0, 0, 1.0}, {1, 1, 1.0}};
    return d;
}

// min x0^2 + x1 with x0 in [0, 4], x1 free, x0 + x1 >= 1: optimum
// (0.5, 0.5), f* = 0.75, constraint multiplier 1 (bound multipliers 0).
bartest::ModelDef constrained(double x0, double x1) {
    bartest::ModelDef d;
    d.vars = {{0.0, 4.0, x0}, {-kInf, kInf, x1}};
    d.cons = {{1.0, kInf, {{0, 1.0}, {1, 1.0}}, {}}};
    d.objLin = {{1, 1.0}};
    d.objQuad = {{0, 0, 1.0}};
    return d;
}

// An initialised barrier run at its start point with the termination
// state of a first measurement.
struct MeasureRun {
    bartest::Problem pb;
    QX_context* qc = nullptr;
    explicit MeasureRun(const bartest::ModelDef& d) : pb(d) {
        pb.prepare();
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
        quarix::initStepState(qc);
        // The solve sizes the store of the returned point before the
        // barrier runs; the preparation used here stops short of that.
        const QxProblemData& p = qc->prob;
        quarix::allocIterateStore(qc, p.numVars, p.numCons, p.jacNnz);
        QxBarrierFields& b = qc->bar;
        b.meas.feasScale = b.meas.optimalityScale = 1.0;
        b.loop.lastStepKind = 2;
        b.loop.iterOutcome = 1;
    }
    QxBarrierFields& bar() { return qc->bar; }
    int32_t measure(double feasTol = 1e-6, double optTol = 1e-6) {
        QxBarrierFields& b = qc->bar;
        return quarix::checkOptimality(qc, b.it.w5, b.it.w6, b.it.rowWork[2], b.it.rowWork[3], b.it.kktWork[3], feasTol, optTol);
    }
};

TEST(OptimalityMeasures, WithoutRowsTheErrorIsTheLargestGradientEntry) {
    struct Case {
        double x0, x1, err;
        int terminate;
    } cases[] = {{1.0, 0.0, 0.0, 1}, {2.0, 1.0, 2.0, 0}, {0.5, -2.0, 4.0, 0}};
    for (const Case& c : cases) {
        MeasureRun run(unconstrained(c.x0, c.x1));
        QxBarrierFields& b = run.bar();
        ASSERT_EQ(b.form.nRows, 0);
        EXPECT_EQ(run.measure(), 0);
        EXPECT_NEAR(b.meas.optimalityError, c.err, 1e-12) << c.x0;
        EXPECT_EQ(b.lsys.optError, b.meas.optimalityError);  // what the linear systems read
        EXPECT_NEAR(b.meas.dualInfeas, c.err, 1e-12);
        EXPECT_EQ(b.meas.compInfeas, 0.0);
        EXPECT_EQ(b.it.feasError, 0.0);
        EXPECT_EQ(b.meas.iterFeasible, 1);
        EXPECT_EQ(b.meas.terminate, c.terminate) << c.x0;
        EXPECT_NEAR(b.meas.thetaMax, c.err, 1e-12);
        if (c.terminate) {
            EXPECT_EQ(run.qc->returnCode, 0);
            EXPECT_EQ(b.muRule.decreaseMu, 1);
            EXPECT_EQ(b.muRule.reinitMu, 1);
        }
    }
}

// fstopval within objrange stops a minimisation at a feasible point that
// reaches it; the default (the largest double) is never tested.
TEST(OptimalityMeasures, FstopvalStopsAMinimisationOnceReached) {
    for (double fstop : {DBL_MAX, 5.0, -5.0}) {
        MeasureRun run(unconstrained(3.0, 0.0));  // f = 3, gradient (4, 0)
        run.qc->opt.fstopval = fstop;
        run.measure();
        const bool reached = fstop == 5.0;
        EXPECT_EQ(run.bar().meas.terminate, reached ? 1 : 0) << fstop;
        EXPECT_EQ(run.bar().meas.fstopvalReached, reached ? 1 : 0) << fstop;
    }
}

// mu 0.01: the largest |s lambda - mu|; mu 1e-4: the smaller of that and
// the largest max(0, min(s lambda, lambda, s) - mu).
TEST(OptimalityMeasures, BarrierComplementarityError) {
    MeasureRun run(constrained(1.0, 1.0));
    QxBarrierFields& b = run.bar();
    ASSERT_EQ(b.form.nSlacks, 3);
    std::vector<double> x(b.form.nPrimal, 0.0), lam(b.form.nRows, 0.0), r(b.form.nPrimal, 0.0);
    const double s[3] = {0.5, 2.0, 1e-3}, z[3] = {0.04, 0.001, 3.0};
    for (int32_t k = 0; k < 3; ++k) {
        x[quarix::slackPrimalIndex(b, k)] = s[k];
        lam[quarix::slackRowIndex(b, k)] = z[k];
    }
    struct Case {
        double mu, expected;
    } cases[] = {
        // products 0.02, 0.002, 0.003
        {0.01, 0.01},
        // b = max |s z - 1e-4| = 0.0199; d = max(0.02 - 1e-4, 0.001 - 1e-4, 0.001 - 1e-4) = 0.0199
        {1e-4, 0.0199},
        // b = 0.02 - 1e-5; d = max(min(.02,.04,.5), min(.002,.001,2), min(.003,3,.001)) - 1e-5
        {1e-5, 0.02 - 1e-5},
    };
    for (const Case& c : cases) {
        for (int32_t k = 0; k < 3; ++k) r[quarix::slackPrimalIndex(b, k)] = s[k] * z[k] - c.mu;
        EXPECT_NEAR(quarix::barrierCompError(run.qc, x.data(), lam.data(), r.data(), c.mu), c.expected, 1e-15)
            << c.mu;
    }
    // With a large slack-side residual the min rule picks d.
    r[quarix::slackPrimalIndex(b, 0)] = 0.5;
    EXPECT_NEAR(quarix::barrierCompError(run.qc, x.data(), lam.data(), r.data(), 1e-5), 0.02 - 1e-5, 1e-15);
}

// Before the first iteration the problem's own multipliers are a candidate:
// at the KKT point of the constrained model they give an optimality error 0.
TEST(OptimalityMeasures, KktPointOfTheProblemMeasuresZero) {
    MeasureRun run(constrained(0.5, 0.5));
    QxBarrierFields& b = run.bar();
    QX_context* qc = run.qc;
    const int32_t n = qc->pre.numVarsSolver, m = qc->pre.numConsSolver;
    ASSERT_EQ(n, 2);
    ASSERT_EQ(m, 1);
    for (int32_t i = 0; i < m + n; ++i) qc->pre.solverLambda[i] = 0.0;
    qc->pre.solverLambda[0] = -1.0;  // grad f + J' lambda = (1, 1) - (1, 1)
    run.measure();
    EXPECT_EQ(b.meas.multChoice, 1);
    EXPECT_NEAR(b.meas.optimalityError, 0.0, 1e-12);
    EXPECT_NEAR(b.it.feasError, 0.0, 1e-12);
    EXPECT_EQ(b.meas.iterFeasible, 1);
    EXPECT_EQ(b.meas.terminate, 1);
    EXPECT_EQ(qc->returnCode, 0);

    // Away from the optimum: at (2, 1) the same multiplier leaves the
    // gradient residual (4 - 1, 1 - 1) = (3, 0); the complementarity of the
    // constraint (distance 2 to its bound, multiplier 1) is min(2, 2, 1) = 1.
    MeasureRun off(constrained(2.0, 1.0));
    for (int32_t i = 0; i < m + n; ++i) off.qc->pre.solverLambda[i] = 0.0;
    off.qc->pre.solverLambda[0] = -1.0;
    off.measure();
    EXPECT_EQ(off.bar().meas.terminate, 0);
    EXPECT_NEAR(off.bar().it.feasError, 0.0, 1e-12);
    // The problem's multipliers are the best candidate unless the barrier's
    // own are better.
    EXPECT_LE(off.bar().meas.optimalityError, 3.0 + 1e-12);
    if (off.bar().meas.multChoice == 1) {
        EXPECT_NEAR(off.bar().meas.dualInfeas, 3.0, 1e-12);
        EXPECT_NEAR(off.bar().meas.compInfeas, 1.0, 1e-12);
        EXPECT_NEAR(off.bar().meas.optimalityError, 3.0, 1e-12);
    }
}

// Six measurements without progress set the stall flag under the limit 5;
// progress clears it; the filter never holds more than historyLength pairs.
TEST(StallTest, SixMeasurementsWithoutProgressSetTheFlag) {
    MeasureRun run(constrained(1.0, 1.0));
    QxBarrierFields& b = run.bar();
    run.qc->pre.convexModel = run.qc->pre.convexProven = 0;  // limit 5
    b.it.fExt = 1.0;
    b.it.feasError = 1.0;
    quarix::stallTest(run.qc);  // first measurement: reset, progress
    b.meas.measuredCount = 2;
    EXPECT_EQ(b.meas.filterSize, 1);
    for (int i = 1; i <= 6; ++i) {
        quarix::stallTest(run.qc);  // the same pair again: no progress
        EXPECT_EQ(b.meas.stallRun, i);
        EXPECT_EQ(b.meas.stallFlag, i == 6 ? 1 : 0) << i;
    }
    EXPECT_EQ(b.meas.stallCount, 1);
    quarix::stallTest(run.qc);
    EXPECT_EQ(b.meas.stallCount, 2);
    b.it.fExt = 0.5;  // dominates the entry: removed, the new pair is progress
    b.it.feasError = 0.5;
    quarix::stallTest(run.qc);
    EXPECT_EQ(b.meas.stallFlag, 0);
    EXPECT_EQ(b.meas.stallCount, 0);
    EXPECT_EQ(b.meas.stallRun, 0);
    EXPECT_EQ(b.meas.filterSize, 1);
    EXPECT_EQ(b.meas.objHistory[0], 0.5);

    // A trade-off pair joins the filter; once full, a new pair is alone.
    b.hess.historyLength = 2;
    b.it.fExt = 0.4;
    b.it.feasError = 0.6;
    quarix::stallTest(run.qc);
    EXPECT_EQ(b.meas.filterSize, 2);
    b.it.fExt = 0.7;
    b.it.feasError = 0.2;
    quarix::stallTest(run.qc);
    EXPECT_EQ(b.meas.filterSize, 1);
    EXPECT_EQ(b.meas.objHistory[0], 0.7);
}

// A refinement pass that raises thetaMax returns the point saved before it.
TEST(ReturnedPoint, RefinementThatGetsWorseRestoresTheSavedPoint) {
    MeasureRun run(unconstrained(1.0, 0.0));
    QxBarrierFields& b = run.bar();
    QX_context* qc = run.qc;
    run.measure();  // optimal: saved
    ASSERT_EQ(b.meas.terminate, 1);
    const double fSaved = b.it.fExt;
    // Move the iterate away and refine.
    b.meas.terminate = 0;
    b.loop.refineCount = 1;
    b.loop.iterations = 3;
    b.it.gradPhi[0] = 5.0;
    b.it.x[0] = 3.5;
    qc->prob.x[0] = 3.5;
    b.it.fExt = 42.0;
    qc->opt.debug = 1;
    run.measure();
    EXPECT_EQ(b.meas.terminate, 1);
    EXPECT_EQ(qc->savedIterate.n, 2);
    EXPECT_NEAR(qc->prob.x[0], 1.0, 1e-12);
    EXPECT_NEAR(b.it.x[0], 1.0, 1e-12);
    EXPECT_EQ(b.it.fExt, fSaved);
    EXPECT_NE(run.pb.a.out.find("Restore Solution...\n"), std::string::npos) << run.pb.a.out;
}

}  // namespace
