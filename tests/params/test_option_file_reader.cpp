// Reading option files: comments, separators, line ends, line numbers in
// the messages, refused lines and the tuner file an option file names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "option_file_support.h"
#include "option_test_support.h"
#include "params/tuner_lists.h"

namespace {

// The tests write small option files to scratch files, load them with QXL_load_param_file and
// check the return code, the option fields and the captured text. A refused line prints its own
// message followed by the two-line text that refused() builds around this constant; the load then
// goes on with the next line and returns QX_RC_BAD_PARAMINPUT at the end. take() hands over the
// text gathered so far and empties it, so a check sees what was printed since the last take().
const char kRefused[] = "       This option will be ignored if the optimization continues.\n";

std::string refused(const std::string& name) {
    return "ERROR: Quarix option '" + name + "', was not set correctly.\n" + kRefused;
}

}  // namespace

TEST(OptionFileReader, CommentsAndBlankLinesChangeNothing) {
    for (const char* content : {"", "\n\n", "# a comment\n   \t# indented comment\n\t \n#\n", "  \t  "}) {
        CapturedContext c;
        ScratchFile f(content);
        // The copy holds the string pointers too, so the memcmp below also fails if a string
        // option was set.
        const QxOptions before = c.qc->opt;
        EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), 0);
        EXPECT_EQ(std::memcmp(&before, &c.qc->opt, sizeof before), 0);
        EXPECT_EQ(c.take(), "");
    }
}

TEST(OptionFileReader, TokensAndComments) {
    CapturedContext c;
    ScratchFile f(
        "outlev 3 # the output level\n"
        "maxit\t\t 12#x\n"
        "\t  HESSOPT   lbfgs\n"
        "feastol 1e-5 #1e-3\n"
        "outname a#b\n"
        "# maxit 99\n");
    // Names match in any case and blanks or tabs separate the tokens. A '#' ends a number even
    // without a blank before it, so 12#x gives 12, but inside a text it is kept: outname becomes
    // a#b. The word lbfgs is stored as 6.
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), 0);
    EXPECT_EQ(c.qc->opt.outlev, 3);
    EXPECT_EQ(c.qc->opt.maxit, 12);
    EXPECT_EQ(c.qc->opt.hessopt, 6);
    EXPECT_EQ(c.qc->opt.feastol, 1e-5);
    EXPECT_STREQ(c.qc->opt.outname, "a#b");
    EXPECT_EQ(c.take(), "");
}

TEST(OptionFileReader, CrLfReadsLikeLf) {
    const std::string lines[] = {"outlev 4", "outname some name", "feastol 2e-7", "# note", "", "bar_murule probing"};
    std::string lf, crlf;
    for (const std::string& l : lines) {
        lf += l + "\n";
        crlf += l + "\r\n";
    }
    CapturedContext a, b;
    ScratchFile fa(lf), fb(crlf);
    EXPECT_EQ(QXL_load_param_file(a.qc, fa.c_str()), 0);
    EXPECT_EQ(QXL_load_param_file(b.qc, fb.c_str()), 0);
    // A carriage return left on the line would show here as an extra last character of the name.
    EXPECT_STREQ(b.qc->opt.outname, "some name");
    EXPECT_STREQ(a.qc->opt.outname, b.qc->opt.outname);
    EXPECT_EQ(a.qc->opt.outlev, 4);
    EXPECT_EQ(b.qc->opt.bar_murule, 3);
    QxOptions oa = a.qc->opt, ob = b.qc->opt;
    // Each context owns its own copy of the name, so the two pointers differ although the texts
    // are equal. They are cleared in the local copies, which leaves the contexts their strings to
    // free and lets memcmp compare the rest.
    oa.outname = ob.outname = nullptr;
    EXPECT_EQ(std::memcmp(&oa, &ob, sizeof oa), 0);
}

TEST(OptionFileReader, RefusedLinesNameTheirLineAndTheRestApplies) {
    CapturedContext c;
    ScratchFile f(
        "# first line\n"
        "maxit 5\n"
        "outlev\n"
        "hessopt quadratic\n"
        "no_such_option 1\n"
        "\n"
        "feastol 1e-4\n");
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(c.qc->opt.maxit, 5);
    EXPECT_EQ(c.qc->opt.outlev, 2);
    EXPECT_EQ(c.qc->opt.hessopt, 0);
    EXPECT_EQ(c.qc->opt.feastol, 1e-4);
    EXPECT_EQ(c.take(), "QXL_load_param_file missing argument for 'outlev', line 3\n" + refused("outlev") +
                            "QXL_load_param_file detects syntax error for 'hessopt', line 4\n" + refused("hessopt") +
                            "QX_load_param_file found unknown token 'no_such_option', line 5\n" +
                            refused("no_such_option"));
}

TEST(OptionFileReader, LaterLinesWin) {
    CapturedContext c;
    ScratchFile f("maxit 5\nmaxit 6\nmaxit -x\n");
    // The third line is refused and leaves maxit as the second line set it, so the result is 6 and
    // not the default 0.
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(c.qc->opt.maxit, 6);
}

TEST(OptionFileReader, EleventhTokenRunsToTheEndOfTheLine) {
    CapturedContext c;
    // The name is token 1 and a to i are tokens 2 to 10, so j starts the eleventh. The two blanks
    // between a and b shrink to one, while the two blanks and the tab after j stay. The blanks and
    // the carriage return at the end are dropped.
    ScratchFile f("outname a  b c d e f g h i   j  k\tl   \r\nmaxit 3\n");
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), 0);
    // Nine words joined by single blanks, then the rest of the line as it
    // stands, without the separators that end the line.
    EXPECT_STREQ(c.qc->opt.outname, "a b c d e f g h i j  k\tl");
    EXPECT_EQ(c.qc->opt.maxit, 3);
}

TEST(OptionFileReader, OverlongLinesAreRefusedWhole) {
    CapturedContext c;
    // Cut at the buffer, the tail of the first line would read as a line
    // "outlev 5" of its own.
    const std::string longLine = "outname " + std::string(1015, 'a') + " outlev 5";
    ScratchFile f(longLine + "\noutlev\n");
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(c.qc->opt.outlev, 2);
    EXPECT_EQ(c.qc->opt.outname, nullptr);
    EXPECT_EQ(c.take(), "QXL_load_param_file finds line 1 longer than 1023 characters\n" + refused("outname") +
                            "QXL_load_param_file missing argument for 'outlev', line 2\n" + refused("outlev"));
}

TEST(OptionFileReader, LineLengthLimit) {
    // The limit counts the characters before the line end: 8 for the name and its blank plus 1015
    // is 1023 and passes, 1016 makes 1024 and is refused. CR and LF do not count, and neither does
    // a comment, however long.
    const struct {
        std::string content;
        int rc;
        size_t outnameLength;
    } cases[] = {
        {"outname " + std::string(1015, 'b') + "\n", 0, 1015},    // 1023 characters
        {"outname " + std::string(1015, 'b') + "\r\n", 0, 1015},  // the same with CR LF
        {"outname " + std::string(1015, 'b'), 0, 1015},           // without a line end
        {"outname " + std::string(1016, 'b') + "\n", QX_RC_BAD_PARAMINPUT, 0},
        {"outname " + std::string(1016, 'b') + "\r\n", QX_RC_BAD_PARAMINPUT, 0},
        // Long comments are comments, also after a setting.
        {"#" + std::string(3000, 'c') + "\n", 0, 0},
        {"outname x # " + std::string(3000, 'c') + " outlev 1\n", 0, 1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.content.size());
        CapturedContext c;
        ScratchFile f(t.content);
        EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), t.rc);
        // An unset name counts as length 0, which is what the refused lines and the pure comment
        // expect.
        EXPECT_EQ(c.qc->opt.outname ? std::strlen(c.qc->opt.outname) : 0u, t.outnameLength);
        // The last case ends its comment with outlev 1. If the comment were cut at the buffer and
        // its tail read as a new line, outlev would no longer be 2.
        EXPECT_EQ(c.qc->opt.outlev, 2);
    }
}

TEST(OptionFileReader, CallRefusals) {
    CapturedContext c;
    EXPECT_EQ(QXL_load_param_file(c.qc, "/no/such/dir/options.opt"), QX_RC_OPEN_FILE_ERR);
    EXPECT_EQ(c.take(), "ERROR: Quarix could not open file '/no/such/dir/options.opt' for input.\n");
    // A null file name is refused with a code of its own, before the solving and error states come
    // into play.
    EXPECT_EQ(QXL_load_param_file(c.qc, nullptr), QX_RC_NULL_POINTER);

    ScratchFile f("maxit 5\n");
    // The two states are tested one at a time because they differ in output: solving prints a
    // message, the error state refuses silently.
    c.qc->solving = 1;
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(c.take(), "ERROR: Cannot call QXL_load_param_file while solving.\n");
    c.qc->solving = 0;
    c.qc->errorState = 1;
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(c.take(), "");
    // The file would have set maxit to 5, so 0 shows that neither refused call read it.
    EXPECT_EQ(c.qc->opt.maxit, 0);
    EXPECT_EQ(QXL_load_param_file(nullptr, f.c_str()), QX_RC_BAD_QXPTR);
}

TEST(OptionFileReader, TunerFileNamedWithTunerOn) {
    ScratchFile tunerFile("bar_murule\nhonorbnds 0 2\n");
    {
        CapturedContext c;
        ScratchFile f("tuner 1\ntuner_optionsfile " + tunerFile.path + "\nmaxit 7\n");
        EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), 0);
        ASSERT_NE(c.qc->par.tuner, nullptr);
        EXPECT_EQ(c.qc->par.tuner->fileLoaded, 1);
        EXPECT_EQ(c.qc->par.tuner->numEntries, 2);
        // honorbnds lists two values and bar_murule none. A bare name stands for a built-in set of
        // values, here six, which gives 6 * 2 = 12 combinations.
        EXPECT_EQ(c.qc->par.tuner->numCombinations, 12);
        EXPECT_EQ(c.qc->opt.maxit, 7);
        EXPECT_STREQ(c.qc->opt.tuner_optionsfile, tunerFile.c_str());
    }
    {
        // tuner stays 0: the name is kept, the file is not read.
        CapturedContext c;
        ScratchFile f("tuner_optionsfile " + tunerFile.path + "\n");
        EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), 0);
        EXPECT_EQ(c.qc->par.tuner, nullptr);
        EXPECT_STREQ(c.qc->opt.tuner_optionsfile, tunerFile.c_str());
    }
    {
        CapturedContext c;
        // The name comes before tuner 1 here and after it in the first block, and the tuner file
        // is looked for in both cases, so the order of the two lines does not matter. A tuner file
        // that cannot be opened gives a warning and a failing return code, but the settings of the
        // option file still apply.
        ScratchFile f("tuner_optionsfile /no/such/tuner.opt\ntuner 1\nmaxit 7\n");
        EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), QX_RC_BAD_PARAMINPUT);
        EXPECT_EQ(c.take(), "WARNING: Quarix could not open file '/no/such/tuner.opt' for input.\n");
        EXPECT_EQ(c.qc->opt.maxit, 7);
        EXPECT_EQ(c.qc->opt.tuner, 1);
    }
}
