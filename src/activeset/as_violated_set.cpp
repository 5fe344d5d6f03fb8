// The violated set: rows outside the working set that the linearised step
// still violates, and how many of their marks a new linearisation changes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/as_penalty_lp.h"
#include "context/context.h"

namespace quarix {

// Marks rows outside the working set by the side on which they break the tolerance, and detects
// when such marks go stale. slqpViolatedSet gives equality rows +1 or -1 and inequality rows,
// which hold when nonnegative, only +1. slqpViolatedSetChanges tests another set of row values
// against the marks without rewriting them. slqpLinearizedViolations looks at the rows in neither
// set, flags those a step breaks and limits the fraction of a second direction.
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
            // A change of side counts once: mark 1 with v = -1 meets only the v <= tol test.
            differs = (mark[i] == 0 && std::fabs(v) > tol) || (mark[i] == -1 && v >= -tol) ||
                      (mark[i] == 1 && v <= tol);
        } else {
            differs = (mark[i] == 0 && v < -tol) || (mark[i] == 1 && v >= -tol);
        }
        if (differs) ++changes;
    }
    return changes;
}

int slqpLinearizedViolations(QX_context* ctx, const double* s, const double* t, int32_t* flags,
                             AsLinearizedViolations* out) {
    const QxAsWorkState& w = ctx->as.work;
    constexpr double kLinTol = 1e-8;  // the linearisation tolerance of the method
    // Own arrays: the LP's linearised values stay for the main loop.
    std::vector<double> l(static_cast<size_t>(w.nRows)), jt(static_cast<size_t>(w.nRows), 0.0);
    slqpLinearizedRows(ctx, s, l.data());
    for (int64_t e = 0; e < w.nnzJ; ++e) jt[w.jRows[e] - 1] += w.jValues[e] * t[w.jVars[e] - 1];
    AsLinearizedViolations v{0, 0.0, 1.0};
    for (int32_t i = 0; i < w.nRows; ++i) {
        flags[i] = 0;
        if (w.workingRow[i] != 0 || w.violatedRow[i] != 0) continue;
        const bool eq = i < w.nEq;
        const double viol = eq ? std::fabs(l[i]) : -l[i];
        if (viol <= kLinTol) continue;
        flags[i] = 1;
        ++v.count;
        v.maxViolation = std::max(v.maxViolation, viol);
        // Only flagged inequality rows limit the fraction, by r + a * jt >= 0: r = 0.5 and jt = -2
        // allow a = 0.25. A row with r <= 0 leaves no room, and later minima cannot lift the
        // fraction from 0 again.
        if (!eq && jt[i] < 0.0) v.fraction = w.r[i] > 0.0 ? std::min(v.fraction, -w.r[i] / jt[i]) : 0.0;
    }
    v.fraction = std::max(v.fraction, 0.0);
    *out = v;
    return 0;
}

}  // namespace quarix
