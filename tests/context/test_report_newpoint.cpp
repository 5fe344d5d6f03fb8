// The new-point log file: keep the latest point or every point, the heading
// of each solve, names, and a file that cannot be opened.
#include <gtest/gtest.h>

#include <string>

#include "context/context.h"
#include "context/reports.h"
#include "test_report_util.h"

using namespace quarix;
using qxtest::Ctx;
using qxtest::TempDir;

namespace {

// Two variables and one constraint: three multipliers.
void loadSmall(QX_context* qc) {
    const double xLo[] = {-10.0, -10.0};
    const double xUp[] = {10.0, 10.0};
    const int cType[] = {1};
    const double cLo[] = {0.0};
    const double cUp[] = {1.0};
    const int jVar[] = {0, 1};
    const int jCon[] = {0, 0};
    // A failure here leaves only this helper. The point arrays that setPoint fills depend on the
    // model having been loaded.
    ASSERT_EQ(QXL_init_problem(qc, 2, 0, 1, xLo, xUp, 1, cType, cLo, cUp, 2, jVar, jCon, 0, nullptr, nullptr,
                               nullptr, nullptr),
              0);
}

// Writes a point straight into the context, as if the solver had reached it. Call it only after
// loadSmall. The multipliers are fixed and must stay equal to those in pointBlock.
void setPoint(QX_context* qc, int iteration, double obj, double x0, double x1) {
    qc->numIters = iteration;
    qc->prob.objValue = obj;
    qc->prob.x[0] = x0;
    qc->prob.x[1] = x1;
    qc->prob.lambda[0] = 0.5;
    qc->prob.lambda[1] = -0.25;
    qc->prob.lambda[2] = 0.0;
}

std::string pointBlock(int iteration, double obj, double x0, double x1) {
    char buf[512];
    // Each number takes 19 characters with 11 decimals, so the six lines fit easily into the
    // buffer.
    std::snprintf(buf, sizeof buf,
                  "Iter=%d, obj=%19.11e\nX[0]=%19.11e\nX[1]=%19.11e\nL[0]=%19.11e\nL[1]=%19.11e\nL[2]=%19.11e\n",
                  iteration, obj, x0, x1, 0.5, -0.25, 0.0);
    return buf;
}

}  // namespace

TEST(NewpointFile, SaveOneKeepsOnlyTheLatestPointWithoutHeading) {
    TempDir dir;
    Ctx ctx;
    loadSmall(ctx);
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    ctx->opt.newpoint = 1;
    ctx->opt.outappend = 1;  // saveone starts afresh whatever outappend says
    // Five points are written one after another and only the last may remain: iteration 4 with
    // objective 1 + 4 = 5 and variables 2 and -2.
    for (int it = 0; it < 5; ++it) {
        setPoint(ctx, it, 1.0 + it, 0.5 * it, -0.5 * it);
        writeNewpointFile(ctx);
    }
    EXPECT_EQ(qxtest::readFile(dir.file("quarix_newpoint.log")), pointBlock(4, 5.0, 2.0, -2.0));
}

TEST(NewpointFile, SaveAllAppendsWithAHeadingPerSolve) {
    TempDir dir;
    Ctx ctx;
    loadSmall(ctx);
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    ctx->opt.newpoint = 2;
    ctx->opt.outappend = 0;  // saveall appends whatever outappend says
    const std::string heading = "Quarix 13.2.0, n=2, m=1\n";
    std::string expected;
    for (int solve = 0; solve < 2; ++solve) {
        for (int it = 0; it < 2; ++it) {
            setPoint(ctx, it, 3.0, 1.0, 2.0);
            writeNewpointFile(ctx);
            // A point with iteration 0 marks the start of a solve and brings a new heading. Two
            // solves of two points each give two headings and four blocks in one file.
            if (it == 0) expected += heading;
            expected += pointBlock(it, 3.0, 1.0, 2.0);
        }
    }
    EXPECT_EQ(qxtest::readFile(dir.file("quarix_newpoint.log")), expected);
}

TEST(NewpointFile, NamesAreRightAlignedInFifteenCharacters) {
    TempDir dir;
    Ctx ctx;
    loadSmall(ctx);
    // The first name is padded with ten spaces to fifteen characters. The second has 25 and is
    // written in full, so the width is a minimum and names are never cut. The multipliers keep
    // their indices even though the constraint has a name.
    const char* names[] = {"width", "a_very_long_variable_name"};
    const char* cons[] = {"budget"};
    ASSERT_EQ(QXL_set_names(ctx, "cost", names, cons), 0);
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    ctx->opt.newpoint = 1;
    setPoint(ctx, 7, -1.0, 0.125, 4.0);
    writeNewpointFile(ctx);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "Iter=7, obj=%19.11e\n          width=%19.11e\na_very_long_variable_name=%19.11e\n"
                  "L[0]=%19.11e\nL[1]=%19.11e\nL[2]=%19.11e\n",
                  -1.0, 0.125, 4.0, 0.5, -0.25, 0.0);
    EXPECT_EQ(qxtest::readFile(dir.file("quarix_newpoint.log")), expected);
}

TEST(NewpointFile, UnopenableFileWarnsOnlyAtTheStartPoint) {
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    loadSmall(ctx);
    // The directory does not exist, so opening the file fails at each write.
    setOwnedString(ctx, &ctx->opt.outdir, "/nonexistent-qx-dir/");
    ctx->opt.newpoint = 1;
    // The system error goes to stderr and not to the captured solver output, so the two are
    // collected separately.
    testing::internal::CaptureStderr();
    setPoint(ctx, 0, 0.0, 0.0, 0.0);
    writeNewpointFile(ctx);
    // Iteration 3 is not a start point: this second failure must not repeat the warning, which
    // would otherwise fill the log during a long solve.
    setPoint(ctx, 3, 0.0, 0.0, 0.0);
    writeNewpointFile(ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "WARNING: Could not open 'quarix_newpoint.log' for writing\n");
    // The message on stderr appears once for each failed attempt, at iterations 0 and 3, unlike
    // the single warning in the solver output.
    EXPECT_EQ(reporttest::occurrences(err, "Error opening /nonexistent-qx-dir/quarix_newpoint.log.\n"), 2);
}
