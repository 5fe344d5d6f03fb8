// Small dense stand-ins for the operators that the projected conjugate
// gradient takes from its caller: the augmented matrix [I A'; A 0] (by a
// dense solve or by the dense QR factors of A'), the Hessian and a
// preconditioned projection, plus the work vectors of one call and dense
// reference solves.
#pragma once

#include <algorithm>
#include <vector>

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

// The operators over a dense problem; data is the DenseProblem.
inline int denseHessTimes(QX_context*, void* data, const double* p, double* hp) {
    DenseProblem* P = static_cast<DenseProblem*>(data);
    ++P->hessCalls;
    if (P->hessFails) return 1;
    const std::vector<double> hv = P->hessTimes(p);
    std::copy(hv.begin(), hv.end(), hp);
    return 0;
}

inline void denseAugSolve(QX_context*, void* data, const double* b1, const double* b2, double* x1, double* x2) {
    static_cast<DenseProblem*>(data)->augSolve(b1, b2, x1, x2);
}

inline quarix::CgOperators denseOperators(DenseProblem* P) {
    quarix::CgOperators ops{};
    ops.data = P;
    ops.hessTimes = denseHessTimes;
    ops.augSolve = denseAugSolve;
    return ops;
}

// The vectors, settings and result of one projectedCG call over a dense
// problem; A in coordinates with the given index base.
struct CgCall {
    QX_context* ctx;
    DenseProblem& P;
    int base;
    std::vector<double> hp, d, g, lambda, dFirst, dTrial, w1, w2, r, z, p, dLambda, az, lambdaEst, zeroM, rowScale;
    quarix::CgOperators ops;
    quarix::CgSettings set{};
    quarix::CgResult res{};

    CgCall(QX_context* c, DenseProblem& prob, std::vector<double> grad, int indexBase = 0)
        : ctx(c), P(prob), base(indexBase), hp(prob.n), d(prob.n, 9.0), g(std::move(grad)), lambda(prob.m, 0.0),
          dFirst(prob.n, 9.0), dTrial(prob.n), w1(prob.n), w2(prob.n), r(prob.n), z(prob.n), p(prob.n),
          dLambda(prob.m), az(prob.m), lambdaEst(prob.m), zeroM(prob.m), rowScale(prob.m, 1.0),
          ops(denseOperators(&prob)) {
        set.maxIterations = 2 * (prob.n - prob.m);
        set.stopTol = 1e-12;
        set.canRaisePivot = 1;
        set.cpuLimit = set.wallLimit = 1e8;
        // The time limit is measured on the solve timers.
        quarix::cpuTimerStart(ctx->timers, quarix::QX_CPU_SOLVE);
        quarix::timerStart(ctx->timers, quarix::QX_WALL_SOLVE);
    }

    quarix::CgJacobian jacobian() const {
        const int32_t* rows = base == 1 ? P.rows1.data() : P.rows.data();
        const int32_t* cols = base == 1 ? P.cols1.data() : P.cols.data();
        return quarix::CgJacobian{P.n, P.m, static_cast<int64_t>(P.vals.size()), P.vals.data(), rows, cols, base,
                                  rowScale.data()};
    }
    quarix::CgWork work() {
        return quarix::CgWork{hp.data(), dTrial.data(), w1.data(), w2.data(), r.data(),
                              z.data(),  p.data(),      dLambda.data(), az.data(), zeroM.data()};
    }
    int run(double delta2) {
        return quarix::projectedCG(ctx, jacobian(), ops, set, delta2, g.data(), lambda.data(), d.data(),
                                   dFirst.data(), lambdaEst.data(), work(), &res);
    }
    // projectResidual of rr into z with the call's vectors.
    void project(const std::vector<double>& rr) {
        quarix::projectResidual(ctx, jacobian(), ops, work(), set.canRaisePivot, rr.data(), z.data(),
                                lambdaEst.data(), &res);
    }
};

inline double norm2sq(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return s;
}

}  // namespace qxtest
