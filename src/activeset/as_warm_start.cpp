// Initial LP bases from a guessed working set: the crossover from a barrier
// solution (its marks, completed along the Lagrangian gradient) and a
// problem that is an LP (the rows and bounds within 1e-4 of active).
#include <algorithm>
#include <cfloat>
#include <numeric>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "activeset/as_penalty_lp.h"
#include "context/context.h"

namespace quarix {

namespace {

constexpr double kWarmActiveTol = 1e-4;
constexpr double kBoxSlack = 1e-8;

// Basis of the step columns, rows and elastics from the marks; returns the
// number of nonbasic entries.
int32_t basisFromMarks(QxAsWorkState& w) {
    int32_t nonbasic = 0;
    for (int32_t j = 0; j < w.n; ++j) {
        const int32_t s = w.boundFlag[j];
        w.lpBasis[j] = s < 0 ? kLpAtLower : s > 0 ? kLpAtUpper : kLpBasic;
        nonbasic += s != 0;
    }
    int32_t* rowBasis = w.lpBasis + w.lpCols;
    for (int32_t i = 0; i < w.nRows; ++i) {
        const int32_t col = w.lpRowElastic[i];
        if (col >= 0) {
            w.lpBasis[col] = kLpAtLower;
            ++nonbasic;
            if (i < w.nEq) {
                w.lpBasis[col + w.lpPairs] = kLpAtLower;
                ++nonbasic;
            }
        }
        if (i < w.nEq || w.workingRow[i] != 0) {
            rowBasis[i] = kLpAtLower;
            ++nonbasic;
        } else {
            rowBasis[i] = kLpBasic;
        }
    }
    return nonbasic;
}

// The remaining nonbasic columns: the variables free of active bounds, in
// the order in which the Lagrangian gradient drives them to the box.
void completeAlongGradient(QX_context* ctx, int32_t nonbasic) {
    QxAsWorkState& w = ctx->as.work;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = w.n;
    std::vector<double> gL(w.g, w.g + n);
    for (int64_t e = 0; e < w.nnzJ; ++e) gL[w.jVars[e] - 1] += w.jValues[e] * w.mu[w.jRows[e] - 1];
    for (int32_t j = 0; j < n; ++j) gL[j] += w.mu[w.nRows + j];
    std::vector<double> brk(n, DBL_MAX);
    for (int32_t j = 0; j < n; ++j) {
        if (w.boundFlag[j] != 0) continue;
        if (gL[j] < 0.0) brk[j] = -w.lpColUp[j] / gL[j];
        else if (gL[j] > 0.0) brk[j] = -w.lpColLo[j] / gL[j];
    }
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return brk[a] < brk[b]; });
    int32_t placed = 0;
    for (int32_t k = 0; k < n && placed < w.lpCols - nonbasic; ++k) {
        const int32_t j = order[k];
        if (w.boundFlag[j] != 0) continue;
        const double x = w.x[j];
        if (gL[j] < 0.0 && kBoxSlack + pre.xUpBndsSolver[j] - x > w.deltaLP) {
            w.lpBasis[j] = kLpAtUpper;
            ++placed;
        } else if (gL[j] > 0.0 && -w.deltaLP > kBoxSlack + pre.xLoBndsSolver[j] - x) {
            w.lpBasis[j] = kLpAtLower;
            ++placed;
        }
    }
}

}  // namespace

namespace {

// The marks of the crossover start (its items are the work state's rows
// in the same order) as working set and bound sides.
void takeCrossoverMarks(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const QxActiveSetFields& a = ctx->as;
    if (a.asItemMarks == nullptr || a.asVarMarks == nullptr || a.asNumVars != w.n || a.asNumItems > w.nRows) return;
    for (int32_t i = 0; i < w.nRows; ++i) w.workingRow[i] = i < a.asNumItems ? a.asItemMarks[i] : 0;
    const int32_t* type = ctx->pre.solverVarBndType;
    for (int32_t j = 0; j < w.n; ++j) {
        const int32_t mark = a.asVarMarks[j];
        w.boundFlag[j] = type != nullptr && type[j] == 4 && mark != 0 ? 2 * mark : mark;
    }
}

}  // namespace

int slqpWarmStartCrossover(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    takeCrossoverMarks(ctx);
    const int32_t nonbasic = basisFromMarks(w);
    if (nonbasic < w.lpCols && !w.linearProgram) completeAlongGradient(ctx, nonbasic);
    return 0;
}

int32_t slqpWarmStartLP(QX_context* ctx) {
    QxAsWorkState& w = ctx->as.work;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = w.n;
    int32_t nE = 0, nG = 0, bounds = 0;
    auto room = [&] { return nE + nG + bounds < n; };
    std::fill(w.workingRow, w.workingRow + w.nRows, 0);
    for (int32_t i = 0; i < w.nEq && room(); ++i) w.workingRow[i] = ++nE;
    for (int32_t c = 0; c < w.m && room(); ++c) {
        const int32_t t = w.conType[c], row = w.firstRow[c] - 1;
        if (t == kAsConEquality || row < 0) continue;
        if (t == kAsConRange) {
            // The nearer side, the lower one on a tie.
            const int32_t near = w.r[row] <= w.r[row + 1] ? row : row + 1;
            if (w.r[near] <= kWarmActiveTol) w.workingRow[near] = nE + ++nG;
        } else if (w.r[row] <= kWarmActiveTol) {
            w.workingRow[row] = nE + ++nG;
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        w.boundFlag[j] = 0;
        if (!room()) continue;
        const double x = w.x[j], toLo = x - pre.xLoBndsSolver[j], toUp = pre.xUpBndsSolver[j] - x;
        switch (pre.solverVarBndType[j]) {
            case 1: w.boundFlag[j] = toLo <= kWarmActiveTol ? -1 : 0; break;
            case 2: w.boundFlag[j] = toUp <= kWarmActiveTol ? 1 : 0; break;
            case 3:
                if (std::min(toLo, toUp) <= kWarmActiveTol) w.boundFlag[j] = toLo <= toUp ? -1 : 1;
                break;
            case 4: w.boundFlag[j] = -1; break;
            default: break;
        }
        bounds += w.boundFlag[j] != 0;
    }
    w.wsEq = nE;
    w.wsIneq = nG;
    w.wsBounds = bounds;
    return basisFromMarks(w);
}

}  // namespace quarix
