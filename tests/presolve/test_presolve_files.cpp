// The whole presolve on the benchmark LP and QP files: it runs, prints its
// summary line, and a point of the reduced problem mapped back to the
// caller's space, forward and back again returns unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "eval/eval.h"
#include "presolve/presolve.h"

using qxtest::ApiContext;

namespace {

struct Outcome {
    int rc = 0;
    std::string summary;
    double pointError = -1.0;    // max |x after the round trip - x|
    double solverError = -1.0;   // max |solver point forward - solver point|
    int varsKept = 0, consKept = 0, singletonCols = 0, boundChanges = 0;
};

Outcome* gOutcome = nullptr;
std::string* gSink = nullptr;

// Constraint values and derivatives at the context's point.
void evaluate(QX_context* qc) {
    QxProblemData& p = qc->prob;
    double obj = 0.0;
    ASSERT_EQ(quarix::evalValuesAndGrads(qc, p.x, &obj, p.c, p.objGradValues, p.jacValues, nullptr), 1);
    p.objValue = obj;
}

// User point of the solver point xs: the kept variables from xs, the fixed
// ones at their values, the eliminated ones from their rows.
std::vector<double> userPointOf(QX_context* qc, const std::vector<double>& xs) {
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
    // The reduced problem's point: 0 moved into the solver bounds.
    std::vector<double> xs(static_cast<size_t>(pre.numVarsSolver));
    for (int32_t i = 0; i < pre.numVarsSolver; ++i)
        xs[i] = std::min(std::max(0.0, pre.xLoBndsSolver[i]), pre.xUpBndsSolver[i]);
    const std::vector<double> x1 = userPointOf(qc, xs);
    quarix::presolvePostsolve(qc, pre.record);
    // Forward again: the solver sees the same point, and back gives x1.
    qc->solveStatus = 1;
    quarix::toSolverSpace(qc, pre.record);
    qc->solveStatus = 0;
    o.solverError = 0.0;
    for (int32_t i = 0; i < pre.numVarsSolver; ++i) o.solverError = std::max(o.solverError, std::fabs(pre.xSolver[i] - xs[i]));
    const std::vector<double> x2 = userPointOf(qc, std::vector<double>(pre.xSolver, pre.xSolver + pre.numVarsSolver));
    o.pointError = 0.0;
    for (int32_t j = 0; j < p.numVars; ++j)
        o.pointError = std::max(o.pointError, std::fabs(x2[j] - x1[j]) / (1.0 + std::fabs(x1[j])));
}

class PresolveFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(PresolveFiles, RunsAndRoundTripsAPoint) {
    ApiContext a;
    const std::string path = std::string(QX_TESTDATA_DIR) + "/" + GetParam();
    ASSERT_EQ(QX_load_mps_file(a.qc, path.c_str()), 0) << path;
    Outcome o;
    gOutcome = &o;
    gSink = &a.out;
    a.qc->drv.standInHook = hook;
    QX_set_int_param_by_name(a.qc, "presolveop_redundant", 2);
    QX_solve(a.qc);
    a.qc->drv.standInHook = nullptr;
    ASSERT_EQ(o.rc, 1) << a.out;
    EXPECT_TRUE(std::regex_search(o.summary, std::regex("^Quarix presolve eliminated [0-9]+ variables? and [0-9]+ "
                                                        "constraints?\\.\\n")))
        << o.summary;
    EXPECT_LE(o.solverError, 1e-12);
    EXPECT_LE(o.pointError, 1e-9);
    EXPECT_GT(o.varsKept, 0);
    std::printf("%s: kept %d variables, %d rows; %d singleton columns, %d bound changes\n", GetParam(), o.varsKept,
                o.consKept, o.singletonCols, o.boundChanges);
}

INSTANTIATE_TEST_SUITE_P(NetlibAndQp, PresolveFiles,
                         ::testing::Values("netlib/afiro.mps", "netlib/adlittle.mps", "netlib/sc50a.mps",
                                           "netlib/sc50b.mps", "netlib/sc105.mps", "netlib/kb2.mps",
                                           "netlib/share2b.mps", "netlib/stocfor1.mps", "netlib/recipe.mps",
                                           "netlib/israel.mps", "netlib/boeing1.mps", "netlib/grow15.mps",
                                           "qp/HS21.QPS", "qp/HS35.QPS", "qp/HS35MOD.QPS", "qp/HS52.QPS",
                                           "qp/HS53.QPS", "qp/HS76.QPS", "qp/HS118.QPS", "qp/GENHS28.QPS",
                                           "qp/LOTSCHD.QPS", "qp/QAFIRO.QPS"));

}  // namespace
