// The MPS writer: its layout, the lines of every row and bound kind, names,
// and round trips through the reader, on a model with every feature and on
// the benchmark files.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "struct_test_util.h"

using qxtest::ApiContext;
using qxtest::TempFile;

namespace {

// The file written for the model, with its NAME line naming "out.mps" (the
// temporary path differs from call to call).
std::string writeText(QX_context* qc) {
    TempFile f("out.mps");
    // EXPECT rather than ASSERT, because the fatal macro returns without a value and this function
    // has to return a string; after a failed write the text is still read and returned.
    EXPECT_EQ(QX_write_mps_file(qc, f.path()), 0);
    std::string text = f.read();
    const std::string path = f.path();
    // The first occurrence of the path is the one in the NAME line, since only the fixed comment
    // line stands above it. Without the replacement two writes of one model would differ in that
    // line and the whole-file comparisons below would fail.
    const size_t at = text.find(path);
    if (at != std::string::npos) text.replace(at, path.size(), "out.mps");
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads text into a fresh context of t.
void readBack(ApiContext& t, const std::string& text) {
    TempFile f("back.mps", text);
    // A fatal failure here returns from this helper only, so the calling test still goes on to its
    // comparisons after a failed load.
    ASSERT_EQ(QX_load_mps_file(t.qc, f.path()), 0) << t.take() << "\n" << text;
}

TEST(ApiMpsWrite, LayoutOfASmallModel) {
    ApiContext t;
    t.addVars(2);
    ASSERT_EQ(QX_add_cons(t.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 4.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 2.5), 0);
    // Added after the constraint term but written before it: in the column of X1 the OBJ entry
    // comes first.
    ASSERT_EQ(QX_add_obj_linear_term(t.qc, 1, -3.0), 0);
    ASSERT_EQ(QX_set_var_lobnds_all(t.qc, std::vector<double>{0.0, 0.0}.data()), 0);
    ASSERT_EQ(QX_set_var_upbnd(t.qc, 0, 10.0), 0);
    TempFile f("layout.mps");
    ASSERT_EQ(QX_write_mps_file(t.qc, f.path()), 0);
    // Sections with no content are left out: a model without ranged rows, quadratic terms or a
    // maximisation goal has no RANGES, QUADOBJ or OBJSENSE line.
    EXPECT_EQ(f.read(), std::string("*   DUMP LP SUBPROBLEM IN MPS FORMAT\n"
                                    "NAME          ") +
                            f.path() +
                            "\n"
                            "ROWS\n"
                            " N  OBJ\n"
                            " L  C0\n"
                            "COLUMNS\n"
                            "    X0        C0        1\n"
                            "    X1        OBJ       -3\n"
                            "    X1        C0        2.5\n"
                            "RHS\n"
                            "    RHS       C0        4\n"
                            "BOUNDS\n"
                            " UP BND       X0        10\n"
                            "ENDATA\n");
    EXPECT_EQ(t.take(), "");
}

TEST(ApiMpsWrite, RowsAndTheirRightHandSides) {
    ApiContext t;
    t.addVars(1);
    ASSERT_EQ(QX_add_cons(t.qc, 5, nullptr), 0);
    ASSERT_EQ(QX_set_con_eqbnd(t.qc, 0, 2.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 1, 3.0), 0);
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 2, -1.0), 0);
    // Row 3 gets both bounds, 1 <= x0 <= 6. It is written as a G row with right-hand side 1 and a
    // range of 6 - 1 = 5, from which the reader gets the upper bound back as 1 + 5.
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 3, 1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 3, 6.0), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(QX_add_con_linear_term(t.qc, i, 0, 1.0), 0);
    const std::string text = writeText(t.qc);
    // C4 has no bound set and becomes a second N row after OBJ. The reader must keep it as a
    // constraint and take only the first N row as the objective.
    EXPECT_TRUE(contains(text, " E  C0\n L  C1\n G  C2\n G  C3\n N  C4\n")) << text;
    EXPECT_TRUE(contains(text, "    RHS       C0        2\n    RHS       C1        3\n    RHS       C2        -1\n"
                               "    RHS       C3        1\nRANGES\n    RNG       C3        5\nBOUNDS\n"))
        << text;
    ApiContext u;
    readBack(u, text);
    qxtest::expectSameModel(qxtest::snapshot(t.qc), qxtest::snapshot(u.qc), "rows");
}

TEST(ApiMpsWrite, BoundLinesOfEveryKind) {
    ApiContext t;
    t.addVars(11);
    const double M = DBL_MAX;
    // Read the three lists by column. X2 in (-inf, 0] needs MI alone, which leaves its upper bound
    // at 0, while X8 in (-inf, 4] needs MI and UP. X7 is unbounded on both sides and takes FR, and
    // X0 in [0, inf) takes no line.
    const std::vector<double> lo = {0, 2, -M, 3, 0, 0, 1, -M, -M, -M, 0};
    const std::vector<double> up = {M, 5, 0, 3, 10, 1, 1, M, 4, 7, 1};
    // 0 is continuous, 1 integer, 2 binary. The type picks the line for equal bounds: [0, 1] gives
    // BV for the binary X5 but UP for the continuous X10. An integer upper bound is UI, and the
    // binary X6 fixed at 1 is FX instead of BV.
    const std::vector<int> types = {0, 0, 0, 0, 1, 2, 2, 1, 0, 1, 0};
    ASSERT_EQ(QX_set_var_types_all(t.qc, types.data()), 0);
    ASSERT_EQ(QX_set_var_lobnds_all(t.qc, lo.data()), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(t.qc, up.data()), 0);
    const std::string text = writeText(t.qc);
    // Runs to the end of the file, so the comparison also rules out extra lines. Without a BOUNDS
    // section substr() throws, which fails the test.
    const std::string bounds = text.substr(text.find("BOUNDS\n"));
    EXPECT_EQ(bounds,
              "BOUNDS\n"
              " LO BND       X1        2\n"
              " UP BND       X1        5\n"
              " MI BND       X2\n"
              " FX BND       X3        3\n"
              " UI BND       X4        10\n"
              " BV BND       X5\n"
              " FX BND       X6        1\n"
              " FR BND       X7\n"
              " MI BND       X8\n"
              " UP BND       X8        4\n"
              " MI BND       X9\n"
              " UI BND       X9        7\n"
              " UP BND       X10       1\n"
              "ENDATA\n");
    // X4 is the first variable with an integer type, so the marker opens right before its column.
    EXPECT_TRUE(contains(text, "    MARKER                 'MARKER'                 'INTORG'\n    X4 "));
    // Every variable has a COLUMNS line, so that the reader creates it.
    EXPECT_TRUE(contains(text, "    X0        OBJ       0\n"));
    ApiContext u;
    readBack(u, text);
    qxtest::expectSameModel(qxtest::snapshot(t.qc), qxtest::snapshot(u.qc), "bounds");
}

TEST(ApiMpsWrite, QuadraticTermsInBothSections) {
    ApiContext t;
    t.addVars(2);
    ASSERT_EQ(QX_add_cons(t.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(t.qc, 0, 1.0), 0);
    // QUADOBJ stands for half of x'Qx, so a diagonal term doubles: 3 x0^2 is written as 6. The
    // off-diagonal 1.5 x1 x0 stays 1.5, because its entry counts for both triangles, and the pair
    // is written with the smaller index first.
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 0, 3.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 1, 0, 1.5), 0);
    // QCMATRIX has no factor of one half here, so these coefficients are written as given, 3 and
    // -2.
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 0, 0, 0, 3.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 0, 0, 1, -2.0), 0);
    // The constant goes to the right-hand side of the OBJ row with its sign turned, 7.5 as -7.5.
    ASSERT_EQ(QX_add_obj_constant(t.qc, 7.5), 0);
    const std::string text = writeText(t.qc);
    EXPECT_TRUE(contains(text, "QUADOBJ\n    X0        X0        6\n    X0        X1        1.5\n")) << text;
    EXPECT_TRUE(contains(text, "QCMATRIX C0\n    X0        X0        3\n    X0        X1        -2\n")) << text;
    EXPECT_TRUE(contains(text, "    RHS       OBJ       -7.5\n")) << "the objective constant";
    ApiContext u;
    readBack(u, text);
    qxtest::expectSameModel(qxtest::snapshot(t.qc), qxtest::snapshot(u.qc), "quadratic");
    const qxtest::Dense d = qxtest::evalDense(u.qc, {2.0, 1.0});
    // At x = (2, 1) the objective is 3 * 4 + 1.5 * 2 = 15, without the constant 7.5, which
    // evalDense() leaves out, and the constraint is 3 * 4 - 2 * 2 = 8. A wrong factor in either
    // section would change these values.
    EXPECT_EQ(d.obj, 12.0 + 3.0);
    EXPECT_EQ(d.cons[0], 12.0 - 4.0);
}

TEST(ApiMpsWrite, NamesAndGoal) {
    ApiContext t;
    t.addVars(3);
    ASSERT_EQ(QX_add_cons(t.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_lobnd(t.qc, 0, 1.0), 0);
    ASSERT_EQ(QX_set_var_name(t.qc, 0, "flow_from_a_to_b"), 0);
    ASSERT_EQ(QX_set_con_name(t.qc, 0, "capacity"), 0);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, j, 1.0 + j), 0);
    ASSERT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MAXIMIZE), 0);
    const std::string text = writeText(t.qc);
    EXPECT_TRUE(contains(text, "OBJSENSE\n    MAX\n"));
    // A name of ten or more characters is still followed by a blank.
    EXPECT_TRUE(contains(text, "    flow_from_a_to_b capacity  1\n")) << text;
    // Naming one variable does not affect the others: X2 keeps its generated name, made from its
    // index.
    EXPECT_TRUE(contains(text, "    X2        capacity  3\n")) << "an unnamed variable";
    ApiContext u;
    readBack(u, text);
    EXPECT_EQ(u.qc->prob.objGoal, QX_OBJGOAL_MAXIMIZE);
    char name[32];
    ASSERT_EQ(QX_get_var_name(u.qc, 0, 32, name), 0);
    EXPECT_STREQ(name, "flow_from_a_to_b");
    qxtest::expectSameModel(qxtest::snapshot(t.qc), qxtest::snapshot(u.qc), "names");
}

TEST(ApiMpsWrite, NamesThatCannotBeReadBackAreReplaced) {
    ApiContext t;
    t.addVars(3);
    ASSERT_EQ(QX_add_cons(t.qc, 2, nullptr), 0);
    const char* vars[] = {"x", "X1", "x"};  // repeated
    // A blank would split the name into two fields, and OBJ is already the name of the objective
    // row. The lists are replaced as a whole: x, X1, x become X0, X1, X2.
    const char* cons[] = {"has blank", "OBJ"};
    ASSERT_EQ(QX_set_var_names_all(t.qc, vars), 0);
    ASSERT_EQ(QX_set_con_names_all(t.qc, cons), 0);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(QX_add_con_linear_term(t.qc, j % 2, j, 1.0), 0);
    t.out.clear();
    const std::string text = writeText(t.qc);
    EXPECT_EQ(t.take(),
              "WARNING: Some constraint names cannot be read back from an MPS file; QX_write_mps_file()\n"
              "         writes the names C0, C1, ... instead.\n"
              "WARNING: Some variable names cannot be read back from an MPS file; QX_write_mps_file()\n"
              "         writes the names X0, X1, ... instead.\n");
    EXPECT_TRUE(contains(text, "    X2        C0        1\n")) << text;
    ApiContext u;
    readBack(u, text);
    qxtest::expectSameModel(qxtest::snapshot(t.qc), qxtest::snapshot(u.qc), "replaced names");
}

TEST(ApiMpsWrite, PatternEntriesAreWrittenWithZero) {
    ApiContext t;
    t.addVars(3);
    ASSERT_EQ(QX_add_cons(t.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnds_all(t.qc, std::vector<double>{1.0, 1.0}.data()), 0);
    // An entry of a callback pattern on (0, x2).
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 2, 99.0), 0);
    // Marks entry 0, the linear term just added, as a callback entry. Its 99 is then no longer a
    // linear coefficient, and the column line keeps the position with a 0.
    t.qc->model->jacEntryKinds[0] = 3;
    // The Jacobian entries of the quadratic term x0 x1 of constraint 1, as
    // the first solve preparation creates them.
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 1, 0, 1, 1.0), 0);
    // The quadratic structure is filled by hand, without a solve. Its index arrays point at the
    // model's own arrays rather than at copies, and conStarts gives constraint 0 the empty range
    // [0, 0) and constraint 1 the range [0, 1) with the single term.
    QX_quadStruct* quad = t.qc->model->quadStruct;
    quad->indexVars1 = t.qc->model->hessEntryVars1;
    quad->indexVars2 = t.qc->model->hessEntryVars2;
    quad->conStarts[0] = 0;
    quad->conStarts[1] = 0;
    quad->conStarts[2] = 1;
    quarix::buildQuadJacobianEntries(quad);
    const std::string text = writeText(t.qc);
    EXPECT_TRUE(contains(text, "    X0        C1        0\n    X1        C1        0\n    X2        C0        0\n"))
        << text;
}

TEST(ApiMpsWrite, FileThatCannotBeOpened) {
    ApiContext t;
    t.addVars(1);
    // The call still returns 0 when the file cannot be opened, so only the message tells a caller
    // that nothing was written. A null context has a code of its own.
    EXPECT_EQ(QX_write_mps_file(t.qc, "/nonexistent/dir/out.mps"), 0);
    EXPECT_EQ(t.take(), "*** Could not open '/nonexistent/dir/out.mps' for output.\n");
    EXPECT_EQ(QX_write_mps_file(nullptr, "x.mps"), -516);
}

// Every feature in one model: E, L, G, ranged and free rows, every bound
// kind, integer and binary variables, quadratic objective and constraint
// terms, the objective constant and a maximisation goal.
TEST(ApiMpsWrite, RoundTripOfAModelWithEveryFeature) {
    ApiContext t;
    const double M = DBL_MAX;
    const std::vector<double> c = {1, -2, 0.5, 0, 3, -1, 2, 0};
    const std::vector<double> xlo = {0, -M, -3, 2, 0, -M, 0, -5.25};
    const std::vector<double> xup = {M, 4, 3, 2, 9, M, 1, 0};
    // Rows 0 to 4 are E, L, G, ranged and free; row 3 in [-1, 7.5] is a G row with right-hand side
    // -1 and range 8.5.
    const std::vector<double> clo = {1, -M, 2, -1, -M};
    const std::vector<double> cup = {1, 8, M, 7.5, M};
    const std::vector<int> jc = {0, 0, 1, 1, 2, 3, 3, 4, 2};
    const std::vector<int> jv = {0, 1, 1, 2, 3, 4, 5, 6, 6};
    const std::vector<double> ja = {1, 2, -1, 1, 4, 1, -1, 1, 0.125};
    const std::vector<int> h1 = {0, 0, 5}, h2 = {0, 7, 5};
    const std::vector<double> ha = {2, -1, 0.5};
    const std::vector<int> qcI = {1, 1, 3}, q1 = {1, 2, 4}, q2 = {2, 2, 4};
    const std::vector<double> qa = {1, 3, -2};
    ASSERT_EQ(QX_load_qcqp(t.qc, 8, c.data(), xlo.data(), xup.data(), 5, clo.data(), cup.data(), 9, jc.data(),
                           jv.data(), ja.data(), 3, h1.data(), h2.data(), ha.data(), 3, qcI.data(), q1.data(),
                           q2.data(), qa.data()),
              0);
    ASSERT_EQ(QX_set_var_type(t.qc, 4, QX_VARTYPE_INTEGER), 0);
    ASSERT_EQ(QX_set_var_type(t.qc, 6, QX_VARTYPE_BINARY), 0);
    ASSERT_EQ(QX_add_obj_constant(t.qc, -12.5), 0);
    ASSERT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MAXIMIZE), 0);

    const std::string first = writeText(t.qc);
    ApiContext u;
    readBack(u, first);
    qxtest::expectSameModel(qxtest::snapshot(t.qc), qxtest::snapshot(u.qc), "every feature");
    // No component is 0, so no term drops out because of the point. Values and coefficients are
    // integers or short binary fractions, which makes the sums exact and lets EXPECT_EQ compare
    // them whatever the order of the terms.
    const std::vector<double> x = {1, 2, -1, 2, 3, -4, 1, -2};
    const qxtest::Dense a = qxtest::evalDense(t.qc, x), b = qxtest::evalDense(u.qc, x);
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_EQ(a.cons, b.cons);
    // A binary variable reads back as an integer one in [0, 1]; from then on
    // the file stays the same.
    const std::string second = writeText(u.qc);
    EXPECT_TRUE(contains(first, " BV BND       X6\n"));
    EXPECT_TRUE(contains(second, " UI BND       X6        1\n"));
    ApiContext v;
    readBack(v, second);
    EXPECT_EQ(second, writeText(v.qc));
}

// The benchmark files survive a write and a read to six digits, and a
// second write of what was read back gives the same file.
TEST(ApiMpsWrite, RoundTripOfTheBenchmarkFiles) {
    const std::string dir = QX_TESTDATA_DIR;
    // One file stands for the whole set: if it is there but another is missing, the load below
    // fails the test instead of skipping it.
    if (!qxtest::fileExists(dir + "/netlib/afiro.mps")) GTEST_SKIP() << "test data not found in " << dir;
    const char* const files[] = {"netlib/afiro.mps",  "netlib/boeing1.mps", "netlib/recipe.mps", "netlib/grow15.mps",
                                 "qp/HS21.QPS",       "qp/HS118.QPS",       "qp/GENHS28.QPS",    "qp/QAFIRO.QPS",
                                 "miplib/p0033.mps",  "miplib/egout.mps",   "miplib/flugpl.mps", "miplib/stein27.mps"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        ApiContext a;
        ASSERT_EQ(QX_load_mps_file(a.qc, (dir + "/" + file).c_str()), 0);
        const std::string first = writeText(a.qc);
        ApiContext b;
        readBack(b, first);
        qxtest::expectSameModel(qxtest::snapshot(a.qc), qxtest::snapshot(b.qc), file);
        EXPECT_EQ(first, writeText(b.qc));
    }
}

}  // namespace

namespace {

// Values that six significant digits would round keep every bit through a
// write and a read.
TEST(ApiMpsWrite, NumbersKeepEveryDigit) {
    ApiContext t;
    t.addVars(3);
    // 1/3 has no short decimal form and needs up to 17 significant digits to come back unchanged;
    // 1e-300 must not collapse to 0.
    const std::vector<double> lo = {0.1, -1.0 / 3.0, 1e-300};
    const std::vector<double> up = {123456.789012345, 2.0 / 3.0, 6.02214076e23};
    ASSERT_EQ(QX_set_var_lobnds_all(t.qc, lo.data()), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(t.qc, up.data()), 0);
    const std::string text = writeText(t.qc);
    // 0.1 must not appear as 0.10000000000000001, so a fixed 17 digits for all values would not
    // pass.
    EXPECT_TRUE(contains(text, " 0.1\n")) << "short values stay short";
    ApiContext u;
    readBack(u, text);
    double backLo[3], backUp[3];
    ASSERT_EQ(QX_get_var_lobnds_all(u.qc, backLo), 0);
    ASSERT_EQ(QX_get_var_upbnds_all(u.qc, backUp), 0);
    for (int j = 0; j < 3; ++j) {
        // EXPECT_EQ compares exactly, unlike EXPECT_DOUBLE_EQ, which would let the last bits
        // differ.
        EXPECT_EQ(backLo[j], lo[j]) << j;
        EXPECT_EQ(backUp[j], up[j]) << j;
    }
}

}  // namespace
