// Stand-ins for the second-order correction and the feasibility check of
// trial points, which the line search calls. They behave as if those
// features were not in use: no correction is ever computed, every trial
// passes the check and the merit is taken without a slack reset.
#include "barrier/bar_linesearch.h"
#include "barrier/barrier.h"

namespace quarix {

int32_t socDecide(QX_context* /*ctx*/) { return 0; }

int32_t socStep(QX_context* /*ctx*/) { return 1; }

int32_t trialFeasibilityCheck(QX_context* /*ctx*/) { return 1; }

void trialMeritWithSlackReset(QX_context* ctx) { trialMerit(ctx); }

}  // namespace quarix
