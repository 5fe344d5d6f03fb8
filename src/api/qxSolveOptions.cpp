// The options of a solve that depend on the model as a whole: the
// mixed-integer answer, the timers started for it, the Hessian option in
// use and the derivative mode of every callback record.
#include <algorithm>

#include "api/api_internal.h"
#include "api/qxSolveFrame.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {
namespace solve {

namespace {

bool someIntegerVariable(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    if (p.xTypes == nullptr) return false;
    for (int32_t j = 0; j < p.numVars; ++j)
        if (p.xTypes[j] == QX_VARTYPE_INTEGER || p.xTypes[j] == QX_VARTYPE_BINARY) return true;
    return false;
}

int missingDerivativeCallback(QX_context* ctx, int gradopt, const char* routine) {
    logPrintf(ctx, "ERROR: A callback was added with gradopt=%d, but user routine %s is undefined.\n", gradopt,
              routine);
    return enterErrorState(ctx, QX_RC_BAD_PARAMINPUT);
}

}  // namespace

void resolveMixedInteger(QX_context* ctx) {
    int mip = 0;
    // A relaxation of a branch and bound is solved as continuous.
    if (ctx->restartMode != kRelaxation) {
        ctx->restartMode = 1;
        mip = someIntegerVariable(ctx) ? 1 : 0;
    }
    ctx->api.isMipModel = mip;
    ctx->isMip = mip;
    QxOptions& o = ctx->opt;
    // mip_multistart asks for the multistart; only the methods that run
    // through the continuous solve (the mixed-integer SQP method, or AUTO
    // when the integers cannot be relaxed) take it as ms_enable.
    const bool continuousMethod =
        o.mip_method == kMipMethodMisqp || (o.mip_method == kMipMethodAuto && o.mip_relaxable == kMipRelaxableNone);
    if (mip && o.mip_multistart == kOptionOn && continuousMethod && ctx->creatorKind != kCreatorMultistart)
        o.ms_enable = kOptionOn;
}

void startSolveTimers(QX_context* ctx) {
    QXL_timers* t = ctx->timers;
    if (t == nullptr) return;
    std::fill(t->cpuTotal, t->cpuTotal + QXL_NUM_CPU_TIMERS, 0.0f);
    std::fill(t->wallTotal, t->wallTotal + QXL_NUM_WALL_TIMERS, 0.0f);
    const QxOptions& o = ctx->opt;
    auto start = [t](int cpuSlot, int wallSlot) {
        cpuTimerStart(t, cpuSlot);
        timerStart(t, wallSlot);
    };
    start(QX_CPU_SOLVE, QX_WALL_SOLVE);
    if (ctx->api.isMipModel) start(QX_CPU_MIP, QX_WALL_MIP);
    if (o.tuner == kOptionOn) start(QX_CPU_TUNER, QX_WALL_TUNER);
    if (o.algorithm == kAlgMulti) start(QX_CPU_MULTIALG, QX_WALL_MULTIALG);
    if (o.ms_enable == kOptionOn && ctx->creatorKind != kCreatorMultistart) start(QX_CPU_MULTISTART, QX_WALL_MULTISTART);
    // The preparation itself, under debug 1.
    if (o.debug == kDebugProblem) timerStart(t, QX_WALL_LOAD);
}

void resolveHessianOption(QX_context* ctx) {
    // A relaxation keeps the Hessian option of the solve it relaxes.
    if (ctx->restartMode != kRelaxation) ctx->inUse.hessopt = ctx->opt.hessopt;
    int32_t& h = ctx->inUse.hessopt;
    const bool residuals = ctx->prob.numRsds > 0;
    if (h > QX_HESSOPT_GAUSS_NEWTON || h < 0 || (h == QX_HESSOPT_GAUSS_NEWTON && !residuals)) {
        logPrintf(ctx, "WARNING:  Detected an illegal value for a user option.\n");
        logPrintf(ctx, "          Changing 'hessopt' from %d to auto.\n", h);
        h = QX_HESSOPT_AUTO;
    }
    if (residuals && (h == QX_HESSOPT_AUTO || h == QX_HESSOPT_EXACT)) h = QX_HESSOPT_GAUSS_NEWTON;
}

void fallBackWithoutHessianCallbacks(QX_context* ctx) {
    int32_t& h = ctx->inUse.hessopt;
    if ((h != QX_HESSOPT_AUTO && h != QX_HESSOPT_EXACT) || ctx->leastSquares) return;
    const QX_model* m = ctx->model;
    bool missing = false;
    for (int32_t r = 0; r < m->numCallbacks; ++r)
        if (m->callbacks[r]->hessCallback == nullptr) missing = true;
    if (!missing) {
        if (h == QX_HESSOPT_AUTO) h = QX_HESSOPT_EXACT;
        return;
    }
    // Without every second derivative a quasi-Newton Hessian; the limited
    // memory form for large models.
    const int32_t fallback = ctx->prob.numVars > 1000 ? QX_HESSOPT_LBFGS : QX_HESSOPT_BFGS;
    if (h == QX_HESSOPT_EXACT) {
        logPrintf(ctx, "WARNING: Hessian option is hessopt=QX_HESSOPT_EXACT, but not all Hessian\n");
        logPrintf(ctx, "         callbacks have been set.  Switching to hessopt=%s.\n",
                  fallback == QX_HESSOPT_LBFGS ? "QX_HESSOPT_LBFGS" : "QX_HESSOPT_BFGS");
    }
    h = fallback;
}

int resolveGradientOptions(QX_context* ctx) {
    QX_model* m = ctx->model;
    const bool lsq = ctx->leastSquares != 0;
    const bool fcga = ctx->opt.eval_fcga == kOptionOn;
    const int32_t option = ctx->opt.gradopt;
    m->fdKinds = 0;
    m->userGradients = 0;
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        QX_callback* cb = m->callbacks[r];
        const bool canSupply =
            lsq ? cb->rsdJacCallback != nullptr : (cb->gradCallback != nullptr || (cb->funcCallback != nullptr && fcga));
        if (cb->gradopt == kGradoptUnset) {
            if (option == kGradoptForward || option == kGradoptCentral)
                cb->gradopt = option;
            else
                cb->gradopt = canSupply ? kGradoptExact : kGradoptForward;
        } else if (cb->gradopt == kGradoptExact || cb->gradopt == kGradoptUserForward || cb->gradopt == kGradoptUserCentral) {
            if (lsq && cb->rsdJacCallback == nullptr)
                return missingDerivativeCallback(ctx, cb->gradopt, "rsdJacCallback");
            if (!lsq && cb->gradCallback == nullptr && !fcga)
                return missingDerivativeCallback(ctx, cb->gradopt, "gradCallback");
        }
        if (cb->gradopt == kGradoptForward)
            m->fdKinds |= 1;
        else if (cb->gradopt == kGradoptCentral)
            m->fdKinds |= 2;
        else
            m->userGradients = 1;
    }
    if (m->numCallbacks == 0) m->userGradients = 1;
    return kGoOn;
}

}  // namespace solve
}  // namespace quarix
