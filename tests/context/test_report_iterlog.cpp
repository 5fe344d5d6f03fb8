// The iteration log: header and start line by level, the lines of accepted
// and other steps, and the objective shown in the user's terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/context.h"
#include "context/reports.h"
#include "test_report_util.h"

using namespace quarix;
using qxtest::Ctx;

namespace {

// The heading for levels 2 and 3. Column widths are part of the expected text, so a change to the
// spacing of the log must be made here and in the expected lines below.
const char kHeader[] =
    "\n"
    "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n"
    "--------  --------------  ----------  ----------  ----------  -------\n";
// The heading from level 4 on, with the fCount column between the iteration and the objective.
const char kHeaderWithCount[] =
    "\n"
    "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n"
    "--------  --------  --------------  ----------  ----------  ----------  -------\n";

}  // namespace

TEST(IterationLog, HeaderAndStartLineByLevel) {
    struct Case {
        int level;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {2, std::string(kHeader) + "       0    1.500000e+00   2.500e-03\n"},
        {3, std::string(kHeader) + "       0    1.500000e+00   2.500e-03\n"},
        {4, std::string(kHeaderWithCount) + "       0         6    1.500000e+00   2.500e-03\n"},
        {6, std::string(kHeaderWithCount) + "       0         6    1.500000e+00   2.500e-03\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Ctx ctx;
        std::string out;
        qxtest::captureOutput(ctx, &out);
        // The start line takes its count from this context field, and the 6 shows up only at
        // levels 4 and 6.
        ctx->numFCevals = 6;
        // The start point has no optimality error, step or CG count yet, so its line ends after
        // the feasibility error.
        printIterHeader(ctx, c.level, 0, 1.5, 2.5e-3);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(IterationLog, LinesByKindLevelAndSolveStatus) {
    struct Case {
        const char* name;
        int level;
        int kind;
        int solveStatus;
        const char* expected;
    };
    const char* shortLine = "      12   -3.250000e+01   1.000e-06   2.000e-07   5.000e-01       42\n";
    const char* longLine = "      12        30   -3.250000e+01   1.000e-06   2.000e-07   5.000e-01       42\n";
    // Kinds 1 and 4 are logged whatever the level. The other kinds tested are printed only at
    // level 2 once solveStatus is no longer 0, so at that level the log can still close with the
    // last iteration. At levels 3 and 4 they stay hidden even then.
    const std::vector<Case> cases = {
        {"accepted at outlev 2", 2, 1, 0, shortLine},
        {"accepted (kind 4) at outlev 3", 3, 4, 0, shortLine},
        {"accepted at outlev 4 adds fCount", 4, 1, 0, longLine},
        {"other kind at outlev 3", 3, 2, 0, ""},
        {"other kind at outlev 3 after the solve", 3, 2, 5, ""},
        {"other kind at outlev 2 while solving", 2, 2, 0, ""},
        {"other kind at outlev 2 once the solve has ended", 2, 3, 5, shortLine},
        {"other kind at outlev 4 after the solve", 4, 2, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx;
        std::string out;
        qxtest::captureOutput(ctx, &out);
        ctx->solveStatus = c.solveStatus;
        // The first entry is the iteration number, and the second is the function count, which
        // only the long line shows.
        const unsigned counts[2] = {12, 30};
        printIterLine(ctx, c.level, counts, 42, c.kind, -32.5, 1e-6, 2e-7, 0.5);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(IterationLog, ObjectiveUnscaledAndSignedForTheUser) {
    struct Case {
        const char* name;
        int goal;
        int scale;
        const char* expected;
    };
    // Solver-space objective -4 with the objective factor 0.5.
    const std::vector<Case> cases = {
        {"maximise, scaled", 1, 1, "       3    8.000000e+00   0.000e+00   0.000e+00   0.000e+00        0\n"},
        {"minimise, scaled", 0, 1, "       3   -8.000000e+00   0.000e+00   0.000e+00   0.000e+00        0\n"},
        {"maximise, scale off", 1, 0, "       3    4.000000e+00   0.000e+00   0.000e+00   0.000e+00        0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx;
        std::string out;
        qxtest::captureOutput(ctx, &out);
        // The solver value is divided by the objective factor and then negated when maximising: -4
        // / 0.5 = -8, shown as 8. With scale 0 the factor is ignored although the array is
        // present, so maximising shows 4.
        ctx->prob.objGoal = c.goal;
        ctx->opt.scale = c.scale;
        // Two constraint factors, then the objective factor.
        ctx->pre.numConsSolver = 2;
        // The array holds numConsSolver + 1 entries, and the objective factor is found at index
        // numConsSolver. Here that is index 2, so the count must agree with the array's layout.
        allocDoubleArray(ctx, &ctx->pre.scaleFactors, 3);
        // The three factors differ so that a wrong index shows: dividing by 3 or 7 would not give
        // 8.
        ctx->pre.scaleFactors[0] = 3.0;
        ctx->pre.scaleFactors[1] = 7.0;
        ctx->pre.scaleFactors[2] = 0.5;
        const unsigned counts[2] = {3, 0};
        printIterLine(ctx, 2, counts, 0, 1, -4.0, 0.0, 0.0, 0.0);
        EXPECT_EQ(out, c.expected);
    }
}
