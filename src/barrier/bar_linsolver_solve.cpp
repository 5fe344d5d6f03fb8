// One back-end solve with the factor of a system, in place. A system whose
// last factorisation failed has no factor to solve with: the solve ends with
// a linear-solver error rather than return whatever the kit holds.
#include <cmath>

#include "barrier/bar_linsolver_internal.h"
#include "barrier/barrier_internal.h"

namespace quarix {

namespace {

// Whether every entry is finite: x - x is 0 for a finite x and NaN
// otherwise, and a NaN stays in a sum. Four independent sums without a
// branch per entry scan the solution at a fraction of the cost of a test
// per entry, which is kept for the rare solution that needs it.
bool allFinite(const double* v, int32_t n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += v[i] - v[i];
        s1 += v[i + 1] - v[i + 1];
        s2 += v[i + 2] - v[i + 2];
        s3 += v[i + 3] - v[i + 3];
    }
    for (; i < n; ++i) s0 += v[i] - v[i];
    return (s0 + s1) + (s2 + s3) == 0.0;
}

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
    if (allFinite(rhs, n)) return;
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(rhs[i])) rhs[i] = 0.0;
}

}  // namespace

void augBackendSolve(QX_context* ctx, double* rhs) { backendSolve(ctx, augCall(ctx), "augmented", rhs); }

void kktBackendSolve(QX_context* ctx, double* rhs) { backendSolve(ctx, kktCall(ctx), "KKT", rhs); }

}  // namespace quarix
