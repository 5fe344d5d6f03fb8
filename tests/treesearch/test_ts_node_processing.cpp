// The branch and bound end to end through QX_solve: node relaxations on
// clones, pruning, cuts, branching and subtree hand-off, at several thread
// counts, on small models whose optima are proved by enumeration here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "quarix.h"
#include "ts_mip_model.h"

namespace {

using tsmodel::MipModel;

constexpr int kI = QX_VARTYPE_INTEGER;
constexpr int kB = QX_VARTYPE_BINARY;
constexpr int kC = QX_VARTYPE_CONTINUOUS;
constexpr double kInf = 1e20;

using tsmodel::modelA;

// (b) min 9y1+6y2+8y3 + x1^2+2x2^2+0.5x3^2, x1+x2+x3 >= 6, 0 <= xj <= 4yj.
void modelB(MipModel& m) {
    for (int j = 0; j < 3; ++j) m.bounds(j, 0.0, 4.0, kC);
    m.linearObj({3, 4, 5}, {9.0, 6.0, 8.0});
    m.quadObj({0, 1, 2}, {0, 1, 2}, {1.0, 2.0, 0.5});
    m.linearRow(m.row(6.0, kInf), {0, 1, 2}, {1.0, 1.0, 1.0});
    for (int j = 0; j < 3; ++j) m.linearRow(m.row(-kInf, 0.0), {j, 3 + j}, {1.0, -4.0});
}

// (c) max 8x1+6x2-x1^2-x2^2, x1+x2 <= 5.5, x integer in [0, 10].
void modelC(MipModel& m) {
    EXPECT_EQ(QX_set_obj_goal(m.qc, QX_OBJGOAL_MAXIMIZE), 0);
    m.linearObj({0, 1}, {8.0, 6.0});
    m.quadObj({0, 1}, {0, 1}, {-1.0, -1.0});
    m.linearRow(m.row(-kInf, 5.5), {0, 1}, {1.0, 1.0});
}

using tsmodel::modelD;

struct Case {
    const char* name;
    int n;
    double lo, up;
    int type;
    std::function<void(MipModel&)> build;
    double fStar;
    std::vector<double> xStar;
    // Continuous parts of the point: (b)'s objective is flat to first order
    // along x1 + x3 = 6 at the optimum, so x is known only to about the
    // square root of the objective's accuracy.
    double continuousTol = 1e-6;
};

std::vector<Case> cases() {
    return {
        {"a", 3, -5.0, 5.0, kI, modelA, 0.57, {3.0, 3.0, -2.0}},
        {"b", 6, 0.0, 1.0, kB, modelB, 29.0, {2.0, 0.0, 4.0, 1.0, 0.0, 1.0}, 5e-3},
        {"c", 2, 0.0, 10.0, kI, modelC, 23.0, {3.0, 2.0}},
        {"d", 2, -5.0, 5.0, kI, modelD, -7.0, {1.0, 3.0}},
    };
}

// The enumeration behind the optima of the table.
TEST(NodeProcessingModels, OptimaByEnumeration) {
    double best = 1e300;
    for (int a = -5; a <= 5; ++a)
        for (int b = -5; b <= 5; ++b)
            for (int c = -5; c <= 5; ++c)
                if (a + b + c <= 4)
                    best = std::min(best, (a - 2.6) * (a - 2.6) + (b - 3.4) * (b - 3.4) + (c + 1.5) * (c + 1.5));
    EXPECT_NEAR(best, 0.57, 1e-12);
    // (b): for a fixed y the x part is a convex QP with x_j = t / w_j scaled
    // to meet the sum: minimise sum w_j x_j^2 with sum x_j = 6, 0 <= x_j <= 4.
    best = 1e300;
    const double w[] = {1.0, 2.0, 0.5}, cost[] = {9.0, 6.0, 8.0};
    for (int y = 1; y < 8; ++y) {
        double fixed = 0.0;
        for (int j = 0; j < 3; ++j)
            if (y & (1 << j)) fixed += cost[j];
        // Grid over x at step 0.001 for the open variables.
        double inner = 1e300;
        const double step = 0.001;
        for (double x0 = 0.0; x0 <= ((y & 1) ? 4.0 : 0.0) + 1e-9; x0 += step)
            for (double x1 = 0.0; x1 <= ((y & 2) ? 4.0 : 0.0) + 1e-9; x1 += (y & 2) ? step : 1.0) {
                const double x2 = 6.0 - x0 - x1;
                if (x2 < -1e-9 || x2 > ((y & 4) ? 4.0 : 0.0) + 1e-9) continue;
                inner = std::min(inner, w[0] * x0 * x0 + w[1] * x1 * x1 + w[2] * x2 * x2);
            }
        if (inner < 1e299) best = std::min(best, fixed + inner);
    }
    EXPECT_NEAR(best, 29.0, 1e-6);
    best = -1e300;
    for (int a = 0; a <= 10; ++a)
        for (int b = 0; b <= 10; ++b)
            if (a + b <= 5.5) best = std::max(best, 8.0 * a + 6.0 * b - a * a - b * b);
    EXPECT_EQ(best, 23.0);
    best = 1e300;
    for (int a = -5; a <= 5; ++a)
        for (int b = -5; b <= 5; ++b)
            if (a * a + b * b <= 12.5) best = std::min(best, -a - 2.0 * b);
    EXPECT_EQ(best, -7.0);
}

TEST(NodeProcessing, SmallModelsAtTheirOptima) {
    for (const Case& c : cases()) {
        for (int restart : {0, 1}) {
            for (int threads : {1, 2, 8}) {
                SCOPED_TRACE(std::string(c.name) + " restart " + std::to_string(restart) + " threads " +
                             std::to_string(threads));
                MipModel m(c.n, c.lo, c.up, c.type);
                c.build(m);
                m.set("mip_method", 1);
                m.set("mip_branchrule", 1);
                m.set("mip_heuristic_strategy", 0);
                m.set("mip_restart", restart);
                m.set("mip_numthreads", threads);
                m.set("outlev", 2);
                const int rc = QX_solve(m.qc);
                EXPECT_EQ(rc, 0) << m.out;
                EXPECT_NEAR(m.incumbentObj(), c.fStar, 1e-6 * std::max(1.0, std::fabs(c.fStar)));
                const std::vector<double> x = m.incumbent();
                for (size_t j = 0; j < c.xStar.size(); ++j) {
                    const bool continuous = c.name == std::string("b") && j < 3;
                    EXPECT_NEAR(x[j], c.xStar[j], continuous ? c.continuousTol : 1e-6) << j;
                }
                EXPECT_NE(m.out.find("EXIT: Optimal solution found"), std::string::npos) << m.out;
            }
        }
    }
}

// Options of the runs below: the tree search, most-fractional branching and
// no heuristics, one thread unless said.
void treeSearch(MipModel& m, int threads = 1) {
    m.set("mip_method", 1);
    m.set("mip_branchrule", 1);
    m.set("mip_heuristic_strategy", 0);
    m.set("mip_numthreads", threads);
    // Node LPs by the barrier.
    m.set("mip_lpalg", 1);
    m.set("mip_nodealg", 1);
}

TEST(NodeProcessing, VariantZeroTreesBranchMostFractionally) {
    // With restarts on, the first search of a tree ignores the branching rule.
    for (int restart : {0, 1}) {
        MipModel m(3, -5.0, 5.0, kI);
        modelA(m);
        treeSearch(m, 2);
        m.set("mip_branchrule", 3);
        m.set("mip_restart", restart);
        EXPECT_EQ(QX_solve(m.qc), 0) << m.out;
        EXPECT_NEAR(m.incumbentObj(), 0.57, 1e-6);
    }
}

TEST(NodeProcessing, InfeasibleIntegerModel) {
    // 2 x1 + 2 x2 = 3 has no integer solution; its relaxation has many.
    MipModel m(2, 0.0, 5.0, kI);
    m.linearObj({0, 1}, {1.0, 1.0});
    m.linearRow(m.row(3.0, 3.0), {0, 1}, {2.0, 2.0});
    treeSearch(m);
    EXPECT_EQ(QX_solve(m.qc), QX_RC_INFEASIBLE) << m.out;
}

using tsmodel::manyNodes;

TEST(NodeProcessing, LimitsKeepTheBestSolution) {
    {
        MipModel m(12, 0.0, 1.0, kB);
        manyNodes(m);
        treeSearch(m);
        m.set("mip_maxnodes", 3);
        const int rc = QX_solve(m.qc);
        EXPECT_TRUE(rc == QX_RC_MIP_NODE_LIMIT_FEAS || rc == QX_RC_MIP_NODE_LIMIT_INFEAS) << rc << m.out;
        if (rc == QX_RC_MIP_NODE_LIMIT_FEAS) {
            const std::vector<double> x = m.incumbent();
            double w = 0.0;
            for (int j = 0; j < m.n; ++j) w += (7.0 + 2.0 * j) * x[j];
            EXPECT_LE(w, 41.5 + 1e-6);
        }
    }
    {
        MipModel m(12, 0.0, 1.0, kB);
        manyNodes(m);
        treeSearch(m);
        m.set("mip_maxtime_real", 1e-6);
        const int rc = QX_solve(m.qc);
        EXPECT_TRUE(rc == QX_RC_TIME_LIMIT_FEAS || rc == QX_RC_TIME_LIMIT_INFEAS) << rc << m.out;
    }
    {
        MipModel m(12, 0.0, 1.0, kB);
        manyNodes(m);
        treeSearch(m);
        // The by-name setter knows the values 0 and 1 only; 2 goes by id.
        EXPECT_EQ(QX_set_int_param(m.qc, 2020, 2), 0);
        const int rc = QX_solve(m.qc);
        int nodes = 0;
        EXPECT_EQ(QX_get_mip_number_nodes(m.qc, &nodes), 0);
        EXPECT_GT(nodes, 1) << rc << m.out;
    }
}

TEST(NodeProcessing, FeasibleRoundedStartIsLoggedAsInit) {
    MipModel m(3, -5.0, 5.0, kI);
    modelA(m);
    treeSearch(m);
    const double x0[] = {1.2, 0.9, 0.1};  // rounds to (1, 1, 0), feasible
    EXPECT_EQ(QX_set_var_primal_init_values_all(m.qc, x0), 0);
    EXPECT_EQ(QX_solve(m.qc), 0) << m.out;
    EXPECT_NE(m.out.find("INIT"), std::string::npos) << m.out;
    EXPECT_NEAR(m.incumbentObj(), 0.57, 1e-6);
}

using tsmodel::nodeLogWithoutTimes;

TEST(NodeProcessing, SameResultAtFourThreadsTwice) {
    std::string logs[2];
    int nodes[2] = {0, 0};
    std::vector<double> points[2];
    for (int run = 0; run < 2; ++run) {
        MipModel m(12, 0.0, 1.0, kB);
        manyNodes(m);
        treeSearch(m, 4);
        EXPECT_EQ(QX_solve(m.qc), 0) << m.out;
        logs[run] = nodeLogWithoutTimes(m.out);
        EXPECT_EQ(QX_get_mip_number_nodes(m.qc, &nodes[run]), 0);
        points[run] = m.incumbent();
    }
    EXPECT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(points[0], points[1]);
}

// In a child process, since the interrupt flag is process-wide: the
// caller's new-point callback, relayed from the sub-solves, interrupts.
int interruptOnce(QX_context*, const double*, const double*, void*) {
    static bool sent = false;
    if (!sent) {
        sent = true;
        kill(getpid(), SIGINT);
    }
    return 0;
}

void interruptedMipSolve() {
    MipModel m(12, 0.0, 1.0, kB);
    manyNodes(m);
    treeSearch(m);
    QX_set_newpt_callback(m.qc, &interruptOnce, nullptr);
    const int rc = QX_solve(m.qc);
    std::fprintf(stderr, "code %d\n", rc);
    _exit(rc == QX_RC_USER_TERMINATION ? 0 : 1);
}

TEST(NodeProcessing, InterruptEndsWithUserTermination) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interruptedMipSolve(), ::testing::ExitedWithCode(0), "code -504");
}

// Mixed-integer files of the test data at their published optima: node LPs
// by the active-set method (the AUTO choice) or by the barrier (lpalg 1).
void expectFileOptimum(const char* file, double optimum, int threads, int restart, int lpalg) {
    SCOPED_TRACE(std::string(file) + " threads " + std::to_string(threads) + " restart " + std::to_string(restart) +
                 " lpalg " + std::to_string(lpalg));
    const std::string path = std::string(QX_TESTDATA_DIR) + "/" + file;
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is not there";
    qxtest::ApiContext c;
    ASSERT_EQ(QX_load_mps_file(c.qc, path.c_str()), 0) << c.out;
    QX_set_int_param_by_name(c.qc, "mip_method", 1);
    if (lpalg >= 0) QX_set_int_param_by_name(c.qc, "mip_lpalg", lpalg);
    QX_set_int_param_by_name(c.qc, "mip_numthreads", threads);
    if (restart >= 0) QX_set_int_param_by_name(c.qc, "mip_restart", restart);
    QX_set_double_param_by_name(c.qc, "mip_opt_gap_rel", 1e-9);
    EXPECT_EQ(QX_solve(c.qc), 0) << c.out.substr(c.out.size() > 4000 ? c.out.size() - 4000 : 0);
    double f = 0.0;
    EXPECT_EQ(QX_get_mip_incumbent_obj(c.qc, &f), 0);
    EXPECT_NEAR(f, optimum, 1e-6 * std::fabs(optimum));
    if (restart != 0) return;
    // Reliability branching (the AUTO rule) measured some candidates.
    const std::string key = "# of strong branching evaluations   =";
    const size_t at = c.out.find(key);
    ASSERT_NE(at, std::string::npos) << c.out;
    EXPECT_GT(std::atol(c.out.c_str() + at + key.size()), 0L);
}

struct MipFile {
    const char* file;
    double optimum;
};
const MipFile kMipFiles[] = {{"miplib/p0033.mps", 3089.0}, {"miplib/flugpl.mps", 1201500.0},
                             {"miplib/stein27.mps", 18.0},  {"miplib/lseu.mps", 1120.0},
                             {"miplib/egout.mps", 568.101}, {"miplib/mod008.mps", 307.0}};

class NodeProcessingFiles : public ::testing::TestWithParam<MipFile> {};

TEST_P(NodeProcessingFiles, OptimaAtOneTwoAndEightThreads) {
    for (int threads : {1, 2, 8}) expectFileOptimum(GetParam().file, GetParam().optimum, threads, 0, -1);
}

TEST_P(NodeProcessingFiles, OptimaWithDefaultOptions) {
    expectFileOptimum(GetParam().file, GetParam().optimum, 4, -1, -1);
}

INSTANTIATE_TEST_SUITE_P(Miplib, NodeProcessingFiles, ::testing::ValuesIn(kMipFiles),
                         [](const ::testing::TestParamInfo<MipFile>& info) {
                             std::string name = info.param.file + 7;  // after "miplib/"
                             return name.substr(0, name.find('.'));
                         });

// Reliability branching with its strong-branching tasks on four threads:
// two runs give the same node log, node count and strong-branching count.
TEST(NodeProcessingDeterminism, ReliabilityBranchingTwiceAtFourThreads) {
    const std::string path = std::string(QX_TESTDATA_DIR) + "/miplib/p0033.mps";
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is not there";
    std::string logs[2], strong[2];
    int nodes[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        qxtest::ApiContext c;
        ASSERT_EQ(QX_load_mps_file(c.qc, path.c_str()), 0) << c.out;
        QX_set_int_param_by_name(c.qc, "mip_method", 1);
        QX_set_int_param_by_name(c.qc, "mip_numthreads", 4);
        QX_set_int_param_by_name(c.qc, "mip_restart", 0);
        EXPECT_EQ(QX_solve(c.qc), 0) << c.out;
        logs[run] = nodeLogWithoutTimes(c.out);
        const size_t at = c.out.find("# of strong branching evaluations");
        ASSERT_NE(at, std::string::npos);
        strong[run] = c.out.substr(at, c.out.find('(', at) - at);
        EXPECT_EQ(QX_get_mip_number_nodes(c.qc, &nodes[run]), 0);
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(strong[0], strong[1]);
    EXPECT_EQ(nodes[0], nodes[1]);
}

TEST(NodeProcessingBarrierNodes, P0033) { expectFileOptimum("miplib/p0033.mps", 3089.0, 4, 0, 1); }

}  // namespace
