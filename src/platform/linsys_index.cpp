// Index arrays of a system's back end: allocation at the initial lengths,
// the build from the caller's pattern (upper triangle by rows, 1-based),
// PARDISO's per-row column order, and the product with the stored matrix.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "context/context.h"
#include "context/norm_pass.h"
#include "platform/linsys_backends.h"

namespace quarix {

namespace {

[[noreturn]] void badPattern(QX_context* ctx, int64_t entry, int32_t row, int32_t col) {
    logPrintf(ctx, "ERROR: Internal error: linear-system entry %lld at (%d, %d) is not in the upper triangle.\n",
              static_cast<long long>(entry), row, col);
    throwFatal(ctx, QX_RC_INTERNAL_ERROR);
}

// PARDISO rows: a row keeps its order when no column lies before its first
// one; otherwise its columns are sorted (stably) and perm records, for each
// sorted position, the entry's position in the row.
void buildPardisoOrder(QxLinsysBackend* be, int32_t dim) {
    std::vector<int64_t> idx;
    std::vector<int64_t> cols;
    for (int32_t r = 0; r < dim; ++r) {
        const int64_t p0 = be->rowStart[r] - 1;
        const int64_t k = be->rowCount[r];
        int64_t* c = be->colIndex64 + p0;
        int64_t* perm = be->pardisoPerm + p0;
        bool ordered = true;
        for (int64_t j = 1; j < k; ++j)
            if (c[j] < c[0]) ordered = false;
        for (int64_t j = 0; j < k; ++j) perm[j] = j;
        if (ordered) continue;
        idx.resize(static_cast<size_t>(k));
        std::iota(idx.begin(), idx.end(), int64_t{0});
        std::stable_sort(idx.begin(), idx.end(), [c](int64_t a, int64_t b) { return c[a] < c[b]; });
        cols.assign(c, c + k);
        for (int64_t j = 0; j < k; ++j) {
            perm[j] = idx[static_cast<size_t>(j)];
            c[j] = cols[static_cast<size_t>(idx[static_cast<size_t>(j)])];
        }
    }
}

// Places the entries in their rows (rows and cols 1-based), walking them
// backwards: rowStart[r - 1] first marks the end of row r (1-based, one past
// its last entry) and moves down to its start, so the entries of a row keep
// the pattern's order and the starts come out in place. rowIndex, when
// wanted, receives the row.
template <bool withRows, typename Index>
void fillRowOrder(int64_t* rowStart, int64_t nnz, const int32_t* rows, const int32_t* cols, Index* colIndex,
                  int32_t* rowIndex) {
    for (int64_t k = nnz - 1; k >= 0; --k) {
        const int32_t r = rows[k];
        const int64_t pos = --rowStart[r - 1] - 1;
        colIndex[pos] = cols[k];
        if (withRows) rowIndex[pos] = r;
    }
}

template <typename Index>
void fillRows(int64_t* rowStart, int64_t nnz, const int32_t* rows, const int32_t* cols, Index* colIndex,
              int32_t* rowIndex) {
    if (rowIndex != nullptr) fillRowOrder<true>(rowStart, nnz, rows, cols, colIndex, rowIndex);
    else fillRowOrder<false>(rowStart, nnz, rows, cols, colIndex, rowIndex);
}

// diagPos[r] := the position of row r's diagonal (the first entry in column
// r, or -1) for the rows before diagRows; true when every row starts with
// its diagonal, which the products then take without a test per row
// (PARDISO's sorting keeps such a row as it is: no column lies before the
// diagonal).
template <typename Index>
bool placeDiagonals(const int64_t* rowStart, const Index* colIndex, int32_t dim, int64_t* diagPos, int32_t diagRows) {
    bool leads = true;
    int32_t r = 0;
    for (; r < diagRows; ++r) {
        const int64_t p0 = rowStart[r] - 1, p1 = rowStart[r + 1] - 1;
        int64_t at = -1;
        for (int64_t p = p0; p < p1; ++p)
            if (colIndex[p] == r + 1) {
                at = p;
                break;
            }
        diagPos[r] = at;
        leads = leads && at == p0;
    }
    for (; r < dim && leads; ++r) {
        const int64_t p0 = rowStart[r] - 1;
        leads = p0 < rowStart[r + 1] - 1 && colIndex[p0] == r + 1;
    }
    return leads;
}

void refreshColumnPointers(QX_context* ctx, QxLinsysBackend* be, int32_t dim) {
    if (be->ptr == nullptr) return;
    if (be->rowStart[dim] > INT32_MAX) {
        logPrintf(ctx, "ERROR: The linear system has too many entries for the 32-bit solver interface.\n");
        throwFatal(ctx, QX_RC_LINEAR_SOLVER_ERR);
    }
    for (int32_t i = 0; i <= dim; ++i) be->ptr[i] = static_cast<int32_t>(be->rowStart[i]);
}

void allocZeroed(QX_context* ctx, int32_t** slot, int64_t count) { allocIntArray(ctx, slot, count); }
void allocZeroed(QX_context* ctx, int64_t** slot, int64_t count) { allocInt64Array(ctx, slot, count); }
void allocZeroed(QX_context* ctx, double** slot, int64_t count) { allocDoubleArray(ctx, slot, count); }

// A fresh array without the zero fill (the caller writes before reading);
// an existing one (or an empty one) takes the usual allocation, which
// keeps the entries it has.
template <typename T>
void allocFresh(QX_context* ctx, T** slot, int64_t count) {
    if (*slot == nullptr && count > 0) allocUnzeroed(ctx, slot, count);
    else allocZeroed(ctx, slot, count);
}

}  // namespace

void allocLinsysBackendArrays(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz) {
    const LinsysOps& ops = linsysOpsOf(*be);
    // The pattern's load writes the row counts and starts and every entry's
    // column (and PARDISO's order) before anything reads them: fresh arrays
    // of a back end that takes the pattern need no zero fill.
    const bool loaded = ops.index != LinsysIndex::kNone && dim > 0;
    auto alloc = [&](auto** slot, int64_t count) {
        if (loaded) allocFresh(ctx, slot, count);
        else allocZeroed(ctx, slot, count);
    };
    alloc(&be->rowCount, dim);
    alloc(&be->rowStart, static_cast<int64_t>(dim) + 1);
    if (ops.index == LinsysIndex::kRows64) {
        alloc(&be->colIndex64, nnz);
        alloc(&be->pardisoPerm, nnz);
    } else {
        alloc(&be->colIndex, nnz);
    }
    if (ops.allocWork != nullptr) ops.allocWork(ctx, be, dim, nnz);
    if (ops.columnPointers) {
        allocIntArray(ctx, &be->ptr, static_cast<int64_t>(dim) + 1);
        allocIntArray(ctx, &be->order, dim);
    }
}

void allocIndexPairWork(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz, int64_t keepLen,
                        int64_t iworkLen) {
    const int64_t n = dim;
    const int64_t e = 3 * n + 2 * nnz + 1;
    const int64_t oldKeepLen = be->keepLen;
    be->keepLen = keepLen;
    be->iworkLen = iworkLen;
    be->ifactLen = std::max<int64_t>(e + e / 2, 100000);
    be->factLen = std::max<int64_t>(e, 100000);
    // The row indices are written by the pattern's load before anything
    // reads them; iwork is the kits' scratch, which they do not read; fact
    // is the factors' room, written by the factorisation (or the engine's
    // workspace): none of the three needs a zero fill when fresh.
    allocFresh(ctx, &be->rowIndex, nnz);
    // Every back end's release looks for its engine reference in keep,
    // whichever back end laid it out (MA27 keeps it in the first words, MA57
    // in the last): the part a resize adds starts at zero, never as memory
    // no one wrote, and so do those words of a fresh array. The kits read
    // no other word of keep (MA57 would read a pivot order from its front,
    // which this back end never gives).
    const bool grown = be->keep != nullptr;
    allocFresh(ctx, &be->keep, be->keepLen);
    if (grown && be->keepLen > oldKeepLen) std::fill(be->keep + oldKeepLen, be->keep + be->keepLen, 0);
    if (!grown && be->keepLen > 0) {
        const int64_t ends = std::min<int64_t>(be->keepLen, kKitHandleWords);
        std::fill(be->keep, be->keep + ends, int64_t{0});
        std::fill(be->keep + (be->keepLen - ends), be->keep + be->keepLen, int64_t{0});
    }
    allocFresh(ctx, &be->iwork, be->iworkLen);
    // ifact holds the engine reference in its first words, which a release
    // reads whether or not a factorisation wrote them: those start at zero
    // in a fresh array, and the factorisation writes the rest before it is
    // read.
    const bool freshIfact = be->ifact == nullptr && be->ifactLen >= kKitHandleWords;
    allocFresh(ctx, &be->ifact, be->ifactLen);
    if (freshIfact) std::fill(be->ifact, be->ifact + kKitHandleWords, int64_t{0});
    allocFresh(ctx, &be->fact, be->factLen);
}

void growToAnalysisNeed(QX_context* ctx, QxLinsysBackend* be, int64_t needReal, int64_t needInt) {
    if (be->ifactLen < needInt) {
        // Of the old ifact only the words of the engine reference outlive
        // the analysis (the factorisation writes the rest before it is
        // read): the array is first cut down to them, so that its growth
        // carries those words over instead of copying the whole old array.
        const int64_t kept = be->ifact != nullptr ? std::min<int64_t>(be->ifactLen, kKitHandleWords) : 0;
        if (kept > 0) {
            allocInt64Array(ctx, &be->ifact, kept);
            be->ifactLen = needInt + needInt / 4;
            allocInt64Array(ctx, &be->ifact, be->ifactLen);
        } else {
            freeInt64Array(&be->ifact);
            be->ifactLen = needInt + needInt / 4;
            allocFresh(ctx, &be->ifact, be->ifactLen);
        }
        if (kept < kKitHandleWords) std::fill(be->ifact + kept, be->ifact + kKitHandleWords, int64_t{0});
    }
    if (be->factLen < needReal) {
        // The analysis ended whatever factor fact held: a new block, with
        // nothing copied over from the old one.
        be->factLen = needReal + needReal / 4;
        freeDoubleArray(&be->fact);
        allocDoubleArrayUnzeroed(ctx, &be->fact, be->factLen);
    }
}

void loadLinsysPattern(QX_context* ctx, QxLinsysBackend* be, int32_t dim, int64_t nnz, const int32_t* rows,
                       const int32_t* cols, int64_t* diagPos, int32_t diagRows) {
    if (dim <= 0) return;
    const LinsysOps& ops = linsysOpsOf(*be);
    const bool wide = ops.index == LinsysIndex::kRows64;
    if (be->rowCount == nullptr || be->rowStart == nullptr ||
        (nnz > 0 && (wide ? be->colIndex64 == nullptr : be->colIndex == nullptr))) {
        logPrintf(ctx, "ERROR: Internal error: the linear-system arrays are not allocated.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    int32_t* const rowCount = be->rowCount;
    int64_t* const rowStart = be->rowStart;
    std::fill(rowCount, rowCount + dim, 0);
    const uint32_t udim = static_cast<uint32_t>(dim);
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = rows[k];
        const int32_t c = cols[k];
        // 1 <= r <= c <= dim in two unsigned tests: r - 1 below c holds
        // 1 <= r <= c (a negative value wraps above any valid one), and a c
        // within dim bounds r too.
        const uint32_t rowLess = static_cast<uint32_t>(r) - 1u, col = static_cast<uint32_t>(c);
        if (rowLess >= col || col > udim) badPattern(ctx, k, r, c);
        ++rowCount[r - 1];
    }
    // The ends of the rows (one past their last entries, 1-based); the
    // placement below moves each down to its row's start.
    int64_t end = 1;
    for (int32_t i = 0; i < dim; ++i) rowStart[i] = end += rowCount[i];
    rowStart[dim] = end;
    // The index width and the row array are decided once, outside the loop.
    int32_t* const rowIndex = ops.indexPairs ? be->rowIndex : nullptr;
    if (wide)
        fillRows(rowStart, nnz, rows, cols, be->colIndex64, rowIndex);
    else
        fillRows(rowStart, nnz, rows, cols, be->colIndex, rowIndex);
    // Diagonal positions, in storage order (before PARDISO's sorting), and
    // whether every row starts with its diagonal.
    be->diagonalLeads = (wide ? placeDiagonals(be->rowStart, be->colIndex64, dim, diagPos, diagRows)
                              : placeDiagonals(be->rowStart, be->colIndex, dim, diagPos, diagRows))
                            ? 1
                            : 0;
    if (wide && be->pardisoPerm != nullptr) buildPardisoOrder(be, dim);
    if (ops.columnPointers) refreshColumnPointers(ctx, be, dim);
}

void finishLinsysValues(QX_context* ctx, QxLinsysBackend* be, int32_t dim, double* values) {
    if (dim <= 0) return;
    const LinsysOps& ops = linsysOpsOf(*be);
    if (ops.index == LinsysIndex::kRows64 && be->pardisoPerm != nullptr) {
        std::vector<double> scratch;
        for (int32_t r = 0; r < dim; ++r) {
            const int64_t p0 = be->rowStart[r] - 1;
            const int64_t k = be->rowCount[r];
            const int64_t* perm = be->pardisoPerm + p0;
            bool identity = true;
            for (int64_t j = 0; j < k && identity; ++j) identity = perm[j] == j;
            if (identity) continue;
            scratch.assign(values + p0, values + p0 + k);
            for (int64_t j = 0; j < k; ++j) values[p0 + j] = scratch[static_cast<size_t>(perm[j])];
        }
    }
    if (ops.columnPointers) refreshColumnPointers(ctx, be, dim);
}

bool linsysWideIndex(const QxLinsysBackend& be) { return linsysOpsOf(be).index == LinsysIndex::kRows64; }

namespace {

// Row r's own entry accumulates in a register, in the order the loop over
// the stored entries gives, so the sums come out as when added in place.
// The mirrored product goes to out[c] for the diagonal entries too: out[r]
// is overwritten by the row's sum after the loop, so no test per entry.
// A row's entries start where the row before them ended. A row that
// starts with its diagonal entry (as the barrier's rows do) takes that one
// without the mirrored product, the one store the row's sum overwrites;
// with diagLeads every row does, and the row's first entry is taken so
// without a look at its column.
template <bool diagLeads, typename Index>
inline double symmetricRow(const int64_t* rowStart, const Index* colIndex, const double* values, const double* z,
                           double* out, int32_t r, int64_t& p) {
    // p and the row's end count from 1 as rowStart does (entry p lies at
    // p - 1), so the end is read as it is stored.
    const double zr = z[r];
    double acc = out[r];
    const int64_t end = rowStart[r + 1];
    if (diagLeads || (p < end && colIndex[p - 1] == r + 1)) {
        acc += values[p - 1] * zr;
        ++p;
    }
    for (; p < end; ++p) {
        const int64_t c = static_cast<int64_t>(colIndex[p - 1]) - 1;
        acc += values[p - 1] * z[c];
        out[c] += values[p - 1] * zr;
    }
    return acc;
}

template <typename Index>
void symmetricRows(const int64_t* rowStart, const Index* colIndex, int32_t n, const double* values, const double* z,
                   double* out) {
    int64_t p = n > 0 ? rowStart[0] : 0;
    for (int32_t r = 0; r < n; ++r) out[r] = symmetricRow<false>(rowStart, colIndex, values, z, out, r, p);
}

// The rows of symmetricRows, each row's entry turned into its residual
// b - (A z) as soon as it is complete (the rows after it touch only the
// columns past it), and the 2-norm of the residuals summed as norm2Of sums
// them: four partial sums by row index modulo 4, added pairwise.
template <bool diagLeads, typename Index>
double symmetricResidualRows(const int64_t* rowStart, const Index* colIndex, int32_t n, const double* values,
                             const double* z, const double* b, double* out) {
    if (n <= 0) return 0.0;
    int64_t p = rowStart[0];
    // norm2Of takes the rows once each, in increasing order, as the running
    // position p needs.
    return norm2Of(n, [&](int32_t r) {
        const double res = b[r] - symmetricRow<diagLeads>(rowStart, colIndex, values, z, out, r, p);
        out[r] = res;
        return res;
    });
}

template <typename Index>
double symmetricResidualOf(const QxLinsysBackend& be, const Index* colIndex, int32_t n, const double* values,
                           const double* z, const double* b, double* out) {
    if (be.diagonalLeads) return symmetricResidualRows<true>(be.rowStart, colIndex, n, values, z, b, out);
    return symmetricResidualRows<false>(be.rowStart, colIndex, n, values, z, b, out);
}

}  // namespace

void symmetricProduct(const QxLinsysBackend& be, int32_t n, const double* values, const double* z, double* out) {
    std::fill(out, out + n, 0.0);
    if (linsysWideIndex(be))
        symmetricRows(be.rowStart, be.colIndex64, n, values, z, out);
    else
        symmetricRows(be.rowStart, be.colIndex, n, values, z, out);
}

double symmetricResidualNorm2Cleared(const QxLinsysBackend& be, int32_t n, const double* values, const double* z,
                                     const double* b, double* out) {
    if (linsysWideIndex(be)) return symmetricResidualOf(be, be.colIndex64, n, values, z, b, out);
    return symmetricResidualOf(be, be.colIndex, n, values, z, b, out);
}

}  // namespace quarix
