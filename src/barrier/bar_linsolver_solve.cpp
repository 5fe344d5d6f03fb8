// One back-end solve with the factor of a system, in place. A system whose
// last factorisation failed has no factor to solve with: the solve ends with
// a linear-solver error rather than return whatever the kit holds.
#include <cmath>

#include "barrier/bar_linsolver_internal.h"
#include "barrier/barrier_internal.h"
#include "eval/vector_passes.h"

namespace quarix {

namespace {

void backendSolve(QX_context* ctx, const LinsysCall& c, const char* name, double* rhs) {
    const int32_t n = c.dim;
    if (n <= 0) return;
    if (!c.be->factorOk) {
        logPrintf(ctx, "ERROR: No usable factorization of the %s system to solve with.\n", name);
        throwFatal(ctx, QX_RC_LINEAR_SOLVER_ERR);
    }
    const LinsysOps& ops = linsysOpsOf(*c.be);
    if (ops.solve == nullptr) return;
    ops.solve(c, rhs);
    // A branch-free scan; the per-entry test below runs only for the rare
    // solution that needs it.
    if (allEntriesFinite(rhs, n)) return;
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(rhs[i])) rhs[i] = 0.0;
}

}  // namespace

void augBackendSolve(QX_context* ctx, double* rhs) { backendSolve(ctx, augCall(ctx), "augmented", rhs); }

void kktBackendSolve(QX_context* ctx, double* rhs) { backendSolve(ctx, kktCall(ctx), "KKT", rhs); }

}  // namespace quarix
