// The search loop of the older branch and bound: select a node, solve its
// relaxation, prune it by bound or infeasibility, solve the fixed-integer
// problem at an integral relaxation, run the dive and the rounding at a
// fractional one, strong-branch when asked, branch, and separate cuts at
// the branched node. The loop keeps its step in the record, so a subproblem
// solve that asks for an evaluation returns to the caller and the next call
// resumes at the same step.
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "context/timers.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"
#include "minlp/minlp_subproblem_internal.h"

namespace quarix {

namespace {

// Timer slots of the debug report.
enum BbTimer : int32_t {
    // The first three slots run only at debug 1, through timerOn and timerOff. Slot 24 spans
    // relaxed and fixed-integer solves together, while 26 and 27 split them. The rounding and
    // strong branching slots run whenever the context has timers.
    kTimerSubproblems = 24,
    kTimerRelaxed = 26,
    kTimerFixedInt = 27,
    kTimerRounding = 31,
    kTimerStrong = 32
};

// An infeasible relaxation this close to feasible is not trusted: the node
// is branched at the middle of its bounds instead of being pruned.
constexpr double kTrustInfeasible = 1e-4;
// The dive is tried at every this-many processed nodes.
constexpr int32_t kDiveInterval = 1000;
// mip_terminate: stop at the first integer point; dive mode.
constexpr int32_t kTerminateFirst = 1;
// In this mode the first fathomed node sets a node limit of twice its own count, see stepSelect.
constexpr int32_t kTerminateDive = 2;
// The mip_pseudoinit value that lets the pseudo-cost rule use strong branching too.
constexpr int32_t kPseudoInitStrong = 2;

// Accepts 0 down to -199, so it cannot overlap infeasible(), which starts at -200. Positive codes
// are evaluation requests and are not solved.
bool solved(int32_t code) { return code <= 0 && code >= -199; }
bool infeasible(int32_t code) { return code <= -200 && code >= -299; }
// A subset of the infeasible codes that is pruned whatever the feasibility error says, because no
// solver tolerance is involved in trusting it.
bool boundsInfeasible(int32_t code) { return code == -204 || code == -205; }

bool isIntegerType(int32_t t) { return t == QXL_VARTYPE_INTEGER || t == QXL_VARTYPE_BINARY; }

// Lives for one BBrun call and holds the caller's pointers. Whatever must survive a return for an
// evaluation belongs in the MINLPbb record, not in a member or a local here.
class Loop {
public:
    Loop(MINLPbb* b, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac,
         double* hess, double* hv, void* user)
        : b_(b), s_(b->solver), ctx_(b->context), x_(x), lambda_(lambda), evalStatus_(evalStatus), obj_(obj), c_(c),
          objGrad_(objGrad), jac_(jac), hess_(hess), hv_(hv), user_(user) {}

    int run();

private:
    // Ends the run with code.
    int finish(int code) {
        // The finished state is final: a further call on the same record gets QX_RC_INTERNAL_ERROR
        // from run().
        b_->state = kBbFinished;
        return code;
    }
    // Limit codes come in pairs ten apart, such as -401 with an incumbent and -411 without one.
    int limitCode(int withIncumbent, int without) const { return MINLPhasIncumbent(s_) ? withIncumbent : without; }
    void timerOn(int slot) {
        if (b_->debug == 1 && ctx_->timers != nullptr) timerStart(ctx_->timers, slot);
    }
    void timerOff(int slot) {
        if (b_->debug == 1 && ctx_->timers != nullptr) timerStopAccumulate(ctx_->timers, slot);
    }
    void debug(const char* text) {
        if (b_->debug == 1 && b_->debugFile != nullptr) std::fputs(text, b_->debugFile);
    }
    // The node's sub-context goes unless nodes share the root's.
    void release(MINLPnode* node) {
        // Under root reuse the nodes work in one shared sub-context, so freeing it for one node
        // would take it from the others.
        if (node != nullptr && !MINLPgetRootReuse(s_)) NODEfreeSubproblem(node);
    }
    // The node the MIP-node callback may see: one whose sub-context and
    // point still exist (a dive step's node has neither).
    static MINLPnode* callbackNode(MINLPnode* node) {
        return node != nullptr && node->subContext != nullptr && node->x != nullptr ? node : nullptr;
    }
    // Branches the node; a node that no rule can split (every integer
    // variable fixed at it) holds nothing further and is closed.
    void branch(MINLPnode* node) {
        NODEfinish(kNodeBranched, node, b_->cuts);
        MINLPchooseBranching(s_, x_, node);
        // MINLPchooseBranching returns 0 even when it makes no split, so the child slots are the
        // only sign of success.
        if (NODEgetChild1(node) != nullptr || NODEgetChild2(node) != nullptr || NODEgetChild3(node) != nullptr) {
            b_->state = kBbCuts;
            return;
        }
        // This replaces the branched status set above and passes the worst bound up to the
        // ancestors, so the closed node no longer holds the tree's bound back.
        prune(node, -200);
        b_->state = kBbSelect;
    }
    void copyIncumbentOut() { MINLPgetIncumbent(s_, obj_, x_, lambda_, c_); }
    void recordFirstFathom() {
        // Written once: later fathomed nodes leave the count alone, since the node limit derives
        // from the first one.
        if (ctx_->opt.mip_terminate == kTerminateDive && b_->firstFathom < 0) b_->firstFathom = MINLPgetNumNodes(s_);
    }
    void propagate(MINLPnode* node) {
        if (NODEupdateAncestorBounds(ctx_, node)) MINLPaddBoundHistory(s_);
    }
    // The node can hold nothing better: worst bound, ancestors, final status.
    void prune(MINLPnode* node, int32_t code) {
        // The bound is set before propagate, which hands it on to the ancestors; the other way
        // round they would be updated from the old value.
        NODEsetPrunedBound(node);
        propagate(node);
        NODEfinish(kNodeInfeasible, node, b_->cuts);
        BBlogNode(b_, -1, code, kBbLogPruned, 0.0);
    }
    // Integer variables to the middle of their node bounds.
    void middlePoint(const MINLPnode* node) {
        const int32_t* types = NODEparentVarTypes(ctx_);
        for (int32_t j = 0; j < ctx_->prob.numVars; ++j) {
            if (!isIntegerType(types[j])) continue;
            const double lo = NODEvarLoBnd(node, b_->lo, j), up = NODEvarUpBnd(node, b_->up, j);
            // Bounds 2 and 5 give 3.5, a fractional value that branching can split on. Continuous
            // variables keep what the failed solve left in x.
            x_[j] = lo + 0.5 * (up - lo);
        }
    }
    int32_t solveCurrent(int32_t* iterations, float* seconds) {
        // The four errors go to the record because the later steps need them: the trust test reads
        // the first, and the incumbent update takes all four.
        return NODEsolveRelaxation(b_->current, x_, lambda_, obj_, c_, user_, iterations, &b_->errors[0],
                                   &b_->errors[1], &b_->errors[2], &b_->errors[3], seconds);
    }
    // The three size requests of the node's children from its generated pool.
    void refreshChildPools(MINLPnode* node, bool all) {
        const MINLPcutPool* gen = NODEgetGenCuts(node);
        // Only the node cutting-plane loop asks for the global size as well; the cut step after
        // branching leaves it alone.
        if (all) NODEsetChildGenPoolSize(node, poolGetNumGlobalCuts(gen));
        NODEsetChildLocalPoolSize(node, poolGetNumCuts(gen));
        NODEsetChildLocalPoolExtra(node, poolGetNumLocalCuts(gen));
    }
    void separate(MINLPnode* node) {
        double* nx = nullptr;
        double* nl = nullptr;
        QX_context* sub = NODEgetSubproblem(node, nullptr, &nx, &nl, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        // A node without a sub-context (a dive step) or without pools has
        // nothing to separate.
        if (!b_->cuts || sub == nullptr || nx == nullptr || NODEgetGenCuts(node) == nullptr) return;
        CUTSseparate(ctx_, sub, NODEisRoot(node), NODEgetGenCuts(node), nx, nl, user_, 0);
    }

    int topOfPass();
    int stepSelect();
    int stepRelaxSetup();
    int stepRelaxSolve();
    int stepIntegrality();
    int stepFixedSolve();
    int stepHeuristics();
    int stepBranch();
    int stepCuts();

    MINLPbb* b_;
    MINLPsolver* s_;
    QX_context* ctx_;
    double* x_;
    double* lambda_;
    int evalStatus_;
    double* obj_;
    double* c_;
    double* objGrad_;
    double* jac_;
    double* hess_;
    double* hv_;
    void* user_;
};

// A return value of the steps that means: go on with the loop.
constexpr int kContinue = 1 << 30;

// Runs before each step, including the first step after a re-entry, so a time limit or a closed
// gap can end the run between two evaluations of one subproblem.
int Loop::topOfPass() {
    if (MINLPhasIncumbent(s_)) {
        const double gap = MINLPgetAbsGap(s_);
        const double inc = MINLPgetIncumbentObj(s_);
        // Either tolerance is enough. A gap of 0.01 at an incumbent of 200 is 5e-5 relative; at an
        // incumbent of 0.5 the divisor is 1, so small objectives do not inflate the ratio.
        if (gap <= ctx_->opt.mip_opt_gap_abs || gap / std::fmax(1.0, std::fabs(inc)) <= ctx_->opt.mip_opt_gap_rel) {
            // Publishing comes before the release, because callbackNode passes on only a node that
            // still has its sub-context and point.
            MINLPpublishResults(s_, callbackNode(b_->current));
            release(b_->current);
            debug("Stopping because optimality gap is small enough.\n");
            if (ctx_->opt.mip_outlevel != 0 && !BBonLogInterval(ctx_, MINLPgetNumNodes(s_)))
                BBlogNode(b_, b_->fractional, 0, kBbLogFinal, *obj_);
            // Copied after the log line, which still needs the current node's objective in obj.
            copyIncumbentOut();
            return finish(0);
        }
    }
    QXL_timers* t = ctx_->timers;
    if (t != nullptr && (timerElapsedCpu(t, QX_CPU_MIP) >= ctx_->opt.mip_maxtimecpu ||
                         timerElapsedWall(t, QX_WALL_MIP) >= ctx_->opt.mip_maxtimereal)) {
        release(b_->current);
        return finish(limitCode(-401, -411));
    }
    return kContinue;
}

int Loop::stepSelect() {
    // The node handled last is published and released here, not in the step that finished it, so
    // the callback can still see its data. A negative result ends the run.
    const int32_t rc = MINLPpublishResults(s_, callbackNode(b_->current));
    release(b_->current);
    if (rc < 0) return finish(rc);
    const int32_t processed = MINLPgetNumNodes(s_);
    const int32_t maxNodes = ctx_->opt.mip_maxnodes;
    // In dive mode a first fathomed node at count 40 stops the search at 80. A mip_maxnodes of 0
    // or less sets no limit.
    if ((maxNodes > 0 && processed >= maxNodes) || (b_->firstFathom > 0 && processed >= 2 * b_->firstFathom))
        return finish(limitCode(-406, -416));
    b_->current = TREEselect(b_->current, b_->tree, MINLPgetIncumbentObj(s_));
    if (b_->debug == 1 && b_->debugFile != nullptr) {
        std::fprintf(b_->debugFile, "Selected the next node for MINLP BB to be (%p).\n",
                     static_cast<void*>(b_->current));
        NODEdump(b_->debugFile, b_->current, "Next selected node");
    }
    // An empty tree is the regular end of the search: -403 with an incumbent, -413 without one.
    if (b_->current == nullptr) {
        debug("No more nodes in the tree, all done.\n");
        copyIncumbentOut();
        return finish(limitCode(-403, -413));
    }
    // Counted before any solve, so the log lines and the interval tests of this node already
    // include it.
    MINLPcountNode(s_);
    b_->sbStarted = 0;
    b_->sbFinished = 0;
    if (NODEdiveHere(ctx_, b_->current)) {
        // Diving mode: the node is branched at once, without a relaxation.
        // Detaching forgets the record's sub-context, which it may still
        // hold from an earlier node: release that one first.
        release(b_->current);
        NODEdetachSubproblem(ctx_, b_->current, b_->cuts);
        b_->code = -999;
        BBlogNode(b_, -1, b_->code, kBbLogPlain, 0.0);
        b_->state = kBbBranch;
        return kContinue;
    }
    b_->state = kBbRelaxSetup;
    return kContinue;
}

int Loop::stepRelaxSetup() {
    const int32_t rc = MINLPstartSubproblem(s_, "BB MINLP-R");
    if (rc < 0) return finish(rc);
    MINLPnode* node = b_->current;
    MINLPtree* tree = b_->tree;
    // Under root reuse the node has to receive the root's sub-context and arrays before
    // NODEinitAppRelaxation sets the node's problem up.
    if (MINLPgetRootReuse(s_))
        NODEsetSubproblem(TREEgetRootSubContext(tree), TREEgetRootSubproblem(tree), TREEgetRootX(tree),
                          TREEgetRootLambda(tree), TREEgetRootC(tree), TREEgetRootObjGrad(tree), TREEgetRootJac(tree),
                          TREEgetRootHess(tree), TREEgetRootHv(tree), TREEgetRootXParent(tree),
                          TREEgetRootLambdaParent(tree), node);
    const int32_t code = NODEinitAppRelaxation(ctx_, b_->store, b_->lo, b_->up, node, b_->cuts);
    b_->fractional = -1;
    // The set-up alone can show that the bounds leave no point. The node is then pruned without a
    // solve, whereas other negative codes end the run.
    if (boundsInfeasible(code)) {
        recordFirstFathom();
        prune(node, code);
        b_->state = kBbSelect;
        return kContinue;
    }
    if (code < 0) {
        if (b_->debug == 1) logPrintf(ctx_, "ERROR: NODEinitAppRelaxation failed.\n");
        return finish(code);
    }
    // Started here rather than in the solve step, which is entered again after each evaluation;
    // the timers are stopped once the solve has ended.
    timerOn(kTimerSubproblems);
    timerOn(kTimerRelaxed);
    b_->state = kBbRelaxSolve;
    return kContinue;
}

int Loop::stepRelaxSolve() {
    MINLPnode* node = b_->current;
    int32_t iterations = 0;
    float seconds = 0.0f;
    int32_t code = solveCurrent(&iterations, &seconds);
    // The state stays kBbRelaxSolve, so the next call comes straight back to this solve. The code
    // below is reached only when it has ended.
    if (code > 0) return code;
    // The truncation test skips the loop for objectives strictly between -1 and 1; 0.7, for
    // instance, truncates to 0.
    if (ctx_->opt.mip_cutting_plane == 2 && std::trunc(*obj_) != 0.0) {
        // Node cutting-plane loop: separate and re-solve while the objective
        // still moves by 1 or more.
        double previous = 0.0;
        do {
            previous = *obj_;
            separate(node);
            refreshChildPools(node, true);
            if (NODEinitAppRelaxation(ctx_, b_->store, b_->lo, b_->up, node, b_->cuts) < 0) break;
            code = solveCurrent(&iterations, &seconds);
        } while (std::fabs(*obj_ - previous) >= 1.0 && solved(code));
        code = 0;
    }
    MINLPendSubproblem(code, s_, node, iterations, *obj_, seconds);
    // The cut count has to be read before the next line frees the node's cuts. The root keeps its
    // own.
    NODEsetChildLocalPoolExtra(node, poolGetNumCuts(NODEgetCuts(node)));
    if (!NODEisRoot(node)) NODEfreeCuts(node);
    if (code <= 0) timerOff(kTimerSubproblems), timerOff(kTimerRelaxed);
    b_->code = code;
    if (infeasible(code)) {
        recordFirstFathom();
        // A code of -201 with an absolute feasibility error of 3e-5 is branched, while an error of
        // 0.02 is pruned. Codes -204 and -205 are pruned at either error.
        if (b_->errors[0] < kTrustInfeasible && !boundsInfeasible(code)) {
            BBlogNode(b_, -1, code, kBbLogPlain, *obj_);
            middlePoint(node);
            b_->state = kBbBranch;
        } else {
            prune(node, code);
            b_->state = kBbSelect;
        }
        return kContinue;
    }
    if (code == QX_RC_OUT_OF_MEMORY || code == QX_RC_USER_TERMINATION) {
        release(node);
        return finish(code);
    }
    // Any other failure proves nothing about the subtree, so the node is split instead of dropped.
    if (!solved(code)) {
        BBlogNode(b_, -1, code, kBbLogPlain, *obj_);
        middlePoint(node);
        b_->state = kBbBranch;
        return kContinue;
    }
    // The stored point is also what SBinit needs later: without one, strong branching at the node
    // does not start.
    NODEstoreSolution(x_, node, *obj_);
    NODEsetBound(node, *obj_);
    propagate(node);
    const int32_t rule = ctx_->opt.mip_branchrule;
    // Done before the incumbent test, so that a node about to be pruned still feeds the pseudo
    // costs.
    if ((rule == kBbRulePseudoCost || rule == kBbRuleStrong) && b_->pseudoCost != nullptr)
        PSCupdate(ctx_, node, b_->pseudoCost);
    // The relaxation bounds whatever lies below the node, so when it cannot improve on the
    // incumbent, its subtree cannot either.
    if (!MINLPimprovesIncumbent(s_, *obj_)) {
        NODEfinish(kNodeBoundNotGood, node, b_->cuts);
        BBlogNode(b_, -1, code, kBbLogPruned, *obj_);
        b_->state = kBbSelect;
        return kContinue;
    }
    b_->state = kBbIntegrality;
    return kContinue;
}

int Loop::stepIntegrality() {
    b_->fractional = MINLPcountIntInfeasible(ctx_, x_);
    if (b_->fractional > 0) {
        BBlogNode(b_, b_->fractional, b_->code, kBbLogPlain, *obj_);
        b_->state = kBbHeuristics;
        return kContinue;
    }
    // An integral relaxation counts as fathomed for the dive-mode limit, whatever the
    // fixed-integer solve then returns.
    recordFirstFathom();
    // The point may be integral only within a tolerance; the fixed problem takes the rounded
    // values kept in the record.
    MINLPintegerValues(ctx_, x_, b_->intValues);
    const int32_t rc = MINLPstartSubproblem(s_, "BB MINLP(y_k)");
    if (rc < 0) return finish(rc);
    const int32_t code = NODEinitAppFixedInt(ctx_, b_->store, b_->lo, b_->up, b_->intValues, b_->current);
    if (code < 0) {
        release(b_->current);
        NODEfinish(kNodeSubproblemError, b_->current, b_->cuts);
        if (b_->debug == 1) logPrintf(ctx_, "ERROR: NODEinitAppFixedInt failed.\n");
        return finish(code);
    }
    timerOn(kTimerSubproblems);
    timerOn(kTimerFixedInt);
    b_->state = kBbFixedSolve;
    return kContinue;
}

int Loop::stepFixedSolve() {
    MINLPnode* node = b_->current;
    int32_t iterations = 0;
    float seconds = 0.0f;
    const int32_t code = solveCurrent(&iterations, &seconds);
    if (code > 0) return code;
    if (!NODEisRoot(node)) NODEfreeCuts(node);
    MINLPendSubproblem(code, s_, node, iterations, *obj_, seconds);
    timerOff(kTimerSubproblems);
    timerOff(kTimerFixedInt);
    b_->code = code;
    // Only this one integer assignment is ruled out. Other assignments in the node's box may still
    // be feasible, so the node is branched and not pruned.
    if (infeasible(code)) {
        BBlogNode(b_, -1, code, kBbLogPlain, *obj_);
        b_->state = kBbBranch;
        return kContinue;
    }
    if (code == QX_RC_OUT_OF_MEMORY || code == QX_RC_USER_TERMINATION) {
        release(node);
        return finish(code);
    }
    if (!solved(code)) {
        BBlogNode(b_, b_->fractional, code, kBbLogPlain, *obj_);
        b_->state = kBbBranch;
        return kContinue;
    }
    NODEstoreSolution(x_, node, *obj_);
    NODEsetBound(node, *obj_);
    propagate(node);
    MINLPupdateIncumbent(s_, x_, lambda_, c_, *obj_, b_->errors[0], b_->errors[1], b_->errors[2], b_->errors[3]);
    BBlogNode(b_, b_->fractional, code, kBbLogFeasible, *obj_);
    // At the root, an integral relaxation with a solved fixed problem ends the whole run with 0,
    // without selecting another node.
    if (NODEisRoot(node)) {
        MINLPpublishResults(s_, nullptr);
        release(node);
        return finish(0);
    }
    if (ctx_->opt.mip_terminate == kTerminateFirst) {
        NODEfinish(kNodeIntegerFeasible, node, b_->cuts);
        MINLPpublishResults(s_, nullptr);
        release(node);
        return finish(-404);
    }
    // The node's cuts are separated before it is finished: finishing
    // releases its pools.
    separate(node);
    NODEfinish(kNodeIntegerFeasible, node, b_->cuts);
    b_->state = kBbSelect;
    return kContinue;
}

int Loop::stepHeuristics() {
    MINLPnode* node = b_->current;
    if (ctx_->opt.mip_heuristic_diving > 0 && !MINLPhasIncumbent(s_) &&
        (MINLPgetNumNodes(s_) + 1) % kDiveInterval == 0) {
        double e[4] = {0.0, 0.0, 0.0, 0.0};
        float seconds = 0.0f;
        if (NODEdive(ctx_, node, b_->diveX, b_->diveLambda, &b_->diveObj, b_->diveC, &e[0], &e[1], &e[2], &e[3],
                     &seconds) == 1) {
            MINLPupdateIncumbent(s_, b_->diveX, b_->diveLambda, b_->diveC, b_->diveObj, e[0], e[1], e[2], e[3]);
            if (ctx_->opt.mip_terminate == kTerminateFirst) {
                MINLPpublishResults(s_, nullptr);
                release(node);
                return finish(-404);
            }
        }
    }
    if (ctx_->opt.mip_rounding != 0) {
        if (ctx_->timers != nullptr) timerStart(ctx_->timers, kTimerRounding);
        // ROUNDrun works in x, so the relaxation point is saved first and put back below;
        // branching would otherwise split at the rounded point.
        ROUNDsavePoint(x_, b_->rounding);
        b_->roundingStarted = 1;
        double e[4] = {0.0, 0.0, 0.0, 0.0};
        const int32_t found = ROUNDrun(b_->rounding, s_, node, b_->store, x_, lambda_, evalStatus_, obj_, c_, objGrad_,
                                       jac_, hess_, hv_, user_, &e[0], &e[1], &e[2], &e[3]);
        b_->roundingStarted = 0;
        if (found == 0) {
            ROUNDofferPoint(s_, b_->tree, x_, lambda_, c_, *obj_, e);
            if (ctx_->opt.mip_terminate == kTerminateFirst) {
                if (ctx_->timers != nullptr) timerStopAccumulate(ctx_->timers, kTimerRounding);
                return finish(-404);
            }
        }
        ROUNDrestorePoint(b_->rounding, x_);
        if (ctx_->timers != nullptr) timerStopAccumulate(ctx_->timers, kTimerRounding);
    }
    b_->state = kBbBranch;
    return kContinue;
}

int Loop::stepBranch() {
    MINLPnode* node = b_->current;
    const int32_t rule = ctx_->opt.mip_branchrule;
    // The record exists only for rules 2 and 3. With mip_strong_level 3, nodes at levels up to 3
    // qualify and deeper ones go straight to branch().
    const bool strong = b_->strong != nullptr &&
                        (rule == kBbRuleStrong || (rule == kBbRulePseudoCost && ctx_->opt.mip_pseudoinit == kPseudoInitStrong)) &&
                        NODEgetLevel(node) <= ctx_->opt.mip_strong_level;
    if (!strong) {
        branch(node);
        return kContinue;
    }
    if (ctx_->timers != nullptr) timerStart(ctx_->timers, kTimerStrong);
    if (!b_->sbStarted) {
        const int32_t ready = SBinit(b_->pseudoCost, node, b_->strong);
        b_->sbStarted = ready;
        // A node without a stored point counts as finished at once, which skips the trials.
        b_->sbFinished = !ready;
    }
    if (b_->sbStarted && !b_->sbFinished) {
        // The trials run to their end within this call; a negative return is the only way out of
        // the loop.
        while (SBstep(b_->strong, s_, b_->pseudoCost, node, b_->store, x_, lambda_, evalStatus_, obj_, c_, objGrad_,
                      jac_, hess_, hv_, user_) >= 0) {
        }
        b_->sbStarted = 0;
        b_->sbFinished = 1;
    }
    // The trials overwrite x, and branch() below splits at the node's own point.
    SBrestorePoint(b_->strong, x_);
    if (SBnodeInfeasible(b_->strong)) {
        NODEsetPrunedBound(node);
        propagate(node);
        NODEfinish(kNodeInfeasible, node, b_->cuts);
        BBlogNode(b_, -1, -200, kBbLogPruned, *obj_);
        b_->state = kBbSelect;
    } else if (SBnodeChanged(b_->strong)) {
        // Solved again with its tightened bounds when it is selected.
        TREEpushActive(node, b_->tree);
        b_->state = kBbSelect;
    } else {
        branch(node);
    }
    if (ctx_->timers != nullptr) timerStopAccumulate(ctx_->timers, kTimerStrong);
    return kContinue;
}

int Loop::stepCuts() {
    MINLPnode* node = b_->current;
    separate(node);
    if (!NODEisRoot(node) && b_->cuts) refreshChildPools(node, false);
    b_->state = kBbSelect;
    return kContinue;
}

int Loop::run() {
    if (b_->state == kBbInitial) {
        // Nodes that reuse the root's sub-context take the one the root
        // holds now: a root cutting-plane round may have rebuilt it since
        // the tree saved it.
        if (MINLPgetRootReuse(s_)) TREEsaveRootData(TREEgetRoot(b_->tree), b_->tree);
        // This selection skips stepSelect, so the root is neither counted nor sent through a
        // relaxation here. Later calls find another state and do not repeat the block.
        b_->current = TREEselect(nullptr, b_->tree, MINLPgetIncumbentObj(s_));
        b_->sbStarted = 0;
        b_->sbFinished = 0;
        // The root, solved before the loop, is branched first.
        b_->state = b_->current != nullptr ? kBbBranch : kBbSelect;
    }
    for (;;) {
        if (b_->state == kBbFinished) return QX_RC_INTERNAL_ERROR;
        int rc = topOfPass();
        if (rc != kContinue) return rc;
        switch (b_->state) {
            case kBbSelect: rc = stepSelect(); break;
            case kBbRelaxSetup: rc = stepRelaxSetup(); break;
            case kBbRelaxSolve: rc = stepRelaxSolve(); break;
            case kBbIntegrality: rc = stepIntegrality(); break;
            case kBbFixedSolve: rc = stepFixedSolve(); break;
            case kBbHeuristics: rc = stepHeuristics(); break;
            case kBbBranch: rc = stepBranch(); break;
            case kBbCuts: rc = stepCuts(); break;
            default: rc = finish(QX_RC_INTERNAL_ERROR); break;
        }
        if (rc != kContinue) return rc;
    }
}

}  // namespace

// A positive result asks for an evaluation, after which the caller calls again with the same
// record; zero or a negative code is the end of the run.
int BBrun(MINLPbb* b, double* x, double* lambda, int evalStatus, double* obj, double* c, double* objGrad, double* jac,
          double* hess, double* hessVector, void* userParams) {
    Loop loop(b, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
    return loop.run();
}

}  // namespace quarix
