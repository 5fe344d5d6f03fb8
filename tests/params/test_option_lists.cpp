// The name lists generated from the option table, against the documented
// lists of this release: the text parser's integer names, the option file
// writer, the three listings, the copies into sub-solves, the option record
// and the CSV columns.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "option_test_support.h"
#include "params/option_table.h"
#include "params/params_internal.h"

using namespace quarix;

namespace {

// One expected line of the option file writer, compared field by field with the writer part of the
// option table entry at the same position. Plain aggregate, so the table below can be filled with
// brace lists in the order name, blanks, twoColumns.
struct WriterLine {
    // Name as the writer spells it, which can differ from the entry's field name: the file has
    // feastol_abs where the copy and record lists have feastolabs. The parser must accept this
    // spelling.
    const char* name;
    // Count of blanks after the name. It can't be worked out from the name length: algorithm has 9
    // characters and 4 blanks, which ends at column 13, while act_lpdumpmps has 13 characters and
    // 5 blanks, which ends at 18. Each value therefore has to be stated.
    int blanks;
    // 1 or 0, compared for exact equality and not just for truth. It is independent of the
    // two-column flag of the listings: act_qppenalty has 0 here but carries LF_2COL in its
    // listing.
    int twoColumns;
};

// Option file writer: name, blanks after it, two columns.
const WriterLine kWriterLines[] = {
    {"algorithm", 4, 0},
    {"act_lpalg", 4, 0},
    {"act_lpdumpmps", 5, 0},
    {"act_lpfeastol", 3, 0},
    {"act_lppenalty", 4, 0},
    {"act_lppresolve", 3, 0},
    {"act_lpsolver", 1, 0},
    {"act_parametric", 4, 0},
    {"act_qpalg", 4, 0},
    {"act_qppenalty", 4, 0},
    {"bar_conic_enable", 2, 0},
    {"bar_directinterval", 2, 0},
    {"bar_feasible", 1, 0},
    {"bar_feasmodetol", 2, 0},
    {"bar_initmu", 3, 0},
    {"bar_initpi_mpec", 2, 0},
    {"bar_initpt", 3, 0},
    {"bar_initshifttol", 3, 0},
    {"bar_linsys", 13, 1},
    {"bar_linsys_storage", 5, 0},
    {"bar_maxcorrectors", 2, 0},
    {"bar_maxcrossit", 3, 0},
    {"bar_maxrefactor", 2, 0},
    {"bar_mpec_heuristic", 5, 0},
    {"bar_murule", 3, 0},
    {"bar_penaltycons", 3, 0},
    {"bar_penaltyrule", 3, 0},
    {"bar_refinement", 4, 0},
    {"bar_relaxcons", 5, 0},
    {"bar_slackboundpush", 2, 0},
    {"bar_switchobj", 5, 0},
    {"bar_switchrule", 4, 0},
    {"bar_watchdog", 6, 0},
    {"bfgs_scaling", 5, 0},
    {"blas_numthreads", 2, 0},
    {"blasoption", 3, 0},
    {"bndrange", 5, 0},
    {"cg_maxit", 5, 1},
    {"cg_pmem", 7, 0},
    {"cg_precond", 4, 0},
    {"cg_stoptol", 4, 0},
    {"concurrent_evals", 2, 0},
    {"conic_numthreads", 2, 0},
    {"convex", 12, 0},
    {"cpuplatform", 7, 1},
    {"datacheck", 4, 0},
    {"debug", 8, 0},
    {"delta", 8, 0},
    {"derivcheck", 3, 0},
    {"derivcheck_terminate", 1, 0},
    {"derivcheck_tol", 1, 0},
    {"derivcheck_type", 1, 0},
    {"eval_fcga", 9, 0},
    {"feastol", 6, 0},
    {"feastol_abs", 2, 0},
    {"findiff_estnoise", 2, 0},
    {"findiff_numthreads", 1, 0},
    {"findiff_relstepsize", 1, 0},
    {"findiff_terminate", 1, 0},
    {"fstopval", 5, 0},
    {"ftol", 9, 0},
    {"ftol_iters", 3, 0},
    {"gradopt", 6, 0},
    {"hessian_no_f", 1, 0},
    {"hessopt", 6, 0},
    {"honorbnds", 4, 0},
    {"infeastol", 4, 0},
    {"infeastol_iters", 3, 0},
    {"initpenalty", 2, 0},
    {"linesearch", 3, 0},
    {"linesearch_maxtrials", 2, 0},
    {"linsolver", 4, 0},
    {"linsolver_maxitref", 1, 0},
    {"linsolver_numthreads", 1, 0},
    {"linsolver_ooc", 1, 0},
    {"linsolver_pivottol", 1, 0},
    {"lmsize", 7, 0},
    {"ma_maxtime_cpu", 2, 0},
    {"ma_maxtime_real", 1, 0},
    {"ma_outsub", 1, 0},
    {"ma_terminate", 1, 0},
    {"maxfevals", 4, 0},
    {"maxit", 8, 0},
    {"maxtime_cpu", 2, 0},
    {"maxtime_real", 1, 0},
    {"mip_branchrule", 1, 0},
    {"mip_clique", 3, 0},
    {"mip_cutfactor", 1, 0},
    {"mip_cutoff", 1, 0},
    {"mip_cutting_plane", 3, 0},
    {"mip_debug", 1, 0},
    {"mip_gomory", 8, 0},
    {"mip_gub_branch", 1, 0},
    {"mip_heuristic", 1, 0},
    {"mip_heuristic_diving", 1, 0},
    {"mip_heuristic_feaspump", 1, 0},
    {"mip_heuristic_lns", 1, 0},
    {"mip_heuristic_maxit", 1, 0},
    {"mip_heuristic_misqp", 1, 0},
    {"mip_heuristic_mpec", 1, 0},
    {"mip_heuristic_strategy", 1, 0},
    {"mip_heuristic_terminate", 1, 0},
    {"mip_implications", 1, 0},
    {"mip_integer_tol", 1, 0},
    {"mip_intvar_strategy", 1, 0},
    {"mip_knapsack", 1, 0},
    {"mip_liftproject", 3, 0},
    {"mip_lpalg", 1, 0},
    {"mip_maxnodes", 1, 0},
    {"mip_maxsolves", 1, 0},
    {"mip_maxtime_cpu", 1, 0},
    {"mip_maxtime_real", 1, 0},
    {"mip_method", 1, 0},
    {"mip_mir", 6, 0},
    {"mip_multistart", 4, 0},
    {"mip_nodealg", 1, 0},
    {"mip_numthreads", 1, 0},
    {"mip_opt_gap_abs", 6, 0},
    {"mip_opt_gap_rel", 6, 0},
    {"mip_outinterval", 1, 0},
    {"mip_outlevel", 1, 0},
    {"mip_outsub", 1, 0},
    {"mip_pseudoinit", 1, 0},
    {"mip_relaxable", 2, 0},
    {"mip_restart", 7, 0},
    {"mip_rootalg", 1, 0},
    {"mip_rounding", 1, 0},
    {"mip_selectdir", 1, 0},
    {"mip_selectrule", 1, 0},
    {"mip_strong_candlim", 1, 0},
    {"mip_strong_level", 1, 0},
    {"mip_strong_maxit", 1, 0},
    {"mip_terminate", 1, 0},
    {"mip_zerohalf", 1, 0},
    {"ms_deterministic", 2, 0},
    {"ms_enable", 4, 0},
    {"ms_maxbndrange", 1, 0},
    {"ms_maxsolves", 1, 0},
    {"ms_maxtime_cpu", 2, 0},
    {"ms_maxtime_real", 1, 0},
    {"ms_num_to_save", 1, 0},
    {"ms_numthreads", 1, 0},
    {"ms_outsub", 1, 0},
    {"ms_savetol", 1, 0},
    {"ms_seed", 1, 0},
    {"ms_startptrange", 1, 0},
    {"ms_terminate", 1, 0},
    {"ncvx_qcqp_init", 9, 0},
    {"newpoint", 5, 0},
    {"numthreads", 1, 0},
    {"objrange", 5, 0},
    {"opttol", 7, 0},
    {"opttol_abs", 3, 0},
    {"out_csvinfo", 1, 0},
    {"out_csvname", 2, 0},
    {"out_hints", 9, 0},
    {"outappend", 4, 0},
    {"outdir", 7, 0},
    {"outlev", 7, 0},
    {"outmode", 6, 0},
    {"outname", 6, 0},
    {"presolve", 5, 0},
    {"presolve_initpt", 2, 1},
    {"presolve_level", 2, 1},
    {"presolve_passes", 1, 0},
    {"presolve_tol", 1, 0},
    {"presolveop_redundant", 3, 0},
    {"presolveop_tighten", 5, 0},
    {"restarts", 7, 1},
    {"restarts_maxit", 2, 0},
    {"scale", 8, 0},
    {"soc", 10, 0},
    {"strat_warm_start", 2, 0},
    {"tuner", 8, 0},
    {"tuner_maxtime_cpu", 2, 0},
    {"tuner_maxtime_real", 2, 0},
    {"tuner_outsub", 1, 0},
    {"tuner_terminate", 1, 0},
    {"xtol", 9, 0},
    {"xtol_iters", 3, 0},
};
// Expected general listing, in output order. The order isn't alphabetical throughout (hessopt
// comes before hessian_no_f, derivcheck_type before derivcheck_tol), so sorting this array would
// break the comparison. Spellings are those of the listing and are matched character by character.
const char* const kListingOptions[] = {
    "algorithm", "act_lpalg", "act_lpdumpmps", "act_lpfeastol", "act_lppenalty", "act_lppresolve",
    "act_lpsolver", "act_parametric", "act_qpalg", "act_qppenalty", "bar_conic_enable",
    "bar_directinterval", "bar_feasible", "bar_feasmodetol", "bar_initmu", "bar_initpi_mpec",
    "bar_initpt", "bar_initshiftol", "bar_linsys", "bar_linsys_storage", "bar_maxcorrectors",
    "bar_maxcrossit", "bar_maxrefactor", "bar_mpec_heuristic", "bar_murule", "bar_penaltycons",
    "bar_penaltyrule", "bar_refinement", "bar_relaxcons", "bar_slackboundpush", "bar_switchobj",
    "bar_switchrule", "bar_watchdog", "bfgs_scaling", "blas_numthreads", "blasoption",
    "blasoptionlib", "bndrange", "cg_maxit", "cg_pmem", "cg_precond", "cg_stoptol",
    "concurrent_evals", "conic_numthreads", "convex", "cplexlibname", "cpuplatform", "datacheck",
    "debug", "delta", "derivcheck", "derivcheck_terminate", "derivcheck_type", "derivcheck_tol",
    "eval_fcga", "feastol", "feastol_abs", "findiff_estnoise", "findiff_numthreads",
    "findiff_relstepsize", "findiff_terminate", "fstopval", "ftol", "ftol_iters", "gradopt",
    "hessopt", "hessian_no_f", "honorbnds", "infeastol", "infeastol_iters", "initpenalty",
    "linesearch", "linesearch_maxtrials", "linsolver", "linsolver_inexact", "linsolver_inexacttol",
    "linsolver_maxitref", "linsolver_numthreads", "linsolver_ooc", "linsolver_pivottol", "lmsize",
    "ma_maxtime_cpu", "ma_maxtime_real", "ma_outsub", "ma_terminate", "maxfevals", "maxit",
    "maxtime_cpu", "maxtime_real", "ms_enable", "ms_deterministic", "ms_maxbndrange",
    "ms_startptrange", "ms_seed", "ms_maxsolves", "ms_maxtime_cpu", "ms_maxtime_real",
    "ms_num_to_save", "ms_outsub", "ms_savetol", "ms_terminate", "ms_numthreads", "ncvx_qcqp_init",
    "newpoint", "numthreads", "objrange", "opttol", "opttol_abs", "out_csvinfo", "out_csvname",
    "out_hints", "out_jsoninfo", "out_jsonname", "outappend", "outdir", "outlev", "outmode",
    "outname", "presolve", "presolve_dbg", "presolve_initpt", "presolve_level", "presolve_passes",
    "presolve_tol", "presolveop_redundant", "presolveop_tighten", "restarts", "restarts_maxit",
    "scale", "soc", "strat_warm_start", "tuner", "tuner_optionsfile", "tuner_maxtime_cpu",
    "tuner_maxtime_real", "tuner_outsub", "tuner_terminate", "xpresslibname", "xtol", "xtol_iters",
};
// Expected listing of the mip options, again in output order. Membership is separate for each
// list: mip_cut_strategy stands here but has no line in the option file table above.
const char* const kListingMip[] = {
    "mip_branchrule", "mip_clique", "mip_cut_strategy", "mip_cutting_plane", "mip_cutfactor",
    "mip_cutoff", "mip_debug", "mip_gomory", "mip_gub_branch", "mip_heuristic",
    "mip_heuristic_diving", "mip_heuristic_feaspump", "mip_heuristic_maxit", "mip_heuristic_misqp",
    "mip_heuristic_mpec", "mip_heuristic_lns", "mip_heuristic_strategy", "mip_heuristic_terminate",
    "mip_implications", "mip_integer_tol", "mip_intvar_strategy", "mip_knapsack", "mip_liftproject",
    "mip_lpalg", "mip_maxnodes", "mip_maxsolves", "mip_maxtime_cpu", "mip_maxtime_real",
    "mip_method", "mip_mir", "mip_multistart", "mip_nodealg", "mip_numthreads", "mip_opt_gap_abs",
    "mip_opt_gap_rel", "mip_outinterval", "mip_outlevel", "mip_outsub", "mip_pseudoinit",
    "mip_relaxable", "mip_restart", "mip_rootalg", "mip_rounding", "mip_selectdir",
    "mip_selectrule", "mip_strong_candlim", "mip_strong_level", "mip_strong_maxit", "mip_terminate",
};
// Expected names of the third listing, which holds general and mip options in a single sequence.
// It is checked against listingOf.name, not listing.name, so a spelling may differ from the lists
// above: bar_initshifttol here, bar_initshiftol there. It also leaves some options out, such as
// derivcheck and mip_debug.
const char* const kListingOfRecord[] = {
    "algorithm", "act_lpalg", "act_lpfeastol", "act_lppenalty", "act_lppresolve", "act_lpsolver",
    "act_parametric", "act_qpalg", "act_qppenalty", "bar_conic_enable", "bar_directinterval",
    "bar_feasible", "bar_feasmodetol", "bar_initmu", "bar_initpi_mpec", "bar_initpt",
    "bar_initshifttol", "bar_linsys", "bar_linsys_storage", "bar_maxcorrectors", "bar_maxcrossit",
    "bar_maxrefactor", "bar_mpec_heuristic", "bar_murule", "bar_penaltycons", "bar_penaltyrule",
    "bar_refinement", "bar_relaxcons", "bar_slackboundpush", "bar_switchobj", "bar_switchrule",
    "bfgs_scaling", "blas_numthreads", "blasoption", "blasoptionlib", "bndrange", "cg_maxit",
    "cg_pmem", "cg_precond", "cg_stoptol", "concurrent_evals", "conic_numthreads", "convex",
    "cplexlibname", "cpuplatform", "debug", "delta", "eval_fcga", "feastol", "feastol_abs",
    "findiff_estnoise", "findiff_numthreads", "findiff_relstepsize", "findiff_terminate", "gradopt",
    "hessopt", "hessian_no_f", "honorbnds", "infeastol", "infeastol_iters", "initpenalty",
    "linesearch", "linesearch_maxtrials", "linsolver", "linsolver_inexact", "linsolver_inexacttol",
    "linsolver_maxitref", "linsolver_numthreads", "linsolver_ooc", "linsolver_pivottol", "lmsize",
    "ma_maxtime_cpu", "ma_maxtime_real", "ma_outsub", "ma_terminate", "maxfevals", "maxit",
    "ms_enable", "ms_deterministic", "ms_maxbndrange", "ms_startptrange", "ms_seed", "ms_maxsolves",
    "ms_maxtime_cpu", "ms_maxtime_real", "ms_num_to_save", "ms_outsub", "ms_savetol",
    "ms_terminate", "ms_numthreads", "ncvx_qcqp_init", "newpoint", "numthreads", "objrange",
    "opttol", "opttol_abs", "out_hints", "outappend", "outdir", "outlev", "outmode", "outname",
    "presolve", "presolve_dbg", "presolve_initpt", "presolve_level", "presolve_passes",
    "presolve_tol", "presolveop_redundant", "presolveop_tighten", "restarts", "restarts_maxit",
    "scale", "soc", "strat_warm_start", "tuner", "tuner_maxtime_cpu", "tuner_maxtime_real",
    "tuner_outsub", "tuner_terminate", "xpresslibname", "xtol", "mip_branchrule", "mip_clique",
    "mip_cut_strategy", "mip_cutting_plane", "mip_cutfactor", "mip_cutoff", "mip_gomory",
    "mip_gub_branch", "mip_heuristic", "mip_heuristic_diving", "mip_heuristic_feaspump",
    "mip_heuristic_maxit", "mip_heuristic_misqp", "mip_heuristic_mpec", "mip_heuristic_lns",
    "mip_heuristic_strategy", "mip_heuristic_terminate", "mip_implications", "mip_integer_tol",
    "mip_knapsack", "mip_liftproject", "mip_lpalg", "mip_maxnodes", "mip_maxsolves", "mip_method",
    "mip_mir", "mip_multistart", "mip_nodealg", "mip_numthreads", "mip_pseudoinit", "mip_restart",
    "mip_rootalg", "mip_rounding", "mip_selectdir", "mip_selectrule",
};
// Expected order of the general options copied into sub-solves. These are the entries' own names,
// not the printed ones, hence feastolabs, opttolabs and maxtimecpu. The thread counts of
// kCopyThreads are not repeated here.
const char* const kCopyOptions[] = {
    "algorithm", "ma_terminate", "bar_directinterval", "bar_feasible", "bar_feasmodetol",
    "bar_initmu", "bar_initpi_mpec", "bar_initpt", "linesearch_maxtrials", "bar_maxrefactor",
    "bar_murule", "bar_penaltycons", "bar_penaltyrule", "bar_switchrule", "bar_switchobj",
    "act_parametric", "act_lpdumpmps", "act_lpalg", "act_lppresolve", "act_lppenalty",
    "act_qppenalty", "bar_conic_enable", "convex", "cpuplatform", "out_hints", "eval_fcga",
    "strat_warm_start", "blasoption", "blasoptionlib", "cplexlibname", "xpresslibname", "debug",
    "delta", "feastol", "feastolabs", "gradopt", "hessopt", "hessian_no_f", "honorbnds",
    "infeastol", "infeastol_iters", "linsolver", "linsolver_inexact", "linsolver_inexacttol",
    "linsolver_ooc", "linsolver_maxitref", "lmsize", "restarts", "restarts_maxit", "act_lpsolver",
    "act_qpalg", "ma_maxtime_cpu", "ma_maxtime_real", "cg_maxit", "findiff_estnoise",
    "findiff_numthreads", "findiff_terminate", "bar_mpec_heuristic", "bar_maxcorrectors",
    "bar_maxcrossit", "maxfevals", "maxit", "maxtimecpu", "maxtime_real", "ms_enable",
    "ms_maxbndrange", "ms_startptrange", "ms_seed", "ms_maxsolves", "ms_maxtime_cpu",
    "ms_maxtime_real", "ms_num_to_save", "ms_savetol", "ms_terminate", "ms_deterministic",
    "ms_outsub", "newpoint", "initpenalty", "act_lpfeastol", "cg_stoptol", "bar_slackboundpush",
    "objrange", "bndrange", "findiff_relstepsize", "bar_initshiftol", "opttol", "opttolabs",
    "outappend", "outdir", "outname", "out_csvname", "out_jsonname", "outlev", "outmode",
    "linsolver_pivottol", "cg_precond", "cg_pmem", "presolveop_redundant", "presolveop_tighten",
    "presolve", "presolve_dbg", "presolve_initpt", "presolve_level", "presolve_passes",
    "presolve_tol", "derivcheck", "derivcheck_terminate", "derivcheck_type", "derivcheck_tol",
    "fstopval", "ftol", "ftol_iters", "datacheck", "out_csvinfo", "out_jsoninfo", "bar_watchdog",
    "scale", "simplex_maxit", "soc", "tuner", "tuner_maxtime_cpu", "tuner_maxtime_real",
    "tuner_outsub", "tuner_terminate", "bar_refinement", "bar_relaxcons", "xtol", "xtol_iters",
    "linesearch", "bar_linsys", "bar_linsys_storage", "bfgs_scaling", "ncvx_qcqp_init",
};
// Expected order of the mip copies, by the entries' own names, such as mip_maxtimecpu where the
// listing prints mip_maxtime_cpu. mip_numthreads is missing on purpose of the split: it belongs to
// the thread list below.
const char* const kCopyMip[] = {
    "mip_method", "mip_rootalg", "mip_lpalg", "mip_nodealg", "mip_heuristic_maxit",
    "mip_heuristic_terminate", "mip_heuristic_strategy", "mip_heuristic_feaspump",
    "mip_heuristic_mpec", "mip_heuristic_misqp", "mip_heuristic_diving", "mip_heuristic_lns",
    "mip_branchrule", "mip_selectrule", "mip_selectdir", "mip_rounding", "mip_maxnodes",
    "mip_maxsolves", "mip_outlevel", "mip_outinterval", "mip_outsub", "mip_debug",
    "mip_implications", "mip_gub_branch", "mip_knapsack", "mip_zerohalf", "mip_mir", "mip_clique",
    "mip_multistart", "mip_restart", "mip_liftproject", "mip_gomory", "mip_cut_strategy",
    "mip_cutting_plane", "mip_cutfactor", "mip_cutoff", "mip_terminate", "mip_strong_maxit",
    "mip_strong_candlim", "mip_strong_level", "mip_pseudoinit", "mip_intvar_strategy",
    "mip_relaxable", "mip_maxtimecpu", "mip_maxtimereal", "mip_integer_tol", "mip_opt_gap_abs",
    "mip_opt_gap_rel",
};
// The thread counts form a copy list of their own and occur in neither of the two lists above.
// Moving a name between the lists means changing both expected arrays.
const char* const kCopyThreads[] = {
    "concurrent_evals", "numthreads", "blas_numthreads", "linsolver_numthreads", "conic_numthreads",
    "ms_numthreads", "mip_numthreads",
};
// The documented values of the option record. The test puts them into a set, so their order here
// carries no meaning, unlike that of the listings and copies. Four more names are added in the
// test itself and must not be entered here as well.
const char* const kRecord[] = {
    "algorithm", "bar_directinterval", "bar_feasible", "bar_feasmodetol", "bar_initmu",
    "bar_initpi_mpec", "bar_slackboundpush", "initpenalty", "act_lpfeastol", "act_parametric",
    "act_lpdumpmps", "act_lpalg", "act_lppresolve", "act_lppenalty", "act_qppenalty", "cg_stoptol",
    "cg_pmem", "cg_precond", "bar_initpt", "bar_initshiftol", "bar_maxcorrectors", "bar_maxcrossit",
    "restarts", "restarts_maxit", "bar_maxrefactor", "bar_mpec_heuristic", "bar_murule",
    "bar_penaltycons", "bar_penaltyrule", "bar_refinement", "bar_switchrule", "bar_switchobj",
    "bar_watchdog", "blasoption", "blasoptionlib", "bndrange", "bar_conic_enable", "convex",
    "cplexlibname", "cpuplatform", "datacheck", "out_csvinfo", "out_jsoninfo", "debug", "delta",
    "derivcheck", "derivcheck_terminate", "derivcheck_type", "derivcheck_tol", "eval_fcga",
    "feastol", "feastolabs", "findiff_estnoise", "findiff_numthreads", "findiff_relstepsize",
    "findiff_terminate", "ftol", "ftol_iters", "fstopval", "gradopt", "hessian_no_f", "hessopt",
    "honorbnds", "infeastol", "infeastol_iters", "linesearch", "linesearch_maxtrials", "linsolver",
    "linsolver_inexact", "linsolver_inexacttol", "linsolver_maxitref", "linsolver_ooc", "lmsize",
    "act_lpsolver", "ma_maxtime_cpu", "ma_maxtime_real", "ma_outsub", "ma_terminate", "cg_maxit",
    "maxfevals", "maxit", "maxtimecpu", "maxtime_real", "mip_branchrule", "mip_debug",
    "mip_gub_branch", "mip_heuristic", "mip_heuristic_maxit", "mip_heuristic_terminate",
    "mip_heuristic_strategy", "mip_heuristic_feaspump", "mip_heuristic_mpec", "mip_heuristic_misqp",
    "mip_heuristic_diving", "mip_heuristic_lns", "mip_implications", "mip_integer_tol",
    "mip_opt_gap_abs", "mip_opt_gap_rel", "mip_knapsack", "mip_zerohalf", "mip_mir", "mip_clique",
    "mip_multistart", "mip_restart", "mip_liftproject", "mip_gomory", "mip_cut_strategy",
    "mip_cutting_plane", "mip_cutfactor", "mip_cutoff", "mip_lpalg", "mip_maxsepcons",
    "mip_maxnodes", "mip_maxsolves", "mip_maxtimecpu", "mip_maxtimereal", "mip_method",
    "mip_nodealg", "mip_numthreads", "mip_outinterval", "mip_outlevel", "mip_outsub",
    "mip_pseudoinit", "mip_rootalg", "mip_rounding", "mip_selectrule", "mip_selectdir",
    "mip_skipfactor", "mip_strong_candlim", "mip_strong_level", "mip_strong_maxit", "mip_terminate",
    "ms_deterministic", "ms_maxbndrange", "ms_maxsolves", "ms_maxtime_cpu", "ms_maxtime_real",
    "ms_outsub", "ms_num_to_save", "ms_savetol", "ms_seed", "ms_startptrange", "ms_terminate",
    "ms_enable", "newpoint", "objrange", "opttol", "opttolabs", "outappend", "outdir", "outname",
    "out_csvname", "out_jsonname", "out_hints", "outlev", "outmode", "blas_numthreads",
    "linsolver_numthreads", "conic_numthreads", "ms_numthreads", "concurrent_evals", "numthreads",
    "linsolver_pivottol", "presolveop_redundant", "presolveop_tighten", "presolve", "presolve_dbg",
    "presolve_initpt", "presolve_level", "presolve_passes", "presolve_tol", "bar_relaxcons",
    "scale", "soc", "strat_warm_start", "tuner", "tuner_optionsfile", "tuner_maxtime_cpu",
    "tuner_maxtime_real", "tuner_outsub", "tuner_terminate", "xpresslibname", "xtol", "xtol_iters",
    "bar_linsys", "bar_linsys_storage", "bfgs_scaling", "ncvx_qcqp_init",
};
// Names the text parser takes as integers. Besides the names used by the other lists it holds
// further accepted spellings, such as maxcgit, feasible and par_numthreads. It is compared as a
// set, so order is free, and the test also feeds each name to the parser.
const char* const kParserIntegerNames[] = {
    "hessopt", "gradopt", "outmode", "outlev", "lmsize", "maxit", "cg_maxit", "maxcgit", "restarts",
    "restarts_maxit", "maxfevals", "ftol_iters", "xtol_iters", "infeastol_iters", "linesearch",
    "findiff_estnoise", "findiff_numthreads", "findiff_terminate", "bar_mpec_heuristic",
    "bar_maxcorrectors", "bar_maxcrossit", "maxcrossit", "bar_initpt", "soc", "tuner",
    "tuner_outsub", "tuner_terminate", "bar_refinement", "bar_relaxcons", "bar_feasible",
    "feasible", "algorithm", "ma_outsub", "ma_terminate", "honorbnds", "bar_murule", "barrule",
    "scale", "newpoint", "linsolver", "linsolver_inexact", "linsolver_ooc", "linsolver_maxitref",
    "act_lpsolver", "lpsolver", "act_qpalg", "blasoption", "debug", "ms_enable", "multistart",
    "ms_maxsolves", "ms_seed", "ms_num_to_save", "ms_outsub", "ms_terminate", "ms_deterministic",
    "presolve", "presolveop_redundant", "presolveop_tighten", "presolve_dbg", "presolve_initpt",
    "presolve_level", "presolve_passes", "out_csvinfo", "out_jsoninfo", "datacheck", "derivcheck",
    "derivcheck_terminate", "derivcheck_type", "bar_directinterval", "bar_maxrefactor",
    "linesearch_maxtrials", "bar_penaltyrule", "bar_penaltycons", "bar_switchrule", "bar_switchobj",
    "act_parametric", "act_lpdumpmps", "act_lpalg", "act_lppresolve", "act_lppenalty",
    "act_qppenalty", "bar_conic_enable", "convex", "cpuplatform", "out_hints", "eval_fcga",
    "strat_warm_start", "bar_watchdog", "simplex_maxit", "cg_pmem", "cg_precond", "outappend",
    "mip_method", "mip_pseudoinit", "mip_rootalg", "mip_heuristic", "mip_heuristic_maxit",
    "mip_heuristic_terminate", "mip_heuristic_strategy", "mip_heuristic_feaspump",
    "mip_heuristic_mpec", "mip_heuristic_misqp", "mip_heuristic_diving", "mip_heuristic_lns",
    "mip_lpalg", "mip_branchrule", "mip_rounding", "mip_selectrule", "mip_selectdir",
    "mip_maxnodes", "mip_maxsolves", "mip_outlevel", "mip_outinterval", "mip_outsub", "mip_debug",
    "mip_implications", "mip_gub_branch", "mip_knapsack", "mip_zerohalf", "mip_mir", "mip_clique",
    "mip_multistart", "mip_restart", "mip_liftproject", "mip_gomory", "mip_cut_strategy",
    "mip_cutting_plane", "mip_skipfactor", "mip_maxsepcons", "mip_terminate", "mip_strong_maxit",
    "mip_strong_candlim", "mip_strong_level", "mip_intvar_strategy", "mip_relaxable", "mip_nodealg",
    "mip_numthreads", "numthreads", "blas_numthreads", "linsolver_numthreads", "conic_numthreads",
    "ms_numthreads", "concurrent_evals", "par_numthreads", "par_blasnumthreads", "par_lsnumthreads",
    "par_conicnumthreads", "par_msnumthreads", "par_concurrent_evals", "hessian_no_f", "bar_linsys",
    "bar_linsys_storage", "bfgs_scaling", "ncvx_qcqp_init",
};

// Turns an expected array into strings, so that comparing two vectors compares text and not
// pointer values. N is deduced from the array, so a list can grow without a separate count; a bare
// pointer would not compile here.
template <size_t N>
std::vector<std::string> names(const char* const (&list)[N]) {
    // The range constructor builds one std::string from each C string, keeping order and
    // duplicates.
    return std::vector<std::string>(list, list + N);
}

// Fetches one generated list as a vector of entry pointers; every test that needs such a list goes
// through here. The entries are only read, and nothing here frees them.
std::vector<const OptionEntry*> generated(OptionList list) {
    // Room for the result. It has to stay above the longest list; the record, with 193 entries,
    // fits well within 400.
    std::vector<const OptionEntry*> out(400);
    // The arguments are evaluated before resize runs, so optionList fills the buffer at its full
    // size of 400 and the returned count then cuts off the unused tail. For the record, 400 slots
    // shrink to 193. A negative count would become a huge size_t and make resize throw.
    out.resize(static_cast<size_t>(optionList(list, out.data(), static_cast<int>(out.size()))));
    return out;
}

// Names of a listing as they are printed. An entry has two separate listing parts, and the list
// asked for decides which one is read: listingOf for OL_LISTING_OF_RECORD, listing for the others.
// Reading the wrong part would compare against the wrong spellings.
std::vector<std::string> listingNames(OptionList list) {
    std::vector<std::string> out;
    // The temporary vector from generated() is kept alive by the range-based for until the loop
    // ends.
    for (const OptionEntry* e : generated(list))
        out.push_back(list == OL_LISTING_OF_RECORD ? e->listingOf.name : e->listing.name);
    return out;
}

// Names of the entries themselves, for the copy and record lists, which are not printed. An option
// can thus appear here as opttolabs and in a listing as opttol_abs.
std::vector<std::string> fieldNames(OptionList list) {
    std::vector<std::string> out;
    for (const OptionEntry* e : generated(list)) out.push_back(e->name);
    return out;
}

}  // namespace

// Checks the integer names from both sides: the flags in the table must yield exactly the expected
// set, and the parser must then report an integer type for each expected name. The first half
// catches a name added to or dropped from the table, the second a name whose flag and parser
// behaviour disagree.
TEST(OptionLists, ParserIntegerNamesAreThePartsList) {
    // Sets, because the table's own order is of no interest here; a mismatch means a missing or an
    // extra name.
    std::set<std::string> expected(std::begin(kParserIntegerNames), std::end(kParserIntegerNames));
    std::set<std::string> have;
    int n = 0;
    // Returns the start of the table and writes its length to n, so this walks the entries
    // themselves and not one of the generated lists.
    const OptionEntry* entries = optionEntries(&n);
    for (int i = 0; i < n; ++i)
        if ((entries[i].names & N_PARSE) && !(entries[i].names & N_RETIRED)) have.insert(entries[i].name);
    // N_PARSE selects the integer names only; double and string names carry N_DBL and N_STR, as
    // the record test shows. Retired names are filtered out, so they must not be put in the
    // expected array.
    EXPECT_EQ(have, expected);
    // Each of them is taken by the parser as an integer.
    CapturedContext c;
    // Set before the first parser call. The same context then serves the whole loop, so settings
    // made by one call are still there for the next.
    c.qc->opt.outlev = 0;
    for (const char* name : kParserIntegerNames) {
        // Name and value as two tokens, matching the count of 2 passed below. The value 0 is the
        // same for every name, as only the type is of interest.
        const char* tokens[2] = {name, "0"};
        // Reset for each name to a value that is no valid type. If the parser leaves it untouched,
        // the check sees -1 and fails instead of passing on the result of the previous name.
        int type = -1;
        // The return value is not looked at here, so a name whose value 0 is refused can still
        // pass as long as its type is reported. The writer test below does check the return value.
        setOptionFromTokens(c.qc, 1, 2, tokens, 0, &type);
        // Type 1 stands for an integer option. The name is streamed into the message because the
        // loop goes on after a failure.
        EXPECT_EQ(type, 1) << name;
    }
}

// Compares the writer's lines by position, with spacing and column mode, and then passes each
// written name through the parser. Both halves matter: the layout can be right while a name can't
// be read back.
TEST(OptionLists, WriterLinesInFileOrder) {
    const std::vector<const OptionEntry*> lines = generated(OL_WRITER);
    // Must be ASSERT and not EXPECT: the loop indexes kWriterLines with the size of the generated
    // list, so going on with a longer list would read past the end of the array.
    ASSERT_EQ(lines.size(), sizeof kWriterLines / sizeof kWriterLines[0]);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Adds the expected name to any failure in this pass. If a line is inserted or lost, the
        // following positions shift, and the trace shows where the two lists part.
        SCOPED_TRACE(kWriterLines[i].name);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(lines[i]->writer.name, kWriterLines[i].name);
        EXPECT_EQ(lines[i]->writer.blanks, kWriterLines[i].blanks);
        EXPECT_EQ(lines[i]->writer.twoColumns, kWriterLines[i].twoColumns);
    }
    // The writer's names are the parser's, so that written files read back.
    CapturedContext c;
    c.qc->opt.outlev = 0;
    for (const OptionEntry* e : lines) {
        // A string option gets the text x, the others 0, so that the value suits the type and the
        // result depends on the name.
        const char* tokens[2] = {e->writer.name, e->type == OPT_STRING ? "x" : "0"};
        int type = -1;
        // A return of 1 means that the parser took the line. The type is required as an output
        // argument but not checked, since the writer's lines cover integers, doubles and strings.
        EXPECT_EQ(setOptionFromTokens(c.qc, 1, 2, tokens, 0, &type), 1) << e->writer.name;
    }
}

// Pins writer.lastNamed for a sample of options. Most of the cases have a small limit of their
// own; honorbnds stands for the entries that use QX_ALL instead.
TEST(OptionLists, WriterNamedRanges) {
    // A local unnamed struct is enough, as the cases are used only in this test. A new case needs
    // the parser's spelling of the name and the expected limit.
    const struct {
        const char* name;
        int lastNamed;
    } cases[] = {{"act_qpalg", 3}, {"mip_lpalg", 3}, {"derivcheck", 1}, {"hessopt", 6}, {"mip_branchrule", 2},
                 {"mip_cutting_plane", 1}, {"linsolver", 8}, {"mip_heuristic_terminate", 1}, {"honorbnds", QX_ALL}};
    // The lookup result is dereferenced at once, so every case has to be a name that
    // findOptionName finds under N_PARSE. All of those above are in kParserIntegerNames, which the
    // first test checks.
    for (const auto& k : cases) EXPECT_EQ(findOptionName(k.name, N_PARSE)->writer.lastNamed, k.lastNamed) << k.name;
}

// Vector equality covers spelling, order, length and duplicates in one step. Adding an option to a
// listing therefore means inserting its name at the matching position in the expected array.
TEST(OptionLists, ListingsInTheirOrder) {
    EXPECT_EQ(listingNames(OL_LISTING_OPTIONS), names(kListingOptions));
    EXPECT_EQ(listingNames(OL_LISTING_MIP), names(kListingMip));
    EXPECT_EQ(listingNames(OL_LISTING_OF_RECORD), names(kListingOfRecord));
}

// Checks the format flags in both directions: a listed name must have the flag and any other name
// must not. An option that gains a flag in the table has to be added to the set here too.
TEST(OptionLists, ListingFormats) {
    // Names with LF_2COL in the general and mip listings, kept together as both read the same part
    // of an entry. The third listing uses this set as well, less three names.
    const std::set<std::string> twoCol = {
        "act_qppenalty", "bar_conic_enable", "bar_directinterval", "bar_linsys", "bar_linsys_storage",
        "bar_maxcorrectors", "bar_penaltycons", "bar_switchrule", "cg_maxit", "convex", "cpuplatform", "honorbnds",
        "ncvx_qcqp_init", "numthreads", "presolve_initpt", "presolve_level", "presolveop_tighten", "restarts",
        "mip_clique", "mip_cut_strategy", "mip_gomory", "mip_heuristic", "mip_heuristic_diving",
        "mip_heuristic_feaspump", "mip_heuristic_misqp", "mip_heuristic_mpec", "mip_heuristic_lns",
        "mip_heuristic_strategy", "mip_knapsack", "mip_liftproject", "mip_mir", "mip_rounding"};
    // Names with LF_NOCOLON. The two flags are independent: mip_gomory and mip_liftproject are in
    // both sets, mip_restart only in this one.
    const std::set<std::string> noColon = {"act_lpfeastol", "bar_slackboundpush", "initpenalty", "mip_cutfactor",
                                           "mip_cutoff", "mip_gomory", "mip_liftproject", "mip_multistart",
                                           "mip_restart"};
    // Both of these lists take their format from e->listing and so share one set of expectations.
    // The third listing reads e->listingOf and has its own loop.
    for (OptionList list : {OL_LISTING_OPTIONS, OL_LISTING_MIP}) {
        for (const OptionEntry* e : generated(list)) {
            SCOPED_TRACE(e->listing.name);
            // Comparing the masked flag with 0 gives a bool, so the numeric value of the flag
            // doesn't matter. count is 0 or 1 for a set, which makes the other side a bool as
            // well.
            EXPECT_EQ((e->listing.flags & LF_2COL) != 0, twoCol.count(e->listing.name) == 1);
            EXPECT_EQ((e->listing.flags & LF_NOCOLON) != 0, noColon.count(e->listing.name) == 1);
        }
    }
    // The flags of this listing are stored separately from those checked above, so an option can
    // be formatted differently in the two places.
    for (const OptionEntry* e : generated(OL_LISTING_OF_RECORD)) {
        // A std::string, so that the comparisons with literals below compare text and not
        // pointers.
        const std::string n = e->listingOf.name;
        SCOPED_TRACE(n);
        // Three names are two-column in the other listings but not here. For cg_maxit, count is 1
        // but the name test is false, so the flag must be clear; for presolve_level all parts are
        // true and the flag must be set.
        const bool expected2 = twoCol.count(n) == 1 && n != "cg_maxit" && n != "mip_heuristic" && n != "mip_rounding";
        EXPECT_EQ((e->listingOf.flags & LF_2COL) != 0, expected2);
        // LF_FIXED5 must be set for these three names and clear for the rest of this listing.
        EXPECT_EQ((e->listingOf.flags & LF_FIXED5) != 0,
                  n == "mip_cutfactor" || n == "mip_cutoff" || n == "mip_integer_tol");
    }
}

// Checks the three copy lists by entry name and order, then the entries marked CF_MS within the
// general list.
TEST(OptionLists, CopiesInTheirOrder) {
    EXPECT_EQ(fieldNames(OL_COPY_OPTIONS), names(kCopyOptions));
    EXPECT_EQ(fieldNames(OL_COPY_MIP), names(kCopyMip));
    EXPECT_EQ(fieldNames(OL_COPY_THREADS), names(kCopyThreads));
    // Collected as a set, since the order has already been checked by the comparison of the whole
    // list above.
    std::set<std::string> msGroup;
    for (const OptionEntry* e : generated(OL_COPY_OPTIONS))
        if (e->copy.flags & CF_MS) msGroup.insert(e->name);
    // The group is every ms_ option of the general copy list except ms_enable, which is copied
    // without the flag. The parentheses around the set are needed: without them the preprocessor
    // would split the braced list at its commas into extra macro arguments.
    EXPECT_EQ(msGroup, (std::set<std::string>{"ms_maxbndrange", "ms_startptrange", "ms_seed", "ms_maxsolves",
                                              "ms_maxtime_cpu", "ms_maxtime_real", "ms_num_to_save", "ms_savetol",
                                              "ms_terminate", "ms_deterministic", "ms_outsub"}));
}

// Checks the record's content against the fixed list and then against the table, so that an option
// which can be set from text but has no place in the record is caught even if nobody updates the
// list.
TEST(OptionLists, RecordHoldsEveryOptionALineCanSet) {
    // The documented 189 values, and the four options a tuner file line can
    // also set, so that a tuner file load restores them too.
    const std::vector<std::string> have = fieldNames(OL_RECORD);
    // 189 documented values plus 4 gives 193. The count is checked apart from the set comparison
    // below, because a set would hide an entry that is in the record twice.
    EXPECT_EQ(have.size(), 193u);
    std::set<std::string> expected(std::begin(kRecord), std::end(kRecord));
    // These four are not in kRecord. Inserting into the set before the comparison makes them
    // required, not merely allowed.
    expected.insert({"act_qpalg", "mip_intvar_strategy", "mip_relaxable", "simplex_maxit"});
    EXPECT_EQ(std::set<std::string>(have.begin(), have.end()), expected);
    // Every option that a name of the text parser reaches.
    int n = 0;
    // Walks the whole table and not the record, as an option missing from the record could not be
    // found by looking at the record itself.
    const OptionEntry* entries = optionEntries(&n);
    for (int i = 0; i < n; ++i) {
        const OptionEntry& e = entries[i];
        // Keeps entries with an integer, double or string name for the parser and passes over the
        // retired ones. Any one of the three flags is enough.
        if (!(e.names & (N_PARSE | N_DBL | N_STR)) || (e.names & N_RETIRED)) continue;
        // The entry that holds a name need not be the one that holds the value, so the record is
        // searched for the owner. Names without an owner have nothing to restore and are skipped.
        const OptionEntry* owner = owningOption(&e);
        if (owner == nullptr) continue;
        // Position 0 is valid, hence the comparison with >= 0. The message gives the name that was
        // looked at, which may differ from that of its owner.
        EXPECT_GE(optionRecordPosition(owner), 0) << e.name;
    }
}

// Builds the expected columns by asking the public query functions about each id, then compares
// them with the internal list. A change in the queries thus shows up here unless the column list
// changes with it.
TEST(OptionLists, CsvColumnsFollowTheQueries) {
    // Ids 1001 to 3005 whose name, id lookup and type all succeed and whose
    // type is integer or double.
    CapturedContext c;
    c.qc->opt.outlev = 0;
    std::vector<int32_t> expected;
    // Both ends are included. Ids outside the range are no columns even if they belong to an
    // option, such as mip_cut_strategy with id 4007. Ids that fail a query are skipped, so gaps in
    // the numbering do no harm.
    for (int id = 1001; id <= 3005; ++id) {
        char name[200];
        int found = 0, type = -1;
        if (QXL_get_param_name(c.qc, id, name, sizeof name) != 0) continue;
        // Looks up the id again by the name just returned. Only success counts; found is not
        // compared with id.
        if (QXL_get_param_id(c.qc, name, &found) != 0) continue;
        // Type 2 is a string and gets no column. The return code is tested first, so type is read
        // only after a successful query.
        if (QXL_get_param_type(c.qc, id, &type) != 0 || type == 2) continue;
        // Ids are added in rising order, so the comparison below also requires the columns to be
        // in rising order.
        expected.push_back(id);
    }
    const int32_t* ids = nullptr;
    // Returns the number of columns and points ids at them; the array is only read here and copied
    // into a vector for the comparison.
    const int n = csvOptionIds(&ids);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + n), expected);
    // 189 - 7 - 1 = 181. The fixed number guards against the queries and the column list changing
    // together, which the comparison above would not notice.
    EXPECT_EQ(n, 181);  // 189 rows less 7 strings and bar_initshiftol
}

// Pins the internal lookups for known and unknown keys. Each signals a miss in its own way: a null
// name, type -1 or id 0, and callers have to test for the right one.
TEST(OptionLists, InternalLookups) {
    EXPECT_STREQ(optionNameOfId(1015), "outlev");
    // An id without a name gives a null pointer, so callers must check before using the result as
    // a string.
    EXPECT_EQ(optionNameOfId(1005), nullptr);
    EXPECT_EQ(optionTypeOfId(1022), 1);
    // -1 and not 0 marks an id without a type here, whereas the id lookup below uses 0.
    EXPECT_EQ(optionTypeOfId(2024), -1);
    // Upper and lower case are not distinguished: the mixed spelling finds the same option as
    // mip_cut_strategy.
    EXPECT_EQ(optionIdOfName("Mip_Cut_Strategy"), 4007);
    // This name gives 0, the same result as the made-up name in the next line, so the return value
    // alone doesn't tell the two cases apart.
    EXPECT_EQ(optionIdOfName("shiftinit"), 0);
    EXPECT_EQ(optionIdOfName("nonsense"), 0);
}
