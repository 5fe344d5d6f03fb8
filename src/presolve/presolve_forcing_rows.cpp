// The forcing-constraint rule: activity bounds of the linear rows find rows
// that cannot hold, rows that force all their variables to a bound, rows the
// bounds already imply and rows left empty by the fixings.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"
#include "presolve/solver_space_rows.h"

namespace quarix {

namespace {

// Lower limit of the closeness tolerance, so a presolve_tol of zero still lets bounds that differ
// only by rounding match.
constexpr double kTiny = 4.440892098500626e-16;  // 2^-51

double constantOf(const QX_context* ctx, int32_t j) {
    return ctx->api.cConstants != nullptr ? ctx->api.cConstants[j] : 0.0;
}

// Does nothing for a variable already removed or for the last one in the solver space. The caller
// still collapses that last variable's bounds, so it stays in the problem but cannot move.
void removeForFixing(QX_context* ctx, int32_t v) {
    QxPresolveFields& pre = ctx->pre;
    if (pre.varRemoved[v] || pre.numVarsSolver <= 1) return;
    pre.varRemoved[v] = 1;
    --pre.numVarsSolver;
    pre.varStatus[v] = 3;
}

}  // namespace

// Copies ra into the record array and pushes a pointer to that copy, which postsolveForcingRow
// later receives as data. Action 2 fixes the variables where the row's activity is greatest, 3
// where it is least; 4 and 5 only drop the row.
void pushForcingRow(QX_context* ctx, QxPresolveRecord* rec, QxForcingRowRecord ra) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    QxForcingRowRecord* r = &rec->forcingRowRecs[rec->numForcingRows];
    *r = ra;
    if (postsolvePush(rec->postsolveStack, PS_FORCING_ROW, rec->numForcingRows, r) == 0) ++rec->numForcingRows;
    pre.conRemoved[ra.row] = 1;
    pre.conStatus[ra.row] = ra.action;
    if (ra.action != 2 && ra.action != 3) return;
    forRowEntries(ctx, ra.row, [&](int64_t e) {
        const int32_t v = p.jacIndexVars[e];
        const double a = p.jacValues[e];
        if (a == 0.0) return;
        removeForFixing(ctx, v);
        // Action 2 sends positive coefficients to the upper bound and negative ones to the lower;
        // action 3 does the reverse. For 2x - y >= 4 with x <= 2 and y >= 0 the greatest activity
        // is 4, so x is fixed at 2 and y at 0.
        const bool toUpper = (ra.action == 2) == (a > 0);
        if (toUpper) pre.presolveXLoBnds[v] = pre.presolveXUpBnds[v];
        else pre.presolveXUpBnds[v] = pre.presolveXLoBnds[v];
    });
}

// Returns the number of rows dropped, or -204 when a row cannot hold. Fixings take effect at once,
// so later rows in the same pass already see the collapsed bounds.
int presolveForcingRows(QX_context* ctx, QxPresolveRecord* rec, const int32_t* marks, int32_t* rowCount,
                        double* actLo, double* actUp, double* cLo, double* cUp) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (p.numCons == 0 || rec == nullptr) return 0;
    const double tol = ctx->opt.presolve_tol, big = ctx->opt.bndrange;
    const double tol2 = std::fmin(1e-06, std::fmax(kTiny, tol));
    const bool pairs = ctx->eval.numCompCons > 0 && ctx->eval.compPartner != nullptr;
    const RowIndex rows(ctx);
    int dropped = 0, forced = 0;
    for (int32_t j = 0; j < p.numCons; ++j) {
        // Rows that are not linear or are already gone get an unbounded activity range, so the
        // output arrays hold a value for every row.
        if (p.cTypes == nullptr || p.cTypes[j] != 1 || pre.conRemoved[j]) {
            actLo[j] = -DBL_MAX;
            actUp[j] = DBL_MAX;
            continue;
        }
        double lo = constantOf(ctx, j), up = lo;
        bool eligible = true;
        for (int64_t q = rows.starts[j]; q < rows.starts[j + 1]; ++q) {
            const int64_t e = rows.pos[q];
            const int32_t v = p.jacIndexVars[e];
            const double a = p.jacValues[e];
            // Complementarity or marked variables must not be fixed here, so they block forcing
            // even with a zero coefficient. The row can still prove infeasible or redundant.
            if ((pairs && ctx->eval.compPartner[v] >= 0) || (marks != nullptr && marks[v])) eligible = false;
            if (a == 0.0) continue;
            const double forLo = a > 0 ? pre.presolveXLoBnds[v] : pre.presolveXUpBnds[v];
            const double forUp = a > 0 ? pre.presolveXUpBnds[v] : pre.presolveXLoBnds[v];
            // An infinite contribution sticks, because the running sum is tested as well. With x
            // in [0, 2] and y >= 0 unbounded above, 2x - y gives the range -DBL_MAX to 4.
            lo = (forLo > -big && forLo < big && lo > -big) ? lo + a * forLo : -DBL_MAX;
            up = (forUp > -big && forUp < big && up < big) ? up + a * forUp : DBL_MAX;
        }
        actLo[j] = lo;
        actUp[j] = up;
        const double cL = p.cLoBnds[j], cU = p.cUpBnds[j];
        if (cL - tol > up || lo > cU + tol) {
            if (p.cNames != nullptr && p.cNames[j] != nullptr)
                logPrintf(ctx, "Quarix presolver has deduced that constraint %s cannot be satisfied.\n", p.cNames[j]);
            else
                logPrintf(ctx, "Quarix presolver has deduced that constraint c[%d] cannot be satisfied.\n", j);
            rec->errorViolation = cL - tol > up ? cL - up : lo - cU;
            rec->errorComponent = 3;
            rec->errorIndex = j;
            rec->errorCode = -204;
            return -204;
        }
        // The greatest activity only just reaches the lower side, so the row holds at a single
        // point: each variable at the bound that maximises it.
        if (cL > -big && eligible && relCloseCount(up, cL, tol2)) {
            pushForcingRow(ctx, rec, QxForcingRowRecord{j, 2});
            cLo[j] = cUp[j] = cL;
            ++forced;
            ++dropped;
            continue;
        }
        if (cU < big && eligible && relCloseCount(lo, cU, tol2)) {
            pushForcingRow(ctx, rec, QxForcingRowRecord{j, 3});
            cLo[j] = cUp[j] = cU;
            ++forced;
            ++dropped;
            continue;
        }
        // A side the activity cannot cross is lifted. For -1 <= x + y <= 2 with both variables in
        // [0, 1], the activity range [0, 2] lifts both sides and the row goes with action 4.
        if (cU >= up) cUp[j] = DBL_MAX;
        if (lo >= cL) cLo[j] = -DBL_MAX;
        if (cLo[j] <= -big && cUp[j] >= big && !pre.conRemoved[j]) {
            pushForcingRow(ctx, rec, QxForcingRowRecord{j, 4});
            ++dropped;
        }
    }
    // Forcing may have fixed the last variables of rows this loop had already passed, hence the
    // recount.
    if (forced > 0) {
        countRowEntries(ctx, rowCount);
        for (int32_t i = 0; i < p.numCons; ++i) {
            if (rowCount[i] != 0 || p.cTypes[i] != 1 || pre.conRemoved[i]) continue;
            double w = constantOf(ctx, i);
            for (int64_t q = rows.starts[i]; q < rows.starts[i + 1]; ++q) {
                const int64_t e = rows.pos[q];
                // A variable fixed by forcing has equal bounds, so the lower one is its value.
                w += p.jacValues[e] * pre.presolveXLoBnds[p.jacIndexVars[e]];
            }
            const double cL = p.cLoBnds[i], cU = p.cUpBnds[i];
            if (w < cL - tol || w > cU + tol) return reportInfeasibleRow(ctx, rec, i, w, cL, cU, tol);
            pushForcingRow(ctx, rec, QxForcingRowRecord{i, 5});
            ++dropped;
        }
    }
    return dropped;
}

// Gives the row and its variables their multipliers back. Clearing conRemoved at the end makes a
// second call for the same row do nothing.
void postsolveForcingRow(QX_context* ctx, void* data, double* g, double* lambda) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const auto* r = static_cast<const QxForcingRowRecord*>(data);
    if (r == nullptr || pre.conRemoved[r->row] != 1) return;
    const int32_t row = r->row, m = p.numCons;
    const bool minimise = p.objGoal == 0;
    const double s = minimise ? 1.0 : -1.0;
    if (r->action == 2 || r->action == 3) {
        const bool equality =
            p.conBndType != nullptr ? p.conBndType[row] == 4 : p.cLoBnds[row] == p.cUpBnds[row];
        // Forced at the lower side the multiplier is the least (minimising)
        // of the candidates; at the upper side the greatest.
        const bool takeMin = (r->action == 2) == minimise;
        // An equality's multiplier may have either sign, so it starts at the extreme that the
        // first candidate replaces. An inequality starts at 0, which keeps its multiplier from
        // taking the wrong sign.
        double lam = equality ? (r->action == 2 ? s : -s) * DBL_MAX : 0.0;
        forRowEntries(ctx, row, [&](int64_t e) {
            if (p.jacValues[e] == 0.0) return;
            const int32_t v = p.jacIndexVars[e];
            const double a = p.jacValues[e];
            // Takes the bound multiplier back out of the gradient, so the candidate -g / a sees
            // the variable's full gradient.
            g[v] -= lambda[m + v];
            lambda[m + v] = 0.0;
            lam = takeMin ? std::min(lam, -g[v] / a) : std::max(lam, -g[v] / a);
        });
        lambda[row] = lam;
        forRowEntries(ctx, row, [&](int64_t e) { g[p.jacIndexVars[e]] += lam * p.jacValues[e]; });
        // Runs only once lam is final, since the bound multipliers absorb what the row leaves
        // over. Minimising an equality with action 2, coefficients 1 and 2 and gradients -3 and -2
        // give candidates 3 and 1; lam = 1 leaves -2 and 0, hence bound multipliers 2 and 0.
        forRowEntries(ctx, row, [&](int64_t e) {
            if (p.jacValues[e] == 0.0) return;
            const int32_t v = p.jacIndexVars[e];
            pre.varRemoved[v] = 0;
            lambda[m + v] = -g[v];
            g[v] = 0.0;
        });
    } else {
        // A redundant or empty row does not bind, so the gradient needs no change.
        lambda[row] = 0.0;
    }
    pre.conRemoved[row] = 0;
}

}  // namespace quarix
