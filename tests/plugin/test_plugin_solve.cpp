// Whole solves through the stand-in host: NORV's model goes over, is solved,
// and its statuses, head-and-tail values and solution come back.
#include <algorithm>
#include <cmath>

#include "plugin_model_fixture.h"

namespace qxmtest {
namespace {

constexpr int kObjectiveItem = 5;
constexpr int kIterationsItem = 3;
constexpr int kNodesItem = 11;
constexpr double kAfiroOptimum = -4.6475314286E+02;
constexpr double kHs21Optimum = -9.9960000e+01;
constexpr double kHs071Optimum = 17.0140173;

// Installs no seam, unlike the result tests, so these solves run the real solver.
class SolveTest : public ModelTest {};

TEST_F(SolveTest, AfiroGivesOptimalStatusesAndNegatedMultipliers) {
    MpsModel mps;
    if (!readMps(testDataFile("netlib/afiro.mps"), false, &mps)) GTEST_SKIP() << "afiro.mps absent";
    toHost(mps, &mo());
    ASSERT_EQ(readyAndSolve(), 0);
    EXPECT_EQ(mo().solveStat, 1);
    EXPECT_EQ(mo().modelStat, 1);
    // The tolerance is relative: 1e-6 times 464.75 allows a difference of about 4.6e-4.
    EXPECT_NEAR(mo().headTail.at(kObjectiveItem), kAfiroOptimum, 1e-6 * std::fabs(kAfiroOptimum));
    EXPECT_EQ(mo().headTail.at(6), 0.0);
    EXPECT_GT(mo().headTail.at(kIterationsItem), 0.0);
    EXPECT_EQ(mo().headTail.count(kNodesItem), 0u);
    EXPECT_EQ(mo().setSolutionCalls, 1);
    EXPECT_EQ(mo().fixerCalls, 0);
    EXPECT_EQ(mo().evaluations, 0);  // no evaluation callback

    std::vector<double> x, lambda;
    double obj = 0.0;
    // The direct solve gives multipliers in the solver's own sign, which the host must receive
    // negated.
    ASSERT_EQ(solveDirect(mps, &x, &lambda, &obj), 0);
    for (int i = 0; i < mps.m; ++i) {
        EXPECT_NEAR(mo().rows[i].marginal, -lambda[i], 1e-6) << "row " << i;
    }
    // lambda holds the m row multipliers first and the bound multipliers after them, so variable j
    // is at m + j.
    for (int j = 0; j < mps.n; ++j) {
        EXPECT_NEAR(mo().vars[j].marginal, -lambda[mps.m + j], 1e-6) << "variable " << j;
        EXPECT_NEAR(mo().vars[j].level, x[j], 1e-6) << "variable " << j;
    }
}

TEST_F(SolveTest, PurelyLinearModelRegistersNoCallback) {
    MpsModel mps;
    if (!readMps(testDataFile("netlib/afiro.mps"), false, &mps)) GTEST_SKIP() << "afiro.mps absent";
    toHost(mps, &mo());
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(link()->cb, nullptr);
    EXPECT_NE(link()->qc, nullptr);
}

TEST_F(SolveTest, Hs071WithHostEvaluationsIsLocallyOptimal) {
    buildHs071(&mo());
    host().env.threads = 4;  // the callbacks still never run at once
    ASSERT_EQ(ready(), 0);
    ASSERT_NE(link()->cb, nullptr);
    int64_t hessNz = 0;
    EXPECT_EQ(QX_get_cb_hessian_nnz(link()->qc, link()->cb, &hessNz), 0);
    // The Hessian of the Lagrangian is dense in four variables, and one triangle with its diagonal
    // has 4 * 5 / 2 = 10 entries.
    EXPECT_EQ(hessNz, 10);
    ASSERT_EQ(qxmCallSolver(handle_), 0);
    EXPECT_EQ(mo().solveStat, 1);
    EXPECT_EQ(mo().modelStat, 2);
    EXPECT_NEAR(mo().headTail.at(kObjectiveItem), kHs071Optimum, 1e-6);
    EXPECT_GT(mo().evaluations, 0);
    // The counter records the most evaluations running at the same moment, so 1 means that they
    // were serialised despite four threads.
    EXPECT_EQ(mo().maxInEvaluation, 1);
    const double expected[4] = {1.0, 4.7429996, 3.8211499, 1.3794082};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(mo().vars[j].level, expected[j], 1e-5);
    EXPECT_GT(link()->funcEvalTime + link()->gradEvalTime, -1.0);
}

TEST_F(SolveTest, Hs071WithoutSecondDerivativesFallsBackToBfgs) {
    buildHs071(&mo());
    // Both offers and both functions are withdrawn, so neither an explicit Hessian nor a product
    // is left for the requested hessopt 1.
    mo().offerHess = 0;
    mo().offerHessVec = 0;
    mo().hessian.value = nullptr;
    mo().hessian.product = nullptr;
    optionFile("hessopt 1\n");
    ASSERT_EQ(ready(), 0);
    EXPECT_TRUE(has("statnoc", "--- Hessian-vector product not available. Using BFGS."));
    // The switch to 2 must show in NORV's option object as well as in the solver parameter read
    // below; otherwise the two would disagree about the method in use.
    EXPECT_EQ(options() == nullptr ? -1 : standin::findOption(options(), "hessopt")->ival, 2);
    int hessopt = 0;
    EXPECT_EQ(QX_get_int_param(link()->qc, 1008, &hessopt), 0);
    EXPECT_EQ(hessopt, 2);
    // Starting at -1 shows that the 0 was really written: no Hessian pattern is handed over under
    // BFGS.
    int64_t hessNz = -1;
    QX_get_cb_hessian_nnz(link()->qc, link()->cb, &hessNz);
    EXPECT_EQ(hessNz, 0);
    ASSERT_EQ(qxmCallSolver(handle_), 0);
    EXPECT_EQ(mo().modelStat, 2);
    EXPECT_NEAR(mo().headTail.at(kObjectiveItem), kHs071Optimum, 1e-5);
}

TEST_F(SolveTest, QpWithUseqGoesOverAsQuadraticStructure) {
    MpsModel mps;
    if (!readMps(testDataFile("qp/HS21.QPS"), true, &mps)) GTEST_SKIP() << "HS21.QPS absent";
    ASSERT_FALSE(mps.qValues.empty());
    toHost(mps, &mo());
    optionFile("useq 1\n");
    ASSERT_EQ(readyAndSolve(), 0);
    EXPECT_EQ(mo().setup.at("UseQ"), 1.0);
    EXPECT_EQ(link()->cb, nullptr);
    EXPECT_EQ(mo().evaluations, 0);
    EXPECT_EQ(mo().solveStat, 1);
    EXPECT_EQ(mo().modelStat, 1);
    std::vector<double> x, lambda;
    double obj = 0.0;
    ASSERT_EQ(solveDirect(mps, &x, &lambda, &obj), 0);
    // The reference solve is itself checked against the known optimum first, so that the host's
    // result is not compared with a wrong value.
    EXPECT_NEAR(obj, kHs21Optimum, 1e-5);
    EXPECT_NEAR(mo().headTail.at(kObjectiveItem), obj, 1e-6);
    for (int j = 0; j < mps.n; ++j) EXPECT_NEAR(mo().vars[j].level, x[j], 1e-5);
}

// With useq a quadratic entry's value is its linear coefficient beside the
// Q matrix: min x^2 - 4x + 1 over x in [0, 10] ends at x = 2 with -3 only if
// both parts reach the solver.
TEST_F(SolveTest, QuadraticEntryKeepsItsLinearCoefficient) {
    standin::resizeVariables(1);
    mo().type = 4;
    mo().vars[0].up = 10;
    mo().objective.order = 2;
    mo().objective.entries = {quad(0, -4.0)};
    // The entry is the second derivative, so 2.0 stands for x^2. Without it, -4x + 1 would run to
    // x = 10 with -39; without the linear part, the minimum would be 1 at x = 0.
    mo().objective.q = {{0, 0, 2.0}};
    mo().objConst = 1.0;
    optionFile("useq 1\n");
    ASSERT_EQ(readyAndSolve(), 0);
    EXPECT_EQ(mo().modelStat, 1);
    EXPECT_NEAR(mo().headTail.at(kObjectiveItem), -3.0, 1e-6);
    EXPECT_NEAR(mo().vars[0].level, 2.0, 1e-6);
}

// TM1 as a mixed-integer NORV model: exp(0.5x) - 4y1 - 6y2 - 1.5n <= 2
// evaluated by the host, the rest linear or quadratic.
void buildTm1(standin::ModelObject* mo) {
    standin::resizeVariables(5);  // x, y1, y2, y3, n
    mo->type = 11;
    mo->vars[0].up = 10;
    for (int j = 1; j <= 3; ++j) {
        mo->vars[j].up = 1;
        mo->vars[j].type = 1;
    }
    mo->vars[4].up = 4;
    mo->vars[4].type = 2;
    // (x-4.5)^2 = x^2 - 9x + 20.25: Q entry 2 (second derivative), linear -9.
    mo->objective.order = 2;
    mo->objective.entries = {quad(0, -9.0), lin(1, 0.8), lin(2, 1.6), lin(3, 0.7), lin(4, 0.35)};
    mo->objective.q = {{0, 0, 2.0}};
    mo->objConst = 20.25;
    standin::Row expRow;
    expRow.type = 2;
    expRow.rhs = 2;
    // Order 3 marks a row the host evaluates, where order 2 marks a quadratic one. nonlin(0)
    // carries no coefficient because its derivative comes from the gradient function; the linear
    // entries keep theirs.
    expRow.order = 3;
    expRow.entries = {nonlin(0), lin(1, -4), lin(2, -6), lin(4, -1.5)};
    // Returns the exponential part alone; the terms in y1, y2 and n come from the row's linear
    // entries.
    expRow.nl.value = [](const double* x, double* f) {
        *f = std::exp(0.5 * x[0]);
        return 0;
    };
    expRow.nl.gradient = [](const double* x, double* g) {
        g[0] = 0.5 * std::exp(0.5 * x[0]);
        return 0;
    };
    standin::Row second;
    second.type = 2;
    second.rhs = 3;
    // x - 2.5 y3 <= 3: x can pass 3 only with y3 = 1, and then reaches at most 5.5.
    second.entries = {lin(0, 1), lin(3, -2.5)};
    standin::Row third;
    third.type = 2;
    third.rhs = 2;
    third.entries = {lin(1, 1), lin(2, 1), lin(3, 1)};
    mo->rows = {expRow, second, third};
    mo->hessian.rows = {0};
    mo->hessian.cols = {0};
    // The second derivative of exp(0.5x) is 0.25 exp(0.5x). The minus sign goes with the negated
    // multipliers of the host's convention, and the objective weight is unused because the
    // quadratic objective goes over as structure.
    mo->hessian.value = [](const double* x, const double* lambda, double, double conW, double* v) {
        v[0] = -conW * lambda[0] * 0.25 * std::exp(0.5 * x[0]);
        return 0;
    };
    mo->hessian.product = [](const double* x, const double* lambda, const double* vec, double,
                             double conW, double* hv) {
        // The product is a full vector over the five variables, so the zeros have to be written
        // too; only x has curvature here.
        for (int j = 0; j < 5; ++j) hv[j] = 0;
        hv[0] = -conW * lambda[0] * 0.25 * std::exp(0.5 * x[0]) * vec[0];
        return 0;
    };
}

// The types go over (NORV's binary and integer codes swapped into the
// solver's), the quadratic objective as structure (useq 1), the exp row
// through the host; the tree search finds TM1's optimum.
TEST_F(SolveTest, MixedIntegerModelReachesItsOptimum) {
    buildTm1(&mo());
    optionFile("useq 1\nmip_method 1\n");
    ASSERT_EQ(ready(), 0);
    int types[5] = {-1, -1, -1, -1, -1};
    ASSERT_EQ(QX_get_var_types_all(link()->qc, types), 0);
    EXPECT_EQ(std::vector<int>(types, types + 5),
              (std::vector<int>{QX_VARTYPE_CONTINUOUS, QX_VARTYPE_BINARY, QX_VARTYPE_BINARY,
                                QX_VARTYPE_BINARY, QX_VARTYPE_INTEGER}));
    EXPECT_EQ(qxmCallSolver(handle_), 0);
    EXPECT_EQ(mo().solveStat, 1);
    EXPECT_EQ(mo().modelStat, 8);
    // The optimum has y1 = y3 = 1, y2 = 0 and n = 1. The exp row then reads exp(0.5x) <= 2 + 4 +
    // 1.5 = 7.5, so x = 2 ln 7.5, about 4.0298. The cost is 0.8 + 0.7 + 0.35 = 1.85 plus (x -
    // 4.5)^2, about 0.2211, which gives 2.0711.
    EXPECT_NEAR(mo().headTail.at(kObjectiveItem), 2.0710824, 1e-6);
    // Written for discrete models.
    EXPECT_EQ(mo().headTail.count(kNodesItem), 1u);
    EXPECT_EQ(mo().headTail.count(15), 1u);
}

TEST_F(SolveTest, ModelWithoutVariablesSkipsTheSolve) {
    // The fixture's model is left empty, yet NORV must still get statuses and one completed
    // solution, as after a real solve.
    ASSERT_EQ(readyAndSolve(), 0);
    EXPECT_EQ(mo().solveStat, 1);
    EXPECT_EQ(mo().modelStat, 1);
    EXPECT_EQ(mo().completeCalls, 1);
}

}  // namespace
}  // namespace qxmtest
