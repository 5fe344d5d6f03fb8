// Visiting the user Jacobian entries of one row, in user order, through
// the row index that initSolverSpace builds (a pass over all entries when
// there is none).
#pragma once

#include <cstdint>

#include "context/context.h"

namespace quarix {

template <class Visit>
void forRowEntries(const QX_context* ctx, int32_t row, Visit visit) {
    const QxPresolveFields& pre = ctx->pre;
    const QxProblemData& p = ctx->prob;
    if (pre.rowEntryStarts != nullptr && pre.rowEntryPos != nullptr) {
        for (int64_t q = pre.rowEntryStarts[row]; q < pre.rowEntryStarts[row + 1]; ++q) visit(pre.rowEntryPos[q]);
        return;
    }
    for (int64_t e = 0; e < p.jacNnz; ++e)
        if (p.jacIndexCons[e] == row) visit(e);
}

}  // namespace quarix
