// Deleting and changing linear constraint and objective terms after a solve.
// A deletion is only recorded here; the next solve removes the terms that
// were present at the last solve (constraint terms in prepareLinStruct,
// objective terms with the objective-gradient pattern). A change is that
// deletion followed by an addition, two separately locked calls: the old
// term goes at the next solve while the new one stays.
#include "api/qxStructFrame.h"

using namespace quarix;

// Appends the pairs (indexCons[k], indexVars[k]) to the pending list and leaves the terms
// themselves alone. A pair need not match a term: prepareLinStruct walks the sorted pairs beside
// the terms of the last solve, so an unmatched or repeated pair is passed over, and one pair
// removes every term of that solve with its two indices.
extern "C" QX_API int QX_del_con_linear_struct(QX_context* qc, int64_t nnz, const int* indexCons,
                                               const int* indexVars) {
    const char* name = "QX_del_con_linear_struct";
    int rc = enterStructCall(qc, name, kNeedVars | kNeedCons, StructPhase::kAfterFirstSolve);
    if (rc != kGoOn) return rc;
    // An empty list succeeds before the arrays are looked at, so null pointers are accepted with a
    // count of 0.
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexCons", indexCons)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        QX_linStruct* lin = qc->model->linStruct;
        // Pairs from earlier calls stay in front. With conDelCount 3 and nnz 2, the new pairs go
        // to slots 3 and 4 and the count becomes 5.
        const int64_t base = lin->conDelCount;
        reserveEntries(qc, &lin->conDelIndexCons, base, base + nnz);
        reserveEntries(qc, &lin->conDelIndexVars, base, base + nnz);
        const int32_t n = qc->prob.numVars;
        const int32_t mCons = qc->prob.numCons;
        for (int64_t k = 0; k < nnz; ++k) {
            const int v = indexVars[k];
            const int c = indexCons[k];
            // Returning from inside the loop leaves conDelCount as it was, so pairs already
            // written behind it do not count as pending.
            if (v < 0 || v >= n) {
                printIndexOutOfRange(qc, "Variable", v, n);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            if (c < 0 || c >= mCons) {
                printIndexOutOfRange(qc, "Constraint", c, mCons);
                return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
            }
            lin->conDelIndexCons[base + k] = c;
            lin->conDelIndexVars[base + k] = v;
        }
        // The count moves only after the whole list has passed, so a call records either its full
        // list or nothing.
        lin->conDelCount += nnz;
        if (qc->api.modelState == -1) qc->api.modelState = 1;
        return 0;
    });
}

// The list version reads nnz constraint indices, so `same` must hold indexCon nnz times, not once.
extern "C" QX_API int QX_del_con_linear_struct_one(QX_context* qc, int64_t nnz, int indexCon,
                                                   const int* indexVars) {
    return forOneItem(qc, "QX_del_con_linear_struct_one", kNeedVars | kNeedCons, StructPhase::kAfterFirstSolve,
                      nnz, indexCon,
                      [&](const int32_t* same) { return QX_del_con_linear_struct(qc, nnz, same, indexVars); });
}

// The addresses of the parameters serve as arrays of length 1, which works because the list
// version copies the values before it returns.
extern "C" QX_API int QX_del_con_linear_term(QX_context* qc, int indexCon, int indexVar) {
    return QX_del_con_linear_struct(qc, 1, &indexCon, &indexVar);
}

// Changing term (2, 5) from 3 to 7 records the pair (2, 5) and adds a term with 7; the next solve
// drops the 3 and keeps the 7. If the last solve had no such term, the deletion matches nothing
// and the call only adds.
extern "C" QX_API int QX_chg_con_linear_struct(QX_context* qc, int64_t nnz, const int* indexCons,
                                               const int* indexVars, const double* coefs) {
    const char* name = "QX_chg_con_linear_struct";
    int rc = enterStructCall(qc, name, kNeedVars | kNeedCons, StructPhase::kAfterFirstSolve);
    if (rc != kGoOn) return rc;
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexCons", indexCons)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    // Checked before the deletion, so that a null coefs ends the call with no pair recorded.
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    // A new coefficient of 0 is not added: changing a term to 0 deletes it.
    rc = QX_del_con_linear_struct(qc, nnz, indexCons, indexVars);
    // A refused deletion ends the change here, so a bad index does not lead to an added term.
    if (rc != 0) return rc;
    return QX_add_con_linear_struct(qc, nnz, indexCons, indexVars, coefs);
}

extern "C" QX_API int QX_chg_con_linear_struct_one(QX_context* qc, int64_t nnz, int indexCon, const int* indexVars,
                                                   const double* coefs) {
    return forOneItem(qc, "QX_chg_con_linear_struct_one", kNeedVars | kNeedCons, StructPhase::kAfterFirstSolve,
                      nnz, indexCon,
                      [&](const int32_t* same) { return QX_chg_con_linear_struct(qc, nnz, same, indexVars, coefs); });
}

extern "C" QX_API int QX_chg_con_linear_term(QX_context* qc, int indexCon, int indexVar, double coef) {
    return QX_chg_con_linear_struct(qc, 1, &indexCon, &indexVar, &coef);
}

// Works like the constraint version, but on a pending list of its own in which a variable index
// alone names the term.
extern "C" QX_API int QX_del_obj_linear_struct(QX_context* qc, int nnz, const int* indexVars) {
    const char* name = "QX_del_obj_linear_struct";
    int rc = enterStructCall(qc, name, kNeedVars, StructPhase::kAfterFirstSolve);
    if (rc != kGoOn) return rc;
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        QX_linStruct* lin = qc->model->linStruct;
        const int64_t base = lin->objDelCount;
        // The list needs room for base + nnz entries before the loop writes slots base to base +
        // nnz - 1.
        reserveEntries(qc, &lin->objDelIndexVars, base, base + nnz);
        const int32_t n = qc->prob.numVars;
        for (int k = 0; k < nnz; ++k) {
            const int v = indexVars[k];
            if (v < 0 || v >= n) {
                printIndexOutOfRange(qc, "Variable", v, n);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            lin->objDelIndexVars[base + k] = v;
        }
        lin->objDelCount += nnz;
        if (qc->api.modelState == -1) qc->api.modelState = 1;
        return 0;
    });
}

extern "C" QX_API int QX_del_obj_linear_term(QX_context* qc, int indexVar) {
    return QX_del_obj_linear_struct(qc, 1, &indexVar);
}

extern "C" QX_API int QX_chg_obj_linear_struct(QX_context* qc, int nnz, const int* indexVars, const double* coefs) {
    const char* name = "QX_chg_obj_linear_struct";
    int rc = enterStructCall(qc, name, kNeedVars, StructPhase::kAfterFirstSolve);
    if (rc != kGoOn) return rc;
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    // The deletion below knows nothing of coefs, so a null array has to be found here, before the
    // old terms are recorded as deleted.
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    // Objective terms of 0 are kept: the change leaves a term of 0.
    rc = QX_del_obj_linear_struct(qc, nnz, indexVars);
    if (rc != 0) return rc;
    return QX_add_obj_linear_struct(qc, nnz, indexVars, coefs);
}

extern "C" QX_API int QX_chg_obj_linear_term(QX_context* qc, int indexVar, double coef) {
    return QX_chg_obj_linear_struct(qc, 1, &indexVar, &coef);
}
