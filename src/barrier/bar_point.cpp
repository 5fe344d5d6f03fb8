// The iteration state after a change of the barrier parameter, the slack
// and multiplier shift of the convex start, and trial points: slacks move
// relatively (s -> s (1 + d)) and never below the slack floor.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_form.h"
#include "barrier/bar_main.h"
#include "context/context.h"
#include "eval/vector_passes.h"
#include "params/option_values.h"

namespace quarix {

// The radius grows here only under the monotone rule or once the stall filter has counted more
// than one stall; otherwise the radius and its rejection count carry over from the previous
// barrier parameter.
void initIterationState(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    b.loop.iterCount = 0;
    b.loop.acceptedCount = 0;
    b.loop.stepType = ctx->inUse.algorithm == kAlgDirect ? kStepDirect : kStepTrust;
    b.ls.penaltyRef = 100.0 * vectorNorm2(b.it.c, b.form.nRows);
    if (ctx->inUse.bar_murule == kMuruleMonotone || (b.meas.stallFlag != 0 && b.meas.stallCount > 1)) {
        // The new radius is at least 1: 0.1 becomes 1 and 2 becomes 10. Where five times the
        // radius would reach DBL_MAX or overflow, it stays as it is.
        if (5.0 * b.tr.trustRadius < DBL_MAX) b.tr.trustRadius = std::max(1.0, 5.0 * b.tr.trustRadius);
        b.tr.trustRejections = 0;
    }
}

// Bit 1 of mode asks for the primal shift into xTrial, bit 2 for the multiplier shift into
// lambdaShifted and lambdaTrial; 3 does both. One common shift per side, sized by the most
// negative entry, is added to the slacks or their multipliers.
void shiftInitialPoint(QX_context* ctx, int32_t nVars, int32_t nCons, int32_t /*nPrimal*/, int32_t nRows,
                       int32_t nSlacks, int32_t nEq, int32_t nFixed, int32_t /*nBounds*/, double* xTrial,
                       const double* d, const double* dLambda, double* lambdaShifted, double* lambdaTrial,
                       const double* x, int mode) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t nIneq = b.form.nIneq, coneDim = b.cone.coneDim;
    const int32_t n = ctx->pre.numVarsSolver;
    // j already counts the inequality slacks, so only coneDim is added for bound slacks: with
    // nVars 10, nIneq 3 and coneDim 4, slack 3 sits at 17, just behind the cone entries 13 to 16.
    auto slackIndex = [&](int32_t j) { return j < nIneq ? nVars + j : nVars + coneDim + j; };
    auto slackRow = [&](int32_t j) { return j < nIneq ? nEq + j : nCons + nFixed + (j - nIneq); };

    if (mode == 1 || mode == 3) {
        std::copy(x, x + nVars, xTrial);
        for (int32_t j = 0; j < nSlacks; ++j) {
            const int32_t i = slackIndex(j);
            xTrial[i] = (1.0 + d[i]) * x[i];
        }
        for (int32_t i = nVars + nIneq; i < nVars + nIneq + coneDim; ++i) xTrial[i] = x[i] + d[i];
        double pMin = 0.0;
        for (int32_t j = 0; j < nSlacks; ++j) pMin = std::min(pMin, xTrial[slackIndex(j)]);
        // A slack of 2 with d = -2.5 lands at -3; if that is the minimum, the shift is 7 and the
        // slack ends at 4. With no negative slack the shift is still 1.
        const double deltaP = std::min(1e12, 2.0 * (-pMin) + 1.0);
        const bool feasibleMode = b.modes.feasWanted != 0 && b.modes.feasModeOn != 0;
        for (int32_t j = 0; j < nSlacks; ++j) {
            const int32_t i = slackIndex(j);
            bool keep = feasibleMode;
            if (j >= nIneq) {
                const int32_t var = b.form.boundVarIdx[j - nIneq];
                // The index test comes first because varHonorBnds is read for solver variables
                // only; bounds on columns from n upward skip it.
                if (var < n && b.form.varHonorBnds[var] == 1) keep = true;
            }
            if (b.modes.hasElastic && j >= b.form.firstElasticBound && j < b.form.firstElasticBound + b.form.nElastic) keep = true;
            if (keep) xTrial[i] = x[i];
            else xTrial[i] += deltaP;
            // No slack ends below its starting value, so a positive start stays positive even
            // where the cap of 1e12 makes the shift too small.
            xTrial[i] = std::max(xTrial[i], x[i]);
            if (ctx->opt.debug == kDebugProblem && xTrial[i] <= 0.0)
                logPrintf(ctx, "ERROR: non-positive slack: %d, %g\n", i, xTrial[i]);
        }
    }

    if (mode == 2 || mode == 3) {
        for (int32_t r = 0; r < nRows; ++r) lambdaShifted[r] = b.it.lambda[r] + dLambda[r];
        double dMin = 0.0;
        for (int32_t j = 0; j < nSlacks; ++j) dMin = std::min(dMin, lambdaShifted[slackRow(j)]);
        const double deltaD = std::min(1e12, 2.0 * (-dMin) + 1.0);
        for (int32_t j = 0; j < nSlacks; ++j) {
            const int32_t r = slackRow(j);
            // Multipliers do not fall below their current values either. Equality, norm and
            // fixed-variable rows of lambdaTrial are not written here, although lambdaShifted
            // covers all rows.
            lambdaTrial[r] = std::max(lambdaShifted[r] + deltaD, b.it.lambda[r]);
        }
        for (int32_t r = nEq + nIneq; r < nEq + nIneq + coneDim; ++r) lambdaTrial[r] = lambdaShifted[r];
    }
}

void makeTrialPoint(QX_context* ctx, int32_t nVars, int32_t nPrimal, const double* x, double alpha, const double* d,
                    double* xTrial) {
    const QxBarrierFields& b = ctx->bar;
    formEntries(xTrial, nVars, [x, d, alpha](int64_t i) { return x[i] + alpha * d[i]; });
    const bool debug = ctx->opt.debug == kDebugProblem;
    const double floor = b.it.slackFloor;
    // The debug test out of the common loop; each slack as before, four a
    // step without it (formEntries).
    auto scaleSlacks = [&](int32_t first, int32_t last) {
        if (!debug) {
            // The pointers are moved to the run's first slack because formEntries counts from
            // zero. With x = 2 and alpha = 0.5, d = -1 gives 1, while d = -3 gives -1 and is
            // raised to the floor.
            formEntries(xTrial + first, last - first, [x = x + first, d = d + first, alpha, floor](int64_t i) {
                return std::max((alpha * d[i] + 1.0) * x[i], floor);
            });
            return;
        }
        for (int32_t i = first; i < last; ++i) {
            const double s = (alpha * d[i] + 1.0) * x[i];
            if (s <= 0.0) logPrintf(ctx, "ERROR: non-positive slack! xTrial[%d]=%g\n", i, s);
            xTrial[i] = std::max(s, floor);
        }
    };
    scaleSlacks(nVars, nVars + b.form.nIneq);
    scaleSlacks(nPrimal - b.form.nBounds, nPrimal);
    // Cone entries step additively, unlike the slacks, and must be written before the margin shift
    // below, which works on them in place.
    for (int32_t i = nVars + b.form.nIneq; i < nVars + b.form.nIneq + b.cone.coneDim; ++i) xTrial[i] = x[i] + alpha * d[i];
    // Cone blocks keep at least the slack floor's distance to the boundary,
    // as the slacks keep the floor itself.
    if (b.cone.coneCount > 0) SOConeShiftByMargin(ctx, xTrial + nVars + b.form.nIneq, floor);
}

}  // namespace quarix
