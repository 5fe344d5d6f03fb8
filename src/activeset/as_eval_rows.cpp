// The active-set rows of the constraints: equality rows first, then the
// inequality rows in constraint order (one per side, a range's lower side
// first), then one row per complementarity pair. Their maps, residuals and
// Jacobian rows.
#include <algorithm>
#include <cmath>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "params/option_values.h"

namespace quarix {

namespace {

void undefinedAtCurrentPoint(QX_context* ctx, const char* what) {
    logPrintf(ctx, "\nERROR: %s undefined at current point.\n", what);
    logPrintf(ctx, "       No further progress can be made.\n");
}

int32_t countEqualities(int32_t m, const int32_t* conType) {
    int32_t nEq = 0;
    for (int32_t j = 0; j < m; ++j) nEq += conType[j] == kAsConEquality;
    return nEq;
}

}  // namespace

void slqpConRowMap(QX_context* ctx, int32_t m, const int32_t* conType, int32_t* firstRow, int32_t* rowCon) {
    int32_t eq = 0, ineq = countEqualities(m, conType);
    for (int32_t j = 0; j < m; ++j) {
        switch (conType[j]) {
            case kAsConEquality:
                firstRow[j] = eq + 1;
                rowCon[eq++] = j;
                break;
            case kAsConLower:
            case kAsConUpper:
                firstRow[j] = ineq + 1;
                rowCon[ineq++] = j;
                break;
            case kAsConRange:
                firstRow[j] = ineq + 1;
                rowCon[ineq++] = j;
                rowCon[ineq++] = j;
                break;
            default:
                firstRow[j] = 0;
                if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "Bad value for conType[%d]=%d\n", j, conType[j]);
                break;
        }
    }
}

int32_t slqpConResiduals(QX_context* ctx, int32_t m, int32_t nEq, const double* c, const double* cl,
                         const double* cu, const int32_t* conType, double* r, const double* x) {
    int32_t eq = 0, ineq = nEq, bad = -1;
    for (int32_t j = 0; j < m; ++j) {
        if (!std::isfinite(c[j])) bad = j;
        switch (conType[j]) {
            case kAsConEquality: r[eq++] = c[j] - cl[j]; break;
            case kAsConLower: r[ineq++] = c[j] - cl[j]; break;
            case kAsConUpper: r[ineq++] = cu[j] - c[j]; break;
            case kAsConRange:
                r[ineq++] = c[j] - cl[j];
                r[ineq++] = cu[j] - c[j];
                break;
            default: break;
        }
    }
    const QxPresolveFields& pre = ctx->pre;
    if (pre.mpec != 0 && x != nullptr)
        for (int32_t k = 0; k < pre.numCompConsSolver; ++k)
            r[ineq++] = -x[pre.solverIndexComps1[k]] * x[pre.solverIndexComps2[k]];
    return bad;
}

int64_t slqpJacobianRowCount(const AsJacobianIn& in) {
    int64_t nnz = 2 * static_cast<int64_t>(in.nComp);
    for (int64_t e = 0; e < in.nnzJ; ++e) nnz += in.conType[in.jacCons[e]] == kAsConRange ? 2 : 1;
    return nnz;
}

void slqpJacobianRowCounts(QX_context* /*ctx*/, const AsJacobianIn& in, int32_t rows, int32_t* perVar,
                           int32_t* perRow, int32_t* rowMark) {
    std::fill(perVar, perVar + in.n, 0);
    std::fill(perRow, perRow + rows, 0);
    std::fill(rowMark, rowMark + rows, 0);
    for (int64_t e = 0; e < in.nnzJ; ++e) {
        const int32_t j = in.jacCons[e], row = in.firstRow[j] - 1;
        if (row < 0) continue;  // a constraint of unknown type has no row
        const int32_t sides = in.conType[j] == kAsConRange ? 2 : 1;
        perVar[in.jacVars[e]] += sides;
        for (int32_t s = 0; s < sides; ++s) ++perRow[row + s];
    }
    for (int32_t k = 0; k < in.nComp; ++k) {
        const int32_t row = in.compFirstRow - 1 + k;
        ++perVar[in.compA[k]];
        ++perVar[in.compB[k]];
        perRow[row] += 2;
        rowMark[row] = 2;
    }
}

int32_t slqpJacobianRows(QX_context* ctx, const AsJacobianIn& in, const double* g, double* gOut, double* jValues,
                         int32_t* jRows, int32_t* jVars, int64_t* nnzOut, int print) {
    *nnzOut = 0;
    for (int32_t i = 0; i < in.n; ++i) {
        if (!std::isfinite(g[i])) {
            if (print > 0) undefinedAtCurrentPoint(ctx, "Objective gradient");
            return QX_RC_EVAL_ERR;
        }
        gOut[i] = g[i];
    }
    int64_t k = 0;
    auto put = [&](int32_t row, int32_t var, double v) {
        jValues[k] = v;
        jRows[k] = row;
        jVars[k] = var + 1;
        ++k;
    };
    for (int64_t e = 0; e < in.nnzJ; ++e) {
        const double v = in.jac[e];
        if (!std::isfinite(v)) {
            if (print > 0) undefinedAtCurrentPoint(ctx, "Jacobian");
            return QX_RC_EVAL_ERR;
        }
        const int32_t j = in.jacCons[e], var = in.jacVars[e], row = in.firstRow[j];
        switch (in.conType[j]) {
            case kAsConEquality:
            case kAsConLower: put(row, var, v); break;
            case kAsConUpper: put(row, var, -v); break;
            case kAsConRange:
                put(row, var, v);
                put(row + 1, var, -v);
                break;
            default: break;
        }
    }
    // A pair's row -x_a x_b: -x_b in column a, -x_a in column b.
    for (int32_t p = 0; p < in.nComp; ++p) {
        const int32_t a = in.compA[p], b = in.compB[p], row = in.compFirstRow + p;
        put(row, a, -in.x[b]);
        put(row, b, -in.x[a]);
    }
    *nnzOut = k;
    return 0;
}

}  // namespace quarix
