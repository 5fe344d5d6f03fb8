// Resolution of the AUTO option values of a single solve: every resolved
// copy that still holds AUTO gets a concrete value from the problem class,
// its size and the other options; and the lines that report the changes.
#include "api/model.h"
#include "context/context.h"
#include "driver/driver_internal.h"
#include "driver/solve_state.h"
#include "params/option_values.h"

namespace quarix {

namespace {

bool concreteCore(const AutoOptions& a) {
    return *a.algorithm != kAlgAuto && *a.barInitpt != 0 && *a.barMurule != 0 && *a.barPenaltyrule != 0 &&
           *a.barPenaltycons != -1 && *a.barSwitchrule != -1 && *a.actQpalg != 0 && *a.maxit != 0 &&
           *a.linsolver != kLinsolverAuto;
}

int byHessopt(const QX_context* ctx) {
    const int h = ctx->inUse.hessopt;
    return (h == kHessProductFindiff || h == kHessProduct) ? kAlgCg : kAlgDirect;
}

}  // namespace

void resolveAutoOptions(QX_context* ctx, const AutoOptions& a) {
    const QxPresolveFields& pre = ctx->pre;
    const QxValuesInUse& u = ctx->inUse;
    const SolverSpaceCounts k = solverSpaceCounts(ctx);
    const bool mipSub = ctx->isMipSubproblem != 0;
    const bool convex = pre.convexModel == 1;
    const bool lpOrQp = pre.linearProgram != 0 || pre.quadraticProgram != 0;
    const int l2norms = ctx->model != nullptr ? ctx->model->numL2norms : 0;

    if (concreteCore(a) && *a.linesearch != 0 && *a.xtolIters != 0 && *a.barInitmu > 0.0 &&
        *a.barSlackboundpush > 0.0 && *a.barMaxcorrectors >= 0 && *a.barDirectinterval >= 0 && u.bar_linsys != -1 &&
        u.restarts >= 0 && u.ncvx_qcqp_init >= 0)
        return;

    if (*a.algorithm == kAlgAuto && l2norms > 0) *a.algorithm = kAlgDirect;
    if (*a.xtolIters == 0) *a.xtolIters = ctx->isMip ? 1 : 3;
    if (*a.maxit == 0) *a.maxit = mipSub ? 3000 : 10000;
    if (mipSub && *a.algorithm == kAlgAuto) *a.algorithm = kAlgDirect;

    if (*a.barSwitchrule == -1) {
        if (mipSub) {
            if (pre.unconstrained || *a.barPenaltycons > 1) *a.barSwitchrule = 0;
            else *a.barSwitchrule = ctx->drv.rootSubproblem ? 2 : 3;
        } else {
            const int feasible = u.bar_feasible;
            const int pc = *a.barPenaltycons;
            const bool never = pre.unconstrained || !k.hasInequalities || k.boundConstrained ||
                               (k.overDetermined && pc == -1) || feasible == 2 || feasible == 3 || pc == 2 || pc == 3;
            *a.barSwitchrule = never ? 0 : 2;
        }
    }

    if (convex) {
        if (*a.algorithm == kAlgAuto) *a.algorithm = byHessopt(ctx);
        if (*a.algorithm == kAlgDirect) {
            if (*a.barInitpt == 0) *a.barInitpt = (lpOrQp && k.hasInequalities) ? 1 : 3;
            if (*a.barMurule == 0) *a.barMurule = 4;
            if (*a.barDirectinterval < 0 && lpOrQp) *a.barDirectinterval = 0;
            if (*a.barMaxcorrectors < 0 && k.hasInequalities) *a.barMaxcorrectors = 5;
        }
    }
    if (lpOrQp || pre.mpec) {
        if (*a.algorithm == kAlgAuto) *a.algorithm = byHessopt(ctx);
        if (*a.algorithm == kAlgDirect || *a.algorithm == kAlgCg) {
            if (*a.barMurule == 0) *a.barMurule = *a.algorithm == kAlgDirect ? 4 : 1;
            if (*a.barInitpt == 0) {
                if (lpOrQp) *a.barInitpt = (*a.algorithm == kAlgDirect && k.hasInequalities && convex) ? 1 : 3;
                else *a.barInitpt = 3;
            }
        }
    }

    if (*a.barInitmu <= 0.0) *a.barInitmu = 0.1;
    if (*a.barSlackboundpush <= 0.0) *a.barSlackboundpush = 0.1;
    if (*a.barDirectinterval < 0) *a.barDirectinterval = 10;
    QxValuesInUse& w = ctx->inUse;
    if (w.bar_linsys == -1) w.bar_linsys = 1;
    if (w.restarts < 0) w.restarts = (mipSub || convex) ? 0 : 2;
    if (w.ncvx_qcqp_init < 0) w.ncvx_qcqp_init = 0;

    if (concreteCore(a)) return;

    if (*a.algorithm == kAlgAuto) *a.algorithm = byHessopt(ctx);
    if (*a.algorithm == kAlgDirect || *a.algorithm == kAlgCg) {
        if (*a.barMurule == 0) *a.barMurule = *a.algorithm == kAlgDirect ? 4 : 1;
        if (*a.barInitpt == 0) *a.barInitpt = 3;
        if (*a.barPenaltyrule == 0) *a.barPenaltyrule = 2;
        if (*a.barPenaltycons == -1) {
            const int feasible = u.bar_feasible;
            *a.barPenaltycons = (feasible == 2 || feasible == 3 || k.overDetermined) ? 2 : 0;
            if (*a.barSwitchrule == 2 || *a.barSwitchrule == 3) *a.barPenaltycons = 0;
        }
    }
    if (ctx->opt.bar_maxcorrectors < 0 && (*a.barMurule == 1 || *a.barMurule == 2 || *a.barMurule == 6))
        *a.barMaxcorrectors = 0;
    if (*a.barMaxcorrectors < 0) *a.barMaxcorrectors = 1;

    if (ctx->linsolverCallback != nullptr && *a.algorithm != kAlgDirect && *a.algorithm != kAlgCg) {
        logPrintf(ctx, "WARNING: linear solver callback option not yet available for this algorithm choice.\n");
        logPrintf(ctx, "         Using internal linear solver.\n");
    }
    if (*a.linsolver == kLinsolverAuto || *a.linsolver == kLinsolverInternal) {
        const int64_t size = static_cast<int64_t>(k.nS) + k.mS;
        const int alg = *a.algorithm;
        if (alg == kAlgDirect) *a.linsolver = (mipSub && size < 2000) ? kLinsolverMa27 : (size >= 5000 ? kLinsolverMa57 : kLinsolverHybrid);
        else if (alg == kAlgCg || alg == kAlgActive || alg == kAlgSqp) *a.linsolver = kLinsolverMa27;
        else *a.linsolver = kLinsolverMa57;
    }
    if (*a.actQpalg == 0) {
        const int h = u.hessopt;
        if (h == kHessLbfgs) *a.actQpalg = k.nS < 2000 ? 3 : 2;
        else if (h == kHessBfgs) *a.actQpalg = k.nS < 2000 ? 3 : 1;
        else *a.actQpalg = 1;
    }
    if (*a.linesearch == 0) *a.linesearch = (pre.unconstrained || k.boundConstrained) ? 2 : 1;
}

void printAutoChanges(QX_context* ctx) {
    if (ctx->suppressReports == 1 || ctx->opt.outlev < 4) return;
    const QxOptions& o = ctx->opt;
    const QxValuesInUse& u = ctx->inUse;
    auto line = [&](bool wasAuto, const char* name, int value) {
        if (wasAuto) logPrintf(ctx, "Quarix changing %s from AUTO to %d.\n", name, value);
    };
    line(o.algorithm == kAlgAuto, "algorithm", u.algorithm);
    if (u.algorithm == kAlgActive || u.algorithm == kAlgSqp) line(o.act_qpalg == 0, "act_qpalg", u.act_qpalg);
    if (u.algorithm == kAlgDirect || u.algorithm == kAlgCg) {
        line(o.bar_initpt == 0, "bar_initpt", u.bar_initpt);
        line(o.bar_murule == 0, "bar_murule", u.bar_murule);
        line(o.bar_penaltycons == -1, "bar_penaltycons", u.bar_penaltycons);
        line(o.bar_penaltyrule == 0, "bar_penaltyrule", u.bar_penaltyrule);
        line(o.bar_switchrule == -1, "bar_switchrule", u.bar_switchrule);
    }
    line(o.hessopt == kHessAuto, "hessopt", u.hessopt);
    line(o.honorbnds == -1, "honorbnds", u.honorbnds);
    line(o.linesearch == 0, "linesearch", u.linesearch);
    if (o.linsolver == kLinsolverAuto) logPrintf(ctx, "Quarix changing linsolver from AUTO to %d.\n", u.linsolver);
    else if (o.linsolver == kLinsolverInternal) logPrintf(ctx, "Quarix changing linsolver from INTERNAL to %d.\n", u.linsolver);
}

}  // namespace quarix
