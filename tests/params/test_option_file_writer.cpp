// Writing option files: the banner, a documented block per option, the value
// forms, and reading the file back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "option_file_support.h"
#include "option_test_support.h"
#include "params/option_table.h"
#include "params/params.h"

using namespace quarix;

namespace {

// The tests save a context with QXL_save_param_file and either check the text or load it into a
// second context. written() returns the whole file as one string, valueLine() picks one option's
// line from it, and printed() gives the value a double has after being written and read. The
// layout and read-back tests walk the list that optionList() returns for OL_WRITER, so an option
// added to that list is covered by both without a new case; the expected count has to be raised
// with it.
std::string written(QX_context* qc) {
    ScratchFile f;
    EXPECT_EQ(QXL_save_param_file(qc, f.c_str()), 0);
    return f.read();
}

// The value line of an option: the first line that starts with the name
// and a blank.
std::string valueLine(const std::string& file, const std::string& name) {
    std::istringstream in(file);
    std::string line;
    // The blank is compared along with the name, so feastol does not match the line of
    // feastol_abs. A string option written behind a '#' does not match either.
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + " ") == 0) return line;
    // This text equals no expected line, so a missing option fails the comparison and is easy to
    // spot in its output.
    return "(none)";
}

// What a double looks like after the round trip through %g.
double printed(double v) {
    char text[64];
    // %g keeps six significant digits: 1.23456789e-7 is printed as 1.23457e-07, and that text is
    // read back as a slightly different double.
    std::snprintf(text, sizeof text, "%g", v);
    return std::strtod(text, nullptr);
}

}  // namespace

TEST(OptionFileWriter, FreshContextLayout) {
    CapturedContext c;
    const std::string file = written(c.qc);
    const std::string banner = "\n# Dovenra Quarix 13.2.0 Options file\n# ";
    ASSERT_EQ(file.compare(0, banner.size(), banner), 0);
    // The last line of the banner goes on after its "# ", so the search starts behind the fixed
    // text. The first empty line ends the header, and the options begin two characters after the
    // position found.
    const size_t bodyStart = file.find("\n\n", banner.size());
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(file.substr(file.size() - 2), "\n\n");

    // Each option once, in the writer's order, its documentation right
    // before its value line and an empty line after it.
    const OptionEntry* entries[256];
    const int n = optionList(OL_WRITER, entries, 256);
    EXPECT_EQ(n, 180);
    // This position moves through the file block by block: documentation, value line, empty line.
    // Text that does not belong to a block stops the test at the option where it appears.
    size_t at = bodyStart + 2;
    for (int i = 0; i < n; ++i) {
        const OptionEntry* e = entries[i];
        SCOPED_TRACE(e->writer.name);
        const std::string doc = e->doc ? e->doc : "";
        ASSERT_EQ(file.compare(at, doc.size(), doc), 0);
        at += doc.size();
        const size_t end = file.find('\n', at);
        const std::string line = file.substr(at, end - at);
        // No string option has a value in a fresh context, so their lines are written behind a '#'
        // and read back as comments, for example "#outname      .".
        const std::string expectName = e->type == OPT_STRING ? "#" + std::string(e->writer.name) : e->writer.name;
        EXPECT_EQ(line.compare(0, expectName.size() + 1, expectName + " "), 0) << line;
        at = end + 1;
        ASSERT_EQ(file.compare(at, 1, "\n"), 0);
        at += 1;
    }
    // Ending exactly at the file size proves that nothing follows the last block.
    EXPECT_EQ(at, file.size());
}

TEST(OptionFileWriter, ValueForms) {
    CapturedContext c;
    QxOptions& o = c.qc->opt;
    std::string file = written(c.qc);
    const struct {
        const char* name;
        const char* line;
    } fresh[] = {
        {"algorithm", "algorithm    auto"},
        {"bar_linsys", "bar_linsys             auto"},
        {"cg_maxit", "cg_maxit     -1"},
        {"cpuplatform", "cpuplatform       auto"},
        {"feastol", "feastol      1e-06"},
        {"feastol_abs", "feastol_abs  0.001"},
        {"maxtime_cpu", "maxtime_cpu  1e+08"},
        {"gradopt", "gradopt      exact"},
        {"mip_heuristic_terminate", "mip_heuristic_terminate feasible"},
        {"restarts", "restarts       -1"},
    };
    // The whole line is compared, so the number of blanks, which differs from option to option, is
    // checked as well.
    for (const auto& t : fresh) EXPECT_EQ(valueLine(file, t.name), t.line);
    EXPECT_NE(file.find("\n#outdir       .\n"), std::string::npos);
    EXPECT_NE(file.find("\n#outname      .\n"), std::string::npos);
    EXPECT_NE(file.find("\n#out_csvname  .\n"), std::string::npos);
    EXPECT_EQ(file.find("\nblasoptionlib "), std::string::npos);

    // The fields are written directly, which lets numbers through that the reader would refuse.
    // Values without a word of their own are printed as numbers, such as linsolver 10. cg_maxit
    // and restarts are right-aligned in two places, so 5 takes one blank more than -1.
    o.linsolver = 10;
    o.act_qpalg = 4;
    o.cpuplatform = 0;
    o.honorbnds = 7;
    o.hessopt = 7;
    o.derivcheck = 2;
    o.mip_heuristic_terminate = 2;
    o.cg_maxit = 5;
    o.restarts = 3;
    o.mip_branchrule = 3;
    setOwnedString(c.qc, &o.blasoptionlib, "/opt/blas/libmyblas.so");
    setOwnedString(c.qc, &o.outname, "run.log");
    file = written(c.qc);
    const struct {
        const char* name;
        const char* line;
    } changed[] = {
        {"linsolver", "linsolver    10"},
        {"act_qpalg", "act_qpalg    4"},
        {"cpuplatform", "cpuplatform       0"},
        {"honorbnds", "honorbnds    7"},
        {"hessopt", "hessopt      7"},
        {"derivcheck", "derivcheck   2"},
        {"mip_heuristic_terminate", "mip_heuristic_terminate 2"},
        {"cg_maxit", "cg_maxit      5"},
        {"restarts", "restarts        3"},
        {"mip_branchrule", "mip_branchrule 3"},
        {"outname", "outname      run.log"},
    };
    for (const auto& t : changed) EXPECT_EQ(valueLine(file, t.name), t.line);
    o.cpuplatform = 5;
    // The file has to be written again because the earlier text still holds cpuplatform 0. The
    // check after this one goes back to that earlier text.
    EXPECT_EQ(valueLine(written(c.qc), "cpuplatform"), "cpuplatform       5");
    // Once it has a value, blasoptionlib gets a live line directly after the blasoption block,
    // with its documentation in between.
    EXPECT_NE(file.find("\nblasoption   intel\n\n# Location of the dynamic BLAS/LAPACK library.\n"
                        "blasoptionlib  /opt/blas/libmyblas.so\n\n"),
              std::string::npos);

    // Numbers beyond the reader's maxima are refused when read back.
    CapturedContext d;
    // These are two lines the writer produced above. The load refuses both and the fields keep
    // their default 0, so a saved file reads back fully when its values are within the reader's
    // ranges.
    ScratchFile f("linsolver    10\nact_qpalg    4\n");
    EXPECT_EQ(QXL_load_param_file(d.qc, f.c_str()), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(d.qc->opt.linsolver, 0);
    EXPECT_EQ(d.qc->opt.act_qpalg, 0);
}

TEST(OptionFileWriter, ReadsBackToTheSameValues) {
    CapturedContext c;
    QxOptions& o = c.qc->opt;
    o.feastol = 1.23456789e-7;
    o.maxit = 1234;
    o.hessopt = 6;
    o.honorbnds = 1;
    o.bar_linsys = 2;
    o.mip_heuristic_terminate = 2;
    o.mip_cutoff = -3.14159265;
    o.presolve_level = 2;
    o.ms_seed = 42;
    o.outmode = 0;
    o.debug = 2;
    setOwnedString(c.qc, &o.outname, "run.log");
    setOwnedString(c.qc, &o.cplexlibname, "/opt/lp/libcpx.so");
    // tuner is left at 0, so the load keeps this name without opening the file. With tuner 1 the
    // missing file would make the load fail.
    setOwnedString(c.qc, &o.tuner_optionsfile, "tune.opt");
    ScratchFile f;
    ASSERT_EQ(QXL_save_param_file(c.qc, f.c_str()), 0);

    CapturedContext d;
    EXPECT_EQ(QXL_load_param_file(d.qc, f.c_str()), 0);
    EXPECT_EQ(d.take(), "");
    const OptionEntry* entries[256];
    const int n = optionList(OL_WRITER, entries, 256);
    // The fields are compared one by one by type, since a memcmp would trip over the string
    // addresses and the digits lost in printing.
    for (int i = 0; i < n; ++i) {
        const OptionEntry* e = entries[i];
        SCOPED_TRACE(e->name);
        if (e->type == OPT_INT) {
            EXPECT_EQ(*intField(d.qc, e), *intField(c.qc, e));
        } else if (e->type == OPT_DOUBLE) {
            // The expected value goes through the same rounding to six digits as the one in the
            // file.
            EXPECT_EQ(*doubleField(d.qc, e), printed(*doubleField(c.qc, e)));
        } else {
            const char* a = *stringField(c.qc, e);
            const char* b = *stringField(d.qc, e);
            // An option without a string was written as a comment, so it has to be unset in the
            // second context too.
            EXPECT_STREQ(a ? a : "(null)", b ? b : "(null)");
        }
    }
    // A literal value backs up the loop, whose expected doubles come from printed().
    EXPECT_EQ(d.qc->opt.feastol, 1.23457e-7);
    EXPECT_STREQ(d.qc->opt.cplexlibname, "/opt/lp/libcpx.so");
    EXPECT_STREQ(d.qc->opt.tuner_optionsfile, "tune.opt");
}

TEST(OptionFileWriter, TextsWithBlanksReadBackWithOne) {
    // The reader joins the words of a text with single blanks, so "out  dir" comes back as "out
    // dir". Both directories are created, one for the name that is set and one for the name that
    // is read. The results of mkdir are not checked, so a directory left by an earlier run does no
    // harm.
    const std::string two = std::string(QX_TEST_BINARY_DIR) + "/out  dir";
    const std::string one = std::string(QX_TEST_BINARY_DIR) + "/out dir";
    mkdir(two.c_str(), 0755);
    mkdir(one.c_str(), 0755);
    CapturedContext c;
    ASSERT_EQ(QXL_set_char_param(c.qc, 1047, two.c_str()), 0);
    ScratchFile f;
    ASSERT_EQ(QXL_save_param_file(c.qc, f.c_str()), 0);
    // The file still holds both blanks, so the second one is lost in reading and not in writing.
    // The slash at the end was added when the option was set.
    EXPECT_EQ(valueLine(f.read(), "outdir"), "outdir       " + two + "/");
    CapturedContext d;
    EXPECT_EQ(QXL_load_param_file(d.qc, f.c_str()), 0);
    EXPECT_STREQ(d.qc->opt.outdir, (one + "/").c_str());
    rmdir(two.c_str());
    rmdir(one.c_str());
}

TEST(OptionFileWriter, CallRefusals) {
    CapturedContext c;
    EXPECT_EQ(QXL_save_param_file(c.qc, "/no/such/dir/out.opt"), QX_RC_OPEN_FILE_ERR);
    // The writer reports a file it cannot open as a warning, where the loader calls it an error.
    EXPECT_EQ(c.take(), "WARNING: Quarix could not open file '/no/such/dir/out.opt' for output.\n");
    EXPECT_EQ(QXL_save_param_file(c.qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(QXL_save_param_file(nullptr, "x.opt"), QX_RC_BAD_QXPTR);
    // Neither the solving flag nor the error state stops the writer.
    c.qc->solving = 1;
    // The loader refuses to run in either of these states.
    c.qc->errorState = 1;
    ScratchFile f;
    EXPECT_EQ(QXL_save_param_file(c.qc, f.c_str()), 0);
    EXPECT_FALSE(f.read().empty());
}
