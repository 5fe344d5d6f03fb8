// The presolve driver: builds the solver space, runs the reductions in their
// fixed order and prints the summary; and the postsolve that undoes them.
#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "context/measures.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"

namespace quarix {

namespace {

bool finite(const QX_context* ctx, double b) { return b > -ctx->opt.bndrange && b < ctx->opt.bndrange; }

void mergeTightBounds(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        pre.tightXLoBnds[j] = std::max(pre.tightXLoBnds[j], pre.presolveXLoBnds[j]);
        pre.tightXUpBnds[j] = std::min(pre.tightXUpBnds[j], pre.presolveXUpBnds[j]);
    }
}

// Without constraints, a linear variable whose objective coefficient pushes
// it towards an infinite bound makes the problem unbounded: -300 (-301 with
// complementarity pairs), else 0.
int unboundedVariable(QX_context* ctx, QxPresolveRecord* rec) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const bool pairs = ctx->eval.numCompCons > 0;
    const double big = ctx->opt.bndrange;
    for (int32_t j = 0; j < p.numVars; ++j) {
        if (pre.varRemoved[j]) continue;
        const bool linear = (p.varProperties != nullptr && p.varProperties[j] == 1) || pre.varLinear[j] == 1;
        if (!linear || (pairs && ctx->eval.compPartner[j] >= 0)) continue;
        const double c = rec->objCoefs[j], lo = pre.tightXLoBnds[j], up = pre.tightXUpBnds[j];
        const bool maximise = p.objGoal == 1;
        const bool down = maximise ? c < 0 : c > 0;  // the objective improves as x falls
        const bool up_ = maximise ? c > 0 : c < 0;
        if (!((down && lo <= -big) || (up_ && up >= big))) continue;
        logPrintf(ctx, "ERROR: Unbounded variable deduced from presolve.\n");
        if (p.xNames != nullptr && p.xNames[j] != nullptr) logPrintf(ctx, "       Variable %s\n", p.xNames[j]);
        else logPrintf(ctx, "       Variable x[%d]\n", j);
        logPrintf(ctx, " appearing linearly in the objective is unbounded.\n");
        if (pairs) logPrintf(ctx, "       Problem is unbounded if feasible.\n");
        rec->errorComponent = 1;
        rec->errorIndex = j;
        rec->errorViolation = 0.0;
        rec->errorCode = pairs ? -301 : -300;
        return rec->errorCode;
    }
    return 0;
}

int presolveLevel(const QX_context* ctx) {
    const int level = ctx->opt.presolve_level;
    if (ctx->opt.presolve == kOptionOff) return kPresolveLevelOff;
    return level <= kPresolveLevelAuto ? kPresolveLevel2 : level;
}

// ---- Later reductions: singleton variables, redundant rows, bound and
// coefficient strengthening, implied complementarity ----

// The singleton-variable step of one pass (before the fixed-variable rule):
// 0, or the negative code of an infeasible or unbounded model. The marked
// variables (those of L2-norm terms, which no Jacobian column shows) are
// left alone: a column count of 0 does not mean they occur nowhere.
int singletonVariableStep(QX_context* ctx, QxPresolveRecord* rec, int pass, std::vector<int32_t>& colCount,
                          const std::vector<double>& cLo, const std::vector<double>& cUp, const int32_t* marks) {
    const bool node = ctx->isMipSubproblem != 0;
    if (presolveLevel(ctx) > 1 && !ctx->isMip && !node)
        return presolveSingVarPass(ctx, rec, pass + 1, marks, colCount.data(), cLo.data(), cUp.data());
    if (pass == 0 && ctx->eval.numCompCons > 0 && ctx->prob.numLinearCons > 0 && !ctx->isMip)
        return presolveSingVarDoubletons(ctx, rec, pass + 1, marks, cLo.data(), cUp.data(), colCount.data());
    return 0;
}

int laterProgress(const QxPresolveRecord* rec) { return rec->numSingletonCols + rec->numBoundChanges; }

// Duplicate and dependent rows, then bound strengthening (before the last
// fixed-variable call).
int redundantRowsAndBounds(QX_context* ctx, QxPresolveRecord* rec) {
    const QxPresolveFields& pre = ctx->pre;
    if (presolveLevel(ctx) > 1 && ctx->opt.presolveop_redundant > kRedundantNone) {
        const int rc = removeDuplicateRows(ctx);
        if (rc < 0) return rc;
        if (ctx->opt.presolveop_redundant >= kRedundantDepCon) removeDependentRows(ctx, nullptr, 0);
    }
    const int tighten = resolvedPresolveTighten(ctx);
    if ((tighten == 1 || tighten == 3) && !ctx->isMip) {
        const int rc = strengthenVarBounds(ctx, rec, pre.presolveCLoBnds, pre.presolveCUpBnds);
        if (rc < 0) return rc;
    }
    if (presolveLevel(ctx) > 1 && !ctx->isMip && !ctx->isMipSubproblem) detectImpliedComplementarity(ctx, rec);
    return 0;
}

// Coefficient strengthening of node subproblems, then the release of the
// rule arrays that stayed empty.
void nodeCoefficientsAndTidy(QX_context* ctx, QxPresolveRecord* rec, const std::vector<double>& cLo,
                             const std::vector<double>& cUp) {
    const int tighten = resolvedPresolveTighten(ctx);
    if ((tighten == 2 || tighten == 3) && !ctx->isMip && ctx->isMipSubproblem)
        strengthenCoefficients(ctx, rec, cLo.data(), cUp.data());
    releaseUnusedRuleArrays(rec);
}

void printImpliedComplementarity(QX_context* ctx) {
    const QxPresolveRecord* rec = ctx->pre.record;
    if (rec == nullptr) return;
    if (rec->numImpliedComp == 1)
        logPrintf(ctx, "Quarix presolve detected %d implied complementarity constraint.\n", 1);
    else if (rec->numImpliedComp > 1)
        logPrintf(ctx, "Quarix presolve detected %d implied complementarity constraints.\n", rec->numImpliedComp);
}
// ---- End of the later reductions ----

int runReductions(QX_context* ctx, QxPresolveRecord* rec, std::vector<double>& cLo, std::vector<double>& cUp,
                  const int32_t* marks) {
    const int32_t m = ctx->prob.numCons;
    QxPresolveFields& pre = ctx->pre;
    int previous = 0;
    std::vector<int32_t> rowCount(static_cast<size_t>(m) + 1, 0);
    std::vector<double> actLo(static_cast<size_t>(m) + 1, -DBL_MAX), actUp(static_cast<size_t>(m) + 1, DBL_MAX);
    std::vector<int32_t> colCount(static_cast<size_t>(ctx->prob.numVars) + 1, 0);  // later reductions
    const bool loop = ctx->prob.numLinearCons > 0 || presolveSingVarCount(ctx) > 0;   // later reductions
    for (int pass = 0; loop && pass < ctx->opt.presolve_passes; ++pass) {
        if (presolveLevel(ctx) > 1) {
            const int rc = presolveSingletonRows(ctx, rec, rowCount.data(), marks);
            if (rc < 0) return rc;
        }
        if (presolveLevel(ctx) > 1 && !ctx->isMip && !ctx->isMipSubproblem) {
            const int rc = presolveForcingRows(ctx, rec, marks, rowCount.data(), actLo.data(), actUp.data(),
                                               cLo.data(), cUp.data());
            for (int32_t i = 0; i < m; ++i) {
                pre.presolveCLoBnds[i] = std::max(pre.presolveCLoBnds[i], actLo[i]);
                pre.presolveCUpBnds[i] = std::min(pre.presolveCUpBnds[i], actUp[i]);
            }
            if (rc < 0) return rc;
        }
        mergeTightBounds(ctx);
        const int sv = singletonVariableStep(ctx, rec, pass, colCount, cLo, cUp, marks);  // later reductions
        if (sv < 0) return sv;
        if (presolveLevel(ctx) > 1) presolveFixedVars(ctx, rec, pass, marks);
        const int progress = rec->numFixedVars + rec->numSingletonRows + rec->numForcingRows + laterProgress(rec);
        if (progress == previous || ctx->opt.presolve == kOptionOff || ctx->isMip) break;
        previous = progress;
    }
    if (rec->numSingletonCols > 0) presolveSingVarFinish(ctx, rec);  // later reductions
    mergeTightBounds(ctx);
    const int fr = redundantRowsAndBounds(ctx, rec);  // later reductions
    if (fr < 0) return fr;
    if (presolveLevel(ctx) > 1) presolveFixedVars(ctx, rec, 1, marks);
    nodeCoefficientsAndTidy(ctx, rec, cLo, cUp);  // later reductions
    // Last, on the columns every other rule kept (their records never see a
    // merged column).
    mergeParallelColumns(ctx, marks, true);
    rec->numReductions = rec->numFixedVars + rec->numSingletonRows + rec->numForcingRows + rec->numDoubletons +
                         rec->numSingletonCols + rec->numBoundChanges + rec->numTightenedCoefs + rec->numImpliedComp;
    return 0;
}

}  // namespace

int presolveAnalyze(QX_context* ctx) {
    QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (ctx->opt.debug == kDebugExecution) logPrintf(ctx, "--- Debug: entered presolveAnalyze\n");
    const int32_t newCons = std::max(0, p.numCons - ctx->api.numConsLastSolve);
    // ---- relaxation of an unchanged model: only its variables are refreshed
    if (ctx->restartMode == 2 && (ctx->api.modelState == 0 || ctx->api.modelState == -1) && pre.varMap != nullptr &&
        pre.varRemoved != nullptr && pre.xSolver != nullptr) {
        refreshSolverVariables(ctx);
        classifySolverProblem(ctx);
        pre.presolveDone = 1;
        return 1;
    }
    // ---- end of the relaxation block
    if (pre.presolveDone == 1 && pre.presolveRedo == 0) return 1;
    if (ctx->opt.presolve_dbg == 2) dumpProblemDefinition(ctx);
    const int32_t n = p.numVars, m = p.numCons;

    // The reductions always end in the compaction of the solver space.
    const bool reduce = ctx->opt.presolve != kOptionOff || (ctx->eval.numCompCons > 0 && p.numLinearCons > 0 && !ctx->isMip);
    initSolverSpace(ctx, newCons, reduce);
    // The maps and the compaction apply the records of the presolve record:
    // one left from an earlier solve must not reach this solve's solver
    // space (a relaxation keeps its first presolve's on purpose).
    if (ctx->restartMode != 2) {
        freePresolveRules(ctx, pre.record);
        pre.record = nullptr;
    }
    int32_t consKept = m;
    bool anyFree = false;
    for (int32_t k = 0; k < m; ++k)
        if (!finite(ctx, p.cLoBnds[k]) && !finite(ctx, p.cUpBnds[k])) {
            pre.conRemoved[k] = 1;
            --consKept;
            anyFree = true;
        }
    if (anyFree) compactSolverSpace(ctx, pre.varShift, pre.conShift, p.cLoBnds, p.cUpBnds);

    std::vector<double> cLo(p.cLoBnds, p.cLoBnds + m), cUp(p.cUpBnds, p.cUpBnds + m);
    // The bounds the solve entry saved (saveUserVarBounds), or the user's.
    if (!pre.userBoundsSaved || pre.tightXLoBnds == nullptr || pre.tightXUpBnds == nullptr) {
        saveUserVarBounds(ctx);
        // A conic row's linear terms carry the sign of a non-negative norm.
        if (ctx->model != nullptr && ctx->model->numL2norms > 0) adjustSavedVarBoundsByRowSigns(ctx);
    }
    pre.userBoundsSaved = 0;
    // Variables of L2-norm terms are left alone by the rules. Without such
    // terms no variable is marked, and the rules take no marks (each reads a
    // null array as none marked).
    std::vector<int32_t> marks;
    if (ctx->model != nullptr && ctx->model->numL2norms > 0) {
        marks.assign(static_cast<size_t>(n) + 1, 0);
        markL2normVariables(ctx, marks.data());
    }
    const int32_t* marked = marks.empty() ? nullptr : marks.data();
    if (reduce) {
        const int32_t slots = n > 0 ? n : 1;
        allocIntArrayUnzeroed(ctx, &pre.loBndNeeded, slots);
        allocIntArrayUnzeroed(ctx, &pre.upBndNeeded, slots);
        std::fill(pre.loBndNeeded, pre.loBndNeeded + slots, 0);
        std::fill(pre.upBndNeeded, pre.upBndNeeded + slots, 0);
        // A relaxation keeps the reductions of its first presolve.
        if (ctx->restartMode != 2) {
            freePresolveRules(ctx, pre.record);
            pre.record = newPresolveData(ctx);
            QxPresolveRecord* rec = pre.record;
            presolveFixedVars(ctx, rec, -1, marked);
            if (m == 0) {
                const int rc = unboundedVariable(ctx, rec);
                if (rc != 0) return rc;
            }
            const int rc = runReductions(ctx, rec, cLo, cUp, marked);
            if (rc < 0) return rc;
        }
        compactSolverSpace(ctx, pre.varShift, pre.conShift, cLo.data(), cUp.data());
        consKept = pre.numConsSolver;
    } else {
        // Without the reductions only the merge of parallel columns runs,
        // on the model's linear coefficients (nothing was evaluated for
        // it): the barrier cannot solve a problem that keeps such a pair.
        if (mergeParallelColumns(ctx, marked, false) > 0)
            compactSolverSpace(ctx, pre.varShift, pre.conShift, cLo.data(), cUp.data());
    }
    if (ctx->opt.presolve != kOptionOff) {
        const int32_t vars = n - pre.numVarsSolver, cons = m - consKept;
        if (vars == 1) logPrintf(ctx, "Quarix presolve eliminated 1 variable ");
        else logPrintf(ctx, "Quarix presolve eliminated %d variables ", vars);
        if (cons == 1) logPrintf(ctx, "and 1 constraint.\n");
        else logPrintf(ctx, "and %d constraints.\n", cons);
        printImpliedComplementarity(ctx);  // later reductions
        logPrintf(ctx, "\n");
    }
    splitRangedRows(ctx);
    buildSolverHessianPattern(ctx);
    buildSolverResidualJacobian(ctx);
    classifySolverProblem(ctx);
    const int64_t mS = pre.numConsSolver, nS = pre.numVarsSolver;
    if (ctx->opt.scale != kScaleNo) {
        allocDoubleArray(ctx, &pre.scaleFactors, mS + 1);
        pre.scalingDone = 0;
    }
    allocDoubleArray(ctx, &ctx->endSolve.solveWork1, mS > 0 ? mS : 1);
    allocDoubleArray(ctx, &ctx->endSolve.solveWork2, mS + nS > 0 ? mS + nS : 1);
    pre.presolveRedo = 0;
    pre.presolveDone = 1;
    return 1;
}

void presolvePostsolve(QX_context* ctx, QxPresolveRecord* rec) {
    if (ctx->isMipSubproblem) return;
    QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = p.numVars, m = p.numCons;
    if (rec == nullptr || p.lambda == nullptr || n == 0) return;
    const std::vector<int32_t> varSaved(pre.varRemoved, pre.varRemoved + n);
    const std::vector<int32_t> conSaved(pre.conRemoved, pre.conRemoved + m);
    std::vector<double> g(n);
    // A zero gradient only for a problem without one.
    std::vector<double> zero;
    if (p.objGradValues == nullptr) zero.assign(static_cast<size_t>(n), 0.0);
    const double* grad = p.objGradValues != nullptr ? p.objGradValues : zero.data();
    auto gradient = [&]() {
        lagrangianGradient(ctx, n, m, p.jacNnz, p.jacIndexCons, p.jacIndexVars, p.jacValues, grad, p.lambda,
                           nullptr, g.data());
    };
    // g feeds the undo routines, and at the end the multipliers of the
    // variables fixed by the first call (the only entries read then): with
    // neither, it is not formed.
    const bool fixedFirst = std::find(varSaved.begin(), varSaved.end(), -1) != varSaved.end();
    QxPostsolveStack* s = rec->postsolveStack;
    if (fixedFirst || (s != nullptr && s->top >= 0)) gradient();
    bool popped = false;
    while (s != nullptr && s->top >= 0) {
        QxPostsolveEntry* e = s->entries[s->top];
        --s->top;
        popped = true;
        if (e->kind == PS_FIXED_VAR) postsolveFixedVar(ctx, rec, e->data, g.data(), p.lambda);
        else if (e->kind == PS_SINGLETON_ROW) postsolveSingletonRow(ctx, e->data, g.data(), p.lambda);
        else if (e->kind == PS_FORCING_ROW) postsolveForcingRow(ctx, e->data, g.data(), p.lambda);
        // ---- later reductions ----
        else if (e->kind == PS_SINGLETON_COL)
            postsolveSingVar(ctx, rec, static_cast<const QxSingletonColRecord*>(e->data), g.data(), p.lambda);
        else if (e->kind == PS_TIGHTENED_BOUND)
            postsolveStrengVarBnd(ctx, rec, static_cast<const QxBoundChangeRecord*>(e->data), g.data(), p.lambda);
        else if (e->kind == PS_IMPLIED_COMP) postsolveImpliedComp(ctx, rec, e->data, g.data(), p.lambda);
    }
    // Formed again for the entries read below: those of the variables
    // marked as fixed by the first call, before or after the undo routines.
    if (popped && (fixedFirst || std::find(pre.varRemoved, pre.varRemoved + n, -1) != pre.varRemoved + n)) gradient();
    // ---- later reductions: variables fixed by the first call get their
    // multipliers last, also when an undo routine of a row that held them
    // cleared their flag and gave them a multiplier before rows popped later
    // changed their gradient.
    for (int32_t j = 0; j < n; ++j) {
        if (varSaved[j] != -1 || pre.varRemoved[j] == -1) continue;
        g[j] -= p.lambda[m + j];
        p.lambda[m + j] = 0.0;
        pre.varRemoved[j] = -1;
    }
    // ----
    restoreFixedVars(ctx, g.data(), p.lambda);
    std::copy(varSaved.begin(), varSaved.end(), pre.varRemoved);
    std::copy(conSaved.begin(), conSaved.end(), pre.conRemoved);
}

}  // namespace quarix
