// Stopping a search: the time limit and the interrupt signal end it after the
// running tasks; the timeline files are still written and the tasks that
// never started are destroyed.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "treesearch/ts_toy.h"

namespace tstest {
namespace {

Script sleeper(int64_t delay, std::vector<Script> children = {}) {
    Script s;
    s.delay = delay;
    s.max_sleep_us = 1000;
    s.children = std::move(children);
    return s;
}

TEST(Stop, TimeLimitZeroEndsAfterTheRunningTasks) {
    const std::string prefix = freshTestDir("time_limit") + "/run";
    Parameters p = threads(4);
    p.time_limit = 0.0;
    p.gantt_file_prefix = prefix;
    size_t started = 0;
    {
        ToyScheduler s(p);
        for (int i = 0; i < 4; ++i) s.add_task(nullptr, makeTask(s, sleeper(1, {sleeper(1), sleeper(1)})));
        s.run();
        const std::vector<RunRecord> runs = s.runs_by_position();
        started = runs.size();
        ASSERT_GE(started, 1u);
        for (const RunRecord& r : runs) {
            EXPECT_EQ(r.path.find(','), std::string::npos) << "no child started: " << r.path;
            EXPECT_TRUE(s.has_finished(r.path)) << "started tasks finish before run returns";
        }
        EXPECT_TRUE(s.stop_requested());
        EXPECT_TRUE(s.statuses.empty()) << "no status pass after the stop";
        EXPECT_EQ(ToyTask::live, static_cast<int>(4 - started + 2 * started))
            << "unstarted roots and the children of started ones wait for the destructor";
    }
    EXPECT_EQ(ToyTask::live, 0);
    EXPECT_EQ(readLines(prefix + "_tasks.csv").size(), started + 1);
    EXPECT_EQ(readLines(prefix + "_time_stamp_changes.csv").size(), 1u) << "no stamp entered after stamp 0";
}

// In a child process (fresh, so that its parallel region works): the first
// interrupt stops the search, the second prints a newline and exits with 1.
void interruptedSearch(const std::string& dir) {
    const int out = open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(4);
    bool ok = true;
    {
        Parameters p = threads(4);
        p.gantt_file_prefix = dir + "/run";
        ToyScheduler s(p);
        Script root = sleeper(1);
        for (int i = 0; i < 6; ++i) root.children.push_back(sleeper(2, {sleeper(1), sleeper(1)}));
        root.children[2].body = [](AbstractTask&) {
            kill(getpid(), SIGINT);  // delivered to any thread of the process
            waitFor([] { return AbstractMachineGlobalData::interrupted(); });
        };
        runScript(s, root);
        ok = ok && AbstractMachineGlobalData::interrupted() && s.stop_requested() && !s.statuses.empty();
        for (const RunRecord& r : s.runs_by_position()) ok = ok && s.has_finished(r.path) && r.start <= 1;
        ok = ok && readLines(dir + "/run_tasks.csv").size() == s.runs_by_position().size() + 1;
    }
    ok = ok && ToyTask::live == 0;
    std::fprintf(stderr, "first interrupt: %s\n", ok ? "search stopped" : "checks failed");
    raise(SIGINT);
    std::fprintf(stderr, "second interrupt returned\n");
    _exit(3);
}

TEST(Stop, InterruptStopsTheSearchAndTheSecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = freshTestDir("interrupt");
    EXPECT_EXIT(interruptedSearch(dir), ::testing::ExitedWithCode(1), "first interrupt: search stopped");
    std::ifstream in(dir + "/stdout.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "\n");
}

}  // namespace
}  // namespace tstest
