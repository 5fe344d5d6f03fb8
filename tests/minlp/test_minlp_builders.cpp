// The node relaxation builder read back through the sub-context's getters,
// and the inherited cuts that feed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "api/model.h"
#include "minlp/minlp_inherit_cuts.h"
#include "minlp/minlp_row_key.h"
#include "minlp_builder_util.h"
#include "minlp_pool_util.h"
#include "minlp_subproblem_util.h"

namespace {

using minlptest::Nodes;
using minlptest::SubModel;
using minlptest::Terms;
using minlptest::conBounds;
using minlptest::numCons;
using minlptest::rowTerms;
using minlptest::varBounds;
using namespace quarix;

using minlptest::kLo;
using minlptest::kUp;

// A cut into a node's pool with the given scope.
void addCut(MINLPcutPool* pool, std::vector<int> cols, std::vector<double> coefs, double up, int scope) {
    // The index from poolNewHashedCut is what the row and the scope are attached to, so the three
    // calls must run in this order. A failing ASSERT_EQ returns from this helper only; the calling
    // test carries on without the cut.
    int index = -1;
    // The key covers columns and coefficients but not the bound, so cuts that differ only in their
    // upper bound get the same key.
    const uint64_t key = minlpRowKey(int(cols.size()), cols.data(), coefs.data());
    ASSERT_EQ(poolNewHashedCut(pool, &index, key), 0);
    ASSERT_EQ(poolAddRow(pool, int(cols.size()), index, cols.data(), coefs.data(), -DBL_MAX, up), 0);
    poolSetScope(pool, index, scope);
}

// The upper bound of x0 is 2 here, while kUp has 3, so reading 2 back shows that the bounds come
// from the arguments. With no GUB decision and no cuts, the two rows are the model's own.
TEST(RelaxationBuilder, RootWithoutCutsIsTheParentsModelWithItsBounds) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* root = nodes.make(nullptr);
    const double up[] = {2.0, 3.0, 1.0};
    ASSERT_EQ(NODEinitAppRelaxation(model.qc, nullptr, kLo, up, root, 0), 1);
    QX_context* sc = root->subContext;
    EXPECT_EQ(numCons(sc), 2);
    EXPECT_EQ(varBounds(sc, true), std::vector<double>(up, up + 3));
    EXPECT_EQ(rowTerms(sc, 0), (Terms{{0, 1.0}, {1, 1.0}, {2, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 1), (Terms{{0, 1.0}, {1, 2.0}}));
    EXPECT_EQ(root->subproblem->parentContext, model.qc);
    EXPECT_EQ(root->subproblem->nGubRows, 0);
    EXPECT_EQ(root->subproblem->mSub, 2);
    EXPECT_EQ(root->subproblem->nOrig, 3);
    EXPECT_EQ(root->subproblem->nTot, 3);
    EXPECT_EQ(root->subproblem->origContext, model.qc);
    EXPECT_EQ(root->isNLP, 1);
}

// Rows of the node's own decision first; an empty list gives a row without
// nonzeros. The variable decision on the path tightens the bounds.
TEST(RelaxationBuilder, TwoGubDecisionsGiveFourRowsInPathOrder) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr);
    // This decision adds no row. It caps x1 at 2, and the cap must still hold two levels further
    // down, in the relaxation of b.
    NODEsetVarDecision(root, p, 1, kBranchDown, kLo, kUp, 0.0, 2.0, nullptr);
    MINLPnode* a = nodes.make(root);
    const int aZero[] = {0}, aOne[] = {2};
    NODEsetGubDecision(a, p, 0, 0, 1, aZero, 1, aOne);
    MINLPnode* b = nodes.make(a);
    const int bOne[] = {0, 1};
    // An empty list is passed as count 0 with a null pointer.
    NODEsetGubDecision(b, p, 1, 1, 0, nullptr, 2, bOne);
    ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, b, 0), 1);
    QX_context* sc = b->subContext;
    ASSERT_EQ(numCons(sc), 6);
    // Row 0 has no upper bound, so its upper side yields the value to compare the other open sides
    // with.
    const double inf = conBounds(sc, true)[0];  // the model's own infinity
    // Rows 0 and 1 belong to the model. Each GUB decision then adds two equality rows: its zero
    // list sums to 0 and its one list sums to 1. Rows 2 and 3 come from b, rows 4 and 5 from its
    // parent a.
    EXPECT_EQ(conBounds(sc, false), (std::vector<double>{1.0, -inf, 0.0, 1.0, 0.0, 1.0}));
    EXPECT_EQ(conBounds(sc, true), (std::vector<double>{inf, 3.0, 0.0, 1.0, 0.0, 1.0}));
    // The empty zero list of b still takes a row, 0 = 0, which keeps two rows per decision and the
    // offsets of the later rows regular.
    EXPECT_EQ(rowTerms(sc, 2), Terms{});
    EXPECT_EQ(rowTerms(sc, 3), (Terms{{0, 1.0}, {1, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 4), (Terms{{0, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 5), (Terms{{2, 1.0}}));
    EXPECT_EQ(varBounds(sc, true), (std::vector<double>{3.0, 2.0, 1.0}));
    EXPECT_EQ(b->subproblem->nGubRows, 4);
    // The nonzeros are 0 + 2 from b and 1 + 1 from a.
    EXPECT_EQ(b->subproblem->nGubNonzeros, 4);
}

// A cut factor and the number of cut rows expected after the model's two rows.
struct CutCase {
    double cutfactor;
    int wantRows;
};

class RelaxationCuts : public ::testing::TestWithParam<CutCase> {};

// m = 2: the budget trunc(2 * cutfactor) holds the multi-nonzero cuts in
// pool order; 2 x1 <= 4 becomes x1 <= 2 whatever the budget.
TEST_P(RelaxationCuts, RowsWithinTheBudgetAndBoundsFromSingleCuts) {
    const CutCase& c = GetParam();
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    p->opt.mip_cutfactor = c.cutfactor;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr, 0, nullptr, 0, 0, 1);
    MINLPcutPool* g = NODEgetGenCuts(root);
    addCut(g, {0, 1}, {1.0, 1.0}, 2.5, kPoolScopeGlobal);
    // With a single nonzero this cut turns into a bound and takes no place in the budget. At a
    // budget of 2 the rows are therefore the first and the third cut, not the first two.
    addCut(g, {1}, {2.0}, 4.0, kPoolScopeGlobal);
    addCut(g, {0, 1, 2}, {1.0, 2.0, 0.5}, 4.0, kPoolScopeGlobal);
    addCut(g, {0, 2}, {3.0, -1.0}, 5.0, kPoolScopeGlobal);
    ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, root, 1), 1);
    QX_context* sc = root->subContext;
    ASSERT_EQ(numCons(sc), 2 + c.wantRows);
    EXPECT_EQ(varBounds(sc, true), (std::vector<double>{3.0, 2.0, 1.0}));
    // The multi-nonzero cuts in the order they were added; a budget of k must give the first k of
    // them.
    const Terms want[] = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}, {2, 0.5}}, {{0, 3.0}, {2, -1.0}}};
    const double wantUp[] = {2.5, 4.0, 5.0};
    const std::vector<double> up = conBounds(sc, true);
    for (int r = 0; r < c.wantRows; ++r) {
        EXPECT_EQ(rowTerms(sc, 2 + r), want[r]) << r;
        EXPECT_EQ(up[size_t(2 + r)], wantUp[r]);
    }
}

// The factors 1.4 and 1.9 give 2.8 and 3.8, which become 2 and 3 and so tell truncation from
// rounding. Factor 5.0 allows 10 rows, but only three cuts qualify.
INSTANTIATE_TEST_SUITE_P(Budgets, RelaxationCuts,
                         ::testing::Values(CutCase{0.0, 0}, CutCase{0.5, 1}, CutCase{1.0, 2}, CutCase{1.4, 2}, CutCase{1.9, 3},
                                           CutCase{5.0, 3}));

// GUB rows and cut rows together: 1.0 on every GUB nonzero, the pool's
// coefficients on every cut nonzero; the child's local pool gets the root's
// local cuts, never its global ones.
TEST(RelaxationBuilder, GubAndCutRowsWithInheritedLocalCuts) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr, 0, nullptr, 0, 0, 1);
    // The pool sizes for the children are set on the root before the child is made.
    NODEsetChildLocalPoolSize(root, 5);
    NODEsetChildGenPoolSize(root, 5);
    addCut(NODEgetGenCuts(root), {0, 1}, {1.0, 1.0}, 2.5, kPoolScopeGlobal);
    addCut(NODEgetGenCuts(root), {1, 2}, {0.5, 4.0}, 3.5, kPoolScopeLocal);
    MINLPnode* child = nodes.make(root, 0, nullptr, 0, 0, 1);
    const int zero[] = {2}, one[] = {0};
    NODEsetGubDecision(child, p, 0, 0, 1, zero, 1, one);
    ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, child, 1), 1);
    // Only the cut with bound 3.5 is copied. The global cut is absent from this pool yet still
    // reaches the relaxation, as row 4.
    EXPECT_EQ(poolGetNumCuts(NODEgetCuts(child)), 1);
    EXPECT_EQ(poolGetNumLocalCuts(NODEgetCuts(child)), 1);
    QX_context* sc = child->subContext;
    // Two model rows, two GUB rows and two cut rows, in that order, with the global cut ahead of
    // the local one.
    ASSERT_EQ(numCons(sc), 6);
    EXPECT_EQ(rowTerms(sc, 2), (Terms{{2, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 3), (Terms{{0, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 4), (Terms{{0, 1.0}, {1, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 5), (Terms{{1, 0.5}, {2, 4.0}}));
}

// A parent whose sub-context is handed in but missing cannot be built.
TEST(RelaxationBuilder, MissingHandedInContextIsAnInternalError) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* root = nodes.make(nullptr);
    // The flag claims a handed-in context although none was set on this node.
    NODEsetContextGiven(root, 1);
    EXPECT_EQ(NODEinitAppRelaxation(model.qc, nullptr, kLo, kUp, root, 0), QX_RC_INTERNAL_ERROR);
    // The flag is cleared again before nodes is destroyed, so the teardown sees the node as it was
    // made.
    NODEsetContextGiven(root, 0);
}

// A handed-in context is only re-bounded and re-started.
TEST(RelaxationBuilder, HandedInContextIsReboundedOnly) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr, 1);
    ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, root, 0), 1);
    MINLPnode* child = nodes.make(root, 1);
    MINLPsubproblem* s = nullptr;
    double *x, *lambda, *c, *g, *j, *h, *hv, *xp, *lp;
    QX_context* sc = NODEgetSubproblem(root, &s, &x, &lambda, &c, &g, &j, &h, &hv, &xp, &lp);
    // The child gets the very context and work arrays that were built for the root, so the bounds
    // read through sc below are those of the shared context.
    NODEsetSubproblem(sc, s, x, lambda, c, g, j, h, hv, xp, lp, child);
    const double up[] = {2.0, 3.0, 1.0};
    EXPECT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, up, child, 0), 1);
    EXPECT_EQ(varBounds(sc, true), (std::vector<double>{2.0, 3.0, 1.0}));
    // Drops the output so far, so that the search below can only find the message of the failing
    // call.
    model.take();
    // A bound the setters refuse: not one of the kept codes, so -600, with
    // the message at mip_debug 1.
    const double badLo[] = {std::nan(""), 0.0, 0.0};
    EXPECT_EQ(NODEinitAppRelaxation(p, nullptr, badLo, up, child, 0), QX_RC_INTERNAL_ERROR);
    EXPECT_NE(model.take().find("ERROR: NODEinitAppRelaxation: QXL_init_problem failed with status="),
              std::string::npos);
    // The child gives up the borrowed pointers before nodes is destroyed, which leaves the root as
    // their one holder.
    NODEsetSubproblem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, child);
    NODEsetContextGiven(child, 0);
}

// ---- Inherited cuts ----------------------------------------------------------

struct PoolCtx : public minlptest::PoolOf {
    // Both tolerances are set here so that the crossing cases do not depend on defaults: a gap of
    // 1e-10 lies below both, a gap of 0.5 above both.
    PoolCtx() : PoolOf(5, 10) { qc->opt.feastol = 1e-6; qc->opt.feastolabs = 1e-3; }
};

TEST(InheritedCuts, SingleNonzeroCutsBecomeBounds) {
    PoolCtx t;
    t.add({3}, {2.0}, -DBL_MAX, 4.0);
    t.add({4}, {0.0}, -DBL_MAX, -1.0);
    // The cut 2 x3 <= 4 gives x3 <= 2. From [0, 10] the upper bound simply drops to 2. With the
    // lower bound at 2.0000000001 the crossing is within tolerance and the upper bound is set
    // equal to the lower. At 2.5 the crossing is real, so the bounds stay crossed, 2.5 above 2,
    // for the caller to see.
    struct Case {
        double lo3, up3;
        double wantLo3, wantUp3;
    } cases[] = {{0.0, 10.0, 0.0, 2.0}, {2.0000000001, 10.0, 2.0000000001, 2.0000000001}, {2.5, 10.0, 2.5, 2.0}};
    for (const Case& c : cases) {
        std::vector<double> lo(5, 0.0), up(5, 10.0);
        lo[3] = c.lo3;
        up[3] = c.up3;
        // Null arrays are enough because both cuts have one nonzero and write no row; next staying
        // 0 confirms it.
        NodeRowArrays rows{0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
        EXPECT_EQ(NODEaddPoolRows(t.qc, t.pool, kPoolScopeGlobal, 0, &rows, lo.data(), up.data()), 0);
        EXPECT_EQ(lo[3], c.wantLo3);
        EXPECT_EQ(up[3], c.wantUp3);
        EXPECT_EQ(lo[4], 0.0);  // coefficient 0 changes nothing
        EXPECT_EQ(up[4], 10.0);
        EXPECT_EQ(rows.next, 0);
    }
}

// Dividing -6 <= -2 x1 <= -2 by -2 reverses both inequalities: the upper side -2 gives the lower
// bound 1 and the lower side -6 gives the upper bound 3.
TEST(InheritedCuts, NegativeCoefficientSwapsTheBounds) {
    PoolCtx t;
    int index = -1;
    const int col = 1;
    const double coef = -2.0;
    ASSERT_EQ(poolNewHashedCut(t.pool, &index, minlpRowKey(1, &col, &coef)), 0);
    ASSERT_EQ(poolAddRow(t.pool, 1, index, &col, &coef, -6.0, -2.0), 0);
    poolSetScope(t.pool, index, kPoolScopeGlobal);
    std::vector<double> lo(5, 0.0), up(5, 10.0);
    NodeRowArrays rows{0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    NODEaddPoolRows(t.qc, t.pool, kPoolScopeGlobal, 0, &rows, lo.data(), up.data());
    EXPECT_EQ(lo[1], 1.0);
    EXPECT_EQ(up[1], 3.0);
}

// The same local cut from the parent and the grandparent is stored once;
// the pool's same-cut test compares the bounds too, so a copy with another
// upper bound is a cut of its own and both keep their bounds. The root's
// global cuts never enter the local pool.
TEST(InheritedCuts, DuplicatesAcrossAncestors) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr, 0, nullptr, 0, 0, 1);
    NODEsetChildGenPoolSize(root, 5);
    NODEsetChildLocalPoolSize(root, 5);
    MINLPnode* grand = nodes.make(root, 0, nullptr, 0, 0, 1);
    // The relaxations of grand and parent are built before any cut is added, so neither has
    // inherited the cuts below. The new node has to collect them from each ancestor's own pool.
    ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, grand, 1), 1);
    NODEsetChildGenPoolSize(grand, 5);
    NODEsetChildLocalPoolSize(grand, 5);
    MINLPnode* parent = nodes.make(grand, 0, nullptr, 0, 0, 1);
    ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, parent, 1), 1);
    addCut(NODEgetGenCuts(root), {0, 1}, {1.0, 1.0}, 2.0, kPoolScopeGlobal);
    addCut(NODEgetGenCuts(grand), {0, 1}, {1.0, 2.0}, 2.0, kPoolScopeLocal);
    addCut(NODEgetGenCuts(grand), {1, 2}, {1.0, 1.0}, 1.5, kPoolScopeLocal);
    // Same terms as the grandparent's cut, and so the same key, but bound 3 instead of 2; only the
    // comparison of the bounds keeps the two apart.
    addCut(NODEgetGenCuts(parent), {0, 1}, {1.0, 2.0}, 3.0, kPoolScopeLocal);
    addCut(NODEgetGenCuts(parent), {1, 2}, {1.0, 1.0}, 1.5, kPoolScopeLocal);
    MINLPcutPool* local = poolCreate(p, nullptr, kPoolScopeLocal, 5);
    MINLPnode* node = nodes.make(parent);
    NODEloadAncestorCuts(p, local, node, nullptr);
    // parent: (0,1) <= 3, (1,2) <= 1.5; grandparent: (0,1) <= 2, (1,2) <= 1.5 again.
    ASSERT_EQ(poolGetNumCuts(local), 3);
    EXPECT_EQ(poolGetNumGlobalCuts(local), 0);
    EXPECT_EQ(poolGetUpBnd(local, 0), 3.0);
    EXPECT_EQ(poolGetUpBnd(local, 1), 1.5);
    EXPECT_EQ(poolGetUpBnd(local, 2), 2.0);
    poolFree(local);
    // The pool was created here and attached to no node, so the test releases it. The copy is
    // needed because a MINLPcutPool** does not convert to the void** that freeBytes takes.
    void* raw = local;
    freeBytes(&raw);
}

}  // namespace
