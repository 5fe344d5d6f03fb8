// Per-item values of the last solve: primal values and bound multipliers of
// the variables, values and multipliers of the constraints, and residual
// values. Before any solve they are the start values the model holds.
#include "api/qxResultsFrame.h"

using namespace quarix;

namespace {

// The list form: entry checks, the output array, then one value per element
// from source(ctx) (nothing is copied when the context has no such array).
template <class Source>
int getResultValues(QX_context* ctx, const ResultItems& items, const char* name, int count, const int* index,
                    double* out, const char* outParam, bool runGuard, Source source) {
    // On kGoOn, count lies between 1 and the number of items and index is not null. A count of 0
    // ends the query here with 0, so a null out goes unreported in that case.
    int rc = enterResultList(ctx, items, name, count, index, runGuard);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(ctx, name, outParam, out)) != kGoOn) return rc;
    // The source dereferences ctx, so it may run only after the entry checks have accepted the
    // handle.
    const double* values = source(ctx);
    // This success leaves out untouched and the indices unchecked.
    if (values == nullptr) return 0;
    for (int k = 0; k < count; ++k) {
        const int i = index[k];
        // The check must come before the read, since i comes from the caller and values has no
        // bounds of its own.
        if (!resultIndexValid(ctx, items, i)) return items.badIndexCode;
        // Results are packed by list position, not by item: index {4, 1} puts values[4] in out[0]
        // and values[1] in out[1]. A repeated index simply repeats its value.
        out[k] = values[i];
    }
    return 0;
}

const double* primalValues(const QX_context* ctx) { return ctx->prob.x; }
// The bound multipliers follow the numCons constraint multipliers.
const double* varDualValues(const QX_context* ctx) {
    // With numCons 3, variable 0 reads lambda[3] and variable 2 reads lambda[5]. Null is tested
    // before the offset is added, because a shifted null pointer would slip past the null check in
    // getResultValues.
    return ctx->prob.lambda != nullptr ? ctx->prob.lambda + ctx->prob.numCons : nullptr;
}
const double* conValues(const QX_context* ctx) { return ctx->prob.c; }
// An index below numCons keeps reads in the constraint part of lambda, short of the bound
// multipliers that varDualValues reaches.
const double* conDualValues(const QX_context* ctx) { return ctx->prob.lambda; }
const double* rsdValues(const QX_context* ctx) { return ctx->prob.r; }

}  // namespace

// ---- Variables ---------------------------------------------------------------
extern "C" QX_API int QX_get_var_primal_values(QX_context* qc, int nV, const int* indexVars, double* x) {
    return getResultValues(qc, kVarResults, "QX_get_var_primal_values", nV, indexVars, x, "values", true,
                           primalValues);
}

extern "C" QX_API int QX_get_var_primal_values_all(QX_context* qc, double* x) {
    // x needs room for numVars values. The list form repeats the entry checks and reports its
    // failures under its own name.
    return forAllResultItems(qc, kVarResults, "QX_get_var_primal_values_all",
                             [&](int n, const int* all) { return QX_get_var_primal_values(qc, n, all, x); });
}

extern "C" QX_API int QX_get_var_primal_value(QX_context* qc, int indexVar, double* x) {
    // The by-value parameter serves as a list of one and lives until the call returns.
    return QX_get_var_primal_values(qc, 1, &indexVar, x);
}

extern "C" QX_API int QX_get_var_dual_values(QX_context* qc, int nV, const int* indexVars, double* lambda) {
    return getResultValues(qc, kVarResults, "QX_get_var_dual_values", nV, indexVars, lambda, "values", true,
                           varDualValues);
}

extern "C" QX_API int QX_get_var_dual_values_all(QX_context* qc, double* lambda) {
    return forAllResultItems(qc, kVarResults, "QX_get_var_dual_values_all",
                             [&](int n, const int* all) { return QX_get_var_dual_values(qc, n, all, lambda); });
}

extern "C" QX_API int QX_get_var_dual_value(QX_context* qc, int indexVar, double* lambda) {
    return QX_get_var_dual_values(qc, 1, &indexVar, lambda);
}

// ---- Constraints -------------------------------------------------------------
// The list form of the constraint values runs no calling-order guard: before
// QX_add_cons a positive count is simply too large.
extern "C" QX_API int QX_get_con_values(QX_context* qc, int nC, const int* indexCons, double* c) {
    return getResultValues(qc, kConResults, "QX_get_con_values", nC, indexCons, c, "c", false, conValues);
}

extern "C" QX_API int QX_get_con_values_all(QX_context* qc, double* c) {
    // Unlike the list form, this one does run the calling-order guard, inside forAllResultItems
    // and before the index list is built.
    return forAllResultItems(qc, kConResults, "QX_get_con_values_all",
                             [&](int n, const int* all) { return QX_get_con_values(qc, n, all, c); });
}

extern "C" QX_API int QX_get_con_value(QX_context* qc, int indexCon, double* c) {
    // With no constraints the count of 1 already exceeds 0, so the result is QX_RC_BAD_SIZE and
    // not QX_RC_BAD_CON_INDEX.
    return QX_get_con_values(qc, 1, &indexCon, c);
}

extern "C" QX_API int QX_get_con_dual_values(QX_context* qc, int nC, const int* indexCons, double* lambda) {
    return getResultValues(qc, kConResults, "QX_get_con_dual_values", nC, indexCons, lambda, "values", true,
                           conDualValues);
}

extern "C" QX_API int QX_get_con_dual_values_all(QX_context* qc, double* lambda) {
    // Writes numCons values only; the bound multipliers come from QX_get_var_dual_values_all.
    return forAllResultItems(qc, kConResults, "QX_get_con_dual_values_all",
                             [&](int n, const int* all) { return QX_get_con_dual_values(qc, n, all, lambda); });
}

extern "C" QX_API int QX_get_con_dual_value(QX_context* qc, int indexCon, double* lambda) {
    return QX_get_con_dual_values(qc, 1, &indexCon, lambda);
}

// ---- Residuals ---------------------------------------------------------------
extern "C" QX_API int QX_get_rsd_values(QX_context* qc, int nR, const int* indexRsds, double* r) {
    return getResultValues(qc, kRsdResults, "QX_get_rsd_values", nR, indexRsds, r, "r", true, rsdValues);
}

extern "C" QX_API int QX_get_rsd_values_all(QX_context* qc, double* r) {
    // With no residuals, n is 0 and the list form returns 0 without looking at r.
    return forAllResultItems(qc, kRsdResults, "QX_get_rsd_values_all",
                             [&](int n, const int* all) { return QX_get_rsd_values(qc, n, all, r); });
}

extern "C" QX_API int QX_get_rsd_value(QX_context* qc, int indexRsd, double* r) {
    return QX_get_rsd_values(qc, 1, &indexRsd, r);
}
