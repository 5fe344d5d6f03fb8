// Constraint constants. Before the first solve a constant is added in force;
// after it, additions and deletions wait in two pending arrays of the model
// record until the next solve applies them (deletions first).
#include <cmath>

#include "api/qxConsFrame.h"
#include "api/qxGrow.h"

using namespace quarix;

namespace quarix {

void applyPendingConstraintConstants(QX_context* ctx) {
    QX_model* model = ctx->model;
    if (model == nullptr) return;
    double* constants = ctx->api.cConstants;
    const int32_t m = ctx->prob.numCons;
    if (constants != nullptr) {
        if (model->conConstantsDeleted != nullptr)
            for (int32_t i = 0; i < m; ++i)
                if (model->conConstantsDeleted[i]) constants[i] = 0.0;
        if (model->conConstantsDelta != nullptr)
            for (int32_t i = 0; i < m; ++i) constants[i] += model->conConstantsDelta[i];
    }
    freeIntArray(&model->conConstantsDeleted);
    freeDoubleArray(&model->conConstantsDelta);
}

}  // namespace quarix

namespace {

int badConstant(QX_context* qc, int k, int i) {
    logPrintf(qc, "ERROR: constants[%d] corresponding to constraint %d is undefined.\n", k, i);
    return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
}

ItemListChecks constantChecks(SolvePhase phase) {
    ItemListChecks chk;
    chk.valuesParam = "constants";
    chk.phase = phase;
    return chk;
}

}  // namespace

extern "C" QX_API int QX_add_con_constants(QX_context* qc, int nC, const int* indexCons, const double* constants) {
    return setItemList(
        qc, kConstraints, "QX_add_con_constants", nC, indexCons, constants, constantChecks(SolvePhase::kAnyTime),
        [qc] { createOnFirstUse(qc, &qc->model->conConstantsDelta, qc->prob.numCons, 0.0); },
        [qc](int k, int i, double v) {
            if (!std::isfinite(v)) return badConstant(qc, k, i);
            if (qc->api.modelState == 0)
                qc->api.cConstants[i] += v;
            else
                qc->model->conConstantsDelta[i] += v;
            return 0;
        });
}

extern "C" QX_API int QX_add_con_constants_all(QX_context* qc, const double* constants) {
    return forAllItems(qc, kConstraints, "QX_add_con_constants_all", SolvePhase::kAnyTime,
                       [&](int n, const int* all) { return QX_add_con_constants(qc, n, all, constants); });
}

extern "C" QX_API int QX_add_con_constant(QX_context* qc, int indexCon, double constant) {
    return QX_add_con_constants(qc, 1, &indexCon, &constant);
}

extern "C" QX_API int QX_del_con_constants(QX_context* qc, int nC, const int* indexCons) {
    ItemListChecks chk;
    chk.phase = SolvePhase::kAfterFirstSolve;
    // The call has no values: the index array stands in for them.
    return setItemList(
        qc, kConstraints, "QX_del_con_constants", nC, indexCons, indexCons, chk,
        [qc] { createOnFirstUse(qc, &qc->model->conConstantsDeleted, qc->prob.numCons, int32_t{0}); },
        [qc](int, int i, int) {
            qc->model->conConstantsDeleted[i] = 1;
            // A deletion also drops what was added since the last solve, so
            // that add-then-delete leaves no constant and a change sets
            // exactly the new value.
            if (qc->model->conConstantsDelta != nullptr) qc->model->conConstantsDelta[i] = 0.0;
            return 0;
        });
}

extern "C" QX_API int QX_del_con_constants_all(QX_context* qc) {
    return forAllItems(qc, kConstraints, "QX_del_con_constants_all", SolvePhase::kAfterFirstSolve,
                       [&](int n, const int* all) { return QX_del_con_constants(qc, n, all); });
}

extern "C" QX_API int QX_del_con_constant(QX_context* qc, int indexCon) {
    return QX_del_con_constants(qc, 1, &indexCon);
}

// A change is a deletion followed by an addition, each locking by itself.
extern "C" QX_API int QX_chg_con_constants(QX_context* qc, int nC, const int* indexCons, const double* constants) {
    const int rc = enterItemList(qc, kConstraints, "QX_chg_con_constants", nC, indexCons, constants,
                                 constantChecks(SolvePhase::kAfterFirstSolve), false);
    if (rc != kGoOn) return rc;
    const int del = QX_del_con_constants(qc, nC, indexCons);
    if (del != 0) return del;
    return QX_add_con_constants(qc, nC, indexCons, constants);
}

extern "C" QX_API int QX_chg_con_constants_all(QX_context* qc, const double* constants) {
    return forAllItems(qc, kConstraints, "QX_chg_con_constants_all", SolvePhase::kAfterFirstSolve,
                       [&](int n, const int* all) { return QX_chg_con_constants(qc, n, all, constants); });
}

extern "C" QX_API int QX_chg_con_constant(QX_context* qc, int indexCon, double constant) {
    return QX_chg_con_constants(qc, 1, &indexCon, &constant);
}
