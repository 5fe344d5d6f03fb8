// The relative error of the objective, estimated from the objective itself:
// along one random direction through x the objective is evaluated at equally
// spaced points, and the noise level is read off the rows of their
// difference table where the differences have become pure noise (rows that
// agree in size and change sign often).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "api/model.h"
#include "context/context.h"
#include "context/reports.h"
#include "eval/analysis_work.h"
#include "eval/eval_internal.h"
#include "eval/eval_frame.h"
#include "kernels/kernels.h"

namespace quarix {

namespace {

// Fills a difference table with objective values at x + i h d and searches it for a noise level,
// changing h whenever the values are too close together or too far apart. estimateRelativeError
// drives this: makeDirection supplies d for the current h, DiffTable::store adds one value at a
// time, and noiseTest judges the table from the fifth value on. The result goes into the context's
// objRelErrBound and curvatureFactor, the two inputs of the default forward step size. Without a
// noise row the bound falls back to kEps.
constexpr double kEps = 0x1p-52;
constexpr int kTable = 20;

struct DiffTable {
    double t[kTable][kTable] = {};
    // Stores f as point i and the new differences T[k][i-k].
    void store(int i, double f) {
        t[0][i] = f;
        // Fills one anti-diagonal: i = 2 writes T[0][2], T[1][1] and T[2][0]. Each entry needs the
        // one before it, so points must be stored in increasing i; storing again from i = 1
        // replaces everything derived from the old points except T[0][0].
        for (int k = 1; k <= i; ++k) t[k][i - k] = t[k - 1][i - k + 1] - t[k - 1][i - k];
    }
};

// The noise test on np points: 1 a noise row was found (noise set), -1 the
// values vary too much, 0 neither.
int noiseTest(const DiffTable& T, int np, double* noise) {
    double sigma[kTable] = {};
    int signChanges[kTable] = {};
    double gamma = 1.0;
    for (int k = 0; k < np; ++k) {
        // gamma becomes (k!)^2 / (2k)!, that is 1, 1/2, 1/6, 1/20. Independent noise grows by the
        // inverse of this in the variance of a k-th difference, so after scaling, the sigmas of
        // pure-noise rows are directly comparable.
        if (k > 0) gamma *= 0.5 * k / (2.0 * k - 1.0);
        const int len = np - k;
        double sum = 0.0;
        int changes = 0;
        for (int j = 0; j < len; ++j) {
            sum += T.t[k][j] * T.t[k][j];
            if (j > 0 && T.t[k][j - 1] * T.t[k][j] < 0.0) ++changes;
        }
        sigma[k] = std::sqrt(gamma * sum / len);
        signChanges[k] = changes;
        if (k == 0) {
            double vmax = T.t[0][0], vmin = T.t[0][0];
            for (int j = 1; j < len; ++j) {
                vmax = std::max(vmax, T.t[0][j]);
                vmin = std::min(vmin, T.t[0][j]);
            }
            const double size = std::max(std::fabs(vmax), std::fabs(vmin));
            // Values from 100 to 112 fail, since 12 exceeds a tenth of 112; values from 100 to 110
            // pass. The caller answers -1 with a shorter step.
            if (std::fabs(vmax - vmin) > 0.1 * size) return -1;
        }
    }
    for (int l = 1; l < np - 3; ++l) {
        const double mx = std::max({sigma[l], sigma[l + 1], sigma[l + 2]});
        const double mn = std::min({sigma[l], sigma[l + 1], sigma[l + 2]});
        // Three successive rows must agree within a factor of 1.5: sigmas 2, 2.4 and 2.9 pass, 2,
        // 2.4 and 3 do not. Rows of zeros fail because the comparison is strict. Three sign
        // changes need at least four entries in row l.
        if (0.5 * mn > mx - mn && signChanges[l] >= 3) {
            *noise = sigma[l];
            return 1;
        }
    }
    return 0;
}

// d_j from the generator started at state 0, times ||d||; then the signs
// that keep the probe x +- 10 h d inside the bounds. false when a variable
// lies on a bound or the probe leaves the bounds.
bool makeDirection(QX_context* ctx, const double* x, double h, double* d) {
    const int32_t n = ctx->prob.numVars;
    // The fixed start state makes the direction repeatable: a restart with another h gets the same
    // d, apart from the signs chosen below.
    int32_t state = 0;
    for (int j = 0; j < n; ++j) d[j] = randUniform(&state);
    blasDscal(ctx, n, blasDnrm2(ctx, n, d, 1), d, 1);
    const double* lo = ctx->pre.tightXLoBnds != nullptr ? ctx->pre.tightXLoBnds : ctx->prob.xLoBnds;
    const double* up = ctx->pre.tightXUpBnds != nullptr ? ctx->pre.tightXUpBnds : ctx->prob.xUpBnds;
    for (int j = 0; j < n; ++j) {
        const double l = lo[j], u = up[j];
        // The caller restarts or stops at i = 10 at the latest, so its farthest sample is exactly
        // this point.
        const double plus = x[j] + 10.0 * h * d[j];
        const double minus = x[j] - 10.0 * h * d[j];
        if (x[j] <= u && plus > u && minus >= l) {
            d[j] = -d[j];
            continue;
        }
        if (x[j] >= l && plus < l && minus < u) {
            d[j] = -d[j];
            continue;
        }
        if (x[j] >= u || x[j] <= l || plus > u || plus < l) return false;
    }
    return true;
}

void reportEstimate(QX_context* ctx, int result) {
    if (ctx->opt.debug != kDebugProblem || ctx->opt.outlev <= 0) return;
    const QxEvalFields& e = ctx->eval;
    if (ctx->numIters != 0) {
        const QxBarrierDebugLogs* logs = ctx->bar.dbg.barrierDebugLogs;
        FILE* f = logs != nullptr ? logs->files[0] : nullptr;
        // Without the barrier's debug file (the active-set method) the line
        // goes to the context's print.
        if (f != nullptr) {
            std::fprintf(f, "***Relative objective error estimation updated: Success=%d, ErrBound=%e, CurvFactor=%e\n",
                         result, e.objRelErrBound, e.curvatureFactor);
        } else {
            logPrintf(ctx, "***Relative objective error estimation updated: Success=%d, ErrBound=%e, CurvFactor=%e\n",
                      result, e.objRelErrBound, e.curvatureFactor);
        }
        return;
    }
    if (result == 1) {
        logPrintf(ctx, "Relative error bound estimation successful for the objective.\n");
        logPrintf(ctx, "Relative error <= %10.4e (curvature factor=%10.4e).\n", e.objRelErrBound, e.curvatureFactor);
    } else {
        logPrintf(ctx, "Relative error bound estimation failed.\n");
    }
}

}  // namespace

int estimateRelativeError(QX_context* ctx, const double* x, int* evalsUsed) {
    // Nothing is written on this path, *evalsUsed included.
    if (evalframe::leastSquares(ctx)) return 0;
    QxEvalFields& e = ctx->eval;
    if (ctx->prob.objType != 0) {
        e.objRelErrBound = kEps;
        *evalsUsed = 0;
        return 1;
    }
    const int32_t startEvals = ctx->numFCevals;
    QX_model* model = ctx->model;
    const int numRecords = model != nullptr ? model->numCallbacks : 0;
    const int32_t n = ctx->prob.numVars;
    WorkArray<double> d(ctx, n);
    WorkArray<double> point(ctx, n);
    WorkArray<double> cons(ctx, ctx->prob.numCons);
    DiffTable T;
    double h = 0x1p-26;
    int mMax = kTable;
    int i = 0;
    int result = 0;
    double noise = kEps;

    bool done = false;
    while (!done) {
        // Runs once per step length, because the signs of d depend on h. A direction that does not
        // fit the bounds ends the search.
        if (!makeDirection(ctx, x, h, d.get()) || i >= mMax) break;
        bool restart = false;
        while (i < mMax && !restart) {
            blasDcopy(ctx, n, x, 1, point.get(), 1);
            blasDaxpy(ctx, n, i * h, d.get(), 1, point.get(), 1);
            double f = 0.0;
            bool failed = false;
            for (int r = 0; r < numRecords && !failed; ++r) {
                QX_callback* cb = model->callbacks[r];
                if (!cb->evalObj) continue;
                double obj = 0.0;
                if (callbackForFinDiffFC(ctx, cb, point.get(), &obj, cons.get()) != 0) failed = true;
                f = obj;
            }
            if (failed) {
                done = true;
                break;
            }
            T.store(i, f);
            // Starting from 2^-26 the step can grow four times, to about 0.093; a fifth increase
            // would pass 1 and ends the search. i stays 1, so the value at x is kept and only the
            // second point is evaluated again.
            if (i == 1 && std::fabs(T.t[1][0]) < 0x1p-51) {
                // The first two values agree: a longer step.
                h *= 50.0;
                if (h > 1.0) {
                    done = true;
                    break;
                }
                --mMax;
                restart = true;
                break;
            }
            const int np = i + 1;
            // With fewer than five values noiseTest has no three successive rows to compare.
            if (np >= 5) {
                result = noiseTest(T, np, &noise);
                if (result == 1) {
                    done = true;
                    break;
                }
            }
            // Shortens the step when the values vary too much or eleven points showed no noise.
            // The points used are taken off the budget: after i = 10, mMax drops from 20 to 10.
            // Restarting at i = 1 reuses the value at x, which does not depend on h.
            if (result == -1 || i >= 10) {
                h *= 0.01;
                if (h < 1e-15) {
                    done = true;
                    break;
                }
                result = 0;
                mMax -= i;
                i = 1;
                restart = true;
                break;
            }
            ++i;
        }
        if (!restart) done = true;
    }

    const double f0 = T.t[0][0];
    if (result == 1) {
        noise *= 1.7320508075688772;
        if (f0 > 1.0) noise /= f0;
    }
    const double bound = std::max(kEps, noise);
    e.objRelErrBound = result == 1 ? bound : kEps;
    int32_t used = ctx->numFCevals - startEvals;
    // Counts a point once however many records there are: an increase of 12 with 2 records becomes
    // 6, and the context's counter is set back to match.
    if (numRecords > 1) {
        used /= numRecords;
        ctx->numFCevals = startEvals + used;
    }
    *evalsUsed = used;
    e.curvatureFactor = 1.0;
    if (ctx->opt.findiff_estnoise == kEstnoiseWithCurv && i > 2) {
        int count = 0;
        double sum = 0.0;
        // j + 2 reaches at most i - 1, since point i is not in the table when the loop ended on a
        // failed evaluation.
        for (int j = 0; j <= i - 3; ++j) {
            const double d2 = std::fabs(T.t[2][j]);
            // Uses a second difference only if it stands well above the noise and both first
            // differences beneath it stay under a tenth of the neighbouring values.
            if (d2 > 100.0 * bound && 0.1 * std::max(std::fabs(T.t[0][j + 1]), std::fabs(T.t[0][j])) > std::fabs(T.t[1][j]) &&
                0.1 * std::max(std::fabs(T.t[0][j + 1]), std::fabs(T.t[0][j + 2])) > std::fabs(T.t[1][j + 1])) {
                ++count;
                sum += d2 / (h * h);
            }
        }
        if (count > 0) {
            if (f0 > 1.0) sum /= f0;
            e.curvatureFactor = std::max(sum / count, 1.0);
        }
    }
    e.noiseEstimateIter = ctx->numIters;
    reportEstimate(ctx, result);
    return result;
}

}  // namespace quarix
