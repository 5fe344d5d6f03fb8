// Presolve and solver space: what only their own files (and tests) call.
#pragma once

#include "presolve/presolve.h"

// Postsolve kinds.
enum : int32_t { PS_FIXED_VAR = 1, PS_SINGLETON_ROW = 2, PS_FORCING_ROW = 3 };
enum : int32_t { PS_SINGLETON_COL = 5, PS_COMP_DOUBLETON = 7, PS_TIGHTENED_BOUND = 9, PS_IMPLIED_COMP = 12 };

// One removal by the fixed-variable rule.
struct QxFixedVarRecord {
    int32_t var;        // user index
    double value;       // the value it is fixed at
    int32_t boundCode;  // 4 equal bounds, 1 at its lower, 2 at its upper bound, 0 other
    int32_t pass;       // -1 for the first call
};

// One removal by the singleton-constraint rule.
struct QxSingletonRowRecord {
    int32_t row;
    int32_t var;           // -1 for an empty row
    double coef;
    int32_t lowerTightened;
    int32_t upperTightened;
    double newLo;
    double newUp;
    int32_t shiftable;
};

// One row dropped by the forcing-constraint rule.
struct QxForcingRowRecord {
    int32_t row;
    int32_t action;  // 2 forced at its lower, 3 at its upper bound, 4 redundant, 5 empty
};

// One variable eliminated (or marked) by the singleton-variable rule.
struct QxSingletonColRecord {
    int32_t row;             // the row that defines the variable
    int32_t var;
    double objCoef;          // its linear objective coefficient when eliminated
    double rowCoef;          // its coefficient in the row
    int32_t doubletonIndex;  // the matching doubleton record, -1 none
    int32_t numEntries;
    int64_t* entryList;      // the variable's Jacobian entries (owned)
};

// One doubleton row eliminated with its column-singleton variable.
struct QxDoubletonRecord {
    int32_t row;
    int32_t removedVar;
    int32_t otherVar;
    int32_t boundChange;  // bit 0 raised otherVar's lower, bit 1 lowered its upper bound
    double otherLo;       // otherVar's working bounds after the step
    double otherUp;
};

// One bound that a row implied (bound strengthening).
struct QxBoundChangeRecord {
    int32_t var;
    int32_t side;  // -1 lower, +1 upper
    int32_t row;
    double coef;   // the variable's coefficient in the row
};

// One strengthened coefficient of a node subproblem's one-sided row.
struct QxCoefRecord {
    int32_t entry;       // user Jacobian entry
    double coefChange;   // the solver-space coefficient is a - coefChange
    double upperShift;   // subtracted from the row's upper bound
    double lowerShift;   // subtracted from the row's lower bound
};

// One product constraint dropped for a complementarity pair.
struct QxImpliedCompRecord {
    int32_t row;
    int32_t firstVar;
    int32_t secondVar;
};

struct QxPostsolveEntry {
    int32_t position;
    int32_t kind;
    int32_t seq;
    void* data;  // the rule's record (owned by the rule's array)
};

struct QxPostsolveStack {
    QX_context* ctx;
    QxPostsolveEntry** entries;
    int32_t capacity;
    int32_t top;  // -1 when empty
};

namespace quarix {

// A new record with its rule arrays, its postsolve stack and objCoefs.
QxPresolveRecord* newPresolveData(QX_context* ctx);

// Releases the presolve record and every rule record in it (null accepted).
void freePresolveRules(QX_context* ctx, QxPresolveRecord* record);

// Pushes one reduction; the stack grows by 1000 entries when full. 0 on success.
int postsolvePush(QxPostsolveStack* stack, int32_t kind, int32_t seq, void* data);

int presolveFixedVars(QX_context* ctx, QxPresolveRecord* record, int32_t pass, const int32_t* marks);

void postsolveFixedVar(QX_context* ctx, QxPresolveRecord* record, void* data, double* g, double* lambda);

void restoreFixedVars(QX_context* ctx, double* g, double* lambda);

// Entries per constraint whose variable remains (an exact 0 of a linear row
// does not count).
void countRowEntries(QX_context* ctx, int32_t* rowCount);

// Candidates examined (>= 0), or -204 / -205 after an infeasibility.
int presolveSingletonRows(QX_context* ctx, QxPresolveRecord* record, int32_t* rowCount, const int32_t* marks);

void postsolveSingletonRow(QX_context* ctx, void* data, double* g, double* lambda);

// Rows dropped in this call, or -204 after an infeasibility.
int presolveForcingRows(QX_context* ctx, QxPresolveRecord* record, const int32_t* marks, int32_t* rowCount,
                        double* actLo, double* actUp, double* cLo, double* cUp);

void pushForcingRow(QX_context* ctx, QxPresolveRecord* record, QxForcingRowRecord rowAction);

void postsolveForcingRow(QX_context* ctx, void* data, double* g, double* lambda);

// Variables with no entry plus linear variables with one entry (0 in a
// mixed-integer solve).
int presolveSingVarCount(QX_context* ctx);

// One pass: empty columns, doubleton rows and column singletons. 0, -205
// infeasible or -301 unbounded. counts: numVars entry counts (output).
int presolveSingVarPass(QX_context* ctx, QxPresolveRecord* rec, int32_t pass, const int32_t* nonlinear,
                        int32_t* counts, const double* cLo, const double* cUp);

// The doubleton step on its own (levels below 2, node subproblems).
int presolveSingVarDoubletons(QX_context* ctx, QxPresolveRecord* rec, int32_t pass, const int32_t* nonlinear,
                              const double* cLo, const double* cUp, int32_t* counts);

// Implied bounds of variable j from row r (-bndrange / bndrange when none);
// flags (numVars) name the bounds of the other variables that were used.
void singVarImpliedLower(QX_context* ctx, int32_t j, int32_t r, int32_t* flags, double* result, double a);

void singVarImpliedUpper(QX_context* ctx, int32_t j, int32_t r, int32_t* flags, double* result, double a);

// Fills the Jacobian entry lists of the singleton-column records.
int presolveSingVarFinish(QX_context* ctx, QxPresolveRecord* rec);

void freeSingletonColRecs(QxPresolveRecord* rec, QxSingletonColRecord* recs);

// Marks loBndNeeded/upBndNeeded of the row's other variables by side[].
int markUsedBounds(QX_context* ctx, QxPresolveRecord* rec, int32_t row, int32_t var, const int32_t* side);

// Positions of row r's Jacobian entries: [*begin, *end) in rec->rowEntries.
void presolveRowEntries(QX_context* ctx, QxPresolveRecord* rec, int32_t r, const int64_t** begin,
                        const int64_t** end);

int singVarSubstituteValue(QX_context* ctx, QxPresolveRecord* rec, int32_t index, int32_t var, int32_t row,
                           double objGrad, double rowCoef, double* x, double* c, double* obj, double* rowRest);

int singVarSubstituteGradient(QX_context* ctx, QxPresolveRecord* rec, int32_t var, int32_t row, double* grad,
                              double objCoef, double rowCoef);

void presolveSingVarMultipliers(QX_context* ctx, QxPresolveRecord* rec, int request, double* lambda);

void postsolveSingVar(QX_context* ctx, QxPresolveRecord* rec, const QxSingletonColRecord* r, double* lg,
                      double* lambda);

// Rows removed (>= 0), or -204 when two duplicates contradict each other.
int removeDuplicateRows(QX_context* ctx);

// Rows removed (>= 0), or -204 when the equality rows are inconsistent.
int removeDependentRows(QX_context* ctx, int32_t* flags, int32_t unused);

// Tightenings found (>= 0), or -205.
int strengthenVarBounds(QX_context* ctx, QxPresolveRecord* rec, const double* cLo, const double* cUp);

void postsolveStrengVarBnd(QX_context* ctx, QxPresolveRecord* rec, const QxBoundChangeRecord* r, double* lg,
                           double* lambda);

int strengthenCoefficients(QX_context* ctx, QxPresolveRecord* rec, const double* cLo, const double* cUp);

void strengthenEntry(QX_context* ctx, QxPresolveRecord* rec, double* minAct, double* maxAct, double* bound,
                     int64_t entry, int32_t side);

int detectImpliedComplementarity(QX_context* ctx, QxPresolveRecord* rec);

void postsolveImpliedComp(QX_context* ctx, QxPresolveRecord* rec, void* data, double* g, double* lambda);

// Releases the solver-space problem: its arrays, the least-squares index and
// value arrays and the two sparse handles on the residual Jacobian, and the
// arrays that only some Hessian options use, whatever the options in use say.
void freeSolverSpaceData(QX_context* ctx);

// Copies the user-space problem into the solver space with identity maps
// (newCons: constraints added since the last solve). With compacted the
// caller runs compactSolverSpace before anything reads the solver space:
// the arrays that the compaction writes in full are then only allocated.
void initSolverSpace(QX_context* ctx, int32_t newCons, bool compacted = false);

// varStatus of a column merged into a parallel one.
constexpr int32_t kParallelColStatus = 8;

// The bounds variable j takes into the solver space before any merge
// widens them (the reductions' working bounds, or the user's).
void solverVariableBounds(const QX_context* ctx, int32_t j, double* lo, double* up);

// Merges columns that are multiples of another kept linear column
// (marks: L2-norm variables, may be null; evaluated: the Jacobian and the
// gradient hold their start-point values, else the model's linear terms
// are read); returns how many were merged.
int32_t mergeParallelColumns(QX_context* ctx, const int32_t* marks, bool evaluated);

// Widens the bounds of kept column j by those of the columns merged into it.
void parallelHeadBounds(const QX_context* ctx, int32_t j, double* lo, double* up);

// The same for one merged column k only (parallelHeadBounds applies it to
// each member of j in ascending order).
void parallelMemberBounds(const QX_context* ctx, int32_t k, double* lo, double* up);

// solverX[j] += r x_k for every merged k (user point userX).
void parallelCombine(const QX_context* ctx, const double* userX, double* solverX);

// x (user space) holds each merged sum in its kept column: splits it over
// the columns within their bounds; boundMult (may be null) receives the
// merged columns' bound multipliers.
void parallelSplit(const QX_context* ctx, double* x, double* boundMult);

// Builds the compact solver space from the removal flags, with cLo/cUp
// (numCons) as the constraint bounds; fills varShift and conShift.
void compactSolverSpace(QX_context* ctx, int32_t* varShift, int32_t* conShift, const double* cLo,
                        const double* cUp);

// The variable part of compactSolverSpace over the existing removal flags.
void refreshSolverVariables(QX_context* ctx);

// Splits every kept ranged row with two finite sides into a lower and an
// upper row.
void splitRangedRows(QX_context* ctx);

// Hessian pattern in solver indices for the Hessian option in use.
void buildSolverHessianPattern(QX_context* ctx);

void toUserPoint(QX_context* ctx, const double* solverPoint, double* userPoint);

void toUserConstraintValues(QX_context* ctx, const double* solverValues, double* userValues);

// tightXLoBnds/tightXUpBnds := copies of the user's variable bounds.
void saveUserVarBounds(QX_context* ctx);

// Variables of linear terms in conic rows: a negative coefficient raises a
// negative saved lower bound to 0, a positive one lowers the saved upper
// bound to min(0, bound).
void adjustSavedVarBoundsByRowSigns(QX_context* ctx);

// Residual Jacobian of a least-squares model in solver space (rows by
// residual, solver columns) when rsdJacSparse is set.
void buildSolverResidualJacobian(QX_context* ctx);

// Makes the two product handles (J and J') on the solver residual Jacobian
// again; releases old ones first.
void refreshResidualJacobianHandles(QX_context* ctx);

void freeResidualJacobianHandles(QX_context* ctx);

// Frees and nulls each rule array of the record whose counter is 0.
void releaseUnusedRuleArrays(QxPresolveRecord* record);

// Bound classes, counts and problem-class flags of the solver-space problem.
void classifySolverProblem(QX_context* ctx);

// Debug print of the user-space problem (presolve_dbg 2).
void dumpProblemDefinition(QX_context* ctx);

// marks[j] := 1 for every variable of an L2-norm record of the model (the
// rules leave those alone); marks has numVars entries.
void markL2normVariables(QX_context* ctx, int32_t* marks);

// For the row-ordered entries of row other than var: loBndNeeded of the
// column when side[column] is 1, upBndNeeded when it is 2. Returns 0.
int markUsedBounds(QX_context* ctx, int32_t row, int32_t var, const int32_t* cols, const int64_t* starts,
                   const int32_t* side);

}  // namespace quarix
