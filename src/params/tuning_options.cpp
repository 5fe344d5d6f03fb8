// The options the tuner may vary, and for those that may stand alone on a
// tuner file line, the values tried then (first to last, step 1).
#include <cstdint>
#include <strings.h>

#include "params/params.h"

namespace quarix {

namespace {

struct TuningOption {
    const char* name;
    int32_t first;  // -1 with last -1: values must be listed
    int32_t last;
};

constexpr int32_t kListed = -1;

const TuningOption kTuningOptions[] = {
    // Options with a range of their own.
    {"algorithm", 1, 4},
    {"hessopt", 1, 6},
    {"findiff_estnoise", 0, 2},
    {"findiff_terminate", 0, 1},
    {"bar_feasible", 0, 3},
    {"bar_initpt", 1, 3},
    {"bar_mpec_heuristic", 0, 1},
    {"bar_murule", 1, 6},
    {"bar_penaltycons", 1, 3},
    {"bar_penaltyrule", 1, 2},
    {"bar_refinement", 0, 1},
    {"bar_relaxcons", 0, 3},
    {"bar_switchrule", 1, 3},
    {"bar_switchobj", 0, 2},
    {"act_parametric", 0, 2},
    {"act_lpalg", 0, 3},
    {"act_lppresolve", 0, 1},
    {"act_lppenalty", 1, 3},
    {"act_qppenalty", 0, 1},
    {"bar_conic_enable", 0, 1},
    {"convex", 0, 1},
    {"cpuplatform", 1, 5},
    {"blasoption", 0, 4},
    {"honorbnds", 0, 2},
    {"linesearch", 0, 3},
    {"linsolver", 2, 8},
    {"linsolver_inexact", 0, 1},
    {"linsolver_ooc", 0, 2},
    {"lmsize", 1, 100},
    {"act_lpsolver", 1, 3},
    {"lpsolver", 1, 3},
    {"act_qpalg", 1, 3},
    {"cg_precond", 0, 1},
    {"presolve", 0, 1},
    {"presolve_initpt", 0, 2},
    {"presolve_level", 1, 2},
    {"scale", 0, 1},
    {"soc", 0, 2},
    {"mip_branchrule", 1, 3},
    {"mip_clique", 0, 2},
    {"mip_multistart", 0, 1},
    {"mip_restart", 0, 1},
    {"mip_liftproject", 0, 1},
    {"mip_gomory", 0, 2},
    {"mip_cutting_plane", 0, 1},
    {"mip_gub_branch", 0, 1},
    {"mip_heuristic", 0, 4},
    {"mip_heuristic_terminate", 1, 2},
    {"mip_heuristic_strategy", 0, 3},
    {"mip_heuristic_feaspump", 0, 1},
    {"mip_heuristic_mpec", 0, 1},
    {"mip_heuristic_misqp", 0, 1},
    {"mip_heuristic_diving", 0, 1},
    {"mip_heuristic_lns", 0, 3},
    {"mip_implications", 0, 1},
    {"mip_knapsack", 0, 2},
    {"mip_lpalg", 1, 3},
    {"mip_method", 1, 2},
    {"mip_mir", 0, 2},
    {"mip_nodealg", 1, 5},
    {"mip_pseudoinit", 1, 2},
    {"mip_rootalg", 1, 4},
    {"mip_rounding", 0, 4},
    {"mip_selectdir", 0, 1},
    {"mip_selectrule", 1, 3},
    {"mip_zerohalf", 0, 2},
    {"presolveop_redundant", 0, 2},
    {"presolveop_tighten", 0, 3},
    {"mip_cut_strategy", 0, 2},
    {"bar_linsys", 1, 3},
    {"bar_linsys_storage", 1, 2},
    {"bfgs_scaling", 1, 2},
    {"ncvx_qcqp_init", 0, 4},
    // Options whose values must be listed.
    {"findiff_numthreads", kListed, kListed},
    {"findiff_relstepsize", kListed, kListed},
    {"bar_initshifttol", kListed, kListed},
    {"bar_directinterval", kListed, kListed},
    {"bar_feasmodetol", kListed, kListed},
    {"bar_initmu", kListed, kListed},
    {"linesearch_maxtrials", kListed, kListed},
    {"bar_maxcorrectors", kListed, kListed},
    {"bar_maxcrossit", kListed, kListed},
    {"bar_maxrefactor", kListed, kListed},
    {"delta", kListed, kListed},
    {"feastol", kListed, kListed},
    {"feastol_abs", kListed, kListed},
    {"linsolver_maxitref", kListed, kListed},
    {"restarts", kListed, kListed},
    {"restarts_maxit", kListed, kListed},
    {"cg_maxit", kListed, kListed},
    {"cg_pmem", kListed, kListed},
    {"cg_stoptol", kListed, kListed},
    {"objrange", kListed, kListed},
    {"bndrange", kListed, kListed},
    {"opttol", kListed, kListed},
    {"opttol_abs", kListed, kListed},
    {"par_blasnumthreads", kListed, kListed},
    {"par_lsnumthreads", kListed, kListed},
    {"par_conicnumthreads", kListed, kListed},
    {"par_concurrent_evals", kListed, kListed},
    {"par_numthreads", kListed, kListed},
    {"blas_numthreads", kListed, kListed},
    {"linsolver_numthreads", kListed, kListed},
    {"conic_numthreads", kListed, kListed},
    {"concurrent_evals", kListed, kListed},
    {"numthreads", kListed, kListed},
    {"mip_numthreads", kListed, kListed},
    {"linsolver_pivottol", kListed, kListed},
    {"presolve_passes", kListed, kListed},
    {"presolve_tol", kListed, kListed},
    {"xtol", kListed, kListed},
    {"mip_cutfactor", kListed, kListed},
    {"mip_cutoff", kListed, kListed},
    {"mip_heuristic_maxit", kListed, kListed},
    {"mip_integer_tol", kListed, kListed},
    {"mip_maxnodes", kListed, kListed},
    {"mip_maxsolves", kListed, kListed},
};

}  // namespace

int tuningOptionRange(const char* name, int32_t* first, int32_t* last) {
    int32_t scratchFirst = 0, scratchLast = 0;
    if (first == nullptr) first = &scratchFirst;
    if (last == nullptr) last = &scratchLast;
    *first = -1;
    *last = -1;
    if (name == nullptr) return 0;
    for (const TuningOption& t : kTuningOptions) {
        if (strcasecmp(t.name, name) != 0) continue;
        if (t.first == kListed && t.last == kListed) return 1;
        *first = t.first;
        *last = t.last;
        return 2;
    }
    return 0;
}

}  // namespace quarix
