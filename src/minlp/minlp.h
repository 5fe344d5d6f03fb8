// Internal interface of this subsystem: what other subsystems may call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "minlp/cuts_continuous.h"

struct QX_context;

// The companion record of a node's sub-context: its output user data and its
// creation user data. The first six fields are what the evaluation layer
// reads for the pump creator kinds 8 and 9 (nOrig = n, nTot = nSub, original
// context = the mixed-integer context); the rest describe the subproblem.
// The record owns its three cells, held inside it so that one release frees
// them with the record.
struct MINLPsubproblem {
    int32_t slackObjFlag;     // the objective is the sum of the slack variables
    int32_t distanceFlag;     // the objective is the distance to the rounded point
    int32_t nOrig;            // variables of the original model
    int32_t nTot;             // with the pump's slack variables nOrig..nTot-1
    double* roundedX;         // nOrig values
    QX_context* origContext;  // the context of the mixed-integer model
    int32_t isNLP;            // the node's subproblem flags when the record was made
    int32_t isFeasibility;
    int32_t fixedInt;
    int32_t projection;
    int32_t mpec;
    int32_t n;                // the parent context's counts
    int32_t m;
    int64_t nnzJ;
    int64_t nnzH;
    int32_t nSub;             // the subproblem's counts as the builder gave them
    int32_t mSub;
    int64_t nnzJSub;
    int64_t nnzHSub;
    int32_t nGubRows;         // 2 per GUB decision on the node's path
    int64_t nGubNonzeros;
    void** nodeCell;          // holds the node
    QX_context* parentContext;
    double* xParent;          // the node's point and multipliers in the parent's dimensions
    double* lambdaParent;
    double* target;           // the projection target
    void** storeCell1;        // the hybrid master's linearisation store
    void** storeCell2;        // the store of root cuts
    int32_t debug;            // the node's mip_debug
    int32_t outsub;           // the node's mip_outsub
    int32_t outLevel;         // the parent's mip_outlevel
    int32_t isRoot;           // the builder marked it the root relaxation
    FILE* debugFile;
    void* callerData;         // the mixed-integer solve's user data, set before each solve
    void* cells[3];           // storage of nodeCell, storeCell1, storeCell2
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

// Cut families (MinlpCutFamily): in minlp/cuts_continuous.h.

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

// ---- Branch-and-bound nodes, the node tree and pseudo-costs ----------------
// Records of the older branch and bound and of the hybrid method. A node
// keeps only its own decision, fixings and extra bounds; the bounds that
// hold at a node come from walking its path to the root. Records belong to
// the context they were made with and carry no lock.

enum MinlpNodeStatus : int32_t {
    kNodeNone = 0,
    kNodeBranched = 1,
    kNodeIntegerFeasible = 2,
    kNodeBoundNotGood = 3,
    kNodeInfeasible = 4,
    kNodeSubproblemError = 5
};

enum MinlpDecisionKind : int32_t { kDecisionNone = 0, kDecisionVar = 1, kDecisionGub = 2, kDecisionClosed = 3 };
enum MinlpBranchDir : int32_t { kBranchDown = 1, kBranchUp = 2 };
enum MinlpExtraBoundKind : int32_t { kExtraLower = 1, kExtraUpper = 2 };

struct MINLPnode {
    int32_t id;                 // -1 for the root
    int32_t unused;             // 1 while the record holds no live node
    MINLPnode* parent;
    MINLPnode* child1;
    MINLPnode* child2;
    MINLPnode* child3;
    int32_t status;             // MinlpNodeStatus
    int32_t level;
    int32_t hasStoredSolution;
    double storedObj;
    double* storedPoint;        // storedN values
    int32_t* varStatus;         // storedN
    int32_t* conStatus;         // storedM
    int32_t storedN;
    int32_t storedM;
    int32_t objGoal;            // 0 minimise, 1 maximise
    int32_t hasBound;
    double bound;
    int32_t childStatus[3];     // status of child i when it finished; 0 until then
    double childBound[3];
    int32_t nBranchDecType;     // MinlpDecisionKind
    int32_t branchVar;
    int32_t branchDir;          // MinlpBranchDir
    double branchLoBnd;
    double branchUpBnd;
    int32_t gubIndex;
    int32_t gubCon;
    int32_t nZeroVars;
    int32_t* zeroVars;
    int32_t nOneVars;
    int32_t* oneVars;
    int32_t nFixed;
    int32_t fixedCap;
    int32_t* fixedVars;
    double* fixedVals;
    int32_t nExtraBnds;
    int32_t extraCap;
    int32_t* extraVars;
    int32_t* extraKinds;        // MinlpExtraBoundKind
    double* extraVals;
    int32_t isNLP;              // -1 at set-up
    int32_t isFeasibility;
    int32_t fixedInt;
    int32_t projection;
    int32_t strongBranch;
    int32_t mpec;
    int32_t hasSavedPoint;
    double* savedPoint;         // n values
    int32_t contextGiven;       // the sub-context is someone else's
    int32_t debug;
    int32_t outsub;
    FILE* debugFile;
    int32_t linearModel;
    MINLPsubproblem* subproblem;
    QX_context* subContext;
    double* x;
    double* lambda;
    double* c;
    double* objGrad;
    double* jac;
    double* hess;
    double* hv;
    double* xParent;
    double* lambdaParent;
    double* target;
    MINLPcutPool* localCuts;    // scope 1
    MINLPcutPool* genCuts;      // scope 2
    int32_t* varTypes;          // n, when cuts are on
    int32_t nCons;
    int32_t childLocalPoolExtra;
    int32_t childLocalPoolSize;
    int32_t childGenPoolSize;
    double guide;
    // Kept over clearing: the context whose allocator the record uses and
    // the parent model's number of variables at set-up.
    QX_context* context;
    int32_t nVars;
};

// Nodes live in blocks of kTreeBlockSize records that never move; open
// nodes are ids on one depth-first stack.
constexpr int32_t kTreeBlockSize = 10000;
constexpr int32_t kTreeMaxBlocks = 100000;

enum MinlpSelectRule : int32_t {
    kSelectAuto = 0,
    kSelectDepthFirst = 1,
    kSelectBestBound = 2,
    kSelectCombination = 3,
    kSelectGuide = 4
};

struct MINLPtree {
    QX_context* context;
    QX_context* rootSubContext;
    MINLPsubproblem* rootSubproblem;
    double* rootX;
    double* rootLambda;
    double* rootC;
    double* rootObjGrad;
    double* rootJac;
    double* rootHess;
    double* rootHv;
    double* rootXParent;
    double* rootLambdaParent;
    int32_t rootDataSaved;
    int32_t sharedContext;      // nodes reuse the root's sub-context
    int32_t selectRule;         // MinlpSelectRule
    int32_t debug;
    FILE* debugFile;
    int32_t outsub;
    int32_t objGoal;
    int32_t linearModel;
    MINLPnode* root;
    MINLPnode*** blocks;        // kTreeMaxBlocks entries
    int32_t blocksInUse;
    int32_t slotsMade;          // in the current block; -1 before the first
    int32_t activeCount;
    int32_t* activeIds;         // -1 stands for the root
    int32_t* activeBelow;       // slot - 1 for each slot
    int32_t activeUsed;
    int32_t activeRoom;
};

struct MINLPpseudoCost {
    QX_context* context;
    int32_t initialised;
    int32_t variables;
    double* downCost;
    double* upCost;
    double* downSum;
    double* upSum;
    int32_t* downCount;
    int32_t* upCount;
    double average;             // -1 while no direction has an observation
};

namespace quarix {

// ---- Node records (minlp_node*.cpp) ----
MINLPnode* NODEcreate(QX_context* ctx, int32_t id, int32_t debug, FILE* debugFile, int32_t linearModel);
void NODEsetup(QX_context* ctx, MINLPnode* node, MINLPnode* parent, int32_t objGoal, int32_t outsub, int32_t cuts);
void NODEfinish(int32_t status, MINLPnode* node, int32_t cuts);
void NODEclear(MINLPnode* node, int32_t cuts);
void NODEfree(MINLPnode* node, int32_t freeContext, int32_t cuts);  // null is accepted
void NODEsetChild1(MINLPnode* child, MINLPnode* parent);
void NODEsetChild2(MINLPnode* child, MINLPnode* parent);
void NODEsetChild3(MINLPnode* child, MINLPnode* parent);
MINLPnode* NODEgetParent(const MINLPnode* node);
MINLPnode* NODEgetChild1(const MINLPnode* node);
MINLPnode* NODEgetChild2(const MINLPnode* node);
MINLPnode* NODEgetChild3(const MINLPnode* node);
int32_t NODEgetStatus(const MINLPnode* node);
int32_t NODEgetLevel(const MINLPnode* node);
int32_t NODEgetId(const MINLPnode* node);
int32_t NODEisUnused(const MINLPnode* node);
int32_t NODEisRoot(const MINLPnode* node);

// ---- Bounds and decisions (minlp_node_bounds.cpp, minlp_node_decisions.cpp) ----
double NODEgetBound(const MINLPnode* node);
void NODEsetBound(MINLPnode* node, double value);
void NODEsetPrunedBound(MINLPnode* node);
// 1 when the walk reached the root, else 0.
int32_t NODEupdateAncestorBounds(QX_context* ctx, MINLPnode* node);
void NODEsetVarDecision(MINLPnode* node, QX_context* ctx, int32_t variable, int32_t direction, const double* lo,
                        const double* up, double a, double b, const MINLPgub* gubs);
void NODEsetGubDecision(MINLPnode* node, QX_context* ctx, int32_t gub, int32_t constraint, int32_t nZero,
                        const int32_t* zeroVars, int32_t nOne, const int32_t* oneVars);
void NODEcloseDecision(MINLPnode* node);
void NODEaddVarBound(MINLPnode* node, QX_context* ctx, int32_t variable, int32_t kind, double value);
int32_t NODEgetBranchVar(const MINLPnode* node);
int32_t NODEgetBranchDir(const MINLPnode* node);
double NODEgetBranchLoBnd(const MINLPnode* node);
double NODEgetBranchUpBnd(const MINLPnode* node);
int32_t NODEgubSide(const MINLPnode* node, int32_t gub, int32_t variable);
double NODElevelUpBnd(const MINLPnode* node, int32_t variable);
double NODElevelLoBnd(const MINLPnode* node, int32_t variable);
double NODEvarUpBnd(const MINLPnode* node, const double* base, int32_t variable);
double NODEvarLoBnd(const MINLPnode* node, const double* base, int32_t variable);
int32_t NODEisVarFixed(const MINLPnode* node, int32_t variable);

// ---- Stored results and saved points (minlp_node_store.cpp) ----
void NODEstoreSolution(const double* point, MINLPnode* node, double obj);
int32_t NODEgetStoredPoint(const MINLPnode* node, double* target);
double NODEgetStoredObj(const MINLPnode* node);
void NODEsavePoint(const double* point, QX_context* ctx, MINLPnode* node);
int32_t NODEsameIntegerPoint(const double* point, const QX_context* ctx, const MINLPnode* node);
void NODEsetGuide(MINLPnode* node, double value);
double NODEgetGuide(const MINLPnode* node);

// ---- Subproblem and cut-pool fields (minlp_node_subproblem.cpp) ----
QX_context* NODEgetSubproblem(const MINLPnode* node, MINLPsubproblem** subproblem, double** x, double** lambda,
                              double** c, double** objGrad, double** jac, double** hess, double** hv,
                              double** xParent, double** lambdaParent);
void NODEsetSubproblem(QX_context* sub, MINLPsubproblem* subproblem, double* x, double* lambda, double* c,
                       double* objGrad, double* jac, double* hess, double* hv, double* xParent,
                       double* lambdaParent, MINLPnode* node);
void NODEsetContextGiven(MINLPnode* node, int32_t flag);
void NODEdetachSubproblem(QX_context* ctx, MINLPnode* node, int32_t cuts);
MINLPcutPool* NODEgetCuts(const MINLPnode* node);
MINLPcutPool* NODEgetGenCuts(const MINLPnode* node);
void NODEfreeCuts(MINLPnode* node);
void NODEsetChildLocalPoolExtra(MINLPnode* node, int32_t value);
void NODEsetChildLocalPoolSize(MINLPnode* node, int32_t value);
void NODEsetChildGenPoolSize(MINLPnode* node, int32_t value);

// ---- The node tree (minlp_tree*.cpp) ----
MINLPtree* TREEcreate(QX_context* ctx, int32_t selectRule, int32_t debug, FILE* debugFile, int32_t objGoal,
                      int32_t outsub, int32_t sharedContext, int32_t linearModel, int32_t cuts);
MINLPnode* TREEgetRoot(const MINLPtree* tree);
// A node set up under parent. More than kTreeMaxBlocks blocks end the solve
// through the fatal exit with -503.
MINLPnode* TREEnewNode(MINLPtree* tree, MINLPnode* parent, int32_t cuts);
void TREEsaveRootData(const MINLPnode* root, MINLPtree* tree);
QX_context* TREEgetRootSubContext(const MINLPtree* tree);
MINLPsubproblem* TREEgetRootSubproblem(const MINLPtree* tree);
double* TREEgetRootX(const MINLPtree* tree);
double* TREEgetRootLambda(const MINLPtree* tree);
double* TREEgetRootC(const MINLPtree* tree);
double* TREEgetRootObjGrad(const MINLPtree* tree);
double* TREEgetRootJac(const MINLPtree* tree);
double* TREEgetRootHess(const MINLPtree* tree);
double* TREEgetRootHv(const MINLPtree* tree);
double* TREEgetRootXParent(const MINLPtree* tree);
double* TREEgetRootLambdaParent(const MINLPtree* tree);
void TREEpushActive(MINLPnode* node, MINLPtree* tree);
// The next open node by the tree's rule, or null; cutoff is the incumbent's
// objective, else the infinite value on the side of the goal.
MINLPnode* TREEselect(MINLPnode* last, MINLPtree* tree, double cutoff);
int32_t TREEnumActive(const MINLPtree* tree);
void TREEdump(FILE* file, const MINLPtree* tree, const char* title);
void TREEfree(MINLPtree* tree, int32_t cuts);  // null is accepted

// ---- Pseudo-costs (minlp_pseudo_cost.cpp) ----
MINLPpseudoCost* PSCcreate(QX_context* ctx);
void PSCfree(MINLPpseudoCost* record);  // null is accepted
void PSCinitFromGradient(const double* gradient, MINLPpseudoCost* record);
void PSCupdate(QX_context* ctx, const MINLPnode* node, MINLPpseudoCost* record);
void PSCrecord(QX_context* ctx, int32_t variable, int32_t direction, MINLPpseudoCost* record, double unitChange);
int32_t PSCgetCount(const MINLPpseudoCost* record, int32_t variable, int32_t direction);
// 2 min(D, U) + max(D, U) with D, U the distances times the pseudo-costs.
double PSCscore(const MINLPpseudoCost* record, int32_t variable, double upDistance, double downDistance);

}  // namespace quarix
// ---- end of branch-and-bound nodes, the node tree and pseudo-costs ----------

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

// ---- Node subproblems: sub-contexts, inherited cuts, builders, node services
namespace quarix {

// ---- Sub-contexts and the relaxation solve (minlp_subproblem*.cpp) ----
// 1 when the node's sub-context is ready with its options set, 0 when it
// could not be made.
int32_t NODEnewSubContext(QX_context* parent, int32_t nSub, int32_t mSub, int64_t nnzJSub, int64_t nnzHSub,
                          int32_t isRoot, MINLPnode* node);
// The output callback of every sub-context; the text is data, never a format.
int NODEputsCallback(const char* text, void* record);
// QX_solve's code on the sub-context; the results in the parent's space.
int32_t NODEsolveRelaxation(MINLPnode* node, double* xOut, double* lambdaOut, double* objOut, double* cOut,
                            void* callerData, int32_t* lpIterOut, double* absFeasOut, double* relFeasOut,
                            double* absOptOut, double* relOptOut, float* timeOut);
void NODEprintSolveStats(const MINLPnode* node, FILE* file);
void NODEfreeSubproblem(MINLPnode* node);  // null is accepted

// ---- Builders (minlp_builders*.cpp) ----
// The continuous relaxation of the node in its sub-context: 1, or -503,
// -204 or -205 from a failed load of a handed-in context, else -600.
int32_t NODEinitAppRelaxation(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                              MINLPnode* node, int32_t cuts);

// ---- Node services (minlp_diving.cpp, minlp_subproblem_callback.cpp, minlp_builders_dump.cpp) ----
int32_t NODEdiveHere(QX_context* parent, MINLPnode* node);
// 0, or -504 / -500 after a negative return of the user's MIP-node callback.
int32_t NODEcallNodeCallback(QX_context* parent, MINLPnode* node);
void NODEdump(FILE* file, const MINLPnode* node, const char* title);

}  // namespace quarix
// ---- end of node subproblems ------------------------------------------------

// ---- Node subproblems: the remaining builders and the dive -----------------
namespace quarix {

// Each builder sets the node's subproblem flags and leaves a ready
// sub-context with a completed record: 1, else -600 (the codes passed
// through are named per builder). Only the fixed-integer NLP and the
// strong-branching trial re-use a handed-in context; the others refuse one.
// The linear master of the hybrid method over n + 1 variables (eta last);
// lo and up hold n + 1 entries.
int32_t NODEinitHQGRelaxation(QX_context* parent, MINLPlinCons* linearisations, MINLPlinCons* rootCuts,
                              const double* lo, const double* up, MINLPnode* node);
// The NLP with every integer and binary variable fixed to intValues; -503
// from a failed load of a handed-in context is passed through.
int32_t NODEinitAppFixedInt(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                            const int32_t* intValues, MINLPnode* node);
// The same NLP with a slack per row side, minimising the sum of the slacks.
int32_t NODEinitFeasFixedInt(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                             const int32_t* intValues, MINLPnode* node);
// The strong-branching trial; -503 passed through as above.
int32_t NODEinitSBranch(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                        MINLPnode* node);
// The NLP of the point nearest (L1) to target over the integer and binary
// variables, started from start (n values) unless the node stored a point.
int32_t NODEinitProjection(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                           const double* start, const double* target, MINLPnode* node);
// The binaries as complementarity pairs x + y = 1; -503 from setting the
// pairs is passed through.
int32_t NODEinitMPEC(QX_context* parent, MINLPlinCons* store, const double* lo, const double* up,
                     MINLPnode* node);
// The diving heuristic from a node with a solved sub-context: 1 when the
// nested solve found an integer-feasible point, copied out as by
// NODEsolveRelaxation; 0 otherwise.
int32_t NODEdive(QX_context* parent, MINLPnode* node, double* xOut, double* lambdaOut, double* objOut, double* cOut,
                 double* absFeasOut, double* relFeasOut, double* absOptOut, double* relOptOut, float* timeOut);

}  // namespace quarix
// ---- end of the remaining builders and the dive ----------------------------
