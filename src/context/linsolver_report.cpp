// Failure reports of the sparse linear solvers.
//
// The statuses are PARDISO's numbering; the sparse kits that stand in for it
// report their failures in the same numbering.
#include "context/context.h"

namespace quarix {

void linsysCallbackFatal(QX_context* ctx, int linsysID) {
    logPrintf(ctx, "ERROR: Fatal failure from linear solver callback routine (linsysID=%d).\n", linsysID);
    throwFatal(ctx, QX_RC_LINEAR_SOLVER_ERR);
}

void checkPardisoError(QX_context* ctx, int status) {
    if (status >= 0 || status == -4 || status == -7) return;
    if (status == -2 || status == -9) {
        logPrintf(ctx, "ERROR: MKL PARDISO linear solver ran out of memory.\n");
        throwFatal(ctx, QX_RC_OUT_OF_MEMORY);
    }
    if (status == -11)
        logPrintf(ctx, "ERROR: Fatal failure from MKL PARDISO routine.\n");
    else
        logPrintf(ctx, "ERROR: Fatal failure from MKL PARDISO routine. (%d)\n", status);
    throwFatal(ctx, QX_RC_LINEAR_SOLVER_ERR);
}

}  // namespace quarix
