// Whether an optimality error that an algorithm cannot reduce is explained
// by the error of its forward finite-difference gradient. For variable j the
// bound is 2 eps / h + h c / 2, h the finite-difference step and c a second
// difference of the Lagrangian along e_j.
#include <algorithm>
#include <cmath>
#include <new>

#include "api/model.h"
#include "context/context.h"
#include "eval/analysis_work.h"
#include "eval/eval_internal.h"
#include "eval/eval_frame.h"

namespace quarix {

namespace {

// Spacing of doubles at 1; serves both as the tolerance for a scale factor of 1 and as the default
// relative error of a function value.
constexpr double kEps = 0x1p-52;

// The objective's factor is read from the entry after the numConsSolver constraint rows. Without
// scaling, or with a factor within 2^-52 of 1, the result is exactly 1.
double objectiveScale(const QX_context* ctx) {
    const double* rowScale = ctx->pre.scaleFactors;
    if (rowScale == nullptr) return 1.0;
    const double s = rowScale[ctx->pre.numConsSolver];
    return std::fabs(s - 1.0) >= kEps ? s : 1.0;
}

// The record's Lagrangian value at point + s e_j: its objective (when it
// returns one) plus the multipliers times its constraint values. 0, or the
// evaluation's code.
int lagrangianAt(QX_context* ctx, QX_callback* cb, const double* point, int j, double s, const double* multipliers,
                 double* value) {
    const int32_t n = ctx->prob.numVars;
    WorkArray<double> x(ctx, n);
    WorkArray<double> c(ctx, ctx->prob.numCons);
    std::copy(point, point + n, x.get());
    // A negative j requests the value at the point itself. The step goes into a private copy, so
    // threads can share point.
    if (j >= 0) x[j] += s;
    double obj = 0.0;
    // The record adds its values through its index lists, so obj and c have to start at 0.
    const int rc = callbackForFinDiffFC(ctx, cb, x.get(), &obj, c.get());
    if (rc != 0) return rc;
    double l = cb->evalObj ? obj : 0.0;
    for (int32_t k = 0; k < cb->nC; ++k) {
        // indexCons maps the record's k-th constraint to its model row, which indexes both
        // multipliers and c.
        const int32_t con = cb->indexCons[k];
        l += multipliers[con] * c[con];
    }
    *value = l;
    return 0;
}

bool implausible(double a, double b) { return 10.0 * std::max(std::fabs(a), std::fabs(b)) < std::fabs(a - b); }

}  // namespace

// Takes one second difference per record along variable j and adds the resulting bound to
// fdErrBound[j]. The caller must have cleared that entry and filled baseValues, indexed by
// cbIndex. A nonzero return leaves the entry with only the earlier records' sums.
int fdErrorBoundForVariable(QX_context* ctx, const double* point, const double* multipliers,
                            const double* baseValues, int j, int numRecords) {
    const double eps = ctx->opt.findiff_estnoise == kEstnoiseYes ? ctx->eval.objRelErrBound : kEps;
    const double small = 0.01 * std::sqrt(eps);
    const int32_t n = ctx->prob.numVars;
    // With forward differences the gradient computation has already stored its steps and shifted
    // Lagrangian values, which saves one evaluation per record here.
    const bool recorded = ctx->opt.gradopt == kGradoptForward;
    for (int r = 0; r < numRecords; ++r) {
        QX_callback* cb = ctx->model->callbacks[r];
        const int idx = cb->cbIndex;
        const double L0 = baseValues[idx];
        double h = 0.0, s = 0.0, Lp = 0.0;
        int rc = 0;
        if (recorded) {
            // Each record owns n steps but n + 1 Lagrangian values, the last one taken at the
            // unshifted point. With n = 3, idx = 1 and j = 2, the step is entry 5, the shifted
            // value entry 6 and the base value entry 7.
            h = ctx->endSolve.fdStepValues[static_cast<int64_t>(idx) * n + j];
            // A record without recorded differences (its own option is not
            // forward differences) adds nothing.
            if (h == 0.0) continue;
            Lp = ctx->endSolve.fdLagValues[static_cast<int64_t>(idx) * (n + 1) + j];
            if (10.0 * std::max(std::fabs(L0), std::fabs(Lp)) <= std::fabs(L0 - Lp)) {
                s = h > 0.0 ? std::min(0.1 * h, small) : std::max(0.1 * h, -small);
                if ((rc = lagrangianAt(ctx, cb, point, j, s, multipliers, &Lp)) != 0) return rc;
            } else {
                s = h;
            }
        } else {
            h = fdStepSize(ctx, cb, j, point, 1, 1);
            if (h == 0.0) continue;
            // Limits the step's size to small but keeps its sign; h is nonzero here, so the
            // division by s * s below is defined.
            s = h > 0.0 ? std::min(h, small) : std::max(h, -small);
            if ((rc = lagrangianAt(ctx, cb, point, j, s, multipliers, &Lp)) != 0) return rc;
        }
        if (implausible(L0, Lp)) return 1;
        double Lm = 0.0;
        if ((rc = lagrangianAt(ctx, cb, point, j, -s, multipliers, &Lm)) != 0) return rc;
        if (implausible(Lm, L0)) return 1;
        const double c = std::fabs(Lp - 2.0 * L0 + Lm) / (s * s) * objectiveScale(ctx);
        // The first term is rounding error, the second truncation error. For L = x^2 at 1 with h =
        // s = 0.1, c = (1.21 - 2 + 0.81) / 0.01 = 2 and the second term is 0.1, exactly the error
        // of the forward quotient 2.1 against the derivative 2.
        ctx->endSolve.fdErrBound[j] += 2.0 * eps / h + 0.5 * h * c;
    }
    return 0;
}

// Gets each record's base value once, then handles the variables independently. fdErrBoundsValid
// is set only after every variable succeeded, so a failure cannot publish partly filled bounds.
int computeFDErrorBounds(QX_context* ctx) {
    const int32_t n = ctx->prob.numVars;
    QX_model* model = ctx->model;
    const int numRecords = model != nullptr ? model->numCallbacks : 0;
    double* bound = ctx->endSolve.fdErrBound;
    // The per-variable routine only adds, so sums from an earlier call must be cleared first.
    std::fill(bound, bound + n, 0.0);
    const double* point = ctx->endSolve.fdPoint;
    const double* multipliers = ctx->endSolve.fdLambda;

    WorkArray<double> base(ctx, numRecords);
    for (int r = 0; r < numRecords; ++r) {
        QX_callback* cb = model->callbacks[r];
        if (ctx->opt.gradopt == kGradoptForward) {
            base[cb->cbIndex] = ctx->endSolve.fdLagValues[static_cast<int64_t>(cb->cbIndex) * (n + 1) + n];
        } else {
            const int rc = lagrangianAt(ctx, cb, point, -1, 0.0, multipliers, &base[cb->cbIndex]);
            if (rc != 0) return rc;
        }
    }

    int result = 0;
    // The serial loop stops at the first failure, whereas the parallel one runs every variable and
    // picks the result afterwards.
    if (ctx->opt.concurrent_evals != kOptionOn) {
        for (int j = 0; j < n && result == 0; ++j)
            result = fdErrorBoundForVariable(ctx, point, multipliers, base.get(), j, numRecords);
    } else {
        // Each variable's entry is written by one thread; the lowest failing
        // index decides, whatever the schedule.
        WorkArray<int32_t> results(ctx, n);
        int32_t* res = results.get();
        const double* b = base.get();
        bool outOfMemory = false;
#pragma omp parallel for schedule(static)
        for (int j = 0; j < n; ++j) {
            try {
                res[j] = fdErrorBoundForVariable(ctx, point, multipliers, b, j, numRecords);
            } catch (...) {
                // An exception must not leave the parallel region, so it becomes a nonzero result
                // for this variable and is reported once the threads have joined.
                res[j] = -503;
#pragma omp atomic write
                outOfMemory = true;
            }
        }
        if (outOfMemory) reportOutOfMemory(ctx);
        for (int j = 0; j < n && result == 0; ++j) result = res[j];
    }
    if (result != 0) return result;
    ctx->eval.fdErrBoundsValid = 1;
    return 0;
}

// Returns 1 when the remaining optimality error D can be put down to finite-difference error, else
// 0. The bounds are costly, so they are computed only after the cheaper tests pass and are reused
// while fdErrBoundsValid stays set.
int terminateOnFDError(QX_context* ctx, double targetTol, double lowLimit) {
    QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars, m = p.numCons;
    double D = 0.0;
    {
        // The scratch arrays live in this block, so they are released before the bounds allocate
        // their own. Zero arrays stand in for a missing gradient or missing multipliers.
        WorkArray<double> g(ctx, n);
        WorkArray<double> zeroGrad(ctx, n);
        const double* objGrad = p.objGradValues != nullptr ? p.objGradValues : zeroGrad.get();
        WorkArray<double> zeroLambda(ctx, static_cast<int64_t>(m) + n);
        const double* lambda = p.lambda != nullptr ? p.lambda : zeroLambda.get();
        D = lagrangianGradient(ctx, n, m, p.jacValues != nullptr ? p.jacNnz : 0, p.jacIndexCons, p.jacIndexVars,
                               p.jacValues, objGrad, lambda, nullptr, g.get());
    }
    D *= objectiveScale(ctx);

    QxEvalFields& e = ctx->eval;
    QxBarrierFields& bar = ctx->bar;
    if (e.fdErrBoundsValid == 0) {
        // Evaluations are spent only once one of the two counters has reached exactly 2.
        if (bar.hess.fdSmallStepCount != 2 && bar.hess.fdSmallChangeCount != 2) return 0;
        // Leaves the counters untouched, so a later call with a larger D can still go on to
        // compute the bounds.
        if (D < lowLimit) return 0;
        if (evalframe::leastSquares(ctx) || ctx->returnCode == -502) {
            bar.hess.fdSmallStepCount = 0;
            bar.hess.fdSmallChangeCount = 0;
            return 0;
        }
        const int numRecords = ctx->model != nullptr ? ctx->model->numCallbacks : 0;
        const int32_t before = ctx->numFCevals;
        const int rc = computeFDErrorBounds(ctx);
        // Converts evaluations of single records into evaluations of the whole model: with 3
        // records, a growth of 30 counts as 10.
        if (numRecords > 1) ctx->numFCevals = before + (ctx->numFCevals - before) / numRecords;
        bar.hess.fdSmallStepCount = 0;
        bar.hess.fdSmallChangeCount = 0;
        if (rc != 0) {
            // Also ends the recording of steps and Lagrangian values in computeFinDiffGACallback,
            // which depends on this flag.
            e.fdErrEnabled = 0;
            return 0;
        }
    }
    const double G = absMaxElement(ctx, n, ctx->endSolve.fdErrBound, 1);
    // With targetTol = 1e-6 and G = 2e-6, D may be at most 2.5e-6: 2.4e-6 gives 1 if it reaches
    // lowLimit, 3e-6 gives 0. A G below half the tolerance is too small to explain the stall.
    return (G >= 0.5 * targetTol && D <= 0.5 * targetTol + G && D >= lowLimit) ? 1 : 0;
}

}  // namespace quarix
