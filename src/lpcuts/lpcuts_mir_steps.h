// The steps of one mixed-integer-rounding try: the aggregated row, its bound
// substitution into a mixed knapsack, and the c-MIR cut of the knapsack.
#pragma once

#include <cstdint>
#include <vector>

#include "lpcuts/lpcuts_cut_arrays.h"
#include "lpcuts/lpcuts_mir_rows.h"

class OsiRowCut;

namespace quarix {

// One start row as an equality: its entries, for sense 'L' a slack +1 and for
// 'G' a slack -1 (column numCols, value slackValue >= 0 when x satisfies the
// row), and its right-hand side; possibly multiplied by -1.
struct MirAggregatedRow {
    int32_t startRow = -1;
    char sense = 'E';  // of the start row, also after the negation
    std::vector<int32_t> columns;
    std::vector<double> coefs;
    double rhs = 0.0;
    double slackValue = 0.0;
};

// How a continuous term of the knapsack stands for its column: the slack
// itself, x - LB* (substituted at its lower bound) or UB* - x (upper bound),
// LB* and UB* being f * x_j for a variable bound (j, f), else the simple bound.
enum MirDeviationKind : int32_t { MIR_DEVIATION_SLACK = 0, MIR_DEVIATION_LOWER = 1, MIR_DEVIATION_UPPER = 2 };

// A member (column, coef) of the set S: coef < 0 times the deviation.
struct MirContinuousTerm {
    int32_t column;
    double coef;
    MirDeviationKind kind;
    int32_t vbColumn;  // -1: the simple bound
    double vbFactor;
};

// sum coefs * x(columns) + sum over S coef * deviation <= rhs, with sStar the
// value of -sum over S coef * deviation at x.
struct MirKnapsack {
    std::vector<int32_t> columns;  // integer columns, in the order they entered
    std::vector<double> coefs;
    double rhs = 0.0;
    std::vector<MirContinuousTerm> continuous;
    double sStar = 0.0;
};

// Column-indexed work arrays shared by the tries of one separation.
struct MirScratch {
    explicit MirScratch(int32_t numCols);
    std::vector<int32_t> knapsackPos;  // -1 outside the knapsack being built
    std::vector<double> cutCoef;
    std::vector<char> touched;
    std::vector<int32_t> touchedList;
};

// Bound substitution (closest bound): false when a continuous column has
// neither a finite lower nor a finite upper bound, simple or variable; the
// try then ends without a cut.
bool mirBoundSubstitution(const LpCutInput& in, const MirParameters& params, const MirRowData& data,
                          const MirAggregatedRow& row, MirScratch& scratch, MirKnapsack& knapsack);

// c-MIR separation of the knapsack and the cut in the LP's own columns
// (ascending); true when its normalised violation at x exceeds the
// tolerance, with the cut in cut.
bool mirCmirCut(const LpCutInput& in, const MirParameters& params, const MirRowData& data,
                const MirAggregatedRow& row, const MirKnapsack& knapsack, MirScratch& scratch, OsiRowCut& cut);

// Most entries of a knapsack that the c-MIR step separates.
constexpr size_t kMirMaxKnapsackEntries = 25000;

}  // namespace quarix
