// The range checks of the solve set-up: every option against its allowed
// range. Setters store what they are given; an illegal value is replaced
// here, with a warning, so that the replacement is what the getters, the
// option file writer and the copies into sub-solves see afterwards.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "context/context.h"
#include "params/params.h"

namespace quarix {

namespace {

constexpr int32_t kNoLow = INT32_MIN;
constexpr int32_t kNoHigh = INT32_MAX;

void warnChange(QX_context* ctx) { logPrintf(ctx, "WARNING:  Detected an illegal value for a user option.\n"); }

// Both bounds of a range, one replacement.
void intOutside(QX_context* ctx, const char* name, int32_t* field, int32_t low, int32_t high, int32_t replacement) {
    replaceIllegalInt(ctx, name, field, low, high, replacement);
}
void intBelow(QX_context* ctx, const char* name, int32_t* field, int32_t low, int32_t replacement) {
    replaceIllegalInt(ctx, name, field, low, kNoHigh, replacement);
}
void intAbove(QX_context* ctx, const char* name, int32_t* field, int32_t high, int32_t replacement) {
    replaceIllegalInt(ctx, name, field, kNoLow, high, replacement);
}
void dblBelow(QX_context* ctx, const char* name, double* field, double low, double replacement) {
    replaceIllegalDouble(ctx, name, field, low, HUGE_VAL, replacement);
}

// The multistart options matter only when the multistart runs.
void checkMultistartOptions(QX_context* ctx) {
    QxOptions& o = ctx->opt;
    intBelow(ctx, "ms_maxsolves", &o.ms_maxsolves, 0, 0);
    dblBelow(ctx, "ms_maxbndrange", &o.ms_maxbndrange, 0.0, 1000.0);
    dblBelow(ctx, "ms_startptrange", &o.ms_startptrange, 0.0, 1e20);
    intBelow(ctx, "ms_seed", &o.ms_seed, 0, 0);
    dblBelow(ctx, "ms_maxtime_cpu", &o.ms_maxtime_cpu, 0.0, 1e8);
    dblBelow(ctx, "ms_maxtime_real", &o.ms_maxtime_real, 0.0, 1e8);
    capDoubleOption(ctx, "maxtime_cpu", &o.maxtimecpu, o.ms_maxtime_cpu, o.ms_maxtime_cpu);
    capDoubleOption(ctx, "maxtime_real", &o.maxtime_real, o.ms_maxtime_real, o.ms_maxtime_real);
    intBelow(ctx, "ms_num_to_save", &o.ms_num_to_save, 0, 0);
    dblBelow(ctx, "ms_savetol", &o.ms_savetol, 0.0, 1e-6);
    intOutside(ctx, "ms_terminate", &o.ms_terminate, 0, 3, 0);
    intOutside(ctx, "ms_deterministic", &o.ms_deterministic, 0, 1, 1);
    intOutside(ctx, "ms_outsub", &o.ms_outsub, 0, 1, 0);
}

void checkMipOptions(QX_context* ctx) {
    QxOptions& o = ctx->opt;
    intOutside(ctx, "mip_method", &o.mip_method, 0, 4, 0);
    intOutside(ctx, "mip_nodealg", &o.mip_nodealg, 0, 5, 0);
    intOutside(ctx, "mip_rootalg", &o.mip_rootalg, 0, 5, 0);
    intOutside(ctx, "mip_heuristic", &o.mip_heuristic, -1, 4, -1);
    intBelow(ctx, "mip_heuristic_maxit", &o.mip_heuristic_maxit, 0, 0);
    intOutside(ctx, "mip_heuristic_terminate", &o.mip_heuristic_terminate, 1, 2, 1);
    intOutside(ctx, "mip_heuristic_strategy", &o.mip_heuristic_strategy, -1, 3, -1);
    intOutside(ctx, "mip_heuristic_feaspump", &o.mip_heuristic_feaspump, -1, 1, -1);
    intOutside(ctx, "mip_heuristic_mpec", &o.mip_heuristic_mpec, -1, 1, -1);
    intOutside(ctx, "mip_heuristic_misqp", &o.mip_heuristic_misqp, -1, 1, -1);
    intOutside(ctx, "mip_heuristic_diving", &o.mip_heuristic_diving, -1, 31, -1);
    intOutside(ctx, "mip_heuristic_lns", &o.mip_heuristic_lns, -1, 31, -1);
    intOutside(ctx, "mip_lpalg", &o.mip_lpalg, 0, 3, 0);
    intOutside(ctx, "mip_branchrule", &o.mip_branchrule, 0, 8, 0);
    intOutside(ctx, "mip_selectrule", &o.mip_selectrule, 0, 3, 0);
    intBelow(ctx, "mip_skipfactor", &o.mip_skipfactor, -1, -1);
    intOutside(ctx, "mip_selectdir", &o.mip_selectdir, 0, 1, 0);
    intOutside(ctx, "mip_rounding", &o.mip_rounding, -1, 4, -1);
    intBelow(ctx, "mip_maxsepcons", &o.mip_maxsepcons, 0, 10000);
    dblBelow(ctx, "mip_maxtime_cpu", &o.mip_maxtimecpu, 0.0, 1e8);
    dblBelow(ctx, "mip_maxtime_real", &o.mip_maxtimereal, 0.0, 1e8);
    intBelow(ctx, "mip_maxnodes", &o.mip_maxnodes, 0, 0);
    intBelow(ctx, "mip_maxsolves", &o.mip_maxsolves, 0, 0);
    replaceIllegalDouble(ctx, "mip_integer_tol", &o.mip_integer_tol, 0.0, 1.0, 1e-8);
    dblBelow(ctx, "mip_opt_gap_abs", &o.mip_opt_gap_abs, -1.0, 1e-6);
    dblBelow(ctx, "mip_opt_gap_rel", &o.mip_opt_gap_rel, -1.0, 1e-4);
    intBelow(ctx, "mip_outinterval", &o.mip_outinterval, 0, 0);
    intOutside(ctx, "mip_outlevel", &o.mip_outlevel, 0, 3, 2);
    intOutside(ctx, "mip_outsub", &o.mip_outsub, 0, 2, 0);
    intOutside(ctx, "mip_debug", &o.mip_debug, 0, 1, 0);
    intOutside(ctx, "mip_implications", &o.mip_implications, 0, 1, 1);
    intOutside(ctx, "mip_gub_branch", &o.mip_gub_branch, 0, 1, 0);
    intOutside(ctx, "mip_knapsack", &o.mip_knapsack, -1, 2, -1);
    intOutside(ctx, "mip_zerohalf", &o.mip_zerohalf, -1, 2, -1);
    intOutside(ctx, "mip_mir", &o.mip_mir, -1, 2, -1);
    intOutside(ctx, "mip_clique", &o.mip_clique, -1, 2, -1);
    intOutside(ctx, "mip_multistart", &o.mip_multistart, 0, 1, 0);
    intOutside(ctx, "mip_restart", &o.mip_restart, 0, 1, 1);
    intOutside(ctx, "mip_liftproject", &o.mip_liftproject, -1, 1, -1);
    intOutside(ctx, "mip_gomory", &o.mip_gomory, -1, 2, -1);
    intOutside(ctx, "mip_cutting_plane", &o.mip_cutting_plane, 0, 1, 1);
    dblBelow(ctx, "mip_cutfactor", &o.mip_cutfactor, 0.0, 1.0);
    intOutside(ctx, "mip_terminate", &o.mip_terminate, 0, 2, 0);
    intBelow(ctx, "mip_strong_maxit", &o.mip_strong_maxit, 0, 0);
    intBelow(ctx, "mip_strong_candlim", &o.mip_strong_candlim, 0, 0);
    intBelow(ctx, "mip_strong_level", &o.mip_strong_level, 0, 0);
    intOutside(ctx, "mip_pseudoinit", &o.mip_pseudoinit, 0, 2, 0);
    intOutside(ctx, "mip_intvar_strategy", &o.mip_intvar_strategy, 0, 2, 0);
    intOutside(ctx, "mip_relaxable", &o.mip_relaxable, 0, 1, 1);
}

// The thread options are reported under their older par_ names, which share
// their fields.
void checkThreadOptions(QX_context* ctx) {
    QxOptions& o = ctx->opt;
    intOutside(ctx, "par_concurrent_evals", &o.concurrent_evals, 0, 1, 1);
    intBelow(ctx, "par_numthreads", &o.numthreads, -1, -1);
    intBelow(ctx, "par_blasnumthreads", &o.blas_numthreads, 0, 0);
    intBelow(ctx, "par_lsnumthreads", &o.linsolver_numthreads, 0, 0);
    intBelow(ctx, "par_msnumthreads", &o.ms_numthreads, 0, 0);
    intBelow(ctx, "par_conicnumthreads", &o.conic_numthreads, 0, 0);
    intBelow(ctx, "mip_numthreads", &o.mip_numthreads, 0, 0);
}

}  // namespace

void replaceIllegalInt(QX_context* ctx, const char* name, int32_t* field, int32_t lowest, int32_t highest,
                       int32_t replacement) {
    const int32_t v = *field;
    if (v >= lowest && v <= highest) return;
    warnChange(ctx);
    logPrintf(ctx, "          Changing '%s' from %d to %d.\n", name, v, replacement);
    *field = replacement;
}

void replaceIllegalDouble(QX_context* ctx, const char* name, double* field, double lowest, double highest,
                          double replacement) {
    const double v = *field;
    // Ordered comparisons: a NaN is never refused.
    if (!(v < lowest) && !(v > highest)) return;
    warnChange(ctx);
    logPrintf(ctx, "          Changing '%s' from %g to %g.\n", name, v, replacement);
    *field = replacement;
}

void capDoubleOption(QX_context* ctx, const char* name, double* field, double limit, double replacement) {
    if (!(*field > limit)) return;
    // The overall time limits are quietly held to the limit of the driver.
    if (std::strcmp(name, "maxtime_cpu") != 0 && std::strcmp(name, "maxtime_real") != 0) {
        warnChange(ctx);
        logPrintf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, replacement);
    }
    *field = replacement;
}

void checkOptionValues(QX_context* ctx) {
    QxOptions& o = ctx->opt;
    intOutside(ctx, "algorithm", &o.algorithm, 0, 5, 0);
    intOutside(ctx, "ma_terminate", &o.ma_terminate, 0, 3, 1);
    intOutside(ctx, "ma_outsub", &o.ma_outsub, 0, 1, 0);
    intBelow(ctx, "maxit", &o.maxit, 0, 0);
    intOutside(ctx, "outmode", &o.outmode, 0, 2, 0);
    intOutside(ctx, "outlev", &o.outlev, 0, 6, 2);
    intOutside(ctx, "outappend", &o.outappend, 0, 1, 0);
    intOutside(ctx, "hessopt", &o.hessopt, 0, 7, 0);
    intOutside(ctx, "hessian_no_f", &o.hessian_no_f, 0, 1, 0);
    intOutside(ctx, "gradopt", &o.gradopt, 1, 5, 1);
    intOutside(ctx, "bar_initpt", &o.bar_initpt, 0, 3, 0);
    dblBelow(ctx, "bar_initshifttol", &o.bar_initshiftol, 0.0, 0.0);
    intOutside(ctx, "soc", &o.soc, 0, 2, 1);
    intOutside(ctx, "bar_feasible", &o.bar_feasible, 0, 4, 0);
    dblBelow(ctx, "opttol", &o.opttol, 0.0, 0.0);
    dblBelow(ctx, "feastol", &o.feastol, 0.0, 0.0);
    dblBelow(ctx, "opttol_abs", &o.opttolabs, 0.0, 0.0);
    dblBelow(ctx, "feastol_abs", &o.feastolabs, 0.0, 0.0);
    dblBelow(ctx, "infeastol", &o.infeastol, 0.0, 0.0);
    intBelow(ctx, "infeastol_iters", &o.infeastol_iters, 1, 50);
    dblBelow(ctx, "delta", &o.delta, 1e-14, 1e-14);
    dblBelow(ctx, "linsolver_pivottol", &o.linsolver_pivottol, 0.0, 0.0);
    replaceIllegalDouble(ctx, "linsolver_pivottol", &o.linsolver_pivottol, -HUGE_VAL, 0.5, 0.5);
    dblBelow(ctx, "bar_initpi_mpec", &o.bar_initpi_mpec, 0.0, 0.0);
    intOutside(ctx, "newpoint", &o.newpoint, 0, 3, 0);
    intOutside(ctx, "honorbnds", &o.honorbnds, -1, 2, -1);
    intOutside(ctx, "scale", &o.scale, 0, 3, 1);
    intBelow(ctx, "cg_maxit", &o.cg_maxit, -1, -1);
    dblBelow(ctx, "initpenalty", &o.initpenalty, 0.0, 0.0);
    dblBelow(ctx, "act_lpfeastol", &o.act_lpfeastol, 0.0, 0.0);
    dblBelow(ctx, "cg_stoptol", &o.cg_stoptol, 0.0, 0.0);
    dblBelow(ctx, "xtol", &o.xtol, 0.0, 0.0);
    intBelow(ctx, "xtol_iters", &o.xtol_iters, 0, 0);
    intOutside(ctx, "linesearch", &o.linesearch, 0, 3, 0);
    dblBelow(ctx, "objrange", &o.objrange, 0.0, 1e20);
    dblBelow(ctx, "bndrange", &o.bndrange, 0.0, 1e20);
    dblBelow(ctx, "bar_feasmodetol", &o.bar_feasmodetol, 0.0, 0.0);
    dblBelow(ctx, "maxtime_cpu", &o.maxtimecpu, 0.0, 1e8);
    dblBelow(ctx, "maxtime_real", &o.maxtime_real, 0.0, 1e8);
    intOutside(ctx, "bar_murule", &o.bar_murule, 0, 6, 0);
    intOutside(ctx, "act_lpsolver", &o.act_lpsolver, 1, 3, 1);
    intOutside(ctx, "act_qpalg", &o.act_qpalg, 0, 3, 0);
    intBelow(ctx, "lmsize", &o.lmsize, 1, 1);
    intAbove(ctx, "lmsize", &o.lmsize, 100, 100);
    intBelow(ctx, "restarts", &o.restarts, -1, -1);
    intBelow(ctx, "restarts_maxit", &o.restarts_maxit, 0, 0);
    intOutside(ctx, "linsolver", &o.linsolver, 0, 8, 0);
    intOutside(ctx, "blasoption", &o.blasoption, 0, 4, 1);
    intOutside(ctx, "linsolver_inexact", &o.linsolver_inexact, 0, 1, 0);
    dblBelow(ctx, "linsolver_inexacttol", &o.linsolver_inexacttol, 0.0, 1e-3);
    replaceIllegalDouble(ctx, "linsolver_inexacttol", &o.linsolver_inexacttol, -HUGE_VAL, 1.0, 1.0);
    intBelow(ctx, "linsolver_maxitref", &o.linsolver_maxitref, 0, 2);
    intOutside(ctx, "linsolver_ooc", &o.linsolver_ooc, 0, 2, 0);
    dblBelow(ctx, "ma_maxtime_cpu", &o.ma_maxtime_cpu, 0.0, 1e8);
    dblBelow(ctx, "ma_maxtime_real", &o.ma_maxtime_real, 0.0, 1e8);
    capDoubleOption(ctx, "maxtime_cpu", &o.maxtimecpu, o.ma_maxtime_cpu, o.ma_maxtime_cpu);
    capDoubleOption(ctx, "maxtime_real", &o.maxtime_real, o.ma_maxtime_real, o.ma_maxtime_real);
    dblBelow(ctx, "tuner_maxtime_cpu", &o.tuner_maxtime_cpu, 0.0, 1e8);
    dblBelow(ctx, "tuner_maxtime_real", &o.tuner_maxtime_real, 0.0, 1e8);
    capDoubleOption(ctx, "maxtime_cpu", &o.maxtimecpu, o.tuner_maxtime_cpu, o.tuner_maxtime_cpu);
    capDoubleOption(ctx, "maxtime_real", &o.maxtime_real, o.tuner_maxtime_real, o.tuner_maxtime_real);
    intOutside(ctx, "bar_mpec_heuristic", &o.bar_mpec_heuristic, 0, 1, 0);
    intOutside(ctx, "findiff_estnoise", &o.findiff_estnoise, 0, 2, 0);
    intBelow(ctx, "findiff_numthreads", &o.findiff_numthreads, 0, 0);
    intOutside(ctx, "findiff_terminate", &o.findiff_terminate, 0, 1, 1);
    intBelow(ctx, "bar_maxcorrectors", &o.bar_maxcorrectors, -1, 0);
    intBelow(ctx, "bar_maxcrossit", &o.bar_maxcrossit, 0, 0);
    intOutside(ctx, "ms_enable", &o.ms_enable, 0, 1, 0);
    if (o.ms_enable == 1) checkMultistartOptions(ctx);
    intOutside(ctx, "presolve", &o.presolve, 0, 1, 1);
    intOutside(ctx, "presolve_debug", &o.presolve_dbg, 0, 2, 0);
    intOutside(ctx, "presolve_initpt", &o.presolve_initpt, -1, 2, -1);
    intOutside(ctx, "presolve_level", &o.presolve_level, -1, 2, -1);
    intBelow(ctx, "presolve_passes", &o.presolve_passes, 0, 10);
    dblBelow(ctx, "presolve_tol", &o.presolve_tol, 0.0, 0.0);
    dblBelow(ctx, "ftol", &o.ftol, 0.0, 0.0);
    intBelow(ctx, "ftol_iters", &o.ftol_iters, 1, 5);
    intOutside(ctx, "datacheck", &o.datacheck, 0, 1, 1);
    intOutside(ctx, "out_csvinfo", &o.out_csvinfo, 0, 1, 0);
    intOutside(ctx, "out_jsoninfo", &o.out_jsoninfo, 0, 1, 0);
    intOutside(ctx, "derivcheck", &o.derivcheck, 0, 3, 0);
    intOutside(ctx, "derivcheck_terminate", &o.derivcheck_terminate, 1, 2, 1);
    intOutside(ctx, "derivcheck_type", &o.derivcheck_type, 1, 2, 1);
    dblBelow(ctx, "derivcheck_tol", &o.derivcheck_tol, 0.0, 0.0);
    intBelow(ctx, "bar_directinterval", &o.bar_directinterval, -1, -1);
    intBelow(ctx, "bar_maxrefactor", &o.bar_maxrefactor, -1, -1);
    intBelow(ctx, "linesearch_maxtrials", &o.linesearch_maxtrials, 0, 3);
    intOutside(ctx, "bar_penaltyrule", &o.bar_penaltyrule, 0, 2, 0);
    intOutside(ctx, "bar_penaltycons", &o.bar_penaltycons, -1, 3, -1);
    intOutside(ctx, "bar_switchrule", &o.bar_switchrule, -1, 3, -1);
    intOutside(ctx, "bar_switchobj", &o.bar_switchobj, 0, 2, 1);
    intOutside(ctx, "act_parametric", &o.act_parametric, 0, 2, 1);
    intOutside(ctx, "act_lpdumpmps", &o.act_lpdumpmps, 0, 1, 0);
    intOutside(ctx, "act_lpalg", &o.act_lpalg, 0, 3, 0);
    intOutside(ctx, "act_lppresolve", &o.act_lppresolve, 0, 1, 0);
    intOutside(ctx, "act_lppenalty", &o.act_lppenalty, 0, 3, 1);
    intOutside(ctx, "act_qppenalty", &o.act_qppenalty, -1, 1, -1);
    intOutside(ctx, "bar_conic_enable", &o.bar_conic_enable, -1, 1, -1);
    intOutside(ctx, "convex", &o.convex, -1, 1, -1);
    intOutside(ctx, "out_hints", &o.out_hints, 0, 1, 1);
    intOutside(ctx, "eval_fcga", &o.eval_fcga, 0, 1, 0);
    intOutside(ctx, "strat_warm_start", &o.strat_warm_start, 0, 1, 0);
    intOutside(ctx, "cpuplatform", &o.cpuplatform, -1, 5, -1);
    intOutside(ctx, "bar_watchdog", &o.bar_watchdog, 0, 1, 0);
    intBelow(ctx, "simplex_maxit", &o.simplex_maxit, 0, 0);
    intOutside(ctx, "cg_precond", &o.cg_precond, 0, 1, 0);
    intOutside(ctx, "debug", &o.debug, 0, 2, 0);
    intOutside(ctx, "tuner", &o.tuner, 0, 1, 0);
    intOutside(ctx, "tuner_outsub", &o.tuner_outsub, 0, 2, 0);
    intOutside(ctx, "tuner_terminate", &o.tuner_terminate, 0, 3, 0);
    intOutside(ctx, "bar_refinement", &o.bar_refinement, 0, 1, 0);
    intOutside(ctx, "bar_relaxcons", &o.bar_relaxcons, 0, 3, 2);
    checkMipOptions(ctx);
    checkThreadOptions(ctx);
    intBelow(ctx, "cg_pmem", &o.cg_pmem, 0, 10);
    intOutside(ctx, "presolveop_redundant", &o.presolveop_redundant, 0, 2, 1);
    intOutside(ctx, "presolveop_tighten", &o.presolveop_tighten, -1, 3, -1);
    intOutside(ctx, "mip_cut_strategy", &o.mip_cut_strategy, -1, 2, -1);
    intOutside(ctx, "bar_linsys", &o.bar_linsys, -1, 3, -1);
    intOutside(ctx, "bar_linsys_storage", &o.bar_linsys_storage, -1, 2, -1);
    // The upper bound is reported under a spelling of its own.
    intBelow(ctx, "bfgs_scaling", &o.bfgs_scaling, 0, 0);
    intAbove(ctx, "bfgs_Scaling", &o.bfgs_scaling, 2, 0);
    intOutside(ctx, "ncvx_qcqp_init", &o.ncvx_qcqp_init, -1, 4, -1);
}

}  // namespace quarix
