// QXL_set_findiff_relstepsizes: per-variable relative step sizes kept with
// the context and handed to its child contexts. The step rule of the finite
// differences reads per-variable steps only from the callback records.
#include <algorithm>

#include "context/context.h"
#include "eval/eval.h"

using namespace quarix;

extern "C" QX_API int QXL_set_findiff_relstepsizes(QX_context* qc, const double* xRelStepSizes) {
    if (checkContext(qc, 0, "QXL_set_findiff_relstepsizes") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState == 1) return QX_RC_ILLEGAL_CALL;
    if (qc->problemLoaded == 0) {
        logPrintf(qc,
                  "ERROR: Cannot call QXL_set_findiff_relstepsizes before QXL_init_problem/QXL_mip_init_problem.\n");
        return QX_RC_ILLEGAL_CALL;
    }
    if (qc->solving != 0) {
        logPrintf(qc, "ERROR: Cannot call QXL_set_findiff_relstepsizes while solving.\n");
        return QX_RC_ILLEGAL_CALL;
    }
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        double** slot = &qc->eval.findiffRelStepSizes;
        const int32_t n = qc->prob.numVars;
        if (xRelStepSizes == nullptr || n <= 0) {
            freeDoubleArray(slot);
            return 0;
        }
        allocDoubleArray(qc, slot, n);
        std::copy(xRelStepSizes, xRelStepSizes + n, *slot);
        return 0;
    });
}
