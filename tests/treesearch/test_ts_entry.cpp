// The tree-search entry: sizing, return codes and EXIT texts, the final
// report and its statistics in the solve summary, and whole runs with a
// small root task.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "api/api_internal.h"
#include "minlp/minlp.h"
#include "treesearch/ts_entry.h"
#include "treesearch/ts_final_report.h"
#include "treesearch/treesearch.h"
#include "ts_blocks.h"

namespace {

using quarix::MachineGlobalData;

// The solve's timers as QX_solve starts them.
void startTimers(QX_context* qc) {
    // These tests enter the search below QX_solve, so they start both the wall and the CPU clock
    // themselves.
    quarix::timerStart(qc->timers, quarix::QX_WALL_MIP);
    quarix::cpuTimerStart(qc->timers, quarix::QX_CPU_MIP);
}
using tsblocks::kInt;
using tsblocks::Var;
using Data = MachineGlobalData::TimeStampData;

// An explicit mip_numthreads decides the workers. Otherwise ms_enable leaves one worker and gives
// the threads to the sub-solves, and without it numthreads or the processor count decides. The
// banner shows workers times sub-solve threads, as in 1 * 4 = 4.
TEST(SearchSizing, ThreadsTasksAndBanner) {
    const struct {
        int mip_numthreads, ms_enable, ms_numthreads, numthreads, processors;
        // In these rows several workers get two tasks each per time stamp, so 3 workers give 6,
        // while a single worker gets only 1.
        int64_t workers, per_stamp, sub, banner;
    } cases[] = {
        {3, 0, 0, 0, 4, 3, 6, 1, 3},
        {1, 0, 0, 0, 4, 1, 1, 1, 1},
        {0, 1, 4, 0, 2, 1, 1, 4, 4},
        {0, 1, 0, 0, 16, 1, 1, 8, 8},
        {0, 0, 0, 0, 16, 8, 16, 1, 8},
        {0, 0, 0, 2, 16, 2, 4, 1, 2},
    };
    for (const auto& c : cases) {
        tsblocks::Node m(std::vector<Var>(1, Var{0.0, 0.0, 1.0, kInt}));
        // The options are copied, so each case changes its own set and leaves the context's
        // options as they were.
        QxOptions o = m.qc->opt;
        o.mip_numthreads = c.mip_numthreads;
        o.ms_enable = c.ms_enable;
        o.ms_numthreads = c.ms_numthreads;
        o.numthreads = c.numthreads;
        const quarix::SearchSizing s = quarix::sizeSearch(o, c.processors);
        EXPECT_EQ(s.parameters.num_threads, c.workers) << c.mip_numthreads << c.ms_enable << c.processors;
        EXPECT_EQ(s.parameters.max_tasks_per_time_stamp, c.per_stamp);
        EXPECT_EQ(s.sub_solve_threads, c.sub);
        EXPECT_EQ(s.banner_threads, c.banner);
        // No case turns on debugging, so no Gantt files are requested.
        EXPECT_TRUE(s.parameters.gantt_file_prefix.empty());
    }
}

class Entry : public ::testing::Test {
protected:
    // Builds the state that a finished search would leave, without running one, so that the return
    // code and the report can be tested with chosen values.
    Entry() : model(std::vector<Var>(2, Var{0.0, 0.0, 5.0, kInt})) {
        model.setInt("mip_outlevel", 0);
        startTimers(model.qc);
        data = std::make_unique<MachineGlobalData>(MachineGlobalData::Parameters{}, model.qc);
        result = std::make_unique<Data>(data.get(), 2);
        // Drops whatever the set-up printed, so that the next take returns only the output under
        // test.
        model.take();
    }
    // Writes the outcome straight into the context, where the return code and the report read it.
    // The gaps are given and not derived from the bound, so a test can combine values freely.
    void state(bool incumbent, double bound, double abs_gap, double rel_gap) {
        model.qc->mip.mipIncumbentFound = incumbent ? 1 : 0;
        model.qc->mip.mipRelaxBound = bound;
        model.qc->mip.mipAbsGap = abs_gap;
        model.qc->mip.mipRelGap = rel_gap;
    }
    // The first take empties the buffer, so the result holds the EXIT text alone.
    std::string exitText(int code) {
        model.take();
        quarix::printExitText(model.qc, code);
        return model.take();
    }

    // The order of these members matters: they are destroyed in reverse, so the result goes before
    // the global data it points to, and that before the context.
    tsblocks::Node model;
    std::unique_ptr<MachineGlobalData> data;
    std::unique_ptr<Data> result;
};

// The rows are tried in order and the first that applies decides. Several cases meet more than one
// condition to pin that order: case 2 also has a closed tree and a closed gap, yet memory
// exhaustion wins with -503.
TEST_F(Entry, ReturnCodesByRow) {
    // A finite bound means that the tree still has open nodes. When minimising, DBL_MAX as the
    // bound stands for a closed tree.
    const double open = 5.0;
    const struct {
        const char* row;
        bool interrupted;
        // A callback's status of -504 ends like an interrupt, even though the interrupted flag is
        // false.
        int32_t status;
        bool memory, incumbent;
        double bound, abs_gap, rel_gap;
        // Zero means no node limit: case 6 has explored 0 of 0 nodes and still reports the time
        // limit. Case 5 reaches its limit with 3 of 3.
        int maxnodes;
        int64_t explored;
        // A limit of 0.0 has passed at once, and 1e8 seconds is never reached in a test.
        double maxtime;
        // With the gap closed, 1 drops the words "assuming convexity" from the text. With the gap
        // open and no limit reached, 0 gives -403 where -1 gives -1.
        int convex;
        // For the same stop the code differs by 10 depending on the incumbent: -406 and -416 for
        // nodes, -401 and -411 for time, -403 and -413 for explored nodes. Only a closed tree
        // without an incumbent gives -200.
        int code;
        const char* text;
    } cases[] = {
        {"1 interrupt, gap closed", true, 0, false, true, DBL_MAX, 0, 0, 0, 0, 1e8, -1, -504,
         "EXIT: Termination by user.\n"},
        {"1 callback", false, -504, false, false, open, 1, 1, 0, 0, 1e8, -1, -504, "EXIT: Termination by user.\n"},
        {"2", false, 0, true, true, DBL_MAX, 0, 0, 0, 0, 1e8, -1, -503,
         "EXIT: Not enough memory available to solve problem.\n"},
        {"3 before 4", false, 0, false, true, DBL_MAX, 0, 0, 0, 0, 1e8, -1, -403,
         "EXIT: All nodes have been explored. Integer feasible point found.\n"},
        {"4 before 5", false, 0, false, true, open, 0, 0, 3, 3, 1e8, -1, 0,
         "EXIT: Optimal solution found (assuming convexity).\n"},
        {"4 convex", false, 0, false, true, open, 0, 0, 0, 0, 1e8, 1, 0, "EXIT: Optimal solution found.\n"},
        {"5", false, 0, false, true, open, 1, 1, 3, 3, 1e8, -1, -406,
         "EXIT: Node limit reached. Integer feasible point found.\n"},
        {"6", false, 0, false, true, open, 1, 1, 0, 0, 0.0, -1, -401,
         "EXIT: Time limit reached. Integer feasible point found.\n"},
        {"7", false, 0, false, true, open, 1, 1, 0, 0, 1e8, 0, -403,
         "EXIT: All nodes have been explored. Integer feasible point found.\n"},
        {"8", false, 0, false, true, open, 1, 1, 0, 0, 1e8, -1, -1,
         "EXIT: Termination code -1.\n      Quarix could not solve the problem.\n"},
        {"9", false, 0, false, false, DBL_MAX, DBL_MAX, 1, 0, 0, 1e8, -1, -200,
         "EXIT: Problem appears to be infeasible.\n"},
        {"10", false, 0, false, false, open, DBL_MAX, 1, 2, 2, 1e8, -1, -416,
         "EXIT: Node limit reached. No integer feasible point found.\n"},
        {"11", false, 0, false, false, open, DBL_MAX, 1, 0, 0, 0.0, -1, -411,
         "EXIT: Time limit reached. No integer feasible point found.\n"},
        {"12", false, 0, false, false, open, DBL_MAX, 1, 0, 0, 1e8, -1, -413,
         "EXIT: All nodes have been explored. No integer feasible point found.\n"},
    };
    for (const auto& c : cases) {
        // All inputs are set anew for each case because the cases share one context and one
        // result; a value left over would change the next row.
        state(c.incumbent, c.bound, c.abs_gap, c.rel_gap);
        result->memory_exhausted = c.memory;
        result->processed_nodes = c.explored;
        model.qc->opt.mip_maxnodes = c.maxnodes;
        model.qc->opt.mip_maxtimecpu = c.maxtime;
        // Both clocks get the same limit, so the outcome does not depend on whether CPU or wall
        // time is checked first.
        model.qc->opt.mip_maxtimereal = c.maxtime;
        model.qc->opt.convex = c.convex;
        const int code = quarix::searchReturnCode(model.qc, *result, c.interrupted, c.status);
        EXPECT_EQ(code, c.code) << "row " << c.row;
        // The text also depends on the options still set for this row, because code 0 has two
        // wordings. It must be printed before the next case changes them.
        EXPECT_EQ(exitText(code), c.text) << "row " << c.row;
    }
}

// When maximising, the bound falls, so a closed tree shows as -DBL_MAX and the opposite sign must
// not count as closed. The gaps stay at 1 so that the optimality row cannot decide.
TEST_F(Entry, ClosedTreeBoundOfMaximising) {
    model.qc->prob.objGoal = 1;
    state(true, -DBL_MAX, 1, 1);
    EXPECT_EQ(quarix::searchReturnCode(model.qc, *result, false, 0), -403);
    state(true, DBL_MAX, 1, 1);
    EXPECT_NE(quarix::searchReturnCode(model.qc, *result, false, 0), -403);
}

// ---- final report ----

class Report : public Entry {
protected:
    // All cut families and heuristics are switched off, so each test turns on just the lines it
    // expects. The objective, node count, cut rounds and seconds are sample values that reappear
    // in the expected text.
    Report() {
        QxOptions& o = model.qc->opt;
        o.outlev = 2;
        o.mip_branchrule = 1;
        o.mip_knapsack = 0;
        o.mip_clique = 0;
        o.mip_mir = 0;
        o.mip_gomory = 0;
        o.mip_zerohalf = 0;
        o.mip_liftproject = 0;
        o.mip_heuristic_feaspump = 0;
        o.mip_rounding = 0;
        o.mip_heuristic_mpec = 0;
        o.mip_heuristic_misqp = 0;
        o.mip_heuristic_diving = 0;
        o.mip_heuristic_lns = 0;
        model.qc->prob.objValue = 3.5;
        model.qc->mip.mipNumNodes = 7;
        result->root_cut_rounds = 2;
        result->node_seconds = 0.25;
    }
    // The report between its fixed head line and the cut table.
    std::string report(int64_t restarts = 0) {
        model.take();
        quarix::printFinalReport(model.qc, *result, restarts);
        return model.take();
    }
    // Cuts out the text from the first marker up to, but not including, the second. The second is
    // searched from the first onwards, so an earlier occurrence does not matter. A missing marker
    // gives a visible word, which fails the comparison instead of making substr throw.
    static std::string between(const std::string& text, const std::string& from, const std::string& to) {
        const size_t a = text.find(from);
        const size_t b = text.find(to, a == std::string::npos ? 0 : a);
        if (a == std::string::npos || b == std::string::npos) return "<missing>";
        return text.substr(a, b - a);
    }
};

TEST_F(Report, HeadWithAndWithoutIncumbent) {
    state(true, 3.0, 0.5, 0.02);
    const std::string with = report(1);
    // The relative gap 0.02 is printed twice, as a fraction and as 2.00%. The excerpt stops before
    // the function counts, which this test leaves open.
    EXPECT_EQ(between(with, "\nFinal Statistics", "# of function"),
              "\nFinal Statistics for MIP\n------------------------\n"
              "Final objective value               =  3.50000000000000e+00\n"
              "Final bound value                   =  3.00000000000000e+00\n"
              "Final optimality gap (abs / rel)    =  5.00e-01 / 2.00e-02 (2.00%)\n"
              "# of root cutting plane rounds      =  2\n"
              "# of restarts                       =  1\n"
              "# of nodes processed                =  7 (0.250s)\n");
    // Without an incumbent the objective line stays but its value is blank, and the absolute gap
    // DBL_MAX is printed as a word.
    state(false, 3.0, DBL_MAX, 1);
    const std::string without = report();
    EXPECT_NE(without.find("Final objective value               =\n"), std::string::npos);
    EXPECT_NE(without.find("Final optimality gap (abs / rel)    =  Infinity\n"), std::string::npos);
    // A relative gap of 2e5 is 2e7 percent, which switches the percentage to exponent form.
    state(true, 3.0, 1, 2e5);
    EXPECT_NE(report().find(" (2.00e+07%)\n"), std::string::npos);
    // The last 77 characters are a rule of 75 signs and two newlines, so nothing may follow the
    // closing rule.
    EXPECT_EQ(without.substr(without.size() - 77),
              "===========================================================================\n\n");
}

TEST_F(Report, StrongBranchingLineForRulesTwoAndThree) {
    // The counters are set for all four rules, so the branching rule alone decides whether the
    // line appears.
    result->strong_branching_evaluations = 4;
    result->strong_branching_seconds = 1.5;
    for (int rule : {1, 2, 3, 4}) {
        model.qc->opt.mip_branchrule = rule;
        const bool shown = report().find("# of strong branching evaluations   =  4 (1.500s)\n") != std::string::npos;
        EXPECT_EQ(shown, rule == 2 || rule == 3) << rule;
    }
}

TEST_F(Report, CutTables) {
    QxOptions& o = model.qc->opt;
    o.mip_gomory = 1;
    o.mip_zerohalf = 1;
    auto& g = result->cut_statistics[quarix::kCutGomory];
    // The first five numbers belong to the root and the next four to the tree. The order is that
    // of the long table: generated, added, in, active, and for the root also the count at the end.
    g = {5, 4, 6, 3, 1, 9, 8, 12, 4, 0.0};
    // The long table divides the in and active sums by these solves: 6 / 2 = 3 and 3 / 2 = 1.5 at
    // the root, 12 / 4 = 3 and 4 / 4 = 1 in the tree.
    result->root_relaxation_solves = 2;
    result->node_relaxation_solves = 4;
    // The short table prints the tree's 9 / 8 without adding the root's 5 / 4. An enabled family
    // is listed even if it produced no cuts.
    EXPECT_EQ(between(report(), "Cuts statistics", "Heuristics"),
              "Cuts statistics (gen / add)\n---------------------------\n"
              "Gomory cuts                         =  9 / 8\n"
              "Zero-half cuts                      =  0 / 0\n\n");
    o.outlev = 4;
    EXPECT_EQ(between(report(), "Cuts statistics", "Zero-half"),
              "Cuts statistics   - root: gen / add / in / act / end\n"
              "---------------   - tree: gen / add / in / act \n\n"
              "Gomory cuts                         =  5 / 4 / 3.000000 / 1.500000 / 1\n"
              "                                       9 / 8 / 3.000000 / 1.000000\n");
}

TEST_F(Report, HeuristicLines) {
    // The value is a bit set: 31 has five bits on, and five diving heuristics are listed.
    model.qc->opt.mip_heuristic_diving = 31;
    // Seconds come first here but last in the printed line, after the calls and the successes.
    result->heuristics[MachineGlobalData::kGuidedDiving] = {0.5, 3, 1};
    const std::string diving = between(report(), "Heuristics", "\n\n");
    for (const char* name : {"Fractional", "Vectorlength", "Coefficient", "Guided", "Line search"}) {
        EXPECT_NE(diving.find(std::string(name) + " diving heuristic"), std::string::npos) << name;
    }
    EXPECT_NE(diving.find("Guided diving heuristic             =  3 / 1 / 0.500s\n"), std::string::npos);
    // Diving goes off again so that the section holds nothing but the neighbourhood searches. The
    // single bit 16 selects Crossover, which is listed although it was never called.
    model.qc->opt.mip_heuristic_diving = 0;
    model.qc->opt.mip_heuristic_lns = 16;
    EXPECT_EQ(between(report(), "Heuristics", "\n\n"),
              "Heuristics statistics (calls / successes / time)\n"
              "------------------------------------------------\n"
              "Crossover heuristic                 =  0 / 0 / 0.000s");
}

TEST_F(Report, VectorsByOutputLevel) {
    model.qc->prob.x[0] = 1.0;
    model.qc->prob.x[1] = 2.0;
    // Type 2 changes the label to binary, while the first variable keeps the integer type of the
    // fixture.
    model.qc->prob.xTypes[1] = 2;
    model.qc->opt.outlev = 5;
    EXPECT_EQ(between(report(), "Solution Vector", "====="),
              "Solution Vector\n---------------\n"
              "x[       0] =   1.00000000000e+00  (integer variable)\n"
              "x[       1] =   2.00000000000e+00  (binary variable)\n\n");
    model.qc->opt.outlev = 6;  // no constraints: no constraint vector
    EXPECT_EQ(report().find("Constraint Vector"), std::string::npos);
    // Level 5 prints the solution vector and level 4 no longer does.
    model.qc->opt.outlev = 4;
    EXPECT_EQ(report().find("Solution Vector"), std::string::npos);
}

TEST_F(Report, RestartCountPrintedAndInJson) {
    result->branch_and_bound_infos = {{4, 0, 1}, {2, 0, 0}, {1, 0, 1}, {0, 0, -1}};
    model.qc->opt.mip_restart = 0;
    // With mip_restart at 0 the count is 0 whatever the list of trees holds; the same list gives 2
    // once restarts are on.
    EXPECT_EQ(quarix::searchRestartCount(model.qc, *result), 0);
    model.qc->opt.mip_restart = 1;
    // The count is computed once and handed to both the text report and the JSON, so the two must
    // agree.
    const int64_t restarts = quarix::searchRestartCount(model.qc, *result);
    EXPECT_EQ(restarts, 2);
    EXPECT_NE(report(restarts).find("# of restarts                       =  2\n"), std::string::npos);
    // The summary has to be begun first, because the statistics are attached below its root. The
    // items found later belong to that tree and must not be used after it is discarded.
    quarix::beginSolveSummaryJson(model.qc);
    quarix::addSearchStatisticsToJson(model.qc, *result, restarts);
    cJSON* nlpbb = cJSON_GetObjectItem(model.qc->api.jsonRoot, "NLPBB");
    ASSERT_NE(nlpbb, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(nlpbb, "NumberOfRestarts")->valueint, 2);
    quarix::discardSolveSummaryJson(model.qc);
}

// The fixture's model has no constraints, so this test builds one with a single row.
TEST(ReportVectors, ConstraintNamesAtOutputLevelSix) {
    tsblocks::Node m(std::vector<Var>(2, Var{1.0, 0.0, 5.0, kInt}));
    m.addLinearRows({{1.0, 1.0}}, {0.0}, {4.0});
    const int index = 0;
    const char* const names[] = {"capacity"};
    ASSERT_EQ(QX_set_con_names(m.qc, 1, &index, names), 0);
    // The activity is written by hand; the report prints the stored value of the constraint.
    m.qc->prob.c[0] = 2.0;
    m.qc->opt.outlev = 6;
    MachineGlobalData d(MachineGlobalData::Parameters{}, m.qc);
    // Declared after the global data it refers to, so it is destroyed before it.
    Data r(&d, 2);
    m.take();
    quarix::printFinalReport(m.qc, r, 0);
    const std::string out = m.take();
    const size_t constraints = out.find("Constraint Vector\n-----------------\n                 capacity =   2.00000000000e+00\n\n");
    const size_t solution = out.find("Solution Vector\n");
    ASSERT_NE(constraints, std::string::npos) << out;
    ASSERT_NE(solution, std::string::npos);
    // The constraint vector comes before the solution vector.
    EXPECT_LT(constraints, solution);
}

TEST_F(Report, JsonStatistics) {
    QxOptions& o = model.qc->opt;
    o.mip_gomory = 1;
    o.mip_zerohalf = 1;
    result->max_depth = 6;
    result->cut_statistics[quarix::kCutGomory].root_active = 7;
    quarix::beginSolveSummaryJson(model.qc);
    quarix::addSearchStatisticsToJson(model.qc, *result, 1);
    cJSON* nlpbb = cJSON_GetObjectItem(model.qc->api.jsonRoot, "NLPBB");
    ASSERT_NE(nlpbb, nullptr);
    // The node count comes from the context, where the fixture put 7, whereas the depth comes from
    // the search result.
    EXPECT_EQ(cJSON_GetObjectItem(nlpbb, "NumberOfNodes")->valueint, 7);
    EXPECT_EQ(cJSON_GetObjectItem(nlpbb, "HighestNodeDepth")->valueint, 6);
    EXPECT_EQ(cJSON_GetObjectItem(nlpbb, "NumberOfRestarts")->valueint, 1);
    cJSON* cuts = cJSON_GetObjectItem(nlpbb, "Cuts");
    ASSERT_NE(cuts, nullptr);
    ASSERT_NE(cuts->child, nullptr);
    // The families are read as linked children to check their order: ZeroHalf precedes Gomory, the
    // reverse of the text tables.
    EXPECT_STREQ(cuts->child->string, "ZeroHalf");
    ASSERT_NE(cuts->child->next, nullptr);
    EXPECT_STREQ(cuts->child->next->string, "Gomory");
    EXPECT_EQ(cJSON_GetObjectItem(cuts->child->next, "RootActive")->valueint, 7);
    EXPECT_EQ(cJSON_GetObjectItem(cuts->child->next, "TreeGenerated")->valueint, 0);
    // A missing key is returned as null, so this checks that the sum is not exported under that
    // name.
    EXPECT_EQ(cJSON_GetObjectItem(cuts->child->next, "RootIn"), nullptr);
    quarix::discardSolveSummaryJson(model.qc);
}

// ---- whole runs ----

// A root task that finds one solution and closes its tree.
class ClosingTask : public quarix::QuarixTask {
public:
    // AbstractTask is a virtual base, so the most derived class has to construct it itself, and
    // the call made by QuarixTask is ignored.
    explicit ClosingTask(MachineGlobalData* d) : treesearch::AbstractTask(d), quarix::QuarixTask(d), data(d) {}
    int64_t delay() const override { return 1; }
    void run() override {
        // An infinite bound on its only node closes a minimising tree, which is why the runs with
        // this task end with -403.
        data->new_root_node(0, 1)->bound = std::numeric_limits<double>::infinity();
        const std::vector<double> x = {1.0, 2.0};
        auto s = std::make_shared<quarix::Solution>(data, x.data(), nullptr, 4.0, 0.0, 0.0, "LEAF");
        // Results go into the time stamp that the task targets, not into shared state directly.
        // The callback gets the abstract type, and the cast relies on this global data using its
        // own stamp type.
        data->apply_to_targeted_time_stamp_data(*this, [&](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& t) {
            auto& d = static_cast<Data&>(t);
            d.solution_pool->insert(s);
            d.branch_and_bound_infos = {{1, 0, 1}};
            d.processed_nodes = 1;
            d.created_nodes = 1;
        });
    }
    MachineGlobalData* data;
};

TEST(EntryRun, WithoutRootTaskEndsWithError) {
    tsblocks::Node m(std::vector<Var>(2, Var{0.0, 0.0, 5.0, kInt}));
        startTimers(m.qc);
    m.setInt("mip_numthreads", 1);
    m.take();
    // With no function to submit a root task the run fails with -600. An error line replaces the
    // EXIT line, but the banner has already been printed as the very first output.
    EXPECT_EQ(quarix::nlpbbSolveWith(m.qc, nullptr, nullptr), -600);
    const std::string out = m.take();
    EXPECT_EQ(out.find("Quarix using Branch and Bound method with 1 thread.\n"), 0u) << out;
    EXPECT_NE(out.find("ERROR:"), std::string::npos);
    EXPECT_EQ(out.find("EXIT:"), std::string::npos);
}

TEST(EntryRun, ClosedTreeWithIncumbent) {
    // One thread and several threads must give the same result; they differ only in the singular
    // or plural of the banner.
    for (int threads : {1, 3}) {
        tsblocks::Node m(std::vector<Var>(2, Var{0.0, 0.0, 5.0, kInt}));
        startTimers(m.qc);
        m.setInt("mip_numthreads", threads);
        m.take();
        const int code = quarix::nlpbbSolveWith(m.qc, nullptr, [](MachineGlobalData& d) {
            d.add_task(nullptr, std::make_unique<ClosingTask>(&d));
        });
        const std::string out = m.take();
        EXPECT_EQ(code, -403) << out;
        EXPECT_NE(out.find(threads == 1 ? "with 1 thread.\n" : "with 3 threads.\n"), std::string::npos);
        EXPECT_NE(out.find("\nEXIT: All nodes have been explored. Integer feasible point found.\n"),
                  std::string::npos);
        EXPECT_NE(out.find("Final objective value               =  4.00000000000000e+00\n"), std::string::npos);
        // The incumbent of the final pool has been written back to the context, here the second
        // entry of the task's point.
        EXPECT_EQ(m.qc->prob.x[1], 2.0);
        EXPECT_EQ(m.qc->mip.mipNumNodes, 1);
    }
}

class Throwing : public quarix::QuarixTask {
public:
    explicit Throwing(MachineGlobalData* d) : treesearch::AbstractTask(d), quarix::QuarixTask(d) {}
    int64_t delay() const override { return 1; }
    // Fails inside a task, so the exception must travel from the scheduler to the caller to become
    // the out-of-memory code.
    void run() override { throw std::bad_alloc(); }
};

TEST(EntryRun, ExceptionsBecomeCodes) {
    tsblocks::Node m(std::vector<Var>(2, Var{0.0, 0.0, 5.0, kInt}));
        startTimers(m.qc);
    m.take();
    EXPECT_EQ(quarix::nlpbbSolveWith(m.qc, nullptr,
                                     [](MachineGlobalData& d) { d.add_task(nullptr, std::make_unique<Throwing>(&d)); }),
              -503);
    // This one is thrown while submitting, before any task exists, and gives the general error
    // code. The same context is used again, so a failed run must leave it usable.
    EXPECT_EQ(quarix::nlpbbSolveWith(m.qc, nullptr,
                                     [](MachineGlobalData&) { throw std::logic_error("broken"); }),
              -600);
    const std::string out = m.take();
    EXPECT_NE(out.find("ERROR: The tree search failed: broken\n"), std::string::npos) << out;
    // The output of both runs was collected, so neither of them printed an EXIT line.
    EXPECT_EQ(out.find("EXIT:"), std::string::npos);
}

TEST(EntryRun, RootCutWithoutNonzerosEndsWithError) {
    tsblocks::Node m(std::vector<Var>(2, Var{0.0, 0.0, 5.0, kInt}));
    struct Release {
        void operator()(MINLPlinCons* s) const { quarix::LINCONSfree(s); }
    };
    // The deleter releases the store on every way out of the test, including a failed assertion.
    std::unique_ptr<MINLPlinCons, Release> store(quarix::LINCONScreate(2, 0, m.qc));
    const double lo = 0.0, up = 1.0;
    quarix::LINCONSnewEntry(store.get(), 2, 0);
    // One row with sides 0 and 1 but zero nonzeros, hence the null arrays.
    quarix::LINCONSaddRows(1, &lo, &up, 0, nullptr, nullptr, nullptr, store.get());
    m.take();
    // The submitted task alone would end with -403, so the -600 comes from the empty row in the
    // store.
    const int code = quarix::nlpbbSolveWith(m.qc, store.get(), [](MachineGlobalData& d) {
        d.add_task(nullptr, std::make_unique<ClosingTask>(&d));
    });
    EXPECT_EQ(code, -600);
    const std::string out = m.take();
    EXPECT_NE(out.find("ERROR: The tree search failed: "), std::string::npos) << out;
    EXPECT_EQ(out.find("EXIT:"), std::string::npos);
}

TEST(EntryRun, DebugFilesAndUnwritableDirectory) {
    // A writable array is needed because mkdtemp replaces the trailing X characters in place.
    char dir[] = "/tmp/qx_entry_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The debug files have fixed relative names and go to the current directory, so the test moves
    // into an empty one and returns at the end.
    ASSERT_EQ(chdir(dir), 0);
    const auto submit = [](MachineGlobalData& d) { d.add_task(nullptr, std::make_unique<ClosingTask>(&d)); };
    {
        tsblocks::Node m(std::vector<Var>(2, Var{0.0, 0.0, 5.0, kInt}));
        startTimers(m.qc);
        m.setInt("mip_debug", 1);
        EXPECT_EQ(quarix::nlpbbSolveWith(m.qc, nullptr, submit), -403);
        for (const char* f : {"qdbg_mip.log", "qdbg_mip_gantt_tasks.csv", "qdbg_mip_gantt_time_stamp_changes.csv"}) {
            struct stat st;
            EXPECT_EQ(stat(f, &st), 0) << f;
            // The names have to be free again, because the second half creates directories under
            // them.
            unlink(f);
        }
    }
    // Directories in the way of every file: reported, the result kept.
    for (const char* f : {"qdbg_mip.log", "qdbg_mip_gantt_tasks.csv", "qdbg_mip_gantt_time_stamp_changes.csv"}) {
        ASSERT_EQ(mkdir(f, 0700), 0);
    }
    {
        tsblocks::Node m(std::vector<Var>(2, Var{0.0, 0.0, 5.0, kInt}));
        startTimers(m.qc);
        m.setInt("mip_debug", 1);
        m.take();
        // The debug files are optional: failing to open them must not change the return code.
        EXPECT_EQ(quarix::nlpbbSolveWith(m.qc, nullptr, submit), -403);
        const std::string out = m.take();
        const std::string line = "*** Could not open 'qdbg_mip.log' for output.\n";
        ASSERT_NE(out.find(line), std::string::npos);
        // Searching again one character after the first match shows that the message is printed
        // once, not on every attempt to write.
        EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos);
        EXPECT_NE(out.find("EXIT: All nodes have been explored."), std::string::npos);
    }
    for (const char* f : {"qdbg_mip.log", "qdbg_mip_gantt_tasks.csv", "qdbg_mip_gantt_time_stamp_changes.csv"}) {
        rmdir(f);
    }
    // Leaves the temporary directory before removing it. rmdir needs an empty directory, so the
    // three blocking ones were removed first.
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

}  // namespace
