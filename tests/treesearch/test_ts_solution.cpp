// Solutions of the search: their order under the objective goal, their
// construction from values and from a solved context through the getters,
// their write-back into a context, and the classes of sub-solve return codes.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "context/context.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_solution.h"
#include "ts_blocks.h"

using quarix::Solution;
using tsblocks::messageOf;
using tsblocks::Node;

namespace {

constexpr double kTol = 1e-6;  // the solve's feasibility and optimality tolerances

// The arrays match a main context with two variables and one constraint, because the constructor
// copies as many values as the owner's context has. Owners in this file's ordering test are built
// to that size.
Solution valued(const quarix::MachineGlobalData* owner, double objective) {
    const double x[] = {0.0, 0.0}, c[] = {0.0};
    return Solution(owner, x, c, objective, 0.0, 0.0, "TEST");
}

// min x0 + 2 x1 subject to x0 + x1 >= 1, 0 <= x <= 10; optimum x = (1, 0).
class SolvedLp : public Node {
public:
    SolvedLp() : Node({{0.5, 0.0, 10.0, tsblocks::kCont}, {0.5, 0.0, 10.0, tsblocks::kCont}}) {
        const int vars[] = {0, 1};
        const double ones[] = {1.0, 1.0}, costs[] = {1.0, 2.0};
        // The structure is built step by step, since the constraint must be added before its
        // coefficients and its lower bound can refer to index 0.
        EXPECT_EQ(QX_add_obj_linear_struct(qc, 2, vars, costs), 0);
        EXPECT_EQ(QX_add_cons(qc, 1, nullptr), 0);
        EXPECT_EQ(QX_add_con_linear_struct_one(qc, 2, 0, vars, ones), 0);
        EXPECT_EQ(QX_set_con_lobnd(qc, 0, 1.0), 0);
        setInt("outlev", 0);
        // The return code is kept for the test to assert, because a fatal gtest assertion cannot
        // be used in a constructor.
        rc = QX_solve(qc);
    }
    int rc;
};

}  // namespace

TEST(TsSolution, OrderFollowsTheObjectiveGoal) {
    Node main({{0.0, 0.0, 1.0, tsblocks::kInt}, {0.0, 0.0, 1.0, tsblocks::kInt}});
    ASSERT_EQ(QX_add_cons(main.qc, 1, nullptr), 0);
    auto search = tsblocks::searchOver(main.qc);
    const Solution a = valued(search.get(), 3.0), b = valued(search.get(), 3.0), c = valued(search.get(), 2.999);
    // Better is strict: with equal objectives neither solution beats the other.
    EXPECT_FALSE(a.is_better_than(b));
    EXPECT_FALSE(b.is_better_than(a));
    EXPECT_TRUE(c.is_better_than(a));
    EXPECT_FALSE(a.is_better_than(c));

    // The goal changes on the context that the search already refers to, so no new search is
    // needed for the order to turn round.
    ASSERT_EQ(QX_set_obj_goal(main.qc, QX_OBJGOAL_MAXIMIZE), 0);
    const Solution five = valued(search.get(), 5.0), four = valued(search.get(), 4.0);
    EXPECT_TRUE(five.is_better_than(four));
    EXPECT_FALSE(four.is_better_than(five));
}

TEST(TsSolution, FromValuesCopiesTheMainContextSizes) {
    Node main({{0.0, 0.0, 1.0, tsblocks::kInt}, {0.0, 0.0, 1.0, tsblocks::kInt}});
    ASSERT_EQ(QX_add_cons(main.qc, 1, nullptr), 0);
    auto search = tsblocks::searchOver(main.qc);
    // Longer arrays (a clone with cuts has more constraints): n and m values only.
    const double x[] = {1.0, 0.0, 7.0}, c[] = {1.0, 9.0};
    // The two errors differ, so exchanging the feasibility and optimality arguments would be
    // noticed below.
    const Solution s(search.get(), x, c, 4.0, 1e-9, 2e-9, "RENS");
    EXPECT_EQ(s.get_point(), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(s.get_constraint_values(), (std::vector<double>{1.0}));
    EXPECT_EQ(s.get_objective(), 4.0);
    EXPECT_EQ(s.get_feasibility_error(), 1e-9);
    EXPECT_EQ(s.get_optimality_error(), 2e-9);
    EXPECT_EQ(s.get_tag(), "RENS");
}

TEST(TsSolution, FromASolvedContext) {
    SolvedLp lp;
    ASSERT_EQ(lp.rc, 0);
    auto search = tsblocks::searchOver(lp.qc);
    const Solution s(search.get(), lp.qc, "LEAF");
    EXPECT_NEAR(s.get_objective(), 1.0, kTol);
    ASSERT_EQ(s.get_point().size(), 2u);
    // The constraint needs a sum of 1, and x0 costs 1 against 2 for x1, so all of it goes to x0
    // and the objective is 1.
    EXPECT_NEAR(s.get_point()[0], 1.0, kTol);
    EXPECT_NEAR(s.get_point()[1], 0.0, kTol);
    ASSERT_EQ(s.get_constraint_values().size(), 1u);
    EXPECT_NEAR(s.get_constraint_values()[0], 1.0, kTol);
    EXPECT_LE(s.get_feasibility_error(), kTol);
    EXPECT_LE(s.get_optimality_error(), kTol);
    EXPECT_EQ(s.get_tag(), "LEAF");
}

// Without constraints QX_get_con_values_all would refuse (-515): it is not
// called and the constraint values stay empty.
TEST(TsSolution, FromASolvedContextWithoutConstraints) {
    Node qp({{3.0, -10.0, 10.0, tsblocks::kCont}});
    ASSERT_EQ(QX_add_obj_quadratic_term(qp.qc, 0, 0, 1.0), 0);  // x^2 - 2x, minimal at 1
    ASSERT_EQ(QX_add_obj_linear_term(qp.qc, 0, -2.0), 0);
    qp.setInt("outlev", 0);
    ASSERT_EQ(QX_solve(qp.qc), 0);
    auto search = tsblocks::searchOver(qp.qc);
    const Solution s(search.get(), qp.qc, "INIT");
    EXPECT_TRUE(s.get_constraint_values().empty());
    EXPECT_NEAR(s.get_objective(), -1.0, kTol);
    // The point gets a wider tolerance than the objective: near the minimum, an error of 1e-4 in x
    // changes x^2 - 2x by just 1e-8.
    EXPECT_NEAR(s.get_point().at(0), 1.0, 1e-4);
}

TEST(TsSolution, AFailingGetterNamesItselfAndTheTag) {
    SolvedLp lp;
    auto search = tsblocks::searchOver(lp.qc);
    // A failed model call leaves the context in its error state: the
    // getters then refuse with -515.
    ASSERT_NE(QX_set_var_lobnd(lp.qc, 99, 0.0), 0);
    // The objective is the first value whose getter refuses, so its name appears in the message,
    // followed by the tag given to the constructor.
    EXPECT_EQ(messageOf<std::runtime_error>([&] { Solution(search.get(), lp.qc, "FRDG"); }),
              "Failed to construct solution (QX_get_obj_value) (FRDG)");
}

TEST(TsSolution, WriteToContextWithAndWithoutTheFinalFlag) {
    Node main({{0.0, 0.0, 5.0, tsblocks::kInt}, {0.0, 0.0, 5.0, tsblocks::kCont}});
    ASSERT_EQ(QX_add_cons(main.qc, 1, nullptr), 0);
    QX_context* mc = main.qc;
    // These values cannot come from the solution below, so each field shows whether the write
    // reached it.
    mc->prob.objValue = -7.0;
    mc->prob.c[0] = -8.0;
    mc->absFeasError = -1.0;
    mc->absOptError = -1.0;
    auto search = tsblocks::searchOver(mc);
    const double x[] = {2.0, 0.25}, c[] = {2.25};
    const Solution s(search.get(), x, c, 3.5, 1e-7, 2e-7, "LEAF");

    // Without the final flag the write goes to the incumbent fields: found flag, objective and
    // point.
    s.write_to_context(mc, false);
    EXPECT_EQ(mc->mip.mipIncumbentFound, 1);
    EXPECT_EQ(mc->mip.mipIncumbentObj, 3.5);
    ASSERT_NE(mc->mip.mipIncumbentX, nullptr);
    EXPECT_EQ(mc->mip.mipIncumbentX[0], 2.0);
    EXPECT_EQ(mc->mip.mipIncumbentX[1], 0.25);
    double best[2] = {0.0, 0.0};
    // The public getter has to return the stored incumbent too, not just the internal field.
    EXPECT_EQ(QX_get_mip_incumbent_x(mc, best), 0);
    EXPECT_EQ(best[1], 0.25);
    // Point, objective, constraint values and errors stay.
    EXPECT_EQ(mc->prob.objValue, -7.0);
    EXPECT_EQ(mc->prob.x[0], 0.0);
    EXPECT_EQ(mc->prob.c[0], -8.0);
    EXPECT_EQ(mc->absFeasError, -1.0);

    // The same solution may be written twice; the final flag adds the context's point, objective,
    // constraint values and errors.
    s.write_to_context(mc, true);
    EXPECT_EQ(mc->prob.objValue, 3.5);
    EXPECT_EQ(mc->prob.x[0], 2.0);
    EXPECT_EQ(mc->prob.x[1], 0.25);
    EXPECT_EQ(mc->prob.c[0], 2.25);
    EXPECT_EQ(mc->absFeasError, 1e-7);
    EXPECT_EQ(mc->absOptError, 2e-7);
}

// A solution of a smaller problem never writes past its own values.
TEST(TsSolution, WriteToALargerContextIsRefused) {
    Node small({{0.0, 0.0, 1.0, tsblocks::kInt}});
    Node large({{0.0, 0.0, 1.0, tsblocks::kInt}, {0.0, 0.0, 1.0, tsblocks::kInt}});
    auto search = tsblocks::searchOver(small.qc);
    const double x[] = {1.0};
    // The small problem has no constraints, so no constraint values are read and the array may be
    // null.
    const Solution s(search.get(), x, nullptr, 1.0, 0.0, 0.0, "LEAF");
    // One value stands against two variables, and the sizes are compared before anything is
    // stored: the found flag below is still 0.
    EXPECT_THROW(s.write_to_context(large.qc, false), std::length_error);
    EXPECT_EQ(large.qc->mip.mipIncumbentFound, 0);
}

TEST(TsReturnCodes, Table) {
    struct Row {
        int rc;
        bool feasible;
        bool conclusive;
    };
    // The two answers are independent: -200 is conclusive without a feasible point, -400 has a
    // point but is not conclusive, and -410 has neither.
    const Row rows[] = {{0, true, true},        {-100, true, true},     {-103, true, true},
                        {-200, false, true},    {-202, false, true},    {-205, false, true},
                        {-300, false, true},    {-301, false, true},    {-400, true, false},
                        {-401, true, false},    {-402, true, false},    {-410, false, false},
                        {-411, false, false},   {-412, false, false},   {-500, false, false},
                        {-518, false, false},   {-520, false, false},   {-532, false, false},
                        {-600, false, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(quarix::returnCodeHasFeasiblePoint(r.rc), r.feasible) << r.rc;
        EXPECT_EQ(quarix::returnCodeIsConclusive(r.rc), r.conclusive) << r.rc;
    }
    // The mixed-integer stops and the gaps of the table are no relaxation's.
    for (int rc : {1, -1, -104, -206, -302, -403, -406, -413, -416, -519, -533, -601}) {
        const std::string text = "Unhandled return code after relaxation: '" + std::to_string(rc) + "'.";
        // Both functions reject an unlisted code with the same text, so a caller gets an exception
        // whichever it asks first.
        EXPECT_EQ(messageOf<std::logic_error>([rc] { quarix::returnCodeHasFeasiblePoint(rc); }), text);
        EXPECT_EQ(messageOf<std::logic_error>([rc] { quarix::returnCodeIsConclusive(rc); }), text);
    }
}
