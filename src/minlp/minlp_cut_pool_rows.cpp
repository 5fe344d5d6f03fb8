// Writing cuts into reserved pool slots, their scope, family and bounds, the
// readers, and the copy of a cut into a subproblem's linear rows.
#include <algorithm>
#include <climits>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_row_key.h"

namespace quarix {

namespace {

// Room for `needed` entries in the column and coefficient arrays, at least
// doubling; positions are 32-bit (the row starts), so more can never be
// stored and ends like a failed allocation.
void ensureEntryRoom(MINLPcutPool* p, int64_t needed) {
    if (needed <= p->entryRoom) return;
    if (needed > INT32_MAX) reportOutOfMemory(p->context);
    // With room for 4800 and 4810 needed, doubling gives 9600; the cap keeps the room within
    // 32-bit positions.
    const int64_t room = std::min<int64_t>(INT32_MAX, std::max(needed, 2 * p->entryRoom));
    allocIntArray(p->context, &p->colIndex, room);
    allocDoubleArray(p->context, &p->coef, room);
    // Raised only after both arrays have grown, so a failure between them never records room that
    // coef lacks.
    p->entryRoom = room;
}

}  // namespace

// Appends the row at nextPosition and writes both its start and its end, so reserved slots have to
// be filled in index order. With nextPosition 12 and length 3, rowStart[index] becomes 12 and
// rowStart[index + 1] becomes 15. A negative length changes nothing.
int32_t poolAddRow(MINLPcutPool* pool, int32_t length, int32_t index, const int32_t* columns,
                   const double* coefficients, double lower, double upper) {
    if (length < 0) return -1;
    const int64_t begin = pool->nextPosition, end = begin + length;
    // The end is 64-bit, so a total past INT32_MAX is caught here, before the casts. The call may
    // also replace both entry arrays, so it has to precede the copies.
    ensureEntryRoom(pool, end);
    pool->rowStart[index] = static_cast<int32_t>(begin);
    pool->rowStart[index + 1] = static_cast<int32_t>(end);
    pool->loBnd[index] = lower;
    pool->upBnd[index] = upper;
    std::copy(columns, columns + length, pool->colIndex + begin);
    std::copy(coefficients, coefficients + length, pool->coef + begin);
    // Replaces the placeholder from poolReserveCut. rehash files the cut under this key, so a key
    // given to poolNewHashedCut has to equal it.
    pool->hashKey[index] = minlpRowKey(length, columns, coefficients);
    pool->nonzeros += length;
    pool->nextPosition = static_cast<int32_t>(end);
    return 0;
}

// The counters only go up, so the scope is to be set once per cut. An unknown scope is stored and
// logged but not counted.
void poolSetScope(MINLPcutPool* pool, int32_t index, int32_t scope) {
    pool->scope[index] = scope;
    if (scope == kPoolScopeLocal)
        ++pool->localCuts;
    else if (scope == kPoolScopeGlobal)
        ++pool->globalCuts;
    else
        logPrintf(pool->context, "ERROR: scope %d of cut %d is unknown.\n", scope, index);
}

void poolSetFamily(MINLPcutPool* pool, int32_t index, int32_t family) { pool->family[index] = family; }

void poolSetUpBnd(MINLPcutPool* pool, int32_t index, double value) { pool->upBnd[index] = value; }

int32_t poolGetNumCuts(const MINLPcutPool* pool) { return pool != nullptr ? pool->count : 0; }
int32_t poolGetNumLocalCuts(const MINLPcutPool* pool) { return pool != nullptr ? pool->localCuts : 0; }
int32_t poolGetNumGlobalCuts(const MINLPcutPool* pool) { return pool != nullptr ? pool->globalCuts : 0; }
int32_t poolGetScope(const MINLPcutPool* pool, int32_t index) { return pool->scope[index]; }
uint64_t poolGetHashKey(const MINLPcutPool* pool, int32_t index) { return pool->hashKey[index]; }
double poolGetLoBnd(const MINLPcutPool* pool, int32_t index) { return pool->loBnd[index]; }
double poolGetUpBnd(const MINLPcutPool* pool, int32_t index) { return pool->upBnd[index]; }
QX_context* poolGetContext(const MINLPcutPool* pool) { return pool != nullptr ? pool->context : nullptr; }
// The array readers hand out the pool's own storage, which poolReserveCut and poolAddRow may
// reallocate, so fetch the pointers again after adding cuts.
int32_t* poolGetColIndices(const MINLPcutPool* pool) { return pool != nullptr ? pool->colIndex : nullptr; }
int32_t* poolGetRowStarts(const MINLPcutPool* pool) { return pool != nullptr ? pool->rowStart : nullptr; }
double* poolGetCoefs(const MINLPcutPool* pool) { return pool != nullptr ? pool->coef : nullptr; }
double* poolGetLoBnds(const MINLPcutPool* pool) { return pool != nullptr ? pool->loBnd : nullptr; }
double* poolGetUpBnds(const MINLPcutPool* pool) { return pool != nullptr ? pool->upBnd : nullptr; }
int32_t* poolGetFamilies(const MINLPcutPool* pool) { return pool != nullptr ? pool->family : nullptr; }
int32_t* poolGetOrder(const MINLPcutPool* pool) { return pool != nullptr ? pool->order : nullptr; }

// Copies the bounds and the sparsity pattern; the coefficients follow through poolCopyCoefs. A row
// at pool positions 12 to 14 with nzPosition 40 fills entries 40 to 42.
void poolCopyRow(const MINLPcutPool* pool, int32_t index, int32_t rowNumber, int32_t rowPosition,
                 int64_t nzPosition, int32_t* linearMarks, double* lo, double* up, int32_t* rowIdx,
                 int32_t* colIdx) {
    linearMarks[rowPosition] = 1;
    lo[rowPosition] = pool->loBnd[index];
    up[rowPosition] = pool->upBnd[index];
    const int32_t begin = pool->rowStart[index], end = pool->rowStart[index + 1];
    for (int32_t k = begin; k < end; ++k) {
        rowIdx[nzPosition + (k - begin)] = rowNumber;
        colIdx[nzPosition + (k - begin)] = pool->colIndex[k];
    }
}

// Needs the same nzPosition as poolCopyRow got for this cut, so that each value stands beside its
// row and column index.
void poolCopyCoefs(const MINLPcutPool* pool, int32_t index, int64_t nzPosition, double* values) {
    const int32_t begin = pool->rowStart[index], end = pool->rowStart[index + 1];
    std::copy(pool->coef + begin, pool->coef + end, values + nzPosition);
}

}  // namespace quarix
