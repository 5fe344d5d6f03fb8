// The status pass on prepared stamps: gaps, cells, stops, write-back, the
// node log, the solve-summary history and the MIP-node callback.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/api_internal.h"
#include "treesearch/ts_status_pass.h"
#include "ts_blocks.h"

#include <cjson/cJSON.h>

namespace {

using quarix::MachineGlobalData;
using quarix::statusFigures;
using tsblocks::kInt;
using tsblocks::Var;
using Data = MachineGlobalData::TimeStampData;

// Used on both sides in the goal 0 tests: minus infinity is a bound nobody has raised yet, plus
// infinity the bound once every tree is closed.
const double kInf = std::numeric_limits<double>::infinity();

// Goal 0 takes objective minus bound and goal 1 the reverse, so both show a positive gap while the
// search is open. The relative gap divides by the larger of 1 and the objective's size: 2 / 10 =
// 0.2, 2 / 8 = 0.25, but 0.1 / 1 for the objective 0.5. Without an incumbent the absolute gap is
// DBL_MAX, whatever the bound. A closed search has relative gap 0 even then, with its cell left
// blank.
TEST(StatusFigures, GapsAndCells) {
    const struct {
        int goal;
        bool has_best;
        double objective, bound;
        double abs_gap, rel_gap;
        const char* gap_cell;
    } cases[] = {
        {0, true, 10.0, 8.0, 2.0, 0.2, "  20.00%"},
        {0, true, 0.5, 0.4, 0.1, 0.1, "  10.00%"},  // denominator 1, not 0.5
        {1, true, 8.0, 10.0, 2.0, 0.25, "  25.00%"},
        {0, false, 0.0, 3.0, DBL_MAX, kInf, "         "},
        {0, true, 5.0, kInf, -kInf, 0.0, "         "},  // every tree closed
        {1, false, 0.0, -kInf, DBL_MAX, 0.0, "         "},
        {0, true, 4.0, 4.0, 0.0, 0.0, "   0.00%"},
        {0, true, 4.0, -DBL_MAX, 4.0 + DBL_MAX, kInf, "         "},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        const quarix::StatusFigures f = statusFigures(c.goal, c.has_best, c.objective, c.bound);
        // The tolerance of a few units in the last place is needed: 0.5 - 0.4 is not exactly 0.1
        // in binary.
        EXPECT_DOUBLE_EQ(f.absolute_gap, c.abs_gap) << "case " << i;
        // Infinity minus infinity is NaN, so an infinite expectation is compared for equality and
        // not by distance.
        if (std::isinf(c.rel_gap)) {
            EXPECT_EQ(f.relative_gap, c.rel_gap) << "case " << i;
        } else {
            EXPECT_NEAR(f.relative_gap, c.rel_gap, 1e-12) << "case " << i;
        }
        EXPECT_EQ(f.gap_cell, c.gap_cell) << "case " << i;
        if (!c.has_best) {
            EXPECT_EQ(f.solution_cell, " ");
        }
    }
}

// Six significant digits in either form: 2.5 has five decimals and 100.0 three, and a minus sign
// comes on top. Large and small values change to exponent form; 0.1 and zero are already on that
// side.
TEST(StatusFigures, NumberCells) {
    const struct {
        double v;
        const char* text;
    } cases[] = {{2.5, "2.50000"}, {-2.5, "-2.50000"}, {2e6, "2.00000e+06"}, {0.05, "5.00000e-02"},
                 {0.1, "1.00000e-01"}, {100.0, "100.000"}, {0.0, "0.00000e+00"}};
    for (const auto& c : cases) EXPECT_EQ(quarix::statusNumberCell(c.v), c.text) << c.v;
}

// Drives single status passes by hand. A test sets its options on the model, builds a search with
// make(), plants a tree, an incumbent or counters in the current stamp and calls report_status().
// The results are then read from three places: the mip fields of the model's context, the text
// from model.take() and the stop flag of the search.
class StatusPass : public ::testing::Test {
protected:
    StatusPass() : model(std::vector<Var>(3, Var{0.0, 0.0, 5.0, kInt})) {
        model.setInt("mip_outlevel", 1);
        quarix::timerStart(model.qc->timers, quarix::QX_WALL_MIP);
        quarix::cpuTimerStart(model.qc->timers, quarix::QX_CPU_MIP);
    }

    using Exposed = tsblocks::PreparedSearch;

    // The take() drops whatever was printed up to here, so a test's next take() holds only the
    // text of its own passes. The search works on the context of the fixture's model, which
    // outlives it.
    std::unique_ptr<Exposed> make(int64_t threads = 1) {
        MachineGlobalData::Parameters p;
        p.num_threads = threads;
        auto d = std::make_unique<Exposed>(p, model.qc);
        d->prepare();
        model.take();
        return d;
    }
    // One tree whose root has the given bound.
    static void tree(Exposed& d, double bound) {
        // Tests call new_root_node(0, 0) again later to give this same tree another bound; the
        // info entry below is then still in place.
        d.new_root_node(0, 0)->bound = bound;
        d.current().branch_and_bound_infos = {{0, 1, 0}};
    }
    // The point is the same for every objective; the tests look only at the objective and the tag.
    // The pass finds the solution through the pool of the current stamp.
    void incumbent(Exposed& d, double objective, const char* tag = "LEAF") {
        const std::vector<double> x = {1.0, 2.0, 3.0};
        d.current().solution_pool->insert(
            std::make_shared<quarix::Solution>(&d, x.data(), nullptr, objective, 0.0, 0.0, tag));
    }

    tsblocks::Node model;
};

// The gap is 10 - 8 = 2, or 2 / 10 = 20 %, which is still too wide to end the search. The node
// count written back is that of the processed nodes, not of the created ones.
TEST_F(StatusPass, IncumbentAndBoundWrittenBack) {
    auto d = make();
    tree(*d, 8.0);
    incumbent(*d, 10.0);
    d->current().processed_nodes = 4;
    d->current().created_nodes = 9;
    d->report_status();
    const QxMinlpFields& mip = model.qc->mip;
    EXPECT_EQ(mip.mipIncumbentFound, 1);
    EXPECT_EQ(mip.mipIncumbentObj, 10.0);
    EXPECT_EQ(mip.mipRelaxBound, 8.0);
    EXPECT_DOUBLE_EQ(mip.mipAbsGap, 2.0);
    EXPECT_DOUBLE_EQ(mip.mipRelGap, 0.2);
    EXPECT_EQ(mip.mipNumNodes, 4);
    EXPECT_FALSE(d->stopped());
    // A new incumbent forces the line and shows its tag.
    EXPECT_EQ(model.take(), "      4       5      10.0000 LEAF      8.00000     20.00%\n");
}

// Two passes over one search. In the first the relative gap is infinite for want of an incumbent,
// so it cannot meet any tolerance. In the second the incumbent 5 meets a closed tree.
TEST_F(StatusPass, WithoutIncumbentAndClosedTree) {
    auto d = make();
    tree(*d, 3.0);
    d->report_status();
    EXPECT_EQ(model.qc->mip.mipAbsGap, DBL_MAX);
    EXPECT_EQ(model.qc->mip.mipRelGap, kInf);
    EXPECT_FALSE(d->stopped());  // no gap stop without an incumbent
    EXPECT_EQ(model.take(), "      0       0                        3.00000           \n");

    // All trees closed: bound +inf written as DBL_MAX, relative gap 0 stops.
    d->new_root_node(0, 0)->bound = kInf;
    incumbent(*d, 5.0);
    d->report_status();
    EXPECT_EQ(model.qc->mip.mipRelaxBound, DBL_MAX);
    EXPECT_EQ(model.qc->mip.mipRelGap, 0.0);
    EXPECT_TRUE(d->stopped());
}

// The stop is decided before the figures are written. The incumbent is in the pool, yet
// mipIncumbentFound stays 0 and no line appears, although a new incumbent otherwise forces one.
TEST_F(StatusPass, ImmediateStopKeepsPreviousValues) {
    auto d = make();
    tree(*d, 1.0);
    d->report_status();
    model.take();
    incumbent(*d, 4.0);
    d->current().memory_exhausted = true;
    d->report_status();
    EXPECT_TRUE(d->stopped());
    EXPECT_EQ(model.qc->mip.mipIncumbentFound, 0);
    EXPECT_EQ(model.take(), "");
}

// A line is due when the processed count reaches the next mark, and the mark then moves past the
// count. 0 meets mark 0, 7 is short of 10, 12 passes 10 and 25 passes 20, which gives "x-xx".
TEST_F(StatusPass, LogMarksWithOneThread) {
    model.setInt("mip_outinterval", 10);
    auto d = make();
    tree(*d, -kInf);
    d->report_status();  // forced: the first bound
    d->new_root_node(0, 0)->bound = 1.0;
    std::string lines;
    for (int64_t explored : {0, 7, 12, 25}) {
        d->current().processed_nodes = explored;
        d->current().created_nodes = explored;
        // Drops the text of the pass before, so that each letter stands for one pass.
        model.take();
        d->report_status();
        lines += model.take().empty() ? "-" : "x";
    }
    // The first bound change was forced; then marks 0, 10, 20, 30.
    EXPECT_EQ(lines, "x-xx");
}

// No incumbent exists, so the stop cannot come from the gap. The time in the line varies from run
// to run, hence the check of its length instead of its text.
TEST_F(StatusPass, TimeColumnAndMaxTerminate) {
    model.setInt("mip_outlevel", 2);
    model.qc->opt.mip_terminate = 2;  // beyond what the by-name setter takes
    auto d = make();
    tree(*d, 1.0);
    d->current().processed_nodes = 2;
    d->report_status();
    EXPECT_TRUE(d->stopped());
    const std::string line = model.take();
    // 15 counts, 42 cells, 10 time, the line feed.
    EXPECT_EQ(line.size(), 68u) << line;
    EXPECT_EQ(line.back(), '\n');
}

// The node callback gets no point and no multipliers. Its answer comes through the user pointer,
// so one function serves each tested value.
int stopAt(QX_context*, const double* x, const double* lambda, void* user) {
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(lambda, nullptr);
    return *static_cast<int*>(user);
}

// Of the three answers only -504 stops the search, and it becomes the search's status; -1 is
// ignored like 0. The callback is registered anew in each round because the answer it points to
// lives for one round only.
TEST_F(StatusPass, MipNodeCallback) {
    for (int value : {-504, -1, 0}) {
        int answer = value;
        ASSERT_EQ(QX_set_mip_node_callback(model.qc, stopAt, &answer), 0);
        auto d = make();
        tree(*d, 1.0);
        d->report_status();
        EXPECT_EQ(d->stopped(), value == -504) << value;
        EXPECT_EQ(d->get_status(), value == -504 ? -504 : 0) << value;
    }
}

// Entries are numbered per kind and added only on a change. The second pass adds Bound1, the third
// both Solution1 and Bound2. An infinite bound is stored as the string "+inf", since JSON has no
// number for it.
TEST_F(StatusPass, JsonHistory) {
    model.setInt("out_jsoninfo", 1);
    auto d = make();
    quarix::beginSolveSummaryJson(model.qc);
    tree(*d, -kInf);
    d->report_status();  // bound -inf equals the seen bound: no entry
    d->new_root_node(0, 0)->bound = 2.0;
    d->report_status();
    incumbent(*d, 6.0);
    d->new_root_node(0, 0)->bound = kInf;
    d->report_status();
    cJSON* root = model.qc->api.jsonRoot;
    ASSERT_NE(root, nullptr);
    cJSON* b1 = cJSON_GetObjectItem(root, "Bound1");
    cJSON* b2 = cJSON_GetObjectItem(root, "Bound2");
    cJSON* s1 = cJSON_GetObjectItem(root, "Solution1");
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(b1, "Value")->valuedouble, 2.0);
    EXPECT_STREQ(cJSON_GetObjectItem(b2, "Value")->valuestring, "+inf");
    EXPECT_EQ(cJSON_GetObjectItem(s1, "Value")->valuedouble, 6.0);
    EXPECT_EQ(cJSON_GetObjectItem(root, "Bound3"), nullptr);
    // The entries checked above belong to this tree, so it goes last.
    quarix::discardSolveSummaryJson(model.qc);
}

}  // namespace

namespace {

// Output level 0 silences the node log, so take() returns the warning or nothing. Three passes
// show its two conditions: at least one processed node, and not given before.
TEST_F(StatusPass, ExpensiveEvaluationsWarnOnce) {
    const std::string warning =
        "\nWARNING: Evaluations seem expensive and concurrent evaluations are disabled,\n"
        "         please consider reducing the number of threads for the branch-and-bound\n"
        "         using option 'mip_numthreads'.\n"
        "         Recommended value: 'mip_numthreads=2'\n\n";
    model.setInt("mip_outlevel", 0);
    model.qc->opt.concurrent_evals = 0;
    auto d = make(3);
    tree(*d, 1.0);
    d->current().statistics.seconds = 4.0;          // sub-problem seconds s
    // 0.5 * 4.0 / 3 is about 0.67, so 1.0 is over the threshold from the first pass on and only
    // the node count holds the warning back.
    d->current().statistics.function_seconds = 1.0;  // evaluation seconds e > 0.5 s / 3
    d->report_status();
    EXPECT_EQ(model.take(), "");  // not before the first explored node
    d->current().processed_nodes = 1;
    d->report_status();
    EXPECT_EQ(model.take(), warning);
    d->report_status();
    EXPECT_EQ(model.take(), "");
}

}  // namespace
