// The layout and value assembly of the barrier's two linear systems as the
// factorisations and the index builder call them.
#include "barrier/bar_linsolver_internal.h"
#include "barrier/barrier_internal.h"
#include "context/test_seams.h"

namespace quarix {

// ---- Layout and value assembly ---------------------------------------------
// The barrier's own layouts serve unless a test installs hand-made ones.

void layoutAllocAugStructure(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.allocAugStructure;
    if (fn != nullptr) fn(ctx); else allocAugStructure(ctx);
}

void layoutAllocKKTStructure(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.allocKKTStructure;
    if (fn != nullptr) fn(ctx); else allocKKTStructure(ctx);
}

void layoutUpdateAugMatrix(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.updateAugMatrix;
    if (fn != nullptr) fn(ctx); else updateAugMatrix(ctx);
}

void layoutUpdateKKTmatrix(QX_context* ctx, int32_t recomputeReg) {
    auto fn = seamsOf(ctx).linsysLayout.updateKKTmatrix;
    if (fn != nullptr) fn(ctx, recomputeReg); else updateKKTmatrix(ctx, recomputeReg);
}

void layoutFactorLbfgsCompact(QX_context* ctx) {
    auto fn = seamsOf(ctx).linsysLayout.factorLbfgsCompact;
    if (fn != nullptr) fn(ctx); else factorLbfgsCompactKkt(ctx);
}

}  // namespace quarix
