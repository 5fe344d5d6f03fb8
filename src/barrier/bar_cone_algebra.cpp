// Jordan algebra of the second-order cone on the cone blocks.
#include <algorithm>
#include <cmath>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_loop.h"
#include "context/qxlUtils.h"

namespace quarix {

namespace {

// Below this tail norm a block is treated as a multiple of e and its
// spectral direction is taken as the first tail unit vector.
constexpr double kTailTiny = kMachineEps;

// out = P(a) v for every cone, a read from aBlocks and c from cPerCone
// (scaled by cScale and passed through cFn).
template <class CFn>
void multiplyByQuadRep(QX_context* ctx, const double* a, CFn cOf, const double* v, double* out) {
    // cOf(i) supplies the determinant of block i of a, which coneQuadRep takes beside the vector.
    // Callers pass it from the stored coneWDet, so it is not computed again for each product.
    const QxBarrierFields& b = ctx->bar;
    forEachCone(b, [&](int32_t i, int32_t s, int32_t n) { coneQuadRep(n, a + s, cOf(i), v + s, out + s); });
}

}  // namespace

void SOConeDet(QX_context* ctx, const double* x, double* det) {
    forEachCone(ctx->bar, [&](int32_t i, int32_t s, int32_t n) { det[i] = coneBlockDet(n, x + s); });
}

// Uses x^-1 = (x0, -tail) / det(x) per cone. For x = (2, 1) the determinant is 4 - 1 = 3 and the
// inverse is (2/3, -1/3). The determinant must not be 0, so boundary points cannot be inverted.
void SOConeInv(QX_context* ctx, const double* x, double* out) {
    const QxBarrierFields& b = ctx->bar;
    ConeScratch det(ctx, b.cone.coneCount);
    SOConeDet(ctx, x, det.get());
    // daxpy adds to its target, so the tails have to start at zero. This also means out must not
    // overlap x, which is still read below.
    std::fill(out, out + b.cone.coneDim, 0.0);
    forEachCone(b, [&](int32_t i, int32_t s, int32_t n) {
        const double d = det.get()[i];
        out[s] = x[s] / d;
        ownblas::daxpy(n - 1, -1.0 / d, x + s + 1, 1, out + s + 1, 1);
    });
}

// The head is the full inner product and the tail is y0 * x_tail + x0 * y_tail: (2, 1) o (1, 3) =
// (5, 7). out must not overlap x or y, because both old heads are needed after out[s] is written.
void SOConeProduct(QX_context* ctx, const double* x, const double* y, double* out) {
    forEachCone(ctx->bar, [&](int32_t, int32_t s, int32_t n) {
        out[s] = ownblas::ddot(n, x + s, 1, y + s, 1);
        for (int32_t j = 1; j < n; ++j) out[s + j] = y[s] * x[s + j] + x[s] * y[s + j];
    });
}

// Takes roots of the two eigenvalues x0 + r and x0 - r, r being the tail norm, and reassembles the
// vector. For x = (5, 4) the roots are 3 and 1, giving (2, 1), and (2, 1) o (2, 1) is (5, 4)
// again. With invert set the result is (2/3, -1/3). x must lie in the cone, and strictly inside it
// for the inverse.
void SOConeSqrt(QX_context* ctx, const double* x, double* out, int32_t invert) {
    const QxBarrierFields& b = ctx->bar;
    ConeScratch upper(ctx, b.cone.coneDim);
    double* u = upper.get();
    forEachCone(b, [&](int32_t, int32_t s, int32_t n) {
        const double r = ownblas::dnrm2(n - 1, x + s + 1, 1);
        double a = std::sqrt(x[s] + r);
        double c = std::sqrt(x[s] - r);
        if (invert != 0) {
            a = 1.0 / a;
            c = 1.0 / c;
        }
        // a/2 (1, d) goes to the scratch vector, c/2 (1, -d) to out.
        u[s] = 0.5 * a;
        out[s] = 0.5 * c;
        // Dividing by a vanishing r would spoil the direction. As r goes to 0 the two roots
        // coincide and their tail parts cancel in the final sum, so any unit vector serves.
        if (r > kTailTiny) {
            for (int32_t j = 1; j < n; ++j) {
                const double d = x[s + j] / r;
                u[s + j] = 0.5 * a * d;
                out[s + j] = -0.5 * c * d;
            }
        } else if (n > 1) {
            for (int32_t j = 1; j < n; ++j) u[s + j] = out[s + j] = 0.0;
            u[s + 1] = 0.5 * a;
            out[s + 1] = -0.5 * c;
        }
    });
    ownblas::daxpy(b.cone.coneDim, 1.0, u, 1, out, 1);
}

// Computes w = P(x^1/2) (P(x^1/2) z)^-1/2, which satisfies P(w) z = x. For x = 4e and z = e: the
// root is 2e, the inner vector 4e, its inverse root e/2, and w = P(2e)(e/2) = 2e with determinant
// 4. x and z must be strictly inside their cones. The SOConeMultiplyTo routines read the results,
// so this has to run again whenever x or z changes.
void SOConeScalingPoint(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    if (b.cone.coneCount == 0) return;
    const double* x = b.cone.coneX;
    const double* z = b.cone.coneLambda;
    double* sq = b.cone.coneXSqrt;
    double* w = b.cone.coneW;
    SOConeSqrt(ctx, x, sq, 0);
    // coneW holds the intermediate P(x^1/2) z here and becomes the scaling point only in the
    // second loop.
    forEachCone(b, [&](int32_t, int32_t s, int32_t n) { coneQuadRep(n, sq + s, coneBlockDet(n, sq + s), z + s, w + s); });
    ConeScratch root(ctx, b.cone.coneDim);
    double* t = root.get();
    SOConeSqrt(ctx, w, t, 1);
    forEachCone(b, [&](int32_t i, int32_t s, int32_t n) {
        coneQuadRep(n, sq + s, coneBlockDet(n, sq + s), t + s, w + s);
        b.cone.coneWDet[i] = coneBlockDet(n, w + s);
    });
    // Has to follow the second loop, since it takes the root of the final w.
    SOConeSqrt(ctx, w, b.cone.coneWSqrt, 0);
}

// Applies P(w), which carries the cone multipliers to the primal cone part. In these four routines
// P stands for P(w^-1/2), so the inverse of its square is P(w).
void SOConeMultiplyToP2Inv(QX_context* ctx, const double* v, double* out) {
    const double* wd = ctx->bar.cone.coneWDet;
    multiplyByQuadRep(ctx, ctx->bar.cone.coneW, [&](int32_t i) { return wd[i]; }, v, out);
}

// Applies P(w^-1), with det(w^-1) = 1 / det(w) taken from the stored value.
void SOConeMultiplyToP2(QX_context* ctx, const double* v, double* out) {
    const QxBarrierFields& b = ctx->bar;
    ConeScratch inv(ctx, b.cone.coneDim);
    SOConeInv(ctx, b.cone.coneW, inv.get());
    const double* wd = b.cone.coneWDet;
    multiplyByQuadRep(ctx, inv.get(), [&](int32_t i) { return 1.0 / wd[i]; }, v, out);
}

// Applies P(w^1/2); two applications amount to P(w). The determinant of the root is the root of
// the determinant: w = 2e has 4, and w^1/2 has 2.
void SOConeMultiplyToPInv(QX_context* ctx, const double* v, double* out) {
    const double* wd = ctx->bar.cone.coneWDet;
    multiplyByQuadRep(ctx, ctx->bar.cone.coneWSqrt, [&](int32_t i) { return std::sqrt(wd[i]); }, v, out);
}

void SOConeMultiplyToP(QX_context* ctx, const double* v, double* out) {
    const QxBarrierFields& b = ctx->bar;
    ConeScratch inv(ctx, b.cone.coneDim);
    SOConeInv(ctx, b.cone.coneWSqrt, inv.get());
    const double* wd = b.cone.coneWDet;
    multiplyByQuadRep(ctx, inv.get(), [&](int32_t i) { return 1.0 / std::sqrt(wd[i]); }, v, out);
}

void SOConeSetInfeasibleToZero(QX_context* ctx, double* x) {
    const QxBarrierFields& b = ctx->bar;
    ConeScratch det(ctx, b.cone.coneCount);
    SOConeDet(ctx, x, det.get());
    for (int32_t i = 0; i < b.cone.coneCount; ++i) {
        double& head = x[b.cone.coneStart[i]];
        const double d = det.get()[i];
        // head^2 - d is the squared tail norm, so the block lands on the cone boundary: (3, 5) has
        // d = -16 and becomes (5, 5). The tail is kept, and the new determinant is 0.
        if (head < 0.0 || d < 0.0) head = std::sqrt(head * head - d);
    }
}

void SOConeShiftByMargin(QX_context* ctx, double* x, double margin) {
    const QxBarrierFields& b = ctx->bar;
    ConeScratch det(ctx, b.cone.coneCount);
    SOConeDet(ctx, x, det.get());
    const double m2 = margin * margin;
    for (int32_t i = 0; i < b.cone.coneCount; ++i) {
        double& head = x[b.cone.coneStart[i]];
        const double d = det.get()[i];
        // The new determinant is exactly m2. With margin 1, (3, 5) gets the head sqrt(1 + 16 + 9)
        // = sqrt(26), and 26 - 25 = 1. Blocks already at m2 or above stay as they are.
        if (m2 > d) head = std::sqrt(m2 - d + head * head);
    }
}

// Needs coneStart and largeCones to be set. For cones of sizes 3 and 5 the dense form reserves the
// triangles 6 + 15 = 21, the expanded form 3 * 2 + 2 * 8 = 22. Counting in 64 bits keeps the
// triangle of a very long cone from overflowing.
void initConeWorkspace(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    int64_t nnz = 0;
    if (b.cone.largeCones == 1) {
        nnz = 3 * static_cast<int64_t>(b.cone.coneCount) + 2 * static_cast<int64_t>(b.cone.coneDim);
    } else {
        for (int32_t i = 0; i < b.cone.coneCount; ++i) {
            const int64_t n = b.cone.coneStart[i + 1] - b.cone.coneStart[i];
            nnz += n * (n + 1) / 2;
        }
    }
    b.cone.coneKktNnz = nnz;
}

// Several map entries may share a cone row, hence the zero fill and the summation. The result is
// the linear part alone; coneConst is not added.
void coneConstraintValues(QX_context* ctx, const double* xFull, double* out) {
    const QxBarrierFields& b = ctx->bar;
    std::fill(out, out + b.cone.coneDim, 0.0);
    for (int64_t k = 0; k < b.cone.coneNnz; ++k) out[b.cone.coneMatRow[k]] += b.cone.coneMatVal[k] * xFull[b.cone.coneMatCol[k]];
}

// Raises *err and never lowers it, so the caller must initialise it. The primal part comes from
// the coneX view, while the multipliers come from the argument.
void updateSOConeCompErr(QX_context* ctx, const double* lambdaFull, double* err) {
    const QxBarrierFields& b = ctx->bar;
    if (b.cone.coneCount == 0) return;
    const double* z = lambdaFull + b.form.nEq + b.form.nIneq;
    // One slot per cone lets the loop body run in a team without sharing a maximum; the reduction
    // follows serially.
    ConeScratch deviation(ctx, b.cone.coneCount);
    double* dev = deviation.get();
    forEachCone(b, [&](int32_t i, int32_t s, int32_t n) { dev[i] = coneJordanDeviation(n, b.cone.coneX + s, z + s, 0.0); });
    double largest = 0.0;
    for (int32_t i = 0; i < b.cone.coneCount; ++i) largest = std::max(largest, dev[i]);
    *err = std::max(*err, largest);
}

double coneTailDeviation(QX_context* ctx, const double* xFull, const double* lambdaFull) {
    const QxBarrierFields& b = ctx->bar;
    // The cone entries sit behind the variables and inequality slacks in x, and behind the
    // equality and inequality multipliers in lambda.
    const double* x = xFull + b.form.nVars + b.form.nIneq;
    const double* z = lambdaFull + b.form.nEq + b.form.nIneq;
    double worst = 0.0;
    for (int32_t i = 0; i < b.cone.coneCount; ++i) {
        const int32_t s = b.cone.coneStart[i];
        worst = std::max(worst, coneJordanTail(b.cone.coneStart[i + 1] - s, x + s, z + s));
    }
    return worst;
}

// Like updateSOConeCompErr, but both parts come from the arguments and the deviation is taken with
// the given mu instead of 0. *err is again only raised.
void coneComplementarityTerm(QX_context* ctx, const double* lambdaFull, const double* xFull, double* err,
                             double mu) {
    const QxBarrierFields& b = ctx->bar;
    if (b.cone.coneCount == 0) return;
    const double* x = xFull + b.form.nVars + b.form.nIneq;
    const double* z = lambdaFull + b.form.nEq + b.form.nIneq;
    for (int32_t i = 0; i < b.cone.coneCount; ++i) {
        const int32_t s = b.cone.coneStart[i];
        const int32_t n = b.cone.coneStart[i + 1] - s;
        *err = std::max(*err, coneJordanDeviation(n, x + s, z + s, mu));
    }
}

}  // namespace quarix
