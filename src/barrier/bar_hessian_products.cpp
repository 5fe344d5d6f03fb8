// Hessian-vector products without a stored matrix: finite differences of
// the Lagrangian gradient, the user's product callback and the compact
// limited-memory matrix.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/bar_form.h"
#include "barrier/bar_hessian_products.h"
#include "barrier/barrier.h"
#include "context/context.h"
#include "eval/eval.h"
#include "kernels/iterative.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// The perturbed evaluation overwrites first-order data of the base point
// that other steps read; they are put back before returning.
struct BasePointGuard {
    QX_context* ctx;
    std::vector<double> objGrad, jac, xSolver, complGradTerm, complGrad;
    explicit BasePointGuard(QX_context* c) : ctx(c) {
        const QxPresolveFields& pre = c->pre;
        const QxBarrierFields& b = c->bar;
        const int32_t n = pre.numVarsSolver;
        objGrad.assign(pre.solverObjGrad, pre.solverObjGrad + n);
        if (pre.solverJac != nullptr) jac.assign(pre.solverJac, pre.solverJac + pre.solverJacNnz);
        xSolver.assign(pre.xSolver, pre.xSolver + n);
        if (b.complGradTerm != nullptr) complGradTerm.assign(b.complGradTerm, b.complGradTerm + b.nPrimal);
        if (b.complGrad != nullptr) complGrad.assign(b.complGrad, b.complGrad + b.nPrimal);
    }
    ~BasePointGuard() {
        QxPresolveFields& pre = ctx->pre;
        QxBarrierFields& b = ctx->bar;
        std::copy(objGrad.begin(), objGrad.end(), pre.solverObjGrad);
        std::copy(jac.begin(), jac.end(), pre.solverJac);
        std::copy(xSolver.begin(), xSolver.end(), pre.xSolver);
        std::copy(complGradTerm.begin(), complGradTerm.end(), b.complGradTerm);
        std::copy(complGrad.begin(), complGrad.end(), b.complGrad);
    }
};

}  // namespace

int32_t finiteDifferenceHessVec(QX_context* ctx, int32_t n, const double* x, const double* lambda,
                                const double* v, double* out) {
    QxBarrierFields& b = ctx->bar;
    ctx->solveStatus = 2;
    for (int32_t j = 0; j < n; ++j) out[j] = 0.0;
    if (ctx->pre.linearProgram != 0) return 0;

    // The perturbed point over the problem variables; the rest of the
    // primal vector stays.
    std::vector<double> xp(x, x + b.nPrimal);
    double h = 0.0;
    fdStepFromNorm(ctx, n, x, v, xp.data(), &h);
    std::vector<double> gp(static_cast<size_t>(std::max(b.nPrimal, 1)));
    std::vector<double> jp(static_cast<size_t>(std::max<int64_t>(b.nnzJac, 1)));
    double gMax = 0.0;
    int32_t rc = 0;
    {
        BasePointGuard guard(ctx);
        rc = formga(ctx, xp.data(), gp.data(), &gMax, jp.data(), nullptr);
    }
    if (rc != 0) {
        // formga has set the code of the failed or undefined evaluation.
        ctx->solveStatus = 5;
        return 1;
    }
    // The change of the Lagrangian gradient: the objective part of gradPhi,
    // minus the multiplier-weighted change of the (signed) Jacobian rows.
    for (int32_t j = 0; j < n; ++j) out[j] = gp[j] - b.gradPhi[j];
    for (int64_t e = 0; e < b.nnzJac; ++e) {
        const int32_t c = b.jacCol[e];
        if (c < n) out[c] -= (jp[e] - b.jacVal[e]) * lambda[b.jacRow[e]];
    }
    for (int32_t j = 0; j < n; ++j) out[j] /= h;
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
    const bool weighted = elasticWeighting(ctx) && b.elasticObjWeight != 0.0;
    if (weighted)
        for (int32_t i = 0; i < mS + n; ++i) pre.solverLambda[i] /= b.elasticObjWeight;
    const int32_t request = (ctx->opt.hessian_no_f != 0 && b.objSwitchedOff) ? EVALHV_NO_F : EVALHV;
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
        ctx->solveStatus = 5;
        result = 2;
        break;
    }
    const int32_t status = ctx->solveStatus;
    ctx->solveStatus = request;  // the map carries the product back
    toSolverSpace(ctx, pre.record);
    ctx->solveStatus = status;
    const double scale = (weighted && b.elasticObjWeight != 1.0) ? b.elasticObjWeight : 1.0;
    for (int32_t j = 0; j < n; ++j) out[j] = scale * pre.solverHessVector[j];
    return result;
}

void lbfgsHessVec(QX_context* ctx, int32_t n, const double* v, double* out) {
    const QxLbfgsState& st = ctx->ker.lbfgs;
    const double gamma = ctx->bar.lbfgsSigma != 0.0 ? ctx->bar.lbfgsSigma : 1.0;
    const QxEndOfSolveArrays& e = ctx->endSolve;
    if (st.counters.held <= 0 || e.lbfgsS == nullptr || e.lbfgsY == nullptr || e.lbfgsU == nullptr) {
        for (int32_t j = 0; j < n; ++j) out[j] = gamma * v[j];
        return;
    }
    const int lm = ctx->opt.lmsize;
    qnHessVecProduct(ctx, n, lm, 2 * lm, v, e.lbfgsS, e.lbfgsY, e.lbfgsU, out, st.gamma, st.counters.held,
                     st.counters.oldest);
}

int32_t gaussNewtonHessVec(QX_context* ctx, int32_t n, const double* x, const double* v, double* out) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    QxEvalFields& e = ctx->eval;
    for (int32_t j = 0; j < n; ++j) out[j] = 0.0;
    if (e.gnRowStart == nullptr || e.gnPerm == nullptr || e.gnColIdx == nullptr || e.gnValues == nullptr ||
        ctx->api.hessVecWork == nullptr) {
        logPrintf(ctx, "ERROR: Internal error: the Gauss-Newton product has no residual Jacobian.\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        ctx->solveStatus = 5;
        return 1;
    }
    // The residual Jacobian lives in the user's space: v goes there and the
    // product comes back as a Hessian-vector product would.
    for (int32_t j = 0; j < n; ++j) {
        pre.solverHessVector[j] = v[j];
        pre.xSolver[j] = x[j];
    }
    // The space maps carry a product vector for the user-product option;
    // they carry this one the same way.
    const int32_t status = ctx->solveStatus;
    const int32_t hessopt = ctx->inUse.hessopt;
    ctx->solveStatus = EVALHV;
    ctx->inUse.hessopt = 5;
    fromSolverSpace(ctx, pre.record);
    double* hv = ctx->api.hessVecWork;
    const int32_t rows = p.numRsds;
    std::vector<double> vUser(hv, hv + p.numVars);
    for (int32_t j = 0; j < p.numVars; ++j) hv[j] = 0.0;
    for (int32_t i = 0; i < rows; ++i) {
        double t = 0.0;
        for (int64_t k = e.gnRowStart[i]; k < e.gnRowStart[i + 1]; ++k) {
            e.gnValues[k] = p.rsdJacValues[e.gnPerm[k]];
            t += e.gnValues[k] * vUser[e.gnColIdx[k]];
        }
        for (int64_t k = e.gnRowStart[i]; k < e.gnRowStart[i + 1]; ++k) hv[e.gnColIdx[k]] += e.gnValues[k] * t;
    }
    toSolverSpace(ctx, pre.record);
    ctx->inUse.hessopt = hessopt;
    ctx->solveStatus = status;
    for (int32_t j = 0; j < n; ++j) out[j] = pre.solverHessVector[j];
    return 0;
}

}  // namespace quarix
