// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxKernelFields {
    int32_t reserved;
    // Counts of the sparse products, kept only when the option debug is 1
    // (their times are wall slots 34, 35, 36, 40 and 41).
    int32_t numAvProducts;
    int32_t numATvProducts;
    int32_t numHvProducts;
    int32_t numATAProducts;
    int32_t numATAPatterns;
};
