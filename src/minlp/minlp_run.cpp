// The state machine of the mixed-integer solve. Each call continues at the
// stored state; a positive code of a subproblem solve leaves with the state
// kept. States 0 to 2 evaluate the start point and build the root
// structures (GUB rows, cut statistics, linear-row store, root rows); the
// tree search (mip_method 1) then takes over, the mixed-integer SQP method
// (3) goes straight to its set-up, the others build the tree (state 3).
#include <algorithm>

#include "api/api.h"
#include "api/model.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "context/timers.h"
#include "eval/eval.h"
#include "minlp/minlp_run_internal.h"
#include "params/option_values.h"
#include "quarix.h"
#include "treesearch/treesearch.h"

namespace quarix {

namespace {

bool isMisqp(const QX_context* ctx) { return ctx->opt.mip_method == kMipMethodMisqp; }

// State 0: objective and constraints at the start point.
StepResult runStartPoint(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    s->state = kRunDerivatives;
    if (isMisqp(ctx)) return goOn();
    const int rc = callbackForFC(ctx, a.x, a.obj, a.c, a.userParams);
    if (rc < 0 && rc != QX_RC_EVAL_ERR) return leaveWith(ctx->returnCode);
    return goOn();
}

// State 1: the start point must be evaluable; then the first derivatives.
StepResult runDerivatives(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    if (!isMisqp(ctx) && (a.evalStatus != 0 || ctx->eval.evalOk == 0)) {
        logPrintf(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
        logPrintf(ctx, "       Please choose an initial point where all functions are defined.\n");
        s->state = kRunFailed;
        return leaveWith(QX_RC_EVAL_ERR);
    }
    s->state = kRunRootStructures;
    if (isMisqp(ctx)) return goOn();
    const int rc = evalGradients(ctx, a.x, a.obj, a.c, a.objGrad, a.jac, nullptr, a.userParams);
    if (rc < 0 && ctx->returnCode != QX_RC_EVAL_ERR)
        // The gradient layer answers -1; the cause is the context's code.
        return leaveWith(ctx->returnCode < 0 ? ctx->returnCode : QX_RC_CALLBACK_ERR);
    return goOn();
}

// After an evaluation error the derived rows see only the model's linear
// structure.
void linearGradientsOnly(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    const QxProblemData& p = ctx->prob;
    if (ctx->leastSquares && p.numRsds > 0) return;
    if (ctx->opt.eval_fcga == 0) {
        std::fill(a.objGrad, a.objGrad + p.numVars, 0.0);
        std::fill(a.jac, a.jac + p.jacNnz, 0.0);
    }
    if (ctx->model != nullptr && ctx->model->linStruct != nullptr)
        evalLinStructGrads(ctx->model->linStruct, a.x, a.objGrad, a.jac);
}

// State 2: GUB rows, cut statistics, the linear-row store and the root rows.
StepResult runRootStructures(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    const QxProblemData& p = ctx->prob;
    if (!isMisqp(ctx)) {
        if (a.evalStatus != 0 || ctx->returnCode == QX_RC_EVAL_ERR) linearGradientsOnly(s, a);
        GUBfree(ctx->mip.gubs);
        ctx->mip.gubs = GUBdetect(ctx);
        logPrintf(ctx, "Quarix detected %d GUB constraints\n", GUBgetNumGubs(ctx->mip.gubs));
        if (s->debug == 1) GUBdump(s->debugFile, ctx->mip.gubs, "GUBs in the application");
        CUTSinitAllStats(ctx);
        s->store = LINCONScreate(p.numVars, p.numCons, ctx);
        CUTSderiveRoot(p.numVars, p.numCons, ctx, a.jac, s->store, s->debug, s->debugFile, &s->cutsWanted);
    }
    switch (ctx->opt.mip_method) {
        case kMipMethodBb: return leaveWith(nlpbbSolve(ctx, s->store));
        case kMipMethodMisqp: s->state = kRunMethodSetup; return goOn();
        default: s->state = kRunTree; return goOn();
    }
}

StepResult runState(MINLPsolver* s, const RunArgs& a) {
    switch (s->state) {
        case kRunStartPoint: return runStartPoint(s, a);
        case kRunDerivatives: return runDerivatives(s, a);
        case kRunRootStructures: return runRootStructures(s, a);
        case kRunTree: return runRootTree(s, a);
        case kRunRootSolve: return runRootSolve(s, a);
        case kRunRootFixedBuild: return runRootFixedBuild(s, a);
        case kRunRootFixedSolve: return runRootFixedSolve(s, a);
        case kRunHeuristics: return runHeuristics(s, a);
        case kRunMethodSetup: return runMethodSetup(s, a);
        case kRunMethod: return runMethod(s, a);
        default:
            logPrintf(s->ctx, "*** Reached unknown state %d  <MINLPrun>.\n", s->state);
            s->state = kRunFailed;
            return leaveWith(QX_RC_INTERNAL_ERROR);
    }
}

}  // namespace

void mipTimerStart(const MINLPsolver* s, int32_t slot) {
    if (s->ctx->opt.mip_debug == 1 && s->ctx->timers != nullptr) timerStart(s->ctx->timers, slot);
}

void mipTimerStop(const MINLPsolver* s, int32_t slot) {
    if (s->ctx->opt.mip_debug == 1 && s->ctx->timers != nullptr) timerStopAccumulate(s->ctx->timers, slot);
}

int MINLPrun(MINLPsolver* s, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad,
             double* jac, double* hess, double* hessVector, void* userParams) {
    QX_context* ctx = s->ctx;
    if (const auto hook = seamsOf(ctx).standInHook; hook != nullptr) {
        // The tests of the entry see the context as the method would.
        ++ctx->drv.standInMipSolves;
        hook(ctx, 1);
        return ctx->drv.standInResult;
    }
    if (s->state == kRunFinished || s->state == kRunFailed) {
        logPrintf(ctx, "*** ERROR Cannot call MINLPrun when state is %d\n", s->state);
        s->state = kRunFailed;
        return QX_RC_INTERNAL_ERROR;
    }
    const RunArgs a{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams};
    for (;;) {
        const StepResult r = runState(s, a);
        if (r.leave) return r.code;
    }
}

}  // namespace quarix
