// The node log of the hybrid method: which nodes write a line
// (mip_outinterval, integer points, the gap stop), the exact lines of each
// kind at level 1, the wall-time column at level 2 and the negative-gap
// warning.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bb_test_util.h"
#include "minlp/minlp_hqg.h"

using namespace minlptest;
using namespace quarix;

namespace {

class HqgLogRig : public BranchRig {
public:
    HqgLogRig() : BranchRig({QXL_VARTYPE_INTEGER}, {0.0}, {4.0}) {
        hqg.context = ctx();
        hqg.solver = &s;
        hqg.tree = tree;
        s.nodeCount = 7;
        NODEsetBound(root(), 1.5);
        ctx()->opt.mip_outlevel = 1;
        ctx()->opt.mip_outinterval = 1;
        m.take();
    }
    std::string line(int a, int code, int type, double value) {
        HQGlogNode(&hqg, a, code, type, value);
        return m.take();
    }
    void incumbent(double f) {
        s.incumbentFound = 1;
        s.incumbentObj = f;
    }
    MINLPhqg hqg{};
};

const std::string kCounts = "     7       0";
const std::string kBoundOnly = "  1.500000e+00                ";
const std::string kPad1 = "         ";

TEST(HqgNodeLog, IntervalDecidesWhichNodesWrite) {
    HqgLogRig r;
    r.ctx()->opt.mip_outinterval = 10;
    EXPECT_EQ(r.line(3, 0, kHqgLogPlain, 2.0), "");  // 7 processed nodes: off the interval
    EXPECT_NE(r.line(3, 0, kHqgLogFinal, 2.0), "");  // the gap-stop line always
    EXPECT_NE(r.line(0, 0, kHqgLogResolve, 2.0), "");  // an integer point always
    r.ctx()->opt.mip_outinterval = 7;
    EXPECT_NE(r.line(3, 0, kHqgLogPlain, 2.0), "");
    r.ctx()->opt.mip_outlevel = 0;
    EXPECT_EQ(r.line(0, 0, kHqgLogFinal, 2.0), "");
}

TEST(HqgNodeLog, LinesOfEachKind) {
    HqgLogRig r;
    const std::string tail = "  " + kBoundOnly + " \n";
    const struct {
        int a, code, type;
        double value;
        std::string want;
    } cases[] = {
        // Master relaxations without a point.
        {-1, -250, kHqgLogPruned, 0.0, "  " + kCounts + " " + kPad1 + "   INFEASIBLE  pr" + tail},
        {-1, -300, kHqgLogPlain, 0.0, "  " + kCounts + " " + kPad1 + "    UNBOUNDED    " + tail},
        {-1, -450, kHqgLogPlain, 0.0, "  " + kCounts + " " + kPad1 + "   FAILED -450   " + tail},
        {-1, -50, 7, 0.0, "  " + kCounts + " " + kPad1 + "   FAILED -50 ??" + tail},
        // Fixed-integer NLPs without a point, after an integral master.
        {2, -210, kHqgLogInfeasibleNlp, 0.0, "  " + kCounts + "       2     INFEASIBLE  ri" + tail},
        {2, -300, kHqgLogPlain, 0.0, "  " + kCounts + "       2      UNBOUNDED    " + tail},
        {2, -450, kHqgLogPlain, 0.0, "  " + kCounts + "       2      FAILED -450   " + tail},
        // Solved: a pruned master has no count; an integer point is starred.
        {-1, -101, kHqgLogFathomed, 2.5, "  " + kCounts + "            2.500000e+00  f  " + kBoundOnly + "\n"},
        {0, 0, kHqgLogResolve, 2.5, "* " + kCounts + "       0    2.500000e+00 re  " + kBoundOnly + "\n"},
        {-3, 0, kHqgLogFathomed, 2.5, "  " + kCounts + "      -3    2.500000e+00  f  " + kBoundOnly + "\n"},
        // A fractional master point shows its count and no value.
        {4, 0, kHqgLogPlain, 2.5, "  " + kCounts + "       4" + std::string(17, ' ') + "    " + kBoundOnly + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "a " << c.a << " code " << c.code);
        EXPECT_EQ(r.line(c.a, c.code, c.type, c.value), c.want);
    }
    r.incumbent(3.0);
    EXPECT_EQ(r.line(0, 0, kHqgLogFathomed, 3.0),
              "* " + kCounts + "       0    3.000000e+00  f    1.500000e+00    3.000000e+00\n");
}

TEST(HqgNodeLog, BeforeAnyNodeTheValueIsShown) {
    HqgLogRig r;
    r.s.nodeCount = 0;
    EXPECT_EQ(r.line(-1, -250, kHqgLogPruned, 2.0),
              "       0       0" + std::string(8, ' ') + "  2.000000e+00 pr  " + kBoundOnly + "\n");
}

TEST(HqgNodeLog, WallTimeColumnAtLevelTwo) {
    HqgLogRig r;
    r.ctx()->opt.mip_outlevel = 2;
    const std::string l = r.line(0, 0, kHqgLogResolve, 2.0);
    const std::string head = "* " + kCounts + "       0    2.00e+00 re    1.50e+00             ";
    ASSERT_GE(l.size(), head.size() + 12);
    EXPECT_EQ(l.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(l.substr(head.size()), std::regex(" +[0-9]+\\.[0-9]{3}\n"))) << l;
}

TEST(HqgNodeLog, NegativeGapWarningUsesTheSignedGap) {
    const std::string warning = "  WARNING -- optimality gap is negative\n";
    const struct {
        int goal;
        double incumbent;
        bool warned;
    } cases[] = {
        {QXL_OBJGOAL_MINIMIZE, 1.0, true},   // bound 1.5 above the incumbent
        {QXL_OBJGOAL_MINIMIZE, 2.0, false},
        {QXL_OBJGOAL_MAXIMIZE, 2.0, true},   // bound 1.5 below the incumbent
        {QXL_OBJGOAL_MAXIMIZE, 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "goal " << c.goal << " incumbent " << c.incumbent);
        HqgLogRig r;
        r.ctx()->prob.objGoal = c.goal;
        r.incumbent(c.incumbent);
        const std::string l = r.line(0, 0, kHqgLogResolve, 2.0);
        EXPECT_EQ(l.find(warning) != std::string::npos, c.warned) << l;
    }
}

}  // namespace
