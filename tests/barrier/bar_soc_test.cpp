// The second-order correction at fixed iterates: the rules that decide on
// a correction, the length and bound tests of the corrected step, and on a
// curved equality (the unit circle, where the Newton step shows the Maratos
// effect) the corrected trial with its hand-computed residual, and the line
// search that accepts it where the plain step is rejected. The slack-reset
// merit's passes close the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/bar_feasmode_fixture.h"
#include "barrier/bar_linesearch.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"
#include "context/test_seams.h"

using bartest::kInf;
using qxtest::BarLayoutSpec;
using qxtest::FeasModeContext;

namespace {

BarLayoutSpec rowsLayout(int32_t n, int32_t nEq) {
    BarLayoutSpec s;
    s.n = n;
    s.nEq = nEq;
    return s;
}

// ---- Decision rules ----------------------------------------------------------

struct DecideCase {
    const char* name;
    int32_t n, nEq;  // nPrimal = n, nRows = nEq
    int32_t soc, linear, evalOk, direct;
    double ared, phiTrial, v, t, radius;
    int32_t ready;
};

TEST(BarrierSocTest, DecisionRules) {
    const DecideCase cases[] = {
        {"yes without rows", 1, 0, 2, 0, 1, 1, -1.0, 0.0, 0.0, 0.0, 1.0, 0},
        {"yes, linear constraints", 2, 1, 2, 1, 1, 1, -1.0, 0.0, 0.0, 0.0, 1.0, 0},
        {"yes, evaluation failed", 2, 1, 2, 0, 0, 1, -1.0, 0.0, 0.0, 0.0, 1.0, 0},
        {"yes", 2, 1, 2, 0, 1, 1, 1.0, 5.0, 1.0, 0.0, 1.0, 1},
        {"maybe, merit rose, phi fell", 2, 1, 1, 0, 1, 1, -1.0, 1.0, 0.0, 0.0, 1.0, 1},
        {"maybe, phi rose", 2, 1, 1, 0, 1, 1, -1.0, 3.0, 0.0, 0.0, 1.0, 0},
        {"maybe, merit fell", 2, 1, 1, 0, 1, 1, 1.0, 1.0, 0.0, 0.0, 1.0, 0},
        {"maybe, short normal step", 2, 1, 1, 0, 1, 0, 1.0, 5.0, 0.1, 1.0, 1.0, 1},
        {"maybe, long normal step, more entries than rows", 2, 1, 1, 0, 1, 0, 1.0, 5.0, 0.2, 1.0, 1.0, 0},
        {"maybe, normal step at 0.64 radius", 1, 1, 1, 0, 1, 0, 1.0, 5.0, 0.64, 1.0, 1.0, 1},
        {"maybe, normal step beyond 0.64 radius", 1, 1, 1, 0, 1, 0, 1.0, 5.0, 0.6400001, 1.0, 1.0, 0},
    };
    for (const DecideCase& k : cases) {
        FeasModeContext f(rowsLayout(k.n, k.nEq), k.nEq);
        QX_context* qc = f.ctx();
        QxBarrierFields& b = f.bar();
        std::vector<double> normal(k.n, 0.0), tangential(k.n, 0.0);
        normal[0] = k.v;
        tangential[0] = k.t;
        b.tr.dNormal = normal.data();
        b.tr.dTangential = tangential.data();
        qc->opt.soc = k.soc;
        qc->eval.evalOk = k.evalOk;
        b.form.allConsLinear = k.linear;
        b.loop.stepAccepted = k.direct;
        b.ls.ared = k.ared;
        b.it.phi = 2.0;
        b.it.phiTrial = k.phiTrial;
        b.tr.trustRadius = k.radius;
        b.ls.socReady = -1;
        quarix::socDecide(qc);
        EXPECT_EQ(b.ls.socReady, k.ready) << k.name;
        b.tr.dNormal = b.tr.dTangential = nullptr;
    }
}

// ---- Length and bound tests of the corrected step ---------------------------------

struct FixedCorrection {
    std::vector<double> primal, rows;
};

void fixedKktSolve(QX_context* ctx, double* xOut, double* lambdaOut, double* /*rhs*/, double*, double*, double*,
                   int32_t, int32_t) {
    const auto* fc = static_cast<const FixedCorrection*>(quarix::seamsOf(ctx).barServices.data);
    for (size_t j = 0; j < fc->primal.size(); ++j) xOut[j] = fc->primal[j];
    for (size_t r = 0; r < fc->rows.size(); ++r) lambdaOut[r] = fc->rows[r];
}

// Direct step d = (1, 0) at x = (1, 1), lambda 2 with dLambda 0.5, and the
// correction (0, q) with multiplier step 0.25 from the KKT solve.
struct CorrectionCase {
    const char* name;
    double q;
    int32_t boundHonoured;
    int32_t failed;
};

TEST(BarrierSocTest, CorrectionLengthAndHonouredBounds) {
    const CorrectionCase cases[] = {
        {"exactly twice the step", 2.0, 0, 0},
        {"longer than twice the step", 2.000001, 0, 1},
        {"breaks an honoured bound", 1.0, 1, 1},
    };
    for (const CorrectionCase& k : cases) {
        FeasModeContext f(rowsLayout(2, 1), 1);
        QX_context* qc = f.ctx();
        QxBarrierFields& b = f.bar();
        std::vector<double> hessD(2, 0.0), dSaved(2, 0.0), dLambdaSaved(1, 0.0);
        b.hess.hessD = hessD.data();
        b.it.dSaved = dSaved.data();
        b.it.dLambdaSaved = dLambdaSaved.data();
        f.rc.x = {1.0, 1.0};
        f.rc.d = {1.0, 0.0};
        f.rc.xTrial = {-9.0, -9.0};
        f.rc.lambda = {2.0};
        f.rc.dLambda = {0.5};
        f.rc.lambdaTrial = {-9.0};
        b.it.x = f.rc.x.data();
        b.it.d = f.rc.d.data();
        b.it.xTrial = f.rc.xTrial.data();
        b.it.lambda = f.rc.lambda.data();
        b.it.dLambda = f.rc.dLambda.data();
        b.it.lambdaTrial = f.rc.lambdaTrial.data();
        b.loop.stepAccepted = 1;
        b.it.slackFloor = 5e-16;
        if (k.boundHonoured) {
            // x0 <= 1.5 must hold; the corrected step reaches x0 = 2.
            qc->inUse.honorbnds = 1;
            f.varBndType[0] = 2;
            f.rc.xUp[0] = 1.5;
            f.rc.honor[0] = 1;
        }
        FixedCorrection fc{{0.0, k.q}, {0.25}};
        QxBarrierServiceHooks& services = quarix::installTestSeams(qc).barServices;
        services.data = &fc;
        services.kktSolve = fixedKktSolve;
        quarix::socStep(qc);
        EXPECT_EQ(b.ls.socFailed, k.failed) << k.name;
        if (k.failed && !k.boundHonoured) {
            EXPECT_EQ(f.rc.xTrial[0], -9.0) << k.name;
            EXPECT_EQ(f.rc.lambdaTrial[0], -9.0) << k.name;
        }
        if (!k.failed) {
            EXPECT_EQ(b.ls.socAlphaP, 1.0);
            EXPECT_EQ(f.rc.xTrial[0], 2.0) << k.name;
            EXPECT_EQ(f.rc.xTrial[1], 1.0 + k.q) << k.name;
            EXPECT_EQ(dSaved[1], k.q) << k.name;
            EXPECT_EQ(f.rc.lambdaTrial[0], 2.75) << k.name;
            EXPECT_EQ(dLambdaSaved[0], 0.75) << k.name;
        }
        services = QxBarrierServiceHooks{};
        b.hess.hessD = b.it.dSaved = b.it.dLambdaSaved = nullptr;
    }
}

// ---- The unit circle ----------------------------------------------------------------

// min 2 (x0^2 + x1^2) - x0 subject to x0^2 + x1^2 = 1; solution (1, 0) with
// multiplier 3/2, where the Hessian of the Lagrangian is I. At
// x = (cos t, sin t) with lambda 3/2 the Newton step is d = (s^2, -s c),
// dLambda = (1 - c)/2, and c(x + d) = s^2; the correction is -x s^2/2 with
// multiplier step -s^2/4, and c(x + d - x s^2/2) = s^4/4.
bartest::ModelDef circle(double t) {
    bartest::ModelDef m;
    m.vars = {{-kInf, kInf, std::cos(t)}, {-kInf, kInf, std::sin(t)}};
    m.cons = {bartest::ConDef{1.0, 1.0, {}, {{0, 0, 1.0}, {1, 1, 1.0}}}};
    m.objQuad = {{0, 0, 2.0}, {1, 1, 2.0}};
    m.objLin = {{0, -1.0}};
    return m;
}

// [I J'; J 0] (x, y) = (r1, r2) for the one-row Jacobian at x: the Newton
// system of the circle (both the KKT and the augmented one). The KKT solve
// hands back -y as the multiplier step.
void circleSolve(QX_context* ctx, const double* r1, const double* r2, double* x, double* y) {
    const QxBarrierFields& b = ctx->bar;
    double J[2] = {0.0, 0.0};
    for (int64_t e = 0; e < b.form.nnzJac; ++e) J[b.form.jacCol[e]] += b.it.jacVal[e];
    const double jj = J[0] * J[0] + J[1] * J[1];
    *y = (J[0] * r1[0] + J[1] * r1[1] - r2[0]) / jj;
    x[0] = r1[0] - J[0] * *y;
    x[1] = r1[1] - J[1] * *y;
}

void circleKkt(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double*, double*, double*, int32_t,
               int32_t) {
    double y = 0.0;
    circleSolve(ctx, rhs, rhs + 2, xOut, &y);
    lambdaOut[0] = -y;
}

void circleAug(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows, double*,
               double*, double*, double*, int32_t) {
    circleSolve(ctx, rhsPrimal, rhsRows, xOut, lamOut);
}

struct CircleStep {
    double t, c, s;
    bartest::Problem pb;
    QX_context* qc = nullptr;

    explicit CircleStep(double angle, int32_t direct)
        : t(angle), c(std::cos(angle)), s(std::sin(angle)), pb(circle(angle)) {
        pb.prepare();
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        EXPECT_EQ(b.form.nPrimal, 2);
        EXPECT_EQ(b.form.nRows, 1);
        EXPECT_NEAR(b.it.gradPhi[0], 4 * c - 1, 1e-14);
        EXPECT_NEAR(b.it.gradPhi[1], 4 * s, 1e-14);
        b.it.lambda[0] = 1.5;
        b.it.d[0] = s * s;
        b.it.d[1] = -s * c;
        b.hess.hessD[0] = b.it.d[0];
        b.hess.hessD[1] = b.it.d[1];
        b.it.dLambda[0] = 0.5 * (1 - c);
        b.loop.stepAccepted = direct;
        b.loop.stepType = direct ? 2 : 1;
        QxBarrierServiceHooks& services = quarix::installTestSeams(qc).barServices;
        services.kktSolve = circleKkt;
        services.solveAug = circleAug;
    }
    // The plain trial at alpha = 1, evaluated.
    void plainTrial() {
        QxBarrierFields& b = qc->bar;
        for (int j = 0; j < 2; ++j) b.it.xTrial[j] = b.it.x[j] + b.it.d[j];
        b.it.lambdaTrial[0] = b.it.lambda[0] + b.it.dLambda[0];
        ASSERT_EQ(quarix::formfc(qc, b.it.xTrial, &b.it.phiTrial, b.it.cTrial), 0);
    }
};

TEST(BarrierSocTest, CorrectionRemovesTheCurvatureResidualOfTheCircle) {
    for (int32_t direct : {1, 0}) {
        CircleStep cs(0.3, direct);
        QX_context* qc = cs.qc;
        QxBarrierFields& b = qc->bar;
        const double s2 = cs.s * cs.s;
        cs.plainTrial();
        EXPECT_NEAR(b.it.cTrial[0], s2, 1e-14);
        quarix::socStep(qc);
        ASSERT_EQ(b.ls.socFailed, 0) << direct;
        EXPECT_NEAR(b.it.xTrial[0], cs.c + s2 - cs.c * s2 / 2, 1e-14) << direct;
        EXPECT_NEAR(b.it.xTrial[1], cs.s - cs.s * cs.c - cs.s * s2 / 2, 1e-14) << direct;
        EXPECT_NEAR(b.it.dSaved[0], b.it.xTrial[0] - cs.c, 1e-14);
        if (direct) {
            EXPECT_NEAR(b.it.lambdaTrial[0], 1.5 + 0.5 * (1 - cs.c) - s2 / 4, 1e-14);
            EXPECT_NEAR(b.ls.socAlphaD, 1.0, 0.0);
        }
        double phi = 0.0;
        std::vector<double> cv(1);
        ASSERT_EQ(quarix::formfc(qc, b.it.xTrial, &phi, cv.data()), 0);
        EXPECT_NEAR(cv[0], s2 * s2 / 4, 1e-14) << direct;
        EXPECT_LT(cv[0], 0.03 * b.it.cTrial[0] + 1e-300);
    }
}

// The full Newton step raises the merit 2 (|x|^2 - 1) - x0 + 10 |c| at
// t = 0.3 (the Maratos effect), so without a correction the search
// backtracks four times; with one the corrected full step is accepted
// (ared = s^2 (1 - c/2 - s^2/2) - 10 s^4/4 > 0) and becomes the step.
// The line search's state at the start of an iteration's search from a
// full step.
void startSearch(QX_context* qc, int32_t soc, int32_t maxTrials) {
    QxBarrierFields& b = qc->bar;
    quarix::initStepState(qc);
    qc->opt.soc = soc;
    qc->opt.linesearch_maxtrials = maxTrials;
    qc->inUse.linesearch = 1;
    b.it.alpha = b.direct.alphaP = 1.0;
    b.ls.lsTrials = 0;
    b.ls.meritFirstTrial = 1;
    b.ls.socTried = b.ls.socReady = 0;
    b.loop.iterCount = 2;
    b.wd.watchdogState = 0;
    b.loop.iterOutcome = 0;
}

TEST(BarrierSocTest, LineSearchAcceptsTheCorrectedFullStep) {
    for (int32_t soc : {0, 2}) {
        CircleStep cs(0.3, 1);
        QX_context* qc = cs.qc;
        QxBarrierFields& b = qc->bar;
        startSearch(qc, soc, 5);
        b.it.normD = std::sqrt(b.it.d[0] * b.it.d[0] + b.it.d[1] * b.it.d[1]);
        const std::vector<double> x(b.it.x, b.it.x + 2);
        ASSERT_EQ(quarix::barrierLineSearch(qc), 0) << cs.pb.a.out;
        EXPECT_EQ(b.loop.iterOutcome, 1) << soc;
        const double s2 = cs.s * cs.s;
        if (soc == 0) {
            // ared = a s^2 (1 - 12 a) is positive first at a = 1/16.
            EXPECT_EQ(b.ls.lsTrials, 4);
            EXPECT_EQ(b.it.alpha, 0.0625);
            continue;
        }
        EXPECT_EQ(b.ls.lsTrials, 0);
        EXPECT_EQ(b.ls.socTried, 1);
        EXPECT_NEAR(b.it.d[0], s2 - cs.c * s2 / 2, 1e-14);
        EXPECT_NEAR(b.it.xTrial[1], x[1] - cs.s * cs.c - cs.s * s2 / 2, 1e-14);
        EXPECT_NEAR(b.it.cTrial[0], s2 * s2 / 4, 1e-14);
    }
}

// ---- Merit after the slack reset -------------------------------------------------

// min x0 subject to x0^2 >= 1 and x0 >= -200, from x0 = 2: two slacks.
bartest::ModelDef twoSlackRows() {
    bartest::ModelDef m;
    m.vars = {{-kInf, kInf, 2.0}};
    m.cons = {bartest::ConDef{1.0, kInf, {}, {{0, 0, 1.0}}}, bartest::ConDef{-200.0, kInf, {{0, 1.0}}, {}}};
    m.objLin = {{0, 1.0}};
    return m;
}

// min x0 subject to x0^2 >= 1 (row 0, activity 3 at x0 = 2) and x0 >= -200
// (row 1, activity 202). The trial keeps x0 and has slacks 5 on row 0 and
// sA on row 1; pred <= 0 asks for the second pass wherever one is allowed.
// That pass may lower slack 0 to 3 when nu (M - sqrt(M^2 - 4)) >= mu
// log(5/3) with nu = 1, mu = 0.1: with row 1 at its activity M = 2 and it
// is lowered; with row 1 a residual 100 short, M^2 = 10004 counts row 1
// again (the squares are taken anew from the restored trial) and it stays.
TEST(BarrierSocTest, SecondResetPassJudgesTheRestoredTrial) {
    struct Case {
        const char* name;
        int32_t lp, qp;
        double slackA, slack0;
    };
    const Case cases[] = {
        {"row 1 at its activity", 0, 0, 202.0, 3.0},
        {"row 1 short of its activity", 0, 0, 102.0, 5.0},
        {"QP: one pass", 0, 1, 202.0, 5.0},
        {"LP: one pass", 1, 0, 202.0, 5.0},
    };
    for (const Case& k : cases) {
        bartest::Problem pb(twoSlackRows());
        pb.prepare();
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        QX_context* qc = pb.qc();
        QxBarrierFields& b = qc->bar;
        ASSERT_EQ(b.form.nSlacks, 2);
        ASSERT_NEAR(b.it.x[1], 3.0, 1e-14);
        ASSERT_NEAR(b.it.x[2], 202.0, 1e-14);
        qc->pre.linearProgram = k.lp;
        qc->pre.quadraticProgram = k.qp;
        b.it.xTrial[0] = 2.0;
        b.it.xTrial[1] = 5.0;
        b.it.xTrial[2] = k.slackA;
        ASSERT_EQ(quarix::formfc(qc, b.it.xTrial, &b.it.phiTrial, b.it.cTrial), 0);
        std::copy(b.it.cTrial, b.it.cTrial + b.form.nRows, b.ls.cTrialKept);
        const double phiTrial = b.it.phiTrial;
        b.loop.stepAccepted = 1;
        b.ls.pred = -1.0;
        b.ls.penaltyParam = b.ls.penaltyFloor = b.ls.penaltyLower = b.ls.penaltyFactor = 1.0;
        quarix::trialMeritWithSlackReset(qc);
        EXPECT_EQ(b.it.xTrial[1], k.slack0) << k.name;
        EXPECT_NEAR(b.it.xTrial[2], 202.0, 1e-12) << k.name;  // raised in either pass
        EXPECT_NEAR(b.it.cTrial[0], 3.0 - k.slack0, 1e-12) << k.name;
        EXPECT_EQ(b.it.cTrial[1], 0.0) << k.name;
        const double expectPhi =
            phiTrial + b.muRule.mu * (std::log(5.0) - std::log(k.slack0) + std::log(k.slackA) - std::log(202.0));
        EXPECT_NEAR(b.it.phiTrial, expectPhi, 1e-12) << k.name;
        EXPECT_NEAR(b.ls.normCTrial, std::fabs(3.0 - k.slack0), 1e-12) << k.name;
    }
}

// An overlong step (norm at least 1e20) is judged without a slack reset, but
// the trial's residuals must still be kept as the evaluation left them: the
// second-order correction's set-up restores cTrial from them.
TEST(BarrierSocTest, OverlongTrialKeepsItsResiduals) {
    bartest::Problem pb(twoSlackRows());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    QxBarrierFields& b = qc->bar;
    ASSERT_EQ(b.form.nSlacks, 2);
    startSearch(qc, 0, 0);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) b.it.d[j] = b.hess.hessD[j] = 0.0;
    b.it.d[0] = -1e30;  // downhill (the objective is x0), and overlong however far it backtracks
    b.it.normD = 1e30;
    b.loop.stepAccepted = 1;
    b.loop.stepType = 2;
    const double stale = -12345.0;
    for (int32_t i = 0; i < b.form.nRows; ++i) b.ls.cTrialKept[i] = stale;
    ASSERT_EQ(quarix::barrierLineSearch(qc), 0) << pb.a.out;
    ASSERT_GE(b.it.normDVars, 1e20);
    std::vector<double> c(static_cast<size_t>(b.form.nRows));
    double phi = 0.0;
    ASSERT_EQ(quarix::formfc(qc, b.it.xTrial, &phi, c.data()), 0);
    for (int32_t i = 0; i < b.form.nRows; ++i) EXPECT_EQ(b.ls.cTrialKept[i], c[static_cast<size_t>(i)]) << i;
}

}  // namespace
