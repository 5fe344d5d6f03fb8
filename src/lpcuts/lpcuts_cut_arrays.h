// The plain arrays on both sides of the flat cut-generator entries: the
// relaxation they receive and the cut arrays they hand back.
#pragma once

#include <cstddef>
#include <cstdint>

class OsiCuts;

namespace quarix {

// A linear relaxation as row-wise arrays; see lpcuts.h for the layout.
struct LpCutInput {
    int32_t numRows;
    int32_t numCols;
    const int32_t* rowStarts;
    const int32_t* rowLengths;
    const int32_t* colIndices;
    const double* elements;
    const double* colLower;
    const double* colUpper;
    const double* rowRhs;
    const char* rowSense;
    const double* x;
    const int32_t* colType;
};

// Where the entries write their results.
struct CutOutput {
    int32_t* numCuts;
    int32_t* numCutElements;
    int32_t** cutStarts;
    int32_t** cutLengths;
    int32_t** cutIndices;
    double** cutElements;
    double** cutRhs;
    char** cutSense;
};

// False when the generators could not read the arrays safely: negative sizes,
// a missing array that a size says is there, a negative row start or length,
// a row end beyond the int range or a column index outside 0..numCols-1.
bool lpCutInputUsable(const LpCutInput& in);

// False when a result pointer is null.
bool cutOutputUsable(const CutOutput& out);

using CutAllocFn = void* (*)(size_t count, size_t size);

// Copies the row cuts of cuts whose right-hand side r satisfies -infinity <
// r < infinity and that have at least one entry, in collection order, into
// arrays from alloc (zero-filling, at least one element each); returns 1.
// When an allocation fails (or the entries overflow the int range) frees
// what it got and returns 0 without writing anything.
int copyOutCuts(const OsiCuts& cuts, double infinity, const CutOutput& out, CutAllocFn alloc);

}  // namespace quarix
