// The option catalogue against the documented option table of this release:
// every row with its id, name, type, default and value names, and the
// queries over it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <set>
#include <string>

#include "option_test_support.h"
#include "params/option_table.h"

using namespace quarix;

namespace {

// Marker for "no default to compare". It is only tested for equality with itself, so it must stay
// different from every real default in the table.
const double kNoDefault = -12345.0;  // string options and rows without a field

// One expected row, kept apart from the library's own table so that a change there shows up as a
// difference. Slots of values that a row leaves out become nullptr through aggregate
// initialization, so numValues is what separates an unused slot from a counted slot without text.
struct CatalogueRow {
    int id;  // 0: a row that no id leads to
    const char* name;
    // 0 is an integer, 1 a double and 2 a string option, the same codes that QXL_get_param_type
    // returns.
    int type;
    // Integer defaults are held as doubles too and cast back to int for the comparison; they are
    // small whole numbers, so nothing is lost.
    double dflt;
    // Value that slot 0 stands for; later slots count up from it. derivcheck_type starts at 1, so
    // its default 1 is "forward". Without value names the column is 0 and is not compared.
    int first;
    // Counts slots, not usable names: hessopt has 8 with seven texts, and empty or repeated texts
    // count as well. It must not exceed the ten slots of values.
    int numValues;
    const char* values[10];  // nullptr: a slot without text
};

// The order matters, because the first test compares this table with the library's by index: a new
// row needs the same position in both, and the totals 195, 144, 43, 8 and 103 further down have to
// follow. Some rows carry odd but expected texts: a sentence in slot 0 where option 0 is invalid,
// "none" twice in bar_penaltycons, and the single text "none, errest" followed by a null slot in
// findiff_terminate.
const CatalogueRow kRows[] = {
    {1001, "newpoint", 0, 0, 0, 4, {"none", "saveone", "saveall", "user"}},
    {1002, "honorbnds", 0, -1, -1, 4, {"auto", "no", "always", "initpt"}},
    {1003, "algorithm", 0, 0, 0, 6, {"auto", "direct", "cg", "active", "sqp", "multi"}},
    {1004, "bar_murule", 0, 0, 0, 7, {"auto", "monotone", "adaptive", "probing", "dampmpc", "fullmpc", "quality"}},
    {1006, "bar_feasible", 0, 0, 0, 4, {"no", "stay", "get", "get_stay"}},
    {1007, "gradopt", 0, 1, 0, 6, {"valid option values are 1-5, option 0 is invalid.", "exact", "forward", "central", "user_forward", "user_central"}},
    {1008, "hessopt", 0, 0, 0, 8, {"auto", "exact", "bfgs", "sr1", "product_findiff", "product", "lbfgs", nullptr}},
    {1009, "bar_initpt", 0, 0, 0, 4, {"auto", "convex", "nearbnd", "central"}},
    {1012, "act_lpsolver", 0, 1, 0, 4, {"valid option values are 1-3, option 0 is invalid.", "internal", "cplex", "xpress"}},
    {1013, "cg_maxit", 0, -1, 0, 0, {}},
    {1014, "maxit", 0, 0, 0, 0, {}},
    {1015, "outlev", 0, 2, 0, 7, {"none", "summary", "iter_10", "iter", "iter_verbose", "iter_x", "all"}},
    {1016, "outmode", 0, 0, 0, 3, {"screen", "file", "both"}},
    {1017, "scale", 0, 1, 0, 4, {"no", "user_internal", "user_none", "internal"}},
    {1019, "soc", 0, 1, 0, 3, {"no", "maybe", "yes"}},
    {1020, "delta", 1, 1, 0, 0, {}},
    {1021, "bar_feasmodetol", 1, 0.0001, 0, 0, {}},
    {1022, "feastol", 1, 1e-6, 0, 0, {}},
    {1023, "feastolabs", 1, 1e-3, 0, 0, {}},
    {1024, "maxtimecpu", 1, 1e8, 0, 0, {}},
    {1025, "bar_initmu", 1, -1, 0, 0, {}},
    {1026, "objrange", 1, 1e20, 0, 0, {}},
    {1027, "opttol", 1, 1e-6, 0, 0, {}},
    {1028, "opttolabs", 1, 0.001, 0, 0, {}},
    {1029, "linsolver_pivottol", 1, 1e-8, 0, 0, {}},
    {1030, "xtol", 1, 1e-12, 0, 0, {}},
    {1031, "debug", 0, 0, 0, 3, {"none", "problem", "execution"}},
    {1033, "ms_enable", 0, 0, 0, 2, {"no", "yes"}},
    {1034, "ms_maxsolves", 0, 0, 0, 0, {}},
    {1035, "ms_maxbndrange", 1, 1000, 0, 0, {}},
    {1036, "ms_maxtime_cpu", 1, 1e8, 0, 0, {}},
    {1037, "ms_maxtime_real", 1, 1e8, 0, 0, {}},
    {1038, "lmsize", 0, 10, 0, 0, {}},
    {1039, "bar_maxcrossit", 0, 0, 0, 0, {}},
    {1040, "maxtime_real", 1, 1e8, 0, 0, {}},
    {1041, "cg_precond", 0, 0, 0, 2, {"none", "chol"}},
    {1042, "blasoption", 0, 1, 0, 4, {"quarix", "intel", "dynamic", "blis"}},
    {1043, "bar_maxrefactor", 0, -1, 0, 0, {}},
    {1044, "linesearch_maxtrials", 0, 3, 0, 0, {}},
    {1045, "blasoptionlib", 2, kNoDefault, 0, 0, {}},
    {1046, "outappend", 0, 0, 0, 2, {"no", "yes"}},
    {1047, "outdir", 2, kNoDefault, 0, 0, {}},
    {1048, "cplexlibname", 2, kNoDefault, 0, 0, {}},
    {1049, "bar_penaltyrule", 0, 0, 0, 3, {"auto", "single", "flex"}},
    {1050, "bar_penaltycons", 0, -1, -1, 5, {"auto", "none", "none", "all", "equalities"}},
    {1051, "ms_num_to_save", 0, 0, 0, 0, {}},
    {1052, "ms_savetol", 1, 1e-6, 0, 0, {}},
    {1054, "ms_terminate", 0, 0, 0, 4, {"maxsolves", "optimal", "feasible", "any"}},
    {1055, "ms_startptrange", 1, 1e20, 0, 0, {}},
    {1056, "infeastol", 1, 1e-8, 0, 0, {}},
    {1057, "linsolver", 0, 0, 0, 9, {"auto", "internal", "hybrid", "qr", "ma27", "ma57", "mklpardiso", "ma97", "ma86"}},
    {1058, "bar_directinterval", 0, -1, 0, 0, {}},
    {1059, "presolve", 0, 1, 0, 2, {"no", "yes"}},
    {1060, "presolve_tol", 1, 1e-6, 0, 0, {}},
    {1061, "bar_switchrule", 0, -1, -1, 5, {"auto", "never", "never", "moderate", "aggressive"}},
    {1062, "hessian_no_f", 0, 0, 0, 2, {"forbid", "allow"}},
    {1063, "ma_terminate", 0, 1, 0, 4, {"all", "optimal", "feasible", "any"}},
    {1064, "ma_maxtime_cpu", 1, 1e8, 0, 0, {}},
    {1065, "ma_maxtime_real", 1, 1e8, 0, 0, {}},
    {1066, "ms_seed", 0, 0, 0, 0, {}},
    {1067, "ma_outsub", 0, 0, 0, 2, {"0", "1"}},
    {1068, "ms_outsub", 0, 0, 0, 2, {"0", "1"}},
    {1069, "xpresslibname", 2, kNoDefault, 0, 0, {}},
    {1070, "tuner", 0, 0, 0, 2, {"off", "on"}},
    {1071, "tuner_optionsfile", 2, kNoDefault, 0, 0, {}},
    {1072, "tuner_maxtime_cpu", 1, 1e8, 0, 0, {}},
    {1073, "tuner_maxtime_real", 1, 1e8, 0, 0, {}},
    {1074, "tuner_outsub", 0, 0, 0, 3, {"0", "1", "2"}},
    {1075, "tuner_terminate", 0, 0, 0, 4, {"all", "optimal", "feasible", "any"}},
    {1076, "linsolver_ooc", 0, 0, 0, 3, {"no", "maybe", "yes"}},
    {1077, "bar_relaxcons", 0, 2, 0, 4, {"none", "eqs", "ineqs", "all"}},
    {1078, "ms_deterministic", 0, 1, 0, 2, {"no", "yes"}},
    {1079, "bar_refinement", 0, 0, 0, 2, {"no", "yes"}},
    {1080, "derivcheck", 0, 0, 0, 4, {"none", "first", "second", "all"}},
    {1081, "derivcheck_type", 0, 1, 1, 2, {"forward", "central"}},
    {1082, "derivcheck_tol", 1, 1e-6, 0, 0, {}},
    {1085, "maxfevals", 0, -1, 0, 0, {}},
    {1086, "fstopval", 1, DBL_MAX, 0, 0, {}},
    {1087, "datacheck", 0, 1, 0, 2, {"no", "yes"}},
    {1088, "derivcheck_terminate", 0, 1, 0, 2, {"valid option values are 1-2, option 0 is invalid.", "error"}},
    {1089, "bar_watchdog", 0, 0, 0, 2, {"no", "yes"}},
    {1090, "ftol", 1, 1e-15, 0, 0, {}},
    {1091, "ftol_iters", 0, 5, 0, 0, {}},
    {1092, "act_qpalg", 0, 0, 0, 6, {"auto", "direct", "cg", "active", "", "multi"}},
    {1093, "bar_initpi_mpec", 1, 0, 0, 0, {}},
    {1094, "xtol_iters", 0, 0, 0, 0, {}},
    {1095, "linesearch", 0, 0, 0, 4, {"auto", "backtrack", "interpolate", "weakwolfe"}},
    {1096, "out_csvinfo", 0, 0, 0, 2, {"no", "yes"}},
    {1097, "initpenalty", 1, 10, 0, 0, {}},
    {1098, "act_lpfeastol", 1, 1e-8, 0, 0, {}},
    {1099, "cg_stoptol", 1, 0.01, 0, 0, {}},
    {1100, "restarts", 0, -1, 0, 0, {}},
    {1101, "restarts_maxit", 0, 0, 0, 0, {}},
    {1102, "bar_slackboundpush", 1, -1, 0, 0, {}},
    {1103, "cg_pmem", 0, 10, 0, 0, {}},
    {1104, "bar_switchobj", 0, 1, 0, 3, {"none", "scalarprox", "diagprox"}},
    {1105, "outname", 2, kNoDefault, 0, 0, {}},
    {1106, "out_csvname", 2, kNoDefault, 0, 0, {}},
    {1107, "act_parametric", 0, 1, 0, 3, {"no", "maybe", "yes"}},
    {1108, "act_lpdumpmps", 0, 0, 0, 2, {"no", "yes"}},
    {1109, "act_lpalg", 0, 0, 0, 4, {"default", "primal", "dual", "barrier"}},
    {1110, "act_lppresolve", 0, 0, 0, 2, {"off", "on"}},
    {1111, "act_lppenalty", 0, 1, 0, 4, {"auto", "all", "nonlinear", "dynamic"}},
    {1112, "bndrange", 1, 1e20, 0, 0, {}},
    {1113, "bar_conic_enable", 0, -1, -1, 3, {"auto", "none", "soc"}},
    {1114, "convex", 0, -1, -1, 3, {"auto", "no", "yes"}},
    {1115, "out_hints", 0, 1, 0, 2, {"no", "yes"}},
    {1116, "eval_fcga", 0, 0, 0, 2, {"no", "yes"}},
    {1117, "bar_maxcorrectors", 0, -1, 0, 0, {}},
    {1118, "strat_warm_start", 0, 0, 0, 2, {"no", "yes"}},
    {1119, "findiff_terminate", 0, 1, 0, 2, {"none, errest", nullptr}},
    {1120, "cpuplatform", 0, -1, -1, 7, {"auto", "", "compatible", "sse2", "avx", "avx2", "avx512"}},
    {1121, "presolve_passes", 0, 10, 0, 0, {}},
    {1122, "presolve_level", 0, -1, -1, 4, {"auto", "", "level1", "level2"}},
    {1123, "findiff_relstepsize", 1, 0, 0, 0, {}},
    {1124, "infeastol_iters", 0, 50, 0, 0, {}},
    {1125, "presolveop_tighten", 0, -1, -1, 5, {"auto", "none", "varbnd", "coef", "all"}},
    {1126, "bar_linsys", 0, -1, -1, 5, {"auto", "full", "slacks", "bounds", "ineqs"}},
    {1127, "presolve_initpt", 0, -1, -1, 4, {"auto", "noshift", "linshift", "anyshift"}},
    {1128, "act_qppenalty", 0, -1, -1, 3, {"auto", "none", "all"}},
    {1129, "bar_linsys_storage", 0, -1, -1, 4, {"auto", "", "lowmem", "normal"}},
    {1130, "linsolver_maxitref", 0, 2, 0, 0, {}},
    {1131, "bfgs_scaling", 0, 0, 0, 3, {"dynamic", "invhess", "hess"}},
    {1132, "bar_initshiftol", 1, 0.0001, 0, 0, {}},
    {1133, "numthreads", 0, -1, 0, 0, {}},
    {1134, "concurrent_evals", 0, 1, 0, 2, {"no", "yes"}},
    {1135, "blas_numthreads", 0, 0, 0, 0, {}},
    {1136, "linsolver_numthreads", 0, 0, 0, 0, {}},
    {1137, "ms_numthreads", 0, 0, 0, 0, {}},
    {1138, "conic_numthreads", 0, 0, 0, 0, {}},
    {1139, "ncvx_qcqp_init", 0, -1, -1, 6, {"auto", "none", "linear", "hybrid", "penalty", "cvxquad"}},
    {1140, "findiff_estnoise", 0, 0, 0, 3, {"no", "yes", "withcurv"}},
    {1141, "findiff_numthreads", 0, 0, 0, 0, {}},
    {1142, "bar_mpec_heuristic", 0, 0, 0, 2, {"no", "yes"}},
    {1143, "presolveop_redundant", 0, 1, 0, 3, {"none", "dupcon", "depcon"}},
    {2001, "mip_method", 0, 0, 0, 4, {"auto", "BB", "HQG", "MISQP"}},
    {2002, "mip_branchrule", 0, 0, 0, 5, {"auto", "most_frac", "pseudocost", "strong", nullptr}},
    {2003, "mip_selectrule", 0, 0, 0, 4, {"auto", "depth_first", "best_bound", "combo_1"}},
    {2004, "mip_opt_gap_abs", 1, 1e-6, 0, 0, {}},
    {2005, "mip_opt_gap_rel", 1, 0.0001, 0, 0, {}},
    {2006, "mip_maxtimecpu", 1, 1e8, 0, 0, {}},
    {2007, "mip_maxtimereal", 1, 1e8, 0, 0, {}},
    {2008, "mip_maxsolves", 0, 0, 0, 0, {}},
    {2009, "mip_integer_tol", 1, 1e-8, 0, 0, {}},
    {2010, "mip_outlevel", 0, 2, 0, 4, {"none", "iters", "iterstime", "root"}},
    {2011, "mip_outinterval", 0, 0, 0, 0, {}},
    {2012, "mip_outsub", 0, 0, 0, 3, {"0", "1", "2"}},
    {2013, "mip_debug", 0, 0, 0, 2, {"none", "all"}},
    {2014, "mip_implications", 0, 1, 0, 2, {"no", "yes"}},
    {2015, "mip_gub_branch", 0, 0, 0, 2, {"no", "yes"}},
    {2016, "mip_knapsack", 0, -1, -1, 4, {"auto", "none", "root", "tree"}},
    {2017, "mip_rounding", 0, -1, -1, 6, {"auto", "none", "none", "heur_only", "nlp_sometimes", "nlp_always"}},
    {2018, "mip_rootalg", 0, 0, 0, 6, {"auto", "direct", "cg", "active", "sqp", "multi"}},
    {2019, "mip_lpalg", 0, 0, 0, 6, {"auto", "direct", "cg", "active", "sqp", "multi"}},
    {2020, "mip_terminate", 0, 0, 0, 2, {"optimal", "feasible"}},
    {2021, "mip_maxnodes", 0, 0, 0, 0, {}},
    {2022, "mip_heuristic", 0, -1, -1, 5, {"auto", "none", "none", "feaspump", "mpec"}},
    {2023, "mip_heuristic_maxit", 0, 100, 0, 0, {}},
    {0, "mip_heuristic_maxtimecpu", 1, kNoDefault, 0, 0, {}},
    {0, "mip_heuristic_maxtimereal", 1, kNoDefault, 0, 0, {}},
    {2026, "mip_pseudoinit", 0, 0, 0, 3, {"auto", "ave", "strong"}},
    {2027, "mip_strong_maxit", 0, 1000, 0, 0, {}},
    {2028, "mip_strong_candlim", 0, 128, 0, 0, {}},
    {2029, "mip_strong_level", 0, 10, 0, 0, {}},
    {2030, "mip_intvar_strategy", 0, 0, 0, 3, {"none", "relax", "mpec"}},
    {2031, "mip_relaxable", 0, 1, 0, 2, {"none", "all"}},
    {2032, "mip_nodealg", 0, 0, 0, 6, {"auto", "direct", "cg", "active", "sqp", "multi"}},
    {2033, "mip_heuristic_terminate", 0, 1, 0, 2, {"valid option values are 1-2, option 0 is invalid.", "feasible"}},
    {2034, "mip_selectdir", 0, 0, 0, 2, {"down", "up"}},
    {2035, "mip_cutfactor", 1, 1, 0, 0, {}},
    {2036, "mip_zerohalf", 0, -1, -1, 4, {"auto", "none", "root", "tree"}},
    {2037, "mip_mir", 0, -1, -1, 4, {"auto", "none", "root", "tree"}},
    {2038, "mip_clique", 0, -1, -1, 4, {"auto", "none", "root", "tree"}},
    {2039, "mip_heuristic_strategy", 0, -1, -1, 5, {"auto", "none", "basic", "advanced", "extensive"}},
    {2040, "mip_heuristic_feaspump", 0, -1, -1, 3, {"auto", "off", "on"}},
    {2041, "mip_heuristic_mpec", 0, -1, -1, 3, {"auto", "off", "on"}},
    {2042, "mip_heuristic_diving", 0, -1, 0, 0, {}},
    {2043, "mip_cutting_plane", 0, 1, 0, 3, {"none", "root", "all"}},
    {2044, "mip_cutoff", 1, DBL_MAX, 0, 0, {}},
    {2045, "mip_heuristic_lns", 0, -1, 0, 0, {}},
    {2046, "mip_multistart", 0, 0, 0, 2, {"off", "on"}},
    {2047, "mip_liftproject", 0, -1, -1, 3, {"auto", "none", "root"}},
    {2048, "mip_numthreads", 0, 0, 0, 0, {}},
    {2049, "mip_heuristic_misqp", 0, -1, -1, 3, {"auto", "off", "on"}},
    {2050, "mip_restart", 0, 1, 0, 2, {"off", "on"}},
    {2051, "mip_gomory", 0, -1, -1, 4, {"auto", "none", "root", "tree"}},
    {3001, "par_numthreads", 0, -1, 0, 0, {}},
    {3002, "par_concurrent_evals", 0, 1, 0, 2, {"no", "yes"}},
    {3003, "par_blasnumthreads", 0, 0, 0, 0, {}},
    {3004, "par_lsnumthreads", 0, 0, 0, 0, {}},
    {3005, "par_msnumthreads", 0, 0, 0, 0, {}},
    {3006, "par_conicnumthreads", 0, 0, 0, 0, {}},
    {3007, "mip_cut_strategy", 0, -1, -1, 4, {"auto", "none", "root", "tree"}},
    {3008, "out_jsoninfo", 0, 0, 0, 2, {"no", "yes"}},
    {3009, "out_jsonname", 2, kNoDefault, 0, 0, {}},
};

// The ids of the setters and getters by id for a catalogue id.
int byIdOf(int id) { return (id >= 3007 && id <= 3009) ? id + 1000 : id; }

}  // namespace

// Compares names by position. The two rows with id 0 can be checked for their place only here,
// since no query by id reaches them.
TEST(OptionCatalogue, HoldsEveryRowInIdOrder) {
    const int n = static_cast<int>(sizeof kRows / sizeof kRows[0]);
    // The size of the table above is pinned as well, so a row dropped from both tables is still
    // noticed. Both size checks are ASSERTs because the loop indexes the two tables with one
    // counter.
    ASSERT_EQ(n, 195);
    ASSERT_EQ(catalogueRowCount(), 195);
    for (int r = 0; r < n; ++r) {
        const OptionEntry* e = catalogueRow(r);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, kRows[r].name) << "row " << r;
    }
    // These rows sit between ids 2023 and 2026, where 2024 and 2025 would be, although neither of
    // those ids finds them.
    EXPECT_STREQ(catalogueRow(158)->name, "mip_heuristic_maxtimecpu");
    EXPECT_STREQ(catalogueRow(159)->name, "mip_heuristic_maxtimereal");
    // Rows run from 0 to 194; the first index past the end gives null.
    EXPECT_EQ(catalogueRow(195), nullptr);
}

// Asks the public queries about each row that has an id. They take the catalogue id, so the JSON
// rows are asked for as 3008 and 3009 here, while the getters of option values need 4008 and 4009.
TEST(OptionCatalogue, RowsAnswerTheirNameTypeAndValueNames) {
    CapturedContext c;
    for (const CatalogueRow& row : kRows) {
        if (row.id == 0) continue;
        SCOPED_TRACE(row.name);
        char buf[256];
        // An ASSERT, because buf is uninitialized until this call fills it and the next line reads
        // it.
        ASSERT_EQ(QXL_get_param_name(c.qc, row.id, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, row.name);
        // -1 is neither a type code nor a count, so an output that was never written fails the
        // comparison.
        int type = -1, count = -1;
        ASSERT_EQ(QXL_get_param_type(c.qc, row.id, &type), 0);
        EXPECT_EQ(type, row.type);
        ASSERT_EQ(QXL_get_num_param_values(c.qc, row.id, &count), 0);
        EXPECT_EQ(count, row.numValues);
        for (int p = 0; p < row.numValues; ++p) {
            // Refilled for each position: a text left from the slot before could otherwise pass as
            // the answer, and a refusal must leave the buffer as it was.
            std::strcpy(buf, "untouched");
            const int rc = QXL_get_param_value_doc(c.qc, row.id, p, buf, sizeof buf);
            // A null slot within the count is refused, as position 7 of hessopt is. An empty text
            // is a valid answer: position 4 of act_qpalg returns 0 and "".
            if (row.values[p] == nullptr) {
                EXPECT_EQ(rc, QX_RC_BAD_PARAMINPUT) << "position " << p;
                EXPECT_STREQ(buf, "untouched");
            } else {
                EXPECT_EQ(rc, 0) << "position " << p;
                EXPECT_STREQ(buf, row.values[p]);
            }
        }
        // Valid positions are 0 to numValues - 1, so the neighbours on both sides are refused. For
        // a row without value names, position 0 is already too far.
        EXPECT_EQ(QXL_get_param_value_doc(c.qc, row.id, row.numValues, buf, sizeof buf), QX_RC_BAD_PARAMINPUT);
        EXPECT_EQ(QXL_get_param_value_doc(c.qc, row.id, -1, buf, sizeof buf), QX_RC_BAD_PARAMINPUT);
    }
    // Nothing was taken from the output during the loop, so this covers every call above: refused
    // queries print no message either.
    EXPECT_EQ(c.out, "");
}

// Compares the first value and the default of each row. Rows are found by name and not by id, so
// the two rows without an id take part in the uniqueness and first-value checks.
TEST(OptionCatalogue, FirstValuesAndDefaultsOfTheRows) {
    CapturedContext c;
    for (const CatalogueRow& row : kRows) {
        SCOPED_TRACE(row.name);
        int rows = 0;
        const OptionEntry* e = nullptr;
        // The scan goes on after a match, because a second row with the same name must raise the
        // count to 2.
        for (int r = 0; r < catalogueRowCount(); ++r)
            if (std::strcmp(catalogueRow(r)->name, row.name) == 0) e = catalogueRow(r), ++rows;
        // Stops the test when no row matched, in which case e is still null and the lines below
        // would dereference it.
        ASSERT_EQ(rows, 1);
        if (row.numValues > 0) {
            EXPECT_EQ(e->values.first, row.first);
        }
        // Leaves out the rows that no getter can reach and those without a default. The marker
        // comes from the same constant on both sides, so comparing doubles with == is exact.
        if (row.id == 0 || row.dflt == kNoDefault) continue;
        // Option values are read under other ids than the queries use for three rows: 3007 becomes
        // 4007, while 3006 stays 3006.
        const int id = byIdOf(row.id);
        if (row.type == 0) {
            // -999 is no default in the table, so a getter that succeeds without writing is
            // noticed.
            int v = -999;
            ASSERT_EQ(QXL_get_int_param(c.qc, id, &v), 0);
            EXPECT_EQ(v, static_cast<int>(row.dflt));
        } else {
            double v = -999;
            ASSERT_EQ(QXL_get_double_param(c.qc, id, &v), 0);
            // Compared exactly, without a tolerance, so the table must state the same double as
            // the library, down to DBL_MAX for fstopval and mip_cutoff.
            EXPECT_EQ(v, row.dflt);
        }
    }
    // String options start without a value.
    for (int id : {1045, 1047, 1048, 1069, 1071, 1105, 1106, 4009}) EXPECT_EQ(*stringField(c.qc, optionById(id)), nullptr);
}

// Totals over the library's own table, including the two rows that cannot be queried by id. The
// three type counts add up to 195, so each row has exactly one of the three types.
TEST(OptionCatalogue, CountsOfTypesAndValueNames) {
    int ints = 0, doubles = 0, strings = 0, named = 0;
    for (int r = 0; r < catalogueRowCount(); ++r) {
        const OptionEntry* e = catalogueRow(r);
        const int t = entryType(e);
        // Each comparison adds 1 when it holds and 0 otherwise.
        ints += t == OPT_INT;
        doubles += t == OPT_DOUBLE;
        strings += t == OPT_STRING;
        named += e->values.count > 0;
    }
    EXPECT_EQ(ints, 144);
    EXPECT_EQ(doubles, 43);
    EXPECT_EQ(strings, 8);
    // Adding, removing or retyping an option changes these totals, and so does giving a row its
    // first value name.
    EXPECT_EQ(named, 103);
}

TEST(OptionCatalogue, IdsWithoutARowAnswerNothing) {
    CapturedContext c;
    char buf[64];
    int v = 0;
    // Besides numbers outside the ranges, the list has gaps inside them and three special cases:
    // 1083 is served by the integer getter but has no row, 2024 and 2025 are the places of the
    // rows without an id, and 4007 works for option values but not for catalogue queries.
    for (int id : {999, 1000, 1005, 1010, 1011, 1018, 1032, 1053, 1083, 1084, 2024, 2025, 3010, 4007, 5000, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(QXL_get_param_name(c.qc, id, buf, sizeof buf), QX_RC_BAD_PARAMINPUT);
        EXPECT_EQ(QXL_get_param_doc(c.qc, id, buf, sizeof buf), QX_RC_BAD_PARAMINPUT);
        EXPECT_EQ(QXL_get_param_type(c.qc, id, &v), QX_RC_BAD_PARAMINPUT);
        EXPECT_EQ(QXL_get_num_param_values(c.qc, id, &v), QX_RC_BAD_PARAMINPUT);
        EXPECT_EQ(QXL_get_param_value_doc(c.qc, id, 0, buf, sizeof buf), QX_RC_BAD_PARAMINPUT);
    }
}

// The size passed must be greater than the text length, leaving room for the terminating zero. A
// text that does not fit is refused as a whole and never cut short. The real buffer has 16 bytes,
// so the sizes passed decide the outcome.
TEST(OptionCatalogue, TextsAreCopiedOnlyIntoLongerBuffers) {
    CapturedContext c;
    char buf[16];
    std::strcpy(buf, "keep");
    // "outlev" has six characters: size 6 is refused and "keep" survives, size 7 is enough.
    EXPECT_EQ(QXL_get_param_name(c.qc, 1015, buf, 6), QX_RC_BAD_PARAMINPUT);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(QXL_get_param_name(c.qc, 1015, buf, 7), 0);
    EXPECT_STREQ(buf, "outlev");
    // 3 is a position and not an option value: it picks the fourth name of honorbnds, whose list
    // starts at value -1.
    EXPECT_EQ(QXL_get_param_value_doc(c.qc, 1002, 3, buf, 6), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(QXL_get_param_value_doc(c.qc, 1002, 3, buf, 7), 0);
    EXPECT_STREQ(buf, "initpt");
    // The empty name in act_qpalg needs one byte, for its terminator. buf still holds "initpt"
    // from the call before, so reading "" proves that something was written.
    EXPECT_EQ(QXL_get_param_value_doc(c.qc, 1092, 4, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    // The size is sufficient here, so the code can only be due to the null buffer.
    EXPECT_EQ(QXL_get_param_name(c.qc, 1015, nullptr, 7), QX_RC_NULL_POINTER);
}

// The cases cover the ways a count could go wrong: null slots count (1008, 1119), an empty text
// counts (1120), and options without value names, integer or string, succeed with 0 and are not
// refused.
TEST(OptionCatalogue, NumberOfValueNames) {
    CapturedContext c;
    const struct {
        int id, count;
    } cases[] = {{1008, 8}, {1057, 9}, {1119, 2}, {1014, 0}, {1002, 4}, {1120, 7}, {3009, 0}};
    for (const auto& k : cases) {
        int n = -1;
        EXPECT_EQ(QXL_get_num_param_values(c.qc, k.id, &n), 0);
        EXPECT_EQ(n, k.count) << k.id;
    }
}

// Compares one text in full and one line of another, then checks the layout of every documented
// row.
TEST(OptionCatalogue, DocumentationTexts) {
    CapturedContext c;
    char buf[1000];
    ASSERT_EQ(QXL_get_param_doc(c.qc, 1020, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "# Initial trust region radius scaling factor, used to determine\n# the initial trust region size.\n");
    ASSERT_EQ(QXL_get_param_doc(c.qc, 1004, buf, sizeof buf), 0);
    // A value line holds the name, padding, its number and its meaning. The loop below relies on
    // the same start, "#   " and then the name.
    EXPECT_NE(std::string(buf).find("\n#   auto     = 0 = let Quarix choose the strategy\n"), std::string::npos);
    // These three rows have a name and a type but no documentation text, which is also why the
    // loop skips them.
    for (int id : {3007, 3008, 3009}) EXPECT_EQ(QXL_get_param_doc(c.qc, id, buf, sizeof buf), QX_RC_BAD_PARAMINPUT);
    // Every other row has comment lines, "# " first and a line feed last,
    // that fit the writer's buffer; rows with value names have a line per
    // usable name.
    for (int r = 0; r < catalogueRowCount(); ++r) {
        const OptionEntry* e = catalogueRow(r);
        if (e->row >= 3007 && e->row <= 3009) continue;
        SCOPED_TRACE(e->name);
        // Building a std::string from a null pointer is undefined, so this has to stop the test
        // first.
        ASSERT_NE(e->doc, nullptr);
        const std::string doc = e->doc;
        // At most 999 characters, which leaves one byte for the terminating zero in a buffer of
        // 1000.
        EXPECT_LT(doc.size(), 1000u);
        // back() on an empty string is undefined, hence an ASSERT before the next check.
        ASSERT_FALSE(doc.empty());
        EXPECT_EQ(doc.back(), '\n');
        size_t lines = 0;
        // Jumps from line start to line start and counts the lines. The closing line feed puts the
        // last jump exactly at doc.size(), which ends the loop; the text of option 1020 gives 2.
        for (size_t at = 0; at < doc.size(); at = doc.find('\n', at) + 1, ++lines) EXPECT_EQ(doc.compare(at, 2, "# "), 0);
        int usable = 0;
        for (int p = 0; p < e->values.count; ++p) {
            const char* name = e->values.names[p];
            // Null and empty slots have nothing to document. A name with a space is an explanatory
            // sentence or "none, errest", which no single value line would start with.
            if (name == nullptr || name[0] == '\0' || std::strchr(name, ' ') != nullptr) continue;
            bool repeated = false;
            // Only the first of equal names counts. bar_penaltycons lists auto, none, none, all
            // and equalities, so 4 are usable. Null slots are tested before strcmp, which must not
            // receive them.
            for (int q = 0; q < p; ++q) repeated |= e->values.names[q] && std::strcmp(e->values.names[q], name) == 0;
            if (repeated) continue;
            ++usable;
            const std::string line = "#   " + std::string(name);
            EXPECT_NE(doc.find(line), std::string::npos) << name;
        }
        // One line of description at least, plus one for each usable name: bar_penaltycons needs 5
        // or more.
        EXPECT_GE(static_cast<int>(lines), 1 + usable);
    }
}

// The ids and names passed are valid, so the null context is the only reason for a refusal. With
// no context to print through, the message goes to stderr.
TEST(OptionCatalogue, QueriesRefuseABadContext) {
    char buf[16];
    int v;
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_get_param_name(nullptr, 1015, buf, sizeof buf), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_param_doc(nullptr, 1015, buf, sizeof buf), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_param_type(nullptr, 1015, &v), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_num_param_values(nullptr, 1015, &v), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_param_value_doc(nullptr, 1015, 0, buf, sizeof buf), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_param_id(nullptr, "outlev", &v), QX_RC_BAD_QXPTR);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searched for and not compared as a whole, since the capture spans all six calls.
    EXPECT_NE(err.find("Fatal: QXL_get_param_value_doc() passed NULL for quarix context pointer.\n"), std::string::npos);
}

// Both flags are set at once, and the queries still answer. The setters by name return
// QX_RC_ILLEGAL_CALL in either state.
TEST(OptionCatalogue, QueriesWorkInTheErrorStateAndWhileSolving) {
    CapturedContext c;
    c.qc->errorState = 1;
    c.qc->solving = 1;
    char buf[16];
    int id = 0;
    EXPECT_EQ(QXL_get_param_name(c.qc, 1015, buf, sizeof buf), 0);
    EXPECT_EQ(QXL_get_param_id(c.qc, "outlev", &id), 0);
    EXPECT_EQ(id, 1015);
}

// The range and tune columns against the rows around them: range checks run
// in one order without ties, every name a tuner file accepts leads to an
// option with tuning values, and every option with tuning values has such a
// name.
TEST(OptionCatalogue, RangeAndTuneColumnsAreConsistent) {
    int n = 0;
    // Walks the raw entries and not the catalogue rows, because entries that are only further
    // names for an option carry columns to check too.
    const OptionEntry* entries = optionEntries(&n);
    std::set<int> positions;
    // Holds the options themselves and not their names, so several names for one option count
    // once.
    std::set<const OptionEntry*> tunedByName;
    for (int i = 0; i < n; ++i) {
        const OptionEntry& e = entries[i];
        SCOPED_TRACE(e.name);
        // Position 0 marks an entry without a range check; only the others need an order and
        // limits.
        if (e.range.position != 0) {
            EXPECT_EQ(e.kind, ENTRY_OPTION);
            // insert() reports false in second when the position is already present, which is how
            // a tie shows up.
            EXPECT_TRUE(positions.insert(e.range.position).second);
            EXPECT_LE(e.range.lowest, e.range.highest);
        }
        if (e.names & N_TUNE) {
            // The entry may be just another name, so its tuning values are looked up on the option
            // it belongs to.
            const OptionEntry* o = owningOption(&e);
            ASSERT_NE(o, nullptr);
            EXPECT_NE(o->tune.kind, TUNE_NO);
            tunedByName.insert(o);
        }
        if (e.tune.kind == TUNE_RANGE) {
            EXPECT_EQ(e.type, OPT_INT);
            EXPECT_LE(e.tune.first, e.tune.last);
        }
    }
    // A second pass, because the set is complete only after every name has been seen; an option's
    // tuner name may come later in the table than the option.
    for (int i = 0; i < n; ++i) {
        if (entries[i].tune.kind == TUNE_NO) continue;
        // The entry's own address must be in the set, so tuning values on an entry that is not
        // itself an owning option fail here too.
        EXPECT_EQ(tunedByName.count(&entries[i]), 1u) << entries[i].name;
    }
}
