// The release of each subsystem's part of the solver state. Freeing a
// context (QXL_free) calls them in one fixed order; the end of a solve
// (freeLinearSolverData) calls the driver's. Each is defined by its
// subsystem, whose face declares it too; they are listed here so that the
// ground floor calls them without including any subsystem above it. Each is
// null-safe and may run again on a partly released context.
#pragma once

struct QX_context;

namespace quarix {

// Driver: the solve-time workspace of the algorithms it ran (barrier and
// active set). Called at the end of every solve and when the context goes.
void releaseDriverState(QX_context* ctx);

// In the order in which freeing a context calls them, after the driver's:
void releaseKernelState(QX_context* ctx);    // the BLAS library of blasoption 2
void releasePresolveState(QX_context* ctx);  // solver-space problem and reduction record
void releaseApiState(QX_context* ctx);       // the model and the public interface's arrays
void releaseEvalState(QX_context* ctx);      // derivative checks, Gauss-Newton Hessian, ...
void releaseParamsState(QX_context* ctx);    // string options and the tuner lists

}  // namespace quarix
