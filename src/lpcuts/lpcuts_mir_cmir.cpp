// c-MIR separation of a mixed knapsack
//   sum_j a_j y_j <= beta + s,  y_j integer in [0, u_j],  s >= 0
// (Marchand and Wolsey): with the columns of a set C complemented
// (y_j -> u_j - y_j) and a divisor d, r = frac(beta / d),
//   sum G(a_j / d) y_j - s / (d (1 - r)) <= floor(beta / d),
//   G(t) = floor(t) + max(0, frac(t) - r) / (1 - r).
// The divisor and the set C are chosen greedily by the normalised violation
// at x; the best inequality is then written in the LP's own columns.
#include <coin/OsiRowCut.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "lpcuts/lpcuts_mir_steps.h"

namespace quarix {

namespace {

double functionG(double t, double r, double z) {
    const double fl = std::floor(t);
    const double excess = t - fl - r;
    return excess > z ? fl + excess / (1.0 - r) : fl;
}

// The knapsack with each column's value and upper bound.
struct CmirKnapsack {
    const MirKnapsack& k;
    std::vector<double> x;
    std::vector<double> u;  // >= DBL_MAX: none
    std::vector<char> complemented;
    double z;
};

// The inequality for divisor d and right-hand side beta (the complemented
// columns' a_j u_j already taken off).
struct CmirInequality {
    std::vector<double> coefs;  // per knapsack position
    double rhs = 0.0;
    double sCoef = 0.0;         // 1 / (d (1 - r))
    double violation = -DBL_MAX;
};

CmirInequality cmirInequality(const CmirKnapsack& kn, double d, double beta) {
    CmirInequality q;
    const double f0 = beta / d;
    const double fl = std::floor(f0);
    const double r = f0 - fl;
    if (!(r < 1.0)) return q;  // beta / d just below an integer rounded to it: no inequality
    const size_t n = kn.k.columns.size();
    q.coefs.resize(n);
    q.rhs = fl;
    double lhs = 0.0, norm = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = kn.k.coefs[i] / d;
        double coef;
        if (kn.complemented[i]) {
            const double g = functionG(-t, r, kn.z);
            coef = -g;
            q.rhs -= kn.u[i] * g;
        } else {
            coef = functionG(t, r, kn.z);
        }
        q.coefs[i] = coef;
        lhs += coef * kn.x[i];
        norm += coef * coef;
    }
    q.sCoef = 1.0 / (d * (1.0 - r));
    norm += q.sCoef * q.sCoef;
    q.violation = (lhs - kn.k.sStar * q.sCoef - q.rhs) / std::sqrt(norm);
    return q;
}

void addCoef(MirScratch& s, int32_t column, double a) {
    if (!s.touched[column]) {
        s.touched[column] = 1;
        s.touchedList.push_back(column);
    }
    s.cutCoef[column] += a;
}

// Writes the best inequality in the LP's columns: each member (c, s) of S
// adds s / (d (1 - r)) times its deviation, constants moving to the right.
// Returns whether the cut passes the violation test.
bool lpCut(const LpCutInput& in, const MirParameters& params, const MirRowData& data, const MirAggregatedRow& row,
           const MirKnapsack& k, const CmirInequality& q, MirScratch& s, OsiRowCut& cut) {
    double rhs = q.rhs;
    for (size_t i = 0; i < k.columns.size(); ++i) addCoef(s, k.columns[i], q.coefs[i]);
    for (const MirContinuousTerm& t : k.continuous) {
        const double w = t.coef * q.sCoef;
        switch (t.kind) {
            case MIR_DEVIATION_SLACK: {
                // 'L': rhs - row; 'G': row - rhs.
                const double sign = row.sense == 'L' ? -1.0 : 1.0;
                const int32_t i = row.startRow;
                for (int32_t e = in.rowStarts[i]; e < in.rowStarts[i] + in.rowLengths[i]; ++e)
                    addCoef(s, in.colIndices[e], sign * w * in.elements[e]);
                rhs += sign * w * data.rhs[i];
                break;
            }
            case MIR_DEVIATION_LOWER:  // x_c - LB*
                addCoef(s, t.column, w);
                if (t.vbColumn >= 0)
                    addCoef(s, t.vbColumn, -w * t.vbFactor);
                else
                    rhs += w * in.colLower[t.column];
                break;
            case MIR_DEVIATION_UPPER:  // UB* - x_c
                addCoef(s, t.column, -w);
                if (t.vbColumn >= 0)
                    addCoef(s, t.vbColumn, w * t.vbFactor);
                else
                    rhs -= w * in.colUpper[t.column];
                break;
        }
    }
    std::sort(s.touchedList.begin(), s.touchedList.end());
    std::vector<int> cols;
    std::vector<double> coefs;
    double activity = 0.0, norm = 0.0;
    for (const int32_t c : s.touchedList) {
        const double a = s.cutCoef[c];
        s.cutCoef[c] = 0.0;
        s.touched[c] = 0;
        if (std::fabs(a) <= 1e-12) {  // dropped at the bound that keeps the cut valid
            rhs -= a > 0.0 ? a * in.colLower[c] : a * in.colUpper[c];
            continue;
        }
        cols.push_back(c);
        coefs.push_back(a);
        activity += a * in.x[c];
        norm += a * a;
    }
    s.touchedList.clear();
    if (cols.empty()) return false;
    const double violation = (activity - rhs) / std::sqrt(norm);
    if (!(violation > params.tolerance)) return false;
    cut.setRow(static_cast<int>(cols.size()), cols.data(), coefs.data());
    cut.setLb(-DBL_MAX);
    cut.setUb(rhs);
    cut.setEffectiveness(violation);
    return true;
}

}  // namespace

bool mirCmirCut(const LpCutInput& in, const MirParameters& params, const MirRowData& data,
                const MirAggregatedRow& row, const MirKnapsack& k, MirScratch& scratch, OsiRowCut& cut) {
    const double z = params.epsilon;
    const size_t n = k.columns.size();
    if (k.continuous.empty() || n == 0 || n > kMirMaxKnapsackEntries) return false;
    // The inequality needs y_j >= 0.
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(k.coefs[i]) >= z && std::fabs(in.colLower[k.columns[i]]) > z) return false;

    CmirKnapsack kn{k, std::vector<double>(n), std::vector<double>(n), std::vector<char>(n, 0), z};
    for (size_t i = 0; i < n; ++i) {
        const int32_t c = k.columns[i];
        kn.x[i] = in.x[c];
        // A complemented column u - y must be integer: an integer column with a
        // fractional upper bound reaches only floor(u).
        const double u = in.colUpper[c];
        kn.u[i] = u < DBL_MAX ? std::floor(u + z) : DBL_MAX;
    }
    double beta = k.rhs;
    struct Candidate {
        double rank;
        int32_t column;
        size_t pos;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < n; ++i) {
        const double x = kn.x[i], u = kn.u[i];
        if (u < DBL_MAX && x >= u / 2) {
            kn.complemented[i] = 1;
            beta -= k.coefs[i] * u;
        } else if (z < x && x < u - z && x < u / 2) {
            candidates.push_back({std::fabs(x - u / 2), k.columns[i], i});
        }
    }

    double bestDelta = 0.0, bestViolation = 0.0;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        const double a = k.coefs[i], x = kn.x[i];
        if (!(a > z && z < x && x < kn.u[i] - z)) continue;
        const double v = cmirInequality(kn, a, beta).violation;
        if (v > bestViolation + z) {
            bestViolation = v;
            bestDelta = a;
            found = true;
        }
    }
    if (!found) return false;
    const double baseDelta = bestDelta;
    for (const double div : {2.0, 4.0, 8.0}) {
        const double v = cmirInequality(kn, baseDelta / div, beta).violation;
        if (v > bestViolation + z) {
            bestViolation = v;
            bestDelta = baseDelta / div;
        }
    }
    // Columns nearest to u/2 first; equal distances by column index.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& p, const Candidate& q) {
        return p.rank < q.rank || (p.rank == q.rank && p.column < q.column);
    });
    for (const Candidate& cand : candidates) {
        const size_t i = cand.pos;
        if (!(kn.u[i] < DBL_MAX)) continue;
        kn.complemented[i] = 1;
        const double trialBeta = beta - k.coefs[i] * kn.u[i];
        const double v = cmirInequality(kn, bestDelta, trialBeta).violation;
        if (v > bestViolation + z) {
            bestViolation = v;
            beta = trialBeta;
        } else {
            kn.complemented[i] = 0;
        }
    }
    const CmirInequality best = cmirInequality(kn, bestDelta, beta);
    if (best.coefs.empty()) return false;
    return lpCut(in, params, data, row, k, best, scratch, cut);
}

}  // namespace quarix
