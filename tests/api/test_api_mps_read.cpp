// The MPS reader on small files: every section, the conventions of the
// quadratic sections, the result codes 0, 8, 16 and 32 with their messages,
// and lines and fields longer than the reader's buffers.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "api/qxMpsRead.h"
#include "struct_test_util.h"

using qxtest::ApiContext;
using qxtest::TempFile;

namespace {

// Result code of one load together with the messages it printed, so a test can show the output
// when the code is not the expected one.
struct Read {
    int rc;
    std::string out;
};

// Loads the text through a temporary file, which has to outlive the load call. Output is cleared
// first, so out holds only what this load printed; the model stays in t for the caller to inspect.
Read readText(ApiContext& t, const std::string& text, const char* name = "model.mps") {
    TempFile f(name, text);
    t.out.clear();
    const int rc = QX_load_mps_file(t.qc, f.path());
    return {rc, t.take()};
}

// ObjectiveSense skips the first line of this text by its length of 20 characters, so a change to
// the NAME line needs the same change there.
const char* const kSmall =
    "NAME          SMALL\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    "COLUMNS\n"
    "    X1        COST      1.0          LIM1      1.0\n"
    "    X1        LIM2      1.0\n"
    "    X2        COST      2.0          LIM1      1.0\n"
    "RHS\n"
    "    RHS       LIM1      4.0          LIM2      1.0\n"
    "BOUNDS\n"
    " UP BND       X1        4.0\n"
    "ENDATA\n";

TEST(ApiMpsRead, SmallLinearModel) {
    ApiContext t;
    const Read r = readText(t, kSmall);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out, "");
    const qxtest::Snapshot s = qxtest::snapshot(t.qc);
    ASSERT_EQ(s.n, 2);
    ASSERT_EQ(s.m, 2);
    // The first N row is the objective and is not counted, which leaves LIM1 as row 0 and LIM2 as
    // row 1. A missing side is stored as -DBL_MAX or DBL_MAX: the L row has no lower bound, the G
    // row no upper one.
    EXPECT_EQ(s.clo, (std::vector<double>{-DBL_MAX, 1.0}));
    EXPECT_EQ(s.cup, (std::vector<double>{4.0, DBL_MAX}));
    EXPECT_EQ(s.xlo, (std::vector<double>{0.0, 0.0}));
    // X2 has no BOUNDS entry and keeps the default range from 0 to infinity.
    EXPECT_EQ(s.xup, (std::vector<double>{4.0, DBL_MAX}));
    EXPECT_EQ(s.at0.grad, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(s.at0.J(0, 0), 1.0);
    EXPECT_EQ(s.at0.J(1, 0), 1.0);
    // X2 has no entry for LIM2 in the file, so its coefficient reads as zero.
    EXPECT_EQ(s.at0.J(1, 1), 0.0);
    char name[16];
    ASSERT_EQ(QX_get_var_name(t.qc, 1, 16, name), 0);
    EXPECT_STREQ(name, "X2");
    ASSERT_EQ(QX_get_con_name(t.qc, 1, 16, name), 0);
    EXPECT_STREQ(name, "LIM2");

    // The same file with CR LF line ends reads the same.
    ApiContext u;
    std::string crlf;
    for (const char* c = kSmall; *c != '\0'; ++c) {
        // Puts a carriage return before each line feed, so every line of the copy ends in CR LF. A
        // reader that kept the CR would see it as part of the last field, for example in a name or
        // a number.
        if (*c == '\n') crlf += '\r';
        crlf += *c;
    }
    ASSERT_EQ(readText(u, crlf).rc, 0);
    qxtest::expectSameModel(s, qxtest::snapshot(u.qc), "CR LF");
}

TEST(ApiMpsRead, ObjectiveSense) {
    const struct {
        const char* lines;
        int goal;
    } cases[] = {
        {"OBJSENSE    MAX\n", 1},     {"OBJSENSE\n    MAX\n", 1}, {"OBJSENSE\n    MAXIMIZE\n", 1},
        {"OBJSENSE\n    MIN\n", 0}, {"OBJSENSE\n    max\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ApiContext t;
        // kSmall + 20 skips "NAME", ten blanks, "SMALL" and the line end (4 + 10 + 5 + 1
        // characters), so the text goes on at ROWS and the sense lines land between NAME and ROWS.
        const Read r = readText(t, std::string("NAME X\n") + c.lines + (kSmall + 20));
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(t.qc->prob.objGoal, c.goal);
    }
    ApiContext t;
    EXPECT_EQ(readText(t, "NAME X\nOBJSENSE\n").rc, 32) << "the sense line is missing";
}

TEST(ApiMpsRead, ObjectiveRowRightHandSideIsTheNegatedConstant) {
    ApiContext t;
    const Read r = readText(t,
                            "ROWS\n N  OBJ\n E  R\nCOLUMNS\n    X  OBJ  1  R  1\n"
                            "RHS\n    RHS  OBJ  5  R  2\n    RHS  R  3  NOROW  9\nENDATA\n");
    ASSERT_EQ(r.rc, 0) << r.out;
    // A right-hand side of 5 on the objective row moves to the other side as the constant -5.
    EXPECT_EQ(*t.qc->model->objConstant, -5.0);
    double eq = 0.0;
    ASSERT_EQ(QX_get_con_eqbnd(t.qc, 0, &eq), 0);
    EXPECT_EQ(eq, 3.0) << "a later value replaces an earlier one; unknown rows are ignored";
}

TEST(ApiMpsRead, RangesByRowType) {
    ApiContext t;
    const Read r = readText(t,
                            "ROWS\n N  OBJ\n E  E1\n E  E2\n L  L1\n L  L2\n G  G1\n N  FREE\n"
                            "COLUMNS\n    X  E1  1  E2  1\n    X  L1  1  L2  1\n    X  G1  1  FREE  1\n"
                            "RHS\n    RHS  E1  10  E2  10\n    RHS  L1  10  L2  10\n    RHS  G1  10\n"
                            "RANGES\n    RNG  E1  -3  E2  3\n    RNG  L1  -3  L2  3\n    RNG  G1  -3  FREE  4\n"
                            "    RNG  G1  -3  NOROW  1\n"
                            "ENDATA\n");
    ASSERT_EQ(r.rc, 0) << r.out;
    const qxtest::Snapshot s = qxtest::snapshot(t.qc);
    ASSERT_EQ(s.m, 6);
    // All right-hand sides are 10. For an E row the sign of the range picks the side: -3 gives [7,
    // 10] and 3 gives [10, 13]. L and G rows use its absolute value: L gives [7, 10] for both
    // signs, G gives [10, 13]. The second entry for G1 does not widen the row further, and the
    // range on the N row FREE leaves it unbounded.
    EXPECT_EQ(s.clo, (std::vector<double>{7, 10, 7, 7, 10, -DBL_MAX}));
    EXPECT_EQ(s.cup, (std::vector<double>{10, 13, 10, 10, 13, DBL_MAX}));
    EXPECT_EQ(s.ctypes[5], 1) << "a further N row is a constraint";

    ApiContext u;
    // Here the unknown row is the first name on its line, and the file is refused. Above, NOROW
    // came second, after a known row, and was ignored.
    const Read bad = readText(u, "ROWS\n N  OBJ\n E  E1\nCOLUMNS\n    X  E1  1\nRANGES\n    RNG  NOROW  1\nENDATA\n");
    EXPECT_EQ(bad.rc, 32);
    EXPECT_EQ(bad.out, "ERROR: Uncorrect RANGE in MPS file     RNG  NOROW  1.\n");
}

TEST(ApiMpsRead, BoundsOfEveryKind) {
    ApiContext t;
    const Read r = readText(t,
                            "ROWS\n N  OBJ\nCOLUMNS\n"
                            "    A  OBJ  1\n    B  OBJ  1\n    C  OBJ  1\n    D  OBJ  1\n    E  OBJ  1\n"
                            "    F  OBJ  1\n    G  OBJ  1\n    H  OBJ  1\n    I  OBJ  1\n    J  OBJ  1\n"
                            "BOUNDS\n UP BND A 4\n LO BND B -2\n MI BND C\n PL BND D\n FX BND E 3.5\n"
                            " FR BND F\n BV BND G\n LI BND H 2\n UI BND I 7\n UP BND J -1\nENDATA\n");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out,
              "WARNING: Negative upper bound of column J in MPS file; its lower bound 0 becomes -infinity.\n");
    const qxtest::Snapshot s = qxtest::snapshot(t.qc);
    const double M = DBL_MAX;
    // Columns A to J have the indices 0 to 9. MI on C opens the lower side and also sets the upper
    // bound to 0, so C is [-infinity, 0] and not free. UP -1 on J would cross the default lower
    // bound 0, so that bound is dropped, with the warning checked above.
    EXPECT_EQ(s.xlo, (std::vector<double>{0, -2, -M, 0, 3.5, -M, 0, 2, 0, -M}));
    EXPECT_EQ(s.xup, (std::vector<double>{4, M, 0, M, 3.5, M, 1, M, 7, -1}));
    EXPECT_EQ(s.types, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 0}));
}

TEST(ApiMpsRead, WithoutBoundsEveryVariableStartsAtZeroAndMarkersMakeIntegers) {
    ApiContext t;
    const Read r = readText(t,
                            "ROWS\n N  OBJ\n L  R\nCOLUMNS\n    X  OBJ  1\n"
                            "    M1  'MARKER'  'INTORG'\n    Y  R  1\n    Z  R  2\n    M2  'MARKER'  'INTEND'\n"
                            "    W  R  3\nRHS\n    RHS  R  4\nENDATA\n");
    ASSERT_EQ(r.rc, 0) << r.out;
    const qxtest::Snapshot s = qxtest::snapshot(t.qc);
    // The two marker lines add no columns. Y and Z between INTORG and INTEND become integer, while
    // X before them and W after them stay continuous.
    EXPECT_EQ(s.types, (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(s.xlo, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(s.at0.J(0, 2), 2.0);
}

TEST(ApiMpsRead, CommentsAndBlankLinesInsideASection) {
    ApiContext t;
    const Read r = readText(t,
                            "* a model\nNAME X\nROWS\n N  OBJ\n* between rows\n L  R\n\n   \nCOLUMNS\n"
                            "    X  OBJ  1  R  1\n*\n#\n    Y  R  2\nRHS\n    RHS  R  4\nENDATA\n");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(t.qc->prob.numVars, 2) << "a comment does not end the section";
    EXPECT_EQ(t.qc->prob.numCons, 1);
}

// 1/2 x'Qx with Q = [2 1; 1 4] is x0^2 + x0 x1 + 2 x1^2: QUADOBJ lists one
// triangle of Q, QMATRIX all of it.
TEST(ApiMpsRead, QuadobjAndQmatrixGiveTheSameObjective) {
    const std::string head = "ROWS\n N  OBJ\nCOLUMNS\n    X0  OBJ  1\n    X1  OBJ  1\n";
    ApiContext a, b;
    const Read ra = readText(a, head + "QUADOBJ\n    X0  X0  2\n    X0  X1  1\n    X1  X1  4\nENDATA\n");
    const Read rb =
        readText(b, head + "QMATRIX\n    X0  X0  2\n    X0  X1  1\n    X1  X0  1\n    X1  X1  4\nENDATA\n");
    ASSERT_EQ(ra.rc, 0) << ra.out;
    ASSERT_EQ(rb.rc, 0) << rb.out;
    for (ApiContext* t : {&a, &b}) {
        // At (1, 2) the linear part is 1 + 2 = 3 and the quadratic part 1 + 2 + 8, so both forms
        // must give 14. Counting the off-diagonal entry once too often or too seldom would change
        // the middle term 2.
        const qxtest::Dense d = qxtest::evalDense(t->qc, {1.0, 2.0});
        EXPECT_EQ(d.obj, 3.0 + 1.0 + 2.0 + 8.0);
        EXPECT_EQ(d.H(0, 0), 2.0);
        EXPECT_EQ(d.H(0, 1), 1.0);
        EXPECT_EQ(d.H(1, 1), 4.0);
    }
}

TEST(ApiMpsRead, QcmatrixBlocksHoldTheMatrixOfXQX) {
    ApiContext t;
    const Read r = readText(t,
                            "ROWS\n N  OBJ\n L  Q1\n L  Q2\nCOLUMNS\n    X0  Q1  1\n    X1  Q2  1\n"
                            "RHS\n    RHS  Q1  4  Q2  5\n"
                            "QCMATRIX  Q1\n    X0  X0  1\n    X0  X1  0.5\n    X1  X0  0.5\n"
                            "QCMATRIX  Q2\n    X1  X1  3\nENDATA\n");
    ASSERT_EQ(r.rc, 0) << r.out;
    // Unlike the objective sections, these blocks carry no factor 1/2. At (2, 3) Q1 is 2 + 2*2 +
    // 2*(0.5*2*3) = 12, where the off-diagonal term comes from both listed triangles, and Q2 is 3
    // + 3*9 = 30.
    const qxtest::Dense d = qxtest::evalDense(t.qc, {2.0, 3.0});
    EXPECT_EQ(d.cons[0], 2.0 + 4.0 + 6.0);
    EXPECT_EQ(d.cons[1], 3.0 + 27.0);
    EXPECT_EQ(t.qc->prob.cTypes[0], 2);
}

TEST(ApiMpsRead, TheLastLineWithoutALineEnd) {
    ApiContext t;
    // The text stops right after the "2" of the last entry. If the reader dropped an unfinished
    // line, Y would be missing and the variable count would be 1.
    const Read r = readText(t, "ROWS\n N  OBJ\n L  R\nCOLUMNS\n    X  OBJ  1  R  1\n    Y  R  2");
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(t.qc->prob.numVars, 2);
    EXPECT_EQ(qxtest::evalDense(t.qc, {0.0, 1.0}).cons[0], 2.0);
}

// One input with its expected result. The message is a part of the output, not all of it;
// errorState tells whether the failure also puts the context into its error state.
struct Refused {
    const char* label;
    std::string text;
    int rc;
    std::string message;  // expected in the output
    bool errorState;
};

TEST(ApiMpsRead, ResultCodesAndMessages) {
    const std::string rows = "ROWS\n N  OBJ\n L  R\n";
    const std::string cols = "COLUMNS\n    X  OBJ  1  R  1\n";
    const std::string longName(200, 'x');
    // Result 32 mostly stands for text the reader itself turns down, which leaves errorState at 0;
    // in these cases 16 comes with errorState 1. The unknown bound column is the exception: it
    // returns 32, yet prints an index error first and sets the state. The one-field tab line fails
    // because tabs do not separate fields when they are counted. The 600 blanks add length but no
    // field, so only the line limit can fail, and the 200-character name passes 127 while its line
    // stays under 511.
    const std::vector<Refused> cases = {
        {"unsupported section", rows + cols + "SOS\n S1 SOS\nENDATA\n", 32,
         "ERROR: MPS flag SOS is not supported by Quarix.\n", false},
        {"tabs in COLUMNS", rows + "COLUMNS\n    X\tOBJ\t1\nENDATA\n", 32,
         "ERROR: invalid number of columns in MPS file:     X\tOBJ\t1\n", false},
        {"four fields in COLUMNS", rows + "COLUMNS\n    X  OBJ  1  R\nENDATA\n", 32,
         "ERROR: invalid number of columns in MPS file", false},
        {"RHS fields", rows + cols + "RHS\n    RHS  R\nENDATA\n", 32, "ERROR: Incorrect RHS in MPS file:     RHS  R\n",
         false},
        {"bound type", rows + cols + "BOUNDS\n XX BND X 1\nENDATA\n", 32,
         "ERROR: parsing MPS file: XX is not a valid identifier for bounds\n", false},
        {"bound column", rows + cols + "BOUNDS\n UP BND NOCOL 1\nENDATA\n", 32,
         "ERROR: Variable index -1 outside of range.\n       The index should be less than 1 and non-negative.\n"
         "ERROR: parsing MPS file: NOCOL is not a valid identifier for bounds\n",
         true},
        {"bound without its value", rows + cols + "BOUNDS\n UP BND X\nENDATA\n", 32,
         "ERROR: Incorrect BOUNDS entry in MPS file:  UP BND X\n", false},
        {"QCMATRIX not contiguous",
         rows + cols + "QCMATRIX R\n    X  X  1\nRANGES\n    RNG  R  1\nQCMATRIX R\n    X  X  1\nENDATA\n", 32,
         "ERROR: Quadratic constraints must be contiguously specified\n"
         "       in MPS file for the Quarix MPS reader.\n",
         false},
        {"line too long", rows + "COLUMNS\n    X  OBJ  1" + std::string(600, ' ') + "\nENDATA\n", 32,
         "has a line longer than 511 characters.\n", false},
        {"field too long", rows + "COLUMNS\n    " + longName + "  OBJ  1\nENDATA\n", 32,
         "has a field longer than 127 characters:\n", false},
        {"field too long in a QCMATRIX block", rows + cols + "QCMATRIX R\n    X  " + longName + "  1\nENDATA\n", 32,
         "has a field longer than 127 characters:\n", false},
        {"header too long", rows + cols + longName + "\nENDATA\n", 32, "has a field longer than 127 characters:\n",
         false},
        {"unknown row in COLUMNS", rows + "COLUMNS\n    X  NOROW  1\nENDATA\n", 16,
         "ERROR: Constraint index -1 outside of range.\n", true},
        {"infinite bound value", rows + cols + "BOUNDS\n UP BND X inf\nENDATA\n", 16,
         "ERROR: The upper bound specified for variable index 0 is undefined.\n", true},
        {"unknown second column in QUADOBJ", rows + cols + "QUADOBJ\n    X  NOCOL  1\nENDATA\n", 16,
         "ERROR: Variable index 1 in indexVars2[0] outside of range.\n", true},
        {"unknown QCMATRIX row", rows + cols + "QCMATRIX NOROW\n    X  X  1\nENDATA\n", 16,
         "ERROR: Constraint index -1 in indexCons[0] outside of range.\n", true},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        ApiContext t;
        const Read r = readText(t, c.text);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(t.qc->errorState, c.errorState ? 1 : 0);
    }
}

TEST(ApiMpsRead, ContextMustBeEmptyAndTheFileMustOpen) {
    ApiContext t;
    t.addVars(1);
    // The file does not exist either, so 8 instead of 32 shows that the context is checked before
    // the file is opened.
    EXPECT_EQ(QX_load_mps_file(t.qc, "/nonexistent/none.mps"), 8);
    EXPECT_EQ(t.take(), "ERROR: Problem qc should be empty");
    ApiContext u;
    EXPECT_EQ(QX_load_mps_file(u.qc, "/nonexistent/none.mps"), 32);
    EXPECT_EQ(u.take(), "ERROR: file /nonexistent/none.mps not found.\n");
    EXPECT_EQ(QX_load_mps_file(u.qc, nullptr), 32);
    EXPECT_EQ(QX_load_mps_file(nullptr, "x.mps"), -516);
}

TEST(ApiMpsNameTable, HashBucketsAndLookups) {
    // The hash starts at 5381 and for each byte multiplies by 33 and adds it: 177670 after "a",
    // 5863208 after "b", 193485963 after "c".
    EXPECT_EQ(quarix::mpsNameHash("abc"), 193485963u);
    // The byte 0xC3 counts as -61 and not 195, so the result does not depend on whether char is
    // signed on the platform.
    EXPECT_EQ(quarix::mpsNameHash("\xC3"), 5381u * 33u - 61u) << "bytes are signed";
    EXPECT_EQ(quarix::mpsBucketCount(0), 1671);
    // A count equal to a table size moves on to the next size, so there are more buckets than
    // names until the largest size, 9999991, is reached; 20000000 names get that size too.
    EXPECT_EQ(quarix::mpsBucketCount(1671), 2791);
    EXPECT_EQ(quarix::mpsBucketCount(9000010), 9000011);
    EXPECT_EQ(quarix::mpsBucketCount(20000000), 9999991);

    ApiContext t;
    // The 10 is a size hint and not a limit: the table takes 3000 names below. The caller releases
    // it with freeNameTable.
    quarix::MpsNameTable* table = quarix::newNameTable(t.qc, 10);
    for (int k = 0; k < 3000; ++k) quarix::nameTableInsert(t.qc, table, ("R" + std::to_string(k)).c_str(), k);
    quarix::nameTableInsert(t.qc, table, "R7", 9999);
    EXPECT_EQ(quarix::nameTableFind(table, "R2999"), 2999);
    EXPECT_EQ(quarix::nameTableFind(table, "R7"), 9999) << "the later insertion is found";
    // Lookups compare the whole name with its case, so neither "r7" nor the bare prefix "R" is
    // found. The result for an unknown name is -1, the index seen in the messages above.
    EXPECT_EQ(quarix::nameTableFind(table, "r7"), -1);
    EXPECT_EQ(quarix::nameTableFind(table, "R"), -1);
    quarix::freeNameTable(table);
}

TEST(ApiMpsLines, FieldCountsAndScanning) {
    EXPECT_EQ(quarix::countMpsFields("    X1  C1  1.0"), 3);
    EXPECT_EQ(quarix::countMpsFields(" X\tC\t1"), 1) << "a tab is not a separator";
    // A carriage return ends the line for the count, so C is not seen; this is what lets CR LF
    // files pass.
    EXPECT_EQ(quarix::countMpsFields(" A B\r C"), 2);
    char fields[quarix::kMpsMaxFields][quarix::kMpsFieldSize];
    // Scanning does split at a tab, unlike counting: A and B are two fields, which makes seven and
    // puts E at index 4.
    EXPECT_EQ(quarix::scanMpsFields(" A\tB  C D E F G", fields), 7);
    EXPECT_STREQ(fields[4], "E");
    // 127 characters is the longest field accepted; one more gives -1, which cannot be mistaken
    // for a field count.
    EXPECT_EQ(quarix::scanMpsFields((" " + std::string(127, 'a')).c_str(), fields), 1);
    EXPECT_EQ(quarix::scanMpsFields((" " + std::string(128, 'a')).c_str(), fields), -1);
}

}  // namespace
