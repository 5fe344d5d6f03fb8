// LP2: multiplier estimates at the final point from a second LP on the
// engine's second handle. With lambda one per LP row, z one per variable
// (on its active side sigma = +1 lower, -1 upper) and slacks s+, s-:
//
//   min  sum_G max(0, r_i) lambda_i + sum_j dist_j z_j + sum_j (s+_j + s-_j)
//   s.t. sum_i J_ij lambda_i + sigma_j z_j + s+_j - s-_j = g_j   (each j)
//
// so that the multipliers of rows and bounds far from active are driven to
// zero while the stationarity error sits in the slacks.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "activeset/as_lp_libs.h"
#include "activeset/as_penalty_lp.h"
#include "context/context.h"
#include "context/fatal.h"
#include "context/reports.h"
#include "context/solve_status.h"
#include "context/timers.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Estimates multipliers by building one LP from the gradient, Jacobian, residuals and bounds of
// the current work state, solving it with Clp, CPLEX or Xpress, and reading the multipliers from
// the primal solution. The LP data live for a single call, while the solver handles stay in
// ctx->as.lp between calls. buildLp2 also writes w.boundFlag, which slqpSolveMultiplierLP needs
// after the solve to interpret the bound multipliers, so the two must run in that order. A solver
// that stops short of optimality is only reported in the debug log, and its values are still used.
constexpr double kCleanTol = 5e-16;
constexpr double kLp2Tol = 1e-10;
constexpr double kLp2CplexTol = 1e-9;
constexpr double kCplexInfinity = 1e20;
enum : int { kCpxDataCheck = 1056, kCpxLpMethod = 1062, kCpxItLimit = 1020, kCpxFeasTol = 1016, kCpxOptTol = 1014 };
enum : int { kCpxOptimal = 1, kCpxDualMethod = 2 };
enum : int { kXprsOutputLog = 8035, kXprsDefaultAlg = 8023, kXprsLpIterLimit = 8007, kXprsFeasTol = 7003,
             kXprsOptTol = 7006, kXprsLpStatus = 1010, kXprsLpOptimal = 1 };

// LP2 in column order: n equality rows, rows + 3n columns.
struct Lp2 {
    // Columns are ordered lambda, z, s+, s-. With 2 Jacobian rows and 3 variables there are 11:
    // lambda at 0-1, z at 2-4, s+ at 5-7 and s- at 8-10.
    int32_t rows = 0, cols = 0;
    std::vector<double> obj, lo, up, values, rhs, x;
    // Holds cols + 1 offsets into index and values; each solver routine copies them to the integer
    // width its interface takes.
    std::vector<int64_t> starts;
    std::vector<int32_t> counts, index;
};

bool debugOutput(const QX_context* ctx) { return ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0; }

FILE* lpDebugFile(QX_context* ctx) {
    QxActiveSetDebugLogs* logs = ctx->as.activeSetDebugLogs;
    return logs == nullptr ? nullptr : logs->files[kDebugLpFile];
}

void reportStatus(QX_context* ctx, int status) {
    if (!debugOutput(ctx)) return;
    if (FILE* f = lpDebugFile(ctx)) std::fprintf(f, "Error in LP2 solve: status=%d\n", status);
}

// Chooses each variable's side (recorded in the bound-side array) and lays
// out the LP.
void buildLp2(QX_context* ctx, double inf, Lp2* lp) {
    QxAsWorkState& w = ctx->as.work;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = w.n, mR = w.nRows;
    // A bound at or beyond this magnitude counts as absent.
    const double range = ctx->opt.bndrange;
    lp->rows = n;
    lp->cols = mR + 3 * n;
    lp->obj.assign(lp->cols, 0.0);
    lp->lo.assign(lp->cols, 0.0);
    lp->up.assign(lp->cols, inf);
    lp->rhs.assign(w.g, w.g + n);
    std::vector<std::vector<std::pair<int32_t, double>>> col(static_cast<size_t>(lp->cols));
    // The Jacobian triplets are 1-based and need no particular order. The LP uses the transpose: a
    // Jacobian row becomes a column here, and a variable becomes an equality row.
    for (int64_t e = 0; e < w.nnzJ; ++e) col[w.jRows[e] - 1].push_back({w.jVars[e] - 1, w.jValues[e]});
    for (int32_t i = 0; i < mR; ++i) {
        // An equality multiplier may take either sign at no cost. An inequality multiplier stays
        // nonnegative and costs its residual: r = 3 costs 3 per unit, a violated row with r = -0.5
        // costs nothing.
        if (i < w.nEq) lp->lo[i] = -inf;
        else lp->obj[i] = std::max(0.0, w.r[i]);
    }
    for (int32_t j = 0; j < n; ++j) {
        const double x = w.x[j], xl = pre.xLoBndsSolver[j], xu = pre.xUpBndsSolver[j];
        const bool hasLo = xl > -range, hasUp = xu < range;
        int32_t side = 0;
        // Side -2 leaves z free in sign and without cost, like the multiplier of an equality row.
        if (pre.solverVarBndType[j] == 4) side = -2;
        else if (hasLo && hasUp) side = x - xl <= xu - x ? -1 : 1;
        else if (hasLo) side = -1;
        else if (hasUp) side = 1;
        // The flag is -1 for lower and 1 for upper, the opposite sign of the matrix coefficient
        // set below.
        w.boundFlag[j] = side;
        const int32_t z = mR + j;
        if (side == -2) {
            lp->lo[z] = -inf;
        } else if (side == 0) {
            // Both bounds are then zero, which pins z. The column is kept, though empty, so that z
            // of variable j stays at mR + j.
            lp->up[z] = 0.0;
        } else {
            lp->obj[z] = side < 0 ? std::max(0.0, x - xl) : std::max(0.0, xu - x);
        }
        if (side != 0) col[z].push_back({j, side < 0 ? 1.0 : -1.0});
        col[mR + n + j].push_back({j, 1.0});
        col[mR + 2 * n + j].push_back({j, -1.0});
        // The slacks make the LP feasible for any finite gradient: with lambda and z at zero, s+
        // and s- absorb its positive and negative parts. As free columns cost nothing and the
        // others are nonnegative with nonnegative cost, the objective cannot fall below zero.
        lp->obj[mR + n + j] = lp->obj[mR + 2 * n + j] = 1.0;
    }
    lp->starts.assign(lp->cols + 1, 0);
    lp->counts.assign(lp->cols, 0);
    for (int32_t c = 0; c < lp->cols; ++c) {
        lp->counts[c] = static_cast<int32_t>(col[c].size());
        lp->starts[c + 1] = lp->starts[c] + lp->counts[c];
        for (const auto& e : col[c]) {
            lp->index.push_back(e.first);
            lp->values.push_back(e.second);
        }
    }
    // Zeros stand as the solution when a solver routine returns early, so the multipliers then
    // come out as zero.
    lp->x.assign(lp->cols, 0.0);
}

int32_t lp2IterationLimit(const QX_context* ctx, const Lp2& lp) {
    if (ctx->opt.simplex_maxit > 0) return ctx->opt.simplex_maxit;
    // Without a user limit it grows with the LP: 50 rows and 170 columns allow 340 iterations, and
    // small problems get at least 100.
    return std::max(100, 2 * std::max(lp.rows, lp.cols));
}

double clean(double v) { return std::fabs(v) < kCleanTol ? 0.0 : v; }

void solveClp(QX_context* ctx, Lp2* lp) {
    QxActiveSetLp& s = ctx->as.lp;
    // Created on first use and kept for later calls; loading a problem replaces the previous one.
    if (s.clpLp2 == nullptr) s.clpLp2 = Clp_newModel();
    if (s.clpLp2 == nullptr) reportOutOfMemory(ctx);
    Clp_Simplex* h = s.clpLp2;
    std::vector<int32_t> starts(lp->starts.begin(), lp->starts.end());
    std::vector<double> obj(lp->obj), values(lp->values);
    // Only the costs and matrix entries are cleaned, in local copies; bounds and right-hand sides
    // go in unchanged.
    for (double& v : obj) v = clean(v);
    for (double& v : values) v = clean(v);
    Clp_setLogLevel(h, -1);
    // The right-hand side is passed as both row lower and row upper bound, which makes every row
    // an equality.
    if (Clp_loadProblem(h, lp->cols, lp->rows, starts.data(), lp->index.data(), values.data(), lp->lo.data(),
                        lp->up.data(), obj.data(), lp->rhs.data(), lp->rhs.data()) != 0)
        reportOutOfMemory(ctx);
    Clp_setMaximumIterations(h, lp2IterationLimit(ctx, *lp));
    Clp_setPrimalTolerance(h, kLp2Tol);
    Clp_setDualTolerance(h, kLp2Tol);
    const double used = ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, QX_CPU_SOLVE) : 0.0;
    // The smaller time limit less the CPU time already used. The floor keeps the limit positive
    // when the budget is spent: 60 less 59.995 gives 0.01, not 0.005.
    Clp_setMaximumSeconds(h, std::max(0.01, std::min(ctx->opt.maxtime_real, ctx->opt.maxtimecpu) - used));
    const int rc = ctx->opt.act_lpalg == kLpalgPrimal ? Clp_initialPrimalSolve(h) : Clp_initialDualSolve(h);
    if (rc == kClpOutOfMemory) {
        if (ctx->opt.outlev > 0) logPrintf(ctx, "Not enough memory (LP solver).\n");
        ctx->solveStatus = kSolveEnded;
        throwFatal(ctx, QX_RC_OUT_OF_MEMORY);
    }
    // The model is discarded after an exception and an empty one takes its place. From here h
    // points to the deleted model, so the function must return without touching it.
    if (rc == kClpException) {
        Clp_deleteModel(s.clpLp2);
        s.clpLp2 = Clp_newModel();
        if (s.clpLp2 == nullptr) reportOutOfMemory(ctx);
        s.needsReload = 1;
        std::fill(lp->x.begin(), lp->x.end(), 0.0);
        if (debugOutput(ctx)) {
            if (FILE* f = lpDebugFile(ctx)) std::fputs("ERROR: Exception in LP2 solve.\n", f);
        }
        return;
    }
    if (Clp_status(h) != 0) reportStatus(ctx, Clp_status(h));
    std::copy(Clp_primalColumnSolution(h), Clp_primalColumnSolution(h) + lp->cols, lp->x.begin());
}

void solveCplex(QX_context* ctx, Lp2* lp) {
    QxActiveSetLp& s = ctx->as.lp;
    // Unlike the Clp model, these handles are not created here; they must already exist when this
    // routine is called.
    if (s.cplex == nullptr || s.cplexLp2 == nullptr) {
        if (ctx->opt.outlev > 0) std::fputs("Failed to create CPLEX model2.\n", stderr);
        return;
    }
    const QxCplexApiTable& f = s.cplex->fn;
    void* e = s.cplexEnv2;
    lpLibCheck(ctx, f.setintparam(e, kCpxDataCheck, 1), "Failure to turn on/off data checking, error %d.\n");
    // The dual simplex is used whatever act_lpalg says; only the Clp routine reads that option.
    lpLibCheck(ctx, f.setintparam(e, kCpxLpMethod, kCpxDualMethod), "Failure to set LP algorithm %d.\n");
    lpLibCheck(ctx, f.setintparam(e, kCpxItLimit, lp2IterationLimit(ctx, *lp)),
               "Failure to set simplex iteration limit: %d.\n");
    lpLibCheck(ctx, f.setdblparam(e, kCpxFeasTol, kLp2CplexTol), "Failure to set feasibility tolerance: %d.\n");
    lpLibCheck(ctx, f.setdblparam(e, kCpxOptTol, kLp2CplexTol), "Failure to set optimality tolerance:  %d.\n");
    // All rows are equalities. At least one element is allocated so that data() is usable even
    // with no rows.
    std::vector<char> sense(static_cast<size_t>(std::max(1, lp->rows)), 'E');
    std::vector<long long> starts(lp->starts.begin(), lp->starts.end());
    std::vector<double> ranges(static_cast<size_t>(std::max(1, lp->rows)), 0.0);
    // The literal 1 after the row count asks for minimisation. The ranges stay zero, as they
    // matter only for range rows.
    lpLibCheck(ctx, f.copylp(e, s.cplexLp2, lp->cols, lp->rows, 1, lp->obj.data(), lp->rhs.data(), sense.data(),
                             starts.data(), lp->counts.data(), lp->index.data(), lp->values.data(), lp->lo.data(),
                             lp->up.data(), ranges.data()),
               "Failed to copy problem. %d\n");
    lpLibCheckPlain(ctx, f.lpopt(e, s.cplexLp2), "Failed to optimize LP.\n");
    lpLibCheckPlain(ctx, f.getx(e, s.cplexLp2, lp->x.data(), 0, lp->cols - 1), "Failed to obtain solution.\n");
    const int status = f.getstat(e, s.cplexLp2);
    if (status != kCpxOptimal) reportStatus(ctx, status);
}

void solveXpress(QX_context* ctx, Lp2* lp) {
    QxActiveSetLp& s = ctx->as.lp;
    if (s.xpress == nullptr || s.xprsProb2 == nullptr) {
        if (ctx->opt.outlev > 0) std::fputs("Failed to create XPRESS model2.\n", stderr);
        return;
    }
    const QxXpressApiTable& f = s.xpress->fn;
    void* p = s.xprsProb2;
    lpLibCheck(ctx, f.setcheckedmode(0), "Failure to turn off data checking, error %d.\n");
    lpLibCheck(ctx, f.setintcontrol64(p, kXprsOutputLog, 0), "Failure to turn on screen indicator, error %d.\n");
    lpLibCheck(ctx, f.setintcontrol64(p, kXprsDefaultAlg, 2), "Failed to setLP algorithm (status = %d).\n");
    lpLibCheck(ctx, f.setintcontrol64(p, kXprsLpIterLimit, lp2IterationLimit(ctx, *lp)),
               "Failure to set simplex iteration limit: %d.\n");
    lpLibCheck(ctx, f.setdblcontrol(p, kXprsFeasTol, kLp2Tol), "Failure to set feasibility tolerance: %d.\n");
    lpLibCheck(ctx, f.setdblcontrol(p, kXprsOptTol, kLp2Tol), "Failure to set optimality tolerance:  %d.\n");
    std::vector<char> sense(static_cast<size_t>(std::max(1, lp->rows)), 'E');
    std::vector<long long> starts(lp->starts.begin(), lp->starts.end());
    lpLibCheck(ctx, f.loadlp64(p, "lp2", lp->cols, lp->rows, sense.data(), lp->rhs.data(), nullptr, lp->obj.data(),
                               starts.data(), lp->counts.data(), lp->index.data(), lp->values.data(), lp->lo.data(),
                               lp->up.data()),
               "Failed to copy problem. %d\n");
    lpLibCheckPlain(ctx, f.lpoptimize(p, ""), "Failed to optimize LP.\n");
    long long status = 0;
    f.getintattrib64(p, kXprsLpStatus, &status);
    // The solution call fills four arrays, but only the primal values are used; the other three
    // are scratch.
    std::vector<double> slack(static_cast<size_t>(std::max(1, lp->rows))), duals(slack.size()), dj(lp->x.size());
    lpLibCheckPlain(ctx, f.getlpsol(p, lp->x.data(), slack.data(), duals.data(), dj.data()),
                    "Failed to obtain solution.\n");
    if (status != kXprsLpOptimal) reportStatus(ctx, static_cast<int>(status));
}

}  // namespace

int slqpSolveMultiplierLP(QX_context* ctx, double* multipliers) {
    QxAsWorkState& w = ctx->as.work;
    const int32_t n = w.n, mR = w.nRows;
    // Must agree with the switch below, because the choice also sets the value for infinity:
    // DBL_MAX for Clp, 1e20 for CPLEX and Xpress. A value that names neither of those two falls to
    // Clp in both places.
    const bool clp = ctx->opt.act_lpsolver != kLpsolverCplex && ctx->opt.act_lpsolver != kLpsolverXpress;
    Lp2 lp;
    buildLp2(ctx, clp ? DBL_MAX : kCplexInfinity, &lp);
    switch (ctx->opt.act_lpsolver) {
        case kLpsolverCplex: solveCplex(ctx, &lp); break;
        case kLpsolverXpress: solveXpress(ctx, &lp); break;
        default: solveClp(ctx, &lp); break;
    }
    const double opttol = ctx->opt.opttol;
    const bool debug = ctx->opt.debug == kDebugProblem;
    for (int32_t i = 0; i < mR; ++i) {
        multipliers[i] = lp.x[i];
        // The LP bounds these at zero, so a negative value comes from solver tolerance or an
        // unfinished solve. With opttol 1e-6, -1e-4 becomes 0 while -1e-9 is kept. Equality
        // multipliers keep their sign.
        if (i >= w.nEq && multipliers[i] < -opttol) {
            if (debug) logPrintf(ctx, "Negative lambda constraint!, lambdaCon[%d]=%e\n", i, multipliers[i]);
            multipliers[i] = 0.0;
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        double z = w.boundFlag[j] == 0 ? 0.0 : lp.x[mR + j];
        // Side -2 is exempt because its multiplier may rightly be negative.
        if (z < -opttol && w.boundFlag[j] != -2) {
            if (debug) logPrintf(ctx, "Negative lambda bound!, lambdaBound[%d]=%e\n", j, z);
            z = 0.0;
        }
        // Bound multipliers follow the mR row multipliers, so the array needs mR + n entries. An
        // upper bound's multiplier is also stored as nonnegative up to tolerance; its side is
        // known only from w.boundFlag.
        multipliers[mR + j] = z;
    }
    return 0;
}

}  // namespace quarix
