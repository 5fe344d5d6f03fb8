// The option value-text parser: numbers in C's base-0 form, value names,
// doubles, strings, the maxima and the messages with and without a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "option_test_support.h"
#include "params/params_internal.h"

using namespace quarix;

namespace {

// Keeps the return code and the type written through the out parameter together, so one call can
// be checked for both. In these tests the code is 1 for an accepted setting, -1 for a refused one
// and -3 for an unknown name.
struct Line {
    int rc;
    int type;
};

// One option-file line (line >= 0) or text-setter call (line < 0).
Line parse(CapturedContext& c, std::vector<const char*> tokens, int line = 7, int tuner = 0) {
    // The types expected in this file are 1 for integers, 2 for doubles and 3 for strings, so
    // starting at -1 makes a call that leaves the type unwritten fail the check.
    int type = -1;
    const int rc = setOptionFromTokens(c.qc, line, static_cast<int>(tokens.size()), tokens.data(), tuner, &type);
    return {rc, type};
}

}  // namespace

// Each text goes to outlev, whose maximum is 6 and whose value in a new context is 2; a refused
// text must leave that 2. Base 0 makes "010" octal 8 and "07" 7, both too large, while "06" just
// fits. Text after the digits is refused in "3abc" but accepted after a '#'. "4294967297" is 2^32
// + 1: it is expected to be stored as 1, so the maximum applies to the narrowed number. "-7"
// passes because outlev has no lower bound.
TEST(OptionText, IntegerNumbersInBaseZero) {
    const struct {
        const char* text;
        int rc;
        int stored;
    } cases[] = {{"3", 1, 3}, {"0x3", 1, 3}, {"3abc", -1, 2}, {"3#note", 1, 3}, {"  4", 1, 4}, {"-7", 1, -7}, {"010", -1, 2}, {"07", -1, 2},
                 {"06", 1, 6}, {"+5", 1, 5}, {"4294967297", 1, 1}};
    // Every case gets its own context, so a value stored by one text can't hide that the next one
    // was refused.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        CapturedContext c;
        const Line r = parse(c, {"outlev", k.text});
        EXPECT_EQ(r.rc, k.rc);
        // The type is reported for refused values too, so a caller can tell which kind of option
        // failed.
        EXPECT_EQ(r.type, 1);
        EXPECT_EQ(c.qc->opt.outlev, k.stored);
    }
    // The message gives the parsed number, not the text: "010" is reported as value 8.
    CapturedContext c;
    parse(c, {"outlev", "010"});
    EXPECT_EQ(c.take(), "QXL_load_param_file finds value 8 for 'outlev' out of range (maximum is 6), line 7\n");
}

// Names and numbers are accepted by separate rules. "klu" stores 10 in linsolver although the
// number 10 is refused and 9 is the largest accepted one; "all" stores 2 in mip_cutting_plane
// although "2" is refused. A table change to the maximum therefore mustn't be derived from the
// largest named value.
TEST(OptionText, ValueNames) {
    const struct {
        const char* name;
        const char* value;
        int rc;
        // The field is listed apart from the option name because several names write a field
        // called something else: "lpsolver" sets act_lpsolver, "barrule" sets bar_murule and
        // "multistart" sets ms_enable.
        int32_t QxOptions::*field;
        // For a row with rc -1 this is the value a new context starts with, so changing a default
        // means changing such rows as well.
        int stored;
    } cases[] = {
        {"hessopt", "LBFGS", 1, &QxOptions::hessopt, 6},
        {"hessopt", "gauss_newton", 1, &QxOptions::hessopt, 7},
        {"honorbnds", "auto", 1, &QxOptions::honorbnds, -1},
        {"honorbnds", "-5", 1, &QxOptions::honorbnds, -5},
        {"linsolver", "klu", 1, &QxOptions::linsolver, 10},
        {"linsolver", "10", -1, &QxOptions::linsolver, 0},
        {"linsolver", "9", 1, &QxOptions::linsolver, 9},
        {"outmode", "90", 1, &QxOptions::outmode, 90},
        {"outmode", "91", -1, &QxOptions::outmode, 0},
        {"outmode", "both", 1, &QxOptions::outmode, 2},
        {"gradopt", "central", 1, &QxOptions::gradopt, 3},
        {"act_lpsolver", "xpress", 1, &QxOptions::act_lpsolver, 3},
        {"lpsolver", "cplex", 1, &QxOptions::act_lpsolver, 2},
        {"act_qpalg", "multi", 1, &QxOptions::act_qpalg, 5},
        {"act_qpalg", "4", -1, &QxOptions::act_qpalg, 0},
        {"mip_lpalg", "sqp", 1, &QxOptions::mip_lpalg, 4},
        {"blasoption", "apple", 1, &QxOptions::blasoption, 4},
        {"debug", "999", 1, &QxOptions::debug, 999},
        {"debug", "execution", 1, &QxOptions::debug, 2},
        {"presolveop_tighten", "varbnd", 1, &QxOptions::presolveop_tighten, 1},
        {"presolveop_tighten", "coef", -1, &QxOptions::presolveop_tighten, -1},
        {"derivcheck_terminate", "always", 1, &QxOptions::derivcheck_terminate, 2},
        {"derivcheck_type", "central", 1, &QxOptions::derivcheck_type, 2},
        {"cpuplatform", "avx512", 1, &QxOptions::cpuplatform, 4},
        {"cpuplatform", "compat", 1, &QxOptions::cpuplatform, 1},
        {"cg_precond", "chol", 1, &QxOptions::cg_precond, 1},
        {"mip_heuristic", "diving", 1, &QxOptions::mip_heuristic, 4},
        {"mip_heuristic", "none", 1, &QxOptions::mip_heuristic, 0},
        {"mip_heuristic_terminate", "limit", 1, &QxOptions::mip_heuristic_terminate, 2},
        {"mip_method", "misqp", 1, &QxOptions::mip_method, 3},
        {"mip_outlevel", "iterstime", 1, &QxOptions::mip_outlevel, 2},
        {"mip_outlevel", "root", -1, &QxOptions::mip_outlevel, 2},
        {"mip_cutting_plane", "all", 1, &QxOptions::mip_cutting_plane, 2},
        {"mip_cutting_plane", "2", -1, &QxOptions::mip_cutting_plane, 1},
        {"linsolver_inexact", "yes", 1, &QxOptions::linsolver_inexact, 1},
        {"out_jsoninfo", "yes", 1, &QxOptions::out_jsoninfo, 1},
        {"mip_cut_strategy", "tree", 1, &QxOptions::mip_cut_strategy, 2},
        {"feasible", "yes", 1, &QxOptions::bar_feasible, 1},
        {"feasible", "stay", -1, &QxOptions::bar_feasible, 0},
        {"bar_feasible", "get_stay", 1, &QxOptions::bar_feasible, 3},
        {"barrule", "quality", 1, &QxOptions::bar_murule, 6},
        {"multistart", "yes", 1, &QxOptions::ms_enable, 1},
        {"maxcrossit", "12", 1, &QxOptions::bar_maxcrossit, 12},
        {"findiff_terminate", "errest", 1, &QxOptions::findiff_terminate, 1},
        {"mip_rounding", "nlp_always", 1, &QxOptions::mip_rounding, 4},
        {"lmsize", "101", -1, &QxOptions::lmsize, 10},
        {"lmsize", "100", 1, &QxOptions::lmsize, 100},
        {"tuner_outsub", "3", -1, &QxOptions::tuner_outsub, 0},
        {"mip_heuristic_diving", "31", 1, &QxOptions::mip_heuristic_diving, 31},
        {"mip_heuristic_lns", "4", -1, &QxOptions::mip_heuristic_lns, -1},
        {"presolve_dbg", "3", -1, &QxOptions::presolve_dbg, 0},
        {"maxit", "123456", 1, &QxOptions::maxit, 123456},
        {"mip_skipfactor", "5", 1, &QxOptions::mip_skipfactor, 5},
        {"simplex_maxit", "5", 1, &QxOptions::simplex_maxit, 5},
        {"par_msnumthreads", "3", 1, &QxOptions::ms_numthreads, 3},
    };
    // A new context for every row keeps the rows independent; several of them set the same field,
    // and the refused ones rely on seeing the untouched default.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + k.value);
        CapturedContext c;
        EXPECT_EQ(parse(c, {k.name, k.value}).rc, k.rc);
        EXPECT_EQ(c.qc->opt.*k.field, k.stored);
    }
}

// The caller's name in a message follows from the arguments: a line of 0 or more with tuner 0
// gives QXL_load_param_file and the line number, a negative line gives QXL_set_param without one,
// and tuner 1 gives QXL_load_tuner_file.
TEST(OptionText, IntegerMessages) {
    const struct {
        std::vector<const char*> tokens;
        int line;
        // With 1 the tokens count as a tuner line, where a name without a value is accepted
        // silently: "maxit" alone gives 1 here but -1 on an ordinary line.
        int tuner;
        int rc;
        // The whole captured text, compared exactly, so an empty string demands silence. Order
        // counts too: for 'par_numthreads' the deprecation warning comes before the error about
        // the value, while 'maxcgit' with a bad value prints the error alone.
        const char* printed;
    } cases[] = {
        {{"hessopt", "cubic"}, 3, 0, -1, "QXL_load_param_file detects syntax error for 'hessopt', line 3\n"},
        {{"hessopt", "cubic"}, -1, 0, -1, "QXL_set_param detects syntax error for 'hessopt'\n"},
        {{"hessopt", "cubic"}, 3, 1, -1, "QXL_load_tuner_file detects syntax error for 'hessopt', line 3\n"},
        {{"maxit", "many"}, 4, 0, -1,
         "QXL_load_param_file detects bad option value 'many' for option 'maxit'.\n"
         "The value for this option setting should be a simple number.\n"},
        {{"maxit", "many"}, -1, 0, -1,
         "QXL_set_param detects bad option value 'many' for option 'maxit'.\n"
         "The value for this option setting should be a simple number.\n"},
        {{"maxit"}, 5, 0, -1, "QXL_load_param_file missing argument for 'maxit', line 5\n"},
        {{"maxit"}, -1, 0, -1, "QXL_set_param missing argument for 'maxit'\n"},
        {{"maxit"}, 5, 1, 1, ""},
        {{"maxit", "1", "2"}, 6, 0, -1, "QXL_load_param_file found extra tokens for 'maxit', line 6\n"},
        {{"maxit", "1", "2"}, -1, 0, -1, "QXL_set_param found extra tokens for 'maxit'\n"},
        {{"outlev", "7"}, -1, 0, -1, "QXL_set_param finds value 7 for 'outlev' out of range (maximum is 6)\n"},
        {{"maxcgit", "8"}, 2, 0, 1, "WARNING:  Option 'maxcgit' deprecated, please use 'cg_maxit'.\n"},
        {{"maxcgit", "x"}, 2, 0, -1,
         "QXL_load_param_file detects bad option value 'x' for option 'maxcgit'.\n"
         "The value for this option setting should be a simple number.\n"},
        {{"par_numthreads", "x"}, 2, 0, -1,
         "WARNING:  Option 'par_numthreads' deprecated, please use 'numthreads'.\n"
         "QXL_load_param_file detects bad option value 'x' for option 'par_numthreads'.\n"
         "The value for this option setting should be a simple number.\n"},
        {{"mip_heuristic", "1"}, 2, 0, 1, ""},
        {{"presolve", "2"}, 8, 0, -1,
         "QXL_load_param_file finds value 2 for 'presolve' out of range (maximum is 1), line 8\n"
         "QXL_load_param_file finds value 2 for 'presolve' out of range (maximum is 1), line 8\n"},
        {{"presolve", "basic"}, 8, 0, 1, "QXL_load_param_file detects syntax error for 'presolve', line 8\n"},
        {{"shiftinit", "1"}, 9, 0, 1, "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"},
        {{"maxtimecpu", "10"}, 9, 0, -3, "QX_load_param_file found unknown token 'maxtimecpu', line 9\n"},
        {{"MaxTimeCpu", "10"}, -1, 0, -3, "QX_set_param found unknown token 'MaxTimeCpu'\n"},
    };
    for (const auto& k : cases) {
        // Some options appear in several rows, so the trace adds the line number to the name.
        SCOPED_TRACE(std::string(k.tokens[0]) + " line " + std::to_string(k.line));
        CapturedContext c;
        EXPECT_EQ(parse(c, k.tokens, k.line, k.tuner).rc, k.rc);
        EXPECT_EQ(c.take(), k.printed);
    }
}

// All steps share one context, so each check also depends on the value left by the step before it.
TEST(OptionText, PresolveAndDeprecatedNamesSet) {
    CapturedContext c;
    // Starting from 0 makes the 1 found after "basic" proof that the parser wrote the field.
    c.qc->opt.presolve = 0;
    EXPECT_EQ(parse(c, {"presolve", "basic"}).rc, 1);
    EXPECT_EQ(c.qc->opt.presolve, 1);
    EXPECT_EQ(parse(c, {"presolve", "no"}).rc, 1);
    EXPECT_EQ(c.qc->opt.presolve, 0);
    // The deprecated name writes the field of its replacement, cg_maxit.
    EXPECT_EQ(parse(c, {"maxcgit", "8"}).rc, 1);
    EXPECT_EQ(c.qc->opt.cg_maxit, 8);
    // 'shiftinit' is accepted but must not change honorbnds, the option its warning points to.
    // Comparing with the saved value keeps the test independent of the default.
    const int honorbnds = c.qc->opt.honorbnds;
    EXPECT_EQ(parse(c, {"shiftinit", "1"}).rc, 1);
    EXPECT_EQ(c.qc->opt.honorbnds, honorbnds);
}

// On a tuner line the parser stores only the first of several values in the option: "outlev 1 2 3"
// leaves 1, and "feastol 1e-3 1e-4" leaves 1e-3. A number option with no value at all is accepted
// and keeps what it had.
TEST(OptionText, TunerLines) {
    CapturedContext c;
    EXPECT_EQ(parse(c, {"outlev", "1", "2", "3"}, 4, 1).rc, 1);
    EXPECT_EQ(c.qc->opt.outlev, 1);
    EXPECT_EQ(parse(c, {"outlev"}, 5, 1).rc, 1);
    EXPECT_EQ(c.qc->opt.outlev, 1);
    EXPECT_EQ(parse(c, {"feastol", "1e-3", "1e-4"}, 6, 1).rc, 1);
    EXPECT_EQ(c.qc->opt.feastol, 1e-3);
    EXPECT_EQ(parse(c, {"feastol"}, 7, 1).rc, 1);
    // String options are the exception: even on a tuner line they need a value.
    EXPECT_EQ(parse(c, {"outname"}, 8, 1).rc, -1);
    // Read once at the end, so this also shows that the four number lines before it printed
    // nothing.
    EXPECT_EQ(c.take(), "Argument for outname missing, line 8\n");
}

// One context runs through the whole test. A refused value must leave the last accepted one, which
// is first the default 1e-6 and, after "1e-7" is set, 1e-7.
TEST(OptionText, Doubles) {
    CapturedContext c;
    // A number with text after it is a damaged value, not a shorter one.
    Line r = parse(c, {"feastol", "1e-7xyz"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(c.qc->opt.feastol, 1e-6);
    EXPECT_EQ(c.take(), "Required numerical parameter not understood for feastol, line 7\n");
    r = parse(c, {"feastol", "1e-7"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(c.qc->opt.feastol, 1e-7);
    EXPECT_EQ(parse(c, {"mu", "-3"}).rc, 1);  // no range check here
    // "mu" is another name for bar_initmu.
    EXPECT_EQ(c.qc->opt.bar_initmu, -3.0);
    EXPECT_EQ(parse(c, {"maxtime_cpu", "10"}).rc, 1);
    EXPECT_EQ(c.qc->opt.maxtimecpu, 10.0);
    // take() hands out the text gathered since its last call, so an empty result means the three
    // accepted settings above were silent.
    EXPECT_EQ(c.take(), "");
    r = parse(c, {"feastol", "tight"}, 11);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(c.qc->opt.feastol, 1e-7);
    // Messages for doubles print the line number even when it is negative, hence "line -1" below;
    // integer messages leave it out.
    EXPECT_EQ(parse(c, {"feastol"}, -1).rc, -1);
    EXPECT_EQ(parse(c, {"feastol", "1", "2"}, 12).rc, -1);
    // The three refusals are read together, which fixes their order as well as their wording.
    EXPECT_EQ(c.take(),
              "Required numerical parameter not understood for feastol, line 11\n"
              "Argument for feastol missing, line -1\n"
              "Extra tokens for feastol, line 12\n");
    // The deprecated name still sets the value, in the field of its replacement, and adds a
    // warning.
    EXPECT_EQ(parse(c, {"mip_integral_gap_abs", "0.5"}).rc, 1);
    EXPECT_EQ(c.qc->opt.mip_opt_gap_abs, 0.5);
    EXPECT_EQ(c.take(), "WARNING:  Option 'mip_integral_gap_abs' deprecated, please use 'mip_opt_gap_abs'.\n");
    // Names that look like fields of the options are not thereby option names: the field
    // maxtimecpu is set through "maxtime_cpu", and "maxtimecpu" is unknown, giving -3.
    for (const char* name : {"maxtimecpu", "mip_maxtimecpu", "mip_maxtimereal", "bar_initshiftol",
                             "mip_heuristic_maxtimecpu", "mip_heuristic_maxtimereal", "linsolver_inexacttol"})
        EXPECT_EQ(parse(c, {name, "1"}).rc, -3) << name;
}

// The words after a string option are joined with one blank each, so "a", "b", "c" are stored as
// "a b c". The upper-case name in the second call shows that names match without regard to case.
TEST(OptionText, Strings) {
    CapturedContext c;
    Line r = parse(c, {"outname", "a", "b", "c"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.type, 3);
    EXPECT_STREQ(c.qc->opt.outname, "a b c");
    EXPECT_EQ(parse(c, {"OUT_CSVNAME", "stats.csv"}).rc, 1);
    EXPECT_STREQ(c.qc->opt.out_csvname, "stats.csv");
    EXPECT_EQ(parse(c, {"out_jsonname", "r.json"}).rc, 1);
    EXPECT_STREQ(c.qc->opt.out_jsonname, "r.json");
    EXPECT_EQ(parse(c, {"tuner_optionsfile", "t.opt"}).rc, 1);
    EXPECT_STREQ(c.qc->opt.tuner_optionsfile, "t.opt");
    // Set by hand so that the reset to 0 can be seen: naming another BLAS library must clear the
    // loaded mark.
    c.qc->blasLoaded = 1;
    EXPECT_EQ(parse(c, {"blasoptionlib", "libx.so"}).rc, 1);
    EXPECT_EQ(c.qc->blasLoaded, 0);
    // A missing argument is refused before the stored string is touched, so "a b c" is still there
    // afterwards.
    r = parse(c, {"outname"}, 3);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.type, 3);
    EXPECT_STREQ(c.qc->opt.outname, "a b c");
    EXPECT_EQ(c.take(), "Argument for outname missing, line 3\n");
}

TEST(OptionText, OutdirWordsAreJoinedAndChecked) {
    CapturedContext c;
    // The setter returns 0 although the directory check then drops the value; a caller learns of
    // that only from the warning.
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "outdir", "/tmp/a    b"), 0);
    // One token through the setter by name keeps its blanks; the directory
    // does not exist, so the check drops it.
    EXPECT_EQ(c.qc->opt.outdir, nullptr);
    // The warning is searched for instead of compared whole, so other output around it doesn't
    // fail the test.
    EXPECT_NE(c.take().find("WARNING: Could not find outdir '/tmp/a    b'.\n"), std::string::npos);
    // Two tokens arrive here, and joining them leaves a single blank, unlike the four kept above.
    // The result is 1 even though this directory isn't found either.
    EXPECT_EQ(parse(c, {"outdir", "/tmp/a", "b"}).rc, 1);
    EXPECT_NE(c.take().find("WARNING: Could not find outdir '/tmp/a b'.\n"), std::string::npos);
}

// blasLoaded is set back to 1 before each call, because otherwise a 0 left by the previous step
// would pass for a new reset.
TEST(OptionText, FollowUpSteps) {
    CapturedContext c;
    c.qc->blasLoaded = 1;
    EXPECT_EQ(parse(c, {"blasoption", "2"}).rc, 1);
    EXPECT_EQ(c.qc->blasLoaded, 0);
    c.qc->blasLoaded = 1;
    // The refused 9 leaves blasoption at the 2 set before, and the mark is still cleared, so the
    // follow-up step runs even when the value was refused.
    EXPECT_EQ(parse(c, {"blasoption", "9"}).rc, -1);  // refused, still dynamic
    EXPECT_EQ(c.qc->blasLoaded, 0);
    c.qc->blasLoaded = 1;
    // With a BLAS choice other than dynamic the mark has to survive.
    EXPECT_EQ(parse(c, {"blasoption", "intel"}).rc, 1);
    EXPECT_EQ(c.qc->blasLoaded, 1);
}
