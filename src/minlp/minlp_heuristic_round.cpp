// Rounding of the heuristic's continuous point into the ring of the last
// 100 rounded points, and the cycle break: a rounding equal in every
// integer component to an earlier one moves one integer variable by one
// unit toward the continuous point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "context/sort.h"
#include "minlp/minlp_heuristic.h"
#include "minlp/mip_internal.h"

namespace quarix {

namespace {

// Two rounded values are the same within machine precision.
constexpr double kSameValueTol = 2.220446049250313e-16;
// The score of a variable that cannot move: after every one that can.
constexpr double kNoMoveScore = 100.0;

// The rounded value of v: integral within mip_integer_tol, else the nearer
// of floor and ceil (floor on a tie), clipped into [lo, up].
double roundedValue(double v, double tol, double lo, double up) {
    int32_t near = 0;
    double r;
    if (nearestIntegerWithin(&near, tol, v) != 0) {
        r = near;
    } else {
        const double down = std::floor(v), upper = std::ceil(v);
        r = v - down <= upper - v ? down : upper;
    }
    return std::fmax(lo, std::fmin(up, r));
}

bool sameIntegers(const QX_context* ctx, const double* a, const double* b) {
    for (int32_t j = 0; j < ctx->prob.numVars; ++j)
        if (mipIsIntegerVar(ctx, j) && relCloseCount(a[j], b[j], kSameValueTol) == 0) return false;
    return true;
}

// The unit move of r toward v that stays in [lo, up]; false when there is
// none. Up when down is barred, down when up is barred, else toward v.
bool unitMove(double r, double v, double lo, double up, double* moved) {
    const bool canUp = r + 1.0 <= up;
    const bool canDown = r - 1.0 >= lo;
    if (lo > r - 1.0 || r + 1.0 > up) {
        if (canUp) *moved = r + 1.0;
        else if (canDown) *moved = r - 1.0;
        return canUp || canDown;
    }
    if (v >= r) *moved = r + 1.0;
    else *moved = r - 1.0;
    return true;
}

}  // namespace

void HEURroundIntegers(const QX_context* ctx, double* x) {
    const QxProblemData& p = ctx->prob;
    const double tol = ctx->opt.mip_integer_tol;
    for (int32_t j = 0; j < p.numVars; ++j)
        if (mipIsIntegerVar(ctx, j)) x[j] = roundedValue(x[j], tol, p.xLoBnds[j], p.xUpBnds[j]);
}

void HEURround(MINLPheuristic* h) {
    QX_context* ctx = h->ctx;
    const QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars;
    h->currentSlot = (h->currentSlot + 1) % h->numSlots;
    ++h->iterations;
    double*& slot = h->slots[h->currentSlot];
    if (slot == nullptr) allocDoubleArray(ctx, &slot, n);
    std::copy(h->continuous, h->continuous + n, slot);
    HEURroundIntegers(ctx, slot);
    if (h->iterations < 2) return;
    int32_t position = 0;
    for (int32_t k = 0; k < h->numSlots; ++k) {
        if (k == h->currentSlot || h->slots[k] == nullptr) continue;
        if (sameIntegers(ctx, slot, h->slots[k])) HEURperturb(h, &position);
    }
}

// The rule as first written sent a variable that cannot go down up by one
// even when it cannot go up either (a fixed variable, l = u = r), out of its
// bounds; here no move leaves [l, u].
void HEURperturb(MINLPheuristic* h, int32_t* position) {
    QX_context* ctx = h->ctx;
    const QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars;
    double* rounded = h->slots[h->currentSlot];
    const double* v = h->continuous;
    std::vector<double> score(static_cast<size_t>(n));
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
        double moved = 0.0;
        const bool can = unitMove(rounded[j], v[j], p.xLoBnds[j], p.xUpBnds[j], &moved);
        score[size_t(j)] = can ? std::fabs(v[j] - moved) : kNoMoveScore;
        order[size_t(j)] = j;
    }
    if (n > 1) quickSortDoubleIdx(score.data(), order.data(), 0, n - 1);
    for (int32_t k = *position; k < n; ++k) {
        const int32_t j = order[size_t(k)];
        double moved = 0.0;
        if (!mipIsIntegerVar(ctx, j) || !unitMove(rounded[j], v[j], p.xLoBnds[j], p.xUpBnds[j], &moved)) continue;
        rounded[j] = moved;
        *position = k + 1;
        return;
    }
    *position = n;
}

}  // namespace quarix
