// Sparse matrix handles of our own: a row-compressed matrix with 64-bit
// indices and the handful of operations the sparse kernels ask of a math
// kit (create, matrix-vector product, the symmetric triple product A'·B·A,
// export, destroy).
//
// A handle made by sparseCsrCreate refers to the caller's arrays (nothing
// is copied), so those arrays must outlive the handle. A handle made by
// sparseCsrSypr owns its arrays. Every operation returns a SparseStatus;
// none throws.
#pragma once

#include <cstdint>

namespace quarix {

enum SparseStatus {
    kSparseOk = 0,
    kSparseNotInitialized = 1,  // null or destroyed handle
    kSparseAllocFailed = 2,
    kSparseInvalidValue = 3,
    kSparseExecutionFailed = 4,
    kSparseInternalError = 5,
    kSparseNotSupported = 6
};

enum SparseOperation { kSparseNonTranspose = 0, kSparseTranspose = 1 };

enum SparseMatrixKind { kSparseGeneral = 0, kSparseSymmetric = 1, kSparseDiagonal = 2 };
enum SparseFill { kSparseLower = 0, kSparseUpper = 1 };
enum SparseDiagKind { kSparseNonUnit = 0, kSparseUnit = 1 };

// How an operation reads a matrix: general; symmetric with only the named
// triangle read (the other is its mirror); or diagonal (only the diagonal
// read, or taken as the identity with a unit diagonal).
struct SparseDescr {
    SparseMatrixKind kind;
    SparseFill fill;
    SparseDiagKind diag;
};

// Stages of the triple product: the pattern count only (the result then
// exports row starts and ends, no columns or values), or everything.
enum SparseStage { kSparseStageCount = 0, kSparseStageFull = 1 };

struct SparseCsrMatrix;
typedef SparseCsrMatrix* SparseHandle;

// Describes rows × cols entries: row i occupies positions rowStart[i] to
// rowEnd[i]-1 (both counted from indexBase, 0 or 1), as do the column
// indices. values may be null for an operation on the pattern only.
int sparseCsrCreate(SparseHandle* out, int indexBase, int64_t rows, int64_t cols, const int64_t* rowStart,
                    const int64_t* rowEnd, const int64_t* colIdx, const double* values);

// Accepted and ignored: our products need no preparation.
int sparseCsrSetMvHint(SparseHandle a, SparseOperation op, SparseDescr descr, int64_t expectedCalls);
int sparseCsrOptimize(SparseHandle a);

// y := alpha·op(A)·x + beta·y (beta 0 ignores the old y, NaN included).
int sparseCsrMv(SparseOperation op, double alpha, SparseHandle a, SparseDescr descr, const double* x, double beta,
                double* y);

// *c := the upper triangle of op(A)·B·A, where op must be the transpose;
// b is an m × m matrix read as descrB says (a diagonal, or with b null and
// a unit diagonal the identity), m the number of rows of A. The result is
// cols(A) × cols(A), zero-based, with increasing columns in each row; the
// diagonal of column j is present when column j of A has an entry.
int sparseCsrSypr(SparseOperation op, SparseHandle a, SparseHandle b, SparseDescr descrB, SparseHandle* c,
                  SparseStage stage);

// Gives the handle's arrays (owned by the handle); colIdx and values are
// null for a result of the count stage or a pattern-only matrix.
int sparseCsrExport(SparseHandle a, int* indexBase, int64_t* rows, int64_t* cols, const int64_t** rowStart,
                    const int64_t** rowEnd, const int64_t** colIdx, const double** values);

// Releases a handle; a null handle is accepted (nothing to release).
int sparseCsrDestroy(SparseHandle a);

}  // namespace quarix
