// Incomplete Cholesky with limited memory: complete factors when memory
// allows, the automatic shift sequence, the memory bound, the triangular
// solves and the selection and sorting helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kernels/sparse.h"

using namespace quarix;

namespace {

const double kTol = 1e-10;  // reconstruction of O(1) matrices of order <= 40

// Symmetric matrix: strict lower triangle by columns, one-based, with the
// diagonal apart, plus the dense copy.
struct SymMatrix {
    int n = 0;
    std::vector<double> dense;  // column-major n × n
    std::vector<double> a, diag;
    std::vector<int64_t> colPtr;
    std::vector<int> rowInd;
    int nnz() const { return static_cast<int>(a.size()); }
};

SymMatrix fromDense(const std::vector<double>& dense, int n) {
    SymMatrix m;
    m.n = n;
    m.dense = dense;
    m.colPtr.push_back(1);
    for (int j = 0; j < n; ++j) {
        m.diag.push_back(dense[j * n + j]);
        for (int i = j + 1; i < n; ++i) {
            if (dense[j * n + i] == 0.0) continue;
            m.a.push_back(dense[j * n + i]);
            m.rowInd.push_back(i + 1);
        }
        m.colPtr.push_back(static_cast<int64_t>(m.a.size()) + 1);
    }
    return m;
}

// Random sparse symmetric positive definite matrix (diagonally dominant).
SymMatrix randomSpd(std::mt19937& rng, int n, double density) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    std::vector<double> d(n * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i)
            if (coin(rng) < density) d[j * n + i] = d[i * n + j] = u(rng);
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += std::fabs(d[j * n + i]);
        d[j * n + j] = s + 0.5 + coin(rng);
    }
    return fromDense(d, n);
}

struct Factor {
    std::vector<double> l, ldiag;
    std::vector<int64_t> colPtr;
    std::vector<int> rowInd;
    double alpha = 0.0;
};

Factor factor(const SymMatrix& m, int p, double alphaIn = 0.0) {
    SymMatrix in = m;  // dicfs must leave A unchanged: compare after
    Factor f;
    int n = m.n, nnz = m.nnz(), mem = p;
    const size_t room = static_cast<size_t>(nnz) + static_cast<size_t>(n) * p;  // exact: ASan sees overruns
    f.l.assign(room, 0.0);
    f.rowInd.assign(room, 0);
    f.ldiag.assign(n, 0.0);
    f.colPtr.assign(n + 1, 0);
    std::vector<int> iwa(3 * n);
    std::vector<double> wa1(n), wa2(n);
    f.alpha = alphaIn;
    EXPECT_EQ(dicfs(&n, &nnz, in.a.data(), in.diag.data(), in.colPtr.data(), in.rowInd.data(), f.l.data(),
                    f.ldiag.data(), f.colPtr.data(), f.rowInd.data(), &mem, &f.alpha, iwa.data(), wa1.data(),
                    wa2.data()),
              0);
    EXPECT_EQ(in.a, m.a);
    EXPECT_EQ(in.diag, m.diag);
    EXPECT_EQ(in.colPtr, m.colPtr);
    EXPECT_EQ(in.rowInd, m.rowInd);
    return f;
}

// Dense L (column-major) from the factor.
std::vector<double> denseL(const Factor& f, int n) {
    std::vector<double> L(n * n, 0.0);
    for (int j = 0; j < n; ++j) {
        L[j * n + j] = f.ldiag[j];
        for (int64_t k = f.colPtr[j]; k < f.colPtr[j + 1]; ++k) L[j * n + f.rowInd[k - 1] - 1] = f.l[k - 1];
    }
    return L;
}

}  // namespace

// With p >= n nothing is dropped: L·L' = A and no shift on an SPD matrix.
TEST(IncompleteCholesky, CompleteFactorWhenMemoryAllows) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 6; ++trial) {
        const int n = 3 + 7 * trial;
        const SymMatrix m = randomSpd(rng, n, 0.25);
        const Factor f = factor(m, n);
        EXPECT_EQ(f.alpha, 0.0);
        const std::vector<double> L = denseL(f, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k) s += L[k * n + i] * L[k * n + j];
                EXPECT_NEAR(s, m.dense[j * n + i], kTol * std::max(1.0, std::fabs(m.dense[j * n + j])));
            }
        // Row indices increase within each column.
        for (int j = 0; j < n; ++j)
            for (int64_t k = f.colPtr[j] + 1; k < f.colPtr[j + 1]; ++k) EXPECT_LT(f.rowInd[k - 2], f.rowInd[k - 1]);

        // L·L'·x = b through the two triangular solves.
        std::vector<double> x(n), b(n, 0.0);
        for (int i = 0; i < n; ++i) x[i] = 1.0 + 0.1 * i;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) b[i] += m.dense[j * n + i] * x[j];
        int nn = n, task1 = 1, task2 = 2;
        Factor g = f;
        dstrsol(&nn, g.l.data(), g.ldiag.data(), g.colPtr.data(), g.rowInd.data(), b.data(), &task1);
        dstrsol(&nn, g.l.data(), g.ldiag.data(), g.colPtr.data(), g.rowInd.data(), b.data(), &task2);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-10);
    }
}

TEST(IncompleteCholesky, DiagonalMatrixTakesOneAttemptWithoutShift) {
    const std::vector<double> d = {4.0, 0, 0, 0, 9.0, 0, 0, 0, 2.25};
    const Factor f = factor(fromDense(d, 3), 2);
    EXPECT_EQ(f.alpha, 0.0);
    EXPECT_EQ(f.colPtr, (std::vector<int64_t>{1, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(f.ldiag[0], 2.0);
    EXPECT_DOUBLE_EQ(f.ldiag[1], 3.0);
    EXPECT_DOUBLE_EQ(f.ldiag[2], 1.5);
}

// A zero diagonal entry starts at the lower bound 0.001; every success at
// the bound lowers it by 512, at most twice.
TEST(IncompleteCholesky, SuccessAtTheLowerBoundLowersItTwice) {
    const std::vector<double> d = {1.0, 0, 0, 0};
    const Factor f = factor(fromDense(d, 2), 1);
    EXPECT_EQ(f.alpha, 0.001 / 512.0 / 512.0);
    EXPECT_DOUBLE_EQ(f.ldiag[0], std::sqrt(1.0 + f.alpha));  // scaled 1, unscaled by 1
    EXPECT_DOUBLE_EQ(f.ldiag[1], std::sqrt(f.alpha));        // zero column: scale 1
    // A caller's lower bound replaces 0.001.
    EXPECT_EQ(factor(fromDense(d, 2), 1, 0.5).alpha, 0.5 / 512.0 / 512.0);
}

// [1 2; 2 1] is indefinite: failures double the shift from the lower bound
// until the scaled pivot d + alpha - o²/(d + alpha) is positive, and the first
// success above the bound ends the search.
TEST(IncompleteCholesky, FailuresDoubleTheShift) {
    const std::vector<double> d = {1.0, 2.0, 2.0, 1.0};
    const Factor f = factor(fromDense(d, 2), 1);
    const double s = 1.0 / std::sqrt(5.0);  // D·A·D = A/sqrt(5)
    double expected = 0.001;
    while ((s + expected) * (s + expected) <= 4.0 * s * s) expected *= 2.0;
    EXPECT_DOUBLE_EQ(f.alpha, expected);
    EXPECT_NEAR(f.alpha, 0.512, 1e-15);
    // L·L' = A + alpha·D⁻²
    const std::vector<double> L = denseL(f, 2);
    const double dinv2 = std::sqrt(5.0);
    EXPECT_NEAR(L[0] * L[0], 1.0 + f.alpha * dinv2, 1e-12);
    EXPECT_NEAR(L[0] * L[1], 2.0, 1e-12);
    EXPECT_NEAR(L[1] * L[1] + L[3] * L[3], 1.0 + f.alpha * dinv2, 1e-12);
}

// p = 0: no column of L holds more entries than the same column of A.
TEST(IncompleteCholesky, MemoryBoundPerColumn) {
    std::mt19937 rng(4);
    for (int p : {0, 2}) {
        const SymMatrix m = randomSpd(rng, 40, 0.15);
        const Factor f = factor(m, p);
        for (int j = 0; j < m.n; ++j) {
            EXPECT_LE(f.colPtr[j + 1] - f.colPtr[j], m.colPtr[j + 1] - m.colPtr[j] + p);
            for (int64_t k = f.colPtr[j]; k < f.colPtr[j + 1]; ++k) EXPECT_GT(f.rowInd[k - 1], j + 1);
        }
        EXPECT_GE(f.alpha, 0.0);
        for (double v : f.ldiag) EXPECT_GT(v, 0.0);
    }
}

TEST(IncompleteCholesky, OtherTaskLeavesRightHandSide) {
    std::vector<double> l = {0.5}, ldiag = {2.0, 4.0}, r = {3.0, 5.0};
    std::vector<int64_t> colPtr = {1, 2, 2};
    std::vector<int> rowInd = {2};
    int n = 2, task = 3;
    dstrsol(&n, l.data(), ldiag.data(), colPtr.data(), rowInd.data(), r.data(), &task);
    EXPECT_EQ(r, (std::vector<double>{3.0, 5.0}));
    task = 1;  // x1 = 3/2, x2 = (5 - 0.5·1.5)/4
    dstrsol(&n, l.data(), ldiag.data(), colPtr.data(), rowInd.data(), r.data(), &task);
    EXPECT_DOUBLE_EQ(r[0], 1.5);
    EXPECT_DOUBLE_EQ(r[1], 4.25 / 4.0);
}

// The contract of dsel2 on random keys with ties, for every k; k outside
// 1..n leaves the keys as they are.
TEST(IncompleteCholeskyHelpers, SelectionContract) {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> small(-4, 4);
    for (int n : {1, 2, 5, 20, 57}) {
        std::vector<double> x(n);
        for (auto& v : x) v = small(rng) * 0.5;
        for (int k = 1; k <= n; ++k) {
            std::vector<int> keys(n);
            for (int i = 0; i < n; ++i) keys[i] = i + 1;
            std::shuffle(keys.begin(), keys.end(), rng);
            int nn = n, kk = k;
            dsel2(&nn, x.data(), keys.data(), &kk);
            std::vector<int> sorted = keys;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i + 1);  // a permutation
            const double pivot = std::fabs(x[keys[k - 1] - 1]);
            for (int i = 0; i < n; ++i) {
                if (i < k - 1) { EXPECT_LE(std::fabs(x[keys[i] - 1]), pivot); }
                if (i > k - 1) { EXPECT_GE(std::fabs(x[keys[i] - 1]), pivot); }
            }
        }
        for (int k : {0, n + 1}) {
            std::vector<int> keys(n);
            for (int i = 0; i < n; ++i) keys[i] = n - i;
            const std::vector<int> before = keys;
            int nn = n, kk = k;
            dsel2(&nn, x.data(), keys.data(), &kk);
            EXPECT_EQ(keys, before);
        }
    }
}

TEST(IncompleteCholeskyHelpers, InsertionAndHeapSortAgreeWithStdSort) {
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> d(1, 15);
    for (int n : {0, 1, 2, 20, 21, 100}) {
        std::vector<int> keys(n);
        for (auto& k : keys) k = d(rng);
        std::vector<int> want = keys, a = keys, b = keys;
        std::sort(want.begin(), want.end());
        int nn = n;
        insort(&nn, a.data());
        ihsort(&nn, b.data());
        EXPECT_EQ(a, want);
        EXPECT_EQ(b, want);
    }
}
