// The flat entries: results, the cut arrays and their ownership, and what
// they do with unusable input and failed allocations.
#include <gtest/gtest.h>

#include <coin/OsiCuts.hpp>
#include <coin/OsiRowCut.hpp>

#include <cfloat>

#include "lpcuts/lpcuts_cut_arrays.h"
#include "lpcuts_test_lp.h"

namespace {

using lpctest::CutResult;
using lpctest::Lp;

// Three fractional binaries in one set-packing row; 2 y - x <= 3 for MIR.
Lp threeInARow() {
    Lp lp;
    for (int j = 0; j < 3; ++j) lp.addCol(0, 1, 1);
    // At 0.5 each the row sums to 1.5, so the row itself is the violated clique; at (1, 0, 0) it
    // sums to exactly 1 and nothing is violated.
    lp.addRow({{0, 1}, {1, 1}, {2, 1}}, 1);
    return lp;
}

// Column 0 is the integer y, column 1 the continuous x. Halving the row gives y - x/2 <= 1.5;
// rounding with fraction 0.5 turns the right-hand side into 1 and the factor of x into -0.5 / (1 -
// 0.5) = -1, hence y - x <= 1. At (1.5, 0) that is violated by 0.5 although the row holds with
// equality.
Lp classicMirRow() {
    Lp lp;
    lp.addCol(0, 3, 0);
    lp.addCol(0, 10, -1);
    lp.addRow({{0, 2.0}, {1, -1.0}}, 3.0);
    return lp;
}

TEST(CglInterface, CliqueCutComesBackAsArrays) {
    const CutResult r = lpctest::runClique(threeInARow(), {0.5, 0.5, 0.5});
    ASSERT_EQ(r.result, 1);
    // Asserted, not expected: reading cuts[0] below would run past the end of an empty vector.
    ASSERT_EQ(r.numCuts, 1);
    EXPECT_EQ(r.numCutElements, 3);
    EXPECT_EQ(r.starts, std::vector<int32_t>{0});
    EXPECT_EQ(r.cuts[0].cols, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(r.cuts[0].vals, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(r.cuts[0].rhs, 1.0);
    EXPECT_EQ(r.cuts[0].sense, 'L');
}

TEST(CglInterface, NoCutReturnsZeroAndAllocatesNothing) {
    const CutResult clique = lpctest::runClique(threeInARow(), {1.0, 0.0, 0.0});
    // y = 1 and x = 0 meet y - x <= 1 exactly, so the rounded row cuts nothing off.
    const CutResult mir = lpctest::runMir(classicMirRow(), {1.0, 0.0});
    for (const CutResult& r : {clique, mir}) {
        EXPECT_EQ(r.result, 0);
        // The cut count is set to 0 even though the element count keeps its start value, so
        // callers must not read the latter after result 0.
        EXPECT_EQ(r.numCuts, 0);
        EXPECT_EQ(r.numCutElements, -7);  // not written
        EXPECT_FALSE(r.allocated);
    }
}

TEST(CglInterface, CutsOnlyAtOrBeyondInfinityGiveOneAndEmptyArrays) {
    // Clique cut rhs 1: at infinity 1, beyond infinity 0.5.
    // MIR cut rhs 1 (y - x <= 1), and the two cuts of 2 y0 - 3 y1 - x <= -2.5
    // with rhs -3: at minus infinity 3.
    Lp negative;
    negative.addCol(0, 3, 0);
    negative.addCol(0, 3, 0);
    negative.addCol(0, 10, -1);
    // At (2.5, 2.5, 0) the row gives 5 - 7.5 = -2.5 and is tight.
    negative.addRow({{0, 2.0}, {1, -3.0}, {2, -1.0}}, -2.5);
    const std::vector<CutResult> results = {
        lpctest::runClique(threeInARow(), {0.5, 0.5, 0.5}, 0.001, 1.0),
        lpctest::runClique(threeInARow(), {0.5, 0.5, 0.5}, 0.001, 0.5),
        lpctest::runMir(classicMirRow(), {1.5, 0.0}, 1.0),
        lpctest::runMir(negative, {2.5, 2.5, 0.0}, 3.0),
    };
    for (size_t k = 0; k < results.size(); ++k) {
        // Result 1 says that the generator found cuts, even if the infinity filter then drops
        // them; result 0 with no arrays is the answer when it found none. The filter includes
        // equality: right-hand side 1 goes at infinity 1, and -3 at infinity 3.
        EXPECT_EQ(results[k].result, 1) << k;
        EXPECT_EQ(results[k].numCuts, 0) << k;
        EXPECT_EQ(results[k].numCutElements, 0) << k;
        EXPECT_TRUE(results[k].allocated) << k;  // and freed by the reader
    }
    // Just inside infinity the cuts stay.
    EXPECT_EQ(lpctest::runMir(negative, {2.5, 2.5, 0.0}, 3.0 + 1e-9).numCuts, 2);
}

// Adds the two counts to the six pointers and starts them at a value no count can have.
struct Outputs : lpctest::CutArrays {
    int32_t numCuts = -7, numCutElements = -7;
    // The returned struct points into this object, which must therefore stay in place until the
    // call is over.
    quarix::CutOutput out() {
        return {&numCuts, &numCutElements, &starts, &lengths, &indices, &elements, &rhs, &sense};
    }
};

TEST(CglInterface, EmptyAndUnboundedCutsAreDroppedFromTheArrays) {
    OsiCuts cuts;
    cuts.insert(lpctest::rowCut({3, 1}, {2.0, -1.0}, 4.0));
    cuts.insert(lpctest::rowCut({}, {}, 1.0));                  // empty
    cuts.insert(lpctest::rowCut({0, 5, 2}, {1.0, 1.0, 0.5}, -2.0));
    cuts.insert(lpctest::rowCut({4}, {1.0}, DBL_MAX));          // no bound: not "<= 0"
    cuts.insert(lpctest::rowCut({4}, {1.0}, 1e20));             // at infinity
    Outputs o;
    // The allocator is an argument, which lets the failure test below pass its own.
    ASSERT_EQ(quarix::copyOutCuts(cuts, 1e20, o.out(), std::calloc), 1);
    EXPECT_EQ(o.numCuts, 2);
    // Only the first and third cuts survive, with 2 + 3 entries. The arrays are packed without
    // gaps for the dropped cuts, so the second start is 2, and indices keep their order of
    // insertion, 3 before 1.
    EXPECT_EQ(o.numCutElements, 5);
    EXPECT_EQ(std::vector<int32_t>(o.starts, o.starts + 2), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(std::vector<int32_t>(o.lengths, o.lengths + 2), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(std::vector<int32_t>(o.indices, o.indices + 5), (std::vector<int32_t>{3, 1, 0, 5, 2}));
    EXPECT_EQ(std::vector<double>(o.elements, o.elements + 5), (std::vector<double>{2.0, -1.0, 1.0, 1.0, 0.5}));
    EXPECT_EQ(std::vector<double>(o.rhs, o.rhs + 2), (std::vector<double>{4.0, -2.0}));
    EXPECT_EQ(std::string(o.sense, 2), "LL");
    // The arrays belong to the caller and Outputs has no destructor, so they must be released by
    // hand.
    o.release();
}

// An allocator that fails at its n-th call.
int g_callsLeft = 0;
// Counts down before the test: from 3, the first two calls get memory, the third gets null and
// later ones succeed again. The counter must be set anew before each run.
void* failingCalloc(size_t count, size_t size) { return --g_callsLeft == 0 ? nullptr : std::calloc(count, size); }

TEST(CglInterface, FailedAllocationFreesWhatItGotAndWritesNothing) {
    OsiCuts cuts;
    cuts.insert(lpctest::rowCut({0, 1}, {1.0, 1.0}, 1.0));
    // One round for each of the six arrays, so each allocation fails once while those before it
    // succeeded.
    for (int fail = 1; fail <= 6; ++fail) {
        g_callsLeft = fail;
        Outputs o;
        EXPECT_EQ(quarix::copyOutCuts(cuts, 1e20, o.out(), failingCalloc), 0) << fail;
        // Counts still at -7 and null pointers show that nothing is handed out until the whole set
        // is there.
        EXPECT_EQ(o.numCuts, -7);
        EXPECT_EQ(o.numCutElements, -7);
        EXPECT_EQ(o.starts, nullptr);
        EXPECT_EQ(o.sense, nullptr);
    }
}

TEST(CglInterface, InputsAreNeverWritten) {
    Lp lp = threeInARow();
    lp.addCol(0, 3, 0);
    lp.addCol(0, 10, -1);
    lp.addRow({{3, 2.0}, {4, -1.0}}, 3.0);
    // Chosen so that both generators find a cut and run their full course: columns 0 to 2 sum to
    // 1.5 against 1, and y = 1.5 breaks the rounded second row.
    const std::vector<double> x = {0.5, 0.5, 0.5, 1.5, 0.0};
    const Lp before = lp;
    const std::vector<double> xBefore = x;
    EXPECT_EQ(lpctest::runMir(lp, x).numCuts, 1);
    EXPECT_EQ(lpctest::runClique(lp, x).numCuts, 1);
    // obj is left out of the comparison because the entries do not receive it.
    EXPECT_EQ(lp.starts, before.starts);
    EXPECT_EQ(lp.lengths, before.lengths);
    EXPECT_EQ(lp.cols, before.cols);
    EXPECT_EQ(lp.vals, before.vals);
    EXPECT_EQ(lp.rhs, before.rhs);
    EXPECT_EQ(lp.sense, before.sense);
    EXPECT_EQ(lp.lo, before.lo);
    EXPECT_EQ(lp.up, before.up);
    EXPECT_EQ(lp.type, before.type);
    EXPECT_EQ(x, xBefore);
}

TEST(CglInterface, UnusableInputGivesZeroAndWritesNothing) {
    const Lp good = threeInARow();
    const std::vector<double> x = {0.5, 0.5, 0.5};
    struct Case {
        const char* name;
        Lp lp;
    };
    std::vector<Case> cases;
    Lp outOfRange = good;
    // The valid columns are 0 to 2, so 3 is the first index past the end.
    outOfRange.cols[2] = 3;
    cases.push_back({"column index numCols", outOfRange});
    Lp negativeIndex = good;
    negativeIndex.cols[0] = -1;
    cases.push_back({"negative column index", negativeIndex});
    Lp negativeLength = good;
    negativeLength.lengths[0] = -1;
    cases.push_back({"negative row length", negativeLength});
    Lp negativeStart = good;
    negativeStart.starts[0] = -2;
    cases.push_back({"negative row start", negativeStart});
    for (const Case& c : cases) {
        for (const CutResult& r : {lpctest::runClique(c.lp, x), lpctest::runMir(c.lp, x)}) {
            EXPECT_EQ(r.result, 0) << c.name;
            // Still -7, where a valid LP without cuts gives 0: the input is turned down before the
            // count is written.
            EXPECT_EQ(r.numCuts, -7) << c.name;
            EXPECT_FALSE(r.allocated) << c.name;
        }
    }
    // Missing arrays and a negative size.
    int32_t numCuts = -7, numElements = -7;
    int32_t *starts = nullptr, *lengths = nullptr, *indices = nullptr;
    double *elements = nullptr, *rhs = nullptr;
    char* sense = nullptr;
    // Called directly, since the run helpers have no way to pass null or a negative size. Here x
    // is null; the next call has -1 rows, and the last has no place to store starts.
    EXPECT_EQ(quarix::Cgl_generateMirCuts(good.numRows(), good.numCols(), 3, good.starts.data(),
                                          good.lengths.data(), good.cols.data(), 1e20, good.vals.data(),
                                          good.lo.data(), good.up.data(), good.rhs.data(), good.sense.data(),
                                          nullptr, good.type.data(), 0, &numCuts, &numElements, &starts, &lengths,
                                          &indices, &elements, &rhs, &sense),
              0);
    EXPECT_EQ(quarix::Cgl_generateCliqueCuts(-1, good.numCols(), 3, good.starts.data(), good.lengths.data(),
                                             good.cols.data(), 0x1p-52, 1e20, 0.001, good.vals.data(),
                                             good.lo.data(), good.up.data(), good.rhs.data(), good.sense.data(),
                                             x.data(), good.type.data(), 0, &numCuts, &numElements, &starts,
                                             &lengths, &indices, &elements, &rhs, &sense),
              0);
    EXPECT_EQ(quarix::Cgl_generateCliqueCuts(good.numRows(), good.numCols(), 3, good.starts.data(),
                                             good.lengths.data(), good.cols.data(), 0x1p-52, 1e20, 0.001,
                                             good.vals.data(), good.lo.data(), good.up.data(), good.rhs.data(),
                                             good.sense.data(), x.data(), good.type.data(), 0, &numCuts,
                                             &numElements, nullptr, &lengths, &indices, &elements, &rhs, &sense),
              0);
    // The three calls share these outputs, so one check at the end covers them together.
    EXPECT_EQ(numCuts, -7);
    EXPECT_EQ(starts, nullptr);
}

}  // namespace
