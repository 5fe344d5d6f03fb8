// The penalty LP solved by CPLEX, bound at run time.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "activeset/as_lp_libs.h"
#include "context/context.h"
#include "context/fatal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Solves a penalty LP through CPLEX functions looked up in a shared library while the program
// runs. Loading comes first: it opens a library, resolves these names into a function table and
// stores the table in the context. The solve routine then works on the environment and problem
// handles kept in that context, which must exist by then. A full build has to come before the
// partial modes, because those only patch the problem CPLEX already holds. Statuses and basis
// codes are translated into the method's own codes on the way back.
const char* const kCplexEntries[] = {
    "CPXLopenCPLEX", "CPXLcloseCPLEX", "CPXLgeterrorstring", "CPXLcreateprob", "CPXLfreeprob",
    "CPXLsetintparam", "CPXLsetdblparam", "CPXLcopylp", "CPXLchgobj", "CPXLchgcoeflist", "CPXLchgrhs",
    "CPXLchgbds", "CPXLdelsetcols", "CPXLlpopt", "CPXLsolution", "CPXLgetstat", "CPXLgetitcnt", "CPXLgetbase",
    "CPXLgetx"};

// The order is the search order, newest first: lpLoadCplex stops at the first name that opens.
const char* const kCplexLibraries[] = {
    "libcplex12100.so", "libcplex1290.so", "libcplex1280.so", "libcplex1271.so", "libcplex1270.so",
    "libcplex1263.so",  "libcplex1262.so", "libcplex1261.so", "libcplex1260.so", "libcplex125.so",
    "libcplex124.so",   "libcplex123.so",  "libcplex122.so",  "libcplex121.so",  "libcplex120.so",
    "libcplex112.so",   "libcplex111.so",  "libcplex110.so",  "libcplex102.so",  "libcplex101.so",
    "libcplex100.so",   "libcplex91.so",   "libcplex90.so",   "libcplex80.so"};

// Parameter numbers of the library.
enum CplexParam : int {
    kCpxDataCheck = 1056,
    kCpxPresolve = 1030,
    kCpxItLimit = 1020,
    kCpxFeasTol = 1016,
    kCpxOptTol = 1014,
    kCpxLpMethod = 1062
};
enum CplexMethod : int { kCpxPrimal = 1, kCpxDual = 2, kCpxBarrier = 4 };

// Explicit choices map straight across. For the remaining values the last change decides: a new
// objective leaves the old basis primal feasible, so primal simplex can continue from it, while
// changed bounds or rows leave it at best dual feasible, which suits dual simplex.
int lpMethod(int32_t lpalg, int32_t buildMode) {
    switch (lpalg) {
        case kLpalgPrimal: return kCpxPrimal;
        case kLpalgDual: return kCpxDual;
        case kLpalgBarrier: return kCpxBarrier;
        default: return buildMode == kLpBuildObjOnly ? kCpxPrimal : kCpxDual;
    }
}

// Unlisted codes split at 10: status 6 becomes kLpNonOptimal, status 12 kLpError. An unbounded
// result also raises lpUnbounded in the context, but only when the problem itself is an LP.
int32_t mapStatus(QX_context* ctx, const QxLpSolveContext& env, int stat) {
    switch (stat) {
        case 1: return kLpOptimal;
        case 3: return kLpInfeasible;
        case 2:
            if (env.lpClass) ctx->as.lp.lpUnbounded = 1;
            return kLpUnbounded;
        case 10: case 11: return kLpLimit;
        default: return stat < 10 ? kLpNonOptimal : kLpError;
    }
}

// Scratch arrays: the index list 0, 1, 2, ... and the sense and bound-type
// arrays, grown to the LP's sizes.
void prepareScratch(QX_context* ctx, const QxLpData& lp) {
    QxActiveSetLp& s = ctx->as.lp;
    const int32_t indexSize = std::max(lp.numRows, lp.numCols);
    // The arrays only grow, so a smaller LP reuses the larger allocation. At least one element is
    // requested even when the LP has no rows or columns.
    if (s.cplexIndex == nullptr || s.cplexIndexSize < indexSize) {
        freeIntArray(&s.cplexIndex);
        allocIntArray(ctx, &s.cplexIndex, std::max(1, indexSize));
        s.cplexIndexSize = indexSize;
    }
    for (int32_t i = 0; i < indexSize; ++i) s.cplexIndex[i] = i;
    if (s.cplexSense == nullptr || s.cplexScratchRows < lp.numRows) {
        freeCharArray(&s.cplexSense);
        allocCharArray(ctx, &s.cplexSense, std::max(1, lp.numRows));
        s.cplexScratchRows = lp.numRows;
    }
    // Refilled on each call, since numERows may differ while the size stays the same. With
    // numERows 2 and numRows 5 the senses are E, E, G, G, G.
    for (int32_t i = 0; i < lp.numRows; ++i) s.cplexSense[i] = i < lp.numERows ? 'E' : 'G';
    if (s.cplexBoundType == nullptr || s.cplexScratchCols < lp.numCols) {
        freeCharArray(&s.cplexBoundType);
        allocCharArray(ctx, &s.cplexBoundType, std::max(1, lp.numCols));
        s.cplexScratchCols = lp.numCols;
    }
}

}  // namespace

// Entry i of the table receives the address of names[i], so the order of the names must match the
// order of the function pointers in the table. One missing symbol closes the library and takes the
// fatal exit.
void lpBindEntries(QX_context* ctx, void* lib, const char* const* names, int count, void** table) {
    for (int i = 0; i < count; ++i) {
        // Clears any earlier error, so that the dlerror after dlsym reports on this lookup alone.
        dlerror();
        void* sym = dlsym(lib, names[i]);
        const char* err = dlerror();
        if (err != nullptr || sym == nullptr) {
            logPrintf(ctx, "%s\n", err != nullptr ? err : names[i]);
            dlclose(lib);
            throwFatal(ctx, -501);
        }
        table[i] = sym;
    }
}

void lpLoadCplex(QX_context* ctx) {
    // A non-null table means the library is already bound in this context, so repeated calls cost
    // nothing.
    if (ctx->as.lp.cplex != nullptr) return;
    void* lib = nullptr;
    const char* named = ctx->opt.cplexlibname;
    // A library named by the option is tried first; if it does not open, the built-in list is
    // still searched.
    if (named != nullptr && named[0] != '\0') lib = dlopen(named, RTLD_LAZY);
    for (const char* name : kCplexLibraries) {
        if (lib != nullptr) break;
        lib = dlopen(name, RTLD_LAZY);
    }
    if (lib == nullptr) {
        const char* err = dlerror();
        logPrintf(ctx, "\n");
        if (named != nullptr && named[0] != '\0') {
            logPrintf(ctx, "ERROR: Failed to load CPLEX library '%s' (cplexlibname), error '%s'.\n", named,
                      err != nullptr ? err : "");
        } else {
            logPrintf(ctx, "ERROR: Failed to load CPLEX library, error '%s'.\n", err != nullptr ? err : "");
            logPrintf(ctx, "       Tried libcplex12100.so, \n");
            logPrintf(ctx, "             libcplex1290.so, libcplex1280.so, libcplex1271.so, libcplex1270.so, \n");
            logPrintf(ctx, "             libcplex1263.so, libcplex1262.so, libcplex1261.so, libcplex1260.so, \n");
            logPrintf(ctx, "             libcplex125.so,  libcplex124.so,  libcplex123.so, \n");
            logPrintf(ctx, "             libcplex122.so,  libcplex121.so,  libcplex120.so,  libcplex112.so, \n");
            logPrintf(ctx, "             libcplex111.so,  libcplex110.so,  libcplex102.so,  libcplex101.so, \n");
            logPrintf(ctx, "             libcplex100.so,  libcplex91.so,   libcplex90.so,   libcplex80.so\n");
        }
        throwFatal(ctx, -501);
    }
    // Stored only once binding has succeeded, because a non-null pointer is what the early return
    // above and the release code take as proof of a usable table.
    ctx->as.lp.cplex = lpBindLibrary<QxCplexApi>(ctx, lib, kCplexEntries);
}

void slqpSolveLpCplex(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp) {
    QxActiveSetLp& s = ctx->as.lp;
    const QxCplexApiTable& f = s.cplex->fn;
    CpxEnv e = s.cplexEnv;
    CpxLp p = s.cplexLp;
    prepareScratch(ctx, *lp);
    // Parameters are set only with a full load and stay in the environment for later partial
    // updates. A tolerance or limit changed in between therefore takes effect at the next full
    // build.
    if (buildMode == kLpBuildAll) {
        lpLibCheck(ctx, f.setintparam(e, kCpxDataCheck, 0), "Failure to turn on/off data checking, error %d.\n");
        lpLibCheck(ctx, f.setintparam(e, kCpxPresolve, ctx->opt.act_lppresolve == 1 ? 1 : 0),
                   "Failure to turn off presolve, error %d.\n");
        lpLibCheck(ctx, f.setintparam(e, kCpxItLimit, lpIterationLimit(ctx, lp->numCols)),
                   "Failure to set simplex iteration limit: %d.\n");
        double feasTol = ctx->opt.act_lpfeastol;
        // Node solves ask for 1e-10, which the clamp below raises to 1e-9, so they run at the
        // tightest tolerance accepted. Outside node solves, 1e-3 would become 1e-4.
        if (env.mipSubSolve) feasTol = std::min(feasTol, 1e-10);
        // The library refuses tolerances outside [1e-9, 1e-4].
        feasTol = std::min(1e-4, std::max(1e-9, feasTol));
        lpLibCheck(ctx, f.setdblparam(e, kCpxFeasTol, feasTol), "Failure to set feasibility tolerance: %d.\n");
        lpLibCheck(ctx, f.setdblparam(e, kCpxOptTol, 1e-8), "Failure to set optimality tolerance:  %d.\n");
        // The CPXL functions take long long offsets, which may be a different type from int64_t
        // even at equal width, so the starts are copied rather than cast.
        std::vector<long long> starts(lp->colStarts, lp->colStarts + lp->numCols + 1);
        // The 1 after the sizes means minimise. The right-hand side is rowLower, which fits both
        // the equality and the >= rows.
        const int rc = f.copylp(e, p, lp->numCols, lp->numRows, 1, lp->obj, lp->rowLower, s.cplexSense,
                                starts.data(), lp->colCounts, lp->rowIndex, lp->values, lp->colLower,
                                lp->colUpper, lp->ranges);
        lpLibCheck(ctx, rc, "Failed to copy problem. %d\n");
        // The reload request is cleared only after CPLEX has accepted the problem; a failed copy
        // leaves it standing.
        if (rc == 0) s.needsReload = 0;
    } else {
        // cplexIndex holds 0, 1, 2, ..., so the same list addresses all columns here and rows or
        // step columns below.
        lpLibCheckPlain(ctx, f.chgobj(e, p, lp->numCols, s.cplexIndex, lp->obj),
                        "Failed to change problem objective.\n");
        if (buildMode == kLpBuildObjRowsMatrix) {
            lpLibCheckPlain(ctx, f.chgcoeflist(e, p, lp->numElements, lp->rowIndex, lp->colIndex, lp->values),
                            "Failed to change matrix coefficients.\n");
            lpLibCheckPlain(ctx, f.chgrhs(e, p, lp->numRows, s.cplexIndex, lp->rowLower), "Failed to change rhs.\n");
        }
        if (buildMode == kLpBuildObjBounds || buildMode == kLpBuildObjRowsMatrix) {
            // Only the first numStepCols columns change bounds; later columns keep those of the
            // last full load. One type letter is needed per index, hence the array is filled with
            // L for the lower bounds and again with U for the upper ones.
            std::fill(s.cplexBoundType, s.cplexBoundType + lp->numStepCols, 'L');
            lpLibCheckPlain(ctx, f.chgbds(e, p, lp->numStepCols, s.cplexIndex, s.cplexBoundType, lp->colLower),
                            "Failed to change lower bound.\n");
            std::fill(s.cplexBoundType, s.cplexBoundType + lp->numStepCols, 'U');
            lpLibCheckPlain(ctx, f.chgbds(e, p, lp->numStepCols, s.cplexIndex, s.cplexBoundType, lp->colUpper),
                            "Failed to change upper bound.\n");
        }
    }
    // Set before each solve, because the automatic choice depends on the build mode and the retry
    // below may have left primal simplex in the environment.
    const int method = lpMethod(ctx->opt.act_lpalg, buildMode);
    lpLibCheck(ctx, f.setintparam(e, kCpxLpMethod, method), "Failure to set LP algorithm %d.\n");
    lpLibCheck(ctx, f.lpopt(e, p), "Failed to optimize LP (status = %d).\n");
    // The extra element keeps the buffer non-empty for an LP without rows. The slacks are not
    // passed on to the caller.
    std::vector<double> slack(static_cast<size_t>(lp->numRows) + 1);
    int solStat = 0;
    lpLibCheck(ctx, f.solution(e, p, &solStat, &lp->objValue, lp->x, lp->duals, slack.data(), lp->redCosts),
               "CPLEX Failed to obtain solution: status=%d\n");
    int stat = f.getstat(e, p);
    // Left alone, status 4 would be mapped to kLpNonOptimal and the caller could not tell the two
    // cases apart.
    if (env.lpClass && stat == 4) {
        // Infeasible or unbounded: the primal simplex tells which.
        lpLibCheck(ctx, f.setintparam(e, kCpxLpMethod, kCpxPrimal), "Failure to set LP algorithm %d.\n");
        lpLibCheck(ctx, f.lpopt(e, p), "Failed to optimize LP (status = %d).\n");
        stat = f.getstat(e, p);
    }
    lp->status = mapStatus(ctx, env, stat);
    lp->iterations = static_cast<int32_t>(f.getitcnt(e, p));
    std::vector<int> cstat(std::max(1, lp->numCols)), rstat(std::max(1, lp->numRows));
    const int baseRc = f.getbase(e, p, cstat.data(), rstat.data());
    lpLibCheckPlain(ctx, baseRc, "Failed to obtain solution.\n");
    // Without a basis from CPLEX the caller's basis array stays untouched, though status,
    // iterations and solution have been handled by then.
    if (baseRc != 0) return;
    for (int32_t j = 0; j < lp->numCols; ++j) {
        // The codes cannot be copied directly: CPLEX uses 1 for basic and 3 for free nonbasic,
        // while here 1 means at upper and 3 basic.
        switch (cstat[j]) {
            case 1: lp->basis[j] = kLpBasic; break;
            case 2: lp->basis[j] = kLpAtUpper; break;
            case 3: lp->basis[j] = kLpSuperbasic; break;
            case 0: lp->basis[j] = kLpAtLower; break;
            default: break;
        }
    }
    for (int32_t i = 0; i < lp->numRows; ++i) {
        // Row entries follow the columns: with 5 columns, row 2 is stored at basis[7]. Codes other
        // than 0 and 1 leave the entry as it was.
        if (rstat[i] == 0) lp->basis[lp->numCols + i] = kLpAtLower;
        else if (rstat[i] == 1) lp->basis[lp->numCols + i] = kLpBasic;
    }
}

}  // namespace quarix
