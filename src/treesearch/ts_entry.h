// The steps of the tree-search entry, apart so that each can be checked.
#pragma once

#include <cstdint>
#include <functional>

#include "treesearch/ts_machine_global_data.h"

struct QxOptions;

namespace quarix {

struct SearchSizing {
    treesearch::AbstractMachineGlobalData::Parameters parameters;
    int64_t sub_solve_threads = 1;  // ms_numthreads of the tasks' sub-contexts
    int64_t banner_threads = 1;
};

// Worker threads, tasks per stamp and sub-solve threads from the options,
// with `processors` as the run time reports them.
SearchSizing sizeSearch(const QxOptions& o, int processors);
// The return code of a finished search from its final data, the interrupt
// state and the shared data's status.
int searchReturnCode(QX_context* ctx, const MachineGlobalData::TimeStampData& data, bool interrupted,
                     int32_t status);
void printExitText(QX_context* ctx, int code);
// Restarted trees of the search when restarts are on, else 0.
int64_t searchRestartCount(const QX_context* ctx, const MachineGlobalData::TimeStampData& data);

// The entry with the task that starts the search given by the caller: it is
// handed the shared data right after construction and submits the root
// task. Without one the search cannot start and the entry ends with an error.
using RootTaskSubmitter = std::function<void(MachineGlobalData&)>;
int nlpbbSolveWith(QX_context* qc, MINLPlinCons* store, const RootTaskSubmitter& submit_root);

}  // namespace quarix
