// Presolve and the maps between user space and solver space: what other
// subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

// The presolve record of a context (ctx->pre.record, null until the first
// presolve). What the presolve found infeasible or unbounded stays readable
// after the solve.
struct QxPresolveRecord {
    int32_t errorComponent;   // 0 none, 1 a variable, 3 a constraint
    int32_t errorIndex;       // that item's index; -1 none
    int32_t errorCode;        // -204, -205, -300 or -301; 0 none
    double errorViolation;    // the deduced value reported with the error
};

namespace quarix {

// Releases the presolve record and every rule record in it.
void freePresolveRules(QX_context* ctx, QxPresolveRecord* record);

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

}  // namespace quarix
