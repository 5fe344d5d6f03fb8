// Start points of the multistart. A variable with finite bounds no wider
// than ms_startptrange is drawn uniformly between them; any other variable
// from a window around the run's start point, of width ms_maxbndrange (or
// min(ms_maxbndrange, ms_startptrange) when ms_startptrange < bndrange);
// fixed variables keep their bound. After repeated evaluation failures at
// generated points, once a feasible point is known, the draws move towards
// the best point instead (perturbation mode), closer as the failures grow.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/activeset.h"
#include "context/context.h"
#include "driver/ms_state.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// The two bounds agree: |lo - hi| <= 2 eps max(|lo|, |hi|), no floor.
bool boundsAgree(double lo, double hi) {
    return std::fabs(lo - hi) <= 4.440892098500626e-16 * std::max(std::fabs(lo), std::fabs(hi));
}

double clipped(double v, double lo, double hi, double b) {
    v = std::max(lo, std::min(hi, v));
    return std::max(-b, std::min(b, v));
}

struct Ranges {
    double bndrange;   // B
    double uniform;    // S = ms_startptrange
    double window;     // W = ms_maxbndrange
};

// Normal mode for one variable with saved bounds [lo, hi].
double normalDraw(const Ranges& r, double lo, double hi, double centre, double t, double curLo, double curHi) {
    const bool uniform = r.uniform >= r.bndrange ? (lo > -r.bndrange && hi < r.bndrange) : (hi - lo <= r.uniform);
    if (uniform) return lo + t * (hi - lo);
    const double reach = r.uniform >= r.bndrange ? r.window : std::min(r.window, r.uniform);
    // The half of the window on the drawn side ends at the bound.
    const double w = t < 0.5 ? std::min(2.0 * (centre - lo), reach) : std::min(2.0 * (hi - centre), reach);
    return clipped(centre + (t - 0.5) * w, curLo, curHi, r.bndrange);
}

// The initial-point callback may replace the generated point; a negative
// return keeps the generated one.
void offerToInitptCallback(QX_context* ctx, const MultiStartState* st, double* x) {
    if (ctx->msInitptCallback == nullptr) return;
    auto* callback = reinterpret_cast<QX_ms_initpt_callback*>(ctx->msInitptCallback);
    const int32_t n = ctx->prob.numVars;
    std::vector<double> saved(x, x + n);
    const int solveNumber = __atomic_load_n(&st->solvesCompleted, __ATOMIC_RELAXED) + 1;
    const int rc = callback(ctx, solveNumber, x, ctx->prob.lambda, ctx->msInitptUserPtr);
    if (rc < 0) {
        logPrintf(ctx, "ERROR: User routine for ms_initpt_callback returned %d.\n", rc);
        logPrintf(ctx, "       Using Quarix generated start point for this solve.\n");
        std::copy(saved.begin(), saved.end(), x);
    }
}

}  // namespace

void msInitialPoint(QX_context* ctx, MultiStartState* st, int failures, int32_t* randState, double* x) {
    const QxProblemData& p = ctx->prob;
    const QxOptions& o = ctx->opt;
    const int32_t n = p.numVars;
    const Ranges r{o.bndrange, o.ms_startptrange, o.ms_maxbndrange};
    const double* savedLo = p.origXLoBnds != nullptr ? p.origXLoBnds : p.xLoBnds;
    const double* savedUp = p.origXUpBnds != nullptr ? p.origXUpBnds : p.xUpBnds;
    const int32_t maxFailures = std::max(1, st->maxFailures);
    const bool perturb = failures > (maxFailures + 1) / 2 && st->feasibleSolves > 0 && o.ms_deterministic == 0;

    for (int32_t j = 0; j < n; ++j) {
        if (boundsAgree(savedLo[j], savedUp[j])) {
            x[j] = savedUp[j];
            continue;
        }
        const double t = randUniform(randState);
        const double curLo = p.xLoBnds[j], curUp = p.xUpBnds[j];
        if (perturb) {
            const double factor = 2.0 * std::max(0.1, 1.0 - static_cast<double>(failures) / maxFailures);
            // Free variables too move within the window of ms_maxbndrange:
            // a width of bndrange would throw them to +-bndrange/2 however
            // close the best point lies.
            const double d = std::min(r.window, r.uniform);
            const double v = st->bestPoint[j] + (0.5 - t) * factor * std::min(curUp - curLo, d);
            x[j] = clipped(v, curLo, curUp, r.bndrange);
        } else {
            x[j] = normalDraw(r, savedLo[j], savedUp[j], st->startPoint[j], t, curLo, curUp);
        }
    }
    if (!perturb) offerToInitptCallback(ctx, st, x);
    if (ctx->isMip != 0) misqpProjectRoundIntegers(ctx, 1, n, p.xTypes, p.xLoBnds, p.xUpBnds, x);
}

}  // namespace quarix
