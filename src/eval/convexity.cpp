// Convexity of a quadratic function: the symmetric matrix of its terms,
// shifted by 1e-8 on the diagonal, is factorised as L D L' and the function
// counts as convex when the factorisation meets no negative eigenvalue. The
// shift keeps a zero eigenvalue of a semidefinite matrix from counting.
// Matrices whose sign is plain from their entries (a diagonal of the right
// sign, or diagonal dominance) are decided without the factorisation, which
// on a large model costs as much as a step of the solve.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "context/context.h"
#include "eval/analysis_work.h"
#include "eval/eval_internal.h"
#include "platform/linsys_ops.h"

namespace quarix {

namespace {

constexpr double kDiagShift = 1e-8;

bool diagonalWithSign(int negate, int64_t nnz, const double* values, const int32_t* index1,
                      const int32_t* index2) {
    for (int64_t k = 0; k < nnz; ++k) {
        if (index1[k] != index2[k]) return false;
        if (negate == 0 ? values[k] < 0.0 : values[k] > 0.0) return false;
    }
    return true;
}

// Whether the matrix (negated for a maximisation) is weakly diagonally
// dominant with a diagonal of the right sign: every eigenvalue then lies in
// a Gershgorin disc on the non-negative side, so the shifted matrix has no
// negative eigenvalue. Terms repeated for one entry are summed on the
// diagonal; off the diagonal their magnitudes add, which only makes the test
// stricter.
bool diagonallyDominant(QX_context* ctx, int negate, int n, int64_t nnz, const double* values,
                        const int32_t* index1, const int32_t* index2) {
    WorkArray<double> diag(ctx, n);
    WorkArray<double> offSum(ctx, n);
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t i = index1[k], j = index2[k];
        if (i == j) {
            diag[i] += negate ? -values[k] : values[k];
        } else {
            const double a = std::fabs(values[k]);
            offSum[i] += a;
            offSum[j] += a;
        }
    }
    for (int i = 0; i < n; ++i)
        if (!(diag[i] >= offSum[i])) return false;  // also false for a NaN
    return true;
}

// The matrix of the terms (negated for a maximisation), shifted on the
// diagonal, as the upper triangle (1-based) for the back end that tests its
// inertia; a back end that needs every diagonal gets an absent one as the
// shift alone. Convex when the factorisation meets no negative eigenvalue;
// a failed one proves nothing.
int inertiaRoute(QX_context* ctx, int negate, int64_t m, int64_t nnz, const double* values, const int32_t* index1,
                 const int32_t* index2, int32_t linsolver) {
    const int32_t code = linsolverInertiaBackend(linsolver);
    const LinsysOps* ops = linsysOps(code);
    WorkArray<int32_t> hasDiag(ctx, m);
    for (int64_t k = 0; k < nnz; ++k)
        if (index1[k] == index2[k]) hasDiag[index1[k]] = 1;
    int64_t inserted = 0;
    if (ops != nullptr && ops->needsDiagonal)
        for (int64_t i = 0; i < m; ++i)
            if (!hasDiag[i]) ++inserted;
    const int64_t total = nnz + inserted;
    WorkArray<int32_t> rows(ctx, total);
    WorkArray<int32_t> cols(ctx, total);
    WorkArray<double> a(ctx, total);
    int64_t e = 0;
    if (inserted > 0)
        for (int64_t i = 0; i < m; ++i) {
            if (hasDiag[i]) continue;
            rows[e] = cols[e] = static_cast<int32_t>(i) + 1;
            a[e++] = kDiagShift;
        }
    for (int64_t k = 0; k < nnz; ++k, ++e) {
        double v = negate ? -values[k] : values[k];
        if (index1[k] == index2[k]) v += kDiagShift;
        rows[e] = std::min(index1[k], index2[k]) + 1;
        cols[e] = std::max(index1[k], index2[k]) + 1;
        a[e] = v;
    }
    // Only whether a negative eigenvalue exists matters: the factorisation
    // may stop at the first one.
    ctx->eval.negPivotLimit = 0;
    const LinsysInertia r = linsysInertia(ctx, code, static_cast<int32_t>(m), total, rows.get(), cols.get(), a.get(),
                                          ctx->eval.negPivotLimit);
    if (!r.ok) {
        logPrintf(ctx, "WARNING: Error in automatic convexity detection.\n");
        logPrintf(ctx, "         The model will be treated as non-convex.\n");
        logPrintf(ctx, "         If your model is convex, set option 'convex=1'.\n");
        return 0;
    }
    return r.negatives == 0 ? 1 : 0;
}

}  // namespace

int detectConvexity(QX_context* ctx, int negate, int n, int64_t nnz, const double* values, const int64_t* rowStarts,
                    const int32_t* index1, const int32_t* index2, int32_t* usedMarks, int32_t* absentBefore) {
    (void)rowStarts;  // the routes order the terms themselves
    if (nnz < 1) return 1;
    // A term outside the matrix cannot be tested: not proven convex.
    for (int64_t k = 0; k < nnz; ++k)
        if (index1[k] < 0 || index1[k] >= n || index2[k] < 0 || index2[k] >= n) return 0;
    if (diagonalWithSign(negate, nnz, values, index1, index2)) return 1;
    if (diagonallyDominant(ctx, negate, n, nnz, values, index1, index2)) return 1;

    const bool qp = ctx->pre.quadraticProgram != 0;
    int64_t m = n;
    const int32_t* i1 = index1;
    const int32_t* i2 = index2;
    // Outside the QP class only the variables that occur in the terms are
    // factorised.
    WorkArray<int32_t> c1(ctx, qp ? 0 : nnz);
    WorkArray<int32_t> c2(ctx, qp ? 0 : nnz);
    if (!qp) {
        std::fill(usedMarks, usedMarks + n, 0);
        std::fill(absentBefore, absentBefore + n, 0);
        for (int64_t k = 0; k < nnz; ++k) {
            usedMarks[index1[k]] = 1;
            usedMarks[index2[k]] = 1;
        }
        int32_t absent = 0;
        for (int i = 0; i < n; ++i) {
            if (!usedMarks[i]) ++absent;
            absentBefore[i] = absent;
        }
        m = n - absent;
        for (int64_t k = 0; k < nnz; ++k) {
            c1[k] = index1[k] - absentBefore[index1[k]];
            c2[k] = index2[k] - absentBefore[index2[k]];
        }
        i1 = c1.get();
        i2 = c2.get();
    }
    // Outside the QP class the default back end tests the inertia.
    return inertiaRoute(ctx, negate, m, nnz, values, i1, i2, qp ? ctx->inUse.linsolver : 0);
}

}  // namespace quarix
