// The separation loop of the mixed-integer-rounding generator: every start
// row is tried as it stands and multiplied by -1. With one row per
// aggregation no further row is ever combined into a start row.
#include <coin/OsiCuts.hpp>
#include <coin/OsiRowCut.hpp>

#include "lpcuts/lpcuts_mir_steps.h"

namespace quarix {

MirScratch::MirScratch(int32_t numCols)
    : knapsackPos(static_cast<size_t>(numCols), -1),
      cutCoef(static_cast<size_t>(numCols), 0.0),
      touched(static_cast<size_t>(numCols), 0) {}

namespace {

MirAggregatedRow startRow(const LpCutInput& in, const MirRowData& data, const double* activity, int32_t i) {
    MirAggregatedRow row;
    row.startRow = i;
    row.sense = data.sense[i];
    row.columns.assign(in.colIndices + in.rowStarts[i], in.colIndices + in.rowStarts[i] + in.rowLengths[i]);
    row.coefs.assign(in.elements + in.rowStarts[i], in.elements + in.rowStarts[i] + in.rowLengths[i]);
    row.rhs = data.rhs[i];
    if (row.sense == 'L' || row.sense == 'G') {
        const bool less = row.sense == 'L';
        row.columns.push_back(in.numCols);
        row.coefs.push_back(less ? 1.0 : -1.0);
        row.slackValue = less ? row.rhs - activity[i] : activity[i] - row.rhs;
    }
    return row;
}

void tryRow(const LpCutInput& in, const MirParameters& params, const MirRowData& data, const MirAggregatedRow& row,
            MirScratch& scratch, OsiCuts& cuts) {
    MirKnapsack knapsack;
    if (!mirBoundSubstitution(in, params, data, row, scratch, knapsack)) return;
    OsiRowCut cut;
    // No duplicate test: the same cut found twice is appended twice.
    if (mirCmirCut(in, params, data, row, knapsack, scratch, cut)) cuts.insert(cut);
}

}  // namespace

void mirSeparate(const LpCutInput& in, const MirParameters& params, const MirRowData& data,
                 const double* activity, OsiCuts& cuts) {
    MirScratch scratch(in.numCols);
    for (const std::vector<int32_t>* list : {&data.mixedRows, &data.continuousVbRows, &data.integerRows}) {
        for (const int32_t i : *list) {
            MirAggregatedRow row = startRow(in, data, activity, i);
            tryRow(in, params, data, row, scratch, cuts);
            if (!params.multiply) continue;
            for (double& a : row.coefs) a = -a;
            row.rhs = -row.rhs;
            tryRow(in, params, data, row, scratch, cuts);
        }
    }
}

}  // namespace quarix
