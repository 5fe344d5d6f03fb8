// The QP subproblem of an SQP step: the penalty LP's data with the Hessian
// block of the KKT assembly go to the nested QP solve; a QP step that is no
// descent direction of the l1 merit function is given up for the LP.
#include <algorithm>
#include <new>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "activeset/as_main.h"
#include "activeset/as_nested_qp.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_steps.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "context/timers.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Turns the current penalty LP, plus Hessian triplets where the Hessian is held as a matrix, into
// a nested QP, solves it and writes the result into the LP's own solution arrays, so later steps
// read it as if the LP had produced it. assemble fills QpBuffers and points the problem into them,
// and lpStatusOf maps the return code. slqpSolveQpStep drives both, and outside the feasibility
// mode and misqp it then tests the step for descent.
constexpr double kFeasibilityBox = 1000.0;

bool hessianMatrix(int32_t h) { return h == kHessExact || h == kHessBfgs || h == kHessSr1 || h == kHessGaussNewton; }

// Owns arrays that AsQpProblem only points to, so it must outlive the solve and not be resized
// once assemble has taken the data() pointers.
struct QpBuffers {
    std::vector<double> colLo, colUp, x, lambda;
    std::vector<int32_t> status, aRows, aVars, hRows, hCols;
    std::vector<double> aValues, hValues;
};

// The QP of the current LP: nVars columns (the step alone in the
// feasibility mode), the LP's rows and matrix, and H.
void assemble(QX_context* ctx, QpBuffers& b, AsQpProblem& qp) {
    QxAsWorkState& w = ctx->as.work;
    const QxAsSystem& K = ctx->as.linsys.kkt;
    const bool feas = w.lpObjectiveMode == kAsLpObjFeasibility;
    const int32_t nVars = feas ? w.n : w.lpCols;
    b.colLo.assign(w.lpColLo, w.lpColLo + nVars);
    b.colUp.assign(w.lpColUp, w.lpColUp + nVars);
    if (feas)
        for (int32_t j = 0; j < nVars; ++j) {
            // The box only tightens: bounds [-1e20, 5] become [-1000, 5].
            b.colLo[j] = std::max(b.colLo[j], -kFeasibilityBox);
            b.colUp[j] = std::min(b.colUp[j], kFeasibilityBox);
        }
    const int64_t nnz = w.lpColStarts[w.lpCols];
    for (int64_t k = 0; k < nnz; ++k) {
        // In the feasibility mode this drops the entries of columns behind the step; otherwise
        // nVars is lpCols and every column is kept.
        if (w.lpColIndex[k] >= nVars) continue;
        b.aRows.push_back(w.lpRowIndex[k]);
        b.aVars.push_back(w.lpColIndex[k]);
        b.aValues.push_back(w.lpValues[k]);
    }
    // Only mode 0 hands over H as triplets; in modes 1 and 2 nH stays 0 and the H arrays stay
    // empty.
    w.qpHessMode = hessianMatrix(ctx->inUse.hessopt) ? 0 : (ctx->inUse.hessopt == kHessLbfgs ? 1 : 2);
    int64_t nH = 0;
    if (w.qpHessMode == 0) {
        const int64_t base = K.nnzCopy;
        // Leaves room for one extra entry per column beyond n: with 5 entries, n = 3 and nVars = 7
        // the capacity is 9. nH, not the array size, counts the valid entries.
        const size_t cap = static_cast<size_t>(base + std::max(0, nVars - w.n));
        b.hRows.resize(std::max<size_t>(cap, 1));
        b.hCols.resize(b.hRows.size());
        b.hValues.resize(b.hRows.size());
        nH = slqpQpHessian(w.n, base, K.rowIdx, K.colIdx, K.values, nVars, b.hRows.data(), b.hCols.data(),
                           b.hValues.data());
    }
    b.x.assign(static_cast<size_t>(nVars), 0.0);
    b.lambda.assign(static_cast<size_t>(nVars + w.nRows + 1), 0.0);
    b.status.assign(static_cast<size_t>(nVars + w.nRows + 1), 0);
    qp.nVars = nVars;
    qp.nCons = w.nRows;
    qp.xLo = b.colLo.data();
    qp.xUp = b.colUp.data();
    qp.cLo = w.lpRowLo;
    qp.cUp = w.lpRowUp;
    qp.nnzA = static_cast<int64_t>(b.aValues.size());
    qp.aRows = b.aRows.data();
    qp.aVars = b.aVars.data();
    qp.aValues = b.aValues.data();
    qp.g = w.lpObj;
    qp.nnzH = nH;
    qp.hRows = b.hRows.data();
    qp.hCols = b.hCols.data();
    qp.hValues = b.hValues.data();
}

int32_t lpStatusOf(int rc) {
    if (rc == 0) return kLpOptimal;
    if (rc <= QX_RC_INFEASIBLE && rc >= QX_RC_INFEAS_VAR_BOUNDS)
        return kLpInfeasible;
    if (rc == QX_RC_UNBOUNDED || rc == QX_RC_UNBOUNDED_OR_INFEAS) return kLpUnbounded;
    // Codes -400 to -499 count as a limit; -500 falls through to kLpNonOptimal.
    if (rc <= -400 && rc > -500) return kLpLimit;
    return kLpNonOptimal;
}

}  // namespace

// Returns 0 when the QP step stands, 1 when the penalty LP was rebuilt to replace it, and -1 on
// failure or user termination.
int slqpSolveQpStep(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    QxActiveSetFields& as = ctx->as;
    const bool timed = ctx->opt.debug == kDebugProblem && ctx->timers != nullptr;
    if (timed) {
        // The LP timer must be running on entry; it is paused here so that QP time is not booked
        // as LP time.
        timerStopAccumulate(ctx->timers, QX_WALL_LP_SOLVE);
        timerStart(ctx->timers, QX_WALL_IQP_SOLVE);
    }
    int32_t iterations = 0;
    int rc = 0;
    double obj = 0.0;
    try {
        QpBuffers b;
        AsQpProblem qp{};
        assemble(ctx, b, qp);
        // The nested solve works on the same context, so the outer return code and status are put
        // back afterwards and its outcome is read from rc.
        w.qpSavedReturnCode = ctx->returnCode;
        w.qpSavedStatus = ctx->solveStatus;
        rc = slqpQpSolve(ctx, qp, b.x.data(), b.lambda.data(), b.status.data(), &iterations, &obj);
        ctx->returnCode = w.qpSavedReturnCode;
        ctx->solveStatus = w.qpSavedStatus;
        // Cleared first because in the feasibility mode the QP returns just n values and the
        // remaining entries must be zero.
        std::fill(w.lpX, w.lpX + w.lpCols + w.nRows, 0.0);
        std::copy(b.x.begin(), b.x.end(), w.lpX);
        std::copy(b.lambda.begin(), b.lambda.begin() + w.nRows, w.lpDuals);
        std::fill(w.lpRedCosts, w.lpRedCosts + w.lpCols, 0.0);
        // lambda holds the nRows row multipliers first, then one bound multiplier per QP column.
        std::copy(b.lambda.begin() + w.nRows, b.lambda.begin() + w.nRows + qp.nVars, w.lpRedCosts);
        std::fill(w.lpBasis, w.lpBasis + w.lpCols + w.nRows, kLpBasic);
    } catch (const std::bad_alloc&) {
        rc = QX_RC_INTERNAL_ERROR;
    }
    if (timed) {
        timerStopAccumulate(ctx->timers, QX_WALL_IQP_SOLVE);
        timerStart(ctx->timers, QX_WALL_LP_SOLVE);
    }
    if (rc == QX_RC_INTERNAL_ERROR || rc == QX_RC_USER_TERMINATION) {
        ctx->returnCode = rc;
        ctx->solveStatus = kSolveEnded;
        return -1;
    }
    w.qpStatus = rc;
    w.lpStatus = lpStatusOf(rc);
    w.lpObjValue = obj;
    w.lpIterations = iterations;
    std::copy(w.lpX, w.lpX + w.n, w.dLP);
    ++as.numIQPSolves;
    as.numIQPIters += iterations;
    ++w.qpSolvesSinceBuild;
    ++w.lpSolvesThisIter;
    w.lpSolved = 1;
    if (w.lpObjectiveMode == kAsLpObjFeasibility || w.misqp) return 0;
    std::vector<double> work(static_cast<size_t>(std::max(w.nRows, 1)));
    // A derivative of exactly zero also counts as no descent.
    if (slqpMeritDirectionalDerivative(ctx, w.dLP, work.data(), w.nu) < 0.0) return 0;
    // No descent: this iteration takes the LP step.
    w.nu = w.nuIterStart;
    // With this flag cleared, measureStep uses its tighter base tolerance and the steering leaves
    // curvature out of the predicted decrease.
    w.sqpStep = 0;
    w.lineSearch = 0;
    w.lpResolve = 1;
    const int32_t mode = !w.linearProgram && ctx->as.loop.qpPenalty == 0 ? kAsElasticAll : w.lpElasticMode;
    if (slqpBuildPenaltyLP(ctx, mode) != 0) return -1;
    w.lpSolvesSinceBuild = 1;
    return 1;
}

}  // namespace quarix
