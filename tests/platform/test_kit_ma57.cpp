// MA57 facade: the negative-pivot limit, the pause-and-enlarge protocol and
// the space failures, rank deficiency with the pivot sequence in ifact,
// factorisation without pivoting, and its status codes.
#include <gtest/gtest.h>

#include "kit_fixtures.h"

using namespace kittest;
using namespace quarix;

namespace {

// Each row factors the same analysed matrix again, and info[23] gives the negative pivots met
// before the stop. The factorisation stops only when the count passes the limit, and the driver
// still returns true for such an early stop.
TEST(Ma57Kit, StopsAtTheNegativePivotLimitWithTheCountSoFar) {
    const TestMatrix m = kktMatrix(40, 12, 9);  // 12 negative eigenvalues
    ASSERT_EQ(denseInertia(m).neg, 12);
    struct Row {
        int64_t limit, expected;
    };
    // A limit of 5 stops at the sixth negative pivot, so 6 is reported. A limit of 12 is never
    // passed and the full count comes back, as it does for m.n + 1, which no count can reach, and
    // for -1, which sets no limit.
    const Row rows[] = {{0, 1}, {5, 6}, {11, 12}, {12, 12}, {m.n + 1, 12}, {-1, 12}};
    Ma57Driver d;
    ASSERT_TRUE(d.analyse(m));
    for (const Row& r : rows) {
        d.negLimit = r.limit;
        ASSERT_TRUE(d.factor(m.val));
        EXPECT_EQ(d.info[23], r.expected) << "limit " << r.limit;
    }
}

// The factorisation loop of the callers: grow on 10 / 11 (restart mode) or
// -3 / -4, move the factors with MA57ED into the grown array, call again.
std::vector<int64_t> factorWithGrowth(Ma57Driver& d, const TestMatrix& m) {
    std::vector<int64_t> seen;
    // The bound ends the loop if the status never settles; the caller then sees a sequence that
    // differs from the expected one.
    for (int guard = 0; guard < 10; ++guard) {
        d.factor(m.val);
        const int64_t s = d.info[0];
        seen.push_back(s);
        int64_t einfo[kKitInfoLen];
        if (s == 10 || s == -3) {
            const int64_t old = d.fact.size();
            // The old length has to be read before the resize, because MA57ED is told both
            // lengths. Taking the larger of it and the proposal in info[16] means the array never
            // shrinks. From old = 1 and a proposal of 1000, len is 1000 and the new size 1250.
            const int64_t len = std::max(old, d.info[16]);
            d.fact.resize(len + len / 4);
            // Source and destination are the same vector: resize has already carried the first old
            // entries over, and data() is taken afterwards because the storage may have moved.
            // Selector 0 means the real array, so the integer arguments stay empty.
            MA57ED(m.n, 0, d.keep.data(), d.fact.data(), old, d.fact.data(), d.fact.size(), nullptr,
                   0, nullptr, 0, einfo);
        } else if (s == 11 || s == -4) {
            const int64_t old = d.ifact.size();
            const int64_t len = std::max(old, d.info[17]);
            d.ifact.resize(len + len / 4);
            // Selector 1 does the same for the integer array, with the real arguments empty.
            MA57ED(m.n, 1, d.keep.data(), nullptr, 0, nullptr, 0, d.ifact.data(), old,
                   d.ifact.data(), d.ifact.size(), einfo);
        } else {
            // Success and unexpected statuses both leave here, before the check below reads an
            // einfo that no call has filled.
            break;
        }
        EXPECT_EQ(einfo[0], 0);
    }
    return seen;
}

TEST(Ma57Kit, PausesForSpaceInRestartModeAndFailsOtherwise) {
    const TestMatrix m = indefiniteMatrix(90, 13);
    for (int64_t restart : {1, 0}) {
        Ma57Driver d;
        d.icntl[7] = restart;
        ASSERT_TRUE(d.analyse(m));
        // Copied now because the factorisations write to info again.
        const int64_t needReal = d.info[8], needInt = d.info[9];
        // Both arrays start far too short. The real shortage is met first and the integer one on
        // the next call, so each mode should give two shortages and then success.
        d.fact.assign(1, 0.0);
        d.ifact.assign(3, 0);
        const std::vector<int64_t> seen = factorWithGrowth(d, m);
        const std::vector<int64_t> expected =
            restart ? std::vector<int64_t>{10, 11, 0} : std::vector<int64_t>{-3, -4, 0};
        EXPECT_EQ(seen, expected);
        EXPECT_GE(static_cast<int64_t>(d.fact.size()), needReal);
        EXPECT_GE(static_cast<int64_t>(d.ifact.size()), needInt);
        std::vector<double> b = rhsFor(m.n, 2), x = b;
        ASSERT_TRUE(d.solve(x));
        EXPECT_LT(relError(x, denseSolve(m, b)), kSolveTol);
    }
}

TEST(Ma57Kit, ShortageReportsTheNeededLengths) {
    const TestMatrix m = kktMatrix(50, 20, 14);
    Ma57Driver d;
    ASSERT_TRUE(d.analyse(m));
    const int64_t needReal = d.info[8], needInt = d.info[9];
    // One entry short is enough to fail, and info[16] must then name the exact minimum from the
    // analysis.
    d.fact.assign(needReal - 1, 0.0);
    d.factor(m.val);
    EXPECT_EQ(d.info[0], -3);
    EXPECT_EQ(d.info[16], needReal);
    // The real array now has exactly its minimum, so the only shortage left to report is the
    // integer one.
    d.fact.assign(needReal, 0.0);
    d.ifact.assign(needInt - 1, 0);
    d.factor(m.val);
    EXPECT_EQ(d.info[0], -4);
    EXPECT_EQ(d.info[17], needInt);
}

// The dependent-row reading of the pivot sequence: [0 M'; M 0] with
// M = [A b] has rank 2 rank(M); the null pivots past the rank that are row
// unknowns name the dependent rows.
int dependentRows(const double rhs3) {
    // Unknowns 1 to n stand for the columns of A, n + 1 for b, and n + 2 to N for the rows, here 5
    // to 7. An entry of row k therefore goes to (n + 2 + k, column), in the lower triangle.
    const int n = 3, R = 3, N = n + 1 + R;
    const double A[3][3] = {{1, 1, 0}, {0, 1, 1}, {1, 2, 1}};
    const double b[3] = {1, 2, rhs3};
    std::vector<int32_t> irn, jcn;
    std::vector<double> a;
    for (int k = 0; k < R; ++k) {
        for (int c = 0; c < n; ++c)
            if (A[k][c] != 0.0) {
                irn.push_back(n + 2 + k);
                jcn.push_back(c + 1);
                a.push_back(A[k][c]);
            }
        irn.push_back(n + 2 + k);
        jcn.push_back(n + 1);
        a.push_back(b[k]);
    }
    int64_t icntl[kKitIcntlLen], info[kKitInfoLen];
    double cntl[kKitCntlLen], rinfo[kKitRinfoLen];
    MA57ID(icntl, cntl);
    icntl[0] = icntl[1] = -1;
    icntl[5] = 2;
    icntl[7] = 1;
    icntl[14] = 0;
    icntl[15] = 0;
    cntl[0] = 1e-8;
    // With rank-revealing data this small, ne is 10 and c3 is 3 * 7 + 20 + 1 = 42, so the floor of
    // 100000 below decides both array lengths and no space status gets in the way.
    const int64_t ne = a.size(), c3 = 3 * N + 2 * ne + 1;
    std::vector<int64_t> keep(6 * N + 2 * ne + 42, 0), iwork(5 * N);
    std::vector<int64_t> ifact(std::max<int64_t>(100000, c3 + c3 / 2), 0);
    std::vector<double> fact(std::max<int64_t>(100000, c3));
    MA57AD(N, ne, irn.data(), jcn.data(), keep.size(), keep.data(), iwork.data(), icntl, info, rinfo);
    EXPECT_EQ(info[0], 0);
    MA57BD(N, ne, a.data(), fact.data(), fact.size(), ifact.data(), ifact.size(), keep.size(),
           keep.data(), iwork.data(), icntl, cntl, info, rinfo, -1);
    int removed = 0;
    // Status 4 is expected for both right-hand sides, since N = 7 exceeds 2 rank(M). With rhs3 = 3
    // the rank is 4, leaving three null pivots: one row unknown and two column unknowns. With rhs3
    // = 4 it is 6, and the one null pivot is a column unknown, so nothing is counted.
    if (info[0] == 4) {
        const int64_t rank = info[24];
        // pos counts pivots across all blocks, while p walks the block headers. A block holds
        // ncols, npiv and then ncols indices, of which the first npiv are its pivots. One at p = 3
        // with ncols = 5 has its indices in 5 to 9, and the next block starts at 10.
        int64_t pos = 0, p = 3;  // ifact(4): the first block
        for (int64_t blk = 0; blk < ifact[2]; ++blk) {
            const int64_t ncols = ifact[p], npiv = ifact[p + 1];
            for (int64_t k = 0; k < npiv; ++k, ++pos) {
                // The stored index may carry a sign, which is dropped before it is made 0-based.
                // Row unknowns are then n + 1 and above, because n itself is the column b.
                const int64_t idx = std::llabs(ifact[p + 2 + k]) - 1;
                if (pos >= rank && idx > n) ++removed;
            }
            p += 2 + ncols;
        }
    }
    // The pivot sequence is read from ifact above, so the release comes last.
    ma57Release(keep.data(), keep.size(), ifact.data(), ifact.size());
    return removed;
}

TEST(Ma57Kit, RankDeficiencyAndPivotSequenceNameTheDependentRow) {
    EXPECT_EQ(dependentRows(3.0), 1);  // x+2y+z=3 is the sum of the others
    EXPECT_EQ(dependentRows(4.0), 0);  // [A b] has full row rank
}

TEST(Ma57Kit, WithoutPivotingZeroPivotsAndSignsAreReported) {
    // Pairs coupled only off the diagonal meet a zero pivot in every order:
    // they need pivoting. A quasi-definite KKT matrix (-1e-6 on its zero
    // block) does not.
    Builder zb(10);
    // Each pair is the block [0 c; c 0] with eigenvalues c and -c, so the five pairs give the five
    // negative pivots expected further down.
    for (int i = 0; i < 10; i += 2) {
        zb.add(i, i, 0.0);
        zb.add(i, i + 1, 1.0 + i);
    }
    const TestMatrix zero = zb.finish("pairs");
    TestMatrix kkt = kktMatrix(30, 10, 15);
    Builder qb(40);
    // The matrix stores 1-based indices and the builder takes 0-based ones.
    for (size_t k = 0; k < kkt.val.size(); ++k) qb.add(kkt.row[k] - 1, kkt.col[k] - 1, kkt.val[k]);
    for (int r = 30; r < 40; ++r) qb.add(r, r, -1e-6);
    const TestMatrix quasi = qb.finish("quasidefinite");
    Ma57Driver d;
    d.icntl[6] = 3;
    ASSERT_TRUE(d.analyse(zero));
    EXPECT_FALSE(d.factor(zero.val));
    EXPECT_EQ(d.info[0], -5);
    // Only the control changes; the analysis made under the other setting is used again.
    d.icntl[6] = 1;  // threshold pivoting cures it
    EXPECT_TRUE(d.factor(zero.val));
    EXPECT_EQ(d.info[23], 5);
    Ma57Driver q;
    q.icntl[6] = 3;
    ASSERT_TRUE(q.analyse(quasi));
    EXPECT_TRUE(q.factor(quasi.val));
    EXPECT_EQ(q.info[0], 0);
    EXPECT_EQ(q.info[23], 10);
    q.icntl[6] = 2;  // a definite matrix expected: negative pivots are trouble
    EXPECT_FALSE(q.factor(quasi.val));
    EXPECT_EQ(q.info[0], -6);
    const TestMatrix def = definiteMatrix(30, 16);
    // The counterpart of the -6 case: the same setting accepts a matrix that really is definite.
    Ma57Driver p;
    p.icntl[6] = 2;
    ASSERT_TRUE(p.analyse(def));
    EXPECT_TRUE(p.factor(def.val));
    EXPECT_EQ(p.info[0], 0);
}

TEST(Ma57Kit, UserPivotSequenceOutOfRangeEntriesAndSeveralRightHandSides) {
    TestMatrix m = indefiniteMatrix(25, 17);
    Ma57Driver d;
    d.icntl[5] = 1;  // pivot sequence in keep(1..N)
    // MA57AD is called directly here, so keep is sized by hand and must hold the order before the
    // call. The order is the reverse one: 25 first, 1 last.
    d.keep.assign(6 * m.n + 2 * m.nnz() + 42, 0);
    for (int k = 0; k < m.n; ++k) d.keep[k] = m.n - k;
    std::vector<int64_t> iwork(5 * m.n);
    MA57AD(m.n, m.nnz(), m.row.data(), m.col.data(), d.keep.size(), d.keep.data(), iwork.data(),
           d.icntl, d.info, d.rinfo);
    EXPECT_EQ(d.info[0], 0);
    d.keep[1] = d.keep[0];  // not a permutation any more
    MA57AD(m.n, m.nnz(), m.row.data(), m.col.data(), d.keep.size(), d.keep.data(), iwork.data(),
           d.icntl, d.info, d.rinfo);
    EXPECT_EQ(d.info[0], kKitErrUserOrder);
    d.release();

    // Two stray entries: ignored with a warning, the rest factored.
    TestMatrix stray = m;
    // Values are matched to the pattern by position, so each stray entry needs its value too. Row
    // 28 lies above N = 25 and row 0 below the first index; info[2] counts both.
    stray.row.push_back(m.n + 3);
    stray.col.push_back(1);
    stray.val.push_back(5.0);
    stray.row.push_back(0);
    stray.col.push_back(2);
    stray.val.push_back(7.0);
    Ma57Driver s;
    ASSERT_TRUE(s.analyse(stray));
    EXPECT_EQ(s.info[0], 1);
    EXPECT_EQ(s.info[2], 2);
    ASSERT_TRUE(s.factor(stray.val));
    EXPECT_EQ(s.info[0], 1);
    // Three right-hand sides of leading dimension N + 2 in one call.
    const int ld = m.n + 2;
    // With ld = 27 the columns start at 0, 27 and 54, each followed by two unused entries.
    std::vector<double> x(3 * ld, 0.0), w(m.n);
    std::vector<std::vector<double>> b;
    for (int j = 0; j < 3; ++j) {
        b.push_back(rhsFor(m.n, 30 + j));
        std::copy(b[j].begin(), b[j].end(), x.begin() + j * ld);
    }
    int64_t info[kKitInfoLen], iw[1];
    MA57CD(1, m.n, s.fact.data(), s.fact.size(), s.ifact.data(), s.ifact.size(), 3, x.data(), ld,
           w.data(), m.n, iw, s.icntl, info);
    ASSERT_EQ(info[0], 0);
    for (int j = 0; j < 3; ++j) {
        // The reference uses m without the stray entries, so agreement shows that they left no
        // trace in the factors.
        std::vector<double> xj(x.begin() + j * ld, x.begin() + j * ld + m.n);
        EXPECT_LT(relError(xj, denseSolve(m, b[j])), kSolveTol);
    }
    // The factors are valid and have just been used, which leaves the unknown job as the cause of
    // the error.
    MA57CD(2, m.n, s.fact.data(), s.fact.size(), s.ifact.data(), s.ifact.size(), 1, x.data(), ld,
           w.data(), m.n, iw, s.icntl, info);
    EXPECT_EQ(info[0], kKitErrJob);
}

TEST(Ma57Kit, SequenceAndArgumentErrors) {
    int64_t icntl[kKitIcntlLen], info[kKitInfoLen];
    double cntl[kKitCntlLen], rinfo[kKitRinfoLen];
    MA57ID(icntl, cntl);
    // For N = 2 and two entries the analysis needs 6 * 2 + 2 * 2 + 42 = 58 places in keep, so 60
    // will do. The zeros mean that no analysis has been made yet, which the first call relies on.
    std::vector<int64_t> keep(60, 0), ifact(200, 0), iwork(20);
    std::vector<double> fact(200);
    const int32_t r[] = {1, 2}, c[] = {1, 2};
    const double a[] = {1.0, -1.0};
    MA57BD(2, 2, a, fact.data(), fact.size(), ifact.data(), ifact.size(), keep.size(), keep.data(),
           iwork.data(), icntl, cntl, info, rinfo, -1);
    EXPECT_EQ(info[0], kKitErrSequence);
    MA57AD(2, 2, r, c, 1, keep.data(), iwork.data(), icntl, info, rinfo);
    EXPECT_EQ(info[0], kKitErrKeep);
    MA57AD(-3, 2, r, c, keep.size(), keep.data(), iwork.data(), icntl, info, rinfo);
    EXPECT_EQ(info[0], kKitErrOrder);
    // A good analysis is needed here, or the next factorisation would fail for its order of calls
    // and not for the NaN.
    MA57AD(2, 2, r, c, keep.size(), keep.data(), iwork.data(), icntl, info, rinfo);
    ASSERT_EQ(info[0], 0);
    const double bad[] = {1.0, std::nan("")};
    MA57BD(2, 2, bad, fact.data(), fact.size(), ifact.data(), ifact.size(), keep.size(), keep.data(),
           iwork.data(), icntl, cntl, info, rinfo, -1);
    EXPECT_EQ(info[0], kKitErrValues);
    double x[2] = {1.0, 1.0}, w[2];
    // The refused factorisation left no factors, so a solve is out of sequence even though the
    // analysis stands.
    MA57CD(1, 2, fact.data(), fact.size(), ifact.data(), ifact.size(), 1, x, 2, w, 2, iwork.data(),
           icntl, info);
    EXPECT_EQ(info[0], kKitErrSequence);
    MA57ED(2, 5, keep.data(), fact.data(), 10, fact.data(), 20, nullptr, 0, nullptr, 0, info);
    EXPECT_EQ(info[0], kKitErrSelector);
    // A move into a shorter array, 20 to 10, is refused with the same code as an unknown selector.
    MA57ED(2, 0, keep.data(), fact.data(), 20, fact.data(), 10, nullptr, 0, nullptr, 0, info);
    EXPECT_EQ(info[0], kKitErrSelector);
    ma57Release(keep.data(), keep.size(), ifact.data(), ifact.size());
    // Repeated on purpose: releasing the same arrays twice has to be harmless.
    ma57Release(keep.data(), keep.size(), ifact.data(), ifact.size());
}

}  // namespace
