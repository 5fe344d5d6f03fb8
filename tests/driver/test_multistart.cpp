// The multistart driver end to end on Styblinski-Tang in two variables
// (tests/support/styblinski_tang.h): a single solve from (3, 3) ends at the
// local minimum, twenty sub-solves find the global one. The stop rules, the
// files, seeds and threads and the steps on their own have their own files
// (test_multistart_*.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "driver/multistart_test_util.h"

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

}  // namespace
}  // namespace qxtest
