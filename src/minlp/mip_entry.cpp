// The mixed-integer solve entry. The mixed-integer driver does not exist
// yet: until it does, this entry keeps its frame (handle and state checks,
// the hand-over of a model without integer variables to the continuous
// solve, the context mutex and the solving flag) and refuses a model with
// integer variables, so that no caller takes an unsolved model for a
// solved one. Tests of the frame install the stand-in seam, which records
// the call and returns drv.standInResult. The real driver replaces the body.
#include "context/context.h"
#include "context/solve_status.h"
#include "context/test_seams.h"
#include "quarix.h"

using namespace quarix;

namespace {

bool hasIntegerVariables(const QX_context* qc) {
    const QxProblemData& p = qc->prob;
    if (p.xTypes == nullptr) return false;
    for (int32_t j = 0; j < p.numVars; ++j)
        if (p.xTypes[j] == QXL_VARTYPE_INTEGER || p.xTypes[j] == QXL_VARTYPE_BINARY) return true;
    return false;
}

}  // namespace

extern "C" QX_API int QXL_mip_solve(QX_context* qc, double* x, double* lambda, int evalStatus, double* obj,
                                    double* c, double* objGrad, double* jac, double* hess, double* hessVector,
                                    void* userParams) {
    if (checkContext(qc, 0, "QXL_mip_solve") != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState || !qc->problemLoaded) return QX_RC_ILLEGAL_CALL;
    if (!hasIntegerVariables(qc))
        return QXL_solve(qc, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
    if (qc->solveStatus != kSolveReady) return QX_RC_ILLEGAL_CALL;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        qc->solving = 1;
        const auto hook = seamsOf(qc).standInHook;
        if (hook == nullptr) {
            logPrintf(qc, "ERROR: The mixed-integer search is not available in this build of Quarix.\n");
            logPrintf(qc, "       No solve was run; relax the integer variables to solve the continuous model.\n");
            qc->returnCode = QX_RC_INTERNAL_ERROR;
            qc->solving = 0;
            return QX_RC_INTERNAL_ERROR;
        }
        ++qc->drv.standInMipSolves;
        hook(qc, 1);
        const int rc = qc->drv.standInResult;
        qc->returnCode = rc;
        if (obj != nullptr) *obj = qc->prob.objValue;
        qc->solving = 0;
        return rc;
    });
}
