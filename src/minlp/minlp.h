// Internal interface of this subsystem: what other subsystems may call.
#pragma once

#include <cstdint>

struct QX_context;

// The creation user data of a feasibility-pump sub-context (creator kinds 8
// and 9): the pump's objective replaces the model's in the evaluations.
struct MINLPsubproblem {
    int32_t slackObjFlag;     // the objective is the sum of the slack variables
    int32_t distanceFlag;     // the objective is the distance to the rounded point
    int32_t nOrig;            // variables of the original model
    int32_t nTot;             // with the pump's slack variables nOrig..nTot-1
    double* roundedX;         // nOrig values
    QX_context* origContext;  // the context of the mixed-integer model
};

namespace quarix {}  // namespace quarix
