// The presolve record and its postsolve stack.
#include <algorithm>
#include <cstdlib>

#include "api/model.h"
#include "context/context.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"

namespace quarix {

namespace {

// Allocates, grows and frees the memory in which a presolve notes its reductions so that they can
// be undone later. newPresolveData sizes the rules' record arrays from the problem's counts and
// adds one stack; a rule fills the next record of its array and passes the record's address to
// postsolvePush. Because stack entries point into those arrays, the arrays get their full room at
// the start and are not resized here. Once the rules are done, releaseUnusedRuleArrays drops the
// arrays whose counters are still zero, and freePresolveRules releases the rest.
constexpr int32_t kStackBlock = 1000;

// Grows the entry array to capacity + extra. The new slots are empty: an
// entry is allocated by its first push, so a presolve that removes little
// allocates little.
bool growStack(QxPostsolveStack* s, int32_t extra) {
    const int32_t cap = s->capacity + extra;
    auto** entries = static_cast<QxPostsolveEntry**>(std::realloc(s->entries, sizeof(void*) * (cap > 0 ? cap : 1)));
    // A failed realloc leaves the old block and s->entries valid, so the stack can still be read
    // and freed with its old capacity.
    if (entries == nullptr) return false;
    s->entries = entries;
    // s->capacity is still the old value here and so names the first new slot. freeStack frees
    // slots up to capacity and postsolvePush tests them for null, so none may hold leftover bytes.
    std::fill(entries + s->capacity, entries + cap, nullptr);
    s->capacity = cap;
    return true;
}

// Room for count records of a rule. The rules append whole records and
// read only those they appended, so the room is not zero-filled.
template <typename T>
T* recordRoom(int64_t count) {
    // A count of 0 still asks for one element, because malloc(0) may return null and the callers
    // take null as out of memory.
    return static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
}

void freeStack(QxPostsolveStack* s) {
    if (s == nullptr) return;
    // Runs to capacity and not to top, so an entry kept in a slot above top is freed too; free
    // accepts the null slots.
    for (int32_t i = 0; i < s->capacity; ++i) std::free(s->entries[i]);
    std::free(s->entries);
    std::free(s);
}

}  // namespace

QxPresolveRecord* newPresolveData(QX_context* ctx) {
    const int32_t n = ctx->prob.numVars, m = ctx->prob.numCons;
    // Zeroed memory makes the pointers null and the counters 0, so freePresolveRules can take a
    // half-built record at the failure exits below.
    auto* rec = static_cast<QxPresolveRecord*>(std::calloc(1, sizeof(QxPresolveRecord)));
    if (rec == nullptr) reportOutOfMemory(ctx);
    // 0 is a valid index, so -1 stands for no error.
    rec->errorIndex = -1;
    rec->fixedVarRecs = recordRoom<QxFixedVarRecord>(n);
    rec->singletonRowRecs = recordRoom<QxSingletonRowRecord>(m);
    rec->forcingRowRecs = recordRoom<QxForcingRowRecord>(m);
    // The objective coefficients are the gradient's when there is one (copied
    // at the end), else zero.
    const double* grad = ctx->prob.objGradValues;
    rec->objCoefs =
        grad != nullptr ? recordRoom<double>(n) : static_cast<double*>(std::calloc(n > 0 ? n : 1, sizeof(double)));
    rec->postsolveStack = static_cast<QxPostsolveStack*>(std::calloc(1, sizeof(QxPostsolveStack)));
    if (rec->fixedVarRecs == nullptr || rec->objCoefs == nullptr || rec->singletonRowRecs == nullptr || rec->forcingRowRecs == nullptr || rec->postsolveStack == nullptr) {
        freePresolveRules(ctx, rec);
        reportOutOfMemory(ctx);
    }
    QxPostsolveStack* s = rec->postsolveStack;
    s->ctx = ctx;
    // The stack is empty at -1; a push writes to top + 1.
    s->top = -1;
    // Summed in 64 bits before the cap. With n = 30 and m = 20 the stack starts with 100 slots;
    // with n = 4000 and m = 1000 it starts with 1000 and grows in blocks of 1000.
    const int64_t want = 2 * (static_cast<int64_t>(n) + m);
    if (!growStack(s, static_cast<int32_t>(want < kStackBlock ? want : kStackBlock))) {
        freePresolveRules(ctx, rec);
        reportOutOfMemory(ctx);
    }
    // ---- Later reductions' record arrays ----
    const int tighten = resolvedPresolveTighten(ctx);
    rec->doubletonRecs = recordRoom<QxDoubletonRecord>(m);
    rec->singletonColRecs = recordRoom<QxSingletonColRecord>(n);
    rec->impliedCompRecs = recordRoom<QxImpliedCompRecord>(m);
    // The flags must start at zero: the marking functions write only ones, and the
    // singleton-variable pass drops a bound only while its flag is zero.
    rec->loBndNeeded = static_cast<int32_t*>(std::calloc(n > 0 ? n : 1, sizeof(int32_t)));
    rec->upBndNeeded = static_cast<int32_t*>(std::calloc(n > 0 ? n : 1, sizeof(int32_t)));
    const int32_t pairs = ctx->eval.numCompCons;
    rec->compRemoved = static_cast<int32_t*>(std::calloc(pairs > 0 ? pairs : 1, sizeof(int32_t)));
    bool ok = rec->doubletonRecs && rec->singletonColRecs && rec->impliedCompRecs && rec->loBndNeeded &&
              rec->upBndNeeded && rec->compRemoved;
    if (tighten == 1 || tighten == 3) {
        // Room for two records per variable; the widening keeps 2 * n from overflowing int32_t.
        rec->boundChangeRecs = recordRoom<QxBoundChangeRecord>(2 * static_cast<int64_t>(n));
        ok = ok && rec->boundChangeRecs != nullptr;
    }
    if (tighten == 2 || tighten == 3) {
        // Each entry of a one-sided row changes at most once; a problem loaded
        // without linear structure still has its Jacobian entries.
        int64_t terms = ctx->prob.jacNnz;
        const QX_linStruct* lin = ctx->model != nullptr ? ctx->model->linStruct : nullptr;
        // The smaller positive count wins: 500 Jacobian entries with 120 linear ones give room for
        // 120 records, while a linear count of 0 leaves 500.
        if (lin != nullptr && lin->conNnz > 0 && lin->conNnz < terms) terms = lin->conNnz;
        rec->coefCapacity = static_cast<int32_t>(terms);
        rec->coefRecs = recordRoom<QxCoefRecord>(terms);
        ok = ok && rec->coefRecs != nullptr;
    }
    if (!ok) {
        freePresolveRules(ctx, rec);
        reportOutOfMemory(ctx);
    }
    if (grad != nullptr)
        for (int32_t j = 0; j < n; ++j) rec->objCoefs[j] = grad[j];
    return rec;
}

void freePresolveRules(QX_context* ctx, QxPresolveRecord* record) {
    if (record == nullptr) return;
    // This frees the entries but not their data pointers, which lead into the record arrays freed
    // below.
    freeStack(record->postsolveStack);
    std::free(record->fixedVarRecs);
    std::free(record->singletonRowRecs);
    std::free(record->forcingRowRecs);
    std::free(record->objCoefs);
    // Needs the record's numSingletonCols to find the entry lists, so it must run before the
    // record itself is freed.
    freeSingletonColRecs(record, record->singletonColRecs);
    std::free(record->doubletonRecs);
    std::free(record->boundChangeRecs);
    std::free(record->coefRecs);
    std::free(record->impliedCompRecs);
    std::free(record->loBndNeeded);
    std::free(record->upBndNeeded);
    std::free(record->compRemoved);
    std::free(record->rowStarts);
    std::free(record->rowEntries);
    // The context may point to another record, or to none while this one is being built, so its
    // pointer is cleared only on a match.
    if (ctx->pre.record == record) ctx->pre.record = nullptr;
    std::free(record);
}

// Returns 0, or -1 when memory runs out. top moves only at the end, so a failed push leaves the
// stack as it was and the rules then do not advance their record counter.
int postsolvePush(QxPostsolveStack* stack, int32_t kind, int32_t seq, void* data) {
    if (stack->top + 1 >= stack->capacity && !growStack(stack, kStackBlock)) return -1;
    if (stack->top + 1 >= stack->capacity) return -1;
    QxPostsolveEntry*& slot = stack->entries[stack->top + 1];
    // An entry already in the slot is reused and overwritten.
    if (slot == nullptr) slot = static_cast<QxPostsolveEntry*>(std::malloc(sizeof(QxPostsolveEntry)));
    if (slot == nullptr) return -1;
    QxPostsolveEntry* e = slot;
    e->position = stack->top + 1;
    e->kind = kind;
    e->seq = seq;
    e->data = data;
    ++stack->top;
    return 0;
}

// A zero counter means that no record of the rule was pushed, so no stack entry points into the
// freed array. The pointers are set to null because freePresolveRules frees them again and other
// functions test them before use.
void releaseUnusedRuleArrays(QxPresolveRecord* record) {
    if (record == nullptr) return;
    if (record->numFixedVars == 0) {
        std::free(record->fixedVarRecs);
        record->fixedVarRecs = nullptr;
    }
    if (record->numSingletonRows == 0) {
        std::free(record->singletonRowRecs);
        record->singletonRowRecs = nullptr;
    }
    if (record->numForcingRows == 0) {
        std::free(record->forcingRowRecs);
        record->forcingRowRecs = nullptr;
    }
    if (record->numDoubletons == 0) {
        std::free(record->doubletonRecs);
        record->doubletonRecs = nullptr;
    }
    if (record->numSingletonCols == 0) {
        freeSingletonColRecs(record, record->singletonColRecs);
        record->singletonColRecs = nullptr;
    }
    if (record->numBoundChanges == 0) {
        std::free(record->boundChangeRecs);
        record->boundChangeRecs = nullptr;
    }
    if (record->numTightenedCoefs == 0) {
        std::free(record->coefRecs);
        record->coefRecs = nullptr;
    }
    if (record->numImpliedComp == 0) {
        std::free(record->impliedCompRecs);
        record->impliedCompRecs = nullptr;
    }
}

// ---- Marks shared by the rules ------------------------------------------------

void markL2normVariables(QX_context* ctx, int32_t* marks) {
    const QX_model* model = ctx->model;
    if (model == nullptr || marks == nullptr) return;
    const int32_t n = ctx->prob.numVars;
    for (int32_t r = 0; r < model->numL2norms; ++r) {
        const QX_l2normStruct* rec = model->l2norms[r];
        if (rec == nullptr) continue;
        // Only ones are written, so the caller must clear marks first; indices outside [0, n) are
        // passed over.
        for (int64_t k = 0; k < rec->nnz; ++k) {
            const int32_t v = rec->indexVars[k];
            if (v >= 0 && v < n) marks[v] = 1;
        }
    }
}

// Flags the bounds that an implied bound of var rests on: side 1 stands for the lower bound and 2
// for the upper. cols is indexed directly by starts, and the flags written are those in ctx->pre,
// unlike the overload that takes a record.
int markUsedBounds(QX_context* ctx, int32_t row, int32_t var, const int32_t* cols, const int64_t* starts,
                   const int32_t* side) {
    QxPresolveFields& pre = ctx->pre;
    for (int64_t k = starts[row]; k < starts[row + 1]; ++k) {
        const int32_t v = cols[k];
        if (v == var) continue;
        if (side[v] == 1 && pre.loBndNeeded != nullptr) pre.loBndNeeded[v] = 1;
        else if (side[v] == 2 && pre.upBndNeeded != nullptr) pre.upBndNeeded[v] = 1;
    }
    return 0;
}

}  // namespace quarix
