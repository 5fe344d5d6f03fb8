// The barrier form over a table of small models: dimensions, row maps, bound
// items, the block order of the full Jacobian, and the Jacobian and barrier
// gradient against central differences of the function values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "api/api_internal.h"
#include "barrier/bar_test_util.h"

using bartest::ConDef;
using bartest::kInf;
using bartest::ModelDef;
using bartest::Problem;

namespace {

// x0 free, x1 boxed in [-1, 2], x2 fixed at 0.5, x3 at most 3, x4 at least 1.
//   c0 = x0 + 2 x1 + x3 x4          = 1        (equality)
//   c1 = x0^2 + x3                 >= -1
//   c2 = x1 + x4                   <= 4
//   c3 = x0 - x3 + x1^2            in [0, 5]  (split into a lower and an upper row)
//   f  = x0^2 + x1 x3 + 3 x4
ModelDef mixedModel() {
    ModelDef s;
    s.vars = {{-kInf, kInf, 0.5}, {-1.0, 2.0, 0.3}, {0.5, 0.5, 0.5}, {-kInf, 3.0, 1.0}, {1.0, kInf, 2.0}};
    s.cons = {ConDef{1.0, 1.0, {{0, 1.0}, {1, 2.0}}, {{3, 4, 1.0}}},
              ConDef{-1.0, kInf, {{3, 1.0}}, {{0, 0, 1.0}}},
              ConDef{-kInf, 4.0, {{1, 1.0}, {4, 1.0}}, {}},
              ConDef{0.0, 5.0, {{0, 1.0}, {3, -1.0}}, {{1, 1, 1.0}}}};
    s.objQuad = {{0, 0, 1.0}, {1, 3, 1.0}};
    s.objLin = {{4, 3.0}};
    return s;
}

// Two free variables and no constraints: f = x0^2 - 2 x0 + x0 x1 + x1^2.
ModelDef freeModel() {
    ModelDef s;
    s.vars = {{-kInf, kInf, 0.2}, {-kInf, kInf, -0.4}};
    s.objQuad = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}};
    s.objLin = {{0, -2.0}};
    return s;
}

// Bounds only: x0 boxed, x1 upper only, x2 fixed.
ModelDef boundsModel() {
    ModelDef s;
    s.vars = {{0.0, 4.0, 1.0}, {-kInf, 2.0, 0.5}, {1.5, 1.5, 1.5}};
    s.objQuad = {{0, 0, 1.0}, {1, 2, 1.0}};
    return s;
}

struct Dims {
    int32_t nVars, nEq, nIneq, nFixed, nBounds, nCons, nSlacks, nPrimal, nRows;
    int64_t nnzJac;
};
struct Item {
    int32_t var, sign;
    double value;
};

struct FormCase {
    const char* name;
    std::function<ModelDef()> model;
    std::function<void(QX_context*)> options;  // after the default values in use
    Dims dims;
    std::vector<int32_t> conToRow;
    std::vector<int32_t> fixedVarIdx;
    std::vector<Item> items;
    std::vector<int32_t> upperRows;  // rows whose rowUpperOnly is 1
    // Trailing entries (blocks 6 to 10) as (row, column, value).
    std::vector<std::tuple<int32_t, int32_t, double>> formEntries;
};

const double kRelax = 1e-10;  // relaxation amount under the default tolerances

std::vector<FormCase> formCases() {
    std::vector<Item> mixedItems = {{1, 1, -1.0}, {1, 0, 2.0}, {3, 0, 3.0}, {4, 1, 1.0}};
    std::vector<std::tuple<int32_t, int32_t, double>> mixedEntries = {
        {5, 2, 1.0}, {6, 1, 1.0}, {7, 1, -1.0}, {8, 3, -1.0}, {9, 4, 1.0}};
    std::vector<FormCase> cases;
    cases.push_back({"mixed", mixedModel, [](QX_context*) {}, {5, 1, 4, 1, 4, 5, 8, 13, 10, 27},
                     {0, 1, 2, 3, 4}, {2}, mixedItems, {2, 4, 7, 8}, mixedEntries});

    // Every row penalised: two elastic variables for the equality, one for
    // each inequality row, each with a lower bound 0.
    {
        std::vector<Item> items = mixedItems;
        for (int j = 5; j <= 10; ++j) items.push_back({j, 1, 0.0});
        std::vector<std::tuple<int32_t, int32_t, double>> entries = {
            {0, 5, -1.0}, {0, 6, 1.0}, {1, 7, 1.0}, {2, 8, 1.0}, {3, 9, 1.0}, {4, 10, 1.0}, {5, 2, 1.0}};
        const int32_t fb = 5 + 1;  // first bound row
        const std::vector<std::pair<int32_t, double>> boundEntries = {{1, 1.0}, {1, -1.0}, {3, -1.0}, {4, 1.0}};
        for (int k = 0; k < 4; ++k) entries.emplace_back(fb + k, boundEntries[k].first, boundEntries[k].second);
        for (int k = 0; k < 6; ++k) entries.emplace_back(fb + 4 + k, 5 + k, 1.0);
        cases.push_back({"penalised", mixedModel, [](QX_context* qc) { qc->inUse.bar_penaltycons = 2; },
                         {11, 1, 4, 1, 10, 5, 14, 25, 16, 45}, {0, 1, 2, 3, 4}, {2}, items, {2, 4, 7, 8}, entries});
    }

    // Relaxed equalities: one relaxation variable in [-amt, amt] and its
    // two bound rows.
    {
        std::vector<Item> items = mixedItems;
        items.push_back({5, 1, -kRelax});
        items.push_back({5, 0, kRelax});
        std::vector<std::tuple<int32_t, int32_t, double>> entries = {{0, 5, -1.0}};
        entries.insert(entries.end(), mixedEntries.begin(), mixedEntries.end());
        entries.emplace_back(10, 5, 1.0);
        entries.emplace_back(11, 5, -1.0);
        cases.push_back({"relaxed", mixedModel, [](QX_context* qc) { qc->opt.bar_relaxcons = 1; },
                         {6, 1, 4, 1, 6, 5, 10, 16, 12, 32}, {0, 1, 2, 3, 4}, {2}, items, {2, 4, 7, 8, 11},
                         entries});
    }

    cases.push_back({"free", freeModel, [](QX_context*) {}, {2, 0, 0, 0, 0, 0, 0, 2, 0, 0}, {}, {}, {}, {}, {}});
    cases.push_back({"bounds", boundsModel, [](QX_context*) {}, {3, 0, 0, 1, 3, 0, 3, 6, 4, 7}, {}, {2},
                     {{0, 1, 0.0}, {0, 0, 4.0}, {1, 0, 2.0}}, {2, 3},
                     {{0, 2, 1.0}, {1, 0, 1.0}, {2, 0, -1.0}, {3, 1, -1.0}}});
    return cases;
}

class BarrierForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(BarrierForm, DimensionsMapsAndBoundItems) {
    const FormCase& fc = GetParam();
    Problem pb(fc.model());
    pb.prepare();
    fc.options(pb.qc());
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();

    const Dims got{b.form.nVars, b.form.nEq, b.form.nIneq, b.form.nFixed, b.form.nBounds, b.form.nCons, b.form.nSlacks, b.form.nPrimal, b.form.nRows, b.form.nnzJac};
    EXPECT_EQ(got.nVars, fc.dims.nVars);
    EXPECT_EQ(got.nEq, fc.dims.nEq);
    EXPECT_EQ(got.nIneq, fc.dims.nIneq);
    EXPECT_EQ(got.nFixed, fc.dims.nFixed);
    EXPECT_EQ(got.nBounds, fc.dims.nBounds);
    EXPECT_EQ(got.nCons, fc.dims.nCons);
    EXPECT_EQ(got.nSlacks, fc.dims.nSlacks);
    EXPECT_EQ(got.nPrimal, fc.dims.nPrimal);
    EXPECT_EQ(got.nRows, fc.dims.nRows);
    EXPECT_EQ(got.nnzJac, fc.dims.nnzJac);
    // The invariants of the layout.
    EXPECT_EQ(b.form.nPrimal, b.form.nVars + b.form.nSlacks + b.cone.coneDim);
    EXPECT_EQ(b.form.nRows, b.form.nCons + b.form.nFixed + b.form.nBounds);

    for (size_t i = 0; i < fc.conToRow.size(); ++i) {
        EXPECT_EQ(b.form.conToRow[i], fc.conToRow[i]) << i;
        EXPECT_EQ(b.form.rowToCon[fc.conToRow[i]], static_cast<int32_t>(i));
    }
    for (int32_t r = b.form.nCons; r < b.form.nRows; ++r) EXPECT_EQ(b.form.rowToCon[r], -1) << r;
    ASSERT_EQ(static_cast<size_t>(b.form.nFixed), fc.fixedVarIdx.size());
    for (int32_t j = 0; j < b.form.nFixed; ++j) EXPECT_EQ(b.form.fixedVarIdx[j], fc.fixedVarIdx[j]);
    ASSERT_EQ(static_cast<size_t>(b.form.nBounds), fc.items.size());
    for (int32_t k = 0; k < b.form.nBounds; ++k) {
        EXPECT_EQ(b.form.boundVarIdx[k], fc.items[k].var) << k;
        EXPECT_EQ(b.form.boundSign[k], fc.items[k].sign) << k;
        EXPECT_DOUBLE_EQ(b.form.boundVal[k], fc.items[k].value) << k;
    }
    for (int32_t r = 0; r < b.form.nRows; ++r) {
        const bool upper = std::find(fc.upperRows.begin(), fc.upperRows.end(), r) != fc.upperRows.end();
        EXPECT_EQ(b.form.rowUpperOnly[r], upper ? 1 : 0) << r;
    }
}

TEST_P(BarrierForm, JacobianBlocksComeInTheirOrder) {
    const FormCase& fc = GetParam();
    Problem pb(fc.model());
    pb.prepare();
    fc.options(pb.qc());
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();

    // Blocks 1 and 2: the problem entries, equality rows first, each in
    // the solver-space order of the problem Jacobian.
    for (int64_t e = 0; e < b.form.nnzEq; ++e) EXPECT_LT(b.form.jacRow[e], b.form.nEq) << e;
    for (int64_t e = b.form.nnzEq; e < b.form.nnzEq + b.form.nnzIneq; ++e) {
        EXPECT_GE(b.form.jacRow[e], b.form.nEq) << e;
        EXPECT_LT(b.form.jacRow[e], b.form.nEq + b.form.nIneq) << e;
    }
    const QxPresolveFields& pre = pb.qc()->pre;
    int64_t e1 = 0, e2 = b.form.nnzEq;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t row = b.form.conToRow[pre.solverJacCons[e]];
        const int64_t q = row < b.form.nEq ? e1++ : e2++;
        EXPECT_EQ(b.form.jacRow[q], row);
        EXPECT_EQ(b.form.jacCol[q], pre.solverJacVars[e]);
    }

    // Blocks 6 to 10, as listed for the case.
    int64_t q = b.form.nnzEq + b.form.nnzIneq;
    for (const auto& [row, col, value] : fc.formEntries) {
        ASSERT_LT(q, b.form.nnzJac);
        EXPECT_EQ(b.form.jacRow[q], row) << q;
        EXPECT_EQ(b.form.jacCol[q], col) << q;
        EXPECT_EQ(b.it.jacVal[q], value) << q;
        ++q;
    }
    // Blocks 11 and 12: the slack columns last, -s in every one.
    for (int32_t t = 0; t < b.form.nIneq; ++t, ++q) {
        EXPECT_EQ(b.form.jacRow[q], b.form.nEq + t);
        EXPECT_EQ(b.form.jacCol[q], b.form.nVars + t);
        EXPECT_EQ(b.it.jacVal[q], -b.it.x[b.form.nVars + t]);
    }
    for (int32_t j = 0; j < b.form.nBounds; ++j, ++q) {
        EXPECT_EQ(b.form.jacRow[q], b.form.nCons + b.form.nFixed + j);
        EXPECT_EQ(b.form.jacCol[q], b.form.nPrimal - b.form.nBounds + j);
        EXPECT_EQ(b.it.jacVal[q], -b.it.x[b.form.nPrimal - b.form.nBounds + j]);
    }
    EXPECT_EQ(q, b.form.nnzJac);

    // Column counts and starts.
    std::vector<int32_t> count(static_cast<size_t>(b.form.nPrimal), 0);
    for (int64_t e = 0; e < b.form.nnzJac; ++e) ++count[b.form.jacCol[e]];
    EXPECT_EQ(b.form.jacColStart[0], 0);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) {
        EXPECT_EQ(b.form.jacColCount[j], count[j]) << j;
        EXPECT_EQ(b.form.jacColStart[j + 1], b.form.jacColStart[j] + count[j]) << j;
    }
}

// Central differences of formfc: slack columns in the relative variable of
// the step (s -> s (1 + t)), all others in the plain one.
TEST_P(BarrierForm, JacobianAndGradientMatchDifferences) {
    const FormCase& fc = GetParam();
    Problem pb(fc.model());
    pb.prepare();
    fc.options(pb.qc());
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    bartest::expectDerivativesMatchDifferences(pb.qc(), fc.name);
}

// formga after an evaluation reproduces what the initialisation formed from
// the values the driver had.
TEST_P(BarrierForm, EvaluatedDerivativesEqualTheStartValues) {
    const FormCase& fc = GetParam();
    Problem pb(fc.model());
    pb.prepare();
    fc.options(pb.qc());
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = pb.bar();
    std::vector<double> g(b.form.nPrimal + 1), jv(b.form.nnzJac + 1), rn(b.form.nRows + 1);
    double gmax = -1.0;
    ASSERT_EQ(quarix::formga(qc, b.it.x, g.data(), &gmax, jv.data(), rn.data()), 0) << pb.a.out;
    EXPECT_EQ(qc->returnCode, 0);
    EXPECT_EQ(gmax, b.it.objGradMax);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) EXPECT_NEAR(g[j], b.it.gradPhi[j], 1e-14) << j;
    std::vector<double> rowSq(b.form.nRows, 0.0);
    for (int64_t e = 0; e < b.form.nnzJac; ++e) {
        EXPECT_NEAR(jv[e], b.it.jacVal[e], 1e-14) << e;
        rowSq[b.form.jacRow[e]] += b.it.jacVal[e] * b.it.jacVal[e];
    }
    for (int32_t r = 0; r < b.form.nRows; ++r) EXPECT_NEAR(rn[r], rowSq[r], 1e-12) << r;
}

INSTANTIATE_TEST_SUITE_P(Models, BarrierForm, ::testing::ValuesIn(formCases()),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// The start point of the mixed model by hand: slacks from the constraint
// values (a violated side gets the push), residuals and barrier value.
TEST(BarrierStart, SlacksResidualsAndBarrierValue) {
    Problem pb(mixedModel());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();
    // c1 = 1.25, c2 = 2.3, c3 = -0.41.
    const double ineq[] = {2.25, 1.7, 0.1, 5.41};
    const double bounds[] = {1.3, 1.7, 2.0, 1.0};
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(b.it.x[b.form.nVars + t], ineq[t], 1e-14) << t;
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(b.it.x[b.form.nVars + 4 + j], bounds[j], 1e-14) << j;
    const double c[] = {2.1, 0.0, 0.0, -0.51, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int r = 0; r < 10; ++r) EXPECT_NEAR(b.it.c[r], c[r], 1e-14) << r;
    // cNoSlack: value - lo for lower rows, value - up for upper rows and
    // x - bound for bound rows.
    EXPECT_NEAR(b.it.cNoSlack[1], 2.25, 1e-14);
    EXPECT_NEAR(b.it.cNoSlack[2], -1.7, 1e-14);
    EXPECT_NEAR(b.it.cNoSlack[7], 0.3 - 2.0, 1e-14);
    EXPECT_EQ(b.it.nNotInterior, 1);  // c3 below its lower bound
    const double f = 0.25 + 0.3 + 6.0;
    double logs = 0.0;
    for (double s : ineq) logs += std::log(s);
    for (double s : bounds) logs += std::log(s);
    EXPECT_NEAR(b.it.fExt, f, 1e-14);
    EXPECT_NEAR(b.it.phi, f - 0.1 * logs, 1e-13);
    EXPECT_EQ(b.muRule.mu, 0.1);
    // The first barrier subproblem is solved to mu itself; 0.1^0.4 = 10^-0.4.
    EXPECT_EQ(b.muRule.muTol, 0.1);
    EXPECT_EQ(b.muRule.muPrev, 0.1);
    EXPECT_NEAR(b.muRule.muPow, 0.3981071705534972, 1e-15);
    EXPECT_EQ(b.muRule.tau, 0.995);
    EXPECT_EQ(b.it.gradPhi[b.form.nVars], -0.1);
    EXPECT_EQ(b.it.objGradMax, 3.0);
    EXPECT_EQ(b.it.maxAbsC, 2.1);
}

// The penalised model: weights from the objective gradient, elastic
// variables at 0.1 and their place in the residuals.
TEST(BarrierStart, ElasticVariablesAndWeights) {
    Problem pb(mixedModel());
    pb.prepare();
    pb.qc()->inUse.bar_penaltycons = 2;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();
    EXPECT_EQ(b.modes.hasElastic, 1);
    EXPECT_EQ(b.form.nPenalisedEq, 1);
    EXPECT_EQ(b.form.nPenalisedIneq, 4);
    EXPECT_EQ(b.form.firstRelaxVar, 11);
    EXPECT_EQ(b.form.firstElasticBound, 8);
    // max |g| = 3 gives 5 * 3 = 15, below the cap 1e6.
    EXPECT_EQ(b.modes.elasticPenalty, 15.0);
    EXPECT_EQ(b.modes.elasticObjWeight, 1.0);
    for (int j = 5; j < 11; ++j) {
        EXPECT_EQ(b.it.x[j], 0.1);
        EXPECT_EQ(b.it.gradPhi[j], 15.0);
    }
    EXPECT_NEAR(b.it.fExt, 6.55 + 15.0 * 0.6, 1e-13);
    // c0 - 1 - p5 + p6. The slack reset of a run with elastic variables
    // raises the slacks of the lower row c1 (1.25 + p7 + 1) and of the upper
    // row c2 (4 - 2.3 + p8) to those activities, so their residuals vanish.
    EXPECT_NEAR(b.it.c[0], 2.1, 1e-14);
    EXPECT_NEAR(b.it.x[b.form.nVars], 2.35, 1e-14);
    EXPECT_NEAR(b.it.c[1], 0.0, 1e-14);
    EXPECT_NEAR(b.it.x[b.form.nVars + 1], 1.8, 1e-14);
    EXPECT_NEAR(b.it.c[2], 0.0, 1e-14);
}

TEST(BarrierStart, InequalityBoundsWidenByTheRelaxationAmount) {
    Problem pb(mixedModel());
    pb.prepare();
    pb.qc()->opt.bar_relaxcons = 2;  // inequalities
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();
    EXPECT_EQ(b.modes.relaxIneqAmt, kRelax);
    EXPECT_EQ(b.modes.relaxEqAmt, 0.0);
    EXPECT_EQ(b.form.rowLo[0], 1.0);
    EXPECT_EQ(b.form.rowUp[0], 1.0);
    EXPECT_EQ(b.form.rowLo[1], -1.0 - kRelax);
    EXPECT_EQ(b.form.rowUp[2], 4.0 + kRelax);
    EXPECT_EQ(b.form.rowLo[3], 0.0 - kRelax);
    EXPECT_EQ(b.form.rowUp[4], 5.0 + kRelax);
}

TEST(BarrierStart, WithoutSlacksTheBarrierValueIsTheObjective) {
    Problem pb(freeModel());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();
    EXPECT_EQ(b.muRule.mu, 0.0);
    // No barrier term: the one subproblem is solved to the final tolerances.
    EXPECT_EQ(b.muRule.muTol, std::min(pb.a.qc->opt.feastol, pb.a.qc->opt.opttol));
    EXPECT_EQ(b.muRule.muPow, 0.0);
    EXPECT_EQ(b.it.nNotInterior, 0);
    const double f = (0.2 - 1) * (0.2 - 1) - 1 + 0.2 * -0.4 + 0.16;
    EXPECT_NEAR(b.it.fExt, f, 1e-14);
    EXPECT_EQ(b.it.phi, b.it.fExt);
    EXPECT_NEAR(b.it.gradPhi[0], 2 * 0.2 - 2 - 0.4, 1e-14);
    EXPECT_NEAR(b.it.gradPhi[1], 0.2 - 0.8, 1e-14);
}

// A slack of exactly 0 adds no barrier term; at debug 1 it is reported once
// per call, and its residuals are still formed. The rows are formed four a
// step, so the zero slack is taken first, inside and last of such a step,
// among the inequality and among the bound rows.
TEST(BarrierStart, ZeroSlackAddsNoBarrierTerm) {
    Problem pb(mixedModel());
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = pb.bar();
    double phiRef = 0.0;
    std::vector<double> cRef(b.form.nRows);
    ASSERT_EQ(quarix::formfc(qc, b.it.x, &phiRef, cRef.data()), 0);
    const std::vector<double> cNoSlackRef(b.it.cNoSlack, b.it.cNoSlack + b.form.nRows);
    const int32_t firstBoundSlack = b.form.nVars + b.form.nIneq, firstBoundRow = b.form.nCons + b.form.nFixed;
    ASSERT_EQ(b.form.nIneq, 4);
    ASSERT_EQ(b.form.nBounds, 4);
    const int32_t zeros[] = {b.form.nVars, b.form.nVars + 1, b.form.nVars + 3, firstBoundSlack, firstBoundSlack + 2};
    for (const int32_t zero : zeros) {
        const int32_t row =
            zero < firstBoundSlack ? b.form.nEq + (zero - b.form.nVars) : firstBoundRow + (zero - firstBoundSlack);
        std::vector<double> xt(b.it.x, b.it.x + b.form.nPrimal), c(b.form.nRows);
        const double s = xt[zero];
        xt[zero] = 0.0;
        double phi = 0.0;
        qc->opt.debug = 1;
        pb.a.out.clear();
        ASSERT_EQ(quarix::formfc(qc, xt.data(), &phi, c.data()), 0);
        qc->opt.debug = 0;
        EXPECT_EQ(pb.a.out, "ERROR: non-positive slack: " + std::to_string(zero) + ", 0 <formfc>\n");
        EXPECT_NEAR(phi, phiRef + b.muRule.mu * std::log(s), 1e-13) << zero;
        EXPECT_NEAR(c[row], cRef[row] + s, 1e-14) << zero;
        for (int32_t r = 0; r < b.form.nRows; ++r) {
            EXPECT_EQ(b.it.cNoSlack[r], cNoSlackRef[r]) << zero << " " << r;
            if (r != row) {
                EXPECT_EQ(c[r], cRef[r]) << zero << " " << r;
            }
        }
    }
    EXPECT_NEAR(b.it.cNoSlack[2], -1.7, 1e-14);
}

}  // namespace

// The complementarity term of the barrier function reads the pairs in solver
// indices: with a fixed variable removed ahead of them, the pair (x0, x2)
// is the solver pair (0, 1).
TEST(BarrierStart, ComplementarityTermInSolverIndices) {
    ModelDef def;
    def.vars = {{0.0, 10.0, 0.5}, {2.0, 2.0, 2.0}, {0.0, 10.0, 3.0}};
    def.objLin = {{2, 1.0}};
    Problem pb(def);
    QX_context* qc = pb.qc();
    ASSERT_EQ(QX_set_int_param_by_name(qc, "presolve", 1), 0);
    const int types[] = {QX_CCTYPE_VAR}, first[] = {0}, second[] = {2};
    ASSERT_EQ(QX_set_compcons(qc, 1, types, first, second), 0);
    pb.prepare();
    ASSERT_EQ(qc->pre.numVarsSolver, 2);
    ASSERT_EQ(qc->pre.numCompConsSolver, 1);
    EXPECT_EQ(qc->pre.solverIndexComps1[0], 0);
    EXPECT_EQ(qc->pre.solverIndexComps2[0], 1);
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();
    EXPECT_DOUBLE_EQ(b.comp.complRaw, 0.5 * 3.0);
}
