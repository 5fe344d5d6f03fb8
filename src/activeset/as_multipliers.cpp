// Multiplier estimates of the active-set method: least-squares multipliers
// from the augmented system (or the QR road), and the conversions between
// the row and bound multipliers of the method and the per-constraint and
// per-variable multipliers of solver space.
#include <algorithm>
#include <cmath>
#include <vector>

#include "activeset/as_linalg.h"
#include "context/context.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

// Estimates the method's multipliers and converts them to and from one value per constraint and
// variable. Here y comes from the QR factors or the augmented solve and is scattered into mu, rows
// first and then bounds; the result is the index of the largest magnitude. slqpMultipliersToUser
// reads that row layout through firstRow and rowStatus and applies the outgoing signs.
// slqpMultipliersFromUser goes the other way for the constraint rows alone, with equalities packed
// first and inequalities from nEq on.
int32_t slqpLsMultipliers(QX_context* ctx, const AsLsInput& in, double* mu, double* maxAbs) {
    QxAsLinsys& ls = ctx->as.linsys;
    const int32_t n = in.n, total = in.rows + n;
    std::fill(mu, mu + total, 0.0);
    const int32_t mW = ls.mW;
    // Right-hand side (g, 0); the constraint part of the solution holds the
    // working rows' multipliers, then the active bounds'.
    std::vector<double> y(static_cast<size_t>(mW), 0.0);
    if (ls.linsolver == kLinsolverQr) {
        QxAsDenseQr& qr = ls.qr;
        // With an empty working set or rank 0 there is nothing to solve, so y and therefore mu
        // stay zero.
        if (mW > 0 && qr.rank > 0)
            qrLeastSquaresMultipliers(ctx, n, mW, qr.rank, qr.a, n, qr.jpvt, qr.tau, qr.work, qr.lwork, in.g,
                                      y.data());
    } else {
        std::vector<double> v(static_cast<size_t>(ls.augDim), 0.0);
        // The entries after the copied part stay zero, which is the zero block of the right-hand
        // side.
        std::copy(in.g, in.g + std::min(n, ls.augVars), v.begin());
        slqpAugSolve(ctx, v.data(), 5, 4);
        std::copy(v.begin() + ls.augVars, v.begin() + ls.augVars + mW, y.begin());
    }
    int32_t k = 0;
    // One counter runs through both loops, so y must list the working rows in ascending order and
    // then the flagged bounds. With workingRow {1,0,1}, boundFlag {0,1} and mW = 3, y goes to
    // mu[0], mu[2] and mu[4].
    for (int32_t r = 0; r < in.rows && k < mW; ++r)
        if (in.workingRow[r]) mu[r] = y[static_cast<size_t>(k++)];
    for (int32_t j = 0; j < n && k < mW; ++j)
        if (in.boundFlag[j] != 0) mu[in.rows + j] = y[static_cast<size_t>(k++)];
    // Inequality rows and bounds keep no multiplier of the wrong sign.
    for (int32_t r = in.nEq; r < in.nEq + in.nIneq; ++r)
        if (mu[r] < -in.tol) mu[r] = 0.0;
    // A bound flagged 2 or -2 keeps either sign. Elsewhere a value between -tol and 0 survives and
    // only a more negative one is cleared.
    for (int32_t j = 0; j < n; ++j)
        if (mu[in.rows + j] < -in.tol && std::abs(in.boundFlag[j]) != 2) mu[in.rows + j] = 0.0;
    // Starting at -1 accepts entry 0 even when it is zero, so -1 comes back only for total = 0.
    // Ties keep the lower index.
    int32_t arg = -1;
    double best = 0.0;
    for (int32_t i = 0; i < total; ++i)
        if (arg < 0 || std::fabs(mu[i]) > best) {
            arg = i;
            best = std::fabs(mu[i]);
        }
    *maxAbs = best;
    return arg;
}

void slqpMultipliersToUser(QX_context* ctx, const AsToUserInput& in, double* lambda, double* raw, double* estimate) {
    const double nu = in.nu;
    for (int32_t j = 0; j < in.m; ++j) {
        lambda[j] = raw[j] = estimate[j] = 0.0;
        // firstRow is 1-based. A range constraint owns row k for its lower side and row k + 1 for
        // its upper side.
        const int32_t k = in.firstRow[j] - 1;
        const double muk = in.mu[k];
        const int32_t st = in.rowStatus[k];
        switch (in.conType[j]) {
            case kAsConEquality:
                // A row status of 1 or -1 replaces the multiplier in lambda by plus or minus nu,
                // or by zero unless in.full is set; raw keeps the unreplaced value.
                if (st == 1) lambda[j] = in.full ? nu : 0.0;
                else if (st == -1) lambda[j] = in.full ? -nu : 0.0;
                else lambda[j] = -muk;
                raw[j] = -muk;
                estimate[j] = -in.c[k];
                break;
            case kAsConLower:
                lambda[j] = st == 1 ? (in.full ? -nu : 0.0) : -muk;
                raw[j] = -muk;
                // The clip keeps the sign a lower constraint may have: c = 0.3 gives -0.3, c =
                // -0.3 gives 0. The upper case mirrors it.
                estimate[j] = std::min(0.0, -in.c[k]);
                break;
            case kAsConUpper:
                lambda[j] = st == 1 ? (in.full ? nu : 0.0) : muk;
                raw[j] = muk;
                estimate[j] = std::max(0.0, in.c[k]);
                break;
            case kAsConRange:
                // The lower row's status is tested first, so it decides if both rows have status
                // 1.
                if (st == 1) lambda[j] = in.full ? -nu : 0.0;
                else if (in.rowStatus[k + 1] == 1) lambda[j] = in.full ? nu : 0.0;
                else lambda[j] = in.mu[k + 1] - muk;
                raw[j] = in.mu[k + 1] - muk;
                estimate[j] = in.c[k + 1] - in.c[k];
                break;
            default:
                // The entries for an unknown type keep the zeros set at the top of the loop.
                if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "Bad value for conType\n");
                break;
        }
    }
    // Bounds follow in.rows entries in mu but m entries in lambda; the offsets differ as soon as a
    // range constraint takes two rows.
    for (int32_t i = 0; i < in.n; ++i) {
        const int32_t F = in.boundFlag[i];
        const double mui = in.mu[in.rows + i], h = in.h[i];
        double& lam = lambda[in.m + i];
        double& est = estimate[in.m + i];
        if (F > 0) {
            lam = mui;
            est = F == 1 ? std::max(0.0, -h) : -h;
        } else if (F < 0) {
            lam = -mui;
            est = F == -1 ? std::min(0.0, -h) : -h;
        } else {
            lam = 0.0;
            switch (in.boundClass[i]) {
                case 0: est = 0.0; break;
                case 1: est = h < 0.0 ? 0.0 : -h; break;
                case 2: est = h > 0.0 ? 0.0 : -h; break;
                case 3: {
                    // The nearer bound decides which sign is dropped, and a tie counts as lower.
                    // With x = 1 in [0, 4], h = -2 gives 0 and h = 2 gives -2.
                    const double toLo = std::fabs(in.x[i] - in.xLo[i]), toUp = std::fabs(in.xUp[i] - in.x[i]);
                    const bool nearLo = toUp >= toLo;
                    est = (nearLo && h < 0.0) || (!nearLo && h > 0.0) ? 0.0 : -h;
                    break;
                }
                default: est = -h; break;
            }
        }
        raw[in.m + i] = lam;
    }
}

// nEq must equal the number of equality entries in conType, or the two packed blocks overlap or
// leave a gap. A range value is split evenly: lambda = 4 becomes -2 and 2, and the difference
// taken in slqpMultipliersToUser restores 4. Bound entries of mu are not written.
void slqpMultipliersFromUser(QX_context* ctx, int32_t m, int32_t nEq, const int32_t* conType, const double* lambda,
                             double* mu) {
    int32_t eq = 0, ineq = nEq;
    for (int32_t j = 0; j < m; ++j) {
        switch (conType[j]) {
            case kAsConEquality: mu[eq++] = -lambda[j]; break;
            case kAsConLower: mu[ineq++] = -lambda[j]; break;
            case kAsConUpper: mu[ineq++] = lambda[j]; break;
            case kAsConRange:
                mu[ineq++] = -0.5 * lambda[j];
                mu[ineq++] = 0.5 * lambda[j];
                break;
            default:
                if (ctx->opt.debug == kDebugProblem)
                    logPrintf(ctx, "Bad value for qc->conType[%d]=%d\n", j, conType[j]);
                break;
        }
    }
}

}  // namespace quarix
