// Hand-offs of the mixed-integer entry to other drivers: the tuner, and the
// modified model, which joins with its own issue and until then ends the
// solve plainly with -600 instead of running something else.
#include "context/context.h"
#include "context/solve_status.h"
#include "driver/driver.h"
#include "minlp/mip_internal.h"

namespace quarix {

int mipTunerHandOff(QX_context* ctx) { return tunerSolve(ctx, ctx->prob.objValue); }

int mipModifiedModelHandOff(QX_context* ctx) {
    logPrintf(ctx, "ERROR: The integer-variable strategies are not available in this build of Quarix\n");
    logPrintf(ctx, "       (option mip_intvar_strategy or QXL_mip_set_intvar_strategy). No solve was run.\n");
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    return QX_RC_INTERNAL_ERROR;
}

}  // namespace quarix
