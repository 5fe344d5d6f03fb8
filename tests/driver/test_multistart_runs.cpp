// What a multistart run repeats and what it writes: the same seed gives the
// same start points and result, the deterministic mode gives one thread's
// result on four, the points file ranks the distinct minima, the per-solve
// logs, the start points offered to the initial-point callback, the
// automatic number of solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver/multistart_test_util.h"

namespace qxtest {
namespace {

struct RunRecord {
    int code = 0;
    double objective = 0.0;
    std::vector<double> x;
    std::vector<std::vector<double>> startPoints;  // offered to the initial-point callback
    std::vector<std::vector<double>> sortedStarts; // the same, sorted (threads offer in any order)
    std::vector<double> objectives;                // of every completed sub-solve, sorted
};

RunRecord run(int seed, int threads, int deterministic, int linsolver = 0) {
    MultistartModel m;
    m.multistart(seed, threads);
    m.set("ms_deterministic", deterministic);
    if (linsolver != 0) m.set("linsolver", linsolver);
    InitptLog starts;
    ProcessLog done;
    EXPECT_EQ(QX_set_ms_initpt_callback(m.qc, recordInitpt, &starts), 0);
    EXPECT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &done), 0);
    RunRecord r;
    r.code = m.solve();
    r.objective = m.objective();
    r.x = m.x();
    // In the order offered: solve 1 (the caller's point) comes first.
    r.startPoints = starts.points;
    r.sortedStarts = starts.points;
    std::sort(r.sortedStarts.begin(), r.sortedStarts.end());
    r.objectives = done.objectives;
    std::sort(r.objectives.begin(), r.objectives.end());
    return r;
}

TEST(MultistartRuns, SameSeedSameStartPointsAndResult) {
    const RunRecord a = run(5, 1, 0);
    const RunRecord b = run(5, 1, 0);
    const RunRecord c = run(6, 1, 0);
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(a.startPoints, b.startPoints);
    EXPECT_EQ(a.objective, b.objective);
    EXPECT_EQ(a.x, b.x);
    EXPECT_NE(a.startPoints, c.startPoints);
    // The caller's point, then one generated point per further solve.
    ASSERT_EQ(a.startPoints.size(), 20u);
    EXPECT_EQ(a.startPoints[0], (std::vector<double>{3.0, 3.0}));
    for (const auto& p : a.startPoints)
        for (double v : p) {
            EXPECT_GE(v, -5.0);
            EXPECT_LE(v, 5.0);
        }
}

// The k-th start point is the k-th draw whichever thread takes it, so four
// threads solve the same twenty problems as one.
TEST(MultistartRuns, DeterministicModeGivesOneThreadsResultOnFour) {
    const RunRecord one = run(9, 1, 1);
    const RunRecord four = run(9, 4, 1);
    ASSERT_EQ(one.code, 0);
    ASSERT_EQ(four.code, 0);
    EXPECT_EQ(one.sortedStarts, four.sortedStarts);
    ASSERT_EQ(one.objectives.size(), four.objectives.size());
    for (size_t k = 0; k < one.objectives.size(); ++k) EXPECT_NEAR(one.objectives[k], four.objectives[k], 1e-9);
    EXPECT_NEAR(four.objective, one.objective, 1e-9);
    EXPECT_NEAR(four.objective, 2 * kStGlobalF, kTol);
    for (size_t j = 0; j < one.x.size(); ++j) EXPECT_NEAR(four.x[j], one.x[j], 1e-7);
}

// Each thread draws from its own stream: the run still finds the global
// minimum and reports the team.
TEST(MultistartRuns, FreeRunningThreadsFindTheGlobalMinimum) {
    MultistartModel m;
    m.multistart(3, 4);
    m.set("ms_deterministic", 0);
    ProcessLog done;
    ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &done), 0);
    ASSERT_EQ(m.solve(), 0);
    EXPECT_EQ(done.calls(), 20u);
    EXPECT_NEAR(m.objective(), 2 * kStGlobalF, kTol);
    EXPECT_NE(m.out.text.find("threads.\n"), std::string::npos) << m.out.text;
}

// The process callback may solve another context, with a multistart of its
// own: the runs keep their own locks, so nothing waits for the other.
TEST(MultistartRuns, ProcessCallbackMaySolveAnotherMultistart) {
    struct Nested {
        int solves = 0;
        int lastCode = -1;
    } nested;
    auto callback = [](QX_context*, const double*, const double*, void* user) {
        auto* n = static_cast<Nested*>(user);
        MultistartModel inner;
        inner.multistart(2, 1);
        inner.set("ms_maxsolves", 3);
        n->lastCode = inner.solve();
        ++n->solves;
        return 0;
    };
    MultistartModel m;
    m.multistart(4, 2);
    m.set("ms_maxsolves", 4);
    ASSERT_EQ(QX_set_ms_process_callback(m.qc, callback, &nested), 0);
    EXPECT_EQ(m.solve(), 0);
    EXPECT_EQ(nested.solves, 4);
    EXPECT_EQ(nested.lastCode, 0);
}

// One block per distinct minimum (Styblinski-Tang in two variables has four
// local minima), best first, with the global objective in full precision.
TEST(MultistartRuns, PointsFileRanksTheDistinctMinima) {
    TempDir dir;
    MultistartModel m;
    m.multistart();
    m.set("outdir", dir.path().c_str());
    m.set("ms_num_to_save", 5);
    ASSERT_EQ(m.solve(), 0);
    ASSERT_TRUE(dir.has("quarix_mspoints.log"));
    const std::string text = dir.read("quarix_mspoints.log");
    EXPECT_EQ(text.rfind("// Quarix 13.2.0 Multi-start Repository for feasible points.\n"
                         "// Each point contains information about the problem and the point.\n"
                         "// Points are sorted by objective value, from best to worst.\n\n",
                         0),
              0u)
        << text;
    const size_t blocks = countOf(text, "\n// Next feasible point.\n");
    EXPECT_EQ(blocks, 4u);
    std::vector<double> objectives;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("obj = ", 0) == 0) objectives.push_back(std::stod(line.substr(6)));
    ASSERT_EQ(objectives.size(), blocks);
    EXPECT_TRUE(std::is_sorted(objectives.begin(), objectives.end()));
    EXPECT_NEAR(objectives[0], 2 * kStGlobalF, kTol);
    // Every objective in full precision: 24 characters.
    const size_t at = text.find("obj = ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find('\n', at) - at, 6u + 24u);
    EXPECT_NE(text.find("numVars = 2\nnumCons = 0\nobjGoal = MINIMIZE\n"), std::string::npos);
    EXPECT_NE(text.find("x[1] = "), std::string::npos);
    EXPECT_NE(text.find("lambda[1] = "), std::string::npos);
    // The known minima only: each pair of coordinates is one of the roots.
    for (size_t k = 1; k < objectives.size(); ++k) {
        const double a = kStLocalF + kStLocalF, b = kStLocalF + kStGlobalF;
        EXPECT_TRUE(std::fabs(objectives[k] - a) < kTol || std::fabs(objectives[k] - b) < kTol) << objectives[k];
    }
}

TEST(MultistartRuns, SubSolveLogsOnePerSolve) {
    TempDir dir;
    MultistartModel m;
    m.multistart();
    m.set("outdir", dir.path().c_str());
    m.set("ms_outsub", 1);
    m.set("ms_maxsolves", 3);
    ASSERT_EQ(m.solve(), 0);
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "quarix_ms_" + std::to_string(k) + ".log";
        ASSERT_TRUE(dir.has(name)) << name;
        const std::string expected = "Solving from new start point (number " + std::to_string(k) + " of 3) <multistart>.\n";
        EXPECT_NE(dir.read(name).find(expected), std::string::npos) << name;
    }
    EXPECT_FALSE(dir.has("quarix_ms_4.log"));
    // The child's own output went to its log, not to the caller's.
    EXPECT_EQ(m.out.text.find("Solving from new start point"), std::string::npos);
}

TEST(MultistartRuns, LogThatCannotBeOpenedSwitchesTheLogsOff) {
    MultistartModel m;
    m.multistart();
    m.set("outdir", "/proc/");  // exists, but no file can be made there
    m.set("ms_outsub", 1);
    m.set("ms_maxsolves", 2);
    ASSERT_EQ(m.solve(), 0);
    EXPECT_EQ(countOf(m.out.text, "*** Could not open 'quarix_ms.log' for output.\n"), 1u);
    EXPECT_EQ(m.intOption("ms_outsub"), 0);
}

// A negative return keeps the generated point, with a message; the first
// offer (solve 1) comes before the run and its return is not examined.
TEST(MultistartRuns, InitialPointCallbackReplacesOrKeepsTheGeneratedPoint) {
    for (int code : {0, -3}) {
        SCOPED_TRACE(code);
        MultistartModel m;
        m.multistart();
        m.set("ms_maxsolves", 4);
        InitptLog starts;
        starts.replace = true;
        starts.replaceWith = -3.0;
        starts.code = code;
        ProcessLog done;
        ASSERT_EQ(QX_set_ms_initpt_callback(m.qc, recordInitpt, &starts), 0);
        ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &done), 0);
        ASSERT_EQ(m.solve(), 0);
        ASSERT_EQ(starts.solveNumbers, (std::vector<int>{1, 2, 3, 4}));
        const size_t messages = countOf(m.out.text, "ERROR: User routine for ms_initpt_callback returned -3.\n"
                                                    "       Using Quarix generated start point for this solve.\n");
        EXPECT_EQ(messages, code < 0 ? 3u : 0u);
        // Solve 1 always starts from what the first offer left, (-3, -3):
        // the global minimum.
        ASSERT_EQ(done.points.size(), 4u);
        for (double v : done.points[0]) EXPECT_NEAR(v, kStGlobalX, kXTol);
        if (code == 0) {
            for (const auto& p : done.points)
                for (double v : p) EXPECT_NEAR(v, kStGlobalX, kXTol);
        }
    }
}

// ms_maxsolves 0 becomes min(10 n, 100) and stays in the option.
TEST(MultistartRuns, AutomaticNumberOfSolves) {
    for (const auto& k : {std::pair<int, int>{3, 30}, {10, 100}, {12, 100}}) {
        SCOPED_TRACE(k.first);
        MultistartModel m(k.first);
        m.multistart();
        ProcessLog done;
        done.stopAt = 1;
        ASSERT_EQ(QX_set_ms_process_callback(m.qc, recordProcess, &done), 0);
        m.solve();
        EXPECT_EQ(m.intOption("ms_maxsolves"), k.second);
        EXPECT_NE(m.out.text.find("Multistart will generate " + std::to_string(k.second) + " start points"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace qxtest
