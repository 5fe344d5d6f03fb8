// The CSV statistics file: where it is written, the header, one record per
// solve with every statistics field, the option columns, and a file that
// cannot be opened.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

#include "context/context.h"
#include "context/reports.h"
#include "test_report_util.h"

using namespace quarix;
using qxtest::Ctx;
using qxtest::TempDir;

namespace {

// Drives the CSV statistics writer through open, header, record and close, then reads the file
// back and checks its text. prepareSolved loads a small problem and fakes the counters and timers
// of a finished solve, solveOnce runs the writing cycle, and fields cuts a line at its semicolons.
// The fixed columns come first and are checked by index, so this header text, kFixedColumns and
// the index numbers in the tests must change together. The option columns follow them and are
// looked up by header name.
const char kFixedHeader[] =
    "qxl_version;os;minimize;pb_type;pb_obj;pb_n;pb_m;pb_nbb;pb_nba;pb_nbba;pb_nfixed;pb_nfree;pb_bin;pb_int;"
    "pb_mleq;pb_mqeq;pb_mnleq;pb_mlineq;pb_qineq;pb_mnlineq;pb_mrange;pb_mcomps;pb_nnzJ;pb_nnzH;pb_nres;"
    "pb_nnzResJ;pb_size;pb_densJ;pb_densH;slv_rc;slv_obj;slv_feas;slv_absfeas;slv_relfeas;slv_absopt;"
    "slv_relopt;slv_niter;slv_ncg;slv_feval;slv_gradeval;slv_hesseval;slv_hessveceval;slv_nodes;"
    "slv_realtime;slv_cputime;slv_evaltime;";
// Also the index of the first option column: the names above run from qxl_version at 0 to
// slv_evaltime at 45.
const int kFixedColumns = 46;

// Runs in another working directory for the scope.
struct InDirectory {
    std::string saved;
    // The working directory belongs to the whole process, so the destructor has to put it back or
    // later tests would resolve relative paths elsewhere. The check is an EXPECT because ASSERT
    // returns from its function, which a constructor does not allow.
    explicit InDirectory(const std::string& dir) {
        char buf[PATH_MAX];
        saved = getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(saved.c_str()), 0); }
};

// Splits on the terminating semicolons and keeps the padding of each field. "a;b;" gives "a" and
// "b" and leaves start at 4, the line length. For "a;b" the loop stops with start at 2, so the
// check fails and "b" is not returned.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t semi = line.find(';'); semi != std::string::npos; semi = line.find(';', start)) {
        out.push_back(line.substr(start, semi - start));
        start = semi + 1;
    }
    EXPECT_EQ(start, line.size()) << "every field ends in ';'";
    return out;
}

std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Three variables (below only, above only, fixed) and two constraints (a
// linear equality, a quadratic two-sided one) of a maximised quadratic
// program; the statistics of a finished solve.
void prepareSolved(QX_context* qc) {
    // Bounds of 1e20 stand for "no bound" here. Variable 0 is [0, inf), variable 1 is (-inf, 2],
    // and variable 2 is fixed because both its bounds are 1. Constraint 0 has equal bounds, so it
    // is an equality, and constraint 1 is the range [0, 3].
    const double xLo[] = {0.0, -1e20, 1.0};
    const double xUp[] = {1e20, 2.0, 1.0};
    const int cType[] = {1, 2};
    const double cLo[] = {0.0, 0.0};
    const double cUp[] = {0.0, 3.0};
    const int jVar[] = {0, 1, 1, 2};
    const int jCon[] = {0, 0, 1, 1};
    const int hRow[] = {0, 1};
    const int hCol[] = {0, 1};
    // A failing ASSERT leaves this helper but not the test that called it, so the caller would
    // carry on with an unprepared context.
    ASSERT_EQ(QXL_init_problem(qc, 3, 1, 2, xLo, xUp, 2, cType, cLo, cUp, 4, jVar, jCon, 2, hRow, hCol, nullptr,
                               nullptr),
              0);
    qc->pre.quadraticProgram = 1;
    printProblemCharacteristics(qc);
    qc->bar.meas.finalPointFeasible = 1;
    qc->numIters = 9;
    qc->numCGiters = 3;
    qc->numFCevals = 10;
    qc->numGAevals = 8;
    qc->numHevals = 7;
    qc->numHVevals = 0;
    qc->timers->wallTotal[QX_WALL_EVAL_TOTAL] = 2.5f;
    // Both clocks start here and keep running, so the record reports the short time since this
    // point. The evaluation total of 2.5 is planted instead, and being exact in a float it can be
    // compared as text.
    timerStart(qc->timers, QX_WALL_SOLVE);
    cpuTimerStart(qc->timers, QX_CPU_SOLVE);
}

// Header and record need the open file, so they stand between open and close. The last four
// numbers land in slv_absfeas, slv_relfeas, slv_absopt and slv_relopt, in that order.
void solveOnce(QX_context* qc) {
    openCsvFile(qc);
    writeCsvHeader(qc);
    writeCsvRecord(qc, qc, -100, 1.25, 1e-7, 5e-8, 2e-6, 1e-6);
    closeCsvFile(qc);
}

}  // namespace

TEST(CsvFile, DefaultNameInTheCurrentDirectoryOneHeaderAndRecordPerSolve) {
    TempDir dir;
    // Declared after dir, so it is destroyed first and the process has left the directory before
    // the TempDir goes. No outdir is set in this test, which makes the file land in the current
    // directory.
    InDirectory cwd(dir.path);
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    prepareSolved(ctx);
    // Drops what the setup printed, so that the last check of the test sees output from the CSV
    // calls alone.
    out.clear();
    ctx->opt.out_csvinfo = 1;
    const std::string path = dir.file("quarix_solve.csv");

    // Truncating: each solve leaves its own header and record.
    for (int solve = 0; solve < 2; ++solve) solveOnce(ctx);
    std::vector<std::string> lines = reporttest::splitLines(qxtest::readFile(path));
    ASSERT_EQ(lines.size(), 3u);  // header, record, and the empty rest after the last newline
    // Compares a prefix, since the option columns follow the fixed ones. The "- 1" leaves out the
    // terminating null that sizeof counts.
    EXPECT_EQ(lines[0].substr(0, sizeof kFixedHeader - 1), kFixedHeader);
    EXPECT_EQ(lines[2], "");

    // Appending: the file grows by a header and a record per solve.
    ctx->opt.outappend = 1;
    for (int solve = 0; solve < 2; ++solve) solveOnce(ctx);
    lines = reporttest::splitLines(qxtest::readFile(path));
    // The two lines left by the truncating solves plus two for each appending solve make 6, and
    // the empty rest after the last newline makes 7. Headers are at the even indexes and records
    // at the odd ones.
    ASSERT_EQ(lines.size(), 7u);
    for (int i : {0, 2, 4}) EXPECT_EQ(lines[i].substr(0, sizeof kFixedHeader - 1), kFixedHeader) << i;
    for (int i : {1, 3, 5}) EXPECT_EQ(lines[i].substr(0, 7), "13.2.0;") << i;
    // Listing the option columns prints nothing (no deprecation warnings
    // for options the user never named).
    EXPECT_EQ(out, "");
}

TEST(CsvFile, RecordHoldsEveryStatisticsField) {
    TempDir dir;
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    prepareSolved(ctx);
    ctx->opt.out_csvinfo = 1;
    // The directory is passed with its trailing slash, as in the other tests that set outdir.
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    setOwnedString(ctx, &ctx->opt.out_csvname, "stats.csv");
    solveOnce(ctx);
    const std::vector<std::string> lines = reporttest::splitLines(qxtest::readFile(dir.file("stats.csv")));
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> header = fields(lines[0]);
    const std::vector<std::string> record = fields(lines[1]);
    ASSERT_EQ(header.size(), record.size());
    ASSERT_GE(record.size(), static_cast<size_t>(kFixedColumns));

    // Indexes 0 to 42, the fields whose text is known in advance; the three times after them are
    // checked separately. The quadratic range constraint counts twice, under pb_qineq and under
    // pb_mrange. The "-1" in the minimize column marks the maximised problem.
    const std::vector<std::string> expected = {
        "13.2.0", "linux", "-1", "qp", "2", "3", "2",
        // bounded below, above, both, fixed, free; binary, integer
        "1", "1", "0", "1", "0", "0", "0",
        // equalities linear, quadratic, nonlinear; inequalities; two-sided; complementarities
        "1", "0", "0", "0", "1", "0", "1", "0",
        "4", "2", "0", "0", "5",
        // 4 / (2 * 3) and 2 / (0.5 * 3 * 4)
        fmt("%12.5f", 4.0 / 6.0), fmt("%12.5f", 2.0 / 6.0),
        "-100", fmt("%22.14e", 1.25), "1", fmt("%8.2e", 1e-7), fmt("%8.2e", 5e-8), fmt("%8.2e", 2e-6),
        fmt("%8.2e", 1e-6), "9", "3", "10", "8", "7", "0", "0"};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(record[i], expected[i]) << header[i];
    // Times: elapsed wall and CPU time of the solve, then the evaluations.
    EXPECT_TRUE(std::regex_match(record[43], std::regex(" *[0-9]+\\.[0-9]{5}"))) << record[43];
    // The width is part of the format: 12 characters with 5 decimals for wall time, 10 with 3 for
    // CPU time. The value depends on the run, so only its shape is checked.
    EXPECT_EQ(record[43].size(), 12u);
    EXPECT_TRUE(std::regex_match(record[44], std::regex(" *[0-9]+\\.[0-9]{3}"))) << record[44];
    EXPECT_EQ(record[44].size(), 10u);
    EXPECT_EQ(record[45], fmt("%12.5f", 2.5));
}

TEST(CsvFile, LeastSquaresAndMixedIntegerFields) {
    TempDir dir;
    Ctx ctx;
    const double lo[] = {-1.0, -1e20};
    const double up[] = {1.0, 1e20};
    // Read in pairs, these are the entries (variable, residual): (0,0), (1,1), (0,2) and (1,2).
    // That makes 4 entries over 3 residuals, the numbers expected at indexes 25 and 24.
    const int vars[] = {0, 1, 0, 1};
    const int rsds[] = {0, 1, 2, 2};
    ASSERT_EQ(QXL_lsq_init_problem(ctx, 2, lo, up, 3, nullptr, 4, vars, rsds, nullptr, nullptr), 0);
    printProblemCharacteristics(ctx);
    ctx->opt.out_csvinfo = 1;
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    solveOnce(ctx);
    std::vector<std::string> record = fields(reporttest::splitLines(qxtest::readFile(dir.file("quarix_solve.csv")))[1]);
    EXPECT_EQ(record[3], "lsq");
    EXPECT_EQ(record[24], "3");  // residuals
    EXPECT_EQ(record[25], "4");  // residual-Jacobian entries

    // A mixed-integer model: feasibility from the incumbent, the node count.
    ctx->leastSquares = 0;
    ctx->isMip = 1;
    ctx->pbCounts.numBinaryVars = 1;
    ctx->mip.mipNumNodes = 17;
    ctx->mip.mipIncumbentFound = 1;
    // Contradicts the incumbent flag on purpose: the "1" expected at index 31 can then come only
    // from mipIncumbentFound.
    ctx->bar.meas.finalPointFeasible = 0;
    solveOnce(ctx);
    // The second solve truncated the file, so index 1 is its record and not that of the
    // least-squares solve.
    record = fields(reporttest::splitLines(qxtest::readFile(dir.file("quarix_solve.csv")))[1]);
    EXPECT_EQ(record[3], "minlp");
    EXPECT_EQ(record[24], "0");
    EXPECT_EQ(record[25], "0");
    EXPECT_EQ(record[31], "1");
    EXPECT_EQ(record[42], "17");
}

TEST(CsvFile, EmptyProblemGivesTheQuotientsOfADivisionByZero) {
    TempDir dir;
    Ctx ctx;  // nothing loaded: n = m = 0
    ctx->opt.out_csvinfo = 1;
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    solveOnce(ctx);
    const std::vector<std::string> record =
        fields(reporttest::splitLines(qxtest::readFile(dir.file("quarix_solve.csv")))[1]);
    // With n = m = 0 the densities are 0 / (0 * 0) and 0 / (0.5 * 0 * 1). The test searches for
    // "nan" because the field is padded and the C library may print a sign before it.
    EXPECT_NE(record[27].find("nan"), std::string::npos) << record[27];
    EXPECT_NE(record[28].find("nan"), std::string::npos) << record[28];
}

TEST(CsvFile, UnopenableFileIsReportedAndNoRecordWritten) {
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    ctx->opt.out_csvinfo = 1;
    setOwnedString(ctx, &ctx->opt.outdir, "/nonexistent-qx-dir/");
    testing::internal::CaptureStderr();
    openCsvFile(ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->csvFile, nullptr);
    EXPECT_EQ(err, "Error opening /nonexistent-qx-dir/quarix_solve.csv.\n");
    EXPECT_EQ(out, "*** Could not open 'quarix_solve.csv' for output.\n");
    // Both calls must accept the null csvFile left by the failed open. Nothing is compared
    // afterwards; a crash would be the failure.
    writeCsvHeader(ctx);
    writeCsvRecord(ctx, ctx, 0, 0.0, 0.0, 0.0, 0.0, 0.0);  // nothing to write to
}

TEST(CsvFile, NotOpenedWhenOffOrAlreadyOpen) {
    TempDir dir;
    Ctx ctx;
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    openCsvFile(ctx);
    EXPECT_EQ(ctx->csvFile, nullptr);
    ctx->opt.out_csvinfo = 1;
    openCsvFile(ctx);
    FILE* first = ctx->csvFile;
    ASSERT_NE(first, nullptr);
    // A second open must keep the same stream. Opening again would lose the first handle and
    // truncate what it had written.
    openCsvFile(ctx);
    EXPECT_EQ(ctx->csvFile, first);
    closeCsvFile(ctx);
    EXPECT_EQ(ctx->csvFile, nullptr);
}

TEST(CsvFile, OptionColumnsShowNumericOptionsWithResolvedValues) {
    TempDir dir;
    Ctx ctx;
    prepareSolved(ctx);
    ctx->opt.out_csvinfo = 1;
    setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
    ctx->opt.algorithm = 0;  // AUTO
    ctx->inUse.algorithm = 2;
    solveOnce(ctx);
    const std::vector<std::string> lines = reporttest::splitLines(qxtest::readFile(dir.file("quarix_solve.csv")));
    const std::vector<std::string> header = fields(lines[0]);
    const std::vector<std::string> record = fields(lines[1]);
    ASSERT_EQ(header.size(), record.size());
    // Without these flags the loop would also pass if the option columns were missing altogether.
    bool sawAlgorithm = false, sawOutlev = false;
    for (size_t i = kFixedColumns; i < header.size(); ++i) {
        EXPECT_EQ(header[i].substr(0, 4), "opt_");
        EXPECT_NE(header[i], "opt_outdir") << "string options have no column";
        if (header[i] == "opt_algorithm") {
            sawAlgorithm = true;
            EXPECT_EQ(record[i], "2") << "the algorithm that ran, not AUTO";
        }
        if (header[i] == "opt_outlev") {
            sawOutlev = true;
            EXPECT_EQ(record[i], std::to_string(ctx->opt.outlev));
        }
    }
    EXPECT_TRUE(sawAlgorithm);
    EXPECT_TRUE(sawOutlev);
}
