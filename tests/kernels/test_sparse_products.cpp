// Sparse matrix-vector products against dense products on random matrices,
// in coordinate and row-compressed form, zero- and one-based, on every
// blasoption path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <omp.h>
#include <random>
#include <string>
#include <vector>

#include "context/context.h"
#include "kernels/sparse.h"

using namespace quarix;

namespace {

// Builds small random matrices, runs them through the sparse product kernels and compares each
// result with a plain dense loop over the same entries. One generator supplies the coordinate and
// the compressed arrays together, so every kernel of a trial works on the same matrix. A context
// wrapper gathers whatever the library prints; tests that set debug to 1 read that text to learn
// whether the kit product ran or failed. Result vectors mostly start at a nonzero filler, which
// exposes a kernel that adds to y where it must overwrite it.
const double kTol = 1e-12;  // entries and vectors are O(1)

struct Matrix {
    int rows = 0, cols = 0;
    std::vector<double> dense;  // row-major
    // Coordinate lists (shuffled) and row-compressed arrays, both in the
    // base they were built for.
    std::vector<int32_t> cooRow, cooCol;
    // The same shuffled coordinates widened to 64 bits, for the kernel that takes 64-bit indices;
    // they share cooVal with the 32-bit lists.
    std::vector<int64_t> cooRow64, cooCol64;
    std::vector<double> cooVal;
    // ptr has rows + 1 entries and starts at the base, so row i occupies ptr[i] - base up to ptr[i
    // + 1] - base in csrVal and in both column arrays.
    std::vector<int64_t> ptr, col64;
    std::vector<int32_t> col32;
    std::vector<double> csrVal;
    int64_t nnz() const { return static_cast<int64_t>(cooVal.size()); }
};

// Scans the dense array row by row, which leaves the compressed arrays sorted by row and column,
// then shuffles only the coordinate lists. For [0 5; 6 7] in base 1 the result is ptr = 1, 2, 4
// and col = 2, 1, 2 with values 5, 6, 7.
Matrix build(std::mt19937& rng, const std::vector<double>& dense, int rows, int cols, int base) {
    Matrix m;
    m.rows = rows;
    m.cols = cols;
    m.dense = dense;
    m.ptr.push_back(base);
    std::vector<size_t> order;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const double v = dense[i * cols + j];
            // An exact zero counts as not stored. The symmetric test relies on this to drop a
            // triangle by zeroing it.
            if (v == 0.0) continue;
            m.col64.push_back(j + base);
            m.col32.push_back(j + base);
            m.csrVal.push_back(v);
            m.cooRow.push_back(i + base);
            m.cooCol.push_back(j + base);
            m.cooVal.push_back(v);
        }
        // Pushed for empty rows too, which then repeat the previous value; without that the later
        // rows would shift.
        m.ptr.push_back(static_cast<int64_t>(m.csrVal.size()) + base);
    }
    // Coordinate entries in random order.
    std::vector<size_t> perm(m.cooVal.size());
    for (size_t k = 0; k < perm.size(); ++k) perm[k] = k;
    std::shuffle(perm.begin(), perm.end(), rng);
    // The permutation reads from m and writes to the copy, because permuting in place would
    // overwrite entries that are still to be moved. The compressed arrays come over unchanged.
    Matrix s = m;
    for (size_t k = 0; k < perm.size(); ++k) {
        s.cooRow[k] = m.cooRow[perm[k]];
        s.cooCol[k] = m.cooCol[perm[k]];
        s.cooVal[k] = m.cooVal[perm[k]];
    }
    // Widened after the shuffle, so entry k matches cooVal[k] here as well.
    s.cooRow64.assign(s.cooRow.begin(), s.cooRow.end());
    s.cooCol64.assign(s.cooCol.begin(), s.cooCol.end());
    return s;
}

// Each entry is nonzero with probability density. The value is drawn only for entries that are
// kept, so changing the density also changes all later draws from the same generator.
std::vector<double> randomDense(std::mt19937& rng, int rows, int cols, double density) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    std::vector<double> d(rows * cols, 0.0);
    for (auto& v : d)
        if (coin(rng) < density) v = u(rng);
    return d;
}

std::vector<double> randomVector(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& e : v) e = u(rng);
    return v;
}

std::vector<double> denseAx(const std::vector<double>& d, int rows, int cols, const std::vector<double>& x) {
    std::vector<double> y(rows, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) y[i] += d[i * cols + j] * x[j];
    return y;
}

// Walks the matrix by rows and scatters each into y, so x has rows entries and y has cols, the
// reverse of denseAx.
std::vector<double> denseATx(const std::vector<double>& d, int rows, int cols, const std::vector<double>& x) {
    std::vector<double> y(cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) y[j] += d[i * cols + j] * x[i];
    return y;
}

// The size check comes first because the loop indexes both vectors by the size of got. A failed
// ASSERT leaves only this helper; the calling test goes on.
void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], kTol) << "entry " << i;
}

// A context that collects its output.
struct Ctx {
    QX_context* qc = nullptr;
    std::string out;
    Ctx() {
        qc = QXL_new();
        qc->opt.outlev = 1;
        // The lambda captures nothing, so it converts to a plain function pointer; the string
        // reaches it through the user pointer instead.
        qc->putsCallback = [](const char* s, void* u) {
            *static_cast<std::string*>(u) += s;
            return 0;
        };
        // The context keeps the address of this object's own string, so a Ctx has to stay where it
        // was constructed and must not be copied.
        qc->putsUserPtr = &out;
    }
    // Runs before the member string is destroyed, so text printed while the context is being freed
    // still has somewhere to go.
    ~Ctx() { QXL_free(&qc); }
};

}  // namespace

// (oneBased, blasoption)
class SparseProducts : public testing::TestWithParam<std::tuple<int, int>> {};

// Runs each general kernel on the same matrix per trial. The seed depends on the base alone, so
// all four blasoption values see identical data.
TEST_P(SparseProducts, GeneralProductsMatchDense) {
    const int base = std::get<0>(GetParam());
    Ctx c;
    c.qc->opt.blasoption = std::get<1>(GetParam());
    c.qc->opt.debug = 1;  // any kit failure would print
    std::mt19937 rng(1234 + base);
    for (int trial = 0; trial < 6; ++trial) {
        // Sizes grow from 3 × 2 to 28 × 17, always with more rows than columns, so swapped
        // dimensions cannot go unnoticed.
        const int rows = 3 + 5 * trial, cols = 2 + 3 * trial;
        const Matrix m = build(rng, randomDense(rng, rows, cols, 0.3), rows, cols, base);
        const std::vector<double> x = randomVector(rng, cols), xt = randomVector(rng, rows);
        const std::vector<double> ax = denseAx(m.dense, rows, cols, x), atx = denseATx(m.dense, rows, cols, xt);
        // The filler 7.0 must vanish completely; a kernel that accumulated would be off by 7 in
        // every entry.
        std::vector<double> y(rows, 7.0), yt(cols, 7.0);

        // The kernels take the column count before the row count. No stored handle is passed here,
        // so the product has only the arrays to work from.
        sparseMatVecMkl(c.qc, base, 1, cols, rows, m.nnz(), nullptr, m.csrVal.data(), m.ptr.data(), m.col64.data(),
                        x.data(), y.data());
        expectNear(y, ax);
        sparseTransMatVecMkl(c.qc, base, 1, cols, rows, m.nnz(), nullptr, m.csrVal.data(), m.ptr.data(),
                             m.col64.data(), xt.data(), yt.data());
        expectNear(yt, atx);

        std::fill(y.begin(), y.end(), 7.0);
        cooTimesVec(c.qc, base, cols, rows, m.nnz(), m.cooVal.data(), m.cooRow.data(), m.cooCol.data(), x.data(),
                    y.data());
        expectNear(y, ax);
        std::fill(yt.begin(), yt.end(), 7.0);
        cooTransTimesVec(c.qc, base, cols, rows, m.nnz(), m.cooVal.data(), m.cooRow.data(), m.cooCol.data(),
                         xt.data(), yt.data());
        expectNear(yt, atx);
        std::fill(yt.begin(), yt.end(), 7.0);
        sparseTransMatVecCoo64(c.qc, base, cols, rows, m.nnz(), m.cooVal.data(), m.cooRow64.data(),
                               m.cooCol64.data(), xt.data(), yt.data());
        expectNear(yt, atx);
    }
    EXPECT_EQ(c.out, "");
}

// A symmetric matrix stored as its upper or its lower triangle: the
// products use the diagonal once and every off-diagonal entry twice.
TEST_P(SparseProducts, SymmetricProductsMatchDense) {
    const int base = std::get<0>(GetParam());
    Ctx c;
    c.qc->opt.blasoption = std::get<1>(GetParam());
    std::mt19937 rng(77 + base);
    for (int trial = 0; trial < 5; ++trial) {
        // Orders 1, 7, 13, 19 and 25; order 1 is the case with no off-diagonal entry at all.
        const int n = 1 + 6 * trial;
        std::vector<double> full = randomDense(rng, n, n, 0.4);
        // Mirrors the upper triangle onto the lower one, so denseAx on the full matrix gives the
        // reference for both storage forms.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) full[i * n + j] = full[j * n + i];
        const std::vector<double> x = randomVector(rng, n);
        const std::vector<double> hx = denseAx(full, n, n, x);
        for (int upper = 0; upper < 2; ++upper) {
            // With upper = 1 the entries with j < i are cleared, with upper = 0 those with j > i.
            // The diagonal survives both ways, and the expected product hx stays the same.
            std::vector<double> tri = full;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (upper ? j < i : j > i) tri[i * n + j] = 0.0;
            const Matrix m = build(rng, tri, n, n, base);
            std::vector<double> y(n, 7.0);
            cooSymTimesVec(c.qc, base, n, m.nnz(), m.cooVal.data(), m.cooRow.data(), m.cooCol.data(), x.data(),
                           y.data());
            expectNear(y, hx);
            // The Add variant must keep what is already in its output, hence the start at 0.5 and
            // the expected hx + 0.5.
            std::vector<double> acc(n, 0.5);
            cooSymTimesVecAdd(c.qc, base, n, m.nnz(), m.cooVal.data(), m.cooRow.data(), m.cooCol.data(), x.data(),
                              acc.data());
            for (int i = 0; i < n; ++i) EXPECT_NEAR(acc[i], hx[i] + 0.5, kTol);
            std::fill(y.begin(), y.end(), 7.0);
            // This kernel pairs 64-bit row pointers with 32-bit column indices, while
            // sparseHessVec below takes 64-bit columns.
            csrSymTimesVec(c.qc, base, n, m.csrVal.data(), m.ptr.data(), m.col32.data(), x.data(), y.data());
            expectNear(y, hx);
            std::fill(y.begin(), y.end(), 7.0);
            sparseHessVec(c.qc, base, 1, n, nullptr, m.csrVal.data(), m.ptr.data(), m.col64.data(), x.data(),
                          y.data());
            expectNear(y, hx);
        }
    }
}

// Two bases times four blasoption values give eight runs of each TEST_P; the plain TEST cases run
// once.
INSTANTIATE_TEST_SUITE_P(BaseAndBlasOption, SparseProducts,
                         testing::Combine(testing::Values(0, 1), testing::Values(0, 1, 2, 3)));

// Each case makes the matrix empty in a different way: no columns, no rows, or no entries. The
// output must still be set to exact zeros, and the silence at debug 1 shows that the null handle
// was not used.
TEST(SparseProducts, EmptyMatricesGiveZeroWithoutTouchingTheHandle) {
    Ctx c;
    c.qc->opt.blasoption = 1;
    c.qc->opt.debug = 1;
    SparseHandle never = nullptr;  // a product through it would fail and print
    const int64_t ptr[4] = {0, 0, 0, 0};
    const int64_t col[1] = {0};
    const double val[1] = {1.0};
    std::vector<double> x(3, 1.0), y(3, 5.0);
    // The first two cases claim one entry on purpose, so that the zero dimension alone has to
    // trigger the early result.
    struct Case {
        int ncols, nrows;
        int64_t nnz;
    } cases[] = {{0, 3, 1}, {3, 0, 1}, {3, 3, 0}};
    for (const Case& k : cases) {
        std::fill(y.begin(), y.end(), 5.0);
        sparseMatVecMkl(c.qc, 0, 0, k.ncols, k.nrows, k.nnz, &never, val, ptr, col, x.data(), y.data());
        for (int i = 0; i < k.nrows; ++i) EXPECT_EQ(y[i], 0.0);
        std::fill(y.begin(), y.end(), 5.0);
        sparseTransMatVecMkl(c.qc, 0, 0, k.ncols, k.nrows, k.nnz, &never, val, ptr, col, x.data(), y.data());
        for (int i = 0; i < k.ncols; ++i) EXPECT_EQ(y[i], 0.0);
    }
    std::fill(y.begin(), y.end(), 5.0);
    // There is no entry count among these arguments; emptiness can only be seen from the row
    // pointers, which are all 0.
    sparseHessVec(c.qc, 0, 0, 3, &never, val, ptr, col, x.data(), y.data());
    for (double v : y) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(c.out, "");
}

// The stray entries carry the value 100, so using one would spoil the small expected sums. By
// hand, A x = (1 + 20, 3 + 40) = (21, 43) and Aᵀx = (1 + 30, 2 + 40) = (31, 42).
TEST(SparseProducts, CoordinateEntriesOutsideTheRowRangeAreSkipped) {
    Ctx c;
    // 2 × 2 matrix [1 2; 3 4] plus entries in rows -1 and 2 (zero-based).
    const int32_t row[] = {0, 0, 1, 1, -1, 2};
    const int32_t col[] = {0, 1, 0, 1, 0, 1};
    const int64_t row64[] = {0, 0, 1, 1, -1, 2};
    const int64_t col64[] = {0, 1, 0, 1, 0, 1};
    const double val[] = {1, 2, 3, 4, 100, 100};
    const double x[] = {1.0, 10.0};
    // Left uninitialised, so the kernels must set every entry themselves.
    double y[2], yt[2], yt64[2];
    cooTimesVec(c.qc, 0, 2, 2, 6, val, row, col, x, y);
    cooTransTimesVec(c.qc, 0, 2, 2, 6, val, row, col, x, yt);
    sparseTransMatVecCoo64(c.qc, 0, 2, 2, 6, val, row64, col64, x, yt64);
    EXPECT_DOUBLE_EQ(y[0], 21.0);
    EXPECT_DOUBLE_EQ(y[1], 43.0);
    EXPECT_DOUBLE_EQ(yt[0], 31.0);
    EXPECT_DOUBLE_EQ(yt[1], 42.0);
    EXPECT_DOUBLE_EQ(yt64[0], 31.0);
    EXPECT_DOUBLE_EQ(yt64[1], 42.0);
    // One-based: rows 0 and 3 are outside 1..2.
    const int32_t row1[] = {1, 1, 2, 2, 0, 3};
    const int32_t col1[] = {1, 2, 1, 2, 1, 2};
    cooTimesVec(c.qc, 1, 2, 2, 6, val, row1, col1, x, y);
    EXPECT_DOUBLE_EQ(y[0], 21.0);
    EXPECT_DOUBLE_EQ(y[1], 43.0);
}

// A stored handle that was never made: the kit product fails, the message
// is printed at debug 1 (only then), and y is still the product.
TEST(SparseProducts, FailedKitProductFallsBackToOwnLoop) {
    std::mt19937 rng(3);
    const Matrix m = build(rng, randomDense(rng, 6, 4, 0.5), 6, 4, 0);
    const std::vector<double> x = randomVector(rng, 4), xt = randomVector(rng, 6);
    for (int debug = 0; debug <= 1; ++debug) {
        Ctx c;
        c.qc->opt.blasoption = 1;
        c.qc->opt.debug = debug;
        SparseHandle never = nullptr;
        std::vector<double> y(6), yt(4);
        sparseMatVecMkl(c.qc, 0, 0, 4, 6, m.nnz(), &never, m.csrVal.data(), m.ptr.data(), m.col64.data(), x.data(),
                        y.data());
        expectNear(y, denseAx(m.dense, 6, 4, x));
        // Here the handle pointer itself is null, while the call above points to a null handle;
        // both have to end in the message and the fallback.
        sparseTransMatVecMkl(c.qc, 0, 0, 4, 6, m.nnz(), nullptr, m.csrVal.data(), m.ptr.data(), m.col64.data(),
                             xt.data(), yt.data());
        expectNear(yt, denseATx(m.dense, 6, 4, xt));
        EXPECT_EQ(c.out, debug ? " ERROR: mkl_sparse_d_mv (Av)\n ERROR: mkl_sparse_d_mv (ATv)\n" : "");
    }
}

// Passes null value and column arrays beside a valid handle. The fallback loop would have nothing
// to read, so correct results with no output mean the handle did the work, for both bases.
TEST(SparseProducts, StoredHandleIsUsedAsIs) {
    std::mt19937 rng(8);
    for (int base = 0; base <= 1; ++base) {
        const Matrix m = build(rng, randomDense(rng, 5, 7, 0.4), 5, 7, base);
        Ctx c;
        c.qc->opt.blasoption = 1;
        c.qc->opt.debug = 1;
        SparseHandle h = nullptr;
        // Row starts and row ends are separate arguments; one pointer array serves for both, since
        // row i ends where row i + 1 starts.
        ASSERT_EQ(sparseCsrCreate(&h, base, 5, 7, m.ptr.data(), m.ptr.data() + 1, m.col64.data(), m.csrVal.data()),
                  kSparseOk);
        const std::vector<double> x = randomVector(rng, 7), xt = randomVector(rng, 5);
        std::vector<double> y(5), yt(7);
        // The arrays passed beside the stored handle are not read.
        sparseMatVecMkl(c.qc, base, 0, 7, 5, m.nnz(), &h, nullptr, m.ptr.data(), nullptr, x.data(), y.data());
        sparseTransMatVecMkl(c.qc, base, 0, 7, 5, m.nnz(), &h, nullptr, m.ptr.data(), nullptr, xt.data(),
                             yt.data());
        expectNear(y, denseAx(m.dense, 5, 7, x));
        expectNear(yt, denseATx(m.dense, 5, 7, xt));
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(sparseCsrDestroy(h), kSparseOk);
    }
}

// The Hessian product goes to the kit only from 1000000 stored entries on
// (with a team of more than one thread); a never-made stored handle shows
// which path ran.
TEST(SparseProducts, HessianKitPathOnlyForLargeMatrices) {
    omp_set_num_threads(2);
    // The runtime may grant fewer threads than requested, so the real team size is measured. Only
    // thread 0 writes the shared variable, which avoids a race.
    int team = 1;
#pragma omp parallel
    {
        if (omp_get_thread_num() == 0) team = omp_get_num_threads();
    }
    for (int64_t n : {int64_t(999999), int64_t(1000000)}) {
        Ctx c;
        c.qc->opt.blasoption = 1;
        c.qc->opt.debug = 1;
        std::vector<int64_t> ptr(n + 1), col(n);
        std::vector<double> val(n), x(n), y(n);
        // A diagonal matrix has exactly n stored entries, which puts the count just below and
        // exactly at the threshold. The expected product is simply val[i] * x[i]; for i = 99991
        // that is 4 * 2 = 8.
        for (int64_t i = 0; i < n; ++i) {
            ptr[i] = i;
            col[i] = i;
            val[i] = 1.0 + (i % 7);
            x[i] = 1.0 + (i % 3);
        }
        ptr[n] = n;
        SparseHandle never = nullptr;
        sparseHessVec(c.qc, 0, 0, static_cast<int>(n), &never, val.data(), ptr.data(), col.data(), x.data(),
                      y.data());
        // The stride samples 11 entries spread over the vector instead of checking a million.
        for (int64_t i = 0; i < n; i += 99991) EXPECT_DOUBLE_EQ(y[i], val[i] * x[i]);
        const bool kit = (n >= 1000000 && team > 1);
        EXPECT_EQ(c.out, kit ? " ERROR: mkl_sparse_d_mv (Hv)\n" : "");
    }
}

TEST(SparseProducts, DebugOneCountsEachProduct) {
    Ctx c;
    const int32_t row[] = {0};
    const int32_t col[] = {0};
    const int64_t ptr[] = {0, 1};
    const int64_t col64[] = {0};
    const double val[] = {2.0};
    const double x[] = {3.0};
    double y[1];
    // Two products with A, one with its transpose and two symmetric ones, which gives the counts
    // 2, 1 and 2 expected below.
    auto runAll = [&] {
        cooTimesVec(c.qc, 0, 1, 1, 1, val, row, col, x, y);
        sparseMatVecMkl(c.qc, 0, 1, 1, 1, 1, nullptr, val, ptr, col64, x, y);
        cooTransTimesVec(c.qc, 0, 1, 1, 1, val, row, col, x, y);
        cooSymTimesVec(c.qc, 0, 1, 1, val, row, col, x, y);
        sparseHessVec(c.qc, 0, 1, 1, nullptr, val, ptr, col64, x, y);
    };
    runAll();
    // The counters must stay at zero while debug is off; the second run then starts from zero and
    // its counts are exact.
    EXPECT_EQ(c.qc->ker.numAvProducts + c.qc->ker.numATvProducts + c.qc->ker.numHvProducts, 0);
    c.qc->opt.debug = 1;
    runAll();
    EXPECT_EQ(c.qc->ker.numAvProducts, 2);
    EXPECT_EQ(c.qc->ker.numATvProducts, 1);
    EXPECT_EQ(c.qc->ker.numHvProducts, 2);
}
