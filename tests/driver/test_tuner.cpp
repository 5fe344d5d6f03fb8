// The tuner (tuner 1): HS071 with the default tuned set, the skipped
// repeats, the value statistics and the summary files; a tuner file, its
// overflow, the stop rules and a time limit already passed; the
// mixed-integer set, statistics and summary on scripted results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "context/context.h"
#include "driver/subsolve_test_util.h"
#include "driver/tuner_run.h"
#include "support/mip_test_models.h"

namespace qxtest {
namespace {

// The solve numbers and codes of the table rows (lines "%8lld  %6d ...").
struct Row {
    long long solve;
    int code;
};

// Returns an empty list when the dashed line is missing. Otherwise it reads line by line after it
// and stops at the first line that neither starts with three numbers nor with "*** ", so the
// report after the table is never taken for rows. A last line without a newline is not read.
std::vector<Row> tableRows(const std::string& text, const std::string& dashes) {
    std::vector<Row> rows;
    size_t at = text.find(dashes);
    if (at == std::string::npos) return rows;
    at += dashes.size();
    for (;;) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        Row r{};
        double f = 0.0;
        // A message of a failed log may come between the rows.
        if (std::sscanf(text.c_str() + at, "%8lld  %6d %lf", &r.solve, &r.code, &f) == 3) rows.push_back(r);
        else if (text.compare(at, 4, "*** ") != 0) break;
        at = end + 1;
    }
    return rows;
}

const char* const kDashes = "--------  ------ --------------  ----------  ---------- ---------- ----------\n";

// The #Runs column of the screen summary, per "name value".
std::vector<std::pair<std::string, int>> summaryRuns(const std::string& text) {
    // The search for a newline starts inside the heading, so the first pass lands on the line
    // below it and each later pass moves one line on. The dashed rule is skipped, and the first
    // line that is not a name and two integers ends the table. A missing heading gives an empty
    // list.
    std::vector<std::pair<std::string, int>> runs;
    size_t at = text.find("    Option Name          Value      #Runs");
    if (at == std::string::npos) return runs;
    while ((at = text.find('\n', at)) != std::string::npos) {
        ++at;
        // The 63 in the scan format leaves room for the closing null in these 64 bytes; change the
        // two together.
        char name[64] = {0};
        int value = 0, count = 0;
        if (text.compare(at, 4, "----") == 0) continue;
        if (std::sscanf(text.c_str() + at, "%63s %d %d", name, &value, &count) != 3) break;
        runs.emplace_back(std::string(name) + " " + std::to_string(value), count);
    }
    return runs;
}

// The solve numbers the default set runs on HS071: all 24 under the
// barrier algorithms, under algorithms 3 and 4 only those where linsolver
// or the algorithm changes (bar_murule is not applied).
std::set<long long> expectedSolves() {
    // The first option varies fastest: bar_murule has 3 values, linsolver 4 and algorithm 4, so
    // solve P has bar_murule index (P - 1) mod 3 and algorithm index (P - 1) / 12. Solves 1 to 24
    // are algorithms 1 and 2. From 25 on only each third solve is new: 25, 28, 31, 34 for
    // algorithm 3 and 37, 40, 43, 46 for algorithm 4, which makes 32 of 48.
    std::set<long long> s;
    for (long long p = 1; p <= 25; ++p) s.insert(p);
    for (long long p = 28; p <= 46; p += 3) s.insert(p);
    return s;
}

// Three threads finish their solves in no fixed order, so the checks below compare sets and counts
// and look the winner up by its number instead of expecting a certain row or a certain winner.
TEST(Tuner, DefaultSetOnHs071RunsEveryCombinationButTheRepeats) {
    TempDir dir;
    Hs071Run t;
    t.set("outdir", dir.path().c_str());
    t.set("numthreads", 3);
    t.set("tuner", 1);
    t.set("tuner_outsub", 2);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    EXPECT_NEAR(t.objective(), kHs071F, kHs071AnyFTol);
    EXPECT_TRUE(t.saw("\nQuarix Tuner using default tuning options.\n"
                      "Quarix Tuner will explore up to 48 option combinations.\n"
                      "Quarix running Tuner in parallel with 3 threads.\n\n"))
        << t.out.text;
    const std::vector<Row> rows = tableRows(t.out.text, kDashes);
    std::set<long long> solves;
    for (const Row& r : rows) solves.insert(r.solve);
    // The set alone would hide a solve that was run twice; the row count of 32 together with the
    // equal set shows that each expected solve has exactly one row.
    EXPECT_EQ(rows.size(), 32u);
    EXPECT_EQ(solves, expectedSolves());
    EXPECT_EQ(t.count("Tuner stopping, all solves have completed.\n"), 1u);

    // The reported solve is a row with code 0.
    const size_t at = t.out.text.find("\nThe fastest locally optimal solution was found by Solve ");
    ASSERT_NE(at, std::string::npos) << t.out.text;
    long long best = 0;
    ASSERT_EQ(std::sscanf(t.out.text.c_str() + at, "\nThe fastest locally optimal solution was found by Solve %lld",
                          &best),
              1);
    const auto row = std::find_if(rows.begin(), rows.end(), [best](const Row& r) { return r.solve == best; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->code, 0);
    EXPECT_TRUE(t.saw("Tuner non-default option settings for this solve are:\n"));

    // A run counts for an option value only where the option is applied. Each bar_murule value has
    // 4 linsolvers under algorithms 1 and 2, so 8. Each linsolver has 3 x 2 runs there plus one
    // each under algorithms 3 and 4, so again 8. Algorithms 1 and 2 have 3 x 4 = 12 runs,
    // algorithms 3 and 4 only the 4 linsolvers.
    const std::vector<std::pair<std::string, int>> want = {
        {"bar_murule 1", 8}, {"bar_murule 4", 8}, {"bar_murule 5", 8}, {"linsolver 2", 8},
        {"linsolver 4", 8},  {"linsolver 5", 8},  {"linsolver 6", 8},  {"algorithm 1", 12},
        {"algorithm 2", 12}, {"algorithm 3", 4},  {"algorithm 4", 4}};
    EXPECT_EQ(summaryRuns(t.out.text), want) << t.out.text;

    std::set<std::string> files;
    for (const std::string& f : dir.files()) files.insert(f);
    // With tuner_outsub 2 there is one log per solve that ran, beside the two summary files.
    // Skipped combinations leave no log, so the set of names also confirms which solves were run.
    std::set<std::string> wantFiles = {"quarix_tuner_summary.log", "quarix_tuner_summary.csv"};
    for (long long p : expectedSolves()) wantFiles.insert("quarix_tuner_" + std::to_string(p) + ".log");
    EXPECT_EQ(files, wantFiles);
    EXPECT_NE(dir.read("quarix_tuner_7.log").find("Solving with Tuner option settings 7 <tuner>.\n"),
              std::string::npos);

    const std::string log = dir.read("quarix_tuner_summary.log");
    // A backward search that starts at position 0 can only match there, so this tests that the log
    // begins with the title.
    EXPECT_EQ(log.rfind("Quarix Tuner Summary\n--------------------\n\n", 0), 0u) << log;
    EXPECT_NE(log.find("  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time | "
                       "  bar_murule    linsolver    algorithm \n"),
              std::string::npos)
        << log;
    EXPECT_EQ(tableRows(log, "---------- | ").size(), 0u);  // rows carry the values after " | "
    EXPECT_EQ(countOf(log, " | "), 34u);                     // two header lines and 32 rows
    EXPECT_NE(log.find("\nSummary Statistics\n"), std::string::npos);

    const std::string csv = dir.read("quarix_tuner_summary.csv");
    EXPECT_NE(csv.find("Quarix Tuner Summary\n\nSolve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,"
                       "bar_murule,linsolver,algorithm,\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("Option Name,Value,#Runs,Percent Optimal,Average #Iters,Average #FuncEvals,Average Time\n"
                       "bar_murule,1,8,"),
              std::string::npos)
        << csv;
}

TEST(Tuner, SummaryFilesOnlyWithOutsubOne) {
    TempDir dir;
    Hs071Run t;
    t.set("outdir", dir.path().c_str());
    t.set("numthreads", 2);
    t.set("tuner", 1);
    t.set("tuner_outsub", 1);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    std::vector<std::string> files = dir.files();
    // Sorted so that the comparison does not depend on the order in which the directory lists its
    // files.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"quarix_tuner_summary.csv", "quarix_tuner_summary.log"}));
}

// Failing to open output files must not fail the tuning: the solve still returns 0 and prints its
// row, and only the messages and the reset option tell of it. One thread and stop rule 1 keep the
// run to a single solve, so the messages can be counted.
TEST(Tuner, FilesThatCannotBeOpenedAreSkipped) {
    Hs071Run t;
    t.set("outdir", "/proc/");  // exists, but no file can be made there
    t.set("numthreads", 1);
    t.set("tuner", 1);
    t.set("tuner_outsub", 2);
    t.set("tuner_terminate", 1);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    EXPECT_TRUE(t.saw("*** Could not open 'quarix_tuner_summary.log' for output.\n"
                      "*** Could not open 'quarix_tuner_summary.csv' for output.\n"))
        << t.out.text;
    EXPECT_EQ(t.count("*** Could not open 'quarix_tuner.log' for output.\n"), 1u) << t.out.text;
    // The option itself is changed in the context by the failure, so a caller who reads it after
    // the solve sees 0 and not the 2 set above.
    EXPECT_EQ(t.qc->opt.tuner_outsub, 0);
    EXPECT_EQ(tableRows(t.out.text, kDashes).size(), 1u);
}

// The first of the stop rules, on one thread: solve 1 completes with code 0.
TEST(Tuner, StopRules) {
    // Each stop rule has its own stopping line and its own wording in the report. Solve 1
    // satisfies all three rules, so the cases differ in the text alone.
    const struct {
        int terminate;
        const char* stopLine;
        const char* report;
    } cases[] = {
        {1, "Tuner stopping, found local optimal solution.\n",
         "\nThe first locally optimal solution was found by Solve 1\n"},
        {2, "Tuner stopping, found feasible solution estimate.\n",
         "\nThe first feasible solution estimate was found by Solve 1\n"},
        {3, "Tuner stopping after first completed solve.\n",
         "\nThe first completed optimization was performed by Solve 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminate);
        Hs071Run t;
        t.set("numthreads", 1);
        t.set("tuner", 1);
        t.set("tuner_terminate", c.terminate);
        ASSERT_EQ(t.solve(), 0) << t.out.text;
        EXPECT_NEAR(t.objective(), kHs071F, kHs071AnyFTol);
        EXPECT_TRUE(t.saw("Quarix running Tuner with 1 thread.\n\n"));
        // One thread matters here: with more, other solves could already be under way when the
        // rule is met, and the table could hold more than one row.
        EXPECT_EQ(tableRows(t.out.text, kDashes).size(), 1u) << t.out.text;
        EXPECT_EQ(t.count(c.stopLine), 1u) << t.out.text;
        EXPECT_TRUE(t.saw(std::string(c.report) + "Tuner non-default option settings for this solve are:\n"))
            << t.out.text;
        // A run ended by a stop rule prints no statistics per option value, unlike the full run on
        // HS071 above.
        EXPECT_FALSE(t.saw("Summary Statistics"));
    }
}

// A limit of 0 seconds has passed before any combination starts. The tuner then stops without
// announcing the number of combinations and without a row, but it still prints the stopping line
// and the report that nothing was found.
TEST(Tuner, TimeLimitAlreadyPassed) {
    Hs071Run t;
    t.set("tuner", 1);
    t.set("tuner_maxtime_real", 0.0);
    EXPECT_EQ(t.solve(), QX_RC_TIME_LIMIT_INFEAS) << t.out.text;
    EXPECT_TRUE(tableRows(t.out.text, kDashes).empty());
    EXPECT_FALSE(t.saw("Quarix Tuner will explore"));
    EXPECT_EQ(t.count("Tuner stopping, reached time limit.\n"), 1u) << t.out.text;
    EXPECT_TRUE(t.saw("\nTuner was unable to find a locally optimal solution.\n"));
    EXPECT_EQ(t.objective(), 1e20);
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller loads it. A failed write is not reported here; it shows in the caller's check
// of the load.
void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

// A tuner file whose algorithm list is 3 and 4: bar_murule is not applied
// under either, so only the first combination of each algorithm runs.
TEST(Tuner, FileSetWithActiveSetAlgorithms) {
    TempDir dir;
    const std::string file = dir.path() + "/tune.opt";
    writeFile(file, "bar_murule 1 2\nalgorithm 3 4\n");
    Hs071Run t;
    t.set("numthreads", 1);
    ASSERT_EQ(QX_load_tuner_file(t.qc, file.c_str()), 0) << t.out.text;
    t.set("tuner", 1);
    ASSERT_EQ(t.solve(), 0) << t.out.text;
    EXPECT_TRUE(t.saw("\nQuarix Tuner using options file " + file + " to tune.\n"
                      "Quarix Tuner will explore up to 4 option combinations.\n"))
        << t.out.text;
    // The file gives 2 x 2 = 4 combinations with bar_murule varying fastest: solves 1 and 2 use
    // algorithm 3, solves 3 and 4 algorithm 4. Solves 2 and 4 differ from their predecessors only
    // in bar_murule and are skipped. On one thread the rows come in order, so they can be checked
    // by index.
    const std::vector<Row> rows = tableRows(t.out.text, kDashes);
    ASSERT_EQ(rows.size(), 2u) << t.out.text;
    EXPECT_EQ(rows[0].solve, 1);
    EXPECT_EQ(rows[1].solve, 3);
    EXPECT_NEAR(t.objective(), kHs071F, kHs071AnyFTol);
}

TEST(Tuner, TooManyCombinationsInAFile) {
    TempDir dir;
    const std::string file = dir.path() + "/tune.opt";
    // Ten values for each of twenty options (a line holds ten values at
    // most): 1e20 combinations.
    std::istringstream names(
        "mip_maxnodes bar_maxrefactor bar_maxcrossit restarts_maxit restarts cg_maxit cg_pmem bar_feasmodetol "
        "bar_initmu linsolver_pivottol mip_integer_tol mip_cutfactor presolve_tol bndrange objrange cg_stoptol "
        "xtol delta opttol feastol");
    std::string content, name;
    while (names >> name) content += name + " 1 2 3 4 5 6 7 8 9 10\n";
    writeFile(file, content);
    Hs071Run t;
    // Loading succeeds, as each line is valid by itself. The error comes from the solve, before
    // any combination is announced. Eighteen options would give 1e18, which still fits below about
    // 9.22e18; the nineteenth factor of ten goes past the limit.
    ASSERT_EQ(QX_load_tuner_file(t.qc, file.c_str()), 0) << t.out.text;
    t.set("tuner", 1);
    EXPECT_EQ(t.solve(), QX_RC_OVERFLOW_ERR) << t.out.text;
    EXPECT_TRUE(t.saw("\nERROR: The number of tuner option combinations exceeds LONG_MAX=9223372036854775807.\n"
                      "       Please decrease the number of options for tuning.\n\n"))
        << t.out.text;
    EXPECT_FALSE(t.saw("Quarix Tuner will explore"));
}

// ---- Which tuned options a combination applies ------------------------------

TEST(TunerCombinations, AppliedOptions) {
    const struct {
        const char* name;
        double value;
        int algorithm;
        bool withHessopt;
        bool applied;
    } cases[] = {
        {"bar_murule", 4, 1, true, true},   {"bar_murule", 4, 3, true, false}, {"bar_murule", 4, 4, true, false},
        {"act_qpalg", 1, 2, true, false},   {"act_qpalg", 1, 3, true, true},   {"hessopt", 4, 1, true, false},
        {"HESSOPT", 5, 4, true, false},     {"hessopt", 4, 1, false, true},    {"hessopt", 4, 2, true, true},
        {"hessopt", 2, 1, true, true},      {"linsolver", 1, 1, true, false},  {"linsolver", 1, 3, false, false},
        {"linsolver", 2, 3, true, true},    {"algorithm", 3, 3, true, true},
    };
    // The table pins down how the answer depends on value, algorithm and flag together. For
    // example, hessopt 4 is left out under algorithm 1 when withHessopt is true, but applied under
    // algorithm 2 or when the flag is false, and hessopt 2 is applied under algorithm 1. Linsolver
    // 1 is left out where linsolver 2 is applied.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value) + " alg " + std::to_string(c.algorithm));
        QxTunerEntry e{};
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        EXPECT_EQ(quarix::tunerOptionApplied(e, c.value, c.algorithm, c.withHessopt), c.applied);
    }
}

// ---- Mixed-integer runs on scripted results ----------------------------------

struct MipTunerFixture {
    // Failures use EXPECT because the ASSERT macros return from the function and cannot be used in
    // a constructor. The context keeps the address of the member out, so a fixture must stay where
    // it was made and must not be copied.
    MipTunerFixture() {
        EXPECT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collectLocked, &out);
        EXPECT_EQ(miptest::buildTm(qc, miptest::Tm::k1), 0);
        QX_set_int_param_by_name(qc, "outlev", 2);
        QX_set_int_param_by_name(qc, "mip_method", 1);
        qc->isMip = 1;  // as the solve marks a model with integer variables
    }
    // The destructor body runs before the members are destroyed, so a message printed while the
    // context is freed still finds its output buffer.
    ~MipTunerFixture() { QX_free(&qc); }
    QX_context* qc = nullptr;
    LockedOutput out;
};

// One made-up solve result. The loop in the test derives the other measures from it, for example
// an absolute gap of ten times relGap and two subsolves per node, so that every total can be
// worked out by hand and no solver has to run.
struct ScriptedMip {
    long long P;
    int r;
    double wall;
    double relGap;
    int nodes;
};

TEST(TunerMip, DefaultSetStatisticsAndSummary) {
    MipTunerFixture f;
    TempDir dir;
    // The context has to be set before the set is built, because the options to tune and the kind
    // of run (mipRun) depend on it.
    quarix::TunerRun run;
    run.ctx = f.qc;
    ASSERT_EQ(quarix::tunerBuildSet(run), 0);
    ASSERT_TRUE(run.mipRun);
    const QxTunerLists& set = *run.set;
    std::vector<std::string> names;
    for (int j = 0; j < set.numEntries; ++j) names.emplace_back(set.entries[j].name);
    EXPECT_EQ(names, (std::vector<std::string>{"mip_clique", "mip_heuristic_strategy", "mip_mir", "mip_nodealg",
                                               "mip_rootalg"}));
    // Five options with two values each give 2^5 = 32 combinations.
    EXPECT_EQ(run.st.combinations, 32);
    EXPECT_EQ(set.algorithmLast, 0);

    quarix::SubsolveTeam team;
    quarix::SubsolveThread* th = team.add(f.qc, run.sizes, 0.0, quarix::tunerSubsolvePuts, quarix::kCreatorTuner, true);
    ASSERT_NE(th, nullptr);
    const ScriptedMip steps[] = {
        {1, 0, 2.0, 0.01, 10},     // optimal: the best
        {2, -100, 1.0, 0.05, 20},  // feasible only, though faster
        {3, -200, 0.1, 0.0, 5},    // no integer-feasible point (the error tolerance does not count)
        {4, 0, 0.5, 0.03, 40},     // optimal and faster: the best
    };
    // The lead passes from solve 1 (2.0 s) to solve 4 (0.5 s). Solves 2 and 3 are faster than
    // solve 1 but do not have code 0, so they cannot take it.
    for (const ScriptedMip& s : steps) {
        quarix::TunerMeasures m;
        m.wallTime = s.wall;
        m.relGap = s.relGap;
        m.absGap = 10.0 * s.relGap;
        m.nodes = s.nodes;
        m.subsolves = 2 * s.nodes;
        m.relaxBound = 1.5;
        // Gives the solves the objectives 1.0, 2.0, 2.9 and 2.5. The winner, solve 4, has neither
        // the smallest nor the largest, so its place comes from code and time.
        th->objective = 3.0 - s.wall;
        quarix::tunerBestUpdate(run, *th, s.P, 0, {s.r, 1e-12, 1e-12, 1.0, 1.0}, m);
    }
    EXPECT_EQ(run.st.solvesCompleted, 4);
    // Codes 0, -100 and 0 count as feasible; the -200 of solve 3 counts as completed only.
    EXPECT_EQ(run.st.feasibleSolves, 3);
    EXPECT_EQ(run.st.bestSolveNumber, 4);
    EXPECT_EQ(run.st.bestNodes, 40);

    // mip_clique takes value index (P - 1) mod 2: solves 1 and 3 with 0,
    // solves 2 and 4 with 1.
    const quarix::TunerValueStats& c0 = run.stats[0][0];
    const quarix::TunerValueStats& c1 = run.stats[0][1];
    EXPECT_EQ(c0.runs, 2);
    EXPECT_EQ(c0.feasible, 1.0);
    EXPECT_EQ(c0.optimal, 1.0);
    // The time of solve 1 alone, not 2.1: solve 3 has no feasible point, so it adds to the runs
    // but not to the sums. The node count of 10 instead of 15 shows the same.
    EXPECT_DOUBLE_EQ(c0.wallTime, 2.0);
    EXPECT_EQ(c0.nodes, 10);
    EXPECT_EQ(c1.runs, 2);
    EXPECT_EQ(c1.feasible, 2.0);
    EXPECT_EQ(c1.optimal, 1.0);
    // The statistics hold sums, here 0.05 + 0.03, and the averages are formed only when the
    // summary is printed.
    EXPECT_DOUBLE_EQ(c1.relGap, 0.08);
    EXPECT_EQ(c1.nodes, 60);
    EXPECT_EQ(run.stats[4][1].runs, 0);  // mip_rootalg 3 starts at solve 17

    const std::string csvPath = dir.path() + "/summary.csv";
    run.summaryCsv = std::fopen(csvPath.c_str(), "w");
    ASSERT_NE(run.summaryCsv, nullptr);
    // Set by hand, since no worker threads hand out combinations in this test.
    run.st.allHandedOut = 2;
    f.out.text.clear();
    ASSERT_EQ(quarix::tunerCheckTermination(run, true), 1);
    // Closing flushes the file, so it must come before the test reads it back. The pointer is then
    // cleared so that the run does not keep a closed file.
    std::fclose(run.summaryCsv);
    run.summaryCsv = nullptr;
    EXPECT_EQ(f.qc->returnCode, 0);
    // The context takes over the figures of the best solve, not totals over the four: 40 nodes, 2
    // x 40 = 80 subsolves and the gap 0.03 all belong to solve 4.
    EXPECT_EQ(f.qc->mip.mipNumNodes, 40);
    EXPECT_EQ(f.qc->mip.mipNumSolves, 80);
    EXPECT_DOUBLE_EQ(f.qc->mip.mipRelGap, 0.03);
    EXPECT_DOUBLE_EQ(f.qc->mip.mipRelaxBound, 1.5);

    const std::string& screen = f.out.text;
    EXPECT_NE(screen.find("\nThe fastest locally optimal solution was found by Solve 4\n"
                          "Tuner non-default option settings for this solve are:\n"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("    Option Name          Value      #Runs   Optimal   Feasible      ObjGap      #Nodes"
                          "        Time\n"),
              std::string::npos);
    char line[256];
    // The row comes from solves 2 and 4: one of two optimal is 50 percent, both feasible 100
    // percent, and the averages are 0.08 / 2 = 0.04 for the gap, 60 / 2 = 30 nodes and 1.5 / 2 =
    // 0.75 seconds.
    std::snprintf(line, sizeof line, "%20s  %10d  %8d  %7.2f  %9.2f  %10.3f  %10.1f  %10.3f\n", "mip_clique", 1, 2,
                  50.0, 100.0, 0.04, 30.0, 0.75);
    EXPECT_NE(screen.find(line), std::string::npos) << screen;
    // A value without runs has nothing to average, so the screen shows dashes and an infinite gap.
    // The CSV file writes zeros and NA for the same case.
    std::snprintf(line, sizeof line, "%20s  %10d  %8d   ------      ------ %10s      ------      ------\n",
                  "mip_rootalg", 3, 0, "inf");
    EXPECT_NE(screen.find(line), std::string::npos) << screen;
    // The summary of a continuous run has other columns; its heading must not appear in a
    // mixed-integer run.
    EXPECT_EQ(screen.find("Percent     Average     Average     Average\n    Option Name          Value      #Runs   "
                          "Optimal      #Iters"),
              std::string::npos);

    const std::string csv = dir.read("summary.csv");
    EXPECT_NE(csv.find("OptionName,Value,#Runs,PercentOptimal,PercentFeasible,AveIntGap,AveNumNodes,AveTime\n"),
              std::string::npos)
        << csv;
    std::snprintf(line, sizeof line, "mip_clique,1,2,%7.2f,%9.4f,%10.3f,%10.3f,%10.3f\n", 50.0, 100.0, 0.04, 30.0,
                  0.75);
    EXPECT_NE(csv.find(line), std::string::npos) << csv;
    EXPECT_NE(csv.find("mip_rootalg,3,0,0,0,NA,0,0\n"), std::string::npos) << csv;
}

TEST(TunerMip, RowsOfAMixedIntegerRun) {
    MipTunerFixture f;
    quarix::TunerRun run;
    run.ctx = f.qc;
    ASSERT_EQ(quarix::tunerBuildSet(run), 0);
    // Cleared so that the comparison below covers exactly the header and one row, with nothing
    // printed before, between or after them.
    f.out.text.clear();
    quarix::tunerPrintHeader(run);
    quarix::TunerMeasures m;
    m.relaxBound = 1.25;
    m.relGap = 0.5;
    m.nodes = 7;
    m.wallTime = 0.25;
    quarix::tunerPrintRow(run, 3, 0, 2.5, {0, 0.0, 0.0, 0.0, 0.0}, m);
    char row[200];
    std::snprintf(row, sizeof row, "%8lld  %6d  %14.6e  %13.6e  %10.3e %10d %10.3f\n", 3LL, 0, 2.5, 1.25, 0.5, 7, 0.25);
    EXPECT_EQ(f.out.text,
              std::string("  Solve   Status    Objective       Relaxation    Obj. gap    #Nodes    Real Time\n"
                          "--------  ------ ---------------  -------------  ---------- ---------- ----------\n") +
                  row);
}

// In the mixed-integer SQP method every feasible result counts as optimal,
// with the continuous layout of the rows.
TEST(TunerMip, MixedIntegerSqpCountsFeasibleAsOptimal) {
    MipTunerFixture f;
    // Replaces the method 1 of the fixture. It must come before the set is built, which decides
    // there whether the run counts as mixed-integer.
    QX_set_int_param_by_name(f.qc, "mip_method", 3);
    quarix::TunerRun run;
    run.ctx = f.qc;
    ASSERT_EQ(quarix::tunerBuildSet(run), 0);
    EXPECT_FALSE(run.mipRun);
    quarix::SubsolveTeam team;
    quarix::SubsolveThread* th = team.add(f.qc, run.sizes, 0.0, quarix::tunerSubsolvePuts, quarix::kCreatorTuner, true);
    ASSERT_NE(th, nullptr);
    quarix::TunerMeasures m;
    m.wallTime = 1.0;
    // The same code -100 counted as feasible only under method 1 in the statistics test above.
    // Here it raises both the overall count of optimal solves and the count of the first value of
    // the first option, which is the value solve 1 uses.
    quarix::tunerBestUpdate(run, *th, 1, 4, {-100, 1e-12, 1e-12, 1.0, 1.0}, m);
    EXPECT_EQ(run.st.optimalFound, 1);
    EXPECT_EQ(run.stats[0][0].optimal, 1.0);
}

}  // namespace
}  // namespace qxtest
