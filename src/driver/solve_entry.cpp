// The continuous solve entry. The solve driver does not exist yet: until it
// does, this entry keeps its frame (handle and state checks, the context
// mutex, the solving flag, the timers of the whole solve) and only records
// that a solve ran, so that QX_solve can be exercised end to end. The real
// driver replaces the body of the frame; the callers stay as they are.
#include "context/context.h"
#include "quarix.h"

using namespace quarix;

extern "C" QX_API int QXL_solve(QX_context* qc, double* x, double* lambda, int evalStatus, double* obj, double* c,
                                double* objGrad, double* jac, double* hess, double* hessVector, void* userParams) {
    (void)x;
    (void)lambda;
    (void)evalStatus;
    (void)c;
    (void)objGrad;
    (void)jac;
    (void)hess;
    (void)hessVector;
    (void)userParams;
    if (checkContext(qc, 0, "QXL_solve") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState || !qc->problemLoaded || qc->solveStatus != 0) return QX_RC_ILLEGAL_CALL;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        qc->solving = 1;
        ++qc->drv.standInSolves;
        if (qc->drv.standInHook != nullptr) qc->drv.standInHook(qc, 0);
        const int rc = qc->drv.standInResult;
        qc->returnCode = rc;
        if (obj != nullptr) *obj = qc->prob.objValue;
        cpuTimerStopAccumulate(qc->timers, QX_CPU_SOLVE);
        timerStopAccumulate(qc->timers, QX_WALL_SOLVE);
        qc->solving = 0;
        return rc;
    });
}
