// Second-order information of the barrier form: the Hessian of the barrier
// Lagrangian (the objective term minus the multiplier-weighted rows) as a
// matrix for the KKT system, its products with a vector, and the per-slack
// diagonal. Slack columns are scaled by the slack, so a slack's curvature is
// lambda * s. The exact and the Gauss-Newton Hessians are evaluated as
// matrices, bfgs and sr1 keep a dense quasi-Newton matrix; the products of
// the options without a matrix are in bar_hessian_products.cpp.
#include <algorithm>
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"
#include "barrier/bar_form.h"
#include "barrier/bar_hessian_products.h"
#include "barrier/bar_modes.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/solve_status.h"
#include "context/test_seams.h"
#include "eval/eval.h"
#include "eval/vector_passes.h"
#include "kernels/sparse.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

constexpr double kInvEps = 4503599627370496.0;     // 2^52
// 2^-52: a division by it is the multiplication by kInvEps, exactly (both
// round the same s 2^52).
constexpr double kDivForInvEps = 1.0 / kInvEps;
static_assert(kDivForInvEps * kInvEps == 1.0, "the divisor is exactly 2^-52");

bool matrixOption(int32_t hessopt) { return hessopt == kHessExact || hessopt == kHessGaussNewton; }

// The Gauss-Newton option of the CG steps forms no matrix: its products
// come from the residual Jacobian.
bool formsMatrix(const QX_context* ctx) {
    const int32_t h = ctx->inUse.hessopt;
    return h == kHessExact || (h == kHessGaussNewton && ctx->eval.gnByProducts == 0);
}

int32_t refuseOption(QX_context* ctx, const char* what) {
    logPrintf(ctx, "ERROR: Internal error: the barrier %s is not available for hessopt %d.\n", what,
              static_cast<int>(ctx->inUse.hessopt));
    ctx->returnCode = QX_RC_INTERNAL_ERROR;
    ctx->solveStatus = kSolveEnded;
    return 1;
}

void warnUndefinedEntry(QX_context* ctx, int64_t k) {
    const QxProblemData& p = ctx->prob;
    const int32_t row = p.hessIndex1[k], col = p.hessIndex2[k];
    logPrintf(ctx, "\nWARNING: Hessian element hess[%d] corresponding to\n", static_cast<int>(k));
    if (p.xNames != nullptr && p.xNames[row] != nullptr) logPrintf(ctx, "       Row Index    %15s,", p.xNames[row]);
    else logPrintf(ctx, "       Row Index    %8d,", row);
    if (p.xNames != nullptr && p.xNames[col] != nullptr) logPrintf(ctx, " Column Index  %15s,\n", p.xNames[col]);
    else logPrintf(ctx, " Column Index  %8d,\n", col);
    logPrintf(ctx, "       is undefined at the current point.\n");
    logPrintf(ctx, "       Setting this Hessian component to 0.\n");
}

// A least-squares model whose residuals are all linear, with J'J formed as
// a matrix: its Hessian is the same at every point.
bool linearResidualModel(const QX_context* ctx) {
    const QxProblemData& p = ctx->prob;
    if (ctx->leastSquares == 0 || p.numRsds <= 0 || ctx->api.rsdTypes == nullptr) return false;
    if (ctx->inUse.hessopt == kHessGaussNewton && ctx->eval.gnByProducts != 0) return false;
    for (int32_t i = 0; i < p.numRsds; ++i)
        if (ctx->api.rsdTypes[i] != 1) return false;
    return true;
}

// The problem block of the exact or Gauss-Newton Hessian: 0, or 1 after a
// failed evaluation.
int32_t problemHessian(QX_context* ctx, int32_t requestCode, const double* lambda) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    QxProblemData& p = ctx->prob;
    const int32_t mS = pre.numConsSolver, n = pre.numVarsSolver;
    const int64_t nnzH = pre.solverHessNnz;

    // A QP's Hessian does not change, nor does the Gauss-Newton matrix of
    // linear residuals: map the stored user values again. Only a full
    // evaluation is reused: the stored values of a request without the
    // objective would stay zero after the objective is switched back on. The
    // nested QP sub-solve gets new data with each call and evaluates anew.
    // The stored values are those of a user callback, or of a quadratic
    // structure whose evaluation gives the same values every time (taken for
    // the full request alone, without elastic variables, whose weighting
    // changes the multipliers the evaluation maps).
    const bool qpOnce = pre.quadraticProgram != 0 && b.hess.hessEvaluated == EVALH &&
                        (ctx->numHevals > 0 || (requestCode == EVALH && !b.modes.hasElastic &&
                                                !b.modes.objSwitchedOff && structuredHessianConstant(ctx)));
    const bool linearResidualsOnce = linearResidualModel(ctx) && b.hess.hessEvaluated == EVALH;
    if ((qpOnce || linearResidualsOnce) && ctx->isSqpSubproblem == 0) {
        if (b.modes.objSwitchedOff) {
            for (int64_t k = 0; k < nnzH; ++k) pre.solverHessValues[k] = 0.0;
            return 0;
        }
        // The round trip keeps the solver-space point; the request code in
        // the solve status makes the map carry the Hessian. Nothing was
        // evaluated since the last map, so the mapped values stay.
        fromSolverSpace(ctx, pre.record);
        toSolverSpaceAfterUserView(ctx, pre.record);
        return 0;
    }

    if (elasticWeighting(ctx) && b.modes.elasticObjWeight != 0.0)
        for (int32_t i = 0; i < mS + n; ++i) pre.solverLambda[i] /= b.modes.elasticObjWeight;
    fromSolverSpace(ctx, pre.record);
    const int ok = callbackForH(ctx, requestCode, p.x, p.lambda, p.hessValues, nullptr, ctx->creatorUserPtr);
    if (ok == 0) {
        toSolverSpace(ctx, pre.record);
        return 1;
    }
    // The finite entries are passed in a scan with the array and its length
    // in locals (nothing in the scan writes or calls); both are read again
    // after each undefined entry, whose message may reach user code. A
    // branch-free scan first tells whether there is any.
    bool undefined = false;
    const bool allDefined = p.hessValues == nullptr || allEntriesFinite(p.hessValues, p.hessNnz);
    for (int64_t k = 0; !allDefined; ++k) {
        const double* hv = p.hessValues;
        if (hv == nullptr) break;
        const int64_t nnz = p.hessNnz;
        while (k < nnz && std::isfinite(hv[k])) ++k;
        if (k >= nnz) break;
        undefined = true;
        p.hessValues[k] = 0.0;
        if (ctx->opt.outlev >= 4) warnUndefinedEntry(ctx, k);
    }
    // The request code in the solve status makes the map carry the Hessian.
    // The evaluation wrote the Hessian values alone: the rows and the
    // Jacobian keep the map of the last evaluation of the values, as after
    // the user view.
    if (hessianKeepsMultipliers(ctx, ctx->creatorUserPtr)) toSolverSpaceAfterUserView(ctx, pre.record);
    else toSolverSpace(ctx, pre.record);
    // A structure with undefined entries is evaluated (and reported) anew
    // each time.
    b.hess.hessEvaluated = undefined && structuredHessianConstant(ctx) ? 0 : requestCode;
    (void)lambda;
    return 0;
}

// Every entry of the row-ordered pattern lies on or above the diagonal.
bool upperTriangleOnly(int32_t n, const int64_t* rowPtr, const int64_t* cols) {
    for (int32_t i = 0; i < n; ++i)
        for (int64_t k = rowPtr[i]; k < rowPtr[i + 1]; ++k)
            if (cols[k] < i) return false;
    return true;
}

}  // namespace

// While elastic variables weight the objective, the multipliers are divided
// by the weight before the evaluation and the Hessian multiplied by it after.
bool elasticWeighting(const QX_context* ctx) {
    const QxBarrierFields& b = ctx->bar;
    return b.modes.hasElastic && (ctx->opt.hessian_no_f == kHessianNoFForbid || !b.modes.objSwitchedOff);
}

// Solver-space multipliers of the constraints from the barrier rows. A row
// measured from its upper side is the negated constraint, so its
// multiplier enters with the opposite sign. Cone and norm rows carry their
// curvature in the barrier's own blocks; bound multipliers have none.
void toSolverMultipliers(QX_context* ctx, const double* lambda) {
    const QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const int32_t mS = pre.numConsSolver, n = pre.numVarsSolver;
    // The arrays in locals, out of reach of the stores.
    const int32_t* bndType = b.form.conBndType;
    const int32_t* toRow = b.form.conToRow;
    const auto* upperOnly = b.form.rowUpperOnly;
    double* solverLambda = pre.solverLambda;
    for (int32_t i = 0; i < mS; ++i) {
        const int32_t t = bndType[i];
        const int32_t r = toRow[i];
        if (t == 5 || t == 6 || r < 0) {
            solverLambda[i] = 0.0;
            continue;
        }
        solverLambda[i] = upperOnly[r] ? lambda[r] : -lambda[r];
    }
    for (int32_t j = 0; j < n; ++j) solverLambda[mS + j] = 0.0;
}

int32_t evalHessian(QX_context* ctx, int32_t requestCode, const double* x, const double* lambda,
                    double* multTimesSlackOut) {
    QxBarrierFields& b = ctx->bar;
    QxPresolveFields& pre = ctx->pre;
    const int32_t hessopt = ctx->inUse.hessopt;
    const int32_t n = pre.numVarsSolver;
    if (hessopt < kHessExact || hessopt > kHessGaussNewton) return refuseOption(ctx, "Hessian matrix");

    // 1. The point and the multipliers in solver space.
    ctx->solveStatus = requestCode;
    copyEntries(x, pre.xSolver, n);
    toSolverMultipliers(ctx, lambda);

    // 3. The quasi-Newton approximations are updated; 4. the product
    // options keep no matrix.
    if (hessopt == kHessBfgs || hessopt == kHessSr1 || hessopt == kHessLbfgs) quasiNewtonUpdate(ctx);

    // 2. The problem block (none for an LP).
    if (formsMatrix(ctx) && pre.linearProgram == 0) {
        if (problemHessian(ctx, requestCode, lambda) != 0) return 1;
        // 5. The objective's weight while elastic variables exist.
        if (elasticWeighting(ctx) && b.modes.elasticObjWeight != 1.0)
            for (int64_t k = 0; k < pre.solverHessNnz; ++k) pre.solverHessValues[k] *= b.modes.elasticObjWeight;
    }

    // 6. The slack diagonal.
    // By runs of consecutive slacks, the index tests and the optional
    // output out of the inner loops. Each slack's entries are its own, so
    // the loops take several slacks per instruction; s / lambda, or s 2^52
    // for lambda <= 0, is one division by a chosen divisor, so that no
    // branch goes around it.
    double* overMult = b.lsys.slackOverMult;
    forSlackRuns(b, b.form.nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t rowShift) {
        if (overMult != nullptr) {
#pragma omp simd
            for (int32_t i = k0; i < k1; ++i) {
                const double lam = lambda[rowShift + i], s = x[primalShift + i];
                double prod = lam * s;
                overMult[i] = s / (lam > 0.0 ? lam : kDivForInvEps);
                if (!(prod > 0.0)) prod = kMachineEps;
                multTimesSlackOut[i] = prod;
            }
        } else {
#pragma omp simd
            for (int32_t i = k0; i < k1; ++i) {
                double prod = lambda[rowShift + i] * x[primalShift + i];
                if (!(prod > 0.0)) prod = kMachineEps;
                multTimesSlackOut[i] = prod;
            }
        }
    });
    return 0;
}

int32_t evalHessVec(QX_context* ctx, int32_t n, int32_t nSlacks, int64_t nnzH, const double* hessVal,
                    const int32_t* hessRow, const int64_t* hessRowPtr, const int32_t* hessCol,
                    const double* slackDiag, const double* x, const double* lambda, const double* v,
                    double* out) {
    // Products installed by a caller (the kernels' tests) take precedence.
    if (auto fn = seamsOf(ctx).barServices.hessVec; fn != nullptr)
        return fn(ctx, n, nSlacks, nnzH, hessVal, hessRow, hessRowPtr, hessCol, slackDiag, x, lambda, v, out);
    const QxBarrierFields& b = ctx->bar;
    const int32_t hessopt = ctx->inUse.hessopt;
    if (hessopt < kHessExact || hessopt > kHessGaussNewton) return refuseOption(ctx, "Hessian-vector product");

    // 1. A stored symmetric Hessian (one triangle; dense for bfgs and sr1)
    // times v; 3-5 the options without a matrix.
    // Callers may pass the whole primal length (the CG kernel does); the
    // product variants work on the problem variables only.
    const int32_t nProb = std::min(n, ctx->pre.numVarsSolver);
    const bool productOption = hessopt == kHessProductFindiff || hessopt == kHessProduct || hessopt == kHessLbfgs ||
                               (hessopt == kHessGaussNewton && ctx->eval.gnByProducts != 0);
    const bool rowOrdered =
        !productOption && ctx->pre.linearProgram == 0 && hessRowPtr != nullptr && hessRowPtr[nProb] == nnzH;
    // The row-ordered products clear the problem variables' part themselves.
    for (int32_t j = rowOrdered ? nProb : 0; j < n; ++j) out[j] = 0.0;
    bool productFailed = false;
    if (hessopt == kHessProductFindiff) {
        if (finiteDifferenceHessVec(ctx, nProb, x, lambda, v, out) != 0) return 1;
    } else if (hessopt == kHessProduct) {
        const int32_t rc = userHessVec(ctx, nProb, x, lambda, v, out);
        if (rc == 1) return 1;
        productFailed = rc == 2;
    } else if (hessopt == kHessLbfgs) {
        lbfgsHessVec(ctx, nProb, v, out);
    } else if (hessopt == kHessGaussNewton && ctx->eval.gnByProducts != 0) {
        if (gaussNewtonHessVec(ctx, nProb, x, v, out) != 0) return 1;
    } else if (rowOrdered) {
        // The row-ordered product; with the math kit large Hessians may run
        // the kit's threaded symmetric product, which reads the upper
        // triangle only (presolve merges may leave lower entries). Below the
        // kit's size both calls run the same own loop, so the pattern is
        // tested only where the kit may run.
        const int64_t* cols64 = ctx->pre.solverHessCols64;
        if (cols64 != nullptr && sparseHessVecMayUseKit(ctx, nnzH) && upperTriangleOnly(nProb, hessRowPtr, cols64))
            sparseHessVec(ctx, 0, 1, nProb, nullptr, hessVal, hessRowPtr, cols64, v, out);
        else
            csrSymTimesVec(ctx, 0, nProb, hessVal, hessRowPtr, hessCol, v, out);
    } else if (ctx->pre.linearProgram == 0) {
        for (int64_t k = 0; k < nnzH; ++k) {
            const int32_t r = hessRow[k], c = hessCol[k];
            out[r] += hessVal[k] * v[c];
            if (r != c) out[c] += hessVal[k] * v[r];
        }
    }

    // 6.1 Complementarity pairs. The finite-difference product already
    // holds their curvature: its perturbed gradient has the pair terms at
    // the perturbed point (the pair routine passes that option by).
    addComplementarityHessVec(ctx, v, out);
    // 6.2 The proximal term of the feasibility run.
    if (ctx->opt.bar_switchobj != kSwitchobjNone && b.modes.objSwitchedOff && b.modes.barrierMode == 3) addProximalHessVec(ctx, v, out);
    // 6.3 Elastic, relaxation and auxiliary variables have no curvature.
    for (int32_t j = nProb; j < b.form.nVars; ++j) out[j] = 0.0;
    // 6.4 Slacks, by runs of consecutive slacks.
    // Each entry is its own product, so the loop takes several per
    // instruction.
    forSlackRuns(b, nSlacks, [&](int32_t k0, int32_t k1, int32_t primalShift, int32_t) {
#pragma omp simd
        for (int32_t i = k0; i < k1; ++i) out[primalShift + i] = slackDiag[i] * v[primalShift + i];
    });
    // 6.5 Cone entries: the curvature of the cone barrier in the scaling
    // of the current point, P(w^-1) v.
    if (b.cone.coneCount > 0) {
        const int32_t p0 = conePrimalStart(b);
        ConeScratch block(ctx, b.cone.coneDim);
        SOConeMultiplyToP2(ctx, v + p0, block.get());
        std::copy(block.get(), block.get() + b.cone.coneDim, out + p0);
    }
    // 6.6 Rewritten norm constraints y0^2 - |y_tail|^2 >= 0: their
    // curvature on the auxiliary variables, weighted by the row's multiplier.
    const int32_t aux0 = b.form.nVars - b.cone.nNormAux;
    for (int32_t k = 0; k < b.cone.nNormQuad; ++k) {
        const double lam = lambda[b.form.conToRow[b.cone.normCon[k]]];
        for (int32_t q = b.cone.normStart[k]; q < b.cone.normStart[k + 1]; ++q) {
            const int32_t j = aux0 + q;
            out[j] = (q == b.cone.normStart[k] ? -2.0 : 2.0) * lam * v[j];
        }
    }
    return productFailed ? 1 : 0;
}

void hessianRowCounts(QX_context* ctx, const int32_t* hessRow, const int32_t* hessCol, const int32_t* pairFirst,
                      const int32_t* pairSecond, const int64_t* pairHessPos, const int32_t* noHessDiag,
                      int32_t* countOut, int64_t* startOut) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t hessopt = ctx->inUse.hessopt;
    const int64_t nnzH = ctx->pre.solverHessNnz;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) countOut[j] = 0;
    for (int64_t k = 0; k < nnzH; ++k) ++countOut[std::min(hessRow[k], hessCol[k])];
    const bool pairs = ctx->pre.mpec != 0 && ctx->pre.numCompConsSolver > 0 && pairFirst != nullptr &&
                       pairSecond != nullptr && pairHessPos != nullptr;
    if ((matrixOption(hessopt) || (hessopt == kHessLbfgs && pairs)) && noHessDiag != nullptr)
        for (int32_t j = 0; j < b.form.nVars; ++j)
            if (noHessDiag[j]) ++countOut[j];
    if (pairs && (matrixOption(hessopt) || hessopt == kHessLbfgs))
        for (int32_t k = 0; k < ctx->pre.numCompConsSolver; ++k)
            if (pairHessPos[k] >= nnzH) ++countOut[std::min(pairFirst[k], pairSecond[k])];
    // The rewritten norms' curvature on their auxiliary variables, which a
    // dense quasi-Newton matrix does not cover.
    if ((hessopt == kHessBfgs || hessopt == kHessSr1) && b.cone.nNormAux > 0)
        for (int32_t j = b.form.nVars - b.cone.nNormAux; j < b.form.nVars; ++j) ++countOut[j];
    for (int32_t j = b.form.nVars; j < b.form.nPrimal; ++j) countOut[j] = 1;
    startOut[0] = 0;
    for (int32_t j = 0; j < b.form.nPrimal; ++j) startOut[j + 1] = startOut[j] + countOut[j];
}

}  // namespace quarix
