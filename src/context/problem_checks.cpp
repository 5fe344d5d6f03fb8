// Structural checks of a loaded problem: derivative index ranges, duplicate
// entries, crossed bounds and the integrality of integer bounds.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/problem.h"

namespace quarix {

namespace {

// Scratch arrays of the duplicate search, released on every exit
// (including the out-of-memory one).
struct ScratchInts {
    int32_t* p = nullptr;
    ~ScratchInts() { freeIntArray(&p); }
};
struct ScratchInt64s {
    int64_t* p = nullptr;
    ~ScratchInt64s() { freeInt64Array(&p); }
};

// The item text carries both label and array name: "Variable: x" with index 3 prints as "Variable:
// x[3]". The caller passes the bounds that failed lo <= up and picks the return code itself.
void printInfeasibleBound(QX_context* ctx, const char* what, const char* item, int index, double lo,
                          double up) {
    logPrintf(ctx, "ERROR: Infeasible %s bound specified.\n", what);
    logPrintf(ctx, "       %s[%d]\n", item, index);
    logPrintf(ctx, "       upper bound = %24.14e is less than\n", up);
    logPrintf(ctx, "       lower bound = %24.14e\n", lo);
}

// Bounds beyond this magnitude are left alone by the integer rounding.
const double kIntegralBoundLimit = 1e9;

// An infinity equals its own floor and would pass, and a value that large has no fraction anyway.
// The callers test the magnitude first, so only bounds within the rounding limit get here.
bool isIntegral(double v) { return std::floor(v) == v; }

}  // namespace

// Stops at the first bad entry and tests its variable index before its constraint index. With m =
// 0 no entry can pass. This has to run before findDuplicateEntries, which uses the same indices as
// array subscripts without testing them.
int checkJacobianIndices(QX_context* ctx, int n, int m, int64_t count, const int* jacIndexCons,
                         const int* jacIndexVars) {
    for (int64_t k = 0; k < count; ++k) {
        if (jacIndexVars[k] < 0 || jacIndexVars[k] >= n) {
            logPrintf(ctx, "ERROR: Illegal value for Jacobian index.\n");
            logPrintf(ctx, "       jacIndexVars[%lld] = %d is out of range.\n",
                      static_cast<long long>(k), jacIndexVars[k]);
            return QX_RC_BAD_JAC_INDEX;
        }
        if (jacIndexCons[k] < 0 || jacIndexCons[k] >= m) {
            logPrintf(ctx, "ERROR: Illegal value for Jacobian index.\n");
            logPrintf(ctx, "       jacIndexCons[%lld] = %d is out of range.\n",
                      static_cast<long long>(k), jacIndexCons[k]);
            return QX_RC_BAD_JAC_INDEX;
        }
    }
    return 0;
}

// Both indices are tested against n, since the Hessian is square in the variables. Entry (row 1,
// col 2) passes, and (row 2, col 1) is refused even though it names the same symmetric element.
int checkHessianIndices(QX_context* ctx, int n, int64_t count, const int* hessIndexRows,
                        const int* hessIndexCols) {
    for (int64_t k = 0; k < count; ++k) {
        const int row = hessIndexRows[k];
        const int col = hessIndexCols[k];
        const long long kk = static_cast<long long>(k);
        if (row < 0 || row >= n) {
            logPrintf(ctx, "ERROR: Illegal value for Hessian index.\n");
            logPrintf(ctx, "       hessIndexRows[%lld] = %d is out of range.\n", kk, row);
            return QX_RC_BAD_HESS_INDEX;
        }
        if (col < 0 || col >= n) {
            logPrintf(ctx, "ERROR: Illegal value for Hessian index.\n");
            logPrintf(ctx, "       hessIndexCols[%lld] = %d is out of range.\n", kk, col);
            return QX_RC_BAD_HESS_INDEX;
        }
        // Only the upper triangle, diagonal included, is stored.
        if (col < row) {
            logPrintf(ctx, "ERROR: Illegal value for Hessian index.\n");
            // The pair is printed column first, to match the order of the label.
            logPrintf(ctx, "       hessIndexCols,Rows[%lld] = (%d,%d) is in the lower triangle.\n", kk,
                      col, row);
            return QX_RC_BAD_HESS_INDEX;
        }
    }
    return 0;
}

// Buckets the column indices by row (counting sort, entry order kept within
// a row), then marks the columns of each row in turn: a column met twice in
// one row is a duplicate.
int findDuplicateEntries(QX_context* ctx, int numCols, int numRows, int64_t count,
                         const int* rowIndex, const int* colIndex, int32_t* work, int* outRow,
                         int* outCol) {
    *outRow = -1;
    *outCol = -1;
    // An empty pattern has no duplicates, and the outputs stay at -1. Otherwise the caller
    // guarantees that each index is in range and that work holds count entries.
    if (count <= 0 || numRows <= 0 || numCols <= 0) return 0;
    // The marks serve rows first and columns later, so they take the larger of the two dimensions.
    // The loops below increment both arrays without setting them, and so depend on zeroed memory
    // from the allocators.
    const int64_t size = std::max(numCols, numRows);
    ScratchInts marks;          // column markers; first the per-row cursor
    ScratchInt64s rowStart;     // numRows + 1 starts into work
    allocIntArray(ctx, &marks.p, size);
    allocInt64Array(ctx, &rowStart.p, size + 1);

    // Each count goes one slot above its row, so that the running sum turns counts into starts.
    // Rows 0, 2, 0 give counts 0, 2, 0, 1 and then starts 0, 2, 2, 3: row 0 owns slots 0 and 1,
    // row 1 is empty and row 2 owns slot 2.
    for (int64_t k = 0; k < count; ++k) rowStart.p[rowIndex[k] + 1]++;
    for (int r = 0; r < numRows; ++r) rowStart.p[r + 1] += rowStart.p[r];
    for (int64_t k = 0; k < count; ++k) {
        const int r = rowIndex[k];
        work[rowStart.p[r] + marks.p[r]] = colIndex[k];
        marks.p[r]++;
    }
    // The cursors must be wiped before the array becomes column markers, or a leftover count would
    // read as a column already met.
    std::fill(marks.p, marks.p + size, 0);

    for (int r = 0; r < numRows; ++r) {
        const int64_t begin = rowStart.p[r];
        const int64_t end = rowStart.p[r + 1];
        for (int64_t k = begin; k < end; ++k) {
            const int col = work[k];
            if (marks.p[col] != 0) {
                *outRow = r;
                *outCol = col;
                return -1;
            }
            marks.p[col] = 1;
        }
        // Only the columns of this row are unmarked. Clearing the whole array for each row would
        // cost rows times columns instead of one more pass over the entries.
        for (int64_t k = begin; k < end; ++k) marks.p[work[k]] = 0;
    }
    return 0;
}

// Works in place on the stored problem, so the bound arrays must be filled and numVars and numCons
// set before the call. Crossed bounds are tested for every load, while rounding and type changes
// follow only for a mixed-integer one with types.
int checkIntegerBounds(QX_context* ctx, int mip) {
    QxProblemData& p = ctx->prob;
    for (int i = 0; i < p.numVars; ++i) {
        // Equal bounds pass, as they describe a fixed variable.
        if (p.xLoBnds[i] > p.xUpBnds[i]) {
            printInfeasibleBound(ctx, "variable", "Variable: x", i, p.xLoBnds[i], p.xUpBnds[i]);
            return QX_RC_INFEAS_VAR_BOUNDS;
        }
    }
    for (int j = 0; j < p.numCons; ++j) {
        if (p.cLoBnds[j] > p.cUpBnds[j]) {
            printInfeasibleBound(ctx, "constraint", "Constraint: c", j, p.cLoBnds[j], p.cUpBnds[j]);
            return QX_RC_INFEAS_CON_BOUNDS;
        }
    }
    if (!mip || p.xTypes == nullptr) return 0;

    for (int i = 0; i < p.numVars; ++i) {
        if (p.xTypes[i] != 1 && p.xTypes[i] != 2) continue;
        // References, so that the rounding below writes straight into the problem's arrays.
        double& lo = p.xLoBnds[i];
        double& up = p.xUpBnds[i];
        // Rounding goes inward, so no integer point is lost: a lower bound of 2.3 becomes 3 and
        // one of -2.3 becomes -2. The infinite bound 1e20 lies outside the limit and is not
        // touched.
        if (lo >= -kIntegralBoundLimit && lo <= kIntegralBoundLimit && !isIntegral(lo)) {
            const double raised = std::ceil(lo);
            logPrintf(ctx, "WARNING: Variable x[%d] lower bound is not an integer.\n", i);
            logPrintf(ctx, "         Tightening from %24.16e to %24.16e\n", lo, raised);
            lo = raised;
        }
        if (up >= -kIntegralBoundLimit && up <= kIntegralBoundLimit && !isIntegral(up)) {
            const double lowered = std::floor(up);
            logPrintf(ctx, "WARNING: Variable x[%d] upper bound is not an integer.\n", i);
            logPrintf(ctx, "         Tightening from %24.16e to %24.16e\n", up, lowered);
            up = lowered;
        }
    }
    // Types are judged on the rounded bounds, hence a second loop. An integer variable in [-0.5,
    // 1.7] is now in [0, 1] and becomes binary; the -0.0 that ceil returns compares equal to 0.0.
    for (int i = 0; i < p.numVars; ++i) {
        const double lo = p.xLoBnds[i];
        const double up = p.xUpBnds[i];
        // A binary variable fixed at 0 or at 1 keeps its type, while an integer one turns binary
        // only for exactly 0 and 1.
        const bool zeroOrOne = (lo == 0.0 || lo == 1.0) && (up == 0.0 || up == 1.0);
        if (p.xTypes[i] == 2 && !zeroOrOne) {
            logPrintf(ctx, "WARNING: Variable x[%d] passed with the wrong type.\n", i);
            logPrintf(ctx, "         Changing from QXL_VARTYPE_BINARY to QXL_VARTYPE_INTEGER\n");
            p.xTypes[i] = 1;
        } else if (p.xTypes[i] == 1 && lo == 0.0 && up == 1.0) {
            p.xTypes[i] = 2;
        }
    }
    return 0;
}

}  // namespace quarix
