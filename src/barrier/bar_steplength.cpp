// Fraction-to-the-boundary step lengths of a primal-dual direction: slacks,
// the multipliers of inequality and bound rows and the cone blocks may move
// at most the fraction tau of the way to their boundary. The recorded primal
// step of the direct step is further limited by the bounds of the variables
// that must stay within them.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "barrier/bar_cone.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "eval/vector_passes.h"

namespace quarix {

namespace {

// Largest step t <= current along a component that moves towards its
// boundary at the given distance. A point already on or past the boundary
// gives 0, never a negative step that would reverse the direction.
inline double limitTo(double current, double ratio) { return std::min(current, std::max(ratio, 0.0)); }

// Step limit of the variables that must stay within their bounds: the
// problem variables in feasible mode (else those with the honour-bounds
// flag) and, always, the elastic variables.
double boundLimit(QX_context* ctx, const double* d, double tau) {
    const QxBarrierFields& b = ctx->bar;
    const double range = ctx->opt.bndrange;
    const bool allProblemVars = b.modes.feasWanted != 0 && b.modes.feasModeOn != 0;
    const int32_t n = ctx->pre.numVarsSolver;
    const int32_t end = b.modes.hasElastic != 0 ? b.form.firstRelaxVar : n;
    const double* x = b.it.x;
    const double* lo = b.form.barXLo;
    const double* up = b.form.barXUp;
    double beta = 1.0;
    auto limit = [&](int32_t i) {
        if (d[i] < 0.0 && lo[i] > -range) {
            beta = limitTo(beta, -tau * (x[i] - lo[i]) / d[i]);
        } else if (d[i] > 0.0 && up[i] < range) {
            beta = limitTo(beta, tau * (up[i] - x[i]) / d[i]);
        }
    };
    // The problem variables below n are tested for the flag unless all of
    // them count; the rest up to end always count. Same order as one loop.
    // The flagged ones come from a search for the byte 1 over the flags'
    // bytes (memchr steps over the runs of zero flags many bytes at a time)
    // rather than a test per variable: a hit whose flag is 1 is a flagged
    // variable and the search goes on behind its flag, any other hit goes
    // on behind the byte, so limit still sees them all in increasing order.
    const int32_t flagged = allProblemVars ? 0 : std::min(n, end);
    const int32_t* honour = b.form.varHonorBnds;
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(honour);
    const size_t nBytes = static_cast<size_t>(std::max(flagged, 0)) * sizeof(int32_t);
    for (size_t at = 0; at < nBytes;) {
        const void* hit = std::memchr(bytes + at, 1, nBytes - at);
        if (hit == nullptr) break;
        const size_t q = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
        const int32_t i = static_cast<int32_t>(q / sizeof(int32_t));
        if (honour[i] == 1) {
            limit(i);
            at = (q / sizeof(int32_t) + 1) * sizeof(int32_t);
        } else {
            at = q + 1;
        }
    }
    for (int32_t i = flagged; i < end; ++i) limit(i);
    return beta;
}

// The bound limit lowers the recorded fields whatever outputs the caller
// passed; the dual step is never limited by bounds.
void lowerByBoundLimit(QX_context* ctx, const double* d, double tau) {
    QxBarrierFields& b = ctx->bar;
    const double beta = boundLimit(ctx, d, tau);
    b.direct.alphaMin = std::min(b.direct.alphaMin, beta);
    b.direct.alphaP = std::min(b.direct.alphaP, beta);
}

}  // namespace

void barrierStepLengths(QX_context* ctx, const double* x, const double* d, const double* lambda,
                        const double* dLambda, double* alphaMinOut, double tau, double* alphaPOut,
                        double* alphaDOut, double* slackFractionOut) {
    // Slack components of d are relative (s -> s*(1 + alpha*d)), so their
    // limit does not depend on the slack; x is read by the cone limits only.
    QxBarrierFields& b = ctx->bar;
    double smallestStep = 0.0, alphaD = 1.0;
    // One pass over the slacks for both limits (the dual one still takes
    // its minimum in the order of k); the fraction, when wanted, is 1 where
    // the slack does not move towards its boundary.
    auto slackLimits = [&](auto withFraction) {
        forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
            const double* ds = d + primalShift;
            const double* l = lambda + rowShift;
            const double* dl = dLambda + rowShift;
            // The running limits in locals, out of reach of the stores.
            // Four slacks a step (visitFourAStep), each in the order of k.
            double sMin = smallestStep, aD = alphaD;
            visitFourAStep(k0, k1, [&](int64_t k) {
                const double dk = ds[k];
                takeSlackStepLimits(dk, dl[k], l[k], tau, sMin, aD);
                if (withFraction) slackFractionOut[k] = slackStepFraction(dk, tau);
            });
            smallestStep = sMin;
            alphaD = aD;
        });
    };
    if (slackFractionOut != nullptr) slackLimits(std::true_type{});
    else slackLimits(std::false_type{});
    double alphaP = slackPrimalLimit(smallestStep, tau);
    if (b.cone.coneCount > 0) {
        // The cone limits always use the iteration's tau, also when the
        // caller passes 1 for the slacks.
        const double* xc = x + conePrimalStart(b);
        const double* dc = d + conePrimalStart(b);
        const double* zc = lambda + coneRowStart(b);
        const double* dzc = dLambda + coneRowStart(b);
        double aP = 1.0, aD = 1.0;
        SOConeMaxSteplength(ctx, xc, dc, &aP);
        SOConeMaxSteplength(ctx, zc, dzc, &aD);
        SOConeSteplengthCenterCut(ctx, xc, dc, &aP, zc, dzc, &aD);
        alphaP = std::min(alphaP, aP);
        alphaD = std::min(alphaD, aD);
    }
    *alphaMinOut = std::min(alphaP, alphaD);
    *alphaPOut = alphaP;
    *alphaDOut = alphaD;
    lowerByBoundLimit(ctx, d, tau);
}

void recordStepLengths(QX_context* ctx, const double* d, double tau, double alphaP, double alphaD) {
    QxBarrierFields& b = ctx->bar;
    b.direct.alphaMin = std::min(alphaP, alphaD);
    b.direct.alphaP = alphaP;
    b.direct.alphaD = alphaD;
    lowerByBoundLimit(ctx, d, tau);
}

}  // namespace quarix
