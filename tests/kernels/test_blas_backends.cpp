// Every wrapper gives the same result on the three back ends: our own
// routines (blasoption 0), the linked math kit (1) and a user library loaded
// at run time (2). Source of truth: naive loops written here from the
// definition of each operation; the user library's call counters show that
// the loaded back end really ran.
#include <functional>

#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

using namespace quarix;
using namespace qxtest;

namespace {

// Runs the BLAS wrappers through one parameterised fixture, so that each test body repeats for the
// three back ends. SetUp loads the back end into the context tc before the body makes its first
// wrapper call; gtest builds a new fixture for each run, so no loaded table carries over from one
// test to the next. The bodies work out the expected vector or matrix from untouched copies of the
// input, then pass the wrapper call as a lambda to expectDispatched, which brackets it with two
// readings of the library's call counter. Products are compared entry by entry, while triangular
// solves are multiplied back and compared with their right-hand side.
class BlasBackends : public ::testing::TestWithParam<Backend> {
protected:
    // A loader that falls back to another back end prints a warning, so empty output shows that
    // the requested one was accepted. The fatal assertion also keeps the test body from running on
    // the wrong back end.
    void SetUp() override {
        useBackend(tc, GetParam());
        ASSERT_EQ(tc.out, "");
    }
    // Runs call and, on the loaded back end, checks that the library's
    // routine for slot ran exactly once.
    void expectDispatched(BlasRoutineSlot slot, const std::function<void()>& call) {
        // Counters add up over the calls of a test, so the difference is checked and not the
        // absolute count. Without a loaded library both readings would be -1, hence the comparison
        // below is limited to Backend::Library.
        const int before = libraryCalls(tc, slot);
        call();
        if (GetParam() == Backend::Library) {
            EXPECT_EQ(libraryCalls(tc, slot), before + 1) << "slot " << slot;
        }
    }
    TestContext tc;
};

// Element i (0-based) of a strided walk over n elements, as in the BLAS.
size_t idx(int n, int inc, int i) {
    // A negative stride starts at the far end of the buffer, and the caller still passes the
    // lowest address. With n = 13 and inc = -3, element 0 lies at 12 * 3 = 36 and element 12 at 0.
    return inc >= 0 ? static_cast<size_t>(i) * inc : static_cast<size_t>(n - 1 - i) * static_cast<size_t>(-inc);
}

// Full n x n matrix of the triangle of a (column-major, ld n), with a unit
// diagonal when unit is set.
std::vector<double> triangle(const std::vector<double>& a, int n, int uplo, int diag) {
    // Entries outside the chosen triangle stay zero, so callers can use the result in full matrix
    // sums without looking at uplo again.
    std::vector<double> t(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const bool in = uplo == kBlasUpper ? i <= j : i >= j;
            // With kBlasUnit the stored diagonal is ignored and 1.0 takes its place, which is what
            // the routines must do too.
            if (in) at(t, n, i, j) = (i == j && diag == kBlasUnit) ? 1.0 : at(a, n, i, j);
        }
    return t;
}

// Random matrix with a dominant diagonal: triangular solves stay well
// conditioned.
std::vector<double> wellConditioned(int n, unsigned seed) {
    std::vector<double> a = randomVector(static_cast<size_t>(n) * n, seed);
    // Diagonal entries end up between 3 and 4 while the others stay within -1 and 1, so a non-unit
    // solve never divides by a small number. A routine that read this diagonal in spite of the
    // unit flag would give a visibly different result.
    for (int i = 0; i < n; ++i) at(a, n, i, i) = 3.0 + std::fabs(at(a, n, i, i));
    return a;
}

TEST_P(BlasBackends, Level1MatchesDefinition) {
    const int n = 13;
    // Three times n entries are enough for the widest stride used below: with |inc| = 3 the last
    // entry touched is 36 of 0..38.
    const std::vector<double> x = randomVector(3 * n, 1);
    const std::vector<double> y0 = randomVector(3 * n, 2);
    struct Strides { int incx, incy; };
    for (Strides s : {Strides{1, 1}, Strides{2, -1}, Strides{-3, 2}}) {
        SCOPED_TRACE(testing::Message() << "incx " << s.incx << " incy " << s.incy);
        const int ax = std::abs(s.incx);
        // The one-vector routines are compared for positive strides only, as the reference dasum
        // and dscal do nothing for a stride of zero or less. The pass with incx = -3 therefore
        // goes straight to the two-vector routines.
        if (s.incx > 0) {
            double asum = 0.0, nrm = 0.0;
            for (int i = 0; i < n; ++i) {
                asum += std::fabs(x[idx(n, s.incx, i)]);
                nrm += x[idx(n, s.incx, i)] * x[idx(n, s.incx, i)];
            }
            expectDispatched(kBlasDasum, [&] { EXPECT_NEAR(blasDasum(tc, n, x.data(), s.incx), asum, kTightTol); });
            expectDispatched(kBlasDnrm2,
                             [&] { EXPECT_NEAR(blasDnrm2(tc, n, x.data(), s.incx), std::sqrt(nrm), kTightTol); });
            std::vector<double> z = x;
            expectDispatched(kBlasDscal, [&] { blasDscal(tc, n, -2.5, z.data(), s.incx); });
            for (size_t i = 0; i < z.size(); ++i) {
                // Separates the scaled entries from the gaps and the rest of the buffer. For
                // stride 2 and n = 13 the even positions 0 to 24 are scaled; position 26 gives 26
                // / 2 = 13, which is past the walk and must keep its value.
                const bool touched = i % ax == 0 && i / ax < static_cast<size_t>(n);
                EXPECT_DOUBLE_EQ(z[i], touched ? -2.5 * x[i] : x[i]);
            }
            std::vector<double> z64 = x;
            // The 64-bit variant is counted under the same slot as blasDscal and must match its
            // result exactly, not just within a tolerance.
            expectDispatched(kBlasDscal, [&] { blasDscal64(tc, n, -2.5, z64.data(), s.incx); });
            EXPECT_EQ(z64, z);
        }
        double dot = 0.0;
        // Strides of opposite sign pair the ends crosswise: for incx = -3 and incy = 2 the first
        // product is x[36] * y0[0].
        for (int i = 0; i < n; ++i) dot += x[idx(n, s.incx, i)] * y0[idx(n, s.incy, i)];
        expectDispatched(kBlasDdot,
                         [&] { EXPECT_NEAR(blasDdot(tc, n, x.data(), s.incx, y0.data(), s.incy), dot, kTightTol); });

        std::vector<double> y = y0;
        expectDispatched(kBlasDaxpy, [&] { blasDaxpy(tc, n, 0.75, x.data(), s.incx, y.data(), s.incy); });
        // Starting from y0 keeps the entries between the strides in the expected vector, so the
        // whole-buffer comparison also catches a write outside the walk.
        std::vector<double> want = y0;
        for (int i = 0; i < n; ++i) want[idx(n, s.incy, i)] += 0.75 * x[idx(n, s.incx, i)];
        EXPECT_LT(maxAbsDiff(y, want), kTightTol);

        y = y0;
        expectDispatched(kBlasDcopy, [&] { blasDcopy(tc, n, x.data(), s.incx, y.data(), s.incy); });
        want = y0;
        for (int i = 0; i < n; ++i) want[idx(n, s.incy, i)] = x[idx(n, s.incx, i)];
        // A copy involves no rounding, so equality is exact here, as it is for the swap below.
        EXPECT_EQ(y, want);

        // The swap writes both operands, so it works on a copy of x, and the untouched x and y0
        // serve as the expected values.
        std::vector<double> xs = x;
        y = y0;
        expectDispatched(kBlasDswap, [&] { blasDswap(tc, n, xs.data(), s.incx, y.data(), s.incy); });
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(xs[idx(n, s.incx, i)], y0[idx(n, s.incy, i)]);
            EXPECT_EQ(y[idx(n, s.incy, i)], x[idx(n, s.incx, i)]);
        }
    }
}

TEST_P(BlasBackends, Level1EdgeCases) {
    const double v34[] = {3.0, 4.0};
    EXPECT_DOUBLE_EQ(blasDnrm2(tc, 2, v34, 1), 5.0);
    const double single[] = {-2.0};
    EXPECT_DOUBLE_EQ(blasDnrm2(tc, 1, single, 1), 2.0);
    // idamax is always our own 0-based search, whatever the back end.
    const double v[] = {1.0, -3.0, 3.0};
    // Entries 1 and 2 tie in absolute value, and the first of them must win. The next two checks
    // cover a single entry and a zero stride, both giving index 0.
    EXPECT_EQ(blasIdamax(tc, 3, v, 1), 1);
    EXPECT_EQ(blasIdamax(tc, 1, v, 1), 0);
    EXPECT_EQ(blasIdamax(tc, 3, v, 0), 0);
    const double strided[] = {1.0, 99.0, -3.0, 99.0, 4.0};
    // The result counts elements of the walk and not buffer positions: the 4.0 at position 4 is
    // element 2. The 99s in the gaps would win if the stride were ignored.
    EXPECT_EQ(blasIdamax(tc, 3, strided, 2), 2);
    EXPECT_EQ(libraryCalls(tc, kBlasIdamax), GetParam() == Backend::Library ? 0 : -1);
    // dcopy with incy = -1 reverses and stays inside y[0..n-1].
    const double x[] = {1, 2, 3, 4, 5};
    // The -1 at either end is a guard. The call gets y + 1, so x[0] lands in y[5] and x[4] in
    // y[1], and a walk starting one place off would overwrite a guard.
    double y[7] = {-1, 0, 0, 0, 0, 0, -1};
    blasDcopy(tc, 5, x, 1, y + 1, -1);
    EXPECT_EQ(std::vector<double>(y, y + 7), (std::vector<double>{-1, 5, 4, 3, 2, 1, -1}));
    // daxpy with alpha = 0 leaves y untouched even when x holds NaN.
    const double nanx[] = {NAN, NAN};
    double yy[] = {1.0, 2.0};
    blasDaxpy(tc, 2, 0.0, nanx, 1, yy, 1);
    // Forming 0 * NaN would turn y into NaN, so alpha = 0 has to skip the reading of x altogether.
    EXPECT_EQ(yy[0], 1.0);
    EXPECT_EQ(yy[1], 2.0);
    EXPECT_EQ(blasDdot(tc, 0, x, 1, x, 1), 0.0);
}

TEST_P(BlasBackends, MatrixVectorProducts) {
    const int m = 7, n = 5;
    const std::vector<double> a = randomVector(static_cast<size_t>(m) * n, 3);
    // The longest walk has 7 elements at stride 3 and ends at position 18, inside the 21 entries.
    const std::vector<double> x = randomVector(3 * m, 4);
    const std::vector<double> y0 = randomVector(3 * m, 5);
    const double alpha = 1.5, beta = -0.5;
    for (int trans : {kBlasNoTrans, kBlasTrans})
        for (int incx : {1, -2})
            for (int incy : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "trans " << trans << " incx " << incx << " incy " << incy);
                // Transposing swaps the roles of the dimensions: x has 5 elements and y has 7
                // without it, 7 and 5 with it. A negative stride makes these lengths matter, since
                // they fix where the walk starts.
                const int lenx = trans == kBlasNoTrans ? n : m;
                const int leny = trans == kBlasNoTrans ? m : n;
                std::vector<double> want = y0;
                for (int i = 0; i < leny; ++i) {
                    double s = 0.0;
                    for (int j = 0; j < lenx; ++j)
                        s += (trans == kBlasNoTrans ? at(a, m, i, j) : at(a, m, j, i)) * x[idx(lenx, incx, j)];
                    // Reads y0 and not want, so the beta term uses the old value; positions
                    // between the strides stay as they were.
                    want[idx(leny, incy, i)] = alpha * s + beta * y0[idx(leny, incy, i)];
                }
                std::vector<double> y = y0;
                expectDispatched(kBlasDgemv, [&] {
                    blasDgemvColMajor(tc, trans, &m, &n, &alpha, a.data(), &m, x.data(), &incx, &beta, y.data(), &incy);
                });
                EXPECT_LT(maxAbsDiff(y, want), kTightTol);
                // The same matrix stored by rows (row stride n) gives the same product.
                std::vector<double> arow(static_cast<size_t>(m) * n);
                // Entry (2, 3) sits at 2 * 5 + 3 = 13 here, but at 3 * 7 + 2 = 23 in the
                // column-major a. The trans flag still refers to the logical m x n matrix, so the
                // same expected vector applies, and the call is counted under dgemv as well.
                for (int i = 0; i < m; ++i)
                    for (int j = 0; j < n; ++j) arow[static_cast<size_t>(i) * n + j] = at(a, m, i, j);
                y = y0;
                expectDispatched(kBlasDgemv, [&] {
                    blasDgemvRowMajor(tc, trans, m, n, alpha, arow.data(), n, x.data(), incx, beta, y.data(), incy);
                });
                EXPECT_LT(maxAbsDiff(y, want), kTightTol);
            }
}

TEST_P(BlasBackends, RankOneAndSymmetricProducts) {
    const int m = 6, n = 4;
    const std::vector<double> x = randomVector(12, 6);
    const std::vector<double> yv = randomVector(12, 7);
    std::vector<double> a = randomVector(static_cast<size_t>(m) * n, 8);
    std::vector<double> want = a;
    const double alpha = -0.7;
    const int incx = 2, incy = -1;
    // With incy = -1 and four columns, column 0 is updated with yv[3] and column 3 with yv[0]; x
    // is read at positions 0, 2, up to 10.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) at(want, m, i, j) += alpha * x[idx(m, incx, i)] * yv[idx(n, incy, j)];
    expectDispatched(kBlasDger, [&] { blasDger(tc, &m, &n, &alpha, x.data(), &incx, yv.data(), &incy, a.data(), &m); });
    EXPECT_LT(maxAbsDiff(a, want), kTightTol);

    // Symmetric matrix in packed and band storage.
    const int ns = 6, kb = 2;
    std::vector<double> s = randomVector(static_cast<size_t>(ns) * ns, 9);
    // Banded (so that packed and band storage hold the same matrix) and
    // symmetric.
    for (int j = 0; j < ns; ++j)
        for (int i = 0; i < ns; ++i)
            if (std::abs(i - j) > kb) at(s, ns, i, j) = 0.0;
    // Copies the upper triangle onto the lower one, so that either uplo value describes the same
    // matrix and wantY holds for both.
    for (int j = 0; j < ns; ++j)
        for (int i = j + 1; i < ns; ++i) at(s, ns, i, j) = at(s, ns, j, i);
    const std::vector<double> xs = randomVector(ns, 10);
    const std::vector<double> y0 = randomVector(ns, 11);
    const double al = 2.0, be = 0.5;
    std::vector<double> wantY(ns);
    for (int i = 0; i < ns; ++i) {
        double t = 0.0;
        for (int j = 0; j < ns; ++j) t += at(s, ns, i, j) * xs[j];
        wantY[i] = al * t + be * y0[i];
    }
    const int one = 1, ldb = kb + 1;
    for (int uplo : {kBlasUpper, kBlasLower}) {
        SCOPED_TRACE(testing::Message() << "uplo " << uplo);
        std::vector<double> ap, band(static_cast<size_t>(ldb) * ns, 0.0);
        // Packed storage joins the columns of one triangle without gaps. Entry (1, 2) of the upper
        // form follows 1 + 2 entries of earlier columns and lands at position 4; entry (2, 1) of
        // the lower form follows the six of column 0 and lands at 7.
        for (int j = 0; j < ns; ++j)
            for (int i = uplo == kBlasUpper ? 0 : j; i <= (uplo == kBlasUpper ? j : ns - 1); ++i) ap.push_back(at(s, ns, i, j));
        // Each diagonal becomes a row of the band array. The main diagonal is row kb = 2 for upper
        // and row 0 for lower storage, so (1, 3) goes to row 0 of column 3 and (3, 1) to row 2 of
        // column 1. Corner slots with no matrix entry stay zero.
        for (int j = 0; j < ns; ++j)
            for (int i = std::max(0, j - kb); i <= std::min(ns - 1, j + kb); ++i) {
                if (uplo == kBlasUpper && i <= j) at(band, ldb, kb + i - j, j) = at(s, ns, i, j);
                if (uplo == kBlasLower && i >= j) at(band, ldb, i - j, j) = at(s, ns, i, j);
            }
        std::vector<double> y = y0;
        expectDispatched(kBlasDspmv, [&] { blasDspmv(tc, uplo, &ns, &al, ap.data(), xs.data(), &one, &be, y.data(), &one); });
        EXPECT_LT(maxAbsDiff(y, wantY), kTightTol);
        y = y0;
        expectDispatched(kBlasDsbmv, [&] {
            blasDsbmv(tc, uplo, &ns, &kb, &al, band.data(), &ldb, xs.data(), &one, &be, y.data(), &one);
        });
        EXPECT_LT(maxAbsDiff(y, wantY), kTightTol);
        // The same with strides: x every second entry, y backwards.
        const int incx = 2, incy = -1;
        // The filler 99 sits between the entries of x, so a routine that ignored the stride would
        // miss the expected result.
        std::vector<double> xw(2 * ns, 99.0);
        for (int i = 0; i < ns; ++i) xw[idx(ns, incx, i)] = xs[i];
        // Input and expected output are reversed in the same way: with incy = -1 element 0 of y is
        // stored at position 5.
        std::vector<double> yr(ns), wantR(ns);
        for (int i = 0; i < ns; ++i) {
            yr[idx(ns, incy, i)] = y0[i];
            wantR[idx(ns, incy, i)] = wantY[i];
        }
        y = yr;
        blasDspmv(tc, uplo, &ns, &al, ap.data(), xw.data(), &incx, &be, y.data(), &incy);
        EXPECT_LT(maxAbsDiff(y, wantR), kTightTol);
        y = yr;
        blasDsbmv(tc, uplo, &ns, &kb, &al, band.data(), &ldb, xw.data(), &incx, &be, y.data(), &incy);
        EXPECT_LT(maxAbsDiff(y, wantR), kTightTol);
    }
}

TEST_P(BlasBackends, TriangularMatrixVector) {
    const int n = 6;
    const std::vector<double> a = wellConditioned(n, 12);
    const std::vector<double> x0 = randomVector(2 * n, 13);
    for (int uplo : {kBlasUpper, kBlasLower})
        for (int trans : {kBlasNoTrans, kBlasTrans})
            for (int diag : {kBlasUnit, kBlasNonUnit})
                for (int incx : {1, -2}) {
                    SCOPED_TRACE(testing::Message() << uplo << trans << diag << " incx " << incx);
                    // The expected product uses the full matrix t, whereas the routines get a
                    // itself, whose other triangle holds random non-zero values that they must not
                    // use.
                    const std::vector<double> t = triangle(a, n, uplo, diag);
                    auto opT = [&](int i, int j) { return trans == kBlasNoTrans ? at(t, n, i, j) : at(t, n, j, i); };
                    // dtrmv: x := op(T) x
                    std::vector<double> x = x0;
                    expectDispatched(kBlasDtrmv, [&] { blasDtrmv(tc, uplo, trans, diag, &n, a.data(), &n, x.data(), &incx); });
                    for (int i = 0; i < n; ++i) {
                        double s = 0.0;
                        // The routine overwrites x in place, so the sum must take its operands
                        // from the saved x0.
                        for (int j = 0; j < n; ++j) s += opT(i, j) * x0[idx(n, incx, j)];
                        EXPECT_NEAR(x[idx(n, incx, i)], s, kTightTol);
                    }
                    // dtpsv: op(T) x = b, checked by its residual.
                    std::vector<double> ap;
                    // The stored diagonal is packed even for kBlasUnit; the solver has to skip
                    // over it and treat it as 1.
                    for (int j = 0; j < n; ++j)
                        for (int i = uplo == kBlasUpper ? 0 : j; i <= (uplo == kBlasUpper ? j : n - 1); ++i)
                            ap.push_back(at(a, n, i, j));
                    x = x0;
                    expectDispatched(kBlasDtpsv, [&] { blasDtpsv(tc, uplo, trans, diag, &n, ap.data(), x.data(), &incx); });
                    for (int i = 0; i < n; ++i) {
                        double s = 0.0;
                        // Multiplying the solution back must reproduce the right-hand side x0.
                        // This needs no reference solver, and the looser kSolveTol allows for
                        // rounding errors that the solve magnifies.
                        for (int j = 0; j < n; ++j) s += opT(i, j) * x[idx(n, incx, j)];
                        EXPECT_NEAR(s, x0[idx(n, incx, i)], kSolveTol);
                    }
                }
}

TEST_P(BlasBackends, MatrixMatrixProducts) {
    const int m = 5, n = 4, k = 3;
    const std::vector<double> a = randomVector(25, 14);
    const std::vector<double> b = randomVector(25, 15);
    const std::vector<double> c0 = randomVector(static_cast<size_t>(m) * n, 16);
    const double alpha = 1.25, beta = -2.0;
    for (int ta : {kBlasNoTrans, kBlasTrans})
        for (int tb : {kBlasNoTrans, kBlasTrans}) {
            SCOPED_TRACE(testing::Message() << "transa " << ta << " transb " << tb);
            // The leading dimension is the row count of the matrix as stored, before op is
            // applied: 5 or 3 for A, 3 or 4 for B. The same random buffers are thus read as
            // different shapes, needing at most 15 of their 25 entries.
            const int lda = ta == kBlasNoTrans ? m : k;
            const int ldb = tb == kBlasNoTrans ? k : n;
            const std::vector<double> p = matmul(a, lda, ta == kBlasTrans, b, ldb, tb == kBlasTrans, m, n, k);
            std::vector<double> c = c0;
            expectDispatched(kBlasDgemm, [&] {
                blasDgemm(tc, ta, tb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta, c.data(), &m);
            });
            for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], alpha * p[i] + beta * c0[i], kTightTol);
        }
    // dsyrk: only the named triangle of C changes.
    const int ns = 4;
    for (int uplo : {kBlasUpper, kBlasLower})
        for (int trans : {kBlasNoTrans, kBlasTrans}) {
            SCOPED_TRACE(testing::Message() << "syrk uplo " << uplo << " trans " << trans);
            const int lda = trans == kBlasNoTrans ? ns : k;
            // The full product A A^T, or A^T A when transposed, is formed by matmul; both are ns x
            // ns, so p covers either triangle.
            const std::vector<double> p = trans == kBlasNoTrans ? matmul(a, lda, false, a, lda, true, ns, ns, k)
                                                                : matmul(a, lda, true, a, lda, false, ns, ns, k);
            std::vector<double> c(c0.begin(), c0.begin() + ns * ns);
            const std::vector<double> cs = c;
            expectDispatched(kBlasDsyrk, [&] {
                blasDsyrk(tc, uplo, trans, &ns, &k, &alpha, a.data(), &lda, &beta, c.data(), &ns);
            });
            for (int j = 0; j < ns; ++j)
                for (int i = 0; i < ns; ++i) {
                    const bool in = uplo == kBlasUpper ? i <= j : i >= j;
                    // Outside the named triangle the old value is expected without the factor
                    // beta, which shows that the routine neither scales nor fills the other half.
                    const double want = in ? alpha * at(p, ns, i, j) + beta * at(cs, ns, i, j) : at(cs, ns, i, j);
                    EXPECT_NEAR(at(c, ns, i, j), want, kTightTol);
                }
        }
}

TEST_P(BlasBackends, TriangularMatrixMatrix) {
    const int m = 5, n = 4;
    const std::vector<double> b0 = randomVector(static_cast<size_t>(m) * n, 17);
    const double alpha = -1.5;
    for (int side : {kBlasLeft, kBlasRight})
        for (int uplo : {kBlasUpper, kBlasLower})
            for (int trans : {kBlasNoTrans, kBlasTrans})
                for (int diag : {kBlasUnit, kBlasNonUnit}) {
                    SCOPED_TRACE(testing::Message() << "side " << side << " uplo " << uplo << " trans " << trans
                                                    << " diag " << diag);
                    // The triangular matrix multiplies the rows of B from the left and its columns
                    // from the right, so its order is 5 or 4.
                    const int na = side == kBlasLeft ? m : n;
                    const std::vector<double> a = wellConditioned(na, 18 + na);
                    const std::vector<double> t = triangle(a, na, uplo, diag);
                    const bool tt = trans == kBlasTrans;
                    // dtrmm: B := alpha op(T) B or alpha B op(T).
                    std::vector<double> b = b0;
                    expectDispatched(kBlasDtrmm, [&] {
                        blasDtrmm(tc, side, uplo, trans, diag, &m, &n, &alpha, a.data(), &na, b.data(), &m);
                    });
                    // The inner dimension of the product follows the side as well: m for op(T) B,
                    // n for B op(T).
                    const std::vector<double> p = side == kBlasLeft ? matmul(t, na, tt, b0, m, false, m, n, m)
                                                                    : matmul(b0, m, false, t, na, tt, m, n, n);
                    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], alpha * p[i], kTightTol);
                    // dtrsm: op(T) X = alpha B or X op(T) = alpha B, by the residual.
                    std::vector<double> xsol = b0;
                    expectDispatched(kBlasDtrsm, [&] {
                        blasDtrsm(tc, side, uplo, trans, diag, &m, &n, &alpha, a.data(), &na, xsol.data(), &m);
                    });
                    // Here alpha belongs to the right-hand side: op(T) times the solution, or the
                    // solution times op(T), must equal -1.5 * b0. As xsol has been overwritten by
                    // the solution, b0 is the only copy of the original.
                    const std::vector<double> r = side == kBlasLeft ? matmul(t, na, tt, xsol, m, false, m, n, m)
                                                                    : matmul(xsol, m, false, t, na, tt, m, n, n);
                    for (size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], alpha * b0[i], kSolveTol);
                }
}

// The last argument turns the parameter into the test name's suffix, which gtest requires to be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(AllBackends, BlasBackends,
                         ::testing::Values(Backend::Own, Backend::MathKit, Backend::Library),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

}  // namespace
