// Simplified quasi-minimal residual method (SQMR) without preconditioning
// for A x = b, A a general row-compressed matrix; restarted from the current
// point after a breakdown of sigma = q'Aq or of rho.
#include <cmath>

#include "context/context.h"
#include "kernels/iterative.h"
#include "kernels/kernels.h"
#include "kernels/sparse.h"

namespace quarix {

namespace {

// Solves A x = b using nothing of A but products with it. sqmrSolve calls attempt in a loop, and
// each attempt rebuilds the residual from the x it is handed, so progress survives a breakdown
// while the search directions start afresh. The iteration count and the breakdown counters run on
// across attempts and bound the total work. Within an attempt, r follows a short recurrence, and d
// gathers the smoothed step that is added to x.
constexpr int kConverged = 0;
constexpr int kIterationLimit = -1;
constexpr int kSigmaBreakdown = -10;
constexpr int kRhoBreakdown = -11;

// y := A x (zero-based CSR, 32-bit columns).
void csrTimes(QX_context* ctx, int n, const double* values, const int32_t* colIdx, const int64_t* rowPtr,
              const double* x, double* y) {
    sparseTimerStart(ctx, kSlotAv);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int64_t k = rowPtr[i]; k < rowPtr[i + 1]; ++k) s += values[k] * x[colIdx[k]];
        y[i] = s;
    }
    sparseTimerStop(ctx, kSlotAv, &ctx->ker.numAvProducts);
}

// rr := b - A x
void residual(QX_context* ctx, int n, const double* values, const int32_t* colIdx, const int64_t* rowPtr,
              const double* b, const double* x, double* rr) {
    csrTimes(ctx, n, values, colIdx, rowPtr, x, rr);
    // rr holds A x here; negating it and adding b needs no further vector, but rr must not overlap
    // x or b.
    blasDscal(ctx, n, -1.0, rr, 1);
    blasDaxpy(ctx, n, 1.0, b, 1, rr, 1);
}

// Five work vectors of one attempt, released on every exit.
struct AttemptVectors {
    QX_context* ctx;
    double* r = nullptr;
    double* q = nullptr;
    double* d = nullptr;
    double* t = nullptr;
    double* u = nullptr;
    AttemptVectors(QX_context* c, int n) : ctx(c) {
        allocDoubleArray(ctx, &r, n);
        allocDoubleArray(ctx, &q, n);
        allocDoubleArray(ctx, &d, n);
        allocDoubleArray(ctx, &t, n);
        allocDoubleArray(ctx, &u, n);
    }
    ~AttemptVectors() {
        freeDoubleArray(&r);
        freeDoubleArray(&q);
        freeDoubleArray(&d);
        freeDoubleArray(&t);
        freeDoubleArray(&u);
    }
    AttemptVectors(const AttemptVectors&) = delete;
    AttemptVectors& operator=(const AttemptVectors&) = delete;
};

// The sign of rtol picks the test: positive compares the recomputed residual norm, otherwise qtol
// is held against the norm of the recurrence residual. Both bounds are absolute and strict: with
// qtol 1e-6, a tnorm of 5e-7 passes and 1e-6 does not.
bool reached(const SqmrParams& p, double rnorm, double tnorm) {
    return (p.rtol > 0.0 && p.rtol > rnorm) || (p.rtol <= 0.0 && p.qtol > tnorm);
}

// One attempt from the current x; counts its iterations into *iter.
int attempt(QX_context* ctx, SqmrParams& p, int n, const double* values, const int32_t* colIdx,
            const int64_t* rowPtr, const double* b, double* x, int* iter) {
    AttemptVectors v(ctx, n);
    residual(ctx, n, values, colIdx, rowPtr, b, x, v.r);
    double tau = blasDnrm2(ctx, n, v.r, 1);
    if (p.printLevel >= 5)
        for (int i = 0; i < n; ++i) logPrintf(ctx, "SQMR r[%d] = %23.16e\n", i, v.r[i]);
    if (p.printLevel > 1) logPrintf(ctx, "SQMR: rnorm = tnorm = %e\n", tau);
    p.rnorm = p.rtol > 0.0 ? tau : 0.0;
    p.tnorm = tau;
    if (reached(p, tau, tau)) return kConverged;

    blasDcopy(ctx, n, v.r, 1, v.q, 1);
    double rho = blasDdot(ctx, n, v.r, 1, v.q, 1);
    dsetValue(ctx, n, v.d, 1, 0.0);
    double thetaPrev = 0.0;
    double beta = 0.0;

    for (;;) {
        // At most maxIterations iterations over all attempts.
        if (*iter >= p.maxIterations) return kIterationLimit;
        // Counted before the product, so an iteration that breaks down also uses budget: a
        // breakdown in iteration 400 of 1000 leaves 600 for later attempts.
        ++*iter;

        csrTimes(ctx, n, values, colIdx, rowPtr, v.q, v.t);
        const double sigma = blasDdot(ctx, n, v.q, 1, v.t, 1);
        // sigma divides rho next. Leaving here keeps x as the previous iteration left it.
        if (std::fabs(sigma) < p.sigmaTiny) {
            if (p.printLevel > 0) logPrintf(ctx, "SQMR: sigma = %e below sigma_tiny = %e\n", sigma, p.sigmaTiny);
            p.sigmaBreakdowns += 1;
            return kSigmaBreakdown;
        }
        const double alpha = rho / sigma;
        blasDaxpy(ctx, n, -alpha, v.t, 1, v.r, 1);
        // Without a preconditioner u is just a copy of r, which makes rho the squared norm of r.
        blasDcopy(ctx, n, v.r, 1, v.u, 1);
        const double tnorm = blasDnrm2(ctx, n, v.u, 1);
        const double theta = tnorm / tau;
        const double c = 1.0 / std::sqrt(1.0 + theta * theta);
        // The new tau is below both the old tau and tnorm: tau = 2 and tnorm = 1.5 give theta =
        // 0.75, c = 0.8 and tau = 1.2.
        tau = tau * theta * c;
        // d := (thetaPrev^2 c^2) d + (alpha c^2) q
        const double dScale = thetaPrev * thetaPrev * c * c;
        // thetaPrev is 0 in the first iteration, so d then becomes alpha c^2 q alone.
        if (dScale != 1.0) blasDscal(ctx, n, dScale, v.d, 1);
        blasDaxpy(ctx, n, alpha * c * c, v.q, 1, v.d, 1);
        blasDaxpy(ctx, n, 1.0, v.d, 1, x, 1);
        if (p.printLevel > 3)
            for (int i = 0; i < n; ++i) logPrintf(ctx, "SQMR x[%d] = %23.16e\n", i, x[i]);
        double rnorm = 0.0;
        if (p.rtol > 0.0) {
            // Costs a second product per iteration, hence only for a positive rtol. t is free for
            // reuse because r has already taken its update from it.
            residual(ctx, n, values, colIdx, rowPtr, b, x, v.t);
            rnorm = blasDnrm2(ctx, n, v.t, 1);
        }
        p.rnorm = rnorm;
        p.tnorm = tnorm;
        if (p.printLevel > 1)
            logPrintf(ctx,
                      "SQMR: iter=%4d tau=%9.2e rho=%9.2e sigma=%9.2e alpha=%9.2e beta=%9.2e theta=%9.2e "
                      "rnorm=%9.2e tnorm=%9.2e\n",
                      *iter, tau, rho, sigma, alpha, beta, theta, rnorm, tnorm);
        if (reached(p, rnorm, tnorm)) return kConverged;
        // Tested after convergence, since rho also shrinks as the residual does. It guards the
        // division for beta, and x keeps the step just taken.
        if (std::fabs(rho) < p.rhoTiny) {
            if (p.printLevel > 0) logPrintf(ctx, "SQMR: rho = %e below rho_tiny = %e\n", rho, p.rhoTiny);
            p.rhoBreakdowns += 1;
            return kRhoBreakdown;
        }
        const double rhoNew = blasDdot(ctx, n, v.r, 1, v.u, 1);
        beta = rhoNew / rho;
        // q := u + beta q, delayed until here because the update of d needs the old direction.
        if (beta != 1.0) blasDscal(ctx, n, beta, v.q, 1);
        blasDaxpy(ctx, n, 1.0, v.u, 1, v.q, 1);
        rho = rhoNew;
        thetaPrev = theta;
    }
}

}  // namespace

void sqmrSetDefaults(SqmrParams* params) {
    params->printLevel = 0;
    params->maxIterations = 1000;
    // Not positive, so the qtol test applies by default.
    params->rtol = -1e-6;
    params->qtol = 1e-6;
    params->sigmaTiny = 1e-20;
    params->rhoTiny = 1e-20;
    params->maxSigmaBreakdowns = 3;
    params->maxRhoBreakdowns = 3;
}

// x must hold a starting point on entry and receives the last iterate whatever the result.
int sqmrSolve(QX_context* ctx, SqmrParams* params, int n, const double* values, const int32_t* colIdx,
              const int64_t* rowPtr, const double* b, double* x) {
    SqmrParams& p = *params;
    p.sigmaBreakdowns = 0;
    p.rhoBreakdowns = 0;
    p.iterations = 0;
    int iter = 0;
    for (;;) {
        const int result = attempt(ctx, p, n, values, colIdx, rowPtr, b, x, &iter);
        p.iterations = iter;
        const bool breakdown = result == kSigmaBreakdown || result == kRhoBreakdown;
        // With limits of 3, the third breakdown of one kind is returned instead of restarted. A
        // limit of 0 for either kind ends the solve at the first breakdown of any kind.
        if (!breakdown || p.sigmaBreakdowns >= p.maxSigmaBreakdowns || p.rhoBreakdowns >= p.maxRhoBreakdowns)
            return result;
    }
}

}  // namespace quarix
