// The fixed-integer, feasibility, strong-branching, projection, MPEC and
// master builders, read back through their sub-contexts; the feasibility
// and projection objectives checked by solving.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "context/context_internal.h"
#include "context/problem.h"
#include "context/test_seams.h"
#include "minlp/minlp_builders_internal.h"
#include "minlp_builder_util.h"
#include "minlp_subproblem_util.h"

namespace {

using minlptest::conBounds;
using minlptest::HandedInChild;
using minlptest::giveStart;
using minlptest::startOf;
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
const int kValues[] = {2, 0, 1};
constexpr double kTol = 1e-5;

// A linear-row store of one row 1 <= x0 + 3 x1 <= 5.
class OneRowStore {
public:
    explicit OneRowStore(QX_context* ctx) : store(LINCONScreate(3, 2, ctx)) {
        const double lo[] = {1.0}, up[] = {5.0}, v[] = {1.0, 3.0};
        const int32_t r[] = {0, 0}, c[] = {0, 1};
        LINCONSaddRows(1, lo, up, 2, r, c, v, store);
    }
    ~OneRowStore() { LINCONSfree(store); }
    MINLPlinCons* store;
};

// The GUB rows of the node's own decision, then the store's row.
TEST(FixedIntBuilder, FixesTheIntegersAndAppendsGubAndStoreRows) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    OneRowStore l(p);
    Nodes nodes(p);
    MINLPnode* child = nodes.make(nodes.make(nullptr));
    const int zero[] = {1}, one[] = {2};
    NODEsetGubDecision(child, p, 0, 0, 1, zero, 1, one);
    ASSERT_EQ(NODEinitAppFixedInt(p, l.store, kLo, kUp, kValues, child), 1);
    QX_context* sc = child->subContext;
    EXPECT_EQ(varBounds(sc, false), (std::vector<double>{2.0, 0.0, 1.0}));
    EXPECT_EQ(varBounds(sc, true), (std::vector<double>{2.0, 3.0, 1.0}));
    ASSERT_EQ(numCons(sc), 5);
    EXPECT_EQ(rowTerms(sc, 2), (Terms{{1, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 3), (Terms{{2, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 4), (Terms{{0, 1.0}, {1, 3.0}}));
    EXPECT_EQ(conBounds(sc, false)[4], 1.0);
    EXPECT_EQ(conBounds(sc, true)[4], 5.0);
    EXPECT_EQ(child->fixedInt, 1);
    EXPECT_EQ(child->strongBranch, 0);
    EXPECT_EQ(sc->opt.strat_warm_start, 1);
    const MINLPsubproblem* s = child->subproblem;
    EXPECT_EQ(s->fixedInt, 1);
    EXPECT_EQ(s->mSub, 5);
    EXPECT_EQ(s->nnzJSub, 5 + 2 + 2);
    EXPECT_EQ(s->nGubRows, 2);
    EXPECT_EQ(*s->storeCell2, l.store);
    EXPECT_EQ(s->parentContext, p);
}

// The newest stored point wins: the node's own, then its parent's, then the
// caller's start with its multipliers; without any of them zeros.
TEST(FixedIntBuilder, StartPointOrder) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr);
    MINLPnode* child = nodes.make(root);
    ASSERT_EQ(NODEinitAppFixedInt(p, nullptr, kLo, kUp, kValues, child), 1);
    EXPECT_EQ(startOf(child->subContext), (std::vector<double>{0.0, 0.0, 0.0}));

    giveStart(p, {1.0, 1.5, 0.5}, {0.1, 0.2, 0.3, 0.4, 0.5});
    ASSERT_EQ(NODEinitAppFixedInt(p, nullptr, kLo, kUp, kValues, child), 1);
    QX_context* sc = child->subContext;
    EXPECT_EQ(startOf(sc), (std::vector<double>{1.0, 1.5, 0.5}));
    EXPECT_EQ(std::vector<double>(sc->prob.lambda, sc->prob.lambda + 5),
              (std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}));

    const double parentPoint[] = {2.0, 0.25, 1.0}, ownPoint[] = {1.0, 0.75, 0.0};
    NODEstoreSolution(parentPoint, root, 1.0);
    ASSERT_EQ(NODEinitAppFixedInt(p, nullptr, kLo, kUp, kValues, child), 1);
    EXPECT_EQ(startOf(child->subContext), (std::vector<double>(parentPoint, parentPoint + 3)));
    EXPECT_EQ(child->subContext->prob.lambda[0], 0.0);
    NODEstoreSolution(ownPoint, child, 1.0);
    ASSERT_EQ(NODEinitAppFixedInt(p, nullptr, kLo, kUp, kValues, child), 1);
    EXPECT_EQ(startOf(child->subContext), (std::vector<double>(ownPoint, ownPoint + 3)));
}

// The strong-branching trial keeps the path's bounds and starts like the
// fixed-integer NLP.
TEST(StrongBranchBuilder, PathBoundsGubRowsAndStoreRows) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    OneRowStore l(p);
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr);
    NODEsetVarDecision(root, p, 0, kBranchDown, kLo, kUp, 0.0, 2.0, nullptr);
    MINLPnode* child = nodes.make(root);
    const int one[] = {1, 2};
    NODEsetGubDecision(child, p, 0, 0, 0, nullptr, 2, one);
    const double ownPoint[] = {2.0, 0.5, 1.0};
    NODEstoreSolution(ownPoint, child, 1.0);
    ASSERT_EQ(NODEinitSBranch(p, l.store, kLo, kUp, child), 1);
    QX_context* sc = child->subContext;
    EXPECT_EQ(varBounds(sc, false), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(varBounds(sc, true), (std::vector<double>{2.0, 3.0, 1.0}));
    ASSERT_EQ(numCons(sc), 5);
    EXPECT_EQ(rowTerms(sc, 2), Terms{});
    EXPECT_EQ(rowTerms(sc, 3), (Terms{{1, 1.0}, {2, 1.0}}));
    EXPECT_EQ(rowTerms(sc, 4), (Terms{{0, 1.0}, {1, 3.0}}));
    EXPECT_EQ(child->strongBranch, 1);
    EXPECT_EQ(child->fixedInt, 0);
    EXPECT_EQ(startOf(sc), (std::vector<double>(ownPoint, ownPoint + 3)));
}

// The fixed-integer NLP and the strong-branching trial on a handed-in
// context: re-bounded and re-started in place; the fixed-integer NLP also
// hands the node's basis statuses to the next solve, the trial does not,
// and a child's relaxation hands on its parent's.
TEST_F(HandedInChild, ReboundRestartAndTheNodesBasis) {
    // A solve (stood in for) gives the context its status arrays.
    installTestSeams(sc).standInHook = [](QX_context*, int) {};
    ASSERT_EQ(QX_solve(sc), 0);
    installTestSeams(sc).standInHook = nullptr;
    sc->solveStatus = 0;
    const double point[] = {2.0, 0.5, 1.0};
    NODEstoreSolution(point, child, 1.0);
    for (int k = 0; k < 3; ++k) child->varStatus[k] = k + 1;
    for (int k = 0; k < 2; ++k) child->conStatus[k] = 4 + k;

    ASSERT_EQ(NODEinitSBranch(p, nullptr, kLo, kUp, child), 1);
    EXPECT_EQ(QXL_getVarStatus(sc, 2), 0);
    EXPECT_EQ(sc, child->subContext);
    EXPECT_EQ(numCons(sc), 2);
    ASSERT_EQ(NODEinitAppFixedInt(p, nullptr, kLo, kUp, kValues, child), 1);
    EXPECT_EQ(varBounds(sc, false), (std::vector<double>{2.0, 0.0, 1.0}));
    EXPECT_EQ(varBounds(sc, true), (std::vector<double>{2.0, 3.0, 1.0}));
    EXPECT_EQ(startOf(sc), (std::vector<double>(point, point + 3)));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(QXL_getVarStatus(sc, k), k + 1);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(QXL_getConStatus(sc, k), 4 + k);
    EXPECT_EQ(sc->restartMode, kSubproblemContinuous);
    // The relaxation of a child takes its parent's basis and point.
    const double rootPoint[] = {1.0, 1.0, 0.0};
    NODEstoreSolution(rootPoint, root, 1.0);
    for (int k = 0; k < 3; ++k) root->varStatus[k] = 7 + k;
    for (int k = 0; k < 2; ++k) root->conStatus[k] = 3;
    ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, kLo, kUp, child, 0), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(QXL_getVarStatus(sc, k), 7 + k);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(QXL_getConStatus(sc, k), 3);
    EXPECT_EQ(startOf(sc), (std::vector<double>(rootPoint, rootPoint + 3)));

    // A bound the setters refuse is no kept code: -600, with the message at
    // mip_debug 1.
    model.take();
    const double badLo[] = {0.0, std::nan(""), 0.0};
    EXPECT_EQ(NODEinitAppFixedInt(p, nullptr, badLo, kUp, kValues, child), QX_RC_INTERNAL_ERROR);
    EXPECT_NE(model.take().find("ERROR: NODEinitAppFixedInt: QXL_init_problem failed with status="),
              std::string::npos);
    EXPECT_EQ(NODEinitSBranch(p, nullptr, badLo, kUp, child), QX_RC_INTERNAL_ERROR);
    EXPECT_NE(model.take().find("ERROR: NODEinitSBranch: QXL_init_problem failed with status="), std::string::npos);
}

// The codes a failed load of a handed-in context gives, and the message
// only at mip_debug 1.
TEST(HandedInBuilders, KeptFailureCodes) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* quiet = nodes.make(nullptr, 0);
    MINLPnode* loud = nodes.make(nullptr, 1);
    struct Case {
        int status;
        bool keepInfeasible;
        int want;
    } cases[] = {{QX_RC_OUT_OF_MEMORY, false, QX_RC_OUT_OF_MEMORY},
                 {QX_RC_OUT_OF_MEMORY, true, QX_RC_OUT_OF_MEMORY},
                 {QX_RC_INFEAS_VAR_BOUNDS, true, QX_RC_INFEAS_VAR_BOUNDS},
                 {QX_RC_INFEAS_CON_BOUNDS, true, QX_RC_INFEAS_CON_BOUNDS},
                 {QX_RC_INFEAS_VAR_BOUNDS, false, QX_RC_INTERNAL_ERROR},
                 {QX_RC_INFEAS_CON_BOUNDS, false, QX_RC_INTERNAL_ERROR},
                 {QX_RC_BAD_VAR_INDEX, true, QX_RC_INTERNAL_ERROR}};
    for (const Case& c : cases) {
        EXPECT_EQ(NODEloadFailure(model.qc, quiet, "NODEinitMPEC", c.status, c.keepInfeasible), c.want);
        EXPECT_EQ(model.take(), "");
        EXPECT_EQ(NODEloadFailure(model.qc, loud, "NODEinitMPEC", c.status, c.keepInfeasible), c.want);
        EXPECT_EQ(model.take(),
                  "ERROR: NODEinitMPEC: QXL_init_problem failed with status=" + std::to_string(c.status) + ".\n");
    }
}

// Out of memory inside a setter of the handed-in path is kept as -503.
TEST_F(HandedInChild, OutOfMemoryInTheReloadIsKept) {
    // The first allocation the reload makes fails.
    setAllocFailureCountdown(1);
    const int rc = NODEinitAppFixedInt(p, nullptr, kLo, kUp, kValues, child);
    setAllocFailureCountdown(0);
    EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
}

}  // namespace
