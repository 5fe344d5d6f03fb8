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

// Covers just the values that the later stages of resolveAutoOptions must settle. The line search,
// the iteration limit behind xtolIters and the barrier's numeric settings are outside it, so the
// early return tests those separately.
bool concreteCore(const AutoOptions& a) {
    return *a.algorithm != kAlgAuto && *a.barInitpt != kInitptAuto && *a.barMurule != kMuruleAuto && *a.barPenaltyrule != kPenaltyruleAuto &&
           *a.barPenaltycons != kPenaltyconsAuto && *a.barSwitchrule != kSwitchruleAuto && *a.actQpalg != kAlgAuto && *a.maxit != 0 &&
           *a.linsolver != kLinsolverAuto;
}

// Never returns AUTO, so the algorithm is concrete after any call. The two Hessian-vector product
// modes give CG; every other mode, the quasi-Newton ones included, gives the direct algorithm.
int byHessopt(const QX_context* ctx) {
    const int h = ctx->inUse.hessopt;
    return (h == kHessProductFindiff || h == kHessProduct) ? kAlgCg : kAlgDirect;
}

}  // namespace

void resolveAutoOptions(QX_context* ctx, const AutoOptions& a) { resolveAutoOptions(ctx, a, solverSpaceCounts(ctx)); }

// Works in stages from special to general. Each stage writes through the pointers in a, and nearly
// every write first tests for AUTO, so an explicit value survives and an earlier stage wins over a
// later one. Moving a general default up would therefore override the choice for a special problem
// class.
void resolveAutoOptions(QX_context* ctx, const AutoOptions& a, const SolverSpaceCounts& k) {
    const QxPresolveFields& pre = ctx->pre;
    const QxValuesInUse& u = ctx->inUse;
    const bool mipSub = ctx->isMipSubproblem != 0;
    const bool convex = pre.convexModel == 1;
    const bool lpOrQp = pre.linearProgram != 0 || pre.quadraticProgram != 0;
    const int l2norms = ctx->model != nullptr ? ctx->model->numL2norms : 0;

    // The unset mark differs by option: 0 for iteration counts, zero or less for barInitmu and
    // barSlackboundpush, negative for barMaxcorrectors, barDirectinterval and restarts.
    if (concreteCore(a) && *a.linesearch != kLinesearchAuto && *a.xtolIters != 0 && *a.barInitmu > 0.0 &&
        *a.barSlackboundpush > 0.0 && *a.barMaxcorrectors >= 0 && *a.barDirectinterval >= 0 && u.bar_linsys != kBarLinsysAuto &&
        u.restarts >= 0 && u.ncvx_qcqp_init > kNcvxInitAuto)
        return;

    // Must come before the calls of byHessopt: a model with L2 norms gets the direct algorithm
    // even in a Hessian product mode that would otherwise give CG.
    if (*a.algorithm == kAlgAuto && l2norms > 0) *a.algorithm = kAlgDirect;
    if (*a.xtolIters == 0) *a.xtolIters = ctx->isMip ? 1 : 3;
    if (*a.maxit == 0) *a.maxit = mipSub ? 3000 : 10000;
    if (mipSub && *a.algorithm == kAlgAuto) *a.algorithm = kAlgDirect;

    // Runs while barPenaltycons may still be AUTO, and the overDetermined test relies on that.
    // Example: an overdetermined model with inequalities and both options AUTO gets
    // kSwitchruleNever here, and the later penalty step then picks kPenaltyconsAll.
    if (*a.barSwitchrule == kSwitchruleAuto) {
        if (mipSub) {
            if (pre.unconstrained || *a.barPenaltycons >= kPenaltyconsAll) *a.barSwitchrule = kSwitchruleNever;
            else *a.barSwitchrule = ctx->drv.rootSubproblem ? kSwitchruleModerate : kSwitchruleAggressive;
        } else {
            const int feasible = u.bar_feasible;
            const int pc = *a.barPenaltycons;
            const bool never = pre.unconstrained || !k.hasInequalities || k.boundConstrained ||
                               (k.overDetermined && pc == kPenaltyconsAuto) || feasible == kFeasibleGet ||
                               feasible == kFeasibleGetStay || pc == kPenaltyconsAll || pc == kPenaltyconsEqualities;
            *a.barSwitchrule = never ? kSwitchruleNever : kSwitchruleModerate;
        }
    }

    // Convex models come first because their values differ from the general ones. A convex QP with
    // inequalities under the direct algorithm gets barDirectinterval 0 and 5 correctors; a convex
    // model that is neither LP nor QP keeps its negative interval and receives 10 further down.
    if (convex) {
        if (*a.algorithm == kAlgAuto) *a.algorithm = byHessopt(ctx);
        if (*a.algorithm == kAlgDirect) {
            if (*a.barInitpt == kInitptAuto) *a.barInitpt = (lpOrQp && k.hasInequalities) ? kInitptConvex : kInitptCentral;
            if (*a.barMurule == kMuruleAuto) *a.barMurule = kMuruleDampMpc;
            if (*a.barDirectinterval < 0 && lpOrQp) *a.barDirectinterval = 0;
            if (*a.barMaxcorrectors < 0 && k.hasInequalities) *a.barMaxcorrectors = 5;
        }
    }
    // For convex LPs and QPs under the direct algorithm the block above has already set both
    // values, so this mainly serves CG, nonconvex QPs and complementarity models.
    if (lpOrQp || pre.mpec) {
        if (*a.algorithm == kAlgAuto) *a.algorithm = byHessopt(ctx);
        if (*a.algorithm == kAlgDirect || *a.algorithm == kAlgCg) {
            if (*a.barMurule == kMuruleAuto) *a.barMurule = *a.algorithm == kAlgDirect ? kMuruleDampMpc : kMuruleMonotone;
            if (*a.barInitpt == kInitptAuto) {
                if (lpOrQp) *a.barInitpt = (*a.algorithm == kAlgDirect && k.hasInequalities && convex) ? kInitptConvex : kInitptCentral;
                else *a.barInitpt = kInitptCentral;
            }
        }
    }

    if (*a.barInitmu <= 0.0) *a.barInitmu = 0.1;
    if (*a.barSlackboundpush <= 0.0) *a.barSlackboundpush = 0.1;
    if (*a.barDirectinterval < 0) *a.barDirectinterval = 10;
    // A writable reference to the same record that u reads; these three values have no pointer in
    // a.
    QxValuesInUse& w = ctx->inUse;
    if (w.bar_linsys == kBarLinsysAuto) w.bar_linsys = kBarLinsysSlacks;
    if (w.restarts < 0) w.restarts = (mipSub || convex) ? 0 : 2;
    if (w.ncvx_qcqp_init <= kNcvxInitAuto) w.ncvx_qcqp_init = kNcvxInitNone;

    if (concreteCore(a)) return;

    // Reached while some core value is still AUTO. That includes convex, LP and QP models, since
    // no stage above sets barPenaltyrule, barPenaltycons, actQpalg or linsolver.
    if (*a.algorithm == kAlgAuto) *a.algorithm = byHessopt(ctx);
    if (*a.algorithm == kAlgDirect || *a.algorithm == kAlgCg) {
        if (*a.barMurule == kMuruleAuto) *a.barMurule = *a.algorithm == kAlgDirect ? kMuruleDampMpc : kMuruleMonotone;
        if (*a.barInitpt == kInitptAuto) *a.barInitpt = kInitptCentral;
        if (*a.barPenaltyrule == kPenaltyruleAuto) *a.barPenaltyrule = kPenaltyruleFlex;
        if (*a.barPenaltycons == kPenaltyconsAuto) {
            const int feasible = u.bar_feasible;
            *a.barPenaltycons = (feasible == kFeasibleGet || feasible == kFeasibleGetStay || k.overDetermined) ? kPenaltyconsAll : kPenaltyconsNone;
            // A switching rule that is moderate or aggressive takes precedence: it resets the
            // penalty choice just made to none, even when bar_feasible or an overdetermined model
            // had asked for all constraints.
            if (*a.barSwitchrule == kSwitchruleModerate || *a.barSwitchrule == kSwitchruleAggressive) *a.barPenaltycons = kPenaltyconsNone;
        }
    }
    // Tests the caller's option, not the resolved copy, because the convex stage may already have
    // stored 5 there. Example: a convex model with inequalities and an explicit kMuruleAdaptive
    // gets 5 above and 0 here. An explicit corrector count is kept.
    if (ctx->opt.bar_maxcorrectors < 0 && (*a.barMurule == kMuruleMonotone || *a.barMurule == kMuruleAdaptive || *a.barMurule == kMuruleQuality))
        *a.barMaxcorrectors = 0;
    if (*a.barMaxcorrectors < 0) *a.barMaxcorrectors = 1;

    if (ctx->linsolverCallback != nullptr && *a.algorithm != kAlgDirect && *a.algorithm != kAlgCg) {
        logPrintf(ctx, "WARNING: linear solver callback option not yet available for this algorithm choice.\n");
        logPrintf(ctx, "         Using internal linear solver.\n");
    }
    // INTERNAL is resolved like AUTO. The size is summed in 64 bits. For the direct algorithm,
    // size 1500 gives MA27 in a mixed-integer subproblem but the hybrid solver otherwise; from
    // 5000 on both get MA57.
    if (*a.linsolver == kLinsolverAuto || *a.linsolver == kLinsolverInternal) {
        const int64_t size = static_cast<int64_t>(k.nS) + k.mS;
        const int alg = *a.algorithm;
        if (alg == kAlgDirect) *a.linsolver = (mipSub && size < 2000) ? kLinsolverMa27 : (size >= 5000 ? kLinsolverMa57 : kLinsolverHybrid);
        else if (alg == kAlgCg || alg == kAlgActive || alg == kAlgSqp) *a.linsolver = kLinsolverMa27;
        else *a.linsolver = kLinsolverMa57;
    }
    // The quasi-Newton modes depend on size: with 1999 variables both choose the active-set
    // method, with 2000 L-BFGS moves to CG and BFGS to the direct method.
    if (*a.actQpalg == kAlgAuto) {
        const int h = u.hessopt;
        if (h == kHessLbfgs) *a.actQpalg = k.nS < 2000 ? kAlgActive : kAlgCg;
        else if (h == kHessBfgs) *a.actQpalg = k.nS < 2000 ? kAlgActive : kAlgDirect;
        else *a.actQpalg = kAlgDirect;
    }
    if (*a.linesearch == kLinesearchAuto) *a.linesearch = (pre.unconstrained || k.boundConstrained) ? kLinesearchInterpolate : kLinesearchBacktrack;
}

// Compares the caller's options, where AUTO is still visible, with the values in use, so it has to
// run after the resolution. Silent when reports are suppressed or outlev is below 4.
void printAutoChanges(QX_context* ctx) {
    if (ctx->suppressReports == 1 || ctx->opt.outlev < 4) return;
    const QxOptions& o = ctx->opt;
    const QxValuesInUse& u = ctx->inUse;
    auto line = [&](bool wasAuto, const char* name, int value) {
        if (wasAuto) logPrintf(ctx, "Quarix changing %s from AUTO to %d.\n", name, value);
    };
    line(o.algorithm == kAlgAuto, "algorithm", u.algorithm);
    // Options that the chosen algorithm does not use are left out, although they were resolved
    // too.
    if (u.algorithm == kAlgActive || u.algorithm == kAlgSqp) line(o.act_qpalg == kAlgAuto, "act_qpalg", u.act_qpalg);
    if (u.algorithm == kAlgDirect || u.algorithm == kAlgCg) {
        line(o.bar_initpt == kInitptAuto, "bar_initpt", u.bar_initpt);
        line(o.bar_murule == kMuruleAuto, "bar_murule", u.bar_murule);
        line(o.bar_penaltycons == kPenaltyconsAuto, "bar_penaltycons", u.bar_penaltycons);
        line(o.bar_penaltyrule == kPenaltyruleAuto, "bar_penaltyrule", u.bar_penaltyrule);
        line(o.bar_switchrule == kSwitchruleAuto, "bar_switchrule", u.bar_switchrule);
    }
    line(o.hessopt == kHessAuto, "hessopt", u.hessopt);
    line(o.honorbnds == kHonorbndsAuto, "honorbnds", u.honorbnds);
    line(o.linesearch == kLinesearchAuto, "linesearch", u.linesearch);
    if (o.linsolver == kLinsolverAuto) logPrintf(ctx, "Quarix changing linsolver from AUTO to %d.\n", u.linsolver);
    else if (o.linsolver == kLinsolverInternal) logPrintf(ctx, "Quarix changing linsolver from INTERNAL to %d.\n", u.linsolver);
}

}  // namespace quarix
