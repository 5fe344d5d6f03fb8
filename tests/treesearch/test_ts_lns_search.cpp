// The diving and neighbourhood heuristics inside a whole search through
// QX_solve: on small nonlinear models made for them each finds an
// incumbent, counted in its line of the heuristics table, and the search
// still ends at the known optimum; with every heuristic on, runs at four
// threads agree bar the times, and other thread counts reach the same
// optimum and status.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "params/params.h"
#include "quarix.h"

namespace {

// min sum_j (x_j - a_j)^2 + (y - 0.5)^2 (y only when asked), x integer in
// [0, 5], y in [0, 1], with sum_{j in row} x_j >= rhs.
struct Spec {
    std::vector<double> a;
    std::vector<int> row;
    double rhs;
    bool continuous = false;
};

// a = (1.4, 2.3, 0.6), x0 + x1 + x2 >= 4.5: optimum (2, 2, 1), 0.61; the
// target rounds to a sum of 4.
const Spec kThree = {{1.4, 2.3, 0.6}, {0, 1, 2}, 4.5};
// a = (1, 2, 3, 1.4, 2.3), x3 + x4 >= 4.5: the relaxation (1, 2, 3, 1.8,
// 2.7) is integral in three of five variables; optimum (1, 2, 3, 2, 3), 0.85.
const Spec kFive = {{1.0, 2.0, 3.0, 1.4, 2.3}, {3, 4}, 4.5};
// Eight variables whose targets sum to 16.65 with a row sum >= 18.5: a
// search of some depth, for the runs with every heuristic.
const Spec kEight = {{1.4, 2.3, 0.6, 3.7, 1.5, 2.5, 0.45, 4.2}, {0, 1, 2, 3, 4, 5, 6, 7}, 18.5};

class Search : public qxtest::ApiContext {
public:
    explicit Search(const Spec& s, bool continuous = false) {
        n = static_cast<int>(s.a.size()) + (continuous ? 1 : 0);
        addVars(n);
        double constant = continuous ? 0.25 : 0.0;
        for (int j = 0; j < n; ++j) {
            const bool y = continuous && j == n - 1;
            EXPECT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, j, y ? 1.0 : 5.0), 0);
            if (!y) {
                EXPECT_EQ(QX_set_var_type(qc, j, QX_VARTYPE_INTEGER), 0);
            }
            const double a = y ? 0.5 : s.a[static_cast<size_t>(j)];
            const double lin = -2.0 * a, quad = 1.0;
            EXPECT_EQ(QX_add_obj_linear_struct(qc, 1, &j, &lin), 0);
            EXPECT_EQ(QX_add_obj_quadratic_struct(qc, 1, &j, &j, &quad), 0);
            if (!y) constant += a * a;
        }
        EXPECT_EQ(QX_add_obj_constant(qc, constant), 0);
        int r = -1;
        EXPECT_EQ(QX_add_con(qc, &r), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, r, s.rhs), 0);
        for (int j : s.row) EXPECT_EQ(QX_add_con_linear_term(qc, r, j, 1.0), 0);
        // Only the heuristic under test finds points.
        for (const char* name : {"mip_rounding", "mip_heuristic_feaspump", "mip_heuristic_mpec", "mip_heuristic_misqp",
                                 "mip_heuristic_diving", "mip_heuristic_lns", "mip_restart"})
            set(name, 0);
        set("mip_method", 1);
        set("mip_numthreads", 1);
        set("mip_outlevel", 1);
    }
    // By id: the bit sets beyond 3 lie outside what the by-name setter takes.
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param(qc, quarix::optionIdOfName(name), value), 0) << name; }
    void startValues(const std::vector<double>& s) {
        EXPECT_EQ(QX_set_mip_var_primal_init_values_all(qc, s.data()), 0);
    }
    // Solves; the incumbent's objective (1e300 without one).
    double solve() {
        code = QX_solve(qc);
        log = take();
        double f = 1e300;
        if (QX_get_mip_incumbent_obj(qc, &f) != 0) return 1e300;
        return f;
    }
    // calls / successes of a line of the heuristics table; -1 when absent.
    std::pair<int, int> line(const std::string& label) const {
        int calls = -1, successes = -1;
        const size_t at = log.find(label);
        if (at != std::string::npos) std::sscanf(log.c_str() + log.find('=', at) + 1, " %d / %d", &calls, &successes);
        return {calls, successes};
    }
    // A new incumbent of the node log tagged so.
    bool tagged(const std::string& tag) const { return log.find(" " + tag + " ") != std::string::npos; }
    // The search ended at the optimum f, and the heuristic of the table
    // line ran, succeeded and gave an incumbent with the tag.
    void expectFoundBy(double f, const std::string& label, const std::string& tag) const {
        SCOPED_TRACE(tag + "\n" + log);
        double found = 1e300;
        EXPECT_EQ(QX_get_mip_incumbent_obj(qc, &found), 0);
        EXPECT_NEAR(found, f, 1e-6);
        EXPECT_EQ(code, 0);
        const auto counts = line(label);
        EXPECT_GE(counts.first, 1);
        EXPECT_GE(counts.second, 1);
        EXPECT_TRUE(tagged(tag));
    }

    int n = 0;
    int code = 0;
    std::string log;
};

TEST(DivingSearch, EachDiveOfTheRootFindsAnIncumbent) {
    const struct {
        int bit;
        const char* line;
        const char* tag;
    } cases[] = {
        {1, "Fractional diving heuristic", "FDIV"},
        {2, "Vectorlength diving heuristic", "VDIV"},
        {4, "Coefficient diving heuristic", "CDIV"},
    };
    for (const auto& c : cases) {
        Search s(kThree);
        s.set("mip_heuristic_diving", c.bit);
        s.solve();
        s.expectFoundBy(0.61, c.line, c.tag);
    }
}

TEST(DivingSearch, GuidedDiveFollowsTheRootIncumbent) {
    // The computed start point rounds to a feasible point (2.41) that is the
    // root's incumbent; a start point of zeros rounds to an infeasible one,
    // so the root has no incumbent and makes no guided dive.
    for (bool zeros : {false, true}) {
        Search s(kThree);
        s.set("mip_heuristic_diving", 8);
        if (zeros) {
            const double x0[] = {0.0, 0.0, 0.0};
            EXPECT_EQ(QX_set_var_primal_init_values_all(s.qc, x0), 0);
        }
        EXPECT_NEAR(s.solve(), 0.61, 1e-6) << s.log;
        EXPECT_EQ(s.code, 0);
        const auto line = s.line("Guided diving heuristic");
        if (zeros) {
            EXPECT_EQ(line.first, 0) << s.log;
        } else {
            EXPECT_EQ(line.first, 1) << s.log;
            EXPECT_EQ(line.second, 1) << s.log;
            EXPECT_TRUE(s.tagged("GDIV")) << s.log;
        }
    }
}

TEST(DivingSearch, LineSearchDiveBelowTheRootAtAPositionOf113) {
    // The multistart's 105 evaluation tasks and its gathering task take the
    // positions up to 106; with most-fractional branching the two trees'
    // subtree tasks follow, and the one at position 113 processes a node two
    // levels below the root, where the line-search dive starts from the
    // root's stored relaxation.
    Search s(kThree);
    s.set("mip_heuristic_diving", 16);
    s.set("mip_multistart", 1);
    s.set("ms_maxsolves", 105);
    s.set("mip_branchrule", 1);
    s.solve();
    s.expectFoundBy(0.61, "Line search diving heuristic", "LDIV");
}

TEST(NeighbourhoodSearch, RensAtTheRootAndRinsAroundTheStartValues) {
    // The start values agree with the root point in x0 to x2; their own
    // rounding has no feasible completion (x3 + x4 = 3).
    const struct {
        int lns;
        std::vector<double> start;
        const char* line;
        const char* tag;
    } cases[] = {
        {1, {}, "RENS heuristic", "RENS"},
        {2, {1.0, 2.0, 3.0, 1.0, 2.0}, "RINS heuristic", "RINS"},
    };
    for (const auto& c : cases) {
        Search s(kFive);
        s.set("mip_heuristic_lns", c.lns);
        if (!c.start.empty()) s.startValues(c.start);
        s.solve();
        s.expectFoundBy(0.85, c.line, c.tag);
    }
}

TEST(RepairSearch, StartValuesWithAFeasibleCompletion) {
    // The rounded start values (1, 2, 3, 2, 3) are feasible with y = 0;
    // the repair solves y to 0.5, the optimum.
    Search s(kFive, true);
    s.startValues({1.2, 2.1, 2.9, 2.2, 2.8, 0.0});
    EXPECT_NEAR(s.solve(), 0.85, 1e-6) << s.log;
    EXPECT_EQ(s.code, 0);
    EXPECT_TRUE(s.tagged("IRRD")) << s.log;
}

TEST(RepairSearch, WithoutACompletionThePumpOrLocalBranchingTakesOver) {
    // (1, 3, 0) has x0 + x1 + x2 = 4: no completion. The pump, or local
    // branching, around it finds a point; the search ends at (2, 2, 1).
    const struct {
        const char* option;
        int value;
        const char* line;
        const char* tag;
    } cases[] = {
        {"mip_heuristic_feaspump", 1, "Feasibility pump", "RFP"},
        {"mip_heuristic_lns", 4, "Local Branching heuristic", "LB"},
    };
    for (const auto& c : cases) {
        Search s(kThree);
        s.set(c.option, c.value);
        s.startValues({1.0, 3.0, 0.0});
        s.solve();
        s.expectFoundBy(0.61, c.line, c.tag);
    }
}

TEST(RepairSearch, ImprovingRepairStartsLocalBranchingAndMutation) {
    // The repair fixes (1, 3, 1): 0.81 with y = 0.5; local branching and
    // mutation search around it, local branching reaching (2, 2, 1).
    Search s(kThree, true);
    s.set("mip_heuristic_lns", 12);
    s.startValues({1.0, 3.0, 1.0, 0.0});
    EXPECT_NEAR(s.solve(), 0.61, 1e-6) << s.log;
    EXPECT_EQ(s.code, 0);
    EXPECT_TRUE(s.tagged("IRRD")) << s.log;
    EXPECT_GE(s.line("Local Branching heuristic").second, 1) << s.log;
    EXPECT_GE(s.line("Mutation heuristic").first, 1) << s.log;
}

// The names of the task logs in the current directory.
std::vector<std::string> taskLogs() {
    std::vector<std::string> names;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("qdbg_mip_", 0) == 0) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RepairSearch, RepeatedTaskNamesGetTheirPositionInTheLogName) {
    char dir[] = "/tmp/qx_lns_logs_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    std::vector<std::string> logs;
    {
        // As above: two local-branching and two mutation tasks run.
        Search s(kThree, true);
        s.set("mip_heuristic_lns", 12);
        s.set("mip_outsub", 1);
        s.startValues({1.0, 3.0, 1.0, 0.0});
        EXPECT_NEAR(s.solve(), 0.61, 1e-6) << s.log;
        logs = taskLogs();
    }
    for (const std::string& f : logs) unlink(f.c_str());
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
    int lb = 0, mut = 0, numbered_lb = 0, numbered_mut = 0;
    for (const std::string& f : logs) {
        lb += f == "qdbg_mip__localbranching.log";
        mut += f == "qdbg_mip_mutation.log";
        numbered_lb += std::regex_match(f, std::regex("qdbg_mip__localbranching_[0-9]+\\.log"));
        numbered_mut += std::regex_match(f, std::regex("qdbg_mip_mutation_[0-9]+\\.log"));
    }
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(mut, 1);
    EXPECT_GE(numbered_lb, 1);
    EXPECT_GE(numbered_mut, 1);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "qdbg_mip_repair.log"), logs.end());
}

// The log without its times.
std::string withoutTimes(const std::string& log) {
    static const std::regex times("[0-9]+\\.[0-9]+s\\b|\\(secs\\)[^\\n]*|[0-9]+\\.[0-9]+ \\([0-9.]+ CPU time\\)");
    std::string text = std::regex_replace(log, times, "<t>");
    static const std::regex lines("(Total program time|Time spent in evaluations)[^\\n]*");
    return std::regex_replace(text, lines, "<t>");
}

// Dives find the optimum (2, 2, 1, 4, 2, 3, 1, 4) of 1.5425, the start
// values' repair fails and local branching takes over, improving solutions
// start local branching and mutation, and RINS runs around the incumbent.
TEST(LnsDeterminism, EveryHeuristicAtFourThreadsTwiceAndAtOne) {
    auto run = [](int threads, double* f, int* code) {
        Search s(kEight, true);
        s.set("mip_numthreads", threads);
        s.set("mip_heuristic_diving", 31);
        s.set("mip_heuristic_lns", 15);
        s.set("mip_branchrule", 1);
        s.startValues({1.0, 2.0, 1.0, 4.0, 2.0, 2.0, 0.0, 4.0, 0.0});
        *f = s.solve();
        *code = s.code;
        return withoutTimes(s.log);
    };
    double f4 = 0.0, again = 0.0;
    int c4 = 0, c4again = 0;
    const std::string first = run(4, &f4, &c4);
    const std::string second = run(4, &again, &c4again);
    EXPECT_EQ(first, second);
    EXPECT_NEAR(f4, 1.5425, 1e-6) << first;
    EXPECT_NE(first.find("Fractional diving heuristic         =  1 / 1 /"), std::string::npos) << first;
    EXPECT_EQ(c4, 0);
    for (int threads : {1}) {
        double f = 0.0;
        int code = 0;
        const std::string log = run(threads, &f, &code);
        EXPECT_NEAR(f, 1.5425, 1e-6) << threads << "\n" << log;
        EXPECT_EQ(code, c4) << threads;
    }
}

}  // namespace
