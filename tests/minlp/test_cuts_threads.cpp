// Tasks of the tree search separate at once on one master context, each
// with its own node context and pool: the shared statistics end where the
// same separations run one after the other leave them.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "cuts_test_util.h"

using namespace minlptest;

namespace {

constexpr int kTasks = 4;
constexpr int kRoundsPerTask = 5;

const std::vector<int> kTypes{kB, kB, kB, kI, kC};
const std::vector<Row> kRows{{{{0, 1.0}, {1, 1.0}}, -kInf, 1.0},
                             {{{1, 1.0}, {2, 1.0}}, -kInf, 1.0},
                             {{{0, 1.0}, {2, 1.0}}, -kInf, 1.0},
                             {{{3, 2.0}, {4, -1.0}}, -kInf, 3.0},
                             {{{0, 3.0}, {1, 4.0}, {2, 5.0}}, -kInf, 6.0}};
const std::vector<double> kPoint{0.5, 0.5, 0.5, 1.5, 0.0};

struct Totals {
    int nodeCuts[kStatsFamilies];
    int sepCalls[kStatsFamilies];
};

Totals totalsOf(QX_context* qc) {
    Totals t{};
    for (int f = 0; f < kStatsFamilies; ++f) {
        const MINLPcutStats s = quarix::cutsStatsSnapshot(&qc->mip.cutStats[f]);
        t.nodeCuts[f] = s.nodeCuts;
        t.sepCalls[f] = s.sepCalls;
    }
    return t;
}

// One task: its own pool for every node, as the tree search makes them.
void runTask(QX_context* master, QX_context* node) {
    for (int round = 0; round < kRoundsPerTask; ++round) {
        NodePool pool(node);
        EXPECT_EQ(quarix::CUTSseparate(master, node, 0, pool.pool, kPoint.data(), nullptr, nullptr, 1), 0);
    }
}

}  // namespace

TEST(CutsThreads, ConcurrentTasksLeaveTheSerialTotals) {
    CutOptions o;
    o.clique = o.mir = o.zerohalf = o.knapsack = 2;
    CutsModel master(kTypes, kRows, o);
    std::vector<std::unique_ptr<CutsModel>> nodes;
    for (int t = 0; t < kTasks; ++t) nodes.emplace_back(new CutsModel(kTypes, kRows, o));

    for (auto& n : nodes) runTask(master.qc, n->qc);
    const Totals serial = totalsOf(master.qc);
    EXPECT_EQ(serial.sepCalls[kStatsClique], kTasks * kRoundsPerTask);
    EXPECT_EQ(serial.sepCalls[kStatsMir], kTasks * kRoundsPerTask);
    EXPECT_GT(serial.nodeCuts[kStatsClique], 0);
    EXPECT_GT(serial.nodeCuts[kStatsMir], 0);
    EXPECT_EQ(serial.sepCalls[kStatsKnapsack], kTasks * kRoundsPerTask);
    EXPECT_EQ(serial.nodeCuts[kStatsKnapsack], kTasks * kRoundsPerTask);

    master.set(o);
    std::vector<std::thread> threads;
    for (auto& n : nodes) threads.emplace_back(runTask, master.qc, n->qc);
    for (std::thread& t : threads) t.join();
    const Totals parallel = totalsOf(master.qc);
    for (int f = 0; f < kStatsFamilies; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(parallel.nodeCuts[f], serial.nodeCuts[f]);
        EXPECT_EQ(parallel.sepCalls[f], serial.sepCalls[f]);
    }
}
