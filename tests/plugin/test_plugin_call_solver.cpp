// qxmCallSolver and the callbacks that are not evaluations: the output line
// buffer, the stop test, the scratch arrays and the timing report.
#include <string>

#include "plugin_test_util.h"

namespace qxmtest {
namespace {

// Index into the model's headTail. A solve that succeeds stores its time there, and after a failed
// one the entry is absent.
constexpr int kResourceUsedItem = 4;

// A solve that succeeds, recording what the plug-in handed it.
struct SolveRecord {
    bool called = false;
    bool hadScratch = false;
    // Input to the fake solve, unlike the two flags, which are its findings. The order is
    // function, gradient, Hessian, Hessian-vector.
    double evalTimes[4] = {0, 0, 0, 0};
};
// fakeSolve is handed over as a plain function pointer and carries no state, so it shares this
// global with the tests. SetUp resets it for each test.
SolveRecord solveRecord;

int fakeSolve(qxm::qxmLinkRecord* link) {
    solveRecord.called = true;
    // The arrays have to be looked at during the solve, since qxmCallSolver has released them and
    // cleared the pointers by the time it returns.
    solveRecord.hadScratch = link->indexScratch != nullptr && link->flagScratch != nullptr &&
                             link->gradScratch != nullptr;
    link->funcEvalTime = solveRecord.evalTimes[0];
    link->gradEvalTime = solveRecord.evalTimes[1];
    link->hessEvalTime = solveRecord.evalTimes[2];
    link->hessVecTime = solveRecord.evalTimes[3];
    return 0;
}

class CallSolverTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        solveRecord = SolveRecord();
        qxm::qxmTestSeams = &seams_;
    }
    void TearDown() override {
        // The global points at a member of this fixture, so it must be cleared before the fixture
        // goes away.
        qxm::qxmTestSeams = nullptr;
        PluginTest::TearDown();
    }
    qxm::QxmTestSeams seams_{fakeSolve, nullptr, nullptr};
};

// Setup and solve each span one clock step, so each takes 0.5 and the total is 1.0. The four
// evaluation times add up to 0.3, which leaves 1.0 - 0.5 - 0.3 = 0.2 for the library, or 20.0%.
TEST_F(CallSolverTest, TimingReportWithASetClock) {
    host().env.sync = {{"output_time", "1"}};
    host().env.clock = 10.0;
    host().env.clockStep = 0.5;  // every hvxTimeDiffStart is half a second later
    solveRecord.evalTimes[0] = 0.1;
    solveRecord.evalTimes[1] = 0.05;
    solveRecord.evalTimes[2] = 0.025;
    solveRecord.evalTimes[3] = 0.125;
    ASSERT_EQ(ready(), 0);
    EXPECT_DOUBLE_EQ(link()->setupTime, 0.5);
    // Drops what was logged while getting ready, so the comparison sees only the lines of the
    // solve.
    host().env.events.clear();
    EXPECT_EQ(qxmCallSolver(handle_), 0);
    EXPECT_TRUE(solveRecord.called);
    EXPECT_DOUBLE_EQ(host().model.headTail.at(kResourceUsedItem), 0.5);
    EXPECT_EQ(lines("stat"), (std::vector<std::string>{
                                 "solver time total            1.000 seconds",
                                 "   input, setup              0.500 = 50.0%",
                                 "   function evaluations      0.100 = 10.0%",
                                 "   gradient evaluations      0.050 =  5.0%",
                                 "   Hessian evaluations       0.025 =  2.5%",
                                 "   Hessian-vector prods      0.125 = 12.5%",
                                 "   other QUARIX library      0.200 = 20.0%",
                                 ""}));
    EXPECT_EQ(link()->qc, nullptr);
}

// No time passes on the clock here, so the total is 0. Dividing by a microsecond in its place
// gives 0.0% where 0/0 would give no number.
TEST_F(CallSolverTest, ZeroTimesAreDividedByAMicrosecond) {
    host().env.sync = {{"output_time", "1"}};
    ASSERT_EQ(ready(), 0);
    host().env.events.clear();
    EXPECT_EQ(qxmCallSolver(handle_), 0);
    const std::vector<std::string> stat = lines("stat");
    // Asserted, not just expected, because the lines are indexed below. The eighth is the empty
    // line that ends the report.
    ASSERT_EQ(stat.size(), 8u);
    EXPECT_EQ(stat[0], "solver time total            0.000 seconds");
    EXPECT_EQ(stat[1], "   input, setup              0.000 =  0.0%");
    EXPECT_EQ(stat[6], "   other QUARIX library      0.000 =  0.0%");
}

// output_time only controls the printing; the time used is still stored in the model.
TEST_F(CallSolverTest, NoReportWithOutputTimeOff) {
    ASSERT_EQ(ready(), 0);
    host().env.events.clear();
    EXPECT_EQ(qxmCallSolver(handle_), 0);
    EXPECT_TRUE(lines("stat").empty());
    EXPECT_EQ(host().model.headTail.count(kResourceUsedItem), 1u);
}

// Both sizes run on the same handle, so this also shows that a second ready and solve work after
// the first has released its arrays. With n = 0 none are allocated, and the solve has to cope with
// null pointers.
TEST_F(CallSolverTest, ScratchArraysOnlyForVariables) {
    for (int n : {0, 3}) {
        SCOPED_TRACE(n);
        host().model.n = n;
        ASSERT_EQ(ready(), 0);
        EXPECT_EQ(qxmCallSolver(handle_), 0);
        EXPECT_EQ(solveRecord.hadScratch, n > 0);
        EXPECT_EQ(link()->indexScratch, nullptr);
        EXPECT_EQ(link()->gradScratch, nullptr);
    }
}

TEST_F(CallSolverTest, FailedSolvePrintsNoReportButFreesTheContext) {
    qxm::qxmTestSeams = nullptr;  // the real solve, whose result NORV refuses
    host().env.sync = {{"output_time", "1"}};
    host().model.n = 2;
    // The solve itself runs, and the failure comes when its result is handed back. The call then
    // returns 1 with model status 13, yet the context and the scratch arrays are still released.
    host().model.failing = {"mdxCompleteSolution"};
    ASSERT_EQ(ready(), 0);
    host().env.events.clear();
    EXPECT_EQ(qxmCallSolver(handle_), 1);
    EXPECT_EQ(lines("statnoc"),
              std::vector<std::string>{"*** MDX ERROR: Failed calling MDX: complete solution"});
    EXPECT_FALSE(contains("stat", "solver time total"));
    EXPECT_EQ(host().model.headTail.count(kResourceUsedItem), 0u);
    EXPECT_EQ(host().model.modelStat, 13);
    EXPECT_EQ(link()->qc, nullptr);
    EXPECT_EQ(link()->indexScratch, nullptr);
}

// ---- callbacks ------------------------------------------------------------------

class CallbackTest : public PluginTest {
protected:
    // The model is not readied here. The callbacks need only a loaded hvx library and a link whose
    // hvx points at the host's environment, so that pointer is set by hand.
    void SetUp() override {
        PluginTest::SetUp();
        char msg[256];
        ASSERT_EQ(norv::hvxGetReady(msg, sizeof msg), 1);
        ASSERT_EQ(qxmCreate(&handle_, msg), 0);
        link()->hvx = &host().env;
    }
    // Sends one piece to the log callback. A result of 0 lets the solver go on.
    void put(const std::string& text) { EXPECT_EQ(qxm::qxmCallbackLog(text.c_str(), link()), 0); }
};

// Three pieces become one line once the last ends in a newline, and that newline is removed. Only
// the final one counts: "a\nb\n" goes out as a single text "a\nb", and a lone newline gives an
// empty line.
TEST_F(CallbackTest, LineIsHeldBackUntilAPieceEndsIt) {
    put("Iter  ");
    put("objective");
    EXPECT_TRUE(lines("stat").empty());
    put(" 1.5\n");
    put("a\nb\n");  // newlines inside a piece pass as they are
    put("\n");
    EXPECT_EQ(lines("stat"), (std::vector<std::string>{"Iter  objective 1.5", "a\nb", ""}));
    EXPECT_STREQ(link()->logLine, "");
}

TEST_F(CallbackTest, LongPiecesNeverOverflowTheLineBuffer) {
    const std::string piece(1023, 'x');
    put("held ");
    // The held text and the piece make 1028 characters, far more than can be held back, but the
    // final newline lets them go out as one line without being stored.
    put(piece + "\n");
    ASSERT_EQ(lines("stat").size(), 1u);
    EXPECT_EQ(lines("stat")[0], "held " + piece);  // whole
    host().env.events.clear();
    // Without a final newline: complete lines go at once, a rest that fits waits.
    put(std::string(200, 'a') + "\n" + std::string(100, 'b'));
    EXPECT_EQ(lines("stat"), std::vector<std::string>{std::string(200, 'a')});
    EXPECT_EQ(std::string(link()->logLine), std::string(100, 'b'));
    put("c\n");
    EXPECT_EQ(lines("stat").back(), std::string(100, 'b') + "c");
    host().env.events.clear();
    // A rest longer than the buffer is written as it stands.
    put(std::string(1024, 'z'));
    EXPECT_EQ(lines("stat"), std::vector<std::string>{std::string(1024, 'z')});
    EXPECT_STREQ(link()->logLine, "");
    // Exactly 255 characters still wait.
    host().env.events.clear();
    // This is the upper edge: 255 characters and the terminating null take 256 bytes.
    put(std::string(255, 'w'));
    EXPECT_TRUE(lines("stat").empty());
    EXPECT_EQ(std::string(link()->logLine), std::string(255, 'w'));
}

// The context and point arguments are null, so the answer depends on the link alone. Each callback
// asks the environment again when called: 0 goes on, and -504 stops the solver once terminate is
// set.
TEST_F(CallbackTest, NorvInterruptStopsAtTheNextPointOrNode) {
    EXPECT_EQ(qxm::qxmCallbackNewPoint(nullptr, nullptr, nullptr, link()), 0);
    EXPECT_EQ(qxm::qxmCallbackMipNode(nullptr, nullptr, nullptr, link()), 0);
    host().env.terminate = 1;
    EXPECT_EQ(qxm::qxmCallbackNewPoint(nullptr, nullptr, nullptr, link()), -504);
    EXPECT_EQ(qxm::qxmCallbackMipNode(nullptr, nullptr, nullptr, link()), -504);
}

}  // namespace
}  // namespace qxmtest
