// The main loop of the interior-point methods with its step, line search and
// termination played by scripts: the order of the tasks, the retry of a
// direct step, steps with undefined entries, the refinement, the iteration
// log and the new-point report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "barrier/bar_form.h"
#include "barrier/bar_main.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier.h"
#include "context/fatal.h"
#include "context/measures.h"
#include "context/test_seams.h"
#include "presolve/presolve.h"

namespace {

using bartest::kInf;

// min (x0 - 1)^2 + (x1 - 2)^2 with x0 + x1 <= 10 and 0 <= x <= 5, from (3, 3).
bartest::ModelDef quadraticModel() {
    bartest::ModelDef def;
    def.vars = {{0.0, 5.0, 3.0}, {0.0, 5.0, 3.0}};
    def.cons = {{-kInf, 10.0, {{0, 1.0}, {1, 1.0}}, {}}};
    // Expanding the squares gives x0^2 - 2 x0 + x1^2 - 4 x1 + 5. Only the linear and quadratic
    // terms are stored, so objective values in these tests lie 5 below the sum of squares: at
    // (2.6, 2.8) that is 3.2 - 5 = -1.8.
    def.objLin = {{0, -2.0}, {1, -4.0}};
    def.objQuad = {{0, 0, 1.0}, {1, 1, 1.0}};
    return def;
}

// What the scripted routines do.
struct Script {
    // Task numbers in the order the loop started them, filled by recordTask; tests compare whole
    // runs against this list.
    std::vector<int32_t> tasks;
    // The retry argument of each call of directStep, so the length is the number of direct steps
    // computed.
    std::vector<int32_t> directRetries;
    int stopAfter = 1;                 // the termination test stops at this many iterations
    bool rejectSearch = false;         // the line search rejects every step
    int correctors = 0;                // correctors the direct step reports
    double badPrimal = 0.0;            // written into d[0] when not 0
    double badDual = 0.0;              // written into dLambda[0] when not 0
    double feasErrorAtStop = 0.0;      // feasError the termination test leaves at a stop
    int terminations = 0;
};

// The hooks receive the script as an untyped pointer, the one stored in h.data. The script must
// therefore live until barrierMain returns.
Script* scriptOf(void* data) { return static_cast<Script*>(data); }

void recordTask(QX_context*, int32_t task, void* data) { scriptOf(data)->tasks.push_back(task); }

// A descent step of a tenth of the gradient on the variables.
void directStep(QX_context* qc, int32_t retry, void* data) {
    Script* s = scriptOf(data);
    QxBarrierFields& b = qc->bar;
    s->directRetries.push_back(retry);
    // Everything is cleared first because only the first nVars entries are filled below. The rest
    // of d and all of dLambda stay 0 unless the script plants a bad entry.
    std::fill(b.it.d, b.it.d + b.form.nPrimal, 0.0);
    std::fill(b.it.dLambda, b.it.dLambda + b.form.nRows, 0.0);
    for (int32_t j = 0; j < b.form.nVars; ++j) b.it.d[j] = -0.1 * b.it.gradPhi[j];
    // A NaN compares unequal to 0, so it passes this test and is written. 0 is the one value that
    // means the step is left alone.
    if (s->badPrimal != 0.0) b.it.d[0] = s->badPrimal;
    if (s->badDual != 0.0 && b.form.nRows > 0) b.it.dLambda[0] = s->badDual;
    b.ls.correctorCount = retry ? 0 : s->correctors;
    // The step is refused here only on a first attempt with correctors. Without correctors a
    // rejecting script still reports an accepted step, and the rejection comes from lineSearch
    // instead. The retry reports no correctors and is accepted, so a script cannot keep asking for
    // retries from here.
    b.loop.stepAccepted = (s->rejectSearch && retry == 0 && s->correctors > 0) ? 0 : 1;
    b.direct.alphaMin = b.direct.alphaP = b.direct.alphaD = 1.0;
}

// Takes the full step whenever the script does not reject. A rejection returns 0, not an error,
// and leaves barrierTask and iterOutcome as they were; a failed evaluation at the trial point
// returns -1.
int32_t lineSearch(QX_context* qc, void* data) {
    QxBarrierFields& b = qc->bar;
    if (scriptOf(data)->rejectSearch) return 0;
    // The current point is copied first because xTrial is then passed both as the starting point
    // and as the result. The trial point is formed in place and x itself stays unchanged, which a
    // rejected step relies on.
    std::copy(b.it.x, b.it.x + b.form.nPrimal, b.it.xTrial);
    quarix::makeTrialPoint(qc, b.form.nVars, b.form.nPrimal, b.it.xTrial, 1.0, b.it.d, b.it.xTrial);
    // The multipliers are carried over unchanged; dLambda is not applied, so the dual part of a
    // scripted step does not affect the trial point.
    std::copy(b.it.lambda, b.it.lambda + b.form.nRows, b.it.lambdaTrial);
    if (quarix::formfc(qc, b.it.xTrial, &b.it.phiTrial, b.it.cTrial) != 0) return -1;
    // These two assignments mark the step as accepted. They come last, so that a failed evaluation
    // returns before either is set.
    b.loop.barrierTask = quarix::kTaskDecision;
    b.loop.iterOutcome = 1;
    return 0;
}

int32_t termination(QX_context* qc, void* data) {
    Script* s = scriptOf(data);
    QxBarrierFields& b = qc->bar;
    ++s->terminations;
    // The flags are reset on each call, so a stop requested earlier does not carry over into a
    // later test, such as the one after a refinement has begun.
    b.meas.terminate = 0;
    b.muRule.reinitMu = 0;
    qc->returnCode = 0;
    // Every tried iteration counts toward the stop, so that a script that
    // rejects every step ends too.
    if (qc->numIters >= s->stopAfter || qc->numMinorIters >= s->stopAfter + 3) {
        b.meas.terminate = 1;
        // Set before the point is saved, since saveIterate is handed this same value as the error
        // of the stored point.
        b.it.feasError = s->feasErrorAtStop;
        // The point that stops the run is the one the solve returns.
        QxProblemData& pd = qc->prob;
        // The order matters: the current point goes into xSolver, is then mapped back from the
        // solver's space, and only then are the problem's own arrays saved.
        std::copy(b.it.x, b.it.x + qc->pre.numVarsSolver, qc->pre.xSolver);
        quarix::fromSolverSpace(qc, qc->pre.record);
        quarix::saveIterate(qc, pd.x, pd.lambda, pd.c, pd.objGradValues, pd.jacValues, b.it.feasError, 0.0, pd.objValue);
    }
    return qc->returnCode;
}

int32_t noMultipliers(QX_context* qc, void*) {
    std::fill(qc->bar.it.lambdaTrial, qc->bar.it.lambdaTrial + qc->bar.form.nRows, 0.0);
    return 0;
}

int32_t noRestart(QX_context*, void*) { return 0; }

class MainLoop : public ::testing::Test {
protected:
    MainLoop() : p(quadraticModel()) {}

    void SetUp() override { p.prepare(); }

    // Runs the loop with every hook scripted by s.
    void run(Script& s) {
        QX_context* qc = p.qc();
        auto& h = quarix::installTestSeams(qc).mainLoop;
        h.data = &s;
        h.taskStarted = recordTask;
        h.directStep = directStep;
        h.lineSearch = lineSearch;
        h.terminationTest = termination;
        h.multipliers = noMultipliers;
        h.restartTest = noRestart;
        // The solver runs inside qxGuard, whose result must be 0 here. A failed assertion leaves
        // only this helper, so the calling test still goes on to its own checks.
        ASSERT_EQ(quarix::qxGuard(qc, [&] {
                      quarix::barrierMain(qc);
                      return 0;
                  }),
                  0)
            << p.a.out;
    }

    bartest::Problem p;
};

// Tasks that precede the first step. The closing 3, 14, 18 comes again after a tried step, as the
// longer sequences below show.
std::vector<int32_t> firstPass() { return {1, 2, 3, 14, 18}; }

TEST_F(MainLoop, FirstPassTestsTheStartPointBeforeAnyStep) {
    Script s;
    // With a limit of 0 the condition numIters >= stopAfter already holds at the first termination
    // test, when no iteration has been made.
    s.stopAfter = 0;
    run(s);
    EXPECT_EQ(s.tasks, firstPass());
    EXPECT_TRUE(s.directRetries.empty());
    EXPECT_EQ(p.qc()->returnCode, 0);
    EXPECT_EQ(p.qc()->solveStatus, 5);
    EXPECT_NE(p.a.out.find("WARNING: The initial point is a stationary point and only the first order\n"),
              std::string::npos)
        << p.a.out;
}

TEST_F(MainLoop, AcceptedDirectStepRunsTheIterationInOrder) {
    Script s;
    s.stopAfter = 1;
    run(s);
    std::vector<int32_t> expected = firstPass();
    // One full iteration: 11 is the direct step and 16 appears where a rejected step would show
    // 15. The point is then tested as in the first pass.
    for (int32_t t : {11, 17, 9, 12, 16, 3, 14, 18}) expected.push_back(t);
    EXPECT_EQ(s.tasks, expected);
    EXPECT_EQ(p.qc()->numIters, 1);
    EXPECT_EQ(p.bar().loop.lastStepKind, 2);
    EXPECT_EQ(p.a.out.find("stationary point"), std::string::npos) << p.a.out;
    // The gradient at (3, 3) is (4, 2): the step of a tenth of it leads to
    // (2.6, 2.8).
    EXPECT_NEAR(p.bar().it.x[0], 2.6, 1e-12);
    EXPECT_NEAR(p.bar().it.x[1], 2.8, 1e-12);
    // The objective constant 5 stays outside the evaluated objective.
    EXPECT_NEAR(p.bar().meas.reportedObj, 1.6 * 1.6 + 0.8 * 0.8 - 5.0, 1e-12);
}

TEST_F(MainLoop, RejectedSearchFallsBackToTheTrustRegionStep) {
    Script s;
    // No iteration is ever accepted, so numIters stays 0 and the run ends through the other limit,
    // at 5 + 3 = 8 minor iterations.
    s.stopAfter = 5;
    s.rejectSearch = true;
    run(s);
    std::vector<int32_t> expected = firstPass();
    for (int32_t t : {11, 17, 9, 12, 15, 3, 14, 18, 4}) expected.push_back(t);
    // The length is asserted first because the next line builds a range of expected.size()
    // entries, which would run past the end of a shorter list. Only this prefix is compared; what
    // follows task 4 is left open.
    ASSERT_GE(s.tasks.size(), expected.size());
    EXPECT_EQ(std::vector<int32_t>(s.tasks.begin(), s.tasks.begin() + expected.size()), expected);
    EXPECT_EQ(p.qc()->numIters, 0);
    EXPECT_GE(p.qc()->numMinorIters, 1);
    // The point did not move.
    EXPECT_NEAR(p.bar().it.x[0], 3.0, 1e-12);
}

TEST_F(MainLoop, RejectedDirectStepWithCorrectorsIsComputedOnceMore) {
    Script s;
    s.stopAfter = 1;
    s.correctors = 2;
    // Together with the correctors this makes directStep refuse its first attempt, so the loop
    // calls it again with retry set to 1.
    s.rejectSearch = true;
    run(s);
    ASSERT_GE(s.directRetries.size(), 2u);
    EXPECT_EQ(s.directRetries[0], 0);
    EXPECT_EQ(s.directRetries[1], 1);
}

TEST_F(MainLoop, OnlyStepsWithUndefinedEntriesAreWithdrawn) {
    struct Case {
        const char* name;
        double primal, dual;
        int32_t next;  // task after the direct step
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"finite step", 0.0, 0.0, 17},
        {"undefined primal entry", nan, 0.0, 4},
        {"infinite dual entry", 0.0, inf, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own problem, since a finished run leaves its iterate and counters
        // behind.
        bartest::Problem q(quadraticModel());
        q.prepare();
        Script s;
        s.stopAfter = 1;
        s.badPrimal = c.primal;
        s.badDual = c.dual;
        auto& h = quarix::installTestSeams(q.qc()).mainLoop;
        h = {};
        h.data = &s;
        h.taskStarted = recordTask;
        h.directStep = directStep;
        h.lineSearch = lineSearch;
        h.terminationTest = termination;
        h.multipliers = noMultipliers;
        h.restartTest = noRestart;
        quarix::qxGuard(q.qc(), [&] {
            quarix::barrierMain(q.qc());
            return 0;
        });
        const auto it = std::find(s.tasks.begin(), s.tasks.end(), 11);
        // Both assertions guard the dereference below: the first ensures that a direct step was
        // started, the second that another task followed it.
        ASSERT_NE(it, s.tasks.end());
        ASSERT_NE(it + 1, s.tasks.end());
        EXPECT_EQ(*(it + 1), c.next);
        // The undefined entries were set to 0 whatever became of the step.
        for (int32_t j = 0; j < q.bar().form.nPrimal; ++j) EXPECT_TRUE(std::isfinite(q.bar().it.d[j]));
    }
}

TEST_F(MainLoop, RejectedStepDuringRefinementEndsWithTheRefinedSolution) {
    ASSERT_EQ(QX_set_int_param_by_name(p.qc(), "bar_refinement", 1), 0);
    ASSERT_EQ(QX_set_int_param_by_name(p.qc(), "outlev", 2), 0);
    Script s;
    s.stopAfter = 1;
    s.feasErrorAtStop = 1e-8;
    // Accept the first step, reject every later one.
    auto& h = quarix::installTestSeams(p.qc()).mainLoop;
    h.data = &s;
    h.taskStarted = recordTask;
    h.directStep = directStep;
    h.lineSearch = [](QX_context* qc, void* data) -> int32_t {
        Script* sc = scriptOf(data);
        // During the first search numIters is still 0, so that step is accepted. It raises the
        // count to 1 and stops the run, the refinement starts, and its first search is rejected.
        if (qc->numIters >= 1) sc->rejectSearch = true;
        return lineSearch(qc, data);
    };
    h.terminationTest = termination;
    h.multipliers = noMultipliers;
    h.restartTest = noRestart;
    quarix::qxGuard(p.qc(), [&] {
        quarix::barrierMain(p.qc());
        return 0;
    });
    EXPECT_EQ(p.bar().loop.refineCount, 1);
    EXPECT_EQ(p.qc()->returnCode, 0);
    EXPECT_EQ(p.qc()->inUse.bar_murule, 1);
    EXPECT_NE(p.a.out.find("Attempting refinement of barrier solution...\n"), std::string::npos) << p.a.out;
    // The rejection ended the run at once: rejected (15), no termination test after it.
    ASSERT_FALSE(s.tasks.empty());
    EXPECT_EQ(s.tasks.back(), 15);
}

// Lines of the iteration log: "%8u  %14.6e ..." with the iteration first.
std::vector<int> iterationLines(const std::string& out) {
    // Collects the iteration numbers from the printed log. A line counts when its first eight
    // characters hold only digits and blanks, with at least one digit, and two blanks follow.
    std::vector<int> its;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        // The length is checked first, so that positions 8 and 9 exist when they are read.
        if (line.size() < 12 || line[8] != ' ' || line[9] != ' ') continue;
        const std::string head = line.substr(0, 8);
        // A blank field is skipped because std::stoi throws when it finds no digit.
        if (head.find_first_not_of(' ') == std::string::npos) continue;
        if (head.find_first_not_of(" 0123456789") != std::string::npos) continue;
        its.push_back(std::stoi(head));
    }
    return its;
}

TEST_F(MainLoop, IterationLogAtOutlevTwoShowsEveryTenthAndTheLastIteration) {
    struct Case {
        int iterations;
        std::vector<int> lines;
    };
    // The header's start line shows iteration 0.
    const Case cases[] = {{13, {0, 10, 13}}, {20, {0, 10, 20}}, {4, {0, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iterations);
        bartest::Problem q(quadraticModel());
        ASSERT_EQ(QX_set_int_param_by_name(q.qc(), "outlev", 2), 0);
        q.prepare();
        Script s;
        s.stopAfter = c.iterations;
        auto& h = quarix::installTestSeams(q.qc()).mainLoop;
        h = {};
        h.data = &s;
        h.directStep = directStep;
        h.lineSearch = lineSearch;
        h.terminationTest = termination;
        h.multipliers = noMultipliers;
        h.restartTest = noRestart;
        quarix::qxGuard(q.qc(), [&] {
            quarix::barrierMain(q.qc());
            return 0;
        });
        EXPECT_EQ(iterationLines(q.a.out), c.lines) << q.a.out;
    }
}

struct NewPointCounter {
    int calls = 0;
    int stopAt = 0;  // return -504 at this call (0: never)
};

int countNewPoint(QX_context*, const double*, const double*, void* user) {
    auto* c = static_cast<NewPointCounter*>(user);
    ++c->calls;
    // The count is raised before the comparison, so the first call is number 1 and a stopAt of 0
    // never matches.
    return c->calls == c->stopAt ? QX_RC_USER_TERMINATION : 0;
}

TEST_F(MainLoop, NewPointCallbackRunsOncePerAcceptedIterationAndCanStop) {
    struct Case {
        int stopAt;
        int calls;
        int code;
    };
    // Without a stop the script ends the run after 4 iterations and 4 calls. With stopAt 2 the
    // second call ends it and its code becomes the solve's return code.
    for (const Case& c : {Case{0, 4, 0}, Case{2, 2, QX_RC_USER_TERMINATION}}) {
        SCOPED_TRACE(c.stopAt);
        bartest::Problem q(quadraticModel());
        NewPointCounter counter;
        counter.stopAt = c.stopAt;
        ASSERT_EQ(QX_set_newpt_callback(q.qc(), countNewPoint, &counter), 0);
        q.prepare();
        Script s;
        s.stopAfter = 4;
        auto& h = quarix::installTestSeams(q.qc()).mainLoop;
        h = {};
        h.data = &s;
        h.directStep = directStep;
        h.lineSearch = lineSearch;
        h.terminationTest = termination;
        h.multipliers = noMultipliers;
        h.restartTest = noRestart;
        quarix::qxGuard(q.qc(), [&] {
            quarix::barrierMain(q.qc());
            return 0;
        });
        EXPECT_EQ(counter.calls, c.calls);
        EXPECT_EQ(q.qc()->returnCode, c.code);
        // The iteration whose callback asks for the stop is still counted, so numIters is 2 in the
        // second case.
        EXPECT_EQ(q.qc()->numIters, c.calls);
    }
}

}  // namespace
