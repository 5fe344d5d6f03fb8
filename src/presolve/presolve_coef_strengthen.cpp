// Coefficient strengthening of the one-sided linear rows of a mixed-integer
// node subproblem: when an integer variable one unit away from its bound
// leaves the row slack by delta whatever the others do, its coefficient and
// the row's bound both shrink by delta. The model is not changed: the
// records say what the solver space sees.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "presolve/presolve_internal.h"
#include "presolve/presolve_rows.h"

namespace quarix {

// Tries one integer column against one side of its row. The caller's activities and bound are
// updated in place, so the next entry of the same row is tested against the row as already
// tightened; p.jacValues keeps the old coefficient, and only the record carries the change.
void strengthenEntry(QX_context* ctx, QxPresolveRecord* rec, double* minAct, double* maxAct, double* bound,
                     int64_t entry, int32_t side) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const double a = p.jacValues[entry];
    const int32_t v = p.jacIndexVars[entry];
    const double lo = pre.tightXLoBnds[v], up = pre.tightXUpBnds[v];
    const double tol = ctx->opt.presolve_tol, big = ctx->opt.bndrange;
    const double s = side;
    // The side in less-or-equal form: sum h_k x_k <= R with activity in [D, C].
    const double R = s * *bound;
    // D plays no part in the decision; it is carried along so that the row's other activity bound
    // matches the new coefficient.
    double D = side > 0 ? *minAct : -*maxAct;
    const double C = side > 0 ? *maxAct : -*minAct;
    const double h = s * a;
    // An infinite side has no slack to measure, and with an infinite C the greatest activity of
    // the other variables, L, cannot be had by subtraction.
    if (!(R < big) || !(C < DBL_MAX) || std::fabs(*bound) >= big) return;
    double L;
    if (h < 0) {
        D -= h * up;
        L = C - h * lo;
    } else {
        D -= h * lo;
        L = C - h * up;
    }
    if (!(L > -DBL_MAX && L < DBL_MAX && C > -DBL_MAX)) return;
    double hNew, c, beta;
    if (h > tol) {
        if (!(up < DBL_MAX)) return;
        // Slack left at x = up - 1 with the others at their greatest. For 5x + y <= 6 with x in
        // [0, 1] and y in [0, 3], C = 8, L = 3 and delta = 6 - 0 - 3 = 3, giving 2x + y <= 3: x =
        // 1 still means y <= 1, and x = 0 still allows y = 3.
        const double delta = R - (up - 1.0) * h - L;
        if (delta < tol) return;
        hNew = h - delta;
        c = s * delta;
        beta = up;
    } else if (h < -tol) {
        if (!(lo > -DBL_MAX)) return;
        // Mirror case, measured at lo + 1; the row stays the same at x = lo, hence beta = lo.
        const double delta = R - (lo + 1.0) * h - L;
        if (delta < tol) return;
        hNew = h + delta;
        c = -s * delta;
        beta = lo;
    } else {
        return;
    }
    // delta may exceed |h| and turn the sign, so the bound giving each extreme is chosen again
    // from hNew.
    if (hNew < 0) {
        D += up * hNew;
        L += lo * hNew;
    } else {
        D += lo * hNew;
        L += up * hNew;
    }
    if (side > 0) {
        *minAct = D;
        *maxAct = L;
    } else {
        *maxAct = -D;
        *minAct = -L;
    }
    *bound -= c * beta;
    if (rec->numTightenedCoefs >= rec->coefCapacity) return;
    // c and c * beta are amounts to subtract, from the coefficient and from the side handled; the
    // other side gets 0.
    rec->coefRecs[rec->numTightenedCoefs++] =
        QxCoefRecord{static_cast<int32_t>(entry), c, side > 0 ? c * beta : 0.0, side < 0 ? c * beta : 0.0};
}

int strengthenCoefficients(QX_context* ctx, QxPresolveRecord* rec, const double* cLo, const double* cUp) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t m = p.numCons;
    if (m == 0 || ctx->mip.mipVarTypes == nullptr || rec == nullptr || rec->coefRecs == nullptr) return 0;
    const int32_t start = rec->numTightenedCoefs;
    const double big = ctx->opt.bndrange;
    const RowIndex rows(ctx);
    std::vector<double> minAct(static_cast<size_t>(m), 0.0), maxAct(static_cast<size_t>(m), 0.0);
    // Working copies: the caller's cLo and cUp stay as they were.
    std::vector<double> lo(cLo, cLo + m), up(cUp, cUp + m);
    auto oneSided = [&](int32_t i) {
        const int32_t cls = p.conBndType != nullptr ? p.conBndType[i] : rowBoundClass(ctx, cLo[i], cUp[i]);
        return p.cTypes != nullptr && p.cTypes[i] == 1 && cls != 3 && cls != 4;
    };
    for (int32_t i = 0; i < m; ++i) {
        if (!oneSided(i)) continue;
        double mn = rowConstant(ctx, i), mx = mn;
        for (int64_t q = rows.starts[i]; q < rows.starts[i + 1]; ++q) {
            const int64_t e = rows.pos[q];
            const int32_t v = p.jacIndexVars[e];
            const double a = p.jacValues[e];
            const double l = pre.tightXLoBnds[v], u = pre.tightXUpBnds[v];
            if (a == 0.0) continue;
            const double forMin = a > 0 ? l : u, forMax = a > 0 ? u : l;
            const bool minOk = a > 0 ? forMin > -big : forMin < big;
            const bool maxOk = a > 0 ? forMax < big : forMax > -big;
            // Once infinite, a sum stays so: the test on mn itself stops later finite terms from
            // being added.
            mn = (minOk && mn > -big) ? mn + a * forMin : -DBL_MAX;
            mx = (maxOk && mx < big) ? mx + a * forMax : DBL_MAX;
        }
        minAct[i] = mn;
        maxAct[i] = mx;
    }
    for (int32_t i = 0; i < m; ++i) {
        if (!oneSided(i) || pre.conRemoved[i]) continue;
        for (int64_t q = rows.starts[i]; q < rows.starts[i + 1]; ++q) {
            const int64_t e = rows.pos[q];
            const int32_t v = p.jacIndexVars[e];
            // The slack argument needs x to be either at its bound or at least one unit away,
            // which only integrality gives.
            if (!isIntegerVar(ctx, v) || pre.varRemoved[v]) continue;
            // Where just one side is finite, the call for the other returns at its bound test, so
            // the shared activities are changed by one call at most.
            strengthenEntry(ctx, rec, &minAct[i], &maxAct[i], &up[i], e, +1);
            strengthenEntry(ctx, rec, &minAct[i], &maxAct[i], &lo[i], e, -1);
        }
    }
    return rec->numTightenedCoefs - start;
}

}  // namespace quarix
