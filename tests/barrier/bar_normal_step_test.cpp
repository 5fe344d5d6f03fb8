// The normal step against dense least-squares references: the Newton point
// is the minimum-norm solution of J v = -c, the Cauchy point the minimiser
// of ||c + J v|| along -J'c, the dogleg point lies between them on the
// sphere of radius 0.8 Delta; slack components stay above -tau/2 and the
// predicted reduction is the actual reduction of the linearised residual.
#include "bar_kkt_system_fixture.h"
#include "bar_trust_fixture.h"

#include "kernels/kernels.h"

using namespace quarix;
using bartest::Dense;
using bartest::dotv;
using bartest::maxDiff;
using bartest::normv;
using bartest::TrustFixture;
using bartest::Vec;
using bartest::KktSystemTest;

namespace {

class NormalStepTest : public TrustFixture {
public:
    // Two variables and one inequality slack (the last component).
    void makeSlackCase(const Dense& jac, const Vec& cv, double delta, double tau) {
        make(2, 1, 1, 0, jac, cv);
        ctx->bar.tr.trustRadius = delta;
        ctx->bar.muRule.tau = tau;
    }
    Vec cauchyPoint() const {
        const Vec g = Jtv(c);
        const Vec jg = Jv(g);
        const double P = dotv(g, g) / dotv(jg, jg);
        Vec v(g.size());
        for (size_t i = 0; i < g.size(); ++i) v[i] = -P * g[i];
        return v;
    }
    Vec newtonPoint() const {
        Vec v = minNorm(c);
        for (double& x : v) x = -x;
        return v;
    }
    // The properties every outcome has.
    void expectConsistent(const NormalResult& r) {
        const QxBarrierFields& b = ctx->bar;
        EXPECT_LE(normv(r.v), 0.8 * b.tr.trustRadius * (1 + 1e-12));
        for (int32_t i = b.form.nPrimal - b.form.nSlacks; i < b.form.nPrimal; ++i) EXPECT_GE(r.v[i], -0.5 * b.muRule.tau - 1e-12) << i;
        EXPECT_NEAR(r.vSq, dotv(r.v, r.v), 1e-12);
        EXPECT_NEAR(b.tr.normalResidualNorm, residualNorm(r.v), 1e-12);
        EXPECT_NEAR(r.cred, normv(c) - residualNorm(r.v), 1e-12);
        EXPECT_GE(r.cred, 0.0);
    }
};

// Is v = s u for some s >= 0?
bool alongRay(const Vec& v, const Vec& u) {
    const double s = dotv(v, u) / dotv(u, u);
    if (s < 0.0) return false;
    Vec su(u.size());
    for (size_t i = 0; i < u.size(); ++i) su[i] = s * u[i];
    return maxDiff(v, su) < 1e-12;
}

// Is v on the segment from a to b?
bool onSegment(const Vec& v, const Vec& a, const Vec& b) {
    Vec p(a.size()), va(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        p[i] = b[i] - a[i];
        va[i] = v[i] - a[i];
    }
    const double s = dotv(va, p) / dotv(p, p);
    if (s < -1e-12 || s > 1 + 1e-12) return false;
    for (size_t i = 0; i < a.size(); ++i) p[i] = a[i] + s * p[i];
    return maxDiff(v, p) < 1e-12;
}

}  // namespace

TEST_F(NormalStepTest, SatisfiedSystemGivesTheZeroStep) {
    make(2, 2, 0, 0, {{1.0, 0.0}, {0.0, 2.0}}, {0.0, 0.0});
    for (int32_t i = 0; i < 2; ++i) ctx->bar.tr.savedNewtonStep[i] = 5.0;
    for (bool simple : {false, true}) {
        const NormalResult r = normal(simple);
        ASSERT_EQ(r.rc, 0) << out;
        EXPECT_EQ(r.code, kNormalZeroGradient);
        EXPECT_EQ(normv(r.v), 0.0);
        EXPECT_EQ(ctx->bar.tr.normalResidualNorm, 0.0);
        EXPECT_EQ(normv(field(ctx->bar.tr.savedNewtonStep)), 0.0);
    }
}

// J = diag(1, 2), c = (1, 1): ||vC|| = 0.658, ||vN|| = 1.118. A large ball
// holds the Newton point, a small one cuts the Cauchy step at its boundary;
// in between the dogleg point and the truncated Newton step compete by the
// residual they leave.
TEST_F(NormalStepTest, NewtonCauchyAndDoglegWithoutSlacks) {
    const struct {
        double delta;
        int32_t code;
    } cases[] = {{10.0, kNormalNewton}, {0.1, kNormalCauchy}, {1.0, kNormalNewtonTruncated}, {1.3, kNormalDogleg}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.delta);
        make(2, 2, 0, 0, {{1.0, 0.0}, {0.0, 2.0}}, {1.0, 1.0});
        ctx->bar.tr.trustRadius = k.delta;
        const NormalResult r = normal();
        ASSERT_EQ(r.rc, 0) << out;
        EXPECT_EQ(r.code, k.code);
        expectConsistent(r);
        const Vec vC = cauchyPoint(), vN = newtonPoint();
        const double rN = 0.8 * k.delta;
        switch (k.code) {
            case kNormalNewton:
                EXPECT_LT(maxDiff(r.v, vN), 1e-12);
                EXPECT_NEAR(r.cred, normv(c), 1e-12);
                break;
            case kNormalCauchy:
                EXPECT_TRUE(alongRay(r.v, vC));
                EXPECT_NEAR(normv(r.v), rN, 1e-12);
                break;
            case kNormalNewtonTruncated:
                EXPECT_TRUE(alongRay(r.v, vN));
                EXPECT_NEAR(normv(r.v), rN, 1e-12);
                break;
            default:
                EXPECT_TRUE(onSegment(r.v, vC, vN));
                EXPECT_NEAR(normv(r.v), rN, 1e-12);
                // It leaves less residual than the truncated Newton step.
                EXPECT_LT(residualNorm(r.v), (1 - rN / normv(vN)) * normv(c));
        }
        if (k.code != kNormalCauchy) {
            // Angle between vC and vN in degrees (factor 57.296).
            const double cosT = dotv(vC, vN) / (normv(vC) * normv(vN));
            EXPECT_NEAR(r.maxAngle, 57.296 * std::acos(cosT), 1e-9);
        }
    }
}

// Two variables and one slack: the slack component of the step may not fall
// below -tau/2 (tau 0 makes every decrease of the slack a cut).
TEST_F(NormalStepTest, SlackBoundOutcomes) {
    const struct {
        Dense J;
        Vec c;
        double delta, tau;
        int32_t code;
    } cases[] = {
        {{{-1.0, 0.2, -0.5}, {0.4, 0.5, -1.7}}, {-1.9, 1.3}, 0.5, 0.5, kNormalCauchy},
        {{{-0.8, -1.1, 1.2}, {-1.0, -1.3, -0.3}}, {0.8, -1.6}, 0.5, 0.2, kNormalCauchyCut},
        {{{0.3, 1.6, 0.7}, {1.7, 1.4, 2.0}}, {0.7, -1.3}, 0.5, 0.995, kNormalDogleg},
        {{{0.5, 0.9, 1.7}, {-0.3, -1.0, -0.8}}, {-0.6, 1.2}, 2.0, 0.2, kNormalDoglegCut},
        {{{-1.7, 1.9, 1.4}, {-1.7, 0.0, -0.7}}, {-0.7, -0.6}, 5.0, 0.0, kNormalDoglegCut},
        {{{0.9, -0.7, 1.5}, {1.9, 0.0, 2.0}}, {-0.8, -1.7}, 2.0, 0.995, kNormalNewton},
        {{{-1.9, 0.5, 0.5}, {-1.8, 0.5, -0.1}}, {0.7, -0.6}, 5.0, 0.2, kNormalNewtonTruncated},
        // The Cauchy slack is already below the bound and the dogleg
        // direction lowers it further: the cut Cauchy step is nothing.
        {{{1.0, 0.7, -1.7}, {1.0, 0.4, -0.8}}, {-1.9, 1.5}, 1.0, 0.0, kNormalZeroStep},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << k.delta << " tau " << k.tau << " code " << k.code);
        makeSlackCase(k.J, k.c, k.delta, k.tau);
        const NormalResult r = normal();
        ASSERT_EQ(r.rc, 0) << out;
        EXPECT_EQ(r.code, k.code);
        expectConsistent(r);
        const Vec vC = cauchyPoint(), vN = newtonPoint();
        if (k.code == kNormalNewton) { EXPECT_LT(maxDiff(r.v, vN), 1e-12); }
        if (k.code == kNormalCauchy || k.code == kNormalCauchyCut) { EXPECT_TRUE(alongRay(r.v, vC)); }
        if (k.code == kNormalNewtonTruncated) { EXPECT_TRUE(alongRay(r.v, vN)); }
        if (k.code == kNormalDogleg || k.code == kNormalDoglegCut) { EXPECT_TRUE(onSegment(r.v, vC, vN)); }
        if (k.code == kNormalDoglegCut || k.code == kNormalCauchyCut || k.code == kNormalNewtonTruncated) {
            EXPECT_NEAR(r.v[2], -0.5 * k.tau, 1e-12);
        }
        if (k.code == kNormalZeroStep) {
            EXPECT_EQ(normv(r.v), 0.0);
            EXPECT_EQ(r.cred, 0.0);
        }
    }
}

// After a rejected step the Newton step comes from savedNewtonStep without
// a solve when the CG algorithm runs or a rejection was counted; the plain
// form reuses it after any rejection.
TEST_F(NormalStepTest, NewtonStepReuseAfterRejection) {
    const struct {
        bool simple;
        int32_t algorithm, nRejections;
        bool reused;
    } cases[] = {{false, 2, 0, true}, {false, 1, 1, true}, {false, 1, 0, false}, {true, 1, 0, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.simple << " " << k.algorithm << " " << k.nRejections);
        make(2, 2, 0, 0, {{1.0, 0.0}, {0.0, 2.0}}, {1.0, 1.0});
        QxBarrierFields& b = ctx->bar;
        ctx->inUse.algorithm = k.algorithm;
        b.loop.stepRejected = 1;
        b.loop.nRejections = k.nRejections;
        const Vec vN = newtonPoint();
        // A stored step that is no Newton step shows where vN came from.
        const Vec stored{1.5 * vN[0], 1.5 * vN[1]};
        for (int32_t i = 0; i < 2; ++i) b.tr.savedNewtonStep[i] = stored[i];
        augCalls = 0;
        const NormalResult r = normal(k.simple);
        ASSERT_EQ(r.rc, 0) << out;
        EXPECT_EQ(r.code, kNormalNewton);
        EXPECT_EQ(augCalls, k.reused ? 0 : 1);
        EXPECT_LT(maxDiff(r.v, k.reused ? stored : vN), 1e-12);
        EXPECT_LT(maxDiff(field(b.tr.savedNewtonStep), k.reused ? stored : vN), 1e-12);
    }
}

// A stored Newton step shorter than the Cauchy step: the Cauchy step, cut by
// the slacks, is compared with no Newton step at all.
TEST_F(NormalStepTest, NewtonShorterThanCauchy) {
    for (double tau : {0.995, 0.0}) {
        SCOPED_TRACE(tau);
        makeSlackCase({{-1.0, 0.2, -0.5}, {0.4, 0.5, -1.7}}, {-1.9, 1.3}, 100.0, tau);
        QxBarrierFields& b = ctx->bar;
        b.loop.stepRejected = 1;
        const Vec vN = newtonPoint(), vC = cauchyPoint();
        for (int32_t i = 0; i < 3; ++i) b.tr.savedNewtonStep[i] = 1e-3 * vN[i];
        const NormalResult r = normal();
        ASSERT_EQ(r.rc, 0) << out;
        if (vC[2] < 0.0 && tau == 0.0) {
            EXPECT_EQ(r.code, kNormalZeroStep);
            EXPECT_EQ(normv(r.v), 0.0);
        } else {
            EXPECT_TRUE(r.code == kNormalCauchy || r.code == kNormalCauchyCut) << r.code;
            EXPECT_TRUE(alongRay(r.v, vC));
        }
        expectConsistent(r);
    }
}

// The plain form accepts the Newton step within 1e-8 of the radius (it may
// then stand just outside the ball); the general form's test is relative
// 1e-15 and truncates or doglegs instead.
TEST_F(NormalStepTest, FullNewtonToleranceOfTheTwoForms) {
    make(2, 2, 0, 0, {{1.0, 0.0}, {0.0, 2.0}}, {1.0, 1.0});
    const double nN = normv(newtonPoint());
    ctx->bar.tr.trustRadius = nN * (1 - 5e-9) / 0.8;
    const NormalResult simple = normal(true);
    EXPECT_EQ(simple.code, kNormalNewton);
    EXPECT_LT(maxDiff(simple.v, newtonPoint()), 1e-12);
    const NormalResult general = normal(false);
    EXPECT_NE(general.code, kNormalNewton);
    expectConsistent(general);
}

TEST_F(NormalStepTest, SimpleFormOutcomes) {
    const struct {
        double delta;
        int32_t code;
    } cases[] = {{10.0, kNormalNewton}, {0.1, kNormalCauchy}, {1.0, kNormalDogleg}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.delta);
        make(2, 2, 0, 0, {{1.0, 0.0}, {0.0, 2.0}}, {1.0, 1.0});
        QxBarrierFields& b = ctx->bar;
        b.tr.trustRadius = k.delta;
        for (int32_t i = 0; i < 2; ++i) b.tr.savedNewtonStep[i] = 7.0;
        const NormalResult r = normal(true);
        ASSERT_EQ(r.rc, 0) << out;
        EXPECT_EQ(r.code, k.code);
        expectConsistent(r);
        if (k.code == kNormalNewton) { EXPECT_LT(maxDiff(r.v, newtonPoint()), 1e-12); }
        if (k.code == kNormalCauchy) {
            // The boundary exit clears the stored Newton step.
            EXPECT_TRUE(alongRay(r.v, cauchyPoint()));
            EXPECT_NEAR(normv(r.v), 0.8 * k.delta, 1e-12);
            EXPECT_EQ(normv(field(b.tr.savedNewtonStep)), 0.0);
        }
        if (k.code == kNormalDogleg) {
            EXPECT_TRUE(onSegment(r.v, cauchyPoint(), newtonPoint()));
            EXPECT_NEAR(normv(r.v), 0.8 * k.delta, 1e-12);
        }
    }
}

// With honoured bounds the steepest-descent direction leaves the bound rows
// unchanged: J vC is a multiple of -J J'c with those rows masked.
TEST_F(NormalStepTest, HonouredBoundRowsKeepTheirValues) {
    // Rows: one equality on (x0, x1), the bound row of x0 with its slack.
    make(2, 1, 0, 1, {{1.0, 1.0, 0.0}, {1.0, 0.0, -1.0}}, {1.0, 0.5});
    QxBarrierFields& b = ctx->bar;
    b.tr.trustRadius = 0.01;
    const Vec jjtc = Jv(Jtv(c));
    for (int32_t honoured : {1, 0}) {
        SCOPED_TRACE(honoured);
        ctx->inUse.honorbnds = honoured;
        honor[0] = honoured;
        const NormalResult r = normal();
        ASSERT_EQ(r.rc, 0) << out;
        expectConsistent(r);
        const Vec jvC = Jv(field(b.tr.normalWork[3]));
        EXPECT_LT(jvC[0] * jjtc[0], 0.0);
        if (honoured) {
            EXPECT_NEAR(jvC[1], 0.0, 1e-14);
        } else {
            EXPECT_NEAR(jvC[1] / jvC[0], jjtc[1] / jjtc[0], 1e-12);
        }
    }
}

// With linsolver 3 the solves use the dense QR factors of J' and give the
// same steps as the augmented system.
TEST_F(NormalStepTest, DenseQRFactorsReplaceTheAugmentedSystem) {
    for (double delta : {10.0, 1.3, 1.0}) {
        SCOPED_TRACE(delta);
        makeSlackCase({{0.3, 1.6, 0.7}, {1.7, 1.4, 2.0}}, {0.7, -1.3}, delta, 0.995);
        ctx->inUse.linsolver = 4;
        const NormalResult ref = normal();
        const int n = 3, m = 2, lwork = 256;
        std::vector<double> a(n * m), q(n * n), tau(n), work(lwork);
        std::vector<int> jpvt(m), invperm(m);
        int rank = 0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) a[j + i * n] = J[i][j];
        ASSERT_EQ(qrFactorJacobian(ctx, n, m, a.data(), q.data(), n, 1e-12, jpvt.data(), invperm.data(), tau.data(),
                                   &rank, work.data(), lwork),
                  0);
        ctx->bar.lsys.jacobianQR = QxDenseQRFactors{n, m, rank, n, a.data(), q.data(), jpvt.data(), tau.data(),
                                               work.data(), lwork};
        ctx->inUse.linsolver = 3;
        augCalls = 0;
        const NormalResult r = normal();
        ctx->bar.lsys.jacobianQR = QxDenseQRFactors{};
        ASSERT_EQ(r.rc, 0) << out;
        EXPECT_EQ(augCalls, 0);
        EXPECT_EQ(r.code, ref.code);
        EXPECT_LT(maxDiff(r.v, ref.v), 1e-12);
    }
}

// The complementarity row a'v + cv joins the system: the Newton point is
// the minimum-norm solution of [J; a] v = -[c; cv] and the Cauchy step
// lowers the extended residual, also when the row dominates it.
TEST_F(NormalStepTest, ComplementarityRowForm) {
    make(3, 2, 0, 0, {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, {0.1, 0.0});
    QxBarrierFields& b = ctx->bar;
    ctx->pre.mpec = 1;
    ctx->pre.numCompConsSolver = 1;
    Vec a{0.0, 0.0, 1.0};
    b.comp.complGrad = a.data();
    b.comp.complRaw = 1.0;
    for (int32_t i = 0; i < 3; ++i) b.tr.savedNewtonStep[i] = 3.0;
    const double W = std::sqrt(0.01 + 1.0);

    b.tr.trustRadius = 100.0;
    NormalResult r = normal(false, 1);
    ASSERT_EQ(r.rc, 0) << out;
    EXPECT_EQ(r.code, kNormalNewton);
    EXPECT_LT(maxDiff(r.v, {-0.1, 0.0, -1.0}), 1e-12);
    EXPECT_NEAR(b.tr.complResidualNorm, W, 1e-14);
    EXPECT_NEAR(b.tr.complNormalResidualNorm, 0.0, 1e-12);
    EXPECT_NEAR(r.cred, W, 1e-12);

    b.tr.trustRadius = 0.01;
    r = normal(false, 1);
    EXPECT_EQ(r.code, kNormalCauchy);
    // Along -[J; a]'[c; cv] = -(0.1, 0, 1).
    EXPECT_TRUE(alongRay(r.v, {-0.1, 0.0, -1.0}));
    EXPECT_GT(r.cred, 0.0);
    const double rowResidual = dotv(a, r.v) + b.comp.complRaw;
    EXPECT_NEAR(b.tr.complNormalResidualNorm, std::sqrt(std::pow(residualNorm(r.v), 2) + rowResidual * rowResidual),
                1e-12);
    // The stored Newton step of the plain form is not touched.
    EXPECT_EQ(field(b.tr.savedNewtonStep), Vec(3, 3.0));

    // The dense QR road projects the row's gradient onto the null space of J
    // the same way.
    const int n = 3, m = 2, lwork = 256;
    std::vector<double> qa(n * m), q(n * n), tau(n), work(lwork);
    std::vector<int> jpvt(m), invperm(m);
    int rank = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) qa[j + i * n] = J[i][j];
    ASSERT_EQ(qrFactorJacobian(ctx, n, m, qa.data(), q.data(), n, 1e-12, jpvt.data(), invperm.data(), tau.data(),
                               &rank, work.data(), lwork),
              0);
    b.lsys.jacobianQR = QxDenseQRFactors{n, m, rank, n, qa.data(), q.data(), jpvt.data(), tau.data(), work.data(), lwork};
    ctx->inUse.linsolver = 3;
    augCalls = 0;
    for (double delta : {100.0, 0.01}) {
        b.tr.trustRadius = delta;
        const NormalResult qr = normal(false, 1);
        EXPECT_EQ(qr.code, delta > 1.0 ? kNormalNewton : kNormalCauchy);
        EXPECT_TRUE(alongRay(qr.v, {-0.1, 0.0, -1.0}));
    }
    EXPECT_EQ(augCalls, 0);
    b.lsys.jacobianQR = QxDenseQRFactors{};
    b.comp.complGrad = nullptr;
}

TEST_F(NormalStepTest, CutOfTheTotalStepToTheBoundary) {
    makeSlackCase({{0.3, 1.6, 0.7}, {1.7, 1.4, 2.0}}, {0.7, -1.3}, 1.0, 0.5);
    QxBarrierFields& b = ctx->bar;
    Vec dN{0.1, 0.2, -0.3}, dT{0.0, 0.1, -0.7}, d(3);
    for (int i = 0; i < 3; ++i) d[i] = dN[i] + dT[i];
    double alpha = 0.0, vSq = -1.0, cred = -1.0;
    Vec rows(2);
    // The slack falls to -1.0 < -tau: alpha = tau / 1.0.
    cutStepToBoundary(ctx, &alpha, d.data(), dN.data(), dT.data(), &vSq, &cred, rows.data());
    EXPECT_DOUBLE_EQ(alpha, 0.5);
    EXPECT_LT(maxDiff(d, {0.05, 0.15, -0.5}), 1e-15);
    EXPECT_LT(maxDiff(dN, {0.05, 0.1, -0.15}), 1e-15);
    EXPECT_LT(maxDiff(dT, {0.0, 0.05, -0.35}), 1e-15);
    EXPECT_NEAR(b.tr.normalResidualNorm, residualNorm(dN), 1e-14);
    EXPECT_NEAR(cred, normv(c) - residualNorm(dN), 1e-14);
    EXPECT_NEAR(vSq, dotv(dN, dN), 1e-15);
    // Nothing below -tau: all untouched.
    const Vec d0 = d, dN0 = dN;
    vSq = cred = -1.0;
    cutStepToBoundary(ctx, &alpha, d.data(), dN.data(), dT.data(), &vSq, &cred, rows.data());
    EXPECT_EQ(alpha, 1.0);
    EXPECT_EQ(d, d0);
    EXPECT_EQ(dN, dN0);
    EXPECT_EQ(vSq, -1.0);
    EXPECT_EQ(cred, -1.0);
}

// Rows masked out of J J'c: the elastic bounds always; fixed variables and
// bound rows of honoured variables; in feasible mode also the inequality
// rows and every bound row.
TEST_F(NormalStepTest, MaskedRowsOfTheSteeredGradient) {
    // Rows: equality, inequality, fixed variable x1, bound of x0, elastic bound.
    const Dense jac{{1.0, 2.0, 0.0, 0.0},
                    {0.5, -1.0, -1.0, 0.0},
                    {0.0, 1.0, 0.0, 0.0},
                    {1.0, 0.0, 0.0, -1.0},
                    {0.3, 0.0, 0.0, 0.0}};
    const struct {
        int32_t fixedHonoured, boundHonoured, feasMode;
        std::vector<int> masked;
    } cases[] = {{0, 0, 0, {4}}, {1, 0, 0, {2, 4}}, {0, 1, 0, {3, 4}}, {0, 0, 1, {1, 3, 4}}, {1, 1, 1, {1, 2, 3, 4}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fixedHonoured << k.boundHonoured << k.feasMode);
        make(2, 1, 1, 1, jac, {1.0, -0.5, 0.25, 2.0, 1.5});
        QxBarrierFields& b = ctx->bar;
        b.form.nFixed = 1;
        b.form.nElastic = 1;
        b.form.nRows = 5;
        fixedIdx[0] = 1;
        boundIdx[0] = 0;
        honor[1] = k.fixedHonoured;
        honor[0] = k.boundHonoured;
        Vec w(5), u(4);
        maskedResidualRhs(ctx, b.form.nCons, b.form.nPrimal, b.form.nRows, c.data(), w.data(), u.data(), b.it.jacVal, b.form.jacRow,
                          b.form.jacCol, b.form.nnzJac, b.form.nEq, b.form.nFixed, k.feasMode, k.feasMode);
        EXPECT_LT(maxDiff(u, Jtv(c)), 1e-15);
        Vec expected = Jv(Jtv(c));
        for (double& e : expected) e = -e;
        for (int r : k.masked) expected[r] = 0.0;
        EXPECT_LT(maxDiff(w, expected), 1e-14);
    }
}

// Through the barrier's own factored augmented system (every form) the
// Newton step is the dense minimum-norm solution of J v = -c.
TEST_F(KktSystemTest, NormalStepThroughTheFactoredAugmentedSystem) {
    for (int32_t form : {0, 1, 2}) {
        SCOPED_TRACE(form);
        make({6, 2, 3, 1, 4, 11u});
        ASSERT_EQ(buildAug(form, kBackendMA57), 0) << out;
        QxBarrierFields& b = ctx->bar;
        std::vector<double> cv(static_cast<size_t>(b.form.nRows));
        for (int32_t i = 0; i < b.form.nRows; ++i) cv[i] = 0.01 * std::sin(1.0 + i);
        b.it.c = cv.data();
        b.tr.trustRadius = 1e3;
        b.muRule.tau = 0.995;
        ASSERT_EQ(qxGuard(ctx, [&] {
                      allocCgVectors(ctx);
                      allocTrustRegionVectors(ctx);
                      return 0;
                  }),
                  0);
        std::vector<double> v(static_cast<size_t>(b.form.nPrimal));
        double maxAngle = 0.0, vSq = 0.0, cred = 0.0;
        int32_t code = 0;
        ASSERT_EQ(qxGuard(ctx, [&] {
                      computeNormalStep(ctx, &maxAngle, v.data(), &vSq, b.tr.savedNewtonStep, &cred,
                                        normalStepWork(ctx, 0), &code, 0);
                      return 0;
                  }),
                  0)
            << out;
        // Dense reference: v = -J'(J J')^-1 c.
        const size_t m = static_cast<size_t>(b.form.nRows), n = static_cast<size_t>(b.form.nPrimal);
        bartest::Dense Jd(m, std::vector<double>(n, 0.0));
        for (size_t e = 0; e < jacVal.size(); ++e) Jd[jacRow[e]][jacCol[e]] += jacVal[e];
        bartest::Dense jjt(m, std::vector<double>(m, 0.0));
        for (size_t i = 0; i < m; ++i)
            for (size_t k = 0; k < m; ++k) jjt[i][k] = bartest::dotv(Jd[i], Jd[k]);
        const std::vector<double> y = bartest::denseSolve(jjt, cv);
        std::vector<double> ref(n, 0.0);
        for (size_t i = 0; i < m; ++i)
            for (size_t j = 0; j < n; ++j) ref[j] -= Jd[i][j] * y[i];
        EXPECT_EQ(code, kNormalNewton);
        EXPECT_LT(bartest::relErr(v, ref), 1e-9);
        EXPECT_NEAR(b.tr.normalResidualNorm, 0.0, 1e-12);
        b.it.c = nullptr;
        freeTrustRegionVectors(ctx);
        for (double** p : {&b.hess.hessD, &b.tr.dNormal, &b.tr.savedNewtonStep, &b.tr.dTangential, &b.tr.tangentialWork, &b.tr.gradModelN})
            freeDoubleArray(p);
        for (double*& p : b.tr.normalWork) freeDoubleArray(&p);
        b.tr.cgVectorsReady = 0;
        freeAugStructure(ctx);
    }
}

// A chosen step that does not lower ||c + J v|| (here a stored Newton step
// of the wrong sign) falls back to the Cauchy step.
TEST_F(NormalStepTest, CauchyFallbackWhenTheChosenStepFails) {
    make(2, 2, 0, 0, {{1.0, 0.0}, {0.0, 2.0}}, {1.0, 1.0});
    QxBarrierFields& b = ctx->bar;
    b.tr.trustRadius = 10.0;
    b.loop.stepRejected = 1;
    const Vec vN = newtonPoint();
    for (int32_t i = 0; i < 2; ++i) b.tr.savedNewtonStep[i] = -vN[i];
    const NormalResult r = normal();
    ASSERT_EQ(r.rc, 0) << out;
    EXPECT_EQ(r.code, kNormalCauchyFallback);
    EXPECT_LT(maxDiff(r.v, cauchyPoint()), 1e-12);
    expectConsistent(r);
}
