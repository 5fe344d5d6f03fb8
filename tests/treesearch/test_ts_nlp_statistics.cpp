// Sub-solve statistics: measuring a solved sub-context, adding records and
// writing the search's total into the main context. Pseudo-cost records.
#include <gtest/gtest.h>

#include <stdexcept>

#include "context/context.h"
#include "treesearch/ts_nlp_statistics.h"
#include "treesearch/ts_pseudo_cost.h"
#include "ts_blocks.h"

using quarix::QuarixNlpStatistics;
using tsblocks::Node;

namespace {

// min x0 + x1 subject to x0 + x1 >= 1, 0 <= x <= 4: an LP the barrier solves.
class SolvedLp : public Node {
public:
    // The model is built and solved in the constructor, so a test gets a context that already
    // holds its counts and times. The row has only a lower bound; the start point 0.5, 0.5 meets
    // it with equality.
    SolvedLp() : Node({{0.5, 0.0, 4.0, tsblocks::kCont}, {0.5, 0.0, 4.0, tsblocks::kCont}}) {
        const int vars[] = {0, 1};
        const double ones[] = {1.0, 1.0};
        EXPECT_EQ(QX_add_obj_linear_struct(qc, 2, vars, ones), 0);
        EXPECT_EQ(QX_add_cons(qc, 1, nullptr), 0);
        EXPECT_EQ(QX_add_con_linear_struct_one(qc, 2, 0, vars, ones), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, 0, 1.0), 0);
        setInt("outlev", 0);
        EXPECT_EQ(QX_solve(qc), 0);
    }
};

}  // namespace

TEST(TsNlpStatistics, AnLpSolvedByTheBarrierCountsOneNonlinearSolve) {
    SolvedLp lp;
    const QuarixNlpStatistics s(lp.qc);
    // The getters serve as the reference for the record. Starting from -1 makes a value that was
    // never written differ from a real zero.
    int iters = -1, fc = -1, ga = -1, h = -1, hv = -1;
    double seconds = -1.0;
    ASSERT_EQ(QX_get_number_iters(lp.qc, &iters), 0);
    ASSERT_EQ(QX_get_number_FC_evals(lp.qc, &fc), 0);
    ASSERT_EQ(QX_get_number_GA_evals(lp.qc, &ga), 0);
    ASSERT_EQ(QX_get_number_H_evals(lp.qc, &h), 0);
    ASSERT_EQ(QX_get_number_HV_evals(lp.qc, &hv), 0);
    ASSERT_EQ(QX_get_solve_time_real(lp.qc, &seconds), 0);
    // The solve is classed by the algorithm that ran, not by the form of the model: a linear
    // problem solved by the barrier leaves both linear counts at 0.
    EXPECT_EQ(s.nonlinear_solves, 1);
    EXPECT_EQ(s.linear_solves, 0);
    EXPECT_EQ(s.linear_iterations, 0);
    // Without this check, the equality below could hold with zero on both sides.
    EXPECT_GT(iters, 0);
    EXPECT_EQ(s.nonlinear_iterations, iters);
    EXPECT_EQ(s.function_evaluations, fc);
    EXPECT_EQ(s.gradient_evaluations, ga);
    EXPECT_EQ(s.hessian_evaluations, h);
    EXPECT_EQ(s.hessian_vector_evaluations, hv);
    EXPECT_EQ(s.seconds, seconds);  // no sub-solves of its own
    // The timer is a float, so it is widened to double before the exact comparison.
    EXPECT_EQ(s.function_seconds, static_cast<double>(lp.qc->timers->wallTotal[quarix::QX_WALL_EVAL_FC]));

    // A sub-context that ran sub-solves of its own reports their time.
    lp.qc->timers->wallTotal[quarix::QX_WALL_MIP_SUBPROBLEMS] = 2.5f;
    EXPECT_EQ(QuarixNlpStatistics(lp.qc).seconds, 2.5);
}

TEST(TsNlpStatistics, AFailingGetterEndsTheMeasurement) {
    tsblocks::Node qc({{0.0, 0.0, 1.0, tsblocks::kCont}});
    qc.qc->magic = 0;  // every getter now sees an invalid context
    const std::string text = tsblocks::messageOf<std::runtime_error>([&] { QuarixNlpStatistics s(qc.qc); });
    // The mark is restored before the node leaves scope, so that its clean-up meets a valid
    // context again.
    qc.qc->magic = QX_CONTEXT_MAGIC;
    // Since each getter would fail here, the name in the text is that of the first one called.
    // Reading another value before the solve time changes this message.
    EXPECT_EQ(text, "Error in QuarixNlpStatistics; function: 'QX_get_solve_time_real'; nRC: '-516'.'");
}

TEST(TsNlpStatistics, RecordsAddFieldByField) {
    QuarixNlpStatistics a, b;
    EXPECT_EQ(a.function_evaluations, 0);
    EXPECT_EQ(a.seconds, 0.0);
    // Some fields are set in both records and others in just one, so the sum must add where both
    // have a value and keep what only one side has. The times are binary fractions, which keeps
    // sums such as 0.25 + 0.5 exact.
    a.function_evaluations = 3;
    a.seconds = 0.25;
    a.nonlinear_solves = 1;
    a.hessian_seconds = 1.0;
    b.function_evaluations = 4;
    b.seconds = 0.5;
    b.linear_solves = 2;
    b.linear_iterations = 9;
    b.hessian_seconds = 0.5;
    a += b;
    EXPECT_EQ(a.function_evaluations, 7);
    EXPECT_EQ(a.seconds, 0.75);
    EXPECT_EQ(a.nonlinear_solves, 1);
    EXPECT_EQ(a.linear_solves, 2);
    EXPECT_EQ(a.linear_iterations, 9);
    EXPECT_EQ(a.hessian_seconds, 1.5);
}

TEST(TsNlpStatistics, WriteToContextGivesTheTotals) {
    tsblocks::Node main({{0.0, 0.0, 1.0, tsblocks::kInt}});
    QuarixNlpStatistics s;
    s.nonlinear_solves = 6;
    s.nonlinear_iterations = 40;
    s.linear_solves = 2;
    s.linear_iterations = 11;
    s.seconds = 1.5;
    s.function_evaluations = 10;
    s.function_seconds = 0.25;
    s.gradient_evaluations = 5;
    s.gradient_seconds = 0.125;
    s.hessian_evaluations = 2;
    s.hessian_seconds = 0.5;
    s.hessian_vector_evaluations = 0;
    s.write_to_context(main.qc);

    QX_context* mc = main.qc;
    // The evaluation total is the sum over the four kinds: 10 + 5 + 2 + 0 = 17.
    EXPECT_EQ(mc->mip.mipNumEvals, 17);
    EXPECT_EQ(mc->numFCevals, 10);
    EXPECT_EQ(mc->numGAevals, 5);
    EXPECT_EQ(mc->numHevals, 2);
    EXPECT_EQ(mc->numHVevals, 0);
    EXPECT_EQ(mc->mip.mipNumSolves, 6);
    EXPECT_EQ(mc->numIters, 40);
    EXPECT_EQ(mc->mip.mipNumLpSolves, 2);
    EXPECT_EQ(mc->mip.mipNumLpIters, 11);
    const float* wall = mc->timers->wallTotal;
    EXPECT_EQ(wall[quarix::QX_WALL_MIP_SUBPROBLEMS], 1.5f);
    EXPECT_EQ(wall[quarix::QX_WALL_EVAL_FC], 0.25f);
    EXPECT_EQ(wall[quarix::QX_WALL_EVAL_GA], 0.125f);
    EXPECT_EQ(wall[quarix::QX_WALL_EVAL_H], 0.5f);
    // The evaluation time is likewise a sum, 0.25 + 0.125 + 0.5 = 0.875, and is kept apart from
    // the 1.5 seconds of the sub-solves.
    EXPECT_EQ(wall[quarix::QX_WALL_EVAL_TOTAL], 0.875f);
    int fc = -1;
    // The public getter must return the written count, so a caller who asks the main context sees
    // the total of the search.
    EXPECT_EQ(QX_get_number_FC_evals(mc, &fc), 0);
    EXPECT_EQ(fc, 10);
}

TEST(TsPseudoCost, ObservationsPerUnitOfBoundChange) {
    quarix::VariablePseudoCostInformation p;
    EXPECT_EQ(p.down_count, 0);
    EXPECT_EQ(p.up_sum, 0.0);
    // The arguments are the direction, the objective before and after, and the fractional value
    // that was branched on. A down step divides by floor(x) - x, which is negative, so a rising
    // objective gives a negative down sum.
    p.update(quarix::VariablePseudoCostInformation::kDown, 10.0, 10.5, 2.25);
    EXPECT_EQ(p.down_count, 1);
    EXPECT_DOUBLE_EQ(p.down_sum, -2.0);  // 0.5 / (2 - 2.25)
    EXPECT_EQ(p.up_count, 0);
    p.update(quarix::VariablePseudoCostInformation::kUp, 10.0, 10.5, 2.25);
    EXPECT_EQ(p.up_count, 1);
    // Going up from 2.25 to 3 is a change of 0.75. The record keeps plain sums next to their
    // counts, so an average has to be formed by whoever reads it.
    EXPECT_DOUBLE_EQ(p.up_sum, 0.5 / 0.75);
    p.update(quarix::VariablePseudoCostInformation::kUp, 10.0, 12.0, 3.5);
    EXPECT_EQ(p.up_count, 2);
    // The second up observation adds 2.0 / (4 - 3.5) = 4 to the first.
    EXPECT_DOUBLE_EQ(p.up_sum, 0.5 / 0.75 + 4.0);

    // No bound change to divide by, or no direction: nothing recorded.
    const quarix::VariablePseudoCostInformation before = p;
    // At 3.0 and at -2.0 the rounded bound equals the value, so the divisor would be 0. The codes
    // 2 and -1 are neither kDown nor kUp. Counts and sums must both stay untouched, since a count
    // raised without its sum would distort the average.
    p.update(quarix::VariablePseudoCostInformation::kDown, 10.0, 11.0, 3.0);
    p.update(quarix::VariablePseudoCostInformation::kUp, 10.0, 11.0, -2.0);
    p.update(2, 10.0, 11.0, 2.5);
    p.update(-1, 10.0, 11.0, 2.5);
    EXPECT_EQ(p.down_count, before.down_count);
    EXPECT_EQ(p.up_count, before.up_count);
    EXPECT_EQ(p.down_sum, before.down_sum);
    EXPECT_EQ(p.up_sum, before.up_sum);
}
