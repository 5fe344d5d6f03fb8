// The whole presolve on the benchmark LP and QP files: it runs, prints its
// summary line, and a point of the reduced problem mapped back to the
// caller's space, forward and back again returns unchanged. On the LPs the
// reduced problem is solved by the LP package's simplex solver; the
// postsolve of its answer must be an optimal point with multipliers of the
// original LP, at the published optimal value.
#include <gtest/gtest.h>

#include <coin/ClpSimplex.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/test_seams.h"
#include "eval/eval_internal.h"
#include "presolve/presolve.h"

using qxtest::ApiContext;

namespace {

// Passes results from `hook` back to the test: `hook` fills it through `gOutcome` while QX_solve
// runs, and the test reads it once that call returns. `rc` starts at 0, so a hook that never ran
// fails the test's check for 1. The two errors stay at -1 until they are measured.
struct Outcome {
    int rc = 0;
    std::string summary;
    double pointError = -1.0;    // max |x after the round trip - x|
    double solverError = -1.0;   // max |solver point forward - solver point|
    int varsKept = 0, consKept = 0, singletonCols = 0, boundChanges = 0;
};

// Both pointers refer to locals of the running test and are set before QX_solve. `hook`
// dereferences them without a null check.
Outcome* gOutcome = nullptr;
std::string* gSink = nullptr;

// Constraint values and derivatives at the context's point.
void evaluate(QX_context* qc) {
    QxProblemData& p = qc->prob;
    double obj = 0.0;
    // Fills `p.c`, `p.objGradValues` and `p.jacValues` for the current `p.x`, so it has to run
    // again after each change of the point. A failing ASSERT returns from this helper only; its
    // caller carries on.
    ASSERT_EQ(quarix::evalValuesAndGrads(qc, p.x, &obj, p.c, p.objGradValues, p.jacValues, nullptr), 1);
    p.objValue = obj;
}

// User point of the solver point xs: the kept variables from xs, the fixed
// ones at their values, the eliminated ones from their rows.
std::vector<double> userPointOf(QX_context* qc, const std::vector<double>& xs) {
    // The multipliers are zeroed because only the primal point matters here. `evaluate` comes
    // before presolveSingVarStartValues so that the objective and row values handed to it belong
    // to the point just mapped back. The result is a copy, since the next call overwrites `p.x`.
    QxProblemData& p = qc->prob;
    QxPresolveFields& pre = qc->pre;
    std::copy(xs.begin(), xs.end(), pre.xSolver);
    std::fill(pre.solverLambda, pre.solverLambda + pre.numConsSolver + pre.numVarsSolver, 0.0);
    quarix::fromSolverSpace(qc, pre.record);
    evaluate(qc);
    double obj = p.objValue;
    quarix::presolveSingVarStartValues(qc, pre.record, 0, 0, 0.0, &obj, p.x, p.c);
    return std::vector<double>(p.x, p.x + p.numVars);
}

void hook(QX_context* qc, int /*mip*/) {
    Outcome& o = *gOutcome;
    QxProblemData& p = qc->prob;
    evaluate(qc);
    // Drops text printed earlier in the solve, so that the summary holds just what presolveAnalyze
    // prints.
    gSink->clear();
    o.rc = quarix::presolveAnalyze(qc);
    o.summary = *gSink;
    if (o.rc != 1) return;
    QxPresolveFields& pre = qc->pre;
    o.varsKept = pre.numVarsSolver;
    o.consKept = pre.numConsSolver;
    if (pre.record != nullptr) {
        o.singletonCols = pre.record->numSingletonCols;
        o.boundChanges = pre.record->numBoundChanges;
    }
    // As a solve does: the start point into solver space (this computes the
    // scaling), then the algorithm's point back.
    qc->solveStatus = 1;
    quarix::toSolverSpace(qc, pre.record);
    qc->solveStatus = 0;
    // The reduced problem's point: 0 moved into the solver bounds.
    std::vector<double> xs(static_cast<size_t>(pre.numVarsSolver));
    // The clamp gives a point within the bounds: [2, 5] yields 2, [-3, -1] yields -1, and a range
    // containing 0 yields 0.
    for (int32_t i = 0; i < pre.numVarsSolver; ++i)
        xs[i] = std::min(std::max(0.0, pre.xLoBndsSolver[i]), pre.xUpBndsSolver[i]);
    const std::vector<double> x1 = userPointOf(qc, xs);
    // Postsolve runs between the two round trips, so the second forward map starts from the state
    // that a finished postsolve leaves behind.
    quarix::presolvePostsolve(qc, pre.record);
    // Forward again: the solver sees the same point, and back gives x1.
    qc->solveStatus = 1;
    quarix::toSolverSpace(qc, pre.record);
    qc->solveStatus = 0;
    o.solverError = 0.0;
    // This error is absolute, while the one for the user point below is relative: a difference of
    // 1e-7 at x1 = 99 counts as 1e-9.
    for (int32_t i = 0; i < pre.numVarsSolver; ++i) o.solverError = std::max(o.solverError, std::fabs(pre.xSolver[i] - xs[i]));
    const std::vector<double> x2 = userPointOf(qc, std::vector<double>(pre.xSolver, pre.xSolver + pre.numVarsSolver));
    o.pointError = 0.0;
    for (int32_t j = 0; j < p.numVars; ++j)
        o.pointError = std::max(o.pointError, std::fabs(x2[j] - x1[j]) / (1.0 + std::fabs(x1[j])));
}

// "Quarix presolve eliminated N variable(s) and M constraint(s)." first.
bool isSummary(const std::string& text) {
    // `%n` stores the offset reached but does not count as a conversion, hence 4 and not 5. The
    // set `[a-z.]` stops at the newline, so `used` points just past the full stop, where the blank
    // line must follow. The longest word, "constraints.", has 12 characters and fits the limit of
    // 15. Singular is accepted for exactly 1, so 0 needs the plural.
    int vars = -1, cons = -1, used = 0;
    char what1[16] = {0}, what2[16] = {0};
    if (std::sscanf(text.c_str(), "Quarix presolve eliminated %d %15s and %d %15[a-z.]%n", &vars, what1, &cons, what2,
                    &used) != 4)
        return false;
    const std::string v = what1, c = what2;
    return (v == (vars == 1 ? "variable" : "variables")) && (c == (cons == 1 ? "constraint." : "constraints.")) &&
           text.compare(static_cast<size_t>(used), 2, "\n\n") == 0;
}

class PresolveFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(PresolveFiles, RunsAndRoundTripsAPoint) {
    ApiContext a;
    const std::string path = std::string(QX_TESTDATA_DIR) + "/" + GetParam();
    ASSERT_EQ(QX_load_mps_file(a.qc, path.c_str()), 0) << path;
    Outcome o;
    gOutcome = &o;
    gSink = &a.out;
    quarix::installTestSeams(a.qc).standInHook = hook;
    QX_set_int_param_by_name(a.qc, "presolveop_redundant", 2);
    QX_solve(a.qc);
    quarix::installTestSeams(a.qc).standInHook = nullptr;
    // This must be an ASSERT ahead of the limits below: after a failed presolve both errors are
    // still -1 and would pass them.
    ASSERT_EQ(o.rc, 1) << a.out;
    EXPECT_TRUE(isSummary(o.summary)) << o.summary;
    EXPECT_LE(o.solverError, 1e-12);
    EXPECT_LE(o.pointError, 1e-9);
    EXPECT_GT(o.varsKept, 0);
}

INSTANTIATE_TEST_SUITE_P(NetlibAndQp, PresolveFiles,
                         ::testing::Values("netlib/afiro.mps", "netlib/adlittle.mps", "netlib/sc50a.mps",
                                           "netlib/sc50b.mps", "netlib/sc105.mps", "netlib/kb2.mps",
                                           "netlib/share2b.mps", "netlib/stocfor1.mps", "netlib/recipe.mps",
                                           "netlib/israel.mps", "netlib/boeing1.mps", "netlib/grow15.mps",
                                           "qp/HS21.QPS", "qp/HS35.QPS", "qp/HS35MOD.QPS", "qp/HS52.QPS",
                                           "qp/HS53.QPS", "qp/HS76.QPS", "qp/HS118.QPS", "qp/GENHS28.QPS",
                                           "qp/LOTSCHD.QPS", "qp/QAFIRO.QPS"));

// ---- The reduced LP solved, the answer postsolved ------------------------------------

struct LpOutcome {
    // The negative defaults of the measures would pass the test's upper limits, so `rc` and
    // `status` have to be asserted first.
    int rc = 0, status = -1;
    double objective = 0.0, primal = -1.0, stationarity = -1.0, complementarity = -1.0;
};
LpOutcome* gLp = nullptr;

void solveReducedHook(QX_context* qc, int /*mip*/) {
    LpOutcome& o = *gLp;
    QxProblemData& p = qc->prob;
    evaluate(qc);
    o.rc = quarix::presolveAnalyze(qc);
    if (o.rc != 1) return;
    QxPresolveFields& pre = qc->pre;
    const QxPresolveRecord* rec = pre.record;
    const int32_t n = p.numVars, m = p.numCons, nS = pre.numVarsSolver, mS = pre.numConsSolver;
    // Bounds of 1e20 and beyond mean "no bound" here and become the infinity of the LP package.
    auto inf = [](double b) { return b >= 1e20 ? COIN_DBL_MAX : (b <= -1e20 ? -COIN_DBL_MAX : b); };
    // The kept rows less what the removed variables give them.
    std::vector<int32_t> userRow;
    // Numbers the kept user rows consecutively for the LP. A row split into two solver rows is
    // still one LP row, so `userRow.size()` can be smaller than `mS`.
    std::vector<int32_t> rowOf(static_cast<size_t>(m), -1);
    for (int32_t k = 0; k < m; ++k)
        if (pre.conMap[k] >= 0) {
            rowOf[k] = static_cast<int32_t>(userRow.size());
            userRow.push_back(k);
        }
    std::vector<double> shift(userRow.size(), 0.0);
    std::vector<int> ri, ci;
    std::vector<double> vi;
    for (int64_t e = 0; e < p.jacNnz; ++e) {
        const int32_t k = p.jacIndexCons[e], j = p.jacIndexVars[e];
        if (rowOf[k] < 0) continue;
        if (pre.varMap[j] >= 0) {
            ri.push_back(rowOf[k]);
            ci.push_back(pre.varMap[j]);
            vi.push_back(p.jacValues[e]);
        } else {
            // A removed variable enters its rows as a constant. With x0 + 2 x1 >= 7 and x1 removed
            // at 3, the shift is 6 and the LP row becomes x0 >= 1.
            shift[rowOf[k]] += p.jacValues[e] * pre.presolveXLoBnds[j];
        }
    }
    std::vector<double> rlo(userRow.size()), rup(userRow.size());
    for (size_t q = 0; q < userRow.size(); ++q) {
        const int32_t k = userRow[q], r = pre.conMap[k];
        const double constant = qc->api.cConstants != nullptr ? qc->api.cConstants[k] : 0.0;
        double lo = pre.cLoBndsSolver[r], up = pre.cUpBndsSolver[r];
        // For a split row `conMap` names the part carrying the lower side; the upper side is read
        // from its partner, which restores the range row.
        if (pre.splitRow[k]) up = pre.cUpBndsSolver[pre.splitPartner[r]];
        rlo[q] = lo <= -1e20 ? -COIN_DBL_MAX : lo - constant - shift[q];
        rup[q] = up >= 1e20 ? COIN_DBL_MAX : up - constant - shift[q];
    }
    std::vector<double> clo(nS), cup(nS), obj(nS);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t i = pre.varMap[j];
        if (i < 0) continue;
        clo[i] = inf(pre.xLoBndsSolver[i]);
        cup[i] = inf(pre.xUpBndsSolver[i]);
        obj[i] = rec->objCoefs[j];
    }
    const CoinPackedMatrix a(true, ri.data(), ci.data(), vi.data(), static_cast<CoinBigIndex>(vi.size()));
    CoinPackedMatrix full(a);
    // The matrix built from triplets takes its size from the largest indices present. Trailing
    // rows or columns without entries would be lost, so the full size is set here.
    full.setDimensions(static_cast<int>(userRow.size()), nS);
    ClpSimplex lp;
    lp.setLogLevel(0);
    lp.loadProblem(full, clo.data(), cup.data(), obj.data(), rlo.data(), rup.data());
    lp.dual();
    o.status = lp.status();
    if (o.status != 0) return;
    // The answer in solver space: our multipliers are the negated duals.
    const double* xs = lp.primalColumnSolution();
    const double* y = lp.dualRowSolution();
    const double* d = lp.dualColumnSolution();
    std::copy(xs, xs + nS, pre.xSolver);
    std::fill(pre.solverLambda, pre.solverLambda + mS + nS, 0.0);
    // Reduced costs are d = c - A'y, while the Lagrangian here is c + A'lambda plus the bound
    // multipliers, hence both signs flip. A cost of 1 at an active lower bound, with no rows,
    // gives d = 1 and multiplier -1. For a split row the whole dual goes to the part in `conMap`;
    // its partner keeps the 0 from the fill.
    for (size_t q = 0; q < userRow.size(); ++q) pre.solverLambda[pre.conMap[userRow[q]]] = -y[q];
    for (int32_t i = 0; i < nS; ++i) pre.solverLambda[mS + i] = -d[i];
    quarix::fromSolverSpace(qc, pre.record);
    evaluate(qc);
    double f = p.objValue;
    quarix::presolveSingVarStartValues(qc, pre.record, 0, 0, 0.0, &f, p.x, p.c);
    // presolveSingVarStartValues may have changed `p.x`, so values and gradients are computed anew
    // before postsolve and the checks below use them.
    evaluate(qc);
    quarix::presolvePostsolve(qc, pre.record);
    o.objective = p.objValue;

    // The optimality conditions of the original LP, relative to the data.
    std::vector<double> g(static_cast<size_t>(n));
    quarix::lagrangianGradient(qc, n, m, p.jacNnz, p.jacIndexCons, p.jacIndexVars, p.jacValues, p.objGradValues,
                               p.lambda, nullptr, g.data());
    double scale = 1.0;
    for (int32_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(p.objGradValues[j]));
    o.stationarity = 0.0;
    for (int32_t j = 0; j < n; ++j) o.stationarity = std::max(o.stationarity, std::fabs(g[j]) / scale);
    o.primal = 0.0;
    o.complementarity = 0.0;
    // Negative multipliers belong to lower bounds, positive ones to upper bounds. With scale 1, mu
    // = -2, lo = 0 and v = 3, the relative gap is 3/4 and the error 1.5. A missing bound gets the
    // gap 1e300, capped at 1, so a multiplier on it counts in full.
    auto check = [&](double v, double lo, double up, double mu) {
        const double t = 1.0 + std::fabs(v);
        if (lo > -1e20) o.primal = std::max(o.primal, (lo - v) / t);
        if (up < 1e20) o.primal = std::max(o.primal, (v - up) / t);
        // A multiplier needs its bound active.
        const double gapLo = lo > -1e20 ? std::fabs(v - lo) / t : 1e300;
        const double gapUp = up < 1e20 ? std::fabs(v - up) / t : 1e300;
        if (mu < 0) o.complementarity = std::max(o.complementarity, std::min(gapLo, 1.0) * -mu / scale);
        if (mu > 0) o.complementarity = std::max(o.complementarity, std::min(gapUp, 1.0) * mu / scale);
    };
    // `p.lambda` holds the m row multipliers first, then the n bound multipliers.
    for (int32_t k = 0; k < m; ++k) check(p.c[k], p.cLoBnds[k], p.cUpBnds[k], p.lambda[k]);
    for (int32_t j = 0; j < n; ++j) check(p.x[j], p.xLoBnds[j], p.xUpBnds[j], p.lambda[m + j]);
}

struct Published {
    const char* file;
    double optimum;
};

class PresolvedLps : public ::testing::TestWithParam<Published> {};

TEST_P(PresolvedLps, PostsolvedAnswerIsOptimalForTheOriginal) {
    ApiContext a;
    const std::string path = std::string(QX_TESTDATA_DIR) + "/" + GetParam().file;
    ASSERT_EQ(QX_load_mps_file(a.qc, path.c_str()), 0) << path;
    LpOutcome o;
    gLp = &o;
    quarix::installTestSeams(a.qc).standInHook = solveReducedHook;
    QX_set_int_param_by_name(a.qc, "presolveop_redundant", 2);
    QX_set_int_param_by_name(a.qc, "scale", 0);  // the reduced LP is handed over unscaled
    QX_solve(a.qc);
    quarix::installTestSeams(a.qc).standInHook = nullptr;
    ASSERT_EQ(o.rc, 1) << a.out;
    ASSERT_EQ(o.status, 0) << "the reduced LP is not solved to optimality";
    const double want = GetParam().optimum;
    // The tolerance is relative for optima above 1 in size: for 464.75 it is about 4.6e-4.
    EXPECT_NEAR(o.objective, want, 1e-6 * std::max(1.0, std::fabs(want)));
    EXPECT_LT(o.primal, 1e-7);
    EXPECT_LT(o.stationarity, 1e-7);
    EXPECT_LT(o.complementarity, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(
    Netlib, PresolvedLps,
    ::testing::Values(Published{"netlib/afiro.mps", -4.6475314286E+02}, Published{"netlib/adlittle.mps", 2.2549496316E+05},
                      Published{"netlib/sc50a.mps", -6.4575077059E+01}, Published{"netlib/sc50b.mps", -7.0000000000E+01},
                      Published{"netlib/sc105.mps", -5.2202061212E+01}, Published{"netlib/kb2.mps", -1.7499001299E+03},
                      Published{"netlib/share2b.mps", -4.1573224074E+02},
                      Published{"netlib/stocfor1.mps", -4.1131976219E+04},
                      Published{"netlib/recipe.mps", -2.6661600000E+02}, Published{"netlib/israel.mps", -8.9664482186E+05},
                      Published{"netlib/boeing1.mps", -3.3521356751E+02},
                      Published{"netlib/grow15.mps", -1.0687094129E+08}),
    [](const ::testing::TestParamInfo<Published>& info) {
        // Test names may not contain slashes or dots, so "netlib/afiro.mps" is cut down to
        // "afiro".
        std::string name = info.param.file;
        name = name.substr(name.find('/') + 1);
        return name.substr(0, name.find('.'));
    });

}  // namespace
