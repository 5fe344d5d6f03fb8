// The second-derivative check: finite differences of the Lagrangian gradient
//   gL(x) = grad f(x) + sum over the Jacobian nonzeros of lambda_c dc/dx_j
// against the Hessian of the Lagrangian, column by column (hessopt 1), or
// against one product H v with a random v (hessopt 5). Only the relative
// tolerance is tested.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/random.h"
#include "eval/deriv_check.h"
#include "eval/eval_internal.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {
namespace dcheck {

namespace {

using evalframe::Scratch;

// The error of a forward difference falls with h and that of a central one with h squared, so the
// central scheme can afford the larger step and loses fewer digits to cancellation.
constexpr double kForwardStep = 1.4901161193847656e-08;  // 2^-26
constexpr double kCentralStep = 6.055527206397526e-6;
constexpr double kPatternTol = 10.0 * kMachineEps;

// Guarantees a negative code even if the context has none set, so that a failure is not mistaken
// for the results 0 or 1.
int failedCode(const QX_context* ctx) { return ctx->returnCode < 0 ? ctx->returnCode : QX_RC_CALLBACK_ERR; }

// Evaluates gL at a point into out.
class LagrangianGradient {
public:
    // The value and Jacobian buffers are sized once and reused by each at() call, which matters
    // because the exact check calls at() up to twice per variable.
    LagrangianGradient(QX_context* ctx, const double* lambda, void* creator)
        : ctx_(ctx),
          lambda_(lambda),
          creator_(creator),
          lsq_(evalframe::leastSquares(ctx)),
          values_(ctx, evalframe::valueCount(ctx)),
          jac_(ctx, evalframe::jacCount(ctx)) {}

    bool at(const double* x, double* out) {
        double f = 0.0;
        // The objective gradient is written straight into out, and the constraint terms are then
        // added on top. The values themselves are not used, but the evaluation needs room for
        // them.
        if (evalValuesAndGrads(ctx_, x, &f, values_.get(), out, jac_.get(), creator_) == 0) return false;
        // For least squares the gradient is taken as it comes and lambda is not read.
        if (lsq_) return true;
        const QxProblemData& p = ctx_->prob;
        // A nonzero of 3 in constraint 0 and variable 1 with lambda[0] = 2 adds 6 to out[1]. The
        // plus sign has to agree with the Lagrangian whose Hessian the callback returns.
        for (int64_t k = 0; k < p.jacNnz; ++k) out[p.jacIndexVars[k]] += jac_[k] * lambda_[p.jacIndexCons[k]];
        return true;
    }

private:
    QX_context* ctx_;
    const double* lambda_;
    void* creator_;
    bool lsq_;
    Scratch values_;
    Scratch jac_;
};

struct Element {
    double d, a, diff, rel;
    bool failed;
};

Element compare(double d, double a, double relTol) {
    const double diff = std::fabs(d - a);
    const double scale = std::max(1.0, std::fabs(a));
    // With a = 50, d = 50.01 and relTol = 1e-4 the difference 0.01 exceeds 50 * 1e-4 = 0.005, so
    // the element fails with rel = 2e-4.
    return Element{d, a, diff, diff / scale, diff > scale * relTol};
}

int compareColumn(QX_context* ctx, Columns& hess, int j, const double* gNew, const double* gRef, double divisor,
                  const double* hessValues, double relTol, double* maxRel) {
    int failed = 0;
    for (int64_t k = hess.colStart[j]; k < hess.colStart[j + 1]; ++k) {
        const int64_t pos = hess.colPos[k];
        const int i = static_cast<int>(hess.row(pos));
        // Only x_j moved between the two gradients, so the change in entry i over the divisor
        // estimates the second derivative for the pair (i, j).
        const Element e = compare((gNew[i] - gRef[i]) / divisor, hessValues[pos], relTol);
        *maxRel = std::max(*maxRel, e.rel);
        hess.marks[i] = 1;
        if (!e.failed) continue;
        failed = 1;
        logPrintf(ctx, "\nWARNING: The discrepancy for the Hessian element\n");
        logPrintf(ctx, "     corresponding to\n");
        const char* n1 = varName(ctx, i);
        const char* n2 = varName(ctx, j);
        char line[512];
        int len = n1 != nullptr ? std::snprintf(line, sizeof line, "     Var1 Index    %15s,", n1)
                                : std::snprintf(line, sizeof line, "     Var1 Index    %8d,", i);
        if (n2 != nullptr)
            std::snprintf(line + len, sizeof line - len, " Var2 Index  %15s,", n2);
        else
            std::snprintf(line + len, sizeof line - len, " Var2 Index  %8d,", j);
        logPrintf(ctx, "%s\n", line);
        logPrintf(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
        printDetails(ctx, e.a, e.d, e.rel, e.diff);
    }
    bool warned = false;
    // The scan stops at row j because each pair is stored under its larger index. A missing
    // element (1, 3) is found in column 3; column 1 does not look at row 3.
    for (int i = 0; i <= j; ++i) {
        if (hess.marks[i] != 0) continue;
        const double d = (gNew[i] - gRef[i]) / divisor;
        if (!(std::fabs(d) > kPatternTol)) continue;
        failed = 1;
        *maxRel = std::max(*maxRel, std::fabs(d));
        if (!warned) {
            warned = true;
            logPrintf(ctx, "WARNING: Nonzero second derivative found with no Hessian element.\n");
            logPrintf(ctx, "         Sparsity pattern of Hessian may be wrong.\n");
        }
        logPrintf(ctx, "         Hess[%d,%d] = %15.7e\n", i, j, d);
    }
    // Leaves the marks zero for the next column, touching only the rows set above.
    for (int64_t k = hess.colStart[j]; k < hess.colStart[j + 1]; ++k) hess.marks[hess.row(hess.colPos[k])] = 0;
    return failed;
}

int compareProduct(QX_context* ctx, int n, const double* gNew, const double* gRef, double divisor, const double* hv,
                   double relTol, double* maxRel) {
    int failed = 0;
    for (int i = 0; i < n; ++i) {
        // Each entry of the product sums over a whole Hessian row, so a failure here names the row
        // i but not the column at fault, and there is no sparsity pattern to test.
        const Element e = compare((gNew[i] - gRef[i]) / divisor, hv[i], relTol);
        *maxRel = std::max(*maxRel, e.rel);
        if (!e.failed) continue;
        failed = 1;
        logPrintf(ctx, "\nWARNING: The discrepancy for the Hessian-vector product element\n");
        logPrintf(ctx, "     corresponding to\n");
        if (const char* name = varName(ctx, i))
            logPrintf(ctx, " Variable Index  %15s,\n", name);
        else
            logPrintf(ctx, " Variable Index  %8d,\n", i);
        logPrintf(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
        printDetails(ctx, e.a, e.d, e.rel, e.diff);
    }
    return failed;
}

}  // namespace

int secondDerivCheck(QX_context* ctx, double* x, double* lambda, int type, double* maxRel, void* creatorUserPtr,
                     double relTol) {
    const int32_t n = ctx->prob.numVars;
    const bool exact = ctx->inUse.hessopt == kHessExact;
    const bool forward = type == 1;
    const double c = forward ? kForwardStep : kCentralStep;
    *maxRel = 0.0;

    Scratch hess;
    Scratch v;
    Scratch hv;
    if (exact) {
        hess.allocate(ctx, ctx->prob.hessNnz);
        // The analytic Hessian is taken before any variable is perturbed, so all columns are
        // compared with values at the same x.
        if (callbackForH(ctx, EVALH, x, lambda, hess.get(), nullptr, creatorUserPtr) == 0) return failedCode(ctx);
    } else {
        v.allocate(ctx, n);
        hv.allocate(ctx, n);
        int32_t state = 0;
        for (int i = 0; i < n; ++i) v[i] = randUniform(&state);
        // hv goes in holding the direction and comes back holding the product. v keeps its own
        // copy because the perturbed points below still need the direction.
        evalframe::copy(v.get(), hv.get(), n);
        if (callbackForH(ctx, EVALHV, x, lambda, nullptr, hv.get(), creatorUserPtr) == 0) return failedCode(ctx);
    }

    LagrangianGradient gL(ctx, lambda, creatorUserPtr);
    Scratch gRef(ctx, n);
    Scratch gNew(ctx, n);
    int result = 0;
    if (exact) {
        Columns columns;
        hessianColumns(ctx, &columns);
        // The forward scheme evaluates its reference gradient once for all columns, while the
        // central one refills gRef for each variable.
        if (forward && !gL.at(x, gRef.get())) return failedCode(ctx);
        for (int j = 0; j < n; ++j) {
            const double xj = x[j];
            const double h = c * std::max(1.0, std::fabs(xj));
            bool ok;
            double divisor;
            if (forward) {
                x[j] = xj + h;
                ok = gL.at(x, gNew.get());
                divisor = h;
            } else {
                x[j] = xj + h;
                ok = gL.at(x, gRef.get());
                x[j] = xj - h;
                ok = ok && gL.at(x, gNew.get());
                divisor = -2.0 * h;
            }
            // x gets its saved value back before ok is tested, so an early return does not leave
            // the caller's point shifted.
            x[j] = xj;
            if (!ok) return failedCode(ctx);
            if (compareColumn(ctx, columns, j, gNew.get(), gRef.get(), divisor, hess.get(), relTol, maxRel) != 0)
                result = 1;
        }
        return result;
    }

    // One step serves the whole vector and scales with the norm of x: a norm of 3 gives h = 4c,
    // and x = 0 still gives h = c.
    const double h = c * (1.0 + blasDnrm2(ctx, n, x, 1));
    // The shifted points are built in a separate array, so x needs no restoring on this path.
    Scratch xp(ctx, n);
    for (int i = 0; i < n; ++i) xp[i] = x[i] + h * v[i];
    double divisor = h;
    if (forward) {
        if (!gL.at(x, gRef.get()) || !gL.at(xp.get(), gNew.get())) return failedCode(ctx);
    } else {
        if (!gL.at(xp.get(), gRef.get())) return failedCode(ctx);
        for (int i = 0; i < n; ++i) xp[i] = x[i] - h * v[i];
        if (!gL.at(xp.get(), gNew.get())) return failedCode(ctx);
        // gRef was taken at x + h v and gNew at x - h v, so the negative divisor gives the
        // difference quotient the sign of H v.
        divisor = -2.0 * h;
    }
    return compareProduct(ctx, n, gNew.get(), gRef.get(), divisor, hv.get(), relTol, maxRel);
}

}  // namespace dcheck
}  // namespace quarix
