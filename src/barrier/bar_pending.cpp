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
