// Adding quadratic terms q*x_i*x_j to the objective and to constraints,
// before the first solve only. A term is stored in the model's Hessian
// entry list with i <= j and the Hessian coefficient h: h = q off the
// diagonal and h = 2q on it, so that the term's value is h*x_i*x_j, or
// h/2*x_i^2. A negative second index makes the term the linear term q*x_i,
// added through the linear adder (which locks by itself).
#include <algorithm>
#include <cmath>

#include "api/qxStructFrame.h"

using namespace quarix;

namespace {

// Writes one term into slot `at` of the parallel entry arrays. The slot must already be reserved,
// and the entry counts only once the caller raises hessEntryCount. For example, q = 3 on (4, 1) is
// stored as (1, 4) with coefficient 3, while q = 3 on (2, 2) is stored with 6, since the second
// derivative of 3*x^2 is 6.
void storeQuadTerm(QX_model* m, int64_t at, int32_t owner, int i, int j, double q) {
    m->hessEntryCons[at] = owner;
    // Ordering the pair makes (5, 2) and (2, 5) the same matrix position.
    m->hessEntryVars1[at] = std::min(i, j);
    m->hessEntryVars2[at] = std::max(i, j);
    m->hessEntryCoefs[at] = (i == j) ? 2.0 * q : q;
    m->hessEntryKinds[at] = 2;
}

// Makes room for `more` entries behind the current ones in all six arrays, which share one index.
// hessEntryCount stays as it is; the adders raise it after their terms are written.
void reserveHessEntries(QX_context* qc, int64_t more) {
    QX_model* m = qc->model;
    const int64_t base = m->hessEntryCount;
    reserveEntries(qc, &m->hessEntryCons, base, base + more);
    reserveEntries(qc, &m->hessEntryVars1, base, base + more);
    reserveEntries(qc, &m->hessEntryVars2, base, base + more);
    reserveEntries(qc, &m->hessEntryCoefs, base, base + more);
    reserveEntries(qc, &m->hessEntryKinds, base, base + more);
    // The positions are not filled by storeQuadTerm, but the array has to keep the same length as
    // the others.
    reserveEntries(qc, &m->hessEntryPos, base, base + more);
}

// The index checks of the first and the second variable of term k; a
// negative second index is allowed. kGoOn, or the failure code.
int checkQuadVars(QX_context* qc, int64_t k, int i, int j, bool objective) {
    const int32_t n = qc->prob.numVars;
    // The first index has no special negative meaning, so both bounds are tested here.
    if (i < 0 || i >= n) {
        logPrintf(qc, "ERROR: Variable index %d in indexVars1[%lld] outside of range.\n", i,
                  static_cast<long long>(k));
        logPrintf(qc, "       The index should be less than %d and non-negative.\n", n);
        return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
    }
    // Only the upper bound is tested, because a negative value marks a linear term. With n = 5, j
    // = 5 fails and j = -1 passes.
    if (j >= n) {
        if (objective)
            logPrintf(qc, "ERROR: Variable index %d in indexVars2[%lld] outside of range.\n", j,
                      static_cast<long long>(k));
        else
            logPrintf(qc, "ERROR: Variable index %d in indexVars2[i] outside of range.\n", j);
        logPrintf(qc, "       The index should be less than %d.\n", n);
        return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
    }
    return kGoOn;
}

}  // namespace

// Works in two passes: the first counts the terms to reserve room for, the second checks each term
// and stores it or hands it to the linear adder. The totals are raised only after the whole second
// pass, so an early return leaves the entries written so far uncounted.
extern "C" QX_API int QX_add_con_quadratic_struct(QX_context* qc, int64_t nnz, const int* indexCons,
                                                  const int* indexVars1, const int* indexVars2,
                                                  const double* coefs) {
    const char* name = "QX_add_con_quadratic_struct";
    int rc = enterStructCall(qc, name, kNeedVars | kNeedCons, StructPhase::kBeforeFirstSolve);
    if (rc != kGoOn) return rc;
    // Tested before the array checks, so an empty call may pass null arrays.
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexCons", indexCons)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars1", indexVars1)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars2", indexVars2)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    return qxGuard(qc, [&] {
        RelockableContextLock lock(qc);
        UnwindPoint unwind(qc);
        int64_t quadratic = 0;
        // This test must let through at least every term the loop below stores, or the writes
        // would run past the reserved room. With indexVars2 = {3, -1, 2} and coefs = {1, 5, 0}
        // only the first term counts. A NaN is counted too, but the loop rejects it before
        // storing.
        for (int64_t k = 0; k < nnz; ++k)
            if (indexVars2[k] >= 0 && coefs[k] != 0.0) ++quadratic;
        reserveHessEntries(qc, quadratic);

        QX_model* m = qc->model;
        const int64_t base = m->hessEntryCount;
        const int32_t mCons = qc->prob.numCons;
        int64_t stored = 0;
        for (int64_t k = 0; k < nnz; ++k) {
            int c = indexCons[k];
            int i = indexVars1[k];
            const int j = indexVars2[k];
            double q = coefs[k];
            if (c < 0 || c >= mCons) {
                logPrintf(qc, "ERROR: Constraint index %d in indexCons[%lld] outside of range.\n", c,
                          static_cast<long long>(k));
                logPrintf(qc, "       The index should be less than %d and non-negative.\n", mCons);
                return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
            }
            if ((rc = checkQuadVars(qc, k, i, j, false)) != kGoOn) return rc;
            // Comes after the index checks and before the zero test, so a term with coefficient 0
            // must still have valid indices.
            if (!std::isfinite(q)) {
                logPrintf(qc, "ERROR: Constraint quadratic coefficient %lld corresponding to\n",
                          static_cast<long long>(k));
                logPrintf(qc, "       constraint index=%d, variable1 index=%d, variable2 index=%d is undefined.\n", c,
                          i, j);
                return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
            }
            // A zero term leaves no trace: no entry, no conHasQuad mark and no change of the
            // constraint's type.
            if (q == 0.0) continue;
            if (j < 0) {
                // The linear adder takes the lock itself, so it is released around the call and
                // taken again before the result is examined.
                lock.unlock();
                const int linear = QX_add_con_linear_struct(qc, 1, &c, &i, &q);
                lock.lock();
                // Out of memory in the linear adder ends this call too: the
                // term is not in the model.
                if (linear != 0) return linear;
                continue;
            }
            // hessEntryCount does not move during the loop, so the next free slot is base plus the
            // terms stored so far; skipped and linear terms use up no slot.
            storeQuadTerm(m, base + stored++, c, i, j, q);
            m->quadStruct->conHasQuad[c] = 1;
            int32_t& type = qc->prob.cTypes[c];
            // Only types -1 and 1 are raised to 2; any other type is kept.
            if (type == -1 || type == 1) type = 2;
        }
        if (stored > 0) {
            QX_quadStruct* quad = m->quadStruct;
            // termCount covers objective and constraint terms together, conNnz the constraint
            // terms alone. A call with linear terms only changes neither.
            quad->termCount += stored;
            quad->conNnz += stored;
            m->hessEntryCount += stored;
        }
        return 0;
    });
}

extern "C" QX_API int QX_add_con_quadratic_struct_one(QX_context* qc, int64_t nnz, int indexCon,
                                                      const int* indexVars1, const int* indexVars2,
                                                      const double* coefs) {
    // forOneItem supplies `same`, which stands in for indexCons and so has to hold indexCon for
    // each of the nnz terms.
    return forOneItem(qc, "QX_add_con_quadratic_struct_one", kNeedVars | kNeedCons, StructPhase::kBeforeFirstSolve,
                      nnz, indexCon, [&](const int32_t* same) {
                          return QX_add_con_quadratic_struct(qc, nnz, same, indexVars1, indexVars2, coefs);
                      });
}

extern "C" QX_API int QX_add_con_quadratic_term(QX_context* qc, int indexCon, int indexVar1, int indexVar2,
                                                double coef) {
    // The parameters serve as arrays of length 1, so an error message reports position 0.
    return QX_add_con_quadratic_struct(qc, 1, &indexCon, &indexVar1, &indexVar2, &coef);
}

// Follows the same two passes as the constraint version, but needs no constraints and keeps zero
// coefficients, so even a term of 0 sets objQuadFlag and can raise the objective type.
extern "C" QX_API int QX_add_obj_quadratic_struct(QX_context* qc, int64_t nnz, const int* indexVars1,
                                                  const int* indexVars2, const double* coefs) {
    const char* name = "QX_add_obj_quadratic_struct";
    int rc = enterStructCall(qc, name, kNeedVars, StructPhase::kBeforeFirstSolve);
    if (rc != kGoOn) return rc;
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexVars1", indexVars1)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars2", indexVars2)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    return qxGuard(qc, [&] {
        RelockableContextLock lock(qc);
        UnwindPoint unwind(qc);
        // Objective terms of 0 are stored like any other.
        int64_t quadratic = 0;
        // Coefficients are not looked at, in step with the loop below, which has no zero test.
        for (int64_t k = 0; k < nnz; ++k)
            if (indexVars2[k] >= 0) ++quadratic;
        reserveHessEntries(qc, quadratic);

        QX_model* m = qc->model;
        const int64_t base = m->hessEntryCount;
        int64_t stored = 0;
        for (int64_t k = 0; k < nnz; ++k) {
            int i = indexVars1[k];
            const int j = indexVars2[k];
            double q = coefs[k];
            if ((rc = checkQuadVars(qc, k, i, j, true)) != kGoOn) return rc;
            if (!std::isfinite(q)) {
                logPrintf(qc, "ERROR: Objective quadratic coefficient %lld corresponding to\n",
                          static_cast<long long>(k));
                logPrintf(qc, "       variable1 index=%d, variable2 index=%d is undefined.\n", i, j);
                return enterErrorState(qc, QX_RC_BAD_OBJECTIVE);
            }
            if (j < 0) {
                lock.unlock();
                // A coefficient of 0 is passed on here as well, whereas the constraint version
                // drops it first.
                const int linear = QX_add_obj_linear_struct(qc, 1, &i, &q);
                lock.lock();
                if (linear != 0) return linear;
                continue;
            }
            // Owner -1 marks the objective; it cannot clash with a constraint, whose indices start
            // at 0.
            storeQuadTerm(m, base + stored++, -1, i, j, q);
            *m->quadStruct->objQuadFlag = 1;
        }
        if (stored > 0) {
            QX_quadStruct* quad = m->quadStruct;
            quad->termCount += stored;
            quad->objNnz += stored;
            m->hessEntryCount += stored;
            // There is one objective, so its type is settled once after the loop, and only if a
            // quadratic term was stored. Types other than -1 and 1 stay.
            if (qc->prob.objType == -1 || qc->prob.objType == 1) qc->prob.objType = 2;
        }
        return 0;
    });
}

extern "C" QX_API int QX_add_obj_quadratic_term(QX_context* qc, int indexVar1, int indexVar2, double coef) {
    return QX_add_obj_quadratic_struct(qc, 1, &indexVar1, &indexVar2, &coef);
}
