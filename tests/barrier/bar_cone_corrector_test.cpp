// The cone part of a corrector right-hand side, checked through the scaled
// complementarity it stands for: with W = P(w^1/2) and v = W^-1 z, the cone
// rows r of the right-hand side satisfy v o (W r) = t e - p, p the product
// of the scaled directions (or of the scaled trial point), all computed
// here by dense formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier/bar_cone.h"
#include "barrier/bar_direct_step.h"
#include "context/context.h"

using namespace quarix;

namespace {

using Vec = std::vector<double>;

Vec quadRep(const Vec& u, const Vec& v) {
    double det = u[0] * u[0], uv = 0.0;
    for (size_t j = 1; j < u.size(); ++j) det -= u[j] * u[j];
    for (size_t j = 0; j < u.size(); ++j) uv += u[j] * v[j];
    Vec out(u.size());
    for (size_t j = 0; j < u.size(); ++j) out[j] = 2.0 * uv * u[j] + (j == 0 ? -det : det) * v[j];
    return out;
}
Vec jordan(const Vec& a, const Vec& b) {
    Vec out(a.size());
    for (size_t j = 0; j < a.size(); ++j) out[0] += a[j] * b[j];
    for (size_t j = 1; j < a.size(); ++j) out[j] = a[0] * b[j] + b[0] * a[j];
    return out;
}
// u to the power p by the spectral decomposition.
Vec power(const Vec& u, double p) {
    double r = 0.0;
    for (size_t j = 1; j < u.size(); ++j) r += u[j] * u[j];
    r = std::sqrt(r);
    const double a = std::pow(u[0] + r, p), c = std::pow(u[0] - r, p);
    Vec out(u.size());
    out[0] = 0.5 * (a + c);
    for (size_t j = 1; j < u.size(); ++j) out[j] = 0.5 * (a - c) * u[j] / r;
    return out;
}
Vec axpy(const Vec& x, double a, const Vec& y) {
    Vec o(x.size());
    for (size_t j = 0; j < x.size(); ++j) o[j] = x[j] + a * y[j];
    return o;
}

// One variable and one cone of three entries (no slacks).
struct ConeForm {
    QX_context* ctx = QXL_new();
    Vec x{0.0, 2.0, 0.5, -0.7}, lambda{1.5, -0.3, 0.4}, d{0.1, -0.4, 0.3, 0.2}, dl{0.2, 0.1, -0.3}, rhs;
    Vec xs = Vec(3), w = Vec(3), wd = Vec(1), ws = Vec(3);
    std::vector<int32_t> start{0, 3};
    ConeForm() {
        QxBarrierFields& b = ctx->bar;
        b.form.nVars = 1;
        b.form.nCons = b.form.nRows = 3;
        b.form.nPrimal = 4;
        b.cone.coneCount = 1;
        b.cone.coneDim = 3;
        b.cone.coneStart = start.data();
        b.cone.coneX = x.data() + 1;
        b.cone.coneLambda = lambda.data();
        b.cone.coneXSqrt = xs.data();
        b.cone.coneW = w.data();
        b.cone.coneWDet = wd.data();
        b.cone.coneWSqrt = ws.data();
        SOConeScalingPoint(ctx);
        rhs.assign(7, 99.0);
    }
    ~ConeForm() {
        QxBarrierFields& b = ctx->bar;
        b.cone.coneStart = nullptr;
        b.cone.coneX = b.cone.coneLambda = b.cone.coneXSqrt = b.cone.coneW = b.cone.coneWDet = b.cone.coneWSqrt = nullptr;
        QXL_free(&ctx);
    }
    int32_t run(int32_t index, int32_t rule, double mu) {
        int32_t stop = -1;
        rhs2ndsystem(ctx, index, 0, 1, 3, 4, 3, 0, 0, 0, x.data(), lambda.data(), d.data(), dl.data(), rhs.data(), rule,
                     mu, 0.4, 0.6, &stop);
        return stop;
    }
    Vec z() const { return Vec(x.begin() + 1, x.end()); }
    Vec dz() const { return Vec(d.begin() + 1, d.end()); }
    Vec cone() const { return Vec(rhs.begin() + 1, rhs.begin() + 4); }
};

TEST(ConeCorrectorRhs, ScaledComplementarityByRule) {
    ConeForm f;
    const Vec W = power(f.w, 0.5), Winv = power(f.w, -0.5);
    // The scaling point maps lambda onto z.
    const Vec pz = quadRep(f.w, f.lambda);
    for (int j = 0; j < 3; ++j) ASSERT_NEAR(pz[j], f.z()[j], 1e-12);
    const Vec v = quadRep(Winv, f.z());
    const Vec pDir = jordan(quadRep(Winv, f.dz()), quadRep(W, f.dl));
    const double mu = 0.3;
    struct Case {
        int32_t rule;
        double factor;  // multiple of the direction product subtracted
    };
    for (const Case c : {Case{5, 1.0}, Case{4, 0.24}, Case{1, 0.0}, Case{3, 0.0}, Case{6, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule);
        ConeForm t;
        EXPECT_EQ(t.run(1, c.rule, mu), 0);
        const Vec lhs = jordan(v, quadRep(W, t.cone()));
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(lhs[j], (j == 0 ? mu : 0.0) - c.factor * pDir[j], 1e-12);
        EXPECT_EQ(t.rhs[0], 0.0);
        EXPECT_EQ(t.rhs[4], 0.0);
    }
    ConeForm adaptive;
    adaptive.run(1, 2, mu);
    EXPECT_EQ(adaptive.cone(), Vec(3, 0.0));
}

TEST(ConeCorrectorRhs, HigherOrderPullsBackOnlyBadlyCentredCones) {
    ConeForm f;
    const Vec W = power(f.w, 0.5), Winv = power(f.w, -0.5);
    const Vec v = quadRep(Winv, f.z());
    // Trial point at gammaP = 0.9, gammaD = 1.
    const Vec zt = axpy(f.z(), 0.9, f.dz()), lt = axpy(f.lambda, 1.0, f.dl);
    auto det = [](const Vec& u) { return u[0] * u[0] - u[1] * u[1] - u[2] * u[2]; };
    const double compl_ = std::sqrt(det(zt) * det(lt));
    // Inside [0.1 mu, 10 mu]: nothing to correct.
    ConeForm inside;
    EXPECT_EQ(inside.run(2, 5, compl_), 1);
    EXPECT_EQ(inside.cone(), Vec(3, 0.0));
    // Above 10 mu: the target 10 mu against the trial product.
    const double mu = compl_ / 20.0;
    ConeForm above;
    EXPECT_EQ(above.run(2, 5, mu), 0);
    const Vec p = jordan(quadRep(Winv, zt), quadRep(W, lt));
    const Vec lhs = jordan(v, quadRep(W, above.cone()));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(lhs[j], (j == 0 ? 10.0 * mu : 0.0) - p[j], 1e-12);
    // The monotone rule forms no products: the cone counts as 0 and is
    // pulled towards 0.1 mu alone, as a slack would be.
    ConeForm monotone;
    EXPECT_EQ(monotone.run(2, 1, 0.5), 0);
    const Vec lhsM = jordan(v, quadRep(W, monotone.cone()));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(lhsM[j], j == 0 ? 0.05 : 0.0, 1e-12);
}

}  // namespace
