// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxMinlpFields {
    int32_t reserved;
};
