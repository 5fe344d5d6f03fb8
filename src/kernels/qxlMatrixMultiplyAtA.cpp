// The upper triangle of the normal matrix A'·A (or A'·diag(w)·A) through
// sparse handles: its entry count, then its pattern and values in
// coordinate form, always in the same order.
#include "context/context.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// The result of a failing handle operation: 1 when the handles ran out of
// memory, -1 otherwise.
int failureCode(int status) { return status == kSparseAllocFailed ? 1 : -1; }

// Each text ends in a newline because it closes the log line that sparseSyrkProduct starts with
// the numeric status; a status not listed adds only the newline.
const char* statusText(int status) {
    switch (status) {
    case kSparseNotInitialized: return "not initialized\n";
    case kSparseAllocFailed: return "alloc failed\n";
    case kSparseInvalidValue: return "invalid value\n";
    case kSparseExecutionFailed: return "execution failed\n";
    case kSparseInternalError: return "internal error\n";
    case kSparseNotSupported: return "not supported\n";
    default: return "\n";
    }
}

// The text goes through "%s", so a percent sign in a message is not read as a format.
void debugMessage(QX_context* ctx, const char* text) {
    if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "%s", text);
}

// Destroys a handle; a failure sets the result and prints what.
void destroyHandle(QX_context* ctx, SparseHandle h, const char* message, int* result) {
    const int status = sparseCsrDestroy(h);
    if (status != kSparseOk) {
        *result = failureCode(status);
        debugMessage(ctx, message);
    }
}

}  // namespace

// Counts the entries of the upper triangle of A'·A by running only the counting stage of the
// product, so the caller can size the arrays that sparseSyrkProduct fills. On failure *nnzOut is
// left as it was, so the return value must be checked first.
int sparseAtAPattern(QX_context* ctx, int nrows, int ncols, int64_t nnz, const int64_t* rowPtr,
                     const void* /*unused*/, const int64_t* colIdx, int64_t* nnzOut) {
    // An empty matrix returns before the timer starts, so start and stop stay paired.
    if (nrows == 0 || ncols == 0 || nnz == 0) {
        *nnzOut = 0;
        return 0;
    }
    sparseTimerStart(ctx, kSlotATAPattern);
    int result = 0;
    SparseHandle a = nullptr;
    SparseHandle c = nullptr;
    // The row starts and row ends are one array shifted by one: row i runs from rowPtr[i] up to
    // rowPtr[i + 1], so rowPtr needs nrows + 1 entries. No values are passed, as the count depends
    // on the pattern alone.
    int status = sparseCsrCreate(&a, 0, nrows, ncols, rowPtr, rowPtr + 1, colIdx, nullptr);
    if (status != kSparseOk) {
        result = failureCode(status);
        debugMessage(ctx, " ERROR: mkl_sparse_d_create_csr A (nnz)\n");
    } else {
        // The middle factor of the triple product is a null handle described as a unit diagonal,
        // which reduces A'·B·A to A'·A.
        const SparseDescr identity = {kSparseDiagonal, kSparseUpper, kSparseUnit};
        status = sparseCsrSypr(kSparseTranspose, a, nullptr, identity, &c, kSparseStageCount);
        if (status != kSparseOk) {
            result = failureCode(status);
            debugMessage(ctx, " ERROR: mkl_sparse_syrk\n");
        } else {
            int base = 0;
            int64_t rows = 0;
            const int64_t* rowEnd = nullptr;
            result = sparseCsrExport(c, &base, &rows, nullptr, nullptr, &rowEnd, nullptr, nullptr);
            // The end of the last row, less the index base, is the total: row ends 2, 3, 4 with
            // base 0 give 4 entries.
            if (result == kSparseOk) *nnzOut = (rows > 0) ? rowEnd[rows - 1] - base : 0;
        }
    }
    // Failures above fall through to here instead of returning, so cleanup and the timer stop
    // share one exit.
    destroyHandle(ctx, a, " ERROR: mkl_sparse_destroy A\n", &result);
    destroyHandle(ctx, c, " ERROR: mkl_sparse_destroy ATA\n", &result);
    sparseTimerStop(ctx, kSlotATAPattern, &ctx->ker.numATAPatterns);
    return result;
}

// Mode 0 writes the pattern and mode 1 the values; either way the full product is computed. The
// entry count passed in is ignored, so the output arrays for the chosen mode must already be large
// enough.
int sparseSyrkProduct(QX_context* ctx, int mode, int nrows, int ncols, int64_t nnz, const double* values,
                      const int64_t* rowPtr, const void* /*unused*/, const int64_t* colIdx, const double* weights,
                      int64_t /*nnzC*/, int32_t* outRow, int32_t* outCol, double* outVal) {
    if (nrows == 0 || ncols == 0 || nnz == 0) return 0;
    sparseTimerStart(ctx, kSlotATA);
    int result = 0;
    SparseHandle a = nullptr;
    SparseHandle b = nullptr;
    SparseHandle c = nullptr;
    // Index arrays of the diagonal weight matrix: alive until b is destroyed.
    // One block, allocated before any handle exists, so the out-of-memory
    // exit leaks nothing.
    int64_t* bRowPtr = nullptr;
    int64_t* bCol = nullptr;
    if (weights != nullptr) {
        // Holds nrows + 1 row pointers, then nrows column indices: for nrows = 3, 7 places with
        // the columns starting at place 4. The cast widens before doubling, so a large nrows
        // cannot overflow int.
        allocInt64Array(ctx, &bRowPtr, 2 * static_cast<int64_t>(nrows) + 1);
        bCol = bRowPtr + nrows + 1;
        for (int i = 0; i < nrows; ++i) {
            bRowPtr[i] = i;
            bCol[i] = i;
        }
        bRowPtr[nrows] = nrows;
    }

    int status = sparseCsrCreate(&a, 0, nrows, ncols, rowPtr, rowPtr + 1, colIdx, values);
    if (status != kSparseOk) {
        result = failureCode(status);
        debugMessage(ctx, " ERROR: mkl_sparse_d_create_csr A (multiply)\n");
    }
    if (status == kSparseOk && weights != nullptr) {
        status = sparseCsrCreate(&b, 0, nrows, nrows, bRowPtr, bRowPtr + 1, bCol, weights);
        if (status != kSparseOk) {
            result = failureCode(status);
            debugMessage(ctx, " ERROR: mkl_sparse_d_create_csr B (multiply)\n");
        }
    }
    if (status == kSparseOk) {
        // With weights the diagonal values are read from b; without them b stays null and the unit
        // diagonal gives plain A'·A.
        const SparseDescr descrB = {kSparseDiagonal, kSparseUpper, weights ? kSparseNonUnit : kSparseUnit};
        status = sparseCsrSypr(kSparseTranspose, a, b, descrB, &c, kSparseStageFull);
        if (status != kSparseOk) {
            result = failureCode(status);
            if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, " ERROR: mkl_sparse_syrk (%d) %s", status, statusText(status));
        }
    }
    if (status == kSparseOk) {
        int64_t rows = 0;
        const int64_t* rowStart = nullptr;
        const int64_t* rowEnd = nullptr;
        const int64_t* cCol = nullptr;
        const double* cVal = nullptr;
        int base = 0;
        // The exported pointers refer to storage owned by c, so the copy must finish before c is
        // destroyed.
        result = sparseCsrExport(c, &base, &rows, nullptr, &rowStart, &rowEnd, &cCol, &cVal);
        if (result == kSparseOk) {
            for (int64_t l = 0; l < rows; ++l) {
                // The place k in the product's own storage is also the output place, so patterns
                // and values from separate calls line up.
                for (int64_t k = rowStart[l] - base; k < rowEnd[l] - base; ++k) {
                    if (mode == 0) {
                        // Narrowing is lossless: the product is ncols by ncols, and ncols is an
                        // int.
                        outRow[k] = static_cast<int32_t>(l);
                        outCol[k] = static_cast<int32_t>(cCol[k] - base);
                    } else if (mode == 1) {
                        outVal[k] = cVal[k];
                    }
                }
            }
        }
    }
    destroyHandle(ctx, a, " ERROR: mkl_sparse_destroy A\n", &result);
    if (weights != nullptr) destroyHandle(ctx, b, " ERROR: mkl_sparse_destroy B\n", &result);
    destroyHandle(ctx, c, " ERROR: mkl_sparse_destroy ATA\n", &result);
    freeInt64Array(&bRowPtr);
    sparseTimerStop(ctx, kSlotATA, &ctx->ker.numATAProducts);
    return result;
}

}  // namespace quarix
