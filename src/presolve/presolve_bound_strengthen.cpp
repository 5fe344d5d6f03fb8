// Bound strengthening: activity bounds of the linear rows give tighter
// variable bounds. The tight copies take every tightening; the working bound
// the algorithms see is dropped when the row implies it and nothing else
// relies on it. The postsolve moves a multiplier of a strengthened bound back
// onto the row that implied it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"
#include "presolve/presolve_singleton_vars.h"

namespace quarix {

namespace {

constexpr double kTiny = 4.440892098500626e-16;  // 2^-51

// Least (lowest true) or greatest activity of row r over the bounds lo/up,
// with the constant; excluded variable ex (-1 none). flags[v] names the
// bound used (1 lower, 2 upper, 0 none). *single: the one variable whose
// bound is infinite, -1 for none or more than one (only when ex is -1); with
// more than one the scan stops there.
double activity(const QX_context* ctx, const RowIndex& rows, int32_t r, int32_t ex, const double* lo,
                const double* up, int32_t* flags, int32_t* single, bool least) {
    const QxProblemData& p = ctx->prob;
    const double big = ctx->opt.bndrange;
    double sum = rowConstant(ctx, r);
    int32_t first = -1, infinite = 0;
    for (int64_t q = rows.starts[r]; q < rows.starts[r + 1]; ++q) {
        const int64_t e = rows.pos[q];
        const int32_t v = p.jacIndexVars[e];
        const double a = p.jacValues[e];
        if (v == ex || a == 0.0) {
            flags[v] = 0;
            continue;
        }
        const bool useLower = least == (a > 0);
        const double b = useLower ? lo[v] : up[v];
        const bool finite = useLower ? b > -big : b < big;
        const bool open = least ? sum > -big : sum < big;
        if (!finite) {
            if (++infinite == 1) first = v;
        }
        if (finite && open) {
            flags[v] = useLower ? 1 : 2;
            sum += a * b;
        } else {
            flags[v] = 0;
            sum = least ? -DBL_MAX : DBL_MAX;
        }
        // Two infinite bounds leave the activity infinite with no single
        // variable, so that the row gives no bound: the flags of the rest of
        // the row are never read.
        if (infinite > 1 && ex < 0) break;
    }
    if (ex < 0 && single != nullptr) *single = infinite == 1 ? first : -1;
    return sum;
}

int infeasibleTightBounds(QX_context* ctx, QxPresolveRecord* rec, int32_t v) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    logPrintf(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
    if (p.xNames != nullptr && p.xNames[v] != nullptr) logPrintf(ctx, "       Variable: %s\n", p.xNames[v]);
    else logPrintf(ctx, "       Variable: x[%d]\n", v);
    logPrintf(ctx, "       deduced upper bound = %24.14e is less than\n", pre.tightXUpBnds[v]);
    logPrintf(ctx, "       deduced lower bound = %24.14e\n", pre.tightXLoBnds[v]);
    rec->errorComponent = 1;
    rec->errorIndex = v;
    rec->errorCode = -205;
    rec->errorViolation = pre.tightXLoBnds[v] - pre.tightXUpBnds[v];
    return -205;
}

}  // namespace

int strengthenVarBounds(QX_context* ctx, QxPresolveRecord* rec, const double* cLo, const double* cUp) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    if (p.numCons == 0 || rec == nullptr || rec->boundChangeRecs == nullptr) return 0;
    const int32_t n = p.numVars;
    const int64_t capacity = 2 * static_cast<int64_t>(n);
    const double big = ctx->opt.bndrange, tol = ctx->opt.presolve_tol;
    const double tolEq = std::fmin(1e-6, std::fmax(kTiny, tol));
    const bool node = ctx->isMipSubproblem != 0;
    const RowIndex rows(ctx);
    std::vector<int32_t> minFlags(static_cast<size_t>(n), 0), maxFlags(static_cast<size_t>(n), 0);
    double* lo = pre.tightXLoBnds;
    double* up = pre.tightXUpBnds;
    int found = 0;

    // Applies bound b of v (side -1 lower, +1 upper) implied by row i.
    auto apply = [&](int32_t v, int32_t side, int32_t i, double a, const int32_t* flags) {
        const bool keepsBound = (p.honorBnds != nullptr && p.honorBnds[v] == kHonorbndsAlways) || isIntegerVar(ctx, v) || node;
        int32_t* needed = side < 0 ? rec->loBndNeeded : rec->upBndNeeded;
        double& work = side < 0 ? pre.presolveXLoBnds[v] : pre.presolveXUpBnds[v];
        const bool alreadyDropped = side < 0 ? work <= -DBL_MAX : work >= DBL_MAX;
        const double b = side < 0 ? lo[v] : up[v];
        if (keepsBound || needed[v] != 0 || alreadyDropped) {
            if (isIntegerVar(ctx, v) || node) work = b;
        } else {
            work = side < 0 ? -DBL_MAX : DBL_MAX;
            needed[v] = -1;
        }
        markUsedBoundsRows(ctx, rec, rows, i, v, flags);
        QxBoundChangeRecord* r = &rec->boundChangeRecs[rec->numBoundChanges];
        *r = QxBoundChangeRecord{v, side, i, a};
        if (postsolvePush(rec->postsolveStack, PS_TIGHTENED_BOUND, rec->numBoundChanges, r) == 0)
            ++rec->numBoundChanges;
    };
    // Bound crossing after a new bound of v on side (0: none set). Without a
    // new bound only a crossing beyond the tolerance counts, and the cheap
    // comparison comes first.
    auto consistent = [&](int32_t v, int32_t side) {
        if (side == 0) {
            if (lo[v] > tol + up[v] && relCloseCount(lo[v], up[v], tolEq) == 0)
                return infeasibleTightBounds(ctx, rec, v);
            return 0;
        }
        if (relCloseCount(lo[v], up[v], tolEq) == 0) {
            if (lo[v] > tol + up[v]) return infeasibleTightBounds(ctx, rec, v);
            if (lo[v] > up[v]) {
                if (side > 0) up[v] = lo[v];
                else lo[v] = up[v];
            }
        } else if (side > 0) {
            up[v] = lo[v];
        } else {
            lo[v] = up[v];
        }
        return 0;
    };

    for (int32_t i = 0; i < p.numCons; ++i) {
        if (p.cTypes == nullptr || p.cTypes[i] != 1 || pre.conRemoved[i] || rec->numBoundChanges >= capacity) continue;
        for (int pass = 0; pass < 2; ++pass) {
            // pass 0: the upper side against the least activity; pass 1: the
            // lower side against the greatest.
            const bool upperSide = pass == 0;
            int32_t* flags = upperSide ? minFlags.data() : maxFlags.data();
            int32_t single = -1;
            const double act = activity(ctx, rows, i, -1, lo, up, flags, &single, upperSide);
            const double rhs = upperSide ? cUp[i] : cLo[i];
            const bool sideFinite = upperSide ? rhs < big : rhs > -big;
            if ((upperSide ? act <= -DBL_MAX : act >= DBL_MAX) && single < 0) {
                // No entry's residual activity is finite, so that no bound
                // follows: only each variable's crossing test is left.
                for (int64_t q = rows.starts[i]; q < rows.starts[i + 1]; ++q) {
                    const int64_t e = rows.pos[q];
                    if (p.jacValues[e] != 0.0 && consistent(p.jacIndexVars[e], 0) < 0) return -205;
                }
                continue;
            }
            for (int64_t q = rows.starts[i]; q < rows.starts[i + 1]; ++q) {
                const int64_t e = rows.pos[q];
                const int32_t v = p.jacIndexVars[e];
                const double a = p.jacValues[e];
                if (a == 0.0) continue;
                double resid;
                const bool actFinite = upperSide ? act > -DBL_MAX : act < DBL_MAX;
                if (actFinite) {
                    const double own = upperSide == (a > 0) ? lo[v] : up[v];
                    resid = act - a * own;
                } else if (v == single) {
                    resid = activity(ctx, rows, i, v, lo, up, flags, nullptr, upperSide);
                } else {
                    resid = upperSide ? -DBL_MAX : DBL_MAX;
                }
                int32_t set = 0;
                if (sideFinite && resid > -DBL_MAX && resid < DBL_MAX && rec->numBoundChanges < capacity &&
                    std::fabs(a) >= 1.0) {
                    double b = (rhs - resid) / a;
                    // Upper side: a > 0 bounds v above; lower side: a > 0 bounds it below.
                    const bool newUpper = upperSide == (a > 0);
                    if (newUpper) {
                        if (isIntegerVar(ctx, v)) b = std::floor(b + 1e-6);
                        if (b + 1e-6 < up[v]) {
                            up[v] = b;
                            ++found;
                            apply(v, +1, i, a, flags);
                            set = +1;
                        }
                    } else {
                        if (isIntegerVar(ctx, v)) b = std::ceil(b - 1e-6);
                        if (lo[v] + 1e-6 < b) {
                            lo[v] = b;
                            ++found;
                            apply(v, -1, i, a, flags);
                            set = -1;
                        }
                    }
                }
                if (consistent(v, set) < 0) return -205;
            }
        }
    }
    return found;
}

void postsolveStrengVarBnd(QX_context* ctx, QxPresolveRecord* rec, const QxBoundChangeRecord* r, double* lg,
                           double* lambda) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t m = p.numCons, v = r->var;
    const double big = ctx->opt.bndrange;
    const double lo = pre.presolveXLoBnds[v], up = pre.presolveXUpBnds[v];
    const bool hasLo = lo > -big && lo < big, hasUp = up > -big && up < big;
    const bool fixed = hasLo && hasUp && relCloseCount(lo, up, kTiny) != 0;
    const double mu = lambda[m + v], x = p.x[v];
    int32_t chosen = 0;  // -1 lower, +1 upper; 0 neither
    if (hasLo && hasUp) {
        if (fixed) chosen = (mu < -1e-6 && r->side < 0) ? -1 : (mu > 1e-6 ? 1 : 0);
        else chosen = up - x > x - lo ? -1 : 1;
    } else if (hasLo) {
        chosen = -1;
    } else if (hasUp) {
        chosen = 1;
    }
    if (chosen == 0 || chosen != r->side || std::fabs(mu) <= 1e-6) return;
    if (chosen < 0 && !(x - p.xLoBnds[v] > 1e-6)) return;
    if (chosen > 0 && !(p.xUpBnds[v] - x > 1e-6)) return;
    const int32_t row = r->row;
    const int64_t *rowBegin, *rowEnd;
    presolveRowEntries(ctx, rec, row, &rowBegin, &rowEnd);
    const double cv = p.c != nullptr ? p.c[row] : 0.0;
    const bool atRowBound = std::fabs(cv - p.cLoBnds[row]) <= 1e-6 || std::fabs(cv - p.cUpBnds[row]) <= 1e-6;
    if (!fixed || atRowBound) {
        const double t = mu / r->coef;
        lambda[row] += t;
        lambda[m + v] = 0.0;
        for (const int64_t* q = rowBegin; q < rowEnd; ++q) {
            const int32_t j = p.jacIndexVars[*q];
            if (j == v) continue;
            if (pre.varRemoved[j]) lg[j] += t * p.jacValues[*q];
            else lambda[m + j] -= t * p.jacValues[*q];
        }
        return;
    }
    // A fixed variable inside a slack row: the row's multiplier moves onto
    // the bound, and the other variables give back what the row gave them.
    const double lr = lambda[row];
    lambda[m + v] = mu + lr * r->coef;
    lambda[row] = 0.0;
    for (const int64_t* q = rowBegin; q < rowEnd; ++q) {
        const int32_t j = p.jacIndexVars[*q];
        if (j == v) continue;
        if (pre.varRemoved[j]) lg[j] -= lr * p.jacValues[*q];
        else lambda[m + j] += lr * p.jacValues[*q];
    }
}

}  // namespace quarix
