// Coordinate to row-compressed conversion with its position map, and the
// per-index sums and norms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/sparse_formats.h"

using namespace quarix;

namespace {

// Converts small coordinate lists to row-compressed form and checks row starts, columns and
// position map, then checks sums and norms per index. Ctx owns a context whose printed text is
// collected in out, so a test can also check what was or was not reported. convert runs
// cooToCsrSortedDup on a pair of row and column lists and returns the arrays as a Csr. The random
// test rebuilds each expected row from the input, with the same rule for when a row is sorted.
struct Ctx {
    QX_context* qc = nullptr;
    std::string out;
    Ctx() {
        qc = QXL_new();
        qc->opt.outlev = 1;
        // The lambda captures nothing, so it can serve as a plain function pointer; the string to
        // append to arrives through the user pointer.
        qc->putsCallback = [](const char* s, void* u) {
            *static_cast<std::string*>(u) += s;
            return 0;
        };
        // This points into the object itself, so a Ctx has to stay where it was built while its
        // context can print.
        qc->putsUserPtr = &out;
    }
    // Members are destroyed after this body, so text printed during the free still finds a live
    // string.
    ~Ctx() { QXL_free(&qc); }
};

// Result of one conversion: row i occupies places rowStart[i] up to but not including rowStart[i +
// 1], and map[p] is the input index of the entry at place p.
struct Csr {
    std::vector<int64_t> rowStart, map;
    std::vector<int32_t> col;
    int64_t count = -1;
};

// Sizes the outputs and fills them with -1, which is no valid offset, column or index, so an entry
// the conversion leaves out fails the comparisons. rowStart has one element more than there are
// rows, for the end of the last row.
Csr convert(Ctx& c, int sortFlag, int dupFlag, int nRows, int nCols, const std::vector<int64_t>& rows,
            const std::vector<int64_t>& cols) {
    Csr r;
    const size_t n = rows.size();
    r.rowStart.assign(nRows + 1, -1);
    r.map.assign(n, -1);
    r.col.assign(n, -1);
    cooToCsrSortedDup(c.qc, sortFlag, dupFlag, nRows, nCols, static_cast<int64_t>(n), rows.data(), cols.data(),
                      &r.count, r.rowStart.data(), r.col.data(), r.map.data());
    return r;
}

}  // namespace

// (1,2), (0,1), (1,0): row 1 is sorted because its second column 0 is below
// its first column 2.
TEST(CooToCsr, PartExample) {
    Ctx c;
    c.qc->opt.debug = 1;
    // Row 0 receives input entry 1. Row 1 receives entries 0 and 2 with columns 2 and 0, which are
    // swapped, so the map reads 1, 2, 0.
    const Csr r = convert(c, 1, 0, 2, 3, {1, 0, 1}, {2, 1, 0});
    EXPECT_EQ(r.rowStart, (std::vector<int64_t>{0, 1, 3}));
    EXPECT_EQ(r.col, (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(r.map, (std::vector<int64_t>{1, 2, 0}));
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(c.qc->blasCallCount, 2);  // the two block copies of the sorted row
}

// Only a row with a later column below its first one is sorted.
TEST(CooToCsr, RowWhoseLaterColumnsAreAboveTheFirstStays) {
    Ctx c;
    // Columns 3 and 2 are both above the first column 1, so the row keeps its input order although
    // 3 comes before 2.
    const Csr r = convert(c, 1, 0, 1, 4, {0, 0, 0}, {1, 3, 2});
    EXPECT_EQ(r.col, (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(r.map, (std::vector<int64_t>{0, 1, 2}));
    // Column 1 is below the first column 2, which triggers a full sort of the row.
    const Csr s = convert(c, 1, 0, 1, 4, {0, 0, 0}, {2, 3, 1});
    EXPECT_EQ(s.col, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(s.map, (std::vector<int64_t>{2, 0, 1}));
    // The same row with the sort flag off stays as it came.
    const Csr u = convert(c, 0, 0, 1, 4, {0, 0, 0}, {2, 3, 1});
    EXPECT_EQ(u.col, (std::vector<int32_t>{2, 3, 1}));
}

// Without entries the row starts are still written, all four as 0, and count changes from -1 to 0.
// The duplicate check is on and prints nothing.
TEST(CooToCsr, EmptyInput) {
    Ctx c;
    const Csr r = convert(c, 1, 1, 3, 3, {}, {});
    EXPECT_EQ(r.rowStart, (std::vector<int64_t>{0, 0, 0, 0}));
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(c.out, "");
}

TEST(CooToCsr, DuplicatesAreReportedAndKept) {
    Ctx c;
    // Row 0 gets columns (0, 2, 0): sorted to (0, 0, 2) with one repeat.
    const Csr r = convert(c, 1, 1, 2, 3, {0, 1, 0, 0}, {2, 1, 0, 0});
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.col, (std::vector<int32_t>{0, 0, 2, 1}));
    // The two entries at (0,0) are inputs 2 and 3 and keep that order.
    EXPECT_EQ(r.map, (std::vector<int64_t>{2, 3, 0, 1}));
    EXPECT_EQ(c.out, "TBD: Handle Duplicate entry!\n");
}

// A row longer than the column count (repeats) still sorts.
TEST(CooToCsr, RowLongerThanColumnCount) {
    Ctx c;
    // Column 0 occurs at inputs 1 and 3, column 1 at inputs 0, 2 and 4; each group keeps its input
    // order.
    const Csr r = convert(c, 1, 0, 1, 2, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1});
    EXPECT_EQ(r.col, (std::vector<int32_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(r.map, (std::vector<int64_t>{1, 3, 0, 2, 4}));
}

// Random input: every entry lands in its row with its column, the map is a
// permutation, and the rows the rule sorts are sorted stably.
TEST(CooToCsr, RandomInput) {
    Ctx c;
    std::mt19937 rng(12);
    for (int trial = 0; trial < 10; ++trial) {
        // The sizes grow from one entry in a 1 x 2 matrix to 244 entries in 10 x 29.
        const int nRows = 1 + trial, nCols = 2 + 3 * trial, n = 3 * trial * trial + 1;
        std::uniform_int_distribution<int> dr(0, nRows - 1), dc(0, nCols - 1);
        std::vector<int64_t> rows(n), cols(n);
        for (int k = 0; k < n; ++k) {
            rows[k] = dr(rng);
            cols[k] = dc(rng);
        }
        const Csr r = convert(c, 1, 0, nRows, nCols, rows, cols);
        std::vector<char> seen(n, 0);
        for (int i = 0; i < nRows; ++i) {
            std::vector<int64_t> inputOrder;
            for (int k = 0; k < n; ++k)
                if (rows[k] == i) inputOrder.push_back(k);
            ASSERT_EQ(r.rowStart[i + 1] - r.rowStart[i], static_cast<int64_t>(inputOrder.size()));
            // Only the comparison with the row's first column counts. Testing neighbours instead
            // would expect a sort for (1, 3, 2), which the conversion leaves alone.
            bool below = false;
            for (size_t h = 1; h < inputOrder.size(); ++h) below = below || cols[inputOrder[h]] < cols[inputOrder[0]];
            std::vector<int64_t> want = inputOrder;
            if (below)
                std::stable_sort(want.begin(), want.end(), [&](int64_t x, int64_t y) { return cols[x] < cols[y]; });
            for (size_t h = 0; h < want.size(); ++h) {
                const int64_t p = r.rowStart[i] + static_cast<int64_t>(h);
                EXPECT_EQ(r.map[p], want[h]);
                EXPECT_EQ(r.col[p], cols[want[h]]);
                seen[r.map[p]] = 1;
            }
        }
        // The rows together hold n places, so n marked inputs mean that none was used twice or
        // lost.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
    }
}

TEST(SparseReductions, AbsSumsAndIndexNorms) {
    Ctx c;
    const double coef[] = {-1.0, 2.0, 3.0, -4.0};
    const int32_t oneBased[] = {1, 3, 1, 3};
    // The 9s show that results are overwritten, not added to: index 2 has no entry and must become
    // 0. Index 1 gets 1 + 3 = 4 and index 3 gets 2 + 4 = 6.
    double out[3] = {9, 9, 9};
    sparseAbsSums(c.qc, 3, 4, coef, oneBased, nullptr, out);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{4.0, 0.0, 6.0}));
    rowAbsSums(c.qc, 3, 4, coef, oneBased, out);
    EXPECT_EQ(out[2], 6.0);

    // The second argument is the index base. The norms are sqrt(1 + 9) for the first index and
    // sqrt(4 + 16) for the third.
    sparseIndexNorms(c.qc, 1, 3, 4, coef, oneBased, nullptr, out);
    EXPECT_DOUBLE_EQ(out[0], std::sqrt(10.0));
    EXPECT_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], std::sqrt(20.0));
    const int32_t zeroBased[] = {0, 2, 0, 2};
    std::fill(out, out + 3, 9.0);
    sparseIndexNorms(c.qc, 0, 3, 4, coef, zeroBased, nullptr, out);
    EXPECT_DOUBLE_EQ(out[0], std::sqrt(10.0));
    EXPECT_DOUBLE_EQ(out[2], std::sqrt(20.0));
    std::fill(out, out + 3, 9.0);
    // With no entries the whole output is still cleared.
    sparseIndexNorms(c.qc, 0, 3, 0, coef, zeroBased, nullptr, out);
    EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0.0, 0.0, 0.0}));
}
