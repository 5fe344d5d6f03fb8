// Turning a combination of rows into a zero-half cut: weaken its odd
// columns to bounds, halve and round the right-hand side down.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "minlp/cuts_zerohalf.h"

namespace quarix {

namespace {

// Turns an integer combination of 'L' rows into a halved, rounded cut and measures how far x*
// violates it. ZHfinishCut changes the coefficients and right-hand side in place, zhCutOf packs
// them into 32-bit sparse form, and addUnique lists the cut.
bool isOdd(int64_t v) { return (v % 2) != 0; }
bool fits(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// The violation is not compared, and the kZhMaxCuts limit is left to the caller.
int32_t ZHcutList::addUnique(ZHcut cut) {
    for (const ZHcut& c : cuts)
        if (c.columns == cut.columns && c.coef == cut.coef && c.rhs == cut.rhs && c.sense == cut.sense) return 0;
    cuts.push_back(std::move(cut));
    return 1;
}

int32_t ZHfinishCut(QX_context* work, const ZHparitySystem& ps, const ZHinput& in, std::vector<int64_t>* coef,
                    int64_t* rhs, double* violation, int32_t onlyViolated) {
    std::vector<int64_t>& c = *coef;
    std::vector<int32_t> odd;
    double slack = static_cast<double>(*rhs);
    for (int32_t j = 0; j < in.columns; ++j) {
        if (c[j] == 0) continue;
        slack -= static_cast<double>(c[j]) * in.point[j];
        if (isOdd(c[j])) odd.push_back(j);
    }
    // Holds whatever onlyViolated says: beyond this slack the violation is below (1 - 0.9999) / 2
    // = 0.00005, under kZhMinViolation.
    if (slack > kZhMaxSlack) return 0;
    double evenSlack = 0.0, oddSlack = 0.0;
    ZHweakening w;
    const int32_t got = ZHbestWeakening(work, static_cast<int32_t>(odd.size()), odd.data(), isOdd(*rhs) ? 1 : 0,
                                        slack, &evenSlack, &oddSlack, nullptr, &w, 1, onlyViolated, ps);
    if (got != kZhWeakOdd && got != kZhWeakBoth) return 0;
    *violation = (1.0 - oddSlack) / 2.0;
    // Adds x <= ub or -x <= -lb. For x1 + 2 x2 <= 2, x1 in [0, 1] and x* = (0.5, 0.75), the upper
    // bound gives 2 x1 + 2 x2 <= 3, halved to x1 + x2 <= 1, violated by 0.25.
    for (size_t k = 0; k < w.columns.size(); ++k) {
        const int32_t j = w.columns[k];
        if (w.type[k] == kZhUpper) {
            c[j] += 1;
            *rhs += in.ub[j];
        } else {
            c[j] -= 1;
            *rhs -= in.lb[j];
        }
    }
    if (!isOdd(*rhs)) return -1;
    for (int32_t j = 0; j < in.columns; ++j)
        if (isOdd(c[j])) return -1;
    // All coefficients are even by now and rhs is odd, so (rhs - 1) / 2 is the exact floor: -3
    // gives -2.
    for (int32_t j = 0; j < in.columns; ++j) c[j] /= 2;
    *rhs = (*rhs - 1) / 2;
    return 1;
}

// On false the cut may be partly filled and must not be used.
bool zhCutOf(const std::vector<int64_t>& coef, int64_t rhs, const double* point, ZHcut* cut) {
    if (!fits(rhs)) return false;
    *cut = ZHcut{};
    double activity = 0.0;
    for (size_t j = 0; j < coef.size(); ++j) {
        if (coef[j] == 0) continue;
        if (!fits(coef[j])) return false;
        cut->columns.push_back(static_cast<int32_t>(j));
        cut->coef.push_back(static_cast<int32_t>(coef[j]));
        activity += static_cast<double>(coef[j]) * point[j];
    }
    cut->rhs = static_cast<int32_t>(rhs);
    cut->sense = 'L';
    cut->violation = activity - static_cast<double>(rhs);
    return true;
}

}  // namespace quarix
