// Fields of the solver context that belong to this subsystem. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QX_context;

struct QxDriverFields {
    int32_t reserved;
    int32_t multistartFeasible;  // the multistart found a feasible point
    int32_t multiAlgFeasible;    // the multi-algorithm driver found a feasible point
    int32_t tunerFeasible;       // the tuner found a feasible point
    int32_t feasibleFound;       // the running solve has found a feasible point

    // ---- Stand-in solve entries ---------------------------------------------
    // Until the continuous and the mixed-integer solves exist, QXL_solve and
    // QXL_mip_solve only record that they ran and return standInResult;
    // standInHook, when set, is called in their place of the solve (with the
    // context mutex held), so that tests see what the solve would see.
    int32_t standInSolves;
    int32_t standInMipSolves;
    int32_t standInResult;
    void (*standInHook)(QX_context* ctx, int mip);
};
