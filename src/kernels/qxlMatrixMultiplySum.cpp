// Sums C = A + B of two coordinate matrices whose entries are grouped by
// row in increasing row order: the count of distinct positions, then the
// pattern and the values, in coordinate or row-compressed form. Time is
// proportional to the entries plus the rows, with one marker and one
// accumulator per column.
#include "context/context.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

// Work arrays of one call, released on every exit (the out-of-memory exit
// included).
struct SumWork {
    int32_t* marker = nullptr;  // per column: last row that used it, plus 1
    int32_t* rowCols = nullptr;  // columns of the current row, in order met
    double* acc = nullptr;       // per column: the value being summed
    ~SumWork() {
        freeIntArray(&marker);
        freeIntArray(&rowCols);
        freeDoubleArray(&acc);
    }
};

// Where the sum goes; a null array is not written.
struct SumOutput {
    int32_t* rows = nullptr;
    int32_t* cols = nullptr;
    int64_t* rowPtr = nullptr;
    int64_t* cols64 = nullptr;
    double* vals = nullptr;
};

int32_t columnSpan(int64_t nnz, const int32_t* cols, int32_t span) {
    for (int64_t k = 0; k < nnz; ++k)
        if (cols[k] >= span) span = cols[k] + 1;
    return span;
}

// Walks rows 0..nrows-1 and, within each, A's entries of the row in stored
// order and then B's. Each input is consumed while its next entry lies in
// the current row, so an input that breaks the row order loses its later
// entries rather than being read out of bounds. Entries with a negative
// column are skipped. Returns the number of output entries.
int64_t sumWalk(QX_context* ctx, int nrows, int64_t nnzA, const int32_t* rowsA, const int32_t* colsA,
                const double* valsA, int64_t nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
                const SumOutput& out, bool wantValues) {
    const int32_t ncols = columnSpan(nnzB, colsB, columnSpan(nnzA, colsA, 0));
    SumWork w;
    allocIntArray(ctx, &w.marker, ncols);
    allocIntArray(ctx, &w.rowCols, ncols);
    if (wantValues) allocDoubleArray(ctx, &w.acc, ncols);

    int64_t pa = 0, pb = 0, pos = 0;
    while (pa < nnzA && rowsA[pa] < 0) ++pa;
    while (pb < nnzB && rowsB[pb] < 0) ++pb;
    for (int i = 0; i < nrows; ++i) {
        if (out.rowPtr) out.rowPtr[i] = pos;
        const int64_t rowBegin = pos;
        int32_t nRow = 0;
        for (int side = 0; side < 2; ++side) {
            const int32_t* r = side == 0 ? rowsA : rowsB;
            const int32_t* c = side == 0 ? colsA : colsB;
            const double* v = side == 0 ? valsA : valsB;
            int64_t& p = side == 0 ? pa : pb;
            const int64_t nnz = side == 0 ? nnzA : nnzB;
            for (; p < nnz && r[p] == i; ++p) {
                const int32_t col = c[p];
                if (col < 0) continue;
                if (w.marker[col] <= i) {
                    // New in this row: next output position.
                    w.marker[col] = i + 1;
                    w.rowCols[nRow++] = col;
                    if (out.rows) out.rows[pos] = i;
                    if (out.cols) out.cols[pos] = col;
                    if (out.cols64) out.cols64[pos] = col;
                    ++pos;
                }
                if (wantValues && v != nullptr) w.acc[col] += v[p];
            }
        }
        if (wantValues) {
            for (int32_t h = 0; h < nRow; ++h) {
                const int32_t col = w.rowCols[h];
                if (out.vals) out.vals[rowBegin + h] = w.acc[col];
                w.acc[col] = 0.0;
            }
        }
    }
    if (out.rowPtr) out.rowPtr[nrows < 0 ? 0 : nrows] = pos;
    return pos;
}

}  // namespace

int cooUnionCount(QX_context* ctx, int nrows, int64_t nnzA, const int32_t* rowsA, const int32_t* colsA,
                  int64_t nnzB, const int32_t* rowsB, const int32_t* colsB, int64_t* count) {
    *count = sumWalk(ctx, nrows, nnzA, rowsA, colsA, nullptr, nnzB, rowsB, colsB, nullptr, SumOutput(), false);
    return 0;
}

int cooSumToCoo(QX_context* ctx, int mode, int nrows, int64_t nnzA, const int32_t* rowsA, const int32_t* colsA,
                const double* valsA, int64_t nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
                int64_t /*nnzC*/, int32_t* outRows, int32_t* outCols, double* outVals) {
    const bool pattern = (mode == 0 || mode == 2);
    const bool values = (mode == 1 || mode == 2);
    if (!pattern && !values) return 0;
    SumOutput out;
    if (pattern) {
        out.rows = outRows;
        out.cols = outCols;
    }
    if (values) out.vals = outVals;
    sumWalk(ctx, nrows, nnzA, rowsA, colsA, valsA, nnzB, rowsB, colsB, valsB, out, values);
    return 0;
}

int cooSumToCsr(QX_context* ctx, int mode, int nrows, int64_t nnzA, const int32_t* rowsA, const int32_t* colsA,
                const double* valsA, int64_t nnzB, const int32_t* rowsB, const int32_t* colsB, const double* valsB,
                int64_t /*nnzC*/, int64_t* outRowPtr, int64_t* outCols, double* outVals) {
    const bool pattern = (mode == 0 || mode == 2);
    const bool values = (mode == 1 || mode == 2);
    if (!pattern && !values) return 0;
    SumOutput out;
    if (pattern) {
        out.rowPtr = outRowPtr;
        out.cols64 = outCols;
    }
    if (values) out.vals = outVals;
    sumWalk(ctx, nrows, nnzA, rowsA, colsA, valsA, nnzB, rowsB, colsB, valsB, out, values);
    return 0;
}

}  // namespace quarix
