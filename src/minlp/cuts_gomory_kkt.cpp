// Gomory cuts from the KKT system of a node's finished interior-point solve:
// one mixed-integer rounding cut per fractional integer variable, from its
// tableau row over the active rows, into the context's continuous-solve cut
// store.
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "minlp/cuts_continuous.h"
#include "minlp/cuts_gomory_kkt.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

constexpr double kCandidateGap = 0.01;  // a candidate lies farther than this from an integer
constexpr int32_t kMaxRelease = 1000;

enum GomoryStatus : int32_t { kCutMade = 0, kNoRounding = 1, kFreeVariable = 2, kNotApplicable = -2, kNoCandidate = -1 };

bool freeIn(const CutsKktView& v, double big, int32_t c) { return v.barLo[c] <= -big && v.barUp[c] >= big; }

bool finite(const double* a, int32_t n, double rhs) {
    for (int32_t c = 0; c < n; ++c)
        if (!std::isfinite(a[c])) return false;
    return std::isfinite(rhs);
}

}  // namespace

bool cutsGomoryCandidate(double x) {
    return std::fabs(x - std::floor(x)) > kCandidateGap && std::fabs(x - std::ceil(x)) > kCandidateGap;
}

int32_t CUTSaddGomoryNLP(QX_context* ctx) {
    CutsGomoryRun run{ctx, CutsKktView{}, cutsKnownConvex(ctx), {}, {}, {}, {}, {}, {}};
    if (!cutsKktView(ctx, &run.v)) return kNotApplicable;
    const CutsKktView& v = run.v;
    const int32_t n = v.n;
    const double big = ctx->opt.bndrange;
    run.active.assign(static_cast<size_t>(std::max(v.nRows, 1)), 0);
    const int32_t activeRows = CUTSmarkActiveRows(ctx, v, run.active.data(), &run.projection, kActiveGomory);
    if (ctx->prob.xScalingsGiven) return kNoCandidate;

    // Solver-space types and the fractional integer variables.
    run.type.assign(static_cast<size_t>(std::max(n, 1)), 0);
    for (int32_t j = 0; j < ctx->prob.numVars; ++j) {
        const int32_t s = ctx->pre.varMap != nullptr ? ctx->pre.varMap[j] : j;
        if (s >= 0 && s < n) run.type[static_cast<size_t>(s)] = cutsVarType(ctx, j);
    }
    run.candidate.assign(static_cast<size_t>(std::max(n, 1)), 0);
    int32_t candidates = 0;
    for (int32_t c = 0; c < n; ++c) {
        const int32_t t = run.type[static_cast<size_t>(c)];
        const double x = v.z[c];
        if ((t == 1 || t == 2) && cutsGomoryCandidate(x)) {
            run.candidate[static_cast<size_t>(c)] = 1;
            ++candidates;
        }
    }
    if (candidates == 0) return kNoCandidate;

    // The variables of the active rows; a candidate outside them has no row.
    run.mark.assign(static_cast<size_t>(std::max(n, 1)), 'n');
    int32_t marked = 0;
    for (int64_t e = 0; e < v.nnz; ++e) {
        const int32_t c = v.jacCol[e];
        if (c >= n || run.active[static_cast<size_t>(v.jacRow[e])] == 0 || run.mark[static_cast<size_t>(c)] == 'b') continue;
        run.mark[static_cast<size_t>(c)] = 'b';
        ++marked;
    }
    for (int32_t c = 0; c < n; ++c)
        if (run.mark[static_cast<size_t>(c)] == 'n' && run.candidate[static_cast<size_t>(c)] != 0) {
            run.candidate[static_cast<size_t>(c)] = 0;
            --candidates;
        }

    CutsRelease& rel = run.release;
    rel.marked = marked;
    rel.active = activeRows;
    if (marked < activeRows) {
        rel.mode = kReleaseRows;
        rel.extra = activeRows - marked;
    } else if (marked > activeRows) {
        rel.mode = kReleaseVars;
        rel.extra = marked - activeRows;
    }
    if (rel.extra > kMaxRelease) return kNotApplicable;

    cutsStoreBegin(ctx, kMinlpCutGomory, candidates);
    CutsKktSolver solver(ctx, v);
    std::vector<double> q(static_cast<size_t>(v.nRows) + 1), full(static_cast<size_t>(v.nPrimal) + 1);
    std::vector<double> cut(static_cast<size_t>(n) + 1), user(static_cast<size_t>(ctx->prob.numVars) + 1);
    int32_t status = kCutMade, stored = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (run.candidate[static_cast<size_t>(j)] == 0) continue;
        status = CUTSkktTableauRow(run, solver, j, q.data());
        if (status == kCutMade && freeIn(v, big, j)) status = kFreeVariable;
        if (status == kCutMade && rel.mode == kReleaseVars)
            for (int32_t c = 0; c < n && status == kCutMade; ++c)
                if (run.mark[static_cast<size_t>(c)] == 'n' && freeIn(v, big, c)) status = kFreeVariable;
        if (status != kCutMade) continue;
        // The row over variables and slacks that every point on the rows'
        // linearisations satisfies: full . z = b.
        std::fill(full.begin(), full.end(), 0.0);
        for (int64_t e = 0; e < v.nnz; ++e) {
            const int32_t row = v.jacRow[e], c = v.jacCol[e];
            if (c < n) full[static_cast<size_t>(c)] -= v.jacVal[e] * q[static_cast<size_t>(row)];
            else full[static_cast<size_t>(c)] = q[static_cast<size_t>(row)];
        }
        double b = 0.0;
        for (int32_t row = 0; row < v.nRows; ++row) b += q[static_cast<size_t>(row)] * v.r[row];
        for (int32_t c = 0; c < v.nPrimal; ++c) b += full[static_cast<size_t>(c)] * v.z[c];
        double rhs = 0.0;
        status = CUTSmirFromKktRow(run, full.data(), b, cut.data(), &rhs);
        if (status != kCutMade) continue;
        CUTSdropTinyCoefs(v, big, cut.data(), &rhs);
        if (!finite(cut.data(), n, rhs)) {
            status = kNoRounding;
            continue;
        }
        CUTSscatterToUser(ctx, cut.data(), user.data());
        stored += cutsStoreAddDense(ctx, kMinlpCutGomory, user.data(), -DBL_MAX, rhs);
    }
    // The cuts stored are valid whatever became of the candidates after
    // them: a late failure does not withhold them from the pool.
    return stored > 0 ? kCutMade : status;
}

}  // namespace quarix
