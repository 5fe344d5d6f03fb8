// The normal matrix A'·A and sums of coordinate matrices against dense
// results on random matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "context/context.h"
#include "kernels/sparse.h"

using namespace quarix;

namespace {

const double kTol = 1e-12;  // entries are O(1)

// Owns a library context whose messages are appended to out, so a test can compare the exact text.
// The context keeps the address of out as its callback argument and the destructor frees the
// context, so an object has to stay where it was built and must not be copied.
struct Ctx {
    QX_context* qc = nullptr;
    std::string out;
    // Output level and callback are set before a test makes its first kernel call, so messages
    // from that call on land in out.
    Ctx() {
        qc = QXL_new();
        qc->opt.outlev = 1;
        qc->putsCallback = [](const char* s, void* u) {
            *static_cast<std::string*>(u) += s;
            return 0;
        };
        qc->putsUserPtr = &out;
    }
    ~Ctx() { QXL_free(&qc); }
};

// Row-compressed matrix with zero-based indices plus a dense copy stored row by row. Row i
// occupies positions ptr[i] to ptr[i + 1] - 1 of col and val, so ptr has one more element than
// there are rows.
struct Csr {
    std::vector<double> dense;
    std::vector<int64_t> ptr, col;
    std::vector<double> val;
};

Csr randomCsr(std::mt19937& rng, int rows, int cols, double density) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    Csr m;
    m.dense.assign(rows * cols, 0.0);
    m.ptr.push_back(0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // One coin is drawn per position and a value only for kept ones, so changing the
            // density shifts the rest of the random sequence for a given seed.
            if (coin(rng) >= density) continue;
            m.dense[i * cols + j] = u(rng);
            m.col.push_back(j);
            m.val.push_back(m.dense[i * cols + j]);
        }
        // Pushed for empty rows too, which then repeat the previous offset.
        m.ptr.push_back(static_cast<int64_t>(m.col.size()));
    }
    return m;
}

}  // namespace

// Count, pattern (mode 0) and values (mode 1) of the upper triangle of
// A'·diag(w)·A; pattern and values in the same order.
TEST(SparseNormalMatrix, MatchesDenseUpperTriangle) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> wdist(0.1, 3.0);
    Ctx c;
    // Turns on the debug messages, so the check for empty output at the end also covers failures
    // the kernels would report there.
    c.qc->opt.debug = 1;
    for (int withWeights = 0; withWeights < 2; ++withWeights) {
        for (int trial = 0; trial < 6; ++trial) {
            // Sizes run from 4 × 3 to 24 × 13, with more rows than columns each time.
            const int rows = 4 + 4 * trial, cols = 3 + 2 * trial;
            const Csr a = randomCsr(rng, rows, cols, 0.3);
            if (a.val.empty()) continue;
            std::vector<double> w(rows, 1.0);
            if (withWeights)
                for (auto& v : w) v = wdist(rng);
            const int64_t nnz = static_cast<int64_t>(a.val.size());
            int64_t count = -1;
            ASSERT_EQ(sparseAtAPattern(c.qc, rows, cols, nnz, a.ptr.data(), nullptr, a.col.data(), &count), 0);
            // The arrays have exactly the length the pattern count returned; the fill values make
            // entries that were not written stand out.
            std::vector<int32_t> r(count, -1), cl(count, -1);
            std::vector<double> v(count, -99.0);
            ASSERT_EQ(sparseSyrkProduct(c.qc, 0, rows, cols, nnz, a.val.data(), a.ptr.data(), nullptr, a.col.data(),
                                        withWeights ? w.data() : nullptr, count, r.data(), cl.data(), v.data()),
                      0);
            for (double e : v) EXPECT_EQ(e, -99.0);  // mode 0 writes no values
            // Null pattern arrays are accepted in mode 1, so v[k] can be matched to a position
            // only through r[k] and cl[k] from the mode 0 call. Both calls must therefore list the
            // entries in the same order.
            ASSERT_EQ(sparseSyrkProduct(c.qc, 1, rows, cols, nnz, a.val.data(), a.ptr.data(), nullptr, a.col.data(),
                                        withWeights ? w.data() : nullptr, count, nullptr, nullptr, v.data()),
                      0);
            // Keyed by position because the order of columns within a row is not part of the
            // check; emplace fails if a position is listed twice.
            std::map<std::pair<int, int>, double> got;
            for (int64_t k = 0; k < count; ++k) {
                ASSERT_LE(r[k], cl[k]);
                if (k > 0) { ASSERT_LE(r[k - 1], r[k]); }  // row by row
                EXPECT_TRUE(got.emplace(std::make_pair(r[k], cl[k]), v[k]).second) << "duplicate position";
            }
            int64_t structural = 0;
            for (int j = 0; j < cols; ++j) {
                for (int k = j; k < cols; ++k) {
                    double s = 0.0;
                    // True once some row has nonzeros in both columns j and k. The position then
                    // belongs to the pattern even if the weighted sum cancels to zero, so the
                    // count is compared with this and not with nonzero sums.
                    bool shared = false;
                    for (int i = 0; i < rows; ++i) {
                        s += a.dense[i * cols + j] * w[i] * a.dense[i * cols + k];
                        shared = shared || (a.dense[i * cols + j] != 0.0 && a.dense[i * cols + k] != 0.0);
                    }
                    structural += shared;
                    auto it = got.find({j, k});
                    // A position absent from the result counts as zero here.
                    EXPECT_NEAR(it == got.end() ? 0.0 : it->second, s, kTol);
                }
            }
            EXPECT_EQ(count, structural);
        }
    }
    EXPECT_EQ(c.out, "");
    EXPECT_GT(c.qc->ker.numATAProducts, 0);
    EXPECT_GT(c.qc->ker.numATAPatterns, 0);
}

// Degenerate sizes succeed without touching the outputs, except that the pattern count is set to
// 0. The start value 77 shows that the count is really written.
TEST(SparseNormalMatrix, EmptyMatrixAndOtherModes) {
    Ctx c;
    const int64_t ptr[] = {0, 1};
    const int64_t col[] = {0};
    const double val[] = {2.0};
    int64_t count = 77;
    EXPECT_EQ(sparseAtAPattern(c.qc, 0, 1, 1, ptr, nullptr, col, &count), 0);
    EXPECT_EQ(count, 0);
    count = 77;
    EXPECT_EQ(sparseAtAPattern(c.qc, 1, 1, 0, ptr, nullptr, col, &count), 0);
    EXPECT_EQ(count, 0);
    int32_t r = -1, cl = -1;
    double v = -1.0;
    EXPECT_EQ(sparseSyrkProduct(c.qc, 0, 1, 0, 1, val, ptr, nullptr, col, nullptr, 1, &r, &cl, &v), 0);
    // Mode 2 is accepted as a call that does nothing: it returns 0 and leaves the three sentinels
    // at -1.
    EXPECT_EQ(sparseSyrkProduct(c.qc, 2, 1, 1, 1, val, ptr, nullptr, col, nullptr, 1, &r, &cl, &v), 0);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(cl, -1);
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(sparseSyrkProduct(c.qc, 1, 1, 1, 1, val, ptr, nullptr, col, nullptr, 1, &r, &cl, &v), 0);
    // The 1 × 1 matrix holds 2, and null weights act as ones, so the product is 2·2 = 4.
    EXPECT_EQ(v, 4.0);
}

// A column index outside the matrix makes the kit reject it: -1 and the
// debug messages.
TEST(SparseNormalMatrix, KitFailureIsReported) {
    Ctx c;
    c.qc->opt.debug = 1;
    const int64_t ptr[] = {0, 2};
    // Column 5 lies outside the two columns passed below.
    const int64_t col[] = {0, 5};
    const double val[] = {1.0, 1.0};
    int64_t count = 0;
    EXPECT_EQ(sparseAtAPattern(c.qc, 1, 2, 2, ptr, nullptr, col, &count), -1);
    EXPECT_EQ(c.out, " ERROR: mkl_sparse_syrk\n");
    // The callback appends, so the first message must go before the second is compared.
    c.out.clear();
    int32_t r[4], cl[4];
    EXPECT_EQ(sparseSyrkProduct(c.qc, 0, 1, 2, 2, val, ptr, nullptr, col, nullptr, 4, r, cl, nullptr), -1);
    EXPECT_EQ(c.out, " ERROR: mkl_sparse_syrk (3) invalid value\n");
}

namespace {

// Coordinate entries in three parallel arrays, zero-based. A position may occur more than once,
// and its values then add up.
struct Coo {
    std::vector<int32_t> row, col;
    std::vector<double> val;
};

// Random coordinate matrix grouped by row in increasing order, entries of a
// row in random order, some positions repeated.
Coo randomGroupedCoo(std::mt19937& rng, int rows, int cols, double density) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    Coo m;
    for (int i = 0; i < rows; ++i) {
        std::vector<int32_t> cs;
        for (int j = 0; j < cols; ++j)
            if (coin(rng) < density) cs.push_back(j);
        // At most one repeat per row. The copy gets its own random value below, and the shuffle
        // may separate it from its twin, so merging cannot rely on equal columns being neighbours.
        if (!cs.empty() && coin(rng) < 0.3) cs.push_back(cs[0]);  // duplicate position
        std::shuffle(cs.begin(), cs.end(), rng);
        for (int32_t j : cs) {
            m.row.push_back(i);
            m.col.push_back(j);
            m.val.push_back(u(rng));
        }
    }
    return m;
}

}  // namespace

// Builds the sum densely, then checks the union count, the three coordinate modes and the
// row-compressed form against it and against each other. Orders go from 1 to 22, and small ones
// can produce empty inputs.
TEST(SparseSum, CooAndCsrSumsMatchDense) {
    std::mt19937 rng(55);
    Ctx c;
    for (int trial = 0; trial < 8; ++trial) {
        const int n = 1 + 3 * trial;
        const Coo a = randomGroupedCoo(rng, n, n, 0.3), b = randomGroupedCoo(rng, n, n, 0.3);
        std::vector<double> dense(n * n, 0.0);
        // Marks positions apart from their values, so an entry whose sum is zero still counts as
        // distinct.
        std::vector<char> present(n * n, 0);
        for (size_t k = 0; k < a.val.size(); ++k) {
            dense[a.row[k] * n + a.col[k]] += a.val[k];
            present[a.row[k] * n + a.col[k]] = 1;
        }
        for (size_t k = 0; k < b.val.size(); ++k) {
            dense[b.row[k] * n + b.col[k]] += b.val[k];
            present[b.row[k] * n + b.col[k]] = 1;
        }
        const int64_t distinct = std::count(present.begin(), present.end(), 1);
        const int64_t na = a.val.size(), nb = b.val.size();
        int64_t count = -1;
        ASSERT_EQ(cooUnionCount(c.qc, n, na, a.row.data(), a.col.data(), nb, b.row.data(), b.col.data(), &count), 0);
        ASSERT_EQ(count, distinct);

        // Coordinate output: pattern (mode 0), then values (mode 1), and both.
        std::vector<int32_t> r(count, -1), cl(count, -1), r2(count), c2(count);
        std::vector<double> v(count, 0.0), v2(count);
        // The pattern needs no values, so the value arrays are null in mode 0.
        ASSERT_EQ(cooSumToCoo(c.qc, 0, n, na, a.row.data(), a.col.data(), nullptr, nb, b.row.data(), b.col.data(),
                              nullptr, count, r.data(), cl.data(), nullptr),
                  0);
        ASSERT_EQ(cooSumToCoo(c.qc, 1, n, na, a.row.data(), a.col.data(), a.val.data(), nb, b.row.data(),
                              b.col.data(), b.val.data(), count, nullptr, nullptr, v.data()),
                  0);
        ASSERT_EQ(cooSumToCoo(c.qc, 2, n, na, a.row.data(), a.col.data(), a.val.data(), nb, b.row.data(),
                              b.col.data(), b.val.data(), count, r2.data(), c2.data(), v2.data()),
                  0);
        EXPECT_EQ(r, r2);
        EXPECT_EQ(cl, c2);
        // Exact comparison: modes 1 and 2 have to add the terms of a position in the same order.
        // The dense sum below gets a tolerance instead.
        EXPECT_EQ(v, v2);
        std::vector<char> seen(n * n, 0);
        for (int64_t k = 0; k < count; ++k) {
            // Rows must not decrease, while columns within a row may come in any order.
            if (k > 0) { ASSERT_LE(r[k - 1], r[k]); }
            ASSERT_FALSE(seen[r[k] * n + cl[k]]) << "position listed twice";
            seen[r[k] * n + cl[k]] = 1;
            EXPECT_NEAR(v[k], dense[r[k] * n + cl[k]], kTol);
        }

        // Row-compressed output, same order.
        std::vector<int64_t> ptr(n + 1, -1), col(count, -1);
        std::vector<double> cv(count);
        ASSERT_EQ(cooSumToCsr(c.qc, 2, n, na, a.row.data(), a.col.data(), a.val.data(), nb, b.row.data(),
                              b.col.data(), b.val.data(), count, ptr.data(), col.data(), cv.data()),
                  0);
        EXPECT_EQ(ptr[0], 0);
        EXPECT_EQ(ptr[n], count);
        for (int i = 0; i < n; ++i)
            for (int64_t k = ptr[i]; k < ptr[i + 1]; ++k) {
                EXPECT_EQ(r[k], i);
                // The row-compressed form must keep the column order of the coordinate form, not
                // just the same set of columns.
                EXPECT_EQ(col[k], cl[k]);
                EXPECT_EQ(cv[k], v[k]);
            }
    }
}

// A position in both A and B gives one entry with the summed value; mode 1
// leaves the pattern arrays alone.
TEST(SparseSum, SharedPositionMerges) {
    Ctx c;
    // A has 1 at (0,1) and 2 at (1,0); B has 10 at (0,0) and 20 at (0,1). Four entries share one
    // position, which leaves three.
    const int32_t ra[] = {0, 1}, ca[] = {1, 0};
    const double va[] = {1.0, 2.0};
    const int32_t rb[] = {0, 0}, cb[] = {0, 1};
    const double vb[] = {10.0, 20.0};
    int64_t count = 0;
    cooUnionCount(c.qc, 2, 2, ra, ca, 2, rb, cb, &count);
    ASSERT_EQ(count, 3);
    int32_t r[3], cl[3];
    double v[3];
    cooSumToCoo(c.qc, 0, 2, 2, ra, ca, nullptr, 2, rb, cb, nullptr, 3, r, cl, nullptr);
    EXPECT_EQ(std::vector<int32_t>(r, r + 3), (std::vector<int32_t>{0, 0, 1}));
    // Row 0 gives column 1 before column 0: the entry from A comes first and B's new column
    // follows, without sorting.
    EXPECT_EQ(std::vector<int32_t>(cl, cl + 3), (std::vector<int32_t>{1, 0, 0}));
    int32_t untouched[3] = {9, 9, 9};
    cooSumToCoo(c.qc, 1, 2, 2, ra, ca, va, 2, rb, cb, vb, 3, untouched, untouched, v);
    EXPECT_EQ(std::vector<int32_t>(untouched, untouched + 3), (std::vector<int32_t>{9, 9, 9}));
    // In pattern order: 1 + 20 = 21 at (0,1), 10 at (0,0) and 2 at (1,0).
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{21.0, 10.0, 2.0}));
}
