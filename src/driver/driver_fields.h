// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxDriverFields {
    int32_t reserved;
    int32_t multistartFeasible;  // the multistart found a feasible point
    int32_t multiAlgFeasible;    // the multi-algorithm driver found a feasible point
    int32_t tunerFeasible;       // the tuner found a feasible point
    int32_t feasibleFound;       // the running solve has found a feasible point
};
