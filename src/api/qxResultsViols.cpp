// Bound and integrality violations of the variables and bound violations of
// the constraints at the current point.
//
// A bound at or beyond bndrange is infinite and never violated. The bound
// kind is -1 for a lower bound violated beyond the item's tolerance, 1 for an
// upper bound, 0 otherwise; the violation is the amount by which the value
// lies outside its bounds (for an integer variable at least its distance to
// the nearest integer).
#include <algorithm>
#include <cmath>

#include "api/qxResultsFrame.h"

using namespace quarix;

namespace {

// The item's own tolerance when one was given and is positive, else
// min(feastol * feasScale, feastolabs).
double feasibilityTolerance(const QX_context* ctx, const double* itemTols, int i) {
    if (ctx->prob.xFeasTolsGiven == 1 && itemTols != nullptr && itemTols[i] > 0.0) return itemTols[i];
    return std::min(ctx->opt.feastol * ctx->feasScale, ctx->opt.feastolabs);
}

struct BoundViolation {
    int kind;
    double amount;
};

BoundViolation boundViolation(const QX_context* ctx, double value, double lo, double up, double tol) {
    const double range = ctx->opt.bndrange;
    const double below = lo > -range ? std::max(0.0, lo - value) : 0.0;
    const double above = up < range ? std::max(0.0, value - up) : 0.0;
    BoundViolation v;
    v.kind = below > tol ? -1 : (above > tol ? 1 : 0);
    v.amount = std::max(0.0, std::max(below, above));
    return v;
}

}  // namespace

extern "C" QX_API int QX_get_var_viols(QX_context* qc, int nV, const int* indexVars, int* bndInfeas,
                                       int* intInfeas, double* viols) {
    const char* name = "QX_get_var_viols";
    const int rc = enterResultList(qc, kVarResults, name, nV, indexVars, true);
    if (rc != kGoOn) return rc;
    const QxProblemData& p = qc->prob;
    if (p.x == nullptr || p.xLoBnds == nullptr || p.xUpBnds == nullptr) return 0;
    if (bndInfeas == nullptr && intInfeas == nullptr && viols == nullptr) return 0;
    for (int k = 0; k < nV; ++k) {
        const int j = indexVars[k];
        if (!resultIndexValid(qc, kVarResults, j)) return QX_RC_BAD_VAR_INDEX;
        const double x = p.x[j];
        const double tol = feasibilityTolerance(qc, p.xFeasTols, j);
        const BoundViolation b = boundViolation(qc, x, p.xLoBnds[j], p.xUpBnds[j], tol);
        double v = b.amount;
        int intKind = 0;
        if (p.xTypes != nullptr && p.xTypes[j] != QX_VARTYPE_CONTINUOUS) {
            const double toFloor = x - std::floor(x);
            const double toCeil = std::ceil(x) - x;
            const double d = std::min(toFloor, toCeil);
            v = std::max(v, d);
            // -1: the value lies nearer its floor.
            if (qc->opt.mip_integer_tol < d) intKind = toCeil > toFloor ? -1 : 1;
        }
        if (bndInfeas != nullptr) bndInfeas[k] = b.kind;
        if (intInfeas != nullptr) intInfeas[k] = intKind;
        if (viols != nullptr) viols[k] = v;
    }
    return 0;
}

extern "C" QX_API int QX_get_var_viols_all(QX_context* qc, int* bndInfeas, int* intInfeas, double* viols) {
    return forAllResultItems(qc, kVarResults, "QX_get_var_viols_all", [&](int n, const int* all) {
        return QX_get_var_viols(qc, n, all, bndInfeas, intInfeas, viols);
    });
}

extern "C" QX_API int QX_get_var_viol(QX_context* qc, int indexVar, int* bndInfeas, int* intInfeas, double* viol) {
    return QX_get_var_viols(qc, 1, &indexVar, bndInfeas, intInfeas, viol);
}

extern "C" QX_API int QX_get_con_viols(QX_context* qc, int nC, const int* indexCons, int* bndInfeas,
                                       double* viols) {
    const char* name = "QX_get_con_viols";
    const int rc = enterResultList(qc, kConResults, name, nC, indexCons, true);
    if (rc != kGoOn) return rc;
    const QxProblemData& p = qc->prob;
    if (p.c == nullptr || p.cLoBnds == nullptr || p.cUpBnds == nullptr) return 0;
    if (bndInfeas == nullptr && viols == nullptr) return 0;
    for (int k = 0; k < nC; ++k) {
        const int i = indexCons[k];
        if (!resultIndexValid(qc, kConResults, i)) return QX_RC_BAD_CON_INDEX;
        const double tol = feasibilityTolerance(qc, p.cFeasTols, i);
        const BoundViolation b = boundViolation(qc, p.c[i], p.cLoBnds[i], p.cUpBnds[i], tol);
        if (bndInfeas != nullptr) bndInfeas[k] = b.kind;
        if (viols != nullptr) viols[k] = b.amount;
    }
    return 0;
}

extern "C" QX_API int QX_get_con_viols_all(QX_context* qc, int* bndInfeas, double* viols) {
    return forAllResultItems(qc, kConResults, "QX_get_con_viols_all", [&](int n, const int* all) {
        return QX_get_con_viols(qc, n, all, bndInfeas, viols);
    });
}

extern "C" QX_API int QX_get_con_viol(QX_context* qc, int indexCon, int* bndInfeas, double* viol) {
    return QX_get_con_viols(qc, 1, &indexCon, bndInfeas, viol);
}
