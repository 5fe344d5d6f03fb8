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
    return k < b.form.nIneq ? b.form.nVars + k : b.form.nVars + b.cone.coneDim + k;
}

// Row of the slack's multiplier: nEq + k, or nCons + nFixed + (k - nIneq).
inline int32_t slackRowIndex(const QxBarrierFields& b, int32_t k) {
    return k < b.form.nIneq ? b.form.nEq + k : b.form.nEq + b.cone.coneDim + b.cone.nNormAux + b.form.nFixed + k;
}

inline int32_t conePrimalStart(const QxBarrierFields& b) { return b.form.nVars + b.form.nIneq; }
inline int32_t coneRowStart(const QxBarrierFields& b) { return b.form.nEq + b.form.nIneq; }

}  // namespace quarix
