// States 3 to 6 of the mixed-integer state machine: the tree with the root
// rows in the root's pool, the start point as incumbent, the root
// relaxation with its cutting-plane loop, and the fixed-integer solve of an
// integral root.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "context/context.h"
#include "minlp/minlp_inherit_cuts.h"
#include "minlp/minlp_run_internal.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Return codes are read in bands. 0 to -199 counts as solved, -200 to -299 as infeasible and -400
// to -499 as a limit. A code such as -350 or a positive one belongs to none of the three, so
// callers need their own branch for it.
bool solved(int rc) { return rc <= 0 && rc >= -199; }
bool infeasible(int rc) { return rc <= -200 && rc >= -299; }
bool limit(int rc) { return rc <= -400 && rc >= -499; }

bool separatorAtRoot(int32_t v) { return v == kMipCutRoot || v == kMipCutTree; }

bool usesPseudoCosts(const QX_context* ctx) {
    return ctx->opt.mip_branchrule == kBranchPseudoCost || ctx->opt.mip_branchrule == kBranchStrong;
}

MINLPnode* rootOf(const MINLPsolver* s) { return TREEgetRoot(s->tree); }

// With root reuse the sub-context has to outlive this solve, so the node keeps it. tryStartPoint
// does not go through here: it frees the root directly, because what it built served only the
// start point.
void releaseRoot(MINLPsolver* s) {
    if (!s->rootReuse) NODEfreeSubproblem(rootOf(s));
}

// The derived rows enter the root's pool of generated cuts as global cuts,
// newest first; a row equal to a pooled cut only tightens its upper bound.
void loadRootPool(MINLPsolver* s) {
    QX_context* ctx = s->ctx;
    QxOptions& o = ctx->opt;
    MINLPcutPool* pool = NODEgetGenCuts(rootOf(s));
    if (pool == nullptr) {
        // Without a pool there is nowhere to keep generated cuts, so five separators are switched
        // off. The change is made in the context's own options, not in a copy, and so holds for
        // later steps too.
        o.mip_knapsack = o.mip_zerohalf = o.mip_mir = o.mip_clique = o.mip_liftproject = kMipCutNone;
        return;
    }
    const MINLPlinCons* store = s->store;
    const int32_t n = ctx->prob.numVars;
    const double* lo = LINCONSgetRowLoBnds(store);
    const double* up = LINCONSgetRowUpBnds(store);
    const int32_t* cols = LINCONSgetColIndices(store);
    const double* vals = LINCONSgetValues(store);
    // The walk starts at the last entry and follows the index of the previous one; a negative
    // index ends it. Each entry gives its row, whose bounds sit in lo and up, and separate start
    // offsets into the column and value arrays.
    for (const LINCONSentry* e = LINCONSgetLastEntry(store); e != nullptr;) {
        const int64_t row = LINCONSentryRow(e);
        const int32_t length = LINCONSentryLength(e);
        const int32_t* rowCols = cols + LINCONSentryColStart(e);
        const double* rowVals = vals + LINCONSentryValStart(e);
        const uint64_t key = LINCONSentryHashKey(e);
        // The defaults mean "new row". They stand when the hash slot is free, so the full
        // comparison with pooled cuts runs only if some cut already uses the slot for this key.
        int32_t add = 1, tighter = 0, index = -1;
        if (poolHashSlotUsed(pool, key))
            NODEfindPoolDuplicate(pool, n, &add, &tighter, &index, length, lo[row], up[row], o.bndrange, rowCols,
                                  rowVals, key);
        if (add) {
            poolNewHashedCut(pool, &index, key);
            if (poolAddRow(pool, length, index, rowCols, rowVals, lo[row], up[row]) != 0)
                logPrintf(ctx, "Error when adding linear structure to cut %d in root node pool of generated cuts.\n",
                          index);
            poolSetFamily(pool, index, e->family);
            poolSetScope(pool, index, kPoolScopeGlobal);
        } else if (tighter) {
            poolSetUpBnd(pool, index, up[row]);
        }
        const int32_t prev = LINCONSentryPrev(e);
        e = prev >= 0 ? LINCONSgetEntry(store, prev) : nullptr;
    }
}

// Builds the fixed-integer subproblem of the root at the integer values of
// x; 1, or the builder's code.
int buildRootFixedInt(MINLPsolver* s, const double* x, const char* failure) {
    QX_context* ctx = s->ctx;
    std::vector<int32_t> values(static_cast<size_t>(ctx->prob.numVars));
    MINLPintegerValues(ctx, x, values.data());
    const int rc = NODEinitAppFixedInt(ctx, s->store, s->loBndCopies, s->upBndCopies, values.data(), rootOf(s));
    if (rc != 1 && s->debug == 1) logPrintf(ctx, "%s", failure);
    return rc;
}

// The start point, integral and feasible, is the first incumbent; its
// fixed-integer solve may improve it. 0, or the code that ends the solve.
int tryStartPoint(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    double e[4];
    // A start point that is not feasible is no error: 0 lets the solve go on without an incumbent.
    // The four numbers in e come from this check and travel with the point into the incumbent.
    if (!MINLPstartPointFeasible(s, a.x, *a.obj, a.c, &e[0], &e[1], &e[2], &e[3])) return 0;
    MINLPupdateIncumbent(s, a.x, a.lambda, a.c, *a.obj, e[0], e[1], e[2], e[3]);
    int rc = MINLPstartSubproblem(s, "Initial point MINLP(y_k)");
    if (rc != 0) return rc;
    rc = buildRootFixedInt(s, a.x, "ERROR: NODEinitAppFixedInt failed at initial point.\n");
    if (rc != 1) {
        NODEfreeSubproblem(rootOf(s));
        // The builder reports success as 1, so a 0 here is a failure too. It is turned into an
        // error code because the caller would take 0 as permission to continue.
        return rc < 0 ? rc : QX_RC_INTERNAL_ERROR;
    }
    const int n = ctx->prob.numVars, m = ctx->prob.numCons;
    // The solve writes into local arrays, so the caller's x, lambda and c still hold the start
    // point when the root relaxation begins. The multipliers need n + m places, and the extra
    // element of c keeps its storage non-empty when there are no constraints.
    std::vector<double> x(static_cast<size_t>(n)), lambda(static_cast<size_t>(n + m)), c(static_cast<size_t>(m) + 1);
    double obj = 0.0;
    int32_t iterations = 0;
    float seconds = 0.0f;
    mipTimerStart(s, kMipTimerSubproblems);
    mipTimerStart(s, kMipTimerFixedInt);
    rc = NODEsolveRelaxation(rootOf(s), x.data(), lambda.data(), &obj, c.data(), a.userParams, &iterations, &e[0],
                             &e[1], &e[2], &e[3], &seconds);
    mipTimerStop(s, kMipTimerSubproblems);
    mipTimerStop(s, kMipTimerFixedInt);
    MINLPendSubproblem(rc, s, rootOf(s), iterations, obj, seconds);
    // Any code outside the solved band leaves the start point as incumbent, and the function still
    // returns 0. Failing to improve the point must not stop the tree search.
    if (solved(rc)) MINLPupdateIncumbent(s, x.data(), lambda.data(), c.data(), obj, e[0], e[1], e[2], e[3]);
    NODEfreeSubproblem(rootOf(s));
    return 0;
}

}  // namespace

// The tree has to come first because rootOf reads the root out of it. The pool is filled next,
// then the start point is tried, and only then is the root's relaxation built, since the start
// point's solve uses and frees the same node.
StepResult runRootTree(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    const QxOptions& o = ctx->opt;
    s->tree = TREEcreate(ctx, o.mip_selectrule, s->debug, s->debugFile, ctx->prob.objGoal, o.mip_outsub, s->rootReuse,
                         s->linear, s->cutsWanted);
    if (separatorAtRoot(o.mip_knapsack) || separatorAtRoot(o.mip_zerohalf) || separatorAtRoot(o.mip_clique))
        loadRootPool(s);
    int rc = tryStartPoint(s, a);
    if (rc != 0) {
        s->state = kRunFinished;
        return leaveWith(rc);
    }
    // This must exist before runRootSolve, which initializes it from the objective gradient under
    // the same branching rules.
    if (usesPseudoCosts(ctx)) s->pseudoCost = PSCcreate(ctx);
    rc = MINLPstartSubproblem(s, "Root MINLP-R");
    if (rc != 0) {
        s->state = kRunFinished;
        return leaveWith(rc);
    }
    rc = NODEinitAppRelaxation(ctx, s->store, s->loBndCopies, s->upBndCopies, rootOf(s), s->cutsWanted);
    if (rc != 1) {
        if (s->debug == 1) logPrintf(ctx, "ERROR: NODEinitAppRelaxation failed at root.\n");
        s->state = kRunFailed;
        return leaveWith(rc < 0 ? rc : QX_RC_INTERNAL_ERROR);
    }
    if (s->rootReuse) TREEsaveRootData(rootOf(s), s->tree);
    MINLPcountNode(s);
    logPrintf(ctx, "Quarix solving root node relaxation\n");
    // These two timers stay on when this function returns. runRootSolve stops them, and only for a
    // code that is not positive.
    mipTimerStart(s, kMipTimerSubproblems);
    mipTimerStart(s, kMipTimerRootNode);
    s->state = kRunRootSolve;
    return goOn();
}

// Time and iterations are added to the caller's totals, not assigned, so several solves of the
// root sum up. rootX takes the latest point whatever the return code was.
int solveRootRelaxation(MINLPsolver* s, const RunArgs& a, double* evalSeconds, int32_t* iterations) {
    QX_context* ctx = s->ctx;
    double e[4];
    float seconds = 0.0f;
    int32_t its = 0;
    const int rc = NODEsolveRelaxation(rootOf(s), a.x, a.lambda, a.obj, a.c, a.userParams, &its, &e[0], &e[1], &e[2],
                                       &e[3], &seconds);
    std::copy(a.x, a.x + ctx->prob.numVars, s->rootX);
    *evalSeconds += seconds;
    *iterations += its;
    return rc;
}

StepResult runRootSolve(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    const QxOptions& o = ctx->opt;
    double seconds = 0.0;
    int32_t iterations = 0;
    int rc = solveRootRelaxation(s, a, &seconds, &iterations);
    const bool loop = o.mip_cutting_plane == 1 || o.mip_cutting_plane == 2;
    // The loop receives the code of the first relaxation and its own result replaces it, so
    // everything below judges the last root solve and not the first.
    if (loop && (o.mip_knapsack <= kMipCutRoot || o.mip_method == kMipMethodOlderBb))
        rc = runRootCutLoop(s, a, rc, &seconds, &iterations);
    MINLPendSubproblem(rc, s, rootOf(s), iterations, *a.obj, static_cast<float>(seconds));
    // For a positive code the timers keep running and the state stays at the root solve, so the
    // next call enters this function again and the time in between is counted.
    if (rc <= 0) {
        mipTimerStop(s, kMipTimerSubproblems);
        mipTimerStop(s, kMipTimerRootNode);
    }
    MINLPnode* root = rootOf(s);
    if (solved(rc)) {
        NODEstoreSolution(a.x, root, *a.obj);
        NODEsetBound(root, *a.obj);
        TREEpushActive(root, s->tree);
        if (usesPseudoCosts(ctx)) PSCinitFromGradient(a.objGrad, s->pseudoCost);
        // With integer variables at 3.0 and 2.5 one is fractional and the heuristics come next. At
        // 3.0 and 2.0 none is, and the root goes on to the fixed-integer solve.
        s->state = MINLPcountIntInfeasible(ctx, a.x) > 0 ? kRunHeuristics : kRunRootFixedBuild;
        return goOn();
    }
    if (infeasible(rc)) {
        // In a convex model an infeasible relaxation proves that the whole problem is infeasible.
        // Otherwise the solver may only have stopped at a locally infeasible point, so the root
        // stays active and is searched further, without a stored solution or bound.
        if (s->convex) {
            releaseRoot(s);
            s->state = kRunFinished;
            return leaveWith(rc);
        }
        TREEpushActive(root, s->tree);
        s->state = kRunHeuristics;
        return goOn();
    }
    if (limit(rc)) {
        TREEpushActive(root, s->tree);
        s->state = kRunHeuristics;
        return goOn();
    }
    if (rc > 0) return leaveWith(rc);
    // What remains are negative codes outside the three bands, for example -350. They end the
    // solve with the code unchanged.
    releaseRoot(s);
    s->state = kRunFinished;
    return leaveWith(rc);
}

StepResult runRootFixedBuild(MINLPsolver* s, const RunArgs& a) {
    int rc = MINLPstartSubproblem(s, "Root MINLP(y_k)");
    if (rc != 0) {
        s->state = kRunFinished;
        return leaveWith(rc);
    }
    // The flag makes the sub-context setup keep the root's existing context instead of freeing it
    // and building another.
    if (s->rootReuse) NODEsetContextGiven(rootOf(s), 1);
    // Here a.x still holds the relaxation's point, which runRootSolve found integral before
    // choosing this state.
    rc = buildRootFixedInt(s, a.x, "ERROR: NODEinitAppFixedInt failed at root.\n");
    if (rc != 1) {
        s->state = kRunFinished;
        return leaveWith(rc < 0 ? rc : QX_RC_INTERNAL_ERROR);
    }
    mipTimerStart(s, kMipTimerSubproblems);
    mipTimerStart(s, kMipTimerFixedInt);
    s->state = kRunRootFixedSolve;
    return goOn();
}

StepResult runRootFixedSolve(MINLPsolver* s, const RunArgs& a) {
    QX_context* ctx = s->ctx;
    double e[4];
    float seconds = 0.0f;
    int32_t iterations = 0;
    MINLPnode* root = rootOf(s);
    // Read before the solve, this is the relaxation's objective as runRootSolve stored it. The log
    // line at the end shows it beside the incumbent.
    const double bound = NODEgetBound(root);
    const int rc = NODEsolveRelaxation(root, a.x, a.lambda, a.obj, a.c, a.userParams, &iterations, &e[0], &e[1],
                                       &e[2], &e[3], &seconds);
    MINLPendSubproblem(rc, s, root, iterations, *a.obj, seconds);
    if (rc > 0) return leaveWith(rc);
    mipTimerStop(s, kMipTimerSubproblems);
    mipTimerStop(s, kMipTimerFixedInt);
    releaseRoot(s);
    s->state = kRunFinished;
    if (!solved(rc)) return leaveWith(rc);
    MINLPupdateIncumbent(s, a.x, a.lambda, a.c, *a.obj, e[0], e[1], e[2], e[3]);
    // A better start point stays the answer.
    MINLPgetIncumbent(s, a.obj, a.x, a.lambda, a.c);
    MINLPprintLogHeader(ctx, ctx->opt.mip_outlevel);
    MINLPprintRootLogLine(s, ctx->opt.mip_outlevel, bound);
    // Every code of the solved band leaves as 0, so a -100 from the subproblem is not passed on.
    return leaveWith(0);
}

}  // namespace quarix
