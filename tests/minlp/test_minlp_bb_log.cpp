// The node log of the older branch and bound: which nodes write a line
// (mip_outinterval, 0 meaning every node) and the exact lines of each kind.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bb_test_util.h"

using namespace minlptest;
using namespace quarix;

namespace {

constexpr int kI = QXL_VARTYPE_INTEGER;

class LogRig : public BranchRig {
public:
    LogRig() : BranchRig({kI}, {0.0}, {4.0}) {
        bb.context = ctx();
        bb.solver = &s;
        bb.tree = tree;
        s.nodeCount = 7;
        NODEsetBound(root(), 1.5);
        ctx()->opt.mip_outlevel = 1;
        m.take();
    }
    std::string line(int a, int code, int type, double value) {
        BBlogNode(&bb, a, code, type, value);
        return m.take();
    }
    MINLPbb bb{};
};

const std::string kCounts = "     7       0";
const std::string kBoundOnly = "  1.500000e+00                ";
const std::string kPad1 = "         ";

TEST(BbNodeLog, IntervalDecidesWhichNodesWrite) {
    LogRig r;
    r.ctx()->opt.mip_outinterval = 10;
    EXPECT_EQ(r.line(3, 0, kBbLogPlain, 2.0), "");  // node 7 is off the interval
    EXPECT_EQ(r.line(0, 0, kBbLogFeasible, 2.0),
              "* " + kCounts + "       0    2.000000e+00  f  " + kBoundOnly + "\n");
    EXPECT_NE(r.line(3, 0, kBbLogFinal, 2.0), "");  // the final line always
    r.ctx()->opt.mip_outinterval = 7;
    EXPECT_NE(r.line(3, 0, kBbLogPlain, 2.0), "");
    r.ctx()->opt.mip_outinterval = 0;  // every node
    EXPECT_EQ(r.line(3, 0, kBbLogPlain, 2.0), "  " + kCounts + "       3    2.000000e+00     " + kBoundOnly + "\n");
    r.ctx()->opt.mip_outlevel = 0;
    EXPECT_EQ(r.line(0, 0, kBbLogPlain, 2.0), "");
}

TEST(BbNodeLog, LinesOfEachKind) {
    LogRig r;
    r.ctx()->opt.mip_outinterval = 1;
    const std::string tail = "  " + kBoundOnly + " \n";
    EXPECT_EQ(r.line(-1, -205, kBbLogPruned, 0.0), "  " + kCounts + " " + kPad1 + "   INFEASIBLE  pr" + tail);
    EXPECT_EQ(r.line(-1, -300, kBbLogPlain, 0.0), "  " + kCounts + " " + kPad1 + "    UNBOUNDED    " + tail);
    EXPECT_EQ(r.line(-1, -999, kBbLogPlain, 0.0), "  " + kCounts + " " + kPad1 + "  NORELAX -999   " + tail);
    EXPECT_EQ(r.line(-1, -500, kBbLogPlain, 0.0), "  " + kCounts + " " + kPad1 + "   FAILED -500   " + tail);
    EXPECT_EQ(r.line(-1, -50, 7, 0.0), "  " + kCounts + " " + kPad1 + "   FAILED -50 ??" + tail);
    // A pruned solved node has no fractional count.
    EXPECT_EQ(r.line(-1, -101, kBbLogPruned, 2.5), "  " + kCounts + "            2.500000e+00 pr  " + kBoundOnly + "\n");
    // With an incumbent the bound column shows it too.
    r.s.incumbentFound = 1;
    r.s.incumbentObj = 3.0;
    EXPECT_EQ(r.line(2, 0, kBbLogPlain, 2.0),
              "  " + kCounts + "       2    2.000000e+00     " + "  1.500000e+00    3.000000e+00" + "\n");
}

TEST(BbNodeLog, WallTimeColumnAtLevelTwo) {
    LogRig r;
    r.ctx()->opt.mip_outinterval = 1;
    r.ctx()->opt.mip_outlevel = 2;
    const std::string l = r.line(-1, -205, kBbLogPruned, 0.0);
    const std::string head = "  " + kCounts + "      " + "   INFEASIBLE  pr  " + "  1.50e+00             ";
    ASSERT_GE(l.size(), head.size() + 12);
    EXPECT_EQ(l.substr(0, head.size()), head);
    // " %10.3f\n": the seconds of the solve's wall clock.
    EXPECT_TRUE(std::regex_match(l.substr(head.size()), std::regex(" +[0-9]+\\.[0-9]{3}\n"))) << l;
}

}  // namespace
