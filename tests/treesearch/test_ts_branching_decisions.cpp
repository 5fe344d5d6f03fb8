// Branching decisions: the checks of a variable decision in their order with
// their texts, what is written, decision lists and GUB decisions, and the
// text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "context/context.h"
#include "ts_blocks.h"

using quarix::BranchingDecisionGub;
using quarix::BranchingDecisionVariable;
using quarix::BranchingDecisionVariables;
using tsblocks::messageOf;
using tsblocks::Node;

namespace {

// x0 integer in [0, 10], x1 integer in [2, 8], x2 binary.
Node threeVars() {
    return Node({{2.5, 0.0, 10.0, tsblocks::kInt}, {3.0, 2.0, 8.0, tsblocks::kInt}, {0.5, 0.0, 1.0, tsblocks::kBin}});
}

struct Failure {
    const char* what;
    BranchingDecisionVariable decision;
    bool tight;          // the context carries tightened bounds [1, 9], [3, 7], [0, 1]
    std::string text;
};

}  // namespace

// Each row fails its check and, where it can, later checks as well: the
// first check in order is the one reported, and the context is unchanged.
TEST(TsBranchingDecision, ChecksRunInOrderWithTheirTexts) {
    const double lowerBefore[] = {0.0, 2.0, 0.0};
    const Failure rows[] = {
        {"1 index", {3, 0.5, 2.5, 99.0}, false, "Branching decision on variable '3' outside of the range 0 to 2."},
        {"1 negative", {-1, 0.5, 0.0, 1.0}, false, "Branching decision on variable '-1' outside of the range 0 to 2."},
        {"2 lower", {0, 2.5, -0.5, 99.5}, false, "New lower bound '-0.500000' of variable '0' is not an integer."},
        {"3 upper", {0, 2.5, -1.0, 99.5}, false, "New upper bound '99.500000' of variable '0' is not an integer."},
        {"4 xLoBnd", {1, 3.0, 1.0, 99.0}, false,
         "New lower bound '1.000000' of variable '1' is strictly lesser than current xLoBnd 2.000000."},
        {"5 xLoTight", {1, 3.0, 2.0, 99.0}, true,
         "New lower bound '2.000000' of variable '1' is strictly lesser than current xLoTight 3.000000."},
        {"6 xUpBnd", {1, 3.0, 2.0, 9.0}, false,
         "New upper bound '9.000000' of variable '1' is strictly greater than current xUpBnd 8.000000."},
        {"7 xUpTight", {1, 3.0, 3.0, 8.0}, true,
         "New upper bound '8.000000' of variable '1' is strictly greater than current xUpTight 7.000000."},
        {"8 useless", {1, 3.0, 2.0, 8.0}, false,
         "Useless branching decision on variable '1'. Bnds '[2.000000, 8.000000]'. New bounds '[2.000000, 8.000000]'."},
        {"8 useless tight", {2, 0.5, 0.0, 1.0}, true,
         "Useless branching decision on variable '2'. Bnds '[0.000000, 1.000000]'. Tight '[0.000000, 1.000000]'. "
         "New bounds '[0.000000, 1.000000]'."},
    };
    for (const Failure& r : rows) {
        SCOPED_TRACE(r.what);
        Node node = threeVars();
        if (r.tight) node.setTightBounds({1.0, 3.0, 0.0}, {9.0, 7.0, 1.0});
        const bool outOfRange = r.decision.variable < 0 || r.decision.variable >= 3;
        const std::string text = outOfRange
                                     ? messageOf<std::out_of_range>([&] { r.decision.apply(node.qc); })
                                     : messageOf<std::logic_error>([&] { r.decision.apply(node.qc); });
        EXPECT_EQ(text, r.text);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(node.lower(j), lowerBefore[j]);
        EXPECT_EQ(node.qc->errorState, 0);
    }
}

TEST(TsBranchingDecision, WritesBothBoundsUnrounded) {
    Node node = threeVars();
    node.setDouble("mip_integer_tol", 1e-6);
    // Only the upper bound moves: not useless; the lower one is written too.
    BranchingDecisionVariable(0, 2.5, 0.0, 2.0).apply(node.qc);
    EXPECT_EQ(node.lower(0), 0.0);
    EXPECT_EQ(node.upper(0), 2.0);
    // Integral within the tolerance: accepted and written as given.
    BranchingDecisionVariable(1, 3.0, 2.0000001, 8.0).apply(node.qc);
    EXPECT_EQ(node.lower(1), 2.0000001);
    EXPECT_EQ(node.upper(1), 8.0);
    // With the default tolerance 1e-8 the same bound is not an integer.
    Node strict = threeVars();
    EXPECT_EQ(messageOf<std::logic_error>([&] { BranchingDecisionVariable(0, 2.5, 2.0000001, 3.0).apply(strict.qc); }),
              "New lower bound '2.000000' of variable '0' is not an integer.");
}

// A tightened bound that agrees passes; narrowing inside both passes.
TEST(TsBranchingDecision, TightenedBoundsNarrowTheAcceptedRange) {
    Node node = threeVars();
    node.setTightBounds({1.0, 3.0, 0.0}, {9.0, 7.0, 1.0});
    BranchingDecisionVariable(1, 3.0, 3.0, 7.0).apply(node.qc);  // equal to the tight bounds, not to the bounds
    EXPECT_EQ(node.lower(1), 3.0);
    EXPECT_EQ(node.upper(1), 7.0);
}

TEST(TsBranchingDecision, FailingSettersAreReported) {
    {
        Node node = threeVars();
        ASSERT_NE(QX_set_var_lobnd(node.qc, 7, 0.0), 0);  // error state: every setter refuses
        EXPECT_EQ(messageOf<std::runtime_error>([&] { BranchingDecisionVariable(0, 2.5, 3.0, 10.0).apply(node.qc); }),
                  "Failed to apply variable branching decision (QX_set_var_lobnd)");
    }
    {
        // An upper bound that is not a number passes the checks (no
        // comparison holds) and is refused by its setter, after the lower
        // bound was written.
        Node node = threeVars();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(messageOf<std::runtime_error>([&] { BranchingDecisionVariable(0, 2.5, 3.0, nan).apply(node.qc); }),
                  "Failed to apply variable branching decision (QX_set_var_upbnd)");
        EXPECT_EQ(node.lower(0), 3.0);
    }
}

TEST(TsBranchingDecision, ListsApplyInOrderAndStopAtTheFirstError) {
    Node node = threeVars();
    BranchingDecisionVariables list;
    list.decisions.emplace_back(0, 2.5, 3.0, 10.0);
    list.decisions.emplace_back(1, 3.0, 2.0, 3.0);
    list.decisions.emplace_back(0, 2.5, 3.0, 10.0);  // now useless
    list.decisions.emplace_back(2, 0.5, 1.0, 1.0);
    EXPECT_THROW(list.apply(node.qc), std::logic_error);
    EXPECT_EQ(node.lower(0), 3.0);
    EXPECT_EQ(node.upper(1), 3.0);
    EXPECT_EQ(node.lower(2), 0.0);  // never reached
}

TEST(TsBranchingDecision, GubDecisionsFixTheirVariablesToZero) {
    Node node = threeVars();
    BranchingDecisionGub().apply(node.qc);  // nothing to apply
    EXPECT_EQ(node.upper(0), 10.0);
    BranchingDecisionGub({2, 0}).apply(node.qc);
    EXPECT_EQ(node.upper(2), 0.0);
    EXPECT_EQ(node.upper(0), 0.0);
    EXPECT_EQ(node.upper(1), 8.0);
    // No checks: a bad index reaches the setter, which refuses it; the
    // earlier variables stay fixed.
    Node other = threeVars();
    EXPECT_EQ(messageOf<std::runtime_error>([&] { BranchingDecisionGub({1, int64_t{1} << 33}).apply(other.qc); }),
              "Failed to apply GUB branching decision (QX_set_var_upbnd)");
    EXPECT_EQ(other.upper(1), 0.0);
}

TEST(TsBranchingDecision, TextForms) {
    EXPECT_EQ(BranchingDecisionVariable(12, 1.5, 0.0, 3.0).toString(), "(12,0,3)");
    EXPECT_EQ(BranchingDecisionVariable(4, 1.5, 2.5, 1234567.0).toString(), "(4,2.5,1.23457e+06)");
    const BranchingDecisionVariable unset;
    EXPECT_EQ(unset.variable, -1);
    EXPECT_FALSE(unset.hasBound);
    EXPECT_EQ(unset.bound, 0.0);
    BranchingDecisionVariables list;
    EXPECT_EQ(list.toString(), "()");
    list.decisions.emplace_back(1, 0.5, 0.0, 0.0);
    list.decisions.emplace_back(2, 0.5, 1.0, 1.0);
    EXPECT_EQ(list.toString(), "((1,0,0)(2,1,1))");
    EXPECT_EQ(BranchingDecisionGub({1, 2}).toString(), "()");
}

// Tightened bounds grow with the variables: a variable added after they were
// made is checked against open tightened bounds, never read past their end.
TEST(TsBranchingDecision, VariablesAddedAfterTheTightenedBounds) {
    Node node = threeVars();
    node.setTightBounds({1.0, 3.0, 0.0}, {9.0, 7.0, 1.0});
    ASSERT_EQ(QX_add_vars(node.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_var_type(node.qc, 3, QX_VARTYPE_INTEGER), 0);
    ASSERT_EQ(QX_set_var_lobnd(node.qc, 3, 0.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(node.qc, 3, 5.0), 0);
    EXPECT_EQ(node.qc->pre.tightXLoBnds[3], -DBL_MAX);
    EXPECT_EQ(node.qc->pre.tightXUpBnds[3], DBL_MAX);
    BranchingDecisionVariable(3, 2.5, 0.0, 2.0).apply(node.qc);
    EXPECT_EQ(node.upper(3), 2.0);
}
