// Infeasibility measures and the feasibility test of a point.
#include <algorithm>

#include "context/context.h"
#include "context/measures.h"

namespace quarix {

namespace {

// Violations of one item's counting bounds: value - u and l - value.
struct BoundTest {
    double range;
    bool lowerCounts(double l) const { return l > -range; }
    bool upperCounts(double u) const { return u < range; }
};

// Largest violation over n items, starting from 0.
// Four running maxima: one waits on every comparison before it. A maximum
// is the same in any order, and a bound that does not count gives 0, which
// never raises one (a NaN raises none either).
// The maxima are separate locals, not an array: the compiler kept an array
// in memory and looped over it for each group of four.
double largestViolation(const BoundTest& t, int n, const double* v, const double* lo, const double* up) {
    double w0 = 0.0, w1 = 0.0, w2 = 0.0, w3 = 0.0;
    const auto item = [&](int i, double& worst) {
        const double above = t.upperCounts(up[i]) ? v[i] - up[i] : 0.0;
        const double below = t.lowerCounts(lo[i]) ? lo[i] - v[i] : 0.0;
        worst = std::max(std::max(worst, above), below);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        item(i, w0);
        item(i + 1, w1);
        item(i + 2, w2);
        item(i + 3, w3);
    }
    for (; i < n; ++i) item(i, w0);
    return std::max(std::max(w0, w1), std::max(w2, w3));
}

double summedViolation(const BoundTest& t, int n, const double* v, const double* lo, const double* up) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (t.upperCounts(up[i])) sum += std::max(0.0, v[i] - up[i]);
        if (t.lowerCounts(lo[i])) sum += std::max(0.0, lo[i] - v[i]);
    }
    return sum;
}

// An item fails when a counting bound is exceeded by more than tol.
bool itemFails(const BoundTest& t, double v, double lo, double up, double tol) {
    return (t.upperCounts(up) && v - up > tol) || (t.lowerCounts(lo) && lo - v > tol);
}

// The item's own tolerance when its array has an entry for it and the entry
// is positive, else the common one. The arrays hold one entry per item of
// the loaded problem; callers in the solver space may pass more items (split
// rows), which take the common tolerance.
double itemTolerance(const double* tols, int count, int i, double common) {
    return (tols != nullptr && i < count && tols[i] > 0.0) ? tols[i] : common;
}

}  // namespace

double maxInfeasibility(QX_context* ctx, int m, int n, const double* c, const double* cLo, const double* cUp,
                        const double* x, const double* xLo, const double* xUp, double* conViol,
                        double* varViol) {
    const BoundTest t{ctx->opt.bndrange};
    *varViol = largestViolation(t, n, x, xLo, xUp);
    *conViol = largestViolation(t, m, c, cLo, cUp);
    return std::max(*conViol, *varViol);
}

double boundViolationL1(QX_context* ctx, int m, int n, const double* c, const double* cLo, const double* cUp,
                        const double* x, const double* xLo, const double* xUp, double* conSum, double* varSum) {
    const BoundTest t{ctx->opt.bndrange};
    *varSum = summedViolation(t, n, x, xLo, xUp);
    *conSum = summedViolation(t, m, c, cLo, cUp);
    return *conSum + *varSum;
}

int isPointFeasible(QX_context* ctx, int m, int n, const double* c, const double* cLo, const double* cUp,
                    double violation, double tol, const double* x, const double* xLo, const double* xUp) {
    const QxProblemData& p = ctx->prob;
    if (!p.xFeasTolsGiven) return violation <= tol ? 1 : 0;

    const BoundTest t{ctx->opt.bndrange};
    for (int i = 0; i < n; ++i)
        if (itemFails(t, x[i], xLo[i], xUp[i], itemTolerance(p.xFeasTols, p.numVars, i, tol))) return 0;
    for (int i = 0; i < m; ++i)
        if (itemFails(t, c[i], cLo[i], cUp[i], itemTolerance(p.cFeasTols, p.numCons, i, tol))) return 0;
    const QxEvalFields& e = ctx->eval;
    if (e.indexComps1 != nullptr && e.indexComps2 != nullptr) {
        for (int k = 0; k < e.numCompCons; ++k) {
            const int i = e.indexComps1[k];
            const int j = e.indexComps2[k];
            // A pair whose variables lie outside this point has nothing to test.
            if (i < 0 || j < 0 || i >= n || j >= n) continue;
            if (std::min(x[i], x[j]) > itemTolerance(e.ccFeasTols, e.numCompCons, k, tol)) return 0;
        }
    }
    return 1;
}

}  // namespace quarix
