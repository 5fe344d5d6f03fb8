// Second derivatives of the active-set method: the Hessian of the
// Lagrangian into solver space and Hessian-vector products by every Hessian
// option (the stored matrix, finite differences of the Lagrangian gradient,
// the user's product callback, the limited-memory matrix, Gauss-Newton).
// The Lagrangian is f - sum_r mu_r r_r(x) over the active-set rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "eval/eval.h"
#include "kernels/iterative.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

void rowColumnLines(QX_context* ctx, int32_t row, int32_t col) {
    const QxProblemData& p = ctx->prob;
    if (p.xNames != nullptr && p.xNames[row] != nullptr) logPrintf(ctx, "       Row Index    %15s,", p.xNames[row]);
    else logPrintf(ctx, "       Row Index    %8d,", row);
    if (p.xNames != nullptr && p.xNames[col] != nullptr) logPrintf(ctx, " Column Index  %15s,\n", p.xNames[col]);
    else logPrintf(ctx, " Column Index  %8d,\n", col);
}

// The multipliers of the Hessian callback in the solver-space slots.
void loadSolverLambda(QX_context* ctx, const double* mu) {
    QxPresolveFields& pre = ctx->pre;
    asConstraintMultipliers(ctx, mu, pre.solverLambda);
    std::fill(pre.solverLambda + pre.numConsSolver, pre.solverLambda + pre.numConsSolver + pre.numVarsSolver, 0.0);
}

// An undefined product or derivative ends the solve: -502, the fatal status.
int endUndefined(QX_context* ctx) {
    ctx->returnCode = QX_RC_EVAL_ERR;
    ctx->solveStatus = kSolveEnded;
    return 1;
}

// out = H v with the stored solver-space Hessian (one triangle, 0-based),
// and the pair terms of the complementarity rows.
void storedProduct(QX_context* ctx, int32_t n, const double* mu, const double* v, double* out) {
    const QxPresolveFields& pre = ctx->pre;
    std::fill(out, out + n, 0.0);
    for (int64_t e = 0; e < pre.solverHessNnz; ++e) {
        const int32_t i = pre.solverHessIndex1[e], j = pre.solverHessIndex2[e];
        const double h = pre.solverHessValues[e];
        out[i] += h * v[j];
        if (i != j) out[j] += h * v[i];
    }
    const int32_t hessopt = ctx->inUse.hessopt;
    const QxAsWorkState& w = ctx->as.work;
    if ((hessopt == kHessExact || hessopt == kHessGaussNewton) && pre.mpec != 0 && mu != nullptr)
        for (int32_t k = 0; k < w.nCompRows; ++k) {
            const int32_t a = pre.solverIndexComps1[k], b = pre.solverIndexComps2[k];
            const double muPair = mu[w.nEq + w.nIneq + k];
            out[a] += v[b] * muPair;
            out[b] += v[a] * muPair;
        }
}

// Finite differences of the Lagrangian gradient along v from the point's
// derivatives of the last slqpEvalGA.
int differenceProduct(QX_context* ctx, int32_t n, const double* mu, const double* v, const double* x, double* hv) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    QxAsWorkState& w = ctx->as.work;
    std::fill(hv, hv + n, 0.0);
    if (pre.linearProgram != 0) return 0;
    std::vector<double> xp(static_cast<size_t>(n));
    double h = 0.0;
    fdStepFromNorm(ctx, n, x, v, xp.data(), &h);
    w.fdStep = h;
    ctx->solveStatus = kSolveEvalDerivs;
    std::copy(xp.begin(), xp.end(), pre.xSolver);
    fromSolverSpace(ctx, pre.record);
    int rc = 0;
    if (ctx->leastSquares) {
        // J'r needs the residuals of the perturbed point.
        double obj = 0.0;
        rc = callbackForFC(ctx, p.x, &obj, p.r, ctx->creatorUserPtr);
    }
    if (rc == 0) {
        double* values = ctx->leastSquares ? p.r : p.c;
        double* jac = ctx->leastSquares ? p.rsdJacValues : p.jacValues;
        rc = evalGradients(ctx, p.x, &p.objValue, values, p.objGradValues, jac, nullptr, ctx->creatorUserPtr);
    }
    toSolverSpace(ctx, pre.record);
    if (rc != 0) {
        if (ctx->returnCode == 0) ctx->returnCode = rc < 0 ? rc : QX_RC_EVAL_ERR;
        return 1;
    }
    const bool print = ctx->opt.outlev > 0;
    for (int32_t i = 0; i < n; ++i) {
        if (std::isfinite(pre.solverObjGrad[i])) continue;
        if (print) {
            logPrintf(ctx, "ERROR: Objective gradient element objGrad[%d] undefined at perturbed point.\n", i);
            logPrintf(ctx, "       No further progress can be made.\n");
        }
        return endUndefined(ctx);
    }
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        if (std::isfinite(pre.solverJac[e])) continue;
        if (print) {
            logPrintf(ctx, "ERROR: Jacobian element jac[%lld] undefined at perturbed point.\n", static_cast<long long>(e));
            logPrintf(ctx, "       No further progress can be made.\n");
        }
        return endUndefined(ctx);
    }
    for (int32_t i = 0; i < n; ++i) hv[i] = pre.solverObjGrad[i] - w.evalG[i];
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t j = pre.solverJacCons[e], var = pre.solverJacVars[e];
        const int32_t k = w.firstRow[j] - 1;
        const double dJ = pre.solverJac[e] - w.evalJ[e];
        switch (w.conType[j]) {
            case kAsConEquality:
            case kAsConLower: hv[var] -= dJ * mu[k]; break;
            case kAsConUpper: hv[var] += dJ * mu[k]; break;
            case kAsConRange: hv[var] -= dJ * (mu[k] - mu[k + 1]); break;
            default: break;
        }
    }
    for (int32_t i = 0; i < n; ++i) hv[i] /= h;
    // The point's own derivatives stay what the other steps read.
    std::copy(w.evalG, w.evalG + n, pre.solverObjGrad);
    if (pre.solverJacNnz > 0) std::copy(w.evalJ, w.evalJ + pre.solverJacNnz, pre.solverJac);
    ctx->returnCode = 0;
    return 0;
}

// The vectors that carry a product between the spaces; false (an internal
// error that ends the solve) when the solve set-up made none.
bool productVectors(QX_context* ctx) {
    if (ctx->api.hessVecWork != nullptr && ctx->pre.solverHessVector != nullptr) return true;
    logPrintf(ctx, "ERROR: Internal error: no work vector for the Hessian-vector product.\n");
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    ctx->solveStatus = kSolveEnded;
    return false;
}

// The user's product callback in the user's space.
int userProduct(QX_context* ctx, int32_t n, const double* mu, const double* v, const double* x, double* hv) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    if (!productVectors(ctx)) return 1;
    std::copy(v, v + n, pre.solverHessVector);
    std::copy(x, x + n, pre.xSolver);
    loadSolverLambda(ctx, mu);
    ctx->solveStatus = EVALHV;
    fromSolverSpace(ctx, pre.record);
    double* work = ctx->api.hessVecWork;
    if (callbackForH(ctx, EVALHV, p.x, p.lambda, nullptr, work, ctx->creatorUserPtr) == 0) {
        toSolverSpace(ctx, pre.record);
        return 1;
    }
    for (int32_t j = 0; j < p.numVars; ++j) {
        if (std::isfinite(work[j])) continue;
        if (ctx->opt.outlev > 0) {
            logPrintf(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", j);
            logPrintf(ctx, "       No further progress can be made.\n");
        }
        toSolverSpace(ctx, pre.record);
        return endUndefined(ctx);
    }
    toSolverSpace(ctx, pre.record);  // the request code carries the product back
    std::copy(pre.solverHessVector, pre.solverHessVector + n, hv);
    return 0;
}

void limitedMemoryProduct(QX_context* ctx, int32_t n, const double* v, double* hv) {
    const double gamma = ctx->ker.lbfgs.gamma;
    qnStoredHessVecProduct(ctx, n, v, hv, gamma != 0.0 ? gamma : 1.0);
}

// Jr'(Jr v) with the residual Jacobian of the current point (user space;
// the maps scale v and the product alike).
int gaussNewtonProduct(QX_context* ctx, int32_t n, const double* v, const double* x, double* hv) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    if (!productVectors(ctx)) return 1;
    const int32_t status = ctx->solveStatus, hessopt = ctx->inUse.hessopt;
    std::copy(v, v + n, pre.solverHessVector);
    std::copy(x, x + n, pre.xSolver);
    // The maps carry a vector and a product under the product option only.
    ctx->solveStatus = EVALHV;
    ctx->inUse.hessopt = kHessProduct;
    fromSolverSpace(ctx, pre.record);
    double* work = ctx->api.hessVecWork;
    std::vector<double> vUser(work, work + p.numVars);
    std::vector<double> t(static_cast<size_t>(std::max(p.numRsds, 1)), 0.0);
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) t[p.rsdJacRsds[k]] += p.rsdJacValues[k] * vUser[p.rsdJacVars[k]];
    std::fill(work, work + p.numVars, 0.0);
    for (int64_t k = 0; k < p.rsdJacNnz; ++k) work[p.rsdJacVars[k]] += p.rsdJacValues[k] * t[p.rsdJacRsds[k]];
    toSolverSpace(ctx, pre.record);
    ctx->inUse.hessopt = hessopt;
    ctx->solveStatus = status;
    std::copy(pre.solverHessVector, pre.solverHessVector + n, hv);
    return 0;
}

// The quasi-Newton update with the step from the previous point, the
// point's derivatives of the last slqpEvalGA and the constraint
// multipliers in solver space; the first call starts the approximation
// afresh. The point and its derivatives are the previous ones of the next.
int quasiNewtonUpdate(QX_context* ctx, const double* x) {
    QxPresolveFields& pre = ctx->pre;
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = pre.numVarsSolver, hessopt = ctx->inUse.hessopt;
    const int64_t nnzJ = pre.solverJacNnz;
    const QxEndOfSolveArrays& e = ctx->endSolve;
    const bool limited = hessopt == kHessLbfgs;
    if (n <= 0 || (limited && (e.lbfgsS == nullptr || e.lbfgsY == nullptr || e.lbfgsU == nullptr)) ||
        (!limited && pre.solverHessValues == nullptr)) {
        logPrintf(ctx, "ERROR: Internal error: the quasi-Newton arrays of the active-set method are missing.\n");
        ctx->returnCode = QX_RC_INTERNAL_ERROR;
        ctx->solveStatus = kSolveEnded;
        return 1;
    }
    if (nnzJ > w.qnPrevJCapacity || w.qnPrevJ == nullptr) {
        allocDoubleArray(ctx, &w.qnPrevJ, std::max<int64_t>(nnzJ, 1));
        w.qnPrevJCapacity = std::max<int64_t>(nnzJ, 1);
        w.qnHeld = 0;  // nothing of the old pattern to compare with
    }
    QnUpdateInput in{};
    in.sigma = 1.0;
    in.m = pre.numConsSolver;
    in.nnzJ = nnzJ;
    in.jacCons = pre.solverJacCons;
    in.jacVars = pre.solverJacVars;
    in.lambda = pre.solverLambda;
    in.objGradNew = w.evalG;
    in.jacNew = w.evalJ;
    in.objGradOld = w.qnPrevG;
    in.jacOld = w.qnPrevJ;
    in.scalingIteration = ctx->numIters;
    const size_t len = static_cast<size_t>(n);
    std::vector<double> s(len, 0.0), gNew(len), gOld(len), y(len), hs(len), r(len);
    if (w.qnHeld != 0)
        for (int32_t i = 0; i < n; ++i) s[i] = x[i] - w.qnPrevX[i];
    const int32_t iter = w.qnHeld != 0 ? w.qnIter + 1 : 0;
    QxLbfgsState& st = ctx->ker.lbfgs;
    const int lm = ctx->opt.lmsize;
    qnUpdate(ctx, in, n, gNew.data(), gOld.data(), s.data(), pre.solverHessValues, &iter, y.data(), hs.data(),
             r.data(), lm, e.lbfgsS, e.lbfgsY, e.lbfgsU, 2 * lm, hessopt, &st.gamma, &st.counters);
    w.qnIter = iter;
    w.qnHeld = 1;
    std::copy(x, x + n, w.qnPrevX);
    std::copy(w.evalG, w.evalG + n, w.qnPrevG);
    if (nnzJ > 0) std::copy(w.evalJ, w.evalJ + nnzJ, w.qnPrevJ);
    return 0;
}

}  // namespace

void asConstraintMultipliers(const QX_context* ctx, const double* mu, double* lambda) {
    const QxAsWorkState& w = ctx->as.work;
    for (int32_t j = 0; j < w.m; ++j) {
        const int32_t k = w.firstRow[j] - 1;
        switch (w.conType[j]) {
            case kAsConEquality:
            case kAsConLower: lambda[j] = -mu[k]; break;
            case kAsConUpper: lambda[j] = mu[k]; break;
            case kAsConRange: lambda[j] = mu[k + 1] - mu[k]; break;
            default: lambda[j] = 0.0; break;
        }
    }
}

int slqpEvalHessian(QX_context* ctx, int stored, int request, const double* x, const double* mu) {
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const QxAsWorkState& w = ctx->as.work;
    const int32_t n = pre.numVarsSolver, hessopt = ctx->inUse.hessopt;
    ctx->solveStatus = request;
    std::copy(x, x + n, pre.xSolver);
    if (!stored) {
        loadSolverLambda(ctx, mu);
        // Nothing for the Hessian to add: a linear problem, or a step that
        // rests on a repeated LP. (An empty working set still has its EQP,
        // the Newton step in the trust region, which needs the Hessian.)
        if (pre.linearProgram != 0 || w.lpSolvesThisIter > 1 || w.lpRepeat != 0) return 0;
    } else if (w.crossover != 0 && ctx->numIters == 0) {
        // A crossover start pushes the multipliers of one-sided rows off zero.
        for (int32_t j = 0; j < w.m; ++j) {
            if (w.conType[j] == kAsConLower) pre.solverLambda[j] = std::min(pre.solverLambda[j], -1.0);
            if (w.conType[j] == kAsConUpper) pre.solverLambda[j] = std::max(pre.solverLambda[j], 1.0);
        }
    }
    if ((request == EVALH || request == EVALH_NO_F) && hessoptQuasiNewton(hessopt))
        return quasiNewtonUpdate(ctx, x);
    if (!hessoptMatrix(hessopt)) return 0;
    fromSolverSpace(ctx, pre.record);
    if (callbackForH(ctx, request, p.x, p.lambda, p.hessValues, nullptr, ctx->creatorUserPtr) == 0) {
        toSolverSpace(ctx, pre.record);
        return 1;
    }
    for (int64_t k = 0; p.hessValues != nullptr && k < p.hessNnz; ++k) {
        if (std::isfinite(p.hessValues[k])) continue;
        p.hessValues[k] = 0.0;
        if (!stored && ctx->opt.outlev > 3) {
            logPrintf(ctx, "\nWARNING: Hessian element hess[%d] corresponding to\n", static_cast<int>(k));
            rowColumnLines(ctx, p.hessIndex1[k], p.hessIndex2[k]);
            logPrintf(ctx, "       is undefined at the current point.\n");
            logPrintf(ctx, "       Setting this Hessian component to 0.\n");
        }
    }
    toSolverSpace(ctx, pre.record);  // the request code carries the Hessian
    return 0;
}

int slqpHessVecProduct(QX_context* ctx, int request, int32_t n, const double* mu, const double* v, const double* x,
                       double* hv) {
    const int32_t status = ctx->solveStatus;
    int rc = 0;
    switch (ctx->inUse.hessopt) {
        case kHessExact:
        case kHessBfgs:
        case kHessSr1:
            storedProduct(ctx, n, mu, v, hv);
            break;
        case kHessProductFindiff:
            rc = differenceProduct(ctx, n, mu, v, x, hv);
            break;
        case kHessProduct:
            rc = userProduct(ctx, n, mu, v, x, hv);
            break;
        case kHessLbfgs:
            limitedMemoryProduct(ctx, n, v, hv);
            break;
        case kHessGaussNewton:
            if (ctx->leastSquares && ctx->prob.numRsds > 0) rc = gaussNewtonProduct(ctx, n, v, x, hv);
            else storedProduct(ctx, n, mu, v, hv);
            break;
        default:
            return 0;
    }
    (void)request;
    if (rc == 0) ctx->solveStatus = status;
    return rc;
}

}  // namespace quarix
