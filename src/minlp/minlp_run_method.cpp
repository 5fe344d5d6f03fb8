// States 8 and 9 of the mixed-integer state machine: the chosen method's
// record with the log header and the root's log line, then the method's run.
#include "context/context.h"
#include "minlp/minlp_run_internal.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// One separation at the root when the cutting-plane loop did not run.
void separateOnceAtRoot(MINLPsolver* s) {
    // Takes the point from the root node itself, not from the run's arrays, because diving and the
    // heuristic search may have written their own points there.
    MINLPnode* root = TREEgetRoot(s->tree);
    double* x = nullptr;
    double* lambda = nullptr;
    QX_context* sub = NODEgetSubproblem(root, nullptr, &x, &lambda, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    BBallocLiftWork(s->ctx);
    // A root whose subproblem is gone has no point to separate.
    if (sub == nullptr || x == nullptr) return;
    CUTSseparate(s->ctx, sub, NODEisRoot(root), NODEgetGenCuts(root), x, lambda, nullptr, 0);
}

// The log header and the root's line with its bound and stored point.
void logRoot(MINLPsolver* s, const RunArgs& a) {
    // Overwrites the run's objective and x with the root's, so the method starts from these values
    // whatever the heuristics left there.
    QX_context* ctx = s->ctx;
    const MINLPnode* root = TREEgetRoot(s->tree);
    MINLPprintLogHeader(ctx, ctx->opt.mip_outlevel);
    *a.obj = NODEgetBound(root);
    // Must come before the log line, whose fractional count is taken from x.
    NODEgetStoredPoint(root, a.x);
    MINLPprintLogLine(s, ctx->opt.mip_outlevel, MINLPcountIntInfeasible(ctx, a.x), *a.obj);
}

}  // namespace

// On success the state moves on, so a call that resumes after a request goes to runMethod and does
// not create a second record.
StepResult runMethodSetup(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    switch (ctx->opt.mip_method) {
        case kMipMethodOlderBb: {
            logPrintf(ctx, "Quarix using Branch and Bound method.\n");
            s->bb = BBcreate(ctx, s->debug, s->debugFile, s, s->tree, s->pseudoCost, s->store, s->loBndCopies,
                             s->upBndCopies);
            if (!s->rootCutLoopRan) separateOnceAtRoot(s);
            // Follows the separation above so that the requests count its cuts.
            setRootPoolRequests(TREEgetRoot(s->tree));
            logRoot(s, a);
            break;
        }
        case kMipMethodHqg:
            logPrintf(ctx, "Quarix using Hybrid QG method.\n");
            s->hqg = HQGcreate(ctx, s->debug, s->debugFile, s, s->tree, s->pseudoCost, s->store, s->loBndCopies,
                               s->upBndCopies);
            logRoot(s, a);
            break;
        // This method works without a tree, so there is no root to log and at most the header is
        // printed.
        case kMipMethodMisqp:
            logPrintf(ctx, "Quarix using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n");
            s->misqp = MISQPcreate(ctx, s->debug, s->debugFile, s, s->loBndCopies, s->upBndCopies);
            if (ctx->opt.ms_enable == 0) MINLPprintLogHeader(ctx, ctx->opt.mip_outlevel);
            break;
        default:
            logPrintf(ctx, "*** Reached unknown state %d  <MINLPrun>.\n", s->state);
            s->state = kRunFailed;
            return leaveWith(QX_RC_INTERNAL_ERROR);
    }
    s->state = kRunMethod;
    return goOn();
}

// Leaves the state alone, so after a positive request code the next MINLPrun call comes back here
// with the caller's evaluations.
StepResult runMethod(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    const int32_t method = ctx->opt.mip_method;
    // Stays an error if no branch matches, so an unhandled method is not taken for a solved model.
    int rc = QX_RC_INTERNAL_ERROR;
    if (method == kMipMethodOlderBb)
        rc = BBrun(s->bb, a.x, a.lambda, a.evalStatus, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector,
                   a.userParams);
    else if (method == kMipMethodHqg)
        rc = HQGrun(s->hqg, a.x, a.lambda, a.evalStatus, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector,
                    a.userParams);
    else if (method == kMipMethodMisqp)
        rc = MISQPrun(s->misqp, a.x, a.lambda, a.evalStatus, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector,
                      a.userParams);
    // The method reports through the context, so its incumbent flag and objective are copied into
    // the record; without an incumbent, incumbentObj keeps its old value.
    if (method == kMipMethodMisqp) {
        s->incumbentFound = ctx->mip.mipIncumbentFound;
        if (s->incumbentFound) s->incumbentObj = ctx->mip.mipIncumbentObj;
    }
    // A positive code is a request in mid-solve, so the dump waits for a final one.
    if (s->debug == 1 && method != kMipMethodMisqp && rc <= 0) TREEdump(s->debugFile, s->tree, "Finished optimizing");
    return leaveWith(rc);
}

}  // namespace quarix
