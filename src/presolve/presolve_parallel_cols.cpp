// Parallel columns: two linear continuous variables whose Jacobian columns
// and objective coefficients are multiples of each other (a_k = r a_j,
// c_k = r c_j) only ever occur as x_j + r x_k. The solver space keeps that
// sum as variable j with the combined bounds and drops k; every map back to
// the user space splits the sum again within both variables' bounds.
//
// This is more than a reduction: with r < 0 and both variables bounded on
// one side only (an import and an export of the same good at opposite
// prices) the pair has the direction (x_j + t, x_k + t / |r|) along which
// neither the constraints nor the objective change. The barrier subproblem
// then has no minimiser: the barrier terms pull both variables to infinity
// and the linear systems turn singular on the way. So the merge runs also
// when the presolve is off, as the removal of free rows does.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "presolve/presolve_internal.h"

namespace quarix {

namespace {

constexpr double kRatioTol = 1e-12;

bool finite(const QX_context* ctx, double v) { return v > -ctx->opt.bndrange && v < ctx->opt.bndrange; }

// Contexts whose solver space is reused by later solves or by a branch and
// bound keep their columns: their maps are rebuilt without this step.
bool mergeAllowed(const QX_context* ctx) {
    return !ctx->isMip && !ctx->isMipSubproblem && ctx->restartMode != 2 && ctx->prob.xScaleFactors == nullptr &&
           ctx->prob.numRsds == 0;
}

// The columns' entries in row order, all in two arrays (one pair of
// vectors per column would cost two allocations per variable).
struct Columns {
    std::vector<int64_t> start;  // column j: entries start[j] .. start[j + 1] - 1
    std::vector<int32_t> rows;
    std::vector<double> vals;
    std::vector<uint64_t> key;  // hash of the rows and of the values over the first one

    int64_t size(int32_t j) const { return start[static_cast<size_t>(j) + 1] - start[static_cast<size_t>(j)]; }
    const int32_t* rowsOf(int32_t j) const { return rows.data() + start[static_cast<size_t>(j)]; }
    const double* valsOf(int32_t j) const { return vals.data() + start[static_cast<size_t>(j)]; }
};

// Inline in the scans over all variables, where the call cost more than its
// first tests, which reject most variables.
[[gnu::always_inline]] inline bool candidate(const QX_context* ctx, int32_t j, const int32_t* marks) {
    const QxProblemData& p = ctx->prob;
    const QxPresolveFields& pre = ctx->pre;
    if (pre.varRemoved[j] != 0) return false;
    if (p.xTypes != nullptr && p.xTypes[j] != 0) return false;
    if (marks != nullptr && marks[j] != 0) return false;
    const bool linear = (p.varProperties != nullptr && p.varProperties[j] == 1) || pre.varLinear[j] == 1;
    if (!linear) return false;
    if (ctx->eval.numCompCons > 0 && ctx->eval.compPartner != nullptr && ctx->eval.compPartner[j] >= 0) return false;
    double lo = 0.0, up = 0.0;
    solverVariableBounds(ctx, j, &lo, &up);
    return !(finite(ctx, lo) && finite(ctx, up) && lo == up);
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ULL; }

// The key is the same for columns that are multiples of each other: the
// values enter divided by the first one, rounded to 9 digits.
uint64_t columnKey(const Columns& c, int32_t j) {
    uint64_t h = 1469598103934665603ULL;
    const int32_t* rows = c.rowsOf(j);
    const double* vals = c.valsOf(j);
    for (int64_t t = 0; t < c.size(j); ++t) {
        h = mix(h, static_cast<uint64_t>(rows[t]));
        const double q = vals[t] / vals[0];
        h = mix(h, static_cast<uint64_t>(std::llround(q * 1e9)));
    }
    return h;
}

// r with a_k = r a_j and c_k = r c_j, or 0 when the columns are not
// parallel.
double parallelRatio(const Columns& c, int32_t j, int32_t k, double cj, double ck) {
    const int64_t len = c.size(j);
    if (c.size(k) != len || !std::equal(c.rowsOf(j), c.rowsOf(j) + len, c.rowsOf(k))) return 0.0;
    const double* a = c.valsOf(j);
    const double* b = c.valsOf(k);
    const double r = b[0] / a[0];
    if (!(std::fabs(r) > 0.0) || !std::isfinite(r)) return 0.0;
    for (int64_t t = 0; t < len; ++t)
        if (std::fabs(b[t] - r * a[t]) > kRatioTol * std::fabs(b[t])) return 0.0;
    if (std::fabs(ck - r * cj) > kRatioTol * std::max({1.0, std::fabs(ck), std::fabs(cj)})) return 0.0;
    return r;
}

// Bounds of r x for x in [lo, up].
void scaledBounds(const QX_context* ctx, double r, double lo, double up, double* sLo, double* sUp) {
    const double big = DBL_MAX;
    const double a = finite(ctx, lo) ? r * lo : (r > 0.0 ? -big : big);
    const double b = finite(ctx, up) ? r * up : (r > 0.0 ? big : -big);
    *sLo = std::min(a, b);
    *sUp = std::max(a, b);
}

double addBound(double a, double b) {
    if (a <= -DBL_MAX || b <= -DBL_MAX) return -DBL_MAX;
    if (a >= DBL_MAX || b >= DBL_MAX) return DBL_MAX;
    return a + b;
}

// The constant coefficients the comparison reads: the evaluated Jacobian
// and gradient when the reductions evaluated them at the start point, else
// the model's linear terms (an entry that a callback or a quadratic term
// also feeds is unknown).
struct Coefficients {
    std::vector<double> jac, obj;
    std::vector<char> known;
};

bool readCoefficients(const QX_context* ctx, bool evaluated, Coefficients* out) {
    const QxProblemData& p = ctx->prob;
    const int64_t nnz = p.jacNnz;
    out->obj.assign(static_cast<size_t>(p.numVars), 0.0);
    if (evaluated) {
        if (p.jacValues == nullptr || (p.objType != -1 && p.objGradValues == nullptr)) return false;
        out->jac.assign(p.jacValues, p.jacValues + nnz);
        out->known.assign(static_cast<size_t>(nnz), 1);
        if (p.objType != -1) out->obj.assign(p.objGradValues, p.objGradValues + p.numVars);
        return true;
    }
    const QX_model* model = ctx->model;
    const QX_linStruct* ls = model != nullptr ? model->linStruct : nullptr;
    if (ls == nullptr || model->jacEntryPos == nullptr || (p.objType != -1 && p.objType != 1 && p.objType != 2))
        return false;
    out->jac.assign(static_cast<size_t>(nnz), 0.0);
    out->known.assign(static_cast<size_t>(nnz), 0);
    std::vector<char> other(static_cast<size_t>(nnz), 0);
    // The solve preparation lists the linear terms first (conNnz of them),
    // then the entries of quadratic terms and of callbacks.
    for (int64_t t = 0; t < model->jacEntryCount; ++t) {
        const int64_t pos = model->jacEntryPos[t];
        if (pos < 0 || pos >= nnz) continue;
        if (t < ls->conNnz) {
            out->jac[static_cast<size_t>(pos)] += model->jacEntryCoefs[t];
            out->known[static_cast<size_t>(pos)] = 1;
        } else {
            other[static_cast<size_t>(pos)] = 1;
        }
    }
    for (int64_t e = 0; e < nnz; ++e)
        if (other[static_cast<size_t>(e)]) out->known[static_cast<size_t>(e)] = 0;
    if (p.objType != -1 && ls != nullptr)
        for (int64_t t = 0; t < ls->objNnz; ++t) out->obj[static_cast<size_t>(ls->objIndexVars[t])] += ls->objCoefs[t];
    return true;
}

}  // namespace

int32_t mergeParallelColumns(QX_context* ctx, const int32_t* marks, bool evaluated) {
    const QxProblemData& p = ctx->prob;
    QxPresolveFields& pre = ctx->pre;
    const int32_t n = p.numVars;
    pre.numParallelMerged = 0;
    freeIntArray(&pre.parallelHead);
    freeDoubleArray(&pre.parallelRatio);
    if (!mergeAllowed(ctx) || n < 2 || p.jacNnz == 0) return 0;
    // A merge needs two candidates; the columns are built only then.
    int32_t candidates = 0;
    for (int32_t j = 0; j < n && candidates < 2; ++j)
        if (candidate(ctx, j, marks)) ++candidates;
    if (candidates < 2) return 0;
    Coefficients co;
    if (!readCoefficients(ctx, evaluated, &co)) return 0;

    Columns cols;
    std::vector<char> unknown(static_cast<size_t>(n), 0);
    // Entries in row order per column; an exact 0 of a linear row is no
    // entry. One pass counts, the next fills.
    auto kept = [&](int32_t k, int64_t e) {
        return !(co.jac[static_cast<size_t>(e)] == 0.0 && p.cTypes != nullptr && p.cTypes[k] == 1);
    };
    cols.start.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t k = 0; k < p.numCons; ++k)
        for (int64_t q = pre.rowEntryStarts[k]; q < pre.rowEntryStarts[k + 1]; ++q) {
            const int64_t e = pre.rowEntryPos[q];
            const int32_t j = p.jacIndexVars[e];
            if (!co.known[static_cast<size_t>(e)]) unknown[static_cast<size_t>(j)] = 1;
            if (kept(k, e)) ++cols.start[static_cast<size_t>(j) + 1];
        }
    for (int32_t j = 0; j < n; ++j) cols.start[static_cast<size_t>(j) + 1] += cols.start[static_cast<size_t>(j)];
    cols.rows.resize(static_cast<size_t>(cols.start[static_cast<size_t>(n)]));
    cols.vals.resize(cols.rows.size());
    {
        std::vector<int64_t> next(cols.start.begin(), cols.start.end() - 1);
        for (int32_t k = 0; k < p.numCons; ++k)
            for (int64_t q = pre.rowEntryStarts[k]; q < pre.rowEntryStarts[k + 1]; ++q) {
                const int64_t e = pre.rowEntryPos[q];
                if (!kept(k, e)) continue;
                const int64_t at = next[static_cast<size_t>(p.jacIndexVars[e])]++;
                cols.rows[static_cast<size_t>(at)] = k;
                cols.vals[static_cast<size_t>(at)] = co.jac[static_cast<size_t>(e)];
            }
    }
    cols.key.assign(static_cast<size_t>(n), 0);
    std::vector<int32_t> order;
    for (int32_t j = 0; j < n; ++j) {
        if (cols.size(j) == 0 || unknown[static_cast<size_t>(j)] || !candidate(ctx, j, marks)) continue;
        const double* v = cols.valsOf(j);
        if (!std::all_of(v, v + cols.size(j), [](double x) { return std::isfinite(x); })) continue;
        cols.key[static_cast<size_t>(j)] = columnKey(cols, j);
        order.push_back(j);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return cols.key[static_cast<size_t>(a)] < cols.key[static_cast<size_t>(b)];
    });

    auto objCoef = [&](int32_t j) { return co.obj[static_cast<size_t>(j)]; };
    std::vector<int32_t> head(static_cast<size_t>(n), -1);
    std::vector<double> ratio(static_cast<size_t>(n), 0.0);
    int32_t merged = 0;
    for (size_t s = 0; s < order.size();) {
        size_t e = s + 1;
        while (e < order.size() && cols.key[static_cast<size_t>(order[e])] == cols.key[static_cast<size_t>(order[s])]) ++e;
        // Each column of the group joins the first earlier one it is a
        // multiple of.
        for (size_t a = s; a < e; ++a) {
            const int32_t j = order[a];
            if (head[static_cast<size_t>(j)] >= 0) continue;
            for (size_t b = a + 1; b < e; ++b) {
                const int32_t k = order[b];
                if (head[static_cast<size_t>(k)] >= 0) continue;
                const double r = parallelRatio(cols, j, k, objCoef(j), objCoef(k));
                if (r == 0.0) continue;
                head[static_cast<size_t>(k)] = j;
                ratio[static_cast<size_t>(k)] = r;  // a_j x_j + a_k x_k = a_j (x_j + r x_k)
                ++merged;
            }
        }
        s = e;
    }
    if (merged == 0) return 0;
    allocIntArray(ctx, &pre.parallelHead, n);
    allocDoubleArray(ctx, &pre.parallelRatio, n);
    for (int32_t k = 0; k < n; ++k) {
        pre.parallelHead[k] = head[static_cast<size_t>(k)];
        pre.parallelRatio[k] = ratio[static_cast<size_t>(k)];
        if (head[static_cast<size_t>(k)] < 0) continue;
        pre.varRemoved[k] = 1;
        pre.varStatus[k] = kParallelColStatus;
    }
    pre.numParallelMerged = merged;
    return merged;
}

void parallelMemberBounds(const QX_context* ctx, int32_t k, double* lo, double* up) {
    double kLo = 0.0, kUp = 0.0, sLo = 0.0, sUp = 0.0;
    solverVariableBounds(ctx, k, &kLo, &kUp);
    scaledBounds(ctx, ctx->pre.parallelRatio[k], kLo, kUp, &sLo, &sUp);
    *lo = addBound(*lo, sLo);
    *up = addBound(*up, sUp);
}

void parallelHeadBounds(const QX_context* ctx, int32_t j, double* lo, double* up) {
    const QxPresolveFields& pre = ctx->pre;
    if (pre.parallelHead == nullptr) return;
    for (int32_t k = 0; k < ctx->prob.numVars; ++k)
        if (pre.parallelHead[k] == j) parallelMemberBounds(ctx, k, lo, up);
}

void parallelCombine(const QX_context* ctx, const double* userX, double* solverX) {
    const QxPresolveFields& pre = ctx->pre;
    if (pre.parallelHead == nullptr) return;
    for (int32_t k = 0; k < ctx->prob.numVars; ++k) {
        const int32_t j = pre.parallelHead[k];
        if (j < 0 || pre.varMap[j] < 0) continue;
        solverX[pre.varMap[j]] += pre.parallelRatio[k] * userX[k];
    }
}

void parallelSplit(const QX_context* ctx, double* x, double* boundMult) {
    const QxPresolveFields& pre = ctx->pre;
    if (pre.parallelHead == nullptr) return;
    const int32_t n = ctx->prob.numVars;
    // Members start at their value nearest 0; the head takes the rest and,
    // when that leaves its bounds, the members take up the excess in turn.
    for (int32_t k = 0; k < n; ++k) {
        if (pre.parallelHead[k] < 0) continue;
        double lo = 0.0, up = 0.0;
        solverVariableBounds(ctx, k, &lo, &up);
        x[k] = std::max(finite(ctx, lo) ? lo : -DBL_MAX, std::min(finite(ctx, up) ? up : DBL_MAX, 0.0));
        const int32_t j = pre.parallelHead[k];
        x[j] -= pre.parallelRatio[k] * x[k];
        if (boundMult != nullptr) boundMult[k] = pre.parallelRatio[k] * boundMult[j];
    }
    for (int32_t k = 0; k < n; ++k) {
        const int32_t j = pre.parallelHead[k];
        if (j < 0) continue;
        double jLo = 0.0, jUp = 0.0, lo = 0.0, up = 0.0;
        solverVariableBounds(ctx, j, &jLo, &jUp);
        solverVariableBounds(ctx, k, &lo, &up);
        const double r = pre.parallelRatio[k];
        // excess > 0: x_j lies above its upper bound; the member's r x_k
        // grows by it (within its bounds) and x_j falls by as much.
        double excess = 0.0;
        if (finite(ctx, jUp) && x[j] > jUp) excess = x[j] - jUp;
        else if (finite(ctx, jLo) && x[j] < jLo) excess = x[j] - jLo;
        if (excess == 0.0) continue;
        const double target = x[k] + excess / r;
        const double moved = std::max(finite(ctx, lo) ? lo : -DBL_MAX, std::min(finite(ctx, up) ? up : DBL_MAX, target));
        x[j] -= r * (moved - x[k]);
        x[k] = moved;
    }
}

}  // namespace quarix
