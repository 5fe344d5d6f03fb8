// Solving a node's sub-context and reading its results back into the
// parent's dimensions: the point, then for the NLP subproblems the parent's
// constraint and bound multipliers and constraint values.
#include <algorithm>

#include "context/context.h"
#include "context/test_seams.h"
#include "context/timers.h"
#include "minlp/minlp.h"
#include "minlp/minlp_subproblem_internal.h"
#include "quarix.h"

namespace quarix {

namespace {

// Runs the continuous solve of one node in its own QX_context and hands the outcome over in the
// parent's layout. NODEsolveRelaxation ties the sub-context to its subproblem record, solves,
// fetches point and multipliers into the node's own buffers and copies on from there.
// NODEprintSolveStats reads the counters and errors held in the sub-context, so it is of use after
// a solve.
constexpr const char* kStars79 =
    "*******************************************************************************\n";

}  // namespace

int32_t NODEsolveRelaxation(MINLPnode* node, double* xOut, double* lambdaOut, double* objOut, double* cOut,
                            void* callerData, int32_t* lpIterOut, double* absFeasOut, double* relFeasOut,
                            double* absOptOut, double* relOptOut, float* timeOut) {
    QX_context* sc = node->subContext;
    MINLPsubproblem* s = node->subproblem;
    // Tested before any output is written, so on this code the output arguments keep what the
    // caller had in them.
    if (sc == nullptr || s == nullptr) return QX_RC_INTERNAL_ERROR;
    const bool root = node->parent == nullptr;
    if (root) logPrintf(sc, "\n%s", kStars79);
    s->callerData = callerData;
    sc->creatorUserPtr = s;
    if (s->parentContext != nullptr)
        if (const QxTestSeams& seams = seamsOf(s->parentContext); seams.mipChildHook != nullptr)
            seams.mipChildHook(sc, kMipChildNode, seams.mipChildHookData);
    const int32_t rc = QX_solve(sc);
    // Nothing below tests rc: the point, errors and counts are read after a failed solve as well,
    // and the caller has to judge them by the returned code.
    int status = 0;
    QX_get_solution(sc, &status, objOut, node->x, node->lambda);
    *absFeasOut = QXL_get_abs_feas_error(sc);
    *absOptOut = QXL_get_abs_opt_error(sc);
    *relFeasOut = QXL_get_rel_feas_error(sc);
    *relOptOut = QXL_get_rel_opt_error(sc);
    *lpIterOut = sc->as.numLPIters;
    *timeOut = sc->timers != nullptr ? sc->timers->wallTotal[QX_WALL_EVAL_TOTAL] : 0.0f;
    std::copy(node->x, node->x + s->n, xOut);
    // The linear master's multipliers and rows are not the parent's.
    if (node->isNLP == 1) {
        NODEcopyParentMultipliers(node, lambdaOut);
        if (node->c != nullptr && cOut != nullptr) {
            QXL_get_constraint_values(sc, node->c);
            // The parent's constraints are the first m rows of the subproblem, the same prefix the
            // multiplier copy relies on.
            std::copy(node->c, node->c + s->m, cOut);
        }
    }
    if (root) logPrintf(sc, "Quarix finished solve of root node relaxation\n");
    else logPrintf(sc, "%s**  Ended solve of a continuous subproblem\n", kStars79);
    logPrintf(sc, "%s\n", kStars79);
    return rc;
}

// The node's lambda holds mSub constraint multipliers and then the bound multipliers, while the
// parent's holds m and then n. With m = 3, mSub = 5 and n = 2, entries 0 to 2 stay in place,
// entries 5 and 6 go to 3 and 4, and the node's entries 3 and 4, which belong to added rows, are
// dropped.
void NODEcopyParentMultipliers(const MINLPnode* node, double* lambdaOut) {
    const MINLPsubproblem* s = node->subproblem;
    if (lambdaOut == nullptr || s == nullptr || node->lambda == nullptr) return;
    std::copy(node->lambda, node->lambda + s->m, lambdaOut);
    std::copy(node->lambda + s->mSub, node->lambda + s->mSub + s->n, lambdaOut + s->m);
}

void NODEprintSolveStats(const MINLPnode* node, FILE* file) {
    QX_context* sc = node != nullptr ? node->subContext : nullptr;
    if (sc == nullptr || file == nullptr) return;
    int iters = 0, fc = 0, ga = 0, h = 0, hv = 0;
    QX_get_number_iters(sc, &iters);
    QX_get_number_FC_evals(sc, &fc);
    QX_get_number_GA_evals(sc, &ga);
    QX_get_number_H_evals(sc, &h);
    QX_get_number_HV_evals(sc, &hv);
    std::fprintf(file, "  Final abs feas error = %10.5e\n", QXL_get_abs_feas_error(sc));
    std::fprintf(file, "  Final abs opt error  = %10.5e\n", QXL_get_abs_opt_error(sc));
    std::fprintf(file, "  # of iterations      = %8d\n", iters);
    std::fprintf(file, "  # of function evals  = %8d\n", fc);
    std::fprintf(file, "  # of gradient evals  = %8d\n", ga);
    std::fprintf(file, "  # of Hessian evals   = %8d\n", h);
    std::fprintf(file, "  # of Hessian-vector  = %8d\n", hv);
}

}  // namespace quarix
