// Damaged MPS files: a value field that is not wholly a number, a file
// without ROWS or COLUMNS (an empty one too) are refused with 32; a file
// that ends without ENDATA loads with a warning naming its last line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "struct_test_util.h"

using qxtest::ApiContext;
using qxtest::TempFile;

namespace {

const std::string kHead =
    "NAME          TINY\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    "COLUMNS\n";
const std::string kColumns =
    "    X1        COST      -1.0         LIM1      1.0\n"
    "    X1        LIM2      1.0\n"
    "    X2        COST      -2.0         LIM1      1.0\n";
const std::string kTail =
    "RHS\n"
    "    RHS       LIM1      4.0          LIM2      1.0\n"
    "RANGES\n"
    "    RNG       LIM1      2.0\n"
    "BOUNDS\n"
    " UP BND       X1        3.0\n"
    "ENDATA\n";

// Changes the first occurrence only. If from is absent, the expectation records a failure and the
// text comes back undamaged, so a pattern that no longer fits the constants is reported by name
// and not just as a wrong result code.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

int loadText(ApiContext& t, const std::string& text) {
    TempFile f("damaged.mps", text);
    // Drops earlier output, so that t.out afterwards holds just the messages of this load.
    t.out.clear();
    return QX_load_mps_file(t.qc, f.path());
}

TEST(ApiMpsDamaged, IntactFileLoadsAndSolves) {
    ApiContext t;
    ASSERT_EQ(loadText(t, kHead + kColumns + kTail), 0) << t.out;
    EXPECT_EQ(t.take(), "");
    QX_set_int_param_by_name(t.qc, "outlev", 0);
    ASSERT_EQ(QX_solve(t.qc), 0);
    double obj = 0.0;
    QX_get_obj_value(t.qc, &obj);
    // The model minimizes -x1 - 2 x2 with 2 <= x1 + x2 <= 4 (the range 2 below the right-hand side
    // 4) and 1 <= x1 <= 3. X2 gains more per unit, so x1 stays at 1 and x2 takes 3: -1 - 6 = -7.
    EXPECT_NEAR(obj, -7.0, 1e-6);  // x = (1, 3)
}

TEST(ApiMpsDamaged, ValueThatIsNotWhollyANumberIsRefused) {
    const std::string intact = kHead + kColumns + kTail;
    struct Case {
        const char* where;
        // A pattern that runs into the next line ties the field to the end of its own line; the
        // replacement repeats that tail, so the line count and the expected number stay right.
        std::string from, to;
        int line;  // of the damaged field
    } cases[] = {
        {"COLUMNS", "LIM1      1.0\n    X1", "LIM1      1.0x26\n    X1", 7},
        {"COLUMNS objective", "COST      -2.0", "COST      abc", 9},
        {"COLUMNS nan", "COST      -2.0", "COST      nan", 9},
        {"COLUMNS trailing sign", "LIM2      1.0\n    X2", "LIM2      1.0-\n    X2", 8},
        {"RHS", "LIM1      4.0", "LIM1      4.0.0", 11},
        {"RANGES", "LIM1      2.0", "LIM1      2,0", 13},
        {"BOUNDS", "X1        3.0", "X1        3e", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ApiContext t;
        EXPECT_EQ(loadText(t, replaced(intact, c.from, c.to)), 32);
        EXPECT_NE(t.out.find("line " + std::to_string(c.line) + ":"), std::string::npos) << t.out;
        EXPECT_NE(t.out.find("is not a number"), std::string::npos) << t.out;
    }
}

TEST(ApiMpsDamaged, QuadraticValueThatIsNotANumberIsRefused) {
    const std::string text = kHead + kColumns + kTail;
    // The section goes before ENDATA because reading stops there.
    const std::string quad = replaced(text, "ENDATA\n", "QUADOBJ\n    X1        X1        2.0q\nENDATA\n");
    ApiContext t;
    EXPECT_EQ(loadText(t, quad), 32);
    EXPECT_NE(t.out.find("'2.0q' is not a number"), std::string::npos) << t.out;
}

TEST(ApiMpsDamaged, FileWithoutModelSectionsIsRefused) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty", "", "no ROWS section"},
        {"comments only", "* nothing\n\n", "no ROWS section"},
        {"no COLUMNS", "NAME X\nROWS\n N  COST\nRHS\nENDATA\n", "no COLUMNS section"},
        {"no ROWS", "NAME X\nCOLUMNS\n    X1  COST  1.0\nENDATA\n", "no ROWS section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApiContext t;
        EXPECT_EQ(loadText(t, c.text), 32);
        EXPECT_NE(t.out.find(c.message), std::string::npos) << t.out;
        // A refused file must not leave part of a model in the context.
        EXPECT_EQ(t.qc->prob.numVars, 0);
    }
}

TEST(ApiMpsDamaged, FileWithoutEndataLoadsWithAWarning) {
    ApiContext t;
    const std::string cut = kHead + kColumns;  // ends after the last COLUMNS line
    ASSERT_EQ(loadText(t, cut), 0);
    // kHead has 6 lines and kColumns 3, so the last line read is 9; the warning also quotes its
    // text.
    EXPECT_NE(t.out.find("ends without ENDATA after line 9"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("X2        COST      -2.0"), std::string::npos) << t.out;
    int n = 0;
    QX_get_number_vars(t.qc, &n);
    EXPECT_EQ(n, 2);
}

// A benchmark file cut in the middle of its COLUMNS section (read in place,
// the cut copy written to a temporary file): the warning tells the user
// that the model is not the whole file.
TEST(ApiMpsDamaged, TruncatedBenchmarkFileWarns) {
    std::ifstream in(std::string(QX_TESTDATA_DIR) + "/netlib/afiro.mps", std::ios::binary);
    if (!in) GTEST_SKIP() << "no test data";
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t columns = all.find("COLUMNS");
    // The leading newline makes the match start a line, so RHS inside a name is not taken for the
    // section.
    const size_t rhs = all.find("\nRHS");
    ASSERT_NE(columns, std::string::npos);
    ASSERT_NE(rhs, std::string::npos);
    // Cuts just after the first line end at or past the middle of the section, so the copy ends
    // with a whole line and only ENDATA and later data are missing. With columns = 100 and rhs =
    // 300 the search starts at 200; the newline at rhs is the latest possible match.
    const size_t cut = all.find('\n', columns + (rhs - columns) / 2) + 1;
    ApiContext t;
    EXPECT_EQ(loadText(t, all.substr(0, cut)), 0);
    EXPECT_NE(t.out.find("ends without ENDATA"), std::string::npos) << t.out;
}

}  // namespace
