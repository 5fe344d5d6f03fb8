// Slack reset: moves the slacks of x to the constraint values they stand
// for, with the residuals c, the barrier function phi and the squared trial
// residuals kept consistent. Rows whose feasibility is enforced (feasible
// mode, honoured bounds, elastic variables) are reset exactly; the others
// are raised to their activity, and lowered to it or enlarged only when the
// merit phi + nu ||c|| does not increase.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_pairs.h"
#include "barrier/barrier_internal.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr double kSlackFloor = 5e-16;

// Whether a reset may try slacks larger than their activity: only while the
// iterate is infeasible and the objective counts.
bool enlargeAllowed(const QxBarrierFields& b) {
    return b.meas.iterFeasible == 0 && b.modes.objSwitchedOff == 0 && b.modes.switchCount == 0;
}

bool enforcedReset(const QxBarrierFields& b) { return b.modes.feasWanted != 0 && b.modes.feasModeOn != 0; }

double logOf(double s) { return s > 0.0 ? std::log(s) : 0.0; }

// The enlargement of a slack s the step nearly drove to zero: the first of
// the factors 1/fraction (at most 1e6), then tenfold smaller ones, whose
// merit does not exceed that of s, with the row's residual e; found is
// false when none qualifies. M is ||cTrial||, base its square without the
// row and logSlack logOf(s); the found slack comes with its logarithm, which
// the comparison took, for the update of phi. Kept out of the reset's row
// loop, which runs for every slack, and free of the reset's record, so that
// the record's running values stay in registers through the loop.
struct Enlarged {
    bool found;
    double slack;
    double residual;
    double logFound;
};

[[gnu::noinline]] Enlarged enlargedSlack(double logSlack, double s, double S, double a, bool upper, double fraction,
                                         double M, double base, double mu, double nu) {
    for (double V = std::min(1.0 / fraction, 1e6); V > 1.0; V /= 10.0) {
        const double W = V * s;
        const double e = upper ? -(a + W) : S - W;
        const double M2 = std::max(base + e * e, 0.0);
        const double logW = std::log(W);
        if (nu * M - mu * logSlack >= -mu * logW + nu * std::sqrt(M2)) return {true, W, e, logW};
    }
    return {false, 0.0, 0.0, 0.0};
}

// The reset state of one call: the merit terms read and updated row by row.
// phi and the sum of the squared residuals are carried here and stored once
// at the end, so that the stores into x and c do not make each row store and
// load them again.
struct Reset {
    QX_context* ctx;
    double* x;
    double phi;
    double* c;
    double mu;
    double nu;
    double tau;
    bool tryMerit;
    bool allowEnlarge;
    double sqNorm;  // cTrialSqNorm
    // Arrays of the barrier state read for every row, in the record so that
    // the stores into x and c do not make each row load them again.
    double* sq;          // cTrialSq
    const double* xCur;  // the current point
    const double* frac;  // slackStepFraction

    // ||cTrial||, taken where a merit comparison needs it.
    double norm() const { return std::sqrt(std::max(sqNorm, 0.0)); }

    void setRowSquare(int32_t r, double value) {
        sqNorm += value - sq[r];
        sq[r] = value;
    }

    // The slack s of row r moved to S, whose residual becomes 0, with the
    // logarithms of both values.
    void moveTo(double& s, int32_t r, double S, double logSlack, double logTarget) {
        phi += mu * logSlack - mu * logTarget;
        s = S;
        c[r] = 0.0;
        setRowSquare(r, 0.0);
    }

    // Enforced reset: the slack becomes the activity, whatever its sign.
    void exact(int32_t pos, int32_t r, double activity, const char* what) {
        double& s = x[pos];
        if (s > 0.0) phi += mu * std::log(s);
        s = activity;
        c[r] = 0.0;
        setRowSquare(r, 0.0);
        if (s <= 0.0) {
            if (ctx->opt.debug == kDebugProblem) {
                if (what == nullptr) logPrintf(ctx, "ERROR: non-positive slack! %e <resetSlacks>\n", s);
                else logPrintf(ctx, "ERROR: non-positive slack! x[%d]=%e <resetSlacks>\n", pos, s);
            }
            return;
        }
        phi -= mu * std::log(s);
    }

    // Merit rule of a row that is not enforced: pos the slack's primal
    // index, k its slackStepFraction index, S the target activity, upper
    // whether the slack measures the distance to an upper bound and a the
    // row value before the slack. comparesMerits is tryMerit || allowEnlarge:
    // without either, a slack below its activity is only raised to it, and
    // the loop neither reads the step fraction nor tests the two flags.
    // The logarithms a merit comparison takes serve the move that follows
    // it: the same logarithms of the same values, each taken once.
    template <bool comparesMerits>
    [[gnu::always_inline]] void byMerit(int32_t pos, int32_t k, int32_t r, double S, double a, bool upper) {
        double& s = x[pos];
        if (s < S) {
            moveTo(s, r, S, logOf(s), std::log(S));
            return;
        }
        if (!comparesMerits) return;
        bool logTaken = false;
        double logSlack = 0.0;
        if (tryMerit && s > S && S >= std::max(kSlackFloor, (1.0 - tau) * xCur[pos]) && frac[k] >= 1.0) {
            const double M = norm();
            const double rest = std::sqrt(std::max(M * M - sq[r], 0.0));
            logSlack = logOf(s);
            logTaken = true;
            const double logTarget = std::log(S);
            if (nu * M - mu * logSlack >= -mu * logTarget + nu * rest) {
                moveTo(s, r, S, logSlack, logTarget);
                return;
            }
        }
        const double fraction = frac[k];
        if (!(allowEnlarge && s > S && fraction < 0.01)) return;
        const double M = norm();
        if (!logTaken) logSlack = logOf(s);
        const Enlarged larger = enlargedSlack(logSlack, s, S, a, upper, fraction, M, M * M - sq[r], mu, nu);
        if (!larger.found) return;
        phi += mu * logSlack - mu * larger.logFound;
        s = larger.slack;
        c[r] = larger.residual;
        setRowSquare(r, larger.residual * larger.residual);
    }
};

}  // namespace

bool resetComparesMerits(const QX_context* ctx, int32_t tryMerit) {
    const QxBarrierFields& b = ctx->bar;
    return !enforcedReset(b) && (tryMerit != 0 || enlargeAllowed(b));
}

void resetSlacks(QX_context* ctx, double* x, double* phi, double* c, double mu, int32_t tryMerit) {
    QxBarrierFields& b = ctx->bar;
    if (b.form.nSlacks + b.cone.coneDim == 0) return;
    const double big = ctx->opt.bndrange;
    const bool enforced = enforcedReset(b);
    Reset R{ctx, x, *phi, c, mu, b.ls.penaltyParam, b.muRule.tau, tryMerit != 0, enlargeAllowed(b),
            b.ls.cTrialSqNorm, b.ls.cTrialSq, b.it.x, b.direct.slackStepFraction};

    // Inequality rows. Free rows (both bounds infinite) have no activity to
    // move to and are left alone.
    for (int32_t k = 0; k < b.form.nIneq; ++k) {
        const int32_t r = b.form.nEq + k, pos = b.form.nVars + k;
        const double a = b.it.cNoSlack[r];
        const bool lo = b.form.rowLo[r] > -big, up = b.form.rowUp[r] < big;
        if (!lo && !up) continue;
        const double S = lo ? a : -a;
        if (enforced) R.exact(pos, r, S, nullptr);
        else if (R.tryMerit || R.allowEnlarge) R.byMerit<true>(pos, k, r, S, a, !lo);
        else R.byMerit<false>(pos, k, r, S, a, !lo);
    }

    // Cone blocks: a block whose values lie strictly inside the cone and
    // farther from its boundary than the block of x replaces it.
    for (int32_t q = 0; q < b.cone.coneCount && b.cone.coneStart != nullptr; ++q) {
        const int32_t first = b.cone.coneStart[q], size = b.cone.coneStart[q + 1] - first;
        const int32_t r0 = coneRowStart(b) + first, p0 = conePrimalStart(b) + first;
        double rho = 0.0, tail = 0.0;
        for (int32_t j = 1; j < size; ++j) {
            rho += b.it.cNoSlack[r0 + j] * b.it.cNoSlack[r0 + j];
            tail += x[p0 + j] * x[p0 + j];
        }
        rho = std::sqrt(rho);
        const double head = b.it.cNoSlack[r0];
        if (!(rho < head)) continue;
        const double U = head * head - rho * rho, D = x[p0] * x[p0] - tail;
        if (!(U > D)) continue;
        if (D > 0.0) R.phi += 0.5 * mu * std::log(D);
        R.phi -= 0.5 * mu * std::log(U);
        double blockSq = 0.0;
        for (int32_t j = 0; j < size; ++j) {
            x[p0 + j] = b.it.cNoSlack[r0 + j];
            blockSq += c[r0 + j] * c[r0 + j];
            c[r0 + j] = 0.0;
            b.ls.cTrialSq[r0 + j] = 0.0;
        }
        R.sqNorm -= blockSq;
    }

    // Bound rows of the problem (and auxiliary) variables, then those of the
    // elastic variables, which are always reset exactly. The bound rows of
    // relaxation variables and norm auxiliaries are not touched.
    const int32_t firstRow = b.form.nCons + b.form.nFixed;
    const int32_t firstSlack = b.form.nVars + b.form.nIneq + b.cone.coneDim;
    const int32_t nPlain = b.form.nBounds - 2 * b.form.nRelaxEq - b.form.nElastic - b.cone.nNormQuad;
    const int32_t nWithElastic = nPlain + b.form.nElastic;
    const int32_t* boundVarIdx = b.form.boundVarIdx;
    const int32_t* boundSign = b.form.boundSign;
    const double* boundVal = b.form.boundVal;
    const int32_t* honor = b.form.varHonorBnds;
    double* cNoSlack = b.it.cNoSlack;
    const int32_t nSolver = ctx->pre.numVarsSolver, nIneq = b.form.nIneq;
    const auto boundRow = [&](int32_t k, int32_t v, bool exact, auto comparesMerits) __attribute__((always_inline)) {
        const int32_t r = firstRow + k, pos = firstSlack + k;
        const bool lowerBound = boundSign[k] == 1;
        if (exact) {
            const double e = x[v] - boundVal[k];
            cNoSlack[r] = e;
            R.exact(pos, r, lowerBound ? e : -e, "bound");
        } else {
            const double a = cNoSlack[r];
            R.byMerit<decltype(comparesMerits)::value>(pos, nIneq + k, r, lowerBound ? a : -a, a, !lowerBound);
        }
    };
    // In row order: an enforced reset takes every row exactly; otherwise the
    // plain rows of variables with honoured bounds, and the elastic rows.
    // Without a variable whose bounds are honoured no plain row is exact, and
    // the rows need not look up their variables.
    int32_t k = 0;
    const auto plainRows = [&](auto comparesMerits) __attribute__((always_inline)) {
        if (std::find(honor, honor + nSolver, 1) == honor + nSolver) {
            for (; k < nPlain; ++k) boundRow(k, -1, false, comparesMerits);
            return;
        }
        for (; k < nPlain; ++k) {
            const int32_t v = boundVarIdx[k];
            boundRow(k, v, v < nSolver && honor[v] == 1, comparesMerits);
        }
    };
    if (!enforced) {
        if (R.tryMerit || R.allowEnlarge) plainRows(std::true_type{});
        else plainRows(std::false_type{});
    }
    for (; k < nWithElastic; ++k) boundRow(k, boundVarIdx[k], true, std::false_type{});
    *phi = R.phi;
    b.ls.cTrialSqNorm = R.sqNorm;
}

}  // namespace quarix
