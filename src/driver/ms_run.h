// The shared and per-thread records of one multistart run, for the files of
// the run (ms_run.cpp, ms_pass.cpp, ms_result.cpp).
//
// The run keeps its own locks: runs in different contexts never wait for
// each other, and a multistart callback that solves another context (even
// with a multistart of its own) cannot deadlock on them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "context/context.h"
#include "driver/ms_state.h"

namespace quarix {

// The child's output-callback data and creation user data. The evaluation
// layer reads the creator from the first member.
struct MsLogRecord {
    QX_context* creator;
    FILE* stream;            // the open "quarix_ms_%d.log" of the sub-solve, or null
};

struct MsThread {
    MsLogRecord record{};
    QXL_timers timers{};     // times the start-point evaluations
    QX_context* child = nullptr;
    std::vector<double> x;
    std::vector<double> lambda;
    std::vector<double> values;  // constraint or residual values
    double objective = 0.0;
    int32_t randState = 0;
    int32_t failures = 0;     // consecutive start-point evaluation failures
    int32_t solveNumber = 1;
    int threadNumber = 0;
};

struct MsRun {
    QX_context* ctx = nullptr;
    MultiStartState* st = nullptr;
    MsSizes sizes{};
    double startObjective = 0.0;
    std::atomic<int> done{0};
    int32_t solveCounter = 1;  // under startPointLock in deterministic mode
    std::mutex startPointLock; // drawing in deterministic mode with the solve number
    std::mutex counterLock;    // solves started
    std::mutex statsLock;      // iteration, evaluation and time sums
    std::mutex outputLock;     // one table row
    std::mutex resultLock;     // results, repository, best, callback, stop rules
    std::mutex evalLock;       // start-point evaluations sharing the context's buffers
};

// Ends the run: done flag, the context's stop flag and solve status 5;
// with a code other than 1 also the context's return code.
void msStopRun(MsRun& run, int code);
inline constexpr int kMsKeepCode = 1;

// One sub-solve for solve index i (ms_pass.cpp).
void multiStartOnePass(MsRun& run, MsThread& th, int i);
// The judgement of a finished sub-solve, inside the result section
// (ms_result.cpp): r is its return code, the errors its four measures.
struct MsSubsolveResult {
    int r;
    double feasAbs, feasRel, optAbs, optRel;
};
void msExamineResult(MsRun& run, MsThread& th, const MsSubsolveResult& res);

}  // namespace quarix
