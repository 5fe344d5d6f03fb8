// Damaged values in option and tuner files: a number with text after it,
// a word where a number belongs and a missing value are refused with the
// line's message, never read as another value; the rest of the file is read.
#include <gtest/gtest.h>

#include <string>

#include "option_file_support.h"
#include "option_test_support.h"
#include "params/tuner_lists.h"

namespace {

struct Damaged {
    const char* line;
    const char* message;  // part of the output
};

const Damaged kOptionLines[] = {
    {"opttol 1.0x26", "Required numerical parameter not understood for opttol"},
    {"opttol abc", "Required numerical parameter not understood for opttol"},
    {"opttol", "Argument for opttol missing"},
    {"maxit 12x", "detects bad option value '12x' for option 'maxit'"},
    {"maxit 1.5", "detects bad option value '1.5' for option 'maxit'"},
    {"outlev 2abc", "detects syntax error for 'outlev'"},
};

TEST(OptionFilesDamaged, OptionFileRefusesTheLineAndReadsTheRest) {
    for (const Damaged& d : kOptionLines) {
        SCOPED_TRACE(d.line);
        CapturedContext c;
        const QxOptions before = c.qc->opt;
        ScratchFile f(std::string(d.line) + "\nfeastol 1e-5\n");
        EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), QX_RC_BAD_PARAMINPUT);
        const std::string out = c.take();
        EXPECT_NE(out.find(d.message), std::string::npos) << out;
        EXPECT_EQ(c.qc->opt.opttol, before.opttol);
        EXPECT_EQ(c.qc->opt.maxit, before.maxit);
        EXPECT_EQ(c.qc->opt.outlev, before.outlev);
        EXPECT_EQ(c.qc->opt.feastol, 1e-5);
    }
}

TEST(OptionFilesDamaged, NumbersStayReadable) {
    CapturedContext c;
    ScratchFile f("opttol 1e-7\nmaxit 0x10\nfeastol 2.5E-4#note\n");
    EXPECT_EQ(QXL_load_param_file(c.qc, f.c_str()), 0);
    EXPECT_EQ(c.qc->opt.opttol, 1e-7);
    EXPECT_EQ(c.qc->opt.maxit, 16);
    EXPECT_EQ(c.qc->opt.feastol, 2.5e-4);
    EXPECT_EQ(c.take(), "");
}

TEST(OptionFilesDamaged, TunerFileRefusesADamagedValue) {
    for (const char* line : {"feastol 1e-3 1.0x26", "honorbnds 0 2abc", "opttol 1e-6 1e-8z"}) {
        SCOPED_TRACE(line);
        CapturedContext c;
        ScratchFile f(std::string(line) + "\nbar_feasible 0 2\n");
        EXPECT_NE(QXL_load_tuner_file(c.qc, f.c_str()), 0);
        const std::string out = c.take();
        EXPECT_NE(out.find("not a number"), std::string::npos) << out;
        ASSERT_NE(c.qc->par.tuner, nullptr);
        const QxTunerLists& t = *c.qc->par.tuner;
        ASSERT_EQ(t.numEntries, 1);
        EXPECT_STREQ(t.entries[0].name, "bar_feasible");
    }
}

}  // namespace
