// Internal interface of this subsystem: what other subsystems may call.
//
// Cut generation on a linear relaxation given as plain row-wise arrays: the
// mixed-integer-rounding and clique generators run once on the arrays and
// hand their cuts back as row-wise arrays of their own.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Input rows: row i holds the entries rowStarts[i] .. rowStarts[i] +
// rowLengths[i] - 1 of colIndices (0-based) and elements. numElements is not
// read. colType is -1 continuous, 0 general integer, 1 binary; the MIR
// generator reads only its sign, the clique generator only the value 1.
// rowSense: 'L', 'G', 'E' or 'N' for the MIR generator; the clique generator
// takes every row as a <= row. No input array is written.
//
// Result 1: at least one cut was found; *numCuts and *numCutElements are
// written and the six arrays are allocated with calloc (at least one element
// each, so never null, also when *numCuts is 0 after dropping cuts whose
// right-hand side is not strictly inside (-infinity, infinity) and empty
// cuts). The caller releases each with free(). Every cut reads
// sum cutElements * column <= cutRhs (cutSense 'L').
// Result 0: no cut (*numCuts is set to 0), or a failure (unusable input,
// memory, any exception), after which nothing is written or allocated.

// Mixed-integer-rounding cuts (one aggregated row per start row, the row and
// its negation, c-MIR).
int Cgl_generateMirCuts(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t* rowStarts,
                        const int32_t* rowLengths, const int32_t* colIndices, double infinity,
                        const double* elements, const double* colLower, const double* colUpper,
                        const double* rowRhs, const char* rowSense, const double* x, const int32_t* colType,
                        int16_t reserved, int32_t* numCuts, int32_t* numCutElements, int32_t** cutStarts,
                        int32_t** cutLengths, int32_t** cutIndices, double** cutElements, double** cutRhs,
                        char** cutSense);

// Clique cuts among the binary columns with fracTolerance < x < 1 -
// fracTolerance; a clique is cut off when its values sum past 1 +
// cliqueTolerance.
int Cgl_generateCliqueCuts(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t* rowStarts,
                           const int32_t* rowLengths, const int32_t* colIndices, double fracTolerance,
                           double infinity, double cliqueTolerance, const double* elements,
                           const double* colLower, const double* colUpper, const double* rowRhs,
                           const char* rowSense, const double* x, const int32_t* colType, int16_t reserved,
                           int32_t* numCuts, int32_t* numCutElements, int32_t** cutStarts, int32_t** cutLengths,
                           int32_t** cutIndices, double** cutElements, double** cutRhs, char** cutSense);

}  // namespace quarix
