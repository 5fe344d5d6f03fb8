// The start of the crossover from a barrier solution into the active-set
// method: a working set guessed from that solution (the constraints and
// bounds that are active or carry a multiplier) and a trust-region radius
// that keeps the others inactive.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "context/sparse_formats.h"
#include "eval/eval_internal.h"

namespace quarix {

namespace {

// Being within kActiveDistance or having a multiplier above kMultiplierThreshold in magnitude is
// enough to enter the working set; a constraint or bound stays out only when it fails both.
constexpr double kActiveDistance = 1e-4;
constexpr double kMultiplierThreshold = 1e-3;
constexpr double kSafety = 0.9;
constexpr double kRadiusGrowth = 1.2;
constexpr double kMinStep = 1e-10;
constexpr double kMaxStep = 1e12;

constexpr int kFree = 0, kLower = 1, kUpper = 2, kBoth = 3, kFixed = 4;

}  // namespace

// Fills the working set in a fixed priority: equalities, then inequalities, then variable bounds,
// stopping at n members. asWorkSize stays the sum of the three other counters. crossoverMaxStep
// reads the marks and row norms written here, so this must run first.
void crossoverInit(QX_context* ctx) {
    QxActiveSetFields& a = ctx->as;
    const int32_t n = a.asNumVars;
    const int32_t m = a.asNumCons;
    if (a.asNumItems > 0)
        rowAbsSums(ctx, a.asNumItems, a.asItemNnz, a.asItemValues, a.asItemRows, a.asItemRowNorms);
    a.asWorkSize = a.asWorkEq = a.asWorkIneq = a.asWorkBnds = 0;
    std::fill(a.asItemMarks, a.asItemMarks + a.asNumItems, 0);
    std::fill(a.asVarMarks, a.asVarMarks + n, 0);

    for (int32_t i = 0; i < a.asNumEqCons && a.asWorkSize < n; ++i) {
        // Item marks are 1-based positions in the working set, and 0 means outside. With two
        // equalities marked 1 and 2, the first inequality taken gets 3.
        a.asItemMarks[i] = a.asWorkEq + 1;
        ++a.asWorkEq;
        ++a.asWorkSize;
    }

    // An item stays out when it is inactive and its constraint carries no
    // multiplier.
    auto inactive = [&](int32_t k, int32_t con) {
        return a.asItemRowNorms[k] > 0.0 && a.asItemSlacks[k] > kActiveDistance &&
               std::fabs(a.asMultipliers[con]) <= kMultiplierThreshold;
    };
    // Items list the equalities first, then the inequalities in constraint order, two for a kBoth
    // constraint. So k skips fixed constraints and must advance before the inactive test can
    // continue the loop. With one equality and types kBoth, kFixed, kLower, the constraints use
    // items 1 and 2, none, and 3.
    int32_t k = a.asNumEqCons;
    for (int32_t i = 0; i < m && a.asWorkSize < n; ++i) {
        const int type = a.asConBndType[i];
        if (type == kFixed) continue;
        int32_t item = k;
        if (type == kBoth) {
            // Only the nearer side is considered (the lower one on a tie).
            if (a.asItemSlacks[k + 1] < a.asItemSlacks[k]) item = k + 1;
            k += 2;
        } else {
            k += 1;
        }
        if (inactive(item, i)) continue;
        a.asItemMarks[item] = a.asWorkEq + a.asWorkIneq + 1;
        ++a.asWorkIneq;
        ++a.asWorkSize;
    }

    for (int32_t j = 0; j < n && a.asWorkSize < n; ++j) {
        const double x = a.asX[j];
        const double toLo = x - a.asXLoBnds[j];
        const double toUp = a.asXUpBnds[j] - x;
        // The multipliers of the variable bounds follow the m constraint multipliers.
        const bool noMultiplier = std::fabs(a.asMultipliers[m + j]) <= kMultiplierThreshold;
        int mark = 0;
        switch (a.asVarBndType[j]) {
            case kFixed:
                mark = -1;
                break;
            case kLower:
                mark = (toLo > kActiveDistance && noMultiplier) ? 0 : -1;
                break;
            case kUpper:
                mark = (toUp > kActiveDistance && noMultiplier) ? 0 : 1;
                break;
            case kBoth:
                // The nearer bound is chosen even if only the multiplier made the variable active:
                // distances 0.3 and 0.2 with multiplier 0.5 give mark 1, the upper bound.
                if (std::min(toLo, toUp) > kActiveDistance && noMultiplier)
                    mark = 0;
                else
                    mark = toLo <= toUp ? -1 : 1;
                break;
            default:
                mark = 0;
                break;
        }
        a.asVarMarks[j] = mark;
        if (mark != 0) {
            ++a.asWorkSize;
            ++a.asWorkBnds;
        }
    }
}

// Finds how far the point can move before something outside the working set becomes active,
// keeping a tenth of the distance in reserve. An item with slack 2 and row norm 4 limits the step
// to 0.9 * 2 / 4 = 0.45.
void crossoverMaxStep(QX_context* ctx, double* radius, double* step) {
    const QxActiveSetFields& a = ctx->as;
    double s = DBL_MAX;
    for (int32_t k = 0; k < a.asNumItems; ++k) {
        // A zero row cannot change with x, and its norm would divide by zero.
        if (a.asItemMarks[k] != 0 || a.asItemRowNorms[k] == 0.0) continue;
        s = std::min(s, kSafety * a.asItemSlacks[k] / a.asItemRowNorms[k]);
    }
    for (int32_t j = 0; j < a.asNumVars; ++j) {
        if (a.asVarMarks[j] != 0) continue;
        const double toLo = a.asX[j] - a.asXLoBnds[j];
        const double toUp = a.asXUpBnds[j] - a.asX[j];
        switch (a.asVarBndType[j]) {
            case kLower:
                s = std::min(s, kSafety * toLo);
                break;
            case kUpper:
                s = std::min(s, kSafety * toUp);
                break;
            case kBoth:
                s = std::min(s, kSafety * std::min(toLo, toUp));
                break;
            default:
                break;
        }
    }
    // With nothing to limit it, DBL_MAX is cut to 1e12. The lower clamp keeps the step positive
    // when a member left out of a full working set has no distance left. The radius is then at
    // least as large as the step.
    s = std::max(std::min(s, kMaxStep), kMinStep);
    *step = s;
    *radius = std::max(kRadiusGrowth * a.asTrustRadius, s);
}

}  // namespace quarix
