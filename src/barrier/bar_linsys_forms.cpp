// Which sparse solver and which storage form each of the two barrier linear
// systems gets for a run, and whether the augmented system borrows the KKT
// storage.
#include "barrier/bar_form.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

enum : int32_t { kFormSlacks = 1, kFormBounds = 2, kFormIneqs = 3 };

int32_t boundsOrSlacks(const QxBarrierFields& b, int32_t threshold) {
    return (b.cone.nNormQuad == 0 && b.form.nBounds > threshold) ? kFormBounds : kFormSlacks;
}

// Form 3 eliminates the inequality rows; it needs a plain layout in which
// the bound rows follow the inequality rows directly, and back ends that
// take it.
bool ineqsAllowed(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    const LinsysOps* named = linsysOps(linsolverBackend(ctx->inUse.linsolver));
    return b.form.nElastic == 0 && b.form.nRelaxEq == 0 && b.form.nFixed == 0 && b.cone.coneCount == 0 && b.cone.nNormQuad == 0 &&
           ctx->inUse.hessopt != kHessLbfgs && ctx->pre.mpec == 0 && (named == nullptr || named->takesIneqsForm) &&
           linsysOpsOf(b.lsys.aug.be).takesIneqsForm && linsysOpsOf(b.lsys.kkt.be).takesIneqsForm;
}

int32_t formThreeTest(const QX_context* ctx, int32_t candidate) {
    if (candidate != kFormIneqs || ineqsAllowed(ctx)) return candidate;
    return boundsOrSlacks(ctx->bar, 10000);
}

}  // namespace

void chooseLinearSystemForms(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t option = ctx->inUse.bar_linsys;
    const int32_t alg = ctx->inUse.algorithm;

    // Sparse solvers of the two systems.
    selectLinsolverBackends(ctx);

    if (b.cone.restartNoCones && b.modes.barrierMode == 5) {
        // A switch back resumes the forms of the switch.
        if (option == kFormIneqs) {
            b.lsys.aug.form = b.lsys.kkt.form = formThreeTest(ctx, kFormIneqs);
        } else {
            b.lsys.aug.form = formThreeTest(ctx, b.modes.savedAugForm);
            b.lsys.kkt.form = formThreeTest(ctx, b.modes.savedKktForm);
        }
    } else {
        const bool boundOnly = ctx->pre.numConsSolver == 0 && b.form.nVarBnds > 0;
        const bool special = boundOnly || ctx->pre.mpec != 0 || b.form.nBounds >= 10000 ||
                             (b.cone.restartNoCones && b.modes.barrierMode == 4 && ctx->inUse.hessopt == kHessExact);
        // The driver resolves auto to slacks before the barrier runs; the
        // user's own value tells the two apart, so that auto still gets the
        // condensed form on large or special problems: there the bound rows
        // are folded into their variables' diagonals and the factored matrix
        // has the order n + m instead of n + m + nBounds (n instead of 3n on
        // a bound-constrained model), at the same inertia test.
        int32_t wanted = option;
        if (option == kFormSlacks && ctx->opt.bar_linsys == kBarLinsysAuto) wanted = -1;
        if (wanted < 0) wanted = (special && alg == kAlgDirect) ? kFormBounds : 0;
        int32_t form;
        if (wanted == kFormBounds) form = boundsOrSlacks(b, 0);
        else if (wanted == kFormIneqs) form = b.form.nIneq > 0 ? formThreeTest(ctx, kFormIneqs) : boundsOrSlacks(b, 0);
        else form = kFormSlacks;
        b.lsys.aug.form = b.lsys.kkt.form = form;
    }
    ctx->inUse.bar_linsys = b.lsys.kkt.form;

    // The augmented system in the KKT storage.
    const int32_t storage = ctx->opt.bar_linsys_storage;
    const bool lowMemory = storage == 1 || (storage == -1 && (ctx->pre.convexModel != 0 ||
                                                              (b.cone.coneCount > 0 && ctx->opt.bar_conic_enable == kConicSoc) ||
                                                              ctx->linsolverCallback != nullptr));
    b.lsys.augInKkt = (lowMemory && alg == kAlgDirect && ctx->pre.mpec == 0 && ctx->inUse.hessopt != kHessLbfgs &&
                  ctx->inUse.linsolver != kBackendDenseQR)
                     ? 1
                     : 0;
    if (b.lsys.aug.form == kFormIneqs || b.lsys.kkt.form == kFormIneqs) b.lsys.augInKkt = 0;
    b.lsys.kktHoldsAug = 0;
}

}  // namespace quarix
