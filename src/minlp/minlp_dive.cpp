// The diving heuristic: a nested mixed-integer solve from a node whose
// relaxation is solved, run depth first in diving mode with value branching
// towards the relaxation point and without cuts or other heuristics. Only an
// integer-feasible end is handed back as a candidate incumbent.
#include <algorithm>
#include <vector>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "context/timers.h"
#include "minlp/minlp.h"
#include "minlp/minlp_dive_internal.h"
#include "minlp/minlp_subproblem_internal.h"
#include "params/option_values.h"
#include "params/params.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr int32_t kDivingMode = 2;
constexpr int32_t kDepthFirst = 1;
constexpr int32_t kValueBranching = 4;
constexpr int32_t kActiveSet = 3;
// The nested solve's codes that come with an integer-feasible point.
constexpr int32_t kFeasibleFirst = -100, kFeasibleLast = -109;

struct IntOption {
    const char* name;
    int32_t value;
};

// The range runs downwards, from -100 to -109, so -105 lies in it; the node-limit code is tested
// by itself.
bool foundPoint(int32_t rc) {
    return rc == 0 || (rc <= kFeasibleFirst && rc >= kFeasibleLast) || rc == QX_RC_MIP_NODE_LIMIT_FEAS;
}

// mip_terminate 2 is the value NODEdiveHere asks for before it lets a node skip its relaxation,
// and the strategy it then reads is taken over from the parent.
void setDiveOptions(QX_context* parent, QX_context* dive) {
    const IntOption options[] = {
        {"mip_terminate", kDivingMode},
        {"mip_maxnodes", 0},
        {"mip_selectrule", kDepthFirst},
        {"mip_branchrule", kValueBranching},
        {"mip_mir", 0},
        {"mip_knapsack", 0},
        {"mip_rounding", 0},
        {"mip_heuristic_feaspump", 0},
        {"mip_heuristic_mpec", 0},
        {"mip_heuristic_diving", 0},
        {"mip_heuristic_strategy", parent->opt.mip_heuristic_strategy},
        {"mip_rootalg", kActiveSet},
        {"mip_nodealg", kActiveSet},
    };
    for (const IntOption& o : options) QX_set_int_param(dive, optionIdOfName(o.name), o.value);
}

}  // namespace

// Each null return comes before anything is written. After that *objOut and node->lambda take the
// relaxation's values, even if the dive later finds nothing. The caller owns the returned context
// until NODErunDive frees it.
QX_context* NODEmakeDiveContext(QX_context* parent, MINLPnode* node, double* objOut) {
    QX_context* sc = node->subContext;
    MINLPsubproblem* s = node->subproblem;
    if (sc == nullptr || s == nullptr) return nullptr;
    QX_context* dive = newSubContext(parent, nullptr, s, s, kCreatorMipNode);
    if (dive == nullptr) return nullptr;
    copyContextForSubSolve(sc, dive, 1, 0);
    copyOptionsToContext(sc, dive);
    if (node->linearModel) dive->mip.linearRoot = 1;
    const int32_t nDive = dive->prob.numVars;
    // Integrality comes from the parent's types, since the node's context holds a relaxation. Only
    // variables with an index in both models are covered: with 10 in the parent and 12 in the
    // dive, the last 2 are left as they are.
    if (const int32_t* types = NODEparentVarTypes(parent))
        for (int32_t i = 0; i < std::min(parent->prob.numVars, nDive); ++i)
            if (types[i] == QX_VARTYPE_INTEGER || types[i] == QX_VARTYPE_BINARY) QX_set_var_type(dive, i, types[i]);
    // Has to follow copyOptionsToContext, which would otherwise overwrite these values.
    setDiveOptions(parent, dive);
    // The relaxation point in the sub-context's own dimensions, which the
    // dive context shares.
    std::vector<double> point(size_t(std::max(nDive, 1)), 0.0);
    int status = 0;
    QX_get_solution(sc, &status, objOut, point.data(), node->lambda);
    // Cleared first, so that the relaxation point is the dive's only reference point.
    freeReferencePoints(dive);
    addReferencePoint(dive, point.data());
    QX_set_var_primal_init_values_all(dive, point.data());
    return dive;
}

// Frees the dive context, so the caller's pointer is dead on return. *objOut, node->x and
// node->lambda are overwritten whatever the result; the other outputs are written only when a
// point is taken.
int32_t NODErunDive(QX_context* dive, MINLPnode* node, double* xOut, double* lambdaOut, double* objOut,
                    double* cOut, double* absFeasOut, double* relFeasOut, double* absOptOut, double* relOptOut,
                    float* timeOut) {
    const int32_t rc = QX_solve(dive);
    freeReferencePoints(dive);
    int status = 0;
    QX_get_solution(dive, &status, objOut, node->x, node->lambda);
    const MINLPsubproblem* s = node->subproblem;
    const bool taken = foundPoint(rc);
    // Errors, time and constraint values are read from the dive context, so all of this has to
    // happen before QX_free.
    if (taken) {
        QX_get_abs_feas_error(dive, absFeasOut);
        QX_get_abs_opt_error(dive, absOptOut);
        QX_get_rel_feas_error(dive, relFeasOut);
        QX_get_rel_opt_error(dive, relOptOut);
        *timeOut = dive->timers != nullptr ? dive->timers->wallTotal[QX_WALL_EVAL_TOTAL] : 0.0f;
        std::copy(node->x, node->x + s->n, xOut);
        // For a node that is not nonlinear, lambdaOut and cOut keep what the caller put there.
        if (node->isNLP == 1) {
            NODEcopyParentMultipliers(node, lambdaOut);
            if (node->c != nullptr && cOut != nullptr) {
                QX_get_con_values_all(dive, node->c);
                std::copy(node->c, node->c + s->m, cOut);
            }
        }
    }
    QX_free(&dive);
    return taken ? 1 : 0;
}

// A result of 0 covers both a context that could not be made and a dive without an
// integer-feasible end; only 1 makes the outputs a usable candidate.
int32_t NODEdive(QX_context* parent, MINLPnode* node, double* xOut, double* lambdaOut, double* objOut, double* cOut,
                 double* absFeasOut, double* relFeasOut, double* absOptOut, double* relOptOut, float* timeOut) {
    logPrintf(parent, "Quarix running diving heuristic\n");
    QX_context* dive = NODEmakeDiveContext(parent, node, objOut);
    if (dive == nullptr) return 0;
    // The hook gets the dive context fully set up but not yet solved, so changes it makes there
    // still reach the solve.
    if (const QxTestSeams& seams = seamsOf(parent); seams.mipChildHook != nullptr)
        seams.mipChildHook(dive, kMipChildDive, seams.mipChildHookData);
    return NODErunDive(dive, node, xOut, lambdaOut, objOut, cOut, absFeasOut, relFeasOut, absOptOut, relOptOut,
                       timeOut);
}

}  // namespace quarix
