// The singleton-constraint rule: a linear row with at most one variable left
// becomes bounds on that variable (or a feasibility test when empty).
#include <algorithm>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"
#include "presolve/solver_space_rows.h"

namespace quarix {

namespace {

// Turns linear rows with at most one remaining variable into bounds on that variable and reverses
// this after the solve. presolveSingletonRows counts the remaining entries per row, tests rows
// without a variable for feasibility, and otherwise intersects the bounds the row implies with
// those in presolveXLoBnds and presolveXUpBnds, fixing the variable if they meet. Each handled row
// leaves a record on the postsolve stack. postsolveSingletonRow later reads that record to decide
// whether the multiplier of the variable's bound belongs to the row.
constexpr double kTiny = 4.440892098500626e-16;  // 2^-51

}  // namespace

int reportInfeasibleRow(QX_context* ctx, QxPresolveRecord* rec, int32_t i, double a, double lo, double up, double tol) {
    const QxProblemData& p = ctx->prob;
    logPrintf(ctx, "ERROR: Infeasible constraint deduced from presolve.\n");
    if (p.cNames != nullptr && p.cNames[i] != nullptr)
        logPrintf(ctx, "       Deduced constraint value: %s = %24.14e\n", p.cNames[i], a);
    else
        logPrintf(ctx, "       Deduced constraint value: c[%d] = %24.14e\n", i, a);
    // Whatever is not below lo - tol is reported against the upper bound, so the caller must have
    // found a violation first. The stored violation leaves the tolerance out: a = 3 against lo = 5
    // stores 2.
    if (a < lo - tol) {
        logPrintf(ctx, "       violates the constraint lower bound = %24.14e\n", lo);
        rec->errorViolation = lo - a;
    } else {
        logPrintf(ctx, "       violates the constraint upper bound = %24.14e\n", up);
        rec->errorViolation = a - up;
    }
    // Component 3 goes with a row index; the bound errors store 1 with a variable index.
    rec->errorComponent = 3;
    rec->errorIndex = i;
    rec->errorCode = -204;
    return -204;
}

void countRowEntries(QX_context* ctx, int32_t* rowCount) {
    const QxProblemData& p = ctx->prob;
    if (p.numCons == 0) return;
    std::fill(rowCount, rowCount + p.numCons, 0);
    // The arrays and the test for exact zeros of linear rows are read once,
    // outside the pass over the entries.
    const int32_t* const cons = p.jacIndexCons;
    const int32_t* const vars = p.jacIndexVars;
    const int32_t* const removed = ctx->pre.varRemoved;
    const int32_t* const types = p.cTypes;
    const double* const values = p.jacValues;
    const bool zeroTest = types != nullptr && values != nullptr;
    const int64_t nnz = p.jacNnz;
    for (int64_t e = 0; e < nnz; ++e) {
        const int32_t k = cons[e];
        if (removed[vars[e]]) continue;
        // An exact zero is ignored only in linear rows, where the coefficient is constant. In
        // other rows a zero may be just the value at the current point.
        if (zeroTest && types[k] == 1 && values[e] == 0.0) continue;
        ++rowCount[k];
    }
}

int presolveSingletonRows(QX_context* ctx, QxPresolveRecord* rec, int32_t* rowCount, const int32_t* marks) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (p.numCons == 0) return 0;
    const double tol = ctx->opt.presolve_tol, big = ctx->opt.bndrange;
    const int initpt = ctx->opt.presolve_initpt <= kPresolveInitptAuto ? kPresolveInitptAnyShift : ctx->opt.presolve_initpt;
    // The counts are taken once per call. A variable fixed in the loop below does not lower the
    // counts of later rows, so a row of two variables waits for another call.
    countRowEntries(ctx, rowCount);
    const RowIndex rows(ctx);
    int examined = 0;
    for (int32_t i = 0; i < p.numCons; ++i) {
        if (p.cTypes == nullptr || p.cTypes[i] != 1 || pre.conRemoved[i] || rowCount[i] > 1) continue;
        const int64_t b = rows.starts[i], end = rows.starts[i + 1];
        bool eligible = true;
        int32_t shiftable = 1;
        for (int64_t q = b; q < end; ++q) {
            const int32_t v = p.jacIndexVars[rows.pos[q]];
            // One marked variable is enough to keep the whole row, even if that variable has
            // already been removed.
            if (marks != nullptr && marks[v]) eligible = false;
            const bool given = p.xInitGiven != nullptr && p.xInitGiven[v];
            // A user's start value may bar the row from moving its variable. With shiftable at 0
            // the variable is fixed below only if x already equals the bound.
            if (given && (initpt == 0 || (initpt == 1 && pre.varConClass[v] != -1 && pre.varConClass[v] != 1)))
                shiftable = 0;
        }
        if (!eligible) continue;
        ++examined;
        const double constant = ctx->api.cConstants != nullptr ? ctx->api.cConstants[i] : 0.0;
        const double cLo = p.cLoBnds[i], cUp = p.cUpBnds[i];
        // Used only when no variable with a nonzero coefficient remains; the others are fixed, so
        // their lower bound stands for their value.
        auto activity = [&]() {
            double a = constant;
            for (int64_t q = b; q < end; ++q) {
                const int64_t e = rows.pos[q];
                a += p.jacValues[e] * pre.presolveXLoBnds[p.jacIndexVars[e]];
            }
            return a;
        };
        if (rowCount[i] == 0) {
            const double a = activity();
            if (a < cLo - tol || a > cUp + tol) return reportInfeasibleRow(ctx, rec, i, a, cLo, cUp, tol);
        }
        rowCount[i] = 0;
        int64_t hit = -1;
        for (int64_t q = b; q < end && hit < 0; ++q) {
            const int64_t e = rows.pos[q];
            if (!pre.varRemoved[p.jacIndexVars[e]] && p.jacValues[e] != 0.0) hit = e;
        }
        QxSingletonRowRecord* r = &rec->singletonRowRecs[rec->numSingletonRows];
        // Also reached with a count of 1, when an earlier row of this loop fixed the row's
        // variable. That is why feasibility is tested again here.
        if (hit < 0) {
            if (end == b) continue;  // a row without entries is left alone
            const double a = activity();
            if (a < cLo - tol || a > cUp + tol) return reportInfeasibleRow(ctx, rec, i, a, cLo, cUp, tol);
            pre.conRemoved[i] = 1;
            pre.conStatus[i] = 1;
            *r = QxSingletonRowRecord{i, -1, 0.0, 0, 0, 0.0, 0.0, shiftable};
            // The counter advances only on a successful push, so the records below it are those on
            // the stack and the next row overwrites one that failed.
            if (postsolvePush(rec->postsolveStack, PS_SINGLETON_ROW, rec->numSingletonRows, r) == 0)
                ++rec->numSingletonRows;
            continue;
        }
        const int32_t h = p.jacIndexVars[hit];
        const double a = p.jacValues[hit];
        const double lo = pre.presolveXLoBnds[h], up = pre.presolveXUpBnds[h];
        // The fixed variables' contributions at their extremes.
        double minRest = constant, maxRest = constant;
        // A negative coefficient swaps the ends: -2 on a variable in [1, 3] adds -6 to the minimum
        // and -2 to the maximum.
        for (int64_t q = b; q < end; ++q) {
            const int64_t e = rows.pos[q];
            if (e == hit) continue;
            const int32_t v = p.jacIndexVars[e];
            const double c = p.jacValues[e];
            minRest += c < 0 ? c * pre.presolveXUpBnds[v] : c * pre.presolveXLoBnds[v];
            maxRest += c < 0 ? c * pre.presolveXLoBnds[v] : c * pre.presolveXUpBnds[v];
        }
        double newLo = lo, newUp = up;
        // Each side is paired with the extreme of the rest that gives the weaker bound. For 5 <=
        // 2h + 1 <= 9 the result is [2, 4]; with -2h the division turns the sides round and gives
        // [-4, -2]. An infinite side keeps the old bound.
        if (a > 0) {
            if (cLo > -big) newLo = (cLo - maxRest) / a;
            if (cUp < big) newUp = (cUp - minRest) / a;
        } else {
            if (cUp < big) newLo = (cUp - minRest) / a;
            if (cLo > -big) newUp = (cLo - maxRest) / a;
        }
        // An integer variable takes the integer bounds inside the derived ones.
        const int32_t* mipTypes = ctx->mip.mipVarTypes;
        if (mipTypes != nullptr && (mipTypes[h] == 1 || mipTypes[h] == 2)) {
            // The tolerance absorbs rounding: with 1e-6, a derived lower bound of 2.0000001
            // becomes 2 and not 3.
            newLo = std::ceil(newLo - tol);
            newUp = std::floor(newUp + tol);
        }
        // The flags are set only if the row's bound is strictly tighter. Postsolve gives the row a
        // multiplier only through a flagged side.
        const int32_t lowerT = newLo > lo, upperT = newUp < up;
        const double dLo = std::max(lo, newLo), dUp = std::min(up, newUp);
        if (dLo - tol > dUp) {
            logPrintf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
            if (p.xNames != nullptr && p.xNames[h] != nullptr) logPrintf(ctx, "       Variable: %s\n", p.xNames[h]);
            else logPrintf(ctx, "       Variable: x[%d]\n", h);
            logPrintf(ctx, "       deduced upper bound = %24.14e is less than\n", dUp);
            logPrintf(ctx, "       deduced lower bound = %24.14e\n", dLo);
            rec->errorComponent = 1;
            rec->errorIndex = h;
            rec->errorCode = -205;
            rec->errorViolation = dLo - dUp;
            return -205;
        }
        pre.conRemoved[i] = 1;
        pre.conStatus[i] = 1;
        if (lowerT) pre.presolveXLoBnds[h] = newLo;
        if (upperT) pre.presolveXUpBnds[h] = newUp;
        // Bounds that cross by no more than tol are merged into one value inside the user's
        // bounds: a lower 2.0000001 over an upper 2 becomes 2 for both.
        if (pre.presolveXLoBnds[h] > pre.presolveXUpBnds[h]) {
            const double v = std::min(std::max(pre.presolveXUpBnds[h], p.xLoBnds[h]), p.xUpBnds[h]);
            pre.presolveXLoBnds[h] = pre.presolveXUpBnds[h] = v;
        }
        const double ftol = std::fmin(1e-06, std::fmax(kTiny, tol));
        // The count test keeps at least one variable for the solver.
        if (relCloseCountAbs(pre.presolveXLoBnds[h], pre.presolveXUpBnds[h], ftol) &&
            (shiftable || relCloseCount(p.x[h], pre.presolveXLoBnds[h], kTiny)) && pre.numVarsSolver > 1) {
            pre.varRemoved[h] = 1;
            pre.varStatus[h] = 2;
            --pre.numVarsSolver;
        }
        // A variable held away from zero forces its complementarity partner to 0.
        if (ctx->eval.numCompCons > 0 && ctx->eval.compPartner != nullptr && ctx->eval.compPartner[h] >= 0 &&
            pre.tightXLoBnds != nullptr && pre.tightXUpBnds != nullptr) {
            const double feas = std::fmax(1e-06, std::fmin(ctx->feasScale * ctx->opt.feastol, ctx->opt.feastolabs));
            const int32_t q = ctx->eval.compPartner[h];
            // The lower bound must exceed the feasibility tolerance, itself at least 1e-6, before
            // it counts as positive; a smaller one leaves the partner's bounds alone.
            if (pre.presolveXLoBnds[h] > feas)
                pre.tightXLoBnds[q] = pre.tightXUpBnds[q] = pre.presolveXLoBnds[q] = pre.presolveXUpBnds[q] = 0.0;
        }
        *r = QxSingletonRowRecord{i, h, a, lowerT, upperT, newLo, newUp, shiftable};
        if (postsolvePush(rec->postsolveStack, PS_SINGLETON_ROW, rec->numSingletonRows, r) == 0)
            ++rec->numSingletonRows;
    }
    return examined;
}

void postsolveSingletonRow(QX_context* ctx, void* data, double* g, double* lambda) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const auto* r = static_cast<const QxSingletonRowRecord*>(data);
    // Records of rows without a variable carry -1 and have nothing to hand back.
    if (r->var < 0) return;
    const int32_t h = r->var, m = p.numCons;
    // The first record that meets a fixed variable releases it: its bound multiplier takes up the
    // whole remaining gradient, which then becomes zero.
    if (pre.varRemoved[h] == 1 && pre.varStatus[h] == 2) {
        pre.varRemoved[h] = 0;
        lambda[m + h] = -g[h];
        g[h] = 0.0;
    }
    const double big = ctx->opt.bndrange;
    const bool hasLo = r->newLo > -big && r->newLo < big, hasUp = r->newUp > -big && r->newUp < big;
    bool fixed = false, atLower = false, atUpper = false;
    if (hasLo && hasUp) {
        fixed = relCloseCount(r->newLo, r->newUp, kTiny) != 0;
        // The nearer of two finite bounds counts as active, and a tie goes to the upper one.
        atLower = p.x[h] - r->newLo < r->newUp - p.x[h];
        atUpper = !atLower;
    } else if (hasLo) {
        atLower = true;
    } else if (hasUp) {
        atUpper = true;
    }
    if (((atLower || fixed) && r->lowerTightened) || ((atUpper || fixed) && r->upperTightened)) {
        // The bound the row implied carries the multiplier: move it to the row.
        const double mu = lambda[m + h];
        const double li = r->coef != 0.0 ? mu / r->coef : mu;
        lambda[r->row] = li;
        forRowEntries(ctx, r->row, [&](int64_t e) { g[p.jacIndexVars[e]] += p.jacValues[e] * li; });
        // The loop above added coef * li = mu to g[h], so the bound's share must leave. With mu =
        // 6 and coef = 2 the row gets 3, g[h] is unchanged overall, and the row's other variables
        // receive their shares.
        g[h] -= mu;
        lambda[m + h] = 0.0;
    } else {
        // The active bound was there before the row, so the row is slack and its multiplier is
        // zero.
        lambda[r->row] = 0.0;
    }
}

}  // namespace quarix
