// The penalty LP solved by Xpress, bound at run time.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "activeset/as_lp_libs.h"
#include "context/context.h"
#include "context/fatal.h"
#include "context/timers.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Binds the Xpress entry points at run time, then loads or updates the penalty LP or QP, solves it
// and copies the answer back into the caller's record. lpLoadXpress must have filled the function
// table, and the problem handle must exist, before slqpSolveLpXpress runs, as neither is checked
// there. The build mode picks a full load or changes to the loaded problem. Failed calls are
// reported and passed over, so the mapped status tells whether the result counts. The names below
// must keep the order of QxXpressApiTable, because the pointers are copied into it by position.
const char* const kXpressEntries[] = {
    "XPRSinit", "XPRSfree", "XPRScreateprob", "XPRSdestroyprob", "XPRScopyprob", "XPRScopycontrols",
    "XPRSsetcheckedmode", "XPRSsetintcontrol64", "XPRSsetdblcontrol", "XPRSgetintattrib64", "XPRSgetdblattrib",
    "XPRSloadlp64", "XPRSloadqp64", "XPRSloadbasis", "XPRSgetbasis", "XPRSchgobj", "XPRSchgmqobj64",
    "XPRSchgbounds", "XPRSchgrhs", "XPRSchgmcoef64", "XPRSchgmcoef", "XPRSgetqobj", "XPRSdelcols",
    "XPRSlpoptimize", "XPRSgetlpsol"};

// Control and attribute numbers of the library.
enum XpressControl : int {
    kXprsOutputLog = 8035,
    kXprsPresolve = 8011,
    kXprsDefaultAlg = 8023,
    kXprsLpIterLimit = 8007,
    kXprsFeasTol = 7003,
    kXprsOptTol = 7006,
    kXprsMaxTime = 8020
};
enum XpressAttrib : int { kXprsLpStatus = 1010, kXprsSimplexIter = 1009, kXprsLpObjVal = 2001 };

// With no algorithm chosen, primal simplex follows a change of the objective alone, since the last
// basis stays primal feasible. Changed bounds or right-hand sides spoil that but not dual
// feasibility, so the other modes take dual.
const char* lpFlags(int32_t lpalg, int32_t buildMode) {
    switch (lpalg) {
        case kLpalgPrimal: return "p";
        case kLpalgDual: return "d";
        case kLpalgBarrier: return "b";
        default: return buildMode == kLpBuildObjOnly ? "p" : "d";
    }
}

// Turns the library's LP status into the engine's codes; a value not listed, 0 included, becomes
// kLpError. Unboundedness is also noted in the context when env.lpClass is set.
int32_t mapStatus(QX_context* ctx, const QxLpSolveContext& env, long long stat) {
    switch (stat) {
        case 1: return kLpOptimal;
        case 2: return kLpInfeasible;
        case 4: return kLpLimit;
        case 5:
            if (env.lpClass) ctx->as.lp.lpUnbounded = 1;
            return kLpUnbounded;
        default: return kLpError;
    }
}

// Loads all columns and rows, with the Hessian triples when SQP is on. The column starts are
// copied to long long for the 64-bit entries. The result code goes back unreported, because the
// caller needs it to decide on needsReload.
int loadWhole(QX_context* ctx, const QxLpSolveContext& env, const QxLpData& lp, const char* sense) {
    const QxXpressApiTable& f = ctx->as.lp.xpress->fn;
    std::vector<long long> starts(lp.colStarts, lp.colStarts + lp.numCols + 1);
    if (env.sqpEnabled)
        return f.loadqp64(ctx->as.lp.xprsProb, "lp", lp.numCols, lp.numRows, sense, lp.rowLower, nullptr, lp.obj,
                          starts.data(), lp.colCounts, lp.rowIndex, lp.values, lp.colLower, lp.colUpper,
                          lp.hessNnz, lp.hessRows, lp.hessCols, lp.hessValues);
    return f.loadlp64(ctx->as.lp.xprsProb, "lp", lp.numCols, lp.numRows, sense, lp.rowLower, nullptr, lp.obj,
                      starts.data(), lp.colCounts, lp.rowIndex, lp.values, lp.colLower, lp.colUpper);
}

}  // namespace

// Does nothing once a library is bound. A configured name is tried first, and libxprs.so also
// serves as the fallback when that name fails to open.
void lpLoadXpress(QX_context* ctx) {
    if (ctx->as.lp.xpress != nullptr) return;
    void* lib = nullptr;
    const char* named = ctx->opt.xpresslibname;
    const bool haveName = named != nullptr && named[0] != '\0';
    if (haveName) lib = dlopen(named, RTLD_LAZY);
    if (lib == nullptr) lib = dlopen("libxprs.so", RTLD_LAZY);
    if (lib == nullptr) {
        const char* err = dlerror();
        logPrintf(ctx, "\n");
        if (haveName) {
            logPrintf(ctx, "ERROR: Failed to load XPRESS library '%s' (xpresslibname), error '%s'.\n", named,
                      err != nullptr ? err : "");
        } else {
            logPrintf(ctx, "ERROR: Failed to load XPRESS library, error '%s'.\n", err != nullptr ? err : "");
            logPrintf(ctx, "       Tried libxprs.so\n");
        }
        throwFatal(ctx, -501);
    }
    // A missing entry takes the fatal exit inside the call, so the pointer is set only with a
    // fully bound table.
    ctx->as.lp.xpress = lpBindLibrary<QxXpressApi>(ctx, lib, kXpressEntries);
}

void slqpSolveLpXpress(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp) {
    QxActiveSetLp& s = ctx->as.lp;
    const QxXpressApiTable& f = s.xpress->fn;
    XprsProb p = s.xprsProb;
    std::vector<char> sense(std::max(1, lp->numRows));
    // Equality rows come first: with 3 rows and numERows 1 the senses are E, G, G. Each row has
    // rowLower as its right-hand side.
    for (int32_t i = 0; i < lp->numRows; ++i) sense[i] = i < lp->numERows ? 'E' : 'G';
    if (buildMode == kLpBuildAll) {
        lpLibCheck(ctx, f.setcheckedmode(0), "Failure to turn off data checking, error %d.\n");
        lpLibCheck(ctx, f.setintcontrol64(p, kXprsOutputLog, 0), "Failure to turn on screen indicator, error %d.\n");
        lpLibCheck(ctx, f.setintcontrol64(p, kXprsPresolve, ctx->opt.act_lppresolve == 1 ? 1 : 0),
                   "Failure to turn off presolve, error %d.\n");
        lpLibCheck(ctx, f.setintcontrol64(p, kXprsDefaultAlg, 2), "Failed to setLP algorithm (status = %d).\n");
        lpLibCheck(ctx, f.setintcontrol64(p, kXprsLpIterLimit, lpIterationLimit(ctx, lp->numCols)),
                   "Failure to set simplex iteration limit: %d.\n");
        double feasTol = ctx->opt.act_lpfeastol;
        // Subproblems of a mixed-integer solve get at most 1e-10: 1e-6 is tightened to it, while
        // 1e-12 stays.
        if (env.mipSubSolve) feasTol = std::min(feasTol, 1e-10);
        lpLibCheck(ctx, f.setdblcontrol(p, kXprsFeasTol, feasTol), "Failure to set feasibility tolerance: %d.\n");
        lpLibCheck(ctx, f.setdblcontrol(p, kXprsOptTol, 1e-8), "Failure to set optimality tolerance:  %d.\n");
        const int rc = loadWhole(ctx, env, *lp, sense.data());
        lpLibCheck(ctx, rc, "Failed to copy problem. %d\n");
        // Cleared only after a successful load, so a failed one leaves the flag as it was.
        if (rc == 0) s.needsReload = 0;
    } else if (env.sqpEnabled) {
        // The last full load may have carried a Hessian; loading the plain LP replaces it, so this
        // solve has no quadratic term.
        std::vector<long long> starts(lp->colStarts, lp->colStarts + lp->numCols + 1);
        lpLibCheck(ctx, f.loadlp64(p, "lp", lp->numCols, lp->numRows, sense.data(), lp->rowLower, nullptr, lp->obj,
                   starts.data(), lp->colCounts, lp->rowIndex, lp->values, lp->colLower, lp->colUpper),
                   "Failed to load LP problem. %d\n");
    } else {
        // One identity list 0, 1, 2, ... serves columns and rows alike, hence the larger of the
        // two sizes.
        std::vector<int> index(std::max(1, std::max(lp->numRows, lp->numCols)));
        for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<int>(i);
        lpLibCheckPlain(ctx, f.chgobj(p, lp->numCols, index.data(), lp->obj), "Failed to change problem objective.\n");
        if (buildMode == kLpBuildObjRowsMatrix) {
            const int count = static_cast<int>(lp->numElements);
            lpLibCheckPlain(ctx, f.chgmcoef(p, count, lp->rowIndex, lp->colIndex, lp->values),
                            "Failed to change matrix coefficients.\n");
            lpLibCheckPlain(ctx, f.chgrhs(p, lp->numRows, index.data(), lp->rowLower), "Failed to change rhs.\n");
        }
        if (buildMode == kLpBuildObjBounds || buildMode == kLpBuildObjRowsMatrix) {
            // Only the first numStepCols columns get new bounds; the rest keep those of the last
            // load.
            std::vector<char> types(std::max(1, lp->numStepCols), 'L');
            lpLibCheckPlain(ctx, f.chgbounds(p, lp->numStepCols, index.data(), types.data(), lp->colLower),
                            "Failed to change lower bound.\n");
            std::fill(types.begin(), types.end(), 'U');
            lpLibCheckPlain(ctx, f.chgbounds(p, lp->numStepCols, index.data(), types.data(), lp->colUpper),
                            "Failed to change upper bound.\n");
        }
    }
    // A negative limit: stop at it even without an integer solution.
    const double wall = ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_SOLVE) : 0.0;
    // With a limit of 10 s and 3.2 s used, floor(7.3) gives -7. Once the time is used up the value
    // stays at -1, so it never reaches zero or turns positive.
    const long long maxTime = -std::max(1LL, static_cast<long long>(std::floor(0.5 + ctx->opt.maxtime_real - wall)));
    lpLibCheck(ctx, f.setintcontrol64(p, kXprsMaxTime, maxTime), "Failure to set max time limit, error %d.\n");
    lpLibCheck(ctx, f.lpoptimize(p, lpFlags(ctx->opt.act_lpalg, buildMode)), "Failed to optimize LP (status = %d).\n");

    // Starts at 0 so that a status query that writes nothing ends as kLpError.
    long long stat = 0;
    lpLibCheckPlain(ctx, f.getintattrib64(p, kXprsLpStatus, &stat), "Failed to obtain LP solution status.\n");
    if (ctx->opt.debug == kDebugProblem && stat != 1)
        logPrintf(ctx, "XPRS LP/QP solution status = %d\n", static_cast<int>(stat));
    lpLibCheckPlain(ctx, f.getdblattrib(p, kXprsLpObjVal, &lp->objValue), "Failed to obtain LP objective.\n");
    // The slacks are not used afterwards; the extra element keeps the buffer non-empty without
    // rows.
    std::vector<double> slack(static_cast<size_t>(lp->numRows) + 1);
    lpLibCheck(ctx, f.getlpsol(p, lp->x, slack.data(), lp->duals, lp->redCosts),
               "Failed to obtain solution. (status=%d)\n");
    lp->status = mapStatus(ctx, env, stat);
    long long iters = 0;
    lpLibCheckPlain(ctx, f.getintattrib64(p, kXprsSimplexIter, &iters), "Failed to obtain LP iteration count.\n");
    lp->iterations = static_cast<int32_t>(iters);
    std::vector<int> rstat(std::max(1, lp->numRows)), cstat(std::max(1, lp->numCols));
    // On failure lp->basis keeps its earlier content, while status, solution and iteration count
    // are already stored.
    const int rc = f.getbasis(p, rstat.data(), cstat.data());
    if (rc != 0) {
        lpLibCheck(ctx, rc, "Failed to obtain basis: status=%d\n");
        return;
    }
    // Indexed by the library's column status 0 to 3; a column with another value keeps its old
    // entry.
    static const int32_t kColMap[4] = {kLpAtLower, kLpBasic, kLpAtUpper, kLpSuperbasic};
    for (int32_t j = 0; j < lp->numCols; ++j)
        if (cstat[j] >= 0 && cstat[j] <= 3) lp->basis[j] = kColMap[cstat[j]];
    // Row entries follow the columns: with 5 columns, row 2 lands in basis[7]. Statuses 1 and 3
    // count as basic, the others as at lower.
    for (int32_t i = 0; i < lp->numRows; ++i)
        lp->basis[lp->numCols + i] = (rstat[i] == 1 || rstat[i] == 3) ? kLpBasic : kLpAtLower;
}

}  // namespace quarix
