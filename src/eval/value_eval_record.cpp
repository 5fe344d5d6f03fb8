// Value evaluation of one callback record alone, for the finite differences
// and the noise estimates: no creator poll, no structured parts. It may run
// in several threads at once for one context.
#include "api/api.h"
#include "eval/eval_internal.h"
#include "eval/eval_frame.h"

namespace quarix {

using namespace evalframe;

namespace {

int undefined(QX_context* ctx, const char* text) {
    logPrintf(ctx, "%s\n", text);
    endSolve(ctx, QX_RC_CALLBACK_ERR);
    return QX_RC_CALLBACK_ERR;
}

}  // namespace

int callbackForFinDiffFC(QX_context* ctx, QX_callback* cb, const double* x, double* obj, double* c) {
    const bool lsq = leastSquares(ctx);
    if (cb == nullptr) return undefined(ctx, "ERROR: Callback structure undefined.");
    if (lsq && cb->rsdCallback == nullptr) return undefined(ctx, "ERROR: User routine for rsdCallback undefined.");
    if (!lsq && cb->funcCallback == nullptr)
        return undefined(ctx, "ERROR: User routine for funcCallback undefined.");

    const int32_t count = valueCount(ctx);
    *obj = 0.0;
    zero(c, count);
    setEvalOk(ctx, 1);
    startTimer(ctx, QX_WALL_EVAL_FC);
    int rc = callUser(ctx, [&] { return lsq ? callRsdCallback(ctx, cb, x, c) : callFuncCallback(ctx, cb, x, obj, c); });
    stopTimer(ctx, QX_WALL_EVAL_FC);
    const int limit = evalLimitCode(ctx, countValueEvaluation(ctx, false));
    if (limit != 0)
        rc = limit;
    else if (rc >= 0 && !allFinite(*obj, c, count))
        rc = QX_RC_EVAL_ERR;
    return mapValueResult(ctx, rc, "funcCallback");
}

}  // namespace quarix
