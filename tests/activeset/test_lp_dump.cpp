// The MPS dump of the penalty LP: the exact layout, a read-back with the
// same sizes and a nearby optimum, and a file that cannot be opened.
#include <coin/ClpSimplex.hpp>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "as_lp_test_fixture.h"
#include "context/context.h"

using namespace quarix;
using astest::LogContext;
using astest::OwnedLp;

namespace {

// A file that cannot be opened gives an empty string, so a missing dump shows up as a text
// mismatch.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string tempDir() {
    // mkdtemp overwrites the X characters in place, which needs a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/qx_lpdump_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d == nullptr ? std::string("/tmp") : std::string(d);
}

// Short names are filled up to ten characters: X12 gets seven blanks. From seven characters on,
// the three blanks decide: X123456 still gives ten, X1234567 gives eleven and X12345678 twelve.
TEST(LpDump, NameFieldsArePaddedToTenWithThreeBlanksAtLeast) {
    const struct {
        char prefix;
        int64_t index;
        const char* want;
    } cases[] = {{'X', 12, "X12       "}, {'C', 0, "C0        "}, {'X', 123456, "X123456   "},
                 {'X', 1234567, "X1234567   "}, {'X', 12345678, "X12345678   "}};
    for (const auto& c : cases) {
        // A 64-bit index has at most 19 digits; with the prefix, three blanks and the terminator
        // that makes 24 bytes, so 32 are enough.
        char field[32];
        lpDumpNameField(c.prefix, c.index, field);
        EXPECT_STREQ(field, c.want);
    }
}

TEST(LpDump, WritesTheLayoutAndReadsBackNearTheOptimum) {
    LogContext c;
    const std::string dir = tempDir();
    setOwnedString(c.qc, &c.qc->opt.outdir, (dir + "/").c_str());
    // Three rows (the RHS section ends on a single pair), a column with one
    // element and one with two, and a column without any.
    OwnedLp lp;
    lp.numCols = 3;
    lp.numRows = 3;
    lp.numERows = 1;
    lp.numStepCols = 2;
    lp.obj = {1.5, -2, 10};
    lp.rowLower = {1, 2, -0.125};
    lp.rowUpper = {1, 1e308, 1e308};
    // Column j owns the elements from colStarts[j] up to colStarts[j+1]: column 0 has element 0,
    // column 1 has elements 1 and 2, and column 2 is empty because both its starts are 3.
    lp.colStarts = {0, 1, 3, 3};
    lp.rowIndex = {0, 1, 2};
    lp.values = {1, 2, -1};
    lp.colLower = {-1, -1, 0};
    // The huge upper bound of column 2 stands for no bound, so the expected BOUNDS section has a
    // LO line for X2 but no UP line.
    lp.colUpper = {1, 1, 1e308};
    lp.finish();
    // The first two numbers are counted from zero and appear in the file name plus one, the third
    // appears as it is: 4, 0, 1 gives LP_5_1_1.
    slqpDumpLp(c.qc, lp.data(), 4, 0, 1);
    const std::string path = dir + "/LP_5_1_1.mps";
    // A line holds at most two pairs. X1 has three, its cost and two elements, so the last one
    // stands alone; X2 has no elements but still needs its cost line to exist as a column.
    EXPECT_EQ(readFile(path),
              "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n"
              "*   5         15        25             40        50\n"
              "NAME          LP_5_1_1.mps\n"
              "ROWS\n N  OBJ\n E  C0\n G  C1\n G  C2\n"
              "COLUMNS\n"
              "    X0        OBJ                1.5   C0                   1\n"
              "    X1        OBJ                 -2   C1                   2\n"
              "    X1        C2                  -1\n"
              "    X2        OBJ                 10\n"
              "RHS\n"
              "    RHS       C0                   1   C1                   2\n"
              "    RHS       C2              -0.125\n"
              "BOUNDS\n"
              " LO BND       X0                  -1\n"
              " UP BND       X0                   1\n"
              " LO BND       X1                  -1\n"
              " UP BND       X1                   1\n"
              " LO BND       X2                   0\n"
              "ENDATA\n");
    EXPECT_EQ(c.log, "");
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

TEST(LpDump, ThePenaltyLpReadsBackWithItsSizesAndOptimum) {
    LogContext c;
    const std::string dir = tempDir();
    setOwnedString(c.qc, &c.qc->opt.outdir, (dir + "/").c_str());
    OwnedLp lp = astest::penaltyLp();
    // Values beyond six digits come back rounded.
    lp.obj[0] = 1.0000001;
    slqpDumpLp(c.qc, lp.data(), 0, 2, 3);
    const std::string path = dir + "/LP_1_3_3.mps";
    ClpSimplex m;
    m.setLogLevel(0);
    // The arguments keep the names and do not ignore errors; the return value counts the errors
    // met while reading, so 0 means the whole file was understood.
    ASSERT_EQ(m.readMps(path.c_str(), true, false), 0);
    EXPECT_EQ(m.numberColumns(), lp.numCols);
    EXPECT_EQ(m.numberRows(), lp.numRows);
    EXPECT_EQ(m.getNumElements(), static_cast<int>(lp.values.size()));
    m.dual();
    EXPECT_EQ(m.status(), 0);
    // The cost 1.0000001 is written as 1, which moves the optimum by about 1e-7. The tolerance is
    // therefore wider than the 1e-9 used for direct solves.
    EXPECT_NEAR(m.objectiveValue(), astest::kPenaltyLpOptimum, 1e-5);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

TEST(LpDump, AnUnopenableFileIsReportedAndTheLpStillSolves) {
    LogContext c;
    setOwnedString(c.qc, &c.qc->opt.outdir, "/nonexistent/qx_dump_dir/");
    c.qc->opt.act_lpdumpmps = 1;
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    slqpDumpLp(c.qc, d, 0, 0, 1);
    // The message gives the bare file name without the directory from outdir.
    EXPECT_EQ(c.log, "*** Could not open 'LP_1_1_1.mps' for output.\n");
    slqpSolveLp(c.qc, QxLpSolveContext{}, kLpBuildAll, &d);
    EXPECT_EQ(d.status, kLpOptimal);
    EXPECT_NEAR(d.objValue, astest::kPenaltyLpOptimum, 1e-9);
}

}  // namespace
