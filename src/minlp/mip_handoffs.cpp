// Hand-offs of the mixed-integer entry to other drivers: the tuner, and the
// modified model, which joins with its own issue and until then ends the
// solve plainly with -600 instead of running something else.
#include "context/context.h"
#include "context/solve_status.h"
#include "driver/driver.h"
#include "minlp/mip_internal.h"

namespace quarix {

int mipTunerHandOff(QX_context* ctx) { return tunerSolve(ctx, ctx->prob.objValue); }

}  // namespace quarix
