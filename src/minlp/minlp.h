// Internal interface of this subsystem: what other subsystems may call.
#pragma once

#include <cstdint>
#include <cstdio>

struct QX_context;

// The creation user data of a feasibility-pump sub-context (creator kinds 8
// and 9): the pump's objective replaces the model's in the evaluations.
struct MINLPsubproblem {
    int32_t slackObjFlag;     // the objective is the sum of the slack variables
    int32_t distanceFlag;     // the objective is the distance to the rounded point
    int32_t nOrig;            // variables of the original model
    int32_t nTot;             // with the pump's slack variables nOrig..nTot-1
    double* roundedX;         // nOrig values
    QX_context* origContext;  // the context of the mixed-integer model
};

namespace quarix {}  // namespace quarix

// ---- GUB rows, the linear-row store and the cut pool ------------------------
// Plain records owned through the context allocator, without locks: the GUB
// record and the store are read-only once built, so readers on any number of
// threads need none; a pool is used by one thread at a time.

// GUB rows: linear rows over binaries with all coefficients +1 (or all -1)
// that ask for exactly one (equality) or at most one (inequality) of their
// variables to be 1. GUBs are numbered by increasing constraint index.
enum MinlpGubKind : int32_t { kGubEquality = 0, kGubInequality = 1 };

struct MINLPgub {
    int32_t count;
    int32_t room;           // entries of kind, constraint and length
    int32_t* kind;          // MinlpGubKind per GUB
    int32_t* constraint;    // model constraint forming the GUB
    int32_t* length;        // its variables, at least 2
    int32_t* order;         // GUB numbers by decreasing length; null when count is 0
    int32_t* start;         // count + 1 positions into variables
    int32_t* variables;     // GUB 0's variables, then GUB 1's, ..., in Jacobian order
};

// Cut families of the pool and the store.
enum MinlpCutFamily : int32_t {
    kMinlpCutKnapsack = 2,
    kMinlpCutZeroHalf = 3,
    kMinlpCutGomory = 4,
    kMinlpCutClique = 5,
    kMinlpCutMir = 6,
    kMinlpCutLiftProject = 7
};

// Store of derived linear rows (bounds plus (row, column, value) triplets)
// with one entry per row added by a cut separator; entries chain back from
// the newest to the oldest.
struct LINCONSentry {
    int64_t row;
    int32_t rowStart;       // the three starts: the store's nonzero count when made
    int32_t colStart;
    int32_t valStart;
    int32_t length;
    int32_t family;         // MinlpCutFamily
    int32_t removed;
    int32_t previous;       // -1 for the first entry
    int32_t index;
    uint64_t hashKey;       // all bits set until LINCONShashEntry
};

struct MINLPlinCons {
    QX_context* context;
    int32_t constraints;
    int32_t variables;
    int32_t rows;
    int64_t nonzeros;
    double* rowLoBnds;      // rows entries
    double* rowUpBnds;
    int32_t* rowIndex;      // nonzeros entries, 0..rows-1
    int32_t* colIndex;
    double* values;
    LINCONSentry* entryTable;
    LINCONSentry* lastEntry;  // null while there is no entry
    int32_t capacity;
    int32_t growthStep;
    int32_t entries;
};

// Cut pool: lower <= a x <= upper cuts in compressed rows with a family, a
// scope and a hash key, plus a chained hash table on the keys.
enum MinlpPoolScope : int32_t { kPoolScopeLocal = 1, kPoolScopeGlobal = 2 };

struct MINLPpoolChain {
    int32_t index;
    MINLPpoolChain* next;
};

struct MINLPpoolSlot {
    int32_t first;          // -1 when the slot is empty
    MINLPpoolChain* chain;
};

struct MINLPcutPool {
    QX_context* context;
    void* owner;            // the owning node; null for the tree search's pools
    int32_t poolScope;      // MinlpPoolScope
    int32_t count;
    int32_t globalCuts;
    int32_t localCuts;
    int32_t nonzeros;
    int32_t capacity;       // cut slots
    int32_t variables;      // n, fixed at creation
    int32_t nextPosition;
    // Entries the column and coefficient arrays have room for. They grow by
    // need (at least doubling), not by n per slot: an empty pool over many
    // variables stays small.
    int64_t entryRoom;
    int32_t* order;         // cuts in the order of the last sort
    int32_t* position;      // position[order[p]] = p
    int32_t* colIndex;      // entryRoom entries
    int32_t* rowStart;      // capacity + 1; cut i is rowStart[i] .. rowStart[i+1]-1
    int32_t* tag;           // by cut: -1 violated at the last sort's point, else 1
    uint64_t* hashKey;
    int32_t* family;        // MinlpCutFamily
    int32_t* scope;         // MinlpPoolScope
    double* coef;           // entryRoom entries
    double* loBnd;
    double* upBnd;
    double* activity;       // by cut, written by the sort
    int32_t hashSlots;      // slots in use
    int32_t hashRoom;       // slots allocated
    MINLPpoolSlot* hashTable;
    double* scratch;        // n entries, all zero between calls of poolIsSameCut
};

namespace quarix {

// ---- GUB rows (minlp_gub*.cpp) ----
// Detects the GUB rows of the context's model; never null. Out of memory
// takes the allocator's exit.
MINLPgub* GUBdetect(QX_context* ctx);
void GUBfree(MINLPgub* gub);  // null is accepted
int32_t GUBgetNumGubs(const MINLPgub* gub);
int32_t GUBisEquality(const MINLPgub* gub, int32_t g);
int32_t GUBgetConIndex(const MINLPgub* gub, int32_t g);
// Cursor walks: the caller starts with *pos = -1; -1 at the end. The
// position lives only in the caller's variable.
int32_t GUBnextGub(const MINLPgub* gub, int32_t* pos);
int32_t GUBnextGubWithVar(const MINLPgub* gub, int32_t variable, int32_t* pos);
int32_t GUBnextVar(const MINLPgub* gub, int32_t g, int32_t* pos);
void GUBdump(FILE* file, const MINLPgub* gub, const char* title);

// ---- Linear-row store (minlp_lincons*.cpp) ----
MINLPlinCons* LINCONScreate(int32_t variables, int32_t constraints, QX_context* ctx);
void LINCONSfree(MINLPlinCons* store);  // null is accepted
// Appends r rows and nz triplets; row indices are relative to the block.
void LINCONSaddRows(int32_t r, const double* lo, const double* up, int64_t nz, const int32_t* rowIdx,
                    const int32_t* colIdx, const double* values, MINLPlinCons* store);
// The entry of the row appended next; returns its index.
int32_t LINCONSnewEntry(MINLPlinCons* store, int32_t family, int32_t length);
void LINCONShashEntry(MINLPlinCons* store, LINCONSentry* entry, int32_t length, const int32_t* colIdx,
                      const double* values);
int32_t LINCONSgetNumRows(const MINLPlinCons* store);
int64_t LINCONSgetNumNonzeros(const MINLPlinCons* store);
int32_t LINCONSgetNumEntries(const MINLPlinCons* store);
const double* LINCONSgetRowLoBnds(const MINLPlinCons* store);
const double* LINCONSgetRowUpBnds(const MINLPlinCons* store);
const int32_t* LINCONSgetColIndices(const MINLPlinCons* store);
const double* LINCONSgetValues(const MINLPlinCons* store);
LINCONSentry* LINCONSgetEntry(const MINLPlinCons* store, int32_t i);
LINCONSentry* LINCONSgetLastEntry(const MINLPlinCons* store);
int64_t LINCONSentryRow(const LINCONSentry* entry);
int32_t LINCONSentryColStart(const LINCONSentry* entry);
int32_t LINCONSentryValStart(const LINCONSentry* entry);
int32_t LINCONSentryLength(const LINCONSentry* entry);
int32_t LINCONSentryPrev(const LINCONSentry* entry);
uint64_t LINCONSentryHashKey(const LINCONSentry* entry);
// The store's rows behind a subproblem's own: row i at rowOffset + i,
// triplet k at nzOffset + k with its row shifted by rowOffset.
void LINCONScopyRows(const MINLPlinCons* store, int32_t rowOffset, int64_t nzOffset, int32_t* linearMarks,
                     double* lo, double* up, int32_t* rowIdx, int32_t* colIdx);
void LINCONScopyValues(const MINLPlinCons* store, int64_t nzOffset, double* values);
void LINCONSdump(FILE* file, const MINLPlinCons* store, const char* title);

// ---- Cut pool (minlp_cut_pool*.cpp) ----
int32_t poolSizeLimit();
// An empty pool of 10·min(requestedSize, 100) slots (at least 10). The
// record comes from allocBytes: poolFree releases its arrays and the owner
// then releases the record with freeBytes.
MINLPcutPool* poolCreate(QX_context* ctx, void* owner, int32_t poolScope, int32_t requestedSize);
void poolFree(MINLPcutPool* pool);
int32_t poolReserveCut(MINLPcutPool* pool, int32_t* index);  // 0, or -1 for a null pool
int32_t poolNewHashedCut(MINLPcutPool* pool, int32_t* index, uint64_t key);
// Writes the cut into the slot reserved last; 0, or -1 for a negative length.
int32_t poolAddRow(MINLPcutPool* pool, int32_t length, int32_t index, const int32_t* columns,
                   const double* coefficients, double lower, double upper);
void poolSetScope(MINLPcutPool* pool, int32_t index, int32_t scope);
void poolSetFamily(MINLPcutPool* pool, int32_t index, int32_t family);
void poolSetUpBnd(MINLPcutPool* pool, int32_t index, double value);
// Readers: 0 or null for a null pool.
int32_t poolGetNumCuts(const MINLPcutPool* pool);
int32_t poolGetNumLocalCuts(const MINLPcutPool* pool);
int32_t poolGetNumGlobalCuts(const MINLPcutPool* pool);
int32_t poolGetScope(const MINLPcutPool* pool, int32_t index);
uint64_t poolGetHashKey(const MINLPcutPool* pool, int32_t index);
double poolGetLoBnd(const MINLPcutPool* pool, int32_t index);
double poolGetUpBnd(const MINLPcutPool* pool, int32_t index);
QX_context* poolGetContext(const MINLPcutPool* pool);
int32_t* poolGetColIndices(const MINLPcutPool* pool);
int32_t* poolGetRowStarts(const MINLPcutPool* pool);
double* poolGetCoefs(const MINLPcutPool* pool);
double* poolGetLoBnds(const MINLPcutPool* pool);
double* poolGetUpBnds(const MINLPcutPool* pool);
int32_t* poolGetFamilies(const MINLPcutPool* pool);
int32_t* poolGetOrder(const MINLPcutPool* pool);
// Duplicate detection through the hash table.
int32_t poolHashSlotUsed(const MINLPcutPool* pool, uint64_t key);
// The cut indices in the key's slot (a new array the caller releases with
// freeIntArray), or null with *n = 0.
int32_t* poolCutsWithKey(const MINLPcutPool* pool, uint64_t key, int32_t* n);
int32_t poolIsSameCut(MINLPcutPool* pool, QX_context* ctx, int32_t variables, int32_t candLength,
                      int32_t storedLength, const int32_t* candColumns, double candUpper, double storedUpper,
                      double candLower, double storedLower, double infinity, const int32_t* storedColumns,
                      const double* candCoefs, const double* storedCoefs);
// Activity and tag of every cut at x; the violated cuts first in their
// order, then the others by increasing scaled distance.
void poolSortCutsByActivity(MINLPcutPool* pool, int32_t variables, const double* x, double infinity);
// The cut as one linear row of a subproblem.
void poolCopyRow(const MINLPcutPool* pool, int32_t index, int32_t rowNumber, int32_t rowPosition,
                 int64_t nzPosition, int32_t* linearMarks, double* lo, double* up, int32_t* rowIdx,
                 int32_t* colIdx);
void poolCopyCoefs(const MINLPcutPool* pool, int32_t index, int64_t nzPosition, double* values);

}  // namespace quarix
// ---- end of GUB rows, the linear-row store and the cut pool ------------------

// ---- Cut separation driver, cut lists and cut statistics --------------------
struct MINLPcutStats;

// Cuts a separator hands over (every cut reads a x <= rhs, sense 'L'), also
// the row data given to the clique and MIR generators. The arrays come from
// the context allocator or from a generator (both malloc-family); release
// them with CUTSfreeCutList.
struct MINLPcutList {
    int32_t count;
    int32_t nonzeros;
    int32_t* length;        // count entries
    int32_t* colIndex;      // nonzeros entries, cut after cut
    int32_t* start;         // count entries
    double* coef;           // nonzeros entries
    double* rhs;            // count entries
    char* sense;            // count entries
    double* varLoBnds;      // n entries, generator input only
    double* varUpBnds;
};

// The rows of one separation: model rows first, then the pool's cuts.
struct MINLPcutRows {
    QX_context* context;    // the allocator's context (the node context)
    int32_t count;
    int32_t poolRows;       // the last poolRows rows are pool cuts
    int32_t* length;        // count entries
    int32_t** columns;      // per row its variables
    double** coefs;         // per row its coefficients
    double* loBnds;
    double* upBnds;
    double* extraA;         // attached by a separator that needs them
    double* extraB;
};

namespace quarix {

// ---- Cut lists (cuts_lists.cpp) ----
void CUTSinitCutList(MINLPcutList* list);
void CUTSallocCutList(QX_context* ctx, MINLPcutList* list, int32_t count, int32_t nonzeros, int32_t n);
void CUTSfreeCutList(MINLPcutList* list);
void CUTSfreeRows(MINLPcutRows* rows);
// Adds every cut of the list violated at x by more than 0.001 to the pool
// as a local cut of the family and counts it in the family's node cuts.
void CUTSaddListToPool(QX_context* ctx, QX_context* node, MINLPcutPool* pool, int32_t family,
                       const MINLPcutList* list, const double* x);
// Appends a row with at least one nonzero coefficient to the store as
// a x <= rhs (lower bound -DBL_MAX) with its entry and hash key.
void CUTSaddRowToLinCons(QX_context* ctx, MINLPlinCons* store, int32_t family, int32_t length, int32_t blockRow,
                         const int32_t* columns, double rhs, const double* coefs);
void CUTSaddListToLinCons(QX_context* ctx, MINLPlinCons* store, int32_t family, const MINLPcutList* list);

// ---- Statistics (cuts_statistics.cpp) ----
// The record of a family code (MinlpCutFamily); null for an unknown code.
MINLPcutStats* CUTSstatsOf(QX_context* ctx, int32_t family);
void CUTSinitStats(QX_context* ctx, MINLPcutStats* record);
void CUTSinitAllStats(QX_context* ctx);
// The adaptive skip interval after a separation at x (0 .. 32).
int32_t CUTSroundLimit(QX_context* ctx, const MINLPcutPool* pool, const double* x);

// ---- Driver (cuts_driver.cpp) ----
// Root derivation into the store; *cutsWanted is 1 when node cuts pay.
int32_t CUTSderiveRoot(int32_t n, int32_t m, QX_context* ctx, const double* jacValues, MINLPlinCons* store,
                       int32_t debugLevel, FILE* debugFile, int32_t* cutsWanted);
// Separates at x of one node into pool: 0 when node separators ran, -1 when
// none did (no family selected, all skipping, or a time limit).
int32_t CUTSseparate(QX_context* ctx, QX_context* node, int32_t isRoot, MINLPcutPool* pool, const double* x,
                     const double* lambda, void* extra, int32_t force);

}  // namespace quarix
// ---- end of cut separation driver, cut lists and cut statistics --------------
