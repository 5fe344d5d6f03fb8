// Gradient and Jacobian of the barrier form. The Jacobian of the full row
// system is kept in coordinate form in a fixed block order that the linear
// systems rely on (problem entries first, the slack columns last); slack
// columns are scaled by the slack, since the step moves a slack relatively.
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"
#include "barrier/bar_form.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Walks the entries of the blocks after the problem Jacobian (rewritten
// norms, elastic, relaxation, fixed-variable and bound entries, then the
// slack columns) in their order, giving each one's row, column and value
// (0 for values that depend on x when x is null). The cone map comes
// before this walk.
template <class F>
void forEachFormEntry(const QX_context* ctx, const double* x, F&& emit) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    // 4. Rewritten norm rows y0^2 - |y_tail|^2 (the row measured from its
    // upper bound): 2 y0, then -2 y_i.
    const int32_t aux0 = b.nVars - b.nNormAux;
    for (int32_t k = 0; k < b.nNormQuad; ++k) {
        const int32_t r = b.conToRow[b.normCon[k]];
        for (int32_t q = b.normStart[k]; q < b.normStart[k + 1]; ++q) {
            const double yq = x != nullptr ? x[aux0 + q] : 0.0;
            emit(r, aux0 + q, q == b.normStart[k] ? 2.0 * yq : -2.0 * yq);
        }
    }
    // 5. The auxiliary map M of the rows y = M x + b.
    const int32_t auxRow0 = b.nEq + b.nIneq + b.coneDim;
    for (int64_t e = 0; e < b.normMapNnz; ++e) emit(auxRow0 + b.normMapRow[e], b.normMapCol[e], b.normMapVal[e]);
    // 6. Elastic variables.
    int32_t e = n;
    for (int32_t k = 0; k < b.nPenalised; ++k) {
        const int32_t i = b.penalisedList[k];
        const int32_t r = b.conToRow[i];
        const int32_t t = b.conBndType[i];
        if (t == 4) {
            emit(r, e, -1.0);
            emit(r, e + 1, 1.0);
            e += 2;
        } else if (t == 1 || t == 2 || t == 3 || t == 6) {
            emit(r, e, 1.0);
            ++e;
        }
    }
    // 7. Relaxed equalities.
    if (b.relaxEqOn)
        for (int32_t i = 0; i < b.nEqCons; ++i) emit(i, b.firstRelaxVar + i, -1.0);
    // 8. Auxiliary variables of rewritten norms.
    for (int32_t j = 0; j < b.nNormAux; ++j) emit(b.nCons - b.nNormAux + j, b.nVars - b.nNormAux + j, -1.0);
    // 9. Fixed-variable rows.
    for (int32_t j = 0; j < b.nFixed; ++j) emit(b.nCons + j, b.fixedVarIdx[j], 1.0);
    // 10. Bound rows.
    const int32_t firstBoundRow = b.nCons + b.nFixed;
    for (int32_t j = 0; j < b.nBounds; ++j) {
        const int32_t r = firstBoundRow + j;
        emit(r, b.boundVarIdx[j], b.rowUpperOnly[r] ? -1.0 : 1.0);
    }
    // 11. Slacks of the inequality rows (cone entries are not scaled).
    for (int32_t r = b.nEq; r < b.nCons - b.nNormAux; ++r) {
        const int32_t col = b.nVars + (r - b.nEq);
        const bool coneEntry = r >= b.nEq + b.nIneq;
        emit(r, col, coneEntry ? -1.0 : (x != nullptr ? -x[col] : 0.0));
    }
    // 12. Bound slacks.
    const int32_t firstBoundSlack = b.nVars + b.nIneq + b.coneDim;
    for (int32_t j = 0; j < b.nBounds; ++j)
        emit(firstBoundRow + j, firstBoundSlack + j, x != nullptr ? -x[firstBoundSlack + j] : 0.0);
}

void printUndefined(QX_context* ctx, const char* what) {
    logPrintf(ctx, "\nERROR: %s undefined at current point.\n", what);
    logPrintf(ctx, "       No further progress can be made.\n");
}

// The assembly shared by both operations: 0, or -502.
int32_t assemble(QX_context* ctx, const double* x, const double* gradSolver, const double* jacSolver,
                 double* gradPhi, double* jacVal, double mu, double* objGradMaxOut) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;

    // 1. Objective gradient.
    for (int32_t j = 0; j < n; ++j) {
        if (!std::isfinite(gradSolver[j])) {
            printUndefined(ctx, "Objective gradient");
            return QX_RC_EVAL_ERR;
        }
        gradPhi[j] = gradSolver[j];
    }
    // 2. The objective's weight while elastic variables exist.
    if (b.hasElastic) {
        if (!b.objSwitchedOff) {
            for (int32_t j = 0; j < n; ++j) gradPhi[j] *= b.elasticObjWeight;
        } else if (b.barrierMode == 3 && ctx->opt.bar_switchobj != 0 && b.proxCenter != nullptr &&
                   b.proxDiff != nullptr) {
            const bool diag = ctx->opt.bar_switchobj == 2 && b.proxDiag != nullptr;
            const double scale = b.proxWeight * b.proxScale * b.proxScale;
            for (int32_t j = 0; j < n; ++j) {
                b.proxDiff[j] = x[j] - b.proxCenter[j];
                gradPhi[j] = diag ? b.proxWeight * b.proxDiag[j] * b.proxDiff[j] : scale * b.proxDiff[j];
            }
        } else {
            for (int32_t j = 0; j < n; ++j) gradPhi[j] = 0.0;
        }
    }
    // 3. Complementarity pairs.
    if (ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0 && b.complGradTerm != nullptr) {
        if (b.switchOn && b.complGrad != nullptr)
            for (int32_t j = 0; j < b.nPrimal; ++j) b.complGrad[j] = 0.0;
        const double w = b.objSwitchedOff ? 1.0 : b.complPenalty;
        for (int32_t k = 0; k < ctx->pre.numCompConsSolver; ++k) {
            const int32_t i1 = pre.solverIndexComps1[k], i2 = pre.solverIndexComps2[k];
            if (i1 < 0 || i2 < 0) continue;
            b.complGradTerm[i1] = w * x[i2];
            b.complGradTerm[i2] = w * x[i1];
            gradPhi[i1] += b.complGradTerm[i1];
            gradPhi[i2] += b.complGradTerm[i2];
            if (b.switchOn && b.complGrad != nullptr) {
                b.complGrad[i1] = x[i2];
                b.complGrad[i2] = x[i1];
            }
        }
    }
    // 4. Elastic, relaxation, auxiliary and slack entries.
    for (int32_t j = n; j < b.firstRelaxVar; ++j) gradPhi[j] = b.elasticPenalty;
    for (int32_t j = b.firstRelaxVar; j < b.nPrimal; ++j) gradPhi[j] = 0.0;
    for (int32_t t = 0; t < b.nIneq; ++t) gradPhi[b.nVars + t] = -mu;
    for (int32_t j = 0; j < b.nBounds; ++j) gradPhi[b.nPrimal - b.nBounds + j] = -mu;

    // 5. Problem Jacobian entries into blocks 1 and 2.
    int64_t p1 = 0, p2 = b.nnzEq;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const double v = jacSolver[e];
        if (!std::isfinite(v)) {
            printUndefined(ctx, "Jacobian");
            return QX_RC_EVAL_ERR;
        }
        if (jacVal == nullptr) continue;
        const int32_t i = pre.solverJacCons[e];
        const int32_t t = b.conBndType[i];
        if (t == 4) jacVal[p1++] = v;
        else if (t != 5 && t != 6) jacVal[p2++] = b.rowUpperOnly[b.conToRow[i]] ? -v : v;
    }
    // 6-7. The blocks of the barrier form.
    if (jacVal != nullptr) {
        int64_t q = b.nnzEq + b.nnzIneq;
        for (int64_t k = 0; k < b.coneNnz && b.coneMatVal != nullptr; ++k) jacVal[q++] = b.coneMatVal[k];
        forEachFormEntry(ctx, x, [&](int32_t, int32_t, double v) { jacVal[q++] = v; });
    }
    // Cone entries: the gradient of -mu/2 log det(z) is -mu z^-1.
    if (b.coneCount > 0 && b.coneStart != nullptr) {
        const int32_t p0 = conePrimalStart(b);
        ConeScratch inv(ctx, b.coneDim);
        SOConeInv(ctx, x + p0, inv.get());
        for (int32_t j = 0; j < b.coneDim; ++j) gradPhi[p0 + j] = -mu * inv.get()[j];
    }
    // 8. Largest objective-gradient magnitude (the first one of that size).
    double gmax = 0.0;
    for (int32_t j = 0; j < n; ++j) gmax = std::fabs(gradSolver[j]) > gmax ? std::fabs(gradSolver[j]) : gmax;
    *objGradMaxOut = gmax;
    // 9. The dense QR back end factors the Jacobian it was just given.
    if (jacVal != nullptr && jacVal == b.jacVal) factorDenseJacobian(ctx);
    return 0;
}

// Tests the user-space derivatives in index order: 0, or -502 after the
// messages of the first undefined gradient and Jacobian entries.
int32_t testUserDerivatives(QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    int32_t rc = 0;
    const auto closing = [&] {
        logPrintf(ctx, "       is undefined at the current point.\n");
        logPrintf(ctx, "       No further progress can be made.\n");
    };
    for (int32_t j = 0; p.objGradValues != nullptr && j < p.numVars; ++j) {
        if (std::isfinite(p.objGradValues[j])) continue;
        rc = QX_RC_EVAL_ERR;
        logPrintf(ctx, "\nERROR: Objective gradient element objGrad[%d]\n", j);
        if (p.xNames != nullptr && p.xNames[j] != nullptr)
            logPrintf(ctx, "       (corresponding to named variable %s)\n", p.xNames[j]);
        closing();
        break;
    }
    const double* jac = ctx->leastSquares ? p.rsdJacValues : p.jacValues;
    const int64_t nnz = ctx->leastSquares ? 0 : p.jacNnz;
    for (int64_t k = 0; jac != nullptr && k < nnz; ++k) {
        if (std::isfinite(jac[k])) continue;
        rc = QX_RC_EVAL_ERR;
        const int32_t row = p.jacIndexCons[k], col = p.jacIndexVars[k];
        logPrintf(ctx, "\nERROR: Jacobian element jac[%lld] corresponding to\n", static_cast<long long>(k));
        if (p.cNames != nullptr && p.cNames[row] != nullptr) logPrintf(ctx, "       Row Index    %15s,", p.cNames[row]);
        else logPrintf(ctx, "       Row Index    %8d,", row);
        if (p.xNames != nullptr && p.xNames[col] != nullptr) logPrintf(ctx, " Column Index  %15s,\n", p.xNames[col]);
        else logPrintf(ctx, " Column Index  %8d,\n", col);
        closing();
        break;
    }
    return rc;
}

}  // namespace

void jacobianStructure(QX_context* ctx, int32_t* jacRowOut, int32_t* jacColOut, int32_t* colCountOut,
                       int64_t* colStartOut) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    for (int32_t j = 0; j < b.nPrimal; ++j) colCountOut[j] = 0;
    int64_t p1 = 0, p2 = b.nnzEq;
    auto put = [&](int64_t q, int32_t r, int32_t col) {
        jacRowOut[q] = r;
        jacColOut[q] = col;
        ++colCountOut[col];
    };
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t i = pre.solverJacCons[e];
        const int32_t t = b.conBndType[i];
        if (t == 4) put(p1++, b.conToRow[i], pre.solverJacVars[e]);
        else if (t != 5 && t != 6) put(p2++, b.conToRow[i], pre.solverJacVars[e]);
    }
    int64_t q = b.nnzEq + b.nnzIneq;
    // 3. The cone map: rows of the cone block, in map order.
    for (int64_t k = 0; k < b.coneNnz && b.coneMatCol != nullptr; ++k)
        put(q++, coneRowStart(b) + b.coneMatRow[k], b.coneMatCol[k]);
    forEachFormEntry(ctx, nullptr, [&](int32_t r, int32_t col, double) { put(q++, r, col); });
    if (q != b.nnzJac) throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    colStartOut[0] = 0;
    for (int32_t j = 0; j < b.nPrimal; ++j) colStartOut[j + 1] = colStartOut[j] + colCountOut[j];
}

void equalityColumnCounts(QX_context* ctx, const int32_t* /*jacRow*/, const int32_t* /*jacCol*/, int32_t* countOut,
                          int32_t* startOut) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;
    for (int32_t j = 0; j < b.nVars; ++j) countOut[j] = 0;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e)
        if (b.conBndType[pre.solverJacCons[e]] == 4) ++countOut[pre.solverJacVars[e]];
    int32_t el = n;
    for (int32_t k = 0; k < b.nPenalised; ++k) {
        if (b.conBndType[b.penalisedList[k]] == 4) {
            ++countOut[el];
            ++countOut[el + 1];
            el += 2;
        } else {
            ++el;
        }
    }
    if (b.relaxEqOn)
        for (int32_t i = 0; i < b.nEqCons; ++i) ++countOut[b.firstRelaxVar + i];
    for (int32_t j = 0; j < b.nFixed; ++j) ++countOut[b.fixedVarIdx[j]];
    startOut[0] = 0;
    for (int32_t j = 0; j < b.nVars; ++j) startOut[j + 1] = startOut[j] + countOut[j];
}

namespace {

// Squared norm of every row of the assembled Jacobian (the projection's accuracy test scales by them).
void fillRowNormsSq(const QxBarrierFields& b, const double* jacVal, double* rowNormSqOut) {
    if (rowNormSqOut == nullptr || jacVal == nullptr) return;
    for (int32_t r = 0; r < b.nRows; ++r) rowNormSqOut[r] = 0.0;
    for (int64_t e = 0; e < b.nnzJac; ++e) rowNormSqOut[b.jacRow[e]] += jacVal[e] * jacVal[e];
}

}  // namespace

int32_t formgaFromValues(QX_context* ctx, const double* x, const double* gradSolver, const double* jacSolver,
                         double* gradPhiOut, double* jacValOut, double mu, double* objGradMaxOut) {
    const int32_t rc = assemble(ctx, x, gradSolver, jacSolver, gradPhiOut, jacValOut, mu, objGradMaxOut);
    if (rc == 0 && jacValOut == ctx->bar.jacVal) fillRowNormsSq(ctx->bar, jacValOut, ctx->bar.jacRowNormSq);
    return rc;
}

int32_t formga(QX_context* ctx, const double* x, double* gradPhiOut, double* objGradMaxOut, double* jacValOut,
               double* rowNormSqOut) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver;

    // 1-5. Evaluate in the user's space unless an LP's derivatives are known.
    ctx->solveStatus = 2;
    const bool lpKnown = pre.linearProgram != 0 && ctx->numGAevals > 0;
    if (!lpKnown) {
        for (int32_t j = 0; j < n; ++j) pre.xSolver[j] = x[j];
        fromSolverSpace(ctx, pre.record);
        double* values = ctx->leastSquares ? p.r : p.c;
        double* jac = ctx->leastSquares ? p.rsdJacValues : p.jacValues;
        const int rc = evalGradients(ctx, p.x, &p.objValue, values, p.objGradValues, jac, nullptr,
                                     ctx->creatorUserPtr);
        if (rc != 0) {
            toSolverSpace(ctx, pre.record);
            return 1;
        }
        const int32_t tested = testUserDerivatives(ctx);
        toSolverSpace(ctx, pre.record);
        if (tested != 0) {
            ctx->returnCode = tested;
            return 1;
        }
    }

    // 6. The assembly.
    const int32_t rc = assemble(ctx, x, pre.solverObjGrad, pre.solverJac, gradPhiOut, jacValOut, b.mu, objGradMaxOut);
    if (rc != 0) {
        ctx->returnCode = rc;
        return 1;
    }
    ctx->returnCode = 0;
    fillRowNormsSq(b, jacValOut, rowNormSqOut);
    return 0;
}

}  // namespace quarix
