// The mixed-integer rounding (Gomory mixed-integer) cut of one tableau row
// over the variables and slacks, written back over the variables alone, and
// its clean-up into the user's space.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_gomory_kkt.h"

namespace quarix {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr double kTinyCoef = 1e-8;

enum ColumnShift : int32_t { kAsIs = 0, kShifted = 1, kComplemented = 2 };

}  // namespace

int32_t CUTSmirFromKktRow(const CutsGomoryRun& run, const double* full, double b, double* cut, double* rhs) {
    const CutsKktView& v = run.v;
    const double big = run.ctx->opt.bndrange;
    std::vector<double> w(full, full + v.nPrimal);
    std::vector<int32_t> shift(static_cast<size_t>(v.n), kAsIs);
    // Every variable onto y >= 0: shifted by a finite lower bound, else
    // complemented at a finite upper bound. A free variable in the row
    // leaves no valid rounding.
    for (int32_t c = 0; c < v.n; ++c) {
        const double lo = v.lo[c], up = v.up[c];
        if (lo == 0.0) continue;
        if (lo > -big) {
            shift[static_cast<size_t>(c)] = kShifted;
            b -= w[static_cast<size_t>(c)] * lo;
        } else if (up < big) {
            shift[static_cast<size_t>(c)] = kComplemented;
            b -= w[static_cast<size_t>(c)] * up;
            w[static_cast<size_t>(c)] = -w[static_cast<size_t>(c)];
        } else if (w[static_cast<size_t>(c)] != 0.0) {
            return 1;
        }
    }
    const double f0 = b - std::floor(b);
    bool anyInteger = false;
    for (int32_t c = 0; c < v.nPrimal; ++c) {
        double& a = w[static_cast<size_t>(c)];
        const int32_t t = c < v.n ? run.type[static_cast<size_t>(c)] : 0;
        if (t == 1 || t == 2) {
            const double fl = std::floor(a);
            a = -(std::min(a - fl, f0) + fl * f0);
            anyInteger = true;
        } else {
            a = -std::max(0.0, a);
        }
    }
    double r = -std::ceil(b) * f0;
    if (!anyInteger) return 1;
    for (int32_t c = 0; c < v.n; ++c) {
        const double a = w[static_cast<size_t>(c)];
        switch (shift[static_cast<size_t>(c)]) {
            case kShifted:
                cut[c] = a;
                r += a * v.lo[c];
                break;
            case kComplemented:
                cut[c] = -a;
                r -= a * v.up[c];
                break;
            default: cut[c] = a; break;
        }
    }
    // The slacks by their linearised rows.
    for (int64_t e = 0; e < v.nnz; ++e) {
        const int32_t row = v.jacRow[e];
        if (row < v.nEq) continue;
        const int32_t s = v.slackOf(row);
        const double sigma = w[static_cast<size_t>(s)];
        if (sigma == 0.0) continue;
        const int32_t c = v.jacCol[e];
        if (c < v.n) {
            cut[c] += v.jacVal[e] * sigma;
            r += v.jacVal[e] * sigma * v.z[c];
        } else if (c == s) {
            r -= sigma * v.z[s];
        }
    }
    for (int32_t row = v.nEq; row < v.nRows; ++row) r -= w[static_cast<size_t>(v.slackOf(row))] * v.r[row];
    *rhs = r;
    return 0;
}

void CUTSdropTinyCoefs(const CutsKktView& v, double bndrange, double* cut, double* rhs) {
    for (int32_t c = 0; c < v.n; ++c) {
        const double a = cut[c], mag = std::fabs(a);
        if (!(mag > kEps && mag < kTinyCoef)) continue;
        // a x >= a * bound on the side of a's sign: the term is replaced by
        // that bound's share, which only loosens the cut when the bound is
        // on the near side of 0.
        const double bound = a > 0.0 ? v.lo[c] : v.up[c];
        if (a > 0.0 ? !(bound > -bndrange) : !(bound < bndrange)) continue;
        cut[c] = 0.0;
        if (a * bound < 0.0) *rhs -= a * bound;
    }
}

void CUTSscatterToUser(const QX_context* ctx, const double* solver, double* user) {
    const QxPresolveFields& pre = ctx->pre;
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        const int32_t s = pre.varMap != nullptr ? pre.varMap[j] : j;
        user[j] = (s >= 0 && s < pre.numVarsSolver) ? solver[s] : 0.0;
    }
}

}  // namespace quarix
