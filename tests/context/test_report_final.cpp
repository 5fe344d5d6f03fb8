// The final report: the EXIT message of every return code, the multistart
// line, the termination hints, the "Final Statistics" block with the
// solution and multipliers, and the CSV record it writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/reports.h"
#include "test_report_util.h"

using namespace quarix;
using qxtest::Ctx;
using qxtest::TempDir;

namespace {

// The closing of a report: an empty line, a rule of 79 equals signs and one more empty line. It
// starts with a newline, so the text before it must already end its own line.
const std::string kClose = "\n" + std::string(79, '=') + "\n\n";

// Starts the solve timers the given number of seconds ago.
void solveStartedAgo(QX_context* qc, int64_t seconds) {
    // The start time is moved back by whole seconds and the microseconds are kept, so the elapsed
    // time read later is the requested number plus whatever has run since this call. Call it after
    // slow setup work and shortly before printing, or that work is added to the reported time.
    QxTimeVal now = wallTimeNow();
    qc->timers->wallStart[QX_WALL_SOLVE] = QxTimeVal{now.sec - seconds, now.usec};
    QxTimeVal cpu = cpuTimeNow();
    qc->timers->cpuStart[QX_CPU_SOLVE] = QxTimeVal{cpu.sec - seconds, cpu.usec};
}

// Loads two variables in [-10, 10] and one constraint with bounds 0 and 1. Both Jacobian entries
// lie in constraint 0, one for each variable.
void loadTwoByOne(QX_context* qc) {
    const double xLo[] = {-10.0, -10.0};
    const double xUp[] = {10.0, 10.0};
    const int cType[] = {1};
    const double cLo[] = {0.0};
    const double cUp[] = {1.0};
    const int jVar[] = {0, 1};
    const int jCon[] = {0, 0};
    // ASSERT_EQ needs a function that returns void, and on failure it leaves this helper only. The
    // calling test goes on with a context that was not loaded.
    ASSERT_EQ(QXL_init_problem(qc, 2, 0, 1, xLo, xUp, 1, cType, cLo, cUp, 2, jVar, jCon, 0, nullptr, nullptr,
                               nullptr, nullptr),
              0);
}

// The report of a solve without statistics: the EXIT message alone.
std::string exitReport(QX_context* qc, int code) {
    // The output is captured before printing, so the returned string holds the whole report. With
    // n and m both 0 the null solution, constraint and multiplier pointers have nothing to
    // describe, and the last argument 0 leaves out the statistics block that other tests switch on
    // with 1.
    std::string out;
    qxtest::captureOutput(qc, &out);
    printFinalSummary(qc, 0, code, 0, 0, nullptr, 0.0, 0.0, 1.0, 0.0, 1.0, nullptr, nullptr, 0);
    return out;
}

// One row of the exit table. The setup runs on a fresh context before the report is printed, and
// the message holds neither the newline that opens the report nor its closing rule, since the loop
// adds both.
struct ExitCase {
    const char* name;
    int code;
    std::function<void(QX_context*)> setup;
    std::string message;
};

// A setup that leaves the context at its defaults. Rows need a real function here because calling
// an empty std::function throws.
void none(QX_context*) {}

}  // namespace

// Rows that share a code differ only in their setup, so each such group pins down which fields
// choose the wording. A new branch in the message code needs a row on either side of its
// condition.
TEST(FinalReport, ExitMessageOfEveryReturnCode) {
    // The second line of the message for unknown codes. The rows -522 and -523 use it while -521
    // does not, which fixes the lower end of the range reported as fatal errors.
    const std::string support = "      Please notify the Quarix maintainers.\n";
    const std::vector<ExitCase> cases = {
        {"0, local", 0, none, "EXIT: Locally optimal solution found.\n"},
        {"0, known convex", 0, [](QX_context* q) { q->pre.convexModel = 1; }, "EXIT: Optimal solution found.\n"},
        {"0, fstopval when minimising", 0,
         [](QX_context* q) {
             // The flag says that the stop value was reached and fstopval supplies the number in
             // the message, so 10.0 is printed as 1.000000e+01. The goal is left at its default,
             // which gives the relation <=.
             q->bar.meas.fstopvalReached = 1;
             q->opt.fstopval = 10.0;
         },
         "EXIT: Satisfactory solution found.\n"
         "      The solution estimate is feasible with objective <= 1.000000e+01\n"},
        {"0, fstopval when maximising", 0,
         [](QX_context* q) {
             q->bar.meas.fstopvalReached = 1;
             q->opt.fstopval = 10.0;
             // Maximising turns the relation into >=, while the limit itself is printed unchanged
             // and not negated.
             q->prob.objGoal = 1;
         },
         "EXIT: Satisfactory solution found.\n"
         "      The solution estimate is feasible with objective >= 1.000000e+01\n"},
        {"0, multistart with fstopval inside objrange", 0,
         [](QX_context* q) {
             // The reached flag stays unset here. In a multistart, a changed fstopval is enough
             // for the wording "optimal or satisfactory", as the next row shows by leaving
             // fstopval at its default and getting "locally optimal".
             q->opt.ms_enable = 1;
             q->opt.fstopval = 10.0;
         },
         "MULTISTART: Best optimal or satisfactory solution is returned.\n"
         "EXIT: Optimal or satisfactory solution found.\n"},
        {"0, multistart with fstopval at its default", 0, [](QX_context* q) { q->opt.ms_enable = 1; },
         "MULTISTART: Best locally optimal solution is returned.\n"
         "EXIT: Locally optimal solution found.\n"},
        {"-100", -100, none,
         "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n"
         "      optimal, but desired accuracy in dual feasibility could not be achieved.\n"},
        {"-101, xtol_iters 1", -101, [](QX_context* q) { q->opt.xtol_iters = 1; },
         "EXIT: Primal feasible solution; terminate because the relative change in\n"
         "      solution estimate < xtol.\n"},
        {"-101, xtol_iters 3", -101, [](QX_context* q) { q->opt.xtol_iters = 3; },
         "EXIT: Primal feasible solution; terminate because the relative change in\n"
         "      solution estimate < xtol for 3 consecutive iterations.\n"},
        {"-102", -102, none,
         "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n"
         "      in dual feasibility could not be achieved.\n"},
        {"-103", -103,
         [](QX_context* q) {
             // Both values are echoed in the message: 1e-9 as 1.000000e-09 and 4 as the number of
             // consecutive feasible iterations.
             q->opt.ftol = 1e-9;
             q->opt.ftol_iters = 4;
         },
         "EXIT: Primal feasible solution; terminate because the relative change in\n"
         "      the objective function < 1.000000e-09 for 4 consecutive feasible iterations.\n"
         "      Decrease ftol or increase ftol_iters to try for more accuracy.\n"},
        {"-200, presolved and convex", -200,
         [](QX_context* q) {
             // Code -200 has three wordings. With presolve completed, a convex model is determined
             // to be infeasible and another one only appears to be. Without completed presolve the
             // short message is used even for a convex model, so presolveCompleted takes
             // precedence.
             q->presolveCompleted = 1;
             q->pre.convexModel = 1;
         },
         "EXIT: Convergence to an infeasible point. The problem is determined\n"
         "      to be infeasible.\n"},
        {"-200, presolved, not known convex", -200, [](QX_context* q) { q->presolveCompleted = 1; },
         "EXIT: Convergence to an infeasible point. Problem appears to be locally\n"
         "      infeasible. If problem is believed to be feasible, try multistart \n"
         "      to search for feasible points, or decrease infeastol.\n"},
        {"-200, presolve not completed", -200, [](QX_context* q) { q->pre.convexModel = 1; },
         "EXIT: The problem is determined to be infeasible.\n"},
        {"-201, xtol_iters 1", -201, [](QX_context* q) { q->opt.xtol_iters = 1; },
         "EXIT: Terminate at infeasible point because the relative change in solution\n"
         "      estimate < xtol.\n"},
        {"-201, xtol_iters 2", -201, [](QX_context* q) { q->opt.xtol_iters = 2; },
         "EXIT: Terminate at infeasible point because the relative change in solution\n"
         "      estimate < xtol for 2 consecutive iterations.\n"},
        {"-202, convex", -202, [](QX_context* q) { q->pre.convexModel = 1; },
         "EXIT: Current infeasible solution estimate cannot be improved.\n"},
        {"-202, not known convex", -202, none,
         "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n"
         "      be locally infeasible. If problem is believed to be feasible, try\n"
         "      multistart to search for feasible points.\n"},
        {"-203", -203, none, "MULTISTART: No primal feasible point found.\n"},
        {"-204", -204, none, "EXIT: Problem determined to be infeasible with respect to constraint bounds.\n"},
        {"-205", -205, none, "EXIT: Problem determined to be infeasible with respect to variable bounds.\n"},
        {"-300, LP by the active-set method", -300,
         [](QX_context* q) {
             // The short unbounded message needs both conditions: a linear program, and algorithm
             // 3 or 4. An LP with algorithm 1, or algorithm 3 on a model that is not an LP, gets
             // the longer text about objrange.
             q->pre.linearProgram = 1;
             q->inUse.algorithm = 3;
         },
         "EXIT: Problem appears to be unbounded.\n"},
        {"-300, LP by SQP", -300,
         [](QX_context* q) {
             q->pre.linearProgram = 1;
             q->inUse.algorithm = 4;
         },
         "EXIT: Problem appears to be unbounded.\n"},
        {"-300, LP by the barrier", -300,
         [](QX_context* q) {
             q->pre.linearProgram = 1;
             q->inUse.algorithm = 1;
         },
         "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
         "      magnitude > objrange.\n"},
        {"-300, not an LP", -300, [](QX_context* q) { q->inUse.algorithm = 3; },
         "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
         "      magnitude > objrange.\n"},
        {"-301", -301, none, "EXIT: Problem is unbounded or infeasible.\n"},
        {"-400", -400, none, "EXIT: Iteration limit reached. Current point is feasible.\n"},
        {"-401", -401, none, "EXIT: Time limit reached. Current point is feasible.\n"},
        {"-402", -402, none, "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
        {"-410", -410, none, "EXIT: Iteration limit reached. Current point is infeasible.\n"},
        {"-411", -411, none, "EXIT: Time limit reached. Current point is infeasible.\n"},
        {"-412", -412, none, "EXIT: Function evaluation limit reached. Current point is infeasible.\n"},
        {"-500", -500, none, "EXIT: Callback function error.\n"},
        {"-501", -501, none, "EXIT: LP solver error.\n"},
        {"-502", -502, none, "EXIT: Evaluation error.\n"},
        {"-503", -503, none, "EXIT: Not enough memory available to solve problem.\n"},
        {"-504", -504, none, "EXIT: Termination by user.\n"},
        {"-505", -505, none, "EXIT: Fatal Error, QXL_RC = -505.  Please check the User Manual.\n"},
        {"-513", -513, none, "EXIT: Fatal Error, QXL_RC = -513.  Please check the User Manual.\n"},
        {"-521", -521, none, "EXIT: Fatal Error, QXL_RC = -521.  Please check the User Manual.\n"},
        {"-522 is past the fatal range", -522, none, "EXIT: Unknown termination code -522.\n" + support},
        {"-523", -523, none, "EXIT: Unknown termination code -523.\n" + support},
        {"-600", -600, none, "EXIT: Internal Error.  Please notify the Quarix maintainers.\n"},
        {"-403, a mixed-integer code", -403, none, "EXIT: Unknown termination code -403.\n" + support},
        {"1", 1, none, "EXIT: Unknown termination code 1.\n" + support},
        {"-1", -1, none, "EXIT: Unknown termination code -1.\n" + support},
        {"multistart, infeasible code, feasible point found", -410,
         [](QX_context* q) {
             // The multistart line follows multistartFeasible and not the return code. Here a
             // feasible point was found, so the best feasible estimate is announced although -410
             // itself reports an infeasible point. The next row leaves the flag unset and gets
             // "Least infeasible point".
             q->opt.ms_enable = 1;
             q->drv.multistartFeasible = 1;
         },
         "MULTISTART: Best feasible solution estimate is returned.\n"
         "EXIT: Iteration limit reached. Current point is infeasible.\n"},
        {"multistart, no feasible point", -203, [](QX_context* q) { q->opt.ms_enable = 1; },
         "MULTISTART: Least infeasible point is returned.\n"
         "MULTISTART: No primal feasible point found.\n"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx;
        // Hints are printed after the exit message and would break the exact comparison below, so
        // they are off before the row's setup runs.
        ctx->opt.out_hints = 0;
        c.setup(ctx);
        // The whole report is compared, so a stray line before or after the message fails the row
        // as surely as a wrong word.
        EXPECT_EQ(exitReport(ctx, c.code), "\n" + c.message + kClose);
    }
}

TEST(FinalReport, StatisticsBlockMatchesGolden) {
    // The arguments of one printFinalSummary call, together with the fixture that the output must
    // match. The multipliers number n + m: three for two variables and one constraint, two when m
    // is 0.
    struct Case {
        const char* name;
        int code;
        std::function<void(QX_context*)> setup;
        int n, m;
        std::vector<double> x, c, mult;
        double obj, absFeas, feasRef, absOpt, optRef;
        const char* golden;
    };
    const std::vector<Case> cases = {
        {"outlev 2, exact Hessian", 0,
         [](QX_context* q) {
             // The option in use and the matching counter belong together: this row pairs hessopt
             // 1 with Hessian evaluations, the next pairs hessopt 5 with Hessian-vector products.
             // Changing one without the other alters what the fixture has to show.
             q->inUse.hessopt = 1;
             q->numIters = 11;
             q->numCGiters = 4;
             q->numFCevals = 13;
             q->numGAevals = 12;
             q->numHevals = 11;
         },
         2, 1, {1.0, 2.0}, {0.5}, {0.0, 0.0, 0.0}, 12.5, 1e-9, 2.0, 3e-7, 4.0, "final_statistics.txt"},
        {"outlev 5, Hessian-vector products, solution vector", -400,
         [](QX_context* q) {
             q->opt.outlev = 5;
             q->inUse.hessopt = 5;
             q->numIters = 3;
             q->numFCevals = 4;
             q->numGAevals = 4;
             q->numHVevals = 9;
         },
         2, 1, {1.5, -2.25}, {0.75}, {0.5, -1.0, 2.0}, -7.0, 0.0, 1.0, 1e-3, 2.0, "final_outlev5.txt"},
        {"outlev 6 with names in a multistart", -400,
         [](QX_context* q) {
             const char* vars[] = {"width", "height"};
             const char* cons[] = {"budget"};
             // The names replace the indices in the printed vectors, so the model must be loaded
             // before this call. A failed assertion leaves only the lambda, and the comparison
             // with the fixture still runs.
             ASSERT_EQ(QXL_set_names(q, "cost", vars, cons), 0);
             q->opt.outlev = 6;
             q->inUse.hessopt = 2;  // BFGS: no Hessian count
             q->opt.ms_enable = 1;
             q->drv.multistartFeasible = 1;
             q->numIters = 3;
             q->numFCevals = 4;
             q->numGAevals = 4;
         },
         2, 1, {1.5, -2.25}, {0.75}, {0.5, -1.0, 2.0}, -7.0, 0.0, 1.0, 1e-3, 2.0, "final_outlev6_names.txt"},
        {"outlev 6 without constraints", -400,
         [](QX_context* q) {
             // The loaded model still has one constraint in this row. The row passes m = 0, an
             // empty constraint vector and two multipliers, so the report must take its sizes from
             // the arguments.
             q->opt.outlev = 6;
             q->inUse.hessopt = 2;
             q->numIters = 3;
             q->numFCevals = 4;
             q->numGAevals = 4;
         },
         2, 0, {1.5, -2.25}, {}, {0.25, -0.5}, -7.0, 0.0, 1.0, 1e-3, 2.0, "final_outlev6_nocons.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx;
        std::string out;
        qxtest::captureOutput(ctx, &out);
        loadTwoByOne(ctx);
        c.setup(ctx);
        // An evaluation time of 2.5 seconds is exact in a float, so no rounding noise can reach
        // the printed value.
        ctx->timers->wallTotal[QX_WALL_EVAL_TOTAL] = 2.5f;
        // This comes after loading and setup so that the solve time is as close to 10 seconds as
        // possible when the report reads the clocks.
        solveStartedAgo(ctx, 10);
        // Drops whatever loading and setup have printed. The fixture covers the final report
        // alone.
        out.clear();
        // An empty vector may return a pointer that is not null from data(), so the case without
        // constraints passes nullptr explicitly. The final 1 asks for the statistics block.
        printFinalSummary(ctx, 0, c.code, c.n, c.m, c.x.data(), c.obj, c.absFeas, c.feasRef, c.absOpt, c.optRef,
                          c.c.empty() ? nullptr : c.c.data(), c.mult.data(), 1);
        EXPECT_TRUE(reporttest::matchesFixture(out, c.golden));
    }
}

TEST(FinalReport, LeastSquaresCountsResidualAndJacobianEvaluations) {
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    // The same two counters feed both kinds of model and only the labels change: 5 function
    // evaluations become residual evaluations, and 6 gradient evaluations become Jacobian
    // evaluations.
    ctx->leastSquares = 1;
    ctx->numFCevals = 5;
    ctx->numGAevals = 6;
    printFinalSummary(ctx, 0, 0, 0, 0, nullptr, 0.0, 0.0, 1.0, 0.0, 1.0, nullptr, nullptr, 1);
    EXPECT_NE(out.find("# of residual evaluations           =          5\n"), std::string::npos);
    EXPECT_NE(out.find("# of Jacobian evaluations           =          6\n"), std::string::npos);
    // The new labels must replace the usual ones. Printing both sets would pass the two checks
    // above and fail here.
    EXPECT_EQ(out.find("function evaluations"), std::string::npos);
}

TEST(FinalReport, MixedIntegerModelAndOutlevZero) {
    TempDir dir;
    // The first pass silences the report with outlev 0, the second by marking the model as
    // mixed-integer. Multistart is on in both, which shows that the multistart line survives in
    // the second case only.
    for (int mixedInteger = 0; mixedInteger < 2; ++mixedInteger) {
        SCOPED_TRACE(mixedInteger ? "mixed-integer model" : "outlev 0");
        Ctx ctx;
        std::string out;
        qxtest::captureOutput(ctx, &out);
        ctx->opt.out_csvinfo = 1;
        setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
        // The directory and out_csvinfo must be set before the file is opened, and the header has
        // to be written before the summary adds its record, because the checks expect the record
        // on the second line.
        openCsvFile(ctx);
        writeCsvHeader(ctx);
        ctx->opt.ms_enable = 1;
        if (mixedInteger)
            ctx->isMip = 1;
        else
            ctx->opt.outlev = 0;
        // The second argument is 1 in the two tests that read the CSV file. The tests that look
        // only at the printed text pass 0.
        printFinalSummary(ctx, 1, 0, 0, 0, nullptr, 4.0, 0.0, 1.0, 0.0, 1.0, nullptr, nullptr, 1);
        // Closing the file before it is read brings any buffered record to disk.
        closeCsvFile(ctx);
        // Only the empty line and the multistart line remain of the report.
        EXPECT_EQ(out, mixedInteger ? "\nMULTISTART: Best locally optimal solution is returned.\n" : "");
        // The CSV record is written in both cases.
        const std::vector<std::string> lines = reporttest::splitLines(qxtest::readFile(dir.file("quarix_solve.csv")));
        // A header and one record give three pieces, and three records without a header give four
        // in the next test. Both counts include the empty piece after the last newline.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1].substr(0, 7), "13.2.0;");
    }
}

TEST(FinalReport, DriverChildrenWriteTheirRecordToTheCreatorsFile) {
    TempDir dir;
    Ctx parent;
    parent->opt.out_csvinfo = 1;
    setOwnedString(parent, &parent->opt.outdir, (dir.path + "/").c_str());
    // No header is written here, so the first record is expected at index 0.
    openCsvFile(parent);
    for (int kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        QX_context* child = newContextOfKind(nullptr, parent.qc, kind);
        ASSERT_NE(child, nullptr);
        // Keeps the child's report off the screen. The previous test shows that the CSV record
        // does not depend on outlev.
        child->opt.outlev = 0;
        // The negated kind serves as the return code and so marks the record: the child of kind 3
        // writes ";-3;".
        printFinalSummary(child, 1, -kind, 0, 0, nullptr, 0.0, 0.0, 1.0, 0.0, 1.0, nullptr, nullptr, 0);
        // Each child is freed while the parent's file is still open. Freeing one must not close
        // the shared stream, or the records of the kinds after it would be lost.
        QXL_free(&child);
    }
    closeCsvFile(parent);
    // Kinds 2, 3 and 4 (multistart, multi-algorithm, tuner) write to the
    // creator's stream; a node subproblem (kind 1) has no stream of its own.
    const std::vector<std::string> lines = reporttest::splitLines(qxtest::readFile(dir.file("quarix_solve.csv")));
    ASSERT_EQ(lines.size(), 4u);
    // Index 0 must hold ";-2;", index 1 ";-3;" and index 2 ";-4;". Together with the count above
    // this proves the order and that kind 1 wrote nothing.
    for (int i = 0; i < 3; ++i) EXPECT_NE(lines[i].find(";" + std::to_string(-(i + 2)) + ";"), std::string::npos);
}

// Each row calls the hint printer directly and compares its entire output, so an additional hint
// fails a row just as a missing one does. Most rows that expect no hint differ by one field from a
// row that expects one.
TEST(FinalReport, TerminationHints) {
    struct Case {
        const char* name;
        std::function<void(QX_context*)> setup;
        int code;
        std::string hints;
    };
    const std::string fdHint =
        "\nHINT: Stopped because error in finite-difference gradient approximation exceeds\n"
        "      optimality tolerance.  Use findiff_terminate option to control\n"
        "      termination when using finite-differencing.\n";
    const std::string coneHint =
        "\nHINT: Cone constraints were identified, but option bar_conic_enable=0.\n"
        "      Setting bar_conic_enable=1 may improve performance.\n";
    const std::string lsqHint =
        "\nHINT: The problem seems to be a least-squares model (i.e. the objective\n"
        "      function is constant and there are no general inequality constraints).\n"
        "      Using the Quarix least-squares interface may improve performance.\n";
    // The figures come from the qp setup below: 500 seconds of checking in a solve that started
    // 1000 seconds ago make 50.0%.
    const std::string convexityHint =
        "\nHINT: Quarix spent  50.0% of solution time (500.000000 secs) checking model\n"
        "      convexity. To skip the automatic convexity checker for QPs and QCQPs,\n"
        "      explicity set the user option convex=0 or convex=1.\n";
    const std::string nonconvexHint =
        "\nHINT: The problem appears to be a non-convex QP or QCQP.  It is advised to\n"
        "      experiment with different initialization strategies via the user option\n"
        "      ncvx_qcqp_init to try to improve performance or the solution quality.\n";
    const std::string mipBbHint =
        "\nHINT: The problem may be a non-convex mixed-integer problem.  Set\n"
        "      mip_multistart=1 to enable a mixed-integer multistart heuristic,\n"
        "      which may improve the chances of finding the global solution.\n";
    const std::string misqpHint =
        "\nHINT: The MISQP algorithm is just a heuristic for mixed-integer problems.\n"
        "      Use mip_multistart=1 to enable a mixed-integer multistart heuristic,\n"
        "      which may improve the chances of finding the global solution.\n";
    // Prepares a quadratic model with convexity left for the solver to determine (convex = -1) and
    // a solve of 1000 seconds. The argument therefore sets the share of the check: 500 gives 50%,
    // and 5 gives 0.5%, which is too little for the timing hint.
    auto qp = [](QX_context* q, float checkSeconds) {
        q->pre.quadraticProgram = 1;
        q->opt.convex = -1;
        q->timers->wallTotal[QX_WALL_CONVEXITY_CHECK] = checkSeconds;
        solveStartedAgo(q, 1000);
    };
    const std::vector<Case> cases = {
        {"nothing applies", none, -400, ""},
        {"finite-difference stop", [](QX_context* q) { q->bar.meas.fdTerminated = 1; }, 0, fdHint},
        {"cones with the conic option off",
         [](QX_context* q) {
             // Both settings are needed. The next row identifies the same two cones but leaves
             // bar_conic_enable at its default, and no hint appears.
             q->bar.cone.numConesIdentified = 2;
             q->opt.bar_conic_enable = 0;
         },
         0, coneHint},
        {"cones with the conic option automatic", [](QX_context* q) { q->bar.cone.numConesIdentified = 2; }, 0, ""},
        {"constant objective with equalities only",
         [](QX_context* q) {
             q->pre.objTypeSolver = -1;
             q->pre.numEqConsSolver = 3;
         },
         0, lsqHint},
        {"constant objective with complementarities",
         [](QX_context* q) {
             q->pre.objTypeSolver = -1;
             q->pre.numEqConsSolver = 3;
             // Complementarity constraints alone suppress the least-squares hint, since the other
             // two fields equal those of the row before.
             q->pre.mpec = 1;
         },
         0, ""},
        {"half the time in the convexity check", [&](QX_context* q) { qp(q, 500.0f); }, 0, convexityHint},
        {"under 1% in the check, non-convex, failed", [&](QX_context* q) { qp(q, 5.0f); }, -200, nonconvexHint},
        {"convexity declared: no timing hint",
         [&](QX_context* q) {
             qp(q, 500.0f);
             // This must follow qp, which sets convex to -1. The check still takes half the time,
             // but a user who has already set the option gets no advice to set it. The
             // non-convexity hint remains because the code is -200.
             q->opt.convex = 0;
         },
         -200, nonconvexHint},
        {"known convex, with a start strategy",
         [&](QX_context* q) {
             qp(q, 0.0f);
             // A known convex model cannot profit from another non-convex start strategy, so the
             // failed solve gives no hint.
             q->pre.convexModel = 1;
         },
         -200, ""},
        {"non-convex with a start strategy in use",
         [&](QX_context* q) {
             qp(q, 0.0f);
             // The hint recommends trying this option, so it is left out once a strategy is
             // already in use. The model is still not known to be convex.
             q->inUse.ncvx_qcqp_init = 2;
         },
         -200, ""},
        {"branch and bound without multistart",
         [](QX_context* q) {
             q->isMip = 1;
             q->opt.mip_method = 1;
         },
         0, mipBbHint},
        {"branch and bound of a convex model",
         [](QX_context* q) {
             q->isMip = 1;
             q->opt.mip_method = 1;
             // Branch and bound finds the global solution of a convex model, so a multistart would
             // add nothing and the hint disappears.
             q->pre.convexModel = 1;
         },
         0, ""},
        {"MISQP without multistart",
         [](QX_context* q) {
             q->isMip = 1;
             q->opt.mip_method = 3;
         },
         0, misqpHint},
        {"MISQP with multistart",
         [](QX_context* q) {
             q->isMip = 1;
             q->opt.mip_method = 3;
             // The only difference from the row before, so turning multistart on is what silences
             // the MISQP hint.
             q->opt.ms_enable = 1;
         },
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx;
        std::string out;
        qxtest::captureOutput(ctx, &out);
        c.setup(ctx);
        // The printer takes only the context, so the code has to be stored there first. It matters
        // for the quadratic rows, where the non-convexity hint appears with -200 and not with 0.
        ctx->returnCode = c.code;
        printTerminationHints(ctx);
        EXPECT_EQ(out, c.hints);
    }
}

TEST(FinalReport, HintsFollowTheExitMessageWhenEnabled) {
    for (int hints = 0; hints < 2; ++hints) {
        Ctx ctx;
        ctx->opt.out_hints = hints;
        ctx->bar.meas.fdTerminated = 1;
        const std::string out = exitReport(ctx, 0);
        // Comparing the two truth values checks both passes at once: the hint must be present when
        // out_hints is 1 and absent when it is 0.
        EXPECT_EQ(out.find("HINT: Stopped because error") != std::string::npos, hints == 1);
    }
}
