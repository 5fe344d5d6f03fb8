// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxActiveSetFields {
    int32_t reserved;
};
