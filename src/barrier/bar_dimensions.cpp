// The barrier form's counts: how the barrier classifies the solver-space
// variables and rows, which rows get elastic or relaxation variables, and
// the dimensions and Jacobian size that follow from them.
#include <algorithm>

#include "barrier/bar_form.h"
#include "context/context.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

constexpr double kEqualBoundTol = 4.440892098500626e-16;  // 2^-51

int32_t atLeastOne(int64_t n) { return n > 0 ? static_cast<int32_t>(n) : 1; }

int32_t rowFunctionType(int32_t cType) {
    if (cType == 1 || cType == -1) return 1;
    if (cType == 2) return 2;
    if (cType == 3) return 3;
    return 0;
}

double penaltyTol(double b) { return 1e-6 * std::max(1.0, b); }

}  // namespace

void classifyBarrierProblem(QX_context* ctx) {
    QxPresolveFields& pre = ctx->pre;
    QxBarrierFields& b = ctx->bar;
    const QxProblemData& p = ctx->prob;
    const int32_t n = pre.numVarsSolver, m = pre.numConsSolver;
    const double big = ctx->opt.bndrange;

    classifyVarBounds(ctx);
    b.varBndType = pre.solverVarBndType;  // a view: the presolve owns it
    b.nFixedVars = pre.numFixedKept;
    b.nVarBnds = pre.numBoundsKept;
    b.nFreeVars = pre.numFreeKept;

    allocIntArray(ctx, &b.conBndType, atLeastOne(m));
    allocIntArray(ctx, &b.conFnType, atLeastOne(m));
    b.nEqCons = b.nRangedCons = 0;
    b.allConsLinear = 1;
    for (int32_t i = 0; i < m; ++i) {
        const double lo = pre.cLoBndsSolver[i], up = pre.cUpBndsSolver[i];
        const bool hasLo = lo > -big, hasUp = up < big;
        int32_t t = hasLo ? (hasUp ? 3 : 1) : (hasUp ? 2 : 0);
        if (hasLo && hasUp && relCloseCount(lo, up, kEqualBoundTol) != 0) t = 4;
        b.conBndType[i] = t;
        b.conFnType[i] = rowFunctionType(pre.cTypesSolver != nullptr ? pre.cTypesSolver[i] : 0);
        if (t == 4) ++b.nEqCons;
        if (t == 3) ++b.nRangedCons;
        if (b.conFnType[i] != 1) b.allConsLinear = 0;
    }
    b.nIneqCons = m - b.nEqCons;

    // Which solver variables keep their bounds: the user's per-variable
    // choice, else the option in use.
    allocIntArray(ctx, &b.varHonorBnds, atLeastOne(n));
    std::fill(b.varHonorBnds, b.varHonorBnds + std::max(n, 1), ctx->inUse.honorbnds == 1 ? 1 : 0);
    if (p.honorBnds != nullptr && pre.varMap != nullptr) {
        for (int32_t j = 0; j < p.numVars; ++j) {
            const int32_t i = pre.varMap[j];
            if (i >= 0 && i < n) b.varHonorBnds[i] = p.honorBnds[j] == 1 ? 1 : 0;
        }
    }
}

void selectPenalisedCons(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t m = pre.numConsSolver;
    const int32_t rule = ctx->inUse.bar_penaltycons;
    const int32_t alg = ctx->inUse.algorithm;
    b.nPenalised = b.nPenalisedEq = b.nPenalisedIneq = 0;
    allocIntArray(ctx, &b.penalisedList, atLeastOne(m));
    const bool any = (rule == 2 || rule == 3 || rule == 4) && (alg == 1 || alg == 2);
    for (int32_t i = 0; any && i < m; ++i) {
        const double c0 = pre.solverC[i], lo = pre.cLoBndsSolver[i], up = pre.cUpBndsSolver[i];
        bool take = false, eq = false;
        switch (b.conBndType[i]) {
            case 1:
            case 3: take = rule == 2 || (rule == 4 && lo > c0 + penaltyTol(lo)); break;
            case 2:
            case 6: take = rule == 2 || (rule == 4 && c0 > up + penaltyTol(up)); break;
            case 4:
                eq = true;
                take = rule == 2 || rule == 3 || (rule == 4 && std::abs(c0 - lo) > penaltyTol(lo));
                break;
            default: break;  // free and cone rows are never penalised
        }
        if (!take) continue;
        b.penalisedList[b.nPenalised++] = i;
        if (eq) ++b.nPenalisedEq;
        else ++b.nPenalisedIneq;
    }
    b.nElastic = b.nPenalisedIneq + 2 * b.nPenalisedEq;
    b.hasElastic = b.nElastic > 0 ? 1 : 0;
}

void countRelaxedEqualities(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    // The first run of a solve takes the option; later runs keep what the
    // switch to the feasibility problem and back left.
    if (b.restartNoCones == 0) b.relaxconsInUse = ctx->opt.bar_relaxcons;
    const int32_t relax = b.relaxconsInUse;
    const int32_t alg = ctx->inUse.algorithm;
    const bool on = (relax == 1 || relax == 3) && (alg == 1 || alg == 2);
    b.nRelaxEq = on ? b.nEqCons : 0;
    b.relaxEqOn = on ? 1 : 0;
}

void computeBarrierDimensions(QX_context* ctx) {
    QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = pre.numVarsSolver;
    b.n = n;
    b.nVars = n + b.nElastic + b.nRelaxEq + b.nNormAux;
    b.nEq = b.nEqCons;
    b.nIneq = b.nIneqCons - b.coneCount;
    b.nFixed = b.nFixedVars;
    b.nBounds = b.nVarBnds + b.nElastic + b.nNormQuad + 2 * b.nRelaxEq;
    b.nCons = b.nEq + b.nIneq + b.coneDim + b.nNormAux;
    b.nSlacks = b.nIneq + b.nBounds;
    b.nPrimal = b.nVars + b.nSlacks + b.coneDim;
    b.nRows = b.nCons + b.nFixed + b.nBounds;
    b.nSwitchRows = b.nVarBnds + b.nFixedVars + b.nEqCons + b.coneDim + b.nIneqCons;
    if (b.nNormQuad > 0) b.nSwitchRows += b.nNormAux + b.nNormQuad;
    b.firstRelaxVar = n + b.nElastic;
    b.firstElasticBound = b.nIneq + b.nVarBnds + b.nNormQuad;
    b.restartLength =
        7 * b.nEqCons + b.nVarBnds + n + b.nNormQuad + b.nNormAux + 3 * (b.nIneqCons + b.nRangedCons);
    b.denseQrRank = 0;

    // Problem Jacobian entries by the kind of their row. Entries of free
    // rows go with the inequality entries: the inequality block of the
    // barrier Jacobian holds them, so its size must count them.
    b.nnzEq = b.nnzIneq = b.nnzEqLinear = b.nnzIneqLinear = 0;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t i = pre.solverJacCons[e];
        const int32_t t = b.conBndType[i];
        const bool linear = b.conFnType[i] == 1;
        if (t == 4) {
            ++b.nnzEq;
            if (linear) ++b.nnzEqLinear;
        } else if (t >= 0 && t <= 3) {
            ++b.nnzIneq;
            if (linear) ++b.nnzIneqLinear;
        }
    }
    b.nnzJac = b.nnzEq + b.nnzIneq + b.nFixed + b.nBounds + b.nSlacks + b.nPenalisedIneq + b.nRelaxEq + b.coneDim +
               b.coneNnz + b.normMapNnz + 2 * (static_cast<int64_t>(b.nPenalisedEq) + b.nNormAux);
}

}  // namespace quarix
