// Fields of the solver context that belong to the barrier methods. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarrierFields {
    int32_t lowMemoryStorage;  // low-memory storage of the linear system in use
    double* checksumWorkArray; // added to the context checksum when present
    int32_t checksumWorkLength;
};
