// The older branch and bound's loop on the paths that need many nodes or an
// unusual subproblem result: the dive at the processed counts 999 and 1999
// while no incumbent exists, a relaxation reported infeasible although
// nearly feasible, and strong branching that proves a direction infeasible.
// Where a model cannot make the result, the solve of one of the search's
// child contexts is stood in for through the test seams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bb_model_util.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "quarix.h"

namespace {

using minlptest::BbModel;
using minlptest::DebugFile;
using quarix::installTestSeams;

constexpr const char* kLoopStarts = "Quarix using Branch and Bound method.";
constexpr const char* kDiveLine = "Quarix running diving heuristic";

// Node relaxations by the AUTO algorithms (a linear model reuses the root's
// sub-context) or by the interior-point method.
enum class Algs { kAuto, kInteriorPoint };

void chooseAlgs(BbModel& m, Algs a) {
    m.set("mip_method", 4);
    if (a == Algs::kInteriorPoint) {
        m.set("mip_rootalg", 1);
        m.set("mip_nodealg", 1);
        m.set("mip_lpalg", 1);
    }
}

// Cuts and the heuristics other than the dive off, so that the search
// alone decides what the nodes see.
void plainSearch(BbModel& m) {
    for (const char* o : {"mip_knapsack", "mip_gomory", "mip_mir", "mip_zerohalf", "mip_clique", "mip_liftproject",
                          "mip_rounding", "mip_heuristic_feaspump", "mip_heuristic_mpec", "mip_heuristic_diving"})
        m.set(o, 0);
}

// 13 binaries with 2 (x0 + ... + x12) = 13 and costs 1 + 0.01 j: no integer
// point exists, yet every node with a free variable has a fractional
// relaxation, so the search runs as long as its node limit lets it.
constexpr int kParityVars = 13;

void parity(BbModel& m) {
    m.addVars(kParityVars);
    int c = -1;
    EXPECT_EQ(QX_add_con(m.qc, &c), 0);
    for (int j = 0; j < kParityVars; ++j) {
        EXPECT_EQ(QX_set_var_type(m.qc, j, QX_VARTYPE_BINARY), 0);
        EXPECT_EQ(QX_set_var_lobnd(m.qc, j, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(m.qc, j, 1.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(m.qc, c, j, 2.0), 0);
        EXPECT_EQ(QX_add_obj_linear_term(m.qc, j, 1.0 + 0.01 * j), 0);
    }
    EXPECT_EQ(QX_set_con_lobnd(m.qc, c, double(kParityVars)), 0);
    EXPECT_EQ(QX_set_con_upbnd(m.qc, c, double(kParityVars)), 0);
}

// The processed counts of the node-log lines that a dive of the loop
// follows (the state machine's dive from the root comes before the loop).
std::vector<int> loopDiveCounts(const std::string& out) {
    std::vector<int> counts;
    const size_t start = out.find(kLoopStarts);
    if (start == std::string::npos) return counts;
    std::istringstream in(out.substr(start));
    int last = -1;
    for (std::string line; std::getline(in, line);) {
        int processed = 0, open = 0;
        if (line == kDiveLine) counts.push_back(last);
        else if (std::sscanf(line.c_str(), "%*c %d %d", &processed, &open) == 2) last = processed;
    }
    return counts;
}

// A dive of the loop whose nested solve ends at its node limit with the
// all-ones point (objective 13.78): the point is the dive's result.
struct DiveStandIn {
    const std::string* out;  // the parent's output: tells the root's dive from the loop's
    int standIns;
};

void nodeLimitWithPoint(QX_context* dive, int) {
    std::fill(dive->prob.x, dive->prob.x + dive->prob.numVars, 1.0);
    dive->prob.objValue = 13.0 + 0.01 * (kParityVars * (kParityVars - 1) / 2);
}

void standInLoopDive(QX_context* child, int32_t kind, void* data) {
    auto* d = static_cast<DiveStandIn*>(data);
    if (kind != kMipChildDive || d->out->find(kLoopStarts) == std::string::npos) return;
    installTestSeams(child).standInHook = nodeLimitWithPoint;
    child->drv.standInResult = QX_RC_MIP_NODE_LIMIT_FEAS;
    ++d->standIns;
}

TEST(BbLoop, DiveOnlyAtCounts999And1999WhileNoIncumbentExists) {
    for (const bool standIn : {false, true}) {
        SCOPED_TRACE(standIn ? "the first dive of the loop finds a point" : "no dive finds a point");
        BbModel m;
        parity(m);
        chooseAlgs(m, Algs::kAuto);
        plainSearch(m);
        m.set("mip_heuristic_diving", 1);
        m.set("mip_selectrule", 1);
        m.set("mip_outlevel", 1);
        m.set("mip_outinterval", 1);
        m.set("mip_maxnodes", 2100);
        DiveStandIn data{&m.out, 0};
        if (standIn) {
            installTestSeams(m.qc).mipChildHook = standInLoopDive;
            m.qc->testSeams->mipChildHookData = &data;
        }
        const int rc = m.solve();
        const std::vector<int> counts = loopDiveCounts(m.out);
        if (!standIn) {
            EXPECT_EQ(rc, -416);
            EXPECT_EQ(counts, (std::vector<int>{999, 1999}));
            continue;
        }
        // The point of a nested solve that ended with -406 is the incumbent;
        // with it, node 1999 is not dived.
        EXPECT_EQ(data.standIns, 1);
        EXPECT_EQ(rc, -406);
        EXPECT_EQ(counts, (std::vector<int>{999}));
        EXPECT_NEAR(m.incumbentObj(), 13.78, 1e-12);
        EXPECT_EQ(m.incumbentX(kParityVars), std::vector<double>(kParityVars, 1.0));
    }
}

// Binaries x0..x3, min x0 + 1.1 x1 + 1.2 x2 + 3 x3 with x0 + x1, x0 + x2,
// x1 + x2 <= 1, x0 + x1 + x2 + x3 >= 1.5 and x3 <= x0. The root's
// relaxation is (0.5, 0.5, 0.5, 0); x0 = 0, x1 = 1 and x2 = 1 each leave no
// point, and the optimum is 4 at (1, 0, 0, 1).
void exclusive(BbModel& m) {
    m.addVars(4);
    const double cost[] = {1.0, 1.1, 1.2, 3.0};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(QX_set_var_type(m.qc, j, QX_VARTYPE_BINARY), 0);
        EXPECT_EQ(QX_set_var_lobnd(m.qc, j, 0.0), 0);
        EXPECT_EQ(QX_set_var_upbnd(m.qc, j, 1.0), 0);
        EXPECT_EQ(QX_add_obj_linear_term(m.qc, j, cost[j]), 0);
    }
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs) {
        int c = -1;
        EXPECT_EQ(QX_add_con(m.qc, &c), 0);
        EXPECT_EQ(QX_add_con_linear_term(m.qc, c, p[0], 1.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(m.qc, c, p[1], 1.0), 0);
        EXPECT_EQ(QX_set_con_upbnd(m.qc, c, 1.0), 0);
    }
    int c = -1;
    EXPECT_EQ(QX_add_con(m.qc, &c), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(QX_add_con_linear_term(m.qc, c, j, 1.0), 0);
    EXPECT_EQ(QX_set_con_lobnd(m.qc, c, 1.5), 0);
    EXPECT_EQ(QX_add_con(m.qc, &c), 0);
    EXPECT_EQ(QX_add_con_linear_term(m.qc, c, 3, 1.0), 0);
    EXPECT_EQ(QX_add_con_linear_term(m.qc, c, 0, -1.0), 0);
    EXPECT_EQ(QX_set_con_upbnd(m.qc, c, 0.0), 0);
}
const std::vector<double> kExclusiveX = {1.0, 0.0, 0.0, 1.0};
constexpr double kExclusiveF = 4.0;

// The model under the branching rule, with the plain search.
void exclusiveSearch(BbModel& m, Algs a, int branchRule) {
    exclusive(m);
    chooseAlgs(m, a);
    plainSearch(m);
    m.set("mip_branchrule", branchRule);
}

void expectExclusiveOptimum(BbModel& m, int rc) {
    EXPECT_TRUE(rc == 0 || rc == -403) << rc << "\n" << m.out;
    EXPECT_NEAR(m.incumbentObj(), kExclusiveF, 1e-6 * kExclusiveF);
    const std::vector<double> x = m.incumbentX(4);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[size_t(j)], kExclusiveX[size_t(j)], 1e-6) << j;
}

// The relaxation of the root's down child [x0 = 0], which has no point,
// reports the chosen code and feasibility error, and the point
// (0, 0, 0.5, 0).
struct NodeStandIn {
    int code;
    double feasError;
    int standIns;
};

NodeStandIn* gNodeStandIn = nullptr;  // read by the stand-in solve, which has no data pointer

void reportChosenResult(QX_context* sub, int) {
    const double x[] = {0.0, 0.0, 0.5, 0.0};
    std::copy(x, x + 4, sub->prob.x);
    sub->absFeasError = gNodeStandIn->feasError;
}

void standInDownChild(QX_context* child, int32_t kind, void* data) {
    if (kind != kMipChildNode) return;
    auto* d = static_cast<NodeStandIn*>(data);
    double lo[4], up[4];
    QX_get_var_lobnds_all(child, lo);
    QX_get_var_upbnds_all(child, up);
    const bool downChild = lo[0] == 0.0 && up[0] == 0.0 && lo[1] == 0.0 && up[1] == 1.0 && lo[2] == 0.0 &&
                         up[2] == 1.0 && lo[3] == 0.0 && up[3] == 1.0;
    // Nodes may share one sub-context: the stand-in is taken off again.
    if (!downChild) {
        if (child->testSeams != nullptr) child->testSeams->standInHook = nullptr;
        return;
    }
    installTestSeams(child).standInHook = reportChosenResult;
    child->drv.standInResult = d->code;
    ++d->standIns;
}

class BbLoopAlgs : public ::testing::TestWithParam<Algs> {};

TEST_P(BbLoopAlgs, NearlyFeasibleInfeasibleRelaxationIsBranchedAtTheMiddlePoint) {
    struct Case {
        int code;
        double feasError;
        bool branched;
    } cases[] = {{-200, 5e-5, true}, {-200, 2e-4, false}, {-205, 5e-5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " feasibility error " << c.feasError);
        BbModel m;
        exclusiveSearch(m, GetParam(), 1);
        DebugFile debug(m);
        NodeStandIn data{c.code, c.feasError, 0};
        gNodeStandIn = &data;
        installTestSeams(m.qc).mipChildHook = standInDownChild;
        m.qc->testSeams->mipChildHookData = &data;
        const int rc = m.solve();
        gNodeStandIn = nullptr;
        EXPECT_EQ(data.standIns, 1);
        const std::string log = debug.text();
        // Branched at (0, 0.5, 0.5, 0.5), the middle of the node's bounds, x1
        // splits (at the reported point x2 would); both children are
        // infeasible, and the up child of the root holds the optimum.
        const bool splitAtMiddle = log.find("Branching on var    0.0 <= x[1] <=    0.0") != std::string::npos &&
                                   log.find("Branching on var    1.0 <= x[1] <=    1.0") != std::string::npos;
        EXPECT_EQ(splitAtMiddle, c.branched);
        EXPECT_EQ(log.find("Branching on var    0.0 <= x[2] <=    0.0"), std::string::npos);
        expectExclusiveOptimum(m, rc);
    }
}

TEST_P(BbLoopAlgs, StrongBranchingTightensANodeAndSolvesItAgain) {
    // Trials prove directions infeasible (x0 = 0, x1 = 1 or x2 = 1 at the
    // root, x3 = 0 below x0 = 1): the node takes the other sides as bounds,
    // goes back onto the active list and is selected and solved again.
    BbModel m;
    exclusiveSearch(m, GetParam(), 3);
    DebugFile debug(m);
    const int rc = m.solve();
    expectExclusiveOptimum(m, rc);
    const std::string log = debug.text();
    EXPECT_NE(log.find("BB strong branching MINLP(y_k)"), std::string::npos);
    // A selected node that was solved before and has gained bounds, followed
    // by its relaxation's solve.
    bool solvedAgain = false;
    for (size_t at = log.find("Next selected node\n"); at != std::string::npos && !solvedAgain;
         at = log.find("Next selected node\n", at + 1)) {
        const size_t end = log.find("END DUMP", at);
        const std::string dump = log.substr(at, end - at);
        solvedAgain = dump.find("Relaxed subproblem solution is stored") != std::string::npos &&
                      dump.find("Additional variable bounds") != std::string::npos &&
                      log.find("] Initializing new Quarix to solve BB MINLP-R", end) ==
                          log.find("] Initializing new Quarix to solve", end);
    }
    EXPECT_TRUE(solvedAgain) << log;
}

INSTANTIATE_TEST_SUITE_P(NodeAlgorithms, BbLoopAlgs, ::testing::Values(Algs::kAuto, Algs::kInteriorPoint),
                         [](const ::testing::TestParamInfo<Algs>& i) {
                             return i.param == Algs::kAuto ? std::string("Auto") : std::string("InteriorPoint");
                         });

}  // namespace
