// The violated set: rows outside the working set that the linearised step
// still violates, and how many of their marks a new linearisation changes.
#include <cmath>

#include "activeset/as_penalty_lp.h"
#include "context/context.h"

namespace quarix {

void slqpViolatedSet(int32_t nE, int32_t nG, const int32_t* workingRow, int32_t* mark, const double* rLin,
                     double tol) {
    for (int32_t i = 0; i < nE + nG; ++i) {
        mark[i] = 0;
        if (workingRow[i] != 0) continue;
        if (i < nE) {
            if (rLin[i] > tol) mark[i] = 1;
            else if (rLin[i] < -tol) mark[i] = -1;
        } else if (rLin[i] < -tol) {
            mark[i] = 1;
        }
    }
}

int32_t slqpViolatedSetChanges(const QX_context* ctx, const int32_t* mark, const double* values, double tol) {
    const QxAsWorkState& w = ctx->as.work;
    int32_t changes = 0;
    for (int32_t i = 0; i < w.nRows; ++i) {
        if (w.workingRow[i] != 0) continue;
        const double v = values[i];
        bool differs;
        if (i < w.nEq) {
            differs = (mark[i] == 0 && std::fabs(v) > tol) || (mark[i] == -1 && v >= -tol) ||
                      (mark[i] == 1 && v <= tol);
        } else {
            differs = (mark[i] == 0 && v < -tol) || (mark[i] == 1 && v >= -tol);
        }
        if (differs) ++changes;
    }
    return changes;
}

}  // namespace quarix
