// Convexity of the current problem: the Hessian of a QP, or the objective
// and every quadratic constraint of a QCQP. The verdicts are cached in
// objConvexity and conConvexity for the start-point strategies.
#include <algorithm>
#include <cstdint>

#include "api/api.h"
#include "api/model.h"
#include "context/context.h"
#include "eval/analysis_work.h"
#include "eval/eval_internal.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Constraint terms of the quadratic structure, in owner order after the
// solve preparation.
int64_t constraintTermCount(const QX_quadStruct* q, int32_t c) {
    // Without a quadratic structure the count is 0, so callers that test the count first never
    // read the other arrays of a null struct. conStarts holds offsets: the terms of constraint c
    // are entries conStarts[c] up to, but not including, conStarts[c + 1].
    if (q == nullptr || q->conStarts == nullptr) return 0;
    return q->conStarts[c + 1] - q->conStarts[c];
}

int64_t objectiveTermCount(const QX_quadStruct* q) {
    if (q == nullptr || q->objRange == nullptr) return 0;
    return q->objRange[1] - q->objRange[0];
}

}  // namespace

// Tests one constraint on its own, without touching the cached verdicts. An index out of range or
// a constraint without quadratic terms gives 0, so 0 does not by itself mean a negative eigenvalue
// was met.
int quadraticConstraintConvex(QX_context* ctx, int32_t con) {
    const QX_quadStruct* quad = ctx->model != nullptr ? ctx->model->quadStruct : nullptr;
    if (con < 0 || con >= ctx->prob.numCons) return 0;
    const int64_t t = constraintTermCount(quad, con);
    if (t == 0) return 0;
    const int32_t n = ctx->prob.numVars;
    WorkArray<int32_t> usedMarks(ctx, n);
    WorkArray<int32_t> absentBefore(ctx, n);
    const int64_t first = quad->conStarts[con];
    // A lower bound asks for q(x) >= lo, which describes a convex set when -q is convex, hence the
    // negated test. Bounds at or beyond bndrange in magnitude count as infinite.
    const bool lowFinite = ctx->prob.cLoBnds[con] > -ctx->opt.bndrange;
    return detectConvexity(ctx, lowFinite ? 1 : 0, n, t, quad->coefs + first, nullptr, quad->indexVars1 + first,
                           quad->indexVars2 + first, usedMarks.get(), absentBefore.get()) > 0
               ? 1
               : 0;
}

// Returns 1 for convex and 0 otherwise. A QP with the exact Hessian is decided from its assembled
// matrix; other models go through the objective terms first and the constraints after. *verdict is
// a separate output: it starts at 1, and the Hessian route and a two-sided constraint return 0
// without clearing it, so the return value cannot be derived from it.
int convexityCheck(QX_context* ctx, int force, int* verdict) {
    *verdict = 1;
    int result = 1;
    const int maximise = ctx->prob.objGoal == 1 ? 1 : 0;
    const int32_t n = ctx->prob.numVars;
    const int32_t numCons = ctx->prob.numCons;
    const double bndrange = ctx->opt.bndrange;
    const QX_quadStruct* quad = ctx->model != nullptr ? ctx->model->quadStruct : nullptr;
    // One pair of marker arrays serves both index spaces: the Hessian route works on numVarsSolver
    // variables, the term routes on n.
    WorkArray<int32_t> usedMarks(ctx, std::max(n, ctx->pre.numVarsSolver));
    WorkArray<int32_t> absentBefore(ctx, std::max(n, ctx->pre.numVarsSolver));

    if (ctx->pre.quadraticProgram && ctx->inUse.hessopt == kHessExact) {
        QxProblemData& p = ctx->prob;
        if (p.hessValues != nullptr) std::fill(p.hessValues, p.hessValues + p.hessNnz, 0.0);
        // Before the first iterate the multipliers may not exist yet: 0.
        WorkArray<double> zeroLambda(ctx, p.lambda != nullptr ? 0 : static_cast<int64_t>(p.numCons) + p.numVars);
        double* lambda = p.lambda != nullptr ? p.lambda : zeroLambda.get();
        // The Hessian values come from the stored quadratic terms, or from the callback in an SQP
        // subproblem. When the callback reports false there is no matrix to test and the answer is
        // 0.
        if (ctx->isSqpSubproblem == 0) {
            if (quad != nullptr && p.hessValues != nullptr) {
                const double one = 1.0;
                evalQuadStructHess(quad, EVALH, p.x, lambda, &one, nullptr, p.hessValues, nullptr);
            }
        } else if (!callbackForH(ctx, EVALH, p.x, lambda, p.hessValues, nullptr, ctx->creatorUserPtr)) {
            return 0;
        }
        // Must follow the evaluation and precede the test: detectConvexity reads the solverHess
        // arrays, not p.hessValues.
        mapHessianToSolverSpace(ctx);
        const QxPresolveFields& pre = ctx->pre;
        const int r = detectConvexity(ctx, maximise, pre.numVarsSolver, pre.solverHessNnz, pre.solverHessValues,
                                      pre.solverHessRowStarts, pre.solverHessIndex1, pre.solverHessIndex2,
                                      usedMarks.get(), absentBefore.get());
        return r > 0 ? 1 : 0;
    }

    // A QP whose Hessian option is not exact also arrives here and is judged from its stored
    // terms. For a model that is neither QP nor QCQP, force skips the objective, and the result
    // then speaks for the quadratic constraints alone.
    bool examineObjective = true;
    if (!ctx->pre.quadraticProgram && !ctx->pre.qcqp) {
        if (force == 0) {
            *verdict = 0;
            return 0;
        }
        examineObjective = false;
    }
    if (examineObjective) {
        // Type 2 is tested through its terms, types -1 and 1 pass untested, and another type ends
        // the check unless force is set.
        const int32_t objType = ctx->prob.objType;
        if (objType == 2) {
            const int64_t t = objectiveTermCount(quad);
            if (t > 0) {
                const int64_t o = quad->objRange[0];
                const int r = detectConvexity(ctx, maximise, n, t, quad->coefs + o, nullptr, quad->indexVars1 + o,
                                              quad->indexVars2 + o, usedMarks.get(), absentBefore.get());
                ctx->eval.objConvexity = r;
                result = r;
            }
        } else if (objType != -1 && objType != 1) {
            if (force == 0) {
                *verdict = 0;
                return 0;
            }
            examineObjective = false;
        }
        // With force set, a non-convex objective does not stop here: the constraint verdicts are
        // still computed and cached, and the 0 held in result is returned at the end.
        if (examineObjective && result == 0 && force == 0) {
            *verdict = 0;
            return 0;
        }
    }

    if (numCons > 0) {
        if (ctx->eval.conConvexity == nullptr) allocIntArray(ctx, &ctx->eval.conConvexity, numCons);
        // -1 marks a constraint as not tested. It stays for constraints of another type, for free
        // ones, for those without terms and for those after an early return.
        std::fill(ctx->eval.conConvexity, ctx->eval.conConvexity + numCons, -1);
    }
    for (int32_t i = 0; i < numCons; ++i) {
        if (ctx->prob.cTypes == nullptr || ctx->prob.cTypes[i] != 2) continue;
        const bool lowFinite = ctx->prob.cLoBnds[i] > -bndrange;
        const bool upFinite = ctx->prob.cUpBnds[i] < bndrange;
        if (!lowFinite && !upFinite) continue;
        if (ctx->pre.conRemoved != nullptr && ctx->pre.conRemoved[i]) {
            *verdict = 0;
            return 0;
        }
        // A quadratic constraint bounded on both sides is not convex.
        if (lowFinite && upFinite) return 0;
        const int64_t t = constraintTermCount(quad, i);
        if (t == 0) continue;
        const int64_t first = quad->conStarts[i];
        // Example: -x^2 >= -4 has a finite lower bound, so its coefficient -1 is negated to 1 and
        // the constraint passes as convex, being x^2 <= 4.
        const int r = detectConvexity(ctx, lowFinite ? 1 : 0, n, t, quad->coefs + first, nullptr,
                                      quad->indexVars1 + first, quad->indexVars2 + first, usedMarks.get(),
                                      absentBefore.get());
        ctx->eval.conConvexity[i] = r;
        // Unlike the objective, a non-convex constraint ends the check even when force is set.
        if (r == 0) {
            *verdict = 0;
            return 0;
        }
    }
    return result;
}

}  // namespace quarix
