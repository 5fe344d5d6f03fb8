// The final report of a mixed-integer solve: the exit-message table, the
// gap, count and cut lines, the vectors at outlev 5 and 6, the timing block
// of the debug file and the final history entries.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include <cjson/cJSON.h>

#include "api/api_internal.h"
#include "minlp_run_util.h"

using namespace minlptest;
using namespace quarix;

namespace {

// Checks the closing report and history of a mixed-integer solve without running one. Each test
// builds a SolverOf, writes options, counters, bounds or an incumbent straight into it and its
// context, and calls the reporting code. Printed text is captured and searched for fragments, so
// lines around them are free to differ, while the timing block is read from the debug text. The
// history tests open a JSON summary first, look up the entries added to it and discard it at the
// end. The two constants are values of mip_method, on which much of the wording depends.
constexpr int kMisqp = 3;
constexpr int kOlderBb = 4;

// Prints the final statistics for one exit code and returns just that text: the first take()
// throws away what was collected before. The point has three entries, so the solver passed in must
// have three variables, as the models here do. The values are only printed, which is why the
// binary variable may sit at 0.5.
std::string report(SolverOf& t, int code, double objective = 1.0) {
    t.m.take();
    const double x[3] = {1.0, 2.0, 0.5};
    const double c[1] = {3.0};
    printFinalStats(t.m.qc, code, x, nullptr, c, &objective);
    return t.m.take();
}

// One row of the exit table. The text is searched for as a fragment, so a row may give only the
// second line of a two-line message.
struct ExitCase {
    int code;
    int method;
    int variant;  // convexity result, goal or xtol_iters as the case needs
    const char* text;
};

TEST(MinlpReport, ExitMessageTable) {
    // Codes that appear more than once are told apart by method or variant: -403 and -413 by
    // method, -101 by the iteration count, and 0 by method together with convexity or goal.
    const ExitCase cases[] = {
        {0, kOlderBb, 1, "\nEXIT: Optimal solution found.\n\n"},
        {0, kOlderBb, 0, "\nEXIT: Optimal solution found (assuming convexity).\n\n"},
        {0, kOlderBb, -1,
         "\nEXIT: Satisfactory solution found.\n      The solution estimate is feasible and satisfies the optimality "
         "gap\n      tolerance. Optimality not verified since model is non-convex.\n"},
        {0, kMisqp, QXL_OBJGOAL_MINIMIZE,
         "EXIT: Satisfactory solution found.\n      The solution estimate is feasible with objective <= 5.000000e+00\n"},
        {0, kMisqp, QXL_OBJGOAL_MAXIMIZE,
         "EXIT: Satisfactory solution found.\n      The solution estimate is feasible with objective >= 5.000000e+00\n"},
        {-101, kMisqp, 1,
         "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n      relative change in "
         "solution estimate < xtol.\n"},
        {-101, kMisqp, 3, "      relative change in solution estimate < xtol for 3 consecutive iterations.\n"},
        {-102, kMisqp, 0, "EXIT: MISQP feasible solution estimate cannot be improved.\n"},
        {-103, kMisqp, 0,
         "      relative change in the objective function < 1.000000e-06 for 5 consecutive\n      feasible "
         "iterations.\n"},
        {-200, kMisqp, 0, "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
        {-202, kOlderBb, 0, "EXIT: Problem appears to be infeasible.\n"},
        {-205, kMisqp, 0, "EXIT: Problem appears to be infeasible.\n"},
        {-300, kOlderBb, 0, "EXIT: Problem appears to be unbounded.\n"},
        {-401, kOlderBb, 0, "EXIT: Time limit reached. Integer feasible point found.\n"},
        {-403, kMisqp, 0, "EXIT: MISQP algorithm completed. Integer feasible point found.\n"},
        {-403, kOlderBb, 0, "EXIT: All nodes have been explored. Integer feasible point found.\n"},
        {-404, kOlderBb, 0, "EXIT: Terminating at first integer feasible point.\n"},
        {-405, kOlderBb, 0, "EXIT: Subproblem solve limit reached. Integer feasible point found.\n"},
        {-406, kOlderBb, 0, "EXIT: Node limit reached. Integer feasible point found.\n"},
        {-412, kOlderBb, 0, "EXIT: Function evaluation limit reached. No integer feasible point found.\n"},
        {-413, kMisqp, 0, "EXIT: MISQP algorithm completed. No integer feasible point found.\n"},
        {-413, kOlderBb, 0, "EXIT: All nodes have been explored. No integer feasible point found.\n"},
        {-415, kOlderBb, 0, "EXIT: Subproblem solve limit reached. No integer feasible point found.\n"},
        {-416, kOlderBb, 0, "EXIT: Node limit reached. No integer feasible point found.\n"},
        {-503, kOlderBb, 0, "EXIT: Not enough memory available to solve problem.\n"},
        {-504, kOlderBb, 0, "EXIT: Termination by user.\n"},
        // Codes without a row of their own, -100 to -103 for the methods
        // other than the mixed-integer SQP method among them.
        {-100, kOlderBb, 0, "EXIT: Termination code -100.\n      Quarix could not solve the problem.\n"},
        {-102, kOlderBb, 0, "EXIT: Termination code -102.\n      Quarix could not solve the problem.\n"},
        {-301, kOlderBb, 0, "EXIT: Termination code -301.\n"},
        {-414, kOlderBb, 0, "EXIT: Termination code -414.\n"},
        {-505, kMisqp, 0, "EXIT: Termination code -505.\n"},
    };
    for (const ExitCase& c : cases) {
        // Packs code and method into one number for failure output: -403 with method 4 shows as
        // -4026, with method 3 as -4027. Rows that differ only in variant share a number, and the
        // printed text tells them apart.
        SCOPED_TRACE(c.code * 10 + c.method);
        // A fresh solver for each row keeps one row's options from reaching the next.
        SolverOf t({kI, kC, kB});
        QX_context* qc = t.m.qc;
        qc->opt.mip_method = c.method;
        // These values reappear in the messages: 5.0 as the objective limit 5.000000e+00, 1e-6 as
        // 1.000000e-06 and the 5 as the number of consecutive iterations.
        qc->opt.fstopval = 5.0;
        qc->opt.ftol = 1e-6;
        qc->opt.ftol_iters = 5;
        // The variant is written to both fields whatever it means for the row; the message under
        // test picks out the one that matters.
        qc->pre.convexModel = c.variant;
        qc->opt.xtol_iters = c.variant;
        // The goal is guarded because other rows hold a convexity result or a count in variant,
        // which must not end up as an objective goal.
        if (c.method == kMisqp && c.code == 0) qc->prob.objGoal = c.variant;
        const std::string out = report(t, c.code);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

// An xtol_iters left at AUTO is AUTO again once the solve has ended: the
// exit line shows the count the solve resolved and used.
TEST(MinlpReport, XtolExitShowsTheCountTheSolveUsed) {
    for (const int resolved : {1, 3}) {
        SCOPED_TRACE(resolved);
        SolverOf t({kI, kC, kB});
        QX_context* qc = t.m.qc;
        qc->opt.mip_method = kMisqp;
        // With the option at 0, the count can come only from the resolved value: 1 selects the
        // short wording, 3 the one that names the number of iterations.
        qc->opt.xtol_iters = 0;
        qc->drv.xtolItersResolved = resolved;
        const std::string out = report(t, -101);
        EXPECT_NE(out.find(resolved == 1 ? "solution estimate < xtol.\n"
                                         : "solution estimate < xtol for 3 consecutive iterations.\n"),
                  std::string::npos)
            << out;
    }
}

TEST(MinlpReport, GapLines) {
    struct Case {
        bool incumbent;
        double incumbentObj;
        double bound;
        const char* line;
    };
    // With incumbent 3 and bound 1.5 the gap is 1.5, and 1.5 / 3 = 0.5 or 50%. With bound -59997
    // it is 60000, and 60000 / 3 = 20000, whose percentage is printed in exponent form. Without an
    // incumbent there is no finite gap, so Infinity stands alone with no relative figure.
    const Case cases[] = {
        {true, 3.0, 1.5, "Final optimality gap (abs / rel)   =  1.50e+00 /   5.00e-01 (50.00%)\n"},
        {true, 3.0, -59997.0, "Final optimality gap (abs / rel)   =  6.00e+04 /   2.00e+04 (  2.00e+06%)\n"},
        {false, 0.0, 1.5, "Final optimality gap (abs / rel)   =   Infinity\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SolverOf t({kI, kC, kB});
        t.m.qc->opt.mip_method = kOlderBb;
        t.withRootBound(c.bound);
        if (c.incumbent) t.incumbent(c.incumbentObj);
        // Three different counts, so that a line showing the wrong counter fails the match.
        t.s->nodeCount = 4;
        t.s->numSolves = 6;
        t.s->numIterations = 17;
        // The objective passed in equals the incumbent's 3.0, so the report gets the same value
        // from both sides.
        const std::string out = report(t, -403, 3.0);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("# of nodes processed                =        4\n"
                           "# of subproblems processed          =        6\n"
                           "# of LP iterations                  =       17\n"),
                  std::string::npos)
            << out;
    }
}

TEST(MinlpReport, MisqpShowsItsErrorsAndNoSearchLines) {
    SolverOf t({kI, kC, kB});
    t.m.qc->opt.mip_method = kMisqp;
    // Switches a separator on, so the missing cut lines below are due to the method and not to the
    // options.
    t.m.qc->opt.mip_knapsack = 2;
    t.m.qc->absFeasError = 2e-7;
    // The relative error is the absolute one over this scale: 2e-7 / 2 = 1e-7.
    t.m.qc->feasScale = 2.0;
    const std::string out = report(t, -403);
    EXPECT_NE(out.find("Final feasibility error (abs / rel) =   2.00e-07 / 1.00e-07\n"), std::string::npos) << out;
    EXPECT_NE(out.find("# of iterations                     = "), std::string::npos);
    // Searches the whole report, so no other line may contain this word in lower case either.
    EXPECT_EQ(out.find("gap"), std::string::npos);
    EXPECT_EQ(out.find("# of nodes"), std::string::npos);
    EXPECT_EQ(out.find("# of cuts"), std::string::npos);
}

TEST(MinlpReport, CutLines) {
    SolverOf t({kI, kC, kB});
    QX_context* qc = t.m.qc;
    qc->opt.mip_method = kOlderBb;
    qc->opt.mip_knapsack = 2;
    qc->opt.mip_zerohalf = 1;
    qc->opt.mip_clique = 2;
    qc->opt.mip_mir = 2;
    qc->opt.mip_liftproject = 1;
    qc->opt.mip_gomory = 1;
    // The total is 5 + 9 + 13 + 8 + 9 + 10 = 54. Zero-half adds 4 + 5 = 9 to it but gets no line
    // of its own, so the lines listed below add up to only 45.
    MINLPcutStats* s = qc->mip.cutStats;
    s[kStatsKnapsack] = {2, 3, 0, 0, 0};
    s[kStatsZeroHalf] = {4, 5, 0, 0, 0};
    s[kStatsClique] = {6, 7, 0, 0, 0};
    // The 100 here and in the next two is a decoy: counting that first field would push the total
    // far above 54.
    s[kStatsMir] = {100, 8, 0, 0, 0};
    s[kStatsLiftProject] = {100, 9, 0, 0, 0};
    s[kStatsGomory] = {100, 10, 0, 0, 0};
    const std::string out = report(t, -403);
    // both counters of knapsack, zero-half and clique; the pool counter of the others
    EXPECT_NE(out.find("# of cuts                           =       54\n"
                       "  # of knapsack cuts                =        5\n"
                       "  # of clique cuts                  =       13\n"
                       "  # of mixed integer rounding cuts  =        8\n"
                       "  # of lift and project cuts        =        9\n"
                       "  # of gomory mixed-integer cuts        =       10\n"),
              std::string::npos)
        << out;

    // The counters keep their values and mip_zerohalf stays at 1, so the block has to vanish
    // because of these five options alone.
    qc->opt.mip_knapsack = qc->opt.mip_clique = qc->opt.mip_mir = qc->opt.mip_gomory = qc->opt.mip_liftproject = 0;
    EXPECT_EQ(report(t, -403).find("# of cuts"), std::string::npos) << "no separator at the nodes, no cut lines";
}

TEST(MinlpReport, VectorsAtOutlevFiveAndSix) {
    SolverOf t({kI, kC, kB});
    t.m.qc->opt.mip_method = kOlderBb;
    // Level 5 prints the variables only; level 6, set further down on the same solver, adds the
    // constraint vector.
    t.m.qc->opt.outlev = 5;
    std::string out = report(t, -403);
    EXPECT_NE(out.find("Solution Vector\n---------------\n"
                       "x[       0] =   1.00000000000e+00  (integer variable)\n"
                       "x[       1] =   2.00000000000e+00\n"
                       "x[       2] =   5.00000000000e-01  (binary variable)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Constraint Vector"), std::string::npos);
    t.m.qc->opt.outlev = 6;
    // Names as the model store holds them, lent for the report only.
    char flow[] = "flow", cap[] = "cap", open[] = "open";
    // The table needs writable char pointers, which string literals cannot give, hence the local
    // arrays.
    char* names[] = {flow, cap, open};
    t.m.qc->prob.xNames = names;
    out = report(t, -403);
    // The names are locals that go out of scope before t does, so the model must let go of them
    // before its own teardown.
    t.m.qc->prob.xNames = nullptr;
    EXPECT_NE(out.find("Constraint Vector\n-----------------\nc[       0] =   3.00000000000e+00\n\n"), std::string::npos)
        << out;
    // A name takes the place of the x[ 0] label, padded on the left so that the values stay in
    // line.
    EXPECT_NE(out.find("                     flow =   1.00000000000e+00  (integer variable)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n===========================================================================\n\n"),
              std::string::npos);
}

TEST(MinlpReport, DebugTimingBlockByMethod) {
    for (const int method : {kOlderBb, 2}) {
        SCOPED_TRACE(method);
        SolverOf t({kI, kC, kB});
        t.m.qc->opt.mip_method = method;
        t.m.qc->opt.mip_debug = 1;
        // Called for its effect on the debug text; the returned report is not needed.
        report(t, -403);
        const std::string debug = t.debugText();
        EXPECT_NE(debug.find("\nTiming information for MINLP\n----------------------------\n"), std::string::npos)
            << debug;
        // No node subproblem was solved, so both the time and its share must come out as plain
        // zeros.
        EXPECT_NE(debug.find("Time spent in all node subproblems  =       0.00000 (  0.0% )\n"), std::string::npos)
            << debug;
        EXPECT_NE(debug.find("Time spent in strong branching      ="), std::string::npos);
        // Comparing two truth values checks presence and absence at once: with method 4 the
        // relaxed line must be there and both HQG lines must not, and with method 2 the reverse
        // holds.
        EXPECT_EQ(debug.find("  Relaxed subproblems               =") != std::string::npos, method == kOlderBb);
        EXPECT_EQ(debug.find("  HQG master subproblems            =") != std::string::npos, method == 2);
        EXPECT_EQ(debug.find("  HQG feasibility subproblems       =") != std::string::npos, method == 2);
    }
}

// "Bound" and "Solution" close the history: +inf and -inf stand for the
// largest finite double and its negative.
TEST(MinlpReport, FinalHistoryEntries) {
    struct Case {
        int goal;
        bool incumbent;
        double bound;
        const char* boundText;    // null when a number
        const char* solutionText;
    };
    // Without an incumbent the solution entry has no value to show, and its sign goes with the
    // goal: +inf when minimizing, -inf when maximizing. The third row has both numbers, so its
    // texts stay null.
    const Case cases[] = {
        {QXL_OBJGOAL_MINIMIZE, false, DBL_MAX, "+inf", "+inf"},
        {QXL_OBJGOAL_MAXIMIZE, false, -DBL_MAX, "-inf", "-inf"},
        {QXL_OBJGOAL_MINIMIZE, true, 1.5, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SolverOf t({kI, kC, kB}, c.goal);
        QX_context* qc = t.m.qc;
        qc->opt.out_jsoninfo = 1;
        // Has to come after out_jsoninfo is set and before any entry is added, since the entries
        // are looked up under jsonRoot.
        beginSolveSummaryJson(qc);
        qc->mip.mipRelaxBound = c.bound;
        if (c.incumbent) t.incumbent(2.5);
        MINLPaddFinalHistory(qc, t.s);
        // If the outer entry is missing, the inner lookup gets null and returns null, which the
        // assertions below catch before anything is read through it.
        const cJSON* bound = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(qc->api.jsonRoot, "Bound"), "Value");
        const cJSON* solution =
            cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(qc->api.jsonRoot, "Solution"), "Value");
        ASSERT_NE(bound, nullptr);
        ASSERT_NE(solution, nullptr);
        // JSON has no literal for infinity, so such an entry is a string and is read through
        // valuestring, while a finite one is a number in valuedouble.
        if (c.boundText != nullptr) {
            EXPECT_STREQ(bound->valuestring, c.boundText);
            EXPECT_STREQ(solution->valuestring, c.solutionText);
        } else {
            EXPECT_EQ(bound->valuedouble, 1.5);
            EXPECT_EQ(solution->valuedouble, 2.5);
        }
        // Comes last because bound and solution point into the tree that is dropped here.
        discardSolveSummaryJson(qc);
    }
}

// "Bound%d" entries come only for a model proved convex.
TEST(MinlpReport, BoundHistoryNeedsAProvenConvexModel) {
    SolverOf t({kI, kC, kB});
    QX_context* qc = t.m.qc;
    qc->opt.out_jsoninfo = 1;
    beginSolveSummaryJson(qc);
    t.withRootBound(3.0);
    // Refused first, while the summary is still empty, so that a missing Bound1 can only mean that
    // nothing was added.
    qc->pre.convexModel = 0;
    MINLPaddBoundHistory(t.s);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(qc->api.jsonRoot, "Bound1"), nullptr);
    qc->pre.convexModel = 1;
    MINLPaddBoundHistory(t.s);
    // The second call is needed for the numbering to be seen moving on, so that a later bound gets
    // an entry of its own.
    MINLPaddBoundHistory(t.s);
    EXPECT_NE(cJSON_GetObjectItemCaseSensitive(qc->api.jsonRoot, "Bound2"), nullptr);
    discardSolveSummaryJson(qc);
}

}  // namespace
