// The branching decision of the older branch and bound: the children of a
// variable split and their push order, GUB splits, priorities, the
// pseudo-cost and most-fractional rules and value branching.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "api/api.h"
#include "bb_test_util.h"

using namespace minlptest;
using namespace quarix;

namespace {

constexpr int kI = QXL_VARTYPE_INTEGER;
constexpr int kB = QXL_VARTYPE_BINARY;
constexpr int kC = QXL_VARTYPE_CONTINUOUS;

struct Range {
    double lo, up;
};
Range decisionOf(const MINLPnode* n) { return {NODEgetBranchLoBnd(n), NODEgetBranchUpBnd(n)}; }

struct SplitCase {
    double v;
    Range down, up;
};

TEST(BranchChildren, SplitAroundTheValueInZeroToFive) {
    const SplitCase cases[] = {{3.0, {0, 3}, {4, 5}}, {5.0, {0, 4}, {5, 5}}, {0.0, {0, 0}, {1, 5}}, {2.5, {0, 2}, {3, 5}}};
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.v);
        BranchRig r({kI}, {0.0}, {5.0});
        r.ctx()->opt.mip_branchrule = kBbRuleMostFractional;
        MINLPcreateChildren(&r.s, 0, r.root(), c.v);
        const MINLPnode* down = NODEgetChild1(r.root());
        const MINLPnode* up = NODEgetChild2(r.root());
        ASSERT_NE(down, nullptr);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(NODEgetChild3(r.root()), nullptr);
        EXPECT_EQ(NODEgetBranchDir(down), kBranchDown);
        EXPECT_EQ(NODEgetBranchDir(up), kBranchUp);
        EXPECT_EQ(decisionOf(down).lo, c.down.lo);
        EXPECT_EQ(decisionOf(down).up, c.down.up);
        EXPECT_EQ(decisionOf(up).lo, c.up.lo);
        EXPECT_EQ(decisionOf(up).up, c.up.up);
    }
}

TEST(BranchChildren, SelectDirDecidesWhichChildIsOnTop) {
    for (int dir : {0, 1}) {
        SCOPED_TRACE(dir);
        BranchRig r({kI}, {0.0}, {5.0});
        r.ctx()->opt.mip_branchrule = kBbRuleMostFractional;
        r.ctx()->opt.mip_selectdir = dir;
        MINLPcreateChildren(&r.s, 0, r.root(), 2.5);
        const std::vector<MINLPnode*> order = r.drain();
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(NODEgetBranchDir(order[0]), dir == 0 ? kBranchDown : kBranchUp);
    }
}

TEST(BranchChildren, EqualNodeBoundsMakeNoChild) {
    BranchRig r({kI, kI}, {0.0, 0.0}, {5.0, 5.0});
    const double x[] = {2.0, 2.5};
    MINLPnode* child = TREEnewNode(r.tree, r.root(), 0);
    NODEsetVarDecision(child, r.ctx(), 0, kBranchUp, r.s.loBndCopies, r.s.upBndCopies, 2.0, 2.0, nullptr);
    MINLPcreateChildren(&r.s, 0, child, x[0]);
    EXPECT_EQ(NODEgetChild1(child), nullptr);
    EXPECT_EQ(NODEgetChild2(child), nullptr);
    EXPECT_EQ(MINLPchooseBranching(&r.s, x, child), 0);
    EXPECT_EQ(NODEgetBranchVar(NODEgetChild1(child)), 1);  // the fixed one is not chosen
}

TEST(BranchRules, MostFractionalAndPseudoCostCandidates) {
    // Variable 0 at 3.00005 is within 1e-4 of an integer: no pseudo-cost
    // candidate, even with mip_integer_tol below that; 2 is continuous.
    BranchRig r({kI, kI, kC}, {0.0, 0.0, 0.0}, {5.0, 5.0, 5.0});
    r.ctx()->opt.mip_integer_tol = 1e-6;
    r.withPseudoCosts();
    const double grad[] = {100.0, 1.0, 1000.0};
    PSCinitFromGradient(grad, r.s.pseudoCost);
    const double x[] = {3.00005, 1.2, 2.5};
    r.ctx()->opt.mip_branchrule = kBbRulePseudoCost;
    MINLPchooseBranching(&r.s, x, r.root());
    EXPECT_EQ(NODEgetBranchVar(NODEgetChild1(r.root())), 1);

    BranchRig only({kI, kC}, {0.0, 0.0}, {5.0, 5.0});
    only.ctx()->opt.mip_branchrule = kBbRuleStrong;
    only.withPseudoCosts();
    PSCinitFromGradient(grad, only.s.pseudoCost);
    const double y[] = {3.00005, 2.5};
    MINLPchooseBranching(&only.s, y, only.root());  // no candidate: most fractional
    EXPECT_EQ(NODEgetBranchVar(NODEgetChild1(only.root())), 0);
}

TEST(BranchRules, PrioritiesOnlyOnFractionalVariables) {
    BranchRig r({kI, kI, kI}, {0.0, 0.0, 0.0}, {4.0, 4.0, 4.0});
    r.ctx()->opt.mip_branchrule = kBbRuleMostFractional;
    const int prio[] = {5, 0, 2};
    ASSERT_EQ(QXL_mip_set_branching_priorities(r.ctx(), prio), 0);
    const double fractional[] = {1.1, 2.5, 3.3};  // 0 has the largest priority
    MINLPchooseBranching(&r.s, fractional, r.root());
    EXPECT_EQ(NODEgetBranchVar(NODEgetChild1(r.root())), 0);

    BranchRig q({kI, kI, kI}, {0.0, 0.0, 0.0}, {4.0, 4.0, 4.0});
    q.ctx()->opt.mip_branchrule = kBbRuleMostFractional;
    ASSERT_EQ(QXL_mip_set_branching_priorities(q.ctx(), prio), 0);
    const double integral[] = {1.0, 2.5, 3.0};  // prioritised ones integral: the rule decides
    MINLPchooseBranching(&q.s, integral, q.root());
    EXPECT_EQ(NODEgetBranchVar(NODEgetChild1(q.root())), 1);
}

// GUB records built by hand on binaries; the node context's own row is no
// GUB of theirs.
class GubBranch : public ::testing::Test {
protected:
    void SetUp() override {}
    static std::vector<int> binaries(int n) { return std::vector<int>(size_t(n), kB); }
};

TEST_F(GubBranch, LengthFiveSplitsIntoTheTwoLists) {
    BranchRig r(binaries(5), std::vector<double>(5, 0.0), std::vector<double>(5, 1.0));
    HandGubs gubs({{0, 1, 2, 3, 4}}, {1});
    r.ctx()->mip.gubs = &gubs.rec;
    r.ctx()->opt.mip_gub_branch = 1;
    const double x[] = {0.0, 0.5, 0.0, 0.5, 0.0};
    EXPECT_EQ(MINLPbranchOnGub(&r.s, x, r.root()), 1);
    // A = {0, 1, 4}, B = {2, 3}: child 2 has B at zero, child 1 has A at zero.
    const MINLPnode* c1 = NODEgetChild1(r.root());
    const MINLPnode* c2 = NODEgetChild2(r.root());
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(std::vector<int>(c1->zeroVars, c1->zeroVars + c1->nZeroVars), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(std::vector<int>(c1->oneVars, c1->oneVars + c1->nOneVars), (std::vector<int>{2, 3}));
    EXPECT_EQ(std::vector<int>(c2->zeroVars, c2->zeroVars + c2->nZeroVars), (std::vector<int>{2, 3}));
    EXPECT_EQ(std::vector<int>(c2->oneVars, c2->oneVars + c2->nOneVars), (std::vector<int>{0, 1, 4}));
    // Child 1 was pushed last: it is selected first.
    EXPECT_EQ(r.drain().front(), c1);
    r.ctx()->mip.gubs = nullptr;
}

TEST_F(GubBranch, ShortGubsAndTheOptionOffAreNotSplit) {
    const double x3[] = {0.5, 0.5, 0.0};
    BranchRig shortGub(binaries(3), std::vector<double>(3, 0.0), std::vector<double>(3, 1.0));
    HandGubs three({{0, 1, 2}}, {1});
    shortGub.ctx()->mip.gubs = &three.rec;
    shortGub.ctx()->opt.mip_gub_branch = 1;
    EXPECT_EQ(MINLPbranchOnGub(&shortGub.s, x3, shortGub.root()), 0);
    shortGub.ctx()->mip.gubs = nullptr;

    const double x5[] = {0.5, 0.5, 0.0, 0.0, 0.0};
    BranchRig off(binaries(5), std::vector<double>(5, 0.0), std::vector<double>(5, 1.0));
    HandGubs five({{0, 1, 2, 3, 4}}, {1});
    off.ctx()->mip.gubs = &five.rec;
    off.ctx()->opt.mip_gub_branch = 0;
    EXPECT_EQ(MINLPbranchOnGub(&off.s, x5, off.root()), 0);
    off.ctx()->mip.gubs = nullptr;
}

TEST(ValueBranching, ThreeChildrenAroundTheNearestValue) {
    // Without reference points the distance is to the root relaxation point.
    BranchRig r({kI}, {0.0}, {5.0});
    r.ctx()->opt.mip_branchrule = kBbRuleValue;
    r.rootX[0] = 2.2;
    const double x[] = {2.2};
    MINLPchooseBranching(&r.s, x, r.root());
    const MINLPnode* down = NODEgetChild1(r.root());
    const MINLPnode* up = NODEgetChild2(r.root());
    const MINLPnode* fix = NODEgetChild3(r.root());
    ASSERT_TRUE(down != nullptr && up != nullptr && fix != nullptr);
    EXPECT_EQ(decisionOf(down).up, 1.0);
    EXPECT_EQ(decisionOf(up).lo, 3.0);
    EXPECT_EQ(decisionOf(fix).lo, 2.0);
    EXPECT_EQ(decisionOf(fix).up, 2.0);
    EXPECT_NEAR(NODEgetGuide(fix), 0.2, 1e-12);
    EXPECT_NEAR(NODEgetGuide(down), 1.2, 1e-12);
    EXPECT_NEAR(NODEgetGuide(up), 0.8, 1e-12);
    EXPECT_EQ(r.drain().front(), fix);  // the fixing child is pushed last

    // One reference point at 4.1 moves the value to 4.
    BranchRig p({kI}, {0.0}, {5.0});
    p.ctx()->opt.mip_branchrule = kBbRuleValue;
    p.rootX[0] = 2.2;
    const double ref[] = {4.1};
    addReferencePoint(p.ctx(), ref);
    MINLPchooseBranching(&p.s, x, p.root());
    ASSERT_NE(NODEgetChild3(p.root()), nullptr);
    EXPECT_EQ(decisionOf(NODEgetChild3(p.root())).lo, 4.0);
}

TEST(ValueBranching, ZeroIsNoCandidateAndBinariesComeFirst) {
    // x0 binary: its only values are 0 (skipped) and 1; it beats the
    // general integer x1 even though x1 is nearer its value.
    BranchRig r({kB, kI}, {0.0, 0.0}, {1.0, 3.0});
    r.ctx()->opt.mip_branchrule = kBbRuleValue;
    r.rootX = {0.1, 2.0};
    const double x[] = {0.1, 2.0};
    MINLPchooseBranching(&r.s, x, r.root());
    const MINLPnode* fix = NODEgetChild3(r.root());
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(NODEgetBranchVar(fix), 0);
    EXPECT_EQ(decisionOf(fix).lo, 1.0);
    EXPECT_EQ(NODEgetChild2(r.root()), nullptr);  // no up child above 1

    // An integer whose only value is 0 gives no candidate at all.
    BranchRig z({kI}, {0.0}, {0.5});
    z.ctx()->opt.mip_branchrule = kBbRuleValue;
    const double y[] = {0.0};
    MINLPchooseBranching(&z.s, y, z.root());
    EXPECT_EQ(NODEgetChild1(z.root()), nullptr);
    EXPECT_EQ(NODEgetChild3(z.root()), nullptr);
}

TEST(ValueBranching, APrioritisedFractionalValueSplitsAtAnInteger) {
    // Fixing at 2.4 would lose 2 and 3: the value goes to the nearest integer.
    BranchRig r({kI}, {0.0}, {5.0});
    r.ctx()->opt.mip_branchrule = kBbRuleValue;
    const int prio[] = {1};
    ASSERT_EQ(QXL_mip_set_branching_priorities(r.ctx(), prio), 0);
    const double x[] = {2.4};
    MINLPchooseBranching(&r.s, x, r.root());
    ASSERT_NE(NODEgetChild3(r.root()), nullptr);
    EXPECT_EQ(decisionOf(NODEgetChild1(r.root())).up, 1.0);
    EXPECT_EQ(decisionOf(NODEgetChild2(r.root())).lo, 3.0);
    EXPECT_EQ(decisionOf(NODEgetChild3(r.root())).lo, 2.0);
}

TEST(ValueBranching, AModelFixedVariableIsSkipped) {
    // x0 is fixed at 1 by the model's bounds, not by a level of the path,
    // and sits exactly at the root point: choosing it would make no child
    // and lose the node. The free binary x1 is split instead.
    BranchRig r({kB, kB}, {1.0, 0.0}, {1.0, 1.0});
    r.ctx()->opt.mip_branchrule = kBbRuleValue;
    r.rootX = {1.0, 0.5};
    const double x[] = {1.0, 0.5};
    MINLPchooseBranching(&r.s, x, r.root());
    const MINLPnode* fix = NODEgetChild3(r.root());
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(NODEgetBranchVar(fix), 1);
}

}  // namespace
