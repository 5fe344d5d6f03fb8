// Presolve and the maps between user space and solver space: what other
// subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

// The reduction records, declared in presolve/presolve_internal.h.
struct QxFixedVarRecord;
struct QxSingletonRowRecord;
struct QxForcingRowRecord;
struct QxSingletonColRecord;
struct QxDoubletonRecord;
struct QxBoundChangeRecord;
struct QxCoefRecord;
struct QxImpliedCompRecord;
struct QxPostsolveStack;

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

    // ---- Later reductions: singleton variables, bound and coefficient
    // strengthening, implied complementarity ----
    QxDoubletonRecord* doubletonRecs;        // capacity numCons
    int32_t numDoubletons;
    QxSingletonColRecord* singletonColRecs;  // capacity numVars
    int32_t numSingletonCols;
    QxBoundChangeRecord* boundChangeRecs;    // capacity 2 numVars; presolveop_tighten 1 or 3
    int32_t numBoundChanges;
    QxCoefRecord* coefRecs;                  // presolveop_tighten 2 or 3
    int32_t coefCapacity;
    int32_t numTightenedCoefs;
    QxImpliedCompRecord* impliedCompRecs;    // capacity numCons
    int32_t numImpliedComp;
    // Per variable: 1 when a reduction relies on the bound (never dropped),
    // -1 when bound strengthening dropped it.
    int32_t* loBndNeeded;
    int32_t* upBndNeeded;
    int32_t* compRemoved;                    // per complementarity pair
    // Row-ordered positions of the Jacobian entries for the operations that
    // run after the presolve (made on first use).
    int64_t* rowStarts;                      // numCons + 1
    int64_t* rowEntries;                     // rowIndexNnz
    int64_t rowIndexNnz;
    int32_t rowIndexCons;
};

namespace quarix {

// ---- Presolve record, driver and postsolve ----------------------------------
// Runs the presolve and builds the solver space: 1 to go on, else the final
// return code of the solve.
int presolveAnalyze(QX_context* ctx);
// Undoes the reductions on the user-space solution.
void presolvePostsolve(QX_context* ctx, QxPresolveRecord* record);

// ---- Singleton-variable restoration (presolve_singleton_restore.cpp) -------------
int presolveSingVarStartValues(QX_context* ctx, QxPresolveRecord* rec, int mode, int clamp, double margin,
                               double* obj, double* x, double* c);

// ---- Implied complementarity (presolve_implied_comp.cpp) ---------------------------

// The solver-space problem and the reduction record: presolve's part of the
// release of the solver state (context/state_release.h).
void releasePresolveState(QX_context* ctx);

// ---- Construction of the solver space ---------------------------------------
// Bound class of each solver variable and the counts of fixed, bounded and
// free variables.
void classifyVarBounds(QX_context* ctx);

// ---- Maps between user space and solver space --------------------------------
// The evaluation request code is ctx->solveStatus.
void toSolverSpace(QX_context* ctx, QxPresolveRecord* record);
void fromSolverSpace(QX_context* ctx, QxPresolveRecord* record);
// toSolverSpace for an evaluation at the point fromSolverSpace just mapped
// out, the user's point and multipliers untouched since.
void toSolverSpaceAfterEvaluation(QX_context* ctx, QxPresolveRecord* record);
// toSolverSpaceAfterEvaluation with no evaluation of the values or the
// derivatives since the last map (a Hessian evaluation writes neither).
void toSolverSpaceAfterUserView(QX_context* ctx, QxPresolveRecord* record);
double toUserObjective(const QX_context* ctx, double value);
void toSolverPoint(QX_context* ctx, const double* userPoint, double* solverPoint);
void mapHessianToSolverSpace(QX_context* ctx);

}  // namespace quarix
