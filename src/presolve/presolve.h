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

}  // namespace quarix
