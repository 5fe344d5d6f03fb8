// The model transfer's rules: NORV's set-up, initial values by mode, variable
// and row types, names, the objective of models without one, and failing
// NORV queries.
#include <string>

#include "plugin_model_fixture.h"

namespace qxmtest {
namespace {

// startModel can be called again within a test: it resizes the variables and assigns the rows and
// objective entries as a whole, so nothing piles up between the cases of a loop.
class TransferTest : public ModelTest {
protected:
    // Three variables (a free one at 0, one at its lower bound 2 with a
    // marginal, one at -3 below its default -1) and one row with a marginal.
    void startModel() {
        standin::resizeVariables(3);
        mo().vars[0].lo = -kInf;
        mo().vars[1].lo = 2;
        mo().vars[1].up = 5;
        mo().vars[1].level = 2;
        mo().vars[1].marginal = 1.5;
        mo().vars[2].lo = -5;
        mo().vars[2].up = -1;
        mo().vars[2].level = -3;
        standin::Row row;
        row.type = 2;
        row.rhs = 4;
        row.marginal = 0.5;
        row.entries = {lin(0, 1), lin(1, 1), lin(2, 1)};
        mo().rows = {row};
        mo().objective.entries = {lin(0, 1)};
    }
};

TEST_F(TransferTest, NorvSetUpAndItsLines) {
    startModel();
    optionFile("qextractalg 3\n");
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(mo().setup.at("ObjStyle"), 2);
    EXPECT_EQ(mo().setup.at("ObjReform"), 1);
    EXPECT_EQ(mo().setup.at("IndexBase"), 0);
    EXPECT_EQ(mo().setup.at("Pinf"), kInf);
    EXPECT_EQ(mo().setup.at("Minf"), -kInf);
    EXPECT_EQ(mo().setup.at("QExtractAlg"), 3);
    EXPECT_EQ(mo().setup.at("HessInclQRows"), 0);
    // This line has a fixed text and is compared in full; the set-up time below varies, so only
    // its beginning is looked for.
    EXPECT_TRUE(has("statnoc", "--- MDX Q Extraction (stand-in): 0.25s (3 ThreePass, 4 DoubleForward)"));
    EXPECT_TRUE(contains("statnoc", "--- MDX setup time: "));
}

// With seqNr 0 the option initvalues0 decides, later initvalues does; the third and fourth cases
// set both options to different values to tell them apart. Mode 1 passes everything, mode 2 only
// what differs from the default, and 0 or an unknown mode such as 7 passes nothing.
TEST_F(TransferTest, InitialValueModesAndTheirCountLines) {
    struct Case {
        int seqNr;
        const char* options;
        const char* levels;
        const char* marginals;
        const char* rowMarginals;
    };
    // In mode 2 the levels count 1 of 3: the free variable at 0 and the one at its bound 2 are at
    // their defaults, while -3 differs from -1. The marginals count 1 of 3 because only 1.5 is
    // nonzero.
    const Case cases[] = {
        {0, "initvalues0 1\n", "3 / 3", "3 / 3", "1 / 1"},
        {0, "initvalues0 2\n", "1 / 3", "1 / 3", "1 / 1"},
        {0, "initvalues0 0\ninitvalues 1\n", "0 / 3", "0 / 3", "0 / 1"},
        {1, "initvalues0 1\ninitvalues 2\n", "1 / 3", "1 / 3", "1 / 1"},
        {1, "initvalues 7\n", "0 / 3", "0 / 3", "0 / 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        startModel();
        mo().seqNr = c.seqNr;
        optionFile(c.options);
        host().env.events.clear();
        ASSERT_EQ(ready(), 0);
        EXPECT_TRUE(has("statnoc", std::string("--- Set initial levels for ") + c.levels + " variables."));
        EXPECT_TRUE(has("statnoc", std::string("--- Set initial marginals for ") + c.marginals + " variables."));
        EXPECT_TRUE(has("statnoc", std::string("--- Set initial marginals for ") + c.rowMarginals + " equations."));
    }
}

// The range -5 to -1 has its default at -1, the bound nearest to zero, so a level of -1 is not
// counted. With the marginal gone too, nothing is left to pass, and the transfer must still
// succeed with counts of 0.
TEST_F(TransferTest, ModeTwoWithEveryLevelAtItsDefault) {
    startModel();
    mo().vars[2].level = -1;
    mo().vars[1].marginal = 0;
    optionFile("initvalues0 2\n");
    ASSERT_EQ(ready(), 0);
    EXPECT_TRUE(has("statnoc", "--- Set initial levels for 0 / 3 variables."));
    EXPECT_TRUE(has("statnoc", "--- Set initial marginals for 0 / 3 variables."));
}

TEST_F(TransferTest, RefusedVariableAndRowTypes) {
    struct Case {
        int varType, rowType, match;
        const char* line;
    };
    // Each case spoils one thing only: the variable type or the row type is wrong while the other
    // stays at the accepted 0. A match of -1 means that the row has no complementarity partner,
    // which is what makes =N= unacceptable here.
    const Case cases[] = {
        {3, 0, -1, "*** CAPABILITY ERROR: Variable type sos1 not supported"},
        {0, 3, -1, "*** CAPABILITY ERROR: Equation type =N= only supported for complementarity constraints"},
        {0, 4, -1, "*** CAPABILITY ERROR: Equation type =4= not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        startModel();
        // NORV's type texts carry blanks on both sides; the expected message has "sos1" without
        // them, so the plug-in must trim.
        mo().varTypeText = {" continuous ", " binary ", " integer ", " sos1 "};
        mo().vars[1].type = c.varType;
        mo().rows[0].type = c.rowType;
        mo().rows[0].match = c.match;
        host().env.events.clear();
        EXPECT_EQ(ready(), 1);
        EXPECT_TRUE(has("statnoc", c.line));
        EXPECT_EQ(mo().modelStat, 14);
        EXPECT_EQ(mo().solveStat, 6);
    }
}

// A global, because the seam takes a plain function pointer and a capturing lambda would not
// convert to one.
std::vector<int> propertyVars;
void recordProperty(int j, int property) {
    if (property == 1) propertyVars.push_back(j);
}

// Property 1 marks a variable with no quadratic or nonlinear entry that is
// not in the objective.
TEST_F(TransferTest, LinearOnlyPropertyByTheColumnStatistics) {
    // One variable for each way to appear in the model: linear, quadratic, nonlinear, in the
    // objective, and not at all.
    standin::resizeVariables(5);
    standin::Row row;
    row.type = 2;
    row.rhs = 1;
    row.order = 3;
    row.entries = {lin(0, 1), quad(1, 0), nonlin(2), lin(3, 1)};
    // Gives the nonlinear part alone; the linear and quadratic terms are in the entries.
    row.nl.value = [](const double* x, double* f) {
        *f = x[2] * x[2];
        return 0;
    };
    row.nl.gradient = [](const double* x, double* g) {
        g[2] = 2 * x[2];
        return 0;
    };
    mo().rows = {row};
    mo().objective.entries = {lin(3, 1)};
    qxm::QxmTestSeams seams{nullptr, nullptr, recordProperty};
    // The global now points to a local object. It must be reset before the test returns, or later
    // tests would call through a dangling pointer.
    qxm::qxmTestSeams = &seams;
    propertyVars.clear();
    // The result is kept and asserted only after the reset, because a failing ASSERT leaves the
    // function at once.
    const int rc = ready();
    qxm::qxmTestSeams = nullptr;
    ASSERT_EQ(rc, 0);
    // 0: linear; 1 quadratic, 2 nonlinear, 3 in the objective; 4 in no row.
    EXPECT_EQ(propertyVars, (std::vector<int>{0, 4}));
}

// The bound must decide, not the row: with x1 = 2 and x2 = -5 the row would allow x0 up to 7. The
// expected 5.5 is 3 + 2.5; a lost constant would give 3, and minimizing instead would give 2.5.
TEST_F(TransferTest, ObjectiveSenseAndConstant) {
    startModel();
    mo().sense = 1;
    mo().objConst = 2.5;
    mo().vars[0].lo = 0;
    mo().vars[0].up = 3;
    ASSERT_EQ(readyAndSolve(), 0);
    // max x0 + 2.5 with x0 <= 3 (and the row's x0 + x1 + x2 <= 4 holds there).
    EXPECT_NEAR(mo().headTail.at(5), 5.5, 1e-7);
}

TEST_F(TransferTest, NamesGoOverOnlyWithADictionaryAndAreCut) {
    startModel();
    mo().vars[0].name = "x";
    // Longer than the 255 characters that go over. The buffer below has 400, so the cut can't come
    // from reading the name back.
    mo().vars[1].name = std::string(300, 'y');
    mo().rows[0].name = "cap";
    optionFile("names 1\n");
    // The option names is on in both passes, so the dictionary alone makes the difference. The
    // pass without it comes first, while no names have been set yet.
    for (int dictionary : {0, 1}) {
        SCOPED_TRACE(dictionary);
        mo().dictionary = dictionary;
        ASSERT_EQ(ready(), 0);
        char name[400] = "";
        ASSERT_EQ(QX_get_var_name(link()->qc, 0, sizeof name, name), 0);
        EXPECT_EQ(std::string(name), dictionary ? "x" : "");
        ASSERT_EQ(QX_get_var_name(link()->qc, 1, sizeof name, name), 0);
        EXPECT_EQ(std::string(name), dictionary ? std::string(255, 'y') : "");
        ASSERT_EQ(QX_get_con_name(link()->qc, 0, sizeof name, name), 0);
        EXPECT_EQ(std::string(name), dictionary ? "cap" : "");
    }
}

TEST_F(TransferTest, SystemsWithoutObjectiveIgnoreTheObjectiveRow) {
    for (int type : {5, 8}) {
        SCOPED_TRACE(type);
        // Built anew in each pass, since pop_back below would otherwise take away a further row.
        buildHs071(&mo());
        mo().type = type;
        mo().rows.pop_back();  // one nonlinear row, no complementarity match
        mo().rows[0].type = 0;
        mo().objConst = 3;
        // The model still has HS071's nonlinear objective and a constant. By its type they must be
        // ignored, so the callback is registered for the one remaining row and with no objective
        // gradient entries.
        ASSERT_EQ(ready(), 0);
        EXPECT_EQ(link()->hasObjective, 0);
        int objGradNz = -1, cons = -1;
        ASSERT_NE(link()->cb, nullptr);
        EXPECT_EQ(QX_get_cb_objgrad_nnz(link()->qc, link()->cb, &objGradNz), 0);
        EXPECT_EQ(objGradNz, 0);
        EXPECT_EQ(QX_get_cb_number_cons(link()->qc, link()->cb, &cons), 0);
        EXPECT_EQ(cons, 1);
    }
}

// All four variables of HS071 are in the objective and in both rows, hence 4 gradient entries and
// 2 * 4 = 8 Jacobian entries.
TEST_F(TransferTest, NonlinearSparsityAndFixedOptions) {
    buildHs071(&mo());
    ASSERT_EQ(ready(), 0);
    int objGradNz = 0, cons = 0, value = -1;
    int64_t jacNz = 0;
    QX_get_cb_objgrad_nnz(link()->qc, link()->cb, &objGradNz);
    QX_get_cb_number_cons(link()->qc, link()->cb, &cons);
    QX_get_cb_jacobian_nnz(link()->qc, link()->cb, &jacNz);
    EXPECT_EQ(objGradNz, 4);
    EXPECT_EQ(cons, 2);
    EXPECT_EQ(jacNz, 8);
    EXPECT_EQ(QX_get_int_param(link()->qc, 3002, &value), 0);
    EXPECT_EQ(value, 0);
    // value is 0 from the query before, so the expected 1 can only come from this one.
    EXPECT_EQ(QX_get_int_param(link()->qc, 1062, &value), 0);
    EXPECT_EQ(value, 1);
}

// The model is linear, yet the last case expects the Hessian set-up to fail: that step is also run
// for models without nonlinear terms.
TEST_F(TransferTest, FailingNorvQueriesNameTheirStep) {
    struct Case {
        const char* entry;
        const char* line;
    };
    const Case cases[] = {
        {"mdxGetVarLower", "*** MDX ERROR: Failed calling MDX: get variable lower bounds"},
        {"mdxGetColStat", "*** MDX ERROR: Failed calling MDX: get column statistics"},
        {"mdxGetRowSparse", "*** MDX ERROR: Failed calling MDX: get sparse row"},
        {"mdxHessLoad", "*** MDX ERROR: Failed calling MDX: Initialize Hessians"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        startModel();
        // Replaces the list, so the entry of the case before works again and exactly one query
        // fails.
        mo().failing = {c.entry};
        host().env.events.clear();
        EXPECT_EQ(ready(), 1);
        EXPECT_TRUE(has("statnoc", c.line));
        EXPECT_EQ(mo().modelStat, 13);
        EXPECT_EQ(mo().solveStat, 9);
    }
}

}  // namespace
}  // namespace qxmtest
