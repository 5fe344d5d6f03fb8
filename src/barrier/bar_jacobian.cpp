// Gradient and Jacobian of the barrier form. The Jacobian of the full row
// system is kept in coordinate form in a fixed block order that the linear
// systems rely on (problem entries first, the slack columns last); slack
// columns are scaled by the slack, since the step moves a slack relatively.
#include <algorithm>
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"
#include "barrier/bar_form.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Walks the entries of the blocks after the problem Jacobian (rewritten
// norms, elastic, relaxation, fixed-variable and bound entries, then the
// slack columns) in their order, giving each one's row, column and value
// (0 for values that depend on x when x is null) and whether it is the
// first entry of its row in the whole Jacobian (so for the fixed-variable
// and bound rows, which no earlier block reaches). The cone map comes
// before this walk. The head walks the blocks before the bound rows.
template <class F>
void forEachFormEntryHead(const QX_context* ctx, const double* x, F&& emit) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    // 4. Rewritten norm rows y0^2 - |y_tail|^2 (the row measured from its
    // upper bound): 2 y0, then -2 y_i.
    const int32_t aux0 = b.form.nVars - b.cone.nNormAux;
    for (int32_t k = 0; k < b.cone.nNormQuad; ++k) {
        const int32_t r = b.form.conToRow[b.cone.normCon[k]];
        for (int32_t q = b.cone.normStart[k]; q < b.cone.normStart[k + 1]; ++q) {
            const double yq = x != nullptr ? x[aux0 + q] : 0.0;
            emit(r, aux0 + q, q == b.cone.normStart[k] ? 2.0 * yq : -2.0 * yq, false);
        }
    }
    // 5. The auxiliary map M of the rows y = M x + b.
    const int32_t auxRow0 = b.form.nEq + b.form.nIneq + b.cone.coneDim;
    for (int64_t e = 0; e < b.cone.normMapNnz; ++e) emit(auxRow0 + b.cone.normMapRow[e], b.cone.normMapCol[e], b.cone.normMapVal[e], false);
    // 6. Elastic variables.
    int32_t e = n;
    for (int32_t k = 0; k < b.form.nPenalised; ++k) {
        const int32_t i = b.form.penalisedList[k];
        const int32_t r = b.form.conToRow[i];
        const int32_t t = b.form.conBndType[i];
        if (t == 4) {
            emit(r, e, -1.0, false);
            emit(r, e + 1, 1.0, false);
            e += 2;
        } else if (t == 1 || t == 2 || t == 3 || t == 6) {
            emit(r, e, 1.0, false);
            ++e;
        }
    }
    // 7. Relaxed equalities.
    if (b.modes.relaxEqOn)
        for (int32_t i = 0; i < b.form.nEq; ++i) emit(i, b.form.firstRelaxVar + i, -1.0, false);
    // 8. Auxiliary variables of rewritten norms.
    for (int32_t j = 0; j < b.cone.nNormAux; ++j) emit(b.form.nCons - b.cone.nNormAux + j, b.form.nVars - b.cone.nNormAux + j, -1.0, false);
    // 9. Fixed-variable rows.
    for (int32_t j = 0; j < b.form.nFixed; ++j) emit(b.form.nCons + j, b.form.fixedVarIdx[j], 1.0, true);
}

template <class F>
void forEachFormEntry(const QX_context* ctx, const double* x, F&& emit) {
    const QxBarrierFields& b = ctx->bar;
    forEachFormEntryHead(ctx, x, emit);
    // 10. Bound rows.
    const int32_t firstBoundRow = b.form.nCons + b.form.nFixed;
    for (int32_t j = 0; j < b.form.nBounds; ++j) {
        const int32_t r = firstBoundRow + j;
        emit(r, b.form.boundVarIdx[j], b.form.rowUpperOnly[r] ? -1.0 : 1.0, true);
    }
    // 11. Slacks of the inequality rows (cone entries are not scaled).
    for (int32_t r = b.form.nEq; r < b.form.nCons - b.cone.nNormAux; ++r) {
        const int32_t col = b.form.nVars + (r - b.form.nEq);
        const bool coneEntry = r >= b.form.nEq + b.form.nIneq;
        emit(r, col, coneEntry ? -1.0 : (x != nullptr ? -x[col] : 0.0), false);
    }
    // 12. Bound slacks.
    const int32_t firstBoundSlack = b.form.nVars + b.form.nIneq + b.cone.coneDim;
    for (int32_t j = 0; j < b.form.nBounds; ++j)
        emit(firstBoundRow + j, firstBoundSlack + j, x != nullptr ? -x[firstBoundSlack + j] : 0.0, false);
}

void printUndefined(QX_context* ctx, const char* what) {
    logPrintf(ctx, "\nERROR: %s undefined at current point.\n", what);
    logPrintf(ctx, "       No further progress can be made.\n");
}

// Problem Jacobian entries into blocks 1 and 2 and, withNorms, their
// squares into the row norms: 0, or -502 at the first undefined entry (the
// entries before it placed). The arrays are in locals: the compiler would
// load them again after every store.
template <bool withNorms>
int32_t placeProblemEntries(QX_context* ctx, const double* jacSolver, double* jacVal, double* rn) {
    const QxBarrierFields& b = ctx->bar;
    const int64_t nnz = ctx->pre.solverJacNnz;
    // Every entry in an equality row (nnzEq counts those entries): block 1
    // takes each at its own position, in the row the structure gave that
    // position, so neither the row types nor a counter are read. An
    // undefined entry leaves it to the loop below, which places the entries
    // before it and reports it.
    if (b.form.nnzEq == nnz && allEntriesFinite(jacSolver, nnz)) {
        if (withNorms) {
            // Four entries a step, each placed and squared into its row in
            // turn, so every row's sum is in entry order as before.
            const int32_t* const jacRow = b.form.jacRow;
            visitFourAStep(0, nnz, [=](int64_t e) {
                const double v = jacSolver[e];
                jacVal[e] = v;
                rn[jacRow[e]] += v * v;
            });
        } else {
            copyEntries(jacSolver, jacVal, nnz);
        }
        return 0;
    }
    const int32_t* cons = ctx->pre.solverJacCons;
    const int32_t* bndType = b.form.conBndType;
    const int32_t* conToRow = b.form.conToRow;
    const int32_t* upperOnly = b.form.rowUpperOnly;
    int64_t p1 = 0, p2 = b.form.nnzEq;
    for (int64_t e = 0; e < nnz; ++e) {
        const double v = jacSolver[e];
        if (!std::isfinite(v)) {
            printUndefined(ctx, "Jacobian");
            return QX_RC_EVAL_ERR;
        }
        const int32_t i = cons[e];
        const int32_t t = bndType[i];
        if (t == 4) {
            jacVal[p1++] = v;
            if (withNorms) rn[conToRow[i]] += v * v;
        } else if (t != 5 && t != 6) {
            const int32_t r = conToRow[i];
            const double w = upperOnly[r] ? -v : v;
            jacVal[p2++] = w;
            if (withNorms) rn[r] += w * w;
        }
    }
    return 0;
}

// The walk's blocks 10-12 at the walk's positions from q, with the row
// norms; the next position returned. A bound row has two entries, its
// variable's in block 10 and its slack's in block 12, and no other (the
// inequality slacks of block 11 are in other rows): its norm is their two
// squares summed in one step, in the order the walk would add them, instead
// of a store in block 10 and a load and store again in block 12.
int64_t placeBoundAndSlackEntries(const QxBarrierFields& b, const double* x, int64_t q, double* jacVal, double* rn) {
    const int32_t nBounds = b.form.nBounds, nEq = b.form.nEq, nVars = b.form.nVars;
    const int32_t slackRows = std::max(0, b.form.nCons - b.cone.nNormAux - nEq);
    const int32_t coneRow0 = nEq + b.form.nIneq;
    const int32_t firstBoundRow = b.form.nCons + b.form.nFixed;
    const int32_t firstBoundSlack = nVars + b.form.nIneq + b.cone.coneDim;
    const int32_t* upperOnly = b.form.rowUpperOnly;
    double* const rowEntries = jacVal + q;
    double* const slackEntries = rowEntries + nBounds;
    double* const boundSlackEntries = slackEntries + slackRows;
    for (int32_t t = 0; t < slackRows; ++t) {
        const int32_t r = nEq + t;
        const double v = r >= coneRow0 ? -1.0 : (x != nullptr ? -x[nVars + t] : 0.0);
        slackEntries[t] = v;
        rn[r] += v * v;
    }
    // The bound rows by their own index, the point's test and the row
    // offsets out of the loop; each entry and norm as before, the norm as
    // 1 + w^2: the square of the variable's entry +-1 is exactly 1 (and w is
    // 0 without a point). Each of the three blocks is formed four entries a
    // step from arrays its stores cannot reach, which lets them move as
    // vectors.
    const int32_t* const boundUpperOnly = upperOnly + firstBoundRow;
    double* const boundRn = rn + firstBoundRow;
    if (x != nullptr) {
        const double* const boundSlacks = x + firstBoundSlack;
        formEntries(rowEntries, nBounds, [boundUpperOnly](int64_t j) { return boundUpperOnly[j] ? -1.0 : 1.0; });
        formEntries(boundSlackEntries, nBounds, [boundSlacks](int64_t j) { return -boundSlacks[j]; });
        formEntries(boundRn, nBounds, [boundSlacks](int64_t j) {
            const double w = -boundSlacks[j];
            return 1.0 + w * w;
        });
    } else {
        for (int32_t j = 0; j < nBounds; ++j) {
            rowEntries[j] = boundUpperOnly[j] ? -1.0 : 1.0;
            boundSlackEntries[j] = 0.0;
            boundRn[j] = 1.0;
        }
    }
    return q + nBounds + slackRows + nBounds;
}

// The assembly shared by both operations: 0, or -502. With rowNormSqOut
// (and jacVal) it also fills the squared row norms of the assembled
// Jacobian, summed per row in entry order (left partial when a derivative
// is undefined, which ends the solve).
int32_t assemble(QX_context* ctx, const double* x, const double* gradSolver, const double* jacSolver,
                 double* gradPhi, double* jacVal, double mu, double* objGradMaxOut, double* rowNormSqOut) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;

    // 1. Objective gradient, with its largest magnitude (the first one of
    // that size; nothing below writes gradSolver). A gradient known to be
    // finite is copied without a test per entry, its largest magnitude taken
    // in four lanes (the largest of finite magnitudes is the same in any
    // order); otherwise the loop stops at the first undefined entry.
    double gmax = 0.0;
    if (allEntriesFinite(gradSolver, n)) {
        double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
        int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const double a0 = gradSolver[j], a1 = gradSolver[j + 1], a2 = gradSolver[j + 2], a3 = gradSolver[j + 3];
            gradPhi[j] = a0;
            gradPhi[j + 1] = a1;
            gradPhi[j + 2] = a2;
            gradPhi[j + 3] = a3;
            g0 = std::fabs(a0) > g0 ? std::fabs(a0) : g0;
            g1 = std::fabs(a1) > g1 ? std::fabs(a1) : g1;
            g2 = std::fabs(a2) > g2 ? std::fabs(a2) : g2;
            g3 = std::fabs(a3) > g3 ? std::fabs(a3) : g3;
        }
        for (; j < n; ++j) {
            gradPhi[j] = gradSolver[j];
            g0 = std::fabs(gradSolver[j]) > g0 ? std::fabs(gradSolver[j]) : g0;
        }
        gmax = std::max(std::max(g0, g1), std::max(g2, g3));
    } else {
        for (int32_t j = 0; j < n; ++j) {
            if (!std::isfinite(gradSolver[j])) {
                printUndefined(ctx, "Objective gradient");
                return QX_RC_EVAL_ERR;
            }
            gradPhi[j] = gradSolver[j];
            gmax = std::fabs(gradSolver[j]) > gmax ? std::fabs(gradSolver[j]) : gmax;
        }
    }
    // 2. The objective's weight while elastic variables exist.
    if (b.modes.hasElastic) {
        if (!b.modes.objSwitchedOff) {
            for (int32_t j = 0; j < n; ++j) gradPhi[j] *= b.modes.elasticObjWeight;
        } else if (b.modes.barrierMode == 3 && ctx->opt.bar_switchobj != kSwitchobjNone && b.modes.proxCenter != nullptr &&
                   b.modes.proxDiff != nullptr) {
            const bool diag = ctx->opt.bar_switchobj == kSwitchobjDiagProx && b.modes.proxDiag != nullptr;
            const double scale = b.modes.proxWeight * b.modes.proxScale * b.modes.proxScale;
            for (int32_t j = 0; j < n; ++j) {
                b.modes.proxDiff[j] = x[j] - b.modes.proxCenter[j];
                gradPhi[j] = diag ? b.modes.proxWeight * b.modes.proxDiag[j] * b.modes.proxDiff[j] : scale * b.modes.proxDiff[j];
            }
        } else {
            for (int32_t j = 0; j < n; ++j) gradPhi[j] = 0.0;
        }
    }
    // 3. Complementarity pairs.
    if (ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0 && b.comp.complGradTerm != nullptr) {
        if (b.modes.switchOn && b.comp.complGrad != nullptr)
            for (int32_t j = 0; j < b.form.nPrimal; ++j) b.comp.complGrad[j] = 0.0;
        const double w = b.modes.objSwitchedOff ? 1.0 : b.comp.complPenalty;
        for (int32_t k = 0; k < ctx->pre.numCompConsSolver; ++k) {
            const int32_t i1 = pre.solverIndexComps1[k], i2 = pre.solverIndexComps2[k];
            if (i1 < 0 || i2 < 0) continue;
            b.comp.complGradTerm[i1] = w * x[i2];
            b.comp.complGradTerm[i2] = w * x[i1];
            gradPhi[i1] += b.comp.complGradTerm[i1];
            gradPhi[i2] += b.comp.complGradTerm[i2];
            if (b.modes.switchOn && b.comp.complGrad != nullptr) {
                b.comp.complGrad[i1] = x[i2];
                b.comp.complGrad[i2] = x[i1];
            }
        }
    }
    // 4. Elastic, relaxation, auxiliary and slack entries; the cone entries
    // between the two slack blocks start at zero (each entry written once).
    // The sizes and values in locals, out of reach of the stores.
    {
        const int32_t firstRelax = b.form.firstRelaxVar, nVars = b.form.nVars, nIneq = b.form.nIneq;
        const int32_t firstBoundSlack = b.form.nPrimal - b.form.nBounds;
        const double penalty = b.modes.elasticPenalty, minusMu = -mu;
        formEntries(gradPhi + n, firstRelax - n, [penalty](int64_t) { return penalty; });
        formEntries(gradPhi + firstRelax, nVars - firstRelax, [](int64_t) { return 0.0; });
        formEntries(gradPhi + nVars, nIneq, [minusMu](int64_t) { return minusMu; });
        formEntries(gradPhi + nVars + nIneq, firstBoundSlack - nVars - nIneq, [](int64_t) { return 0.0; });
        formEntries(gradPhi + firstBoundSlack, b.form.nBounds, [minusMu](int64_t) { return minusMu; });
    }

    // 5. Problem Jacobian entries into blocks 1 and 2, with their squared
    // row norms: a row has entries in one of the two blocks only, in the
    // problem's entry order, so summing them here sums every row in entry
    // order. Only the rows these blocks and the walk below add to start at
    // zero; the fixed-variable and bound rows start at their first square.
    double* rn = jacVal != nullptr ? rowNormSqOut : nullptr;
    if (rn != nullptr)
        for (int32_t r = 0; r < b.form.nCons; ++r) rn[r] = 0.0;
    if (jacVal == nullptr) {
        for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
            if (!std::isfinite(jacSolver[e])) {
                printUndefined(ctx, "Jacobian");
                return QX_RC_EVAL_ERR;
            }
        }
    } else {
        const int32_t placed = rn != nullptr ? placeProblemEntries<true>(ctx, jacSolver, jacVal, rn)
                                             : placeProblemEntries<false>(ctx, jacSolver, jacVal, nullptr);
        if (placed != 0) return placed;
    }
    // 6-7. The blocks of the barrier form. The row norms take each later
    // entry as it is written (in increasing position, so every row is
    // summed in entry order), then any entries the walk left.
    if (jacVal != nullptr) {
        const int64_t nnzJac = b.form.nnzJac;
        const int32_t* jacRow = b.form.jacRow;
        int64_t q = b.form.nnzEq + b.form.nnzIneq;
        if (rn != nullptr) {
            for (int64_t k = 0; k < b.cone.coneNnz && b.cone.coneMatVal != nullptr; ++k) {
                const double v = b.cone.coneMatVal[k];
                jacVal[q] = v;
                if (q < nnzJac) rn[jacRow[q]] += v * v;
                ++q;
            }
            forEachFormEntryHead(ctx, x, [&](int32_t r, int32_t, double v, bool opensRow) {
                jacVal[q++] = v;
                if (opensRow) rn[r] = v * v;
                else rn[r] += v * v;
            });
            q = placeBoundAndSlackEntries(b, x, q, jacVal, rn);
            for (int64_t e = q; e < nnzJac; ++e) rn[jacRow[e]] += jacVal[e] * jacVal[e];
        } else {
            for (int64_t k = 0; k < b.cone.coneNnz && b.cone.coneMatVal != nullptr; ++k) jacVal[q++] = b.cone.coneMatVal[k];
            forEachFormEntry(ctx, x, [&](int32_t, int32_t, double v, bool) { jacVal[q++] = v; });
        }
    }
    // Cone entries: the gradient of -mu/2 log det(z) is -mu z^-1.
    if (b.cone.coneCount > 0 && b.cone.coneStart != nullptr) {
        const int32_t p0 = conePrimalStart(b);
        ConeScratch inv(ctx, b.cone.coneDim);
        SOConeInv(ctx, x + p0, inv.get());
        for (int32_t j = 0; j < b.cone.coneDim; ++j) gradPhi[p0 + j] = -mu * inv.get()[j];
    }
    // 8. Largest objective-gradient magnitude, from step 1.
    *objGradMaxOut = gmax;
    // 9. The dense QR back end factors the Jacobian it was just given.
    if (jacVal != nullptr && jacVal == b.it.jacVal) factorDenseJacobian(ctx);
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
    // The per-entry tests run only for an array that holds an undefined entry.
    const bool gradFinite = p.objGradValues == nullptr || allEntriesFinite(p.objGradValues, p.numVars);
    for (int32_t j = 0; !gradFinite && j < p.numVars; ++j) {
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
    const bool jacFinite = jac == nullptr || allEntriesFinite(jac, nnz);
    for (int64_t k = 0; !jacFinite && k < nnz; ++k) {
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
    for (int32_t j = 0; j < b.form.nPrimal; ++j) colCountOut[j] = 0;
    int64_t p1 = 0, p2 = b.form.nnzEq;
    auto put = [&](int64_t q, int32_t r, int32_t col) {
        jacRowOut[q] = r;
        jacColOut[q] = col;
        ++colCountOut[col];
    };
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t i = pre.solverJacCons[e];
        const int32_t t = b.form.conBndType[i];
        if (t == 4) put(p1++, b.form.conToRow[i], pre.solverJacVars[e]);
        else if (t != 5 && t != 6) put(p2++, b.form.conToRow[i], pre.solverJacVars[e]);
    }
    int64_t q = b.form.nnzEq + b.form.nnzIneq;
    // 3. The cone map: rows of the cone block, in map order.
    for (int64_t k = 0; k < b.cone.coneNnz && b.cone.coneMatCol != nullptr; ++k)
        put(q++, coneRowStart(b) + b.cone.coneMatRow[k], b.cone.coneMatCol[k]);
    forEachFormEntry(ctx, nullptr, [&](int32_t r, int32_t col, double, bool) { put(q++, r, col); });
    if (q != b.form.nnzJac) throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    colStartOut[0] = 0;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) colStartOut[j + 1] = colStartOut[j] + colCountOut[j];
}

void equalityColumnCounts(QX_context* ctx, const int32_t* /*jacRow*/, const int32_t* /*jacCol*/, int32_t* countOut,
                          int32_t* startOut) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;
    for (int32_t j = 0; j < b.form.nVars; ++j) countOut[j] = 0;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e)
        if (b.form.conBndType[pre.solverJacCons[e]] == 4) ++countOut[pre.solverJacVars[e]];
    int32_t el = n;
    for (int32_t k = 0; k < b.form.nPenalised; ++k) {
        if (b.form.conBndType[b.form.penalisedList[k]] == 4) {
            ++countOut[el];
            ++countOut[el + 1];
            el += 2;
        } else {
            ++el;
        }
    }
    if (b.modes.relaxEqOn)
        for (int32_t i = 0; i < b.form.nEq; ++i) ++countOut[b.form.firstRelaxVar + i];
    for (int32_t j = 0; j < b.form.nFixed; ++j) ++countOut[b.form.fixedVarIdx[j]];
    startOut[0] = 0;
    for (int32_t j = 0; j < b.form.nVars; ++j) startOut[j + 1] = startOut[j] + countOut[j];
}

int32_t formgaFromValues(QX_context* ctx, const double* x, const double* gradSolver, const double* jacSolver,
                         double* gradPhiOut, double* jacValOut, double mu, double* objGradMaxOut) {
    // The squared row norms (the projection's accuracy test scales by them)
    // belong to the iterate's Jacobian only.
    double* rowNormSq = jacValOut == ctx->bar.it.jacVal ? ctx->bar.it.jacRowNormSq : nullptr;
    return assemble(ctx, x, gradSolver, jacSolver, gradPhiOut, jacValOut, mu, objGradMaxOut, rowNormSq);
}

int32_t formga(QX_context* ctx, const double* x, double* gradPhiOut, double* objGradMaxOut, double* jacValOut,
               double* rowNormSqOut) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver;

    // 1-5. Evaluate in the user's space unless an LP's derivatives are known.
    ctx->solveStatus = kSolveEvalDerivs;
    const bool lpKnown = pre.linearProgram != 0 && ctx->numGAevals > 0;
    if (!lpKnown) {
        copyEntries(x, pre.xSolver, n);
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
        toSolverSpaceAfterEvaluation(ctx, pre.record);
        if (tested != 0) {
            ctx->returnCode = tested;
            return 1;
        }
    }

    // 6. The assembly.
    const int32_t rc =
        assemble(ctx, x, pre.solverObjGrad, pre.solverJac, gradPhiOut, jacValOut, b.muRule.mu, objGradMaxOut, rowNormSqOut);
    if (rc != 0) {
        ctx->returnCode = rc;
        return 1;
    }
    ctx->returnCode = 0;
    return 0;
}

}  // namespace quarix
