// Node records: bounds along a hand-built path, the fixings a variable
// decision implies on its GUBs, finishing a node into its parent's slot,
// the propagation of children's bounds to the ancestors, and the stored
// and saved points.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>

#include "minlp/minlp.h"
#include "minlp_node_util.h"

using namespace minlptest;
using namespace quarix;

namespace {

constexpr int B = QXL_VARTYPE_BINARY;
constexpr int I = QXL_VARTYPE_INTEGER;
constexpr int C = QXL_VARTYPE_CONTINUOUS;

// Node records made and set up on one context, freed at the end.
class Nodes {
public:
    explicit Nodes(QX_context* ctx, int goal = QXL_OBJGOAL_MINIMIZE) : ctx_(ctx), goal_(goal) {}
    ~Nodes() {
        for (MINLPnode* n : made_) NODEfree(n, 1, 0);
    }
    MINLPnode* make(MINLPnode* parent) {
        MINLPnode* n = NODEcreate(ctx_, static_cast<int>(made_.size()), 0, nullptr, 0);
        NODEsetup(ctx_, n, parent, goal_, 0, 0);
        made_.push_back(n);
        return n;
    }

private:
    QX_context* ctx_;
    int goal_;
    std::vector<MINLPnode*> made_;
};

std::map<int, double> fixingsOf(const MINLPnode* n) {
    std::map<int, double> f;
    for (int i = 0; i < n->nFixed; ++i) f[n->fixedVars[i]] = n->fixedVals[i];
    return f;
}

// Root (kind 0, holding fixings and an extra bound all the same), a GUB
// decision below it, a variable decision below that, and a last level that
// is either still without decision or closed.
TEST(NodePath, LevelsCombineAlongThePath) {
    NodeContext m({B, B, B, I, I, I});
    HandGubs gubs({{0, 1, 2}}, {1});
    Nodes nodes(m.qc);
    MINLPnode* root = nodes.make(nullptr);
    NODEsetVarDecision(root, m.qc, 0, kBranchUp, m.lo.data(), m.up.data(), 1.0, 1.0, &gubs.rec);
    ASSERT_EQ(fixingsOf(root), (std::map<int, double>{{1, 0.0}, {2, 0.0}}));
    NODEaddVarBound(root, m.qc, 3, kExtraUpper, 1.0);
    root->nBranchDecType = kDecisionNone;  // the fixings stay, the level counts for nothing

    MINLPnode* a = nodes.make(root);
    const int zero[] = {0}, one[] = {1, 2};
    NODEsetGubDecision(a, m.qc, 0, 7, 1, zero, 2, one);
    NODEaddVarBound(a, m.qc, 4, kExtraLower, 2.0);
    MINLPnode* b = nodes.make(a);
    NODEsetVarDecision(b, m.qc, 3, kBranchDown, m.lo.data(), m.up.data(), 0.0, 2.0, &gubs.rec);
    NODEaddVarBound(b, m.qc, 4, kExtraUpper, 2.0);
    MINLPnode* c = nodes.make(b);
    NODEaddVarBound(c, m.qc, 5, kExtraLower, 1.0);
    NODEaddVarBound(c, m.qc, 5, kExtraUpper, 1.0);
    EXPECT_EQ(NODEgetLevel(c), 3);

    const double* lo = m.lo.data();
    const double* up = m.up.data();
    // The root's fixing of x1 and its bound on x3 do not count.
    EXPECT_EQ(NODEvarUpBnd(c, up, 1), 1.0);
    EXPECT_EQ(NODEvarUpBnd(c, up, 3), 2.0);
    EXPECT_EQ(NODEvarLoBnd(c, lo, 3), 0.0);
    EXPECT_EQ(NODEisVarFixed(c, 1), 0);
    // x4 in [2, 2] through two levels is not fixed by any one of them.
    EXPECT_EQ(NODEvarLoBnd(c, lo, 4), 2.0);
    EXPECT_EQ(NODEvarUpBnd(c, up, 4), 2.0);
    EXPECT_EQ(NODEisVarFixed(c, 4), 0);
    // The last level's own bounds count once it is closed.
    EXPECT_EQ(NODEvarLoBnd(c, lo, 5), 0.0);
    EXPECT_EQ(NODEisVarFixed(c, 5), 0);
    NODEcloseDecision(c);
    EXPECT_EQ(c->nBranchDecType, kDecisionClosed);
    EXPECT_EQ(NODEvarLoBnd(c, lo, 5), 1.0);
    EXPECT_EQ(NODEvarUpBnd(c, up, 5), 1.0);
    EXPECT_EQ(NODEisVarFixed(c, 5), 1);
    NODEcloseDecision(b);  // a decision stays what it is
    EXPECT_EQ(b->nBranchDecType, kDecisionVar);

    EXPECT_EQ(NODEgubSide(c, 0, 0), 0);
    EXPECT_EQ(NODEgubSide(c, 0, 2), 1);
    EXPECT_EQ(NODEgubSide(c, 0, 3), -1);
    EXPECT_EQ(NODEgubSide(c, 1, 0), -1);

    EXPECT_EQ(NODEgetBranchVar(b), 3);
    EXPECT_EQ(NODEgetBranchDir(b), kBranchDown);
    EXPECT_EQ(NODEgetBranchVar(a), -1);
    EXPECT_EQ(NODEgetBranchLoBnd(a), -DBL_MAX);
    EXPECT_EQ(NODEgetBranchUpBnd(c), DBL_MAX);
}

// Twenty extra bounds: the list grows in steps of 8 and keeps every entry.
TEST(NodePath, ExtraBoundListGrows) {
    NodeContext m({I});
    Nodes nodes(m.qc);
    MINLPnode* n = nodes.make(nullptr);
    NODEcloseDecision(n);
    for (int i = 0; i < 20; ++i) NODEaddVarBound(n, m.qc, 0, kExtraUpper, 40.0 - i);
    EXPECT_EQ(n->extraCap, 24);
    EXPECT_EQ(NODElevelUpBnd(n, 0), 21.0);
    EXPECT_EQ(NODElevelLoBnd(n, 0), -DBL_MAX);
}

struct ImplicationCase {
    const char* name;
    int implications;
    int variable;
    double a;
    double b;
    std::map<int, double> fixed;
};

// Twelve binaries: GUB 0 = {0..3} equality, GUB 1 = {0, 4, 5, 6} at most
// one, GUB 2 = {7, 8, 9} and GUB 3 = {10, 11} equalities. The parent puts
// 1, 2 on GUB 0's zero side and 0, 3 on its one side, fixes x5 at 0 and
// gives x6 the lower bound 1.
class Implications : public ::testing::TestWithParam<ImplicationCase> {};

TEST_P(Implications, FixingsFollowTheDecision) {
    const ImplicationCase& k = GetParam();
    NodeContext m(std::vector<int>(12, B));
    m.qc->opt.mip_implications = k.implications;
    HandGubs gubs({{0, 1, 2, 3}, {0, 4, 5, 6}, {7, 8, 9}, {10, 11}}, {1, 0, 1, 1});
    Nodes nodes(m.qc);
    MINLPnode* root = nodes.make(nullptr);
    MINLPnode* parent = nodes.make(root);
    const int zero[] = {1, 2}, one[] = {0, 3};
    NODEsetGubDecision(parent, m.qc, 0, 0, 2, zero, 2, one);
    NODEaddVarBound(parent, m.qc, 5, kExtraLower, 0.0);
    NODEaddVarBound(parent, m.qc, 5, kExtraUpper, 0.0);
    NODEaddVarBound(parent, m.qc, 6, kExtraLower, 1.0);
    MINLPnode* node = nodes.make(parent);
    NODEsetVarDecision(node, m.qc, k.variable, kBranchDown, m.lo.data(), m.up.data(), k.a, k.b, &gubs.rec);
    EXPECT_EQ(node->nBranchDecType, kDecisionVar);
    EXPECT_EQ(node->branchLoBnd, k.a);
    EXPECT_EQ(node->branchUpBnd, k.b);
    EXPECT_EQ(fixingsOf(node), k.fixed);
}

INSTANTIATE_TEST_SUITE_P(
    NodeDecision, Implications,
    ::testing::Values(
        // x1, x2 on the zero side, x5 fixed, x6 with a positive lower bound stay.
        ImplicationCase{"OneFixesTheFreeOthersAtZero", 1, 0, 1.0, 1.0, {{3, 0.0}, {4, 0.0}}},
        ImplicationCase{"ZeroLeavesTheLastOneOfItsSide", 1, 0, 0.0, 0.0, {{3, 1.0}}},
        ImplicationCase{"ZeroOnTheZeroSideFixesItsPartnerAtZero", 1, 1, 0.0, 0.0, {{2, 0.0}}},
        ImplicationCase{"ZeroWithTwoCandidatesGivesNothing", 1, 7, 0.0, 0.0, {}},
        ImplicationCase{"ZeroWithOneCandidateOnNoSide", 1, 10, 0.0, 0.0, {{11, 1.0}}},
        ImplicationCase{"ZeroInAnInequalityGivesNothing", 1, 4, 0.0, 0.0, {}},
        ImplicationCase{"OptionOff", 0, 0, 1.0, 1.0, {}},
        ImplicationCase{"UnequalBounds", 1, 0, 0.0, 1.0, {}}),
    [](const ::testing::TestParamInfo<ImplicationCase>& i) { return std::string(i.param.name); });

TEST(NodeFinish, FinalStatusGoesToTheParentsSlot) {
    NodeContext m({I, I});
    Nodes nodes(m.qc);
    MINLPnode* parent = nodes.make(nullptr);
    MINLPnode* c1 = nodes.make(parent);
    MINLPnode* c2 = nodes.make(parent);
    NODEsetChild1(c1, parent);
    NODEsetChild2(c2, parent);
    NODEfinish(kNodeBranched, parent, 0);  // the root hands nothing on
    EXPECT_EQ(NODEgetStatus(parent), kNodeBranched);
    for (int status : {kNodeNone, kNodeBranched}) {
        NODEfinish(status, c1, 0);
        EXPECT_EQ(NODEgetChild1(parent), c1);
        EXPECT_EQ(parent->childStatus[0], 0);
        EXPECT_EQ(NODEisUnused(c1), 0);
    }

    // The second child holds a sub-context, its arrays and a stored solution.
    ASSERT_EQ(QX_new(&c2->subContext), 0);
    allocDoubleArray(m.qc, &c2->x, 2);
    NODEsetVarDecision(c2, m.qc, 1, kBranchUp, m.lo.data(), m.up.data(), 2.0, 4.0, nullptr);
    const double point[] = {1.0, 2.0};
    NODEstoreSolution(point, c2, 3.0);
    NODEsetBound(c2, 7.5);
    QX_context* sub = c2->subContext;
    double* x = c2->x;
    NODEfinish(kNodeInfeasible, c2, 0);
    EXPECT_EQ(NODEgetChild2(parent), nullptr);
    EXPECT_EQ(NODEgetChild1(parent), c1);
    EXPECT_EQ(parent->childStatus[1], kNodeInfeasible);
    EXPECT_EQ(parent->childBound[1], 7.5);
    EXPECT_EQ(NODEisUnused(c2), 1);
    EXPECT_EQ(NODEgetParent(c2), nullptr);
    EXPECT_EQ(c2->hasStoredSolution, 0);
    EXPECT_EQ(c2->storedPoint, nullptr);
    EXPECT_EQ(c2->nBranchDecType, kDecisionNone);
    EXPECT_EQ(c2->subContext, sub);
    EXPECT_EQ(c2->x, x);
    EXPECT_EQ(NODEgetId(c2), 2);

    // A node in none of its parent's slots leaves the third slot alone.
    MINLPnode* c3 = nodes.make(parent);
    NODEsetChild3(c3, parent);
    MINLPnode* stray = nodes.make(parent);
    NODEfinish(kNodeInfeasible, stray, 0);
    EXPECT_EQ(NODEgetChild3(parent), c3);
    EXPECT_EQ(parent->childStatus[2], 0);
    EXPECT_EQ(NODEisUnused(stray), 1);
}

TEST(NodeBound, WeakestAndPrunedValuesFollowTheGoal) {
    NodeContext m({I});
    for (int goal : {QXL_OBJGOAL_MINIMIZE, QXL_OBJGOAL_MAXIMIZE}) {
        Nodes nodes(m.qc, goal);
        MINLPnode* n = nodes.make(nullptr);
        const double weakest = goal == QXL_OBJGOAL_MINIMIZE ? -DBL_MAX : DBL_MAX;
        EXPECT_EQ(NODEgetBound(n), weakest);
        EXPECT_EQ(NODEgetStoredObj(n), -weakest);
        NODEsetPrunedBound(n);
        EXPECT_EQ(NODEgetBound(n), -weakest);
        NODEsetBound(n, 2.5);
        EXPECT_EQ(NODEgetBound(n), 2.5);
    }
}

// What a child slot holds for the propagation.
struct Slot {
    enum Kind { kUnused, kLive, kLiveNoBound, kFinished } kind;
    double bound;
};

struct PropagationCase {
    const char* name;
    int goal;
    double parentBound;
    Slot slots[3];
    double expectedParent;
    int expectedReturn;
};

// A parent P below the root R, which has no bound and P as its only child.
class Propagation : public ::testing::TestWithParam<PropagationCase> {};

TEST_P(Propagation, ParentsTakeTheirChildrensWeakestBound) {
    const PropagationCase& k = GetParam();
    NodeContext m({I});
    Nodes nodes(m.qc, k.goal);
    MINLPnode* root = nodes.make(nullptr);
    MINLPnode* parent = nodes.make(root);
    NODEsetChild1(parent, root);
    NODEsetBound(parent, k.parentBound);
    const double rootBefore = NODEgetBound(root);
    MINLPnode* last = nullptr;
    for (int i = 0; i < 3; ++i) {
        const Slot& s = k.slots[i];
        if (s.kind == Slot::kUnused) continue;
        MINLPnode* child = nodes.make(parent);
        if (i == 0) NODEsetChild1(child, parent);
        if (i == 1) NODEsetChild2(child, parent);
        if (i == 2) NODEsetChild3(child, parent);
        if (s.kind != Slot::kLiveNoBound) NODEsetBound(child, s.bound);
        if (s.kind == Slot::kFinished)
            NODEfinish(kNodeInfeasible, child, 0);
        else
            last = child;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(NODEupdateAncestorBounds(m.qc, last), k.expectedReturn);
    EXPECT_EQ(NODEgetBound(parent), k.expectedParent);
    const bool parentImproved = k.expectedParent != k.parentBound;
    const bool rootTakesIt = parentImproved && std::fabs(k.expectedParent) < DBL_MAX;
    EXPECT_EQ(NODEgetBound(root), rootTakesIt ? k.expectedParent : rootBefore);
}

constexpr int kMin = QXL_OBJGOAL_MINIMIZE;
constexpr int kMax = QXL_OBJGOAL_MAXIMIZE;
const Slot kNone{Slot::kUnused, 0.0};
Slot live(double b) { return Slot{Slot::kLive, b}; }
Slot done(double b) { return Slot{Slot::kFinished, b}; }

INSTANTIATE_TEST_SUITE_P(
    NodeBound, Propagation,
    ::testing::Values(
        PropagationCase{"TwoWay", kMin, 1.0, {live(3.0), live(4.0), kNone}, 3.0, 1},
        PropagationCase{"ThirdChildIsTheBest", kMin, 1.0, {live(3.0), live(4.0), live(2.0)}, 2.0, 1},
        PropagationCase{"FirstSlotNeverUsed", kMin, 1.0, {kNone, live(3.0), live(2.5)}, 2.5, 1},
        PropagationCase{"FinishedChildCounts", kMin, 1.0, {done(1.5), live(4.0), kNone}, 1.5, 1},
        PropagationCase{"NoImprovement", kMin, 5.0, {live(4.0), live(6.0), kNone}, 5.0, 0},
        PropagationCase{"ChildWithoutBoundStops", kMin, 1.0, {live(3.0), Slot{Slot::kLiveNoBound, 0}, kNone}, 1.0,
                        0},
        PropagationCase{"InfeasibleChildrenStopBelowTheRoot", kMin, 1.0, {done(DBL_MAX), live(DBL_MAX), kNone},
                        DBL_MAX, 0},
        PropagationCase{"MaximisingThreeWay", kMax, 9.0, {live(7.0), live(6.0), live(8.0)}, 8.0, 1},
        PropagationCase{"MaximisingInfeasible", kMax, 9.0, {done(-DBL_MAX), live(-DBL_MAX), kNone}, -DBL_MAX, 0}),
    [](const ::testing::TestParamInfo<PropagationCase>& i) { return std::string(i.param.name); });

TEST(NodeBound, RootAloneReturnsOne) {
    NodeContext m({I});
    Nodes nodes(m.qc);
    MINLPnode* root = nodes.make(nullptr);
    NODEsetBound(root, 4.0);
    EXPECT_EQ(NODEupdateAncestorBounds(m.qc, root), 1);
    EXPECT_EQ(NODEgetBound(root), 4.0);
    EXPECT_EQ(NODEisRoot(root), 1);
}

TEST(NodeStore, StoredAndSavedPoints) {
    NodeContext m({I, C, B});
    Nodes nodes(m.qc);
    MINLPnode* n = nodes.make(nullptr);
    double out[3] = {0, 0, 0};
    EXPECT_EQ(NODEgetStoredPoint(n, out), 0);
    const double point[] = {1.0, 2.5, 1.0};
    NODEstoreSolution(point, n, -4.0);
    EXPECT_EQ(NODEgetStoredPoint(n, out), 1);
    EXPECT_EQ(out[1], 2.5);
    EXPECT_EQ(NODEgetStoredObj(n), -4.0);
    EXPECT_EQ(n->storedM, 1);

    EXPECT_EQ(NODEsameIntegerPoint(point, m.qc, n), 0);  // nothing saved yet
    NODEsavePoint(point, m.qc, n);
    const double continuousMoved[] = {1.0, 0.5, 1.0};
    const double integerMoved[] = {2.0, 2.5, 1.0};
    const double nan[] = {1.0, 2.5, std::nan("")};
    EXPECT_EQ(NODEsameIntegerPoint(continuousMoved, m.qc, n), 1);
    EXPECT_EQ(NODEsameIntegerPoint(integerMoved, m.qc, n), 0);
    EXPECT_EQ(NODEsameIntegerPoint(nan, m.qc, n), 0);
    NODEsetGuide(n, 0.25);
    EXPECT_EQ(NODEgetGuide(n), 0.25);
}

// With cuts on, the root carries a generated pool and the variable types;
// detaching a child's subproblem gives it a fresh generated pool of the
// size its parent asks for.
TEST(NodeCuts, PoolsFollowTheNode) {
    NodeContext m({B, B});
    MINLPnode* root = NODEcreate(m.qc, -1, 0, nullptr, 0);
    NODEsetup(m.qc, root, nullptr, kMin, 0, 1);
    ASSERT_NE(NODEgetGenCuts(root), nullptr);
    EXPECT_EQ(NODEgetCuts(root), nullptr);
    ASSERT_NE(root->varTypes, nullptr);
    MINLPnode* child = NODEcreate(m.qc, 0, 0, nullptr, 0);
    NODEsetup(m.qc, child, root, kMin, 0, 1);
    EXPECT_EQ(NODEgetGenCuts(child), nullptr);
    NODEsetChildGenPoolSize(root, 7);
    QX_context* given = nullptr;
    ASSERT_EQ(QX_new(&given), 0);
    NODEsetSubproblem(given, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, child);
    EXPECT_EQ(child->contextGiven, 1);
    EXPECT_EQ(NODEgetSubproblem(child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              given);
    NODEdetachSubproblem(m.qc, child, 1);
    EXPECT_EQ(child->subContext, nullptr);
    ASSERT_NE(NODEgetGenCuts(child), nullptr);
    EXPECT_EQ(NODEgetGenCuts(child)->capacity, 70);
    NODEfreeCuts(child);
    // Clearing takes the pools along even when the caller says cuts are off.
    NODEclear(child, 0);
    EXPECT_EQ(NODEgetGenCuts(child), nullptr);
    EXPECT_EQ(child->varTypes, nullptr);
    NODEfree(child, 1, 1);
    NODEfree(root, 1, 1);
    NODEfree(nullptr, 1, 1);
    QX_free(&given);
}

}  // namespace
