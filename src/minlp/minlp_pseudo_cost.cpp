// Pseudo-costs: per integer variable and direction the mean change of the
// relaxation objective per unit of bound change, fed by solved children and
// by strong branching, and the score that ranks branching candidates.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_node_internal.h"

namespace quarix {

namespace {

// The mixed-integer type table wins over the model's own; with neither table no variable counts as
// integer.
bool integerVar(const QX_context* ctx, int32_t j) {
    const int32_t* t = ctx->mip.mipVarTypes != nullptr ? ctx->mip.mipVarTypes : ctx->prob.xTypes;
    return t != nullptr && (t[j] == QXL_VARTYPE_INTEGER || t[j] == QXL_VARTYPE_BINARY);
}

// One observation u in a direction: cost = sum / count.
void observe(double* sum, int32_t* count, double* cost, double u) {
    *sum += u;
    *count += 1;
    *cost = *count == 1 ? u : *sum / *count;
}

// The mean of all observed costs; unobserved integer directions take it.
void refreshAverage(MINLPpseudoCost* r) {
    // Each observed direction weighs the same, however often it was seen: a down cost of 4 from
    // ten observations and an up cost of 2 from one give 3, not a mean weighted by counts.
    double sum = 0.0;
    int32_t terms = 0;
    for (int32_t j = 0; j < r->variables; ++j) {
        if (r->downCount[j] > 0) sum += r->downCost[j], ++terms;
        if (r->upCount[j] > 0) sum += r->upCost[j], ++terms;
    }
    // Returning here leaves the starting costs from the gradient in place until a first
    // observation exists.
    if (terms == 0) {
        r->average = -1.0;
        return;
    }
    r->average = sum / terms;
    if (r->average < 0.0) return;
    // The counts stay 0, so a filled-in cost never enters the mean and is replaced at the next
    // refresh.
    for (int32_t j = 0; j < r->variables; ++j) {
        if (!integerVar(r->context, j)) continue;
        if (r->downCount[j] == 0) r->downCost[j] = r->average;
        if (r->upCount[j] == 0) r->upCost[j] = r->average;
    }
}

}  // namespace

MINLPpseudoCost* PSCcreate(QX_context* ctx) {
    MINLPpseudoCost* r = newZeroedRecord<MINLPpseudoCost>(ctx);
    r->context = ctx;
    // The arrays keep this length for the life of the record; later index checks use it, not the
    // model's current size.
    r->variables = ctx->prob.numVars;
    allocDoubleArray(ctx, &r->downCost, r->variables);
    allocDoubleArray(ctx, &r->upCost, r->variables);
    allocDoubleArray(ctx, &r->downSum, r->variables);
    allocDoubleArray(ctx, &r->upSum, r->variables);
    allocIntArray(ctx, &r->downCount, r->variables);
    allocIntArray(ctx, &r->upCount, r->variables);
    r->average = -1.0;
    return r;
}

// The arrays go first because they are reached through the record.
void PSCfree(MINLPpseudoCost* r) {
    if (r == nullptr) return;
    freeDoubleArray(&r->downCost);
    freeDoubleArray(&r->upCost);
    freeDoubleArray(&r->downSum);
    freeDoubleArray(&r->upSum);
    freeIntArray(&r->downCount);
    freeIntArray(&r->upCount);
    void* raw = r;
    freeBytes(&raw);
}

// The gradient needs one entry per variable. Both directions start at its magnitude, and -1 marks
// variables that are not integer. Sums and counts are untouched, so this belongs before the first
// observation: later it would hide observed means until they are next computed.
void PSCinitFromGradient(const double* gradient, MINLPpseudoCost* r) {
    for (int32_t j = 0; j < r->variables; ++j) {
        const double v = integerVar(r->context, j) ? std::fabs(gradient[j]) : -1.0;
        r->downCost[j] = v;
        r->upCost[j] = v;
    }
    r->initialised = 1;
}

// Needs the node's decision, its parent link and both stored objectives, so call it after
// NODEstoreSolution and before NODEfinish, which may clear the node.
void PSCupdate(QX_context* ctx, const MINLPnode* node, MINLPpseudoCost* r) {
    const int32_t j = NODEgetBranchVar(node);
    const int32_t dir = NODEgetBranchDir(node);
    const MINLPnode* parent = NODEgetParent(node);
    if (j < 0 || j >= r->variables || (dir != kBranchDown && dir != kBranchUp) || parent == nullptr) return;
    if (!parent->hasStoredSolution) return;
    const double d = parent->storedPoint[j];
    const double delta = std::fabs(NODEgetStoredObj(node) - NODEgetStoredObj(parent));
    const double range = ctx->opt.bndrange;
    if (dir == kBranchDown) {
        const double e = NODEgetBranchUpBnd(node);
        // With a parent value of 2.4, a new upper bound of 2 and an objective change of 1.2, the
        // unit cost is 1.2 / 0.4 = 3. The distance test also keeps the divisor positive, and a
        // bound at or beyond bndrange counts as infinite.
        if (d - e > 0.0 && e < range) observe(&r->downSum[j], &r->downCount[j], &r->downCost[j], delta / (d - e));
    } else {
        const double e = NODEgetBranchLoBnd(node);
        // The mirror case: from 2.4 up to a lower bound of 3 the distance is 0.6, so the same
        // change of 1.2 gives 2.
        if (e - d > 0.0 && e > -range) observe(&r->upSum[j], &r->upCount[j], &r->upCost[j], delta / (e - d));
    }
    refreshAverage(r);
}

// Takes a change already divided by the distance, unlike PSCupdate, which divides it itself.
void PSCrecord(QX_context*, int32_t j, int32_t direction, MINLPpseudoCost* r, double unitChange) {
    if (j < 0 || j >= r->variables) return;
    if (direction == kBranchDown)
        observe(&r->downSum[j], &r->downCount[j], &r->downCost[j], unitChange);
    else if (direction == kBranchUp)
        observe(&r->upSum[j], &r->upCount[j], &r->upCost[j], unitChange);
    refreshAverage(r);
}

// The index is not checked, and any direction other than down reads the up count.
int32_t PSCgetCount(const MINLPpseudoCost* r, int32_t j, int32_t direction) {
    return direction == kBranchDown ? r->downCount[j] : r->upCount[j];
}

// The smaller estimate counts twice, which favours candidates that move both children: estimates
// of 2 and 3 score 2 * 2 + 3 = 7, while 0 and 5 score only 5. Note that the up distance comes
// before the down distance.
double PSCscore(const MINLPpseudoCost* r, int32_t j, double upDistance, double downDistance) {
    const double d = downDistance * r->downCost[j];
    const double u = upDistance * r->upCost[j];
    return 2.0 * std::min(d, u) + std::max(d, u);
}

}  // namespace quarix
