// Fields of the solver context that belong to the parameters subsystem,
// beside the option block itself. Plain data only (the context is
// zero-filled and copied bytewise).
#pragma once

struct QxTunerLists;

struct QxParamsFields {
    // The tuner lists (params/tuner_lists.h): created by the first tuner
    // file load of this context and released with it; null otherwise. A
    // sub-solve's context never has one, so the lists are not copied with it.
    QxTunerLists* tuner;
};
