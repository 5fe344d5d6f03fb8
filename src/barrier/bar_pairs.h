// Where the complementarity pairs of the barrier form sit in the primal and
// multiplier vectors. Slack k (0 <= k < nSlacks) is an inequality slack for
// k < nIneq and a bound slack after that; the cone entries lie between the
// two slack groups in the primal vector and behind the inequality rows in
// the multiplier vector.
#pragma once

#include <cstdint>

#include "barrier/barrier_fields.h"

namespace quarix {

inline int32_t slackPrimalIndex(const QxBarrierFields& b, int32_t k) {
    return k < b.nIneq ? b.nVars + k : b.nVars + b.coneDim + k;
}

// Row of the slack's multiplier: nEq + k, or nCons + nFixed + (k - nIneq).
inline int32_t slackRowIndex(const QxBarrierFields& b, int32_t k) {
    return k < b.nIneq ? b.nEq + k : b.nEq + b.coneDim + b.nNormAux + b.nFixed + k;
}

inline int32_t conePrimalStart(const QxBarrierFields& b) { return b.nVars + b.nIneq; }
inline int32_t coneRowStart(const QxBarrierFields& b) { return b.nEq + b.nIneq; }

}  // namespace quarix
