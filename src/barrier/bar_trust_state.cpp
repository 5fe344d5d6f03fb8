// Allocation and release of the trust-region arrays of the barrier work
// state: the CG vectors on the first trust-region step of a run, and their
// release with the rest of the run's work.
// The record's values at the start of a run come from its init function.
#include <cmath>
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

void allocCgVectors(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int64_t np = b.form.nPrimal;
    for (double** v : {&b.hess.hessD, &b.tr.dNormal, &b.tr.savedNewtonStep, &b.tr.dTangential, &b.tr.tangentialWork,
                       &b.tr.gradModelN})
        barDoubles(ctx, v, np);
    for (double*& v : b.tr.normalWork) barDoubles(ctx, &v, np);
    b.tr.cgVectorsReady = 1;
}

void releaseTrustArrays(QX_context* ctx) {
    QxBarTrust& t = ctx->bar.tr;
    for (double** v : {&t.gradModelN, &t.dNormal, &t.dTangential, &t.savedNewtonStep, &t.tangentialWork})
        freeDoubleArray(v);
    for (double*& v : t.normalWork) freeDoubleArray(&v);
    freeTrustRegionVectors(ctx);
    t.cgVectorsReady = 0;
}

// The trust radius is set on a first run and scaled to the larger space of
// a feasibility run; other restarts keep it.
void initTrustState(QX_context* ctx, bool firstRun) {
    QxBarrierFields& b = ctx->bar;
    QxBarTrust& t = b.tr;
    const int32_t n = ctx->pre.numVarsSolver;
    const bool modeFeas = b.modes.barrierMode == 4;
    if (firstRun) {
        t.trustRadius = ctx->pre.linearProgram ? 1e10 : std::sqrt(static_cast<double>(n)) * ctx->opt.delta;
        t.prevTrustRadius = t.trustRadius;
    } else if (modeFeas && n > 0) {
        t.trustRadius *= std::sqrt(static_cast<double>(b.form.nVars)) / std::sqrt(static_cast<double>(n));
    }
    t.normalStepKept = t.trustRejections = 0;
    t.cgRestricted = ctx->inUse.algorithm == kAlgCg ? 1 : 0;
    t.cgVectorsReady = 0;
}

}  // namespace quarix
