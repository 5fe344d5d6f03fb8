// Cuts and the node's cut pool: construction errors, the measures, adding a
// cut to a context with its failures, the family names, the pool's
// tolerance and groups, and the hash of index lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "api/model.h"
#include "context/context.h"
#include "treesearch/ts_cut_pool.h"
#include "ts_blocks.h"

using quarix::Cut;
using quarix::CutPool;
using tsblocks::messageOf;
using tsblocks::Node;

namespace {

// Builds a cut in the shared form that the pool takes. Family 6 is the "User" entry of the family
// names; the sides come last, lower before upper.
std::shared_ptr<Cut> cut(std::vector<int32_t> idx, std::vector<double> val, double lo, double up, int32_t family = 6) {
    return std::make_shared<Cut>(family, std::move(idx), std::move(val), lo, up);
}

// Five continuous variables at 0, so a cut with a positive lower side or a negative upper side is
// violated. Valid indices are 0 to 4; the failure tests use -1, 5 and 9.
Node fiveVars() {
    std::vector<tsblocks::Var> vars(5, tsblocks::Var{0.0, -10.0, 10.0, tsblocks::kCont});
    return Node(vars);
}

}  // namespace

TEST(TsCut, ConstructionNeedsMatchingNonEmptyLists) {
    EXPECT_EQ(messageOf<std::invalid_argument>([] { Cut(0, {3, 1}, {1.0}, 0.0, 1.0); }),
              "In Cut constructor, vector 'variable_indices' is of size 2 and vector 'values' is of size 1 while they "
              "should be of the same size.");
    EXPECT_EQ(messageOf<std::invalid_argument>([] { Cut(0, {}, {}, 0.0, 1.0); }), "Try to construct an empty cut.");
}

TEST(TsCut, Measures) {
    const double x[] = {1.0, 2.0, 3.0, 4.0};
    const Cut above(0, {0, 2}, {3.0, 4.0}, -1.0, 10.0);  // activity 15
    // The pair is the violation, then the activity: 3 * 1 + 4 * 3 = 15 exceeds the upper side 10
    // by 5.
    EXPECT_EQ(above.violation(x), std::make_pair(5.0, 15.0));
    EXPECT_EQ(above.norm(), 5.0);
    // Efficacy is the violation over the Euclidean norm: sqrt(9 + 16) = 5, and 5 / 5 = 1.
    EXPECT_EQ(above.efficacy(x), 1.0);
    const Cut below(0, {1}, {1.0}, 3.0, 4.0);
    // The activity 2 misses the lower side 3 by 1; the violation is a positive distance for either
    // side.
    EXPECT_EQ(below.violation(x), std::make_pair(1.0, 2.0));
    const Cut inside(0, {1}, {1.0}, 2.0, 2.0);
    // An activity that equals both sides gives exactly 0, not a negative slack.
    EXPECT_EQ(inside.violation(x), std::make_pair(0.0, 2.0));

    EXPECT_DOUBLE_EQ(above.parallelism(above), 1.0);
    // Without a shared index the inner product is 0, so the cuts count as orthogonal.
    EXPECT_EQ(above.parallelism(Cut(0, {1, 3}, {1.0, 1.0}, 0.0, 1.0)), 0.0);
    // Only the shared index 2 counts: 4 * 1 / (5 * sqrt 2).
    EXPECT_DOUBLE_EQ(above.parallelism(Cut(0, {1, 2}, {1.0, 1.0}, 0.0, 1.0)), 4.0 / (5.0 * std::sqrt(2.0)));
    // All-zero coefficients have no direction.
    EXPECT_FALSE(std::isfinite(Cut(0, {0}, {0.0}, 0.0, 1.0).efficacy(x)));
}

TEST(TsCut, FamilyNamesAndText) {
    const char* names[] = {"Knapsack", "Clique", "Mixed-integer rounding", "Zero-half", "Gomory", "Lift-and-project",
                           "User"};
    for (int32_t f = 0; f <= 6; ++f) EXPECT_STREQ(quarix::cutFamilyName(f), names[f]);
    EXPECT_STREQ(quarix::cutFamilyName(7), "Unknown");
    EXPECT_STREQ(quarix::cutFamilyName(-1), "Unknown");
    // The pool codes are not family numbers: code 2 is family 0 and code 4 is family 4. Codes 0, 1
    // and 8 have no family and give -1, which is named "Unknown".
    const int32_t families[] = {-1, -1, 0, 3, 4, 1, 2, 5, -1};  // of the pool codes 0 to 8
    for (int32_t code = 0; code <= 8; ++code) EXPECT_EQ(quarix::cutFamilyOfPoolCode(code), families[code]) << code;
    std::ostringstream out;
    out << Cut(2, {3, 1}, {1.5, -2.0}, -1e30, 4.0);
    // The text keeps the order in which the indices were given, 3 before 1, each value in its
    // index's place.
    EXPECT_EQ(out.str(), "Lower bound -1e+30 Upper bound 4\nIndices: 3 1\nValues: 1.5 -2\n");
}

TEST(TsCut, ApplyAddsOneLinearRow) {
    Node node = fiveVars();
    // One row exists beforehand, so the checks on row 1 show that the cut is appended and does not
    // overwrite row 0.
    ASSERT_EQ(QX_add_cons(node.qc, 1, nullptr), 0);
    Cut(0, {4, 1}, {2.0, -1.0}, -3.0, 7.0).apply(node.qc);
    int m = 0;
    ASSERT_EQ(QX_get_number_cons(node.qc, &m), 0);
    ASSERT_EQ(m, 2);
    EXPECT_EQ(node.qc->prob.cLoBnds[1], -3.0);
    EXPECT_EQ(node.qc->prob.cUpBnds[1], 7.0);
    EXPECT_EQ(node.qc->prob.cTypes[1], 1);  // linear
    const QX_linStruct* lin = node.qc->model->linStruct;
    ASSERT_NE(lin, nullptr);
    // The first row has no linear terms, so both entries belong to the cut.
    EXPECT_EQ(lin->conNnz, 2);
}

// The cases follow the order of the calls in apply: row, terms, lower side, upper side. Each one
// lets the earlier calls succeed, so the message identifies the step that failed.
TEST(TsCut, ApplyFailuresNameTheCall) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    {
        Node node = fiveVars();
        ASSERT_NE(QX_set_var_lobnd(node.qc, 9, 0.0), 0);  // error state
        EXPECT_EQ(messageOf<std::runtime_error>([&] { Cut(0, {0}, {1.0}, 0.0, 1.0).apply(node.qc); }),
                  "Failed to apply cut (QX_add_con).");
    }
    {
        Node node = fiveVars();
        EXPECT_EQ(messageOf<std::runtime_error>([&] { Cut(0, {9}, {1.0}, 0.0, 1.0).apply(node.qc); }),
                  "Failed to apply cut (QX_add_con_linear_struct_one).");
        // The new row stays, without terms.
        EXPECT_EQ(node.qc->prob.numCons, 1);
    }
    {
        Node node = fiveVars();
        EXPECT_EQ(messageOf<std::runtime_error>([&] { Cut(0, {0}, {1.0}, nan, 1.0).apply(node.qc); }),
                  "Failed to apply cut (QX_set_con_lobnd).");
    }
    {
        Node node = fiveVars();
        EXPECT_EQ(messageOf<std::runtime_error>([&] { Cut(0, {0}, {1.0}, 0.0, nan).apply(node.qc); }),
                  "Failed to apply cut (QX_set_con_upbnd).");
    }
}

TEST(TsCutPool, KeepsOnlyViolatedCuts) {
    Node node = fiveVars();
    node.setDouble("feastol", 1e-6);
    node.setDouble("feastol_abs", 1e-3);
    // The relative tolerance is feastol times feasScale, limited by feastol_abs. With scale 1 it
    // is 1e-6, so 5e-7 is refused and 2e-6 is kept.
    node.qc->feasScale = 1.0;
    CutPool pool(node.qc);
    // x = 0: x0 >= 5e-7 is violated by 5e-7, x0 >= 2e-6 by 2e-6.
    EXPECT_EQ(pool.add(cut({0}, {1.0}, 5e-7, 1.0)), -1);
    EXPECT_EQ(pool.add(cut({0}, {1.0}, 2e-6, 1.0)), 0);
    EXPECT_EQ(pool.add(cut({0}, {1.0}, -1.0, -2e-6)), 0);  // above the upper side
    EXPECT_EQ(pool.add(cut({0}, {1.0}, -1.0, 1.0)), -1);   // satisfied
    // The scale widens the relative tolerance up to feastol_abs.
    node.qc->feasScale = 100.0;
    // The tolerance is now 1e-6 * 100 = 1e-4: a violation of 2e-6 gives -1, while 2e-4 is still
    // kept.
    EXPECT_EQ(pool.add(cut({1}, {1.0}, 2e-6, 1.0)), -1);
    EXPECT_EQ(pool.add(cut({1}, {1.0}, 2e-4, 1.0)), 0);
    node.qc->feasScale = 1e9;
    // The product 1e3 is cut back to feastol_abs = 1e-3, which 2e-3 exceeds. Without that limit
    // the cut would be refused.
    EXPECT_EQ(pool.add(cut({1}, {1.0}, 2e-3, 1.0)), 0);
    EXPECT_EQ(pool.cuts().size(), 4u);
}

TEST(TsCutPool, GroupsByIndexListInOrderOfAddition) {
    Node node = fiveVars();
    CutPool pool(node.qc);
    const auto a = cut({0, 4}, {1.0, 1.0}, 1.0, 2.0);
    const auto b = cut({0, 4}, {2.0, -1.0}, 3.0, 4.0);
    const auto other = cut({4, 0}, {1.0, 1.0}, 1.0, 2.0);  // another list
    const auto same = cut({0, 4}, {1.0, 1.0}, 1.0, 2.0);   // equal cuts are not merged
    // The cut with the other list goes in between, so the order of addition alone would not put
    // the group side by side.
    for (const auto& c : {a, other, b, same}) ASSERT_EQ(pool.add(c), 0);
    const auto all = pool.cuts();
    ASSERT_EQ(all.size(), 4u);
    std::vector<std::shared_ptr<Cut>> group;
    for (const auto& c : all)
        if (c->get_variable_indices() == std::vector<int32_t>{0, 4}) group.push_back(c);
    // Shared pointers compare by identity, so this tells the equal cuts a and same apart and
    // checks their order as well.
    EXPECT_EQ(group, (std::vector<std::shared_ptr<Cut>>{a, b, same}));
    // The group is contiguous in the result.
    const auto first = std::find(all.begin(), all.end(), a) - all.begin();
    EXPECT_EQ(all[first + 1], b);
    EXPECT_EQ(all[first + 2], same);
}

TEST(TsCutPool, RefusesCutsOnMissingVariables) {
    Node node = fiveVars();
    CutPool pool(node.qc);
    // An index outside 0 to 4 throws, unlike a satisfied cut, which returns -1. The pool must stay
    // empty afterwards.
    EXPECT_THROW(pool.add(cut({5}, {1.0}, 1.0, 2.0)), std::out_of_range);
    EXPECT_THROW(pool.add(cut({-1}, {1.0}, 1.0, 2.0)), std::out_of_range);
    EXPECT_TRUE(pool.cuts().empty());
}

TEST(TsVectorHasher, KnownValues) {
    const quarix::VectorHasher h;
    // The seed is the length of the list, so an empty list hashes to 0.
    EXPECT_EQ(h({}), size_t{0});
    // Seed 1 gives 1 ^ (0x9E3779B9 + 64) = 0x9E3779F8. That is negative as a 32-bit integer, so
    // widening to 64 bits fills the upper half with ones.
    EXPECT_EQ(h({0}), size_t{0xFFFFFFFF9E3779F8ull});
    // Two elements: seed 2; 2 ^ (0 + 0x9E3779B9 + 128 + 0) = 0x9E377A3B;
    // then with e = 1 and the sign-propagating shift of a negative seed.
    uint32_t s = 2u ^ (0u + 0x9E3779B9u + (2u << 6) + (2u >> 2));
    s ^= 1u + 0x9E3779B9u + (s << 6) + ((s >> 2) | 0xC0000000u);
    EXPECT_EQ(h({0, 1}), static_cast<size_t>(static_cast<int64_t>(static_cast<int32_t>(s))));
    // Each step mixes the seed so far, so order matters, in line with the pool treating {0, 4} and
    // {4, 0} as different lists.
    EXPECT_NE(h({0, 1}), h({1, 0}));
}
