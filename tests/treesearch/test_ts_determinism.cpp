// Tasks that sleep randomly and publish into shared stamps give the same
// search at 4 threads run after run: start order and stamps, node paths, the
// pool with its ties, bit-identical floating-point sums and the stamps that
// the status passes see.
#include <cstring>
#include <set>
#include <tuple>

#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

Script publisher(const std::string& label, int64_t delay, double sum_term, double objective,
                 std::vector<Script> children = {}) {
    Script s;
    s.label = label;
    s.delay = delay;
    s.sum_term = sum_term;
    s.publishes_solution = true;
    s.objective = objective;
    s.max_sleep_us = 300;
    s.children = std::move(children);
    return s;
}

// Three tasks target each of stamps 2 and 3 with terms whose sum depends on
// their order (1e16 + 1 - 1e16 is 0 or 1) and with equal objectives, so that
// the pool keeps whichever arrives first. Delay-3 grandchildren leave stamps
// at which nothing is released.
Script contestedGraph() {
    std::vector<Script> level;
    const std::vector<std::tuple<const char*, int64_t, double>> tasks = {
        {"A", 1, 1e16}, {"D", 1, -1e16}, {"G", 1, 1.0}, {"B", 2, 1e16}, {"E", 2, 1.0}, {"H", 2, -1e16}, {"C", 3, 0.1}};
    double k = 1.0;
    for (const auto& [label, delay, term] : tasks) {
        const std::string l = label;
        level.push_back(publisher(l, delay, term, 1.0,
                                  {publisher(l + "1", 1, 0.1 * k, 0.5), publisher(l + "2", 3, 1e-3 * k, 0.5)}));
        k += 1.0;
    }
    Script root = publisher("R", 1, 0.3, 2.0, level);
    root.join = std::make_shared<Script>(publisher("RJ", 2, 1e16, 0.5, {publisher("RJ1", 1, -1e16, 0.25)}));
    return root;
}

struct Outcome {
    std::vector<std::tuple<int64_t, std::string, int64_t, int64_t, std::string>> runs;
    std::vector<StatusRecord> statuses;
};

Outcome runOnce(const Script& graph) {
    ToyScheduler s(threads(4));
    runScript(s, graph);
    Outcome o;
    for (const RunRecord& r : s.runs_by_position()) o.runs.emplace_back(r.position, r.name, r.start, r.target, r.path);
    o.statuses = s.statuses;
    return o;
}

TEST(Determinism, TwentyRunsAtFourThreadsGiveTheSameSearch) {
    const Script graph = contestedGraph();
    const Outcome first = runOnce(graph);
    ASSERT_EQ(first.runs.size(), 24u);
    ASSERT_FALSE(first.statuses.empty());

    // The contested stamps really are contested, and some stamps release
    // nothing but still get their status pass.
    std::set<int64_t> starts;
    for (const auto& r : first.runs) starts.insert(std::get<2>(r));
    bool empty_stamp_reported = false;
    for (const StatusRecord& st : first.statuses) empty_stamp_reported |= starts.count(st.stamp) == 0;
    EXPECT_TRUE(empty_stamp_reported);
    const StatusRecord& last = first.statuses.back();
    // One solution per objective survives: 0.25, 0.5, 1.0 and 2.0.
    ASSERT_EQ(last.pool.size(), 4u);
    EXPECT_EQ(last.pool.front(), "RJ1");

    for (int run = 1; run < 20; ++run) {
        const Outcome again = runOnce(graph);
        ASSERT_EQ(again.runs, first.runs) << "run " << run;
        ASSERT_EQ(again.statuses.size(), first.statuses.size()) << "run " << run;
        for (size_t i = 0; i < first.statuses.size(); ++i) {
            EXPECT_EQ(again.statuses[i].stamp, first.statuses[i].stamp) << "run " << run << " pass " << i;
            EXPECT_EQ(again.statuses[i].sum_bits, first.statuses[i].sum_bits) << "run " << run << " pass " << i;
            EXPECT_EQ(again.statuses[i].pool, first.statuses[i].pool) << "run " << run << " pass " << i;
        }
    }
    EXPECT_EQ(ToyTask::live, 0);
}

// Contributions are folded by task position: the first of three tied
// solutions stays, and the sum is the one of the position order.
TEST(Determinism, ContributionsFoldInPositionOrderBeforeTheCarryForward) {
    ToyScheduler s(threads(4));
    runScript(s, contestedGraph());
    const std::vector<RunRecord> runs = s.runs_by_position();
    std::vector<std::string> order;
    for (const RunRecord& r : runs) {
        if (r.target == 2) order.push_back(r.name);
    }
    ASSERT_EQ(order, (std::vector<std::string>{"A", "D", "G"}));
    for (const StatusRecord& st : s.statuses) {
        if (st.stamp != 2) continue;
        // Stamp 2 holds R's carried term and A + D + G in position order.
        double expected = 0.0;
        for (double term : {1e16, -1e16, 1.0}) expected += term;
        expected += 0.3;
        double seen;
        std::memcpy(&seen, &st.sum_bits, sizeof seen);
        EXPECT_EQ(seen, expected);
        ASSERT_GE(st.pool.size(), 2u);
        EXPECT_EQ(st.pool[0], "A") << "the tie goes to the first position";
        EXPECT_EQ(st.pool[1], "R");
    }
}

}  // namespace
}  // namespace tstest
