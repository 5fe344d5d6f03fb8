// The penalty LP solved by Clp through the flat interface.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "context/context.h"
#include "context/fatal.h"
#include "context/reports.h"
#include "context/timers.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "minlp/cuts_continuous.h"
#include "minlp/minlp.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Magnitudes below this are noise of the LP build; Clp treats them as
// coefficients and may pivot on them.
constexpr double kCleanTol = 5e-16;
// The largest int32_t, the type in which the column starts are handed to Clp.
constexpr int64_t kMaxClpStart = 2147483647;

// The values are Clp's own status codes and go straight through its interface, so they must not be
// renumbered.
enum ClpBasis : int { kClpFree = 0, kClpBasic = 1, kClpAtUpper = 2, kClpAtLower = 3, kClpSuperbasic = 4,
                      kClpFixed = 5 };
enum ClpProblemStatus : int { kClpOptimal = 0, kClpPrimalInfeasible = 1, kClpDualInfeasible = 2,
                              kClpStoppedOnLimit = 3, kClpStoppedOnErrors = 4 };

// Does not return, so callers go on without checking for failure.
[[noreturn]] void lpOutOfMemory(QX_context* ctx) {
    if (ctx->opt.outlev > 0) logPrintf(ctx, "Not enough memory (LP solver).\n");
    throwFatal(ctx, -503);
}

FILE* debugFile(QX_context* ctx, int which) {
    QxActiveSetDebugLogs* logs = ctx->as.activeSetDebugLogs;
    return logs == nullptr ? nullptr : logs->files[which];
}

// The input after cleaning: tiny values are zero and every upper bound at
// least its lower bound.
struct CleanLp {
    // Clp is given raw pointers into these vectors, so they must keep their size and outlive the
    // calls that read them.
    std::vector<double> obj, values, colLo, colUp, rowLo, rowUp;
    std::vector<int32_t> starts;
};

// The comparison is strict: 4e-16 becomes 0 and 5e-16 stays. A NaN fails the comparison and passes
// through unchanged.
double cleaned(double v) { return std::fabs(v) < kCleanTol ? 0.0 : v; }

// Crossed bounds collapse onto the lower one: lower 2 with upper 1.5 becomes the fixed value 2.
// The lower bound is cleaned first because the upper one is compared with the cleaned value.
void cleanBounds(const double* lo, const double* up, int32_t count, std::vector<double>* outLo,
                 std::vector<double>* outUp) {
    outLo->resize(count);
    outUp->resize(count);
    for (int32_t i = 0; i < count; ++i) {
        (*outLo)[i] = cleaned(lo[i]);
        (*outUp)[i] = std::max((*outLo)[i], cleaned(up[i]));
    }
}

void cleanInput(QX_context* ctx, const QxLpData& lp, CleanLp* c) {
    c->obj.resize(lp.numCols);
    for (int32_t j = 0; j < lp.numCols; ++j) c->obj[j] = cleaned(lp.obj[j]);
    c->values.resize(static_cast<size_t>(lp.numElements));
    // Cleaned elements stay in place as explicit zeros, so the column starts and row indices still
    // match.
    for (int64_t k = 0; k < lp.numElements; ++k) c->values[k] = cleaned(lp.values[k]);
    cleanBounds(lp.colLower, lp.colUpper, lp.numCols, &c->colLo, &c->colUp);
    cleanBounds(lp.rowLower, lp.rowUpper, lp.numRows, &c->rowLo, &c->rowUp);
    c->starts.resize(static_cast<size_t>(lp.numCols) + 1);
    for (int32_t j = 0; j <= lp.numCols; ++j) {
        // The starts are narrowed from 64 to 32 bits below; a value that does not fit is reported
        // as lack of memory instead of wrapping.
        if (lp.colStarts[j] > kMaxClpStart || lp.colStarts[j] < 0) lpOutOfMemory(ctx);
        c->starts[j] = static_cast<int32_t>(lp.colStarts[j]);
    }
}

void setLimitsAndTolerances(QX_context* ctx, const QxLpSolveContext& env, Clp_Simplex* h, int32_t numCols) {
    Clp_setLogLevel(h, -1);
    Clp_setMaximumIterations(h, lpIterationLimit(ctx, numCols));
    const double used = ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, QX_CPU_SOLVE) : 0.0;
    // The tighter of the two time limits counts, less the CPU time already used. With limits 100
    // and 60 and 59.995 used, 0.005 would remain and the floor gives 0.01, so Clp never receives a
    // zero or negative limit.
    Clp_setMaximumSeconds(h, std::max(0.01, std::min(ctx->opt.maxtime_real, ctx->opt.maxtimecpu) - used));
    double primalTol = ctx->opt.act_lpfeastol;
    double dualTol = 1e-8;
    // A MIP subsolve takes precedence over the LP class: it tightens the primal tolerance to at
    // most 1e-10 and keeps the dual one at 1e-8.
    if (env.mipSubSolve) primalTol = std::min(primalTol, 1e-10);
    else if (env.lpClass) dualTol = 1e-7;
    Clp_setPrimalTolerance(h, primalTol);
    Clp_setDualTolerance(h, dualTol);
}

// The method's warm-start basis in Clp's codes; columns also move to the
// bound they sit at.
void applyWarmBasis(Clp_Simplex* h, const QxLpData& lp, const CleanLp& c) {
    // Starts from Clp's current solution, so columns that are basic or have another code keep
    // their value.
    std::vector<double> x(Clp_primalColumnSolution(h), Clp_primalColumnSolution(h) + lp.numCols);
    for (int32_t j = 0; j < lp.numCols; ++j) {
        switch (lp.basis[j]) {
            case kLpAtLower: Clp_setColumnStatus(h, j, kClpAtLower); x[j] = c.colLo[j]; break;
            case kLpAtUpper: Clp_setColumnStatus(h, j, kClpAtUpper); x[j] = c.colUp[j]; break;
            case kLpBasic: Clp_setColumnStatus(h, j, kClpBasic); break;
            default: break;
        }
    }
    Clp_setColSolution(h, x.data());
    for (int32_t i = 0; i < lp.numRows; ++i) {
        switch (lp.basis[lp.numCols + i]) {
            case kLpAtLower: Clp_setRowStatus(h, i, kClpAtLower); break;
            case kLpAtUpper: Clp_setRowStatus(h, i, kClpAtUpper); break;
            case kLpBasic: Clp_setRowStatus(h, i, kClpBasic); break;
            default: break;
        }
    }
}

// Rows the node's model received after its copy: appended with their bounds
// from the tail of the row arrays and their elements from the store.
void appendNewRows(QX_context* ctx, const QxLpSolveContext& env, Clp_Simplex* h, const QxLpData& lp,
                   const CleanLp& c) {
    // Clp's own row count tells what is new: with 10 rows in the model and 12 in the LP, two are
    // added, and store row 11 becomes local row 1.
    const int32_t oldRows = Clp_getNumRows(h);
    const int32_t added = lp.numRows - oldRows;
    if (added <= 0) return;
    std::vector<int32_t> starts(static_cast<size_t>(added) + 1, 0), cols;
    std::vector<double> vals;
    std::vector<std::vector<std::pair<int32_t, double>>> rows(added);
    // Entries before Clp's element count are taken as already in the model, which relies on the
    // store appending new entries at its end.
    for (int64_t k = Clp_getNumElements(h); k < env.storeNnz; ++k) {
        const int32_t r = env.storeRows[k] - oldRows;
        if (r < 0 || r >= added) {
            if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "ERROR: Bad row value in LP subproblem!\n");
            continue;
        }
        // Grouping by row first lets the store hold the new entries in any row order, while Clp
        // wants them contiguous per row.
        rows[r].push_back({env.storeCols[k], env.storeValues[k]});
    }
    for (int32_t r = 0; r < added; ++r) {
        for (const auto& e : rows[r]) {
            cols.push_back(e.first);
            vals.push_back(cleaned(e.second));
        }
        // Rows with two and three entries give the starts 0, 2, 5.
        starts[r + 1] = static_cast<int32_t>(cols.size());
    }
    Clp_addRows(h, added, c.rowLo.data() + oldRows, c.rowUp.data() + oldRows, starts.data(), cols.data(),
                vals.data());
}

// A crossover uses the basis already in the LP data. Otherwise the callback has to supply one, and
// a return value below the number of columns means a cold start.
bool wantWarmStart(QX_context* ctx, const QxLpSolveContext& env, QxLpData* lp) {
    if (env.crossover) return true;
    if (!env.lpClass || ctx->opt.strat_warm_start != 1 || env.restart || env.warmStartLP == nullptr) return false;
    return env.warmStartLP(ctx, lp, env.warmStartUser) >= lp->numCols;
}

int solveFullLoad(QX_context* ctx, const QxLpSolveContext& env, Clp_Simplex* h, bool keepFactorisation) {
    const bool primal = ctx->opt.act_lpalg == kLpalgPrimal;
    int rc;
    // The plain primal or dual call honours the option that keeps the factorisation; the initial
    // solves do not leave one behind, which the caller makes up for.
    if (ctx->opt.bar_maxcrossit > 0 && keepFactorisation)
        rc = primal ? Clp_primal(h, 0) : Clp_dual(h, 0);
    else
        rc = primal ? Clp_initialPrimalSolve(h) : Clp_initialDualSolve(h);
    if (rc != kClpOutOfMemory && rc != kClpException && env.lpClass && Clp_status(h) == kClpDualInfeasible) {
        // Dual infeasible says unbounded only when primal feasibility is known.
        rc = Clp_initialPrimalSolve(h);
        if (rc != kClpOutOfMemory && rc != kClpException && Clp_status(h) == kClpDualInfeasible)
            ctx->as.lp.lpUnbounded = 1;
    }
    // Cleared even when the solve threw; the exception recovery runs later and sets it again.
    ctx->as.lp.needsReload = 0;
    return rc;
}

int32_t mapStatus(QX_context* ctx, int clpStatus) {
    switch (clpStatus) {
        case kClpOptimal: return kLpOptimal;
        case kClpPrimalInfeasible:
            if (ctx->opt.debug == kDebugProblem) {
                if (FILE* f = debugFile(ctx, 0)) fprintf(f, "***LP subproblem is infeasible!\n");
            }
            return kLpInfeasible;
        // Not reported as unbounded here: that finding travels separately in lpUnbounded, set
        // after the primal check.
        case kClpDualInfeasible: return kLpNonOptimal;
        case kClpStoppedOnLimit: return kLpLimit;
        default: return kLpError;
    }
}

// Free columns count as basic, and fixed ones fall to the lower bound through the default case.
void readBasis(Clp_Simplex* h, QxLpData* lp) {
    for (int32_t j = 0; j < lp->numCols; ++j) {
        switch (Clp_getColumnStatus(h, j)) {
            case kClpFree: case kClpBasic: lp->basis[j] = kLpBasic; break;
            case kClpAtUpper: lp->basis[j] = kLpAtUpper; break;
            case kClpSuperbasic: lp->basis[j] = kLpSuperbasic; break;
            default: lp->basis[j] = kLpAtLower; break;
        }
    }
    // For rows only basic or nonbasic is kept, so a row at its upper bound is also stored as
    // kLpAtLower.
    for (int32_t i = 0; i < lp->numRows; ++i) {
        const int s = Clp_getRowStatus(h, i);
        lp->basis[lp->numCols + i] = (s == kClpFree || s == kClpBasic || s == kClpSuperbasic) ? kLpBasic : kLpAtLower;
    }
}

// An exception inside Clp: a fresh empty model, loaded again next time.
void recoverFromException(QX_context* ctx, QxLpData* lp) {
    Clp_deleteModel(ctx->as.lp.clpLp);
    ctx->as.lp.clpLp = Clp_newModel();
    if (ctx->as.lp.clpLp == nullptr) lpOutOfMemory(ctx);
    ctx->as.lp.needsReload = 1;
    lp->status = kLpError;
    lp->objValue = 0.0;
    lp->iterations = 0;
    // x must hold numCols + numRows + 1 entries, more than the columns a normal solve copies.
    std::fill(lp->x, lp->x + lp->numCols + lp->numRows + 1, 0.0);
    if (ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0) {
        if (FILE* f = debugFile(ctx, kDebugLpFile)) fprintf(f, "ERROR: Exception in LP solve.\n");
    }
}

}  // namespace

int32_t lpIterationLimit(const QX_context* ctx, int32_t numCols) {
    if (ctx->opt.simplex_maxit > 0) return ctx->opt.simplex_maxit;
    // Without a user limit, 50 columns give 1000 iterations and 500 give 5000. The product is
    // formed in 64 bits so that it cannot overflow before the comparison.
    return static_cast<int32_t>(std::max<int64_t>(1000, 10 * static_cast<int64_t>(numCols)));
}

// Brings the persistent Clp model up to date, by a full load or by changing just the parts the
// build mode names, then solves it and copies the result into lp. The model survives between
// calls, so an incremental solve starts from the basis Clp still holds.
void slqpSolveLpClp(QX_context* ctx, const QxLpSolveContext& env, int32_t buildMode, QxLpData* lp) {
    if (ctx->as.lp.clpLp == nullptr) {
        ctx->as.lp.clpLp = Clp_newModel();
        if (ctx->as.lp.clpLp == nullptr) lpOutOfMemory(ctx);
        ctx->as.lp.needsReload = 1;
    }
    // A new or replaced model has nothing to change, so the requested mode gives way to a full
    // load.
    if (ctx->as.lp.needsReload) buildMode = kLpBuildAll;
    CleanLp c;
    cleanInput(ctx, *lp, &c);
    if (env.lpSolveHook != nullptr) env.lpSolveHook(ctx, nullptr, nullptr, env.lpSolveUser);
    Clp_Simplex* h = ctx->as.lp.clpLp;
    setLimitsAndTolerances(ctx, env, h, lp->numCols);

    // Any mode other than the three change modes loads everything.
    const bool fullLoad = buildMode != kLpBuildObjBounds && buildMode != kLpBuildObjOnly &&
                          buildMode != kLpBuildObjRowsMatrix;
    if (fullLoad) {
        if (Clp_loadProblem(h, lp->numCols, lp->numRows, c.starts.data(), lp->rowIndex, c.values.data(),
                            c.colLo.data(), c.colUp.data(), c.obj.data(), c.rowLo.data(), c.rowUp.data()) != 0)
            lpOutOfMemory(ctx);
    } else {
        // New rows go in before the changes below, because those pass arrays and a matrix sized
        // for lp->numRows, which the model must already have.
        if (buildMode == kLpBuildObjRowsMatrix && env.nodeContext && env.rowsAddedAfterCopy)
            appendNewRows(ctx, env, h, *lp, c);
        Clp_chgObjCoefficients(h, c.obj.data());
        if (buildMode == kLpBuildObjRowsMatrix) {
            Clp_chgRowLower(h, c.rowLo.data());
            Clp_chgRowUpper(h, c.rowUp.data());
        }
        if (buildMode == kLpBuildObjBounds || buildMode == kLpBuildObjRowsMatrix) {
            Clp_chgColumnLower(h, c.colLo.data());
            Clp_chgColumnUpper(h, c.colUp.data());
        }
        if (buildMode == kLpBuildObjRowsMatrix &&
            Clp_replaceMatrix(h, lp->numCols, lp->numRows, c.starts.data(), lp->rowIndex, c.values.data()) != 0)
            lpOutOfMemory(ctx);
    }
    // Comes after the load, which resets the statuses. The test order also keeps the warm-start
    // callback from running on incremental solves.
    if (fullLoad && wantWarmStart(ctx, env, lp)) applyWarmBasis(h, *lp, c);
    const bool keepFactorisation = env.tableauRequest && env.nodeContext && env.lpClass;
    // Option 1 tells Clp to keep its factorisation after the solve, since the Gomory generator
    // reads the tableau from it.
    if (keepFactorisation) Clp_setStartFinishOptions(h, 1);

    int rc;
    if (fullLoad) rc = solveFullLoad(ctx, env, h, keepFactorisation);
    else rc = ctx->opt.act_lpalg == kLpalgPrimal ? Clp_primal(h, 0) : Clp_dual(h, 0);

    // Checked before anything is read from h, because the recovery deletes that model. The start
    // and finish option disappears with it, so the early return need not reset it.
    if (rc == kClpException) {
        recoverFromException(ctx, lp);
        return;
    }
    if (rc == kClpOutOfMemory) lpOutOfMemory(ctx);

    lp->status = mapStatus(ctx, Clp_status(h));
    if (ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0 && lp->status != kLpOptimal) {
        if (FILE* f = debugFile(ctx, kDebugLpFile)) fprintf(f, "Error in LP solve: status=%d\n", lp->status);
    }
    lp->iterations = Clp_getIterationCount(h);
    lp->objValue = Clp_objectiveValue(h);
    std::copy(Clp_primalColumnSolution(h), Clp_primalColumnSolution(h) + lp->numCols, lp->x);
    std::copy(Clp_dualRowSolution(h), Clp_dualRowSolution(h) + lp->numRows, lp->duals);
    std::copy(Clp_dualColumnSolution(h), Clp_dualColumnSolution(h) + lp->numCols, lp->redCosts);
    readBasis(h, lp);
    if (keepFactorisation) {
        // Cuts are derived just from an optimal basis with at least one row; otherwise the
        // generator is skipped and the option is still reset below.
        if (lp->status == kLpOptimal && lp->numRows >= 1) {
            // The initial solves give their factorisation back; a dual pass
            // from the optimal basis factorises it again without a pivot.
            if (fullLoad && !(ctx->opt.bar_maxcrossit > 0)) Clp_dual(h, 0);
            ctx->as.work.lpStatus = lp->status;  // the generator reads this solve's status
            cutsStoreSetResult(ctx, kMinlpCutGomory, CUTSaddGomoryLP(ctx));
        }
        // Restores the default, as the model is reused and later solves may not need the
        // factorisation kept.
        Clp_setStartFinishOptions(h, 0);
    }
}

}  // namespace quarix
