// Subproblem accounting, the incumbent test, the integrality services and
// the node log of the mixed-integer run.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "minlp_run_util.h"

using namespace minlptest;
using namespace quarix;

namespace {


// Calls the bookkeeping services of a mixed-integer run directly, with no search driving them. A
// SolverOf holds a context and the run's record; tests set options, a root bound, an incumbent or
// a node count on it, make the call and compare return codes, context fields or text. Printed text
// comes from m.take(), which also empties the buffer, so log tests call it once before the line
// under test. The text of the debug log is read separately through debugText().
TEST(MinlpAccount, SolveLimitRefusesTheNextSolve) {
    SolverOf t({kI, kC});
    t.m.qc->opt.mip_maxsolves = 3;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(MINLPstartSubproblem(t.s, "Root MINLP-R"), 0);
    EXPECT_EQ(MINLPstartSubproblem(t.s, "BB MINLP(y_k)"), QX_RC_MIP_SOLVE_LIMIT_INFEAS);
    t.incumbent(1.0);
    EXPECT_EQ(MINLPstartSubproblem(t.s, "BB MINLP(y_k)"), QX_RC_MIP_SOLVE_LIMIT_FEAS);
    EXPECT_EQ(MINLPgetNumSolves(t.s), 3);
    const std::string text = t.debugText();
    EXPECT_NE(text.find("\n[    3] Initializing new Quarix to solve Root MINLP-R\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Maximum number of NLP solves reached.\n"), std::string::npos);

    SolverOf u({kI});
    u.m.qc->opt.mip_maxsolves = 0;
    for (int k = 0; k < 50; ++k) ASSERT_EQ(MINLPstartSubproblem(u.s, "x"), 0) << "0 sets no limit";
}

TEST(MinlpAccount, EndOfSubproblemAddsItsCounts) {
    SolverOf t({kI});
    // A subproblem that ends with an error status still adds its work: iterations give 7 + 5 = 12
    // and evaluation time 0.25 + 0.5 = 0.75. The node objective is overwritten instead, leaving
    // 2.5 from the second call.
    MINLPendSubproblem(-200, t.s, nullptr, 7, 3.5, 0.25f);
    MINLPendSubproblem(0, t.s, nullptr, 5, 2.5, 0.5f);
    EXPECT_EQ(MINLPgetNumIterations(t.s), 12);
    EXPECT_FLOAT_EQ(t.m.qc->timers->wallTotal[QX_WALL_EVAL_TOTAL], 0.75f);
    EXPECT_EQ(t.m.qc->mip.mipLastNodeObj, 2.5);
    const std::string text = t.debugText();
    EXPECT_NE(text.find("Quarix finished with status -200\n  Final objective =   3.5000000000000000e+00\n"),
              std::string::npos)
        << text;
}

TEST(MinlpAccount, IncumbentNeedsTheGapTolerance) {
    struct Case {
        int goal;
        double incumbent;
        double candidate;
        int improves;
    };
    // gap tolerance max(1e-3, 1e-6 * max(1, |f|, |incumbent|)) = 1e-3 here
    const Case cases[] = {
        {QXL_OBJGOAL_MINIMIZE, 1000.0, 999.999, 1},   {QXL_OBJGOAL_MINIMIZE, 1000.0, 999.9995, 0},
        {QXL_OBJGOAL_MINIMIZE, 1000.0, 1000.0, 0},    {QXL_OBJGOAL_MINIMIZE, 1000.0, 2000.0, 0},
        {QXL_OBJGOAL_MAXIMIZE, 1000.0, 1000.0011, 1},  {QXL_OBJGOAL_MAXIMIZE, 1000.0, 1000.0005, 0},
        {QXL_OBJGOAL_MAXIMIZE, 1000.0, 999.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate);
        SolverOf t({kI}, c.goal);
        t.m.qc->mip.gapTolAbs = 1e-3;
        // Near 1000 the relative term is 1e-6 * 1000 = 1e-3, the same as the absolute one, so
        // neither dominates in the close cases. A full tolerance below the incumbent (999.999)
        // improves when minimising; half of it (999.9995) does not.
        t.m.qc->mip.gapTolRel = 1e-6;
        EXPECT_EQ(MINLPimprovesIncumbent(t.s, c.candidate), 1) << "the first point always becomes the incumbent";
        t.incumbent(c.incumbent);
        EXPECT_EQ(MINLPimprovesIncumbent(t.s, c.candidate), c.improves);
    }
}

TEST(MinlpAccount, UpdateKeepsPointErrorsAndEntry) {
    SolverOf t({kI, kC});
    // The multipliers have one entry for the row and one for each variable, 1 + 2 = 3. The row
    // value 2.5 is x0 + x1 at this point.
    const double x[] = {2.0, 0.5}, lambda[] = {0.1, 0.2, 0.3}, c[] = {2.5};
    // The four error arguments all differ, so storing one in another's place would show in the
    // getters below.
    MINLPupdateIncumbent(t.s, x, lambda, c, 7.0, 1e-9, 2e-9, 3e-7, 4e-7);
    ASSERT_EQ(MINLPhasIncumbent(t.s), 1);
    EXPECT_EQ(QXL_get_abs_feas_error(t.m.qc), 1e-9);
    EXPECT_EQ(QXL_get_abs_opt_error(t.m.qc), 3e-7);
    EXPECT_NEAR(QXL_get_rel_feas_error(t.m.qc), 2e-9, 1e-20);
    double obj = 0.0, xo[2] = {}, lo[3] = {}, co[1] = {};
    ASSERT_EQ(MINLPgetIncumbent(t.s, &obj, xo, lo, co), 1);
    EXPECT_EQ(obj, 7.0);
    EXPECT_EQ(xo[1], 0.5);
    EXPECT_EQ(lo[2], 0.3);
    EXPECT_EQ(co[0], 2.5);
    EXPECT_NE(t.debugText().find("Making this integer feasible point the new incumbent.\n"), std::string::npos);
    // Not better: nothing changes.
    const double worse[] = {3.0, 0.0};
    // The errors passed here are zero, smaller than the stored ones, yet the higher objective 8.0
    // keeps the point out: errors do not decide between points.
    MINLPupdateIncumbent(t.s, worse, lambda, c, 8.0, 0, 0, 0, 0);
    EXPECT_EQ(MINLPgetIncumbentObj(t.s), 7.0);
}

TEST(MinlpAccount, IntegerValuesAndInfeasibilities) {
    SolverOf t({kI, kC, kB, kI});
    t.m.qc->opt.mip_integer_tol = 1e-5;
    const double x[] = {2.5, 2.5, 0.999999, 3.000004};
    // Filled with 7 so that the 0 expected for the continuous variable must have been written by
    // the call.
    std::vector<int32_t> values(4, 7);
    MINLPintegerValues(t.m.qc, x, values.data());
    // At tolerance 1e-5, 2.5 is 0.5 from an integer and gets the marker, while 0.999999 (1e-6
    // away) and 3.000004 (4e-6 away) are rounded. A continuous variable yields 0 whatever its
    // value, so a 0 alone does not tell an integer variable at zero from a continuous one.
    EXPECT_EQ(values, (std::vector<int32_t>{kNotIntegral, 0, 1, 3}));
    EXPECT_EQ(MINLPcountIntInfeasible(t.m.qc, x), 1);
    EXPECT_EQ(MINLPcountIntVars(t.m.qc), 3);
}

// The start point is usable when integral within mip_integer_tol and within
// 1e-8 of every bound.
TEST(MinlpAccount, StartPointFeasibility) {
    SolverOf t({kI, kC});
    t.m.qc->opt.mip_integer_tol = 1e-5;
    // The model's row x0 + x1 has infinite bounds; tighten it for the test.
    t.m.qc->prob.cUpBnds[0] = 3.0;
    struct Case {
        double x0;
        double c;
        int usable;
    };
    // The row value is passed in, not recomputed from x. In the third case x0 + x1 would be 3.5,
    // but 2.0 is given, so integrality alone rejects it. The second case exceeds the bound 3 by
    // 2e-8 and fails; the last exceeds it by 5e-9 and passes.
    const Case cases[] = {{0.999999, 2.999999, 1}, {1.0, 3.0 + 2e-8, 0}, {1.5, 2.0, 0}, {1.0, 3.0 + 5e-9, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x0);
        const double x[] = {k.x0, 2.0}, c[] = {k.c};
        double e[4] = {-1, -1, -1, -1};
        EXPECT_EQ(MINLPstartPointFeasible(t.s, x, 0.0, c, &e[0], &e[1], &e[2], &e[3]), k.usable);
        if (k.usable) {
            EXPECT_LE(e[0], 1e-8);
            EXPECT_EQ(e[1], 0.0);
            // The last two outputs are DBL_MAX even for a usable point, so a caller must go by the
            // return value and not by these.
            EXPECT_EQ(e[2], DBL_MAX);
            EXPECT_EQ(e[3], DBL_MAX);
        }
    }
}

TEST(MinlpAccount, NullRecordCounters) {
    EXPECT_EQ(MINLPgetNumNodes(nullptr), 0);
    EXPECT_EQ(MINLPgetNumSolves(nullptr), 0);
    EXPECT_EQ(MINLPhasIncumbent(nullptr), 0);
    // Without a record the gap is the largest double, not 0, which would read as a closed gap.
    EXPECT_EQ(MINLPgetAbsGap(nullptr), DBL_MAX);
    MINLPcountNode(nullptr);
    EXPECT_EQ(MINLPpublishResults(nullptr, nullptr), 0);
}

TEST(MinlpAccount, PublishGivesTheContextTheResults) {
    SolverOf t({kI, kC});
    t.withRootBound(4.0);
    t.s->nodeCount = 5;
    const double x[] = {1.0, 2.0}, lambda[3] = {}, c[1] = {};
    MINLPupdateIncumbent(t.s, x, lambda, c, 6.0, 0, 0, 0, 0);
    EXPECT_EQ(MINLPpublishResults(t.s, nullptr), 0);
    const QxMinlpFields& f = t.m.qc->mip;
    EXPECT_EQ(f.mipNumNodes, 5);
    EXPECT_EQ(f.mipAbsGap, 2.0);
    // The absolute gap is 6 - 4 = 2, and the relative one divides it by the incumbent's 6, not by
    // the bound's 4.
    EXPECT_NEAR(f.mipRelGap, 2.0 / 6.0, 1e-15);
    EXPECT_EQ(f.mipRelaxBound, 4.0);
    EXPECT_EQ(f.mipIncumbentFound, 1);
    EXPECT_EQ(f.mipIncumbentX[1], 2.0);
}

// ---- Node log ----

struct LogCase {
    int outLevel;
    bool incumbent;
    const char* line;  // the expected line, or its start at level 2 (time last)
};

TEST(MinlpNodeLog, LinesByOutputLevel) {
    const LogCase cases[] = {
        {1, true, "       3       0       2    1.500000e+00       1.000000e+00    2.000000e+00\n"},
        {1, false, "       3       0       2    1.500000e+00       1.000000e+00                \n"},
        {2, true, "       3       0       2    1.50e+00       1.00e+00    2.00e+00  "},
        {2, false, "       3       0       2    1.50e+00       1.00e+00              "},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.line);
        SolverOf t({kI});
        t.withRootBound(1.0);
        t.s->nodeCount = 3;
        if (c.incumbent) t.incumbent(2.0);
        t.m.take();
        MINLPprintLogLine(t.s, c.outLevel, 2, 1.5);
        const std::string out = t.m.take();
        // rfind with position 0 matches only at the start of the output. Level 2 ends with a time
        // that changes from run to run, so that line is checked by its start and its length.
        EXPECT_EQ(out.rfind(c.line, 0), 0u) << "[" << out << "]";
        if (c.outLevel == 2) {
            EXPECT_EQ(out.size(), 76u) << "[" << out << "]";
        }
        const std::string debug = t.debugText();
        EXPECT_NE(debug.find(std::string(76, '-') + "\n   Node    Left    Iinf     Objective         Best relaxatn"),
                  std::string::npos)
            << debug;
    }
}

TEST(MinlpNodeLog, RootLineMarkAndSilence) {
    SolverOf t({kI});
    t.withRootBound(1.0);
    t.s->nodeCount = 1;
    t.m.take();
    MINLPprintRootLogLine(t.s, 1, 1.0);
    // The root line carries a star in the first column and a fractional count of 0.
    EXPECT_EQ(t.m.take(), "*      1       0       0    1.000000e+00       1.000000e+00                \n");
    MINLPprintLogLine(t.s, 0, 1, 1.0);
    MINLPprintLogHeader(t.m.qc, 0);
    EXPECT_EQ(t.m.take(), "") << "mip_outlevel 0 prints nothing";
}

TEST(MinlpNodeLog, Headers) {
    SolverOf t({kI});
    t.m.take();
    MINLPprintLogHeader(t.m.qc, 1);
    EXPECT_EQ(t.m.take(),
              "\n   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n"
              "  ------  ------  ------  --------------     --------------  --------------\n");
    // Method 3 has a header of its own, with iteration and step columns in place of the node
    // columns.
    t.m.qc->opt.mip_method = 3;
    MINLPprintLogHeader(t.m.qc, 3);
    const std::string misqp = t.m.take();
    EXPECT_NE(misqp.find("   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||   Real Time\n"),
              std::string::npos)
        << misqp;
}

// The warning compares the signed gap (incumbent - bound, reversed when
// maximising) with -mip_opt_gap_abs.
TEST(MinlpNodeLog, NegativeGapWarning) {
    struct Case {
        int goal;
        double bound;
        double incumbent;
        bool warns;
    };
    // Minimising with bound 2 and incumbent 1 gives a gap of -1, below -1e-6, so it warns. A bound
    // of 1 + 5e-7 gives -5e-7, which is negative but within the tolerance, so it stays silent.
    // Maximising with bound 1 and incumbent 2 gives 1 - 2 = -1 and warns.
    const Case cases[] = {
        {QXL_OBJGOAL_MINIMIZE, 2.0, 1.0, true},   {QXL_OBJGOAL_MINIMIZE, 1.0, 2.0, false},
        {QXL_OBJGOAL_MINIMIZE, 1.0 + 5e-7, 1.0, false},
        {QXL_OBJGOAL_MAXIMIZE, 1.0, 2.0, true},   {QXL_OBJGOAL_MAXIMIZE, 2.0, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        SolverOf t({kI}, c.goal);
        t.m.qc->opt.mip_opt_gap_abs = 1e-6;
        t.withRootBound(c.bound);
        t.incumbent(c.incumbent);
        t.m.take();
        MINLPprintLogLine(t.s, 1, 0, c.incumbent);
        const bool warned = t.m.take().find("  WARNING -- optimality gap is negative\n") != std::string::npos;
        EXPECT_EQ(warned, c.warns);
    }
}

}  // namespace
