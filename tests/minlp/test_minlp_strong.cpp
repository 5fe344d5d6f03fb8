// Strong branching: which directions become candidates, the end at the
// candidate limit, and a trial that proves a direction infeasible, which
// tightens the node (or shows it infeasible) instead of branching it. The
// trials are the node's relaxation with the trial bound, built here by the
// relaxation builder and solved by SBstep.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "context/context.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"
#include "bb_test_util.h"
#include "minlp_models.h"

using namespace minlptest;
using namespace quarix;

namespace {

// Integers x0, x1 in [0, 3] under x0 + x1 >= 5.5, minimising nothing; the
// root holds the stored point (2.5, 3).
class StrongRig {
public:
    explicit StrongRig(int rule) : m({kI, kI, kI}, {{{{0, 1.0}, {1, 1.0}}, 5.5, kInf}}) {
        m.prepare();
        QX_context* ctx = m.qc;
        ctx->opt.mip_branchrule = rule;
        lo.assign(3, 0.0);
        up.assign(3, 3.0);
        tree = TREEcreate(ctx, kSelectDepthFirst, 0, nullptr, QXL_OBJGOAL_MINIMIZE, 0, 0, 0, 0);
        attachSolver(&s, ctx, tree, &lo, &up);
        pc = PSCcreate(ctx);
        const double grad[] = {1.0, 2.0, 1.0};
        PSCinitFromGradient(grad, pc);
        sb = SBcreate(ctx, 0, nullptr);
        root = TREEgetRoot(tree);
        NODEstoreSolution(point, root, 0.0);
    }
    ~StrongRig() {
        SBfree(sb);
        PSCfree(pc);
        TREEfree(tree, 0);
    }
    StrongRig(const StrongRig&) = delete;
    StrongRig& operator=(const StrongRig&) = delete;

    // Entry e (2j down, 2j+1 up) comes next, its trial built with the
    // trial bound on variable e / 2.
    void nextTrial(int e) {
        int p = 0;
        while (sb->order[p] != e) ++p;
        sb->position = p;
        std::vector<double> tl = lo, tu = up;
        const int j = e / 2;
        if (e % 2 == 0) tu[size_t(j)] = 2.0;
        else tl[size_t(j)] = 3.0;
        ASSERT_EQ(NODEinitAppRelaxation(m.qc, nullptr, tl.data(), tu.data(), root, 0), 1);
        sb->state = kSbSolve;
    }
    int32_t step() {
        std::vector<double> x(3), lambda(4), c(1), g(3);
        double obj = 0.0;
        return SBstep(sb, &s, pc, root, nullptr, x.data(), lambda.data(), 0, &obj, c.data(), g.data(), nullptr,
                      nullptr, nullptr, nullptr);
    }

    Model m;
    std::vector<double> lo, up;
    MINLPsolver s{};
    MINLPtree* tree = nullptr;
    MINLPpseudoCost* pc = nullptr;
    MINLPstrongBranch* sb = nullptr;
    MINLPnode* root = nullptr;
    const double point[3] = {2.5, 3.0, 3.00005};
};

TEST(StrongBranchInit, CandidatesByRule) {
    StrongRig r(kBbRulePseudoCost);
    PSCrecord(r.m.qc, 0, kBranchDown, r.pc, 1.0);
    ASSERT_EQ(SBinit(r.pc, r.root, r.sb), 1);
    EXPECT_LT(r.sb->score[0], 0.0);  // x0 down observed already (rule 2)
    EXPECT_GT(r.sb->score[1], 0.0);
    EXPECT_LT(r.sb->score[2], 0.0);  // x1 = 3 integral
    EXPECT_LT(r.sb->score[3], 0.0);
    EXPECT_LT(r.sb->score[4], 0.0);  // x2 = 3.00005 within 1e-4 of 3
    EXPECT_LT(r.sb->score[5], 0.0);
    EXPECT_EQ(r.sb->order[r.sb->position], 1);  // the highest score is tried first

    StrongRig both(kBbRuleStrong);
    PSCrecord(both.m.qc, 0, kBranchDown, both.pc, 1.0);
    ASSERT_EQ(SBinit(both.pc, both.root, both.sb), 1);
    EXPECT_GT(both.sb->score[0], 0.0);  // rule 3 tries both directions
    EXPECT_GT(both.sb->score[1], 0.0);

    // Without a stored point there is nothing to do, and x is left alone.
    StrongRig none(kBbRuleStrong);
    MINLPnode* child = TREEnewNode(none.tree, none.root, 0);
    EXPECT_EQ(SBinit(none.pc, child, none.sb), 0);
    double x[] = {1.5, 1.5, 1.5};
    SBrestorePoint(none.sb, x);
    EXPECT_EQ(x[0], 1.5);
}

TEST(StrongBranchStep, CandidateLimitOneTriesTwoDirections) {
    StrongRig r(kBbRuleStrong);
    r.m.qc->opt.mip_strong_candlim = 1;
    SBfree(r.sb);
    r.sb = SBcreate(r.m.qc, 0, nullptr);
    ASSERT_EQ(SBinit(r.pc, r.root, r.sb), 1);
    r.nextTrial(1);  // x0 up: x0 = 3, feasible
    EXPECT_EQ(r.step(), 0);
    EXPECT_EQ(PSCgetCount(r.pc, 0, kBranchUp), 1);
    r.nextTrial(1);
    EXPECT_EQ(r.step(), 0);
    EXPECT_EQ(r.sb->evaluated, 2);
    EXPECT_EQ(r.step(), -1);  // the limit ends it before a third trial
    EXPECT_EQ(r.sb->state, kSbFinished);
    EXPECT_EQ(SBnodeChanged(r.sb), 0);
}

TEST(StrongBranchStep, StallLimitEndsAfterFourTrialsWithoutGain) {
    StrongRig r(kBbRuleStrong);
    // Both directions of x0 observed: every trial counts towards the stall.
    PSCrecord(r.m.qc, 0, kBranchDown, r.pc, 1.0);
    PSCrecord(r.m.qc, 0, kBranchUp, r.pc, 1.0);
    ASSERT_EQ(SBinit(r.pc, r.root, r.sb), 1);
    for (int t = 0; t < 5; ++t) {
        r.nextTrial(1);
        r.sb->position = r.sb->entries - 1;  // stay on a positive-score entry
        while (r.sb->order[r.sb->position] != 1) --r.sb->position;
        EXPECT_EQ(r.step(), 0);
    }
    // The first trial set the best score; four more did not raise it.
    EXPECT_EQ(r.sb->stallCount, 4);
    EXPECT_EQ(r.step(), -1);
}

TEST(StrongBranchStep, InfeasibleDownTightensTheNode) {
    StrongRig r(kBbRuleStrong);
    ASSERT_EQ(SBinit(r.pc, r.root, r.sb), 1);
    r.nextTrial(0);  // x0 <= 2 cannot reach x0 + x1 >= 5.5
    EXPECT_EQ(r.step(), 0);
    EXPECT_EQ(SBnodeChanged(r.sb), 1);
    EXPECT_EQ(SBnodeInfeasible(r.sb), 0);
    EXPECT_EQ(NODEvarLoBnd(r.root, r.lo.data(), 0), 3.0);
}

TEST(StrongBranchStep, InfeasibleDirectionCanShowTheNodeInfeasible) {
    StrongRig r(kBbRuleStrong);
    ASSERT_EQ(SBinit(r.pc, r.root, r.sb), 1);
    NODEcloseDecision(r.root);
    NODEaddVarBound(r.root, r.m.qc, 0, kExtraUpper, 2.9);
    r.nextTrial(0);
    EXPECT_EQ(r.step(), -1);  // ends at once
    EXPECT_EQ(SBnodeInfeasible(r.sb), 1);
}

}  // namespace
