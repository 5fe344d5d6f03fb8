// The multistart driver end to end on Styblinski-Tang in two variables
// (tests/support/styblinski_tang.h): a single solve from (3, 3) ends at the
// local minimum, twenty sub-solves find the global one. The stop rules, the
// files, seeds and threads and the steps on their own have their own files
// (test_multistart_*.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/multistart_test_util.h"
#include "support/test_models.h"

namespace qxtest {
namespace {

// Set to see the run's output.
constexpr bool kDevRun = false;

TEST(Multistart, SingleSolveFromThreeThreeStopsAtTheLocalMinimum) {
    MultistartModel m;
    ASSERT_EQ(m.solve(), 0) << m.out.text;
    EXPECT_NEAR(m.objective(), 2 * kStLocalF, kTol);
    for (double v : m.x()) EXPECT_NEAR(v, kStLocalX, kXTol);
}

TEST(Multistart, TwentySolvesFindTheGlobalMinimum) {
    MultistartModel m;
    m.multistart();
    m.set("ms_maxsolves", 0);
    ProcessLog log;
    ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &log), 0);
    ASSERT_EQ(m.solve(), 0) << m.out.text;
    EXPECT_EQ(m.intOption("ms_maxsolves"), 20);
    EXPECT_EQ(log.calls(), 20u);
    EXPECT_NEAR(m.objective(), 2 * kStGlobalF, kTol);
    for (double v : m.x()) EXPECT_NEAR(v, kStGlobalX, kXTol);
    const std::string& out = m.out.text;
    EXPECT_NE(out.find("Multistart will generate 20 start points as follows:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("      2 variables will vary within their upper and lower bounds\n"), std::string::npos);
    EXPECT_NE(out.find("Quarix multistart will run with 1 thread.\n"), std::string::npos);
    EXPECT_NE(out.find("Multistart stopping, reached ms_maxsolves limit.\n"), std::string::npos);
    EXPECT_NE(out.find("MULTISTART: Best locally optimal solution is returned.\n"), std::string::npos);
    // The first sub-solve starts from the caller's point.
    EXPECT_NEAR(log.objectives.front(), 2 * kStLocalF, kTol);
    if (kDevRun) std::printf("%s", out.c_str());
}

// On convex models every sub-solve ends at the one optimum: the run hands
// over what a single solve gives, constraint values (residual values of a
// least-squares model) and multipliers included.
TEST(Multistart, ConvexModelsGiveTheSingleSolvesResult) {
    struct Result {
        int code = -1;
        double objective = 0.0;
        std::vector<double> x, values, lambda;
    };
    auto solve = [](const qxmodels::TestModel& tm, bool multistart) {
        QX_context* qc = nullptr;
        EXPECT_EQ(QX_new(&qc), 0);
        QX_set_int_param_by_name(qc, "outlev", 0);
        EXPECT_EQ(tm.build(qc), 0);
        if (multistart) {
            QX_set_int_param_by_name(qc, "ms_enable", 1);
            QX_set_int_param_by_name(qc, "ms_numthreads", 1);
            QX_set_int_param_by_name(qc, "ms_maxsolves", 4);
        }
        Result r;
        r.x.resize(static_cast<size_t>(tm.numVars));
        r.lambda.resize(static_cast<size_t>(tm.numVars + tm.numCons));
        r.values.resize(static_cast<size_t>(tm.numRsds > 0 ? tm.numRsds : tm.numCons));
        r.code = QX_solve(qc);
        int status = 0;
        QX_get_solution(qc, &status, &r.objective, r.x.data(), r.lambda.data());
        if (tm.numRsds > 0) QX_get_rsd_values_all(qc, r.values.data());
        else if (tm.numCons > 0) QX_get_con_values_all(qc, r.values.data());
        QX_free(&qc);
        return r;
    };
    auto expectNear = [](const std::vector<double>& a, const std::vector<double>& b, const char* what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-5) << what << " " << k;
    };
    for (const char* name : {"hs035", "linefit"}) {
        SCOPED_TRACE(name);
        const qxmodels::TestModel* tm = qxmodels::findModel(name);
        ASSERT_NE(tm, nullptr);
        const Result single = solve(*tm, false);
        const Result ms = solve(*tm, true);
        ASSERT_EQ(single.code, 0);
        ASSERT_EQ(ms.code, 0);
        EXPECT_NEAR(ms.objective, tm->fStar, 1e-6);
        EXPECT_NEAR(ms.objective, single.objective, 1e-8);
        expectNear(ms.x, single.x, "x");
        expectNear(ms.values, single.values, "values");
        expectNear(ms.lambda, single.lambda, "lambda");
    }
}

}  // namespace
}  // namespace qxtest
