// Classification of the solver-space problem: bound classes of its rows,
// the counts the reports and the algorithms read, the objective type after
// the presolve and the problem-class flags.
#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/timers.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "presolve/presolve_internal.h"

namespace quarix {

namespace {

constexpr double kTiny = 4.440892098500626e-16;  // 2^-51

int32_t boundClass(const QX_context* ctx, double lo, double up) {
    const double big = ctx->opt.bndrange;
    const bool hasLo = lo > -big && lo < big, hasUp = up > -big && up < big;
    if (hasLo && hasUp) return relCloseCount(lo, up, kTiny) != 0 ? 4 : 3;
    return hasLo ? 1 : (hasUp ? 2 : 0);
}

// The objective type once rows merged into the objective (status 6) are
// counted: a quadratic row makes a linear objective quadratic, a general
// row makes the objective general.
int32_t solverObjectiveType(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    int32_t type = p.objType;
    if (type == 0 || type == -1 || pre.conRemoved == nullptr || pre.conStatus == nullptr) return type;
    for (int32_t k = 0; k < p.numCons; ++k) {
        if (!pre.conRemoved[k] || pre.conStatus[k] != 6) continue;
        const int32_t t = p.cTypes != nullptr ? p.cTypes[k] : 0;
        if (t == 2 && type == 1) type = 2;
        if (t == 0) return 0;
    }
    return type;
}

}  // namespace

void classifySolverProblem(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    classifyVarBounds(ctx);
    const int32_t nS = pre.numVarsSolver, mS = pre.numConsSolver;

    allocWritten(ctx, &pre.solverConBndType, mS);  // every row's class below
    pre.numLinEqConsSolver = pre.numNonlinEqConsSolver = 0;
    pre.numLinIneqConsSolver = pre.numNonlinIneqConsSolver = 0;
    pre.numRangedConsSolver = 0;
    bool allLinear = true, atMostQuadratic = true;
    for (int32_t r = 0; r < mS; ++r) {
        const int32_t cls = boundClass(ctx, pre.cLoBndsSolver[r], pre.cUpBndsSolver[r]);
        const int32_t t = pre.cTypesSolver[r];
        pre.solverConBndType[r] = cls;
        if (t != 1) allLinear = false;
        if (t != 1 && t != 2) atMostQuadratic = false;
        if (cls == 4) ++(t == 1 ? pre.numLinEqConsSolver : pre.numNonlinEqConsSolver);
        else ++(t == 1 ? pre.numLinIneqConsSolver : pre.numNonlinIneqConsSolver);
        if (cls == 3) ++pre.numRangedConsSolver;
    }
    pre.numEqConsSolver = pre.numLinEqConsSolver + pre.numNonlinEqConsSolver;
    pre.numIneqConsSolver = pre.numLinIneqConsSolver + pre.numNonlinIneqConsSolver;
    pre.numEqJacEntriesSolver = pre.numIneqJacEntriesSolver = 0;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        if (pre.solverConBndType[pre.solverJacCons[e]] == 4) ++pre.numEqJacEntriesSolver;
        else ++pre.numIneqJacEntriesSolver;
    }

    const int32_t obj = solverObjectiveType(ctx);
    pre.presolvedObjType = obj;
    pre.objTypeSolver = obj;
    const bool linearObj = obj == -1 || obj == 1;
    pre.linearProgram = allLinear && linearObj ? 1 : 0;
    pre.quadraticProgram = allLinear && obj == 2 ? 1 : 0;
    pre.qcqp = !allLinear && mS > 0 && atMostQuadratic && (linearObj || obj == 2) ? 1 : 0;
    const bool pairs = pre.numCompConsSolver > 0;
    pre.mpec = pairs ? 1 : 0;
    if (pairs) pre.linearProgram = pre.quadraticProgram = pre.qcqp = 0;
    pre.unconstrained = pre.boundConstrained = 0;
    if (mS == 0 && !pairs) {
        if (pre.numFreeKept == nS) {
            pre.unconstrained = 1;
            pre.linearProgram = pre.quadraticProgram = 0;
        } else {
            pre.boundConstrained = 1;
        }
    }
    pre.overdetermined = pre.numEqConsSolver + pre.numFixedKept > nS ? 1 : 0;
    pre.linearLsq = 0;
    if (ctx->leastSquares) {
        pre.linearLsq = 1;
        for (int32_t r = 0; r < p.numRsds; ++r) {
            const int32_t t = ctx->api.rsdTypes != nullptr ? ctx->api.rsdTypes[r] : 0;
            if (t != 1 && t != -1) pre.linearLsq = 0;
        }
    }

    // Convexity: an LP, or a problem the caller declared convex, is convex
    // as it stands; a QP or QCQP is checked numerically unless the caller
    // said otherwise. The caches start undecided so that the start-point
    // strategies never read a zero-filled context as "not convex".
    pre.convexModel = pre.convexProven = 0;
    ctx->eval.objConvexity = -1;
    freeIntArray(&ctx->eval.conConvexity);
    bool convex = pre.linearProgram || ctx->opt.convex == kConvexYes;
    if (!convex && (pre.quadraticProgram || pre.qcqp) && ctx->opt.convex == kConvexAuto) {
        if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "Starting convexity check...\n");
        if (ctx->timers != nullptr) timerStart(ctx->timers, QX_WALL_CONVEXITY_CHECK);
        int verdict = 0;
        convex = convexityCheck(ctx, 0, &verdict) == 1;
        if (ctx->timers != nullptr) timerStopAccumulate(ctx->timers, QX_WALL_CONVEXITY_CHECK);
        if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "finished.\n");
        pre.convexProven = verdict;
    }
    if (convex) {
        pre.convexProven = 1;
        pre.convexModel = pre.mpec ? 0 : 1;
    }
}

}  // namespace quarix
