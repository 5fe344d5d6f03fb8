// Strong branching at a node of the older branch and bound: single-direction
// trials of the candidates with the highest pseudo-cost scores, each solved
// as a relaxation; observed objective changes feed the pseudo-costs, and an
// infeasible direction tightens the node instead (it is then solved again).
// SBinit prepares a node, SBstep runs one candidate per call.
#include <cmath>

#include "context/context.h"
#include "context/sort.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_node_internal.h"
#include "minlp/minlp_run.h"
#include "minlp/minlp_subproblem_internal.h"

namespace quarix {

namespace {

// A value this close to an integer gives no candidate.
constexpr double kCandidateTol = 1e-4;
// Tried candidates that did not raise the best score before giving up.
constexpr int32_t kStallLimit = 4;

bool isIntegerType(int32_t t) { return t == QXL_VARTYPE_INTEGER || t == QXL_VARTYPE_BINARY; }

// The distance is measured to both neighbours: 2.99995 lies 0.00005 below 3 and counts as integer,
// while 2.9 does not.
bool nearInteger(double v) { return v - std::floor(v) <= kCandidateTol || std::ceil(v) - v <= kCandidateTol; }

// A result of -1 tells the caller that no trial is left, while 0 from SBstep means that one trial
// is done and another call may follow.
int32_t finish(MINLPstrongBranch* r) {
    r->state = kSbFinished;
    return -1;
}

bool solvedCode(int32_t code) { return code <= 0 && code >= -199; }
bool infeasibleCode(int32_t code) { return code <= -200 && code >= -299; }

}  // namespace

MINLPstrongBranch* SBcreate(QX_context* ctx, int32_t debug, FILE* debugFile) {
    MINLPstrongBranch* r = newZeroedRecord<MINLPstrongBranch>(ctx);
    r->context = ctx;
    r->debug = debug;
    r->debugFile = debugFile;
    const int32_t n = ctx->prob.numVars;
    // Each variable j owns two entries, 2j for the down direction and 2j + 1 for the up direction.
    // The score, variable, direction and order arrays all have this length.
    r->entries = 2 * n;
    allocDoubleArray(ctx, &r->nodePoint, n);
    allocDoubleArray(ctx, &r->trialLo, n);
    allocDoubleArray(ctx, &r->trialUp, n);
    allocDoubleArray(ctx, &r->score, r->entries);
    allocDoubleArray(ctx, &r->sortedScore, r->entries);
    allocIntArray(ctx, &r->variable, r->entries);
    allocIntArray(ctx, &r->direction, r->entries);
    allocIntArray(ctx, &r->order, r->entries);
    r->candidateLimit = ctx->opt.mip_strong_candlim;
    r->stallLimit = kStallLimit;
    r->bestScore = -1.0;
    return r;
}

void SBfree(MINLPstrongBranch* r) {
    if (r == nullptr) return;
    freeDoubleArray(&r->nodePoint);
    freeDoubleArray(&r->trialLo);
    freeDoubleArray(&r->trialUp);
    freeDoubleArray(&r->score);
    freeDoubleArray(&r->sortedScore);
    freeIntArray(&r->variable);
    freeIntArray(&r->direction);
    freeIntArray(&r->order);
    void* raw = r;
    freeBytes(&raw);
}

// This must run for each node before SBstep. It returns 0 if the node has no stored point, and
// SBstep then ends at once with -1.
int32_t SBinit(MINLPpseudoCost* pc, MINLPnode* node, MINLPstrongBranch* r) {
    QX_context* ctx = r->context;
    r->nodeChanged = 0;
    r->nodeInfeasible = 0;
    r->nodeObj = NODEgetStoredObj(node);
    r->hasNodePoint = NODEgetStoredPoint(node, r->nodePoint);
    if (!r->hasNodePoint) return 0;
    const int32_t* types = NODEparentVarTypes(ctx);
    const int32_t n = ctx->prob.numVars;
    const bool reliability = ctx->opt.mip_branchrule == kBbRulePseudoCost;
    for (int32_t j = 0; j < n; ++j) {
        const double v = r->nodePoint[j];
        // A score of -1 marks a direction that is not to be tried. It stays for continuous
        // variables, fixed ones and those already close to an integer.
        double down = -1.0, up = -1.0;
        if (isIntegerType(types[j]) && !NODEisVarFixed(node, j) && !nearInteger(v)) {
            // The distance up is passed first, then the distance down: for v = 2.3 they are 0.7
            // and 0.3. SBstep keeps the same order.
            const double score = PSCscore(pc, j, std::ceil(v) - v, v - std::floor(v));
            // Rule 2 tries only the directions without an observation yet.
            down = !reliability || PSCgetCount(pc, j, kBranchDown) == 0 ? score : -1.0;
            up = !reliability || PSCgetCount(pc, j, kBranchUp) == 0 ? score : -1.0;
        }
        r->score[2 * j] = down;
        r->score[2 * j + 1] = up;
        r->variable[2 * j] = r->variable[2 * j + 1] = j;
        r->direction[2 * j] = kBranchDown;
        r->direction[2 * j + 1] = kBranchUp;
    }
    // A copy is sorted, and order is permuted along with it, so score, variable and direction can
    // still be read by their original entry number.
    for (int32_t e = 0; e < r->entries; ++e) {
        r->order[e] = e;
        r->sortedScore[e] = r->score[e];
    }
    if (r->entries > 1) quickSortDoubleIdx(r->sortedScore, r->order, 0, r->entries - 1);
    r->evaluated = 0;
    r->stallCount = 0;
    r->bestScore = -1.0;
    // The highest scores are at the end of the sorted order, so the trials start there and move
    // towards 0. With two variables there are four entries and the first position is 3.
    r->position = r->entries - 1;
    r->state = kSbPick;
    return 1;
}

// The call picks an entry, sets up its bounds and solves it. The state in the record tells where
// the work stands, and position moves down by one after each trial.
int32_t SBstep(MINLPstrongBranch* r, MINLPsolver* s, MINLPpseudoCost* pc, MINLPnode* node, MINLPlinCons* store,
               double* x, double* lambda, int, double* obj, double* c, double*, double*, double*, double*,
               void* userParams) {
    QX_context* ctx = r->context;
    if (ctx->opt.mip_branchrule == kBbRuleMostFractional || !r->hasNodePoint) return -1;
    for (;;) {
        if (r->state == kSbPick) {
            if (r->position < 0) return finish(r);
            const int32_t k = r->order[r->position];
            // Scores only fall from here on, so the first negative one means that no candidate is
            // left. The trial limit is doubled because a candidate has two directions: a limit of
            // 10 allows 20 trials.
            if (r->score[k] < 0.0 || r->evaluated >= 2 * r->candidateLimit || r->stallCount >= r->stallLimit)
                return finish(r);
            r->state = kSbSetup;
        }
        const int32_t k = r->order[r->position];
        const int32_t j = r->variable[k], d = r->direction[k];
        const double v = r->nodePoint[j];
        if (r->state == kSbSetup) {
            const double* lo = MINLPgetLowerBoundCopies(s);
            const double* up = MINLPgetUpperBoundCopies(s);
            // Each trial starts again from the solver's bounds, so nothing of the previous trial
            // remains. Then one bound of j moves: for v = 2.3 the down trial sets the upper bound
            // to 2 and the up trial sets the lower bound to 3.
            for (int32_t i = 0; i < ctx->prob.numVars; ++i) r->trialLo[i] = lo[i], r->trialUp[i] = up[i];
            if (d == kBranchDown) r->trialUp[j] = std::fmin(r->trialUp[j], std::floor(v));
            else r->trialLo[j] = std::fmax(r->trialLo[j], std::ceil(v));
            // The node may already hold tighter bounds on j than the solver's copies, and the
            // trial must not widen them.
            r->trialLo[j] = std::fmax(r->trialLo[j], NODEvarLoBnd(node, lo, j));
            r->trialUp[j] = std::fmin(r->trialUp[j], NODEvarUpBnd(node, up, j));
            if (r->trialLo[j] > r->trialUp[j]) return finish(r);
            if (MINLPgetRootReuse(s)) NODEsetContextGiven(node, 1);
            if (MINLPstartSubproblem(s, "BB strong branching MINLP(y_k)") < 0) return finish(r);
            if (NODEinitSBranch(ctx, store, r->trialLo, r->trialUp, node) < 0) return finish(r);
            // The loop continues straight into the solve, so setup and solve happen within one
            // call.
            r->state = kSbSolve;
            continue;
        }
        if (r->state != kSbSolve) return finish(r);
        int32_t iterations = 0;
        float seconds = 0.0f;
        double absFeas = 0.0, relFeas = 0.0, absOpt = 0.0, relOpt = 0.0;
        const int32_t code = NODEsolveRelaxation(node, x, lambda, obj, c, userParams, &iterations, &absFeas,
                                                 &relFeas, &absOpt, &relOpt, &seconds);
        MINLPendSubproblem(code, s, node, iterations, *obj, seconds);
        const double upDistance = std::ceil(v) - v, downDistance = v - std::floor(v);
        double score = -1.0;
        if (solvedCode(code)) {
            const double distance = d == kBranchDown ? downDistance : upDistance;
            // The recorded value is the objective change per unit of distance. From 10 to 11.5
            // with v = 2.3 going down, it is 1.5 / 0.3 = 5. The test on the distance prevents a
            // division by zero.
            if (distance > 0.0) PSCrecord(ctx, j, d, pc, std::fabs(*obj - r->nodeObj) / distance);
            // The score is computed after the record, so it already includes this trial's
            // observation.
            score = PSCscore(pc, j, upDistance, downDistance);
        } else if (infeasibleCode(code)) {
            // The other direction is all that is left of the node.
            NODEcloseDecision(node);
            // If x_j <= 2 is infeasible for v = 2.3, the node gets x_j >= 3, and the other way
            // round. This is a lasting change to the node, unlike the trial bounds.
            if (d == kBranchDown) NODEaddVarBound(node, ctx, j, kExtraLower, std::ceil(v));
            else NODEaddVarBound(node, ctx, j, kExtraUpper, std::floor(v));
            r->nodeChanged = 1;
            // If both directions turn out infeasible, the two added bounds cross, for example
            // lower 3 and upper 2, and nothing of the node is left.
            if (NODEvarLoBnd(node, MINLPgetLowerBoundCopies(s), j) > NODEvarUpBnd(node, MINLPgetUpperBoundCopies(s), j)) {
                r->nodeInfeasible = 1;
                return finish(r);
            }
        }
        r->state = kSbPick;
        // Progress is judged only once both directions of j have been observed. A trial that was
        // not solved keeps the score -1, which cannot beat the best score and so counts towards
        // the stall limit.
        if (PSCgetCount(pc, j, kBranchDown) > 0 && PSCgetCount(pc, j, kBranchUp) > 0) {
            if (score > r->bestScore) r->bestScore = score, r->stallCount = 0;
            else ++r->stallCount;
        }
        ++r->evaluated;
        --r->position;
        if (r->position < 0) return finish(r);
        return 0;
    }
}

// Without a point stored at SBinit there is nothing to restore: x keeps the
// caller's point (for example the middle point of an untrusted node).
void SBrestorePoint(const MINLPstrongBranch* r, double* x) {
    if (!r->hasNodePoint) return;
    const int32_t n = r->context->prob.numVars;
    // The trials write their own solutions into the caller's x, so the node's point has to be put
    // back before x is used for branching.
    for (int32_t j = 0; j < n; ++j) x[j] = r->nodePoint[j];
}

int32_t SBnodeChanged(const MINLPstrongBranch* r) { return r->nodeChanged; }
int32_t SBnodeInfeasible(const MINLPstrongBranch* r) { return r->nodeInfeasible; }

}  // namespace quarix
