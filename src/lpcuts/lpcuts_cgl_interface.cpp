// The flat cut-generator entries: each call builds its generator, runs it once
// on the caller's arrays, copies the cuts out and destroys what it made.
// Nothing escapes: any exception (CoinError is no std::exception) means no
// cuts.
#include <coin/CglTreeInfo.hpp>
#include <coin/OsiCuts.hpp>

#include <cstdlib>

#include "lpcuts/lpcuts.h"
#include "lpcuts/lpcuts_clique.h"
#include "lpcuts/lpcuts_cut_arrays.h"
#include "lpcuts/lpcuts_mir.h"

namespace quarix {

namespace {

// Runs generate(cuts) on a fresh collection and hands its cuts back.
template <class Generate>
int runGenerator(const LpCutInput& in, const CutOutput& out, double infinity, Generate generate) {
    // A call refused here returns before *numCuts is written, while a run without cuts stores 0
    // there. The return value alone therefore does not tell a caller whether the count is fresh.
    if (!cutOutputUsable(out) || !lpCutInputUsable(in)) return 0;
    try {
        // The collection lives inside the try block, so an exception thrown by the generator also
        // destroys the cuts gathered so far. It dies on a normal return too, which is why
        // copyOutCuts has to run before this scope ends.
        OsiCuts cuts;
        generate(cuts);
        if (cuts.sizeRowCuts() == 0) {
            *out.numCuts = 0;
            return 0;
        }
        // This is the one use of infinity in the call, since neither generator receives it. The
        // allocator passed here has to stay one whose blocks free() accepts, because the caller
        // releases the arrays that way.
        return copyOutCuts(cuts, infinity, out, std::calloc);
    } catch (...) {
        return 0;
    }
}

}  // namespace

int Cgl_generateMirCuts(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t* rowStarts,
                        const int32_t* rowLengths, const int32_t* colIndices, double infinity,
                        const double* elements, const double* colLower, const double* colUpper,
                        const double* rowRhs, const char* rowSense, const double* x, const int32_t* colType,
                        int16_t reserved, int32_t* numCuts, int32_t* numCutElements, int32_t** cutStarts,
                        int32_t** cutLengths, int32_t** cutIndices, double** cutElements, double** cutRhs,
                        char** cutSense) {
    // The members are filled by position. Several neighbours share a type, such as rowStarts,
    // rowLengths and colIndices, or elements, colLower and colUpper, so a swapped pair would still
    // compile.
    const LpCutInput in{numRows,  numCols,  rowStarts, rowLengths, colIndices, elements,
                        colLower, colUpper, rowRhs,    rowSense,   x,          colType};
    const CutOutput out{numCuts, numCutElements, cutStarts, cutLengths, cutIndices, cutElements, cutRhs, cutSense};
    return runGenerator(in, out, infinity, [&](OsiCuts& cuts) {
        // The constructor takes the collection and does the whole run. No method is called on the
        // object afterwards, and it is gone when the lambda returns.
        const CglMixedIntegerRounding generator(numRows, numCols, numElements, rowStarts, rowLengths, colIndices,
                                                elements, colLower, colUpper, rowRhs, rowSense, x, colType,
                                                reserved, cuts);
    });
}

int Cgl_generateCliqueCuts(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t* rowStarts,
                           const int32_t* rowLengths, const int32_t* colIndices, double fracTolerance,
                           double infinity, double cliqueTolerance, const double* elements,
                           const double* colLower, const double* colUpper, const double* rowRhs,
                           const char* rowSense, const double* x, const int32_t* colType, int16_t reserved,
                           int32_t* numCuts, int32_t* numCutElements, int32_t** cutStarts, int32_t** cutLengths,
                           int32_t** cutIndices, double** cutElements, double** cutRhs, char** cutSense) {
    const LpCutInput in{numRows,  numCols,  rowStarts, rowLengths, colIndices, elements,
                        colLower, colUpper, rowRhs,    rowSense,   x,          colType};
    const CutOutput out{numCuts, numCutElements, cutStarts, cutLengths, cutIndices, cutElements, cutRhs, cutSense};
    return runGenerator(in, out, infinity, [&](OsiCuts& cuts) {
        // With both flags false, a column needs colType 1 to become a node, rows are tested for
        // the set-packing form, and no row is left out because of the tree.
        CglClique generator(false, false, cliqueTolerance);
        const CglTreeInfo info;  // not in a tree, no options
        // The argument order differs from this entry's own: fracTolerance stands between
        // rowLengths and colIndices, and cliqueTolerance has already gone into the constructor as
        // minViolation.
        generator.generateCutsFromArrays(numRows, numCols, numElements, rowStarts, rowLengths, fracTolerance,
                                         colIndices, elements, colLower, colUpper, rowRhs, rowSense, x, colType,
                                         reserved, cuts, info);
    });
}

}  // namespace quarix
