// Small dense stand-ins for the systems that the projected conjugate
// gradient takes from its caller: the augmented matrix [I A'; A 0] and the
// Hessian, installed as the barrier's or the active-set method's service
// hooks, plus the work vectors of one call and dense reference solves.
#pragma once

#include <algorithm>
#include <vector>

#include "context/test_seams.h"
#include "kernel_test_util.h"
#include "kernels/iterative.h"

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
                       const int* ldb, int* info);

namespace qxtest {

inline std::vector<double> denseSolve(std::vector<double> k, int n, std::vector<double> b) {
    std::vector<int> piv(std::max(n, 1));
    int info = 0;
    const int one = 1;
    dgesv_(&n, &one, k.data(), &n, piv.data(), b.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return b;
}

// The problem: Hessian H (n x n) and Jacobian A (m x n), both column-major,
// and how the stand-in systems behave.
struct DenseProblem {
    int n = 0, m = 0;
    std::vector<double> H, A;
    std::vector<int> rows, cols, rows1, cols1;  // A in coordinates, zero- and one-based
    std::vector<double> vals;
    int augCalls = 0, hessCalls = 0;
    int hessFails = 0;        // the Hessian product reports a failure
    double augShift = 0.0;    // solve [I A'; A -shift I]: an inaccurate projection
    int projectionMode = 0;   // 1: return the right-hand side unprojected; 2: its negative

    DenseProblem(int nv, int mv, std::vector<double> h, std::vector<double> a)
        : n(nv), m(mv), H(std::move(h)), A(std::move(a)) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
                if (at(A, m, i, j) != 0.0) {
                    rows.push_back(i);
                    cols.push_back(j);
                    rows1.push_back(i + 1);
                    cols1.push_back(j + 1);
                    vals.push_back(at(A, m, i, j));
                }
    }
    std::vector<double> hessTimes(const double* v) const {
        std::vector<double> out(n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) out[i] += at(H, n, i, j) * v[j];
        return out;
    }
    // (x1, x2) of the augmented system for (b1, b2).
    void augSolve(const double* b1, const double* b2, double* x1, double* x2) {
        ++augCalls;
        if (projectionMode != 0) {
            const double f = projectionMode == 1 ? 1.0 : -1.0;
            for (int i = 0; i < n; ++i) x1[i] = f * b1[i];
            for (int i = 0; i < m; ++i) x2[i] = 0.0;
            return;
        }
        const int N = n + m;
        std::vector<double> k(static_cast<size_t>(N) * N, 0.0), rhs(N);
        for (int i = 0; i < n; ++i) at(k, N, i, i) = 1.0;
        for (int r = 0; r < m; ++r) {
            at(k, N, n + r, n + r) = -augShift;
            for (int j = 0; j < n; ++j) at(k, N, n + r, j) = at(k, N, j, n + r) = at(A, m, r, j);
        }
        for (int i = 0; i < n; ++i) rhs[i] = b1[i];
        for (int i = 0; i < m; ++i) rhs[n + i] = b2[i];
        const std::vector<double> sol = denseSolve(k, N, rhs);
        std::copy(sol.begin(), sol.begin() + n, x1);
        std::copy(sol.begin() + n, sol.end(), x2);
    }
    // Minimiser of g'd + d'Hd/2 subject to A d = 0 (H positive definite on
    // the null space).
    std::vector<double> constrainedMinimiser(const std::vector<double>& g) const {
        const int N = n + m;
        std::vector<double> k(static_cast<size_t>(N) * N, 0.0), rhs(N, 0.0);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) at(k, N, i, j) = at(H, n, i, j);
        for (int r = 0; r < m; ++r)
            for (int j = 0; j < n; ++j) at(k, N, n + r, j) = at(k, N, j, n + r) = at(A, m, r, j);
        for (int i = 0; i < n; ++i) rhs[i] = -g[i];
        std::vector<double> sol = denseSolve(k, N, rhs);
        sol.resize(n);
        return sol;
    }
    // P r with P the orthogonal projection onto the null space of A, and the
    // multipliers (A A')^-1 A r.
    void exactProjection(const std::vector<double>& r, std::vector<double>* z, std::vector<double>* lam) const {
        std::vector<double> aat(static_cast<size_t>(m) * m, 0.0), ar(m, 0.0);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                for (int l = 0; l < n; ++l) at(aat, m, i, j) += at(A, m, i, l) * at(A, m, j, l);
        for (int i = 0; i < m; ++i)
            for (int l = 0; l < n; ++l) ar[i] += at(A, m, i, l) * r[l];
        *lam = m > 0 ? denseSolve(aat, m, ar) : std::vector<double>();
        *z = r;
        for (int l = 0; l < n; ++l)
            for (int i = 0; i < m; ++i) (*z)[l] -= at(A, m, i, l) * (*lam)[i];
    }
};

inline DenseProblem* problemOf(QX_context* ctx) {
    return static_cast<DenseProblem*>(quarix::seamsOf(ctx).barServices.data);
}

inline void barrierAug(QX_context* ctx, double* xOut, double* lamOut, const double* b1, const double* b2, double*,
                       double*, double*, double*, int32_t maxRefine) {
    EXPECT_EQ(maxRefine, 0);
    problemOf(ctx)->augSolve(b1, b2, xOut, lamOut);
}

inline int32_t barrierHess(QX_context* ctx, int32_t n, int32_t, int64_t, const double*, const int32_t*,
                           const int64_t*, const int32_t*, const double*, const double*, const double*,
                           const double* v, double* out) {
    DenseProblem* p = problemOf(ctx);
    ++p->hessCalls;
    if (p->hessFails) return 1;
    EXPECT_EQ(n, p->n);
    const std::vector<double> hv = p->hessTimes(v);
    std::copy(hv.begin(), hv.end(), out);
    return 0;
}

inline int activeSetAug(QX_context* ctx, double* v, int32_t nRefine, int32_t) {
    EXPECT_EQ(nRefine, 0);
    DenseProblem* p = static_cast<DenseProblem*>(quarix::seamsOf(ctx).asServices.data);
    std::vector<double> b(v, v + p->n + p->m);
    p->augSolve(b.data(), b.data() + p->n, v, v + p->n);
    return 0;
}

inline int activeSetHess(QX_context* ctx, int32_t request, int32_t n, int64_t, const double*, const int32_t*,
                         const int64_t*, const int32_t*, const double*, const double* v, const double*, double* hv) {
    EXPECT_EQ(request, 7);
    DenseProblem* p = static_cast<DenseProblem*>(quarix::seamsOf(ctx).asServices.data);
    ++p->hessCalls;
    if (p->hessFails) return 1;
    EXPECT_EQ(n, p->n);
    const std::vector<double> out = p->hessTimes(v);
    std::copy(out.begin(), out.end(), hv);
    return 0;
}

// A context whose services are the dense problem's, with the solve timers
// started (the time limit reads them) and the resolved algorithm given.
inline void installProblem(QX_context* ctx, DenseProblem* p, int algorithm) {
    ctx->inUse.algorithm = algorithm;
    QxTestSeams& seams = quarix::installTestSeams(ctx);
    seams.barServices.data = p;
    seams.barServices.solveAug = barrierAug;
    seams.barServices.hessVec = barrierHess;
    seams.asServices.data = p;
    seams.asServices.augSolve = activeSetAug;
    seams.asServices.hessVec = activeSetHess;
    quarix::cpuTimerStart(ctx->timers, quarix::QX_CPU_SOLVE);
    quarix::timerStart(ctx->timers, quarix::QX_WALL_SOLVE);
}

// The vectors of one projectedCG call.
struct CgCall {
    QX_context* ctx;
    DenseProblem& P;
    std::vector<double> hp, d, g, lambda, dFirst, dTrial, w1, w2, r, z, p, dLambda, az, lambdaEst, zeroM, aug, aw1,
        aw2, aw3, rowScale;
    int status = 0, raisePivot = 0, iterations = 0;
    double tol = 0.0;
    int64_t nnzA = 0, nnzH = 0;

    CgCall(QX_context* c, DenseProblem& prob, std::vector<double> grad)
        : ctx(c), P(prob), hp(prob.n), d(prob.n, 9.0), g(std::move(grad)), lambda(prob.m, 0.0), dFirst(prob.n, 9.0),
          dTrial(prob.n), w1(prob.n), w2(prob.n), r(prob.n), z(prob.n), p(prob.n), dLambda(prob.m), az(prob.m),
          lambdaEst(prob.m), zeroM(prob.m), aug(prob.n + prob.m), aw1(1), aw2(1), aw3(1), rowScale(prob.m, 1.0),
          nnzA(static_cast<int64_t>(prob.vals.size())) {}

    int run(double delta2) {
        const bool oneBased = !quarix::cgBarrierAlgorithm(ctx);
        int* rows = oneBased ? P.rows1.data() : P.rows.data();
        int* cols = oneBased ? P.cols1.data() : P.cols.data();
        return quarix::projectedCG(ctx, &P.n, &P.n, &P.m, &nnzA, P.vals.data(), delta2, rows, cols, rowScale.data(),
                                   hp.data(), nullptr, d.data(), g.data(), &status, lambda.data(), &nnzH, nullptr,
                                   nullptr, nullptr, nullptr, &tol, dFirst.data(), dTrial.data(), w1.data(), w2.data(),
                                   r.data(), z.data(), p.data(), dLambda.data(), az.data(), lambdaEst.data(),
                                   zeroM.data(), aug.data(), aw1.data(), aw2.data(), aw3.data(), &raisePivot,
                                   &iterations);
    }
    // projectResidual of r into z with the call's vectors.
    void project(const std::vector<double>& rr) {
        const bool oneBased = !quarix::cgBarrierAlgorithm(ctx);
        int* rows = oneBased ? P.rows1.data() : P.rows.data();
        int* cols = oneBased ? P.cols1.data() : P.cols.data();
        quarix::projectResidual(ctx, &P.n, &P.m, rr.data(), z.data(), &nnzA, P.vals.data(), rows, cols,
                                rowScale.data(), nullptr, nullptr, dTrial.data(), w1.data(), dLambda.data(), az.data(),
                                lambdaEst.data(), w2.data(), zeroM.data(), aug.data(), aw1.data(), aw2.data(),
                                aw3.data(), &raisePivot, nullptr);
    }
};

inline double norm2sq(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return s;
}

}  // namespace qxtest
