// Moves the start point inside its bounds for the barrier methods: fixed
// variables onto their value, eligible variables at or near a finite bound a
// push-off e inside it (or a tenth of a narrow interval).
#include <algorithm>
#include <vector>

#include "context/context.h"
#include "driver/driver_internal.h"
#include "eval/eval.h"
#include "params/option_values.h"

namespace quarix {

int shiftStartPointIntoBounds(QX_context* ctx, int n, double* x, const double* lo, const double* up,
                              const int32_t* honour) {
    const QxOptions& o = ctx->opt;
    const QxProblemData& p = ctx->prob;
    const double R = o.bndrange;
    const bool warm = o.strat_warm_start == kOptionOn;
    const double e = warm ? std::max(o.bar_initshiftol, 1e-4) : 0.99;
    const double d = o.bar_initshiftol;
    const bool mpec = ctx->pre.mpec != 0;
    const int32_t* partner = ctx->eval.compPartner;
    // The variable scale factors and shifts of the solver space, when set.
    // They are per solver variable: used only while every variable is kept.
    const bool sameSpace = ctx->pre.numVarsSolver == n;
    const double* factors = sameSpace ? ctx->pre.solverXScaleFactors : nullptr;
    const double* centers = sameSpace ? ctx->pre.solverXScaleCenters : nullptr;
    std::vector<double> L(lo, lo + n), U(up, up + n);
    if (factors != nullptr || centers != nullptr) {
        shiftBounds(ctx, n, factors, centers, L.data(), U.data());
        scaleVector(ctx, n, factors, centers, x);
    }
    const int32_t* varBndType = sameSpace ? ctx->pre.solverVarBndType : nullptr;
    int moved = 0;
    for (int j = 0; j < n; ++j) {
        const bool hasLo = L[j] > -R, hasUp = U[j] < R;
        const bool eligible = (honour != nullptr && (honour[j] == 1 || honour[j] == 2)) ||
                              (mpec && partner != nullptr && j < p.numVars && partner[j] >= 0);
        const double before = x[j];
        if (hasLo && hasUp) {
            const bool fixed = (varBndType != nullptr && varBndType[j] == 4) || L[j] == U[j];
            if (fixed) {
                x[j] = L[j];
                if (x[j] != before) ++moved;
                continue;
            }
            if (!eligible) continue;
            const double width = U[j] - L[j], mid = 0.5 * (L[j] + U[j]);
            if ((x[j] <= L[j] || d > 0.0) && x[j] <= L[j] + d) {
                if (width <= 2.0 && !warm) x[j] = mid - 0.1 * (U[j] - mid);
                else if (width > 2.0 * e) x[j] = L[j] + e;
                else x[j] = L[j] + 0.1 * width;
                ++moved;
            } else if ((x[j] >= U[j] || d > 0.0) && x[j] >= U[j] - d) {
                if (width <= 2.0 && !warm) x[j] = mid + 0.1 * (U[j] - mid);
                else if (width > 2.0 * e) x[j] = U[j] - e;
                else x[j] = U[j] - 0.1 * width;
                ++moved;
            }
        } else if (hasLo) {
            if (eligible && (x[j] <= L[j] || d > 0.0) && x[j] <= L[j] + d) {
                x[j] = L[j] + e;
                ++moved;
            }
        } else if (hasUp) {
            if (eligible && (x[j] >= U[j] || d > 0.0) && x[j] >= U[j] - d) {
                x[j] = U[j] - e;
                ++moved;
            }
        }
    }
    if (factors != nullptr || centers != nullptr) unscaleVector(ctx, n, factors, centers, x);
    return moved;
}

}  // namespace quarix
