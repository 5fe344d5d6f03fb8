// The shared and per-thread records of one multistart run, for the files of
// the run (ms_run.cpp, ms_pass.cpp, ms_result.cpp).
//
// The run keeps its own locks (see driver/subsolve_team.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "context/context.h"
#include "driver/ms_state.h"
#include "driver/subsolve_team.h"

namespace quarix {

// The multistart's names of the shared thread resources.
using MsThread = SubsolveThread;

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
void msExamineResult(MsRun& run, MsThread& th, const SubsolveResult& res);

}  // namespace quarix
