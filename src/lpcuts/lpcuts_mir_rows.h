// Row data of the mixed-integer-rounding generator: the parameters, the type
// of every row, the variable bounds the rows state and the lists of start
// rows, and the preprocessing that derives them from the LP arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "lpcuts/lpcuts_cut_arrays.h"

namespace quarix {

// The generator's fixed parameters.
struct MirParameters {
    int32_t maxAggregation = 1;   // rows combined into one aggregated row
    bool multiply = true;         // also try each aggregated row times -1
    int32_t criterion = 1;        // bound substitution: the closest bound
    double epsilon = 1e-6;        // |value| below it counts as zero
    int32_t undefined = -1;       // column of a variable-bound record without a bound
    double tolerance = 1e-4;      // least normalised violation of an accepted cut
    int32_t preproc = -1;         // not consulted: the rows are preprocessed on every call
};

enum MirRowType : int32_t {
    MIR_ROW_UNDEFINED = 0,
    MIR_ROW_VARUB = 1,  // x_k <= f * y_j
    MIR_ROW_VARLB = 2,  // x_k >= f * y_j
    MIR_ROW_VAREQ = 3,  // x_k == f * y_j
    MIR_ROW_MIX = 4,
    MIR_ROW_CONT = 5,
    MIR_ROW_INT = 6,
    MIR_ROW_OTHER = 7
};

// A row x_k <= f * x_j (or >=) of a continuous column k and an integer column
// j; column -1 (factor -1.0) holds no bound.
struct MirVariableBound {
    int32_t column = -1;
    double factor = -1.0;
};

struct MirRowData {
    int32_t numRows = 0;
    int32_t numCols = 0;
    bool doneInitPre = false;                 // never set: the arrays are read anew each call
    std::vector<MirVariableBound> vubs;       // per column
    std::vector<MirVariableBound> vlbs;       // per column
    std::vector<MirRowType> rowTypes;         // per row
    std::vector<int32_t> rowList;             // every row, in order
    std::vector<int32_t> mixedRows;           // type 4, in row order
    std::vector<int32_t> continuousRows;      // type 5
    std::vector<int32_t> integerRows;         // type 6
    std::vector<int32_t> continuousVbRows;    // type 5 rows with a variable-bounded column
    std::vector<char> sense;                  // copies of the caller's senses
    std::vector<double> rhs;                  // and right-hand sides
};

// The type of one row; entries with |coefficient| <= epsilon are not counted,
// a column is integer when colType >= 0.
MirRowType mirRowType(int32_t length, const int32_t* cols, const double* coefs, const int32_t* colType, char sense,
                      double rhs, double epsilon);

// Replaces data by the row types, variable bounds and row lists of in.
void mirPreprocessRows(const LpCutInput& in, const MirParameters& params, MirRowData& data);

// Appends the cuts of every start row (mixed rows, continuous rows with a
// variable bound, integer rows) to cuts; activity holds each row at in.x.
void mirSeparate(const LpCutInput& in, const MirParameters& params, const MirRowData& data,
                 const double* activity, OsiCuts& cuts);

}  // namespace quarix
