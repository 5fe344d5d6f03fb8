// The legacy solve entry: its refusals and early exits with their codes and
// messages, the state each exit leaves, the drivers it hands over to, and
// the final report and CSV record at the end of a solve.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "context/fatal.h"
#include "context/test_seams.h"
#include "driver/driver_test_util.h"

using qxtest::AlgorithmScript;
using qxtest::CallbackModel;
using qxtest::QuadraticModel;
using qxtest::ScriptedRun;

namespace {

int legacySolve(QX_context* qc) {
    QxProblemData& p = qc->prob;
    return QXL_solve(qc, p.x, p.lambda, 0, &p.objValue, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A finished context refuses another legacy solve until it is restarted.
TEST(SolveEntryState, FinishedContextNeedsARestart) {
    EXPECT_EQ(QXL_solve(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              QX_RC_BAD_QXPTR);
    {
        QX_context* empty = QXL_new();
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(legacySolve(empty), QX_RC_ILLEGAL_CALL) << "no problem loaded";
        EXPECT_EQ(empty->returnCode, QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(QXL_restart(empty, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
        QXL_free(&empty);
    }
    QuadraticModel t;
    AlgorithmScript s;
    t.script(&s);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(t.qc->solveStatus, 5);
    EXPECT_EQ(t.qc->solving, 0);
    t.out.clear();
    EXPECT_EQ(legacySolve(t.qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.qc->returnCode, QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.out, "") << "the refusal prints nothing";
    EXPECT_EQ(s.calls, 1);

    EXPECT_EQ(QXL_restart(t.qc, nullptr, nullptr), 0);
    EXPECT_EQ(t.qc->solveStatus, 0);
    EXPECT_EQ(t.qc->noInitialPoint, 1);
    EXPECT_EQ(legacySolve(t.qc), 0);
    EXPECT_EQ(s.calls, 2);
    EXPECT_NE(t.out.find("No start point provided -- Quarix computing one.\n\n"), std::string::npos);
    for (int j = 0; j < 2; ++j) {
        EXPECT_GE(t.qc->prob.x[j], 0.0);
        EXPECT_LE(t.qc->prob.x[j], 5.0) << "the computed start point lies inside the bounds";
    }

    EXPECT_EQ(QXL_restart(nullptr, nullptr, nullptr), QX_RC_BAD_QXPTR);
    const double x[] = {1.0, 1.5}, lambda[] = {0.5, 0.25, 0.125};
    EXPECT_EQ(QXL_restart(t.qc, x, lambda), 0);
    EXPECT_EQ(t.qc->noInitialPoint, 0);
    EXPECT_EQ(t.qc->prob.x[1], 1.5);
    EXPECT_EQ(t.qc->prob.lambda[2], 0.125);

    // The public solve resets the status itself.
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(QX_solve(t.qc), 0);
    EXPECT_EQ(s.calls, 4);
}

// The bound-range check: the variable or constraint that breaks it, the
// code, and the error state it leaves (not on a node subproblem).
TEST(SolveEntryBounds, BoundBeyondBndrangeIsRefused) {
    struct Case {
        const char* name;
        bool constraint;
        bool names;
        int code;
        const char* detail;
    };
    const Case cases[] = {
        {"variable", false, false, QX_RC_BAD_VAR_BOUNDS,
         "       Lower bound on variable x[1]=2.000000e+00, which is >= bndrange.\n"},
        {"named variable", false, true, QX_RC_BAD_VAR_BOUNDS,
         "       Lower bound on variable y=2.000000e+00, which is >= bndrange.\n"},
        {"constraint", true, false, QX_RC_BAD_CON_BOUNDS,
         "       Upper bound on constraint c[0]=-3.000000e+00, which is <= -bndrange.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadraticModel t;
        AlgorithmScript s;
        t.script(&s);
        t.set("bndrange", 1.5);
        t.set("outlev", 1);
        if (c.constraint) {
            ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, -4.0), 0);
            ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, -3.0), 0);
            ASSERT_EQ(QX_set_var_upbnd(t.qc, 0, 1.0), 0);
            ASSERT_EQ(QX_set_var_upbnd(t.qc, 1, 1.0), 0);
            ASSERT_EQ(QX_set_var_lobnd(t.qc, 0, -1.0), 0);
            ASSERT_EQ(QX_set_var_lobnd(t.qc, 1, -1.0), 0);
        } else {
            ASSERT_EQ(QX_set_var_lobnd(t.qc, 1, 2.0), 0);
        }
        if (c.names) {
            const char* names[] = {"x", "y"};
            ASSERT_EQ(QX_set_var_names_all(t.qc, names), 0);
        }
        t.out.clear();
        EXPECT_EQ(QX_solve(t.qc), c.code);
        EXPECT_NE(t.out.find(std::string("ERROR: Infeasible problem specification.\n") + c.detail), std::string::npos)
            << t.out;
        EXPECT_EQ(s.calls, 0);
        EXPECT_EQ(t.qc->solveStatus, 5);
        EXPECT_EQ(t.qc->solving, 0);
        EXPECT_EQ(t.qc->errorState, 1);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_ILLEGAL_CALL);
    }
}

TEST(SolveEntryBounds, NodeSubproblemReportsInfeasibleAndStaysUsable) {
    QuadraticModel t;
    AlgorithmScript s;
    t.script(&s);
    t.set("bndrange", 1.5);
    ASSERT_EQ(QX_set_var_lobnd(t.qc, 1, 2.0), 0);
    t.qc->isMipSubproblem = 1;
    EXPECT_EQ(QX_solve(t.qc), QX_RC_INFEASIBLE);
    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(t.qc->solveStatus, 5);
    t.set("bndrange", 1e20);
    EXPECT_EQ(QXL_restart(t.qc, t.qc->prob.x, nullptr), 0);
    EXPECT_EQ(legacySolve(t.qc), 0);
    EXPECT_EQ(s.calls, 1);
}

// A zero tolerance is allowed but announced, in the order of the options.
TEST(SolveEntryTolerances, ZeroTolerancesWarnFeastolFirst) {
    QuadraticModel t;
    AlgorithmScript s;
    t.script(&s);
    t.set("opttol", 0.0);
    t.set("feastol", 0.0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    const std::string warn = "WARNING: Quarix termination test changed in version 9.0.\n";
    const size_t f = t.out.find(warn + "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n");
    const size_t o = t.out.find(warn + "         Setting opttol=0, enforces a zero optimality error tolerance.\n\n");
    ASSERT_NE(f, std::string::npos) << t.out;
    ASSERT_NE(o, std::string::npos);
    EXPECT_LT(f, o);
    EXPECT_EQ(t.out.find("feastol_abs=0"), std::string::npos);
}

// The derivative check: skipped with its warning when there is nothing to
// check, failed on a wrong gradient; derivcheck_terminate 2 ends the solve.
TEST(SolveEntryDerivativeCheck, SkipThenFinish) {
    QuadraticModel t;
    AlgorithmScript s;
    t.script(&s);
    t.set("derivcheck", 1);
    t.set("derivcheck_terminate", 2);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_DERIV_CHECK_TERMINATE);
    EXPECT_NE(t.out.find("WARNING: Quarix derivative checker enabled, but no callback routine\n"
                         "         was provided for function evaluations.\n"
                         "         Skipping the derivative check.\n"
                         "EXIT: Derivative check finished.\n"),
              std::string::npos)
        << t.out;
    EXPECT_EQ(s.calls, 0);
    EXPECT_EQ(t.qc->solveStatus, 5);
    EXPECT_EQ(t.qc->solving, 0);
}

TEST(SolveEntryDerivativeCheck, WrongGradientFails) {
    CallbackModel t;
    AlgorithmScript s;
    t.script(&s);
    t.behaviour.wrongGradient = true;
    t.set("derivcheck", 1);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_DERIV_CHECK_FAILED);
    EXPECT_TRUE(t.saw("EXIT: Derivative check failed.\n")) << t.out;
    EXPECT_EQ(s.calls, 0);

    CallbackModel good;
    good.script(&s);
    good.set("derivcheck", 1);
    EXPECT_EQ(QX_solve(good.qc), 0) << good.out;
    EXPECT_EQ(s.calls, 1) << "a passed check goes on to the solve";
}

// Stop tests at the start point: fstopval reached by a feasible point, and
// the evaluation limit; neither prints a final report.
TEST(SolveEntryStartStop, FstopvalAndEvaluationLimit) {
    {
        QuadraticModel t;  // f(3, 3) = 5, feasible
        AlgorithmScript s;
        t.script(&s);
        t.set("fstopval", 6.0);
        EXPECT_EQ(QX_solve(t.qc), 0);
        EXPECT_TRUE(t.saw("EXIT: Satisfactory solution found.\n"
                          "      The solution estimate is feasible with objective <= 6.000000e+00\n"))
            << t.out;
        EXPECT_FALSE(t.saw("Final Statistics"));
        EXPECT_EQ(s.calls, 0);
        EXPECT_EQ(t.qc->solveStatus, 5);
        EXPECT_EQ(t.qc->drv.satisfactory, 1);
    }
    {
        QuadraticModel t;
        AlgorithmScript s;
        t.script(&s);
        ASSERT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MAXIMIZE), 0);
        t.set("fstopval", 4.0);
        EXPECT_EQ(QX_solve(t.qc), 0);
        EXPECT_TRUE(t.saw("      The solution estimate is feasible with objective >= 4.000000e+00\n")) << t.out;
    }
    {
        CallbackModel t;
        AlgorithmScript s;
        t.script(&s);
        ASSERT_EQ(QX_set_var_primal_init_value(t.qc, 0, 7.0), 0);  // above its upper bound
        t.set("maxfevals", 1);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_FEVAL_LIMIT_INFEAS);
        EXPECT_TRUE(t.saw("EXIT: Function evaluation limit reached. Current point is infeasible.\n")) << t.out;
        EXPECT_EQ(t.behaviour.valueCalls, 1);
        EXPECT_FALSE(t.saw("Final Statistics"));
        EXPECT_EQ(s.calls, 0);
        EXPECT_EQ(t.qc->errorState, 0);
    }
}

// A presolve that decides the problem ends the solve with its code and the
// final report (optimality error unknown), without an algorithm run.
TEST(SolveEntryPresolve, DecidedProblemEndsWithTheReport) {
    QuadraticModel t;  // x0 + x1 >= 10.5 cannot hold with x <= 5
    AlgorithmScript s;
    t.script(&s);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 11.0), 0);
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, 10.5), 0);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_INFEAS_CON_BOUNDS);
    EXPECT_TRUE(t.saw("EXIT: Problem determined to be infeasible with respect to constraint bounds.\n")) << t.out;
    EXPECT_TRUE(t.saw("Final Statistics"));
    EXPECT_TRUE(t.saw("Final optimality error  (abs / rel) =   1.80e+308 / 1.80e+308\n"));
    EXPECT_EQ(s.calls, 0);
    EXPECT_EQ(t.qc->solveStatus, 5);
    EXPECT_EQ(t.qc->solving, 0);
}

// Without a start point the solve computes one inside the presolved bounds;
// a computed point that cannot be evaluated gives way to the default point.
TEST(SolveEntryStartPoint, ComputedPointThatFailsKeepsTheDefault) {
    CallbackModel t;
    AlgorithmScript s;
    std::vector<double> seen;
    s.runs = {ScriptedRun{0, 0, 0, [&](QX_context* qc) { seen.assign(qc->prob.x, qc->prob.x + 2); }}};
    t.script(&s);
    t.set("presolve", 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    ASSERT_EQ(QXL_restart(t.qc, nullptr, nullptr), 0);
    t.behaviour = qxtest::CallbackBehaviour{};
    t.behaviour.failCall = 2;  // the computed start point
    // The computed point is drawn from ms_seed: another seed than the one
    // behind the default point gives another point.
    t.set("ms_seed", 7);
    s.calls = 0;
    EXPECT_EQ(legacySolve(t.qc), 0) << t.out;
    ASSERT_EQ(s.calls, 1);
    ASSERT_GE(t.behaviour.points.size(), 2u);
    EXPECT_NE(t.behaviour.points[1], t.behaviour.points[0]) << "a second point was drawn";
    EXPECT_EQ(seen, t.behaviour.points[0]) << "the default point is kept";
    EXPECT_NE(t.qc->drv.computedStartEvalCode, 0);
}

// The evaluation for the presolve may reach the evaluation limit: the solve
// ends there with the layer's code.
TEST(SolveEntryStartStop, EvaluationLimitInThePresolveEvaluation) {
    CallbackModel t;
    AlgorithmScript s;
    t.script(&s);
    t.set("maxfevals", 2);
    const int rc = QX_solve(t.qc);
    EXPECT_TRUE(rc == QX_RC_FEVAL_LIMIT_INFEAS || rc == QX_RC_FEVAL_LIMIT_FEAS) << rc;
    EXPECT_EQ(t.behaviour.valueCalls, 2);
    EXPECT_EQ(s.calls, 0);
    EXPECT_EQ(t.qc->solveStatus, 5);
    EXPECT_EQ(t.qc->solving, 0);
    EXPECT_FALSE(t.saw("Evaluation error in Quarix presolver")) << t.out;
}

// A sub-solve of a driver whose time limit has passed stops at its start
// point: its first evaluation meets the limit and raises the driver's stop
// flag, which its later evaluations then see (-504). The context is in the
// error state (its evaluation did not fail, the solve could not run).
TEST(SolveEntryStartStop, DriverTimeLimitAtTheStartPoint) {
    QuadraticModel creator;
    creator.qc->opt.ms_maxtime_real = 0.0;
    CallbackModel t;
    AlgorithmScript s;
    t.script(&s);
    ASSERT_EQ(QX_solve(t.qc), 0);
    ASSERT_EQ(s.calls, 1);
    struct {
        QX_context* creator;
    } creation{creator.qc};
    t.qc->creatorKind = 2;
    t.qc->isMultistartSub = 1;
    t.qc->creatorUserPtr = &creation;
    ASSERT_EQ(QXL_restart(t.qc, t.qc->prob.x, nullptr), 0);
    t.out.clear();
    EXPECT_EQ(legacySolve(t.qc), QX_RC_USER_TERMINATION) << t.out;
    EXPECT_EQ(t.qc->drv.startEvalCode, QX_RC_TIME_LIMIT_INFEAS);
    EXPECT_EQ(s.calls, 1) << "no algorithm run";
    EXPECT_EQ(t.qc->solveStatus, 5);
    EXPECT_EQ(t.qc->errorState, 1);
    EXPECT_EQ(creator.qc->creatorStopFlag, 1);
}

// The multi-algorithm driver (which turns the multistart off) and the tuner
// run their own sub-solves, not the algorithm of the context itself.
TEST(SolveEntryDrivers, DriverRequests) {
    {
        QuadraticModel t;
        AlgorithmScript s;
        t.script(&s);
        t.set("algorithm", 5);
        t.set("ms_enable", 1);
        EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
        EXPECT_TRUE(t.saw("WARNING: Option mutistart not valid when algorithm=5 (multi algorithms).\n"
                          "         Turning off multistart.\n"))
            << t.out;
        EXPECT_TRUE(t.saw("Multiple algorithms stopping, found local optimal solution.\n")) << t.out;
        EXPECT_EQ(t.qc->opt.ms_enable, 0);
        EXPECT_EQ(s.calls, 0);
    }
    {
        QuadraticModel t;
        AlgorithmScript s;
        t.script(&s);
        t.set("tuner", 1);
        t.set("tuner_terminate", 1);
        EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
        EXPECT_TRUE(t.saw("Tuner stopping, found local optimal solution.\n")) << t.out;
        // The tuner's report stands in for the final report of the solve.
        EXPECT_FALSE(t.saw("EXIT:")) << t.out;
        EXPECT_EQ(s.calls, 0);
    }
}

// A fatal exit inside the algorithm unwinds to the entry: the code is the
// solve's and the solving flag is clear. Memory that ran out leaves the
// context in its error state: neither a restart nor a new solve runs.
TEST(SolveEntryFatal, OutOfMemoryInsideTheAlgorithm) {
    QuadraticModel t;
    AlgorithmScript s;
    s.runs = {ScriptedRun{0, 0, 0, [](QX_context* qc) { quarix::throwFatal(qc, QX_RC_OUT_OF_MEMORY); }}};
    t.script(&s);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(t.qc->returnCode, QX_RC_OUT_OF_MEMORY);
    EXPECT_EQ(t.qc->solving, 0);
    EXPECT_EQ(t.qc->solveStatus, 5);
    EXPECT_EQ(t.qc->errorState, 1);
    EXPECT_EQ(QXL_restart(t.qc, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(s.calls, 1);
}

// A least-squares model goes through the same entry: the Gauss-Newton
// Hessian is set up and the objective is half the sum of squares.
TEST(SolveEntryLeastSquares, ResidualModelReachesTheAlgorithm) {
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    std::string out;
    qxtest::captureOutput(qc, &out);
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_rsds(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_rsd_linear_term(qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_rsd_linear_term(qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_rsd_constant(qc, 0, -1.0), 0);
    ASSERT_EQ(QX_add_rsd_constant(qc, 1, -2.0), 0);
    const double start[] = {0.0, 0.0};
    ASSERT_EQ(QX_set_var_primal_init_values_all(qc, start), 0);
    AlgorithmScript s;
    QxTestSeams& seams = quarix::installTestSeams(qc);
    seams.algorithmHook = qxtest::playScript;
    seams.algorithmHookData = &s;
    EXPECT_EQ(QX_solve(qc), 0) << out;
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(qc->inUse.hessopt, 7);
    // At x = 0: r = (-1, -2), f = (1 + 4) / 2.
    EXPECT_DOUBLE_EQ(qc->prob.objValue, 2.5);
    QX_free(&qc);
}

// At debug level 2 the solve announces its algorithm and stores the context
// checksum at its end, which later calls compare against.
TEST(SolveEntryDebug, ChecksumStoredAtTheEnd) {
    QuadraticModel t;
    AlgorithmScript s;
    t.script(&s);
    t.set("debug", 2);
    ASSERT_EQ(QX_solve(t.qc), 0);
    EXPECT_TRUE(t.saw("--- Debug: start barrier alg (status=4)\n")) << t.out;
    EXPECT_EQ(t.qc->checksum, quarix::contextChecksum(t.qc));
    EXPECT_FALSE(t.saw("corrupted"));
}

// The end of a solve: the final report with its statistics block and one
// CSV row under the header.
TEST(SolveEntryReport, FinalReportAndCsvRecord) {
    char dir[] = "/tmp/qx_driver_csvXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        QuadraticModel t;
        AlgorithmScript s;
        s.runs = {ScriptedRun{0, 0, 0, [](QX_context* qc) { qc->absOptError = 1e-9; }}};
        t.script(&s);
        ASSERT_EQ(QX_set_char_param_by_name(t.qc, "outdir", dir), 0);
        t.set("out_csvinfo", 1);
        EXPECT_EQ(QX_solve(t.qc), 0);
        // The convexity check finds the model convex: the optimum is global.
        EXPECT_TRUE(t.saw("EXIT: Optimal solution found.\n")) << t.out;
        EXPECT_TRUE(t.saw("Final Statistics\n----------------\n"));
        EXPECT_TRUE(t.saw("Final objective value               =   5.00000000000000e+00\n"));
        EXPECT_TRUE(t.saw("Final optimality error  (abs / rel) =   1.00e-09 / 1.00e-09\n"));
    }
    const std::string path = std::string(dir) + "/quarix_solve.csv";
    std::ifstream csv(path);
    ASSERT_TRUE(csv.good()) << path;
    std::string header, row, extra;
    ASSERT_TRUE(std::getline(csv, header));
    ASSERT_TRUE(std::getline(csv, row));
    EXPECT_FALSE(std::getline(csv, extra)) << "one row per solve";
    EXPECT_NE(header.find("opt_"), std::string::npos) << header;
    EXPECT_NE(row.find(';'), std::string::npos);
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
