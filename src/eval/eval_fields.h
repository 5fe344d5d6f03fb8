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

    // ---- Complementarity pairs in the user's variable space ---------------
    // Pairs are only ever added. Invariants: both indices lie in [0, numVars),
    // the two differ, no variable is in two pairs, compPartner is symmetric.
    int32_t numCompCons;
    int32_t* indexComps1;     // numCompCons first variables
    int32_t* indexComps2;     // numCompCons second variables
    int32_t* compPartner;     // numVars entries: the partner, -1 for none

    // ---- Optional per-pair data, created on first use (numCompCons) -------
    double* ccFeasTols;       // 0 or below: the general tolerance applies
    double* ccScaleFactors;   // 1.0 where none was given
    char** ccNames;           // owned copies; null where none was given
};
