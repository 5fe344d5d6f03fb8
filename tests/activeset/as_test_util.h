// What the active-set tests share: a context with the systems of a solve
// set up for one linear solver, random working sets, and dense reference
// solves with LAPACK.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/as_linalg.h"
#include "api/api_test_util.h"
#include "context/context.h"
#include "params/option_values.h"

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info);
}

namespace astest {

// The sparse kits and the dense QR road by their linsolver codes.
constexpr int kKits[] = {quarix::kLinsolverMa27, quarix::kLinsolverMa57, quarix::kLinsolverPardiso};

inline std::string kitName(int code) {
    switch (code) {
        case quarix::kLinsolverMa27: return "MA27";
        case quarix::kLinsolverMa57: return "MA57";
        case quarix::kLinsolverPardiso: return "PARDISO";
        default: return "QR";
    }
}

// A dense working-set Jacobian, row-major (mW x n).
struct Working {
    int n = 0;
    int mW = 0;
    std::vector<double> A;
    double at(int k, int j) const { return A[static_cast<size_t>(k) * n + j]; }
};

// Random rows with about half of the entries set, values +-1/2, +-1, +-2 so
// that the eliminations stay exact; the last row repeats the first when
// rankDeficient (an exact dependency, which every kit detects).
inline Working randomWorking(unsigned seed, int n, int mW, bool rankDeficient) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double dyadic[] = {-2.0, -1.0, -0.5, 0.5, 1.0, 2.0};
    std::uniform_int_distribution<int> pick(0, 5);
    Working w;
    w.n = n;
    w.mW = mW;
    w.A.assign(static_cast<size_t>(n) * mW, 0.0);
    for (int k = 0; k < mW; ++k) {
        for (int j = 0; j < n; ++j)
            if (u(gen) > 0.0 || j == k % n) w.A[static_cast<size_t>(k) * n + j] = dyadic[pick(gen)];
    }
    if (rankDeficient && mW >= 2)
        for (int j = 0; j < n; ++j) w.A[static_cast<size_t>(mW - 1) * n + j] = w.at(0, j);
    return w;
}

// A context whose active-set systems run on one linear solver.
struct Fixture {
    qxtest::ApiContext api;
    QX_context* ctx() { return api.qc; }

    void setup(int linsolver, int n, bool withKkt = true) {
        ctx()->inUse.linsolver = linsolver;
        ctx()->inUse.algorithm = quarix::kAlgSqp;
        quarix::asInitLinsys(ctx(), n, withKkt);
    }
    // Loads the working set into the working-set Jacobian (1-based).
    void load(const Working& w) {
        QxAsLinsys& ls = ctx()->as.linsys;
        ls.mW = w.mW;
        int64_t nnz = 0;
        for (double a : w.A) nnz += a != 0.0;
        quarix::asReserveWorkingJacobian(ctx(), nnz);
        ls.nnzW = 0;
        for (int k = 0; k < w.mW; ++k)
            for (int j = 0; j < w.n; ++j)
                if (w.at(k, j) != 0.0) {
                    ls.wRows[ls.nnzW] = k + 1;
                    ls.wVars[ls.nnzW] = j + 1;
                    ls.wValues[ls.nnzW] = w.at(k, j);
                    ++ls.nnzW;
                }
    }
    // A Hessian in the solver-space fields (0-based entries).
    void setHessian(const std::vector<int>& rows, const std::vector<int>& cols, const std::vector<double>& vals) {
        QxPresolveFields& pre = ctx()->pre;
        const int64_t nnz = static_cast<int64_t>(vals.size());
        quarix::allocIntArray(ctx(), &pre.solverHessIndex1, std::max<int64_t>(nnz, 1));
        quarix::allocIntArray(ctx(), &pre.solverHessIndex2, std::max<int64_t>(nnz, 1));
        quarix::allocDoubleArray(ctx(), &pre.solverHessValues, std::max<int64_t>(nnz, 1));
        for (int64_t e = 0; e < nnz; ++e) {
            pre.solverHessIndex1[e] = rows[static_cast<size_t>(e)];
            pre.solverHessIndex2[e] = cols[static_cast<size_t>(e)];
            pre.solverHessValues[e] = vals[static_cast<size_t>(e)];
        }
        pre.solverHessNnz = nnz;
    }
};

// The dense matrix of a system from its coordinate entries (1-based, one
// triangle), symmetric.
inline std::vector<double> denseOf(const QxAsSystem& K) {
    const int d = K.dim;
    std::vector<double> M(static_cast<size_t>(d) * d, 0.0);
    const int base = K.zeroBased ? 0 : 1;
    for (int64_t e = 0; e < K.nnz; ++e) {
        const int r = K.rowIdx[e] - base, c = K.colIdx[e] - base;
        M[static_cast<size_t>(r) * d + c] += K.values[e];
        if (r != c) M[static_cast<size_t>(c) * d + r] += K.values[e];
    }
    return M;
}

// x = M^-1 b with LAPACK's LU; empty when singular.
inline std::vector<double> denseSolve(std::vector<double> M, std::vector<double> b) {
    const int d = static_cast<int>(b.size()), one = 1;
    std::vector<int> piv(static_cast<size_t>(d));
    int info = 0;
    if (d == 0) return b;
    dgesv_(&d, &one, M.data(), &d, piv.data(), b.data(), &d, &info);
    if (info != 0) return {};
    return b;
}

// Negative eigenvalues of a symmetric matrix by LAPACK's dsyev.
inline int negativeEigenvalues(std::vector<double> M, int d) {
    std::vector<double> w(static_cast<size_t>(d));
    int lwork = -1, info = 0;
    double q = 0.0;
    dsyev_("N", "U", &d, M.data(), &d, w.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q);
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "U", &d, M.data(), &d, w.data(), work.data(), &lwork, &info);
    int neg = 0;
    for (double e : w) neg += e < 0.0;
    return neg;
}

inline double maxDiff(const std::vector<double>& a, const double* b) {
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

}  // namespace astest
