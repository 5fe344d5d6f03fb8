// The diving heuristic's nested context, and which ends of its nested solve
// hand a point back (the solve itself stood in for).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "context/test_seams.h"
#include "minlp/minlp_dive_internal.h"
#include "minlp_subproblem_util.h"

namespace {

using minlptest::Nodes;
using minlptest::SubModel;
using namespace quarix;

// Checks how a dive is set up from a solved tree node and which of its results reach the caller.
// The fixture builds a child node, lets its relaxation be created, and writes a relaxation point
// and objective straight into the node's sub-context. NODEmakeDiveContext then turns that
// sub-context into a nested mixed-integer context, which the first test inspects. The second
// passes such a context to NODErunDive with a hook in place of the solve, so the return code alone
// decides what is handed back. The last goes through NODEdive as a whole.
const double kLo[] = {0.0, 0.0, 0.0};
const double kUp[] = {3.0, 3.0, 1.0};
const double kRelaxed[] = {1.4, 0.6, 0.3};
const double kDived[] = {1.0, 0.5, 0.0};

// A child node whose relaxation is built and, as far as the dive reads it,
// solved at kRelaxed.
class DiveNode : public ::testing::Test {
protected:
    void SetUp() override {
        model.prepare();
        p = model.qc;
        p->opt.mip_heuristic_strategy = 2;
        nodes = std::make_unique<Nodes>(p);
        // The inner call makes a parentless node and the outer one its child, so the dive starts
        // below the root.
        node = nodes->make(nodes->make(nullptr));
        ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, node, 0), 1);
        QX_context* sc = node->subContext;
        // No solve runs here: x and objValue are planted, and 0.7 is the value the first test
        // expects back through obj.
        std::copy(kRelaxed, kRelaxed + 3, sc->prob.x);
        sc->prob.objValue = 0.7;
    }
    SubModel model;
    QX_context* p = nullptr;
    std::unique_ptr<Nodes> nodes;  // released before the model
    MINLPnode* node = nullptr;
};

TEST_F(DiveNode, NestedContextDivesTowardsTheRelaxationPoint) {
    // Values the node's sub-context would otherwise hand on.
    QxOptions& s = node->subContext->opt;
    s.mip_maxnodes = 50;
    s.mip_selectrule = s.mip_branchrule = 2;
    s.mip_mir = s.mip_knapsack = s.mip_rounding = 1;
    s.mip_heuristic_feaspump = s.mip_heuristic_mpec = s.mip_heuristic_diving = 1;
    s.mip_rootalg = s.mip_nodealg = 1;
    double obj = 0.0;
    QX_context* d = NODEmakeDiveContext(p, node, &obj);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(obj, 0.7);
    // Each option set above started at a different value from the one expected here, for example
    // 50 nodes against 0, so an option merely copied from the sub-context would fail. The strategy
    // of 2 matches the one SetUp put on the outer context.
    const QxOptions& o = d->opt;
    EXPECT_EQ(o.mip_terminate, 2);
    EXPECT_EQ(o.mip_maxnodes, 0);
    EXPECT_EQ(o.mip_selectrule, 1);
    EXPECT_EQ(o.mip_branchrule, 4);
    EXPECT_EQ(o.mip_mir, 0);
    EXPECT_EQ(o.mip_knapsack, 0);
    EXPECT_EQ(o.mip_rounding, 0);
    EXPECT_EQ(o.mip_heuristic_feaspump, 0);
    EXPECT_EQ(o.mip_heuristic_mpec, 0);
    EXPECT_EQ(o.mip_heuristic_diving, 0);
    EXPECT_EQ(o.mip_heuristic_strategy, 2);
    EXPECT_EQ(o.mip_rootalg, 3);
    EXPECT_EQ(o.mip_nodealg, 3);
    const int want[] = {QX_VARTYPE_INTEGER, QX_VARTYPE_CONTINUOUS, QX_VARTYPE_BINARY};
    for (int j = 0; j < 3; ++j) {
        int t = -1;
        ASSERT_EQ(QX_get_var_type(d, j, &t), 0);
        EXPECT_EQ(t, want[j]) << j;
    }
    // An assertion that stops the test, because the next line reads refPoints[0].
    ASSERT_EQ(d->api.numRefPoints, 1);
    EXPECT_EQ(std::vector<double>(d->api.refPoints[0], d->api.refPoints[0] + 3),
              std::vector<double>(kRelaxed, kRelaxed + 3));
    EXPECT_EQ(std::vector<double>(d->prob.x, d->prob.x + 3), std::vector<double>(kRelaxed, kRelaxed + 3));
    // This context is never passed to NODErunDive, so the test frees it itself; the next test
    // hands its contexts over and does not free them.
    QX_free(&d);
}

// Plays the nested solve: leaves a point that differs from kRelaxed, and 0.5 in all numCons +
// numVars = 2 + 3 multipliers, so copied values can be told from the 9.0 fillers.
void diveEnds(QX_context* ctx, int) {
    std::copy(kDived, kDived + 3, ctx->prob.x);
    std::fill(ctx->prob.lambda, ctx->prob.lambda + ctx->prob.numCons + ctx->prob.numVars, 0.5);
}

// Optimal, feasible-but-stopped and node-limit-with-point ends give the
// point; the others leave the outputs alone. The node's point is the
// dive's last in every case.
TEST_F(DiveNode, OnlyIntegerFeasibleEndsAreTaken) {
    struct Case {
        int rc;
        int want;
    } cases[] = {{0, 1}, {-100, 1}, {-109, 1}, {-406, 1}, {-110, 0}, {-416, 0}, {-200, 0}, {-600, 0}};
    for (const Case& c : cases) {
        for (int isNLP : {1, 0}) {
            node->isNLP = isNLP;
            double obj = 0.0, af = 9, rf = 9, ao = 9, ro = 9;
            float time = -1.0f;
            QX_context* d = NODEmakeDiveContext(p, node, &obj);
            ASSERT_NE(d, nullptr);
            installTestSeams(d).standInHook = diveEnds;
            d->drv.standInResult = c.rc;
            // Fresh fillers for every pass, so a value handed back by an earlier case cannot make
            // a later one succeed.
            std::vector<double> x(3, 9.0), lambda(5, 9.0), cons(2, 9.0);
            EXPECT_EQ(NODErunDive(d, node, x.data(), lambda.data(), &obj, cons.data(), &af, &rf, &ao, &ro, &time),
                      c.want)
                << c.rc;
            EXPECT_EQ(std::vector<double>(node->x, node->x + 3), std::vector<double>(kDived, kDived + 3)) << c.rc;
            const bool taken = c.want == 1;
            EXPECT_EQ(x, taken ? std::vector<double>(kDived, kDived + 3) : std::vector<double>(3, 9.0)) << c.rc;
            // Multipliers are handed back only for a taken end of a nonlinear node; with isNLP at
            // 0 the point still comes back but lambda and cons keep their fillers.
            EXPECT_EQ(lambda, taken && isNLP ? std::vector<double>(5, 0.5) : std::vector<double>(5, 9.0)) << c.rc;
            if (taken && isNLP) {
                EXPECT_NE(cons, std::vector<double>(2, 9.0)) << c.rc;
            } else {
                EXPECT_EQ(cons, std::vector<double>(2, 9.0)) << c.rc;
            }
            // The time started at -1, so a non-negative value means it was written, and that must
            // happen exactly when the point is taken.
            EXPECT_EQ(time >= 0.0f, taken) << c.rc;
        }
    }
    node->isNLP = 1;
}

// The whole dive announces itself; a node without a sub-context has
// nothing to dive from.
TEST_F(DiveNode, AnnouncedAndNothingWithoutASubContext) {
    // Drops the text gathered so far, so that the announcement found below can only come from this
    // dive.
    model.take();
    double x[3], lambda[5], obj, c[2], af, rf, ao, ro;
    float time;
    NODEdive(p, node, x, lambda, &obj, c, &af, &rf, &ao, &ro, &time);
    EXPECT_NE(model.take().find("Quarix running diving heuristic\n"), std::string::npos);
    // Made without NODEinitAppRelaxation, which is what gives the fixture's node its sub-context.
    MINLPnode* bare = nodes->make(nullptr);
    EXPECT_EQ(NODEdive(p, bare, x, lambda, &obj, c, &af, &rf, &ao, &ro, &time), 0);
}

}  // namespace
