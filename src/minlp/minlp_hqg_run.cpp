// The search loop of the hybrid method: select a node, solve the master
// under its bounds, prune it by bound or infeasibility, and at an integral
// master point solve the NLP with the integers fixed (or, when that is
// infeasible, its feasibility problem), linearise at the solution and put
// the node back unless it repeated its integer assignment; fractional nodes
// get the rounding heuristic and are branched. The loop keeps its step in
// the record, so a subproblem solve that asks for an evaluation returns to
// the caller and the next call resumes at the same step.
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "context/timers.h"
#include "eval/eval.h"
#include "minlp/minlp_hqg.h"
#include "minlp/minlp_run_internal.h"

namespace quarix {

namespace {

// Drives a branch-and-bound search as a state machine that can be left and re-entered. HQGrun
// wraps the record and the caller's arrays in a short-lived Loop, whose run() repeats the gap
// test, the time-limit test and one step until something other than kContinue comes back. Each
// step reads the current node and the results of the step before from the record and the shared x,
// lambda, obj and c arrays, then sets the next state. The master grows by linearisations at NLP
// solutions, and a node goes back into the tree to be solved against the larger master. Setup
// steps must run before their solve steps, because they build the subproblem and start the timers
// which the solve step stops.
constexpr int32_t kTerminateFirst = 1;

// The range is wider than the one the node log uses for printing a value: -50 counts as solved
// here. The next code down, -200, is already infeasible.
bool solved(int32_t code) { return code <= 0 && code >= -199; }
bool infeasible(int32_t code) { return code <= -200 && code >= -299; }
// Both codes also lie in the infeasible range. They are told apart because the master setup prunes
// on these two and ends the run on any other negative code.
bool boundsInfeasible(int32_t code) { return code == -204 || code == -205; }
// Codes that branching cannot get past, so unsolved() ends the run on them.
bool stopping(int32_t code) { return code == QX_RC_OUT_OF_MEMORY || code == QX_RC_USER_TERMINATION; }

// A return value of the steps that means: go on with the loop.
constexpr int kContinue = 1 << 30;

// Lives for one call of HQGrun only. Whatever must outlast a return to the caller belongs in the
// record r_, since a Loop member is lost when an evaluation is requested.
class Loop {
public:
    Loop(MINLPhqg* r, double* x, double* lambda, double* obj, double* c, double* objGrad, double* jac, void* user)
        : r_(r), s_(r->solver), ctx_(r->context), x_(x), lambda_(lambda), obj_(obj), c_(c), objGrad_(objGrad),
          jac_(jac), user_(user) {}

    int run();

private:
    // Once the state is finished, a further call of run() gets QX_RC_INTERNAL_ERROR, so this is
    // for final codes and not for evaluation requests.
    int finish(int code) {
        r_->state = kHqgFinished;
        return code;
    }
    // Pairs of codes tell whether a feasible point exists: the time limit gives -401 with an
    // incumbent and -411 without one.
    int limitCode(int withIncumbent, int without) const { return MINLPhasIncumbent(s_) ? withIncumbent : without; }
    void debug(const char* text) {
        if (r_->debug == 1 && r_->debugFile != nullptr) std::fputs(text, r_->debugFile);
    }
    void dumpMaster(const char* title) {
        if (r_->debug == 1 && r_->debugFile != nullptr) LINCONSdump(r_->debugFile, r_->master, title);
    }
    // Frees the node's subproblem, not the node, which stays usable for the tree. A null node is
    // accepted because there may be no current node yet.
    static void release(MINLPnode* node) {
        if (node != nullptr) NODEfreeSubproblem(node);
    }
    // The node the MIP-node callback may see: one whose sub-context and
    // point still exist.
    static MINLPnode* callbackNode(MINLPnode* node) {
        return node != nullptr && node->subContext != nullptr && node->x != nullptr ? node : nullptr;
    }
    void copyIncumbentOut() { MINLPgetIncumbent(s_, obj_, x_, lambda_, c_); }
    // The bound history gets an entry only when the update reports a change, so the node's own
    // bound has to be set before this call.
    void propagate(MINLPnode* node) {
        if (NODEupdateAncestorBounds(ctx_, node)) MINLPaddBoundHistory(s_);
    }
    // The node holds nothing better: worst bound, ancestors, INFEASIBLE.
    void prune(MINLPnode* node, int32_t code, double value) {
        // The bound must be in place before propagate(), which carries it up to the ancestors. The
        // log line comes last so that it shows the root bound after the update.
        NODEsetPrunedBound(node);
        propagate(node);
        NODEfinish(kNodeInfeasible, node, r_->cuts);
        HQGlogNode(r_, -1, code, kHqgLogPruned, value);
    }
    // Solves the current node's subproblem (timed in slot) into *code and
    // records it; false when the solve asks for an evaluation (*code > 0).
    bool solveCurrent(int slot, int32_t* code) {
        int32_t iterations = 0;
        float seconds = 0.0f;
        *code = NODEsolveRelaxation(r_->current, x_, lambda_, obj_, c_, user_, &iterations, &r_->errors[0],
                                    &r_->errors[1], &r_->errors[2], &r_->errors[3], &seconds);
        // The state and both timers are left alone here. The next call therefore enters the same
        // step and calls NODEsolveRelaxation again on the same node, and the time the caller
        // spends on the evaluation is counted too.
        if (*code > 0) return false;
        MINLPendSubproblem(*code, s_, r_->current, iterations, *obj_, seconds);
        mipTimerStop(s_, kMipTimerSubproblems);
        mipTimerStop(s_, slot);
        return true;
    }
    // A built subproblem goes to its solve state, timed in slot.
    int toSolve(int slot, int32_t state) {
        // These starts are matched by the stops in solveCurrent(), so the slot given here must be
        // the one the solve step passes there.
        mipTimerStart(s_, kMipTimerSubproblems);
        mipTimerStart(s_, slot);
        r_->state = state;
        return kContinue;
    }
    // A solve without a point: out of memory and the stop request end the
    // run, any other code has the node branched.
    int unsolved(int32_t a, int32_t code, const char* debugFormat) {
        // The stop codes are dealt with first, since the node would otherwise be branched and the
        // search would go on. For example, -350 is neither solved nor infeasible, and unless it is
        // one of the two stop codes it leads to kHqgBranch.
        if (stopping(code)) {
            release(r_->current);
            return finish(code);
        }
        HQGlogNode(r_, a, code, kHqgLogPlain, *obj_);
        if (r_->debug == 1 && r_->debugFile != nullptr) std::fprintf(r_->debugFile, debugFormat, code);
        r_->state = kHqgBranch;
        return kContinue;
    }
    // The code of a failed evaluation: -502 as it is, else the context's
    // failure code (never a success code).
    int evaluationFailure(int rc) const {
        if (rc == QX_RC_EVAL_ERR) return rc;
        return ctx_->returnCode < 0 ? ctx_->returnCode : QX_RC_CALLBACK_ERR;
    }
    // The step of objective and constraints at x, then state next.
    int stepValues(const char* failure, int32_t next) {
        // Shared by the three states that evaluate functions; they differ in the message and in
        // the gradient state that follows. The values land in obj_ and c_, where the linearisation
        // reads them.
        const int rc = callbackForFC(ctx_, x_, obj_, c_, user_);
        if (rc < 0) {
            logPrintf(ctx_, "%s", failure);
            return finish(evaluationFailure(rc));
        }
        r_->state = next;
        return kContinue;
    }
    bool evaluateGradients(int* out) {
        const int rc = evalGradients(ctx_, x_, obj_, c_, objGrad_, jac_, nullptr, user_);
        if (rc == 0) return true;
        logPrintf(ctx_, "*** Error evaluating gradients.\n");
        *out = finish(evaluationFailure(rc));
        return false;
    }
    // The integer values of x and the assignment that the node keeps.
    void roundIntegers() {
        MINLPintegerValues(ctx_, x_, r_->intValues);
        // The MIP's own type array goes before the model's when there is one.
        const int32_t* types = ctx_->mip.mipVarTypes != nullptr ? ctx_->mip.mipVarTypes : ctx_->prob.xTypes;
        for (int32_t j = 0; j < ctx_->prob.numVars; ++j) {
            const bool integer = types[j] == QXL_VARTYPE_INTEGER || types[j] == QXL_VARTYPE_BINARY;
            // Continuous variables keep their value from x_, so the assignment is a full point. If
            // intValues holds 3 for an integer variable, the assignment gets 3.0, while a
            // continuous 0.37 stays 0.37.
            r_->assignment[j] = integer ? double(r_->intValues[j]) : x_[j];
        }
    }

    int gapTest();
    int limitTest();
    int stepFirstCall();
    int stepRootGradients();
    int stepSelect();
    int stepMasterSetup();
    int stepMasterSolve();
    int stepIntegrality();
    int stepFixedSolve();
    int stepFixedGradients();
    int stepFeasSolve();
    int stepFeasGradients();
    int stepRounding();
    int stepBranch();
    int step();

    MINLPhqg* r_;
    MINLPsolver* s_;
    QX_context* ctx_;
    // The caller's arrays, borrowed for the call. They carry the current point from one step to
    // the next, so the caller must pass the same contents back after an evaluation.
    double* x_;
    double* lambda_;
    double* obj_;
    double* c_;
    double* objGrad_;
    double* jac_;
    void* user_;
};

// Runs before nearly every step, also when a solve is being resumed, so the run can end with a
// subproblem still in progress.
int Loop::gapTest() {
    if (!MINLPhasIncumbent(s_)) return kContinue;
    const double gap = MINLPgetAbsGap(s_);
    const double inc = MINLPgetIncumbentObj(s_);
    // The search goes on only if both gaps are too large; one small gap is enough to stop. With
    // incumbent 200 and gap 0.5 the relative gap is 0.0025, which stops under a relative tolerance
    // of 0.01. The floor of 1.0 avoids a division by zero: incumbent 0.1 and gap 0.05 give 0.05,
    // not 0.5.
    if (gap > ctx_->opt.mip_opt_gap_abs && gap / std::fmax(1.0, std::fabs(inc)) > ctx_->opt.mip_opt_gap_rel)
        return kContinue;
    // Publishing comes before the release, because callbackNode() passes on only a node that still
    // has its sub-context.
    MINLPpublishResults(s_, callbackNode(r_->current));
    release(r_->current);
    debug("Stopping because optimality gap is small enough.\n");
    const int32_t interval = ctx_->opt.mip_outinterval;
    // The closing line is written only where the interval would have skipped the node: with
    // interval 5, node 7 gets one and node 10 does not.
    if (ctx_->opt.mip_outlevel != 0 && interval > 0 && MINLPgetNumNodes(s_) % interval != 0)
        HQGlogNode(r_, r_->fractional, 0, kHqgLogFinal, *obj_);
    // The arrays may hold a later, worse point, so the incumbent overwrites them. The log line
    // above needs *obj_ from before this copy.
    copyIncumbentOut();
    return finish(0);
}

int Loop::limitTest() {
    QXL_timers* t = ctx_->timers;
    // Without timers there is no time limit. With them, reaching either the CPU or the wall limit
    // ends the run.
    if (t == nullptr || (timerElapsedCpu(t, QX_CPU_MIP) < ctx_->opt.mip_maxtimecpu &&
                         timerElapsedWall(t, QX_WALL_MIP) < ctx_->opt.mip_maxtimereal))
        return kContinue;
    release(r_->current);
    return finish(limitCode(-401, -411));
}

// Precondition: objGrad_ and jac_ already hold the derivatives at the root point, because
// HQGinitMaster takes the coefficients of a linear objective and of the linear rows from them.
int Loop::stepFirstCall() {
    MINLPnode* root = TREEgetRoot(r_->tree);
    r_->current = root;
    *obj_ = NODEgetStoredObj(root);
    NODEgetStoredPoint(root, x_);
    r_->master = HQGinitMaster(ctx_, r_, x_, objGrad_, jac_, *obj_);
    r_->roundingStarted = 0;
    // A linear model has nothing to linearise.
    r_->state = MINLPisLinear(s_) ? kHqgSelect : kHqgRootValues;
    return kContinue;
}

int Loop::stepRootGradients() {
    int out = 0;
    if (!evaluateGradients(&out)) return out;
    // The multipliers in lambda_ choose the rows: a nonlinear constraint with multiplier zero adds
    // none. The values from the preceding step and these gradients must belong to the same x_.
    HQGaddLinearizations(ctx_, r_, x_, lambda_, c_, *obj_, objGrad_, jac_, r_->master);
    dumpMaster("TBD updated HQG master with MINLP-R 0");
    r_->state = kHqgSelect;
    return kContinue;
}

int Loop::stepSelect() {
    // The finished node is shown to the callback while its subproblem exists and is released right
    // after. A negative result ends the run, but only once that memory is freed.
    const int32_t rc = MINLPpublishResults(s_, callbackNode(r_->current));
    release(r_->current);
    if (rc < 0) return finish(rc);
    const int32_t maxNodes = ctx_->opt.mip_maxnodes;
    // Zero or less means no node limit. The test comes before the next node is counted: with a
    // limit of 100 the run stops when 100 nodes are counted and another is about to be selected.
    if (maxNodes > 0 && MINLPgetNumNodes(s_) >= maxNodes) return finish(limitCode(-406, -416));
    // The node just left is still passed in after its release, and the incumbent's objective goes
    // along for the selection.
    r_->current = TREEselect(r_->current, r_->tree, MINLPgetIncumbentObj(s_));
    if (r_->debug == 1 && r_->debugFile != nullptr) {
        std::fprintf(r_->debugFile, "Selected the next node for MINLP HQG to be (%p).\n",
                     static_cast<void*>(r_->current));
        if (r_->current != nullptr) NODEdump(r_->debugFile, r_->current, "Next selected node");
    }
    // An empty tree is the regular end of the search: -403 with an incumbent, -413 without one.
    if (r_->current == nullptr) {
        debug("No more nodes in the tree, all done.\n");
        copyIncumbentOut();
        return finish(limitCode(-403, -413));
    }
    MINLPcountNode(s_);
    r_->state = kHqgMasterSetup;
    return kContinue;
}

int Loop::stepMasterSetup() {
    const int32_t rc = MINLPstartSubproblem(s_, "HQG Master-R");
    if (rc < 0) return finish(rc);
    MINLPnode* node = r_->current;
    const int32_t code = NODEinitHQGRelaxation(ctx_, r_->master, r_->store, r_->lo, r_->up, node);
    // Clears the count of the node before. The value -1 stands until stepIntegrality() counts
    // again, so a log line in between does not show a stale number.
    r_->fractional = -1;
    // Crossed bounds already prove that the node is empty, so it is pruned without a solve. No
    // solve timer has been started yet, hence none has to be stopped.
    if (boundsInfeasible(code)) {
        prune(node, code, 0.0);
        r_->state = kHqgSelect;
        return kContinue;
    }
    if (code < 0) {
        if (r_->debug == 1) logPrintf(ctx_, "ERROR: NODEinitHQGRelaxation failed.\n");
        return finish(code);
    }
    return toSolve(kMipTimerHqgMaster, kHqgMasterSolve);
}

// The order of the tests matters: an infeasible master prunes the node, an unsolved one leads to
// branching, and only a solved one may set the node's bound from *obj_.
int Loop::stepMasterSolve() {
    MINLPnode* node = r_->current;
    int32_t code = 0;
    if (!solveCurrent(kMipTimerHqgMaster, &code)) return code;
    if (infeasible(code)) {
        prune(node, code, *obj_);
        r_->state = kHqgSelect;
        return kContinue;
    }
    if (!solved(code)) return unsolved(-1, code, "1. NODEsolveRelaxation returned rc=%d\n");
    NODEsetBound(node, *obj_);
    propagate(node);
    // The test follows the bound update, so even a fathomed node has passed its bound to its
    // ancestors.
    if (!MINLPimprovesIncumbent(s_, *obj_)) {
        debug("Does not beat incumbent, fathoming the node.\n");
        NODEfinish(kNodeBoundNotGood, node, r_->cuts);
        HQGlogNode(r_, -1, code, kHqgLogFathomed, *obj_);
        r_->state = kHqgSelect;
        return kContinue;
    }
    r_->state = kHqgIntegrality;
    return kContinue;
}

int Loop::stepIntegrality() {
    r_->fractional = MINLPcountIntInfeasible(ctx_, x_);
    // A positive count leads to rounding and branching. Zero means that the master point satisfies
    // integrality, and the NLP with those integers fixed comes next.
    if (r_->fractional > 0) {
        HQGlogNode(r_, r_->fractional, 0, kHqgLogPlain, *obj_);
        r_->state = kHqgRounding;
        return kContinue;
    }
    // Must come before NODEinitAppFixedInt, which fixes the variables at r_->intValues. The
    // assignment filled here is compared and saved two or more steps later.
    roundIntegers();
    const int32_t rc = MINLPstartSubproblem(s_, "HQG MINLP(y_k)");
    if (rc < 0) return finish(rc);
    const int32_t code = NODEinitAppFixedInt(ctx_, r_->store, r_->lo, r_->up, r_->intValues, r_->current);
    if (code < 0) {
        NODEfinish(kNodeSubproblemError, r_->current, r_->cuts);
        if (r_->debug == 1) logPrintf(ctx_, "ERROR: NODEinitAppFixedInt failed.\n");
        return finish(code);
    }
    return toSolve(kMipTimerFixedInt, kHqgFixedSolve);
}

int Loop::stepFixedSolve() {
    MINLPnode* node = r_->current;
    int32_t code = 0;
    if (!solveCurrent(kMipTimerFixedInt, &code)) return code;
    // An infeasible NLP does not close the node, as other integer assignments within its bounds
    // may still work. The feasibility problem supplies a point at which to linearise.
    if (infeasible(code)) {
        HQGlogNode(r_, r_->fractional, code, kHqgLogInfeasibleNlp, *obj_);
        // The integers stay at the values the master gave (and the NLP kept).
        const int32_t rc = MINLPstartSubproblem(s_, "HQG MINLP-F(y_k)");
        if (rc < 0) {
            release(node);
            return finish(rc);
        }
        // Uses the same intValues as the NLP that failed, so the new rows are made for that
        // assignment.
        const int32_t built = NODEinitFeasFixedInt(ctx_, r_->store, r_->lo, r_->up, r_->intValues, node);
        if (built < 0) {
            release(node);
            if (r_->debug == 1) logPrintf(ctx_, "ERROR: NODEinitFeasFixedInt failed.\n");
            return finish(built);
        }
        return toSolve(kMipTimerHqgFeasibility, kHqgFeasSolve);
    }
    if (!solved(code)) return unsolved(r_->fractional, code, "2. NODEsolveRelaxation returned rc=%d\n");
    // Has to be asked before the incumbent is updated, since afterwards the point would be
    // compared with itself. The answer is kept in the record for stepFixedGradients().
    r_->improving = MINLPimprovesIncumbent(s_, *obj_);
    MINLPupdateIncumbent(s_, x_, lambda_, c_, *obj_, r_->errors[0], r_->errors[1], r_->errors[2], r_->errors[3]);
    r_->state = kHqgFixedValues;
    return kContinue;
}

int Loop::stepFixedGradients() {
    int out = 0;
    if (!evaluateGradients(&out)) return out;
    MINLPnode* node = r_->current;
    // The rows are added whatever becomes of this node, since the master is shared by all nodes
    // and the others gain from them.
    HQGaddLinearizations(ctx_, r_, x_, lambda_, c_, *obj_, objGrad_, jac_, r_->master);
    // The node is closed only if the point brought no improvement and repeats the assignment saved
    // at its last visit. A first visit or a better point sends it back to the tree, as other
    // assignments in its bounds may still be better.
    if (!r_->improving && NODEsameIntegerPoint(r_->assignment, ctx_, node)) {
        debug("Integers fixed does not beat incumbent, fathoming the node.\n");
        NODEfinish(kNodeIntegerFeasible, node, r_->cuts);
        HQGlogNode(r_, r_->fractional, 0, kHqgLogFathomed, *obj_);
    } else {
        HQGlogNode(r_, r_->fractional, 0, kHqgLogResolve, *obj_);
        // The saved assignment is what NODEsameIntegerPoint compares with when the node is next
        // visited.
        NODEsavePoint(r_->assignment, ctx_, node);
        TREEpushActive(node, r_->tree);
    }
    dumpMaster("TBD updated HQG master with MINLP-R");
    // Stopping at the first feasible point waits until here, so the incumbent, the master and the
    // node are up to date when the run ends.
    if (ctx_->opt.mip_terminate == kTerminateFirst) return finish(QX_RC_MIP_TERM_FEAS);
    r_->state = kHqgSelect;
    return kContinue;
}

int Loop::stepFeasSolve() {
    int32_t code = 0;
    if (!solveCurrent(kMipTimerHqgFeasibility, &code)) return code;
    // An infeasible feasibility problem gets no pruning here: like any other failure it has the
    // node branched, and just the debug text differs.
    if (!solved(code))
        return unsolved(r_->fractional, code,
                        infeasible(code) ? "3. NODEsolveRelaxation returned rc=%d\n" : "4. NODEsolveRelaxation returned rc=%d\n");
    r_->state = kHqgFeasValues;
    return kContinue;
}

int Loop::stepFeasGradients() {
    int out = 0;
    if (!evaluateGradients(&out)) return out;
    MINLPnode* node = r_->current;
    HQGlogNode(r_, r_->fractional, 0, kHqgLogResolve, *obj_);
    // Counted before the rows are added, so the comparison below can tell whether any came. None
    // does if no nonlinear constraint is outside its bounds at x_.
    const int32_t rows = LINCONSgetNumRows(r_->master);
    HQGaddFeasLinearizations(ctx_, r_, x_, c_, jac_, r_->master);
    dumpMaster("TBD updated HQG master with MINLP-FR");
    // Without a new row the master would give the same assignment again,
    // and after one it did so already: in both cases the node is split, so
    // that its other assignments are still searched.
    if (LINCONSgetNumRows(r_->master) == rows || NODEsameIntegerPoint(r_->assignment, ctx_, node)) {
        r_->state = kHqgBranch;
        return kContinue;
    }
    NODEsavePoint(r_->assignment, ctx_, node);
    TREEpushActive(node, r_->tree);
    r_->state = kHqgSelect;
    return kContinue;
}

int Loop::stepRounding() {
    if (ctx_->opt.mip_rounding != 0) {
        if (!r_->roundingStarted) {
            if (ctx_->timers != nullptr) timerStart(ctx_->timers, kMipTimerRounding);
            // The heuristic works in x_ itself, so the master point is put aside first;
            // stepBranch() needs it again.
            ROUNDsavePoint(x_, r_->rounding);
            r_->roundingStarted = 1;
        }
        double e[4] = {0.0, 0.0, 0.0, 0.0};
        const int32_t found = ROUNDrun(r_->rounding, s_, r_->current, r_->store, x_, lambda_, 0, obj_, c_, objGrad_,
                                       jac_, nullptr, nullptr, user_, &e[0], &e[1], &e[2], &e[3]);
        r_->roundingStarted = 0;
        // Zero means that a point was found; it is offered as a candidate for the incumbent.
        if (found == 0) {
            ROUNDofferPoint(s_, r_->tree, x_, lambda_, c_, *obj_, e);
            if (ctx_->opt.mip_terminate == kTerminateFirst) {
                // This return skips the stop at the end of the step, so the timer is stopped here
                // as well.
                if (ctx_->timers != nullptr) timerStopAccumulate(ctx_->timers, kMipTimerRounding);
                return finish(QX_RC_MIP_TERM_FEAS);
            }
        }
        // Restores the fractional master point. Otherwise the branching variable would be chosen
        // at the heuristic's point.
        ROUNDrestorePoint(r_->rounding, x_);
        if (ctx_->timers != nullptr) timerStopAccumulate(ctx_->timers, kMipTimerRounding);
    }
    r_->state = kHqgBranch;
    return kContinue;
}

int Loop::stepBranch() {
    MINLPnode* node = r_->current;
    NODEfinish(kNodeBranched, node, r_->cuts);
    MINLPchooseBranching(s_, x_, node);
    // A node that no rule can split (every integer variable fixed at it)
    // holds nothing further.
    if (NODEgetChild1(node) == nullptr && NODEgetChild2(node) == nullptr && NODEgetChild3(node) == nullptr)
        prune(node, -200, 0.0);
    r_->state = kHqgSelect;
    return kContinue;
}

// One state, one step. A step that wants to be repeated after an evaluation leaves the state as it
// is.
int Loop::step() {
    switch (r_->state) {
        case kHqgFirstCall: return stepFirstCall();
        case kHqgRootValues: return stepValues("*** Error evaluating functions.\n", kHqgRootGradients);
        case kHqgRootGradients: return stepRootGradients();
        case kHqgSelect: return stepSelect();
        case kHqgMasterSetup: return stepMasterSetup();
        case kHqgMasterSolve: return stepMasterSolve();
        case kHqgIntegrality: return stepIntegrality();
        case kHqgFixedSolve: return stepFixedSolve();
        case kHqgFixedValues: return stepValues("*** Error evaluating FC.\n", kHqgFixedGradients);
        case kHqgFixedGradients: return stepFixedGradients();
        case kHqgFeasSolve: return stepFeasSolve();
        case kHqgFeasValues: return stepValues("*** Error evaluating FC.\n", kHqgFeasGradients);
        case kHqgFeasGradients: return stepFeasGradients();
        case kHqgRounding: return stepRounding();
        case kHqgBranch: return stepBranch();
        default:
            logPrintf(ctx_, "*** Reached unknown state %d  <HQGrun>.\n", r_->state);
            return finish(QX_RC_INTERNAL_ERROR);
    }
}

int Loop::run() {
    if (r_->state == kHqgFinished) return QX_RC_INTERNAL_ERROR;
    for (;;) {
        // The evaluations at a fixed-integer point finish its update first.
        if (r_->state != kHqgFixedValues && r_->state != kHqgFixedGradients) {
            // At the two exempt states the incumbent may just have improved; a stop here would
            // come before the new rows and the node's return to the tree.
            const int rc = gapTest();
            if (rc != kContinue) return rc;
        }
        int rc = limitTest();
        if (rc != kContinue) return rc;
        rc = step();
        // A positive code here is a request for an evaluation, a negative one or zero the end of
        // the run. Because kContinue is positive too, it must be tested by equality and not by
        // sign.
        if (rc != kContinue) return rc;
    }
}

}  // namespace

int HQGrun(MINLPhqg* r, double* x, double* lambda, int, double* obj, double* c, double* objGrad, double* jac, double*,
           double*, void* userParams) {
    if (r == nullptr) return QX_RC_INTERNAL_ERROR;
    Loop loop(r, x, lambda, obj, c, objGrad, jac, userParams);
    return loop.run();
}

}  // namespace quarix
