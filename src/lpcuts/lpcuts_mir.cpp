// The array front end of the mixed-integer-rounding generator.
#include "lpcuts/lpcuts_mir.h"

#include <vector>

namespace quarix {

// Runs one complete separation over a row-wise relaxation as part of construction. The arrays are
// bundled into one input, the row data is rebuilt from it, the row activities at x are computed,
// and the separation reads all three and adds its cuts to the caller's collection. Row ranges and
// column indices are used as given, so they must be valid beforehand.
CglMixedIntegerRounding::CglMixedIntegerRounding(int32_t numRows, int32_t numCols, int32_t numElements,
                                                 const int32_t* rowStarts, const int32_t* rowLengths,
                                                 const int32_t* colIndices, const double* elements,
                                                 const double* colLower, const double* colUpper,
                                                 const double* rowRhs, const char* rowSense, const double* x,
                                                 const int32_t* colType, int16_t reserved, OsiCuts& cuts) {
    // Called from a constructor, this virtual call runs this class's version even when a derived
    // class overrides it.
    generateCutsFromArrays(numRows, numCols, numElements, rowStarts, rowLengths, colIndices, elements, colLower,
                           colUpper, rowRhs, rowSense, x, colType, reserved, cuts);
}

void CglMixedIntegerRounding::generateCutsFromArrays(int32_t numRows, int32_t numCols, int32_t,
                                                     const int32_t* rowStarts, const int32_t* rowLengths,
                                                     const int32_t* colIndices, const double* elements,
                                                     const double* colLower, const double* colUpper,
                                                     const double* rowRhs, const char* rowSense, const double* x,
                                                     const int32_t* colType, int16_t, OsiCuts& cuts) {
    // The order must follow the fields of LpCutInput; several neighbours share a type, so a swap
    // would still compile.
    const LpCutInput in{numRows,  numCols,  rowStarts, rowLengths, colIndices, elements,
                        colLower, colUpper, rowRhs,    rowSense,   x,          colType};
    // Must come before the separation, which reads rows_.
    mirPreprocessRows(in, params_, rows_);
    // Row activities at x, in one pass over the entries.
    std::vector<double> activity(static_cast<size_t>(numRows), 0.0);
    for (int32_t i = 0; i < numRows; ++i) {
        double sum = 0.0;
        for (int32_t e = rowStarts[i]; e < rowStarts[i] + rowLengths[i]; ++e) sum += elements[e] * x[colIndices[e]];
        // For the row 2 x0 + 3 x1 at x = (1, 0.5) this is 3.5; an empty row gets 0.
        activity[i] = sum;
    }
    mirSeparate(in, params_, rows_, activity.data(), cuts);
}

}  // namespace quarix
