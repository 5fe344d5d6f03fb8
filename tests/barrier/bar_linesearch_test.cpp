// The line search on unconstrained models at a fixed iterate: halving and
// cubic interpolation along an overlong step of a quadratic, the single
// evaluation of a trust-region step, the evaluation limit, and the weak
// Wolfe search with its expansion, its curvature test and its refusal of
// trial points whose evaluation failed or was not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"
#include "eval/eval_test_util.h"

using bartest::kInf;

namespace {

// f = x0^2 + x1^2 from (1, 1): gradient (2, 2), Hessian 2 I.
bartest::ModelDef bowl() {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, 1.0}, {-kInf, kInf, 1.0}};
    d.objQuad = {{0, 0, 1.0}, {1, 1, 1.0}};
    return d;
}

// The main loop's set-up of a search along d = scale * (1, 1) with
// hessD = 2 d.
void startSearch(QX_context* qc, double scale, int32_t stepType = 2) {
    QxBarrierFields& b = qc->bar;
    quarix::initStepState(qc);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) {
        b.it.d[j] = scale;
        b.hess.hessD[j] = 2.0 * scale;
    }
    b.it.alpha = 1.0;
    b.direct.alphaP = 1.0;
    b.ls.lsTrials = 0;
    b.ls.meritFirstTrial = 1;
    b.ls.socTried = b.ls.socReady = 0;
    b.loop.stepType = stepType;
    b.loop.stepAccepted = stepType == 2 ? 1 : 0;
    b.loop.iterCount = 2;
    b.wd.watchdogState = 0;
    b.loop.iterOutcome = 0;
    b.loop.barrierTask = 0;
    b.it.normD = std::fabs(scale) * std::sqrt(2.0);
    qc->opt.soc = 0;
    qc->opt.linesearch_maxtrials = 3;
}

struct BowlProblem {
    bartest::Problem pb{bowl()};
    QX_context* qc = nullptr;
    BowlProblem() {
        pb.prepare();
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
        EXPECT_EQ(qc->bar.form.nRows, 0);
        EXPECT_NEAR(qc->bar.it.phi, 2.0, 1e-15);
    }
};

// Along d = -10 (1, 1) the merit is 2 - 40 a + 200 a^2. Halving rejects
// a = 1, 0.5 and 0.25 (merit 162, 32, 4.5) and accepts 0.125; the cubic
// through the first two trials is exact and lands on the minimiser 0.1.
TEST(BarrierLineSearch, HalvingAndInterpolationOnAQuadratic) {
    struct Case {
        int32_t linesearch;
        double alpha;
        int32_t backtracks;
    };
    for (const Case& k : {Case{1, 0.125, 3}, Case{2, 0.1, 2}}) {
        BowlProblem bp;
        QX_context* qc = bp.qc;
        qc->inUse.linesearch = k.linesearch;
        startSearch(qc, -10.0);
        ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
        const QxBarrierFields& b = qc->bar;
        EXPECT_EQ(b.loop.iterOutcome, 1) << k.linesearch;
        EXPECT_EQ(b.loop.barrierTask, 12);
        EXPECT_EQ(b.ls.lsTrials, k.backtracks) << k.linesearch;
        EXPECT_NEAR(b.it.alpha, k.alpha, 1e-12) << k.linesearch;
        EXPECT_NEAR(b.it.xTrial[0], 1.0 - 10.0 * k.alpha, 1e-12);
        EXPECT_NEAR(b.it.phiTrial, 2.0 * std::pow(1.0 - 10.0 * k.alpha, 2), 1e-12);
        EXPECT_NEAR(b.ls.ratio, 1.0, 1e-9);  // the model is exact on a quadratic
    }
}

TEST(BarrierLineSearch, FullStepIsTakenWhenItReducesTheMerit) {
    BowlProblem bp;
    QX_context* qc = bp.qc;
    qc->inUse.linesearch = 1;
    startSearch(qc, -1.0);  // the Newton step
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
    EXPECT_EQ(qc->bar.loop.iterOutcome, 1);
    EXPECT_EQ(qc->bar.ls.lsTrials, 0);
    EXPECT_EQ(qc->bar.it.alpha, 1.0);
    EXPECT_NEAR(qc->bar.it.xTrial[1], 0.0, 1e-15);
}

// Weak Wolfe along the short step d = -0.2 (1, 1), g0 = -0.8: every trial
// decreases enough; the curvature test g > 0.5 g0 fails at a = 1 and 2 and
// holds at a = 4, where the search ends.
TEST(BarrierLineSearch, WeakWolfeExpandsUntilTheCurvatureTestHolds) {
    BowlProblem bp;
    QX_context* qc = bp.qc;
    qc->inUse.linesearch = 3;
    startSearch(qc, -0.2);
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
    const QxBarrierFields& b = qc->bar;
    EXPECT_EQ(b.loop.iterOutcome, 1);
    EXPECT_DOUBLE_EQ(b.it.alpha, 4.0);
    EXPECT_NEAR(b.it.xTrial[0], 0.2, 1e-15);
    EXPECT_EQ(b.ls.lsTrials, 3);
}

TEST(BarrierLineSearch, WeakWolfeReturnsAtOnceWithNegativeTrials) {
    BowlProblem bp;
    QX_context* qc = bp.qc;
    qc->inUse.linesearch = 3;
    startSearch(qc, -0.2);
    qc->opt.linesearch_maxtrials = -1;
    const int32_t before = qc->numFCevals;
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
    EXPECT_EQ(qc->numFCevals, before);
    EXPECT_EQ(qc->bar.loop.iterOutcome, 0);
}

// The bowl through a callback whose value is planted at some points.
struct CallbackBowl {
    evaltest::Context t;
    std::function<double(const double*)> plant;  // returns the objective
    int errorRc = 0;
    std::function<bool(const double*)> fails;

    static int values(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
        auto* self = static_cast<CallbackBowl*>(user);
        const double* x = req->x;
        if (res->obj != nullptr) res->obj[0] = self->plant ? self->plant(x) : x[0] * x[0] + x[1] * x[1];
        return self->fails && self->fails(x) ? self->errorRc : 0;
    }
    static int grads(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
        res->objGrad[0] = 2.0 * req->x[0];
        res->objGrad[1] = 2.0 * req->x[1];
        return 0;
    }
    CallbackBowl() {
        QX_context* qc = t.qc;
        EXPECT_EQ(QX_set_int_param_by_name(qc, "presolve", 0), 0);
        EXPECT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback(qc, 1, 0, nullptr, values, &cb), 0);
        EXPECT_EQ(QX_set_cb_user_params(qc, cb, this), 0);
        const int vars[] = {0, 1};
        EXPECT_EQ(QX_set_cb_grad(qc, cb, 2, vars, 0, nullptr, nullptr, grads), 0);
        const double x0[] = {1.0, 1.0};
        EXPECT_EQ(QX_set_var_primal_init_values_all(qc, x0), 0);
        t.take();
    }
    int init() {
        bartest::prepareSolverSpace(t.qc, &t.out);
        return quarix::barrierInitialize(t.qc);
    }
};

// A trust-region step is evaluated once; its ratio is left for the radius
// update (0 here: the model predicts an increase along the overlong step).
TEST(BarrierLineSearch, TrustRegionStepIsEvaluatedOnce) {
    CallbackBowl cbp;
    ASSERT_EQ(cbp.init(), 0) << cbp.t.out;
    QX_context* qc = cbp.t.qc;
    qc->inUse.linesearch = 1;
    startSearch(qc, -10.0, 1);
    const int32_t before = qc->numFCevals;
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
    EXPECT_EQ(qc->numFCevals - before, 1);
    EXPECT_EQ(qc->bar.loop.iterOutcome, 0);
    EXPECT_EQ(qc->bar.ls.lsTrials, 0);
    EXPECT_EQ(qc->bar.ls.ratio, 0.0);
}

TEST(BarrierLineSearch, EvaluationLimitStopsAfterTheCurrentTrial) {
    for (int extra : {1, 2}) {
        CallbackBowl cbp;
        ASSERT_EQ(cbp.init(), 0) << cbp.t.out;
        QX_context* qc = cbp.t.qc;
        qc->inUse.linesearch = 1;
        startSearch(qc, -10.0);
        qc->opt.maxfevals = qc->numFCevals + extra;
        ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
        EXPECT_EQ(qc->bar.loop.iterOutcome, 0) << extra;
        EXPECT_EQ(qc->bar.ls.lsTrials, extra - 1) << extra;
        EXPECT_EQ(qc->bar.it.alpha, extra == 1 ? 1.0 : 0.5) << extra;
    }
}

// The search of the previous case meets, at a = 4 (x0 = 0.2), a point where
// the evaluation fails or the objective is not finite, and runs out of
// trials there: it hands back the last acceptable trial (a = 2), never the
// failed one.
TEST(BarrierLineSearch, WeakWolfeNeverAcceptsAFailedTrial) {
    enum Fault { kEvalError, kNotFinite };
    for (Fault fault : {kEvalError, kNotFinite}) {
        CallbackBowl cbp;
        ASSERT_EQ(cbp.init(), 0) << cbp.t.out;
        QX_context* qc = cbp.t.qc;
        if (fault == kEvalError) {
            cbp.errorRc = QX_RC_EVAL_ERR;
            cbp.fails = [](const double* x) { return x[0] < 0.5; };
        } else {
            cbp.plant = [](const double* x) {
                return x[0] < 0.5 ? std::numeric_limits<double>::quiet_NaN() : x[0] * x[0] + x[1] * x[1];
            };
        }
        qc->inUse.linesearch = 3;
        startSearch(qc, -0.2);
        ASSERT_EQ(quarix::barrierLineSearch(qc), 0) << cbp.t.out;
        const QxBarrierFields& b = qc->bar;
        EXPECT_EQ(b.loop.iterOutcome, 1) << fault;
        EXPECT_DOUBLE_EQ(b.it.alpha, 2.0) << fault;
        EXPECT_NEAR(b.it.xTrial[0], 0.6, 1e-15) << fault;
        EXPECT_NEAR(b.it.xTrial[1], 0.6, 1e-15) << fault;
        EXPECT_NEAR(b.it.phiTrial, 0.72, 1e-14) << fault;
        EXPECT_EQ(b.ls.lsTrials, 3) << fault;
    }
}

// With a constraint present interpolation cannot check the bounds cheaply
// and plain halving is used: every tried step is a power of 1/2.
TEST(BarrierLineSearch, InterpolationFallsBackToHalvingWithConstraints) {
    bartest::ModelDef d = bowl();
    d.cons = {{-100.0, kInf, {{0, 1.0}, {1, 1.0}}, {}}};
    bartest::Problem pb(d);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    qc->inUse.linesearch = 2;
    startSearch(qc, 0.0);
    QxBarrierFields& b = qc->bar;
    b.it.d[0] = b.it.d[1] = -10.0;
    b.hess.hessD[0] = b.hess.hessD[1] = -20.0;
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
    ASSERT_GT(b.ls.lsTrials, 1);
    const double k = -std::log2(b.it.alpha);
    EXPECT_NEAR(k, std::round(k), 1e-12) << b.it.alpha;
}

}  // namespace

// The small-step rule takes a tiny step that raises the merit a little when
// the point is nearly feasible: infeasibility below 1e-4, or below 1e-6 (1 +
// the dual scale), the scale of the optimality measure. Along the short
// ascent step d = 1e-6 (1, 1) every trial fails the ratio test.
TEST(BarrierLineSearch, SmallStepRuleScalesItsFeasibilityBoundByTheDualScale) {
    struct Case {
        double feasError;
        double optimalityScale;
        int32_t accepted;
    };
    const Case cases[] = {
        {1e-5, 1.0, 1},    // below 1e-4 whatever the scale
        {1e-3, 1.0, 0},    // above 1e-4 and 2e-6
        {1e-3, 1e4, 1},    // below 1e-6 (1 + 1e4)
        {1e-3, 500.0, 0},  // above 1e-6 (1 + 500)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "feasError " << c.feasError << " scale " << c.optimalityScale);
        BowlProblem bp;
        QX_context* qc = bp.qc;
        qc->inUse.linesearch = 1;
        startSearch(qc, 1e-6);
        qc->bar.it.feasError = c.feasError;
        qc->bar.meas.optimalityScale = c.optimalityScale;
        ASSERT_EQ(quarix::barrierLineSearch(qc), 0);
        const QxBarrierFields& b = qc->bar;
        EXPECT_LT(b.ls.ratio, 1e-8);
        EXPECT_EQ(b.ls.tinyStepAccepted, c.accepted);
        EXPECT_EQ(b.loop.iterOutcome, c.accepted);
        EXPECT_EQ(b.ls.tinyStepCount, c.accepted);
    }
}
