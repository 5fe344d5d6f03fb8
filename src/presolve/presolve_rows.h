// Row access shared by the presolve rules.
#pragma once

#include <cstdint>
#include <vector>

#include "context/context.h"

namespace quarix {

// Positions of each row's Jacobian entries, in user order.
struct RowIndex {
    std::vector<int64_t> starts, pos;
    explicit RowIndex(const QxProblemData& p) : starts(static_cast<size_t>(p.numCons) + 1, 0), pos(p.jacNnz) {
        for (int64_t e = 0; e < p.jacNnz; ++e) ++starts[p.jacIndexCons[e] + 1];
        for (int32_t i = 0; i < p.numCons; ++i) starts[i + 1] += starts[i];
        std::vector<int64_t> fill(starts.begin(), starts.end() - 1);
        for (int64_t e = 0; e < p.jacNnz; ++e) pos[fill[p.jacIndexCons[e]]++] = e;
    }
};

// Prints the infeasible-row error for activity a against [lo, up] (beyond
// tol), fills the record's error fields and returns -204.
int reportInfeasibleRow(QX_context* ctx, QxPresolveRecord* rec, int32_t i, double a, double lo, double up,
                        double tol);

}  // namespace quarix
