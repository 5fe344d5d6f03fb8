// Allocation and release of the trust-region arrays of the barrier work
// state: the CG vectors on the first trust-region step of a run, and their
// release with the rest of the run's work.
#include <initializer_list>

#include "barrier/bar_alloc.h"
#include "barrier/bar_trust_steps.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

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

}  // namespace quarix
