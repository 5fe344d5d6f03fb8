// Adding the residuals of a least-squares model (before the first solve
// only), the count query and the release of the per-residual arrays.
#include <climits>

#include "api/api_internal.h"
#include "api/qxGrow.h"
#include "context/context.h"

namespace quarix {

// Releases the three per-residual arrays but leaves both residual counts as they are, so nothing
// may index these arrays by numRsds afterwards.
void freeResidualData(QX_context* ctx) {
    QxApiFields& a = ctx->api;
    freeDoubleArray(&ctx->prob.r);
    freeIntArray(&a.rsdTypes);
    freeDoubleArray(&a.rsdConstants);
}

}  // namespace quarix

using namespace quarix;

// Appends nR residuals behind the existing ones and reports their indices. With 3 residuals
// present and nR = 2, indexRsds receives 3 and 4 and the count becomes 5. A null indexRsds is
// accepted and only skips the report.
extern "C" QX_API int QX_add_rsds(QX_context* qc, int nR, int* indexRsds) {
    const char* name = "QX_add_rsds";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(qc, kNeedNothing, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (refuseAfterSolve(qc, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (nR == 0) {
        // Makes the residual calls usable on a model without residuals.
        ContextLock lock(&qc->contextMutex);
        qc->model->rsdsAdded = 1;
        return 0;
    }
    auto badSize = [qc] {
        logPrintf(qc, "ERROR: QX_add_rsds given a bad problem size.\n");
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    };
    if (nR < 0) return badSize();
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        const int64_t oldR = qc->prob.numRsds;
        // The sum is taken in 64 bits because two valid int counts can exceed INT32_MAX:
        // 2147483647 + 1 is refused here, before any array or count has changed.
        const int64_t newR = oldR + static_cast<int64_t>(nR);
        if (newR > INT32_MAX) return badSize();
        UnwindPoint unwind(qc);
        BuiltinBlasForCall builtinBlas(qc);
        qc->model->rsdsAdded = 1;
        QxApiFields& a = qc->api;
        // New residuals start with value 0.0, constant 0.0 and type -1. The zero matters for the
        // constants, which QX_add_rsd_constants adds to.
        growArray(qc, &qc->prob.r, oldR, newR, 0.0);
        growArray(qc, &a.rsdConstants, oldR, newR, 0.0);
        growArray(qc, &a.rsdTypes, oldR, newR, int32_t{-1});
        // The counts rise only once every array has its new length.
        qc->model->numRsds = static_cast<int32_t>(newR);
        // Kept equal to the model's count above; QX_get_number_rsds and the check in QX_solve read
        // this one.
        qc->prob.numRsds = static_cast<int32_t>(newR);
        if (indexRsds != nullptr)
            for (int k = 0; k < nR; ++k) indexRsds[k] = static_cast<int>(oldR) + k;
        return 0;
    });
}

extern "C" QX_API int QX_add_rsd(QX_context* qc, int* indexRsd) { return QX_add_rsds(qc, 1, indexRsd); }

extern "C" QX_API int QX_get_number_rsds(QX_context* qc, int* numRsds) {
    if (checkContext(qc, 0, "QX_get_number_rsds") != 0) return QX_RC_BAD_QXPTR;
    if (numRsds == nullptr) {
        logPrintf(qc, "ERROR: Parameter numRsds passed to %s() is NULL.\n", "QX_get_number_rsds");
        return queryFailure(qc, QX_RC_NULL_POINTER);
    }
    *numRsds = qc->prob.numRsds;
    return 0;
}
