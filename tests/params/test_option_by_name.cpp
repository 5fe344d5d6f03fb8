// Setting and reading options by name: each operation's own list of names,
// its return values and messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "option_test_support.h"

namespace {

// Builds the whole expected warning, including the two spaces after the colon and the closing line
// feed, because tests compare printed text exactly. Names are given in lower case even where the
// call uses capitals: "PAR_NUMTHREADS" is reported as 'par_numthreads'.
std::string deprecated(const char* name, const char* replacement) {
    return std::string("WARNING:  Option '") + name + "' deprecated, please use '" + replacement + "'.\n";
}

}  // namespace

TEST(OptionsByName, IntegerSetterGoesThroughTheTextParser) {
    CapturedContext c;
    // outlev has the value names 0 to 6. By name, 9 is refused with return value 1 and the default
    // 2 stays in place.
    EXPECT_EQ(QXL_set_int_param_by_name(c.qc, "outlev", 9), 1);
    EXPECT_EQ(c.take(), "QXL_set_param finds value 9 for 'outlev' out of range (maximum is 6)\n");
    EXPECT_EQ(c.qc->opt.outlev, 2);
    // The setter by id treats the same 9 differently: it succeeds and stores the maximum, 6.
    EXPECT_EQ(QXL_set_int_param(c.qc, 1015, 9), 0);
    EXPECT_EQ(c.qc->opt.outlev, 6);

    // -5 lies below the lowest named value of honorbnds, -1, yet it is accepted and stored
    // unchanged.
    EXPECT_EQ(QXL_set_int_param_by_name(c.qc, "honorbnds", -5), 0);
    EXPECT_EQ(c.qc->opt.honorbnds, -5);
    // A double option given an integer.
    EXPECT_EQ(QXL_set_int_param_by_name(c.qc, "feastol", 2), 0);
    EXPECT_EQ(c.qc->opt.feastol, 2.0);
    // An unknown name returns 1, just as a value out of range does, so only the message tells the
    // two apart.
    EXPECT_EQ(QXL_set_int_param_by_name(c.qc, "no_such_option", 2), 1);
    EXPECT_EQ(c.take(), "QX_set_param found unknown token 'no_such_option'\n");
}

TEST(OptionsByName, TextSetter) {
    CapturedContext c;
    // Value names are accepted as text: "lbfgs" is at position 6 of the hessopt list, counted from
    // 0, so 6 is stored.
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "hessopt", "lbfgs"), 0);
    EXPECT_EQ(c.qc->opt.hessopt, 6);
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "outdir", QX_TEST_BINARY_DIR), 0);
    // The directory is stored with a slash appended, so the field differs from the text passed in.
    EXPECT_EQ(std::string(c.qc->opt.outdir), std::string(QX_TEST_BINARY_DIR) + "/");
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "nothing_like_it", "1"), 1);
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "hessopt", "quadratic"), 1);
    // take() hands back everything printed since the previous take(), so the messages of both
    // failed calls arrive together, in call order.
    EXPECT_EQ(c.take(),
              "QX_set_param found unknown token 'nothing_like_it'\n"
              "QXL_set_param detects syntax error for 'hessopt'\n");
    EXPECT_EQ(c.qc->opt.hessopt, 6);
    // The option name matches in capitals too. The file is opened during the call, so a missing
    // path fails here and not at a later solve.
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "TUNER_OPTIONSFILE", "/no/such/tuner.opt"), QX_RC_OPEN_FILE_ERR);
    EXPECT_EQ(c.take(), "WARNING: Quarix could not open file '/no/such/tuner.opt' for input.\n");
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, nullptr, "1"), QX_RC_NULL_POINTER);
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "maxit", nullptr), QX_RC_NULL_POINTER);
}

// Checks which field each name leads to. A setter and getter that agreed on a wrong field would
// pass a plain round trip, so the field is also read directly between the two calls.
TEST(OptionsByName, DoubleSetterAndGetterNames) {
    const struct {
        const char* name;
        // Pointer to the member that the name must change. Names may share one, as feastol_abs and
        // FEASTOLABS do.
        double QxOptions::*field;
        std::string printed;
    } cases[] = {
        {"feastol", &QxOptions::feastol, ""},
        {"feastol_abs", &QxOptions::feastolabs, ""},
        {"FEASTOLABS", &QxOptions::feastolabs, ""},
        {"opttol_abs", &QxOptions::opttolabs, ""},
        {"pivot", &QxOptions::linsolver_pivottol, ""},
        {"mu", &QxOptions::bar_initmu, ""},
        {"feasmodetol", &QxOptions::bar_feasmodetol, ""},
        {"bar_initshifttol", &QxOptions::bar_initshiftol, ""},
        {"maxtime_cpu", &QxOptions::maxtimecpu, ""},
        {"maxtime_real", &QxOptions::maxtime_real, ""},
        {"mip_maxtime_cpu", &QxOptions::mip_maxtimecpu, ""},
        {"mip_maxtime_real", &QxOptions::mip_maxtimereal, ""},
        {"mip_integral_gap_abs", &QxOptions::mip_opt_gap_abs, deprecated("mip_integral_gap_abs", "mip_opt_gap_abs")},
        {"mip_integral_gap_rel", &QxOptions::mip_opt_gap_rel, deprecated("mip_integral_gap_rel", "mip_opt_gap_rel")},
        {"mip_cutoff", &QxOptions::mip_cutoff, ""},
        {"tuner_maxtime_real", &QxOptions::tuner_maxtime_real, ""},
    };
    CapturedContext c;
    double value = 1.0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a new value, 2.0 for the first and 3.0 for the second, so a value left by
        // an earlier name for the same field cannot pass.
        value += 1.0;
        EXPECT_EQ(QXL_set_double_param_by_name(c.qc, k.name, value), 0);
        EXPECT_EQ(c.qc->opt.*k.field, value);
        // Taking the output here separates the setter's warning from the getter's: a deprecated
        // name has to warn on both calls.
        EXPECT_EQ(c.take(), k.printed);
        double v = -1;
        EXPECT_EQ(QXL_get_double_param_by_name(c.qc, k.name, &v), 0);
        EXPECT_EQ(v, value);
        EXPECT_EQ(c.take(), k.printed);
    }
    // The catalogue names that the list does not hold, and other types.
    for (const char* name : {"maxtimecpu", "mip_maxtimecpu", "mip_maxtimereal", "bar_initshiftol", "linsolver_inexacttol",
                             "mip_heuristic_maxtimecpu", "mip_heuristic_maxtimereal", "maxit", "outdir", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QXL_set_double_param_by_name(c.qc, name, 3.0), QX_RC_BAD_QXPTR);
        // 7 is neither the value being set nor 0, so the check below proves that a refused getter
        // writes 0.0.
        double v = 7;
        EXPECT_EQ(QXL_get_double_param_by_name(c.qc, name, &v), QX_RC_BAD_QXPTR);
        EXPECT_EQ(v, 0.0);
    }
    // Ten names with two refused calls each print nothing; the return code is the only sign of
    // failure.
    EXPECT_EQ(c.take(), "");
}

// Writes by name and reads by id, so both routes must meet in the same stored value. The catalogue
// spells this option maxtimecpu, a name the double setter refuses.
TEST(OptionsByName, MaxtimeCpuSetsOption1024) {
    CapturedContext c;
    EXPECT_EQ(QXL_set_double_param_by_name(c.qc, "maxtime_cpu", 30), 0);
    double v = 0;
    EXPECT_EQ(QXL_get_double_param(c.qc, 1024, &v), 0);
    EXPECT_EQ(v, 30.0);
}

// The getter has three outcomes: a known name returns 0, with a warning if it is deprecated; a
// retired name warns and returns QX_RC_BAD_QXPTR; a name outside its list silently returns
// QX_RC_BAD_PARAMINPUT. The double getter differs, answering QX_RC_BAD_QXPTR for names outside its
// list.
TEST(OptionsByName, IntegerGetterNames) {
    const struct {
        const char* name;
        int rc;
        std::string printed;
    } cases[] = {
        {"maxit", 0, ""},
        {"MAXIT", 0, ""},
        {"barrule", 0, ""},
        {"feasible", 0, ""},
        {"maxcgit", 0, ""},
        {"maxcrossit", 0, ""},
        {"multistart", 0, ""},
        {"presolve_dbg", 0, ""},
        {"simplex_maxit", 0, ""},
        {"act_qpalg", 0, ""},
        {"mip_cut_strategy", 0, ""},
        {"out_jsoninfo", 0, ""},
        {"mip_heuristic", 0, deprecated("mip_heuristic", "mip_heuristic_strategy")},
        {"par_numthreads", 0, deprecated("par_numthreads", "numthreads")},
        {"par_blasnumthreads", 0, deprecated("par_blasnumthreads", "blas_numthreads")},
        {"par_lsnumthreads", 0, deprecated("par_lsnumthreads", "linsolver_numthreads")},
        {"par_conicnumthreads", 0, deprecated("par_conicnumthreads", "conic_numthreads")},
        {"par_msnumthreads", 0, deprecated("par_msnumthreads", "ms_numthreads")},
        {"par_concurrent_evals", 0, deprecated("par_concurrent_evals", "concurrent_evals")},
        {"direct", QX_RC_BAD_QXPTR, deprecated("direct", "algorithm")},
        {"iprint", QX_RC_BAD_QXPTR, deprecated("iprint", "outlev")},
        {"nout", QX_RC_BAD_QXPTR, deprecated("nout", "outmode")},
        {"shiftinit", QX_RC_BAD_QXPTR, deprecated("shiftinit", "honorbnds")},
        {"initpt", QX_RC_BAD_QXPTR, deprecated("initpt", "bar_initpt")},
        {"linsolver_inexact", QX_RC_BAD_PARAMINPUT, ""},
        {"mip_skipfactor", QX_RC_BAD_PARAMINPUT, ""},
        {"mip_maxsepcons", QX_RC_BAD_PARAMINPUT, ""},
        {"presolve_debug", QX_RC_BAD_PARAMINPUT, ""},
        {"lpsolver", QX_RC_BAD_PARAMINPUT, ""},
        {"alg", QX_RC_BAD_PARAMINPUT, ""},
        {"feastol", QX_RC_BAD_PARAMINPUT, ""},
        {"mip_heuristic_rins", QX_RC_BAD_PARAMINPUT, ""},
    };
    CapturedContext c;
    // These fields are written directly, without a setter, and with values other than the defaults
    // 0, 0 and -1, so that the reads at the end cannot pass on defaults.
    c.qc->opt.maxit = 41;
    c.qc->opt.bar_murule = 3;
    c.qc->opt.numthreads = 6;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int v = 99;
        EXPECT_EQ(QXL_get_int_param_by_name(c.qc, k.name, &v), k.rc);
        // Only failures have a common result, 0 in place of the 99 set above; a successful read
        // gives that option's own value.
        if (k.rc != 0) {
            EXPECT_EQ(v, 0);
        }
        EXPECT_EQ(c.take(), k.printed);
    }
    int v = 0;
    EXPECT_EQ(QXL_get_int_param_by_name(c.qc, "maxit", &v), 0);
    EXPECT_EQ(v, 41);
    EXPECT_EQ(QXL_get_int_param_by_name(c.qc, "barrule", &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(QXL_get_int_param_by_name(c.qc, "par_numthreads", &v), 0);
    EXPECT_EQ(v, 6);
    // The id getter reads what the name getter does not know.
    c.qc->opt.linsolver_inexact = 1;
    // Id 1083 has no catalogue row, yet the getter by id serves it.
    EXPECT_EQ(QXL_get_int_param(c.qc, 1083, &v), 0);
    EXPECT_EQ(v, 1);
}

// This setter takes a double for every option and converts it to the option's type, so its
// failures depend on the kind of name: some are silent codes, others carry the integer route's
// messages.
TEST(OptionsByName, SetParamByName) {
    CapturedContext c;
    // The fraction is cut toward zero: 12.9 gives 12 and -12.9 gives -12, where rounding would
    // give 13 and -13.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "maxit", 12.9), 0);
    EXPECT_EQ(c.qc->opt.maxit, 12);
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "maxit", -12.9), 0);
    EXPECT_EQ(c.qc->opt.maxit, -12);
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "feastol", 1e-9), 0);
    EXPECT_EQ(c.qc->opt.feastol, 1e-9);
    // A string option cannot take a number; it gets the same silent code as an unknown name.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "outdir", 1.0), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "no_such_option", 1.0), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(c.take(), "");

    // Deprecated names warn once.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "PAR_NUMTHREADS", 4), 0);
    EXPECT_EQ(c.qc->opt.numthreads, 4);
    EXPECT_EQ(c.take(), deprecated("par_numthreads", "numthreads"));
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "maxcgit", 25), 0);
    EXPECT_EQ(c.qc->opt.cg_maxit, 25);
    EXPECT_EQ(c.take(), "");
    // The warning recommends mip_heuristic_strategy, but the value still goes to the mip_heuristic
    // field; the two are separate options.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "mip_heuristic", 3), 0);
    EXPECT_EQ(c.qc->opt.mip_heuristic, 3);
    EXPECT_EQ(c.take(), deprecated("mip_heuristic", "mip_heuristic_strategy"));
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "mip_integral_gap_rel", 0.5), 0);
    EXPECT_EQ(c.qc->opt.mip_opt_gap_rel, 0.5);
    EXPECT_EQ(c.take(), deprecated("mip_integral_gap_rel", "mip_opt_gap_rel"));
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "pivot", 0.25), 0);
    EXPECT_EQ(c.qc->opt.linsolver_pivottol, 0.25);
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "feasible", 1), 0);
    EXPECT_EQ(c.qc->opt.bar_feasible, 1);
    // bar_feasible itself has four value names, 0 to 3; the upper limit of 1 applies under this
    // name.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "feasible", 2), 1);  // only no and yes
    EXPECT_EQ(c.take(), "QXL_set_param finds value 2 for 'feasible' out of range (maximum is 1)\n");

    // Retired names, and a name only the text parser would be asked about.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "iprint", 1), QX_RC_BAD_QXPTR);
    EXPECT_EQ(c.take(), deprecated("iprint", "outlev"));
    // Unlike no_such_option above, this name does reach the parser, which rejects it with 1 and a
    // message.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "mip_heuristic_rins", 1), 1);
    EXPECT_EQ(c.take(), "QX_set_param found unknown token 'mip_heuristic_rins'\n");

    // A value that no int can hold is refused, not truncated.
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "maxit", 1e12), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "maxit", std::nan("")), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(c.qc->opt.maxit, -12);
}

// The error state gives the same code as a running solve, but without a warning. Getters still
// work and return the stored value, here the default 0 instead of the initial -1.
TEST(OptionsByName, ErrorStateRefusesEverySetterSilently) {
    CapturedContext c;
    c.qc->errorState = 1;
    EXPECT_EQ(QXL_set_int_param_by_name(c.qc, "maxit", 3), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "maxit", "3"), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QXL_set_double_param_by_name(c.qc, "feastol", 3), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QXL_set_param_by_name(c.qc, "maxit", 3), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(c.take(), "");
    int v = -1;
    EXPECT_EQ(QXL_get_int_param_by_name(c.qc, "maxit", &v), 0);
    EXPECT_EQ(v, 0);
}

TEST(OptionsByName, SolvingFlagRefusesAlsoOnDriverSubSolves) {
    for (int kind : {0, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        // A new context for each kind keeps maxit at its default, so the last check in the loop
        // shows that no refused 3 was stored.
        CapturedContext c(kind);
        c.qc->solving = 1;
        EXPECT_EQ(QXL_set_int_param_by_name(c.qc, "maxit", 3), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(QXL_set_char_param_by_name(c.qc, "maxit", "3"), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(QXL_set_double_param_by_name(c.qc, "feastol", 3), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(QXL_set_param_by_name(c.qc, "maxit", 3), QX_RC_ILLEGAL_CALL);
        // The fourth line comes from QXL_set_param_by_name but names the integer setter, because
        // maxit is an integer option.
        EXPECT_EQ(c.take(),
                  "WARNING: Cannot call QXL_set_int_param_by_name while solving.\n"
                  "WARNING: Cannot call QXL_set_char_param_by_name while solving.\n"
                  "WARNING: Cannot call QXL_set_double_param_by_name while solving.\n"
                  "WARNING: Cannot call QXL_set_int_param_by_name while solving.\n");
        EXPECT_EQ(c.qc->opt.maxit, 0);
    }
}

TEST(OptionsByName, BadContext) {
    // Without a context there is no captured output to print into, so stderr is captured to keep
    // the test log quiet.
    testing::internal::CaptureStderr();
    int v = 5;
    double d = 5;
    EXPECT_EQ(QXL_set_int_param_by_name(nullptr, "maxit", 3), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_set_char_param_by_name(nullptr, "maxit", "3"), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_set_double_param_by_name(nullptr, "feastol", 3), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_set_param_by_name(nullptr, "maxit", 3), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_int_param_by_name(nullptr, "maxit", &v), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_double_param_by_name(nullptr, "feastol", &d), QX_RC_BAD_QXPTR);
    // The getters clear their outputs even when the context is null: both go from 5 to 0.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(d, 0.0);
    // Ends the capture and drops the text. GoogleTest allows one stderr capture at a time, so
    // leaving it open would break the next test that starts one.
    testing::internal::GetCapturedStderr();
}
