// Id lookup by name (aliases, deprecated and retired names) and the release
// text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "option_test_support.h"

namespace {

// The tests look up option ids by name with QXL_get_param_id and check the return code, the id and
// the printed text together; a last test checks the release text that QXL_get_release copies. A
// table covers aliases, upper and lower case, and old names, and a loop then asks for the name of
// each id in a range and looks that name up again. deprecated() builds the warning expected for an
// old name, with the name in lower case even if the caller wrote SHIFTINIT.
std::string deprecated(const char* name, const char* replacement) {
    return std::string("WARNING:  Option '") + name + "' deprecated, please use '" + replacement + "'.\n";
}

// One lookup and its full outcome. An id of -7 means that the call must leave the caller's
// variable as it was.
struct LookupCase {
    const char* name;
    int rc;
    int id;
    std::string printed;
};

}  // namespace

TEST(OptionIdLookup, NamesAliasesAndDeprecatedNames) {
    // Old names come in two sorts: mip_integral_gap_abs, mip_integral_gap_rel and mip_heuristic
    // print the warning and still give an id, while direct, iprint, nout, shiftinit and initpt
    // print it and give none. Unknown names print nothing, and a name cut short, like outle, does
    // not match.
    const LookupCase cases[] = {
        {"outlev", 0, 1015, ""},
        {"OUTLEV", 0, 1015, ""},
        {"BlasOption", 0, 1042, ""},
        {"maxtimecpu", 0, 1024, ""},
        {"maxtime_cpu", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"bar_initshifttol", 0, 1132, ""},
        {"bar_initshiftol", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"MIP_CUT_STRATEGY", 0, 4007, ""},
        {"out_jsoninfo", 0, 4008, ""},
        {"out_jsonname", 0, 4009, ""},
        {"par_numthreads", 0, 3001, ""},
        {"par_conicnumthreads", 0, 3006, ""},
        {"alg", 0, 1003, ""},
        {"barrule", 0, 1004, ""},
        {"feasible", 0, 1006, ""},
        {"lpsolver", 0, 1012, ""},
        {"maxcgit", 0, 1013, ""},
        {"feasmodetol", 0, 1021, ""},
        {"mu", 0, 1025, ""},
        {"pivot", 0, 1029, ""},
        {"multistart", 0, 1033, ""},
        {"maxcrossit", 0, 1039, ""},
        {"presolve_dbg", 0, 1053, ""},
        {"presolve_debug", 0, 1053, ""},
        {"linsolver_inexact", 0, 1083, ""},
        {"linsolver_inexacttol", 0, 1084, ""},
        {"mip_heuristic_maxtimecpu", 0, 2024, ""},
        {"mip_heuristic_maxtimereal", 0, 2025, ""},
        {"mip_integral_gap_abs", 0, 2004, deprecated("mip_integral_gap_abs", "mip_opt_gap_abs")},
        {"mip_integral_gap_rel", 0, 2005, deprecated("mip_integral_gap_rel", "mip_opt_gap_rel")},
        {"mip_heuristic", 0, 2022, deprecated("mip_heuristic", "mip_heuristic_strategy")},
        {"direct", QX_RC_BAD_QXPTR, -7, deprecated("direct", "algorithm")},
        {"iprint", QX_RC_BAD_QXPTR, -7, deprecated("iprint", "outlev")},
        {"nout", QX_RC_BAD_QXPTR, -7, deprecated("nout", "outmode")},
        {"SHIFTINIT", QX_RC_BAD_QXPTR, -7, deprecated("shiftinit", "honorbnds")},
        {"initpt", QX_RC_BAD_QXPTR, -7, deprecated("initpt", "bar_initpt")},
        {"simplex_maxit", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"mip_skipfactor", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"mip_maxsepcons", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"mip_maxtime_cpu", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"mip_maxtime_real", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"opttol_abs", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"feastol_abs", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"outle", QX_RC_BAD_PARAMINPUT, -7, ""},
        {"", QX_RC_BAD_PARAMINPUT, -7, ""},
    };
    CapturedContext c;
    for (const LookupCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Set anew for each case, so an id from the case before cannot pass for a result.
        int id = -7;
        EXPECT_EQ(QXL_get_param_id(c.qc, k.name, &id), k.rc);
        EXPECT_EQ(id, k.id);
        EXPECT_EQ(c.take(), k.printed);
    }
}

TEST(OptionIdLookup, EveryCatalogueNameButTheOddOnesAnswersItsOwnId) {
    CapturedContext c;
    for (int id = 1000; id <= 3009; ++id) {
        char name[64];
        // The range has gaps; ids without a name are skipped.
        if (QXL_get_param_name(c.qc, id, name, sizeof name) != 0) continue;
        SCOPED_TRACE(name);
        int found = 0;
        const int rc = QXL_get_param_id(c.qc, name, &found);
        // The table above shows the spelling that does find 1132: bar_initshifttol, with a double
        // t.
        if (id == 1132) {
            EXPECT_EQ(rc, QX_RC_BAD_PARAMINPUT);
        } else {
            EXPECT_EQ(rc, 0);
            // Ids 3007 to 3009 answer with the id 1000 higher; 3009, for example, gives 4009.
            EXPECT_EQ(found, (id >= 3007 ? id + 1000 : id));
        }
    }
}

TEST(OptionIdLookup, NullArgumentsAreRefused) {
    CapturedContext c;
    int id = 5;
    EXPECT_EQ(QXL_get_param_id(c.qc, nullptr, &id), QX_RC_NULL_POINTER);
    EXPECT_EQ(QXL_get_param_id(c.qc, "outlev", nullptr), QX_RC_NULL_POINTER);
    // Neither refused call may write to the id.
    EXPECT_EQ(id, 5);
}

TEST(ReleaseText, CopiesAtMostLengthCharactersAndATerminator) {
    // The full text has 13 characters, so lengths 20 and 13 give all of it and 12 drops the last
    // 0. Length 0 still writes the terminator.
    const struct {
        int length;
        const char* text;
    } cases[] = {{20, "Quarix 13.2.0"}, {13, "Quarix 13.2.0"}, {12, "Quarix 13.2."}, {6, "Quarix"}, {1, "Q"}, {0, ""}};
    for (const auto& k : cases) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        QXL_get_release(k.length, buf);
        EXPECT_STREQ(buf, k.text) << k.length;
        // Nothing is written past position length.
        for (size_t i = static_cast<size_t>(k.length) + 1; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << k.length;
    }
    // A negative length writes nothing at all, not even a terminator. The null buffer below passes
    // if the call returns.
    char one = '#';
    QXL_get_release(-3, &one);
    EXPECT_EQ(one, '#');
    QXL_get_release(10, nullptr);
}
