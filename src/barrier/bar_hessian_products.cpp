// Hessian-vector products without a stored matrix: finite differences of
// the Lagrangian gradient, the user's product callback and the compact
// limited-memory matrix.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_form.h"
#include "barrier/bar_hessian_products.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "kernels/iterative.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// The perturbed evaluation overwrites first-order data of the base point
// that other steps read, in solver space and in the user's space (a
// least-squares model also has its residuals evaluated there); they are put
// back before returning.
template <class T>
void keep(std::vector<T>& store, const T* a, int64_t n) {
    if (a != nullptr && n > 0) store.assign(a, a + n);
}
template <class T>
void putBack(const std::vector<T>& store, T* a) {
    if (a != nullptr) std::copy(store.begin(), store.end(), a);
}

struct BasePointGuard {
    QX_context* ctx;
    std::vector<double> objGrad, jac, xSolver, complGradTerm, complGrad;
    std::vector<double> userObjGrad, userJac, userRsd, userRsdJac;
    double userObj = 0.0;
    explicit BasePointGuard(QX_context* c) : ctx(c) {
        const QxPresolveFields& pre = c->pre;
        const QxBarrierFields& b = c->bar;
        const QxProblemData& p = c->prob;
        const int32_t n = pre.numVarsSolver;
        keep(objGrad, pre.solverObjGrad, n);
        keep(jac, pre.solverJac, pre.solverJacNnz);
        keep(xSolver, pre.xSolver, n);
        keep(complGradTerm, b.comp.complGradTerm, b.form.nPrimal);
        keep(complGrad, b.comp.complGrad, b.form.nPrimal);
        keep(userObjGrad, p.objGradValues, p.numVars);
        keep(userJac, p.jacValues, p.jacNnz);
        keep(userRsd, p.r, p.numRsds);
        keep(userRsdJac, p.rsdJacValues, p.rsdJacNnz);
        userObj = p.objValue;
    }
    ~BasePointGuard() {
        QxPresolveFields& pre = ctx->pre;
        QxBarrierFields& b = ctx->bar;
        QxProblemData& p = ctx->prob;
        putBack(objGrad, pre.solverObjGrad);
        putBack(jac, pre.solverJac);
        putBack(xSolver, pre.xSolver);
        putBack(complGradTerm, b.comp.complGradTerm);
        putBack(complGrad, b.comp.complGrad);
        putBack(userObjGrad, p.objGradValues);
        putBack(userJac, p.jacValues);
        putBack(userRsd, p.r);
        putBack(userRsdJac, p.rsdJacValues);
        p.objValue = userObj;
    }
};

// The gradient J' r of a least-squares model is formed with the residuals
// held at the time of the evaluation: at the perturbed point they are
// evaluated first, or the difference would miss the J'J part of the
// Hessian. 0, or 1 after a failed evaluation (codes set).
int32_t perturbedResiduals(QX_context* ctx, const double* xp) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    for (int32_t j = 0; j < pre.numVarsSolver; ++j) pre.xSolver[j] = xp[j];
    fromSolverSpace(ctx, pre.record);
    double obj = 0.0;
    const int rc = callbackForFC(ctx, p.x, &obj, p.r, ctx->creatorUserPtr);
    if (rc >= 0) return 0;
    // Limits, stop requests and callback failures carry their own codes.
    if (rc == QX_RC_EVAL_ERR) {
        ctx->returnCode = QX_RC_EVAL_ERR;
        if (ctx->opt.outlev >= 1) {
            logPrintf(ctx, "ERROR: Residuals undefined at perturbed point.\n");
            logPrintf(ctx, "       No further progress can be made.\n");
        }
    } else if (ctx->returnCode == 0) {
        ctx->returnCode = rc;
    }
    return 1;
}

}  // namespace

int32_t finiteDifferenceHessVec(QX_context* ctx, int32_t n, const double* x, const double* lambda,
                                const double* v, double* out) {
    QxBarrierFields& b = ctx->bar;
    ctx->solveStatus = kSolveEvalDerivs;
    for (int32_t j = 0; j < n; ++j) out[j] = 0.0;
    if (ctx->pre.linearProgram != 0) return 0;

    // The product is linear in v: the difference is taken along the unit
    // direction and scaled back. A step h·v with the CG kernel's vectors
    // (of any length) could land far from x, where the difference means
    // nothing or the functions cannot be evaluated.
    double vNorm = 0.0;
    for (int32_t j = 0; j < n; ++j) vNorm += v[j] * v[j];
    vNorm = std::sqrt(vNorm);
    if (vNorm == 0.0) return 0;
    if (!std::isfinite(vNorm)) {
        logPrintf(ctx, "ERROR: Internal error: the Hessian-vector product got a vector that is not finite.\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        ctx->solveStatus = kSolveEnded;
        return 1;
    }
    std::vector<double> u(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) u[j] = v[j] / vNorm;

    // The perturbed point over the problem variables; the rest of the
    // primal vector stays.
    std::vector<double> xp(x, x + b.form.nPrimal);
    double h = 0.0;
    fdStepFromNorm(ctx, n, x, u.data(), xp.data(), &h);
    std::vector<double> gp(static_cast<size_t>(std::max(b.form.nPrimal, 1)));
    std::vector<double> jp(static_cast<size_t>(std::max<int64_t>(b.form.nnzJac, 1)));
    double gMax = 0.0;
    int32_t rc = 0;
    {
        BasePointGuard guard(ctx);
        if (ctx->leastSquares != 0) rc = perturbedResiduals(ctx, xp.data());
        if (rc == 0) rc = formga(ctx, xp.data(), gp.data(), &gMax, jp.data(), nullptr);
    }
    if (rc != 0) {
        // formga has set the code of the failed or undefined evaluation.
        ctx->solveStatus = kSolveEnded;
        return 1;
    }
    // The change of the Lagrangian gradient: the objective part of gradPhi,
    // minus the multiplier-weighted change of the (signed) Jacobian rows.
    for (int32_t j = 0; j < n; ++j) out[j] = gp[j] - b.it.gradPhi[j];
    for (int64_t e = 0; e < b.form.nnzJac; ++e) {
        const int32_t c = b.form.jacCol[e];
        if (c < n) out[c] -= (jp[e] - b.it.jacVal[e]) * lambda[b.form.jacRow[e]];
    }
    for (int32_t j = 0; j < n; ++j) out[j] *= vNorm / h;
    ctx->returnCode = 0;
    return 0;
}

int32_t userHessVec(QX_context* ctx, int32_t n, const double* x, const double* lambda, const double* v,
                    double* out) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t mS = pre.numConsSolver;
    for (int32_t j = 0; j < n; ++j) {
        pre.solverHessVector[j] = v[j];
        pre.xSolver[j] = x[j];
    }
    toSolverMultipliers(ctx, lambda);
    const bool weighted = elasticWeighting(ctx) && b.modes.elasticObjWeight != 0.0;
    if (weighted)
        for (int32_t i = 0; i < mS + n; ++i) pre.solverLambda[i] /= b.modes.elasticObjWeight;
    const int32_t request = (ctx->opt.hessian_no_f != kHessianNoFForbid && b.modes.objSwitchedOff) ? EVALHV_NO_F : EVALHV;
    ctx->solveStatus = request;
    if (ctx->api.hessVecWork == nullptr) {
        logPrintf(ctx, "ERROR: Internal error: no work vector for the Hessian-vector product.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    fromSolverSpace(ctx, pre.record);
    double* hv = ctx->api.hessVecWork;
    if (callbackForH(ctx, request, p.x, p.lambda, nullptr, hv, ctx->creatorUserPtr) == 0) {
        toSolverSpace(ctx, pre.record);
        return 1;
    }
    int32_t result = 0;
    for (int32_t j = 0; j < p.numVars; ++j) {
        if (std::isfinite(hv[j])) continue;
        ctx->returnCode = QX_RC_EVAL_ERR;
        if (ctx->opt.outlev >= 1) {
            logPrintf(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", j);
            logPrintf(ctx, "       No further progress can be made.\n");
        }
        ctx->solveStatus = kSolveEnded;
        result = 2;
        break;
    }
    const int32_t status = ctx->solveStatus;
    ctx->solveStatus = request;  // the map carries the product back
    toSolverSpace(ctx, pre.record);
    ctx->solveStatus = status;
    const double scale = (weighted && b.modes.elasticObjWeight != 1.0) ? b.modes.elasticObjWeight : 1.0;
    for (int32_t j = 0; j < n; ++j) out[j] = scale * pre.solverHessVector[j];
    return result;
}

void lbfgsHessVec(QX_context* ctx, int32_t n, const double* v, double* out) {
    const double sigma = ctx->bar.hess.lbfgsSigma;
    qnStoredHessVecProduct(ctx, n, v, out, sigma != 0.0 ? sigma : 1.0);
}

int32_t gaussNewtonHessVec(QX_context* ctx, int32_t n, const double* x, const double* v, double* out) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    for (int32_t j = 0; j < n; ++j) out[j] = 0.0;
    if (p.numRsds > 0 && p.rsdJacNnz > 0 &&
        (p.rsdJacValues == nullptr || p.rsdJacRsds == nullptr || p.rsdJacVars == nullptr)) {
        logPrintf(ctx, "ERROR: Internal error: the Gauss-Newton product has no residual Jacobian.\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        ctx->solveStatus = kSolveEnded;
        return 1;
    }
    if (ctx->api.hessVecWork == nullptr) {
        logPrintf(ctx, "ERROR: Internal error: no work vector for the Hessian-vector product.\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        ctx->solveStatus = kSolveEnded;
        return 1;
    }
    // The residual Jacobian of the current point lives in the user's space,
    // in coordinate form: v goes there and the product comes back as a
    // user Hessian-vector product would (the maps apply the variable
    // scaling on both sides).
    for (int32_t j = 0; j < n; ++j) {
        pre.solverHessVector[j] = v[j];
        pre.xSolver[j] = x[j];
    }
    const int32_t status = ctx->solveStatus;
    const int32_t hessopt = ctx->inUse.hessopt;
    ctx->solveStatus = EVALHV;
    ctx->inUse.hessopt = kHessProduct;
    fromSolverSpace(ctx, pre.record);
    double* hv = ctx->api.hessVecWork;
    std::vector<double> vUser(hv, hv + p.numVars);
    std::vector<double> t(static_cast<size_t>(std::max(p.numRsds, 1)), 0.0);
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) t[p.rsdJacRsds[k]] += p.rsdJacValues[k] * vUser[p.rsdJacVars[k]];
    for (int32_t j = 0; j < p.numVars; ++j) hv[j] = 0.0;
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) hv[p.rsdJacVars[k]] += p.rsdJacValues[k] * t[p.rsdJacRsds[k]];
    toSolverSpace(ctx, pre.record);
    ctx->inUse.hessopt = hessopt;
    ctx->solveStatus = status;
    for (int32_t j = 0; j < n; ++j) out[j] = pre.solverHessVector[j];
    return 0;
}

}  // namespace quarix
