// The per-solve record of the mixed-integer method and its calls. The
// method's state machine joins with its own issue; until then MINLPrun runs
// no search and ends with -600, so no caller takes an unsolved model for a
// solved one. A test that installs the stand-in seam sets the run's code
// (drv.standInResult) and sees the context as the method would.
#include <new>

#include "context/context.h"
#include "context/test_seams.h"
#include "minlp/mip_internal.h"
#include "params/option_values.h"
#include "treesearch/treesearch.h"

namespace quarix {

MINLPsolver* MINLPcreate(QX_context* ctx, int linear, int convex) {
    void* block = nullptr;
    allocBytes(ctx, &block, sizeof(MINLPsolver));
    auto* s = static_cast<MINLPsolver*>(block);
    s->ctx = ctx;
    s->linear = linear;
    s->convex = convex;
    s->incumbentFound = 0;
    return s;
}

int MINLPrun(MINLPsolver* s, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams) {
    (void)x, (void)lambda, (void)evalStatus, (void)obj, (void)c, (void)objGrad;
    (void)jac, (void)hess, (void)hessVector, (void)userParams;
    QX_context* ctx = s->ctx;
    if (const auto hook = seamsOf(ctx).standInHook; hook != nullptr) {
        ++ctx->drv.standInMipSolves;
        hook(ctx, 1);
        return ctx->drv.standInResult;
    }
    if (ctx->opt.mip_method == kMipMethodBb) {
        const int rc = nlpbbSolve(ctx, nullptr);
        s->incumbentFound = ctx->mip.mipIncumbentFound;
        return rc;
    }
    logPrintf(ctx, "ERROR: The mixed-integer search is not available in this build of Quarix.\n");
    logPrintf(ctx, "       No solve was run; relax the integer variables to solve the continuous model.\n");
    return QX_RC_INTERNAL_ERROR;
}

int MINLPgetIncumbent(MINLPsolver* s, double* obj, double* x, double* lambda, double* c) {
    (void)obj, (void)x, (void)lambda, (void)c;
    // The stand-in run keeps no incumbent.
    return s->incumbentFound;
}

void MINLPfree(QX_context* ctx, MINLPsolver** s) {
    if (s == nullptr || *s == nullptr) return;
    ctx->mip.mipIncumbentFound = (*s)->incumbentFound;
    void* block = *s;
    freeBytes(&block);
    *s = nullptr;
}

void printFinalStats(QX_context* ctx, int code, const double* x, const double* lambda, const double* c,
                     const double* obj) {
    // The final report of the search joins with the search.
    (void)ctx, (void)code, (void)x, (void)lambda, (void)c, (void)obj;
}

}  // namespace quarix
