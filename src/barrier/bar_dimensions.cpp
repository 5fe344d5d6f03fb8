// The barrier form's counts: how the barrier classifies the solver-space
// variables and rows, which rows get elastic or relaxation variables, and
// the dimensions and Jacobian size that follow from them.
#include <algorithm>

#include "barrier/bar_alloc.h"
#include "barrier/bar_form.h"
#include "context/context.h"
#include "params/option_values.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

constexpr double kEqualBoundTol = 4.440892098500626e-16;  // 2^-51

// Array sizes are never zero, so an empty problem still gets one slot. The narrowing cast requires
// counts that fit in 32 bits.
int32_t atLeastOne(int64_t n) { return n > 0 ? static_cast<int32_t>(n) : 1; }

// Types 1 and -1 both become 1, the code the counts below treat as linear. Unlisted types become
// 0, so an unknown row counts as not linear.
int32_t rowFunctionType(int32_t cType) {
    if (cType == 1 || cType == -1) return 1;
    if (cType == 2) return 2;
    if (cType == 3) return 3;
    return 0;
}

// The tolerance is absolute up to a bound of 1 and grows with it beyond: a bound of 500 gives
// 5e-4, a bound of 0 gives 1e-6.
double penaltyTol(double b) { return 1e-6 * std::max(1.0, b); }

}  // namespace

// Must run before the other functions here, which read its row types and counts.
void classifyBarrierProblem(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxBarrierFields& b = ctx->bar;
    const QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    const double big = ctx->opt.bndrange;

    classifyVarBounds(ctx);
    b.form.varBndType = pre.solverVarBndType;  // a view: the presolve owns it
    b.form.nFixed = pre.numFixedKept;
    b.form.nVarBnds = pre.numBoundsKept;

    // Both written for every row below: no zero fill.
    barIntsUnfilled(ctx, &b.form.conBndType, m);
    barIntsUnfilled(ctx, &b.form.conFnType, m);
    b.form.nEq = b.form.nRangedCons = 0;
    b.form.allConsLinear = 1;
    for (int32_t i = 0; i < m; ++i) {
        const double lo = pre.cLoBndsSolver[i], up = pre.cUpBndsSolver[i];
        // The comparisons are strict, so a bound exactly at bndrange already counts as infinite.
        const bool hasLo = lo > -big, hasUp = up < big;
        // Row codes: 0 free, 1 lower bound only, 2 upper bound only, 3 both, 4 equality. With
        // bndrange 1e20, the bounds 2 and 1e20 give code 1.
        int32_t t = hasLo ? (hasUp ? 3 : 1) : (hasUp ? 2 : 0);
        if (hasLo && hasUp && relCloseCount(lo, up, kEqualBoundTol) != 0) t = 4;
        b.form.conBndType[i] = t;
        b.form.conFnType[i] = rowFunctionType(pre.cTypesSolver != nullptr ? pre.cTypesSolver[i] : 0);
        if (t == 4) ++b.form.nEq;
        if (t == 3) ++b.form.nRangedCons;
        // One row of another type clears the flag for the whole problem, including each row when
        // no type array is given.
        if (b.form.conFnType[i] != 1) b.form.allConsLinear = 0;
    }
    // Everything that is not an equality lands here, so free and ranged rows are included.
    b.form.nIneqCons = m - b.form.nEq;

    // Which solver variables keep their bounds: the user's per-variable
    // choice, else the option in use.
    barIntsUnfilled(ctx, &b.form.varHonorBnds, n);
    // Entry 0 is written even when n is 0, so the array must hold at least one slot.
    std::fill(b.form.varHonorBnds, b.form.varHonorBnds + std::max(n, 1), ctx->inUse.honorbnds == kHonorbndsAlways ? 1 : 0);
    if (p.honorBnds != nullptr && pre.varMap != nullptr) {
        for (int32_t j = 0; j < p.numVars; ++j) {
            const int32_t i = pre.varMap[j];
            // A map entry outside 0..n-1 has no solver variable to mark. The user's choice
            // replaces the default in both directions.
            if (i >= 0 && i < n) b.form.varHonorBnds[i] = p.honorBnds[j] == kHonorbndsAlways ? 1 : 0;
        }
    }
}

// Needs the row types and the constraint values at the start point. The list and counts are
// rebuilt from zero at each call.
void selectPenalisedCons(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t m = pre.numConsSolver;
    const int32_t rule = ctx->inUse.bar_penaltycons;
    const int32_t alg = ctx->inUse.algorithm;
    b.form.nPenalised = b.form.nPenalisedEq = b.form.nPenalisedIneq = 0;
    allocIntArray(ctx, &b.form.penalisedList, atLeastOne(m));
    // With another rule or algorithm the loop is skipped, leaving zero elastic variables and
    // hasElastic off.
    const bool any = (rule == kPenaltyconsAll || rule == kPenaltyconsEqualities || rule == kPenaltyconsViolatedAtStart) &&
                     (alg == kAlgDirect || alg == kAlgCg);
    for (int32_t i = 0; any && i < m; ++i) {
        const double c0 = pre.solverC[i], lo = pre.cLoBndsSolver[i], up = pre.cUpBndsSolver[i];
        bool take = false, eq = false;
        switch (b.form.conBndType[i]) {
            case 1:
            case 3: take = rule == kPenaltyconsAll || (rule == kPenaltyconsViolatedAtStart && lo > c0 + penaltyTol(lo)); break;
            case 2:
            case 6: take = rule == kPenaltyconsAll || (rule == kPenaltyconsViolatedAtStart && c0 > up + penaltyTol(up)); break;
            case 4:
                eq = true;
                // The lower bound stands for both, since they agree within kEqualBoundTol. For a
                // right-hand side of 500, a value of 500.001 is taken and 500.0004 is not.
                take = rule == kPenaltyconsAll || rule == kPenaltyconsEqualities ||
                       (rule == kPenaltyconsViolatedAtStart && std::abs(c0 - lo) > penaltyTol(lo));
                break;
            default: break;  // free and cone rows are never penalised
        }
        if (!take) continue;
        b.form.penalisedList[b.form.nPenalised++] = i;
        if (eq) ++b.form.nPenalisedEq;
        else ++b.form.nPenalisedIneq;
    }
    // An inequality needs one elastic variable, an equality two, as it can be missed on either
    // side: 3 inequalities and 2 equalities give 7.
    b.form.nElastic = b.form.nPenalisedIneq + 2 * b.form.nPenalisedEq;
    b.modes.hasElastic = b.form.nElastic > 0 ? 1 : 0;
}

void countRelaxedEqualities(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // The first run of a solve takes the option; later runs keep what the
    // switch to the feasibility problem and back left.
    if (b.cone.restartNoCones == 0) b.modes.relaxconsInUse = ctx->opt.bar_relaxcons;
    const int32_t relax = b.modes.relaxconsInUse;
    const int32_t alg = ctx->inUse.algorithm;
    const bool on = (relax == 1 || relax == 3) && (alg == kAlgDirect || alg == kAlgCg);
    // Relaxation covers all equalities or none.
    b.form.nRelaxEq = on ? b.form.nEq : 0;
    b.modes.relaxEqOn = on ? 1 : 0;
}

// Runs after the classification, the elastic selection and the relaxation count, and needs the
// cone counts set. The order inside matters too: slacks build on the bounds, primal size and rows
// on the earlier sums.
void computeBarrierDimensions(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;
    b.form.nVars = n + b.form.nElastic + b.form.nRelaxEq + b.cone.nNormAux;
    b.form.nIneq = b.form.nIneqCons - b.cone.coneCount;
    // Each elastic variable adds one bound and each relaxation variable two.
    b.form.nBounds = b.form.nVarBnds + b.form.nElastic + b.cone.nNormQuad + 2 * b.form.nRelaxEq;
    b.form.nCons = b.form.nEq + b.form.nIneq + b.cone.coneDim + b.cone.nNormAux;
    b.form.nSlacks = b.form.nIneq + b.form.nBounds;
    b.form.nPrimal = b.form.nVars + b.form.nSlacks + b.cone.coneDim;
    // Bounds and fixed variables are rows of their own. Two variables, one equality, one
    // inequality and one variable bound, without cones or elastics, give 2 slacks, 4 primal
    // entries and 3 rows.
    b.form.nRows = b.form.nCons + b.form.nFixed + b.form.nBounds;
    b.modes.nSwitchRows = b.form.nVarBnds + b.form.nFixed + b.form.nEq + b.cone.coneDim + b.form.nIneqCons;
    if (b.cone.nNormQuad > 0) b.modes.nSwitchRows += b.cone.nNormAux + b.cone.nNormQuad;
    // Relaxation variables follow the solver's own and the elastic ones.
    b.form.firstRelaxVar = n + b.form.nElastic;
    b.form.firstElasticBound = b.form.nIneq + b.form.nVarBnds + b.cone.nNormQuad;
    b.modes.restartLength =
        7 * b.form.nEq + b.form.nVarBnds + n + b.cone.nNormQuad + b.cone.nNormAux + 3 * (b.form.nIneqCons + b.form.nRangedCons);
    // Drops the rank of an earlier run; factorDenseJacobian sets it again when the dense QR back
    // end is used.
    b.lsys.denseQrRank = 0;

    // Problem Jacobian entries by the kind of their row. Entries of free
    // rows go with the inequality entries: the inequality block of the
    // barrier Jacobian holds them, so its size must count them.
    b.form.nnzEq = b.form.nnzIneq = b.form.nnzEqLinear = b.form.nnzIneqLinear = 0;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t i = pre.solverJacCons[e];
        const int32_t t = b.form.conBndType[i];
        const bool linear = b.form.conFnType[i] == 1;
        if (t == 4) {
            ++b.form.nnzEq;
            if (linear) ++b.form.nnzEqLinear;
        } else if (t >= 0 && t <= 3) {
            ++b.form.nnzIneq;
            if (linear) ++b.form.nnzIneqLinear;
        }
    }
    // Must match the entries the Jacobian really holds, because predictorRhs finds the slack and
    // bound entries by counting back from its end. In the example above, with two entries in each
    // problem row, the sum is 2 + 2 + 1 bound + 2 slacks = 7.
    b.form.nnzJac = b.form.nnzEq + b.form.nnzIneq + b.form.nFixed + b.form.nBounds + b.form.nSlacks + b.form.nPenalisedIneq + b.form.nRelaxEq + b.cone.coneDim +
               b.cone.coneNnz + b.cone.normMapNnz + 2 * (static_cast<int64_t>(b.form.nPenalisedEq) + b.cone.nNormAux);
}

}  // namespace quarix
