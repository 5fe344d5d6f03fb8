// The rounding rules and their completion steps on small contexts.
#include <gtest/gtest.h>

#include <vector>

#include "treesearch/ts_rounding.h"
#include "ts_blocks.h"

using tsblocks::kBin;
using tsblocks::kCont;
using tsblocks::kInt;
using tsblocks::Node;

namespace {

// The rules take the point as a separate array, so the x values given to the node are collected
// again here in variable order.
std::vector<double> points(const std::vector<tsblocks::Var>& vars) {
    std::vector<double> x;
    for (const tsblocks::Var& v : vars) x.push_back(v.x);
    return x;
}

}  // namespace

TEST(TsRoundingRules, TrivialRulesTreatEveryVariableAlike) {
    // Continuous variables too; the targets move into the integer range.
    Node node({{0.0, 2.0, 5.0, kInt}, {0.0, -5.0, -1.0, kCont}, {0.0, 0.0, 1.0, kBin}, {0.0, -3.0, 4.0, kInt}});
    // The target 0 is clipped to each range: [2, 5] gives 2, [-5, -1] gives -1, and the other two
    // ranges contain 0.
    EXPECT_EQ(quarix::roundTrivialZero(node.qc), (std::vector<double>{2.0, -1.0, 0.0, 0.0}));
    // The target 1 is clipped the same way, so the first two results equal those for 0 and the
    // last two become 1.
    EXPECT_EQ(quarix::roundTrivialOne(node.qc), (std::vector<double>{2.0, -1.0, 1.0, 1.0}));
    EXPECT_EQ(quarix::roundTrivialLower(node.qc), (std::vector<double>{2.0, -5.0, 0.0, -3.0}));
    EXPECT_EQ(quarix::roundTrivialUpper(node.qc), (std::vector<double>{5.0, -1.0, 1.0, 4.0}));
}

TEST(TsRoundingRules, FloorAndCeilWithoutTheTolerance) {
    const std::vector<tsblocks::Var> vars = {
        {2.9999, 0.0, 5.0, kInt}, {2.0001, 0.0, 5.0, kInt}, {1.5, 0.0, 5.0, kCont}};
    Node node(vars);
    // Under this tolerance 2.9999 and 2.0001 both count as integral, yet down still gives 2 for
    // the first and up still gives 3 for the second.
    node.setDouble("mip_integer_tol", 1e-3);
    const std::vector<double> x = points(vars);
    EXPECT_EQ(quarix::roundDown(node.qc, x.data()), (std::vector<double>{2.0, 2.0, 1.5}));
    EXPECT_EQ(quarix::roundUp(node.qc, x.data()), (std::vector<double>{3.0, 3.0, 1.5}));
}

TEST(TsRoundingRules, CompletionSteps) {
    const std::vector<tsblocks::Var> vars = {{0.0, -10.0, 10.0, kCont}, {1.4, -10.0, 10.0, kInt},
                                             {2.6, -10.0, 10.0, kInt},  {0.3, -10.0, 10.0, kCont},
                                             {3.3, -10.0, 10.0, kInt}};
    Node node(vars);
    node.setDouble("mip_integer_tol", 1e-5);
    const std::vector<double> x = points(vars);
    {
        // Undecided 1, 2 and 4 (s = 7): 1 down (s odd, then 8), 2 up (then 10), 4 up.
        quarix::RoundingWork work(5);
        // This step comes first in each block that drives the work by hand: it settles the
        // continuous variables 0 and 3 and leaves the integers 1, 2 and 4 for the rule that
        // follows.
        quarix::adjustToIntegerBounds(node.qc, x.data(), work);
        // The parity of s picks the direction, and s grows by the index just handled: 7 is odd, so
        // 1.4 goes down to 1; 8 and 10 are even, so 2.6 goes up to 3 and 3.3 up to 4.
        quarix::roundByIndexParity(node.qc, x.data(), work);
        EXPECT_EQ(work.values, (std::vector<double>{0.0, 1.0, 3.0, 0.3, 4.0}));
    }
    {
        // Within 0.2 of an integer only; the others stay undecided at 0.
        const double y[] = {0.0, 1.19, 2.6, 0.3, 3.21};
        quarix::RoundingWork work(5);
        quarix::adjustToIntegerBounds(node.qc, y, work);
        // The distances are 0.19, 0.4 and 0.21, so the limit of 0.2 takes variable 1 and just
        // misses variable 4.
        quarix::roundNearIntegral(node.qc, y, work, 0.2);
        EXPECT_EQ(work.values, (std::vector<double>{0.0, 1.0, 0.0, 0.3, 0.0}));
        // The flags are needed beside the values, since 0.0 may be a rounded result as well as the
        // mark of an undecided variable.
        EXPECT_EQ(work.decided, (std::vector<unsigned char>{1, 1, 0, 1, 0}));
    }
    {
        // LRDG continues the move from r to x; r_j = x_j gives the nearest integer.
        const double r[] = {0.0, 1.4, 3.0, 0.0, 2.0};
        // From 3.0 to 2.6 the move is downwards and ends at 2; from 2.0 to 3.3 it is upwards and
        // ends at 4.
        EXPECT_EQ(quarix::roundingRuleLRDG(node.qc, x.data(), r), (std::vector<double>{0.0, 1.0, 2.0, 0.3, 4.0}));
    }
    {
        // LFCR leaves |r - x| = 0.39 to the later steps and rounds 0.5 away from r.
        const double y[] = {0.0, 1.5, 2.5, 0.3, 3.3};
        const double r[] = {0.0, 1.0, 3.0, 0.0, 3.69};
        quarix::RoundingWork work(5);
        quarix::adjustToIntegerBounds(node.qc, y, work);
        quarix::roundAwayFromReference(node.qc, y, r, work, 0.4);
        // Both halves end at 2 from opposite sides: 1.5 lies above its reference 1.0 and goes up,
        // 2.5 lies below 3.0 and goes down.
        EXPECT_EQ(work.values, (std::vector<double>{0.0, 2.0, 2.0, 0.3, 0.0}));
        EXPECT_EQ(work.decided[4], 0);
    }
}

TEST(TsRoundingRules, NearlyActiveRows) {
    // Row 0: lower bound 10, row 1: upper bound 4, row 2 absent bounds.
    struct Row {
        const char* what;
        double c0, c1;
        std::vector<double> scores;
    };
    const double w = 5.0;  // the norm of (3, 4)
    // A row near its lower bound adds its coefficients divided by the row norm, one near its upper
    // bound subtracts them: row 1 has the single coefficient 2, hence -2/2 = -1.
    const Row rows[] = {
        {"10.05 is near its lower bound", 10.05, 0.0, {3.0 / w, 4.0 / w, 0.0}},
        {"10.2 is not", 10.2, 0.0, {0.0, 0.0, 0.0}},
        {"both near", 10.0, 3.97, {3.0 / w, 4.0 / w, -1.0}},
    };
    const int32_t rowIndex[] = {0, 0, 1, 2};
    const int32_t varIndex[] = {0, 1, 2, 2};
    // Variable 2 occurs in rows 1 and 2, so a contribution of row 2 with its coefficient 7 would
    // show in the third score.
    const double values[] = {3.0, 4.0, 2.0, 7.0};
    const double lo[] = {10.0, -1e20, -1e20};
    const double up[] = {1e20, 4.0, 1e20};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const double c[] = {r.c0, r.c1, 0.0};
        quarix::ActivityRows a;
        a.m = 3;
        a.nnz = 4;
        a.rows = rowIndex;
        a.vars = varIndex;
        a.values = values;
        a.c = c;
        a.lo = lo;
        a.up = up;
        a.range = 1e20;
        const std::vector<double> s = quarix::activityScores(a, 3);
        // The quotients 3/5 and 4/5 have no exact binary form, so a last-digit difference is
        // allowed.
        for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(s[j], r.scores[j], 1e-15) << j;
    }
}

TEST(TsRoundingRules, RulesByNumber) {
    const std::vector<tsblocks::Var> vars = {{1.4, 0.0, 5.0, kInt}, {0.6, 0.0, 1.0, kBin}};
    Node node(vars);
    const std::vector<double> x = points(vars);
    // Rule 6 gives the nearest integers and needs no reference point, as the null argument shows;
    // the same holds for 11 and 13 below.
    EXPECT_EQ(quarix::applyRoundingRule(node.qc, 6, x.data(), nullptr), (std::vector<double>{1.0, 1.0}));
    // Undecided 0 and 1, s = 1: both down.
    EXPECT_EQ(quarix::applyRoundingRule(node.qc, 11, x.data(), nullptr), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(quarix::applyRoundingRule(node.qc, 13, x.data(), nullptr), (std::vector<double>{1.0, 0.0}));
    // Rules 9 and 10 yield an empty vector even with a reference passed, and so do numbers outside
    // the table. Empty therefore does not mean unknown: 9 still has a tag below.
    for (int rule : {9, 10, -1, 15}) {
        SCOPED_TRACE(rule);
        EXPECT_TRUE(quarix::applyRoundingRule(node.qc, rule, x.data(), x.data()).empty());
    }
    EXPECT_STREQ(quarix::roundingRuleTag(12), "FCRD");
    EXPECT_STREQ(quarix::roundingRuleTag(9), "PRDG");
    EXPECT_EQ(quarix::roundingRuleTag(15), nullptr);
}

TEST(TsRoundingRules, CheckOfARoundedPoint) {
    using quarix::RoundedPointCheck;
    struct Case {
        int mode;
        double violation, rows;
        RoundedPointCheck check;
    };
    // Mode 2 accepts up to 1e-8 and drops at 2e-8. Mode 3 goes by the row violation, so a total
    // violation of 1.0 still leads to a solve when the rows are at 1e-4. Modes 1 and 4 solve even
    // at 5.0.
    const Case cases[] = {
        {2, 1e-8, 1e-8, RoundedPointCheck::kAccept},  {2, 2e-8, 0.0, RoundedPointCheck::kDrop},
        {3, 2e-4, 2e-4, RoundedPointCheck::kDrop},    {3, 1.0, 1e-4, RoundedPointCheck::kSolve},
        {1, 5.0, 5.0, RoundedPointCheck::kSolve},     {4, 5.0, 5.0, RoundedPointCheck::kSolve},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(quarix::roundedPointCheck(c.mode, c.violation, c.rows), c.check);
    }
}
