// The barrier function phi, the extended objective fExt and the gradient
// gradPhi at an accepted point, from the objective value and gradient that
// the evaluation stored for it: the one place where the objective (or the
// proximal term of a feasibility run), the elastic penalties, the
// complementarity term and the barrier terms of the slacks and cones meet.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "barrier/bar_alloc.h"
#include "barrier/bar_form.h"
#include "barrier/bar_log_sum.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Whether every slack of x has the bits of its entry in copy; a new point
// usually differs at its first slack.
bool slacksEqual(const QxBarrierFields& b, const double* x, const double* copy) {
    bool equal = true;
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t) {
        if (equal && k1 > k0)
            equal = std::memcmp(x + primalShift + k0, copy + k0, static_cast<size_t>(k1 - k0) * sizeof(double)) == 0;
    });
    return equal;
}

// The slacks' gradient entries -mu, and the sum of the logarithms of the
// positive slacks of x in slack order. updatefg runs two or three times an
// iteration at one point for a new mu (after the acceptance, in the barrier
// update, after a step that sets mu), and the sum depends on the slacks
// alone: it is kept with a copy of the slacks it was taken from, and slacks
// with the bits of that copy (all positive) take it instead of a new pass of
// products.
double slackTerms(QX_context* ctx, const double* x, double negMu, double* gradPhi) {
    QxBarrierFields& b = ctx->bar;
    QxBarLineSearch& ls = b.ls;
    const int32_t nSlacks = b.form.nSlacks;
    if (nSlacks == 0) return LogSum().value();
    if (ls.slackLogCount == nSlacks && slacksEqual(b, x, ls.slackLogCopy)) {
        forSlackRuns(b, nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t) {
            formEntries(gradPhi + primalShift + k0, k1 - k0, [negMu](int64_t) { return negMu; });
        });
        return ls.slackLogValue;
    }
    double* copy = barGrowDoubles(ctx, &ls.slackLogCopy, &ls.slackLogCopyLength, nSlacks);
    LogSum slackLogs;
    bool allPositive = true;
    forSlackRuns(b, nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t) {
        const double* xs = x + primalShift;
        double* gs = gradPhi + primalShift;
        for (int32_t k = k0; k < k1; ++k) {
            const double s = xs[k];
            copy[k] = s;
            gs[k] = negMu;
            // A slack inside the product's window is positive: one test for both.
            if (LogSum::inRange(s) || s > 0.0) {
                slackLogs.add(s);
                continue;
            }
            allPositive = false;
            if (ctx->opt.debug == kDebugProblem)
                logPrintf(ctx, "ERROR: non-positive slack: %d, %g <updatefg>\n", primalShift + k, s);
        }
    });
    ls.slackLogCount = allPositive ? nSlacks : 0;
    ls.slackLogValue = slackLogs.value();
    return ls.slackLogValue;
}

}  // namespace

void updatefg(QX_context* ctx, int32_t nVars, int32_t /*nPrimal*/, int32_t /*nRows*/, int32_t /*nSlacks*/, double mu,
              double objective, double* fExt, double* phi, double* gradPhi, const double* x) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;

    // 1-2. The objective term.
    double value = objective;
    std::copy(pre.solverObjGrad, pre.solverObjGrad + n, gradPhi);
    if (b.modes.hasElastic) {
        if (b.modes.objSwitchedOff && b.modes.barrierMode == 3) {
            value = 0.0;
            for (int32_t j = 0; j < n; ++j) gradPhi[j] = 0.0;
            const int32_t kind = ctx->opt.bar_switchobj;
            if (kind != kSwitchobjNone && b.modes.proxCenter != nullptr) {
                const bool diag = kind == kSwitchobjDiagProx && b.modes.proxDiag != nullptr;
                const double scale = b.modes.proxWeight * b.modes.proxScale * b.modes.proxScale;
                double sum = 0.0;
                for (int32_t j = 0; j < n; ++j) {
                    const double w = x[j] - b.modes.proxCenter[j];
                    if (b.modes.proxDiff != nullptr) b.modes.proxDiff[j] = w;
                    if (diag) {
                        sum += w * b.modes.proxDiag[j] * w;
                        gradPhi[j] = b.modes.proxWeight * b.modes.proxDiag[j] * w;
                    } else {
                        sum += w * w;
                        gradPhi[j] = scale * w;
                    }
                }
                value = diag ? 0.5 * b.modes.proxWeight * sum : 0.5 * scale * sum;
            }
        } else if (b.modes.objSwitchedOff) {
            value = 0.0;
            for (int32_t j = 0; j < n; ++j) gradPhi[j] = 0.0;
        } else {
            value *= b.modes.elasticObjWeight;
            for (int32_t j = 0; j < n; ++j) gradPhi[j] *= b.modes.elasticObjWeight;
        }
    }

    // 3. Elastic penalties.
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) value += b.modes.elasticPenalty * x[j];

    // 4. The complementarity term.
    const bool pairs = pre.mpec != 0 && pre.numCompConsSolver > 0;
    if (pairs) {
        const double sum = complementarityResidual(ctx, x);
        b.comp.complRaw = sum;
        b.comp.complTerm = b.modes.objSwitchedOff ? sum : sum * b.comp.complPenalty;
        value += b.comp.complTerm;
    }

    // 5-6. The value without barrier terms; elastic gradient entries.
    *fExt = value;
    double barrier = value;
    for (int32_t j = n; j < b.form.firstRelaxVar; ++j) gradPhi[j] = b.modes.elasticPenalty;

    // 7. Complementarity gradient.
    if (pairs) {
        const double w = b.modes.objSwitchedOff ? 1.0 : b.comp.complPenalty;
        const bool quasiNewton = ctx->inUse.hessopt == kHessBfgs || ctx->inUse.hessopt == kHessSr1 || ctx->inUse.hessopt == kHessLbfgs;
        for (int32_t k = 0; k < pre.numCompConsSolver; ++k) {
            const int32_t i1 = pre.solverIndexComps1[k], i2 = pre.solverIndexComps2[k];
            if (i1 < 0 || i2 < 0) continue;
            const double g1 = w * x[i2], g2 = w * x[i1];
            if (b.comp.complGradTerm != nullptr) {
                b.comp.complGradTerm[i1] = g1;
                b.comp.complGradTerm[i2] = g2;
            }
            gradPhi[i1] += g1;
            gradPhi[i2] += g2;
            if (quasiNewton && b.comp.prevComplGrad != nullptr) {
                b.comp.prevComplGrad[i1] = g1;
                b.comp.prevComplGrad[i2] = g2;
            }
            if (b.modes.switchOn && b.comp.complGrad != nullptr) {
                b.comp.complGrad[i1] = x[i2];
                b.comp.complGrad[i2] = x[i1];
            }
        }
    }

    // 8. Relaxation and auxiliary variables and cone entries; the slacks'
    // entries are set in step 10.
    const int32_t coneBase = conePrimalStart(b);
    for (int32_t j = b.form.firstRelaxVar; j < nVars; ++j) gradPhi[j] = 0.0;
    for (int32_t j = coneBase; j < coneBase + b.cone.coneDim; ++j) gradPhi[j] = 0.0;

    // 9. Determinant and inverse of every cone block: det = h^2 - |t|^2,
    // inverse (h, -t) / det.
    std::vector<double> coneDet, coneInv;
    if (b.cone.coneCount > 0 && b.cone.coneStart != nullptr) {
        coneDet.assign(static_cast<size_t>(b.cone.coneCount), 0.0);
        coneInv.assign(static_cast<size_t>(b.cone.coneDim), 0.0);
        for (int32_t k = 0; k < b.cone.coneCount; ++k) {
            const int32_t first = b.cone.coneStart[k], last = b.cone.coneStart[k + 1];
            const double h = x[coneBase + first];
            double det = h * h;
            for (int32_t q = first + 1; q < last; ++q) det -= x[coneBase + q] * x[coneBase + q];
            coneDet[k] = det;
            if (det == 0.0) continue;
            coneInv[first] = h / det;
            for (int32_t q = first + 1; q < last; ++q) coneInv[q] = -x[coneBase + q] / det;
        }
    }

    // 10. Barrier terms of the slacks, in index order (the inequality
    // slacks, then the bound slacks behind the cone entries); cone gradient
    // entries.
    const double logSum = slackTerms(ctx, x, -mu, gradPhi);
    if (!coneInv.empty())
        for (int32_t q = 0; q < b.cone.coneDim; ++q) gradPhi[coneBase + q] = -mu * coneInv[q];
    barrier -= mu * logSum;

    // 11. Barrier terms of the cones.
    for (int32_t k = 0; k < static_cast<int32_t>(coneDet.size()); ++k)
        if (coneDet[k] > 0.0) barrier -= 0.5 * mu * std::log(coneDet[k]);
    *phi = barrier;
}

}  // namespace quarix
