// Test matrices, dense LAPACK references and one driver per solver kit, so
// that every kit runs the same cases.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/kit_handle.h"
#include "platform/sparse_kits.h"
#include "platform/sym_engine.h"

extern "C" {
// LAPACK follows the Fortran conventions: every argument goes by address and matrices are stored
// by columns. dgesv overwrites a with its LU factors and b with the solution, so callers pass
// copies.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
// Overwrites a and puts the eigenvalues in w. With lwork = -1 it computes nothing but returns the
// best workspace size in work[0].
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info);
}

namespace kittest {

// Tolerances: relative solution error against the dense solve, and the
// eigenvalue magnitude (relative to the largest) below which dsyev's
// eigenvalue counts as zero. The drivers set each kit's zero-pivot threshold
// to kZeroPivot (the entries are of order one), well above rounding noise,
// so numerically singular matrices are reported as such.
constexpr double kSolveTol = 1e-8;
constexpr double kZeroEigTol = 1e-9;
// The PARDISO driver expresses the same threshold as the exponent 11 in iparm[9], so both have to
// change together.
constexpr double kZeroPivot = 1e-11;

// Upper triangle, row by row, columns ascending, 1-based; every layout the
// kits read lists the entries in this one order, so one values array serves all.
struct TestMatrix {
    std::string name;
    int n = 0;
    // Parallel to val: entry k lies at (row[k], col[k]), with col[k] >= row[k].
    std::vector<int32_t> row, col;
    std::vector<double> val;

    int64_t nnz() const { return static_cast<int64_t>(val.size()); }
    // Turns the row indices into 1-based row starts by counting and summing. Rows 1, 1, 3 with n =
    // 3 count to 0, 2, 0, 1 and sum to 1, 3, 3, 4: the empty row 2 starts where row 3 does, and
    // the last element is nnz + 1.
    std::vector<int64_t> rowStarts64() const {
        std::vector<int64_t> s(n + 1, 0);
        for (int32_t r : row) s[r]++;
        // Row indices start at 1, so no entry was counted in this slot. It holds the base that the
        // sums below carry through.
        s[0] = 1;
        for (int i = 1; i <= n; ++i) s[i] += s[i - 1];
        return s;
    }
    // The same starts narrowed to 32 bits for MA97 and MA86, whose interfaces take int32_t; MA27,
    // MA57 and PARDISO use 64-bit lengths.
    std::vector<int32_t> rowStarts32() const {
        std::vector<int64_t> s = rowStarts64();
        return std::vector<int32_t>(s.begin(), s.end());
    }
    std::vector<int64_t> cols64() const { return std::vector<int64_t>(col.begin(), col.end()); }
    // Expands the upper triangle to the full matrix, stored by columns as LAPACK expects. Rows
    // without entries stay zero.
    std::vector<double> dense() const {
        // The cast comes before the product, so n * n is computed in size_t and not in int.
        std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
        for (size_t k = 0; k < val.size(); ++k) {
            const int i = row[k] - 1, j = col[k] - 1;
            d[i + static_cast<size_t>(j) * n] += val[k];
            // Mirrors an entry to the lower triangle. Diagonal entries are skipped, since they
            // would otherwise count twice.
            if (i != j) d[j + static_cast<size_t>(i) * n] += val[k];
        }
        return d;
    }
};

// Builds a TestMatrix from a symmetric set of (i, j, v), i <= j, 0-based.
struct Builder {
    int n;
    // rows[i] holds (column, value) pairs in the order they were added; finish() sorts them.
    std::vector<std::vector<std::pair<int, double>>> rows;
    explicit Builder(int order) : n(order), rows(order) {}
    // Accepts either triangle and sums repeated positions, so a finished matrix has each position
    // once. kktMatrix relies on this when a random entry falls on one that is already there.
    void add(int i, int j, double v) {
        if (i > j) std::swap(i, j);
        for (auto& e : rows[i])
            if (e.first == j) { e.second += v; return; }
        rows[i].push_back({j, v});
    }
    // Walking the rows in order and sorting each by column gives the order that TestMatrix
    // promises. The change from 0-based to 1-based indices happens here and nowhere else in the
    // builder.
    TestMatrix finish(const std::string& name) {
        TestMatrix m;
        m.name = name;
        m.n = n;
        for (int i = 0; i < n; ++i) {
            // Pairs compare by column first, and a column occurs only once in a row, so the values
            // never decide the order.
            std::sort(rows[i].begin(), rows[i].end());
            for (auto& e : rows[i]) {
                m.row.push_back(i + 1);
                m.col.push_back(e.first + 1);
                m.val.push_back(e.second);
            }
        }
        return m;
    }
};

// Random sparse symmetric matrix: off-diagonal density p, diagonal d(i).
template <class Diag>
TestMatrix randomSymmetric(const std::string& name, int n, double p, unsigned seed, Diag diag) {
    // A fixed seed gives the same matrix on every run with the same standard library. diag draws
    // from this generator too, so changing how often it draws changes all entries that follow.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    Builder b(n);
    for (int i = 0; i < n; ++i) {
        b.add(i, i, diag(i, rng));
        for (int j = i + 1; j < n; ++j)
            if (coin(rng) < p) b.add(i, j, u(rng));
    }
    return b.finish(name);
}

inline TestMatrix definiteMatrix(int n, unsigned seed) {
    // Diagonal dominance: positive definite.
    return randomSymmetric("definite", n, 0.1, seed, [n](int, std::mt19937& r) {
        return 0.5 * n + std::uniform_real_distribution<double>(0.0, 1.0)(r);
    });
}

inline TestMatrix indefiniteMatrix(int n, unsigned seed) {
    // Diagonals 0, 3, 6 and so on are negative and the others positive. A symmetric matrix with
    // diagonal entries of both signs has eigenvalues of both signs, so for n >= 2 the matrix is
    // indefinite whatever the random entries are.
    return randomSymmetric("indefinite", n, 0.15, seed, [](int i, std::mt19937& r) {
        const double v = std::uniform_real_distribution<double>(0.5, 2.0)(r);
        return (i % 3 == 0) ? -v : v;
    });
}

// KKT-like [H J'; J 0]: H diagonal positive with a few couplings, J random
// with full row rank; the zero block has no stored diagonal.
inline TestMatrix kktMatrix(int nh, int m, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), pos(1.0, 3.0), coin(0.0, 1.0);
    // Variables 0 to nh - 1 belong to H and nh to nh + m - 1 to the constraints. No diagonal is
    // added for the latter, so a factorisation has to find its pivots elsewhere.
    Builder b(nh + m);
    for (int i = 0; i < nh; ++i) {
        b.add(i, i, pos(rng));
        // A row of H has at most two such neighbours, together below 0.4 in size, against a
        // diagonal of at least 1. H therefore stays positive definite, and with J of full row rank
        // the matrix has exactly nh positive and m negative eigenvalues.
        if (i + 1 < nh && coin(rng) < 0.3) b.add(i, i + 1, 0.2 * u(rng));
    }
    for (int r = 0; r < m; ++r) {
        // Gives each constraint a large entry of 2 to 3 in its own column. The columns r % nh
        // differ only while m <= nh, and full row rank is impossible beyond that, so callers must
        // keep to it.
        b.add(r % nh, nh + r, 2.0 + coin(rng));  // keeps J of full row rank
        for (int j = 0; j < nh; ++j)
            if (coin(rng) < 0.15) b.add(j, nh + r, u(rng));
    }
    return b.finish("kkt");
}

// Exactly singular: variable k duplicates variable j (row and column),
// so e_j - e_k is in the null space.
inline TestMatrix singularMatrix(int n, unsigned seed) {
    // Only n - 1 variables are random; the last one is built as the copy.
    TestMatrix base = indefiniteMatrix(n - 1, seed);
    std::vector<double> d = base.dense();
    // For n = 5 variable 4 copies variable 2.
    const int j = (n - 1) / 2, k = n - 1;
    Builder b(n);
    // Reads the full dense matrix of order n - 1. The lower half is needed as well, since copying
    // column j below goes past the diagonal.
    auto at = [&](int r, int c) { return d[r + static_cast<size_t>(c) * (n - 1)]; };
    for (int r = 0; r < n - 1; ++r)
        for (int c = r; c < n - 1; ++c)
            if (at(r, c) != 0.0) b.add(r, c, at(r, c));
    // Column j becomes column k. The entry from r = j also couples the two variables, with a_jk =
    // a_jj.
    for (int r = 0; r < n - 1; ++r)
        if (at(r, j) != 0.0) b.add(r, k, at(r, j));
    b.add(k, k, at(j, j));  // a_jk = a_jj came with r = j above
    return b.finish("singular");
}

// Rows and columns with no stored entry at all (not even a diagonal).
inline std::vector<int> emptyRowsOf(int n) { return {1, n / 2, n - 2}; }
inline TestMatrix emptyRowsMatrix(int n, unsigned seed) {
    TestMatrix full = indefiniteMatrix(n, seed);
    std::vector<int> empty = emptyRowsOf(n);
    // The order n stays as it was and only entries are removed, so the indices of the others don't
    // shift. Each emptied row adds one zero eigenvalue.
    TestMatrix m;
    m.name = "empty_rows";
    m.n = n;
    // Copying in the original order keeps the rows and columns ascending, as the row starts
    // require.
    for (size_t k = 0; k < full.val.size(); ++k) {
        const int i = full.row[k] - 1, j = full.col[k] - 1;
        if (std::count(empty.begin(), empty.end(), i) || std::count(empty.begin(), empty.end(), j))
            continue;
        m.row.push_back(full.row[k]);
        m.col.push_back(full.col[k]);
        m.val.push_back(full.val[k]);
    }
    return m;
}

// Numbers of negative, zero and positive eigenvalues; together they make n. They are the reference
// for a kit's numNeg() and rank().
struct DenseInertia {
    int neg = 0, zero = 0, pos = 0;
};

inline DenseInertia denseInertia(const TestMatrix& m) {
    std::vector<double> a = m.dense(), w(m.n);
    int n = m.n, lwork = -1, info = 0;
    // Receives the workspace size from the first dsyev call, which is a size query. The second
    // call does the work.
    double q;
    dsyev_("N", "U", &n, a.data(), &n, w.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q);
    std::vector<double> work(lwork);
    dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    double big = 0.0;
    for (double v : w) big = std::max(big, std::fabs(v));
    DenseInertia r;
    for (double v : w) {
        // Zero is judged relative to the largest magnitude, so scaling the matrix doesn't change
        // the counts. With <= an all-zero matrix, where big is 0, counts every eigenvalue as zero.
        // This test has to come first, because rounding can give a zero eigenvalue either sign.
        if (std::fabs(v) <= kZeroEigTol * big) r.zero++;
        else if (v < 0) r.neg++;
        else r.pos++;
    }
    return r;
}

// Dense solve of the rows and columns in `keep` (all when empty).
inline std::vector<double> denseSolve(const TestMatrix& m, const std::vector<double>& rhs,
                                      const std::vector<int>& dropped = {}) {
    // Maps the positions of the reduced system to rows of m. For n = 5 with 1 and 3 dropped it
    // holds 0, 2, 4.
    std::vector<int> idx;
    for (int i = 0; i < m.n; ++i)
        if (!std::count(dropped.begin(), dropped.end(), i)) idx.push_back(i);
    const int k = static_cast<int>(idx.size());
    std::vector<double> d = m.dense(), a(static_cast<size_t>(k) * k), b(k);
    for (int c = 0; c < k; ++c) {
        b[c] = rhs[idx[c]];
        // dgesv is a general solver and reads both triangles, so the whole block is copied and not
        // just the upper half.
        for (int r = 0; r < k; ++r) a[r + static_cast<size_t>(c) * k] = d[idx[r] + static_cast<size_t>(idx[c]) * m.n];
    }
    std::vector<int> ipiv(k);
    int one = 1, info = 0;
    dgesv_(&k, &one, a.data(), &k, ipiv.data(), b.data(), &k, &info);
    // Dropped variables come back as 0, so the result has full length and can be compared with a
    // kit's solution directly.
    std::vector<double> x(m.n, 0.0);
    for (int c = 0; c < k; ++c) x[idx[c]] = b[c];
    return x;
}

// Largest difference over the largest reference entry. The divisor is at least 1, so for a small
// reference the error becomes absolute: a difference of 1e-9 against a reference of 0.01 gives
// 1e-9, not 1e-7.
inline double relError(const std::vector<double>& x, const std::vector<double>& ref) {
    double num = 0.0, den = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        num = std::max(num, std::fabs(x[i] - ref[i]));
        den = std::max(den, std::fabs(ref[i]));
    }
    return num / std::max(den, 1.0);
}

// One engine for a test, analysed and factored on a test matrix.
struct EngineRun {
    quarix::SymEngine* e = quarix::symEngineCreate();
    // The object owns its engine from construction to here. Copying is deleted because two objects
    // would destroy the same engine.
    ~EngineRun() { quarix::symEngineDestroy(e); }
    EngineRun() = default;
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    quarix::SymStatus analyse(const TestMatrix& m, const quarix::SymEngineControls& c) {
        return quarix::symEngineAnalyseCoord(e, m.n, m.nnz(), m.row.data(), m.col.data(), 1, c, nullptr);
    }
    // The factorisation takes only the values, so they must be in the order of the entries
    // analysed. After a failed analysis its status is returned and no factorisation is tried.
    quarix::SymStatus analyseAndFactor(const TestMatrix& m, const quarix::SymEngineControls& c) {
        quarix::SymStatus s = analyse(m, c);
        if (s != quarix::SymStatus::ok) return s;
        return quarix::symEngineFactor(e, m.val.data(), c, nullptr);
    }
    // Solves in a copy, so b remains available for relResidual. The matrix values are passed only
    // when refinement is asked for. A failed solve is recorded by EXPECT_EQ, and x is returned all
    // the same.
    std::vector<double> solve(const TestMatrix& m, const std::vector<double>& b, int refine = 0) {
        std::vector<double> x = b;
        EXPECT_EQ(quarix::symEngineSolve(e, x.data(), 1, m.n, refine, refine > 0 ? m.val.data() : nullptr), quarix::SymStatus::ok);
        return x;
    }
};

// max_i |b - A x|_i / max_i |b_i| for the upper triangle m.
inline double relResidual(const TestMatrix& m, const std::vector<double>& x, const std::vector<double>& b) {
    // Starts from b and subtracts A x entry by entry. An entry off the diagonal acts twice, once
    // for each triangle.
    std::vector<double> r(b);
    for (size_t k = 0; k < m.val.size(); ++k) {
        const int i = m.row[k] - 1, j = m.col[k] - 1;
        r[i] -= m.val[k] * x[j];
        if (i != j) r[j] -= m.val[k] * x[i];
    }
    double rm = 0.0, bm = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        rm = std::max(rm, std::fabs(r[i]));
        bm = std::max(bm, std::fabs(b[i]));
    }
    // There is no floor on the divisor, so b must have a nonzero entry.
    return rm / bm;
}

// Entries lie between -1 and 1. Using a seed other than the matrix's keeps the two random
// sequences apart.
inline std::vector<double> rhsFor(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(n);
    for (double& v : b) v = u(rng);
    return b;
}

// ---- One driver per kit ----------------------------------------------------

class KitDriver {
public:
    // Drivers are deleted through a KitDriver pointer, so the destructor has to be virtual. Each
    // derived class calls release() in its own destructor, because by the time this one runs its
    // members are gone.
    virtual ~KitDriver() = default;
    virtual std::string name() const = 0;
    // Must come first: it fixes the pattern, sizes the arrays and keeps a copy of the matrix for
    // the later calls.
    virtual bool analyse(const TestMatrix& m) = 0;
    // Takes only values, in the order of the entries analysed, so one analysis can serve several
    // factorisations. Warnings count as success; a singular matrix may give true here and show up
    // in singularReported().
    virtual bool factor(const std::vector<double>& values) = 0;
    // x holds the right-hand side on entry and the solution on return.
    virtual bool solve(std::vector<double>& x) = 0;
    // This and the next two read what the last factorisation reported, so they mean something only
    // after factor().
    virtual int64_t numNeg() const = 0;
    virtual int64_t rank() const = 0;
    virtual bool singularReported() const = 0;
    virtual quarix::SymEngine* engine() const = 0;
    // Runs again in the destructor, so it has to tolerate a call before analyse() and a second
    // call.
    virtual void release() = 0;
};

// Keeps the work arrays that MA27 expects its caller to own, and sizes them in two steps: by fixed
// formulas for the analysis, then by the lengths the analysis reports for the factorisation.
class Ma27Driver : public KitDriver {
public:
    ~Ma27Driver() override { release(); }
    std::string name() const override { return "MA27"; }
    bool analyse(const TestMatrix& m) override {
        m_ = m;
        // Resets the controls on every analysis, so the threshold has to be set after it, and
        // changes a test makes to icntl_ or cntl_ last only if made after analyse().
        quarix::MA27ID(icntl_, cntl_);
        cntl_[2] = kZeroPivot;
        keep_.assign(3 * m.n, 0);
        iwork_.assign(2 * m.n, 0);
        ifact_.assign(std::max<int64_t>(100, 3 * m.n + 2 * m.nnz() + 1), 0);
        quarix::MA27AD(m.n, m.nnz(), m.row.data(), m.col.data(), ifact_.data(), ifact_.size(),
                       keep_.data(), iwork_.data(), &nsteps_, icntl_, cntl_, info_);
        if (info_[0] < 0) return false;
        // Reserves a quarter more than the predicted lengths, since pivoting can need more than
        // the analysis foresees: a prediction of 1000 gives 1250.
        fact_.assign(info_[4] + info_[4] / 4, 0.0);
        // resize and not assign, so that what the analysis left in ifact_ isn't wiped.
        ifact_.resize(info_[5] + info_[5] / 4, 0);
        return true;
    }
    bool factor(const std::vector<double>& values) override {
        // MA27 reads the values from the start of the factor array and overwrites them there, so
        // every factorisation has to copy them in again.
        std::copy(values.begin(), values.end(), fact_.begin());
        double* f = fact_.data();
        int64_t* fi = ifact_.data();
        int64_t lf = fact_.size(), lfi = ifact_.size();
        quarix::MA27BD(nullptr, m_.n, m_.nnz(), m_.row.data(), m_.col.data(), &f, &lf, &fi, &lfi,
                       keep_.data(), iwork_.data(), nsteps_, &maxfrt_, icntl_, cntl_, info_);
        return info_[0] >= 0;
    }
    bool solve(std::vector<double>& x) override {
        // maxfrt_ comes from the factorisation and may be 0; the array still gets one element so
        // that its pointer is valid.
        std::vector<double> w(std::max<int64_t>(maxfrt_, 1));
        int64_t i[1];
        quarix::MA27CD(m_.n, fact_.data(), fact_.size(), ifact_.data(), ifact_.size(), w.data(),
                       maxfrt_, x.data(), iwork_.data(), nsteps_, icntl_, i);
        return i[0] == 0;
    }
    int64_t numNeg() const override { return info_[14]; }
    // Only status 3 puts the rank in info_[1]; with any other status the rank counts as full.
    int64_t rank() const override { return info_[0] == 3 ? info_[1] : m_.n; }
    // Status 3 is a warning, with which factor() returns true; -5 is an error, with which it
    // returns false.
    bool singularReported() const override { return info_[0] == 3 || info_[0] == -5; }
    // The engine is found through keep_, so that array has to stay intact until release().
    quarix::SymEngine* engine() const override { return quarix::loadEngineRef(keep_.data()); }
    void release() override {
        // keep_ is filled by analyse(); while it is empty there is nothing to release.
        if (!keep_.empty()) quarix::ma27Release(keep_.data(), ifact_.data(), ifact_.size());
    }
    int64_t icntl_[quarix::kKitIcntlLen], info_[quarix::kKitInfoLen];
    double cntl_[quarix::kKitCntlLen];

private:
    TestMatrix m_;
    std::vector<int64_t> keep_, iwork_, ifact_;
    std::vector<double> fact_;
    int64_t nsteps_ = 0, maxfrt_ = 0;
};

class Ma57Driver : public KitDriver {
public:
    // The controls are set once here, not in analyse() as for MA27, so a test can change them at
    // any time before the call that reads them.
    Ma57Driver() {
        quarix::MA57ID(icntl, cntl);
        cntl[1] = kZeroPivot;
    }
    ~Ma57Driver() override { release(); }
    std::string name() const override { return "MA57"; }
    bool analyse(const TestMatrix& m) override {
        m_ = m;
        // The last two elements hold the engine reference, so the length passed to the kit and the
        // length used in engine() must be the same.
        keep.assign(6 * m.n + 2 * m.nnz() + 42, 0);
        iwork_.assign(5 * m.n, 0);
        quarix::MA57AD(m.n, m.nnz(), m.row.data(), m.col.data(), keep.size(), keep.data(),
                       iwork_.data(), icntl, info, rinfo);
        if (info[0] < 0) return false;
        // info[8] and info[9] are the predicted real and integer lengths, again with a quarter
        // added for pivoting.
        fact.assign(info[8] + info[8] / 4, 0.0);
        ifact.assign(info[9] + info[9] / 4, 0);
        return true;
    }
    bool factor(const std::vector<double>& values) override {
        quarix::MA57BD(m_.n, m_.nnz(), values.data(), fact.data(), fact.size(), ifact.data(),
                       ifact.size(), keep.size(), keep.data(), iwork_.data(), icntl, cntl, info,
                       rinfo, negLimit);
        // Positive states are warnings. A rank-deficient matrix reported with 4 passes here, and
        // one reported with -5 fails.
        return info[0] >= 0;
    }
    bool solve(std::vector<double>& x) override {
        std::vector<double> w(m_.n);
        // A status array of its own, so a solve doesn't overwrite the counts of the factorisation
        // that numNeg() and rank() read.
        int64_t i[quarix::kKitInfoLen];
        quarix::MA57CD(1, m_.n, fact.data(), fact.size(), ifact.data(), ifact.size(), 1, x.data(),
                       m_.n, w.data(), m_.n, iwork_.data(), icntl, i);
        return i[0] == 0;
    }
    int64_t numNeg() const override { return info[23]; }
    int64_t rank() const override { return info[24]; }
    bool singularReported() const override { return info[0] == 4 || info[0] == -5; }
    quarix::SymEngine* engine() const override {
        // Counted from the end of keep, where the reference lies whatever the size of the matrix.
        // An empty keep means no analysis yet, hence null.
        return keep.empty() ? nullptr : quarix::loadEngineRef(keep.data() + keep.size() - 2);
    }
    void release() override {
        if (!keep.empty()) quarix::ma57Release(keep.data(), keep.size(), ifact.data(), ifact.size());
    }
    int64_t icntl[quarix::kKitIcntlLen], info[quarix::kKitInfoLen];
    double cntl[quarix::kKitCntlLen], rinfo[quarix::kKitRinfoLen];
    // Handed to every factorisation; a test may change it before calling factor().
    int64_t negLimit = -1;
    std::vector<int64_t> keep, ifact;
    std::vector<double> fact;

private:
    TestMatrix m_;
    std::vector<int64_t> iwork_;
};

// PARDISO has one entry point for all its work, so the methods differ mainly in the phase they
// pass to call(). Its state lives behind pt, and iparm carries both settings and results.
class PardisoDriver : public KitDriver {
public:
    PardisoDriver() {
        // PARDISO requires a handle of all nulls before the first call and must not find it
        // changed between later ones.
        std::fill(pt, pt + quarix::kPardisoHandleLen, nullptr);
        std::fill(iparm, iparm + quarix::kPardisoIparmLen, 0);
        // Nonzero tells PARDISO to use the settings given here; with 0 it would replace them with
        // its defaults.
        iparm[0] = 1;
        iparm[1] = 2;
        iparm[9] = 11;  // perturbed below 1e-11 times the largest entry
        iparm[12] = 1;
        iparm[20] = 3;
        iparm[24] = 1;
    }
    ~PardisoDriver() override { release(); }
    std::string name() const override { return "PARDISO"; }
    // The phases used are 11 to analyse, 22 to factor, 33 to solve and -1 to release. Matrix type
    // -2 means real symmetric indefinite, for which only the upper triangle is passed. Every
    // scalar goes by address, so they are locals here.
    int64_t call(int64_t phase, const double* a, double* b, double* x) {
        int64_t maxfct = 1, mnum = 1, mtype = -2, n = m_.n, nrhs = 1, msglvl = 0, error = 0;
        quarix::PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, a, ia_.data(), ja_.data(), nullptr,
                           &nrhs, iparm, &msglvl, b, x, &error);
        return error;
    }
    bool analyse(const TestMatrix& m) override {
        m_ = m;
        ia_ = m.rowStarts64();
        ja_ = m.cols64();
        return call(11, m.val.data(), nullptr, nullptr) == 0;
    }
    bool factor(const std::vector<double>& values) override {
        // Kept because the solve passes the matrix values again, after the caller's vector may be
        // gone.
        values_ = values;
        return call(22, values_.data(), nullptr, nullptr) == 0;
    }
    bool solve(std::vector<double>& x) override {
        std::vector<double> work(m_.n);
        // Makes PARDISO write the solution over the right-hand side, so the result lands in x and
        // work is only scratch space.
        iparm[5] = 1;
        iparm[7] = 0;
        return call(33, values_.data(), x.data(), work.data()) == 0;
    }
    int64_t numNeg() const override { return iparm[22]; }
    // iparm[29] is taken as the number of zero pivots: with n = 20 and a count of 1 the rank is
    // 19.
    int64_t rank() const override { return m_.n - iparm[29]; }
    // Also true when pivots were only perturbed, as counted in iparm[13]; rank() can still be full
    // in that case.
    bool singularReported() const override { return iparm[13] > 0 || iparm[29] > 0; }
    quarix::SymEngine* engine() const override { return static_cast<quarix::SymEngine*>(pt[0]); }
    void release() override {
        // The handle is null until an analysis has created something, so there is no release call
        // before that.
        if (pt[0] != nullptr) call(-1, nullptr, nullptr, nullptr);
    }
    void* pt[quarix::kPardisoHandleLen];
    int64_t iparm[quarix::kPardisoIparmLen];

private:
    TestMatrix m_;
    std::vector<int64_t> ia_, ja_;
    std::vector<double> values_;
};

class Ma97Driver : public KitDriver {
public:
    Ma97Driver() {
        // Fills the whole structure, so the settings below must come after it.
        quarix::ma97_default_control_d(&control);
        // Makes MA97 read indices that start at 1, which is what TestMatrix holds.
        control.f_arrays = 1;
        control.ordering = 5;
        control.print_level = -1;
        control.solve_blas3 = 1;
        control.small = kZeroPivot;
    }
    ~Ma97Driver() override { release(); }
    std::string name() const override { return "MA97"; }
    bool analyse(const TestMatrix& m) override {
        m_ = m;
        ptr_ = m.rowStarts32();
        // Passed to the analysis with one element per variable.
        order_.assign(m.n, 0);
        quarix::ma97_analyse_d(0, m.n, ptr_.data(), m.col.data(), m.val.data(), &akeep, &control,
                               &info, order_.data());
        return info.flag >= 0;
    }
    bool factor(const std::vector<double>& values) override {
        // The pattern is passed again with the values, which is why ptr_ and the copy of the
        // matrix are members.
        quarix::ma97_factor_d(4, ptr_.data(), m_.col.data(), values.data(), &akeep, &fkeep, &control,
                              &info, nullptr);
        return info.flag >= 0;
    }
    bool solve(std::vector<double>& x) override {
        // A separate status, so num_neg and matrix_rank of the factorisation survive the solve.
        quarix::ma97_info_d si;
        quarix::ma97_solve_d(0, 1, x.data(), m_.n, &akeep, &fkeep, &control, &si);
        // Stricter than analyse() and factor(): here even a warning counts as failure.
        return si.flag == 0;
    }
    int64_t numNeg() const override { return info.num_neg; }
    int64_t rank() const override { return info.matrix_rank; }
    bool singularReported() const override { return info.matrix_rank < m_.n || info.flag == 6; }
    quarix::SymEngine* engine() const override { return static_cast<quarix::SymEngine*>(akeep); }
    void release() override { quarix::ma97_finalise_d(&akeep, &fkeep); }
    quarix::ma97_control_d control;
    quarix::ma97_info_d info;
    // Both handles start null, so release() passes defined pointers even when nothing was
    // analysed.
    void* akeep = nullptr;
    void* fkeep = nullptr;

private:
    TestMatrix m_;
    std::vector<int32_t> ptr_, order_;
};

// MA86 doesn't choose the elimination order itself, so this driver gets one from MC68 and passes
// the same array to the analysis, the factorisation and the solve. The array must not change in
// between.
class Ma86Driver : public KitDriver {
public:
    Ma86Driver() {
        quarix::ma86_default_control_d(&control);
        control.f_arrays = 1;
        control.diagnostics_level = -1;
        control.small = kZeroPivot;
        quarix::mc68_default_control_i(&control68);
        // Both directions are switched to indices from 1. MC68 then reads the matrix as stored and
        // writes an order that suits MA86 with f_arrays = 1.
        control68.f_array_in = 1;
        control68.f_array_out = 1;
    }
    ~Ma86Driver() override { release(); }
    std::string name() const override { return "MA86"; }
    bool analyse(const TestMatrix& m) override {
        m_ = m;
        ptr_ = m.rowStarts32();
        order.assign(m.n, 0);
        quarix::mc68_info i68;
        quarix::mc68_order_i(3, m.n, ptr_.data(), m.col.data(), order.data(), &control68, &i68);
        // Without a valid order there is nothing to analyse. info is not written in this case, so
        // it must not be read after a failed ordering.
        if (i68.flag < 0) return false;
        quarix::ma86_analyse_d(m.n, ptr_.data(), m.col.data(), order.data(), &keep, &control, &info);
        return info.flag >= 0;
    }
    bool factor(const std::vector<double>& values) override {
        quarix::ma86_factor_d(m_.n, ptr_.data(), m_.col.data(), values.data(), order.data(), &keep,
                              &control, &info, nullptr);
        return info.flag >= 0;
    }
    bool solve(std::vector<double>& x) override {
        // As for MA97, a status of its own keeps the factorisation's counts, and a warning makes
        // the solve count as failed.
        quarix::ma86_info_d si;
        quarix::ma86_solve_d(0, 1, m_.n, x.data(), order.data(), &keep, &control, &si, nullptr);
        return si.flag == 0;
    }
    int64_t numNeg() const override { return info.num_neg; }
    int64_t rank() const override { return info.matrix_rank; }
    // A rank below n is enough on its own; flag 2 is accepted as a second sign.
    bool singularReported() const override { return info.matrix_rank < m_.n || info.flag == 2; }
    quarix::SymEngine* engine() const override { return static_cast<quarix::SymEngine*>(keep); }
    void release() override { quarix::ma86_finalise_d(&keep, &control); }
    quarix::ma86_control_d control;
    quarix::mc68_control control68;
    quarix::ma86_info_d info;
    void* keep = nullptr;
    std::vector<int32_t> order;

private:
    TestMatrix m_;
    std::vector<int32_t> ptr_;
};

// Lets tests loop over kit names. "MA86" isn't compared: any name not matched above, a misspelt
// one included, gives the MA86 driver, and name() tells which one was made.
inline std::unique_ptr<KitDriver> makeDriver(const std::string& kit) {
    if (kit == "MA27") return std::make_unique<Ma27Driver>();
    if (kit == "MA57") return std::make_unique<Ma57Driver>();
    if (kit == "PARDISO") return std::make_unique<PardisoDriver>();
    if (kit == "MA97") return std::make_unique<Ma97Driver>();
    return std::make_unique<Ma86Driver>();
}

}  // namespace kittest
