// The quasi-Newton update of one iteration: the change of the Lagrangian
// gradient along the step, then the BFGS or SR1 update of the dense matrix
// (packed lower triangle) or a new pair of the limited-memory matrix.
#include <cmath>

#include "context/context.h"
#include "context/measures.h"
#include "context/qxlUtils.h"
#include "kernels/iterative.h"
#include "kernels/kernels_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {


// g := sigma grad f + J' lambda + z at the point whose gradient and
// Jacobian values are given.
void lagrangianAt(QX_context* ctx, const QnUpdateInput& in, int n, const double* objGrad, const double* jac,
                  double* g) {
    if (in.sigma == 0.0 || objGrad == nullptr) {
        dsetValue(ctx, n, g, 1, 0.0);
    } else {
        blasDcopy(ctx, n, objGrad, 1, g, 1);
        if (in.sigma != 1.0) blasDscal(ctx, n, in.sigma, g, 1);
    }
    lagrangianGradient(ctx, n, in.m, in.nnzJ, in.jacCons, in.jacVars, jac, g, in.lambda, nullptr, g);
}

void setScaledIdentity(QX_context* ctx, int n, double* H, double theta) {
    dsetValue64(ctx, static_cast<int64_t>(n) * (n + 1) / 2, H, 1, 0.0);
    int64_t pos = 0;
    for (int j = 0; j < n; ++j) {
        H[pos] = theta;
        pos += n - j;  // next diagonal entry of the packed lower triangle
    }
}

// hs := H s with the packed lower triangle.
void packedTimes(QX_context* ctx, int n, const double* H, const double* s, double* hs) {
    const double one = 1.0;
    const double zero = 0.0;
    const int inc = 1;
    blasDspmv(ctx, kBlasLower, &n, &one, H, s, &inc, &zero, hs, &inc);
}

// H(i,j) += a u_i u_j + b w_i w_j over the packed lower triangle; an entry
// whose new value is not finite keeps its old one.
void packedRankTwo(int n, double* H, double a, const double* u, double b, const double* w) {
    int64_t pos = 0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i, ++pos) {
            const double v = H[pos] + a * u[i] * u[j] + b * w[i] * w[j];
            if (std::isfinite(v)) H[pos] = v;
        }
}

void resetApproximation(QX_context* ctx, int n, double* H, int lmsize, double* S, double* Y, int hessopt,
                        double* gamma, QxLbfgsCounters* counters) {
    if (hessopt == kHessLbfgs) {
        counters->total = 0;
        counters->held = 0;
        *gamma = 1.0;
        const int64_t len = static_cast<int64_t>(n) * lmsize;
        dsetValue64(ctx, len, S, 1, 0.0);
        dsetValue64(ctx, len, Y, 1, 0.0);
    } else if (hessopt == kHessBfgs || hessopt == kHessSr1) {
        setScaledIdentity(ctx, n, H, 1.0);
    }
}

void bfgsUpdate(QX_context* ctx, int n, const double* s, const double* y, double* H, double* hs, int32_t iterCount,
                double sy, double yy, double ss) {
    if (iterCount == 1) {
        // Scale the initial identity once, when the curvature is safely positive.
        const double ns = blasDnrm2(ctx, n, s, 1);
        const double ny = blasDnrm2(ctx, n, y, 1);
        if (sy > 1e-8 * ns * ny) {
            const int scaling = ctx->opt.bfgs_scaling;
            const double theta = (scaling == 0 || scaling == 2) ? std::fmin(1.0, sy / ss) : std::fmin(1.0, yy / sy);
            setScaledIdentity(ctx, n, H, theta);
        }
    }
    packedTimes(ctx, n, H, s, hs);
    const double sHs = std::fmax(blasDdot(ctx, n, s, 1, hs, 1), kMachineEps);
    const double normY = std::sqrt(yy);
    const double normS = std::sqrt(ss);
    if (normY == 0.0 || normS == 0.0) return;
    // H - (Hs)(Hs)'/s'Hs + yy'/s'y, with y'y in place of s'y when the
    // curvature is not positive enough.
    const double denom = sy > kMachineEps * normY * normS ? sy : yy;
    packedRankTwo(n, H, -1.0 / sHs, hs, 1.0 / denom, y);
}

void sr1Update(QX_context* ctx, int n, const double* s, const double* y, double* H, double* hs, double* r) {
    packedTimes(ctx, n, H, s, hs);
    blasDcopy(ctx, n, y, 1, r, 1);
    blasDaxpy(ctx, n, -1.0, hs, 1, r, 1);
    const double rs = blasDdot(ctx, n, r, 1, s, 1);
    const double nr = blasDnrm2(ctx, n, r, 1);
    const double ns = blasDnrm2(ctx, n, s, 1);
    if (std::fabs(rs) >= 1e-4 * nr * ns && std::fabs(rs) >= 1e-15) packedRankTwo(n, H, 1.0 / rs, r, 0.0, r);
}

}  // namespace

void allocLbfgsState(QX_context* ctx) {
    QxLbfgsState& st = ctx->ker.lbfgs;
    constexpr int64_t square = static_cast<int64_t>(QX_LBFGS_MAX_PAIRS) * QX_LBFGS_MAX_PAIRS;
    if (st.D == nullptr) allocDoubleArray(ctx, &st.D, QX_LBFGS_MAX_PAIRS);
    if (st.SS == nullptr) allocDoubleArray(ctx, &st.SS, square);
    if (st.L == nullptr) allocDoubleArray(ctx, &st.L, square);
}

void freeLbfgsState(QX_context* ctx) {
    QxLbfgsState& st = ctx->ker.lbfgs;
    freeDoubleArray(&st.D);
    freeDoubleArray(&st.SS);
    freeDoubleArray(&st.L);
}

void qnUpdate(QX_context* ctx, const QnUpdateInput& in, int n, double* gNew, double* gOld, const double* s,
              double* H, const int32_t* iterCount, double* y, double* hs, double* r, int lmsize, double* S,
              double* Y, double* U, int ldU, int hessopt, double* gamma, QxLbfgsCounters* counters) {
    const int32_t iter = *iterCount;
    if (iter > 0) {
        lagrangianAt(ctx, in, n, in.objGradNew, in.jacNew, gNew);
        lagrangianAt(ctx, in, n, in.objGradOld, in.jacOld, gOld);
    }
    if (iter == 0 || in.restart) {
        resetApproximation(ctx, n, H, lmsize, S, Y, hessopt, gamma, counters);
        return;
    }

    // y := gNew - gOld
    blasDcopy(ctx, n, gNew, 1, y, 1);
    blasDaxpy(ctx, n, -1.0, gOld, 1, y, 1);
    const double sy = blasDdot(ctx, n, s, 1, y, 1);
    const double yy = blasDdot(ctx, n, y, 1, y, 1);
    const double ss = blasDdot(ctx, n, s, 1, s, 1);

    switch (hessopt) {
        case kHessBfgs: bfgsUpdate(ctx, n, s, y, H, hs, iter, sy, yy, ss); break;
        case kHessSr1: sr1Update(ctx, n, s, y, H, hs, r); break;
        case kHessLbfgs:
            if (std::sqrt(yy) > 0.0 && std::sqrt(ss) > 0.0) {
                allocLbfgsState(ctx);
                QxLbfgsState& st = ctx->ker.lbfgs;
                const int status =
                    qnLbfgsUpdate(ctx, n, lmsize, ldU, s, sy, yy, ss, y, S, Y, U, gamma, counters, st.D, st.SS, st.L,
                                  in.scalingIteration);
                if (status != 0 && ctx->opt.debug == kDebugProblem)
                    logPrintf(ctx, "Skipping L-BFGS update: Cholesky=%d\n", status);
            }
            break;
        default:
            if (ctx->opt.debug == kDebugProblem) logPrintf(ctx, "ERROR: undefined Quasi-Newton method!\n");
            break;
    }
}

}  // namespace quarix
