// Adding linear terms to constraints, the objective and least-squares
// residuals. Constraint and residual terms are appended to the model's
// Jacobian and residual-Jacobian entry lists (kind 1), where the solve later
// merges them with the other entries; objective terms live in the linear
// structure record. Counts rise only at the end of a call: a failing call
// leaves the terms written before the failing one uncounted.
#include <algorithm>
#include <cmath>

#include "api/qxStructFrame.h"

using namespace quarix;

// Appends triplets to the Jacobian entry list. Repeated pairs are not looked up or combined here;
// each becomes an entry of its own.
extern "C" QX_API int QX_add_con_linear_struct(QX_context* qc, int64_t nnz, const int* indexCons,
                                               const int* indexVars, const double* coefs) {
    const char* name = "QX_add_con_linear_struct";
    int rc = enterStructCall(qc, name, kNeedVars | kNeedCons, StructPhase::kAnyTime);
    if (rc != kGoOn) return rc;
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexCons", indexCons)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        // Zero coefficients are never stored (a NaN is not zero and is
        // refused below); with none left the indices are not examined.
        int64_t nonzero = 0;
        // Counted in a first pass so that the arrays grow by exactly the number of terms to be
        // stored.
        for (int64_t k = 0; k < nnz; ++k)
            if (coefs[k] != 0.0) ++nonzero;
        if (nonzero == 0) return 0;

        QX_model* m = qc->model;
        // New terms go behind the counted ones. Terms left by an earlier failing call lie beyond
        // this count and are overwritten.
        const int64_t base = m->jacEntryCount;
        // The entry arrays run in parallel and share one index, so they must be given room
        // together. The positions get room as well, though no value is written to them here.
        reserveEntries(qc, &m->jacEntryCons, base, base + nonzero);
        reserveEntries(qc, &m->jacEntryVars, base, base + nonzero);
        reserveEntries(qc, &m->jacEntryCoefs, base, base + nonzero);
        reserveEntries(qc, &m->jacEntryPos, base, base + nonzero);
        // After a solve preparation the kinds are rebuilt by the next one.
        if (qc->api.modelState == 0 || m->jacEntryKinds != nullptr)
            reserveEntries(qc, &m->jacEntryKinds, base, base + nonzero);

        const int32_t n = qc->prob.numVars;
        const int32_t mCons = qc->prob.numCons;
        int64_t appended = 0;
        for (int64_t k = 0; k < nnz; ++k) {
            // A zero coefficient is skipped only after these checks, so its indices must still be
            // in range when the call also holds a nonzero coefficient.
            const int v = indexVars[k];
            const int c = indexCons[k];
            if (v < 0 || v >= n) {
                printIndexOutOfRange(qc, "Variable", v, n);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            if (c < 0 || c >= mCons) {
                printIndexOutOfRange(qc, "Constraint", c, mCons);
                return enterErrorState(qc, QX_RC_BAD_CON_INDEX);
            }
            if (!std::isfinite(coefs[k])) {
                logPrintf(qc, "ERROR: Coefficient %lld corresponding to constraint %d and variable %d.\n",
                          static_cast<long long>(k), c, v);
                logPrintf(qc, "       is undefined.\n");
                return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
            }
            if (coefs[k] == 0.0) continue;
            // Uses its own counter, not k, to leave no gaps. With base 10 and coefficients {2, 0,
            // 5} the terms go to entries 10 and 11, and the count becomes 12.
            const int64_t at = base + appended++;
            m->jacEntryCons[at] = c;
            m->jacEntryVars[at] = v;
            m->jacEntryCoefs[at] = coefs[k];
            // The kinds can be absent after a solve, when no room was reserved for them above.
            if (m->jacEntryKinds != nullptr) m->jacEntryKinds[at] = 1;
            m->linStruct->conHasLinear[c] = 1;
            // Only an untyped constraint becomes linear; one that already has another type, such
            // as 3 for an L2 norm, keeps it.
            if (qc->prob.cTypes[c] == -1) qc->prob.cTypes[c] = 1;
            // State -1 moves to 1 once a term has been stored, while 0, before any solve, is left
            // alone. A call with only zero coefficients returns earlier and does not change the
            // state.
            if (qc->api.modelState == -1) qc->api.modelState = 1;
        }
        // Both counts rise by the stored terms, not by nnz, which may include skipped zeros.
        m->linStruct->conNnz += appended;
        m->jacEntryCount += appended;
        return 0;
    });
}

// Takes one constraint index for all terms. The lambda passes the index array it receives from
// forOneItem to the general call, which makes the per-term checks and stores the terms.
extern "C" QX_API int QX_add_con_linear_struct_one(QX_context* qc, int64_t nnz, int indexCon, const int* indexVars,
                                                   const double* coefs) {
    return forOneItem(qc, "QX_add_con_linear_struct_one", kNeedVars | kNeedCons, StructPhase::kAnyTime, nnz,
                      indexCon,
                      [&](const int32_t* same) { return QX_add_con_linear_struct(qc, nnz, same, indexVars, coefs); });
}

// The addresses of the parameters serve as arrays of length one; they are valid until the call
// returns. A coefficient of 0 stores nothing and still succeeds.
extern "C" QX_API int QX_add_con_linear_term(QX_context* qc, int indexCon, int indexVar, double coef) {
    return QX_add_con_linear_struct(qc, 1, &indexCon, &indexVar, &coef);
}

// Appends to the objective's own lists in the linear structure record, not to the Jacobian
// entries. A variable named twice gets two entries, since existing terms are not searched. Allowed
// before and after a solve, and needs variables but no constraints.
extern "C" QX_API int QX_add_obj_linear_struct(QX_context* qc, int nnz, const int* indexVars, const double* coefs) {
    const char* name = "QX_add_obj_linear_struct";
    int rc = enterStructCall(qc, name, kNeedVars, StructPhase::kAnyTime);
    if (rc != kGoOn) return rc;
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        QX_linStruct* lin = qc->model->linStruct;
        // Stays fixed during the loop, so term k always lands at base + k. The count is raised
        // only after the loop, which keeps a failing call's terms out of the objective.
        const int64_t base = lin->objNnz;
        reserveEntries(qc, &lin->objIndexVars, base, base + nnz);
        reserveEntries(qc, &lin->objCoefs, base, base + nnz);
        const int32_t n = qc->prob.numVars;
        for (int k = 0; k < nnz; ++k) {
            const int v = indexVars[k];
            if (v < 0 || v >= n) {
                printIndexOutOfRange(qc, "Variable", v, n);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            if (!std::isfinite(coefs[k])) {
                logPrintf(qc, "ERROR: Objective coefficient %d corresponding to variable %d.\n", k, v);
                logPrintf(qc, "       is undefined.\n");
                return enterErrorState(qc, QX_RC_BAD_OBJECTIVE);
            }
            // Zero coefficients are kept: a change to 0 leaves a term.
            lin->objIndexVars[base + k] = v;
            // No compaction as in the constraint version: with base 4 and coefficients {1, 0, 2}
            // entries 4, 5 and 6 are filled and the count becomes 7.
            lin->objCoefs[base + k] = coefs[k];
        }
        lin->objNnz += nnz;
        // Marks an untyped objective as linear; any other type already set is kept. This happens
        // even when all the coefficients are zero, because those terms are stored too.
        if (qc->prob.objType == -1) qc->prob.objType = 1;
        if (qc->api.modelState == -1) qc->api.modelState = 1;
        return 0;
    });
}

extern "C" QX_API int QX_add_obj_linear_term(QX_context* qc, int indexVar, double coef) {
    return QX_add_obj_linear_struct(qc, 1, &indexVar, &coef);
}

// The residual counterpart of QX_add_con_linear_struct, with two differences: it is refused once a
// solve has been made, and it stores zero coefficients instead of dropping them.
extern "C" QX_API int QX_add_rsd_linear_struct(QX_context* qc, int64_t nnz, const int* indexRsds,
                                               const int* indexVars, const double* coefs) {
    const char* name = "QX_add_rsd_linear_struct";
    int rc = enterStructCall(qc, name, kNeedVars | kNeedRsds, StructPhase::kBeforeFirstSolve);
    if (rc != kGoOn) return rc;
    if (nnz == 0) return 0;
    if (nnz < 0) return badStructCount(qc, name);
    if ((rc = requireArray(qc, name, "indexRsds", indexRsds)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireArray(qc, name, "coefs", coefs)) != kGoOn) return rc;
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        QX_model* m = qc->model;
        const int64_t base = m->rsdJacEntryCount;
        // All five arrays grow by nnz, since no term is skipped. The kinds are reserved without a
        // condition, unlike in the constraint version, which also runs after a solve.
        reserveEntries(qc, &m->rsdJacEntryRsds, base, base + nnz);
        reserveEntries(qc, &m->rsdJacEntryVars, base, base + nnz);
        reserveEntries(qc, &m->rsdJacEntryCoefs, base, base + nnz);
        reserveEntries(qc, &m->rsdJacEntryPos, base, base + nnz);
        reserveEntries(qc, &m->rsdJacEntryKinds, base, base + nnz);
        const int32_t n = qc->prob.numVars;
        const int32_t numRsds = qc->prob.numRsds;
        for (int64_t k = 0; k < nnz; ++k) {
            const int v = indexVars[k];
            const int r = indexRsds[k];
            // The variable is checked before the residual, so a term with both indices out of
            // range reports the variable.
            if (v < 0 || v >= n) {
                printIndexOutOfRange(qc, "Variable", v, n);
                return enterErrorState(qc, QX_RC_BAD_VAR_INDEX);
            }
            if (r < 0 || r >= numRsds) {
                printIndexOutOfRange(qc, "Residual", r, numRsds);
                return enterErrorState(qc, QX_RC_BAD_RSD_INDEX);
            }
            // Catches infinities as well as NaN, so no such value is counted as a residual
            // coefficient.
            if (!std::isfinite(coefs[k])) {
                logPrintf(qc, "ERROR: Coefficient %lld corresponding to residual %d and variable %d.\n",
                          static_cast<long long>(k), r, v);
                logPrintf(qc, "       is undefined.\n");
                return enterErrorState(qc, QX_RC_BAD_RESIDUAL);
            }
            m->rsdJacEntryRsds[base + k] = r;
            m->rsdJacEntryVars[base + k] = v;
            m->rsdJacEntryCoefs[base + k] = coefs[k];
            m->rsdJacEntryKinds[base + k] = 1;
            // The index r has been checked against numRsds above, which this access relies on.
            // Only type -1 changes, so a residual with another type keeps it.
            if (qc->api.rsdTypes[r] == -1) qc->api.rsdTypes[r] = 1;
        }
        // The entry count and the linear-term count rise together by nnz; the next call takes its
        // base from the first.
        m->rsdJacEntryCount += nnz;
        m->linStruct->rsdNnz += nnz;
        return 0;
    });
}

// Checks the same needs and phase as the general residual call that its lambda makes, so both
// accept a call at the same time.
extern "C" QX_API int QX_add_rsd_linear_struct_one(QX_context* qc, int64_t nnz, int indexRsd, const int* indexVars,
                                                   const double* coefs) {
    return forOneItem(qc, "QX_add_rsd_linear_struct_one", kNeedVars | kNeedRsds, StructPhase::kBeforeFirstSolve,
                      nnz, indexRsd,
                      [&](const int32_t* same) { return QX_add_rsd_linear_struct(qc, nnz, same, indexVars, coefs); });
}

// A single term through the general call. Unlike QX_add_con_linear_term, a coefficient of 0 is
// stored as an entry.
extern "C" QX_API int QX_add_rsd_linear_term(QX_context* qc, int indexRsd, int indexVar, double coef) {
    return QX_add_rsd_linear_struct(qc, 1, &indexRsd, &indexVar, &coef);
}
