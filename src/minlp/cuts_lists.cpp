// Cut lists and row sets, and the hand-over of a separator's cuts to a node
// pool or to the linear-row store.
#include <cfloat>

#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

// Overwrites the fields without freeing anything, so call it only on a list that owns no arrays;
// one that does goes through CUTSfreeCutList.
void CUTSinitCutList(MINLPcutList* list) { *list = MINLPcutList{}; }

// Cut i occupies length[i] entries of colIndex and coef from start[i] on. start has no closing
// entry, so the end of a cut comes from length. The variable bounds are per column (n), not per
// cut.
void CUTSallocCutList(QX_context* ctx, MINLPcutList* list, int32_t count, int32_t nonzeros, int32_t n) {
    list->count = count;
    list->nonzeros = nonzeros;
    allocIntArray(ctx, &list->length, count);
    allocIntArray(ctx, &list->start, count);
    allocIntArray(ctx, &list->colIndex, nonzeros);
    allocDoubleArray(ctx, &list->coef, nonzeros);
    allocDoubleArray(ctx, &list->rhs, count);
    allocCharArray(ctx, &list->sense, count);
    allocDoubleArray(ctx, &list->varLoBnds, n);
    allocDoubleArray(ctx, &list->varUpBnds, n);
}

void CUTSfreeCutList(MINLPcutList* list) {
    freeIntArray(&list->length);
    freeIntArray(&list->start);
    freeIntArray(&list->colIndex);
    freeDoubleArray(&list->coef);
    freeDoubleArray(&list->rhs);
    freeCharArray(&list->sense);
    freeDoubleArray(&list->varLoBnds);
    freeDoubleArray(&list->varUpBnds);
    // With the counts at 0, a loop over the freed list finds no cuts.
    list->count = 0;
    list->nonzeros = 0;
}

void CUTSfreeRows(MINLPcutRows* rows) {
    // The row arrays must go before the pointer tables that lead to them. The null test covers a
    // set whose count is set but whose table was never made.
    for (int32_t r = 0; rows->columns != nullptr && r < rows->count; ++r) freeIntArray(&rows->columns[r]);
    for (int32_t r = 0; rows->coefs != nullptr && r < rows->count; ++r) freeDoubleArray(&rows->coefs[r]);
    // freePtrArray works on this local copy, so rows->columns and rows->coefs keep their old
    // values until the reset at the end.
    void** slot = reinterpret_cast<void**>(rows->columns);
    freePtrArray(&slot);
    slot = reinterpret_cast<void**>(rows->coefs);
    freePtrArray(&slot);
    freeIntArray(&rows->length);
    freeDoubleArray(&rows->loBnds);
    freeDoubleArray(&rows->upBnds);
    freeDoubleArray(&rows->extraA);
    freeDoubleArray(&rows->extraB);
    *rows = MINLPcutRows{};
}

// Reads each cut as a x <= rhs, without looking at sense, and offers only those that x violates.
void CUTSaddListToPool(QX_context* ctx, QX_context* node, MINLPcutPool* pool, int32_t family,
                       const MINLPcutList* list, const double* x) {
    (void)node;
    MINLPcutStats* record = CUTSstatsOf(ctx, family);
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t* cols = list->colIndex + list->start[i];
        const double* a = list->coef + list->start[i];
        double ax = 0.0;
        for (int32_t k = 0; k < list->length[i]; ++k) ax += a[k] * x[cols[k]];
        // With rhs 4, a x = 4.0005 gives -0.0005 and the cut is dropped, while a x = 4.01 gives
        // -0.01 and it goes on.
        if (!(list->rhs[i] - ax < -kCutsMinViolation)) continue;  // also NaN
        // Counted before a slot is reserved, so nodeCuts covers violated cuts whether or not the
        // pool takes them.
        if (record != nullptr) __atomic_fetch_add(&record->nodeCuts, 1, __ATOMIC_RELAXED);
        int32_t index = -1;
        if (poolReserveCut(pool, &index) != 0) continue;
        poolSetScope(pool, index, kPoolScopeLocal);
        poolSetFamily(pool, index, family);
        poolAddRow(pool, list->length[i], index, cols, a, -DBL_MAX, list->rhs[i]);
    }
}

// Stores one cut as an entry of its own. A row that is empty or has only zero coefficients returns
// before an entry is made.
void CUTSaddRowToLinCons(QX_context* ctx, MINLPlinCons* store, int32_t family, int32_t length, int32_t blockRow,
                         const int32_t* columns, double rhs, const double* coefs) {
    bool nonzero = false;
    for (int32_t k = 0; k < length && !nonzero; ++k) nonzero = coefs[k] != 0.0;
    if (!nonzero) return;
    // The destructor releases the index array on leaving the function, also when a later call
    // throws.
    struct Rows {
        int32_t* data = nullptr;
        ~Rows() { freeIntArray(&data); }
    } rowIdx;
    allocIntArray(ctx, &rowIdx.data, length);  // zero-filled
    // The row goes over as triplets, so each coefficient needs its own row index, here the same
    // one throughout.
    for (int32_t k = 0; k < length; ++k) rowIdx.data[k] = blockRow;
    const int32_t e = LINCONSnewEntry(store, family, length);
    const double lo = -DBL_MAX;
    LINCONSaddRows(1, &lo, &rhs, length, rowIdx.data, columns, coefs, store);
    LINCONShashEntry(store, LINCONSgetEntry(store, e), length, columns, coefs);
}

// Unlike the pool path this takes no point and tests no violation: each cut with a nonzero
// coefficient is stored, in row 0 of its own entry.
void CUTSaddListToLinCons(QX_context* ctx, MINLPlinCons* store, int32_t family, const MINLPcutList* list) {
    for (int32_t i = 0; i < list->count; ++i)
        CUTSaddRowToLinCons(ctx, store, family, list->length[i], 0, list->colIndex + list->start[i], list->rhs[i],
                            list->coef + list->start[i]);
}

}  // namespace quarix
