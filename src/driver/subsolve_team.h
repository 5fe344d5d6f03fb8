// What the three drivers of sub-solves (multistart, multi-algorithm driver,
// tuner) share: the per-thread resources around a child context, the team
// that runs the passes, the child's options and time limits, the reading of
// a finished child and the pieces of the judgement of its result.
//
// Each run keeps its own locks (see the drivers' run records): runs in
// different contexts never wait for each other, and a callback that solves
// another context with a driver of its own cannot deadlock on them.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/fatal.h"
#include "driver/ms_state.h"
#include "quarix.h"

namespace quarix {

// The child's output-callback data and creation user data. The evaluation
// layer reads the creator from the first member.
struct SubsolveLogRecord {
    QX_context* creator;
    FILE* stream;            // the open per-sub-solve log, or null
};

struct SubsolveThread {
    SubsolveLogRecord record{};
    QXL_timers timers{};     // the multistart times its start-point evaluations here
    QX_context* child = nullptr;
    std::vector<double> x;
    std::vector<double> lambda;
    std::vector<double> values;  // constraint or residual values
    double objective = 0.0;
    int32_t randState = 0;    // multistart draws
    int32_t failures = 0;     // consecutive start-point evaluation failures (multistart)
    int32_t solveNumber = 1;
    int32_t solvesRun = 0;    // sub-solves this thread has run
    int threadNumber = 0;
};

// The threads of one run; the destructor closes their logs and frees their
// children on every exit, the fatal one too.
class SubsolveTeam {
public:
    SubsolveTeam() = default;
    ~SubsolveTeam();
    SubsolveTeam(const SubsolveTeam&) = delete;
    SubsolveTeam& operator=(const SubsolveTeam&) = delete;

    // One more thread with its child (creatorKind, puts as output callback,
    // the thread's record as its user data), prepared for a sub-solve of
    // the context's model; keepIntegers keeps the variable types. Null
    // (nothing leaked) when the resources cannot be had. The child's copy
    // of the model goes through the calling context's allocators: call in
    // the calling thread.
    SubsolveThread* add(QX_context* ctx, const MsSizes& sizes, double startObjective, QX_puts* puts,
                        int creatorKind, bool keepIntegers);
    SubsolveThread& operator[](size_t k) { return *threads_[k]; }
    size_t size() const { return threads_.size(); }

private:
    std::vector<std::unique_ptr<SubsolveThread>> threads_;
};

// The children may open parallel regions of their own. The limit is
// process-wide: raised when lower, never lowered.
void allowNestedRegions();

// Runs pass(thread, i) for i = 0 .. count - 1: in the calling thread when
// the team has one thread, else on a parallel region of team.size()
// threads taking the indices on demand (dynamic schedule, chunk 1). Before
// the first pass header(size of the team) runs once, in thread 0. pass must
// not throw.
template <class Header, class Pass>
void runSubsolveTeam(SubsolveTeam& team, int64_t count, Header header, Pass pass) {
    const int size = static_cast<int>(team.size());
    if (size == 1) {
        header(1);
        for (int64_t i = 0; i < count; ++i) pass(team[0], i);
        return;
    }
#pragma omp parallel num_threads(size)
    {
        const int t = omp_get_thread_num();
        if (t == 0) header(omp_get_num_threads());
#pragma omp barrier
        SubsolveThread& th = team[static_cast<size_t>(t)];
#pragma omp for schedule(dynamic, 1)
        for (int64_t i = 0; i < count; ++i) pass(th, i);
    }
}

// Runs pass(); the fatal exit or any other exception inside ends the run
// through stop(code): the fatal exit's code, else -600. No exception
// leaves a worker of the team.
template <class Pass, class Stop>
void guardedSubsolvePass(Pass pass, Stop stop) {
    try {
        pass();
    } catch (const QxFatal& f) {
        stop(f.code);
    } catch (...) {
        stop(QX_RC_INTERNAL_ERROR);
    }
}

// Solves the thread's child with the thread's record as its creation user
// data, takes its objective, point and multipliers into the thread and
// adds its counts to the run record st under statsLock. Returns the
// solve's code.
template <class S>
int solveThreadChild(SubsolveThread& th, std::mutex& statsLock, S& st) {
    QX_context* child = th.child;
    child->creatorUserPtr = &th.record;
    const int r = QX_solve(child);
    int status = 0;
    QX_get_solution(child, &status, &th.objective, th.x.data(), th.lambda.data());
    {
        std::lock_guard<std::mutex> lock(statsLock);
        addChildCounts(st, child);
    }
    ++th.solvesRun;
    return r;
}

// ---- Stop rules of the multi-algorithm driver and the tuner ------------------
// ma_terminate and tuner_terminate: the first rule that holds ends the run.
enum class DriverStopRule { kNone, kFirstSolve, kOptimal, kFeasible, kAllDone, kTimeLimit };
struct DriverProgress {
    int32_t terminate;      // ma_terminate or tuner_terminate
    int64_t completed;      // results judged
    int32_t optimalFound;
    int32_t feasibleFound;
    bool allDone;           // every sub-solve has completed or was handed out
    bool timeLimitPassed;
};
DriverStopRule driverStopRule(const DriverProgress& p);
// "<who> stopping, ..." for the rule.
void printDriverStop(QX_context* ctx, const char* who, DriverStopRule rule);

// ---- Per-sub-solve logs ------------------------------------------------------
// Opens the log `name` under the context's output directory; on failure
// prints "*** Could not open '<failName>' for output." and switches *outsub
// (the driver's option) off for the rest of the run.
void openSubsolveLog(QX_context* ctx, SubsolveThread& th, int32_t* outsub, const std::string& name,
                     const char* failName);
void closeSubsolveLog(SubsolveThread& th);
// The body of the drivers' output callbacks: writes and flushes text to the
// record's stream when the creator's option *outsub and outlev are not 0.
int subsolvePuts(const char* text, const void* logRecord, int32_t QxOptions::*outsub);

// ---- Options and time limits -------------------------------------------------
// The driver's time limits of the whole run and its timer slots.
struct SubsolveLimits {
    int cpuSlot;
    int wallSlot;
    double cpuLimit;
    double wallLimit;
};
// CPU or wall time of the driver's timer at its limit.
bool subsolveTimeLimitPassed(QX_context* ctx, const SubsolveLimits& limits);
// The child's options: defaults, then the context's non-default ones, the
// thread options of the linear solver and the evaluations, the time left
// (min of the context's limit and the run's limit less the time spent, not
// below 0), and no multistart, data check, derivative check or CSV row.
void prepareChildOptions(QX_context* ctx, QX_context* child, const SubsolveLimits& limits);
// The caller's starting data again on a child that has solved before: the
// point, the marks of given start values and the multipliers where the
// context holds them, and the marks of no initial point and multipliers.
void restoreChildStart(QX_context* ctx, QX_context* child);

// ---- A finished sub-solve ----------------------------------------------------
struct SubsolveResult {
    int r;
    double feasAbs, feasRel, optAbs, optRel;
};
// The child's four error measures and its constraint (or residual) values
// into the thread's vector.
void readChildResult(SubsolveThread& th, bool leastSquares, SubsolveResult* res);

// Absolute over relative error, or 1 without a relative one.
inline double errorScale(double absolute, double relative) { return relative > 0.0 ? absolute / relative : 1.0; }

// Return codes that come with a feasible point: optimal and approximate
// (0 to -199), unbounded (-300) and the limits with a feasible point
// (-400 to -409).
inline bool feasibleCode(int r) { return (r <= 0 && r >= -199) || r == QX_RC_UNBOUNDED || (r <= -400 && r >= -409); }

// The child's absolute infeasibility within its tolerances.
inline bool withinFeasTol(const QX_context* child, double feasAbs, double feasScale) {
    return feasAbs <= std::min(feasScale * child->opt.feastol, child->opt.feastolabs);
}

// Never better for a feasibility problem.
inline bool betterObjective(int32_t goal, double candidate, double best) {
    if (goal == kMsMinimise) return candidate < best;
    if (goal == kMsMaximise) return candidate > best;
    return false;
}

// The initial best objective of a run: objrange, negated unless minimising.
inline double worstObjective(const QX_context* ctx) {
    return msObjectiveGoal(ctx) == kMsMinimise ? ctx->opt.objrange : -ctx->opt.objrange;
}

// The best result and the sums of a multi-algorithm or tuner run.
struct DriverRunRecord {
    int64_t solvesCompleted = 0;
    int32_t optimalFound = 0;
    int32_t feasibleFound = 0;
    double bestObjective = 0.0;  // worstObjective(ctx) at the start
    std::vector<double> bestPoint;        // n
    std::vector<double> bestMultipliers;  // multiplier length
    std::vector<double> bestValues;       // m, or the residual count
    std::vector<double> bestObjGrad;      // n
    double bestFeasError = DBL_MAX;
    double bestFeasScale = 1.0;
    double bestOptError = DBL_MAX;
    double bestOptScale = 1.0;
    int32_t bestStatus = -200;
    int32_t iterations = 0;
    int32_t minorIterations = 0;
    int32_t cgIterations = 0;
    int32_t fcEvals = 0;
    int32_t gaEvals = 0;
    int32_t hEvals = 0;
    int32_t hvEvals = 0;
    float subsolveEvalTime = 0.0f;
};
// Sizes the vectors to the context's model (zeros) and sets the initial
// best objective. Out of memory throws std::bad_alloc.
void initDriverRunRecord(QX_context* ctx, DriverRunRecord* st);

inline double* dataOf(double* p) { return p; }
inline double* dataOf(std::vector<double>& v) { return v.data(); }
inline const double* dataOf(const double* p) { return p; }
inline const double* dataOf(const std::vector<double>& v) { return v.data(); }

// The run record's sums of the child's counts and evaluation time (the
// caller holds the run's statistics lock). S has the multistart state's
// field names.
template <class S>
void addChildCounts(S& st, QX_context* child) {
    st.iterations += child->numIters;
    st.minorIterations += child->numMinorIters;
    st.cgIterations += child->numCGiters;
    st.fcEvals += child->numFCevals;
    st.gaEvals += child->numGAevals;
    st.hEvals += child->numHevals;
    st.hvEvals += child->numHVevals;
    if (child->timers != nullptr) st.subsolveEvalTime += child->timers->wallTotal[QX_WALL_EVAL_TOTAL];
}

// The thread's result becomes the run's best.
template <class S>
void keepAsBest(S& st, SubsolveThread& th, const SubsolveResult& res, double feasScale, double optScale,
                const MsSizes& sizes) {
    st.bestObjective = th.objective;
    std::copy(th.x.begin(), th.x.end(), dataOf(st.bestPoint));
    std::copy(th.lambda.begin(), th.lambda.begin() + sizes.numMultipliers, dataOf(st.bestMultipliers));
    std::copy(th.values.begin(), th.values.end(), dataOf(st.bestValues));
    QXL_get_objgrad_values(th.child, dataOf(st.bestObjGrad));
    st.bestFeasError = res.feasAbs;
    st.bestFeasScale = feasScale;
    st.bestOptError = res.optAbs;
    st.bestOptScale = optScale;
    st.bestStatus = res.r;
}

void copyDriverVector(const double* from, double* to, int32_t n);

// The run's best result and sums into the context: return code, objective,
// point, multipliers, constraint (or residual) values, objective gradient,
// error measures and counts; the evaluation time is the caller's.
template <class S>
void copyBestIntoContext(QX_context* ctx, const S& st) {
    QxProblemData& p = ctx->prob;
    const MsSizes s = msSizes(ctx);
    ctx->returnCode = st.bestStatus;
    p.objValue = st.bestObjective;
    copyDriverVector(dataOf(st.bestPoint), p.x, s.numVars);
    copyDriverVector(dataOf(st.bestMultipliers), p.lambda, s.numMultipliers);
    copyDriverVector(dataOf(st.bestValues), s.leastSquares ? p.r : p.c, s.numValues);
    copyDriverVector(dataOf(st.bestObjGrad), p.objGradValues, s.numVars);
    ctx->absFeasError = st.bestFeasError;
    ctx->feasScale = st.bestFeasScale;
    ctx->absOptError = st.bestOptError;
    ctx->optimalityScale = st.bestOptScale;
    ctx->numIters = st.iterations;
    ctx->numMinorIters = st.minorIterations;
    ctx->numCGiters = st.cgIterations;
    ctx->numFCevals = st.fcEvals;
    ctx->numGAevals = st.gaEvals;
    ctx->numHevals = st.hEvals;
    ctx->numHVevals = st.hvEvals;
}

}  // namespace quarix
