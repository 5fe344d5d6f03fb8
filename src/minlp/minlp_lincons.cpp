// The store of derived linear rows: creation, appends, row entries and their
// hash keys. The arrays grow to their exact size at each append, which suits
// the few hundred rows of a root derivation; the entry table grows in steps.
#include <algorithm>
#include <climits>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_row_key.h"

namespace quarix {

namespace {

// Rows are held as row, column and value triplets in parallel arrays, beside a table of entries
// saying where a row's data starts. LINCONSnewEntry takes the current totals as that start, so an
// entry describes the row appended after it and must be created before that LINCONSaddRows call.
// Entries link back by index, because the table can move when it grows. The copy functions then
// place the rows into larger arrays at the caller's offsets.
constexpr int32_t kEntryStep = 100;

// A count that no longer fits the store's 32-bit fields can never be
// stored: it ends like a failed allocation, never as a wrapped count.
int64_t checkedCount(QX_context* ctx, int64_t count, int64_t limit) {
    if (count < 0 || count > limit) reportOutOfMemory(ctx);
    return count;
}

void growEntryTable(MINLPlinCons* s, int64_t capacity) {
    // Read the index before the resize: afterwards the old pointer may refer to a block that is
    // gone.
    const int32_t last = s->lastEntry != nullptr ? s->lastEntry->index : -1;
    void* raw = s->entryTable;
    allocBytes(s->context, &raw, checkedCount(s->context, capacity, INT32_MAX) * int64_t(sizeof(LINCONSentry)));
    s->entryTable = static_cast<LINCONSentry*>(raw);
    s->capacity = static_cast<int32_t>(capacity);
    // The table may have moved: the last entry is the same one.
    s->lastEntry = last >= 0 ? s->entryTable + last : nullptr;
}

}  // namespace

MINLPlinCons* LINCONScreate(int32_t variables, int32_t constraints, QX_context* ctx) {
    void* raw = nullptr;
    // Row and nonzero counts, array pointers and lastEntry are not assigned below, so this relies
    // on the allocator returning a zeroed block.
    allocBytes(ctx, &raw, sizeof(MINLPlinCons));
    MINLPlinCons* s = static_cast<MINLPlinCons*>(raw);
    s->context = ctx;
    s->variables = variables;
    s->constraints = constraints;
    s->growthStep = kEntryStep;
    try {
        growEntryTable(s, kEntryStep);
    } catch (...) {
        LINCONSfree(s);
        throw;
    }
    return s;
}

void LINCONSfree(MINLPlinCons* store) {
    if (store == nullptr) return;
    freeDoubleArray(&store->rowLoBnds);
    freeDoubleArray(&store->rowUpBnds);
    freeIntArray(&store->rowIndex);
    freeIntArray(&store->colIndex);
    freeDoubleArray(&store->values);
    void* table = store->entryTable;
    freeBytes(&table);
    // The record goes last, since the arrays are reached through it.
    void* raw = store;
    freeBytes(&raw);
}

void LINCONSaddRows(int32_t r, const double* lo, const double* up, int64_t nz, const int32_t* rowIdx,
                    const int32_t* colIdx, const double* values, MINLPlinCons* store) {
    QX_context* ctx = store->context;
    if (r < 0 || nz < 0) reportOutOfMemory(ctx);
    // The sum is formed in 64 bits before the test: 2147483647 stored rows plus 1 gives 2147483648
    // and is reported, where a 32-bit sum would overflow.
    const int64_t rows = checkedCount(ctx, int64_t(store->rows) + r, INT32_MAX);
    // The limit keeps the byte size of the values array within 64 bits.
    const int64_t nonzeros = checkedCount(ctx, store->nonzeros + nz, INT64_MAX / int64_t(sizeof(double)));
    allocDoubleArray(ctx, &store->rowLoBnds, rows);
    allocDoubleArray(ctx, &store->rowUpBnds, rows);
    allocIntArray(ctx, &store->rowIndex, nonzeros);
    allocIntArray(ctx, &store->colIndex, nonzeros);
    allocDoubleArray(ctx, &store->values, nonzeros);
    std::copy(lo, lo + r, store->rowLoBnds + store->rows);
    std::copy(up, up + r, store->rowUpBnds + store->rows);
    // Callers number the rows of a batch from 0. With 5 rows stored, batch row 1 becomes row 6, so
    // this must run before store->rows advances.
    for (int64_t k = 0; k < nz; ++k) store->rowIndex[store->nonzeros + k] = rowIdx[k] + store->rows;
    std::copy(colIdx, colIdx + nz, store->colIndex + store->nonzeros);
    std::copy(values, values + nz, store->values + store->nonzeros);
    store->rows = static_cast<int32_t>(rows);
    store->nonzeros = nonzeros;
}

int32_t LINCONSnewEntry(MINLPlinCons* store, int32_t family, int32_t length) {
    // The entry's start fields are 32-bit: a store beyond that cannot
    // describe its row.
    checkedCount(store->context, store->nonzeros, INT32_MAX);
    // Growth starts one slot early: with capacity 100, the entry with index 99 first enlarges the
    // table to 200.
    if (store->entries >= store->capacity - 1)
        growEntryTable(store, int64_t(store->capacity) + store->growthStep);
    const int32_t i = store->entries;
    LINCONSentry& e = store->entryTable[i];
    e.row = store->rows;
    e.rowStart = e.colStart = e.valStart = static_cast<int32_t>(store->nonzeros);
    e.length = length;
    e.family = family;
    e.removed = 0;
    // An all-ones key stands until LINCONShashEntry computes the real one.
    e.hashKey = ~static_cast<uint64_t>(0);
    e.previous = store->lastEntry != nullptr ? store->lastEntry->index : -1;
    e.index = i;
    store->lastEntry = &e;
    ++store->entries;
    return i;
}

// The key comes from the arrays passed in, not from the store, so it can be set before the row
// itself is appended.
void LINCONShashEntry(MINLPlinCons* store, LINCONSentry* entry, int32_t length, const int32_t* colIdx,
                      const double* values) {
    entry->hashKey = minlpRowKey(length, colIdx, values);
}

int32_t LINCONSgetNumRows(const MINLPlinCons* store) { return store->rows; }
int64_t LINCONSgetNumNonzeros(const MINLPlinCons* store) { return store->nonzeros; }
int32_t LINCONSgetNumEntries(const MINLPlinCons* store) { return store->entries; }
// The array pointers returned here and below are null before the first append, and a later
// LINCONSaddRows may move the arrays.
const double* LINCONSgetRowLoBnds(const MINLPlinCons* store) { return store->rowLoBnds; }
const double* LINCONSgetRowUpBnds(const MINLPlinCons* store) { return store->rowUpBnds; }
const int32_t* LINCONSgetColIndices(const MINLPlinCons* store) { return store->colIndex; }
const double* LINCONSgetValues(const MINLPlinCons* store) { return store->values; }
// The index must lie in 0 to entries - 1. The pointer holds only until the next LINCONSnewEntry,
// which may move the table; keep the index for longer use.
LINCONSentry* LINCONSgetEntry(const MINLPlinCons* store, int32_t i) { return store->entryTable + i; }
LINCONSentry* LINCONSgetLastEntry(const MINLPlinCons* store) { return store->lastEntry; }

int64_t LINCONSentryRow(const LINCONSentry* entry) { return entry->row; }
int32_t LINCONSentryColStart(const LINCONSentry* entry) { return entry->colStart; }
int32_t LINCONSentryValStart(const LINCONSentry* entry) { return entry->valStart; }
int32_t LINCONSentryLength(const LINCONSentry* entry) { return entry->length; }
int32_t LINCONSentryPrev(const LINCONSentry* entry) { return entry->previous; }
uint64_t LINCONSentryHashKey(const LINCONSentry* entry) { return entry->hashKey; }

// Offsets shift both positions and row numbers: with rowOffset 10 and nzOffset 40, a first nonzero
// in stored row 2 lands at position 40 with row 12. Column numbers stay unchanged.
void LINCONScopyRows(const MINLPlinCons* store, int32_t rowOffset, int64_t nzOffset, int32_t* linearMarks,
                     double* lo, double* up, int32_t* rowIdx, int32_t* colIdx) {
    for (int32_t i = 0; i < store->rows; ++i) {
        linearMarks[rowOffset + i] = 1;
        lo[rowOffset + i] = store->rowLoBnds[i];
        up[rowOffset + i] = store->rowUpBnds[i];
    }
    for (int64_t k = 0; k < store->nonzeros; ++k) {
        rowIdx[nzOffset + k] = store->rowIndex[k] + rowOffset;
        colIdx[nzOffset + k] = store->colIndex[k];
    }
}

// Pass the same nzOffset as to LINCONScopyRows, so that each value lines up with its row and
// column index.
void LINCONScopyValues(const MINLPlinCons* store, int64_t nzOffset, double* values) {
    std::copy(store->values, store->values + store->nonzeros, values + nzOffset);
}

}  // namespace quarix
