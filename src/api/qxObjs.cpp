// The scalar facts of the objective: goal, property bits, constant (with the
// changes that wait for the next solve), scale factor and name. None of these
// calls needs variables to exist.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "api/api_internal.h"
#include "context/context.h"

using namespace quarix;

namespace {

// Handle check, error state and calling-order guard of every objective call.
int enterObjCall(QX_context* qc, const char* name) {
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (checkCallOrder(qc, kNeedNothing, name) != 0) return QX_RC_ILLEGAL_CALL;
    return kGoOn;
}

int badConstant(QX_context* qc, const char* name) {
    logPrintf(qc, "ERROR: Objective constant passed to %s() is undefined.\n", name);
    return enterErrorState(qc, QX_RC_BAD_OBJECTIVE);
}

// The one-value cells of the constant exist from the model's creation; a
// missing one is created with the value 0.
void createCell(QX_context* qc, double** cell) {
    if (*cell == nullptr) allocDoubleArray(qc, cell, 1);
}
void createCell(QX_context* qc, int32_t** cell) {
    if (*cell == nullptr) allocIntArray(qc, cell, 1);
}

}  // namespace

extern "C" QX_API int QX_set_obj_goal(QX_context* qc, int objGoal) {
    const int rc = enterObjCall(qc, "QX_set_obj_goal");
    if (rc != kGoOn) return rc;
    ContextLock lock(&qc->contextMutex);
    if (objGoal != QX_OBJGOAL_MINIMIZE && objGoal != QX_OBJGOAL_MAXIMIZE) {
        logPrintf(qc, "ERROR: Bad value for objective goal.\n");
        return enterErrorState(qc, QX_RC_BAD_OBJECTIVE);
    }
    qc->prob.objGoal = objGoal;
    return 0;
}

extern "C" QX_API int QX_set_obj_property(QX_context* qc, int objProperty) {
    const char* name = "QX_set_obj_property";
    const int rc = enterObjCall(qc, name);
    if (rc != kGoOn) return rc;
    if (refuseAfterSolve(qc, name) != 0) return QX_RC_ILLEGAL_CALL;
    ContextLock lock(&qc->contextMutex);
    if (objProperty < 0 || objProperty > 127) {
        logPrintf(qc, "ERROR: Bad value for parameter objProperty passed to %s().\n", name);
        logPrintf(qc, "       The value of objProperty should be less than 127 and non-negative.\n");
        return enterErrorState(qc, QX_RC_BAD_OBJECTIVE);
    }
    // Bit 1 records 1, bit 2 alone records -1; the other bits are accepted
    // and not stored.
    if (objProperty & 1)
        qc->api.objProperty = 1;
    else if (objProperty & 2)
        qc->api.objProperty = -1;
    return 0;
}

extern "C" QX_API int QX_add_obj_constant(QX_context* qc, double constant) {
    const char* name = "QX_add_obj_constant";
    const int rc = enterObjCall(qc, name);
    if (rc != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        QX_model* m = qc->model;
        createCell(qc, &m->objConstant);
        if (!std::isfinite(constant)) return badConstant(qc, name);
        // Before the first solve the constant accumulates in force; after it,
        // it waits for the next solve.
        if (qc->api.modelState == 0) {
            *m->objConstant += constant;
        } else {
            createCell(qc, &m->objConstantDelta);
            *m->objConstantDelta += constant;
        }
        return 0;
    });
}

extern "C" QX_API int QX_del_obj_constant(QX_context* qc) {
    const char* name = "QX_del_obj_constant";
    const int rc = enterObjCall(qc, name);
    if (rc != kGoOn) return rc;
    if (requireSolved(qc, name) != 0) return QX_RC_ILLEGAL_CALL;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        createCell(qc, &qc->model->objConstantDeleted);
        *qc->model->objConstantDeleted = 1;
        // A deletion also drops what was added since the last solve, so that
        // add-then-delete leaves no constant and a change gives exactly the
        // new value.
        if (qc->model->objConstantDelta != nullptr) *qc->model->objConstantDelta = 0.0;
        return 0;
    });
}

// A change is a deletion followed by an addition, each locking by itself.
extern "C" QX_API int QX_chg_obj_constant(QX_context* qc, double constant) {
    const char* name = "QX_chg_obj_constant";
    const int rc = enterObjCall(qc, name);
    if (rc != kGoOn) return rc;
    if (requireSolved(qc, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (!std::isfinite(constant)) return badConstant(qc, name);
    const int del = QX_del_obj_constant(qc);
    if (del != 0) return del;
    return QX_add_obj_constant(qc, constant);
}

extern "C" QX_API int QX_set_obj_scaling(QX_context* qc, double objScaleFactor) {
    const int rc = enterObjCall(qc, "QX_set_obj_scaling");
    if (rc != kGoOn) return rc;
    ContextLock lock(&qc->contextMutex);
    if (!std::isfinite(objScaleFactor)) {
        logPrintf(qc, "ERROR: objScaleFactor is undefined.\n");
        return enterErrorState(qc, QX_RC_BAD_OBJECTIVE);
    }
    if (objScaleFactor <= 0.0) {
        logPrintf(qc, "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n");
        qc->prob.objScaleFactor = 1.0;
        return 0;
    }
    qc->prob.objScaleFactor = objScaleFactor;
    qc->prob.objScalingGiven = 1;
    return 0;
}

extern "C" QX_API int QX_set_obj_name(QX_context* qc, const char* objName) {
    const int rc = enterObjCall(qc, "QX_set_obj_name");
    if (rc != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        if (objName == nullptr) return 0;
        const size_t len = std::strlen(objName);
        allocCharArray(qc, &qc->prob.objName, static_cast<int64_t>(len) + 1);
        std::memcpy(qc->prob.objName, objName, len + 1);
        qc->prob.namesGiven = 1;
        return 0;
    });
}
