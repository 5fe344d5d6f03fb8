// Bound substitution of an aggregated row: every continuous column is
// replaced by its closest bound (simple or variable) plus or minus its
// deviation, which turns the row into an integer knapsack with a continuous
// part S of non-positive terms; positive continuous terms are dropped (the
// row only weakens).
#include <cfloat>
#include <cmath>

#include "lpcuts/lpcuts_mir_steps.h"

namespace quarix {

namespace {

void addToKnapsack(MirKnapsack& knapsack, MirScratch& scratch, int32_t column, double coef) {
    int32_t& pos = scratch.knapsackPos[column];
    if (pos < 0) {
        pos = static_cast<int32_t>(knapsack.columns.size());
        knapsack.columns.push_back(column);
        knapsack.coefs.push_back(coef);
    } else {
        knapsack.coefs[pos] += coef;
    }
}

bool substitute(const LpCutInput& in, const MirParameters& params, const MirRowData& data,
                const MirAggregatedRow& row, MirScratch& scratch, MirKnapsack& knapsack) {
    const double z = params.epsilon;
    const double* x = in.x;
    knapsack.rhs = row.rhs;
    for (size_t e = 0; e < row.columns.size(); ++e) {
        const int32_t c = row.columns[e];
        const double a = row.coefs[e];
        if (c == in.numCols) {  // the slack, at its lower bound 0
            if (a < -z) {
                knapsack.continuous.push_back({c, a, MIR_DEVIATION_SLACK, -1, 0.0});
                knapsack.sStar += -a * row.slackValue;
            }
            continue;
        }
        if (in.colLower[c] == in.colUpper[c]) {
            knapsack.rhs -= a * in.colLower[c];
            continue;
        }
        if (std::fabs(a) < z) continue;
        if (in.colType[c] >= 0) {
            addToKnapsack(knapsack, scratch, c, a);
            continue;
        }
        const MirVariableBound& vlb = data.vlbs[c];
        const MirVariableBound& vub = data.vubs[c];
        const bool hasVlb = vlb.column != params.undefined, hasVub = vub.column != params.undefined;
        const double lb = hasVlb ? x[vlb.column] * vlb.factor : in.colLower[c];
        const double ub = hasVub ? x[vub.column] * vub.factor : in.colUpper[c];
        if (lb == -DBL_MAX && ub == DBL_MAX) return false;
        if (x[c] - lb < ub - x[c]) {  // a tie takes the upper bound
            if (hasVlb)
                addToKnapsack(knapsack, scratch, vlb.column, vlb.factor * a);
            else
                knapsack.rhs -= a * in.colLower[c];
            if (a < -z) {
                knapsack.continuous.push_back({c, a, MIR_DEVIATION_LOWER, hasVlb ? vlb.column : -1, vlb.factor});
                knapsack.sStar += -a * (x[c] - lb);
            }
        } else {
            if (hasVub)
                addToKnapsack(knapsack, scratch, vub.column, vub.factor * a);
            else
                knapsack.rhs -= a * in.colUpper[c];
            if (a > z) {
                knapsack.continuous.push_back({c, -a, MIR_DEVIATION_UPPER, hasVub ? vub.column : -1, vub.factor});
                knapsack.sStar += a * (ub - x[c]);
            }
        }
    }
    return true;
}

}  // namespace

bool mirBoundSubstitution(const LpCutInput& in, const MirParameters& params, const MirRowData& data,
                          const MirAggregatedRow& row, MirScratch& scratch, MirKnapsack& knapsack) {
    knapsack = MirKnapsack();
    const bool ok = substitute(in, params, data, row, scratch, knapsack);
    for (const int32_t c : knapsack.columns) scratch.knapsackPos[c] = -1;
    return ok;
}

}  // namespace quarix
