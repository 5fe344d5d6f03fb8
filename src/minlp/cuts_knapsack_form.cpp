// One linear row read as a 0-1 knapsack over its binaries: the other
// variables move to the sides at their worst bounds, binaries fixed at one
// leave it, negative coefficients turn into complemented items, and the side
// with the smaller usable capacity is kept.
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_steps.h"

namespace quarix {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52

bool nearOne(double v) { return std::fabs(v - 1.0) <= kEps * std::max(1.0, std::fabs(v)); }

}  // namespace

int32_t KNAPformRow(QX_context* ctx, int32_t length, const int32_t* vars, const double* coefs, const double* xLo,
                    double lower, double upper, const double* xUp, KnapRow* row, int32_t* workIdx,
                    double* workCoef, int32_t* workUsed) {
    const double range = ctx->opt.bndrange;
    double L = lower > -range ? lower : -DBL_MAX;
    double U = upper < range ? upper : DBL_MAX;
    row->count = 0;
    row->capacity = 0.0;
    auto finiteL = [&] { return L > -range; };
    auto finiteU = [&] { return U < range; };
    // Non-binary entries go to the sides at the bound that is worst for each.
    for (int32_t k = 0; k < length; ++k) {
        const int32_t j = vars[k];
        if (cutsVarType(ctx, j) == QXL_VARTYPE_BINARY) continue;
        const double a = coefs[k];
        const double forU = a > 0.0 ? xLo[j] : xUp[j];
        const double forL = a > 0.0 ? xUp[j] : xLo[j];
        if (finiteU()) U = std::fabs(forU) >= range ? DBL_MAX : U - a * forU;
        if (finiteL()) L = std::fabs(forL) >= range ? -DBL_MAX : L - a * forL;
    }
    if (!finiteL() && !finiteU()) return 0;
    int32_t items = 0;
    for (int32_t k = 0; k < length; ++k) {
        const int32_t j = vars[k];
        if (cutsVarType(ctx, j) != QXL_VARTYPE_BINARY) continue;
        const double a = coefs[k];
        if (xLo[j] == xUp[j]) {
            if (nearOne(xLo[j]) && nearOne(xUp[j])) {  // fixed at one: leaves the row
                if (finiteL()) L -= a;
                if (finiteU()) U -= a;
            }
            continue;
        }
        workIdx[items] = j;
        workCoef[items++] = a;
    }
    // Negative items read as 1 - x on the upper side, positive ones on the lower.
    for (int32_t k = 0; k < items; ++k) {
        const double a = workCoef[k];
        if (a < 0.0 && finiteU()) U -= a;
        if (a > 0.0 && finiteL()) L -= a;
    }
    if (!finiteL() && !finiteU()) return 0;
    if ((!finiteL() && U < 0.0) || (!finiteU() && L > 0.0) || (U < 0.0 && L > 0.0)) {
        row->capacity = -1.0;
        return 1;
    }
    const bool upperSide = U >= 0.0 && (L >= 0.0 || U <= std::fabs(L));
    row->capacity = upperSide ? U : -L;
    // Ascending weight, row order on ties (a selection keeps it stable).
    for (int32_t k = 0; k < items; ++k) workUsed[k] = 0;
    for (int32_t taken = 0; taken < items; ++taken) {
        int32_t best = -1;
        double bw = 0.0;
        for (int32_t k = 0; k < items; ++k) {
            if (workUsed[k] != 0) continue;
            const double w = std::fabs(workCoef[k]);
            if (best < 0 || w < bw) {
                best = k;
                bw = w;
            }
        }
        workUsed[best] = 1;
        if (bw == 0.0) continue;
        const double a = workCoef[best];
        const int32_t i = row->count++;
        row->vars[i] = workIdx[best];
        row->weights[i] = bw;
        row->complemented[i] = upperSide ? (a < 0.0 ? 1 : 0) : (a > 0.0 ? 1 : 0);
    }
    row->capacity *= 1.0 + row->count * kEps;
    return 1;
}

}  // namespace quarix
