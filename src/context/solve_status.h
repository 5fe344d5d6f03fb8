// Values of QX_context::solveStatus. While a solve runs, the field also holds
// the evaluation request in progress (EVALFC, EVALGA, EVALH, EVALHV, ...), so
// the presolve maps know which quantities to carry between the spaces.
#pragma once

#include <cstdint>

#include "quarix.h"

namespace quarix {

enum SolveStatus : int32_t {
    kSolveReady = 0,             // no solve running: the model may be changed and solved
    kSolveEvalValues = EVALFC,   // the values at a point are being evaluated
    kSolveEvalDerivs = EVALGA,   // the first derivatives are being evaluated
    kSolveRunning = 4,
    kSolveEnded = 5,             // the solve ended (finished, stopped or failed)
    kSolveNewPoint = 6           // the new-point callback is being served
};

}  // namespace quarix
