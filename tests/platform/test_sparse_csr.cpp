// Our sparse handles against dense products on random matrices.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/sparse_csr.h"

using namespace quarix;

namespace {

// EXPECT_NEAR compares absolute differences, so this bound relies on matrix and vector entries
// staying within -1 and 1 and on sums of at most 13 terms.
const double kTol = 1e-12;  // relative to the magnitude of the entries (~1)

// Holds one matrix twice: compressed for the library and dense as the reference. ptr and col carry
// the index base, while dense is indexed from 0 whatever the base.
struct Csr {
    int64_t rows = 0, cols = 0;
    std::vector<int64_t> ptr, col;
    std::vector<double> val;
    std::vector<double> dense;  // row-major
};

// Random rows × cols matrix of the given density, stored with base.
Csr randomCsr(std::mt19937& rng, int64_t rows, int64_t cols, double density, int base) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    Csr m;
    m.rows = rows;
    m.cols = cols;
    m.dense.assign(rows * cols, 0.0);
    // ptr ends up with rows + 1 entries, and a row without entries repeats the previous one. With
    // base 1 and rows of 2, 0 and 3 entries it reads 1, 3, 3, 6.
    m.ptr.push_back(base);
    for (int64_t i = 0; i < rows; ++i) {
        for (int64_t j = 0; j < cols; ++j) {
            if (coin(rng) < density) {
                const double v = u(rng);
                m.dense[i * cols + j] = v;
                m.col.push_back(j + base);
                m.val.push_back(v);
            }
        }
        m.ptr.push_back(static_cast<int64_t>(m.col.size()) + base);
    }
    return m;
}

SparseHandle create(const Csr& m, int base) {
    SparseHandle h = nullptr;
    // One array serves as both row starts and row ends, since each row ends where the next begins.
    // The check is an EXPECT because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(sparseCsrCreate(&h, base, m.rows, m.cols, m.ptr.data(), m.ptr.data() + 1, m.col.data(), m.val.data()),
              kSparseOk);
    return h;
}

const SparseDescr kGeneral = {kSparseGeneral, kSparseUpper, kSparseNonUnit};

}  // namespace

// The parameter is the index base, so each test in the suite runs once with 0-based and once with
// 1-based indices.
class SparseCsrBase : public testing::TestWithParam<int> {};

TEST_P(SparseCsrBase, GeneralProductsMatchDense) {
    const int base = GetParam();
    std::mt19937 rng(17 + base);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 5; ++trial) {
        // The shapes run from 7 x 5 through 9 x 9 to 11 x 13, so tall, square and wide matrices
        // are covered and swapped dimensions would show.
        const Csr m = randomCsr(rng, 7 + trial, 5 + 2 * trial, 0.3, base);
        SparseHandle h = create(m, base);
        // The transposed product swaps the lengths: it reads one value per row and writes one per
        // column.
        std::vector<double> x(m.cols), xt(m.rows), y(m.rows), yt(m.cols);
        for (auto& v : x) v = u(rng);
        for (auto& v : xt) v = u(rng);
        for (auto& v : y) v = u(rng);
        // The product overwrites y, so the beta term of the reference needs this copy.
        std::vector<double> y0 = y;
        // Even 0 times NaN is NaN, so a product that scaled the old values instead of overwriting
        // them would fail the comparison.
        for (auto& v : yt) v = std::nan("");  // beta 0 must ignore old y
        ASSERT_EQ(sparseCsrMv(kSparseNonTranspose, 2.0, h, kGeneral, x.data(), 0.5, y.data()), kSparseOk);
        ASSERT_EQ(sparseCsrMv(kSparseTranspose, 1.0, h, kGeneral, xt.data(), 0.0, yt.data()), kSparseOk);
        for (int64_t i = 0; i < m.rows; ++i) {
            double s = 0.0;
            for (int64_t j = 0; j < m.cols; ++j) s += m.dense[i * m.cols + j] * x[j];
            EXPECT_NEAR(y[i], 2.0 * s + 0.5 * y0[i], kTol);
        }
        for (int64_t j = 0; j < m.cols; ++j) {
            double s = 0.0;
            for (int64_t i = 0; i < m.rows; ++i) s += m.dense[i * m.cols + j] * xt[i];
            EXPECT_NEAR(yt[j], s, kTol);
        }
        EXPECT_EQ(sparseCsrDestroy(h), kSparseOk);
    }
}

TEST_P(SparseCsrBase, SymmetricReadsOnlyTheNamedTriangle) {
    const int base = GetParam();
    std::mt19937 rng(5);
    // Full random square matrix; the symmetric product must equal the
    // product with the matrix mirrored from its upper (or lower) triangle.
    const Csr m = randomCsr(rng, 9, 9, 0.5, base);
    // The two triangles hold unrelated random values, so reading an entry from the wrong one
    // changes the result.
    SparseHandle h = create(m, base);
    std::vector<double> x(9);
    for (int i = 0; i < 9; ++i) x[i] = 1.0 + i;
    for (SparseFill fill : {kSparseUpper, kSparseLower}) {
        std::vector<double> y(9);
        const SparseDescr d = {kSparseSymmetric, fill, kSparseNonUnit};
        ASSERT_EQ(sparseCsrMv(kSparseNonTranspose, 1.0, h, d, x.data(), 0.0, y.data()), kSparseOk);
        for (int i = 0; i < 9; ++i) {
            double s = 0.0;
            for (int j = 0; j < 9; ++j) {
                const bool upper = (fill == kSparseUpper);
                // Takes the stored entry when (i, j) lies in the named triangle and its mirror
                // image otherwise. For the lower fill, i = 2 and j = 5 gives (true == false), so
                // the entry at row 5, column 2 is used.
                const double a = ((j >= i) == upper || i == j) ? m.dense[i * 9 + j] : m.dense[j * 9 + i];
                s += a * x[j];
            }
            // The bound is wider than kTol because x runs up to 9 here.
            EXPECT_NEAR(y[i], s, 1e-11);
        }
    }
    sparseCsrDestroy(h);
}

INSTANTIATE_TEST_SUITE_P(IndexBase, SparseCsrBase, testing::Values(0, 1));

TEST(SparseCsr, BadHandlesAndIndicesAreReported) {
    std::vector<double> x(3, 1.0), y(3);
    EXPECT_EQ(sparseCsrMv(kSparseNonTranspose, 1.0, nullptr, kGeneral, x.data(), 0.0, y.data()),
              kSparseNotInitialized);
    EXPECT_EQ(sparseCsrDestroy(nullptr), kSparseOk);
    SparseHandle h = nullptr;
    const int64_t ptr[] = {0, 1, 2, 3};
    const int64_t badCol[] = {0, 3, 1};  // 3 is outside 0..2
    const double val[] = {1, 2, 3};
    // Only the base of 2 is at fault here: the same arrays are accepted below with base 0.
    EXPECT_EQ(sparseCsrCreate(&h, 2, 3, 3, ptr, ptr + 1, badCol, val), kSparseInvalidValue);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sparseCsrCreate(&h, 0, -1, 3, ptr, ptr + 1, badCol, val), kSparseInvalidValue);
    // Creation succeeds despite the column out of range; the products are what report it.
    ASSERT_EQ(sparseCsrCreate(&h, 0, 3, 3, ptr, ptr + 1, badCol, val), kSparseOk);
    EXPECT_EQ(sparseCsrMv(kSparseNonTranspose, 1.0, h, kGeneral, x.data(), 0.0, y.data()), kSparseInvalidValue);
    // Transposed, the bad column would index the output, past the three elements of y.
    EXPECT_EQ(sparseCsrMv(kSparseTranspose, 1.0, h, kGeneral, x.data(), 0.0, y.data()), kSparseInvalidValue);
    SparseHandle c = nullptr;
    const SparseDescr identity = {kSparseDiagonal, kSparseUpper, kSparseUnit};
    // A null middle operand goes with the unit diagonal descriptor and stands for the identity.
    EXPECT_EQ(sparseCsrSypr(kSparseTranspose, h, nullptr, identity, &c, kSparseStageFull), kSparseInvalidValue);
    EXPECT_EQ(sparseCsrSypr(kSparseNonTranspose, h, nullptr, identity, &c, kSparseStageFull), kSparseNotSupported);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(sparseCsrDestroy(h), kSparseOk);
}

// Upper triangle of A'·diag(w)·A against the dense product; columns
// increase within each row; an empty column of A has no diagonal entry.
TEST(SparseCsr, TripleProductMatchesDenseUpperTriangle) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(0.5, 2.0);
    for (int withWeights = 0; withWeights < 2; ++withWeights) {
        for (int trial = 0; trial < 4; ++trial) {
            const int64_t m = 6 + 3 * trial, n = 5 + trial;
            Csr a = randomCsr(rng, m, n, 0.35, 0);
            // Weights of one let the same reference formula serve the run without a middle matrix.
            std::vector<double> w(m, 1.0);
            std::vector<int64_t> bptr(m + 1), bcol(m);
            for (int64_t i = 0; i < m; ++i) {
                // A diagonal matrix has one entry per row, so row starts and column indices are
                // the same sequence; the closing bptr[m] is set after the loop.
                bptr[i] = bcol[i] = i;
                if (withWeights) w[i] = u(rng);
            }
            bptr[m] = m;
            SparseHandle ha = create(a, 0), hb = nullptr, hc = nullptr, hcount = nullptr;
            SparseDescr descr = {kSparseDiagonal, kSparseUpper, kSparseUnit};
            if (withWeights) {
                ASSERT_EQ(sparseCsrCreate(&hb, 0, m, m, bptr.data(), bptr.data() + 1, bcol.data(), w.data()),
                          kSparseOk);
                // The weights are stored on the diagonal, so it must no longer be taken as unit.
                descr.diag = kSparseNonUnit;
            }
            ASSERT_EQ(sparseCsrSypr(kSparseTranspose, ha, hb, descr, &hc, kSparseStageFull), kSparseOk);
            ASSERT_EQ(sparseCsrSypr(kSparseTranspose, ha, hb, descr, &hcount, kSparseStageCount), kSparseOk);
            int base = -1;
            int64_t rows = 0, cols = 0;
            const int64_t *rs, *re, *cc;
            const double* cv;
            ASSERT_EQ(sparseCsrExport(hc, &base, &rows, &cols, &rs, &re, &cc, &cv), kSparseOk);
            EXPECT_EQ(base, 0);
            EXPECT_EQ(rows, n);
            EXPECT_EQ(cols, n);
            std::vector<double> got(n * n, 0.0);
            int64_t expectedNnz = 0;
            for (int64_t j = 0; j < n; ++j) {
                for (int64_t k = rs[j]; k < re[j]; ++k) {
                    // With the strict increase checked next, this rules out entries below the
                    // diagonal and duplicates.
                    ASSERT_GE(cc[k], j);
                    if (k > rs[j]) { EXPECT_LT(cc[k - 1], cc[k]); }
                    // Positions the product does not store stay zero in got and are still compared
                    // with the dense sum.
                    got[j * n + cc[k]] = cv[k];
                }
                for (int64_t k = j; k < n; ++k) {
                    double s = 0.0;
                    bool shared = false;
                    for (int64_t i = 0; i < m; ++i) {
                        const double aij = a.dense[i * n + j], aik = a.dense[i * n + k];
                        s += aij * w[i] * aik;
                        // Counts structure, not values: an entry is expected once some row of A
                        // has both columns, even if the sum cancels to zero.
                        shared = shared || (aij != 0.0 && aik != 0.0);
                    }
                    expectedNnz += shared;
                    EXPECT_NEAR(got[j * n + k], s, 1e-12);
                }
            }
            // With base 0, the end of the last row is the total number of entries.
            EXPECT_EQ(re[n - 1], expectedNnz);
            const int64_t* cre = nullptr;
            // Starts non-null so that the null check below proves the export wrote the pointer.
            const int64_t* ccol = &expectedNnz;
            ASSERT_EQ(sparseCsrExport(hcount, nullptr, nullptr, nullptr, nullptr, &cre, &ccol, nullptr), kSparseOk);
            EXPECT_EQ(cre[n - 1], expectedNnz);
            EXPECT_EQ(ccol, nullptr);  // the count stage gives no columns
            // hb is still null in the run without weights, which destroy accepts.
            for (SparseHandle h : {ha, hb, hc, hcount}) EXPECT_EQ(sparseCsrDestroy(h), kSparseOk);
        }
    }
}
