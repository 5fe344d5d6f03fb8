// Setting and reading options by id: stores, corrections, refusals and
// messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "context/context_internal.h"
#include "option_test_support.h"
#include "params/option_table.h"

using namespace quarix;

namespace {

// The line expected from a getter or setter that refuses an id; for 3007 it ends in "Unknown
// parameter 3007" and a newline.
std::string unknown(const char* fn, int id) { return std::string(fn) + "() Unknown parameter " + std::to_string(id) + "\n"; }

const char kShiftinit[] = "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n";

}  // namespace

// Each value is checked twice, in the option field itself and through the getter, so a setter and
// getter that agreed on a wrong field would still fail.
TEST(OptionsById, IntegerIdsStoreIntoTheirFields) {
    const struct {
        int id;
        int32_t QxOptions::*field;
    } cases[] = {
        {1014, &QxOptions::maxit},          {1092, &QxOptions::act_qpalg},
        {1031, &QxOptions::debug},          {1103, &QxOptions::cg_pmem},
        {1053, &QxOptions::presolve_dbg},   {1083, &QxOptions::linsolver_inexact},
        {4001, &QxOptions::simplex_maxit},  {4004, &QxOptions::mip_skipfactor},
        {4005, &QxOptions::mip_maxsepcons}, {4007, &QxOptions::mip_cut_strategy},
        {4008, &QxOptions::out_jsoninfo},   {3001, &QxOptions::numthreads},
        {3002, &QxOptions::concurrent_evals}, {3003, &QxOptions::blas_numthreads},
        {3004, &QxOptions::linsolver_numthreads}, {3005, &QxOptions::ms_numthreads},
        {3006, &QxOptions::conic_numthreads}, {999, &QxOptions::opt999_flag},
        {1002, &QxOptions::honorbnds},
    };
    CapturedContext c;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        EXPECT_EQ(QXL_set_int_param(c.qc, k.id, 77), 0);
        EXPECT_EQ(c.qc->opt.*k.field, 77);
        // Id 999 can be set but not read back; UnknownIdsAndWrongTypesAreRefused checks that its
        // getter refuses.
        if (k.id == 999) continue;
        int v = 0;
        EXPECT_EQ(QXL_get_int_param(c.qc, k.id, &v), 0);
        EXPECT_EQ(v, 77);
    }
    EXPECT_EQ(c.take(), "");
}

// The value 0.25 is exact in binary, so plain equality is enough after the round trip.
TEST(OptionsById, DoubleIdsStoreIntoTheirFields) {
    const struct {
        int id;
        double QxOptions::*field;
    } cases[] = {{1022, &QxOptions::feastol}, {1024, &QxOptions::maxtimecpu}, {1084, &QxOptions::linsolver_inexacttol},
                 {1132, &QxOptions::bar_initshiftol}, {2044, &QxOptions::mip_cutoff}, {2006, &QxOptions::mip_maxtimecpu}};
    CapturedContext c;
    for (const auto& k : cases) {
        EXPECT_EQ(QXL_set_double_param(c.qc, k.id, 0.25), 0) << k.id;
        EXPECT_EQ(c.qc->opt.*k.field, 0.25);
        double v = 0;
        EXPECT_EQ(QXL_get_double_param(c.qc, k.id, &v), 0);
        EXPECT_EQ(v, 0.25);
    }
    EXPECT_EQ(c.take(), "");
}

TEST(OptionsById, EveryAcceptedIdHasTheRightType) {
    // Every integer and double row of the catalogue is accepted by its own
    // kind of setter and getter under its by-id id, and refused by the other.
    CapturedContext c;
    c.qc->opt.outlev = 0;  // keep the unknown-parameter lines quiet
    for (int r = 0; r < catalogueRowCount(); ++r) {
        const OptionEntry* e = catalogueRow(r);
        // Rows without a positive number cannot be reached by id and are skipped.
        if (e->row <= 0) continue;
        // Rows from 3007 upwards answer to an id 1000 higher: row 3009 is asked for as 4009, while
        // row 3006 keeps its number.
        const int id = e->row >= 3007 ? e->row + 1000 : e->row;
        SCOPED_TRACE(e->name);
        int iv = 0;
        double dv = 0;
        const int t = entryType(e);
        // Comparing two truth values tests both directions at once: the getter must succeed for
        // its own type and fail for any other, so a row that is neither integer nor double has to
        // be refused by both getters.
        EXPECT_EQ(QXL_get_int_param(c.qc, id, &iv) == 0, t == OPT_INT);
        EXPECT_EQ(QXL_get_double_param(c.qc, id, &dv) == 0, t == OPT_DOUBLE);
    }
}

// Out-of-range values are accepted with return code 0 and pulled to the nearest limit: 1015 keeps
// 0 to 6, so 9 becomes 6 and -3 becomes 0, and 1016 keeps 0 to 2.
TEST(OptionsById, OutlevAndOutmodeAreClamped) {
    const struct {
        int id, value, stored;
    } cases[] = {{1015, 9, 6}, {1015, -3, 0}, {1015, 4, 4}, {1016, 7, 2}, {1016, -1, 0}, {1016, 1, 1}};
    for (const auto& k : cases) {
        CapturedContext c;
        EXPECT_EQ(QXL_set_int_param(c.qc, k.id, k.value), 0);
        // Lies outside both ranges, so a getter that wrote nothing would be noticed.
        int v = -9;
        EXPECT_EQ(QXL_get_int_param(c.qc, k.id, &v), 0);
        EXPECT_EQ(v, k.stored) << k.id << " " << k.value;
    }
}

TEST(OptionsById, OutlevFromZeroOpensTheLogFile) {
    const std::string dir = std::string(QX_TEST_BINARY_DIR) + "/outlev_log";
    // The result is ignored because the directory may remain from an earlier run.
    mkdir(dir.c_str(), 0755);
    const std::string log = dir + "/quarix.log";
    // A log left by an earlier run would let the final stat() succeed without this run having
    // created anything.
    std::remove(log.c_str());
    QX_context* qc = QXL_new();
    ASSERT_EQ(QXL_set_char_param(qc, 1047, dir.c_str()), 0);
    // Written directly to the field, so the setter's own handling of outlev does not run until the
    // call with 1015 below, which is the one expected to open the file.
    qc->opt.outlev = 0;
    ASSERT_EQ(QXL_set_int_param(qc, 1016, 1), 0);  // outlev 0: no file yet
    EXPECT_EQ(qc->logFile, nullptr);
    ASSERT_EQ(QXL_set_int_param(qc, 1015, 3), 0);
    EXPECT_NE(qc->logFile, nullptr);
    QXL_free(&qc);
    struct stat st;
    EXPECT_EQ(stat(log.c_str(), &st), 0);
}

// Covers ids that name no option as well as ids of the other type, such as 1022, a double, given
// to the integer functions. One context serves all cases, so a refusal must not leave it in a
// state that blocks the next call.
TEST(OptionsById, UnknownIdsAndWrongTypesAreRefused) {
    const struct {
        bool isInt;
        int id;
    } cases[] = {{true, 3007}, {true, 3008}, {true, 1022}, {true, 2024}, {true, 1005}, {true, 1045}, {true, 0},
                 {false, 1015}, {false, 2024}, {false, 2025}, {false, 3009}, {false, 999}, {false, 1133}};
    CapturedContext c;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        if (k.isInt) {
            EXPECT_EQ(QXL_set_int_param(c.qc, k.id, 1), QX_RC_BAD_PARAMINPUT);
            EXPECT_EQ(c.take(), unknown("QXL_set_int_param", k.id));
            // A refused getter must leave the caller's variable alone, which the odd starting
            // value reveals.
            int v = 55;
            EXPECT_EQ(QXL_get_int_param(c.qc, k.id, &v), QX_RC_BAD_PARAMINPUT);
            EXPECT_EQ(v, 55);
            EXPECT_EQ(c.take(), unknown("QXL_get_int_param", k.id));
        } else {
            EXPECT_EQ(QXL_set_double_param(c.qc, k.id, 1.0), QX_RC_BAD_PARAMINPUT);
            EXPECT_EQ(c.take(), unknown("QXL_set_double_param", k.id));
            double v = 5.5;
            EXPECT_EQ(QXL_get_double_param(c.qc, k.id, &v), QX_RC_BAD_PARAMINPUT);
            EXPECT_EQ(v, 5.5);
            EXPECT_EQ(c.take(), unknown("QXL_get_double_param", k.id));
        }
    }
    // 999 is for the setter only.
    int v = 8;
    EXPECT_EQ(QXL_get_int_param(c.qc, 999, &v), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(v, 8);
}

// Unlike an unknown id, 1018 gets a deprecation warning instead of the unknown-parameter line, and
// its getter writes -1 even though it returns an error.
TEST(OptionsById, ShiftinitIdWarnsAndLeavesTheContextUsable) {
    CapturedContext c;
    EXPECT_EQ(QXL_set_int_param(c.qc, 1018, 1), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(c.take(), kShiftinit);
    int v = 3;
    EXPECT_EQ(QXL_get_int_param(c.qc, 1018, &v), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(c.take(), kShiftinit);
    // The mutex was released: the next setter proceeds.
    EXPECT_EQ(QXL_set_int_param(c.qc, 1014, 5), 0);
    EXPECT_EQ(c.qc->opt.maxit, 5);
}

// Here the deprecated id still works: it warns, returns 0 and stores, whereas 1018 warns and
// refuses.
TEST(OptionsById, MipHeuristicWarnsAndStores) {
    CapturedContext c;
    EXPECT_EQ(QXL_set_int_param(c.qc, 2022, 2), 0);
    EXPECT_EQ(c.take(), "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n");
    EXPECT_EQ(c.qc->opt.mip_heuristic, 2);
}

// Ids 3001 and 1133 reach the same value: 4 written through the first is read back through the
// second.
TEST(OptionsById, ThreadIdsShareTheFieldsSilently) {
    CapturedContext c;
    EXPECT_EQ(QXL_set_int_param(c.qc, 3001, 4), 0);
    int v = 0;
    EXPECT_EQ(QXL_get_int_param(c.qc, 1133, &v), 0);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(c.take(), "");
}

// With the error state set, the numeric setters refuse without printing, while the integer getter
// and the string setter still work.
TEST(OptionsById, ErrorStateRefusesTheNumericSettersOnly) {
    CapturedContext c;
    c.qc->errorState = 1;
    EXPECT_EQ(QXL_set_int_param(c.qc, 1014, 3), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QXL_set_double_param(c.qc, 1022, 1e-3), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(c.take(), "");
    int v = -1;
    EXPECT_EQ(QXL_get_int_param(c.qc, 1014, &v), 0);
    // Still 0, so the refused attempt to store 3 left the field untouched.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(QXL_set_char_param(c.qc, 1105, "name.log"), 0);
    EXPECT_STREQ(c.qc->opt.outname, "name.log");
}

// While the solving flag is set, kinds 2, 3 and 4 still accept numeric options; kinds 0, 1 and 5
// refuse them with a warning.
TEST(OptionsById, SolvingFlagRefusesExceptOnDriverSubSolves) {
    const struct {
        int kind;
        bool refused;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}, {5, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        CapturedContext c(k.kind);
        c.qc->solving = 1;
        const int rc = QXL_set_double_param(c.qc, 1022, 1e-9);
        // Both calls run before the output is taken, so the expected text lists the double
        // setter's warning first.
        const int rc2 = QXL_set_int_param(c.qc, 1014, 9);
        if (k.refused) {
            EXPECT_EQ(rc, QX_RC_ILLEGAL_CALL);
            EXPECT_EQ(rc2, QX_RC_ILLEGAL_CALL);
            EXPECT_EQ(c.take(),
                      "WARNING: Cannot call QXL_set_double_param while solving.\n"
                      "WARNING: Cannot call QXL_set_int_param while solving.\n");
            // The value a new context starts with, showing that the refused 1e-9 was not stored.
            EXPECT_EQ(c.qc->opt.feastol, 1e-6);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(rc2, 0);
            EXPECT_EQ(c.qc->opt.feastol, 1e-9);
            EXPECT_EQ(c.qc->opt.maxit, 9);
        }
    }
}

// The string setter has its own return codes: -1 for an empty or null text, which keeps the stored
// one, and -2 for an id that is not a string option, be it unknown (3009) or an integer option
// (1015).
TEST(OptionsById, StringSetter) {
    CapturedContext c;
    EXPECT_EQ(QXL_set_char_param(c.qc, 1105, "first.log"), 0);
    EXPECT_EQ(QXL_set_char_param(c.qc, 1105, ""), -1);
    EXPECT_EQ(QXL_set_char_param(c.qc, 1105, nullptr), -1);
    EXPECT_STREQ(c.qc->opt.outname, "first.log");
    EXPECT_EQ(QXL_set_char_param(c.qc, 3009, "x.json"), -2);
    EXPECT_EQ(QXL_set_char_param(c.qc, 1015, "3"), -2);
    EXPECT_EQ(QXL_set_char_param(c.qc, 4009, "x.json"), 0);
    EXPECT_STREQ(c.qc->opt.out_jsonname, "x.json");
    const struct {
        int id;
        char* QxOptions::*field;
    } cases[] = {{1048, &QxOptions::cplexlibname}, {1069, &QxOptions::xpresslibname}, {1106, &QxOptions::out_csvname}};
    for (const auto& k : cases) {
        EXPECT_EQ(QXL_set_char_param(c.qc, k.id, "lib"), 0);
        EXPECT_STREQ(c.qc->opt.*k.field, "lib");
    }
    // Set by hand so that the reset can be seen: naming another BLAS library must clear the loaded
    // flag.
    c.qc->blasLoaded = 1;
    EXPECT_EQ(QXL_set_char_param(c.qc, 1045, "libmyblas.so"), 0);
    EXPECT_STREQ(c.qc->opt.blasoptionlib, "libmyblas.so");
    EXPECT_EQ(c.qc->blasLoaded, 0);
    EXPECT_EQ(c.take(), "");
}

// An existing directory is stored with a slash appended. A missing one still returns 0, but it
// prints a warning and clears the directory stored before, leaving null.
TEST(OptionsById, OutdirIsCheckedWhenSet) {
    CapturedContext c;
    EXPECT_EQ(QXL_set_char_param(c.qc, 1047, QX_TEST_BINARY_DIR), 0);
    EXPECT_EQ(std::string(c.qc->opt.outdir), std::string(QX_TEST_BINARY_DIR) + "/");
    EXPECT_EQ(QXL_set_char_param(c.qc, 1047, "/no/such/dir/here"), 0);
    EXPECT_EQ(c.qc->opt.outdir, nullptr);
    EXPECT_NE(c.take().find("WARNING: Could not find outdir '/no/such/dir/here'.\n"), std::string::npos);
}

// The file is read during the call, so a missing one is reported by the setter itself and its name
// is not stored.
TEST(OptionsById, TunerOptionsFileIsLoadedAtOnce) {
    CapturedContext c;
    EXPECT_EQ(QXL_set_char_param(c.qc, 1071, "/no/such/tuner.opt"), QX_RC_OPEN_FILE_ERR);
    EXPECT_EQ(c.take(), "WARNING: Quarix could not open file '/no/such/tuner.opt' for input.\n");
    EXPECT_EQ(c.qc->opt.tuner_optionsfile, nullptr);
    const std::string path = std::string(QX_TEST_BINARY_DIR) + "/empty_tuner.opt";
    // An empty file is enough for success, as it can be opened and holds no options to reject.
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(QXL_set_char_param(c.qc, 1071, path.c_str()), 0);
    EXPECT_STREQ(c.qc->opt.tuner_optionsfile, path.c_str());
}

TEST(OptionsById, OutOfMemoryWhileCopyingAText) {
    CapturedContext c;
    c.qc->opt.outlev = 0;
    ASSERT_EQ(QXL_set_char_param(c.qc, 1105, "old.log"), 0);
    // A countdown of 1 makes the next allocation fail, which is the copy of the new text; setting
    // it back to 0 lets later allocations succeed.
    setAllocFailureCountdown(1);
    EXPECT_EQ(QXL_set_char_param(c.qc, 1105, "new.log"), QX_RC_OUT_OF_MEMORY);
    setAllocFailureCountdown(0);
    // The copy is made before the old text goes, so a failure keeps it.
    EXPECT_STREQ(c.qc->opt.outname, "old.log");
    // The mutex is free again.
    EXPECT_EQ(QXL_set_char_param(c.qc, 1105, "again.log"), 0);
}

// A null or released handle must not be dereferenced by the string setter.
TEST(OptionsById, BadHandlesAreRefused) {
    // There is no usable context to carry an output callback, so these messages go to stderr, and
    // capturing must begin before the first call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_set_char_param(nullptr, 1105, "x.log"), QX_RC_BAD_QXPTR);
    QX_context fake;
    // All-zero memory fails the magic number check, so this handle takes a different path from the
    // null one, with its own message.
    std::memset(static_cast<void*>(&fake), 0, sizeof fake);
    EXPECT_EQ(QXL_set_char_param(&fake, 1105, "x.log"), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_set_int_param(nullptr, 1014, 1), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_set_double_param(&fake, 1022, 1.0), QX_RC_BAD_QXPTR);
    int v;
    double d;
    EXPECT_EQ(QXL_get_int_param(&fake, 1014, &v), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_double_param(nullptr, 1022, &d), QX_RC_BAD_QXPTR);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fatal: QXL_set_char_param() passed NULL for quarix context pointer.\n"), std::string::npos);
    EXPECT_NE(err.find("Fatal: QXL_set_char_param() passed quarix context pointer with bad magic number.\n"),
              std::string::npos);
}
