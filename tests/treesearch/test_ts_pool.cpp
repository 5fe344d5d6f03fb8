// The per-stamp solution pool: the ten best, best first, first of equivalents.
#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

std::shared_ptr<ToySolution> sol(double objective, const std::string& tag) {
    return std::make_shared<ToySolution>(objective, tag);
}

// The pool takes the scheduler's address, so the scheduler is declared first and outlives it. The
// capacity of 10 is what the tests fill and overflow.
class Pool : public ::testing::Test {
protected:
    ToyScheduler scheduler{threads(1)};
    treesearch::SolutionPool pool{&scheduler, 10};
};

TEST_F(Pool, ElevenImprovingSolutionsLeaveTheTenBest) {
    // Objectives run from 10 down to 0, so each insertion goes to the front. The eleventh, s10 at
    // 0, pushes out s0 at 10, which leaves s10 to s1.
    for (int i = 0; i < 11; ++i) pool.insert(sol(10.0 - i, "s" + std::to_string(i)));
    std::vector<std::string> expected;
    for (int i = 10; i >= 1; --i) expected.push_back("s" + std::to_string(i));
    EXPECT_EQ(poolTags(pool), expected);
    EXPECT_EQ(pool.get_owner(), &scheduler);
}

TEST_F(Pool, EquivalentAndNullSolutionsChangeNothing) {
    pool.insert(sol(1.0, "first"));
    pool.insert(sol(1.0, "second"));
    pool.insert(nullptr);
    EXPECT_EQ(poolTags(pool), std::vector<std::string>{"first"}) << "the earlier equivalent stays";
    // With "first" at 1, the values 2 to 10 fill the pool exactly. From here a tie at 10 or an 11
    // finds no room, while 0.5 goes to the front and costs s10 its place.
    for (int i = 2; i <= 10; ++i) pool.insert(sol(i, "s" + std::to_string(i)));
    ASSERT_EQ(pool.size(), 10);
    pool.insert(sol(10.0, "tie with the worst"));
    pool.insert(sol(11.0, "worse"));
    EXPECT_EQ(poolTags(pool).back(), "s10");
    pool.insert(sol(0.5, "best"));
    EXPECT_EQ(poolTags(pool).front(), "best");
    EXPECT_EQ(poolTags(pool).back(), "s9") << "the worst one dropped";
}

// Six solutions published for stamp 1 and six for stamp 2: stamp 2 holds the
// best ten of both, and the new ones win ties against the carried ones.
TEST(PoolCarry, StampPassKeepsTheBestTenOfBothPools) {
    Script first;
    first.label = "A";
    first.body = [](AbstractTask& t) {
        t.get_machine_global_data()->apply_to_targeted_time_stamp_data(t, [](StampData& d) {
            for (int i = 0; i < 6; ++i) d.solution_pool->insert(sol(2.0 * i, "a" + std::to_string(i)));
        });
    };
    Script second;
    second.label = "B";
    second.body = [](AbstractTask& t) {
        t.get_machine_global_data()->apply_to_targeted_time_stamp_data(t, [](StampData& d) {
            for (int i = 0; i < 6; ++i) d.solution_pool->insert(sol(1.0 + 2.0 * i, "b" + std::to_string(i)));
            // Equal in objective to the carried a0, which it displaces. The merged order is then
            // 0, 1, 2 up to 9, alternating between the two tasks, and a5 at 10 and b5 at 11 fall
            // off the end.
            d.solution_pool->insert(sol(0.0, "b-tie"));
        });
    };
    first.children = {second};
    ToyScheduler s(threads(1));
    runScript(s, first);
    ASSERT_GE(s.statuses.size(), 2u);
    EXPECT_EQ(s.statuses[0].pool, (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a5"}));
    EXPECT_EQ(s.statuses[1].stamp, 2);
    EXPECT_EQ(s.statuses[1].pool,
              (std::vector<std::string>{"b-tie", "b0", "a1", "b1", "a2", "b2", "a3", "b3", "a4", "b4"}));
}

}  // namespace
}  // namespace tstest
