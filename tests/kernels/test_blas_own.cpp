// Behaviour particular to the library's own BLAS routines: the scaled norm,
// the reference special cases, and the single warning line with which a bad
// argument is refused (output untouched).
#include <functional>

#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

using namespace quarix;
using namespace qxtest;

namespace {

// Pins what the scaled norm returns once an entry is NaN or infinite, where plain arithmetic would
// give NaN. EXPECT_EQ is usable because each expected value is 1e100 or infinity; a NaN result
// would fail, since NaN compares unequal to everything.
TEST(OwnBlas, NormOfNonFiniteVectors) {
    TestContext tc;  // before any load: our own routines
    const double withNan[] = {1.0, NAN, 2.0};
    const double oneInf[] = {1.0, INFINITY, 2.0};
    const double twoInf[] = {INFINITY, 1.0, -INFINITY};
    EXPECT_EQ(blasDnrm2(tc, 3, withNan, 1), 1e100);
    EXPECT_EQ(blasDnrm2(tc, 3, oneInf, 1), INFINITY);
    // The quotient of two infinities is NaN, so a second infinity is expected to give the same
    // 1e100 as a NaN entry, while a single one still gives infinity.
    EXPECT_EQ(blasDnrm2(tc, 3, twoInf, 1), 1e100);
    // Large entries do not overflow the sum of squares.
    const double big[] = {3e200, 4e200};
    // Squaring 3e200 directly would give 9e400, beyond the double range of about 1.8e308. Scaled
    // by the largest entry the sum is 1 + 0.5625, and 4e200 * 1.25 = 5e200.
    EXPECT_DOUBLE_EQ(blasDnrm2(tc, 2, big, 1), 5e200);
}

// With beta = 0 the output has to be assigned, not multiplied: 0 * NaN is NaN, so one read of the
// old y or c would show in the result.
TEST(OwnBlas, BetaZeroDoesNotReadOutput) {
    TestContext tc;
    const int m = 2, n = 2, k = 2;
    const double a[] = {1, 2, 3, 4};
    const double x[] = {1, 1};
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    double y[] = {NAN, NAN};
    blasDgemvColMajor(tc, kBlasNoTrans, &m, &n, &one, a, &m, x, &inc, &zero, y, &inc);
    // Stored by columns, a is the matrix with rows (1, 3) and (2, 4); times (1, 1) that gives 4
    // and 6. Read by rows it would give 3 and 7.
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(y[1], 6.0);
    double c[] = {NAN, NAN, NAN, NAN};
    blasDgemm(tc, kBlasNoTrans, kBlasNoTrans, &m, &n, &k, &one, a, &m, a, &m, &zero, c, &m);
    // The product of that matrix with itself has rows (7, 15) and (10, 22), listed here column by
    // column.
    EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{7, 10, 15, 22}));
}

// An inner dimension of 0 makes the product an empty sum, yet beta still applies, so C = 2 C.
// Returning early on k = 0 alone would leave C unscaled; that shortcut is valid only when beta is
// 1.
TEST(OwnBlas, GemmWithEmptyInnerDimensionScalesC) {
    TestContext tc;
    const int m = 2, n = 2, k = 0;
    const double one = 1.0, two = 2.0;
    // With k = 0 neither factor has entries to read, so one element is enough although the leading
    // dimension passed is 2.
    const double dummy[] = {0.0};
    double c[] = {1, 2, 3, 4};
    blasDgemm(tc, kBlasNoTrans, kBlasNoTrans, &m, &n, &k, &one, dummy, &m, dummy, &m, &two, c, &m);
    EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{2, 4, 6, 8}));
    EXPECT_EQ(tc.out, "");
}

// The conjugate transpose of a real matrix is its transpose, so both codes must give identical
// results, compared without tolerance.
TEST(OwnBlas, TriangularSolveReadsCode3AsTranspose) {
    TestContext tc;
    const int n = 3, nrhs = 1;
    const double a[] = {2, 0, 0, 1, 3, 0, 4, 5, 6};  // upper triangular
    const double one = 1.0;
    double b2[] = {1, 2, 3};
    double b3[] = {1, 2, 3};
    blasDtrsm(tc, kBlasLeft, kBlasUpper, kBlasTrans, kBlasNonUnit, &n, &nrhs, &one, a, &n, b2, &n);
    blasDtrsm(tc, kBlasLeft, kBlasUpper, kBlasConjTrans, kBlasNonUnit, &n, &nrhs, &one, a, &n, b3, &n);
    EXPECT_EQ(std::vector<double>(b2, b2 + 3), std::vector<double>(b3, b3 + 3));
    // The transposed system is lower triangular and starts with x1 = 1 / 2, then 0.5 + 3 x2 = 2
    // gives 0.5 and 4.5 + 6 x3 = 3 gives -0.25. Without the transpose x1 would be about -0.417, so
    // this value also shows that the code was not ignored.
    EXPECT_DOUBLE_EQ(b2[0], 0.5);  // 2 x1 = 1
    EXPECT_EQ(tc.out, "");
}

// One bad argument per case: the wrapper prints the routine's warning with
// the parameter number and leaves its output as it was.
struct BadCase {
    const char* name;
    // Receives the context and the output operand; every other argument is fixed inside the
    // lambda, so the loop can run all routines alike.
    std::function<void(QX_context*, double*)> call;
    const char* message;
};

// The number in each message is the position of the bad argument, counted from 1 without the
// context.
TEST(OwnBlas, BadParameterPrintsOneWarningAndSkips) {
    // Static storage lets the lambdas below use these operands without capturing them.
    static const double a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const double x[4] = {1, 2, 3, 4};
    static const double one = 1.0;
    static const int i0 = 0, i1 = 1, i2 = 2, i3 = 3, im1 = -1;
    // Several cases depend on which dimension bounds a leading dimension. "gemm ldb" transposes B,
    // so ldb must reach n = 3, not k = 2. "trsm lda right" has A of order n = 3, so lda = 2 is too
    // small although m is 1. "syrk ldc" needs ldc >= n = 3, while lda = 1 is valid because the
    // transposed A has k = 1 rows. "sbmv lda" needs k + 1 = 3 rows for the band. Keep the other
    // arguments valid when adding a case, so that only one number can be reported.
    const std::vector<BadCase> cases = {
        {"gemv lda", [](QX_context* c, double* o) { blasDgemvColMajor(c, 1, &i3, &i2, &one, a, &i2, x, &i1, &one, o, &i1); },
         "WARNING:  Bad parameter for dgemv: 6\n"},
        {"gemv trans", [](QX_context* c, double* o) { blasDgemvColMajor(c, 4, &i2, &i2, &one, a, &i2, x, &i1, &one, o, &i1); },
         "WARNING:  Bad parameter for dgemv: 1\n"},
        {"gemv m", [](QX_context* c, double* o) { blasDgemvColMajor(c, 1, &im1, &i2, &one, a, &i2, x, &i1, &one, o, &i1); },
         "WARNING:  Bad parameter for dgemv: 2\n"},
        {"gemv incy", [](QX_context* c, double* o) { blasDgemvColMajor(c, 2, &i2, &i2, &one, a, &i2, x, &i1, &one, o, &i0); },
         "WARNING:  Bad parameter for dgemv: 11\n"},
        {"gemv row-major trans 3", [](QX_context* c, double* o) { blasDgemvRowMajor(c, 3, 2, 2, 1.0, a, 2, x, 1, 1.0, o, 1); },
         "WARNING:  Bad parameter for dgemv: 1\n"},
        {"gemv row-major incx", [](QX_context* c, double* o) { blasDgemvRowMajor(c, 1, 2, 2, 1.0, a, 2, x, 0, 1.0, o, 1); },
         "WARNING:  Bad parameter for dgemv: 8\n"},
        {"tpsv diag", [](QX_context* c, double* o) { blasDtpsv(c, 1, 1, 0, &i2, a, o, &i1); },
         "WARNING:  Bad parameter for dtpsv: 3\n"},
        {"tpsv incx", [](QX_context* c, double* o) { blasDtpsv(c, 2, 2, 1, &i2, a, o, &i0); },
         "WARNING:  Bad parameter for dtpsv: 7\n"},
        {"trmv lda", [](QX_context* c, double* o) { blasDtrmv(c, 1, 1, 2, &i3, a, &i2, o, &i1); },
         "WARNING:  Bad parameter for dtrmv: 6\n"},
        {"ger incy", [](QX_context* c, double* o) { blasDger(c, &i2, &i2, &one, x, &i1, x, &i0, o, &i2); },
         "WARNING:  Bad parameter for dger: 7\n"},
        {"ger lda", [](QX_context* c, double* o) { blasDger(c, &i3, &i1, &one, x, &i1, x, &i1, o, &i2); },
         "WARNING:  Bad parameter for dger: 9\n"},
        {"spmv uplo", [](QX_context* c, double* o) { blasDspmv(c, 3, &i2, &one, a, x, &i1, &one, o, &i1); },
         "WARNING:  Bad parameter for dspmv: 1\n"},
        {"sbmv k", [](QX_context* c, double* o) { blasDsbmv(c, 1, &i2, &im1, &one, a, &i2, x, &i1, &one, o, &i1); },
         "WARNING:  Bad parameter for dsbmv: 3\n"},
        {"sbmv lda", [](QX_context* c, double* o) { blasDsbmv(c, 1, &i2, &i2, &one, a, &i2, x, &i1, &one, o, &i1); },
         "WARNING:  Bad parameter for dsbmv: 6\n"},
        {"gemm transa 3", [](QX_context* c, double* o) { blasDgemm(c, 3, 1, &i2, &i2, &i2, &one, a, &i2, a, &i2, &one, o, &i2); },
         "WARNING:  Bad parameter for dgemm: 1\n"},
        {"gemm ldb", [](QX_context* c, double* o) { blasDgemm(c, 1, 2, &i2, &i3, &i2, &one, a, &i2, a, &i2, &one, o, &i2); },
         "WARNING:  Bad parameter for dgemm: 10\n"},
        {"gemm ldc", [](QX_context* c, double* o) { blasDgemm(c, 1, 1, &i3, &i1, &i1, &one, a, &i3, a, &i1, &one, o, &i2); },
         "WARNING:  Bad parameter for dgemm: 13\n"},
        {"trmm side", [](QX_context* c, double* o) { blasDtrmm(c, 3, 1, 1, 1, &i2, &i2, &one, a, &i2, o, &i2); },
         "WARNING:  Bad parameter for dtrmm: 1\n"},
        {"trmm ldb", [](QX_context* c, double* o) { blasDtrmm(c, 2, 1, 1, 1, &i3, &i1, &one, a, &i1, o, &i2); },
         "WARNING:  Bad parameter for dtrmm: 11\n"},
        {"trsm lda right", [](QX_context* c, double* o) { blasDtrsm(c, 2, 2, 2, 2, &i1, &i3, &one, a, &i2, o, &i1); },
         "WARNING:  Bad parameter for dtrsm: 9\n"},
        {"syrk trans", [](QX_context* c, double* o) { blasDsyrk(c, 1, 4, &i2, &i2, &one, a, &i2, &one, o, &i2); },
         "WARNING:  Bad parameter for dsyrk: 2\n"},
        {"syrk ldc", [](QX_context* c, double* o) { blasDsyrk(c, 2, 2, &i3, &i1, &one, a, &i1, &one, o, &i2); },
         "WARNING:  Bad parameter for dsyrk: 10\n"},
    };
    for (const BadCase& bc : cases) {
        SCOPED_TRACE(bc.name);
        // A fresh context for each case keeps earlier warnings out of tc.out, so the exact
        // comparison below also proves that the warning is printed once.
        TestContext tc;
        // Filled with 7 over its whole length, so that a stray write anywhere in the 16 entries is
        // noticed.
        std::vector<double> out(16, 7.0);
        bc.call(tc, out.data());
        EXPECT_EQ(tc.out, bc.message);
        EXPECT_EQ(out, std::vector<double>(16, 7.0));
    }
}

TEST(OwnBlas, QuickReturnComesBeforeTheChecksAndIsSilent) {
    TestContext tc;
    // A leading dimension of 0 is below the minimum of 1 and would be refused, but m = 0 leaves
    // nothing to compute and the routine returns before looking at it.
    const int m = 0, n = 2, badLda = 0, inc = 1;
    const double one = 1.0;
    const double a[] = {1, 2};
    double y[] = {5, 6};
    blasDgemvColMajor(tc, kBlasNoTrans, &m, &n, &one, a, &badLda, a, &inc, &one, y, &inc);
    EXPECT_EQ(tc.out, "");
    EXPECT_EQ(y[0], 5.0);
}

// The same kind of fault as "gemv lda" above, lda = 2 for 3 rows, but with output level 0 the
// warning text is suppressed.
TEST(OwnBlas, NothingPrintedAtOutlevZero) {
    TestContext tc;
    tc->opt.outlev = 0;
    const int m = 3, n = 2, lda = 2, inc = 1;
    const double one = 1.0;
    const double a[6] = {};
    double y[3] = {};
    blasDgemvColMajor(tc, kBlasNoTrans, &m, &n, &one, a, &lda, a, &inc, &one, y, &inc);
    EXPECT_EQ(tc.out, "");
}

}  // namespace
