// GUB detection over small models built through the public interface, the
// order of the GUBs, the cursor walks and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "minlp/minlp.h"
#include "minlp_models.h"

using namespace minlptest;
using quarix::GUBdetect;
using quarix::GUBfree;

namespace {

// Tests the detection of GUB rows, here rows that let at most one, or exactly one, of several
// binaries be 1. Models are built from rows, prepared and passed to GUBdetect, and the resulting
// record is owned by a smart pointer that calls GUBfree. Tests read the record through cursor
// walks, in which the caller's position starts at -1 and a negative return ends the walk. A table
// covers single rows, a five-row fixture covers numbering, ordering, walks and the dump, and two
// last tests cover an empty record and one that has to grow.
struct GubRelease {
    void operator()(MINLPgub* g) const { GUBfree(g); }
};
using GubPtr = std::unique_ptr<MINLPgub, GubRelease>;

// Prepares the model first, since detection reads the prepared Jacobian. The caller owns the
// returned record.
GubPtr detect(Model& m) {
    m.prepare();
    return GubPtr(GUBdetect(m.qc));
}

struct Expected {
    int kind;
    int constraint;
    std::vector<int> variables;
};

// Flattens the record into plain values in GUB number order, not in length order. The cursor is
// set back to -1 for each GUB, since a used one would resume in the middle of a walk.
std::vector<Expected> gubsOf(const MINLPgub* g) {
    std::vector<Expected> out;
    for (int i = 0; i < quarix::GUBgetNumGubs(g); ++i) {
        Expected e{quarix::GUBisEquality(g, i) ? kGubEquality : kGubInequality, quarix::GUBgetConIndex(g, i), {}};
        int pos = -1;
        for (int v = quarix::GUBnextVar(g, i, &pos); v >= 0; v = quarix::GUBnextVar(g, i, &pos))
            e.variables.push_back(v);
        out.push_back(e);
    }
    return out;
}

// One row over variables of the given types. For a row that is no GUB, kind is a filler 0 that the
// test never compares.
struct Case {
    const char* name;
    std::vector<int> types;
    Row row;
    bool isGub;
    int kind;
};

// Builds a row from (variable, coefficient) pairs, its bounds and an added constant k, leaving the
// form at its default.
const Row lin(std::vector<std::pair<int, double>> t, double lo, double up, double k = 0.0) {
    return Row{std::move(t), lo, up, k};
}

// Negated rows count once multiplied by -1: -x0 - x1 >= -1 is x0 + x1 <= 1. A constant is
// subtracted from the bounds first: x0 + x1 + 0.5 <= 1.5 becomes x0 + x1 <= 1, and a sum plus 2
// equal to 3 becomes a sum equal to 1. A lower bound of 0.5 disqualifies a row although, for
// binaries, it would force the same points as an equality.
const std::vector<Case> kCases = {
    {"equality of three", {kB, kB, kB}, lin({{0, 1}, {1, 1}, {2, 1}}, 1, 1), true, kGubEquality},
    {"at most one, lower 0", {kB, kB}, lin({{0, 1}, {1, 1}}, 0, 1), true, kGubInequality},
    {"at most one, no lower", {kB, kB}, lin({{0, 1}, {1, 1}}, -kInf, 1), true, kGubInequality},
    {"negated, no upper", {kB, kB}, lin({{0, -1}, {1, -1}}, -1, kInf), true, kGubInequality},
    {"negated, upper 0", {kB, kB}, lin({{0, -1}, {1, -1}}, -1, 0), true, kGubInequality},
    {"negated equality", {kB, kB}, lin({{0, -1}, {1, -1}}, -1, -1), true, kGubEquality},
    {"constant moved into the bounds", {kB, kB}, lin({{0, 1}, {1, 1}}, -kInf, 1.5, 0.5), true, kGubInequality},
    {"constant of an equality", {kB, kB, kB}, lin({{0, 1}, {1, 1}, {2, 1}}, 3, 3, 2), true, kGubEquality},
    {"lower 0.5", {kB, kB}, lin({{0, 1}, {1, 1}}, 0.5, 1), false, 0},
    {"at most two", {kB, kB}, lin({{0, 1}, {1, 1}}, 0, 2), false, 0},
    {"one variable", {kB, kB}, lin({{0, 1}}, 0, 1), false, 0},
    {"an integer variable", {kB, kI}, lin({{0, 1}, {1, 1}}, 0, 1), false, 0},
    {"a continuous variable", {kB, kC}, lin({{0, 1}, {1, 1}}, 0, 1), false, 0},
    {"coefficient 2", {kB, kB}, lin({{0, 1}, {1, 2}}, 0, 1), false, 0},
    {"coefficient 0.5", {kB, kB}, lin({{0, 0.5}, {1, 1}}, 0, 1), false, 0},
    {"mixed signs", {kB, kB}, lin({{0, 1}, {1, -1}}, -kInf, 1), false, 0},
    {"negated with lower 0", {kB, kB}, lin({{0, -1}, {1, -1}}, 0, kInf), false, 0},
    {"quadratic row", {kB, kB}, Row{{{0, 1}, {1, 1}}, -kInf, 1, 0, Form::kQuadratic}, false, 0},
    {"callback row", {kB, kB}, Row{{}, -kInf, 1, 0, Form::kCallback}, false, 0},
};

}  // namespace

TEST(MinlpGubDetect, TableOfRows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Model m(c.types, {c.row});
        // Detection must print nothing to standard output, whether or not the row qualifies.
        testing::internal::CaptureStdout();
        GubPtr g = detect(m);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_NE(g, nullptr);
        // A row that does not qualify still gives a record, just one with a count of 0, hence the
        // null check before this branch.
        if (!c.isGub) {
            EXPECT_EQ(quarix::GUBgetNumGubs(g.get()), 0);
            continue;
        }
        // The table lists its terms by ascending variable, so they can be compared directly with
        // the order found in the Jacobian.
        std::vector<int> vars;
        for (const auto& t : c.row.terms) vars.push_back(t.first);
        const std::vector<Expected> got = gubsOf(g.get());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].kind, c.kind);
        EXPECT_EQ(got[0].constraint, 0);
        EXPECT_EQ(got[0].variables, vars);
        EXPECT_TRUE(m.out.empty()) << m.out;
    }
}

// Four GUBs of lengths 3, 2, 3, 4 between rows that are none: numbered by
// constraint index, ordered by the exchange sort (a GUB has at least two
// variables, so this is the pattern 2, 1, 2, 3 shifted by one).
class MinlpGubOrder : public ::testing::Test {
protected:
    // Row 1 is spoiled by its coefficient 2, which leaves constraints 0, 2, 3 and 4 as GUBs 0 to
    // 3. Variable 0 is shared by several rows so that walks by variable have more than one stop.
    MinlpGubOrder()
        : m(std::vector<int>(12, kB),
            {lin({{0, 1}, {1, 1}, {2, 1}}, 1, 1), lin({{0, 1}, {11, 2}}, 0, 1), lin({{3, 1}, {4, 1}}, -kInf, 1),
             lin({{5, 1}, {6, 1}, {0, 1}}, 1, 1), lin({{7, 1}, {8, 1}, {9, 1}, {0, 1}}, 0, 1)}),
          g(detect(m)) {}
    // Must stay declared before g: members are initialized in declaration order, and g is detected
    // from m.
    Model m;
    GubPtr g;
};

TEST_F(MinlpGubOrder, NumberedByConstraintOrderedByLength) {
    ASSERT_EQ(quarix::GUBgetNumGubs(g.get()), 4);
    const std::vector<Expected> got = gubsOf(g.get());
    EXPECT_EQ(got[0].constraint, 0);
    EXPECT_EQ(got[1].constraint, 2);
    EXPECT_EQ(got[2].constraint, 3);
    EXPECT_EQ(got[3].constraint, 4);
    EXPECT_EQ(got[1].kind, kGubInequality);
    // The prepared Jacobian stores a row's entries by variable.
    EXPECT_EQ(got[2].variables, (std::vector<int>{0, 5, 6}));
    EXPECT_EQ(got[3].variables, (std::vector<int>{0, 7, 8, 9}));
    // Longest first: GUB 3 has four variables, GUBs 2 and 0 have three, GUB 1 has two. The tie
    // comes out as 2 before 0, so the sort does not keep numbering order among equal lengths, and
    // replacing it with a stable one would break this expectation.
    int pos = -1;
    std::vector<int> order;
    for (int k = quarix::GUBnextGub(g.get(), &pos); k >= 0; k = quarix::GUBnextGub(g.get(), &pos)) order.push_back(k);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 0, 1}));
    // An exhausted walk leaves the cursor at the number of GUBs.
    EXPECT_EQ(pos, 4);
}

// A GUB's variables follow the Jacobian's storage order, whatever it is.
TEST_F(MinlpGubOrder, VariablesInJacobianStorageOrder) {
    QxProblemData& p = m.qc->prob;
    // The three arrays describe one entry per index, so they are reversed together; reversing
    // fewer would attach coefficients to the wrong row or variable.
    std::reverse(p.jacIndexCons, p.jacIndexCons + p.jacNnz);
    std::reverse(p.jacIndexVars, p.jacIndexVars + p.jacNnz);
    std::reverse(p.jacValues, p.jacValues + p.jacNnz);
    // A second detection on the changed data; the fixture's own record was built before the
    // reversal.
    GubPtr reversed(GUBdetect(m.qc));
    const std::vector<Expected> got = gubsOf(reversed.get());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].constraint, 0);  // still numbered by constraint index
    EXPECT_EQ(got[0].variables, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(got[3].variables, (std::vector<int>{9, 8, 7, 0}));
}

TEST_F(MinlpGubOrder, WalksByVariable) {
    // Variable 0 lies in GUBs 0, 2 and 3: they come in the order 3, 2, 0.
    int pos = -1;
    EXPECT_EQ(quarix::GUBnextGubWithVar(g.get(), 0, &pos), 3);
    // The cursor holds a place in the length order, not a GUB number: GUB 3 sits at place 0, GUB 2
    // at 1 and GUB 0 at 2. The last call passes GUB 1 at place 3, which lacks variable 0, and
    // stops at 4.
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(quarix::GUBnextGubWithVar(g.get(), 0, &pos), 2);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(quarix::GUBnextGubWithVar(g.get(), 0, &pos), 0);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(quarix::GUBnextGubWithVar(g.get(), 0, &pos), -1);
    EXPECT_EQ(pos, 4);
    // Variable 11 (its row has a coefficient 2) and 10 are in none.
    for (int v : {10, 11}) {
        pos = -1;
        EXPECT_EQ(quarix::GUBnextGubWithVar(g.get(), v, &pos), -1);
        EXPECT_EQ(pos, 4);
    }
    // Walks keep their position in the caller's variable only.
    int a = -1, b = -1;
    EXPECT_EQ(quarix::GUBnextVar(g.get(), 1, &a), 3);
    EXPECT_EQ(quarix::GUBnextVar(g.get(), 1, &b), 3);
    EXPECT_EQ(quarix::GUBnextVar(g.get(), 1, &a), 4);
    EXPECT_EQ(quarix::GUBnextVar(g.get(), 1, &a), -1);
    EXPECT_EQ(quarix::GUBnextVar(g.get(), 1, &b), 4);
}

TEST_F(MinlpGubOrder, DumpText) {
    const std::string text = written([&](FILE* f) { quarix::GUBdump(f, g.get(), "GUBs in the application"); });
    EXPECT_EQ(text,
              "--- BEGIN DUMP of MINLP GUB -------------------------\n"
              "GUBs in the application\n"
              "  Number of GUB constraints = 4\n"
              "  [ 0] (ordered as [ 3]) is constraint 0, EQ\n"
              "    num vars = 3, stored internally from 0 thru 2\n"
              "    [ 0] contains var    0\n"
              "    [ 1] contains var    1\n"
              "    [ 2] contains var    2\n"
              "  [ 1] (ordered as [ 2]) is constraint 2, INEQ\n"
              "    num vars = 2, stored internally from 3 thru 4\n"
              "    [ 3] contains var    3\n"
              "    [ 4] contains var    4\n"
              "  [ 2] (ordered as [ 0]) is constraint 3, EQ\n"
              "    num vars = 3, stored internally from 5 thru 7\n"
              "    [ 5] contains var    0\n"
              "    [ 6] contains var    5\n"
              "    [ 7] contains var    6\n"
              "  [ 3] (ordered as [ 1]) is constraint 4, INEQ\n"
              "    num vars = 4, stored internally from 8 thru 11\n"
              "    [ 8] contains var    0\n"
              "    [ 9] contains var    7\n"
              "    [10] contains var    8\n"
              "    [11] contains var    9\n"
              "---   END DUMP of MINLP GUB -------------------------\n");
}

TEST(MinlpGubDetect, ModelWithoutGubs) {
    // The continuous variable 2 disqualifies the single row.
    Model m({kB, kB, kC}, {lin({{0, 1}, {2, 1}}, 0, 1)});
    GubPtr g = detect(m);
    EXPECT_EQ(quarix::GUBgetNumGubs(g.get()), 0);
    // The first start is set even with no GUBs, so an empty record has a valid range end.
    EXPECT_EQ(g->start[0], 0);
    int pos = -1;
    EXPECT_EQ(quarix::GUBnextGub(g.get(), &pos), -1);
    pos = -1;
    EXPECT_EQ(quarix::GUBnextGubWithVar(g.get(), 0, &pos), -1);
    EXPECT_EQ(pos, 0);
    // A null title drops its line from the dump instead of printing an empty one.
    const std::string text = written([&](FILE* f) { quarix::GUBdump(f, g.get(), nullptr); });
    EXPECT_EQ(text,
              "--- BEGIN DUMP of MINLP GUB -------------------------\n"
              "  Number of GUB constraints = 0\n"
              "---   END DUMP of MINLP GUB -------------------------\n");
}

// More GUBs than the first room of 10 take the growth of 50.
TEST(MinlpGubDetect, ManyGubsGrowTheRecord) {
    // 70 exceeds 10 + 50 = 60, so a single growth is not enough. The rows use disjoint pairs, row
    // i taking variables 2i and 2i + 1, which makes an entry lost or shifted in a growth visible.
    const int k = 70;
    std::vector<Row> rows;
    for (int i = 0; i < k; ++i) rows.push_back(lin({{2 * i, 1}, {2 * i + 1, 1}}, 1, 1));
    Model m(std::vector<int>(2 * k, kB), rows);
    GubPtr g = detect(m);
    ASSERT_EQ(quarix::GUBgetNumGubs(g.get()), k);
    const std::vector<Expected> got = gubsOf(g.get());
    for (int i = 0; i < k; ++i) {
        EXPECT_EQ(got[i].constraint, i);
        EXPECT_EQ(got[i].variables, (std::vector<int>{2 * i, 2 * i + 1}));
    }
    // One start beyond the last GUB closes its range: 70 pairs fill 140 places.
    EXPECT_EQ(g->start[k], 2 * k);
}
