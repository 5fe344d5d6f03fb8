// The shared parts of the drivers of sub-solves: thread resources, logs,
// child options and the reading of a finished child.
#include "driver/subsolve_team.h"

#include <new>

#include "api/api.h"
#include "api/api_internal.h"
#include "params/option_values.h"
#include "params/params.h"

namespace quarix {

// A stream already closed by closeSubsolveLog is null and is skipped, so no file is closed twice.
SubsolveTeam::~SubsolveTeam() {
    for (auto& th : threads_) {
        if (th == nullptr) continue;
        if (th->record.stream != nullptr) std::fclose(th->record.stream);
        if (th->child != nullptr) QX_free(&th->child);
    }
}

// Each SubsolveThread is allocated on its own, so the address of its record, handed to the child,
// stays valid while threads_ grows. If no child can be made, null is returned but the entry stays
// in threads_ with a null child, which the destructor accepts.
SubsolveThread* SubsolveTeam::add(QX_context* ctx, const MsSizes& sizes, double startObjective, QX_puts* puts,
                                  int creatorKind, bool keepIntegers) {
    SubsolveThread* th = nullptr;
    try {
        threads_.emplace_back(new SubsolveThread);
        th = threads_.back().get();
        th->threadNumber = static_cast<int>(threads_.size()) - 1;
        th->record.creator = ctx;
        th->x.assign(ctx->prob.x, ctx->prob.x + sizes.numVars);
        // At least one element is kept even for an empty problem; 3 variables and 2 constraints
        // give 5 multipliers.
        th->lambda.assign(static_cast<size_t>(std::max(1, ctx->prob.numVars + ctx->prob.numCons)), 0.0);
        th->values.assign(static_cast<size_t>(sizes.numValues), 0.0);
        th->objective = startObjective;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    th->child = newSubContext(ctx, puts, &th->record, &th->record, creatorKind);
    if (th->child == nullptr) return nullptr;
    copyContextForSubSolve(ctx, th->child, keepIntegers ? 1 : 0, 0);
    return th;
}

// With a single active level, a parallel region opened inside a sub-solve's own region would run
// on one thread. A higher limit already set is left alone.
void allowNestedRegions() {
    if (omp_get_max_active_levels() < 2) omp_set_max_active_levels(2);
}

// The file is opened under name, while the message shows failName. A failed open is not fatal: the
// stream stays null, subsolvePuts drops the text, and outsub is cleared atomically because
// sub-solves may read such a flag at the same time.
void openSubsolveLog(QX_context* ctx, SubsolveThread& th, int32_t* outsub, const std::string& name,
                     const char* failName) {
    th.record.stream = msOpenOutputFile(ctx, name.c_str(), ctx->opt.outappend == kOptionOn);
    if (th.record.stream == nullptr) {
        logPrintf(ctx, "*** Could not open '%s' for output.\n", failName);
        __atomic_store_n(outsub, 0, __ATOMIC_RELAXED);
    }
}

void closeSubsolveLog(SubsolveThread& th) {
    if (th.record.stream != nullptr) std::fclose(th.record.stream);
    th.record.stream = nullptr;
}

// The member pointer selects which option of the creator switches the log on, so several drivers
// can share this function. It is read on each call, so clearing it silences running children too.
// The result is 0 even when the text is dropped, and each text is flushed at once so the file
// keeps up with the solve.
int subsolvePuts(const char* text, const void* logRecord, int32_t QxOptions::*outsub) {
    const auto* rec = static_cast<const SubsolveLogRecord*>(logRecord);
    if (rec == nullptr || rec->stream == nullptr || text == nullptr) return 0;
    const QX_context* creator = rec->creator;
    if (__atomic_load_n(&(creator->opt.*outsub), __ATOMIC_RELAXED) == 0 || creator->opt.outlev == 0) return 0;
    std::fputs(text, rec->stream);
    std::fflush(rec->stream);
    return 0;
}

// Either clock reaching its limit is enough, and without timers there is no limit. Unlike the
// polls used by the evaluations, this only reads and leaves creatorStopFlag alone.
bool subsolveTimeLimitPassed(QX_context* ctx, const SubsolveLimits& limits) {
    QXL_timers* t = ctx->timers;
    if (t == nullptr) return false;
    return timerElapsedCpu(t, limits.cpuSlot) >= limits.cpuLimit ||
           timerElapsedWall(t, limits.wallSlot) >= limits.wallLimit;
}

namespace {

// min(the context's limit, the run's limit less the time spent), >= 0.
double remainingTime(double contextLimit, double runLimit, float spent) {
    // A context limit of 100, a run limit of 60 and 45.5 spent leave 14.5; with 70 spent the
    // difference is -10 and the result is 0.
    return std::max(0.0, std::min(contextLimit, runLimit - static_cast<double>(spent)));
}

}  // namespace

// The order matters: defaults first, then the parent's options, then the overrides, which a later
// copy could undo. Call it just before the child starts, since the time left is computed from the
// timers at this moment.
void prepareChildOptions(QX_context* ctx, QX_context* child, const SubsolveLimits& limits) {
    const QxOptions& o = ctx->opt;
    QXL_reset_params_to_defaults(child);
    copyOptionsToContext(ctx, child);
    QxOptions& co = child->opt;
    co.linsolver_numthreads = o.linsolver_numthreads;
    co.concurrent_evals = o.concurrent_evals;
    QXL_timers* t = ctx->timers;
    const float cpuSpent = t != nullptr ? timerElapsedCpu(t, limits.cpuSlot) : 0.0f;
    const float wallSpent = t != nullptr ? timerElapsedWall(t, limits.wallSlot) : 0.0f;
    co.maxtimecpu = remainingTime(o.maxtimecpu, limits.cpuLimit, cpuSpent);
    co.maxtime_real = remainingTime(o.maxtime_real, limits.wallLimit, wallSpent);
    // With these off, the child's entry does not start a multistart of its own, repeat the
    // derivative check or open a CSV file.
    co.ms_enable = kOptionOff;
    co.datacheck = kOptionOff;
    co.derivcheck = kDerivcheckNone;
    co.out_csvinfo = kOptionOff;
}

// Puts the child back to the parent's start, so a child used again does not begin from its last
// result. The lengths come from the parent, so the child's arrays must hold at least as many
// elements. Copying the two flags lets the child treat a missing start point as the parent would.
void restoreChildStart(QX_context* ctx, QX_context* child) {
    const QxProblemData& p = ctx->prob;
    QxProblemData& cp = child->prob;
    const int32_t n = p.numVars;
    if (p.x != nullptr && cp.x != nullptr) std::copy(p.x, p.x + n, cp.x);
    if (p.xInitGiven != nullptr && cp.xInitGiven != nullptr) std::copy(p.xInitGiven, p.xInitGiven + n, cp.xInitGiven);
    if (p.lambda != nullptr && cp.lambda != nullptr) std::copy(p.lambda, p.lambda + n + p.numCons, cp.lambda);
    child->noInitialPoint = ctx->noInitialPoint;
    child->noInitialMultipliers = ctx->noInitialMultipliers;
}

// The buffer must have been sized by add for the same kind of values that leastSquares selects
// here, residuals or constraints. With no values the errors are still read and the last call is
// skipped.
void readChildResult(SubsolveThread& th, bool leastSquares, SubsolveResult* res) {
    QX_context* child = th.child;
    QX_get_abs_feas_error(child, &res->feasAbs);
    QX_get_rel_feas_error(child, &res->feasRel);
    QX_get_abs_opt_error(child, &res->optAbs);
    QX_get_rel_opt_error(child, &res->optRel);
    if (th.values.empty()) return;
    if (leastSquares) QX_get_rsd_values_all(child, th.values.data());
    else QX_get_con_values_all(child, th.values.data());
}

// Starting from the worst objective lets a first real result replace it. The zero vectors are only
// placeholders until then.
void initDriverRunRecord(QX_context* ctx, DriverRunRecord* st) {
    const MsSizes s = msSizes(ctx);
    st->bestObjective = worstObjective(ctx);
    st->bestPoint.assign(static_cast<size_t>(s.numVars), 0.0);
    st->bestMultipliers.assign(static_cast<size_t>(std::max(1, s.numMultipliers)), 0.0);
    st->bestValues.assign(static_cast<size_t>(s.numValues), 0.0);
    st->bestObjGrad.assign(static_cast<size_t>(s.numVars), 0.0);
}

// The tests run from the most specific reason to the least. If the only solve finishes under
// kMsTerminateAny, completed is 1 and allDone is also true, yet kFirstSolve is reported. The time
// limit comes last, so it is named only when nothing else ended the run.
DriverStopRule driverStopRule(const DriverProgress& p) {
    if (p.terminate == kMsTerminateAny && p.completed >= 1) return DriverStopRule::kFirstSolve;
    if (p.terminate == kMsTerminateOptimal && p.optimalFound) return DriverStopRule::kOptimal;
    if (p.terminate == kMsTerminateFeasible && p.feasibleFound) return DriverStopRule::kFeasible;
    if (p.allDone) return DriverStopRule::kAllDone;
    if (p.timeLimitPassed) return DriverStopRule::kTimeLimit;
    return DriverStopRule::kNone;
}

// Each text brings its own leading space or comma, because the format joins it directly to
// "stopping". kNone returns before anything is printed.
void printDriverStop(QX_context* ctx, const char* who, DriverStopRule rule) {
    const char* what = "";
    switch (rule) {
        case DriverStopRule::kFirstSolve: what = " after first completed solve"; break;
        case DriverStopRule::kOptimal: what = ", found local optimal solution"; break;
        case DriverStopRule::kFeasible: what = ", found feasible solution estimate"; break;
        case DriverStopRule::kAllDone: what = ", all solves have completed"; break;
        case DriverStopRule::kTimeLimit: what = ", reached time limit"; break;
        case DriverStopRule::kNone: return;
    }
    logPrintf(ctx, "%s stopping%s.\n", who, what);
}

// A null pointer on either side or a count of zero or less leaves the target as it was, so callers
// can pass optional arrays unchecked.
void copyDriverVector(const double* from, double* to, int32_t n) {
    if (from != nullptr && to != nullptr && n > 0) std::copy(from, from + n, to);
}

}  // namespace quarix
