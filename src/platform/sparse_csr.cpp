// Our own row-compressed sparse matrix handles (see sparse_csr.h).
#include "platform/sparse_csr.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace quarix {

namespace {

// Implements sparse matrix handles over row-compressed arrays: creation, matrix-vector products,
// the weighted product A'·B·A, export and release. A created handle only points at the caller's
// arrays, while a product result points into vectors it carries itself, and every later operation
// reads both through the same pointers. Operations first test the tag below and report problems as
// status codes. The triple product checks the whole structure up front, then works from a column
// index of A built for the call; the vector product checks indices as it goes.
const uint32_t kHandleMagic = 0x5C5A11CEu;

}  // namespace

// Owned and borrowed matrices share this layout: the raw pointers are what operations read, and
// the own* vectors only keep storage alive. Copying a result would leave the copy's pointers aimed
// at the original's vectors.
struct SparseCsrMatrix {
    uint32_t magic;
    // Subtracted from every stored row bound and column index before use; the internal loops are
    // zero-based throughout.
    int indexBase;
    int64_t rows;
    int64_t cols;
    const int64_t* rowStart;
    // Separate from rowStart, so rows need not be contiguous or in order; a plain n+1 pointer
    // array also fits by passing it shifted by one.
    const int64_t* rowEnd;
    const int64_t* colIdx;
    // Null marks a pattern-only matrix.
    const double* values;
    // Storage of a result of sparseCsrSypr (empty for a created handle).
    std::vector<int64_t> ownPtr;
    std::vector<int64_t> ownCol;
    std::vector<double> ownVal;
};

namespace {

bool usable(const SparseCsrMatrix* a) { return a != nullptr && a->magic == kHandleMagic; }

// Position range [first, last) of row i in the arrays, base removed.
inline void rowRange(const SparseCsrMatrix* a, int64_t i, int64_t* first, int64_t* last) {
    *first = a->rowStart[i] - a->indexBase;
    *last = a->rowEnd[i] - a->indexBase;
}

// Checks every row range and column index once, so the products below can
// index without tests.
bool structureValid(const SparseCsrMatrix* a) {
    for (int64_t i = 0; i < a->rows; ++i) {
        int64_t first, last;
        rowRange(a, i, &first, &last);
        // An empty row (last equal to first) is valid.
        if (first < 0 || last < first) return false;
        for (int64_t k = first; k < last; ++k) {
            const int64_t c = a->colIdx[k] - a->indexBase;
            if (c < 0 || c >= a->cols) return false;
        }
    }
    return true;
}

}  // namespace

// Checks only the arguments, not the contents of the arrays; bad row bounds or column indices
// surface later, in the operation that reads them. *out is null after any failure once out itself
// is accepted.
int sparseCsrCreate(SparseHandle* out, int indexBase, int64_t rows, int64_t cols, const int64_t* rowStart,
                    const int64_t* rowEnd, const int64_t* colIdx, const double* values) {
    if (out == nullptr) return kSparseInvalidValue;
    *out = nullptr;
    if (indexBase != 0 && indexBase != 1) return kSparseInvalidValue;
    if (rows < 0 || cols < 0) return kSparseInvalidValue;
    // With zero rows the arrays are never read, so null pointers are accepted.
    if (rows > 0 && (rowStart == nullptr || rowEnd == nullptr || colIdx == nullptr)) return kSparseInvalidValue;
    // The non-throwing form lets exhaustion come back as a status instead of an exception.
    SparseCsrMatrix* a = new (std::nothrow) SparseCsrMatrix();
    if (a == nullptr) return kSparseAllocFailed;
    a->magic = kHandleMagic;
    a->indexBase = indexBase;
    a->rows = rows;
    a->cols = cols;
    a->rowStart = rowStart;
    a->rowEnd = rowEnd;
    a->colIdx = colIdx;
    a->values = values;
    *out = a;
    return kSparseOk;
}

int sparseCsrSetMvHint(SparseHandle a, SparseOperation, SparseDescr, int64_t) {
    return usable(a) ? kSparseOk : kSparseNotInitialized;
}

int sparseCsrOptimize(SparseHandle a) { return usable(a) ? kSparseOk : kSparseNotInitialized; }

// Scales y by beta, then makes one pass over the rows adding contributions. Because y is
// overwritten before x is read, the two must not overlap. For symmetric and diagonal kinds op does
// not change the result, since such a matrix equals its transpose.
int sparseCsrMv(SparseOperation op, double alpha, SparseHandle a, SparseDescr descr, const double* x, double beta,
                double* y) {
    if (!usable(a)) return kSparseNotInitialized;
    if (op != kSparseNonTranspose && op != kSparseTranspose) return kSparseInvalidValue;
    // The unit diagonal is the one case that never reads values.
    if (a->values == nullptr && !(descr.kind == kSparseDiagonal && descr.diag == kSparseUnit))
        return kSparseInvalidValue;
    // Mirroring an entry or walking the diagonal uses one index for both x and y, which needs a
    // square matrix.
    if (descr.kind != kSparseGeneral && a->rows != a->cols) return kSparseInvalidValue;
    const int64_t nOut = (op == kSparseNonTranspose) ? a->rows : a->cols;
    const int64_t nIn = (op == kSparseNonTranspose) ? a->cols : a->rows;
    if ((nOut > 0 && y == nullptr) || (nIn > 0 && x == nullptr)) return kSparseInvalidValue;

    // Indices are checked as they are read: a bad one ends the product with
    // kSparseInvalidValue (y is then partly updated).
    for (int64_t i = 0; i < nOut; ++i) y[i] = (beta == 0.0) ? 0.0 : beta * y[i];
    const int base = a->indexBase;
    const int64_t cols = a->cols;
    const double* v = a->values;
    for (int64_t i = 0; i < a->rows; ++i) {
        int64_t first, last;
        rowRange(a, i, &first, &last);
        if (first < 0 || last < first) return kSparseInvalidValue;
        switch (descr.kind) {
        case kSparseGeneral:
            // A row gives one dot product here, so y[i] is written once per row; the transpose
            // instead scatters the row over y, avoiding any need for column access.
            if (op == kSparseNonTranspose) {
                double s = 0.0;
                for (int64_t k = first; k < last; ++k) {
                    const int64_t c = a->colIdx[k] - base;
                    if (c < 0 || c >= cols) return kSparseInvalidValue;
                    s += v[k] * x[c];
                }
                y[i] += alpha * s;
            } else {
                const double xi = alpha * x[i];
                for (int64_t k = first; k < last; ++k) {
                    const int64_t c = a->colIdx[k] - base;
                    if (c < 0 || c >= cols) return kSparseInvalidValue;
                    y[c] += v[k] * xi;
                }
            }
            break;
        case kSparseSymmetric:
            // Only the named triangle is read; its off-diagonal entries act
            // on both halves.
            for (int64_t k = first; k < last; ++k) {
                const int64_t c = a->colIdx[k] - base;
                if (c < 0 || c >= cols) return kSparseInvalidValue;
                // A diagonal entry is its own mirror, so it is applied once.
                if (c == i) {
                    y[i] += alpha * v[k] * x[i];
                } else if ((descr.fill == kSparseUpper) == (c > i)) {
                    // With kSparseUpper, an entry 5 at (0,2) adds alpha·5·x[2] to y[0] and
                    // alpha·5·x[0] to y[2]. A stored entry at (2,0) is skipped, so a matrix
                    // holding both halves is not counted twice.
                    y[i] += alpha * v[k] * x[c];
                    y[c] += alpha * v[k] * x[i];
                }
            }
            break;
        case kSparseDiagonal:
            if (descr.diag == kSparseUnit) {
                y[i] += alpha * x[i];
            } else {
                // Scans the whole row because columns may be unsorted; repeated diagonal entries
                // add up and a missing one counts as zero.
                for (int64_t k = first; k < last; ++k)
                    if (a->colIdx[k] - base == i) y[i] += alpha * v[k] * x[i];
            }
            break;
        default:
            return kSparseInvalidValue;
        }
    }
    return kSparseOk;
}

// Builds C one row at a time: column j of A names the rows that touch j, and those rows are merged
// into a sparse accumulator. The count stage runs the same merge but keeps only row lengths.
int sparseCsrSypr(SparseOperation op, SparseHandle a, SparseHandle b, SparseDescr descrB, SparseHandle* c,
                  SparseStage stage) {
    if (c == nullptr) return kSparseInvalidValue;
    *c = nullptr;
    if (!usable(a)) return kSparseNotInitialized;
    if (op != kSparseTranspose) return kSparseNotSupported;
    if (stage != kSparseStageCount && stage != kSparseStageFull) return kSparseInvalidValue;
    const bool full = (stage == kSparseStageFull);
    if (full && a->values == nullptr) return kSparseInvalidValue;
    // Must pass before the loops below, which use column indices as subscripts without testing
    // them.
    if (!structureValid(a)) return kSparseInvalidValue;
    const int64_t m = a->rows;
    const int64_t n = a->cols;
    const int base = a->indexBase;

    try {
        // Row weights: B's diagonal, or ones for the identity.
        std::vector<double> w;
        if (b == nullptr) {
            if (!(descrB.kind == kSparseDiagonal && descrB.diag == kSparseUnit)) return kSparseInvalidValue;
        } else {
            if (!usable(b)) return kSparseNotInitialized;
            if (descrB.kind != kSparseDiagonal) return kSparseNotSupported;
            if (b->rows != m || b->cols != m) return kSparseInvalidValue;
            // Weights are needed only for values. In the count stage, or with a unit diagonal, w
            // stays empty and is read as all ones.
            if (full && descrB.diag == kSparseNonUnit) {
                if (b->values == nullptr || !structureValid(b)) return kSparseInvalidValue;
                w.assign(static_cast<size_t>(m), 0.0);
                for (int64_t i = 0; i < m; ++i) {
                    int64_t first, last;
                    rowRange(b, i, &first, &last);
                    // Off-diagonal entries of B are ignored; a row without a diagonal entry keeps
                    // weight 0, yet its pattern still counts in C.
                    for (int64_t k = first; k < last; ++k)
                        if (b->colIdx[k] - b->indexBase == i) w[i] += b->values[k];
                }
            }
        }

        // Columns of A: for column j, the rows holding it and the positions.
        std::vector<int64_t> colStart(static_cast<size_t>(n) + 1, 0);
        for (int64_t i = 0; i < m; ++i) {
            int64_t first, last;
            rowRange(a, i, &first, &last);
            // Counts go one slot to the right so that the running sum turns them into start
            // positions. For A with rows {0,1} and {1}, the counts 0,1,2 become 0,1,3: column 0
            // owns slot 0, column 1 slots 1 and 2.
            for (int64_t k = first; k < last; ++k) ++colStart[a->colIdx[k] - base + 1];
        }
        for (int64_t j = 0; j < n; ++j) colStart[j + 1] += colStart[j];
        // A moving copy of the starts; colStart itself must stay intact for the merge.
        std::vector<int64_t> fill(colStart.begin(), colStart.end() - 1);
        std::vector<int64_t> rowOf(static_cast<size_t>(colStart[n]));
        std::vector<int64_t> posOf(static_cast<size_t>(colStart[n]));
        for (int64_t i = 0; i < m; ++i) {
            int64_t first, last;
            rowRange(a, i, &first, &last);
            for (int64_t k = first; k < last; ++k) {
                const int64_t p = fill[a->colIdx[k] - base]++;
                rowOf[p] = i;
                posOf[p] = k;
            }
        }

        SparseCsrMatrix* res = new SparseCsrMatrix();
        // Frees the partly built result if a vector below fails to grow.
        std::unique_ptr<SparseCsrMatrix> guard(res);
        res->ownPtr.assign(static_cast<size_t>(n) + 1, 0);
        // Holds the last row of C that met each column. Rows only increase from 0, so -1 matches
        // none and no reset is needed between rows.
        std::vector<int64_t> marker(static_cast<size_t>(n), -1);
        std::vector<double> acc(full ? static_cast<size_t>(n) : 0, 0.0);
        std::vector<int64_t> rowCols;
        // Row j of C: every column k >= j that shares a row of A with j;
        // C(j,k) = sum over those rows i of A(i,j)·w(i)·A(i,k).
        for (int64_t j = 0; j < n; ++j) {
            rowCols.clear();
            for (int64_t q = colStart[j]; q < colStart[j + 1]; ++q) {
                const int64_t i = rowOf[q];
                // With A = [1 2; 0 3] and unit weights, row 0 of C collects 1 and 2, and row 1
                // collects 2·2 + 3·3 = 13.
                const double aij = full ? a->values[posOf[q]] * (w.empty() ? 1.0 : w[i]) : 0.0;
                int64_t first, last;
                rowRange(a, i, &first, &last);
                for (int64_t k = first; k < last; ++k) {
                    const int64_t col = a->colIdx[k] - base;
                    // Keeps the upper triangle only; the skipped entry is the mirror of one
                    // already produced in an earlier row.
                    if (col < j) continue;
                    if (marker[col] != j) {
                        marker[col] = j;
                        rowCols.push_back(col);
                    }
                    if (full) acc[col] += aij * a->values[k];
                }
            }
            // Columns arrive in the order the rows of A present them, so sorting is what gives
            // increasing columns.
            std::sort(rowCols.begin(), rowCols.end());
            res->ownPtr[j + 1] = res->ownPtr[j] + static_cast<int64_t>(rowCols.size());
            if (full) {
                for (int64_t col : rowCols) {
                    res->ownCol.push_back(col);
                    res->ownVal.push_back(acc[col]);
                    // Clears just the touched entries, leaving acc all zero for the next row
                    // without a sweep over n.
                    acc[col] = 0.0;
                }
            }
        }
        res->magic = kHandleMagic;
        res->indexBase = 0;
        res->rows = n;
        res->cols = n;
        // Pointers are taken only now, since growth of the vectors above could have moved their
        // storage.
        res->rowStart = res->ownPtr.data();
        // The same array shifted by one: each row ends where the next begins.
        res->rowEnd = res->ownPtr.data() + 1;
        res->colIdx = full ? res->ownCol.data() : nullptr;
        res->values = full ? res->ownVal.data() : nullptr;
        *c = guard.release();
        return kSparseOk;
    } catch (const std::bad_alloc&) {
        return kSparseAllocFailed;
    } catch (...) {
        return kSparseInternalError;
    }
}

// Passes out the handle's own pointers, not copies, so those of a product result die with the
// handle. Any output pointer may be null to skip that item.
int sparseCsrExport(SparseHandle a, int* indexBase, int64_t* rows, int64_t* cols, const int64_t** rowStart,
                    const int64_t** rowEnd, const int64_t** colIdx, const double** values) {
    if (!usable(a)) return kSparseNotInitialized;
    if (indexBase) *indexBase = a->indexBase;
    if (rows) *rows = a->rows;
    if (cols) *cols = a->cols;
    if (rowStart) *rowStart = a->rowStart;
    if (rowEnd) *rowEnd = a->rowEnd;
    if (colIdx) *colIdx = a->colIdx;
    if (values) *values = a->values;
    return kSparseOk;
}

int sparseCsrDestroy(SparseHandle a) {
    if (a == nullptr) return kSparseOk;
    if (a->magic != kHandleMagic) return kSparseNotInitialized;
    a->magic = 0;
    // Frees the vectors of a product result; arrays supplied by a caller are left alone.
    delete a;
    return kSparseOk;
}

}  // namespace quarix
