// The singleton-variable rule: empty columns go to the bound their objective
// coefficient prefers; a linear variable that occurs in one row only and is
// free (or implied free by that row) leaves with the row, which becomes its
// definition; linear equality rows of two variables move the bounds of the
// column singleton onto the other variable.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"
#include "presolve/presolve_singleton_vars.h"

namespace quarix {

namespace {

// Removes linear variables that matter to at most one row and records how to recover them. A pass
// takes a snapshot of the column counts, lets doubletonStep handle equality rows of two variables,
// and then visits the remaining variables: empty columns go to one bound, and a free or
// implied-free singleton leaves with its row. Each elimination folds the variable's cost into the
// row's other variables through rec->objCoefs and pushes a record. After the passes,
// presolveSingVarFinish gives the records the variable's Jacobian entries. Bounds that an implied
// bound rests on are flagged so that they are not dropped in turn.
constexpr double kTiny = 4.440892098500626e-16;  // 2^-51

int32_t rowClass(const QX_context* ctx, int32_t r) {
    if (ctx->prob.conBndType != nullptr) return ctx->prob.conBndType[r];
    return rowBoundClass(ctx, ctx->prob.cLoBnds[r], ctx->prob.cUpBnds[r]);
}

bool paired(const QX_context* ctx, int32_t v) {
    return ctx->eval.numCompCons > 0 && ctx->eval.compPartner != nullptr && ctx->eval.compPartner[v] >= 0;
}

const char* varName(const QX_context* ctx, int32_t j) {
    const QxProblemData& p = ctx->prob;
    return p.xNames != nullptr && p.xNames[j] != nullptr ? p.xNames[j] : nullptr;
}

void printVariableLine(QX_context* ctx, int32_t j) {
    if (const char* n = varName(ctx, j)) logPrintf(ctx, "       Variable: %s\n", n);
    else logPrintf(ctx, "       Variable: x[%d]\n", j);
}

// first and second are printf formats that take one double each. The error is stored the way the
// singleton-row rule stores its bound errors, with component 1 and code -205.
int infeasibleBound(QX_context* ctx, QxPresolveRecord* rec, int32_t j, const char* first, double v1,
                    const char* second, double v2, double violation) {
    logPrintf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
    printVariableLine(ctx, j);
    logPrintf(ctx, first, v1);
    logPrintf(ctx, second, v2);
    rec->errorComponent = 1;
    rec->errorIndex = j;
    rec->errorCode = -205;
    rec->errorViolation = violation;
    return -205;
}

// Folds the eliminated variable's objective coefficient c (row coefficient
// a) into the other variables of row r.
void foldObjective(QX_context* ctx, QxPresolveRecord* rec, const RowIndex& rows, int32_t r, int32_t v, double c,
                   double a) {
    if (c == 0.0) return;
    const QxProblemData& p = ctx->prob;
    for (int64_t q = rows.starts[r]; q < rows.starts[r + 1]; ++q) {
        const int64_t e = rows.pos[q];
        const int32_t j = p.jacIndexVars[e];
        // The row gives v = (side - rest) / a, so its cost moves to the others: with c = 6, a = 2
        // and a coefficient of 5 the cost of j drops by 15.
        if (j != v) rec->objCoefs[j] -= p.jacValues[e] * (c / a);
    }
}

}  // namespace

// ---- Column data --------------------------------------------------------------------

SingletonColumns::SingletonColumns(QX_context* ctx, QxPresolveRecord* rec, int32_t* counts)
    : counts(counts),
      singleRow(static_cast<size_t>(ctx->prob.numVars), -1),
      singleCoef(static_cast<size_t>(ctx->prob.numVars), 0.0),
      singleObj(static_cast<size_t>(ctx->prob.numVars), 0.0) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    std::fill(counts, counts + p.numVars, 0);
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        const int32_t v = p.jacIndexVars[e], r = p.jacIndexCons[e];
        // Only entries whose row and variable are both still present count. An entry with value 0
        // counts as well.
        if (pre.varRemoved[v] || pre.conRemoved[r]) continue;
        // The first entry fills the single-row data and a second one clears it again, so singleRow
        // is -1 unless the count is exactly 1. The data is a snapshot: rows removed later do not
        // change it, and its users must test conRemoved themselves.
        if (++counts[v] == 1) {
            singleRow[v] = r;
            singleCoef[v] = p.jacValues[e];
            singleObj[v] = rec->objCoefs[v];
        } else {
            singleRow[v] = -1;
            singleCoef[v] = 0.0;
            singleObj[v] = 0.0;
        }
    }
}

// ---- Bounds that one row implies ---------------------------------------------------

double impliedBound(QX_context* ctx, const RowIndex& rows, int32_t j, int32_t r, int32_t* flags, double a,
                    bool lower) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const double big = ctx->opt.bndrange;
    const double* lo = pre.presolveXLoBnds;
    const double* up = pre.presolveXUpBnds;
    // Lower bound with a > 0 and upper bound with a < 0 come from the row's
    // lower side; the others from its upper side.
    const bool fromLower = lower == (a > 0);
    // For a lower bound of j in 2j + 3k >= 12 with k in [0, 2], the side is 12, k sits at 2, and s
    // = 12 - 6 = 6 gives j >= 3. The flag of k is then 2, for its upper bound.
    const double side = fromLower ? p.cLoBnds[r] : p.cUpBnds[r];
    const double none = lower ? -big : big;
    // Leaves flags as an earlier call set them, so a caller may read them only when a finite bound
    // came back.
    if (fromLower ? side <= -big : side >= big) return none;
    double s = side - rowConstant(ctx, r);
    auto open = [&](double t) { return fromLower ? t > -big : t < big; };
    for (int64_t q = rows.starts[r]; q < rows.starts[r + 1]; ++q) {
        const int64_t e = rows.pos[q];
        const int32_t c = p.jacIndexVars[e];
        const double ak = p.jacValues[e];
        // Once s has become infinite no later entry can bring it back, and the remaining flags are
        // cleared.
        if (c == j || ak == 0.0 || !open(s)) {
            flags[c] = 0;
            continue;
        }
        // On the lower side the others sit at the end that makes the row
        // largest; on the upper side at the end that makes it smallest.
        const bool useUpper = fromLower ? ak > 0 : ak < 0;
        flags[c] = useUpper ? 2 : 1;
        s -= ak * (useUpper ? up[c] : lo[c]);
    }
    // A variable that is unbounded at the needed end makes the row imply nothing.
    if (!open(s)) return none;
    double y = s / a;
    // Rounds to the nearest integer inside the bound, with the tolerance taken off first so that a
    // rounding error does not cost a whole unit.
    if (isIntegerVar(ctx, j)) y = lower ? std::ceil(y - ctx->opt.presolve_tol) : std::floor(y + ctx->opt.presolve_tol);
    return y;
}

// Makes its own RowIndex on each call, which costs a pass over the Jacobian unless the solver's
// index fits. Loops should call impliedBound with a shared index instead.
void singVarImpliedLower(QX_context* ctx, int32_t j, int32_t r, int32_t* flags, double* result, double a) {
    const RowIndex rows(ctx);
    *result = impliedBound(ctx, rows, j, r, flags, a, true);
}

void singVarImpliedUpper(QX_context* ctx, int32_t j, int32_t r, int32_t* flags, double* result, double a) {
    const RowIndex rows(ctx);
    *result = impliedBound(ctx, rows, j, r, flags, a, false);
}

// Must run while side still holds the flags of the implied bound in question. The bounds it flags
// stay in place later; otherwise two variables could each lose a bound on the strength of the
// other's.
void markUsedBoundsRows(QX_context* ctx, QxPresolveRecord* rec, const RowIndex& rows, int32_t row, int32_t var,
                        const int32_t* side) {
    const QxProblemData& p = ctx->prob;
    for (int64_t q = rows.starts[row]; q < rows.starts[row + 1]; ++q) {
        const int32_t c = p.jacIndexVars[rows.pos[q]];
        if (c == var) continue;
        if (side[c] == 1) rec->loBndNeeded[c] = 1;
        else if (side[c] == 2) rec->upBndNeeded[c] = 1;
    }
}

// Writes the flags of the record; the overload without a record writes those in ctx->pre.
int markUsedBounds(QX_context* ctx, QxPresolveRecord* rec, int32_t row, int32_t var, const int32_t* side) {
    const RowIndex rows(ctx);
    markUsedBoundsRows(ctx, rec, rows, row, var, side);
    return 0;
}

// ---- Candidates ---------------------------------------------------------------------

int presolveSingVarCount(QX_context* ctx) {
    if (ctx->isMip) return 0;
    const QxProblemData& p = ctx->prob;
    std::vector<int32_t> counts(static_cast<size_t>(p.numVars), 0);
    // Counts raw entries without regard to zeros or removals, as a quick figure of how many
    // columns could qualify.
    for (int64_t e = 0; e < p.jacNnz; ++e) ++counts[p.jacIndexVars[e]];
    int n = 0;
    for (int32_t j = 0; j < p.numVars; ++j)
        if (counts[j] == 0 || (counts[j] == 1 && isLinearVar(ctx, j))) ++n;
    return n;
}

// ---- Doubleton rows -------------------------------------------------------------------

int doubletonStep(QX_context* ctx, QxPresolveRecord* rec, const RowIndex& rows, const SingletonColumns& cols,
                  int32_t pass, const int32_t* nonlinear, const double* cLo, const double* cUp) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (rec->singletonColRecs == nullptr || rec->doubletonRecs == nullptr || p.numLinearCons == 0) return 0;
    const double tol = ctx->opt.presolve_tol, big = ctx->opt.bndrange;
    const double tolFix = std::fmin(1e-6, std::fmax(kTiny, tol));
    for (int32_t i = 0; i < p.numCons; ++i) {
        // Only linear equality rows that are still present qualify; they alone define one variable
        // exactly by the other.
        if (p.cTypes == nullptr || p.cTypes[i] != 1 || rowClass(ctx, i) != 4 || pre.conRemoved[i]) continue;
        if (relCloseCount(cLo[i], cUp[i], kTiny) == 0 || rows.starts[i] == rows.starts[i + 1]) continue;
        int count = 0;
        bool disqualified = false;
        int64_t eA = -1, eF = -1;
        for (int64_t q = rows.starts[i]; q < rows.starts[i + 1]; ++q) {
            const int64_t e = rows.pos[q];
            const int32_t v = p.jacIndexVars[e];
            // Fixed variables and zero coefficients do not count, so a longer row can still act as
            // one of two variables.
            if (pre.varRemoved[v] || p.jacValues[e] == 0.0) continue;
            ++count;
            if (nonlinear != nullptr && nonlinear[v]) disqualified = true;
            // A is the first linear variable whose only active entry is in this row. F is sought
            // in a second scan because it may stand before A.
            if (eA < 0 && isLinearVar(ctx, v) && cols.singleRow[v] >= 0) eA = e;
        }
        if (disqualified || count != 2 || eA < 0) continue;
        for (int64_t q = rows.starts[i]; q < rows.starts[i + 1] && eF < 0; ++q) {
            const int64_t e = rows.pos[q];
            if (e != eA && !pre.varRemoved[p.jacIndexVars[e]] && p.jacValues[e] != 0.0) eF = e;
        }
        const int32_t A = p.jacIndexVars[eA], F = p.jacIndexVars[eF];
        const double aA = p.jacValues[eA], aF = p.jacValues[eF];
        // Both sides are equal here, so the lower one serves as the right-hand side.
        const double rhs = cLo[i] - rowConstant(ctx, i);
        if (paired(ctx, A)) {
            // The row stays: it gives A its bounds and, later, its start value.
            if (pass > 1 || aF != 1.0 || pre.varStatus[F] != 0) continue;
            double lo = p.xLoBnds[A], up = p.xUpBnds[A];
            const double fLo = p.xLoBnds[F], fUp = p.xUpBnds[F];
            // A = (rhs - aF * F) / aA falls as F rises when the signs agree, so F's upper bound
            // gives A's lower one. With 2A + F = 10 and F in [2, 4], A lies in [3, 4].
            if (aF / aA >= 0) {
                if (fUp < DBL_MAX) lo = std::max(lo, (rhs - aF * fUp) / aA);
                if (fLo > -DBL_MAX) up = std::min(up, (rhs - aF * fLo) / aA);
            } else {
                if (fLo > -DBL_MAX) lo = std::max(lo, (rhs - aF * fLo) / aA);
                if (fUp < DBL_MAX) up = std::min(up, (rhs - aF * fUp) / aA);
            }
            if (isIntegerVar(ctx, A)) {
                up = std::floor(up + tol);
                lo = std::ceil(lo - tol);
            }
            if (relCloseCount(lo, up, tolFix) != 0) {
                // lo and up are equal only within the tolerance and may be crossed, so the larger
                // one serves as the upper bound.
                const double top = std::max(lo, up);
                if (p.xLoBnds[A] - tol > top)
                    return infeasibleBound(ctx, rec, A, "       deduced upper bound = %24.14e is less than\n", top,
                                           "       lower bound = %24.14e\n", p.xLoBnds[A], p.xLoBnds[A] - top);
                if (lo > tol + p.xUpBnds[A])
                    return infeasibleBound(ctx, rec, A, "       deduced lower bound = %24.14e is greater than\n",
                                           lo, "       upper bound = %24.14e\n", p.xUpBnds[A], lo - p.xUpBnds[A]);
                // A may have been removed already, and numVarsSolver must drop only once for each
                // variable.
                if (!pre.varRemoved[A]) {
                    pre.varRemoved[A] = 1;
                    --pre.numVarsSolver;
                }
                pre.varStatus[A] = 2;
                pre.presolveXLoBnds[A] = lo;
                pre.presolveXUpBnds[A] = top;
                const double feas =
                    std::fmax(1e-6, std::fmin(ctx->feasScale * ctx->opt.feastol, ctx->opt.feastolabs));
                // A is held clearly above zero, so complementarity forces its partner to 0.
                if (lo > feas) {
                    const int32_t q = ctx->eval.compPartner[A];
                    pre.presolveXLoBnds[q] = pre.presolveXUpBnds[q] = 0.0;
                }
            }
            // Status 7 with the variable still present is what presolveSingVarStartValues looks
            // for when it computes A's start value from this row.
            pre.varStatus[A] = 7;
            pre.conStatus[i] = 8;
            QxSingletonColRecord* r = &rec->singletonColRecs[rec->numSingletonCols];
            *r = QxSingletonColRecord{i, A, rec->objCoefs[A], aA, -1, 0, nullptr};
            if (postsolvePush(rec->postsolveStack, PS_COMP_DOUBLETON, rec->numSingletonCols, r) == 0)
                ++rec->numSingletonCols;
            continue;
        }
        // An A without finite bounds is left alone here: it is a free singleton in an equality
        // row, and the pass that follows can eliminate it directly.
        const bool aFinite = pre.presolveXLoBnds[A] > -big || pre.presolveXUpBnds[A] < big;
        // With presolve off, only the complementarity rows above are treated. The count test keeps
        // the solver from losing its last variable.
        if (ctx->opt.presolve == kOptionOff || !aFinite || pre.numVarsSolver <= 1) continue;
        // A and the row leave; A's bounds become bounds of F.
        double s = 0.0;
        // Contribution of the fixed variables, whose lower bound is their value.
        for (int64_t q = rows.starts[i]; q < rows.starts[i + 1]; ++q) {
            const int64_t e = rows.pos[q];
            if (e != eA && e != eF) s += pre.presolveXLoBnds[p.jacIndexVars[e]] * p.jacValues[e];
        }
        const bool same = aA * aF > 0;
        const bool intF = isIntegerVar(ctx, F);
        const double constant = rowConstant(ctx, i);
        double fromLo, fromUp;
        if (pre.presolveXLoBnds[A] > -big) {
            // The value of F when A sits at its lower bound. For A + F = 10 with A in [2, 7] this
            // gives 8, and A's upper bound gives 3 below.
            fromLo = (aA * pre.presolveXLoBnds[A] + constant - cLo[i] + s) / (-aF);
            if (intF) fromLo = std::ceil(fromLo - tol);
        } else {
            // A missing bound of A leaves F open on the side it would have limited, which depends
            // on whether the coefficients agree in sign.
            fromLo = same ? DBL_MAX : -DBL_MAX;
        }
        if (pre.presolveXUpBnds[A] < big) {
            fromUp = (aA * pre.presolveXUpBnds[A] + constant - cLo[i] + s) / (-aF);
            if (intF) fromUp = std::floor(fromUp + tol);
        } else {
            fromUp = same ? -DBL_MAX : DBL_MAX;
        }
        // With equal signs F falls as A rises, so the ends change places: the example gives F in
        // [3, 8].
        const double newLo = same ? fromUp : fromLo, newUp = same ? fromLo : fromUp;
        int32_t bits = 0;
        // Only a strictly tighter bound sets its bit. postsolveSingVar reads the bits to tell
        // which bounds of F really came from A and may hand their multiplier back.
        if (newLo > pre.presolveXLoBnds[F]) {
            pre.presolveXLoBnds[F] = newLo;
            bits |= 1;
        }
        if (newUp < pre.presolveXUpBnds[F]) {
            pre.presolveXUpBnds[F] = newUp;
            bits |= 2;
        }
        double& lo = pre.presolveXLoBnds[F];
        double& up = pre.presolveXUpBnds[F];
        if (up < lo - tol)
            return infeasibleBound(ctx, rec, F, "       deduced upper bound = %24.14e is less than\n", up,
                                   "       deduced lower bound = %24.14e\n", lo, lo - up);
        // A crossing within tol is closed to one value inside the user's bounds of F.
        if (up < lo) lo = up = std::min(std::max(up, p.xLoBnds[F]), p.xUpBnds[F]);
        // Bounds that meet fix F, and A then follows from the row.
        if (relCloseCount(lo, up, tolFix) != 0 && pre.numVarsSolver > 1) {
            pre.varRemoved[F] = 1;
            --pre.numVarsSolver;
            pre.varStatus[F] = 2;
        }
        if (pre.numVarsSolver <= 1) continue;  // the last variable stays
        // F now carries A's limits, so A becomes free and the row alone determines its value.
        pre.presolveXLoBnds[A] = -DBL_MAX;
        pre.presolveXUpBnds[A] = DBL_MAX;
        rec->doubletonRecs[rec->numDoubletons] = QxDoubletonRecord{i, A, F, bits, lo, up};
        pre.varRemoved[A] = 1;
        --pre.numVarsSolver;
        pre.varStatus[A] = 5;
        pre.conRemoved[i] = 1;
        pre.conStatus[i] = 6;
        // The record refers to the doubleton by the index that numDoubletons still has, so both
        // counters move only after the push below succeeds. If it fails, the next row uses both
        // slots again.
        QxSingletonColRecord* r = &rec->singletonColRecs[rec->numSingletonCols];
        *r = QxSingletonColRecord{i, A, cols.singleObj[A], cols.singleCoef[A], rec->numDoubletons, 0, nullptr};
        // The snapshot's cost of A is still current: a fold changes only variables of the row
        // being removed, and A has no other active row.
        foldObjective(ctx, rec, rows, i, A, r->objCoef, r->rowCoef);
        if (postsolvePush(rec->postsolveStack, PS_SINGLETON_COL, rec->numSingletonCols, r) == 0) {
            ++rec->numSingletonCols;
            ++rec->numDoubletons;
        }
    }
    const QxEvalFields& ev = ctx->eval;
    // A pair that has lost either variable is marked once; pairs already marked keep their value.
    for (int32_t k = 0; k < ev.numCompCons; ++k)
        if (rec->compRemoved != nullptr && rec->compRemoved[k] == 0 &&
            (pre.varRemoved[ev.indexComps1[k]] || pre.varRemoved[ev.indexComps2[k]]))
            rec->compRemoved[k] = 1;
    return 0;
}

int presolveSingVarDoubletons(QX_context* ctx, QxPresolveRecord* rec, int32_t pass, const int32_t* nonlinear,
                              const double* cLo, const double* cUp, int32_t* counts) {
    // Runs the doubleton rows on their own, with a fresh index and column snapshot; counts is
    // overwritten with the new column counts.
    if (rec == nullptr || rec->singletonColRecs == nullptr) return 0;
    const RowIndex rows(ctx);
    const SingletonColumns cols(ctx, rec, counts);
    return doubletonStep(ctx, rec, rows, cols, pass, nonlinear, cLo, cUp);
}

// ---- One pass -----------------------------------------------------------------------

int presolveSingVarPass(QX_context* ctx, QxPresolveRecord* rec, int32_t pass, const int32_t* nonlinear,
                        int32_t* counts, const double* cLo, const double* cUp) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (rec == nullptr || rec->singletonColRecs == nullptr) return 0;
    bool anyLinear = false;
    // Without a linear variable nothing below can apply, so the index and the snapshot are not
    // built.
    for (int32_t j = 0; j < p.numVars && !anyLinear; ++j) anyLinear = isLinearVar(ctx, j);
    if (!anyLinear) return 0;
    const RowIndex rows(ctx);
    const SingletonColumns cols(ctx, rec, counts);
    const int rc = doubletonStep(ctx, rec, rows, cols, pass, nonlinear, cLo, cUp);
    // Negative codes mean an infeasible bound, already stored in the record, and end the pass.
    if (rc < 0) return rc;

    const double big = ctx->opt.bndrange;
    const bool maximise = p.objGoal == 1;
    std::vector<int32_t> flags(static_cast<size_t>(p.numVars), 0);
    for (int32_t v = 0; v < p.numVars; ++v) {
        // Variables of a complementarity pair are left out, since moving or dropping them would
        // also affect the partner.
        if (pre.varRemoved[v] || (nonlinear != nullptr && nonlinear[v]) || !isLinearVar(ctx, v) || paired(ctx, v))
            continue;
        // counts dates from before doubletonStep. A column whose last row was removed there still
        // shows 1 and is caught by the conRemoved test below, so it is treated as empty only in
        // another pass.
        if (counts[v] == 0) {
            const double c = rec->objCoefs[v], L = pre.tightXLoBnds[v], U = pre.tightXUpBnds[v];
            if (c == 0.0) continue;
            // A column in no row is ruled by its cost alone: when minimising, a cost of 3 sends it
            // to its lower bound and -3 to its upper one.
            const bool towardsLower = maximise ? c < 0 : c > 0;
            // No finite bound stops the objective in the direction it prefers. The test uses the
            // tightened bounds, so a bound implied by a row counts as finite.
            if ((towardsLower && L <= -big) || (!towardsLower && U >= big)) {
                logPrintf(ctx, "ERROR: Unbounded variable deduced from presolve.\n");
                if (const char* n = varName(ctx, v)) logPrintf(ctx, "       Variable %s", n);
                else logPrintf(ctx, "       Variable x[%d]", v);
                logPrintf(ctx, " appearing linearly in the objective is unbounded.\n");
                logPrintf(ctx, "       Problem is unbounded if feasible.\n");
                rec->errorComponent = 1;
                rec->errorIndex = v;
                rec->errorViolation = 0.0;
                rec->errorCode = -301;
                return -301;
            }
            // Both working bounds take the chosen end, but varRemoved is not set here.
            if (towardsLower) pre.presolveXLoBnds[v] = pre.presolveXUpBnds[v] = pre.tightXUpBnds[v] = L;
            else pre.presolveXUpBnds[v] = pre.presolveXLoBnds[v] = pre.tightXLoBnds[v] = U;
            continue;
        }
        const int32_t r = cols.singleRow[v];
        const double a = cols.singleCoef[v];
        // The row may have left in doubletonStep or earlier in this loop. The test for zero comes
        // before the divisions by a.
        if (counts[v] != 1 || r < 0 || pre.conRemoved[r] || a == 0.0) continue;
        bool loImplied = false, upImplied = false;
        // Integer variables and those whose bounds must always hold keep their explicit bounds
        // even when the row implies them.
        const bool keepsBounds = (p.honorBnds != nullptr && p.honorBnds[v] == kHonorbndsAlways) || isIntegerVar(ctx, v);
        if (p.cTypes != nullptr && p.cTypes[r] == 1) {
            if (pre.presolveXLoBnds[v] > -big) {
                const double X = impliedBound(ctx, rows, v, r, flags.data(), a, true);
                if (X >= pre.presolveXLoBnds[v] && X > -big) {
                    // Dropping the bound also settles ties. With a bound of 0 and X = 0, a dropped
                    // bound makes the next test 0 > -DBL_MAX and counts as implied; a kept one
                    // fails 0 > 0 and stays explicit.
                    if (!keepsBounds && rec->loBndNeeded[v] == 0) pre.presolveXLoBnds[v] = -DBL_MAX;
                    if (X > pre.presolveXLoBnds[v]) {
                        pre.tightXLoBnds[v] = std::max(pre.tightXLoBnds[v], X);
                        // flags must be used now, because the call for the upper bound overwrites
                        // them.
                        markUsedBoundsRows(ctx, rec, rows, r, v, flags.data());
                        loImplied = true;
                    }
                }
            }
            if (pre.presolveXUpBnds[v] < big) {
                // v's own bounds play no part in this, so the lower bound changed above does not
                // affect Y.
                const double Y = impliedBound(ctx, rows, v, r, flags.data(), a, false);
                if (Y <= pre.presolveXUpBnds[v] && Y < big) {
                    if (!keepsBounds && rec->upBndNeeded[v] == 0) pre.presolveXUpBnds[v] = DBL_MAX;
                    if (Y < pre.presolveXUpBnds[v]) {
                        pre.tightXUpBnds[v] = std::min(pre.tightXUpBnds[v], Y);
                        markUsedBoundsRows(ctx, rec, rows, r, v, flags.data());
                        upImplied = true;
                    }
                }
            }
        }
        // Each side must be absent or implied by the row; otherwise a value taken from the row
        // could break a bound.
        const bool isFree = (pre.presolveXLoBnds[v] <= -big || loImplied) && (pre.presolveXUpBnds[v] >= big || upImplied);
        if (!isFree) continue;
        const int32_t t = rowClass(ctx, r);
        const double c = cols.singleObj[v];
        bool eliminate = t == 4;
        // An inequality can define v only if the cost drives the row onto its one finite side.
        // Minimising 2v with 3v + rest >= 5 lowers v until the row is tight, so it can be treated
        // as an equality. A zero cost gives no such push, and range rows and free rows are not
        // eliminated.
        if (t == 1) eliminate = maximise ? c * a < 0 : c * a > 0;
        if (t == 2) eliminate = maximise ? c * a > 0 : c * a < 0;
        if (!eliminate || pre.numVarsSolver <= 1) continue;
        pre.varRemoved[v] = 1;
        --pre.numVarsSolver;
        pre.varStatus[v] = 5;
        pre.conRemoved[r] = 1;
        pre.conStatus[r] = 6;
        // The fold carries the row's terms into the objective, so its type follows the row: a type
        // 2 row turns objective type 1 into 2, and a type 0 row sets it to 0 whatever it was.
        if (p.cTypes[r] == 2 && pre.presolvedObjType == 1) pre.presolvedObjType = 2;
        if (p.cTypes[r] == 0) pre.presolvedObjType = 0;
        // The entry list is still null here; presolveSingVarFinish allocates and fills it.
        QxSingletonColRecord* rc5 = &rec->singletonColRecs[rec->numSingletonCols];
        *rc5 = QxSingletonColRecord{r, v, c, a, -1, 0, nullptr};
        // Must follow the choice above, because it changes the costs of the row's other variables,
        // which later passes then see in their snapshot.
        foldObjective(ctx, rec, rows, r, v, c, a);
        if (postsolvePush(rec->postsolveStack, PS_SINGLETON_COL, rec->numSingletonCols, rc5) == 0)
            ++rec->numSingletonCols;
    }
    return 0;
}

// ---- After the passes -----------------------------------------------------------------

int presolveSingVarFinish(QX_context* ctx, QxPresolveRecord* rec) {
    if (rec == nullptr || rec->singletonColRecs == nullptr || rec->numSingletonCols == 0) return 0;
    const QxProblemData& p = ctx->prob;
    std::vector<int32_t> last(static_cast<size_t>(p.numVars), -1), entries(static_cast<size_t>(p.numVars), 0);
    // If a variable has several records, the last one receives its entries and the earlier ones
    // keep an empty list.
    for (int32_t k = 0; k < rec->numSingletonCols; ++k) last[rec->singletonColRecs[k].var] = k;
    for (int64_t e = 0; e < p.jacNnz; ++e) ++entries[p.jacIndexVars[e]];
    for (int32_t k = 0; k < rec->numSingletonCols; ++k) {
        QxSingletonColRecord& r = rec->singletonColRecs[k];
        // Lists from an earlier call are released first, so the function can run again on the same
        // record.
        std::free(r.entryList);
        r.entryList = static_cast<int64_t*>(std::calloc(static_cast<size_t>(entries[r.var]) + 1, sizeof(int64_t)));
        if (r.entryList == nullptr) reportOutOfMemory(ctx);
        r.numEntries = 0;
    }
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        const int32_t k = last[p.jacIndexVars[e]];
        if (k < 0) continue;
        QxSingletonColRecord& r = rec->singletonColRecs[k];
        // Holds positions of all the variable's entries, including those in rows already removed.
        // singVarSubstituteValue uses them to carry a change of the variable into the row values.
        r.entryList[r.numEntries++] = e;
    }
    return 0;
}

void freeSingletonColRecs(QxPresolveRecord* rec, QxSingletonColRecord* recs) {
    if (recs == nullptr) return;
    // The array is not zero-filled, so only the first numSingletonCols records have a valid
    // entryList. The counter must therefore still be right when this runs; without a record only
    // the array itself is freed.
    const int32_t n = rec != nullptr ? rec->numSingletonCols : 0;
    for (int32_t k = 0; k < n; ++k) std::free(recs[k].entryList);
    std::free(recs);
}

}  // namespace quarix
