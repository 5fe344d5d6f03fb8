// The first task of every search: it tries the caller's start point and
// mixed-integer start values rounded to integers, then starts the branch and
// bound by submitting the first subtree task of each tree variant.
#pragma once

#include <cstdint>
#include <string>

#include "treesearch/ts_quarix_task.h"

namespace quarix {

class MachineGlobalData;

class InitialTask : public QuarixTask {
public:
    explicit InitialTask(MachineGlobalData* machine_global_data);
    ~InitialTask() override;

    int64_t delay() const override { return 1; }
    std::string name() const override { return "initial"; }
    void run() override;
};

}  // namespace quarix
