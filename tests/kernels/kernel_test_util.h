// Shared helpers of the kernel tests: a context whose output is captured,
// back-end selection, the user library's call counters, random matrices and
// the LAPACK routines used as oracles.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "context/context.h"
#include "kernels/kernels.h"

extern "C" {
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau,
             double* work, const int* lwork, int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork,
             int* info);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
}

namespace qxtest {

// One tolerance per use, relative to the problem's scale.
constexpr double kTightTol = 1e-12;  // same algorithm, rounding differences only
constexpr double kSolveTol = 1e-9;   // residuals of solves with well-conditioned data

// A context with its output captured in `out` (nothing reaches stdout).
struct TestContext {
    QX_context* ctx = nullptr;
    std::string out;
    TestContext() {
        ctx = QXL_new();
        ctx->putsCallback = [](const char* s, void* u) {
            *static_cast<std::string*>(u) += s;
            return 0;
        };
        ctx->putsUserPtr = &out;
        ctx->opt.outlev = 1;
    }
    ~TestContext() { QXL_free(&ctx); }
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;
    QX_context* operator->() { return ctx; }
    operator QX_context*() { return ctx; }
};

enum class Backend { Own, MathKit, Library };

inline const char* backendName(Backend b) {
    switch (b) {
        case Backend::Own: return "Own";
        case Backend::MathKit: return "MathKit";
        case Backend::Library: return "Library";
    }
    return "?";
}

// Runs the loader as a solve would, for blasoption 0, 1 or 2 (with lib).
inline void useBackend(QX_context* ctx, Backend b, const char* lib = QX_USERBLAS_FULL) {
    ctx->opt.blasoption = b == Backend::Own ? 0 : b == Backend::MathKit ? 1 : 2;
    quarix::setOwnedString(ctx, &ctx->opt.blasoptionlib, b == Backend::Library ? lib : nullptr);
    ctx->blasLoaded = 0;
    quarix::loadBlasLibrary(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);
}

// Calls of one routine made in the loaded user library (-1 without one).
inline int libraryCalls(QX_context* ctx, BlasRoutineSlot slot) {
    if (ctx->blasTable == nullptr || ctx->blasTable->handle == nullptr) return -1;
    auto fn = reinterpret_cast<int (*)(int)>(dlsym(ctx->blasTable->handle, "qxtest_userblas_calls"));
    return fn ? fn(slot) : -1;
}

inline std::vector<double> randomVector(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(gen);
    return v;
}

// Column-major m x n matrix view helpers.
inline double& at(std::vector<double>& a, int ld, int i, int j) { return a[i + static_cast<size_t>(j) * ld]; }
inline double at(const std::vector<double>& a, int ld, int i, int j) { return a[i + static_cast<size_t>(j) * ld]; }

inline double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

inline double maxAbsDiff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// C = op(A) op(B) for column-major matrices (naive reference).
inline std::vector<double> matmul(const std::vector<double>& a, int lda, bool ta, const std::vector<double>& b,
                                  int ldb, bool tb, int m, int n, int k) {
    std::vector<double> c(static_cast<size_t>(m) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double s = 0.0;
            for (int l = 0; l < k; ++l) s += (ta ? at(a, lda, l, i) : at(a, lda, i, l)) * (tb ? at(b, ldb, j, l) : at(b, ldb, l, j));
            c[i + static_cast<size_t>(j) * m] = s;
        }
    return c;
}

}  // namespace qxtest
