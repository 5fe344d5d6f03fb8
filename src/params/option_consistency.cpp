// Consistency fixes of the solve set-up: the values in use of the
// algorithm, Hessian option, linear solver and feasibility options against
// the model and each other. They change the values in use (refilled from the
// options at every set-up), except for linsolver_ooc, derivcheck and debug,
// which are corrected in the options themselves.
#include "context/context.h"
#include "params/option_values.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// A context of the legacy interface has no model record: there gradopt
// tells the gradients.
OptionModelFacts withGradoptFallback(const QX_context* ctx, const OptionModelFacts& model) {
    if (model.hasModel != 0) return model;
    const int32_t g = ctx->opt.gradopt;
    return {0, 0, g == kGradoptExact || g == kGradoptUserForward || g == kGradoptUserCentral, g == kGradoptCentral || g == kGradoptUserCentral};
}

void switchToLbfgs(QX_context* ctx) {
    logPrintf(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
    ctx->inUse.hessopt = kHessLbfgs;
}

void warnHonorbndsWithCentral(QX_context* ctx, const OptionModelFacts& f) {
    if (!f.centralDifferences || ctx->inUse.honorbnds != kHonorbndsAlways) return;
    logPrintf(ctx, "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n");
    logPrintf(ctx, "         Use exact gradients or forward differences to ensure feasibility.\n");
}

}  // namespace

void checkAlgorithmOptions(QX_context* ctx, const OptionModelFacts& model) {
    QxOptions& o = ctx->opt;
    QxValuesInUse& u = ctx->inUse;
    const OptionModelFacts facts = withGradoptFallback(ctx, model);

    // 1. Function and gradient evaluations in one call rule out product
    //    Hessians from finite differences.
    if (o.eval_fcga == kOptionOn && u.hessopt == kHessProductFindiff) {
        logPrintf(ctx, "WARNING: Option hessopt=%d not valid when eval_fcga=%d.\n", 4, 1);
        switchToLbfgs(ctx);
    }

    // 2. Cone structures need the direct interior-point method.
    if (facts.numL2norms > 0) {
        if (u.algorithm == kAlgActive || u.algorithm == kAlgSqp) {
            logPrintf(ctx, "WARNING: This model has L2 norm (e.g. conic) structure.\n");
            logPrintf(ctx, "         Switching to Interior/Direct algorithm.\n");
            u.algorithm = kAlgDirect;
        }
        if (u.hessopt == kHessProductFindiff || u.hessopt == kHessProduct) {
            logPrintf(ctx, "WARNING: Option hessopt=%d not valid for model with L2 norm structure.\n", u.hessopt);
            switchToLbfgs(ctx);
        }
    }

    // 3. Hessian-vector products only work with the CG variants.
    if (u.hessopt == kHessProductFindiff || u.hessopt == kHessProduct) {
        if (u.algorithm == kAlgDirect) {
            logPrintf(ctx, "WARNING: Option hessopt=%d not valid for Interior/Direct algorithm.\n", u.hessopt);
            logPrintf(ctx, "         Switching to Interior/CG algorithm.\n");
            u.algorithm = kAlgCg;
        } else if (u.algorithm == kAlgSqp) {
            logPrintf(ctx, "WARNING: Option hessopt=%d not valid for Active-Set/SQP algorithm.\n", u.hessopt);
            logPrintf(ctx, "         Switching to Active-Set/CG algorithm.\n");
            u.algorithm = kAlgActive;
        }
    }

    // 4. What the active-set methods cannot use.
    if (u.algorithm == kAlgActive || u.algorithm == kAlgSqp) {
        if (o.linsolver_ooc != kOocNo) {
            logPrintf(ctx, "WARNING: Option linsolver_ooc=%d not valid for Active-Set algorithms.\n", o.linsolver_ooc);
            logPrintf(ctx, "         Setting linsolver_ooc=%d.\n", 0);
            o.linsolver_ooc = kOocNo;
        }
        if (u.bar_feasible != kFeasibleNo) logPrintf(ctx, "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n");
        if (u.linsolver == kLinsolverMa97 || u.linsolver == kLinsolverMa86 || u.linsolver == kLinsolverApple) {
            logPrintf(ctx, "WARNING: Option linsolver=%d not available for Active-Set algorithms.\n", u.linsolver);
            logPrintf(ctx, "         Switching to linsolver=AUTO.\n");
            u.linsolver = kLinsolverAuto;
        }
    }

    // 5. Options that only one linear solver reads.
    if (o.linsolver_inexact > kOptionOff && u.linsolver != kLinsolverPardiso)
        logPrintf(ctx, "WARNING: Option linsolver_inexact=%d is not active for linsolver=%d.\n", o.linsolver_inexact,
                  u.linsolver);
    if (o.linsolver_ooc > kOocNo && u.linsolver != kLinsolverPardiso)
        logPrintf(ctx, "WARNING: Option linsolver_ooc=%d is not active for linsolver=%d.\n", o.linsolver_ooc,
                  u.linsolver);

    // 6. Finite-difference gradients.
    if (!facts.exactGradients) {
        if ((u.algorithm == kAlgDirect || u.algorithm == kAlgCg) && (u.bar_feasible == kFeasibleStay || u.bar_feasible == kFeasibleGetStay)) {
            logPrintf(ctx, "WARNING: Option bar_feasible=%d not guaranteed when using finite difference gradients.\n",
                      u.bar_feasible);
            logPrintf(ctx, "         Use exact gradients to ensure feasibility stays satisfied.\n");
        }
        warnHonorbndsWithCentral(ctx, facts);
        if (u.hessopt == kHessProductFindiff) {
            logPrintf(ctx, "WARNING: Option hessopt=%d not valid when using finite difference gradients.\n", 4);
            switchToLbfgs(ctx);
        }
        if (o.derivcheck == kDerivcheckFirst) {
            logPrintf(ctx, "WARNING: Unable to perform a derivative check when using finite difference gradients.\n");
            logPrintf(ctx, "         No derivative check will be performed.\n");
            o.derivcheck = kDerivcheckNone;
        }
    } else {
        warnHonorbndsWithCentral(ctx, facts);
    }

    // 7. The debug files need output (the warning itself is not printed at
    //    outlev 0).
    if (o.outlev == 0 && o.debug == kDebugProblem) {
        logPrintf(ctx, "WARNING: Option debug=%d not valid when outlev=%d (debugging turned off).\n", 1, 0);
        o.debug = kDebugNone;
    }

    // 8. Multistart options given without the multistart.
    if (o.ms_enable == kOptionOff) {
        if (o.ms_maxsolves != 0) logPrintf(ctx, "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n");
        if (o.ms_maxbndrange != 1000.0)
            logPrintf(ctx, "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n");
        if (o.ms_startptrange != 1e20)
            logPrintf(ctx, "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n");
        if (o.ms_seed != 0) logPrintf(ctx, "WARNING: Option ms_seed was set, but option ms_enable='no'.\n");
    }

    // 9. Getting feasible first needs penalised constraints.
    if (u.bar_penaltycons == kPenaltyconsNone && (u.algorithm == kAlgDirect || u.algorithm == kAlgCg) &&
        (u.bar_feasible == kFeasibleGet || u.bar_feasible == kFeasibleGetStay)) {
        logPrintf(ctx, "WARNING: Option bar_feasible=%d requires bar_penaltycons=%d (all).\n", u.bar_feasible, 2);
        logPrintf(ctx, "         Changing bar_penaltycons to %d.\n", 2);
        u.bar_penaltycons = kPenaltyconsAll;
    }
}

void checkMipGomoryOption(QX_context* ctx, int skip) {
    if (skip != 0) return;
    QxOptions& o = ctx->opt;
    if ((o.mip_rootalg == kAlgCg || o.mip_rootalg == kAlgActive || o.mip_rootalg == kAlgSqp) && o.mip_gomory > kMipCutNone) {
        logPrintf(ctx, "WARNING: For MINLP, option mip_gomory=%d requires mip_rootalg=%d.\n", o.mip_gomory, 1);
        logPrintf(ctx, "         Changing mip_gomory to %d.\n", 0);
        o.mip_gomory = kMipCutNone;
    }
}

}  // namespace quarix
