// The model's first and second derivatives at the last evaluated point, in
// the merged patterns that QX_solve built: the objective gradient, the
// Jacobian (whole or one constraint), the residual Jacobian and the Hessian
// of the Lagrangian. Before the first solve the patterns are empty.
#include <algorithm>

#include "api/qxResultsFrame.h"
#include "params/option_values.h"

using namespace quarix;

namespace {

template <class T>
void copyEntries(T* out, const T* in, int64_t count) {
    if (count > 0) std::copy(in, in + count, out);
}

// What the Hessian values query hands out under the Hessian option in use.
struct HessianOutput {
    bool available;        // false: no values under this option (the query's 1)
    int64_t count;         // entries written
    const int32_t* rows;
    const int32_t* cols;
    const double* values;
};

// Products only (4, 5, L-BFGS 6), Gauss-Newton through products and a
// quasi-Newton matrix of a presolved space have no values. Exact and
// Gauss-Newton matrices are the merged Hessian; a quasi-Newton matrix without
// presolve is the dense upper triangle of the solver's space.
HessianOutput hessianOutput(const QX_context* ctx) {
    const int h = ctx->inUse.hessopt;
    HessianOutput out{true, 0, nullptr, nullptr, nullptr};
    const bool quasiNewton = h == kHessBfgs || h == kHessSr1;
    if (h == kHessProductFindiff || h == kHessProduct || h == kHessLbfgs || (h == kHessGaussNewton && ctx->eval.gnByProducts) ||
        (quasiNewton && ctx->opt.presolve != kOptionOff)) {
        out.available = false;
        return out;
    }
    const QxProblemData& p = ctx->prob;
    if (p.hessValues == nullptr) return out;
    if (h == kHessExact || h == kHessGaussNewton) {
        out = {true, p.hessNnz, p.hessIndex1, p.hessIndex2, p.hessValues};
    } else if (quasiNewton) {
        const QxPresolveFields& s = ctx->pre;
        out = {true, s.solverHessNnz, s.solverHessIndex1, s.solverHessIndex2, s.solverHessValues};
    }
    if (out.rows == nullptr || out.cols == nullptr || out.values == nullptr) out.count = 0;
    return out;
}

}  // namespace

// ---- Objective gradient ------------------------------------------------------
extern "C" QX_API int QX_get_objgrad_nnz(QX_context* qc, int* nnz) {
    const char* name = "QX_get_objgrad_nnz";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if (qc->model == nullptr) return QX_RC_ILLEGAL_CALL;
    if ((rc = requireResultArg(qc, name, "nnz", nnz)) != kGoOn) return rc;
    // The pattern counts at most numVars variables: the low 32 bits hold it.
    *nnz = static_cast<int>(qc->model->objGradNnz);
    return 0;
}

extern "C" QX_API int QX_get_objgrad_values(QX_context* qc, int* indexVars, double* objGrad) {
    const char* name = "QX_get_objgrad_values";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    const QX_model* m = qc->model;
    if (m == nullptr) return QX_RC_ILLEGAL_CALL;
    if ((rc = requireResultArg(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "objGrad", objGrad)) != kGoOn) return rc;
    const double* g = qc->prob.objGradValues;
    if (m->objGradNnz <= 0 || g == nullptr || m->objGradVarMarks == nullptr) return 0;
    // One entry per marked variable, in increasing order, packed from 0; the
    // marks number objGradNnz.
    int64_t at = 0;
    for (int32_t j = 0; j < qc->prob.numVars && at < m->objGradNnz; ++j) {
        if (m->objGradVarMarks[j] == 0) continue;
        indexVars[at] = j;
        objGrad[at] = g[j];
        ++at;
    }
    return 0;
}

extern "C" QX_API int QX_get_objgrad_values_all(QX_context* qc, double* objGrad) {
    const char* name = "QX_get_objgrad_values_all";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "objGrad", objGrad)) != kGoOn) return rc;
    if (qc->prob.objGradValues != nullptr) copyEntries(objGrad, qc->prob.objGradValues, qc->prob.numVars);
    return 0;
}

// ---- Jacobian ----------------------------------------------------------------
extern "C" QX_API int QX_get_jacobian_nnz(QX_context* qc, int64_t* nnz) {
    const char* name = "QX_get_jacobian_nnz";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "nnz", nnz)) != kGoOn) return rc;
    *nnz = qc->prob.jacNnz;
    return 0;
}

extern "C" QX_API int QX_get_jacobian_values(QX_context* qc, int* indexCons, int* indexVars, double* jac) {
    const char* name = "QX_get_jacobian_values";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "indexCons", indexCons)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "jac", jac)) != kGoOn) return rc;
    const QxProblemData& p = qc->prob;
    if (p.jacValues == nullptr || p.jacIndexCons == nullptr || p.jacIndexVars == nullptr) return 0;
    copyEntries(indexCons, p.jacIndexCons, p.jacNnz);
    copyEntries(indexVars, p.jacIndexVars, p.jacNnz);
    copyEntries(jac, p.jacValues, p.jacNnz);
    return 0;
}

extern "C" QX_API int QX_get_jacobian_nnz_one(QX_context* qc, int indexCon, int* nnz) {
    const char* name = "QX_get_jacobian_nnz_one";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if (checkCallOrder(qc, kNeedCons, name) != 0) return QX_RC_ILLEGAL_CALL;
    if ((rc = requireResultArg(qc, name, "nnz", nnz)) != kGoOn) return rc;
    *nnz = 0;
    if (!resultIndexValid(qc, kConResults, indexCon)) return QX_RC_BAD_CON_INDEX;
    const int64_t* starts = qc->api.jacRowStarts;
    if (starts != nullptr) *nnz = static_cast<int>(starts[indexCon + 1] - starts[indexCon]);
    return 0;
}

extern "C" QX_API int QX_get_jacobian_values_one(QX_context* qc, int indexCon, int* indexVars, double* jac) {
    const char* name = "QX_get_jacobian_values_one";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if (!resultIndexValid(qc, kConResults, indexCon)) return QX_RC_BAD_CON_INDEX;
    if ((rc = requireResultArg(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "jac", jac)) != kGoOn) return rc;
    const int64_t* starts = qc->api.jacRowStarts;
    const QxProblemData& p = qc->prob;
    if (starts == nullptr || p.jacValues == nullptr || p.jacIndexVars == nullptr) return 0;
    const int64_t first = starts[indexCon];
    const int64_t count = starts[indexCon + 1] - first;
    copyEntries(indexVars, p.jacIndexVars + first, count);
    copyEntries(jac, p.jacValues + first, count);
    return 0;
}

// ---- Residual Jacobian -------------------------------------------------------
extern "C" QX_API int QX_get_rsd_jacobian_nnz(QX_context* qc, int64_t* nnz) {
    const char* name = "QX_get_rsd_jacobian_nnz";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "nnz", nnz)) != kGoOn) return rc;
    *nnz = qc->prob.rsdJacNnz;
    return 0;
}

extern "C" QX_API int QX_get_rsd_jacobian_values(QX_context* qc, int* indexRsds, int* indexVars, double* rsdJac) {
    const char* name = "QX_get_rsd_jacobian_values";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "indexRsds", indexRsds)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "indexVars", indexVars)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "rsdJac", rsdJac)) != kGoOn) return rc;
    const QxProblemData& p = qc->prob;
    if (p.rsdJacValues == nullptr || p.rsdJacRsds == nullptr || p.rsdJacVars == nullptr) return 0;
    copyEntries(rsdJac, p.rsdJacValues, p.rsdJacNnz);
    // The pattern keeps 64-bit indices; every index is below the item counts.
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) {
        indexRsds[k] = static_cast<int>(p.rsdJacRsds[k]);
        indexVars[k] = static_cast<int>(p.rsdJacVars[k]);
    }
    return 0;
}

// ---- Hessian -------------------------------------------------------------------
// The count is the number of entries the values query writes: the merged
// Hessian's, or for a quasi-Newton matrix without presolve that of the
// solver-space triangle, so that a buffer of this size always suffices.
extern "C" QX_API int QX_get_hessian_nnz(QX_context* qc, int64_t* nnz) {
    const char* name = "QX_get_hessian_nnz";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "nnz", nnz)) != kGoOn) return rc;
    const HessianOutput h = hessianOutput(qc);
    *nnz = h.available && (qc->inUse.hessopt == kHessBfgs || qc->inUse.hessopt == kHessSr1) ? h.count : qc->prob.hessNnz;
    return 0;
}

// 1 (not an error) when the Hessian in use has no values to hand out.
extern "C" QX_API int QX_get_hessian_values(QX_context* qc, int* indexVars1, int* indexVars2, double* hess) {
    const char* name = "QX_get_hessian_values";
    int rc = enterResultQuery(qc, name);
    if (rc != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "indexVars1", indexVars1)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "indexVars2", indexVars2)) != kGoOn) return rc;
    if ((rc = requireResultArg(qc, name, "hess", hess)) != kGoOn) return rc;
    const HessianOutput h = hessianOutput(qc);
    if (!h.available) return 1;
    copyEntries(indexVars1, h.rows, h.count);
    copyEntries(indexVars2, h.cols, h.count);
    copyEntries(hess, h.values, h.count);
    return 0;
}
