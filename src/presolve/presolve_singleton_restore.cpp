// What the solve needs of the variables that the singleton-variable rule
// eliminated: their values from their rows, their objective coefficients
// folded into the gradient, the multipliers of their rows, start values and
// the postsolve of the rule's stack entries.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "params/option_values.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"

namespace quarix {

namespace {

// Gives the solve the values and multipliers of variables that left the problem together with a
// row. Each record names the variable, its row and its coefficients in the objective and the row,
// and the row's entries come from an index that presolveRowEntries builds on first use and keeps
// in the record. During the solve the row yields the variable's value, and its objective
// coefficient is spread over the row's other variables. In postsolve, postsolveSingVar sets the
// row's multiplier and keeps the gradient lg in step with each multiplier it changes.
constexpr double kTiny = 4.440892098500626e-16;  // 2^-51

int32_t rowClass(const QX_context* ctx, int32_t r) {
    // A stored bound type takes precedence; the bounds are classified only when there is none.
    if (ctx->prob.conBndType != nullptr) return ctx->prob.conBndType[r];
    return rowBoundClass(ctx, ctx->prob.cLoBnds[r], ctx->prob.cUpBnds[r]);
}

// Adds multiplier * (row r's coefficients) to lg.
void rowContribution(QX_context* ctx, QxPresolveRecord* rec, int32_t r, double multiplier, double* lg) {
    const QxProblemData& p = ctx->prob;
    if (multiplier == 0.0) return;
    const int64_t *b, *e;
    presolveRowEntries(ctx, rec, r, &b, &e);
    for (const int64_t* q = b; q < e; ++q) lg[p.jacIndexVars[*q]] += multiplier * p.jacValues[*q];
}

// Sums the matching entries, so duplicates add up and a variable that is not in the row gives 0.
double coefficientIn(QX_context* ctx, QxPresolveRecord* rec, int32_t r, int32_t v) {
    const QxProblemData& p = ctx->prob;
    double a = 0.0;
    const int64_t *b, *e;
    presolveRowEntries(ctx, rec, r, &b, &e);
    for (const int64_t* q = b; q < e; ++q)
        if (p.jacIndexVars[*q] == v) a += p.jacValues[*q];
    return a;
}

bool eliminated(const QX_context* ctx, int32_t v) {
    // Status 5 is what the singleton-variable rule sets when a variable leaves with its row.
    // Variables removed because they were fixed have status 2 and do not count here.
    return ctx->pre.varRemoved[v] != 0 && ctx->pre.varStatus[v] == 5;
}

}  // namespace

void presolveRowEntries(QX_context* ctx, QxPresolveRecord* rec, int32_t r, const int64_t** begin,
                        const int64_t** end) {
    const QxProblemData& p = ctx->prob;
    // The index is rebuilt only when the entry or row count differs, so it relies on the Jacobian
    // pattern staying the same while both counts do.
    if (rec->rowStarts == nullptr || rec->rowIndexNnz != p.jacNnz || rec->rowIndexCons != p.numCons) {
        std::free(rec->rowStarts);
        std::free(rec->rowEntries);
        rec->rowStarts = static_cast<int64_t*>(std::calloc(static_cast<size_t>(p.numCons) + 1, sizeof(int64_t)));
        rec->rowEntries = static_cast<int64_t*>(std::calloc(static_cast<size_t>(p.jacNnz) + 1, sizeof(int64_t)));
        if (rec->rowStarts == nullptr || rec->rowEntries == nullptr) reportOutOfMemory(ctx);
        // Counting sort by row: entries in rows 1, 0, 1 give starts 0, 1, 3 and positions 1, 0, 2.
        // Entries of a row keep their user order.
        for (int64_t e = 0; e < p.jacNnz; ++e) ++rec->rowStarts[p.jacIndexCons[e] + 1];
        for (int32_t i = 0; i < p.numCons; ++i) rec->rowStarts[i + 1] += rec->rowStarts[i];
        // A copy of the starts serves as the moving write positions, so rowStarts itself stays
        // intact.
        std::vector<int64_t> fill(rec->rowStarts, rec->rowStarts + p.numCons);
        for (int64_t e = 0; e < p.jacNnz; ++e) rec->rowEntries[fill[p.jacIndexCons[e]]++] = e;
        rec->rowIndexNnz = p.jacNnz;
        rec->rowIndexCons = p.numCons;
    }
    *begin = rec->rowEntries + rec->rowStarts[r];
    *end = rec->rowEntries + rec->rowStarts[r + 1];
}

int singVarSubstituteValue(QX_context* ctx, QxPresolveRecord* rec, int32_t index, int32_t v, int32_t r,
                           double g, double rowCoef, double* x, double* c, double* obj, double* rowRest) {
    const QxProblemData& p = ctx->prob;
    // c must belong to the current x, because the variable's own share is taken out of c[r] to get
    // the rest of the row. With c[r] = 7, x[v] = 2 and rowCoef = 3 the rest is 1, and a target of
    // 10 gives the new value 3.
    const double d = c[r] - x[v] * rowCoef;
    *rowRest = d;
    // Only a row with just an upper bound aims at that bound; an equality row has both sides
    // equal, so its lower one serves.
    const double target = rowClass(ctx, r) == 2 ? p.cUpBnds[r] : p.cLoBnds[r];
    const double e = (target - d) / rowCoef;
    if (e == x[v]) return 0;
    const double step = e - x[v];
    if (obj != nullptr) *obj += step * g;
    const QxSingletonColRecord& sc = rec->singletonColRecs[index];
    // Other rows that contain v move by the step. Row r is left out because c[r] is set directly
    // below and would otherwise count the step twice. The list is filled by presolveSingVarFinish
    // and is empty before that.
    for (int32_t k = 0; k < sc.numEntries; ++k) {
        const int64_t q = sc.entryList[k];
        if (p.jacIndexCons[q] != r) c[p.jacIndexCons[q]] += step * p.jacValues[q];
    }
    x[v] = e;
    c[r] = e * rowCoef + d;
    return 1;
}

int singVarSubstituteGradient(QX_context* ctx, QxPresolveRecord* rec, int32_t v, int32_t r, double* grad,
                              double objCoef, double rowCoef) {
    if (grad == nullptr) return 0;
    const QxProblemData& p = ctx->prob;
    const int64_t *b, *e;
    presolveRowEntries(ctx, rec, r, &b, &e);
    // From v = (side - rest) / rowCoef: with objCoef 6, rowCoef 2 and another coefficient of 5,
    // that variable's gradient drops by 15. The entry of v itself is not touched.
    for (const int64_t* q = b; q < e; ++q)
        if (p.jacIndexVars[*q] != v) grad[p.jacIndexVars[*q]] -= (objCoef / rowCoef) * p.jacValues[*q];
    return 1;
}

void presolveSingVarMultipliers(QX_context* ctx, QxPresolveRecord* rec, int request, double* lambda) {
    if (rec == nullptr || rec->singletonColRecs == nullptr || lambda == nullptr) return;
    const int32_t m = ctx->prob.numCons;
    const int hessopt = ctx->inUse.hessopt;
    // A constraint-only Hessian leaves the objective out, so the rows that
    // stand for objective terms carry no multiplier there.
    const bool constraintsOnly = ((hessopt == kHessExact || hessopt == kHessGaussNewton) && request == EVALH_NO_F) ||
                                 (hessopt == kHessProduct && request == EVALHV_NO_F);
    for (int32_t k = rec->numSingletonCols - 1; k >= 0; --k) {
        const QxSingletonColRecord& r = rec->singletonColRecs[k];
        // Doubleton rows of complementarity variables also leave records here, but those variables
        // are not eliminated and keep their multipliers.
        if (!eliminated(ctx, r.var)) continue;
        lambda[m + r.var] = 0.0;
        // Makes the variable's own gradient vanish: with objCoef 6 and rowCoef 2 the multiplier is
        // -3, and 6 + 2 * (-3) = 0.
        lambda[r.row] = constraintsOnly ? 0.0 : -(r.objCoef / r.rowCoef);
    }
}

int presolveSingVarStartValues(QX_context* ctx, QxPresolveRecord* rec, int mode, int clamp, double margin,
                               double* obj, double* x, double* c) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const bool active = ctx->opt.presolve != kOptionOff || (ctx->eval.numCompCons > 0 && p.numLinearCons > 0);
    if (!active || rec == nullptr || rec->singletonColRecs == nullptr || rec->numSingletonCols == 0) return 0;
    const double big = ctx->opt.bndrange;
    int changed = 0;
    // Last record first: the row of an earlier record may contain a variable that a later one
    // eliminated, whose value must then be known already.
    for (int32_t k = rec->numSingletonCols - 1; k >= 0; --k) {
        const QxSingletonColRecord& r = rec->singletonColRecs[k];
        const int32_t v = r.var, status = pre.varStatus[v];
        const bool removed = pre.varRemoved[v] != 0;
        const double g = p.objGradValues != nullptr ? p.objGradValues[v] : r.objCoef;
        if (removed && status == 5) {
            if (mode != 0) continue;
            double rest = 0.0;
            changed += singVarSubstituteValue(ctx, rec, k, v, r.row, g, r.rowCoef, x, c, obj, &rest);
            continue;
        }
        const bool marked = !removed && status == 7 && p.linearVars != nullptr && p.linearVars[v] == 1;
        // Mode 0 serves the eliminated variables above, mode 1 those that stay with a row that
        // defines them. This branch changes x only, not c or obj.
        if (mode != 1 || !(status == 9 || marked)) continue;
        double sum = 0.0;
        const int64_t *b, *end;
        presolveRowEntries(ctx, rec, r.row, &b, &end);
        for (const int64_t* q = b; q < end; ++q) {
            const int32_t j = p.jacIndexVars[*q];
            // doubletonStep gives status 7 only when the other variable's coefficient is exactly
            // 1, so no factor is applied for it.
            if (j != v) sum += status == 9 ? p.jacValues[*q] * x[j] : x[j];
        }
        // With a lower side of 10, a row constant of 1, a sum of 3 and rowCoef 2 the value is 3.
        const double val = (p.cLoBnds[r.row] - rowConstant(ctx, r.row) - sum) / r.rowCoef;
        if (val == x[v]) continue;
        x[v] = val;
        ++changed;
        if (!clamp) continue;
        const double lo = p.xLoBnds[v], up = p.xUpBnds[v];
        // Bounds closer together than the margin leave no room inside, so the midpoint is taken:
        // [0, 0.1] with margin 0.2 gives 0.05. With [0, 1] and margin 0.1 a value of 1.2 becomes
        // 0.9.
        if (up < big && lo > -big && margin >= up - lo) x[v] = 0.5 * (lo + up);
        else x[v] = std::min(std::max(val, lo + margin), up - margin);
    }
    return changed;
}

void postsolveSingVar(QX_context* ctx, QxPresolveRecord* rec, const QxSingletonColRecord* r, double* lg,
                      double* lambda) {
    const QxProblemData& p = ctx->prob;
    const int32_t m = p.numCons, v = r->var;
    if (!eliminated(ctx, v)) return;
    // lg already holds the old multipliers' contributions, so each one is taken out before its
    // multiplier changes and put back with the new value.
    lg[v] -= lambda[m + v];
    lambda[m + v] = 0.0;
    rowContribution(ctx, rec, r->row, -lambda[r->row], lg);
    lambda[r->row] = -(r->objCoef / r->rowCoef);
    rowContribution(ctx, rec, r->row, lambda[r->row], lg);
    // An index of -1 marks a variable that was free or implied free; it had no bounds to move to
    // another variable.
    if (r->doubletonIndex < 0 || rec->doubletonRecs == nullptr) return;

    // The bound of F that came from A's bounds hands its multiplier to A.
    const QxDoubletonRecord& d = rec->doubletonRecs[r->doubletonIndex];
    const int32_t A = d.removedVar, F = d.otherVar, q = d.row;
    const double big = ctx->opt.bndrange;
    const double aA = coefficientIn(ctx, rec, q, A), aF = coefficientIn(ctx, rec, q, F);
    // Flips the sign tests below when the objective is maximised.
    const double s = p.objGoal == 1 ? -1.0 : 1.0;
    const bool hasLo = d.otherLo > -big && d.otherLo < big, hasUp = d.otherUp > -big && d.otherUp < big;
    const bool fixed = hasLo && hasUp && relCloseCount(d.otherLo, d.otherUp, kTiny) != 0;
    bool nearLower = false, nearUpper = false;
    if (hasLo && hasUp) {
        // A tie goes to the upper bound: x = 2 in [1, 3] counts as near the upper one.
        nearLower = p.x[F] - d.otherLo < d.otherUp - p.x[F];
        nearUpper = !nearLower;
    } else {
        nearLower = hasLo;
        nearUpper = hasUp;
    }
    const double muF = lambda[m + F];
    // Bit 1 of boundChange says that A raised F's lower bound, bit 2 below that A lowered its
    // upper one. Away from the bound, the multiplier's sign still decides if F has no finite bound
    // of its own on that side.
    const bool fromLower =
        (d.boundChange & 1) && (fixed || nearLower || (muF * s < 0 && p.xLoBnds[F] <= -big));
    const bool fromUpper =
        (d.boundChange & 2) && (fixed || nearUpper || (muF * s > 0 && p.xUpBnds[F] >= big));
    if (!(fromLower || fromUpper) || aF == 0.0) return;
    rowContribution(ctx, rec, q, -lambda[q], lg);
    lg[F] -= lambda[m + F];
    lg[A] -= lambda[m + A];
    lambda[m + F] = 0.0;
    // lg is now free of row q and of both bound multipliers. With lg[F] = 4 and aF = 2 the row
    // gets -2, which balances F without a bound multiplier; with lg[A] = 1 and aA = 3 the bound of
    // A gets 5, since 1 - 6 + 5 = 0.
    lambda[q] = -lg[F] / aF;
    lambda[m + A] = -lg[A] - lambda[q] * aA;
    rowContribution(ctx, rec, q, lambda[q], lg);
    lg[F] += lambda[m + F];
    lg[A] += lambda[m + A];
}

}  // namespace quarix
