// The cut pool's slots and hash table: creation, release, the reservation of
// cut slots with the pool's growth in steps of 1000 slots, and the chained
// hash table on the cut keys through which callers find possible duplicates.
#include <algorithm>
#include <cfloat>
#include <climits>

#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// Each unit of the pool size, 100 at most, gives ten cut slots and one hash slot; growth adds 100
// hash slots per 1000 cut slots and so keeps that ratio.
constexpr int32_t kSizeLimit = 100;
constexpr int32_t kSlotsPerSize = 10;
constexpr int32_t kSlotStep = 1000;
constexpr int32_t kHashStep = 100;
// First room of the column and coefficient arrays per cut slot; they grow
// by need from there (a cut has at most n entries, most have far fewer).
constexpr int64_t kFirstEntriesPerSlot = 16;

template <class T>
void allocRecords(QX_context* ctx, T** slot, int64_t count) {
    if (count < 0 || count > INT64_MAX / int64_t(sizeof(T))) reportOutOfMemory(ctx);
    void* raw = *slot;
    // The division above keeps this product within int64. The caller's pointer is written only
    // after the call returns, so an exception leaves it unchanged.
    allocBytes(ctx, &raw, count * int64_t(sizeof(T)));
    *slot = static_cast<T*>(raw);
}

void clearTable(MINLPpoolSlot* table, int32_t slots) {
    for (int32_t s = 0; s < slots; ++s) table[s] = {-1, nullptr};
}

// The first index of a slot sits in the slot itself and later ones go to the end of its chain, so
// first == -1 means that the chain is empty too. With 5 slots, keys 7 and 12 both land in slot 2.
void insertIndex(QX_context* ctx, MINLPpoolSlot* table, int32_t slots, uint64_t key, int32_t index) {
    MINLPpoolSlot& slot = table[key % static_cast<uint64_t>(slots)];
    if (slot.first == -1 && slot.chain == nullptr) {
        slot.first = index;
        return;
    }
    MINLPpoolChain* link = nullptr;
    allocRecords(ctx, &link, 1);
    link->index = index;
    MINLPpoolChain** end = &slot.chain;
    while (*end != nullptr) end = &(*end)->next;
    *end = link;
}

void freeChains(MINLPpoolSlot* table, int32_t slots) {
    for (int32_t s = 0; s < slots; ++s) {
        for (MINLPpoolChain* link = table[s].chain; link != nullptr;) {
            void* raw = link;
            link = link->next;
            freeBytes(&raw);
        }
        table[s].chain = nullptr;
    }
}

// Every per-cut array at the capacity; row starts one more.
void sizeCutArrays(MINLPcutPool* p, int64_t capacity) {
    QX_context* ctx = p->context;
    if (capacity > INT32_MAX - 1) reportOutOfMemory(ctx);
    allocIntArray(ctx, &p->order, capacity);
    allocIntArray(ctx, &p->position, capacity);
    allocIntArray(ctx, &p->rowStart, capacity + 1);
    allocIntArray(ctx, &p->tag, capacity);
    allocRecords(ctx, &p->hashKey, capacity);
    allocIntArray(ctx, &p->family, capacity);
    allocIntArray(ctx, &p->scope, capacity);
    allocDoubleArray(ctx, &p->loBnd, capacity);
    allocDoubleArray(ctx, &p->upBnd, capacity);
    allocDoubleArray(ctx, &p->activity, capacity);
    // Set last, so that an allocation that throws leaves the old, smaller capacity in force.
    p->capacity = static_cast<int32_t>(capacity);
}

// The table rebuilt with more slots: every index of the old table enters
// the new one under its cut's stored key, slot by slot, chains in order.
void rehash(MINLPcutPool* p, int32_t slots) {
    // The new table is filled beside the old one and swapped in only at the end; a failure on the
    // way leaves the pool's table and slot count as they were.
    MINLPpoolSlot* table = nullptr;
    try {
        allocRecords(p->context, &table, slots);
        clearTable(table, slots);
        for (int32_t s = 0; s < p->hashSlots; ++s) {
            const MINLPpoolSlot& old = p->hashTable[s];
            // Keys come from hashKey, so a cut must have its final key stored there, equal to the
            // one it was entered under, before the pool grows; otherwise its index moves to a slot
            // where lookups do not find it.
            if (old.first != -1) insertIndex(p->context, table, slots, p->hashKey[old.first], old.first);
            for (const MINLPpoolChain* link = old.chain; link != nullptr; link = link->next)
                insertIndex(p->context, table, slots, p->hashKey[link->index], link->index);
        }
    } catch (...) {
        if (table != nullptr) freeChains(table, slots);
        void* raw = table;
        freeBytes(&raw);
        throw;
    }
    freeChains(p->hashTable, p->hashRoom);
    void* raw = p->hashTable;
    freeBytes(&raw);
    p->hashTable = table;
    p->hashSlots = p->hashRoom = slots;
}

void grow(MINLPcutPool* p) {
    // With count and capacity both 50, q is 1000 / 1000 = 1: the capacity becomes 1050, and a
    // table of 5 slots grows to 105.
    const int64_t q = (int64_t(p->count) - p->capacity + kSlotStep) / kSlotStep;
    sizeCutArrays(p, p->capacity + kSlotStep * q);
    const int64_t slots = p->hashSlots + kHashStep * q;
    if (slots > INT32_MAX) reportOutOfMemory(p->context);
    rehash(p, static_cast<int32_t>(slots));
}

void releaseArrays(MINLPcutPool* p) {
    freeIntArray(&p->order);
    freeIntArray(&p->position);
    freeIntArray(&p->colIndex);
    freeIntArray(&p->rowStart);
    freeIntArray(&p->tag);
    void* raw = p->hashKey;
    freeBytes(&raw);
    p->hashKey = nullptr;
    freeIntArray(&p->family);
    freeIntArray(&p->scope);
    freeDoubleArray(&p->coef);
    freeDoubleArray(&p->loBnd);
    freeDoubleArray(&p->upBnd);
    freeDoubleArray(&p->activity);
    // hashRoom is set before the table is allocated, so a failed poolCreate can arrive here with a
    // room but no table.
    if (p->hashTable != nullptr) freeChains(p->hashTable, p->hashRoom);
    raw = p->hashTable;
    freeBytes(&raw);
    p->hashTable = nullptr;
    freeDoubleArray(&p->scratch);
}

}  // namespace

int32_t poolSizeLimit() { return kSizeLimit; }

// A size of 30 gives 300 cut slots and 30 hash slots; 500 is cut to 100 and gives 1000 and 100.
MINLPcutPool* poolCreate(QX_context* ctx, void* owner, int32_t poolScope, int32_t requestedSize) {
    // A size below 1 would leave no hash slot to take a key modulo.
    const int32_t s = std::max(1, std::min(requestedSize, kSizeLimit));
    MINLPcutPool* p = nullptr;
    allocRecords(ctx, &p, 1);
    p->context = ctx;
    p->owner = owner;
    p->poolScope = poolScope;
    p->variables = std::max(0, ctx->prob.numVars);
    try {
        sizeCutArrays(p, int64_t(kSlotsPerSize) * s);
        p->rowStart[0] = 0;
        // For 300 cut slots this is 1200 entries with 4 variables, but 4800 with 200, where the
        // limit of 16 per slot applies.
        p->entryRoom = int64_t(p->capacity) * std::min<int64_t>(p->variables, kFirstEntriesPerSlot);
        allocIntArray(ctx, &p->colIndex, p->entryRoom);
        allocDoubleArray(ctx, &p->coef, p->entryRoom);
        p->hashRoom = p->capacity;
        p->hashSlots = s;
        allocRecords(ctx, &p->hashTable, p->hashRoom);
        clearTable(p->hashTable, p->hashRoom);
        allocDoubleArray(ctx, &p->scratch, p->variables);
    } catch (...) {
        releaseArrays(p);
        void* raw = p;
        freeBytes(&raw);
        throw;
    }
    return p;
}

void poolFree(MINLPcutPool* pool) {
    if (pool != nullptr) releaseArrays(pool);
}

int32_t poolReserveCut(MINLPcutPool* pool, int32_t* index) {
    if (pool == nullptr) return -1;
    if (pool->count >= pool->capacity) grow(pool);
    const int32_t i = pool->count;
    pool->hashKey[i] = ~static_cast<uint64_t>(0);
    pool->loBnd[i] = -DBL_MAX;
    pool->upBnd[i] = DBL_MAX;
    pool->activity[i] = DBL_MAX;
    pool->order[i] = pool->position[i] = i;
    // This entry is also where row i - 1 ends. poolAddRow puts the position back, so fill the
    // reserved slot before reading the row ahead of it.
    pool->rowStart[i] = -1;
    pool->family[i] = 0;
    pool->scope[i] = 0;
    pool->tag[i] = 0;
    ++pool->count;
    *index = i;
    return 0;
}

int32_t poolNewHashedCut(MINLPcutPool* pool, int32_t* index, uint64_t key) {
    if (poolReserveCut(pool, index) != 0) return 0;
    // Reserving comes first because it may rebuild the table with another slot count, which
    // changes the slot the key maps to.
    insertIndex(pool->context, pool->hashTable, pool->hashSlots, key, *index);
    return 0;
}

// Answers for the slot, not the key: with 5 slots and only key 7 stored, key 12 is also reported
// as used.
int32_t poolHashSlotUsed(const MINLPcutPool* pool, uint64_t key) {
    return pool->hashTable[key % static_cast<uint64_t>(pool->hashSlots)].first != -1 ? 1 : 0;
}

// Returns the indices of all cuts in the key's slot, including those whose own key differs, so the
// caller still has to compare them. The array is newly allocated and belongs to the caller; an
// empty slot gives null and a count of 0.
int32_t* poolCutsWithKey(const MINLPcutPool* pool, uint64_t key, int32_t* n) {
    const MINLPpoolSlot& slot = pool->hashTable[key % static_cast<uint64_t>(pool->hashSlots)];
    *n = 0;
    if (slot.first == -1) return nullptr;
    int32_t total = 1;
    for (const MINLPpoolChain* link = slot.chain; link != nullptr; link = link->next) ++total;
    int32_t* out = nullptr;
    allocIntArray(pool->context, &out, total);
    out[0] = slot.first;
    int32_t k = 1;
    for (const MINLPpoolChain* link = slot.chain; link != nullptr; link = link->next) out[k++] = link->index;
    *n = total;
    return out;
}

}  // namespace quarix
