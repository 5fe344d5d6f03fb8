// The node heuristics schedule's decisions: periods on the task position,
// the root exemption, the counts of RENS and RINS and the creation order.
#include <gtest/gtest.h>

#include <vector>

#include "api/api.h"
#include "context/context.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_heuristics.h"
#include "ts_blocks.h"

using quarix::NodeHeuristicState;
using quarix::NodeHeuristicTask;
using tsblocks::kBin;
using tsblocks::kCont;
using tsblocks::kInt;

namespace {

// Keeps the tasks in the order of the create calls, so that comparing vectors checks both the
// selection and the order of creation.
class Recorder : public quarix::NodeHeuristicSink {
public:
    void create(NodeHeuristicTask task) override { created.push_back(task); }
    std::vector<NodeHeuristicTask> created;
};

std::vector<NodeHeuristicTask> schedule(const NodeHeuristicState& s) {
    Recorder r;
    quarix::scheduleNodeHeuristicTasks(s, r);
    return r.created;
}

// Every task on, with counts that let RENS and both RINS tasks start.
NodeHeuristicState allOn(int64_t position, bool hasParent) {
    // Base state that the tests then narrow down one condition at a time. The counts, 3 of 4 in
    // each pair, lie above the half that RENS and RINS need.
    NodeHeuristicState s;
    s.position = position;
    s.has_parent = hasParent;
    s.feaspump = 1;
    s.mpec = 1;
    s.diving = 31;
    s.lns = 3;
    s.has_incumbent = true;
    s.has_start_values = true;
    s.int_count = 4;
    s.agree_incumbent = 3;
    s.agree_start = 3;
    s.unfixed_count = 4;
    s.unfixed_integral = 3;
    return s;
}

using T = NodeHeuristicTask;

}  // namespace

TEST(TsHeuristicsSchedule, PeriodsOnTheTaskPosition) {
    struct Row {
        const char* what;
        int64_t position;
        bool hasParent;
        std::vector<T> tasks;
    };
    // Apart from 0, the positions with something due are a prime or a product of two primes, so
    // only the named periods divide them. Position 7 is a multiple of none of them, so the tasks
    // of the first row come from the root exemption. RENS and RINS have no period and appear in
    // each row.
    const Row rows[] = {
        {"a root creates all but the line-search dive", 7, false,
         {T::kFeasibilityPump, T::kMpec, T::kFractionalDive, T::kVectorlengthDive, T::kCoefficientDive,
          T::kGuidedDive, T::kRens, T::kRinsIncumbent, T::kRinsStart}},
        {"position 0 makes every period due", 0, true,
         {T::kFeasibilityPump, T::kMpec, T::kFractionalDive, T::kVectorlengthDive, T::kCoefficientDive,
          T::kGuidedDive, T::kLineSearchDive, T::kRens, T::kRinsIncumbent, T::kRinsStart}},
        {"5353 = 53 x 101: MPEC and the fractional dive", 5353, true,
         {T::kMpec, T::kFractionalDive, T::kRens, T::kRinsIncumbent, T::kRinsStart}},
        {"503: the pump", 503, true, {T::kFeasibilityPump, T::kRens, T::kRinsIncumbent, T::kRinsStart}},
        {"103 x 107", 103 * 107, true,
         {T::kVectorlengthDive, T::kCoefficientDive, T::kRens, T::kRinsIncumbent, T::kRinsStart}},
        {"109 x 113", 109 * 113, true,
         {T::kGuidedDive, T::kLineSearchDive, T::kRens, T::kRinsIncumbent, T::kRinsStart}},
        {"no period due", 1, true, {T::kRens, T::kRinsIncumbent, T::kRinsStart}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The order matters here too: the same tasks created in another sequence fail.
        EXPECT_EQ(schedule(allOn(r.position, r.hasParent)), r.tasks);
    }
}

TEST(TsHeuristicsSchedule, ConditionsBeyondThePeriods) {
    {
        // Before a restart only a tree's root starts tasks.
        NodeHeuristicState s = allOn(0, true);
        s.tree_variant = 0;
        EXPECT_TRUE(schedule(s).empty());
        s.has_parent = false;
        // Position 0 makes ten tasks due for a node with a father; a root lacks the line-search
        // dive, which leaves nine.
        EXPECT_EQ(schedule(s).size(), 9u);
    }
    {
        // A general integer variable, fixed or not, rules MPEC out.
        NodeHeuristicState s = allOn(0, true);
        // Position 0 keeps both the pump and MPEC due, and the two lines below switch off the
        // other groups. That MPEC is missing from the result is therefore due to this flag alone.
        s.has_general = true;
        s.lns = 0;
        s.diving = 0;
        EXPECT_EQ(schedule(s), (std::vector<T>{T::kFeasibilityPump}));
    }
    {
        // The guided dive and the first RINS task need an incumbent.
        NodeHeuristicState s = allOn(0, false);
        // The second RINS task compares with the start values, so it remains without an incumbent.
        s.has_incumbent = false;
        s.feaspump = s.mpec = 0;
        EXPECT_EQ(schedule(s), (std::vector<T>{T::kFractionalDive, T::kVectorlengthDive, T::kCoefficientDive,
                                               T::kRens, T::kRinsStart}));
    }
    struct Counts {
        const char* what;
        int64_t unfixed, unfixedIntegral, ints, agreeInc, agreeStart;
        std::vector<T> tasks;
    };
    // A count must exceed half of its total, rounded down: 3 > 2 passes for 5 variables and 2 > 2
    // fails. In the last row 0 > 0 refuses RENS and the start-value RINS, while 1 > 0 admits the
    // incumbent one.
    const Counts rows[] = {
        {"no unfixed variable: 0 > 0 fails", 0, 0, 1, 0, 0, {}},
        {"5 unfixed need 3 integral", 5, 2, 5, 2, 2, {}},
        {"3 of 5 integral", 5, 3, 5, 3, 3, {T::kRens, T::kRinsIncumbent, T::kRinsStart}},
        {"one integer variable, one agreeing", 1, 0, 1, 1, 0, {T::kRinsIncumbent}},
    };
    for (const Counts& r : rows) {
        SCOPED_TRACE(r.what);
        // At position 1 no period is due and the node has a father, so only tasks decided by the
        // counts can appear.
        NodeHeuristicState s = allOn(1, true);
        s.unfixed_count = r.unfixed;
        s.unfixed_integral = r.unfixedIntegral;
        s.int_count = r.ints;
        s.agree_incumbent = r.agreeInc;
        s.agree_start = r.agreeStart;
        EXPECT_EQ(schedule(s), r.tasks);
    }
}

TEST(TsHeuristicsSchedule, CountingPass) {
    // x0 general integer at 2 (fixed), x1 binary at 0.5, x2 continuous,
    // x3 integer at 3.0005 (integral within 1e-3), x4 at 2.5 (rounds to 3).
    tsblocks::Node main({{0.0, 0.0, 5.0, kInt}, {0.0, 0.0, 1.0, kBin}, {0.0, 0.0, 1.0, kCont},
                         {0.0, 0.0, 9.0, kInt}, {0.0, -9.0, 9.0, kInt}});
    main.setDouble("mip_integer_tol", 1e-3);
    const double x[] = {2.0, 0.5, 0.3, 3.001, -2.5};
    const double lo[] = {2.0, 0.0, 0.0, 0.0, -9.0};
    // The bounds 2.0 and 2.2 of x0 leave the integer 2 as its only value, so it counts as fixed
    // although the two differ.
    const double up[] = {2.2, 1.0, 1.0, 9.0, 9.0};
    const double inc[] = {2.0, 1.0, 0.0, 3.0, -3.0};
    const double start[] = {1.6, 0.0, 0.0, 2.5, -3.0};
    NodeHeuristicState s;
    s.lns = 2;
    quarix::countNodeHeuristicState(main.qc, 5, x, lo, up, inc, start, &s);
    // The binary counts as an integer variable, the continuous x2 does not.
    EXPECT_EQ(s.int_count, 4);
    EXPECT_TRUE(s.has_general);
    // x1 at 0.5 against 1 and x4 at -2.5 against -3 both differ by 0.5, far beyond the tolerance.
    EXPECT_EQ(s.agree_incumbent, 2);  // x0 and x3 (exactly tau away counts)
    EXPECT_EQ(s.agree_start, 2);      // round(1.6) = 2, round(2.5) = 3
    // x1, x3 and x4 are unfixed. Of these only x3 is integral within the tolerance, so the next
    // count is 1.
    EXPECT_EQ(s.unfixed_count, 3);
    EXPECT_EQ(s.unfixed_integral, 1);
    // Without RINS the start values are not compared.
    s.lns = 1;
    // The same state is passed again, so the 0 below also shows that an earlier count is cleared
    // and not kept.
    quarix::countNodeHeuristicState(main.qc, 5, x, lo, up, inc, start, &s);
    EXPECT_EQ(s.agree_start, 0);
}

TEST(TsHeuristicsSchedule, ClonesOfTheMpecAndMisqpSolves) {
    auto intParam = [](QX_context* qc, int id) {
        // The -99 makes a query that wrote nothing visible in the comparison.
        int v = -99;
        EXPECT_EQ(QX_get_int_param(qc, id, &v), 0) << id;
        return v;
    };
    const std::vector<double> start = {1.0, 0.25};
    {
        tsblocks::Node clone({{0.0, 0.0, 1.0, kBin}, {0.0, 0.0, 1.0, kCont}});
        // Gives the clone an array to drop, so that the null check below tests the preparation and
        // not merely the initial state.
        quarix::allocIntArray(clone.qc, &clone.qc->mip.mipVarTypes, 2);
        // Set to 1 first, so that the 0 expected afterwards proves a reset.
        clone.setInt("mip_outsub", 1);
        quarix::prepareMpecClone(clone.qc, start);
        EXPECT_EQ(clone.qc->mip.mipVarTypes, nullptr);
        // The types of the problem itself must survive; only the separate array in mip is dropped.
        EXPECT_EQ(clone.qc->prob.xTypes[0], kBin);
        EXPECT_EQ(intParam(clone.qc, 2030), 2);
        EXPECT_EQ(intParam(clone.qc, 1003), 1);
        EXPECT_EQ(clone.qc->opt.mip_outsub, 0);
        EXPECT_EQ(clone.qc->opt.mip_debug, 0);
        EXPECT_EQ(clone.qc->isMipSubproblem, 1);
        EXPECT_EQ(std::vector<double>(clone.qc->prob.x, clone.qc->prob.x + 2), start);
    }
    {
        tsblocks::Node clone({{0.5, 0.0, 1.0, kBin}, {0.5, 0.0, 1.0, kCont}});
        // An empty start point is allowed and leaves the clone's own x in place.
        quarix::prepareMisqpClone(clone.qc, {});
        EXPECT_EQ(intParam(clone.qc, 2001), 3);
        EXPECT_EQ(intParam(clone.qc, 2049), 0);
        EXPECT_EQ(clone.qc->prob.x[0], 0.5);  // kept without a start point
    }
}

TEST(TsHeuristicsSchedule, MpecCodes) {
    // The modified-model solve may end with mixed-integer codes.
    struct Code {
        int rc;
        bool point;
    };
    // Pairs a return code with whether the solve left a point that can be used. Some negative
    // codes do carry one, so testing for 0 alone would lose solutions.
    for (const Code c : {Code{0, true}, Code{-403, true}, Code{-406, true}, Code{-401, true}, Code{-413, false},
                         Code{-416, false}, Code{-200, false}, Code{-600, false}}) {
        SCOPED_TRACE(c.rc);
        EXPECT_EQ(quarix::mpecReturnCodeHasPoint(c.rc), c.point);
    }
    // A code outside the known set throws instead of counting as having no point, so callers must
    // be ready for the exception.
    EXPECT_THROW(quarix::mpecReturnCodeHasPoint(-407), std::logic_error);
}
