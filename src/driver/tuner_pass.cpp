// One combination of the tuner and the judgement of its result: the
// child's options, its log, its starting data, the solve, the sums, the
// rows, the best result, the value statistics and the stop rule.
#include <cfloat>
#include <string>

#include "context/context.h"
#include "context/solve_status.h"
#include "driver/driver.h"
#include "driver/tuner_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Pairs with the release store that ends tunerStopRun: a thread that sees done set also sees the
// stop flag and solve status written before it.
bool doneRaised(const TunerRun& run) { return run.done.load(std::memory_order_acquire) != 0; }
bool stopRaised(QX_context* ctx) { return __atomic_load_n(&ctx->creatorStopFlag, __ATOMIC_ACQUIRE) != 0; }
// Atomic because openSubsolveLog can switch the option off from one thread while another reads it.
int32_t outsub(QX_context* ctx) { return __atomic_load_n(&ctx->opt.tuner_outsub, __ATOMIC_RELAXED); }

void openLog(TunerRun& run, SubsolveThread& th, int64_t P) {
    QX_context* ctx = run.ctx;
    if (outsub(ctx) != 2 || ctx->opt.outlev <= 0) return;
    openSubsolveLog(ctx, th, &ctx->opt.tuner_outsub, "quarix_tuner_" + std::to_string(P) + ".log",
                    "quarix_tuner.log");
    // The option is read again because a failed open has just switched it off. The heading is
    // printed through the child, so it lands in the child's own log.
    if (ctx->opt.outlev > 1 && outsub(ctx) == 2 && th.record.stream != nullptr) {
        logPrintf(th.child, "\n");
        logPrintf(th.child, "Solving with Tuner option settings %lld <tuner>.\n\n", static_cast<long long>(P));
    }
}

// Returns early once the stop flag is up, with only the return code set in res and m untouched;
// tunerOnePass therefore tests the flag again before it prints or judges.
void solveChild(TunerRun& run, SubsolveThread& th, SubsolveResult* res, TunerMeasures* m) {
    QX_context* ctx = run.ctx;
    QX_context* child = th.child;
    res->r = solveThreadChild(th, run.statsLock, run.st);
    if (stopRaised(ctx)) return;
    readChildResult(th, run.sizes.leastSquares, res);
    QX_get_solve_time_real(child, &m->wallTime);
    QX_get_solve_time_cpu(child, &m->cpuTime);
    m->fcEvals = child->numFCevals;
    m->iterations = child->numIters;
    if (run.mipRun) {
        m->nodes = QXL_get_mip_num_nodes(child);
        m->subsolves = QXL_get_mip_num_solves(child);
        m->relGap = QXL_get_mip_rel_gap(child);
        m->absGap = QXL_get_mip_abs_gap(child);
        m->relaxBound = QXL_get_mip_relaxation_bnd(child);
    }
}

// Credits the result to the one value each tuned option had in combination P, unless
// tunerOptionApplied returns false. The sums have different bases: a continuous run adds time,
// evaluations and iterations for optimal results only, a mixed-integer run adds time, gap and
// nodes for feasible ones. The summaries must divide by the matching count.
void addValueStatistics(TunerRun& run, int64_t P, int32_t a, bool feasible, bool optimal, const TunerMeasures& m) {
    const QxTunerLists& set = *run.set;
    for (int j = 0; j < set.numEntries; ++j) {
        const QxTunerEntry& e = set.entries[j];
        const int64_t t = tunerValueIndex(e, P - 1);
        if (!tunerOptionApplied(e, e.values[t], a, false)) continue;
        TunerValueStats& s = run.stats[static_cast<size_t>(j)][static_cast<size_t>(t)];
        ++s.runs;
        if (!run.mipRun) {
            if (!optimal) continue;
            s.optimal += 1.0;
            s.wallTime += m.wallTime;
            s.fcEvals += m.fcEvals;
            s.iterations += m.iterations;
            continue;
        }
        if (feasible) {
            s.feasible += 1.0;
            s.wallTime += m.wallTime;
            s.relGap += m.relGap;
            s.nodes += m.nodes;
        }
        if (optimal) s.optimal += 1.0;
    }
}

}  // namespace

int tunerSubsolvePuts(const char* text, void* logRecord) {
    return subsolvePuts(text, logRecord, &QxOptions::tuner_outsub);
}

void tunerStopRun(TunerRun& run) {
    QX_context* ctx = run.ctx;
    __atomic_store_n(&ctx->creatorStopFlag, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&ctx->solveStatus, kSolveEnded, __ATOMIC_RELAXED);
    run.done.store(1, std::memory_order_release);
}

// The caller holds resultLock, which guards the best result, the found flags and the value
// statistics; the sums in the same record are guarded by statsLock instead.
void tunerBestUpdate(TunerRun& run, SubsolveThread& th, int64_t P, int32_t a, const SubsolveResult& res,
                     const TunerMeasures& m) {
    QX_context* ctx = run.ctx;
    TunerState& st = run.st;
    const int64_t c = ++st.solvesCompleted;
    const double feasScale = errorScale(res.feasAbs, res.feasRel);
    const double optScale = errorScale(res.optAbs, res.optRel);
    // With feasAbs 2e-6 and feasRel 1e-6 the scale is 2, so a feastol of 1e-6 accepts the point if
    // feastolabs is at least 2e-6.
    const bool feasible = feasibleCode(res.r) || (!run.mipRun && withinFeasTol(th.child, res.feasAbs, feasScale));
    if (feasible) ++st.feasibleSolves;
    const bool optimal = res.r == 0 || (run.mipModel && ctx->opt.mip_method == kMipMethodMisqp && feasible);
    bool best;
    // The first result is kept whatever its quality, so the best record is filled from then on.
    // Later the bar rises with the flags: any feasible point or a smaller error, then an optimal
    // one or a better objective, then speed alone. An optimal solve of 2.0 s replaces one of 3.0
    // s, but a tie keeps the earlier.
    if (c == 1) best = true;
    else if (st.feasibleFound == 0) best = feasible || res.feasAbs < st.bestFeasError;
    else if (st.optimalFound == 0) best = optimal || (feasible && betterObjective(msObjectiveGoal(ctx), th.objective, st.bestObjective));
    // Among optimal results the fastest.
    else best = optimal && m.wallTime < st.bestWallTime;
    if (ctx->opt.debug == kDebugExecution)
        logPrintf(ctx, best ? "--- Debug:   tuner making this the new best solution\n"
                            : "--- Debug:   tuner ignoring solution because it's no better\n");
    if (best) {
        keepAsBest(st, th, res, feasScale, optScale, run.sizes);
        st.bestWallTime = m.wallTime;
        st.bestSolveNumber = P;
        // A copy is needed because the child takes on other settings in its next pass; the closing
        // report prints from this copy.
        saveOptionsRecord(th.child, &st.bestOptions);
        if (run.mipRun) {
            st.bestRelaxBound = m.relaxBound;
            st.bestAbsGap = m.absGap;
            st.bestRelGap = m.relGap;
            st.bestNodes = m.nodes;
            st.bestSubsolves = m.subsolves;
        }
    }
    // The flags are raised only after the choice above, which must compare against earlier results
    // and not this one.
    if (feasible) {
        st.feasibleFound = 1;
        __atomic_store_n(&ctx->drv.tunerFeasible, 1, __ATOMIC_RELAXED);
    }
    if (optimal) st.optimalFound = 1;
    addValueStatistics(run, P, a, feasible, optimal, m);
}

// k counts from 0, the solve number P from 1. The done flag is tested before the options are
// applied, before the solve and again under the lock, so a pass drops out at the next test after
// another thread has ended the run.
void tunerOnePass(TunerRun& run, SubsolveThread& th, int64_t k) {
    QX_context* ctx = run.ctx;
    QX_context* child = th.child;
    const int64_t P = k + 1;
    int32_t a = 0;
    if (!doneRaised(run) && tunerApplyCombination(run, child, k, &a) == 0) {
        openLog(run, th, P);
        SubsolveResult res{0, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
        TunerMeasures m;
        // An earlier solve has overwritten the child's starting data; without this the
        // combinations would start from different points and their times would not compare.
        if (th.solvesRun > 0) restoreChildStart(ctx, child);
        if (!doneRaised(run)) {
            solveChild(run, th, &res, &m);
            if (!stopRaised(ctx)) tunerPrintRow(run, P, res.r, th.objective, res, m);
            // Judging and the stop rule share one critical section, so the rule sees counts that
            // include this result and no other thread can add one in between.
            std::lock_guard<std::mutex> lock(run.resultLock);
            if (!doneRaised(run)) {
                if (!stopRaised(ctx)) tunerBestUpdate(run, th, P, a, res, m);
                if (tunerStopRule(run, false) != DriverStopRule::kNone) tunerStopRun(run);
            }
        }
    }
    // Reached by skipped passes too, so the thread's next pass starts with no open log.
    closeSubsolveLog(th);
    freeLinearSolverData(child);
}

}  // namespace quarix
