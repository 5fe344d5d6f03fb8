// Least-squares multipliers at the current point: y minimising
// ||J'y - gradPhi|| through the augmented system (or the dense QR factors
// of the Jacobian), repaired so that the pair multipliers are positive,
// and the correction of the bound multipliers that removes what dual
// residual a bound row alone can remove.
#include <algorithm>
#include <vector>

#include "barrier/bar_linsys_layout.h"
#include "barrier/bar_loop_calls.h"
#include "barrier/bar_optimality.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"
#include "context/solve_status.h"
#include "context/test_seams.h"
#include "eval/vector_passes.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr int32_t kEstimateRefinements = 5;
constexpr double kTiny = 1e-15;
constexpr double kFirstIterationCap = 1e6;  // times mu/s
constexpr double kSmallDeficit = 1e-5;

// Accumulates the estimate's time in its wall slot with debug 1; the
// destructor also runs when a fatal error unwinds the solve.
class EstimateTimer {
public:
    explicit EstimateTimer(QX_context* ctx) : t_(ctx->opt.debug == kDebugProblem ? ctx->timers : nullptr) {
        if (t_ != nullptr) timerStart(t_, QX_WALL_LSQ_MULTIPLIERS);
    }
    ~EstimateTimer() {
        if (t_ != nullptr) timerStopAccumulate(t_, QX_WALL_LSQ_MULTIPLIERS);
    }
    EstimateTimer(const EstimateTimer&) = delete;
    EstimateTimer& operator=(const EstimateTimer&) = delete;

private:
    QXL_timers* t_;
};

// out := J' v over the nPrimal entries.
void jacobianTransposeTimes(const QxBarrierFields& b, const double* v, double* out) {
    std::fill(out, out + b.form.nPrimal, 0.0);
    for (int64_t e = 0; e < b.form.nnzJac; ++e) out[b.form.jacCol[e]] += b.it.jacVal[e] * v[b.form.jacRow[e]];
}

// out := J' v over the nVars variable entries only. The Jacobian list ends
// with the slack entries, whose columns are the slacks: the variables'
// sums take the same terms in the same order without them. Entries past
// nVars are left as they were.
void jacobianTransposeTimesVars(const QxBarrierFields& b, const double* v, double* out) {
    std::fill(out, out + b.form.nVars, 0.0);
    const int64_t end = firstSlackEntry(b);
    const int32_t* col = b.form.jacCol;
    const int32_t* row = b.form.jacRow;
    const double* val = b.it.jacVal;
    for (int64_t e = 0; e < end; ++e) out[col[e]] += val[e] * v[row[e]];
}

// The estimate of the dense QR factors of J' (linsolver qr).
void qrEstimate(QX_context* ctx, const double* rhs, double* out) {
    QxBarrierFields& b = ctx->bar;
    const QxDenseQRFactors& f = b.lsys.jacobianQR;
    if (f.a == nullptr || f.rows != b.form.nPrimal || f.cols != b.form.nRows) {
        logPrintf(ctx, "ERROR: Internal error: no QR factors of the Jacobian for the multiplier estimate.\n");
        throwFatal(ctx, QX_RC_INTERNAL_ERROR);
    }
    const int info =
        qrLeastSquaresMultipliers(ctx, f.rows, f.cols, f.rank, f.a, f.lda, f.jpvt, f.tau, f.work, f.lwork, rhs, out);
    if (info < 0) {
        ctx->returnCode = QX_RC_LINEAR_SOLVER_ERR;
        ctx->solveStatus = kSolveEnded;
    }
}

// One pass of the bound correction over the bound rows of one kind (the
// upper-bound rows with Upper), in row order. The arrays are taken into
// locals: the compiler would load them from the context again after every
// store to lambda or r.
template <bool Upper, bool FirstIteration>
void correctBoundRowsOfKind(const QxBarrierFields& b, double* lambda, double* r) {
    const int32_t row0 = firstBoundRow(b);
    const int32_t slack0 = firstBoundSlack(b);
    const int32_t nBounds = b.form.nBounds;
    const int32_t* upperOnly = b.form.rowUpperOnly + row0;
    const int32_t* boundVar = b.form.boundVarIdx;
    const double* slacks = b.it.x + slack0;
    double* rowLambda = lambda + row0;
    const double mu = b.muRule.mu;
    for (int32_t j = 0; j < nBounds; ++j) {
        if ((upperOnly[j] != 0) != Upper) continue;
        const int32_t v = boundVar[j];
        const double s = slacks[j];
        const double p = mu / s;
        const double l = rowLambda[j];
        const double g = r[v];
        // The row enters the variable's residual as +lambda (upper) or
        // -lambda (lower); t is the value at which that residual vanishes.
        const double gRest = Upper ? g - l : g + l;
        const double t = Upper ? -gRest : gRest;
        double c = 0.0;
        bool accept = false;
        if (FirstIteration) {
            c = std::min(t, kFirstIterationCap * p);
            accept = c > l;
        } else if (t > l && t > kTiny) {
            if (t < p) {
                c = t;
                accept = true;
            } else if (p > l) {
                c = p;
                accept = true;
            }
        }
        // A row left alone leaves the residual as it was.
        if (accept) {
            rowLambda[j] = c;
            r[v] = Upper ? gRest + c : gRest - c;
            r[slack0 + j] = c * s - mu;
        }
    }
}

// The bound correction from J' lambda over the variables in r: r becomes
// the dual residual gradPhi - J' lambda there and the bound rows are
// corrected against it, upper rows first (a boxed variable's lower row
// then sees the residual its upper row left). The residual is formed four
// entries a step, each entry read before the four are stored, and the
// first iteration's rule is chosen once for both passes.
void correctFromProduct(const QxBarrierFields& b, double* lambda, double* r) {
    const double* g = b.it.gradPhi;
    formEntries(r, b.form.nVars, [g, r](int64_t i) { return g[i] - r[i]; });
    if (b.loop.iterations == 0) {
        correctBoundRowsOfKind<true, true>(b, lambda, r);
        correctBoundRowsOfKind<false, true>(b, lambda, r);
    } else {
        correctBoundRowsOfKind<true, false>(b, lambda, r);
        correctBoundRowsOfKind<false, false>(b, lambda, r);
    }
}

// The dual residual's and J' c's terms of the entries [from, to): r takes
// -v lambda, jtc (with WithJtc) +v c, and with Acc acc takes +v lambda,
// each the product the separate passes form.
template <bool Acc, bool WithJtc>
void residualTerms(const QxBarrierFields& b, int64_t from, int64_t to, const double* lambda, double* r, double* jtc,
                   double* acc) {
    const int32_t* col = b.form.jacCol;
    const int32_t* row = b.form.jacRow;
    const double* val = b.it.jacVal;
    const double* c = b.it.c;
    for (int64_t e = from; e < to; ++e) {
        const int32_t j = col[e], i = row[e];
        const double a = val[e];
        const double t = a * lambda[i];
        if (Acc) acc[j] += t;
        r[j] -= t;
        if (WithJtc) jtc[j] += a * c[i];
    }
}

// correctedDualResidual with (Correct) and without the bound correction,
// with and without J' c (WithJtc), with and without the maxima (Maxima,
// with J' c only).
template <bool Correct, bool WithJtc, bool Maxima>
double correctedDualResidualOf(QX_context* ctx, double* lambda, double* r, double* jtc, ResidualMaxima* maxima) {
    QxBarrierFields& b = ctx->bar;
    const int32_t nVars = b.form.nVars;
    const int64_t bound0 = firstBoundVarEntry(b), slack0 = firstSlackEntry(b);
    const double* g = b.it.gradPhi;
    double* acc = b.it.w1;
    for (int32_t j = 0; j < nVars; ++j) {
        r[j] = g[j];
        if (WithJtc) jtc[j] = 0.0;
        if (Correct) acc[j] = 0.0;
    }
    if (Correct) {
        // The correction's J' lambda (in w1, from 0) shares the pass over
        // the rows it leaves alone; its bound rows' terms follow as in
        // jacobianTransposeTimesVars, and the residual takes theirs once
        // they are corrected.
        residualTerms<true, WithJtc>(b, 0, bound0, lambda, r, jtc, acc);
        const int32_t* col = b.form.jacCol;
        const int32_t* row = b.form.jacRow;
        const double* val = b.it.jacVal;
        for (int64_t e = bound0; e < slack0; ++e) acc[col[e]] += val[e] * lambda[row[e]];
        correctFromProduct(b, lambda, acc);
        residualTerms<false, WithJtc>(b, bound0, slack0, lambda, r, jtc, nullptr);
    } else {
        residualTerms<false, WithJtc>(b, 0, slack0, lambda, r, jtc, nullptr);
    }
    // The maxima are the same in any order (a NaN raises none), so each
    // comes from the pass that reads or writes its entries: the variables'
    // beside the squares of J' c, the slacks' (one slack per entry, in slack
    // order, without cones) beside their residuals.
    double sq = 0.0, varMax = 0.0;
    if (WithJtc)
        for (int32_t j = 0; j < nVars; ++j) {
            sq += jtc[j] * jtc[j];
            if (Maxima) varMax = std::max(varMax, std::fabs(r[j]));
        }
    const int32_t* row = b.form.jacRow;
    const double* val = b.it.jacVal;
    const double* c = b.it.c;
    const double* slacks = b.it.x + nVars;
    const double mu = b.muRule.mu;
    const bool smallMu = !(mu > 0.001);
    double slackMax = 0.0, slackComp = 0.0;
    const int64_t slackEntries = b.form.nnzJac - slack0;
    for (int64_t t = 0; t < slackEntries; ++t) {
        const double a = val[slack0 + t];
        const int32_t i = row[slack0 + t];
        const double rt = g[nVars + t] - a * lambda[i];
        r[nVars + t] = rt;
        if (WithJtc) {
            const double s = 0.0 + a * c[i];
            sq += s * s;
        }
        if (Maxima) {
            slackMax = std::max(slackMax, std::fabs(rt));
            if (smallMu) slackComp = std::max(slackComp, slackCompTerm(slacks[t], lambda[i], mu));
        }
    }
    if (Maxima) {
        maxima->vars = varMax;
        maxima->slacks = slackMax;
        maxima->slackComp = slackComp;
    }
    return sq;
}

// The estimates solve with zero rows: the direct solve takes them as zeros
// without reading a vector of them; a solve installed in the seam gets the
// zero-filled lambdaWork as before.
void solveAugZeroRows(QX_context* ctx, double* primalOut, double* rowsOut, const double* rhs) {
    QxBarrierFields& b = ctx->bar;
    const double* rows = nullptr;
    if (seamsOf(ctx).barServices.solveAug != nullptr) {
        std::fill(b.direct.lambdaWork, b.direct.lambdaWork + b.form.nRows, 0.0);
        rows = b.direct.lambdaWork;
    }
    solveAug(ctx, primalOut, rowsOut, rhs, rows, b.it.kktWork[0], b.it.kktWork[1], b.it.kktWork[2], b.it.kktWork[3],
             kEstimateRefinements);
}

}  // namespace

void leastSquaresMultipliers(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const int32_t algorithm = ctx->inUse.algorithm;
    // The convex start point comes with multipliers of its own.
    if (b.loop.convexInitPt != 0 && ctx->inUse.bar_initpt == kInitptConvex && b.loop.allIterations == 1) return;
    EstimateTimer timer(ctx);

    // The right-hand side is the barrier gradient, which the solves only
    // read. The CG method estimates a correction to its current
    // multipliers: its right-hand side, less J' lambda, is formed in w2.
    const double* rhs = b.it.gradPhi;
    const bool correction = algorithm == kAlgCg && b.form.nRows > 0;
    if (correction) {
        double* r = b.it.w2;
        std::copy(b.it.gradPhi, b.it.gradPhi + b.form.nPrimal, r);
        jacobianTransposeTimes(b, b.it.lambda, b.it.w1);
        for (int32_t i = 0; i < b.form.nPrimal; ++i) r[i] -= b.it.w1[i];
        rhs = r;
    }

    if (ctx->inUse.linsolver == kBackendDenseQR) {
        qrEstimate(ctx, rhs, b.it.lambdaTrial);
        if (ctx->returnCode < 0) return;
    } else {
        solveAugZeroRows(ctx, b.it.w1, b.it.lambdaTrial, rhs);
    }
    if (correction)
        for (int32_t i = 0; i < b.form.nRows; ++i) b.it.lambdaTrial[i] += b.it.lambda[i];

    // The positive part is zeroed in place: each row's test reads only its
    // own entry, so no copy through lambdaWork is needed.
    std::copy(b.it.lambdaTrial, b.it.lambdaTrial + b.form.nRows, b.direct.lambdaPos);
    replaceNegByZero(ctx, b.direct.lambdaPos, b.direct.lambdaPos);
    replaceNegByPrimal(ctx, b.muRule.mu, b.it.x, b.it.lambdaTrial, b.direct.lambdaWork);
    if (b.loop.allIterations == 0)
        clampPositiveMultipliers(ctx, b.it.lambdaTrial, algorithm == kAlgDirect ? ctx->inUse.bar_slackboundpush : kTiny);
    boundMultiplierCorrection(ctx, b.it.lambdaTrial);
}

void optimalityMultiplierEstimate(QX_context* ctx, double* primalOut, double* estimate) {
    QxBarrierFields& b = ctx->bar;
    // The whole barrier gradient, slack entries included, is the right-hand
    // side (the solves only read it): the estimate belongs to the current
    // barrier subproblem. Without the slack entries (mu taken as 0) the CG
    // method's feasible mode met a point it left and reached again every
    // few iterations.
    const double* rhs = b.it.gradPhi;
    if (ctx->inUse.linsolver == kBackendDenseQR) {
        qrEstimate(ctx, rhs, estimate);
        if (ctx->returnCode < 0) return;
    } else {
        solveAugZeroRows(ctx, primalOut, estimate, rhs);
    }
    // A small deficit is rounding: the negative pair multipliers become 0.
    // A larger one moves the estimate only as far from mu/s as keeps every
    // pair multiplier non-negative.
    if (multiplierDeficit(ctx, estimate) < kSmallDeficit) {
        replaceNegByZero(ctx, estimate, estimate);
    } else {
        std::vector<double> moved(static_cast<size_t>(b.form.nRows) + 1, 0.0);
        alphaLMultipliers(ctx, b.muRule.mu, b.muRule.tau, b.it.x, estimate, moved.data(), 0);
        std::copy(moved.begin(), moved.begin() + b.form.nRows, estimate);
    }
}

void boundMultiplierCorrection(QX_context* ctx, double* lambda) {
    QxBarrierFields& b = ctx->bar;
    if (b.form.nBounds <= 0) return;
    // Dual residual r = gradPhi - J' lambda at the variables: the correction
    // reads only theirs, so the slack entries are not formed. A raised row
    // leaves its slack entry c s - mu.
    double* r = b.it.w1;
    jacobianTransposeTimesVars(b, lambda, r);
    correctFromProduct(b, lambda, r);
}

double correctedDualResidual(QX_context* ctx, bool correctBounds, double* lambda, double* r, double* jtcWork,
                             ResidualMaxima* maxima) {
    if (maxima != nullptr)
        return correctBounds ? correctedDualResidualOf<true, true, true>(ctx, lambda, r, jtcWork, maxima)
                             : correctedDualResidualOf<false, true, true>(ctx, lambda, r, jtcWork, maxima);
    if (correctBounds)
        return jtcWork != nullptr ? correctedDualResidualOf<true, true, false>(ctx, lambda, r, jtcWork, nullptr)
                                  : correctedDualResidualOf<true, false, false>(ctx, lambda, r, nullptr, nullptr);
    return jtcWork != nullptr ? correctedDualResidualOf<false, true, false>(ctx, lambda, r, jtcWork, nullptr)
                              : correctedDualResidualOf<false, false, false>(ctx, lambda, r, nullptr, nullptr);
}

}  // namespace quarix
