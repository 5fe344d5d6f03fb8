// The node tree: ids and blocks of the records it hands out and their
// reuse, the four selection rules with their pruning, the dump, the end at
// too many nodes, and a run of many nodes through their whole life.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "context/fatal.h"
#include "minlp/minlp.h"
#include "minlp_models.h"
#include "minlp_node_util.h"

using namespace minlptest;
using namespace quarix;

namespace {

constexpr int kMin = QXL_OBJGOAL_MINIMIZE;
constexpr int kMax = QXL_OBJGOAL_MAXIMIZE;

// A tree on a small context; its debug file is a memory stream.
class TreeOf {
public:
    TreeOf(int rule, int goal = kMin, int debug = 1) : m({QXL_VARTYPE_INTEGER, QXL_VARTYPE_INTEGER}) {
        file = open_memstream(&buf, &len);
        tree = TREEcreate(m.qc, rule, debug, file, goal, 0, 0, 0, 0);
    }
    ~TreeOf() {
        TREEfree(tree, 0);
        std::fclose(file);
        std::free(buf);
    }
    // An open node with the given bound (none for NaN) under parent (the
    // root when null).
    MINLPnode* push(double bound, MINLPnode* parent = nullptr) {
        MINLPnode* n = TREEnewNode(tree, parent != nullptr ? parent : TREEgetRoot(tree), 0);
        if (bound == bound) NODEsetBound(n, bound);
        TREEpushActive(n, tree);
        return n;
    }
    std::string debugText() {
        std::fflush(file);
        return std::string(buf, len);
    }
    NodeContext m;
    MINLPtree* tree = nullptr;

private:
    FILE* file = nullptr;
    char* buf = nullptr;
    size_t len = 0;
};

std::string pruned(const MINLPnode* n, double bound) {
    char line[200];
    std::snprintf(line, sizeof line, "Select is pruning node %p, relax bound = %24.16e.\n",
                  static_cast<const void*>(n), bound);
    return line;
}

TEST(TreeNodes, IdsComeFromBlocksOfTenThousand) {
    TreeOf t(kSelectDepthFirst);
    MINLPnode* root = TREEgetRoot(t.tree);
    EXPECT_EQ(NODEgetId(root), -1);
    MINLPnode* first = TREEnewNode(t.tree, root, 0);
    EXPECT_EQ(NODEgetId(first), 0);
    EXPECT_EQ(NODEgetParent(first), root);
    EXPECT_EQ(NODEgetLevel(first), 1);
    EXPECT_EQ(t.tree->slotsMade, 100);  // ids 0..99 made at once
    EXPECT_EQ(NODEgetId(TREEnewNode(t.tree, root, 0)), 1);
    // A released node of the current block is handed out again.
    NODEfinish(kNodeInfeasible, first, 0);
    EXPECT_EQ(TREEnewNode(t.tree, root, 0), first);

    std::vector<MINLPnode*> made;
    for (int id = 2; id < 10000; ++id) made.push_back(TREEnewNode(t.tree, root, 0));
    EXPECT_EQ(NODEgetId(made.back()), 9999);
    MINLPnode* second = TREEnewNode(t.tree, root, 0);
    EXPECT_EQ(NODEgetId(second), 10000);
    EXPECT_EQ(t.tree->blocksInUse, 2);
    // Block 1 is no longer the current block: its released nodes stay unused.
    NODEfinish(kNodeInfeasible, made[0], 0);
    EXPECT_EQ(NODEgetId(TREEnewNode(t.tree, root, 0)), 10001);
    EXPECT_EQ(NODEisUnused(made[0]), 1);
}

TEST(TreeNodes, TooManyBlocksEndTheSolve) {
    TreeOf t(kSelectDepthFirst);
    for (int i = 0; i < kTreeBlockSize; ++i) TREEnewNode(t.tree, TREEgetRoot(t.tree), 0);
    // Let the one full block stand for the last of the table.
    MINLPtree* tr = t.tree;
    tr->blocks[kTreeMaxBlocks - 1] = tr->blocks[0];
    tr->blocks[0] = nullptr;
    tr->blocksInUse = kTreeMaxBlocks;
    const int rc = qxGuard(t.m.qc, [&] {
        TREEnewNode(tr, TREEgetRoot(tr), 0);
        return 0;
    });
    tr->blocks[0] = tr->blocks[kTreeMaxBlocks - 1];
    tr->blocks[kTreeMaxBlocks - 1] = nullptr;
    tr->blocksInUse = 1;
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(t.m.take(), "ERROR: Too many nodes created, maximum number is 1000000000.\n");
}

// Made, finished, made again from the released records and freed: the
// sanitizer build checks that nothing leaks or is used after release.
TEST(TreeNodes, ManyNodesThroughTheirLife) {
    NodeContext m({QXL_VARTYPE_BINARY, QXL_VARTYPE_BINARY});
    MINLPtree* tree = TREEcreate(m.qc, kSelectBestBound, 0, nullptr, kMin, 0, 0, 0, 1);
    MINLPnode* root = TREEgetRoot(tree);
    std::vector<MINLPnode*> open;
    for (int i = 0; i < 25000; ++i) {
        MINLPnode* n = TREEnewNode(tree, root, 1);
        const double point[] = {0.5, 0.5};
        NODEstoreSolution(point, n, i);
        NODEaddVarBound(n, m.qc, 0, kExtraUpper, 0.0);
        open.push_back(n);
    }
    EXPECT_EQ(NODEgetId(open.back()), 24999);
    for (MINLPnode* n : open) NODEfinish(kNodeBoundNotGood, n, 1);
    for (int i = 0; i < 5000; ++i) {
        MINLPnode* n = TREEnewNode(tree, root, 1);
        EXPECT_LT(NODEgetId(n), 25000);
        TREEpushActive(n, tree);
    }
    EXPECT_EQ(TREEnumActive(tree), 5000);
    EXPECT_EQ(tree->activeRoom, 5000);
    TREEfree(tree, 1);
    TREEfree(nullptr, 1);
}

TEST(TreeSelect, DepthFirstPrunesAtAnEqualBound) {
    TreeOf t(kSelectDepthFirst);
    NODEsetBound(TREEgetRoot(t.tree), 100.0);
    MINLPnode* a = t.push(5.0);
    MINLPnode* b = t.push(3.0);
    MINLPnode* c = t.push(3.0);
    EXPECT_EQ(TREEselect(nullptr, t.tree, 3.5), c);
    EXPECT_EQ(TREEselect(nullptr, t.tree, 3.0), nullptr);  // b and a both pruned
    EXPECT_EQ(TREEnumActive(t.tree), 0);
    EXPECT_EQ(t.debugText(), pruned(b, 3.0) + pruned(a, 5.0));
    EXPECT_EQ(NODEisUnused(a), 0);  // dropped, not released
}

TEST(TreeSelect, BestBoundTakesTheTopOfEqualBounds) {
    TreeOf t(kSelectBestBound);
    NODEsetBound(TREEgetRoot(t.tree), 100.0);
    t.push(5.0);
    t.push(3.0);
    MINLPnode* c = t.push(3.0);
    EXPECT_EQ(TREEselect(nullptr, t.tree, 3.0), nullptr);
    EXPECT_EQ(TREEnumActive(t.tree), 3);  // nothing removed
    EXPECT_EQ(t.debugText(),
              "Select is pruning remaining nodes, best relax bound =   3.0000000000000000e+00.\n");
    EXPECT_EQ(TREEselect(nullptr, t.tree, DBL_MAX), c);
    EXPECT_EQ(TREEnumActive(t.tree), 2);
    EXPECT_EQ(t.tree->activeUsed, 2);
}

TEST(TreeSelect, BestBoundMaximising) {
    TreeOf t(kSelectBestBound, kMax);
    NODEsetBound(TREEgetRoot(t.tree), -100.0);
    MINLPnode* a = t.push(5.0);
    t.push(3.0);
    EXPECT_EQ(TREEselect(nullptr, t.tree, 5.0), nullptr);
    EXPECT_EQ(TREEselect(nullptr, t.tree, 4.0), a);
}

// Effective bound: a child's own bound when it is the weaker one, else the
// parent's; no bound at all means the parent's.
TEST(TreeSelect, EffectiveBoundGoesThroughTheParent) {
    TreeOf t(kSelectBestBound);
    MINLPnode* parent = t.push(4.0);
    ASSERT_EQ(TREEselect(nullptr, t.tree, DBL_MAX), parent);
    MINLPnode* high = t.push(6.0, parent);
    MINLPnode* none = t.push(NAN, parent);
    MINLPnode* low = t.push(2.0, parent);
    EXPECT_EQ(TREEselect(nullptr, t.tree, DBL_MAX), low);
    // 6 ranks as 4, the same as the node without a bound; the top one wins.
    EXPECT_EQ(TREEselect(nullptr, t.tree, DBL_MAX), none);
    EXPECT_EQ(TREEselect(nullptr, t.tree, 4.5), high);
}

// Two open nodes, the weaker bound on top: depth first takes the top one,
// best bound the bottom one.
TEST(TreeSelect, CombinationIsBestBoundOnlyAfterAThreeWaySplit) {
    TreeOf t(kSelectCombination);
    MINLPnode* root = TREEgetRoot(t.tree);
    NODEsetBound(root, 100.0);
    MINLPnode* p = t.push(100.0);
    ASSERT_EQ(TREEselect(nullptr, t.tree, DBL_MAX), p);
    NODEfinish(kNodeBranched, p, 0);
    MINLPnode* kids[3];
    for (MINLPnode*& k : kids) k = TREEnewNode(t.tree, p, 0);
    NODEsetChild1(kids[0], p);
    NODEsetChild2(kids[1], p);

    MINLPnode* low = t.push(1.0);
    MINLPnode* high = t.push(2.0);
    EXPECT_EQ(TREEselect(kids[0], t.tree, DBL_MAX), high);  // two-way: depth first
    t.push(2.0);
    EXPECT_NE(TREEselect(nullptr, t.tree, DBL_MAX), low);
    t.push(2.0);
    NODEsetChild3(kids[2], p);
    EXPECT_EQ(TREEselect(kids[0], t.tree, DBL_MAX), low);
}

TEST(TreeSelect, GuideTakesTheSmallestRoundedGuide) {
    TreeOf t(kSelectGuide);
    NODEsetBound(TREEgetRoot(t.tree), 100.0);
    MINLPnode* a = t.push(1.0);
    MINLPnode* b = t.push(1.0);
    MINLPnode* c = t.push(9.0);
    NODEsetGuide(a, 0.0019);  // both round to 2: the top one wins
    NODEsetGuide(b, 0.0021);
    NODEsetGuide(c, 0.0004);  // the best guide, but its bound fails the cutoff
    EXPECT_EQ(TREEselect(nullptr, t.tree, 5.0), b);
    EXPECT_EQ(t.m.take(), "dGuideBest: 0.000000e+00\ndGuideBest: 2.000000e+00\n");
    EXPECT_EQ(TREEselect(nullptr, t.tree, 5.0), a);
    EXPECT_EQ(TREEselect(nullptr, t.tree, 5.0), nullptr);
    EXPECT_EQ(t.m.take(), "dGuideBest: 2.000000e+00\ndGuideBest: 1.797693e+308\n");
    EXPECT_EQ(t.debugText(), "");  // the guide rule drops silently
}

TEST(TreeSelect, GuideWithoutUsableGuides) {
    TreeOf t(kSelectGuide);
    NODEsetGuide(t.push(1.0), DBL_MAX);
    NODEsetGuide(t.push(1.0), NAN);
    EXPECT_EQ(TREEselect(nullptr, t.tree, DBL_MAX), nullptr);
    EXPECT_EQ(TREEnumActive(t.tree), 2);
    EXPECT_EQ(t.m.take(), "dGuideBest: 1.797693e+308\n");
}

TEST(TreeSelect, UnknownRuleSelectsNothing) {
    TreeOf t(7);
    t.push(1.0);
    EXPECT_EQ(TREEselect(nullptr, t.tree, DBL_MAX), nullptr);
    EXPECT_EQ(TREEnumActive(t.tree), 1);
}

TEST(TreeDump, CountsAndRule) {
    const std::string head = "--- BEGIN DUMP of MINLP tree -------------------------\n";
    const std::string tail = "---   END DUMP of MINLP tree -------------------------\n";
    TreeOf fresh(kSelectAuto);
    EXPECT_EQ(written([&](FILE* f) { TREEdump(f, fresh.tree, nullptr); }),
              head +
                  "  Select rule: AUTO (0)\n"
                  "  Objective: MINIMIZE.\n"
                  "  Number of allocated nodes = 0 + root\n"
                  "    Number allocated still in use = 0 + root\n"
                  "  Number active nodes = 0\n"
                  "  Depth-first active list:\n"
                  "    Number slots allocated = 0\n"
                  "    Next free slot         = 0\n" +
                  tail);

    TreeOf used(kSelectCombination, kMax);
    used.push(1.0);
    MINLPnode* gone = used.push(1.0);
    NODEfinish(kNodeInfeasible, gone, 0);
    EXPECT_EQ(written([&](FILE* f) { TREEdump(f, used.tree, "After two"); }),
              head +
                  "After two\n"
                  "  Select rule: COMBINATION_1 (3)\n"
                  "  Objective: MAXIMIZE.\n"
                  "  Number of allocated nodes = 100 + root\n"
                  "    Number allocated still in use = 1 + root\n"
                  "  Number active nodes = 2\n"
                  "  Depth-first active list:\n"
                  "    Number slots allocated = 1000\n"
                  "    Next free slot         = 2\n" +
                  tail);
    TreeOf guide(kSelectGuide);
    EXPECT_NE(written([&](FILE* f) { TREEdump(f, guide.tree, ""); }).find("  Select rule: UNKNOWN! (4)\n"),
              std::string::npos);
}

TEST(TreeRootData, SavedFromTheRoot) {
    TreeOf t(kSelectDepthFirst);
    MINLPnode* root = TREEgetRoot(t.tree);
    double x[2], lambda[3];
    root->x = x;
    root->lambdaParent = lambda;
    TREEsaveRootData(root, t.tree);
    root->x = nullptr;
    root->lambdaParent = nullptr;
    EXPECT_EQ(t.tree->rootDataSaved, 1);
    EXPECT_EQ(TREEgetRootX(t.tree), x);
    EXPECT_EQ(TREEgetRootLambdaParent(t.tree), lambda);
    EXPECT_EQ(TREEgetRootSubContext(t.tree), nullptr);
    EXPECT_EQ(TREEgetRootHess(t.tree), nullptr);
}

}  // namespace
