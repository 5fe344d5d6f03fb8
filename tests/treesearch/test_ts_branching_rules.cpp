// The branching rules on small node contexts: most fractional (types,
// priorities, ranges, tolerance, bound faults), GUB (qualifying sets, the
// choice among sets, the split) and the reference-point rules (guided,
// vector length, coefficient, line search).
#include <gtest/gtest.h>

#include <stdexcept>

#include "context/context.h"
#include "minlp/minlp.h"
#include "ts_blocks.h"

using tsblocks::GubRecord;
using tsblocks::Child;
using tsblocks::children;
using tsblocks::kBin;
using tsblocks::kCont;
using tsblocks::kInt;
using tsblocks::messageOf;
using tsblocks::Node;

using Children = std::vector<Child>;

TEST(TsMostFractional, BinaryOverIntegerThenFractionality) {
    // x0 integer at 2.5 (fractionality 0.5), x1 binary at 0.4 (0.4).
    Node node({{2.5, 0.0, 5.0, kInt}, {0.4, 0.0, 1.0, kBin}});
    EXPECT_EQ(children(quarix::branchMostFractional(node.qc)), (Children{{1, 0.0, 0.0}, {1, 1.0, 1.0}}));

    // Among integers the larger fractionality, among equals the lower index.
    Node ints({{1.2, 0.0, 5.0, kInt}, {3.6, 0.0, 5.0, kInt}, {2.4, 0.0, 5.0, kInt}, {0.5, 0.0, 5.0, kCont}});
    EXPECT_EQ(children(quarix::branchMostFractional(ints.qc)), (Children{{1, 0.0, 3.0}, {1, 4.0, 5.0}}));
    Node equal({{1.5, 0.0, 5.0, kInt}, {2.5, 0.0, 5.0, kInt}});
    EXPECT_EQ(children(quarix::branchMostFractional(equal.qc)), (Children{{0, 0.0, 1.0}, {0, 2.0, 5.0}}));
    const auto d = quarix::branchMostFractional(equal.qc);
    const auto& down = dynamic_cast<const quarix::BranchingDecisionVariable&>(*d[0]);
    EXPECT_EQ(down.value, 1.5);
    EXPECT_FALSE(down.hasBound);
}

TEST(TsMostFractional, PrioritiesAgainstTypes) {
    // Integer with priority 5, binary with priority 1, both fractional.
    Node binaryFirst({{0.5, 0.0, 1.0, kBin}, {2.5, 0.0, 5.0, kInt}});
    binaryFirst.setPriorities({1, 5});
    // An integer variable never displaces a binary one.
    EXPECT_EQ(children(quarix::branchMostFractional(binaryFirst.qc)).at(0).variable, 0);
    Node integerFirst({{2.5, 0.0, 5.0, kInt}, {0.5, 0.0, 1.0, kBin}});
    integerFirst.setPriorities({5, 1});
    // The binary one has the lower priority.
    EXPECT_EQ(children(quarix::branchMostFractional(integerFirst.qc)).at(0).variable, 0);
    // A higher priority beats a larger fractionality.
    Node ints({{2.5, 0.0, 5.0, kInt}, {2.1, 0.0, 5.0, kInt}});
    ints.setPriorities({1, 2});
    EXPECT_EQ(children(quarix::branchMostFractional(ints.qc)).at(0).variable, 1);
}

TEST(TsMostFractional, CandidatesNeedARangeAndAFraction) {
    // [3, 3.4] is no range; 1.9999999 is integral within 1e-6.
    Node node({{3.2, 3.0, 3.4, kInt}, {1.9999999, 0.0, 4.0, kInt}});
    node.setDouble("mip_integer_tol", 1e-6);
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchMostFractional(node.qc); }),
              "No variable found to branch on in most fractional branching.");
    node.setDouble("mip_integer_tol", 1e-8);
    EXPECT_EQ(children(quarix::branchMostFractional(node.qc)), (Children{{1, 0.0, 1.0}, {1, 2.0, 4.0}}));
}

TEST(TsMostFractional, APointOutsideItsBoundsIsAFault) {
    Node below({{1.5, 2.0, 5.0, kInt}});
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchMostFractional(below.qc); }),
              "Error in Most Fractional branching; j_best: 0; qc->app_x[j_best]: 1.500000; floor(qc->app_x[j_best]) = "
              "1.000000 <  qc->app_xLoBnds[j_best] = 2.000000.\n");
    Node above({{5.5, 2.0, 5.0, kInt}});
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchMostFractional(above.qc); }),
              "Error in Most Fractional branching; j_best: 0; qc->app_x[j_best]: 5.500000; ceil(qc->app_x[j_best]) = "
              "6.000000 >  qc->app_xUpBnds[j_best] = 5.000000.\n");
}

namespace {

// n binaries at the given values, bounds [0, 1].
Node binaries(const std::vector<double>& x) {
    std::vector<tsblocks::Var> vars;
    for (double v : x) vars.push_back({v, 0.0, 1.0, kBin});
    return Node(vars);
}

// The record lives to the end of the full expression that uses it.
GubRecord sets(const std::vector<tsblocks::GubSet>& s) { return GubRecord(s); }

}  // namespace

TEST(TsGubRecord, CursorWalks) {
    const GubRecord g({{{7, 8}, true}, {{1, 2, 3}, false}, {{4, 5}, true}});
    std::vector<int32_t> order;
    int32_t cursor = -1;
    for (int32_t s = quarix::GUBnextGub(g, &cursor); s >= 0; s = quarix::GUBnextGub(g, &cursor)) order.push_back(s);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 0, 2}));  // by decreasing size
    EXPECT_EQ(quarix::GUBnextGub(g, &cursor), -1);
    EXPECT_EQ(quarix::GUBisEquality(g, 1), 0);
    EXPECT_EQ(quarix::GUBisEquality(g, 2), 1);
    std::vector<int32_t> vars;
    int32_t vc = -1;
    for (int32_t k = quarix::GUBnextVar(g, 1, &vc); k >= 0; k = quarix::GUBnextVar(g, 1, &vc)) vars.push_back(k);
    EXPECT_EQ(vars, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(quarix::GUBnextVar(g, 1, &vc), -1);
    int32_t empty = -1;
    EXPECT_EQ(quarix::GUBnextGub(sets({}), &empty), -1);
}

TEST(TsGub, SplitsTheFreeVariablesOfTheBestSet) {
    // a integral, b fractional, c integral, d fractional: A = [a, b], B = [c, d].
    Node node = binaries({0.0, 0.5, 0.0, 0.5});
    EXPECT_EQ(tsblocks::gubLists(quarix::branchGub(node.qc, sets({{{0, 1, 2, 3}, true}}))),
              (std::vector<std::vector<int64_t>>{{0, 1}, {2, 3}}));
    // Fixed variables are left out; the rest balance, A on a tie.
    Node more = binaries({0.3, 0.0, 0.0, 0.7, 0.0, 0.0, 0.0});
    more.setTightBounds({0, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 0, 1});  // x5 and x6 fixed
    EXPECT_EQ(tsblocks::gubLists(quarix::branchGub(more.qc, sets({{{0, 1, 2, 3, 4, 5, 6}, true}}))),
              (std::vector<std::vector<int64_t>>{{0, 2, 4}, {1, 3}}));
}

TEST(TsGub, QualifyingSets) {
    // Three free, all fractional: too few free variables.
    Node three = binaries({0.3, 0.3, 0.4});
    EXPECT_TRUE(quarix::branchGub(three.qc, sets({{{0, 1, 2}, true}})).empty());
    // Four free with two fractional qualify, but not as an inequality set,
    // nor with a fractional variable fixed by the tightened bounds.
    Node four = binaries({0.5, 0.5, 0.0, 0.0});
    EXPECT_EQ(quarix::branchGub(four.qc, sets({{{0, 1, 2, 3}, true}})).size(), 2u);
    EXPECT_TRUE(quarix::branchGub(four.qc, sets({{{0, 1, 2, 3}, false}})).empty());
    EXPECT_TRUE(quarix::branchGub(four.qc, sets({})).empty());
    EXPECT_TRUE(quarix::branchGub(four.qc, nullptr).empty());
    four.setTightBounds({0, 0, 0, 0}, {1, 0, 1, 1});
    EXPECT_TRUE(quarix::branchGub(four.qc, sets({{{0, 1, 2, 3}, true}})).empty());
}

TEST(TsGub, TheBestSet) {
    // Equal priority: more free variables beat more fractional ones.
    Node node = binaries({0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.2, 0.8});
    const GubRecord g({{{0, 1, 2, 3, 4}, true}, {{5, 6, 7, 8, 9, 10, 11}, true}});
    EXPECT_EQ(tsblocks::gubLists(quarix::branchGub(node.qc, g)).at(0).at(0), 5);
    // A higher priority (of a fractional member) beats the size.
    node.setPriorities({0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1});
    EXPECT_EQ(tsblocks::gubLists(quarix::branchGub(node.qc, g)).at(0).at(0), 0);
    // Equal sets: the earlier one in visiting order.
    Node twins = binaries({0.5, 0.5, 0.0, 0.0, 0.5, 0.5, 0.0, 0.0});
    EXPECT_EQ(tsblocks::gubLists(quarix::branchGub(twins.qc, sets({{{4, 5, 6, 7}, true}, {{0, 1, 2, 3}, true}})))
                  .at(0)
                  .at(0),
              4);
}

TEST(TsGub, AVariableOutsideTheContextIsRefused) {
    Node node = binaries({0.5, 0.5, 0.0, 0.0});
    EXPECT_THROW(quarix::branchGub(node.qc, sets({{{0, 1, 2, 9}, true}})), std::out_of_range);
}

TEST(TsGuided, NodePointFixesTheIntegralVariableFirst) {
    Node node({{2.0, 0.0, 10.0, kInt}, {3.4, 0.0, 10.0, kInt}});
    EXPECT_EQ(children(quarix::branchGuided(node.qc, node.qc->prob.x)),
              (Children{{0, 0.0, 1.0}, {0, 3.0, 10.0}, {0, 2.0, 2.0}}));
    // A binary at 0.3 goes to 0: no down child.
    Node bin({{0.3, 0.0, 1.0, kBin}});
    EXPECT_EQ(children(quarix::branchGuided(bin.qc, bin.qc->prob.x)), (Children{{0, 1.0, 1.0}, {0, 0.0, 0.0}}));
    // At its upper bound: no up child; a half goes up.
    Node top({{4.0, 0.0, 4.0, kInt}, {1.5, 0.0, 4.0, kInt}});
    EXPECT_EQ(children(quarix::branchGuided(top.qc, top.qc->prob.x)), (Children{{0, 0.0, 3.0}, {0, 4.0, 4.0}}));
    const double r[] = {1.0, 1.5};  // x0 scores 3, x1 0.5
    EXPECT_EQ(children(quarix::branchGuided(top.qc, r)), (Children{{1, 0.0, 1.0}, {1, 3.0, 4.0}, {1, 2.0, 2.0}}));
}

TEST(TsGuided, ReferencePointSteersTheValue) {
    // x at 2.4 and 5.5; r puts x0 near 3 (score 0.1) and x1 near 5 (0.3).
    Node node({{2.4, 0.0, 10.0, kInt}, {5.5, 0.0, 10.0, kInt}});
    const double r[] = {2.9, 5.3};
    EXPECT_EQ(children(quarix::branchGuided(node.qc, r)), (Children{{0, 0.0, 2.0}, {0, 4.0, 10.0}, {0, 3.0, 3.0}}));
}

TEST(TsGuided, BoundsDecideTheValueAndAreChecked) {
    // A floor below the lower bound gives the ceiling, whatever r prefers;
    // a ceiling above the upper bound gives the floor, which the check then
    // finds outside the bounds.
    Node node({{1.5, 2.0, 6.0, kInt}});
    const double r[] = {0.0};
    EXPECT_EQ(children(quarix::branchGuided(node.qc, r)), (Children{{0, 3.0, 6.0}, {0, 2.0, 2.0}}));
    Node outside({{7.5, 2.0, 6.0, kInt}});
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchGuided(outside.qc, r); }),
              "Branching value '7.000000' for variable '0' is strictly greater than its upper bound '6.000000'.");
}

TEST(TsReferenceRules, AllFixedFailsWithTheRuleName) {
    Node node({{3.0, 3.0, 3.0, kInt}, {1.0, 1.0, 1.0, kBin}, {0.5, 0.0, 1.0, kCont}});
    const double r[] = {0.0, 0.0, 0.0};
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchGuided(node.qc, r); }),
              "No variable found to branch on in guided branching.");
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchVectorLength(node.qc); }),
              "No variable found to branch on in vectorlength branching.");
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchCoefficient(node.qc); }),
              "No variable found to branch on in coefficient branching.");
    EXPECT_EQ(messageOf<std::logic_error>([&] { quarix::branchLineSearch(node.qc, r); }),
              "No variable found to branch on in line search branching.");
}

TEST(TsReferenceRules, BinaryOverIntegerAndPriorities) {
    // The integer scores 0, the binary 0.3: the binary still wins; with a
    // higher priority the integer one wins.
    Node node({{2.0, 0.0, 5.0, kInt}, {0.3, 0.0, 1.0, kBin}});
    EXPECT_EQ(children(quarix::branchGuided(node.qc, node.qc->prob.x)).back().variable, 1);
    Node prio({{0.3, 0.0, 1.0, kBin}, {2.0, 0.0, 5.0, kInt}, {4.0, 0.0, 5.0, kInt}});
    prio.setPriorities({0, 1, 2});
    // The binary is never displaced by an integer variable.
    EXPECT_EQ(children(quarix::branchGuided(prio.qc, prio.qc->prob.x)).back().variable, 0);
    Node ints({{2.0, 0.0, 5.0, kInt}, {2.4, 0.0, 5.0, kInt}});
    ints.setPriorities({0, 1});
    EXPECT_EQ(children(quarix::branchGuided(ints.qc, ints.qc->prob.x)).back(), (Child{1, 2.0, 2.0}));
}

TEST(TsVectorLength, RoundsAgainstTheGoalPerColumnLength) {
    // No constraints: score (v - x) c + 1e-5. min x0 - x1 + 0 x2:
    //   x0 = 1.5, c 1 -> v 2, score 0.50001; x1 = 2.8, c -1 -> v 2, score 0.80001;
    //   x2 = 3.7, c 0 -> v 3, score 0.00001 (chosen).
    Node node({{1.5, 0.0, 5.0, kInt}, {2.8, 0.0, 5.0, kInt}, {3.7, 0.0, 5.0, kInt}});
    node.qc->prob.objGradValues[0] = 1.0;
    node.qc->prob.objGradValues[1] = -1.0;
    EXPECT_EQ(children(quarix::branchVectorLength(node.qc)), (Children{{2, 0.0, 2.0}, {2, 4.0, 5.0}, {2, 3.0, 3.0}}));
    // Maximising x0 (c 1): v = floor, score -0.49999 is the smallest.
    ASSERT_EQ(QX_set_obj_goal(node.qc, QX_OBJGOAL_MAXIMIZE), 0);
    EXPECT_EQ(children(quarix::branchVectorLength(node.qc)).back(), (Child{0, 1.0, 1.0}));
}

TEST(TsVectorLength, LongColumnsWeighLess) {
    // Both at 1.5 with c 1: (0.5 + 1e-5) / (k + 1); x1 sits in two rows.
    Node node({{1.5, 0.0, 5.0, kInt}, {1.5, 0.0, 5.0, kInt}});
    node.qc->prob.objGradValues[0] = 1.0;
    node.qc->prob.objGradValues[1] = 1.0;
    node.addLinearRows({{0.0, 1.0}, {1.0, 1.0}}, {-tsblocks::kInf, 0.0}, {4.0, tsblocks::kInf});
    EXPECT_EQ(children(quarix::branchVectorLength(node.qc)).back(), (Child{1, 2.0, 2.0}));
}

TEST(TsCoefficient, LocksChooseValueAndVariable) {
    // Row R: 0 <= x0 + 2 x1 + 3 x2 <= 10 locks each both ways by its
    // normalised coefficient (0.27, 0.53, 0.80). Row 0: x0 + x1 >= 1 adds
    // down-locks 0.71; row 1: -x1 + 2 x2 <= 4 a down-lock 0.45 to x1 and an
    // up-lock 0.89 to x2. x0 has the smallest weight (U 0.27) and heavier
    // down-locks: it rounds up.
    const std::vector<double> lo = {0.0, 1.0, -tsblocks::kInf}, up = {10.0, tsblocks::kInf, 4.0};
    Node node({{0.5, 0.0, 3.0, kInt}, {0.5, 0.0, 3.0, kInt}, {0.5, 0.0, 3.0, kInt}});
    node.addLinearRows({{1.0, 2.0, 3.0}, {1.0, 1.0, 0.0}, {0.0, -1.0, 2.0}}, lo, up);
    EXPECT_EQ(children(quarix::branchCoefficient(node.qc)), (Children{{0, 0.0, 0.0}, {0, 2.0, 3.0}, {0, 1.0, 1.0}}));
    // With -x0 in row 0 the 0.71 is an up-lock of x0 (raising x0 lowers the
    // row): still the smallest weight (D 0.27), now rounded down.
    Node flipped({{0.5, 0.0, 3.0, kInt}, {0.5, 0.0, 3.0, kInt}, {0.5, 0.0, 3.0, kInt}});
    flipped.addLinearRows({{1.0, 2.0, 3.0}, {-1.0, 1.0, 0.0}, {0.0, -1.0, 2.0}}, lo, up);
    EXPECT_EQ(children(quarix::branchCoefficient(flipped.qc)), (Children{{0, 1.0, 3.0}, {0, 0.0, 0.0}}));
}

TEST(TsCoefficient, AVariableInNoRowIsUnblocked) {
    // x0 and x1 are locked both ways by 1 <= x0 + x1 <= 3; x2 occurs in no
    // row: U = D = 0, score 0, v = floor.
    Node node({{0.5, 0.0, 3.0, kInt}, {0.5, 0.0, 3.0, kInt}, {1.5, 0.0, 3.0, kInt}});
    node.addLinearRows({{1.0, 1.0, 0.0}}, {1.0}, {3.0});
    EXPECT_EQ(children(quarix::branchCoefficient(node.qc)), (Children{{2, 0.0, 0.0}, {2, 2.0, 3.0}, {2, 1.0, 1.0}}));
}

TEST(TsCoefficient, RangedRowsLockBothWaysAndZeroRowsNothing) {
    // Row 0: 1 <= x0 - x1 <= 2 locks both variables both ways equally:
    // x0 U = D = 1/sqrt2, x1 the same. Row 1 has only a zero coefficient
    // and adds nothing; x2 occurs only there and so scores 0.
    Node node({{0.5, 0.0, 3.0, kInt}, {0.5, 0.0, 3.0, kInt}, {2.5, 0.0, 3.0, kInt}});
    node.addLinearRows({{1.0, -1.0, 0.0}, {0.0, 0.0, 0.0}}, {1.0, 0.0}, {2.0, 0.0});
    // A zero entry of the Jacobian on x2 (a value that vanishes at this point).
    QxProblemData& p = node.qc->prob;
    const int64_t nnz = p.jacNnz + 1;
    quarix::allocIntArray(node.qc, &p.jacIndexCons, nnz);
    quarix::allocIntArray(node.qc, &p.jacIndexVars, nnz);
    quarix::allocDoubleArray(node.qc, &p.jacValues, nnz);
    p.jacIndexCons[nnz - 1] = 1;
    p.jacIndexVars[nnz - 1] = 2;
    p.jacValues[nnz - 1] = 0.0;
    p.jacNnz = nnz;
    EXPECT_EQ(children(quarix::branchCoefficient(node.qc)).back(), (Child{2, 2.0, 2.0}));
}

TEST(TsLineSearch, TheVariableReachingAnIntegerFirst) {
    // r -> x extended: x0 moves up 0.25 from r and needs 0.8 more to 3
    // (score 3.2); x1 moves down 0.5 and needs 0.2 to 1 (score 0.4).
    Node node({{2.2, 0.0, 5.0, kInt}, {1.2, 0.0, 5.0, kInt}});
    const double r[] = {1.95, 1.7};
    EXPECT_EQ(children(quarix::branchLineSearch(node.qc, r)), (Children{{1, 0.0, 0.0}, {1, 2.0, 5.0}, {1, 1.0, 1.0}}));
    // r = x everywhere: every score is infinite, the first candidate stays
    // and rounds to its nearest integer (halves away from zero).
    const double same[] = {2.2, 1.2};
    EXPECT_EQ(children(quarix::branchLineSearch(node.qc, same)).back(), (Child{0, 2.0, 2.0}));
    Node half({{0.5, 0.0, 1.0, kCont}, {2.5, 0.0, 5.0, kInt}});
    const double r2[] = {0.5, 2.5};
    EXPECT_EQ(children(quarix::branchLineSearch(half.qc, r2)).back(), (Child{1, 3.0, 3.0}));
}
