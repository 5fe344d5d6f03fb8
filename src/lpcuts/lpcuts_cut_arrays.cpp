// Checks of the relaxation arrays and the copy of the cuts into plain arrays.
#include "lpcuts/lpcuts_cut_arrays.h"

#include <coin/OsiCuts.hpp>
#include <coin/OsiRowCut.hpp>

#include <climits>
#include <cstdlib>
#include <vector>

namespace quarix {

// Guards the plain arrays on the way in and turns a cut collection into plain arrays on the way
// out. The input check covers sizes, pointers, row ranges and column indices, but does not look at
// the numeric values. The copy works in two passes: the first selects the cuts and counts their
// entries, the second fills arrays of exactly that size. Results are written only after all six
// allocations succeed, and the arrays then belong to the caller.
bool lpCutInputUsable(const LpCutInput& in) {
    if (in.numRows < 0 || in.numCols < 0) return false;
    if (in.numRows > 0 && (in.rowStarts == nullptr || in.rowLengths == nullptr || in.rowRhs == nullptr ||
                           in.rowSense == nullptr))
        return false;
    if (in.numCols > 0 &&
        (in.colLower == nullptr || in.colUpper == nullptr || in.x == nullptr || in.colType == nullptr))
        return false;
    for (int32_t i = 0; i < in.numRows; ++i) {
        // Widened to 64 bits so that the sum below cannot wrap: start 2147483647 with length 1
        // gives 2147483648 and is rejected.
        const int64_t start = in.rowStarts[i], length = in.rowLengths[i];
        if (start < 0 || length < 0 || start + length > INT_MAX) return false;
        // An empty row reads no entries, so a relaxation with only empty rows may leave colIndices
        // and elements null.
        if (length == 0) continue;
        if (in.colIndices == nullptr || in.elements == nullptr) return false;
        for (int64_t e = start; e < start + length; ++e)
            if (in.colIndices[e] < 0 || in.colIndices[e] >= in.numCols) return false;
    }
    return true;
}

bool cutOutputUsable(const CutOutput& out) {
    return out.numCuts != nullptr && out.numCutElements != nullptr && out.cutStarts != nullptr &&
           out.cutLengths != nullptr && out.cutIndices != nullptr && out.cutElements != nullptr &&
           out.cutRhs != nullptr && out.cutSense != nullptr;
}

int copyOutCuts(const OsiCuts& cuts, double infinity, const CutOutput& out, CutAllocFn alloc) {
    // Every cut of these generators is a <= row (lower bound -DBL_MAX), so its
    // right-hand side is its upper bound. The row cut's own rhs() reads 0 for
    // an upper bound of DBL_MAX and would turn such a row into "<= 0".
    const int n = cuts.sizeRowCuts();
    std::vector<int> kept;
    kept.reserve(static_cast<size_t>(n));
    int64_t numElements = 0;
    for (int k = 0; k < n; ++k) {
        const OsiRowCut& cut = cuts.rowCut(k);
        const double r = cut.ub();
        const int length = cut.row().getNumElements();
        // Written as a negated range test so that a NaN bound, which fails both comparisons, is
        // dropped too. With infinity 1e30, a bound of 5 is kept and one of 1e30 is not.
        if (!(-infinity < r && r < infinity) || length < 1) continue;
        kept.push_back(k);
        numElements += length;
    }
    // Starts and indices are 32-bit; leaving here, before any allocation, means there is nothing
    // to free.
    if (numElements > INT_MAX) return 0;
    const size_t numKept = kept.size();
    // At least one slot is requested, since an allocator may answer a zero-size request with null,
    // which would look like a failure below. The reported counts still say 0.
    const size_t cutSlots = numKept > 0 ? numKept : 1;
    const size_t elementSlots = numElements > 0 ? static_cast<size_t>(numElements) : 1;
    auto* starts = static_cast<int32_t*>(alloc(cutSlots, sizeof(int32_t)));
    auto* lengths = static_cast<int32_t*>(alloc(cutSlots, sizeof(int32_t)));
    auto* indices = static_cast<int32_t*>(alloc(elementSlots, sizeof(int32_t)));
    auto* values = static_cast<double*>(alloc(elementSlots, sizeof(double)));
    auto* rhs = static_cast<double*>(alloc(cutSlots, sizeof(double)));
    auto* sense = static_cast<char*>(alloc(cutSlots, sizeof(char)));
    // All six are requested before this test, so any mix of them may be null; std::free ignores
    // null. It also means alloc must return memory that std::free can release.
    if (starts == nullptr || lengths == nullptr || indices == nullptr || values == nullptr || rhs == nullptr ||
        sense == nullptr) {
        std::free(starts);
        std::free(lengths);
        std::free(indices);
        std::free(values);
        std::free(rhs);
        std::free(sense);
        return 0;
    }
    // Running position of the next free entry: kept cuts of lengths 3 and 2 start at 0 and 3, and
    // p ends at 5, the element total.
    int32_t p = 0;
    for (size_t c = 0; c < numKept; ++c) {
        const OsiRowCut& cut = cuts.rowCut(kept[c]);
        const CoinPackedVector& row = cut.row();
        const int length = row.getNumElements();
        starts[c] = p;
        lengths[c] = length;
        rhs[c] = cut.ub();
        sense[c] = 'L';
        for (int e = 0; e < length; ++e) {
            indices[p + e] = row.getIndices()[e];
            values[p + e] = row.getElements()[e];
        }
        p += length;
    }
    *out.numCuts = static_cast<int32_t>(numKept);
    *out.numCutElements = static_cast<int32_t>(numElements);
    *out.cutStarts = starts;
    *out.cutLengths = lengths;
    *out.cutIndices = indices;
    *out.cutElements = values;
    *out.cutRhs = rhs;
    *out.cutSense = sense;
    return 1;
}

}  // namespace quarix
