// A barrier work state for the trust-region steps laid in by hand: a dense
// Jacobian J (variables, then slacks), constraint values c, a dense
// Hessian H, and dense stand-ins for the augmented solve, the KKT solve and
// the Hessian products behind the barrier's service hooks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bar_linsolver_fixture.h"
#include "barrier/bar_form.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/test_seams.h"

namespace bartest {

using Vec = std::vector<double>;

inline double dotv(const Vec& a, const Vec& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}
inline double normv(const Vec& a) { return std::sqrt(dotv(a, a)); }
inline double maxDiff(const Vec& a, const Vec& b) {
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

class TrustFixture : public ::testing::Test {
public:
    QX_context* ctx = nullptr;
    std::string out;
    Dense J, H;
    Vec c, x, lambda, gradPhi, jacVal, mts, rowNormSq;
    std::vector<int32_t> jacRow, jacCol, honor, fixedIdx, boundIdx;
    int augCalls = 0, kktCalls = 0, hessCalls = 0;
    // A KKT solution the test imposes instead of the dense solve.
    bool kktOverride = false;
    Vec kktT, kktDLambda;

    static int collect(const char* text, void* user) {
        *static_cast<std::string*>(user) += text;
        return 0;
    }

    void SetUp() override {
        ctx = QXL_new();
        ASSERT_NE(ctx, nullptr);
        ctx->putsCallback = collect;
        ctx->putsUserPtr = &out;
        ctx->inUse.algorithm = 2;
        ctx->inUse.linsolver = 4;
        ctx->inUse.hessopt = 1;
        ctx->opt.cg_stoptol = 1e-12;
        ctx->opt.maxtime_real = 1e8;
        ctx->opt.maxtimecpu = 1e8;
        // The CG loop measures its time limit from the solve's start.
        quarix::timerStart(ctx->timers, quarix::QX_WALL_SOLVE);
        quarix::cpuTimerStart(ctx->timers, quarix::QX_CPU_SOLVE);
        QxBarrierServiceHooks& h = quarix::installTestSeams(ctx).barServices;
        h.data = this;
        h.solveAug = augHook;
        h.kktSolve = kktHook;
        h.hessVec = hessHook;
    }

    void TearDown() override {
        QxBarrierFields& b = ctx->bar;
        b.it.c = b.it.x = b.it.lambda = b.it.gradPhi = b.it.jacVal = b.lsys.multTimesSlack = b.it.jacRowNormSq = nullptr;
        b.form.jacRow = b.form.jacCol = b.form.varHonorBnds = b.form.fixedVarIdx = b.form.boundVarIdx = nullptr;
        quarix::qxGuard(ctx, [&] {
            quarix::freeBarrierWork(ctx);
            return 0;
        });
        ctx->putsCallback = nullptr;
        QXL_free(&ctx);
    }

    // The layout: nVars variables, nIneq inequality rows with slacks and
    // nBounds bound rows with slacks after nEq equality rows; J has
    // nEq + nIneq + nBounds rows and nVars + nIneq + nBounds columns.
    void make(int32_t nVars, int32_t nEq, int32_t nIneq, int32_t nBounds, const Dense& jac, const Vec& cv) {
        QxBarrierFields& b = ctx->bar;
        b.form.nVars = nVars;
        b.form.nEq = nEq;
        b.form.nIneq = nIneq;
        b.form.nCons = nEq + nIneq;
        b.form.nFixed = 0;
        b.form.nBounds = nBounds;
        b.form.nSlacks = nIneq + nBounds;
        b.form.nPrimal = nVars + b.form.nSlacks;
        b.form.nRows = b.form.nCons + nBounds;
        ctx->pre.numVarsSolver = nVars;
        ctx->pre.numConsSolver = b.form.nCons;
        J = jac;
        c = cv;
        x.assign(b.form.nPrimal, 1.0);
        lambda.assign(b.form.nRows, 1.0);
        gradPhi.assign(b.form.nPrimal, 0.0);
        mts.assign(std::max(b.form.nSlacks, 1), 1.0);
        honor.assign(std::max(nVars, 1), 0);
        boundIdx.assign(std::max(nBounds, 1), 0);
        for (int32_t k = 0; k < nBounds; ++k) boundIdx[k] = k % nVars;
        fixedIdx.assign(1, 0);
        H.assign(b.form.nPrimal, Vec(b.form.nPrimal, 0.0));
        for (int32_t i = 0; i < b.form.nPrimal; ++i) H[i][i] = 1.0;
        b.muRule.tau = 0.995;
        b.tr.trustRadius = 1e3;
        syncJacobian();
        b.it.c = c.data();
        b.it.x = x.data();
        b.it.lambda = lambda.data();
        b.it.gradPhi = gradPhi.data();
        b.lsys.multTimesSlack = mts.data();
        b.form.varHonorBnds = honor.data();
        b.form.fixedVarIdx = fixedIdx.data();
        b.form.boundVarIdx = boundIdx.data();
        ASSERT_EQ(quarix::qxGuard(ctx, [&] {
                      quarix::allocDoubleArray(ctx, &b.it.d, b.form.nPrimal);
                      quarix::allocDoubleArray(ctx, &b.it.w1, b.form.nPrimal);
                      quarix::allocDoubleArray(ctx, &b.it.dLambda, std::max(b.form.nRows, 1));
                      quarix::allocCgVectors(ctx);
                      quarix::allocTrustRegionVectors(ctx);
                      return 0;
                  }),
                  0);
    }

    // Coordinates (and row norms) of the dense J.
    void syncJacobian() {
        QxBarrierFields& b = ctx->bar;
        jacVal.clear();
        jacRow.clear();
        jacCol.clear();
        rowNormSq.assign(std::max<size_t>(J.size(), 1), 0.0);
        for (size_t r = 0; r < J.size(); ++r)
            for (size_t j = 0; j < J[r].size(); ++j)
                if (J[r][j] != 0.0) {
                    jacVal.push_back(J[r][j]);
                    jacRow.push_back(static_cast<int32_t>(r));
                    jacCol.push_back(static_cast<int32_t>(j));
                    rowNormSq[r] += J[r][j] * J[r][j];
                }
        b.it.jacVal = jacVal.data();
        b.form.jacRow = jacRow.data();
        b.form.jacCol = jacCol.data();
        b.form.nnzJac = static_cast<int64_t>(jacVal.size());
        b.it.jacRowNormSq = rowNormSq.data();
    }

    Vec Jv(const Vec& v) const {
        Vec r(J.size(), 0.0);
        for (size_t i = 0; i < J.size(); ++i) r[i] = dotv(J[i], v);
        return r;
    }
    Vec Jtv(const Vec& y) const {
        Vec r(J.empty() ? 0 : J[0].size(), 0.0);
        for (size_t i = 0; i < J.size(); ++i)
            for (size_t j = 0; j < r.size(); ++j) r[j] += J[i][j] * y[i];
        return r;
    }
    // H times v over the leading block that v spans: the product hook is
    // asked over the problem variables only, H may cover the slacks too.
    Vec Hv(const Vec& v) const {
        Vec r(v.size(), 0.0);
        for (size_t i = 0; i < v.size() && i < H.size(); ++i)
            for (size_t j = 0; j < v.size() && j < H[i].size(); ++j) r[i] += H[i][j] * v[j];
        return r;
    }
    // The minimum-norm solution of J x = r.
    Vec minNorm(const Vec& r) const {
        Dense jjt(J.size(), Vec(J.size(), 0.0));
        for (size_t i = 0; i < J.size(); ++i)
            for (size_t k = 0; k < J.size(); ++k) jjt[i][k] = dotv(J[i], J[k]);
        return Jtv(denseSolve(jjt, r));
    }
    double residualNorm(const Vec& v) const {
        Vec r = Jv(v);
        for (size_t i = 0; i < r.size(); ++i) r[i] += c[i];
        return normv(r);
    }
    Vec field(const double* p) const { return Vec(p, p + ctx->bar.form.nPrimal); }

    struct NormalResult {
        Vec v;
        double vSq = 0.0, cred = 0.0, maxAngle = 0.0;
        int32_t code = -1;
        int rc = 0;
    };
    NormalResult normal(bool simple = false, int32_t complRow = 0) {
        QxBarrierFields& b = ctx->bar;
        NormalResult r;
        r.v.assign(b.form.nPrimal, 0.0);
        r.rc = quarix::qxGuard(ctx, [&] {
            const quarix::NormalStepWork w = quarix::normalStepWork(ctx, complRow);
            if (simple)
                quarix::computeSimpleNormalStep(ctx, &r.maxAngle, r.v.data(), &r.vSq, b.tr.savedNewtonStep, &r.cred, w,
                                                &r.code);
            else
                quarix::computeNormalStep(ctx, &r.maxAngle, r.v.data(), &r.vSq,
                                          complRow ? nullptr : b.tr.savedNewtonStep, &r.cred, w, &r.code, complRow);
            return 0;
        });
        return r;
    }

private:
    static TrustFixture* self(QX_context* ctx) {
        return static_cast<TrustFixture*>(quarix::seamsOf(ctx).barServices.data);
    }

    // [I J'; J 0] (x; y) = (rx; ry): J J'y = J rx - ry, x = rx - J'y.
    static void augHook(QX_context* ctx, double* xOut, double* lamOut, const double* rhsPrimal, const double* rhsRows,
                        double*, double*, double*, double*, int32_t) {
        TrustFixture* t = self(ctx);
        ++t->augCalls;
        const size_t n = ctx->bar.form.nPrimal, m = ctx->bar.form.nRows;
        const Vec rx(rhsPrimal, rhsPrimal + n), ry(rhsRows, rhsRows + m);
        Dense jjt(m, Vec(m, 0.0));
        for (size_t i = 0; i < m; ++i)
            for (size_t k = 0; k < m; ++k) jjt[i][k] = dotv(t->J[i], t->J[k]);
        Vec rhs = t->Jv(rx);
        for (size_t i = 0; i < m; ++i) rhs[i] -= ry[i];
        const Vec y = denseSolve(jjt, rhs);
        const Vec jty = t->Jtv(y);
        for (size_t i = 0; i < n; ++i) xOut[i] = rx[i] - jty[i];
        for (size_t i = 0; i < m; ++i) lamOut[i] = y[i];
    }
    // [H J'; J 0] (t; -dLambda) = rhs.
    static void kktHook(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double*, double*, double*,
                        int32_t, int32_t) {
        TrustFixture* t = self(ctx);
        ++t->kktCalls;
        const size_t n = ctx->bar.form.nPrimal, m = ctx->bar.form.nRows;
        if (t->kktOverride) {
            for (size_t i = 0; i < n; ++i) xOut[i] = t->kktT[i];
            for (size_t i = 0; i < m; ++i) lambdaOut[i] = t->kktDLambda[i];
            return;
        }
        const Vec s = denseSolve(kktOf(t->H, t->J), Vec(rhs, rhs + n + m));
        for (size_t i = 0; i < n; ++i) xOut[i] = s[i];
        for (size_t i = 0; i < m; ++i) lambdaOut[i] = -s[n + i];
    }
    // n counts the problem variables; v and outv span the whole primal
    // vector (variables and slacks).
    static int32_t hessHook(QX_context* ctx, int32_t, int32_t, int64_t, const double*, const int32_t*,
                            const int64_t*, const int32_t*, const double*, const double*, const double*,
                            const double* v, double* outv) {
        TrustFixture* t = self(ctx);
        ++t->hessCalls;
        // The product covers the whole primal vector (slacks included),
        // whatever count of problem variables the caller passes.
        const int32_t len = ctx->bar.form.nPrimal;
        const Vec r = t->Hv(Vec(v, v + len));
        for (int32_t i = 0; i < len; ++i) outv[i] = r[i];
        return 0;
    }
};

}  // namespace bartest
