// Evaluations of the active-set method at a point of solver space: values
// turned into row residuals, and the gradient and Jacobian turned into
// active-set rows (undefined derivatives named by index, or by name where
// the model has names). Every evaluation maps the point into the user's
// space, calls the evaluation layer and maps the results back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

void closingLines(QX_context* ctx) {
    logPrintf(ctx, "       is undefined at the current point.\n");
    logPrintf(ctx, "       No further progress can be made.\n");
}

// The first undefined gradient and Jacobian entries in the user's space:
// 0, or -502 after their messages (outlev > 0).
int32_t checkUserDerivatives(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    const bool print = ctx->opt.outlev > 0;
    int32_t rc = 0;
    for (int32_t j = 0; p.objGradValues != nullptr && j < p.numVars; ++j) {
        if (std::isfinite(p.objGradValues[j])) continue;
        rc = QX_RC_EVAL_ERR;
        if (print) {
            logPrintf(ctx, "\nERROR: Objective gradient element objGrad[%d]\n", j);
            if (p.xNames != nullptr && p.xNames[j] != nullptr)
                logPrintf(ctx, "       (corresponding to named variable %s)\n", p.xNames[j]);
            closingLines(ctx);
        }
        break;
    }
    const double* jac = ctx->leastSquares ? nullptr : p.jacValues;
    for (int64_t k = 0; jac != nullptr && k < p.jacNnz; ++k) {
        if (std::isfinite(jac[k])) continue;
        rc = QX_RC_EVAL_ERR;
        if (print) {
            const int32_t row = p.jacIndexCons[k], col = p.jacIndexVars[k];
            logPrintf(ctx, "\nERROR: Jacobian element jac[%lld] corresponding to\n", static_cast<long long>(k));
            if (p.cNames != nullptr && p.cNames[row] != nullptr) logPrintf(ctx, "       Row Index    %15s,", p.cNames[row]);
            else logPrintf(ctx, "       Row Index    %8d,", row);
            if (p.xNames != nullptr && p.xNames[col] != nullptr) logPrintf(ctx, " Column Index  %15s,\n", p.xNames[col]);
            else logPrintf(ctx, " Column Index  %8d,\n", col);
            closingLines(ctx);
        }
        break;
    }
    return rc;
}

}  // namespace

void asSetupRows(QX_context* ctx) {
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    const double big = ctx->opt.bndrange;
    int32_t types[4] = {0, 0, 0, 0};
    // Count first: the work state is sized by its rows.
    std::vector<int32_t> conType(static_cast<size_t>(std::max(m, 1)), 0);
    int32_t rows = 0;
    for (int32_t j = 0; j < m; ++j) {
        const double lo = pre.cLoBndsSolver[j], up = pre.cUpBndsSolver[j];
        int32_t t = 0;
        if (lo == up) t = kAsConEquality;
        else if (lo > -big && up < big) t = kAsConRange;
        else if (lo > -big) t = kAsConLower;
        else if (up < big) t = kAsConUpper;
        conType[static_cast<size_t>(j)] = t;
        if (t != 0) ++types[t - 1];
        rows += t == kAsConRange ? 2 : (t != 0 ? 1 : 0);
    }
    const int32_t comp = pre.mpec != 0 ? pre.numCompConsSolver : 0;
    asInitWorkState(ctx, n, m, rows + comp);
    QxAsWorkState& w = ctx->as.work;
    std::copy(conType.begin(), conType.begin() + m, w.conType);
    w.nEq = types[kAsConEquality - 1];
    w.nIneq = rows - w.nEq;
    w.nCompRows = comp;
    w.linearProgram = pre.linearProgram;
    slqpConRowMap(ctx, m, w.conType, w.firstRow, w.rowCon);
}

int slqpEvalFC(QX_context* ctx, const double* x, double* f, double* r) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    QxAsWorkState& w = ctx->as.work;
    ctx->solveStatus = kSolveEvalValues;
    std::copy(x, x + pre.numVarsSolver, pre.xSolver);
    fromSolverSpace(ctx, pre.record);
    double* values = ctx->leastSquares ? p.r : p.c;
    const int rc = callbackForFC(ctx, p.x, &p.objValue, values, ctx->creatorUserPtr);
    toSolverSpace(ctx, pre.record);
    if (rc != 0 && rc != QX_RC_EVAL_ERR && rc != QX_RC_FEVAL_LIMIT_FEAS && rc != QX_RC_FEVAL_LIMIT_INFEAS) return 1;
    *f = pre.solverObj;
    const int32_t bad = slqpConResiduals(ctx, w.m, w.nEq, pre.solverC, pre.cLoBndsSolver, pre.cUpBndsSolver,
                                         w.conType, r, x);
    w.pointDefined = std::isfinite(*f) && bad < 0 ? 1 : 0;
    return 0;
}

int slqpEvalGA(QX_context* ctx, const double* x, double* g) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver;
    ctx->solveStatus = kSolveEvalDerivs;
    const bool lpKnown = pre.linearProgram != 0 && ctx->numGAevals > 0;
    if (!lpKnown) {
        std::copy(x, x + n, pre.xSolver);
        fromSolverSpace(ctx, pre.record);
        double* values = ctx->leastSquares ? p.r : p.c;
        double* jac = ctx->leastSquares ? p.rsdJacValues : p.jacValues;
        const int rc = evalGradients(ctx, p.x, &p.objValue, values, p.objGradValues, jac, nullptr, ctx->creatorUserPtr);
        const int32_t tested = rc == 0 ? checkUserDerivatives(ctx) : 0;
        toSolverSpace(ctx, pre.record);
        if (rc != 0) return 1;
        if (tested != 0) {
            ctx->returnCode = tested;
            return 1;
        }
    }
    return asRowsFromSolverDerivatives(ctx, x, g);
}

namespace {

AsJacobianIn solverJacobianIn(QX_context* ctx, const double* x) {
    const QxPresolveFields& pre = ctx->pre;
    const QxAsWorkState& w = ctx->as.work;
    return AsJacobianIn{pre.numVarsSolver, pre.solverJacNnz, pre.solverJacCons, pre.solverJacVars, pre.solverJac,
                        w.conType, w.firstRow, w.nEq, w.nCompRows, pre.solverIndexComps1, pre.solverIndexComps2,
                        x, w.nEq + w.nIneq + 1};
}

}  // namespace

void asCountJacobianRows(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    slqpJacobianRowCounts(ctx, solverJacobianIn(ctx, w.x), w.nRows, w.jacVarCounts, w.jacRowCounts, w.compRowMark);
}

int asRowsFromSolverDerivatives(QX_context* ctx, const double* x, double* g) {
    QxPresolveFields& pre = ctx->pre;
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = pre.numVarsSolver;
    // The point's derivatives in solver space (the finite-difference
    // products difference against them), then the rows.
    const int64_t nnzJ = pre.solverJacNnz;
    if (nnzJ > w.evalJCapacity) {
        allocDoubleArray(ctx, &w.evalJ, nnzJ);
        w.evalJCapacity = nnzJ;
    }
    std::copy(pre.solverObjGrad, pre.solverObjGrad + n, w.evalG);
    if (nnzJ > 0) std::copy(pre.solverJac, pre.solverJac + nnzJ, w.evalJ);
    const AsJacobianIn in = solverJacobianIn(ctx, x);
    const int64_t rowsNnz = slqpJacobianRowCount(in);
    if (rowsNnz > w.jCapacity || w.jValues == nullptr) {
        const int64_t cap = std::max<int64_t>(rowsNnz, 1);
        allocDoubleArray(ctx, &w.jValues, cap);
        allocIntArray(ctx, &w.jRows, cap);
        allocIntArray(ctx, &w.jVars, cap);
        w.jCapacity = cap;
    }
    const int32_t rc = slqpJacobianRows(ctx, in, pre.solverObjGrad, g, w.jValues, w.jRows, w.jVars, &w.nnzJ,
                                        ctx->opt.outlev);
    if (rc != 0) {
        ctx->returnCode = rc;
        return 1;
    }
    return 0;
}

}  // namespace quarix
