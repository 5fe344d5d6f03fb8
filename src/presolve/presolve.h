// Presolve and the maps between user space and solver space: what other
// subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

// The presolve record of a context (ctx->pre.record, null until the first
// presolve). What the presolve found infeasible or unbounded stays readable
// after the solve.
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

// Postsolve kinds.
enum : int32_t { PS_FIXED_VAR = 1, PS_SINGLETON_ROW = 2, PS_FORCING_ROW = 3 };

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

// The presolve record of a context (ctx->pre.record, null until the first
// presolve). What the presolve found infeasible or unbounded stays readable
// after the solve.
struct QxPresolveRecord {
    int32_t errorComponent;   // 0 none, 1 a variable, 3 a constraint
    int32_t errorIndex;       // that item's index; -1 none
    int32_t errorCode;        // -204, -205, -300 or -301; 0 none
    double errorViolation;    // the deduced value reported with the error
    QxFixedVarRecord* fixedVarRecs;  // capacity numVars
    int32_t numFixedVars;
    QxSingletonRowRecord* singletonRowRecs;  // capacity numCons
    int32_t numSingletonRows;
    QxForcingRowRecord* forcingRowRecs;  // capacity numCons
    int32_t numForcingRows;
    int32_t numReductions;
    QxPostsolveStack* postsolveStack;
    double* objCoefs;         // objective gradient at the start point
};

namespace quarix {

// ---- Presolve record, driver and postsolve ----------------------------------
// A new record with its rule arrays, its postsolve stack and objCoefs.
QxPresolveRecord* newPresolveData(QX_context* ctx);
// Releases the presolve record and every rule record in it (null accepted).
void freePresolveRules(QX_context* ctx, QxPresolveRecord* record);
// Pushes one reduction; the stack grows by 1000 entries when full. 0 on success.
int postsolvePush(QxPostsolveStack* stack, int32_t kind, int32_t seq, void* data);
// Runs the presolve and builds the solver space: 1 to go on, else the final
// return code of the solve.
int presolveAnalyze(QX_context* ctx);
// Undoes the reductions on the user-space solution.
void presolvePostsolve(QX_context* ctx, QxPresolveRecord* record);

// ---- Fixed variables ----------------------------------------------------------
int presolveFixedVars(QX_context* ctx, QxPresolveRecord* record, int32_t pass, const int32_t* marks);
void postsolveFixedVar(QX_context* ctx, QxPresolveRecord* record, void* data, double* g, double* lambda);
void restoreFixedVars(QX_context* ctx, double* g, double* lambda);

// ---- Singleton constraints ------------------------------------------------------
// Entries per constraint whose variable remains (an exact 0 of a linear row
// does not count).
void countRowEntries(QX_context* ctx, int32_t* rowCount);
// Candidates examined (>= 0), or -204 / -205 after an infeasibility.
int presolveSingletonRows(QX_context* ctx, QxPresolveRecord* record, int32_t* rowCount, const int32_t* marks);
void postsolveSingletonRow(QX_context* ctx, void* data, double* g, double* lambda);

// ---- Forcing constraints ----------------------------------------------------------
// Rows dropped in this call, or -204 after an infeasibility.
int presolveForcingRows(QX_context* ctx, QxPresolveRecord* record, const int32_t* marks, int32_t* rowCount,
                        double* actLo, double* actUp, double* cLo, double* cUp);
void pushForcingRow(QX_context* ctx, QxPresolveRecord* record, QxForcingRowRecord rowAction);
void postsolveForcingRow(QX_context* ctx, void* data, double* g, double* lambda);

// Releases the solver-space problem: its arrays, the least-squares index and
// value arrays and the two sparse handles on the residual Jacobian, and the
// arrays that only some Hessian options use, whatever the options in use say.
void freeSolverSpaceData(QX_context* ctx);

// ---- Construction of the solver space ---------------------------------------
// Copies the user-space problem into the solver space with identity maps
// (newCons: constraints added since the last solve).
void initSolverSpace(QX_context* ctx, int32_t newCons);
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
// Bound class of each solver variable and the counts of fixed, bounded and
// free variables.
void classifyVarBounds(QX_context* ctx);

// ---- Maps between user space and solver space --------------------------------
// The evaluation request code is ctx->solveStatus.
void toSolverSpace(QX_context* ctx, QxPresolveRecord* record);
void fromSolverSpace(QX_context* ctx, QxPresolveRecord* record);
double toUserObjective(const QX_context* ctx, double value);
void toUserPoint(QX_context* ctx, const double* solverPoint, double* userPoint);
void toSolverPoint(QX_context* ctx, const double* userPoint, double* solverPoint);
void toUserConstraintValues(QX_context* ctx, const double* solverValues, double* userValues);
void mapHessianToSolverSpace(QX_context* ctx);

// ---- Solver-space build: saved bounds, least squares, classification -------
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
// ---- end of the solver-space build block -------------------------------------

}  // namespace quarix
