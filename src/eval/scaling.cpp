// Scaling of the solver-space problem: row, objective and variable factors.
#include <cmath>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/solve_status.h"
#include "eval/eval_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kTiny = 4.440892098500626e-16;     // 2^-51
constexpr double kUnitTest = kMachineEps;

// Gradients may have been filled along with the functions while a solve runs or when eval_fcga is
// on, so they need scaling then too, not only on a gradient request.
bool gradientRequest(const QX_context* ctx, int request) {
    return request == EVALGA || request == kSolveRunning || ctx->opt.eval_fcga != kOptionOff;
}

bool objFactorActive(double s0) { return std::fabs(s0 - 1.0) >= kUnitTest; }

// Multiplying or dividing by exactly 1 returns the value itself, so a pass
// whose factors are all 1 is left out (rows of unit size keep factor 1).
bool allUnit(const double* f, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (f[i] != 1.0) return false;
    return true;
}

// Fills rowScale[0..mS-1] for the constraints and rowScale[mS] for the objective, then scales the
// bounds. The order sets the priority: factors found from the derivatives come first, user factors
// overwrite them, and the Gauss-Newton rule overwrites the objective's.
void computeFactors(QX_context* ctx, double* rowScale, const QxScaleView& v) {
    const int scale = ctx->opt.scale;
    const int32_t mS = v.numCons;
    for (int32_t i = 0; i <= mS; ++i) rowScale[i] = scale == kScaleUserNone ? 1.0 : 0.0;
    if (scale == kScaleUserInternal || scale == kScaleInternal) {
        if (v.jac != nullptr && v.jacRows != nullptr)
            for (int64_t k = 0; k < v.jacNnz; ++k) {
                const double a = std::fabs(v.jac[k]);
                if (a > rowScale[v.jacRows[k]]) rowScale[v.jacRows[k]] = a;
            }
        for (int32_t i = 0; i < mS; ++i) rowScale[i] = scaleFactorRule(rowScale[i]);
    }
    // A user factor below kTiny, zero and negative values included, is ignored and leaves the row
    // with what it had.
    if ((scale == kScaleUserInternal || scale == kScaleUserNone) && v.cFactors != nullptr)
        for (int32_t i = 0; i < mS; ++i)
            if (v.cFactors[i] >= kTiny) rowScale[i] = v.cFactors[i];
    if (scale == kScaleUserInternal || scale == kScaleInternal) {
        double a = 0.0;
        if (v.grad != nullptr)
            for (int32_t j = 0; j < v.numVars; ++j) a = std::fmax(a, std::fabs(v.grad[j]));
        rowScale[mS] = scaleFactorRule(a);
    }
    if ((scale == kScaleUserInternal || scale == kScaleUserNone) && ctx->prob.objScalingGiven && ctx->prob.objScaleFactor >= kTiny)
        rowScale[mS] = ctx->prob.objScaleFactor;
    if (ctx->inUse.hessopt == kHessGaussNewton) rowScale[mS] = 1.0;
    const double big = ctx->opt.bndrange;
    for (int32_t i = 0; i < mS; ++i) {
        // Bounds at or past bndrange mean infinite and stay as they are: times 0.2 such a value
        // could fall into the finite range.
        if (v.cLoBnds != nullptr && v.cLoBnds[i] > -big && v.cLoBnds[i] < big) v.cLoBnds[i] *= rowScale[i];
        if (v.cUpBnds != nullptr && v.cUpBnds[i] > -big && v.cUpBnds[i] < big) v.cUpBnds[i] *= rowScale[i];
    }
    shiftBounds(ctx, v.numVars, v.xFactors, v.xCenters, v.xLoBnds, v.xUpBnds);
    ctx->pre.scalingDone = 1;
}

}  // namespace

// Brings the largest entry a down to 100 but does not enlarge small ones: a = 500 gives 0.2, a =
// 40 gives 1. The floor of 1e-08 takes over beyond a = 1e10, and a row that is zero or nearly so
// keeps 1.
double scaleFactorRule(double a) {
    if (a < kTiny) return 1.0;
    return std::fmax(1e-08, std::fmin(1.0, 100.0 / a));
}

// x' = (x - c) / d, in place; a null c or d counts as absent. The centre goes first and
// unscaleVector undoes the steps in reverse: 7 with c = 1 and d = 2 becomes 3, and 3 * 2 + 1 is 7
// again.
void scaleVector(QX_context* /*ctx*/, int64_t n, const double* d, const double* c, double* v) {
    if (v == nullptr) return;
    if (c != nullptr && d != nullptr) {
        for (int64_t j = 0; j < n; ++j) {
            v[j] -= c[j];
            v[j] /= d[j];
        }
    } else if (c != nullptr) {
        for (int64_t j = 0; j < n; ++j) v[j] -= c[j];
    } else if (d != nullptr) {
        for (int64_t j = 0; j < n; ++j) v[j] /= d[j];
    }
}

void unscaleVector(QX_context* /*ctx*/, int64_t n, const double* d, const double* c, double* v) {
    if (v == nullptr) return;
    if (c != nullptr && d != nullptr) {
        for (int64_t j = 0; j < n; ++j) {
            v[j] *= d[j];
            v[j] += c[j];
        }
    } else if (d != nullptr) {
        for (int64_t j = 0; j < n; ++j) v[j] *= d[j];
    } else if (c != nullptr) {
        for (int64_t j = 0; j < n; ++j) v[j] += c[j];
    }
}

// Applies the map of scaleVector to the finite bounds, so that they still fit the scaled x. lo and
// up are not swapped, which requires positive factors in d.
void shiftBounds(QX_context* ctx, int64_t n, const double* d, const double* c, double* lo, double* up) {
    const double big = ctx->opt.bndrange;
    auto shift = [&](double* b, int64_t j) {
        if (b == nullptr || !(b[j] > -big && b[j] < big)) return;
        if (c != nullptr) b[j] -= c[j];
        if (d != nullptr) b[j] /= d[j];
    };
    for (int64_t j = 0; j < n; ++j) {
        shift(lo, j);
        shift(up, j);
    }
}

// Entry (i, j) of the Hessian in x' is d_i d_j times the one in x. Of rowScale only the last slot,
// the objective factor, is used.
void scaleHessianEntries(QX_context* /*ctx*/, const double* d, int32_t mS, const double* rowScale, int64_t nnzH,
                         double* hess, const int32_t* rows, const int32_t* cols) {
    if (hess == nullptr) return;
    if (d != nullptr)
        for (int64_t k = 0; k < nnzH; ++k) hess[k] *= d[rows[k]] * d[cols[k]];
    if (rowScale != nullptr && objFactorActive(rowScale[mS]))
        for (int64_t k = 0; k < nnzH; ++k) hess[k] *= rowScale[mS];
}

// A call that finds scalingDone unset first settles the factors and bounds; this and later calls
// then scale what v holds, skipping null members. Values must arrive unscaled, because they are
// changed in place.
void computeScaling(QX_context* ctx, double* rowScale, const QxScaleView& v, int request) {
    if (ctx->opt.scale == kScaleNo || rowScale == nullptr) return;
    const int32_t mS = v.numCons, nS = v.numVars;
    if (!ctx->pre.scalingDone) {
        // A relaxation of an unchanged model keeps the factors of its first
        // solve; its variable bounds were refreshed from the unscaled
        // presolve bounds, so they are shifted again.
        const bool keep = ctx->restartMode == 2 && (ctx->api.modelState == 0 || ctx->api.modelState == -1);
        if (keep) {
            shiftBounds(ctx, v.numVars, v.xFactors, v.xCenters, v.xLoBnds, v.xUpBnds);
            ctx->pre.scalingDone = 1;
        } else {
            computeFactors(ctx, rowScale, v);
        }
        // The factors stay fixed while scalingDone is set: their test is
        // made once, not on every evaluation.
        ctx->pre.unitRowFactors = allUnit(rowScale, mS);
    }
    const double s0 = rowScale[mS];
    const bool unitRows = ctx->pre.unitRowFactors != 0;

    scaleVector(ctx, nS, v.xFactors, v.xCenters, v.x);
    if (v.objective != nullptr) *v.objective *= s0;
    if (v.c != nullptr && !unitRows)
        for (int32_t i = 0; i < mS; ++i) v.c[i] *= rowScale[i];

    if (gradientRequest(ctx, request)) {
        // With x = d x' + c the chain rule gives df/dx' = d df/dx: the
        // centre shifts the point but never enters a derivative.
        if (v.grad != nullptr) {
            if (v.xFactors != nullptr)
                for (int32_t j = 0; j < nS; ++j) v.grad[j] *= v.xFactors[j] * s0;
            else if (s0 != 1.0)
                for (int32_t j = 0; j < nS; ++j) v.grad[j] *= s0;
        }
        if (v.jac != nullptr) {
            if (v.xFactors != nullptr && !unitRows) {
                // Entry (i, j) takes d_j from its column and the factor of its row: 10 with d_j =
                // 2 and row factor 0.2 becomes 4.
                for (int64_t k = 0; k < v.jacNnz; ++k) {
                    v.jac[k] *= v.xFactors[v.jacCols[k]];
                    v.jac[k] *= rowScale[v.jacRows[k]];
                }
            } else if (v.xFactors != nullptr) {
                for (int64_t k = 0; k < v.jacNnz; ++k) v.jac[k] *= v.xFactors[v.jacCols[k]];
            } else if (!unitRows) {
                for (int64_t k = 0; k < v.jacNnz; ++k) v.jac[k] *= rowScale[v.jacRows[k]];
            }
        }
        if (ctx->leastSquares && ctx->inUse.hessopt == kHessGaussNewton && v.rsdJac != nullptr && v.xFactors != nullptr)
            for (int64_t k = 0; k < v.rsdJacNnz; ++k) v.rsdJac[k] *= v.xFactors[v.rsdJacCols[k]];
    }
    const int hessopt = ctx->inUse.hessopt;
    if ((hessopt == kHessExact || hessopt == kHessGaussNewton) && (request == EVALH || request == EVALH_NO_F))
        scaleHessianEntries(ctx, v.xFactors, mS, rowScale, v.hessNnz, v.hess, v.hessRows, v.hessCols);
    if (hessopt == kHessProduct && (request == EVALHV || request == EVALHV_NO_F) && v.hessVector != nullptr) {
        // The product of the scaled Hessian s0 D H D: the vector went out
        // as D v', the product comes back as s0 D (H D v').
        if (v.xFactors != nullptr)
            for (int32_t j = 0; j < nS; ++j) v.hessVector[j] *= v.xFactors[j];
        if (objFactorActive(s0))
            for (int32_t j = 0; j < nS; ++j) v.hessVector[j] *= s0;
    }

    // lambda holds mS constraint multipliers, then nS bound multipliers. A row scaled by r has its
    // multiplier divided by r, which keeps their product unchanged, and s0 scales all of them with
    // the objective: 3 with r = 0.2 and s0 = 0.5 becomes 15, then 7.5.
    if (v.lambda != nullptr) {
        if (!unitRows)
            for (int32_t i = 0; i < mS; ++i) v.lambda[i] /= rowScale[i];
        // A bound on x' is a bound on x divided by d: its multiplier takes
        // the factor d like the gradient does.
        if (v.xFactors != nullptr)
            for (int32_t j = 0; j < nS; ++j) v.lambda[mS + j] *= v.xFactors[j];
        if (objFactorActive(s0))
            for (int64_t k = 0; k < static_cast<int64_t>(mS) + nS; ++k) v.lambda[k] *= s0;
    }
}

// Inverse of the x and lambda parts of computeScaling, needing the same rowScale and variable
// factors. Objective value, constraints and derivatives are not touched.
void unscaleSolution(QX_context* ctx, const double* rowScale, const QxScaleView& v) {
    if (ctx->opt.scale == kScaleNo || rowScale == nullptr) return;
    const int32_t mS = v.numCons, nS = v.numVars;
    unscaleVector(ctx, nS, v.xFactors, v.xCenters, v.x);
    if (v.lambda == nullptr) return;
    // unitRowFactors is valid only while scalingDone is set; otherwise the factors are tested
    // directly.
    const bool unitRows = ctx->pre.scalingDone ? ctx->pre.unitRowFactors != 0 : allUnit(rowScale, mS);
    if (!unitRows)
        for (int32_t i = 0; i < mS; ++i) v.lambda[i] *= rowScale[i];
    if (v.xFactors != nullptr)
        for (int32_t j = 0; j < nS; ++j) v.lambda[mS + j] /= v.xFactors[j];
    // The same test as in computeScaling: a factor left out there as too close to 1 must be left
    // out here too.
    if (objFactorActive(rowScale[mS]))
        for (int64_t k = 0; k < static_cast<int64_t>(mS) + nS; ++k) v.lambda[k] /= rowScale[mS];
}

// Turns a maximisation into the minimisation of -f, so the objective, its derivatives and the
// multipliers change sign while constraint values and the Jacobian stay. The request decides, as
// in computeScaling, which derivatives are current; flipping another one would reverse a value
// left from before.
void negateForMaximize(QX_context* ctx, const QxScaleView& v, int request) {
    if (v.objective != nullptr) *v.objective = -*v.objective;
    if (gradientRequest(ctx, request) && v.grad != nullptr)
        for (int32_t j = 0; j < v.numVars; ++j) v.grad[j] = -v.grad[j];
    const int hessopt = ctx->inUse.hessopt;
    if ((hessopt == kHessExact || hessopt == kHessGaussNewton) && (request == EVALH || request == EVALH_NO_F) && v.hess != nullptr)
        for (int64_t k = 0; k < v.hessNnz; ++k) v.hess[k] = -v.hess[k];
    if (hessopt == kHessProduct && (request == EVALHV || request == EVALHV_NO_F) && v.hessVector != nullptr)
        for (int32_t j = 0; j < v.numVars; ++j) v.hessVector[j] = -v.hessVector[j];
    negateMultipliersForMaximize(ctx, v);
}

// Its own inverse, so a second call restores the signs.
void negateMultipliersForMaximize(QX_context* /*ctx*/, const QxScaleView& v) {
    if (v.lambda == nullptr) return;
    for (int64_t k = 0; k < static_cast<int64_t>(v.numCons) + v.numVars; ++k) v.lambda[k] = -v.lambda[k];
}

}  // namespace quarix
