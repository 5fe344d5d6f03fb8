// The result transfer: NORV's statuses for every solver return code, the
// point passed directly or through NORV's solution fixer, the lines some
// codes write, and the rules for model types 8 and the relaxation bound.
#include <cfloat>
#include <map>

#include "plugin_model_fixture.h"

namespace qxmtest {
namespace {

int forcedCode = 0;
// Leaves the context untouched, so there is no new point and no incumbent from a search; whatever
// reaches NORV follows from the code alone.
int forcedSolver(QX_context*) { return forcedCode; }

// Every code of the table with its solve status, model status (of a linear
// model for code 0), whether the point goes to NORV and whether through the
// fixer.
struct StatusCase {
    int code;
    // In the initialisers below, {3, 7, true, true} for -401 reads as solve status 3, model status
    // 7, point passed, through the fixer.
    qxm::qxmStatusRow row;
};

std::vector<StatusCase> statusTable() {
    std::vector<StatusCase> t = {
        {0, {1, 1, true, false}},      {-202, {4, 6, true, true}},
        {-300, {1, 18, false, false}}, {-301, {1, 18, false, false}},
        {-400, {2, 7, true, true}},    {-401, {3, 7, true, true}},
        {-403, {1, 8, true, false}},   {-410, {2, 6, true, true}},
        {-411, {3, 6, true, true}},    {-412, {4, 6, true, true}},
        {-415, {4, 6, true, true}},    {-416, {4, 6, true, true}},
        {-413, {1, 10, false, false}}, {-502, {4, 14, false, false}},
        {-503, {4, 14, false, false}}, {-504, {8, 6, true, true}},
        {-523, {1, 14, false, false}}, {-524, {1, 14, false, false}},
        {-600, {10, 13, false, false}},
    };
    for (int code = -100; code >= -103; --code) t.push_back({code, {4, 7, true, true}});
    for (int code : {-200, -201, -203, -204, -205}) t.push_back({code, {1, 4, true, true}});
    for (int code : {-402, -404, -405, -406}) t.push_back({code, {4, 7, true, true}});
    // Codes from -500 to -532 share one row except those skipped here. Five of them have their own
    // row above, which a second entry would overwrite when the list is turned into a map; -519 has
    // no row because it must stay unknown.
    for (int code = -500; code >= -532; --code) {
        if (code == -502 || code == -503 || code == -504 || code == -519 || code == -523 ||
            code == -524) {
            continue;
        }
        t.push_back({code, {10, 13, false, false}});
    }
    return t;
}

TEST(StatusTable, EveryCodeAndNothingElse) {
    std::map<int, qxm::qxmStatusRow> expected;
    for (const StatusCase& c : statusTable()) expected[c.code] = c.row;
    // The sweep includes codes without a row, such as 1, -414 and -519, so an extra entry in the
    // function's table fails just like a missing one.
    for (int code = 1; code >= -700; --code) {
        qxm::qxmStatusRow row{};
        const bool known = qxm::qxmStatusFor(code, &row);
        const auto it = expected.find(code);
        ASSERT_EQ(known, it != expected.end()) << "code " << code;
        if (!known) continue;
        EXPECT_EQ(row.solveStatus, it->second.solveStatus) << "code " << code;
        EXPECT_EQ(row.modelStatus, it->second.modelStatus) << "code " << code;
        EXPECT_EQ(row.passPoint, it->second.passPoint) << "code " << code;
        EXPECT_EQ(row.throughFixer, it->second.throughFixer) << "code " << code;
    }
}

TEST(RelaxationBound, OnlyAKnownBoundIsWritten) {
    EXPECT_FALSE(qxm::qxmWritesRelaxationBound(DBL_MAX));
    EXPECT_FALSE(qxm::qxmWritesRelaxationBound(-DBL_MAX));
    // -1e308 is still above -DBL_MAX, about -1.8e308, so it counts as a real bound. Only the two
    // extreme values mean that none is known.
    for (double bound : {0.0, -1.5, 1e300, -1e308}) EXPECT_TRUE(qxm::qxmWritesRelaxationBound(bound));
}

class ResultTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        qxm::qxmTestSeams = &seams_;
    }
    void TearDown() override {
        // The seam pointer is global while seams_ belongs to the fixture object, so it is cleared
        // before that object goes away and later tests get the real solver.
        qxm::qxmTestSeams = nullptr;
        ModelTest::TearDown();
    }
    // A small linear model: min x0 + x1, x0 + x1 >= 1, x >= 0.
    void linearModel() {
        standin::resizeVariables(2);
        mo().objective.entries = {lin(0, 1), lin(1, 1)};
        standin::Row row;
        // Row type 1 is >=, type 2 is <=, and a row whose type is left alone is an equation.
        row.type = 1;
        row.rhs = 1;
        row.entries = {lin(0, 1), lin(1, 1)};
        mo().rows = {row};
    }
    // Needed between codes that share one fixture: the counters add up over solves, and -1 exposes
    // a status that was not written. Logged events are kept, so tests that look for a line clear
    // them separately.
    void clearResults() {
        mo().modelStat = mo().solveStat = mo().fixerModelStat = -1;
        mo().setSolutionCalls = mo().fixerCalls = mo().completeCalls = 0;
        mo().headTail.clear();
    }
    int solveWith(int code) {
        forcedCode = code;
        return readyAndSolve();
    }
    qxm::QxmTestSeams seams_{nullptr, forcedSolver, nullptr};
};

TEST_F(ResultTest, StatusesReachNorvAndThePointTakesItsPath) {
    for (const StatusCase& c : statusTable()) {
        if (c.code == -403) continue;  // decided by the incumbent, below
        SCOPED_TRACE(c.code);
        clearResults();
        linearModel();
        ASSERT_EQ(solveWith(c.code), 0);
        EXPECT_EQ(mo().solveStat, c.row.solveStatus);
        EXPECT_EQ(mo().modelStat, c.row.modelStatus);
        // At most one of the two paths is taken. For -202 the fixer is called once and the direct
        // call not at all; for -300 neither happens, yet the solution is still completed once.
        EXPECT_EQ(mo().setSolutionCalls, c.row.passPoint && !c.row.throughFixer ? 1 : 0);
        EXPECT_EQ(mo().fixerCalls, c.row.passPoint && c.row.throughFixer ? 1 : 0);
        if (c.row.throughFixer) {
            EXPECT_EQ(mo().fixerModelStat, c.row.modelStatus);
        }
        EXPECT_EQ(mo().completeCalls, 1);
    }
}

TEST_F(ResultTest, CodeZeroAndInfeasibleCodesFollowTheModelsKind) {
    buildHs071(&mo());
    ASSERT_EQ(solveWith(0), 0);
    // The same code 0 gives 1 for a linear model, 2 for a nonlinear one and 8 once a variable is
    // discrete, so the table row alone does not settle the model status.
    EXPECT_EQ(mo().modelStat, 2);  // nonlinear, continuous
    buildHs071(&mo());
    mo().vars[1].type = 2;
    mo().vars[1].up = 5;
    ASSERT_EQ(solveWith(0), 0);
    EXPECT_EQ(mo().modelStat, 8);  // nonlinear with discrete variables
    EXPECT_EQ(mo().headTail.count(11), 1u);
    buildHs071(&mo());
    // The integer type from the previous step is taken back explicitly, so that -200 meets a
    // continuous nonlinear model and gives 5 where a linear one gives 4.
    mo().vars[1].type = 0;
    ASSERT_EQ(solveWith(-200), 0);
    EXPECT_EQ(mo().modelStat, 5);  // locally infeasible
}

TEST_F(ResultTest, UnknownCodesAreDataErrors) {
    for (int code : {-414, -519}) {
        SCOPED_TRACE(code);
        linearModel();
        host().env.events.clear();
        // Ready and solve are called apart so that the 1 is known to come from the solve.
        ASSERT_EQ(ready(), 0);
        forcedCode = code;
        EXPECT_EQ(qxmCallSolver(handle_), 1);
        EXPECT_TRUE(has("statnoc", "*** DATA ERROR: Unknown Quarix return code: " + std::to_string(code)));
        EXPECT_EQ(mo().modelStat, 13);
        EXPECT_EQ(mo().solveStat, 13);
        EXPECT_EQ(mo().completeCalls, 0);
    }
}

TEST_F(ResultTest, CodesWithInformationLines) {
    linearModel();
    ASSERT_EQ(solveWith(-301), 0);
    EXPECT_TRUE(has("statnoc", "--- Solve finished: status = unbounded if feasible"));
    EXPECT_TRUE(has("statnoc", "--- We return this as unbounded, but feasibility should not be assumed"));
    // This has to precede the -504 solve, which sends its point through the fixer and would raise
    // the sum.
    EXPECT_EQ(mo().setSolutionCalls + mo().fixerCalls, 0);
    ASSERT_EQ(solveWith(-504), 0);
    EXPECT_TRUE(has("statnoc", "--- Solver aborted due to user request"));
}

TEST_F(ResultTest, MipExhaustedWithoutIncumbentPassesNoPoint) {
    linearModel();
    // Type 2 makes x0 an integer variable in [0, 3], so -403 is judged by the incumbent and not by
    // its table row alone.
    mo().vars[0].type = 2;
    mo().vars[0].up = 3;
    ASSERT_EQ(solveWith(-403), 0);
    // No search ran, so no incumbent: integer infeasible, or no solution.
    EXPECT_TRUE((mo().solveStat == 1 && mo().modelStat == 10) ||
                (mo().solveStat == 10 && mo().modelStat == 13));
    EXPECT_EQ(mo().setSolutionCalls + mo().fixerCalls, 0);
}

TEST_F(ResultTest, ConstrainedSystemEndsAsSolved) {
    // Type 8: x0 + x1 = 2, x0 - x1 = 0; its objective row is not transferred.
    standin::resizeVariables(2);
    mo().type = 8;
    for (auto& v : mo().vars) v.lo = -kInf;
    // If this objective went over, the value at the solution x0 = 1 would be 100 + 7 = 107 instead
    // of the 0 expected below.
    mo().objective.entries = {lin(0, 100)};
    mo().objConst = 7;
    standin::Row sum;
    sum.rhs = 2;
    sum.entries = {lin(0, 1), lin(1, 1)};
    standin::Row diff;
    diff.entries = {lin(0, 1), lin(1, -1)};
    mo().rows = {sum, diff};
    qxm::qxmTestSeams = nullptr;  // a real solve
    ASSERT_EQ(readyAndSolve(), 0);
    EXPECT_EQ(mo().modelStat, 16);
    EXPECT_NEAR(mo().headTail.at(5), 0.0, 1e-12);  // no objective
    EXPECT_NEAR(mo().vars[0].level, 1.0, 1e-7);
    EXPECT_NEAR(mo().vars[1].level, 1.0, 1e-7);
    for (int code : {-100, -400}) {  // 7 becomes 16 as well
        qxm::qxmTestSeams = &seams_;
        ASSERT_EQ(solveWith(code), 0);
        EXPECT_EQ(mo().modelStat, 16);
    }
    // Status 6 is not turned into 16: an intermediate infeasible point does not solve the system.
    ASSERT_EQ(solveWith(-202), 0);
    EXPECT_EQ(mo().modelStat, 6);
}

TEST_F(ResultTest, FixerPathRestoresTheModelStatus) {
    linearModel();
    ASSERT_EQ(solveWith(-401), 0);
    EXPECT_EQ(mo().fixerCalls, 1);
    EXPECT_EQ(mo().fixerModelStat, 7);
    EXPECT_EQ(mo().modelStat, 7);  // the fixer's own change is undone
}

TEST_F(ResultTest, FailingNorvCallOverwritesTheTableStatuses) {
    linearModel();
    // Code 0 on a linear model takes the direct path, so this call is reached. The table's 1 and 1
    // must then give way to 13 and 9.
    mo().failing = {"mdxSetSolution"};
    ASSERT_EQ(ready(), 0);
    forcedCode = 0;
    EXPECT_EQ(qxmCallSolver(handle_), 1);
    EXPECT_TRUE(has("statnoc", "*** MDX ERROR: Failed calling MDX: set solution"));
    EXPECT_EQ(mo().modelStat, 13);
    EXPECT_EQ(mo().solveStat, 9);
}

}  // namespace
}  // namespace qxmtest
