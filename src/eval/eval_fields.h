// Fields of the solver context that belong to the evaluation layer. Plain
// data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

// Function pointers recorded by the legacy callback setters.
struct QxLegacyCallbacks {
    void* evalFC;
    void* evalGA;
    void* evalH;
    void* evalHV;
    void* evalRsd;
    void* evalRsdJac;
};

struct QxEvalFields {
    int32_t reserved;
};
