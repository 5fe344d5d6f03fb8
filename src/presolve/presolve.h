// Presolve and the maps between user space and solver space: what other
// subsystems may call.
#pragma once

struct QX_context;
struct QxPresolveRecord;

namespace quarix {

// Releases the presolve record and every rule record in it.
void freePresolveRules(QX_context* ctx, QxPresolveRecord* record);

// Releases the solver-space problem: its arrays, the least-squares index and
// value arrays and the two sparse handles on the residual Jacobian, and the
// arrays that only some Hessian options use, whatever the options in use say.
void freeSolverSpaceData(QX_context* ctx);

}  // namespace quarix
