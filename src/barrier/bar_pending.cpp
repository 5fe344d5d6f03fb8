// Stand-ins for routines of the main loop that are not built yet. Each block
// is removed when its routine arrives. They answer as if the feature were
// not in use, or end the solve with an internal error and a message where no
// neutral answer exists.
#include "barrier/bar_loop_calls.h"
#include "barrier/barrier.h"
#include "context/context.h"

namespace quarix {

namespace {

int32_t notAvailable(QX_context* ctx, const char* what) {
    logPrintf(ctx, "ERROR: Internal error: %s is not available in this build of Quarix.\n", what);
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    ctx->solveStatus = 5;
    return 1;
}

}  // namespace

// ---- pending: direct step ----
void barrierDirectStep(QX_context* ctx, int32_t /*retry*/) {
    ctx->bar.stepAccepted = 0;
    notAvailable(ctx, "the direct step of the interior-point method");
}
// ---- end pending: direct step ----

// ---- pending: multiplier estimates ----
void leastSquaresMultipliers(QX_context* ctx) {
    notAvailable(ctx, "the least-squares multiplier estimate");
}

void boundMultiplierCorrection(QX_context* /*ctx*/, double* /*lambda*/) {}

void toProblemMultipliers(QX_context* ctx, const double* /*lambda*/, double* out) {
    const int32_t k = ctx->pre.numConsSolver + ctx->pre.numVarsSolver;
    for (int32_t i = 0; i < k; ++i) out[i] = 0.0;
}
// ---- end pending: multiplier estimates ----

// ---- pending: termination ----
int32_t terminationTest(QX_context* ctx) {
    ctx->bar.terminate = 1;
    notAvailable(ctx, "the termination test of the interior-point method");
    return ctx->returnCode;
}
// ---- end pending: termination ----

// ---- pending: modes, switches, restarts and watchdog ----
int32_t restartTest(QX_context* /*ctx*/) { return 0; }

void switchToFeasibility(QX_context* ctx) { notAvailable(ctx, "the switch to the feasibility problem"); }

void switchBack(QX_context* ctx) { notAvailable(ctx, "the switch back from the feasibility problem"); }

void switchResiduals(QX_context* /*ctx*/, const double* /*c*/, const double* /*x*/, double* /*out*/) {}

void switchRowsLinResidual(QX_context* /*ctx*/, const double* /*d*/, double* out) { *out = 0.0; }

int32_t testSwitchToFeasibility(QX_context* /*ctx*/) { return 0; }

int32_t testSwitchBack(QX_context* /*ctx*/) { return 0; }

void watchdogRestore(QX_context* /*ctx*/) {}
// ---- end pending: modes, switches, restarts and watchdog ----

// ---- pending: trust-region step ----
int32_t runTrustRegionTask(QX_context* ctx) {
    return notAvailable(ctx, "the trust-region (CG) step of the interior-point methods");
}

void enlargeTrustRadius(double* /*ratio*/, double* /*trustRadius*/, int32_t* radiusUnchanged,
                        int32_t* /*stepAccepted*/, double /*normDScaled*/) {
    *radiusUnchanged = 1;
}

void shrinkTrustRadius(double* /*trustRadius*/, int32_t* radiusUnchanged, int32_t /*stepType*/,
                       int32_t /*nRejections*/, double /*prevTrustRadius*/, double /*normDScaled*/) {
    *radiusUnchanged = 1;
}
// ---- end pending: trust-region step ----

}  // namespace quarix
