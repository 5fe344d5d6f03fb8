// Barrier parameter and the rules that update it.
// Plain data only (the context is zero-filled and copied bytewise).
#pragma once

#include <cstdint>

struct QxBarMuRule {
    // Barrier parameter and its companions.
    double muTol;            // tolerance of the current barrier subproblem
    double muPow;            // mu^0.4
    double muDyn;            // centring target of the predictor rule
    int32_t tightenCount;    // forced tightenings made by the termination test
    double mu;
    double muPrev;
    double muMin;
    double tau;
    int32_t muRuleCount;
    int32_t reinitMu;
    int32_t decreaseMu;
};

struct QX_context;

namespace quarix {

// The floor, fraction to the boundary and rule counter a run starts with
// (the parameter itself follows in initBarrierParameter, after the bounds).
void initMuRuleState(QX_context* ctx);

}  // namespace quarix
