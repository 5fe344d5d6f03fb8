// Subproblem accounting, the incumbent and the integrality tests of the
// mixed-integer methods: every subproblem solve is counted against
// mip_maxsolves, and a point becomes the incumbent only when it improves the
// last one by the MIP gap tolerance.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "context/measures.h"
#include "context/qxlUtils.h"
#include "context/timers.h"
#include "eval/eval.h"
#include "minlp/mip_internal.h"
#include "minlp/minlp_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Objective goals of the problem record.
constexpr int32_t kGoalMinimise = 0;
constexpr int32_t kGoalMaximise = 1;
// Largest bound or constraint violation of a usable start point.
constexpr double kStartFeasTol = 1e-8;

// The file pointer is tested here as well, so code behind this check may write to debugFile
// without a test of its own.
bool debugOn(const MINLPsolver* s) { return s->debug == 1 && s->debugFile != nullptr; }

// Solution-history entry of a new incumbent.
void addSolutionHistory(MINLPsolver* s) {
    // Entries are numbered only while JSON output is on, because the early return comes before the
    // increment. The entry takes its objective from incumbentObj, so the new value must be stored
    // before this call.
    QX_context* ctx = s->ctx;
    if (ctx->opt.out_jsoninfo == 0) return;
    ++s->solutionHistoryCount;
    mipAddHistoryEntry(ctx, "Solution", s->solutionHistoryCount, s->incumbentObj);
}

}  // namespace

// Call this before each subproblem solve and go on only when it returns 0; any other result is the
// code to stop with. The solve is counted here, before it runs, so one that fails later still uses
// up part of the limit. A limit below 1 means no limit. With a limit of 3 and numSolves at 2, the
// call raises the count to 3 and returns 0; the next call leaves it at 3 and returns a limit code.
int32_t MINLPstartSubproblem(MINLPsolver* s, const char* label) {
    const int32_t limit = s->ctx->opt.mip_maxsolves;
    if (limit < 1 || s->numSolves < limit) {
        ++s->numSolves;
        if (debugOn(s)) {
            std::fprintf(s->debugFile, "\n[%5d] Initializing new Quarix to solve %s\n", s->numSolves, label);
            std::fflush(s->debugFile);
        }
        return 0;
    }
    if (debugOn(s)) std::fprintf(s->debugFile, "Maximum number of NLP solves reached.\n");
    // The two codes tell the caller whether the search stopped with a usable point in hand.
    return s->incumbentFound ? QX_RC_MIP_SOLVE_LIMIT_FEAS : QX_RC_MIP_SOLVE_LIMIT_INFEAS;
}

// Counterpart of MINLPstartSubproblem, called once the solve is over. It adds the iterations and
// evaluation time to the running totals. The status code goes into the debug text only, so the
// caller must act on a failed solve itself.
void MINLPendSubproblem(int32_t code, MINLPsolver* s, const MINLPnode* node, int32_t iterations, double obj,
                        float evalSeconds) {
    QX_context* ctx = s->ctx;
    s->numIterations += iterations;
    if (ctx->timers != nullptr) ctx->timers->wallTotal[QX_WALL_EVAL_TOTAL] += evalSeconds;
    ctx->mip.mipLastNodeObj = obj;
    if (s->debug > 0 && s->debugFile != nullptr) {
        std::fprintf(s->debugFile, "Quarix finished with status %d\n", code);
        std::fprintf(s->debugFile, "  Final objective = %24.16e\n", obj);
        // A null node is allowed and merely drops the per-node statistics.
        if (node != nullptr) NODEprintSolveStats(node, s->debugFile);
        std::fprintf(s->debugFile, "\n");
        std::fflush(s->debugFile);
    }
}

// The first point is accepted whatever its objective. After that the gain must reach the tolerance
// c, which stops tiny gains from replacing the incumbent again and again. Example for minimising,
// with an incumbent of 100, an absolute tolerance of 0.01 and a relative one of 0.001: c is 0.1,
// so 99.95 is refused and 99.8 is taken.
int32_t MINLPimprovesIncumbent(const MINLPsolver* s, double obj) {
    if (!s->incumbentFound) return 1;
    const QxMinlpFields& m = s->ctx->mip;
    const double best = s->incumbentObj;
    // c = max(abs tol, rel tol * max(1, |f|, |incumbent|))
    const double c = std::max(m.gapTolAbs, m.gapTolRel * std::max({1.0, std::fabs(obj), std::fabs(best)}));
    switch (s->ctx->prob.objGoal) {
        case kGoalMinimise: return obj <= best - c ? 1 : 0;
        case kGoalMaximise: return obj >= best + c ? 1 : 0;
        // With any other goal the first incumbent stays, since no later point counts as better.
        default: return 0;
    }
}

// Tests the improvement itself, so a caller may offer any point that meets the integrality and
// feasibility rules; a point that does not improve changes nothing. The arrays are copied, so the
// caller keeps its own. A null array leaves the stored copy as it was. lambda holds numVars +
// numCons entries.
void MINLPupdateIncumbent(MINLPsolver* s, const double* x, const double* lambda, const double* c, double obj,
                          double absFeas, double relFeas, double absOpt, double relOpt) {
    if (MINLPimprovesIncumbent(s, obj) == 0) return;
    QX_context* ctx = s->ctx;
    const int n = ctx->prob.numVars;
    const int m = ctx->prob.numCons;
    s->incumbentFound = 1;
    s->incumbentObj = obj;
    if (x != nullptr) std::copy(x, x + n, s->incumbentX);
    if (lambda != nullptr) std::copy(lambda, lambda + n + m, s->incumbentLambda);
    if (c != nullptr && m > 0) std::copy(c, c + m, s->incumbentC);
    // The relative errors are kept as the scales their getters divide by.
    ctx->absFeasError = absFeas;
    ctx->absOptError = absOpt;
    // Dividing the absolute error by this scale gives back the relative one: 1e-6 and 1e-8 give a
    // scale of 100. A relative error of zero or DBL_MAX yields no usable quotient, so the earlier
    // scale stays.
    if (relFeas > 0.0 && relFeas < DBL_MAX) ctx->feasScale = absFeas / relFeas;
    if (relOpt > 0.0 && relOpt < DBL_MAX) ctx->optimalityScale = absOpt / relOpt;
    if (debugOn(s)) std::fprintf(s->debugFile, "Making this integer feasible point the new incumbent.\n");
    addSolutionHistory(s);
}

// Returns 0 and leaves the outputs untouched when there is no incumbent. Each output may be null;
// otherwise x needs numVars entries, lambda numVars + numCons and c numCons.
int MINLPgetIncumbent(MINLPsolver* s, double* obj, double* x, double* lambda, double* c) {
    if (s == nullptr || !s->incumbentFound) return 0;
    const int n = s->ctx->prob.numVars;
    const int m = s->ctx->prob.numCons;
    if (obj != nullptr) *obj = s->incumbentObj;
    if (x != nullptr) std::copy(s->incumbentX, s->incumbentX + n, x);
    if (lambda != nullptr) std::copy(s->incumbentLambda, s->incumbentLambda + n + m, lambda);
    if (c != nullptr && m > 0) std::copy(s->incumbentC, s->incumbentC + m, c);
    return 1;
}

// Unlike the getters below, this one needs a non-null solver, and its value means something only
// once MINLPhasIncumbent returns nonzero.
double MINLPgetIncumbentObj(const MINLPsolver* s) { return s->incumbentObj; }
int32_t MINLPhasIncumbent(const MINLPsolver* s) { return s != nullptr ? s->incumbentFound : 0; }
int32_t MINLPgetNumNodes(const MINLPsolver* s) { return s != nullptr ? s->nodeCount : 0; }
int32_t MINLPgetNumSolves(const MINLPsolver* s) { return s != nullptr ? s->numSolves : 0; }
int32_t MINLPgetNumIterations(const MINLPsolver* s) { return s != nullptr ? s->numIterations : 0; }
void MINLPcountNode(MINLPsolver* s) {
    if (s != nullptr) ++s->nodeCount;
}
int32_t MINLPisLinear(const MINLPsolver* s) { return s != nullptr ? s->linear : 0; }
int32_t MINLPgetRootReuse(const MINLPsolver* s) { return s != nullptr ? s->rootReuse : 0; }
int32_t MINLPgetNodeCutsFlag(const MINLPsolver* s) { return s != nullptr ? s->cutsWanted : 0; }
FILE* MINLPgetDebugFile(const MINLPsolver* s) { return s != nullptr ? s->debugFile : nullptr; }
const double* MINLPgetLowerBoundCopies(const MINLPsolver* s) { return s != nullptr ? s->loBndCopies : nullptr; }
const double* MINLPgetUpperBoundCopies(const MINLPsolver* s) { return s != nullptr ? s->upBndCopies : nullptr; }

// DBL_MAX stands for an unknown gap, when either the incumbent or the root bound is missing. The
// absolute value hides which side the bound lies on.
double MINLPgetAbsGap(const MINLPsolver* s) {
    if (s == nullptr || !s->incumbentFound) return DBL_MAX;
    const MINLPnode* root = s->tree != nullptr ? TREEgetRoot(s->tree) : nullptr;
    if (root == nullptr) return DBL_MAX;
    return std::fabs(s->incumbentObj - NODEgetBound(root));
}

int32_t MINLPcountIntVars(const QX_context* ctx) {
    int32_t count = 0;
    for (int j = 0; j < ctx->prob.numVars; ++j)
        if (mipIsIntegerVar(ctx, j)) ++count;
    return count;
}

// Only the return value of nearestIntegerWithin matters here; the rounded value is thrown away.
// Continuous variables are never counted.
int32_t MINLPcountIntInfeasible(const QX_context* ctx, const double* x) {
    const double tol = ctx->opt.mip_integer_tol;
    int32_t count = 0;
    int32_t value = 0;
    for (int j = 0; j < ctx->prob.numVars; ++j)
        if (mipIsIntegerVar(ctx, j) && nearestIntegerWithin(&value, tol, x[j]) == 0) ++count;
    return count;
}

// Needs room for numVars entries. Continuous variables get 0, so a 0 says something only for an
// integer variable; kNotIntegral marks an integer variable whose value is outside the tolerance.
void MINLPintegerValues(const QX_context* ctx, const double* x, int32_t* values) {
    const double tol = ctx->opt.mip_integer_tol;
    for (int j = 0; j < ctx->prob.numVars; ++j) {
        values[j] = 0;
        if (!mipIsIntegerVar(ctx, j)) continue;
        int32_t v = 0;
        values[j] = nearestIntegerWithin(&v, tol, x[j]) != 0 ? v : kNotIntegral;
    }
}

// The outputs are written only when the result is 1.
int32_t MINLPstartPointFeasible(MINLPsolver* s, const double* x, double obj, const double* c, double* absFeas,
                                double* relFeas, double* absOpt, double* relOpt) {
    (void)obj;
    QX_context* ctx = s->ctx;
    const QxProblemData& p = ctx->prob;
    if (MINLPcountIntInfeasible(ctx, x) > 0) return 0;
    double conViol = 0.0;
    double varViol = 0.0;
    const double viol =
        std::max(maxInfeasibility(ctx, p.numCons, p.numVars, c, p.cLoBnds, p.cUpBnds, x, p.xLoBnds, p.xUpBnds,
                                  &conViol, &varViol),
                 modelPairViolation(ctx, x));
    // Written as a negated test so that a NaN violation is rejected too, since every comparison
    // with NaN is false.
    if (!(viol <= kStartFeasTol)) return 0;
    *absFeas = viol;
    *relFeas = 0.0;
    *absOpt = DBL_MAX;
    *relOpt = DBL_MAX;
    // Optimality is not measured for a start point, hence DBL_MAX. Handed on to
    // MINLPupdateIncumbent, these relative errors leave both scales unchanged.
    return 1;
}

// Results are published before the callback runs. Only a negative callback code reaches the
// caller; zero and positive codes both come back as 0.
int32_t MINLPpublishResults(MINLPsolver* s, MINLPnode* node) {
    if (s == nullptr || s->tree == nullptr) return 0;
    QX_context* ctx = s->ctx;
    mipPublishResults(s);
    if (node != nullptr && ctx->mipNodeCallback != nullptr) {
        const int32_t rc = NODEcallNodeCallback(ctx, node);
        if (rc < 0) return rc;
    }
    return 0;
}

}  // namespace quarix
