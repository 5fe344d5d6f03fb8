// Settings of a record that may change at any time, also after a solve: the
// user pointer, the derivative mode and the relative finite-difference step
// sizes.
#include <cmath>

#include "api/qxCallbackFrame.h"

using namespace quarix;

// A null pointer draws a warning but is still stored, so a call with null clears an earlier
// pointer.
extern "C" QX_API int QX_set_cb_user_params(QX_context* qc, QX_callback* cb, void* userParams) {
    const char* name = "QX_set_cb_user_params";
    const int rc = enterCallbackCall(qc, name, kNeedVars, false);
    // Any value other than kGoOn is the final result of the call, and nothing of the context or
    // the record is touched after it.
    if (rc != kGoOn) return rc;
    if (cb == nullptr) return nullRecordHandle(qc, name, nullptr);
    if (userParams == nullptr) logPrintf(qc, "WARNING: userParams structure passed to %s() is NULL.\n", name);
    ContextLock lock(&qc->contextMutex);
    cb->userParams = userParams;
    return 0;
}

// The unsigned cast lets one comparison refuse both ends of the range: -1 turns into a huge value
// and fails like 6 does, while 0 to 5 pass.
extern "C" QX_API int QX_set_cb_gradopt(QX_context* qc, QX_callback* cb, int gradopt) {
    const char* name = "QX_set_cb_gradopt";
    const int rc = enterCallbackCall(qc, name, kNeedVars, false);
    if (rc != kGoOn) return rc;
    if (cb == nullptr) return nullRecordHandle(qc, name, nullptr);
    // 0 leaves the choice to the option gradopt, resolved by the solve.
    if (static_cast<unsigned>(gradopt) > 5u) {
        logPrintf(qc, "ERROR: Value gradopt=%d passed to %s() is invalid.\n", gradopt, name);
        return enterErrorState(qc, QX_RC_BAD_PARAMINPUT);
    }
    ContextLock lock(&qc->contextMutex);
    cb->gradopt = gradopt;
    return 0;
}

// Sets sizes for the listed variables only; the others keep what they had. Each size is stored as
// soon as its own checks pass, so an error at element k leaves the first k sizes in place.
extern "C" QX_API int QX_set_cb_relstepsizes(QX_context* qc, QX_callback* cb, int nV, const int* indexVars,
                                             const double* xRelStepSizes) {
    const char* name = "QX_set_cb_relstepsizes";
    const int rc = enterCallbackCall(qc, name, kNeedVars, false);
    if (rc != kGoOn) return rc;
    // Comes before the handle and array checks, so an empty list succeeds even with null pointers.
    if (nV == 0) return 0;
    const int32_t n = qc->prob.numVars;
    if (nV < 0) {
        logPrintf(qc, "ERROR: The number of elements nV passed to %s() must be non-negative.\n", name);
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    }
    if (nV > n) {
        logPrintf(qc, "ERROR: The number of elements nV passed to %s() cannot be greater than %d.\n", name, n);
        return enterErrorState(qc, QX_RC_BAD_SIZE);
    }
    if (cb == nullptr) return nullRecordHandle(qc, name, nullptr);
    if (indexVars == nullptr) {
        logPrintf(qc, "ERROR: Parameter indexVars passed to %s() is NULL.\n", name);
        return enterErrorState(qc, QX_RC_NULL_POINTER);
    }
    if (xRelStepSizes == nullptr) {
        logPrintf(qc, "ERROR: Parameter xRelStepSizes passed to %s() is NULL.\n", name);
        return enterErrorState(qc, QX_RC_NULL_POINTER);
    }
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        ScratchInts seen(qc, n);
        // The array has one slot per variable and is indexed by variable, not by list place:
        // indexVars 4, 1 with sizes 1e-6, 1e-4 fills slots 4 and 1.
        createOnFirstUse(qc, &cb->xRelStepSizes, n, 0.0);
        for (int k = 0; k < nV; ++k) {
            const int j = indexVars[k];
            if (j < 0 || j >= n) {
                logPrintf(qc, "ERROR: Variable index %d outside of range.\n", j);
                indexBoundLine(qc, n);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            if (seen[j]++ != 0) {
                logPrintf(qc, "ERROR: Variable index %d is specified more than once\n", j);
                logPrintf(qc, "       in the array indexVars passed to %s().\n", name);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            // Refuses NaN and both infinities.
            if (!std::isfinite(xRelStepSizes[k])) {
                logPrintf(qc, "ERROR: Parameter xRelStepSizes[%d] corresponding to variable %d.\n", k, j);
                logPrintf(qc, "       is undefined.\n");
                return enterErrorState(qc, QX_RC_BAD_PARAMINPUT);
            }
            // Any finite value is kept, negative ones too; 0 means none given.
            cb->xRelStepSizes[j] = xRelStepSizes[k];
        }
        return 0;
    });
}

// Builds the index list 0 to n - 1 and hands over to QX_set_cb_relstepsizes, which checks cb and
// xRelStepSizes. The caller's array must hold one size per variable.
extern "C" QX_API int QX_set_cb_relstepsizes_all(QX_context* qc, QX_callback* cb, const double* xRelStepSizes) {
    const char* name = "QX_set_cb_relstepsizes_all";
    const int rc = enterCallbackCall(qc, name, kNeedVars, false);
    if (rc != kGoOn) return rc;
    // Declared outside the inner block because the forwarded call still reads the list after that
    // block has ended.
    ScratchInts all;
    return qxGuard(qc, [&] {
        const int32_t n = qc->prob.numVars;
        {
            // This unwind point covers only the building of the list. It is gone before the
            // forwarded call sets up its own, and the context mutex is not taken here because that
            // call locks it.
            UnwindPoint unwind(qc);
            all.allocate(qc, n);
            for (int32_t j = 0; j < n; ++j) all[j] = j;
        }
        return QX_set_cb_relstepsizes(qc, cb, n, all.get(), xRelStepSizes);
    });
}

// Passes its by-value parameters as arrays of length one. Their addresses are valid only during
// the call, which is enough because the size is copied into the record's array.
extern "C" QX_API int QX_set_cb_relstepsize(QX_context* qc, QX_callback* cb, int indexVar, double xRelStepSize) {
    return QX_set_cb_relstepsizes(qc, cb, 1, &indexVar, &xRelStepSize);
}
