// The steps of the solve entry QX_solve, shared by its source files. Every
// step runs with the context mutex held and the unwind point set unless its
// comment says otherwise; a refusal returns its code after its message and
// error exit, going on is kGoOn.
#pragma once

#include "api/api.h"
#include "context/context.h"

namespace quarix {
namespace solve {

// Sub-solves of the multistart, multi-algorithm and tuner drivers: their
// model was validated and prepared by the parent.
inline bool isDriverChild(const QX_context* ctx) {
    return creatorIsDriver(ctx->creatorKind);
}

// Node and heuristic sub-solves of the mixed-integer code and the tree
// search and the mixed-integer model context: their merged patterns came
// with the copy of the parent.
inline bool isCopiedModelChild(const QX_context* ctx) {
    const int k = ctx->creatorKind;
    return creatorIsMipSubsolve(k) || k == kCreatorModifiedModel;
}

// A relaxation context of a branch and bound, solved as continuous.
constexpr int kRelaxation = 2;

// ---- Options resolved for the whole model (qxSolveOptions.cpp) -------------
// Integer test: isMipModel (and the solve's mixed-integer flag ctx->isMip),
// the relaxation mode, ms_enable for the mixed-integer multistart methods.
void resolveMixedInteger(QX_context* ctx);
// Zeroes the accumulated times and starts the slots of this solve.
void startSolveTimers(QX_context* ctx);
// hessoptInUse from the option hessopt, its range and the Gauss-Newton
// Hessian of least-squares models.
void resolveHessianOption(QX_context* ctx);
// A quasi-Newton Hessian when some callback record has no Hessian callback;
// the exact one when all have (or there is none) and the option is auto.
void fallBackWithoutHessianCallbacks(QX_context* ctx);
// Resolves the gradient option of every callback record and tallies the
// finite-difference kinds; -521 for a record without its derivative
// callback.
int resolveGradientOptions(QX_context* ctx);

// ---- Checks of the model as a whole (qxSolveChecks.cpp) --------------------
// Warnings for finite bounds of bndrange magnitude or more.
void warnAboutInfiniteBounds(QX_context* ctx);
// L2-norm constraints: -507 unless one-sided with a finite upper bound and
// free of quadratic and callback structure.
int checkL2normConstraints(QX_context* ctx);
// Least squares: -507 with constraints, -529 with an objective; sets
// leastSquares and numRsdCols.
int checkResidualModel(QX_context* ctx);

// ---- Preparation of the model (qxSolvePrepare.cpp) -------------------------
// Dense default patterns for the callback records that have none, through
// the public setters. Called without the context mutex; kGoOn, or the code
// of a setter that failed.
int setDefaultPatterns(QX_context* ctx);
// The pending constants and the merged patterns of a new or changed model;
// afterwards the pending lists are empty and the model counts as prepared,
// so that a refused solve can be retried without applying anything twice.
void buildModelPatterns(QX_context* ctx);
// Steps after the checks: evaluation buffers, bound classes, finite
// differences, status flags and the mixed-integer results.
void prepareEvaluationBuffers(QX_context* ctx);
void classifyModelBounds(QX_context* ctx);
void prepareFiniteDifferences(QX_context* ctx);
void prepareResultFields(QX_context* ctx);

}  // namespace solve
}  // namespace quarix
