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

// Slacks 0..nSlacks-1 as two runs of consecutive indices, for loops without
// the per-slack test: f(kBegin, kEnd, primalShift, rowShift) sees slack k at
// primal index primalShift + k and row rowShift + k, as the two functions
// above place it.
template <class F>
inline void forSlackRuns(const QxBarrierFields& b, int32_t nSlacks, F&& f) {
    const int32_t ineq = b.form.nIneq < nSlacks ? b.form.nIneq : nSlacks;
    f(0, ineq, b.form.nVars, b.form.nEq);
    f(ineq, nSlacks, b.form.nVars + b.cone.coneDim, b.form.nEq + b.cone.coneDim + b.cone.nNormAux + b.form.nFixed);
}

inline int32_t conePrimalStart(const QxBarrierFields& b) { return b.form.nVars + b.form.nIneq; }
inline int32_t coneRowStart(const QxBarrierFields& b) { return b.form.nEq + b.form.nIneq; }

}  // namespace quarix
