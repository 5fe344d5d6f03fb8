// Coordinate to row-compressed conversion with a position map, and the
// per-index sums and norms of coordinate lists.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "context/sort.h"
#include "context/sparse_formats.h"
#include "kernels/sparse.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Work arrays of one conversion, freed by the destructor on every way out of the function. Without
// sorting only count is allocated, so the other four reach their free calls still null.
struct ConvertWork {
    int32_t* count = nullptr;
    int32_t* sortCounts = nullptr;
    int32_t* perm = nullptr;
    int32_t* rowCols = nullptr;
    int64_t* rowMap = nullptr;
    ~ConvertWork() {
        freeIntArray(&count);
        freeIntArray(&sortCounts);
        freeIntArray(&perm);
        freeIntArray(&rowCols);
        freeInt64Array(&rowMap);
    }
};

// A block clear or copy counted as a BLAS-style call under debug 1.
void countBlasCall(QX_context* ctx) {
    if (ctx->opt.debug == kDebugProblem) ctx->blasCallCount += 1;
}

// Zeroes out[0..n-1] before the callers below accumulate into it; an index without entries
// therefore ends as 0.
void clearVector(QX_context* ctx, int n, double* out) {
    sparseTimerStart(ctx, kSlotBlasCalls);
    for (int i = 0; i < n; ++i) out[i] = 0.0;
    sparseTimerStop64(ctx, kSlotBlasCalls, nullptr);
    countBlasCall(ctx);
}

}  // namespace

void cooToCsrSortedDup(QX_context* ctx, int sortFlag, int dupFlag, int nRows, int nCols, int64_t nnz,
                       const int64_t* rowIdx, const int64_t* colIdx, int64_t* outCount, int64_t* rowStart,
                       int32_t* colOut, int64_t* map) {
    ConvertWork w;
    // The loop below increments these counters without clearing them first, so it relies on the
    // allocation being zero-filled.
    allocIntArray(ctx, &w.count, std::max(nRows, nCols));

    for (int64_t k = 0; k < nnz; ++k) w.count[static_cast<int32_t>(rowIdx[k])] += 1;
    rowStart[0] = 0;
    // Running sum of the row counts: entries in rows 1, 0, 1 give counts 1, 2 and rowStart 0, 1,
    // 3.
    for (int r = 0; r < nRows; ++r) rowStart[r + 1] = rowStart[r] + w.count[r];
    // From here on count[r] is the number of entries already placed in row r, so rowStart[r] +
    // count[r] is the row's next free position.
    for (int r = 0; r < nRows; ++r) w.count[r] = 0;

    // Rows keep the input order of their entries.
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = static_cast<int32_t>(rowIdx[k]);
        const int64_t p = rowStart[r] + w.count[r];
        w.count[r] += 1;
        colOut[p] = static_cast<int32_t>(colIdx[k]);
        map[p] = k;
    }

    if (sortFlag) {
        // Row work arrays: nCols entries, or the longest row if a row holds
        // more (duplicates).
        int64_t longest = nCols;
        for (int r = 0; r < nRows; ++r) longest = std::max(longest, rowStart[r + 1] - rowStart[r]);
        allocIntArray(ctx, &w.sortCounts, nCols);
        allocIntArray(ctx, &w.perm, longest);
        allocIntArray(ctx, &w.rowCols, longest);
        allocInt64Array(ctx, &w.rowMap, longest);
        for (int r = 0; r < nRows; ++r) {
            const int64_t start = rowStart[r];
            const int32_t len = static_cast<int32_t>(rowStart[r + 1] - start);
            if (len < 2) continue;
            // Only a row with a later column below its first one is sorted.
            const int32_t first = colOut[start];
            bool below = false;
            // Columns 2, 0, 1 are sorted because 0 is below 2; columns 1, 3, 2 stay as they are
            // because nothing is below 1.
            for (int32_t h = 1; h < len && !below; ++h) below = colOut[start + h] < first;
            if (!below) continue;

            sparseTimerStart(ctx, kSlotBlasCalls);
            // The sort writes its result straight into colOut, so its input keys must come from a
            // copy of the row.
            std::copy(colOut + start, colOut + start + len, w.rowCols);
            sparseTimerStop64(ctx, kSlotBlasCalls, nullptr);
            countBlasCall(ctx);
            countingSortInt(w.rowCols, colOut + start, w.perm, w.sortCounts, nCols, len);

            sparseTimerStart(ctx, kSlotBlasCalls);
            std::copy(map + start, map + start + len, w.rowMap);
            sparseTimerStop64(ctx, kSlotBlasCalls, nullptr);
            countBlasCall(ctx);
            // perm counts from the start of the row and names the old place of each entry. Columns
            // 2, 0, 1 with map 5, 6, 7 give perm 1, 2, 0 and so map 6, 7, 5; reading from the copy
            // keeps the old values intact while map is overwritten.
            for (int32_t h = 0; h < len; ++h) map[start + h] = w.rowMap[w.perm[h]];
        }
    }

    if (dupFlag) {
        for (int r = 0; r < nRows; ++r) {
            for (int64_t p = rowStart[r] + 1; p < rowStart[r + 1]; ++p)
                if (colOut[p] == colOut[p - 1]) logPrintf(ctx, "TBD: Handle Duplicate entry!\n");
        }
    }
    *outCount = nnz;
}

void sparseAbsSums(QX_context* ctx, int n, int64_t nnz, const double* coef, const int32_t* index,
                   const void* /*ignored*/, double* out) {
    clearVector(ctx, n, out);
    // Indices must lie in 1..n; repeated ones add up, so coefficients 3 and -4 at index 1 leave 7
    // in out[0].
    for (int64_t k = 0; k < nnz; ++k) out[index[k] - 1] += std::fabs(coef[k]);
}

void sparseIndexNorms(QX_context* ctx, int oneBased, int n, int64_t nnz, const double* coef, const int32_t* index,
                      const void* /*ignored*/, double* out) {
    clearVector(ctx, n, out);
    const int base = oneBased ? 1 : 0;
    // Squares are gathered first and the root taken once per index afterwards: 3 and -4 at one
    // index give 25, then 5.
    for (int64_t k = 0; k < nnz; ++k) out[index[k] - base] += coef[k] * coef[k];
    for (int i = 0; i < n; ++i) out[i] = std::sqrt(out[i]);
}

}  // namespace quarix
