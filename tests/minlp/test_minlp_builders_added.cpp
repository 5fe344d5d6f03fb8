// The builders that add variables: the feasibility NLP (slacks), the
// projection NLP (deviations), the MPEC NLP (complementary partners) and the
// hybrid method's master (eta). The two replaced objectives are checked by
// solving small cases with known optima.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "context/test_seams.h"
#include "eval/eval.h"
#include "minlp/minlp_builders_internal.h"
#include "minlp_builder_util.h"
#include "minlp_subproblem_util.h"

namespace {

using minlptest::conBounds;
using minlptest::HandedInChild;
using minlptest::giveStart;
using minlptest::Nodes;
using minlptest::numCons;
using minlptest::numVars;
using minlptest::rowTerms;
using minlptest::SubModel;
using minlptest::Terms;
using minlptest::varBounds;
using namespace quarix;

using minlptest::kLo;
using minlptest::kUp;
constexpr double kTol = 1e-5;

// The sub-model with a third, two-sided row -1 <= x0 - x1 <= 1.
class RangedModel : public SubModel {
public:
    RangedModel() {
        int c = -1;
        EXPECT_EQ(QX_add_con(qc, &c), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, c, -1.0), 0);
        EXPECT_EQ(QX_set_con_upbnd(qc, c, 1.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(qc, c, 0, 1.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(qc, c, 1, -1.0), 0);
        prepare();
    }
};

struct Solved {
    int rc;
    double obj;
    std::vector<double> x;
};

Solved solve(MINLPnode* node) {
    Solved r{0, 0.0, std::vector<double>(size_t(node->subproblem->n))};
    std::vector<double> lambda(size_t(node->subproblem->n + node->subproblem->m)), c(size_t(node->subproblem->m));
    double af, rf, ao, ro;
    int iters;
    float time;
    r.rc = NODEsolveRelaxation(node, r.x.data(), lambda.data(), &r.obj, c.data(), nullptr, &iters, &af, &rf, &ao,
                               &ro, &time);
    return r;
}

// The sub-context's objective value and gradient at x as its solve sees
// them, after the solve's preparation (the solve itself stood in for).
struct Evaluated {
    double obj;
    std::vector<double> grad;
};

Evaluated evaluate(QX_context* sc, std::vector<double> x) {
    installTestSeams(sc).standInHook = [](QX_context*, int) {};
    EXPECT_EQ(QX_solve(sc), 0);
    installTestSeams(sc).standInHook = nullptr;
    Evaluated e{0.0, std::vector<double>(x.size())};
    std::vector<double> c(size_t(sc->prob.numCons) + 1), jac(size_t(sc->prob.jacNnz) + 1);
    EXPECT_EQ(callbackForFC(sc, x.data(), &e.obj, c.data(), sc->creatorUserPtr), 0);
    EXPECT_EQ(evalGradients(sc, x.data(), &e.obj, c.data(), e.grad.data(), jac.data(), nullptr, sc->creatorUserPtr), 0);
    return e;
}

// Row 0 has a lower bound only (+1 slack), row 1 an upper bound only (-1),
// row 2 both (-1 and +1); the slacks follow the model's variables.
TEST(FeasibilityBuilder, OneSlackPerRowSideAndTheSumAsObjective) {
    RangedModel model;
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const int values[] = {3, 0, 0};
    ASSERT_EQ(NODEinitFeasFixedInt(p, nullptr, kLo, kUp, values, child), 1);
    QX_context* sc = child->subContext;
    ASSERT_EQ(numVars(sc), 7);
    ASSERT_EQ(numCons(sc), 3);
    EXPECT_EQ(rowTerms(sc, 0), (Terms{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 1), (Terms{{0, 1.0}, {1, 2.0}, {4, -1.0}}));
    EXPECT_EQ(rowTerms(sc, 2), (Terms{{0, 1.0}, {1, -1.0}, {5, -1.0}, {6, 1.0}}));
    EXPECT_EQ(varBounds(sc, false), (std::vector<double>{3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    const std::vector<double> up = varBounds(sc, true);
    EXPECT_EQ(up[0], 3.0);
    EXPECT_EQ(up[2], 0.0);
    for (int k = 3; k < 7; ++k) EXPECT_GE(up[size_t(k)], 1e20);
    EXPECT_EQ(sc->creatorKind, kCreatorMipPump);
    const MINLPsubproblem* s = child->subproblem;
    EXPECT_EQ(s->slackObjFlag, 1);
    EXPECT_EQ(s->distanceFlag, 0);
    EXPECT_EQ(s->nOrig, 3);
    EXPECT_EQ(s->nTot, 7);
    EXPECT_EQ(child->isFeasibility, 1);
    EXPECT_EQ(child->fixedInt, 1);
    // x0 = 3 needs x1 >= 2 for row 2 and x1 <= 0 for row 1: the least total
    // violation is 2, at x1 = 0.
    const Solved r = solve(child);
    ASSERT_EQ(r.rc, 0) << model.out;
    EXPECT_NEAR(r.obj, 2.0, kTol);
    EXPECT_NEAR(r.x[0], 3.0, kTol);
    EXPECT_NEAR(r.x[1], 0.0, 1e-4);
}

// The objective in place of the model's is the sum of the slacks.
TEST(FeasibilityBuilder, ObjectiveValueAndGradient) {
    RangedModel model;
    Nodes nodes(model.qc);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const int values[] = {3, 0, 0};
    ASSERT_EQ(NODEinitFeasFixedInt(model.qc, nullptr, kLo, kUp, values, child), 1);
    const Evaluated e = evaluate(child->subContext, {3.0, 1.0, 0.0, 0.5, 0.25, 2.0, 0.125});
    EXPECT_NEAR(e.obj, 0.5 + 0.25 + 2.0 + 0.125, 1e-12);
    EXPECT_EQ(e.grad, (std::vector<double>{0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}));
}

// Feasible integers give a zero optimum.
TEST(FeasibilityBuilder, FeasibleIntegersCostNothing) {
    RangedModel model;
    Nodes nodes(model.qc);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const int values[] = {1, 0, 0};
    ASSERT_EQ(NODEinitFeasFixedInt(model.qc, nullptr, kLo, kUp, values, child), 1);
    const Solved r = solve(child);
    ASSERT_EQ(r.rc, 0) << model.out;
    EXPECT_NEAR(r.obj, 0.0, kTol);
}

// The projection of target (3, -, 0) onto the relaxation with x0 <= 2: x0
// stops one short of its target, the binary reaches its own; the distance
// is 1.
TEST(ProjectionBuilder, DeviationRowsAndTheL1Distance) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const double up[] = {2.0, 3.0, 1.0}, start[] = {1.0, 0.5, 1.0}, target[] = {3.0, 0.0, 0.0};
    ASSERT_EQ(NODEinitProjection(p, nullptr, kLo, up, start, target, child), 1);
    QX_context* sc = child->subContext;
    ASSERT_EQ(numVars(sc), 5);
    ASSERT_EQ(numCons(sc), 3);
    EXPECT_EQ(rowTerms(sc, 2), (Terms{{0, 1.0}, {3, -1.0}, {4, 1.0}}));
    EXPECT_EQ(conBounds(sc, false)[2], 3.0);
    EXPECT_EQ(conBounds(sc, true)[2], 3.0);
    // Deviations that meet the row at the start: 1 - s+ + s- = 3.
    EXPECT_EQ(std::vector<double>(sc->prob.x, sc->prob.x + 5), (std::vector<double>{1.0, 0.5, 1.0, 0.0, 2.0}));
    EXPECT_EQ(std::vector<int>(sc->mip.mipVarTypes, sc->mip.mipVarTypes + 5), (std::vector<int>{1, 0, 2, 0, 0}));
    EXPECT_EQ(sc->creatorKind, kCreatorMipPump);
    EXPECT_EQ(sc->opt.ms_enable, 0);
    EXPECT_EQ(sc->prob.objGoal, QX_OBJGOAL_MINIMIZE);
    const MINLPsubproblem* s = child->subproblem;
    EXPECT_EQ(s->slackObjFlag, 0);
    EXPECT_EQ(s->distanceFlag, 1);
    EXPECT_EQ(s->roundedX, child->target);
    EXPECT_EQ(s->target, child->target);
    EXPECT_EQ(std::vector<double>(child->target, child->target + 3), (std::vector<double>(target, target + 3)));
    EXPECT_EQ(child->projection, 1);
    const Solved r = solve(child);
    ASSERT_EQ(r.rc, 0) << model.out;
    EXPECT_NEAR(r.obj, 1.0, kTol);
    EXPECT_NEAR(r.x[0], 2.0, 1e-4);
    EXPECT_NEAR(r.x[2], 0.0, 1e-4);
}

// The objective is the L1 distance to the target over the integer and
// binary variables: the deviations, plus each binary's distance to its
// target (x for target 0, 1 - x for target 1).
TEST(ProjectionBuilder, ObjectiveValueAndGradient) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    for (double t2 : {0.0, 1.0}) {
        const double target[] = {3.0, 0.0, t2};
        ASSERT_EQ(NODEinitProjection(model.qc, nullptr, kLo, kUp, nullptr, target, child), 1);
        const Evaluated e = evaluate(child->subContext, {2.0, 0.5, 0.25, 0.0, 1.0});
        EXPECT_NEAR(e.obj, 1.0 + (t2 == 0.0 ? 0.25 : 0.75), 1e-12) << t2;
        EXPECT_EQ(e.grad, (std::vector<double>{0.0, 0.0, t2 == 0.0 ? 1.0 : -1.0, 1.0, 1.0})) << t2;
    }
}

// Models whose integers are all binary get no deviations; models without
// binaries get no MPEC partners and no pairs.
TEST(ProjectionBuilder, AllBinaryModelAddsNothing) {
    minlptest::Model model({minlptest::kB, minlptest::kB}, {{{{0, 1.0}, {1, 1.0}}, 1.0, 2.0}});
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const double lo[] = {0.0, 0.0}, up[] = {1.0, 1.0}, target[] = {1.0, 0.0};
    ASSERT_EQ(NODEinitProjection(model.qc, nullptr, lo, up, nullptr, target, child), 1);
    EXPECT_EQ(numVars(child->subContext), 2);
    EXPECT_EQ(numCons(child->subContext), 1);
    EXPECT_EQ(NODEinitProjection(model.qc, nullptr, lo, up, nullptr, nullptr, child), QX_RC_INTERNAL_ERROR);
    // A model without an objective of its own: the distance to (0, 0) under
    // x0 + x1 >= 1 is 1. The subproblem is an LP: solved by the barrier.
    model.qc->opt.mip_nodealg = 1;
    const double origin[] = {0.0, 0.0};
    ASSERT_EQ(NODEinitProjection(model.qc, nullptr, lo, up, nullptr, origin, child), 1);
    const Solved r = solve(child);
    ASSERT_EQ(r.rc, 0) << model.out;
    EXPECT_NEAR(r.obj, 1.0, kTol);
    EXPECT_NEAR(r.x[0] + r.x[1], 1.0, 1e-4);
}

TEST(MpecBuilder, PartnersRowsAndPairs) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const double point[] = {1.0, 0.5, 0.25};
    NODEstoreSolution(point, child, 0.0);
    ASSERT_EQ(NODEinitMPEC(p, nullptr, kLo, kUp, child), 1);
    QX_context* sc = child->subContext;
    ASSERT_EQ(numVars(sc), 4);
    ASSERT_EQ(numCons(sc), 3);
    EXPECT_EQ(rowTerms(sc, 2), (Terms{{2, 1.0}, {3, 1.0}}));
    EXPECT_EQ(conBounds(sc, false)[2], 1.0);
    EXPECT_EQ(conBounds(sc, true)[2], 1.0);
    EXPECT_EQ(varBounds(sc, false)[3], 0.0);
    EXPECT_EQ(varBounds(sc, true)[3], 1.0);
    EXPECT_EQ(std::vector<double>(sc->prob.x, sc->prob.x + 4), (std::vector<double>{1.0, 0.5, 0.25, 0.75}));
    int pairs = -1;
    ASSERT_EQ(QX_get_number_compcons(sc, &pairs), 0);
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(sc->eval.indexComps1[0], 2);
    EXPECT_EQ(sc->eval.indexComps2[0], 3);
    EXPECT_EQ(child->mpec, 1);
    EXPECT_EQ(sc->opt.maxit, 1000);
}

TEST(MpecBuilder, NoBinariesNoPairs) {
    minlptest::Model model({minlptest::kI, minlptest::kC}, {{{{0, 1.0}, {1, 1.0}}, 1.0, 2.0}});
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const double lo[] = {0.0, 0.0}, up[] = {4.0, 4.0};
    ASSERT_EQ(NODEinitMPEC(model.qc, nullptr, lo, up, child), 1);
    int pairs = -1;
    ASSERT_EQ(QX_get_number_compcons(child->subContext, &pairs), 0);
    EXPECT_EQ(pairs, 0);
    EXPECT_EQ(numVars(child->subContext), 2);
}

// The master: the linearisations first, the GUB rows, the root cuts last;
// eta free and alone in the objective, with the parent's goal.
TEST(MasterBuilder, RowsInOrderAndEtaAsObjective) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    p->prob.objGoal = QX_OBJGOAL_MAXIMIZE;
    MINLPlinCons* l1 = LINCONScreate(4, 2, p);
    MINLPlinCons* l2 = LINCONScreate(4, 2, p);
    const double lo1[] = {-DBL_MAX}, up1[] = {0.5}, v1[] = {2.0, -1.0};
    const int32_t r1[] = {0, 0}, c1[] = {0, 3};
    LINCONSaddRows(1, lo1, up1, 2, r1, c1, v1, l1);
    const double lo2[] = {-DBL_MAX}, up2[] = {2.0}, v2[] = {1.0, 1.0};
    const int32_t r2[] = {0, 0}, c2[] = {1, 2};
    LINCONSaddRows(1, lo2, up2, 2, r2, c2, v2, l2);
    {
        Nodes nodes(p);
        MINLPnode* root = nodes.make(nullptr);
        NODEsetVarDecision(root, p, 1, kBranchDown, kLo, kUp, 0.0, 1.0, nullptr);
        MINLPnode* child = nodes.make(root);
        const int zero[] = {0}, one[] = {2};
        NODEsetGubDecision(child, p, 0, 0, 1, zero, 1, one);
        giveStart(p, {1.0, 0.5, 1.0});
        const double lo[] = {0.0, 0.0, 0.0, -5.0}, up[] = {3.0, 3.0, 1.0, 5.0};
        ASSERT_EQ(NODEinitHQGRelaxation(p, l1, l2, lo, up, child), 1);
        QX_context* sc = child->subContext;
        ASSERT_EQ(numVars(sc), 4);
        ASSERT_EQ(numCons(sc), 4);
        EXPECT_EQ(rowTerms(sc, 0), (Terms{{0, 2.0}, {3, -1.0}}));
        EXPECT_EQ(rowTerms(sc, 1), (Terms{{0, 1.0}}));
        EXPECT_EQ(rowTerms(sc, 2), (Terms{{2, 1.0}}));
        EXPECT_EQ(rowTerms(sc, 3), (Terms{{1, 1.0}, {2, 1.0}}));
        EXPECT_EQ(conBounds(sc, true), (std::vector<double>{0.5, 0.0, 1.0, 2.0}));
        const std::vector<double> lo3 = varBounds(sc, false), up3 = varBounds(sc, true);
        EXPECT_EQ(up3[1], 1.0);  // the path's decision
        EXPECT_LE(lo3[3], -1e20);
        EXPECT_GE(up3[3], 1e20);
        const QX_linStruct* lin = sc->model->linStruct;
        ASSERT_EQ(lin->objNnz, 1);
        EXPECT_EQ(lin->objIndexVars[0], 3);
        EXPECT_EQ(lin->objCoefs[0], 1.0);
        EXPECT_EQ(sc->prob.objGoal, QX_OBJGOAL_MAXIMIZE);
        EXPECT_EQ(std::vector<double>(sc->prob.x, sc->prob.x + 4), (std::vector<double>{1.0, 0.5, 1.0, 0.0}));
        EXPECT_EQ(std::vector<int>(sc->mip.mipVarTypes, sc->mip.mipVarTypes + 4), (std::vector<int>{1, 0, 2, 0}));
        EXPECT_EQ(child->isNLP, 0);
        const MINLPsubproblem* s = child->subproblem;
        EXPECT_EQ(*s->storeCell1, l1);
        EXPECT_EQ(*s->storeCell2, l2);
        EXPECT_EQ(s->nnzHSub, 0);
        EXPECT_EQ(s->nnzJSub, 6);
        // Nothing linear at all: no master.
        MINLPnode* bare = nodes.make(root);
        EXPECT_EQ(NODEinitHQGRelaxation(p, nullptr, nullptr, lo, up, bare), QX_RC_INTERNAL_ERROR);
    }
    LINCONSfree(l1);
    LINCONSfree(l2);
}

// The builders without a handed-in path refuse a handed-in context and
// leave it as it is.
TEST_F(HandedInChild, BuildersThatAddVariablesRefuseIt) {
    const int values[] = {1, 0, 0};
    const double lo4[] = {0.0, 0.0, 0.0, -1.0}, up4[] = {3.0, 3.0, 1.0, 1.0};
    EXPECT_EQ(NODEinitFeasFixedInt(p, nullptr, kLo, kUp, values, child), QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(NODEinitProjection(p, nullptr, kLo, kUp, nullptr, kUp, child), QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(NODEinitMPEC(p, nullptr, kLo, kUp, child), QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(NODEinitHQGRelaxation(p, nullptr, nullptr, lo4, up4, child), QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(numVars(sc), 3);
    EXPECT_EQ(numCons(sc), 2);
}

}  // namespace
