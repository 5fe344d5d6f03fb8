// Gomory cuts from the simplex tableau of an optimal LP basis: for every
// basis position held by an integer column with a fractional value, its
// tableau row over the columns and the row slacks is an identity that every
// point of the LP's rows satisfies; the rounding step turns it into a cut.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "context/context.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "minlp/cuts_continuous.h"
#include "minlp/cuts_gomory_kkt.h"
#include "minlp/cuts_gomory_lp.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// A value this close to an integer makes no candidate.
constexpr double kFractionalGap = 0.01;

bool fractional(double v) { return std::fabs(v - std::floor(v)) > kFractionalGap && std::fabs(v - std::ceil(v)) > kFractionalGap; }

// D: the columns' values, then each row's slack as lpRowSlack measures it.
std::vector<double> pointWithSlacks(const GomoryLpView& lp, double infinity) {
    const int32_t n = lp.numCols, m = lp.numRows;
    std::vector<double> d(static_cast<size_t>(n) + m, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        d[j] = lp.x[j];
        for (int64_t k = lp.colStarts[j]; k < lp.colStarts[j + 1]; ++k) d[n + lp.rowIndex[k]] += lp.values[k] * lp.x[j];
    }
    for (int32_t i = 0; i < m; ++i) {
        switch (lpRowSlack(lp, infinity, i)) {
            case kSlackEquality: case kSlackLower: d[n + i] -= lp.rowLower[i]; break;
            case kSlackUpper: d[n + i] = lp.rowUpper[i] - d[n + i]; break;
            default: break;
        }
    }
    return d;
}

}  // namespace

int32_t gomoryCutsFromBasis(Clp_Simplex* h, const GomoryLpView& lp, const GomoryVarSpace& vars, DenseCuts* out) {
    const int32_t n = lp.numCols, m = lp.numRows;
    std::vector<int32_t> basics(static_cast<size_t>(m) + 1, -1);
    if (m < 1 || Clp_getBasics(h, basics.data()) != 1) return kGomoryLpNoBasis;
    const std::vector<double> d = pointWithSlacks(lp, vars.infinity);

    std::vector<int32_t> candidate(n, 0);
    int32_t candidates = 0;
    for (int32_t j = 0; j < n; ++j) {
        if ((vars.types[j] == 1 || vars.types[j] == 2) && fractional(d[j])) {
            candidate[j] = 1;
            ++candidates;
        }
    }
    if (candidates == 0) return kGomoryLpNoCandidate;

    out->numCols = n;
    std::vector<double> row(static_cast<size_t>(n) + m), cut(n);
    for (int32_t g = 0; g < m; ++g) {
        const int32_t v = basics[g];
        if (v < 0 || v >= n || !candidate[v]) continue;
        if (Clp_getBInvARow(h, g, row.data(), row.data() + n) != 1) continue;
        // The engine's row variables enter as -activity: the B^-1 part,
        // negated, is the coefficient of each row activity; measured in a
        // complemented slack it changes sign once more.
        for (int32_t i = 0; i < m; ++i) {
            row[n + i] = -row[n + i];
            if (lpRowSlack(lp, vars.infinity, i) == kSlackUpper) row[n + i] = -row[n + i];
        }
        double b = 0.0;
        for (int32_t c = 0; c < n + m; ++c) b += row[c] * d[c];
        double rhs = 0.0;
        if (CUTSmirFromLpRow(lp, vars, row.data(), b, cut.data(), &rhs) != 0) continue;
        cutsDropTinyCoefs(vars, n, cut.data(), &rhs);
        out->coefs.insert(out->coefs.end(), cut.begin(), cut.end());
        out->rhs.push_back(rhs);
    }
    return kGomoryLpDone;
}

std::vector<int32_t> cutsSolverVarTypes(const QX_context* ctx) {
    const int32_t n = ctx->pre.numVarsSolver;
    std::vector<int32_t> types(static_cast<size_t>(std::max(n, 0)), QXL_VARTYPE_CONTINUOUS);
    for (int32_t u = 0; u < ctx->prob.numVars; ++u) {
        const int32_t j = ctx->pre.varMap != nullptr ? ctx->pre.varMap[u] : u;
        if (j >= 0 && j < n) types[j] = cutsVarType(ctx, u);
    }
    return types;
}

int32_t CUTSaddGomoryLP(QX_context* ctx) {
    const QxAsWorkState& w = ctx->as.work;
    const int32_t n = ctx->pre.numVarsSolver;
    if (!ctx->pre.linearProgram || ctx->opt.act_lpsolver != kLpsolverInternal || w.lpStatus != kLpOptimal ||
        ctx->as.lp.clpLp == nullptr || w.lpCols != n)
        return kGomoryLpNoBasis;
    const GomoryLpView lp{w.lpCols, w.nRows, w.nEq, w.lpColStarts, w.lpRowIndex, w.lpValues, w.lpRowLo, w.lpRowUp,
                          w.lpX};
    const int32_t numUser = ctx->prob.numVars;
    const std::vector<int32_t> types = cutsSolverVarTypes(ctx);
    const GomoryVarSpace vars{w.lpColLo, w.lpColUp, types.data(), ctx->opt.bndrange};

    // User scalings would have to be undone in the cut: none is made.
    if (ctx->prob.xScalingsGiven) return w.nRows < 1 ? kGomoryLpNoBasis : kGomoryLpNoCandidate;
    DenseCuts cuts;
    const int32_t result = gomoryCutsFromBasis(ctx->as.lp.clpLp, lp, vars, &cuts);
    if (result != kGomoryLpDone) return result;

    // Into the store in user space; removed variables get 0.
    cutsStoreBegin(ctx, kMinlpCutGomory, cuts.count());
    std::vector<double> user(static_cast<size_t>(std::max(numUser, 1)));
    for (int32_t i = 0; i < cuts.count(); ++i) {
        CUTSscatterToUser(ctx, cuts.row(i), user.data());
        cutsStoreAddDense(ctx, kMinlpCutGomory, user.data(), -DBL_MAX, cuts.rhs[i]);
    }
    return kGomoryLpDone;
}

}  // namespace quarix
