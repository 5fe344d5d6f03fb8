// Householder reflectors and the QR routines, checked against reference
// LAPACK (dgeqrf, dormqr, dorgqr, dgeqp3) and against the invariants
// A P = Q R, Q'Q = I. Our reflectors make the diagonal of R non-negative,
// LAPACK's need not: R is compared up to the sign of each row. Which back end
// ran which routine (the user library counts its calls) shows the block
// decisions.
#include <functional>

#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

using namespace quarix;
using namespace qxtest;

namespace {

// R (upper triangle of the k x n leading block) of a factored m x n array.
std::vector<double> upperPart(const std::vector<double>& a, int m, int n) {
    // The copy changes the leading dimension from m to k. For a 20 x 30 array k is 20, and columns
    // 21 to 30 are copied at their full 20 rows. Entries below the diagonal hold reflector
    // vectors, not part of R, and stay zero in the copy.
    const int k = std::min(m, n);
    std::vector<double> r(static_cast<size_t>(k) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= std::min(j, k - 1); ++i) at(r, k, i, j) = at(a, m, i, j);
    return r;
}

// Largest difference between our R and LAPACK's R with its rows' signs
// made to match ours.
double rowSignedDifference(const std::vector<double>& ours, const std::vector<double>& lapack, int k, int n) {
    double d = 0.0;
    for (int i = 0; i < k; ++i) {
        // For a matrix of full rank, R is fixed except that a row may be negated together with the
        // matching column of Q. The diagonal entry decides the sign: with 2 in ours and -2 in
        // LAPACK's, s is -1 and the whole row of the latter is flipped before comparing.
        const double s = (at(ours, k, i, i) >= 0) == (at(lapack, k, i, i) >= 0) ? 1.0 : -1.0;
        for (int j = i; j < n; ++j) d = std::max(d, std::fabs(at(ours, k, i, j) - s * at(lapack, k, i, j)));
    }
    return d;
}

// Explicit m x m orthogonal factor from reflectors (our own routine).
std::vector<double> formQ(QX_context* ctx, const std::vector<double>& a, int m, int n, const std::vector<double>& tau) {
    const int k = std::min(m, n);
    // Only the first k columns carry reflectors. In a wide matrix the columns after them belong to
    // R and must not be passed on; in a tall one the remaining m - k columns start as zeros and
    // are filled by the routine, which completes the orthogonal basis.
    std::vector<double> q(static_cast<size_t>(m) * m, 0.0);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < m; ++i) at(q, m, i, j) = at(a, m, i, j);
    std::vector<double> work(static_cast<size_t>(m) * 64);
    const int lwork = static_cast<int>(work.size());
    int info = 99;
    // The order m is passed for both dimensions, asking for the full square factor instead of the
    // m x n one.
    denseQRFormQ(ctx, &m, &m, &k, q.data(), &m, tau.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return q;
}

double orthogonalityError(const std::vector<double>& q, int m, int cols) {
    const std::vector<double> qtq = matmul(q, m, true, q, m, false, cols, cols, m);
    double e = 0.0;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < cols; ++i) e = std::max(e, std::fabs(at(qtq, cols, i, j) - (i == j ? 1.0 : 0.0)));
    return e;
}

// Checks Q R = A(:, jpvt) (1-based jpvt, or the identity when empty).
void expectQRReproduces(const std::vector<double>& q, const std::vector<double>& r, const std::vector<double>& a0,
                        int m, int n, const std::vector<int>& jpvt, double tol) {
    // Multiplying only the first k columns of Q is enough even when q is square, since the rows of
    // R below k would be zero.
    const int k = std::min(m, n);
    const std::vector<double> qr = matmul(q, m, false, r, k, false, m, n, k);
    double e = 0.0;
    for (int j = 0; j < n; ++j) {
        // Column j of Q R corresponds to column jpvt[j] of A. With jpvt[0] = 3 the first column of
        // the product is compared with the third column of a0, index 2.
        const int col = jpvt.empty() ? j : jpvt[j] - 1;
        for (int i = 0; i < m; ++i) e = std::max(e, std::fabs(at(qr, m, i, j) - at(a0, m, i, col)));
    }
    EXPECT_LT(e, tol);
}

// Covers the inputs that need no real reflection. Where the tail is zero and alpha is negative,
// tau = 2 with v = (1; 0) gives the factor 1 - 2 = -1 on the first entry, so -1.5 becomes 1.5.
// Where alpha is already non-negative, tau = 0 makes H the identity.
TEST(Householder, GenerateEdgeCases) {
    TestContext tc;
    struct Case {
        const char* name;
        int n;
        double alpha;
        std::vector<double> x;
        double tau, alphaAfter;
    };
    const std::vector<Case> cases = {
        {"n = 0", 0, -3.0, {}, 0.0, -3.0},
        {"n < 0", -2, -3.0, {}, 0.0, -3.0},
        {"n = 1, alpha >= 0", 1, 2.0, {}, 0.0, 2.0},
        {"n = 1, alpha < 0", 1, -2.0, {}, 2.0, 2.0},
        {"x = 0, alpha < 0", 3, -1.5, {0.0, 0.0}, 2.0, 1.5},
        {"x = 0, alpha = 0", 3, 0.0, {0.0, 0.0}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value -7 shows that tau is written in every case, including n <= 0, where
        // alpha has to stay as it is.
        double alpha = c.alpha, tau = -7.0;
        std::vector<double> x = c.x;
        const int inc = 1;
        householderGenerate(tc, &c.n, &alpha, x.data(), &inc, &tau);
        EXPECT_EQ(tau, c.tau);
        EXPECT_EQ(alpha, c.alphaAfter);
        for (double v : x) EXPECT_EQ(v, 0.0);
    }
}

// Recomputes the norm independently, then applies H to the original vector and expects (beta; 0).
// For alpha = 3 and x = (4, 0), beta is 5, v is (1; -2; 0) and tau is 0.4: v'f = 3 - 8 = -5, so
// the first entry becomes 3 + 2 = 5 and the second 4 - 4 = 0.
TEST(Householder, ReflectsOntoNonNegativeMultipleOfE1) {
    TestContext tc;
    struct Case { double alpha; std::vector<double> x; int inc; };
    // The 99 sits in the gap of a vector with stride 2 and must not enter the norm. The entries
    // near 1e-300 and 1e-310 have squares that underflow to zero, so they need rescaling inside
    // the routine.
    for (const Case& c : {Case{3.0, {4.0, 0.0}, 1}, Case{-3.0, {4.0, 0.0}, 1}, Case{0.5, {-1.0, 99.0, 2.0}, 2},
                          Case{-2e-300, {1e-300, 3e-300}, 1}, Case{1e-310, {-2e-310}, 1}}) {
        SCOPED_TRACE(c.alpha);
        // One for alpha plus the number of strided entries, rounded up: three stored values at
        // stride 2 give (3 + 1) / 2 = 2 entries and n = 3.
        const int n = 1 + static_cast<int>((c.x.size() + c.inc - 1) / c.inc);
        std::vector<double> full{c.alpha};
        for (size_t i = 0; i < c.x.size(); i += c.inc) full.push_back(c.x[i]);
        double norm = 0.0, scale = 0.0;
        // Dividing by the largest magnitude before squaring keeps the reference norm from
        // underflowing on the tiny cases.
        for (double v : full) scale = std::max(scale, std::fabs(v));
        for (double v : full) norm += (v / scale) * (v / scale);
        norm = scale * std::sqrt(norm);
        double alpha = c.alpha, tau = 0.0;
        std::vector<double> x = c.x;
        householderGenerate(tc, &n, &alpha, x.data(), &c.inc, &tau);
        EXPECT_NEAR(alpha, norm, 1e-14 * norm);  // beta = ||(alpha, x)||, non-negative
        // H (alpha0; x0) = (beta; 0) with H = I - tau v v', v = (1; x).
        std::vector<double> v{1.0};
        // After the call x holds the tail of v. Its leading 1 is implied and not stored, which is
        // why v starts with it.
        for (size_t i = 0; i < x.size(); i += c.inc) v.push_back(x[i]);
        double vtf = 0.0;
        for (size_t i = 0; i < v.size(); ++i) vtf += v[i] * full[i];
        for (size_t i = 0; i < v.size(); ++i) {
            // Applies H without forming it: f - tau v (v'f), where vtf is the inner product
            // computed above.
            const double hf = full[i] - tau * v[i] * vtf;
            EXPECT_NEAR(hf, i == 0 ? alpha : 0.0, 1e-13 * norm);
        }
    }
}

TEST(DenseQR, FactorMatchesLapackAndBlocksAsSpecified) {
    // The field blockApplies is the expected number of block updates of the trailing columns, not
    // the number of blocks that would fit.
    struct Case { int m, n; bool fullWork; int blockApplies; };
    // 200 x 150: block starts run while <= k - 128 = 22, so columns 1..32
    // form the only block; with lwork = n the blocks shrink below 2 and the
    // code runs unblocked.
    for (Case c : {Case{200, 150, true, 1}, Case{200, 150, false, 0}, Case{30, 20, true, 0}, Case{20, 30, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << (c.fullWork ? " full work" : " lwork = n"));
        TestContext tc;
        useBackend(tc, Backend::Library);
        const int m = c.m, n = c.n, k = std::min(m, n);
        const std::vector<double> a0 = randomVector(static_cast<size_t>(m) * n, 50 + m);
        std::vector<double> a = a0, tau(k), work(static_cast<size_t>(n) * 32);
        // With lwork = n there is room for a block width of 150 / 150 = 1 only, so the routine has
        // to fall back to the unblocked code instead of failing.
        const int lwork = c.fullWork ? static_cast<int>(work.size()) : n;
        int info = 99;
        // The library's counter accumulates, so the test works with the difference and reads it
        // before formQ makes further calls.
        const int trmmBefore = libraryCalls(tc, kBlasDtrmm);
        denseQRFactor(tc, &m, &n, a.data(), &m, tau.data(), work.data(), &lwork, &info);
        EXPECT_EQ(info, 0);
        // Each block application multiplies by three triangular factors.
        EXPECT_EQ(libraryCalls(tc, kBlasDtrmm) - trmmBefore, 3 * c.blockApplies);
        // This has to hold for the last row of the 20 x 30 case too, where the reflector has
        // length 1 and can only flip the sign.
        for (int i = 0; i < k; ++i) EXPECT_GE(at(a, m, i, i), 0.0);

        std::vector<double> al = a0, taul(k), workl(static_cast<size_t>(n) * 64);
        const int lworkl = static_cast<int>(workl.size());
        dgeqrf_(&m, &n, al.data(), &m, taul.data(), workl.data(), &lworkl, &info);
        ASSERT_EQ(info, 0);
        // The tolerances grow with the size of the entries and the column length, so that one
        // constant suits all shapes.
        const double scale = maxAbs(a0) * std::sqrt(static_cast<double>(m));
        EXPECT_LT(rowSignedDifference(upperPart(a, m, n), upperPart(al, m, n), k, n), 1e-12 * scale);

        // Comparing R alone would miss wrong reflectors or tau values. Building Q from them and
        // multiplying back ties all outputs to the original matrix.
        const std::vector<double> q = formQ(tc, a, m, n, tau);
        EXPECT_LT(orthogonalityError(q, m, m), 1e-13 * m);
        expectQRReproduces(q, upperPart(a, m, n), a0, m, n, {}, 1e-12 * scale);
    }
}

// The same reflectors are applied from either side, plain and transposed, with workspace just
// enough for full blocks and with one element less.
TEST(DenseQR, MultiplyMatchesLapackOnAllSidesAndBlocksAllOrNothing) {
    const int m = 60, n = 45, k = 40;  // reflectors of a 60 x 40 factorisation
    const std::vector<double> a0 = randomVector(static_cast<size_t>(m) * k, 60);
    for (int side : {kBlasLeft, kBlasRight})
        for (int trans : {kBlasNoTrans, kBlasTrans})
            for (bool enoughForBlocks : {false, true}) {
                SCOPED_TRACE(testing::Message() << "side " << side << " trans " << trans << " blocked " << enoughForBlocks);
                TestContext tc;
                useBackend(tc, Backend::Library);
                std::vector<double> a = a0, tau(k), work(static_cast<size_t>(m) * 64);
                const int lw = static_cast<int>(work.size());
                int info = 99;
                denseQRFactor(tc, &m, &k, a.data(), &m, tau.data(), work.data(), &lw, &info);
                ASSERT_EQ(info, 0);
                // C is m x n on the left, n x m on the right.
                const int cm = side == kBlasLeft ? m : n;
                // Q has order 60, so the side it acts on must have 60 entries: C is 60 x 45 on the
                // left and 45 x 60 on the right.
                const int cn = side == kBlasLeft ? n : m;
                // The dimension of C that Q does not act on, 45 for both sides; the workspace is
                // measured in multiples of it.
                const int nw = side == kBlasLeft ? cn : cm;
                const std::vector<double> c0 = randomVector(static_cast<size_t>(cm) * cn, 61);
                std::vector<double> c = c0;
                // The threshold is 32 * 45 = 1440. At 1439 the routine must give up blocking
                // altogether rather than use narrower blocks.
                const int lwork = enoughForBlocks ? 32 * nw : 32 * nw - 1;
                const int trmmBefore = libraryCalls(tc, kBlasDtrmm);
                denseQRMultiply(tc, side, trans, &cm, &cn, &k, a.data(), &m, tau.data(), c.data(), &cm, work.data(),
                                &lwork, &info);
                EXPECT_EQ(info, 0);
                // The preferred size of 1440 is reported even when the caller supplied less.
                EXPECT_EQ(work[0], 32.0 * nw);
                EXPECT_EQ(libraryCalls(tc, kBlasDtrmm) > trmmBefore, enoughForBlocks);

                std::vector<double> cl = c0, workl(static_cast<size_t>(m) * 64);
                const int lwl = static_cast<int>(workl.size());
                const char s = side == kBlasLeft ? 'L' : 'R';
                const char t = trans == kBlasNoTrans ? 'N' : 'T';
                // LAPACK is given our reflectors and tau, as the storage layout is the same. Both
                // therefore apply the same Q, and the results are compared without sign alignment.
                dormqr_(&s, &t, &cm, &cn, &k, a.data(), &m, tau.data(), cl.data(), &cm, workl.data(), &lwl, &info);
                ASSERT_EQ(info, 0);
                EXPECT_LT(maxAbsDiff(c, cl), 1e-12 * maxAbs(c0) * m);
            }
}

TEST(DenseQR, FormQMatchesLapackBlockedAndUnblocked) {
    for (int n : {20, 150}) {  // 150 > 128 runs blocked
        SCOPED_TRACE(n);
        TestContext tc;
        const int m = 200, k = n;
        std::vector<double> a = randomVector(static_cast<size_t>(m) * n, 70 + n), tau(k), work(static_cast<size_t>(n) * 32);
        const int lwork = static_cast<int>(work.size());
        int info = 99;
        denseQRFactor(tc, &m, &n, a.data(), &m, tau.data(), work.data(), &lwork, &info);
        // Both routines expand identical reflectors, so the columns must agree directly, signs
        // included. Each needs its own copy because the reflectors are overwritten by Q.
        std::vector<double> q = a, ql = a;
        denseQRFormQ(tc, &m, &n, &k, q.data(), &m, tau.data(), work.data(), &lwork, &info);
        EXPECT_EQ(info, 0);
        dorgqr_(&m, &n, &k, ql.data(), &m, tau.data(), work.data(), &lwork, &info);
        ASSERT_EQ(info, 0);
        EXPECT_LT(maxAbsDiff(q, ql), 1e-13 * m);
        // Here Q is the thin 200 x n factor, so only its n columns are checked against each other.
        EXPECT_LT(orthogonalityError(q, m, n), 1e-13 * m);
    }
}

TEST(DenseQR, WorkspaceQueriesAndEmptyMatrices) {
    TestContext tc;
    // Work has a single element on purpose: a query with lwork = -1 may write the size there and
    // nothing else.
    double a[4] = {1, 2, 3, 4}, tau[2], work[1];
    int jpvt[2] = {0, 0};
    const int query = -1, m = 2, n = 2, zero = 0, one = 1;
    int info = 99;
    denseQRFactor(tc, &m, &n, a, &m, tau, work, &query, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(work[0], 2.0 * 32);
    // Applied from the right to a 2 x 1 matrix, so Q has order 1 and the workspace follows the 2
    // rows of C.
    denseQRMultiply(tc, kBlasRight, kBlasTrans, &m, &one, &one, a, &one, tau, a, &m, work, &query, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(work[0], 2.0 * 32);  // right side: max(1, m) * 32
    denseQRFormQ(tc, &m, &n, &n, a, &m, tau, work, &query, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(work[0], 2.0 * 32);
    denseQRPivot(tc, &m, &n, a, &m, jpvt, tau, work, &query, &info);
    EXPECT_EQ(info, 0);
    // Two column norms per column plus (n + 1) * 32 for the blocks: 4 + 96 = 100, written here as
    // 2 n + 3 * 32.
    EXPECT_EQ(work[0], 2.0 * 2 + 3.0 * 32);
    // The queries received a as the matrix, and once also as C, so one comparison shows that none
    // of them touched either.
    EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{1, 2, 3, 4}));
    // min(m, n) = 0: work(1) = 1 and nothing else.
    const int big = 64;
    denseQRFactor(tc, &m, &zero, a, &m, tau, work, &big, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(work[0], 1.0);
    // With no rows the answer to a query is 1 as well, not the 100 that the formula for n = 2
    // would give. The leading dimension must still be at least 1.
    denseQRPivot(tc, &zero, &n, a, &one, jpvt, tau, work, &query, &info);
    EXPECT_EQ(work[0], 1.0);
}

// As in the Cholesky routines, info is minus the argument's position without the context, and
// nothing is printed.
TEST(DenseQR, ArgumentErrorsAreSilentNegativeInfo) {
    TestContext tc;
    double a[16] = {}, tau[4] = {}, work[64] = {};
    int jpvt[4] = {};
    const int m = 4, n = 3, bad = -1, smallLd = 2, lw = 64, one = 1, five = 5;
    struct Case { const char* name; std::function<void(int*)> call; int info; };
    // Each case spoils one argument. The limits depend on the call: "multiply k > nq" works from
    // the left, so k = 5 exceeds the order m = 4, and "form Q n > m" swaps the two sizes to ask
    // for 4 columns of length 3. A workspace of 1 is too small wherever n = 3 columns have to be
    // handled.
    const std::vector<Case> cases = {
        {"factor m", [&](int* i) { denseQRFactor(tc, &bad, &n, a, &m, tau, work, &lw, i); }, -1},
        {"factor lda", [&](int* i) { denseQRFactor(tc, &m, &n, a, &smallLd, tau, work, &lw, i); }, -4},
        {"factor lwork", [&](int* i) { denseQRFactor(tc, &m, &n, a, &m, tau, work, &one, i); }, -7},
        {"multiply side", [&](int* i) { denseQRMultiply(tc, 3, 1, &m, &n, &n, a, &m, tau, a, &m, work, &lw, i); }, -1},
        {"multiply trans", [&](int* i) { denseQRMultiply(tc, 1, 3, &m, &n, &n, a, &m, tau, a, &m, work, &lw, i); }, -2},
        {"multiply k > nq", [&](int* i) { denseQRMultiply(tc, 1, 1, &m, &n, &five, a, &m, tau, a, &m, work, &lw, i); }, -5},
        {"multiply ldc", [&](int* i) { denseQRMultiply(tc, 1, 1, &m, &n, &n, a, &m, tau, a, &smallLd, work, &lw, i); }, -10},
        {"multiply lwork", [&](int* i) { denseQRMultiply(tc, 1, 1, &m, &n, &n, a, &m, tau, a, &m, work, &one, i); }, -12},
        {"unblocked multiply lda", [&](int* i) { denseQRMultiplyUnblocked(tc, 1, 1, &m, &n, &n, a, &smallLd, tau, a, &m, work, i); }, -7},
        {"form Q n > m", [&](int* i) { denseQRFormQ(tc, &n, &m, &n, a, &m, tau, work, &lw, i); }, -2},
        {"form Q k > n", [&](int* i) { denseQRFormQ(tc, &m, &n, &m, a, &m, tau, work, &lw, i); }, -3},
        {"form Q lwork", [&](int* i) { denseQRFormQ(tc, &m, &n, &n, a, &m, tau, work, &one, i); }, -8},
        {"unblocked form Q lda", [&](int* i) { denseQRFormQUnblocked(tc, &m, &n, &n, a, &smallLd, tau, work, i); }, -5},
        {"pivot n", [&](int* i) { denseQRPivot(tc, &m, &bad, a, &m, jpvt, tau, work, &lw, i); }, -2},
        {"pivot lda", [&](int* i) { denseQRPivot(tc, &m, &n, a, &smallLd, jpvt, tau, work, &lw, i); }, -4},
        {"pivot lwork", [&](int* i) { denseQRPivot(tc, &m, &n, a, &m, jpvt, tau, work, &five, i); }, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ones are used rather than zeros because factoring a zero matrix would leave it unchanged
        // and hide a routine that ran on despite the error.
        for (double& v : a) v = 1.0;
        int info = 99;
        c.call(&info);
        EXPECT_EQ(info, c.info);
        for (double v : a) EXPECT_EQ(v, 1.0);
    }
    EXPECT_EQ(tc.out, "");
}

// Compares the permutation exactly and R up to row signs, then checks A P = Q R, which does not
// depend on LAPACK.
TEST(DenseQR, PivotedFactorMatchesLapack) {
    // A non-zero entry in fixed marks a column to be moved to the front before pivoting starts;
    // its value is otherwise irrelevant. The list {0, 3, 0, 0, 1} therefore fixes columns 2 and 5
    // and leaves 23 of the 25 free.
    struct Case { int m, n; std::vector<int> fixed; };
    // 300 x 200 runs the panel routine (more than 128 free columns).
    for (const Case& c : {Case{60, 40, {}}, Case{300, 200, {}}, Case{30, 50, {}}, Case{40, 25, {0, 3, 0, 0, 1}}}) {
        SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " fixed " << c.fixed.size());
        TestContext tc;
        const int m = c.m, n = c.n, k = std::min(m, n);
        std::vector<double> a0 = randomVector(static_cast<size_t>(m) * n, 80 + n);
        // As 7 shares no factor with 40, 200, 50 or 25, (j * 7) % n takes each value below n once.
        // The column factors are thus all different, from 1 to 2.17 for n = 40, and are not in
        // order, so columns really have to be exchanged.
        for (int j = 0; j < n; ++j)  // graded column norms: distinct pivots
            for (int i = 0; i < m; ++i) at(a0, m, i, j) *= 1.0 + 0.03 * ((j * 7) % n);
        // Each routine gets its own array, because jpvt goes in as flags and comes out as the
        // permutation.
        std::vector<int> jpvt(n, 0), jpvtl(n, 0);
        for (size_t j = 0; j < c.fixed.size(); ++j) jpvt[j] = jpvtl[j] = c.fixed[j];
        std::vector<double> a = a0, tau(k), work(2 * n + (n + 1) * 32 + 64);
        const int lwork = static_cast<int>(work.size());
        int info = 99;
        denseQRPivot(tc, &m, &n, a.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
        EXPECT_EQ(info, 0);

        std::vector<double> al = a0, taul(k), workl(3 * n + (n + 1) * 64);
        const int lworkl = static_cast<int>(workl.size());
        dgeqp3_(&m, &n, al.data(), &m, jpvtl.data(), taul.data(), workl.data(), &lworkl, &info);
        ASSERT_EQ(info, 0);
        // Exact equality is reasonable only because the graded norms keep rounding from deciding
        // between near-equal columns; change the grading with care.
        EXPECT_EQ(jpvt, jpvtl);
        const double scale = maxAbs(a0) * std::sqrt(static_cast<double>(m));
        EXPECT_LT(rowSignedDifference(upperPart(a, m, n), upperPart(al, m, n), k, n), 1e-11 * scale);
        for (int i = 0; i < k; ++i) EXPECT_GE(at(a, m, i, i), 0.0);

        // Exchanging columns does not alter how reflectors are stored, so the factor is built just
        // as for the unpivoted routine; only the comparison needs jpvt.
        const std::vector<double> q = formQ(tc, a, m, n, tau);
        expectQRReproduces(q, upperPart(a, m, n), a0, m, n, jpvt, 1e-11 * scale);
    }
}

// The product of a 50 x 10 and a 10 x 30 random matrix has rank 10, so the diagonal of R should
// drop to rounding level after the tenth entry.
TEST(DenseQR, PivotedFactorRevealsRank) {
    TestContext tc;
    const int m = 50, n = 30, r = 10;
    const std::vector<double> b = randomVector(static_cast<size_t>(m) * r, 90);
    const std::vector<double> c = randomVector(static_cast<size_t>(r) * n, 91);
    const std::vector<double> a0 = matmul(b, m, false, c, r, false, m, n, r);
    std::vector<double> a = a0, tau(n), work(2 * n + (n + 1) * 32);
    // All zeros: every column is free to be chosen as a pivot.
    std::vector<int> jpvt(n, 0);
    const int lwork = static_cast<int>(work.size());
    int info = 99;
    denseQRPivot(tc, &m, &n, a.data(), &m, jpvt.data(), tau.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    // Each pivot is the largest remaining column norm, so the diagonal cannot grow. The small
    // factor allows for rounding between nearly equal norms.
    for (int i = 1; i < n; ++i) EXPECT_LE(at(a, m, i, i), at(a, m, i - 1, i - 1) * (1 + 1e-12));
    EXPECT_GT(at(a, m, r - 1, r - 1), 1e-6 * at(a, m, 0, 0));
    // Index r is the eleventh diagonal entry, the first beyond the rank. The wide gap between the
    // two bounds, 1e-6 for the tenth and 1e-12 here, makes the drop unmistakable.
    EXPECT_LT(at(a, m, r, r), 1e-12 * at(a, m, 0, 0));
    const std::vector<double> q = formQ(tc, a, m, n, tau);
    // The factorisation must still reproduce the matrix although the last 20 rows of R hold little
    // more than rounding errors.
    expectQRReproduces(q, upperPart(a, m, n), a0, m, n, jpvt, 1e-12 * maxAbs(a0) * m);
}

}  // namespace
