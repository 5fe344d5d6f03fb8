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

// ---- pending: feasible mode and elastic penalty ----
void testPointFeasible(QX_context* /*ctx*/, const double* /*x*/, const double* /*xLo*/, const double* /*xUp*/,
                       const double* /*c*/, const double* /*cLo*/, double /*bndTol*/, double /*conTol*/,
                       const double* /*cUp*/, int32_t /*honorbnds*/, int32_t /*skipVarTest*/, int32_t* pointFeasible,
                       int32_t* pointInBounds) {
    *pointFeasible = 0;
    *pointInBounds = 1;
}

void resetSlacks(QX_context* /*ctx*/, double* /*x*/, double* /*phi*/, double* /*c*/, double /*mu*/,
                 int32_t /*tryMerit*/) {}

void updateElasticPenalty(QX_context* /*ctx*/, const double* /*x*/, double* /*rho*/, double* /*t*/) {}
// ---- end pending: feasible mode and elastic penalty ----

}  // namespace quarix
