// The multi-algorithm driver (algorithm 5): HS071 solved by each algorithm
// in turn or on a team, the stop rules, the per-algorithm logs, a time
// limit already passed, and the judgement of results on scripted ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "context/context.h"
#include "driver/ma_run.h"
#include "driver/subsolve_test_util.h"

namespace qxtest {
namespace {

// The "Alg" numbers of the table rows, in the order printed.
std::vector<int> rowAlgorithms(const std::string& text) {
    std::vector<int> algs;
    const std::string dashes = "--------  --------- --------------  ----------  ---------- ----------\n";
    size_t at = text.find(dashes);
    if (at == std::string::npos) return algs;
    at += dashes.size();
    for (;;) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        unsigned alg = 0;
        int code = 0;
        double f = 0.0;
        char tail = 0;
        if (std::sscanf(text.c_str() + at, "%8u  %8d  %lf%c", &alg, &code, &f, &tail) == 4 && tail == ' ')
            algs.push_back(static_cast<int>(alg));
        else if (text.compare(at, 8, "--- Debu") != 0)
            break;
        at = end + 1;
    }
    return algs;
}

TEST(MultiAlgorithm, OneThreadRunsTheFourAlgorithmsInOrder) {
    Hs071Run t;
    t.set("algorithm", 5);
    t.set("numthreads", 1);
    t.set("ma_terminate", 0);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    EXPECT_NEAR(t.objective(), kHs071F, kHs071FTol);
    EXPECT_TRUE(t.saw("\nQuarix running multiple algorithms with 1 thread.\n\n"
                      "   Alg      Status    Objective      FeasError   OptError   Real Time\n"))
        << t.out.text;
    EXPECT_EQ(rowAlgorithms(t.out.text), (std::vector<int>{1, 2, 3, 4})) << t.out.text;
    EXPECT_EQ(t.count("Multiple algorithms stopping, all solves have completed.\n"), 1u);
    std::vector<double> x(4);
    QX_get_var_primal_values_all(t.qc, x.data());
    const double xStar[4] = {1.0, 4.7430, 3.8211, 1.3794};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], xStar[j], 1e-3) << j;
}

TEST(MultiAlgorithm, DefaultStopsAtTheFirstOptimalResult) {
    Hs071Run t;
    t.set("algorithm", 5);
    t.set("numthreads", 1);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    EXPECT_NEAR(t.objective(), kHs071F, kHs071FTol);
    EXPECT_EQ(rowAlgorithms(t.out.text), (std::vector<int>{1})) << t.out.text;
    EXPECT_EQ(t.count("Multiple algorithms stopping, found local optimal solution.\n"), 1u) << t.out.text;
}

// A team of more threads than algorithms has four; every algorithm shows
// once, in the order the solves finish.
TEST(MultiAlgorithm, TeamIsCappedAtTheFourAlgorithms) {
    for (const int threads : {2, 8}) {
        SCOPED_TRACE(threads);
        Hs071Run t;
        t.set("algorithm", 5);
        t.set("numthreads", threads);
        t.set("ma_terminate", 0);
        ASSERT_EQ(t.solve(), 0) << t.out.text;
        EXPECT_NEAR(t.objective(), kHs071F, kHs071FTol);
        const int team = threads < 4 ? threads : 4;
        EXPECT_TRUE(t.saw("\nQuarix running multiple algorithms in parallel with " + std::to_string(team) +
                          " threads.\n\n"))
            << t.out.text;
        std::vector<int> algs = rowAlgorithms(t.out.text);
        std::sort(algs.begin(), algs.end());
        EXPECT_EQ(algs, (std::vector<int>{1, 2, 3, 4})) << t.out.text;
        EXPECT_EQ(t.count("Multiple algorithms stopping, all solves have completed.\n"), 1u);
    }
}

// The first optimal result stops a team: the other child ends at its next
// evaluation and its result is neither printed nor judged.
TEST(MultiAlgorithm, FirstOptimalResultStopsTheTeam) {
    Hs071Run t;
    t.set("algorithm", 5);
    t.set("numthreads", 2);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    EXPECT_NEAR(t.objective(), kHs071F, kHs071AnyFTol);
    EXPECT_EQ(t.count("Multiple algorithms stopping, found local optimal solution.\n"), 1u) << t.out.text;
    const std::vector<int> algs = rowAlgorithms(t.out.text);
    EXPECT_GE(algs.size(), 1u);
    EXPECT_LE(algs.size(), 3u) << t.out.text;
}

TEST(MultiAlgorithm, OneLogPerAlgorithm) {
    TempDir dir;
    Hs071Run t;
    t.set("outdir", dir.path().c_str());
    t.set("algorithm", 5);
    t.set("numthreads", 1);
    t.set("ma_terminate", 0);
    t.set("ma_outsub", 1);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    std::vector<std::string> files = dir.files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"quarix_ma_1.log", "quarix_ma_2.log", "quarix_ma_3.log",
                                               "quarix_ma_4.log"}));
    for (int a = 1; a <= 4; ++a) {
        const std::string log = dir.read("quarix_ma_" + std::to_string(a) + ".log");
        EXPECT_NE(log.find("Solving with algorithm " + std::to_string(a) + " <multi algorithms>.\n"),
                  std::string::npos)
            << log;
    }
}

TEST(MultiAlgorithm, LogThatCannotBeOpenedSwitchesTheLogsOff) {
    Hs071Run t;
    t.set("outdir", "/proc/");
    t.set("algorithm", 5);
    t.set("numthreads", 1);
    t.set("ma_terminate", 0);
    t.set("ma_outsub", 1);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    EXPECT_EQ(t.count("*** Could not open 'quarix_ma.log' for output.\n"), 1u) << t.out.text;
    EXPECT_EQ(t.qc->opt.ma_outsub, 0);
}

TEST(MultiAlgorithm, TimeLimitAlreadyPassedRunsNoSubSolve) {
    Hs071Run t;
    t.set("algorithm", 5);
    t.set("ma_maxtime_real", 0.0);
    EXPECT_EQ(t.solve(), QX_RC_TIME_LIMIT_INFEAS) << t.out.text;
    EXPECT_TRUE(rowAlgorithms(t.out.text).empty()) << t.out.text;
    EXPECT_FALSE(t.saw("Quarix running multiple algorithms"));
    EXPECT_EQ(t.count("Multiple algorithms stopping, reached time limit.\n"), 1u) << t.out.text;
    EXPECT_EQ(t.objective(), 1e20);
}

// ---- Judging on scripted results --------------------------------------------

struct Scripted {
    int r;
    double objective;
    double feasAbs;
    // The best after this result.
    int bestStatus;
    double bestObjective;
};

void judge(const std::vector<Scripted>& steps) {
    Hs071Run t;
    quarix::MultiAlgRun run;
    run.ctx = t.qc;
    run.sizes = quarix::msSizes(t.qc);
    quarix::initDriverRunRecord(t.qc, &run.st);
    quarix::SubsolveTeam team;
    quarix::SubsolveThread* th =
        team.add(t.qc, run.sizes, 0.0, quarix::maSubsolvePuts, quarix::kCreatorMultiAlgorithm, false);
    ASSERT_NE(th, nullptr);
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        const Scripted& s = steps[k];
        th->objective = s.objective;
        th->x.assign(4, s.objective);
        quarix::maBestUpdate(run, *th, {s.r, s.feasAbs, s.feasAbs, 1.0, 1.0});
        EXPECT_EQ(run.st.bestStatus, s.bestStatus);
        EXPECT_EQ(run.st.bestObjective, s.bestObjective);
        EXPECT_EQ(run.st.bestPoint[0], s.bestObjective);
    }
    EXPECT_EQ(run.st.solvesCompleted, static_cast<int64_t>(steps.size()));
}

TEST(MultiAlgorithmJudging, FeasibleBestGivesWayToAnyOptimalResultThenOnlyToBetterOnes) {
    judge({
        {-100, 10.0, 1e-9, -100, 10.0},  // a feasible estimate
        {-100, 12.0, 1e-9, -100, 10.0},  // a worse one
        {0, 20.0, 1e-9, 0, 20.0},        // optimal, though worse
        {-100, 1.0, 1e-9, 0, 20.0},      // feasible estimates no longer count
        {0, 25.0, 1e-9, 0, 20.0},        // optimal and worse
        {0, 15.0, 1e-9, 0, 15.0},        // optimal and better
    });
}

TEST(MultiAlgorithmJudging, InfeasibleBestStaysUntilFeasibleOrLessInfeasible) {
    judge({
        {-200, 5.0, 1.0, -200, 5.0},
        {-200, 1.0, 2.0, -200, 5.0},      // more infeasible
        {-200, 7.0, 0.5, -200, 7.0},      // less infeasible
        {-200, 9.0, 1e-9, -200, 9.0},     // feasible by its error measure
        {-200, 3.0, 1e-9, -200, 3.0},     // feasible and better
        {-401, 2.0, 0.7, -401, 2.0},      // a limit with a feasible point, better
        {-411, 1.0, 0.1, -401, 2.0},      // not feasible, once a feasible one was seen
    });
}

}  // namespace
}  // namespace qxtest
