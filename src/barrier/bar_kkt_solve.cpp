// Solve of the factored primal-dual KKT system: the full right-hand side is
// condensed to the current form, solved by the back end with iterative
// refinement on the condensed system, and expanded back to the full step.
// The multiplier step leaves as -y.
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "barrier/bar_alloc.h"
#include "barrier/bar_cone.h"
#include "barrier/bar_cone_kkt.h"
#include "barrier/bar_ineqs_form.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "context/norm_pass.h"
#include "eval/vector_passes.h"
#include "kernels/kernels.h"
#include "params/option_values.h"

namespace quarix {

namespace {

constexpr double kRefineTarget = 1e-6;
constexpr double kInaccurate = 1e-4;
constexpr double kHugeIterate = 1e10;

double largestMagnitude(const double* v, int32_t n) {
    double m = 0.0;
    for (int32_t i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// Refinement passes allowed for this pass (r grows, never shrinks, except
// in an inexact solve which turns it off).
int32_t refinePasses(QX_context* ctx, int32_t r) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinsysBackend& be = b.lsys.kkt.be;
    const LinsysOps& ops = linsysOpsOf(be);
    const bool kktValues = !b.lsys.kktHoldsAug;
    const bool inexact = ops.solvesInexactly != nullptr && ops.solvesInexactly(ctx);
    if (kktValues && ops.takesMaxitref) r = std::max(r, ctx->opt.linsolver_maxitref);
    // A back end that perturbs small pivots refines at least twice after
    // trouble and on huge iterates.
    if (ops.perturbsPivots) {
        if (kktValues) {
            if (inexact) r = 0;
            const int64_t perturbed = ops.perturbedPivots != nullptr ? ops.perturbedPivots(&be) : 0;
            if (perturbed > 0 || b.tr.cgCurvatureFlag || b.lsys.kkt.regCount > 0 || b.lsys.aug.regCount > 0)
                r = std::max(r, 2);
            if (r == 0) {
                double big = largestMagnitude(b.it.lambda, b.form.nRows);
                if (b.form.nSlacks > 0) big = std::max(big, largestMagnitude(b.it.x + b.form.nVars, b.form.nSlacks + b.cone.coneDim));
                if (big > kHugeIterate) r = 2;
            }
        } else if (inexact) {
            r = 0;
        }
    }
    return r;
}

// Calls body with the augmented-values flag as a compile-time constant, so
// the loops inside test it once rather than per entry.
template <class Body>
void withAugFlag(bool aug, Body&& body) {
    if (aug) body(std::true_type{});
    else body(std::false_type{});
}

// The bound slacks' part of the slack vectors: the first bound slack
// (from the first slack), the first bound row, and the right-hand side, the
// slacks and their products with the multipliers from there on.
struct BoundSlacks {
    int32_t firstSlack, firstRow, count;
    const double *rhs, *slack, *multTimesSlack;
};

BoundSlacks boundSlacks(const QxBarrierFields& b, const double* slackRhs) {
    const int32_t bs = firstBoundSlack(b) - b.form.nVars;
    return {bs,
            firstBoundRow(b),
            b.form.nBounds,
            slackRhs + bs,
            b.it.x + b.form.nVars + bs,
            b.lsys.multTimesSlack + b.form.nIneq};
}

// Whether the slacks' rows lie where barrierStepLengths reads them (the
// bound slacks' rows right behind the equalities, the norm and fixed rows
// and the inequalities), so that a solve may take their limits. Not for
// cones, whose limits take whole blocks.
bool slackLimitsInPlace(const QxBarrierFields& b) {
    const int32_t nIneq = b.form.nIneq, nb = b.form.nBounds;
    return b.cone.coneCount == 0 && b.cone.coneDim == 0 && b.form.nSlacks == nIneq + nb &&
           firstBoundRow(b) == b.form.nEq + b.cone.nNormAux + b.form.nFixed + nIneq;
}

// The condensed right-hand side of the KKT form from the full one rhs, with
// the slack part read from rS (nSlacks + coneDim entries): the slack
// entries fold into their rows (and form bounds' bound rows into their
// variables' rows). bOutCondensed may be rhs itself when the form is not
// ineqs and there are no cones: the variable part then stays where it is,
// the kept rows move towards the front (each read before anything is
// written over it), and every other entry read lies behind the part
// written so far.
// With rowsZero the rows' part of rhs is taken as zeros, never read: each
// entry is then the one it would have been from a row of zeros.
void condenseInto(QX_context* ctx, const double* rhs, const double* rS, double* bOutCondensed, bool rowsZero) {
    QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& K = b.lsys.kkt;
    // Form ineqs gathers all rows before the eliminated ones leave, which
    // takes more room than the condensed vector has.
    double* bOut = bOutCondensed;
    if (K.form == kFormIneqs) {
        const int64_t spread = int64_t{b.form.nVars} + b.form.nRows;
        bOut = barGrowDoubles(ctx, &b.lsys.kktSpread, &b.lsys.kktSpreadLength, spread);
        std::fill(bOut, bOut + spread, 0.0);
    }
    const bool aug = b.lsys.kktHoldsAug != 0;
    const int32_t nv = b.form.nVars;
    const double* rC = rhs + b.form.nPrimal;
    const double* s = b.it.x + nv;
    const double* mts = b.lsys.multTimesSlack;
    // The bound rows of form bounds are not in the matrix: their entries go
    // to elimRhs and fold into their variables' rows.
    const bool fold = K.form == kFormBounds;
    // The bound rows close the rows; their loop below writes (or folds)
    // each of them, so only the rows before them are moved here.
    const int32_t movedRows = firstBoundRow(b);
    if (bOut != rhs) std::copy(rhs, rhs + nv, bOut);
    if (rowsZero)
        std::fill(bOut + nv, bOut + nv + movedRows, 0.0);
    else
        for (int32_t i = 0; i < movedRows; ++i) bOut[nv + i] = rC[i];
    double* ineqRows = bOut + nv + b.form.nEq;
    const int32_t nIneq = b.form.nIneq;
    withAugFlag(aug, [&](auto augC) {
        for (int32_t i = 0; i < nIneq; ++i) {
            const double t = augC ? rS[i] : rS[i] / mts[i];
            ineqRows[i] += s[i] * t;
        }
    });
    // Cone rows take P(w) times the cone entries' part (w = e for the
    // augmented values); the extra rows of expanded cones take nothing.
    if (b.cone.coneCount > 0) {
        const int32_t rowCone = nv + b.form.nEq + b.form.nIneq;
        std::vector<double> pz(static_cast<size_t>(b.cone.coneDim));
        if (aug) std::copy(rS + b.form.nIneq, rS + b.form.nIneq + b.cone.coneDim, pz.begin());
        else SOConeMultiplyToP2Inv(ctx, rS + b.form.nIneq, pz.data());
        for (int32_t j = 0; j < b.cone.coneDim; ++j) bOut[rowCone + j] += pz[static_cast<size_t>(j)];
        const int32_t extra = coneExtraRows(b);
        for (int32_t j = 0; j < extra; ++j) bOut[K.dim - extra + j] = 0.0;
    }
    const BoundSlacks bd = boundSlacks(b, rS);
    const int32_t br = bd.firstRow, nb = bd.count;
    const double *rSb = bd.rhs, *sb = bd.slack, *mtsb = bd.multTimesSlack;
    const double* rCb = rC + br;
    if (fold) {
        // foldBoundRhs with the arrays read once, not per bound.
        const int32_t* var = b.form.boundVarIdx;
        const double* jac = b.it.jacVal + firstBoundVarEntry(b);
        const double* diag = K.elimDiag;
        double* elim = K.elimRhs;
        withAugFlag(aug, [&](auto augC) {
            withAugFlag(rowsZero, [&](auto zeroC) {
                const auto row = [&](int32_t j) {
                    const double t = augC ? rSb[j] : rSb[j] / mtsb[j];
                    return (zeroC ? 0.0 : rCb[j]) + sb[j] * t;
                };
                // Four bounds a step: their rows and terms are formed before
                // any store (the compiler cannot tell that the stores miss
                // the arrays read), and the terms fold in bound order, as a
                // variable may carry two bounds.
                int32_t j = 0;
                for (; j + 4 <= nb; j += 4) {
                    const double v0 = row(j), v1 = row(j + 1), v2 = row(j + 2), v3 = row(j + 3);
                    const double w0 = v0 * diag[j] * jac[j], w1 = v1 * diag[j + 1] * jac[j + 1];
                    const double w2 = v2 * diag[j + 2] * jac[j + 2], w3 = v3 * diag[j + 3] * jac[j + 3];
                    elim[j] = v0;
                    elim[j + 1] = v1;
                    elim[j + 2] = v2;
                    elim[j + 3] = v3;
                    bOut[var[j]] += w0;
                    bOut[var[j + 1]] += w1;
                    bOut[var[j + 2]] += w2;
                    bOut[var[j + 3]] += w3;
                }
                for (; j < nb; ++j) {
                    const double v = row(j);
                    elim[j] = v;
                    bOut[var[j]] += v * diag[j] * jac[j];
                }
            });
        });
    } else {
        double* rowsOut = bOut + nv + br;
        withAugFlag(aug, [&](auto augC) {
            withAugFlag(rowsZero, [&](auto zeroC) {
                for (int32_t j = 0; j < nb; ++j) {
                    const double t = augC ? rSb[j] : rSb[j] / mtsb[j];
                    rowsOut[j] = (zeroC ? 0.0 : rCb[j]) + sb[j] * t;
                }
            });
        });
    }
    if (K.form == kFormIneqs) {
        condenseEliminatedRhs(ctx, bOut, K.elimRhs, K.elimDiag);
        std::copy(bOut, bOut + K.dim, bOutCondensed);
    }
}

// The expansion of expandKktSolution with the slack part q built in place
// of its own (q may be the slack part of the caller's primal output) and,
// when lambdaOut is given, the multipliers -y written as the rows move to
// their place. The copy of rhsSlacks into q and the bound rows' pass of
// expandFoldedRows are folded into the loops that read them. The rows move
// first, which frees the slack part of z: each slack entry goes to q and
// to z in the pass that computes it.
void expandInto(QX_context* ctx, double* q, const double* rhsSlacks, double* z, double* lambdaOut) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& K = b.lsys.kkt;
    const bool aug = b.lsys.kktHoldsAug != 0;
    const int32_t ns = b.form.nSlacks + b.cone.coneDim;
    const bool condensed = K.form != kFormFull && ns > 0;
    // Form bounds computes its bound rows in the slack loop below.
    if (!condensed || K.form != kFormBounds) expandFoldedRows(ctx, K, z);
    if (!condensed) return;
    const int32_t nv = b.form.nVars;
    const int32_t np = b.form.nPrimal;
    const double* s = b.it.x + nv;
    const double* mts = b.lsys.multTimesSlack;
    const BoundSlacks bd = boundSlacks(b, rhsSlacks);
    const int32_t br = bd.firstRow, nb = bd.count;
    // Rows that move from behind the variables to behind the slacks: form
    // bounds computes its bound rows straight at their final place, which
    // lies past every kept row.
    const int32_t moveRows = K.form == kFormBounds ? br : b.form.nRows;
    // Backwards: a row's target lies at or past its source, and past the
    // sources still to be read.
    if (lambdaOut != nullptr) {
        for (int32_t i = moveRows; i-- > 0;) {
            const double y = z[nv + i];
            z[np + i] = y;
            lambdaOut[i] = -y;
        }
    } else {
        for (int32_t i = moveRows; i-- > 0;) z[np + i] = z[nv + i];
    }
    // The rows at their place, the slack part of z free. With rhsSlacks
    // in that slack part (a condensed system within the variables' part)
    // each pass reads a slack's entry before it writes the same entry.
    const double* rows = z + np;
    double* zs = z + nv;
    const double* ineqRows = rows + b.form.nEq;
    // n slack entries (r + s y, divided by the products with the
    // multipliers for the KKT values) into both q and z.
    const auto slackEntries = [aug](int32_t n, const double* r, const double* sl, const double* y, const double* m,
                                    double* qOut, double* zOut) {
        withAugFlag(aug, [&](auto augC) {
            for (int32_t i = 0; i < n; ++i) {
                const double v = r[i] + sl[i] * y[i];
                const double w = augC ? v : v / m[i];
                qOut[i] = w;
                zOut[i] = w;
            }
        });
    };
    slackEntries(b.form.nIneq, rhsSlacks, s, ineqRows, mts, q, zs);
    // Cone entries: P(w) (r_z + y) of their rows (w = e for the augmented
    // values).
    if (b.cone.coneCount > 0) {
        const int32_t rowCone = b.form.nEq + b.form.nIneq;
        std::vector<double> t(static_cast<size_t>(b.cone.coneDim));
        for (int32_t j = 0; j < b.cone.coneDim; ++j)
            t[static_cast<size_t>(j)] = rhsSlacks[b.form.nIneq + j] + rows[rowCone + j];
        if (aug) std::copy(t.begin(), t.end(), q + b.form.nIneq);
        else SOConeMultiplyToP2Inv(ctx, t.data(), q + b.form.nIneq);
        std::copy(q + b.form.nIneq, q + b.form.nIneq + b.cone.coneDim, zs + b.form.nIneq);
    }
    const double *rSb = bd.rhs, *sb = bd.slack, *mtsb = bd.multTimesSlack;
    double* qb = q + bd.firstSlack;
    double* zb = zs + bd.firstSlack;
    if (K.form == kFormBounds) {
        // The loop reads variables only of z.
        const int32_t* var = b.form.boundVarIdx;
        const double* jac = b.it.jacVal + firstBoundVarEntry(b);
        const double* diag = K.elimDiag;
        const double* elim = K.elimRhs;
        double* yb = z + np + br;
        auto bounds = [&](auto augC, auto withLambda) {
            for (int32_t j = 0; j < nb; ++j) {
                const double y = diag[j] * (jac[j] * z[var[j]] - elim[j]);
                yb[j] = y;
                if (withLambda) lambdaOut[br + j] = -y;
                const double v = rSb[j] + sb[j] * y;
                const double w = augC ? v : v / mtsb[j];
                qb[j] = w;
                zb[j] = w;
            }
        };
        withAugFlag(aug, [&](auto augC) {
            if (lambdaOut != nullptr) bounds(augC, std::true_type{});
            else bounds(augC, std::false_type{});
        });
    } else {
        slackEntries(nb, rSb, sb, rows + br, mtsb, qb, zb);
    }
}

// b - K z into out, which holds zeros on entry, and its 2-norm.
double residualNorm2(QX_context* ctx, int32_t n, const double* bIn, const double* z, double* out) {
    const QxLinearSystem& K = ctx->bar.lsys.kkt;
    return symmetricResidualNorm2Cleared(K.be, n, K.values, z, bIn, out);
}

}  // namespace

void expandKktSolution(QX_context* ctx, double* scratch, const double* rhsSlacks, double* z) {
    expandInto(ctx, scratch, rhsSlacks, z, nullptr);
}

namespace {

// The solve of the condensed (or full) system in the rhs buffer, refined
// on it: z is rhs on return, rhsSlacks the slack part as passed (null when
// not condensed), solves the back-end solves and best the residual ratio
// of the iterate kept. rowsZero as for condenseInto (condensed forms only).
struct RefinedSolve {
    double* z;
    const double* rhsSlacks;
    int32_t solves;
    double best;
};

RefinedSolve solveRefined(QX_context* ctx, double* rhs, double* work1, double* work2, double* work3, int32_t maxRefine,
                          bool rowsZero) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    if (K.dim <= 0 || K.values == nullptr) formUnavailable(ctx, "a solve without a KKT matrix");
    const int32_t n = K.dim;
    // The expansion needs the slack part as passed; the solution overwrites
    // it in rhs, unless the condensed system lies within the variables'
    // part (form bounds with bound rows only): the solve then writes in
    // front of the slack part, and the expansion reads each of its entries
    // before it writes the same entry.
    const int32_t ns = b.form.nSlacks + b.cone.coneDim;
    const bool condensed = K.form != kFormFull && ns > 0;
    const double* rhsSlacks = nullptr;
    // The first solve runs in z itself (z lives in the rhs buffer and
    // starts as the condensed right-hand side, which work1 keeps for the
    // residuals); refinement passes solve for the residual in work3 and add.
    // The residual sums its rows in work3 from zeros, which the passes that
    // copy the right-hand side and add a correction leave there.
    double* z = rhs;
    double bNorm = 0.0;
    if (condensed) {
        const bool inPlace = K.form != kFormIneqs && b.cone.coneCount == 0;
        if (inPlace && n <= b.form.nVars) {
            rhsSlacks = rhs + b.form.nVars;
        } else {
            double* slacks = barGrowDoubles(ctx, &b.lsys.kktRhsSlacks, &b.lsys.kktRhsSlacksLength, ns);
            std::copy(rhs + b.form.nVars, rhs + b.form.nVars + ns, slacks);
            rhsSlacks = slacks;
        }
        if (inPlace) {
            condenseInto(ctx, rhs, rhsSlacks, z, rowsZero);
            bNorm = norm2Of(n, [&](int32_t i) {
                work3[i] = 0.0;
                return work1[i] = z[i];
            });
        } else {
            condenseInto(ctx, rhs, rhs + b.form.nVars, work1, rowsZero);
            bNorm = norm2Of(n, [&](int32_t i) {
                work3[i] = 0.0;
                return z[i] = work1[i];
            });
        }
    } else {
        bNorm = norm2Of(n, [&](int32_t i) {
            work3[i] = 0.0;
            return work1[i] = rhs[i];
        });
    }
    bNorm = std::max(1.0, bNorm);
    int32_t k = 0;
    int32_t r = maxRefine;
    double best = 0.0;
    // At most r + 1 solves for the largest r any pass can reach.
    for (;;) {
        kktBackendSolve(ctx, k == 0 ? z : work3);
        ++k;
        if (k > 1)
            for (int32_t i = 0; i < n; ++i) {
                z[i] += work3[i];
                work3[i] = 0.0;
            }
        r = refinePasses(ctx, r);
        if (r <= 0) break;
        const double ratio = residualNorm2(ctx, n, work1, z, work3) / bNorm;
        if (ratio <= kRefineTarget) {
            best = ratio;  // the iterate returned is this accurate one
            break;
        }
        if (!b.lsys.kktHoldsAug) ++K.regCount;
        if (k == 1 || ratio < best) {
            std::copy(z, z + n, work2);
            best = ratio;
            if (k > r) break;
        } else {
            std::copy(work2, work2 + n, z);
            break;
        }
    }
    return {z, rhsSlacks, k, best};
}

// out = base + v entry by entry (base + -v with negate), four entries a
// step (formEntries).
template <bool negate>
void addOnto(int32_t n, const double* base, const double* v, double* out) {
    formEntries(out, n, [base, v](int64_t i) { return base[i] + (negate ? -v[i] : v[i]); });
}

void markInaccurate(QX_context* ctx, const RefinedSolve& sol) {
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    if (sol.solves > 1 && sol.best > kInaccurate && (K.form == kFormBounds || K.form == kFormIneqs)) K.inaccurate = 1;
}

// The expansion of expandInto with the multipliers for a caller that adds
// the solution to a base: each entry leaves as base + its value, the
// multipliers as base + (-y), each by the one addition the caller's own
// pass would make. Nothing goes back to z, whose rows are read where the
// solve left them, behind the variables. Not for cones, whose entries
// take P(w) of a whole block before they are known. With limits the slack
// loops also take the trial's slack step limits (minima, so in any order)
// where the slacks' rows lie as barrierStepLengths reads them, and with its
// fraction also those with the final fraction and the slacks' fractions.
void expandOnto(QX_context* ctx, const double* rhsSlacks, double* z, const double* baseP, const double* baseR,
                double* trialP, double* trialR, TrialStepLimits* limits) {
    const QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& K = b.lsys.kkt;
    const bool aug = b.lsys.kktHoldsAug != 0;
    // Form bounds computes its bound rows in the slack loop below.
    if (K.form != kFormBounds) expandFoldedRows(ctx, K, z);
    const int32_t nv = b.form.nVars;
    const double* s = b.it.x + nv;
    const double* mts = b.lsys.multTimesSlack;
    const BoundSlacks bd = boundSlacks(b, rhsSlacks);
    const int32_t br = bd.firstRow, nb = bd.count;
    const double* rows = z + nv;
    addOnto<false>(nv, baseP, z, trialP);
    const int32_t keptRows = K.form == kFormBounds ? br : b.form.nRows;
    addOnto<true>(keptRows, baseR, rows, trialR);
    const int32_t nIneq = b.form.nIneq, nEq = b.form.nEq;
    const bool limitsHere = limits != nullptr && slackLimitsInPlace(b);
    const bool finalHere = limitsHere && limits->fraction != nullptr;
    // The smallest slack step serves both primal limits; the dual limits
    // with either fraction are taken row by row.
    double smallestStep = 0.0, alphaD = 1.0, finalD = 1.0;
    const double tau = limits != nullptr ? limits->tau : 1.0;
    const double finalTau = limits != nullptr ? limits->finalTau : 1.0;
    const double* lambda = limits != nullptr ? limits->lambda : nullptr;
    double* fraction = finalHere ? limits->fraction : nullptr;
    const double *rSb = bd.rhs, *sb = bd.slack, *mtsb = bd.multTimesSlack;
    const double* baseQb = baseP + nv + bd.firstSlack;
    double* qb = trialP + nv + bd.firstSlack;
    double* fractionb = finalHere ? fraction + bd.firstSlack : nullptr;
    const auto slackLoops = [&](auto augC, auto withLimits, auto withFinal) {
        // The limits of a slack's trial entry t, its row's trial row and the
        // row's multiplier l (and its final dual limit and fraction).
        const auto takeLimits = [&](double t, double row, double l, double& sMin, double& aD, double& fD,
                                    double* frac) {
            takeSlackStepLimits(t, row, l, tau, sMin, aD);
            if (withFinal) {
                lowerSlackDualLimit(row, l, finalTau, fD);
                *frac = slackStepFraction(t, finalTau);
            }
        };
        // n slack entries r + s y (over the products for the KKT values).
        const auto entries = [&](int32_t n, const double* r, const double* sl, const double* y, const double* m,
                                 const double* base, double* out, const double* rowTrial, const double* l,
                                 double* frac) {
            // The running limits in locals, out of reach of the stores.
            double sMin = smallestStep, aD = alphaD, fD = finalD;
            for (int32_t i = 0; i < n; ++i) {
                const double v = r[i] + sl[i] * y[i];
                const double w = augC ? v : v / m[i];
                const double t = base[i] + w;
                out[i] = t;
                if (withLimits) takeLimits(t, rowTrial[i], l[i], sMin, aD, fD, withFinal ? frac + i : nullptr);
            }
            smallestStep = sMin;
            alphaD = aD;
            finalD = fD;
        };
        entries(nIneq, rhsSlacks, s, rows + nEq, mts, baseP + nv, trialP + nv, trialR + nEq,
                withLimits ? lambda + nEq : nullptr, fraction);
        if (K.form == kFormBounds) {
            const int32_t* var = b.form.boundVarIdx;
            const double* jac = b.it.jacVal + firstBoundVarEntry(b);
            const double* diag = K.elimDiag;
            const double* elim = K.elimRhs;
            const double* baseRb = baseR + br;
            double* rb = trialR + br;
            const double* lb = withLimits ? lambda + br : nullptr;
            double sMin = smallestStep, aD = alphaD, fD = finalD;
            for (int32_t j = 0; j < nb; ++j) {
                const double y = diag[j] * (jac[j] * z[var[j]] - elim[j]);
                const double row = baseRb[j] + -y;
                rb[j] = row;
                const double v = rSb[j] + sb[j] * y;
                const double w = augC ? v : v / mtsb[j];
                const double t = baseQb[j] + w;
                qb[j] = t;
                if (withLimits) takeLimits(t, row, lb[j], sMin, aD, fD, withFinal ? fractionb + j : nullptr);
            }
            smallestStep = sMin;
            alphaD = aD;
            finalD = fD;
        } else {
            entries(nb, rSb, sb, rows + br, mtsb, baseQb, qb, trialR + br, withLimits ? lambda + br : nullptr,
                    fractionb);
        }
    };
    withAugFlag(aug, [&](auto augC) {
        if (finalHere) slackLoops(augC, std::true_type{}, std::true_type{});
        else if (limitsHere) slackLoops(augC, std::true_type{}, std::false_type{});
        else slackLoops(augC, std::false_type{}, std::false_type{});
    });
    if (limits != nullptr) {
        limits->taken = limitsHere;
        limits->alphaP = slackPrimalLimit(smallestStep, tau);
        limits->alphaD = alphaD;
        limits->finalAlphaP = slackPrimalLimit(smallestStep, finalTau);
        limits->finalAlphaD = finalD;
    }
}

}  // namespace

void barrierKKTsolveDirect(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* work1,
                           double* work2, double* work3, int32_t maxRefine, int32_t skipCompact) {
    QxBarrierFields& b = ctx->bar;
    QxLinearSystem& K = b.lsys.kkt;
    LinsysDebugTimer timer(ctx, QX_WALL_KKT_BACKSOLVE, &b.dbg.numKktBacksolve);
    const bool compact = ctx->inUse.hessopt == kHessLbfgs && skipCompact == 0;
    if (K.be.backendCode == kBackendDenseQR || ctx->inUse.linsolver == kBackendDenseQR) {
        // No refinement on the null-space path.
        kktNullSpaceSolve(ctx, rhs, rhs + b.form.nPrimal, xOut, lambdaOut);
        std::copy(xOut, xOut + b.form.nPrimal, rhs);
        for (int32_t i = 0; i < b.form.nRows; ++i) rhs[b.form.nPrimal + i] = -lambdaOut[i];
        if (compact) {
            applyLbfgsCompact(ctx, rhs);
            std::copy(rhs, rhs + b.form.nPrimal, xOut);
            for (int32_t i = 0; i < b.form.nRows; ++i) lambdaOut[i] = -rhs[b.form.nPrimal + i];
        }
        return;
    }
    if (compact && problemUnconstrained(ctx)) {
        // The KKT matrix is sigma I: no back-end solve at all.
        if (b.hess.lbfgsSigma != 1.0 && b.hess.lbfgsSigma != 0.0)
            for (int32_t i = 0; i < b.form.nPrimal; ++i) rhs[i] /= b.hess.lbfgsSigma;
        applyLbfgsCompact(ctx, rhs);
        std::copy(rhs, rhs + b.form.nPrimal, xOut);
        for (int32_t i = 0; i < b.form.nRows; ++i) lambdaOut[i] = -rhs[b.form.nPrimal + i];
        return;
    }
    const RefinedSolve sol = solveRefined(ctx, rhs, work1, work2, work3, maxRefine, false);
    double* z = sol.z;
    const bool condensed = K.form != kFormFull && b.form.nSlacks + b.cone.coneDim > 0;
    if (condensed && !compact) {
        // The slack part is built in xOut's own and the multipliers leave
        // as the rows move: no second pass over either.
        expandInto(ctx, xOut + b.form.nVars, sol.rhsSlacks, z, lambdaOut);
        std::copy(z, z + b.form.nVars, xOut);
    } else {
        if (K.form != kFormFull) expandKktSolution(ctx, xOut, sol.rhsSlacks, z);
        if (compact) applyLbfgsCompact(ctx, z);
        std::copy(z, z + b.form.nPrimal, xOut);
        for (int32_t i = 0; i < b.form.nRows; ++i) lambdaOut[i] = -z[b.form.nPrimal + i];
    }
    markInaccurate(ctx, sol);
}

bool barrierKKTsolveOnto(QX_context* ctx, const double* basePrimal, const double* baseRows, double* trialPrimal,
                         double* trialRows, double* rhs, double* work1, double* work2, double* work3,
                         bool rowsZero, TrialStepLimits* limits) {
    QxBarrierFields& b = ctx->bar;
    const QxLinearSystem& K = b.lsys.kkt;
    // The road of barrierKKTsolveDirect's condensed expansion without the
    // limited-memory correction and without cones; the rest is left to it.
    if (K.be.backendCode == kBackendDenseQR || ctx->inUse.linsolver == kBackendDenseQR) return false;
    if (ctx->inUse.hessopt == kHessLbfgs || b.cone.coneCount > 0 || b.cone.coneDim > 0) return false;
    if (K.form == kFormFull || b.form.nSlacks <= 0 || K.dim <= 0 || K.values == nullptr) return false;
    LinsysDebugTimer timer(ctx, QX_WALL_KKT_BACKSOLVE, &b.dbg.numKktBacksolve);
    const RefinedSolve sol = solveRefined(ctx, rhs, work1, work2, work3, 0, rowsZero);
    expandOnto(ctx, sol.rhsSlacks, sol.z, basePrimal, baseRows, trialPrimal, trialRows, limits);
    markInaccurate(ctx, sol);
    return true;
}

}  // namespace quarix
