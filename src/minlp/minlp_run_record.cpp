// Creation and release of the per-solve record of the mixed-integer solve.
// MINLPfree publishes what the C methods with a tree found: counts, gaps,
// incumbent and bound; without a tree (the tree search, the mixed-integer
// SQP method) the method has published its results itself.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "context/context.h"
#include "minlp/mip_internal.h"
#include "minlp/minlp_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

constexpr int32_t kGoalMaximise = 1;
constexpr const char* kDebugFileName = "qdbg_mip.log";

void openDebugFile(QX_context* ctx, MINLPsolver* s) {
    s->debug = ctx->opt.mip_debug;
    if (s->debug <= 0) return;
    s->debugFile = openOutputFile(ctx, kDebugFileName, 1, 0);
    if (s->debugFile == nullptr) {
        logPrintf(ctx, "*** Could not open '%s' for output.\n", kDebugFileName);
        s->debug = 0;
    }
}

bool usesPseudoCosts(const QX_context* ctx) {
    const int32_t rule = ctx->opt.mip_branchrule;
    return rule == kBranchPseudoCost || rule == kBranchStrong;
}

// The root's subproblem can serve every node of a linear model solved by
// warm-started simplex when no separator changes the rows at the nodes.
int32_t rootReuse(const QX_context* ctx, int linear) {
    const QxOptions& o = ctx->opt;
    constexpr int32_t kLpalgSimplex = 3;
    const bool method = o.mip_method == kMipMethodBb || o.mip_method == kMipMethodOlderBb;
    const bool cuts = o.mip_knapsack <= kMipCutRoot && o.mip_zerohalf <= kMipCutRoot && o.mip_clique <= kMipCutRoot &&
                      o.mip_mir <= kMipCutNone && o.mip_liftproject == kMipCutNone;
    return linear && o.mip_lpalg == kLpalgSimplex && method && cuts ? 1 : 0;
}

}  // namespace

MINLPsolver* MINLPcreate(QX_context* ctx, int linear, int convex) {
    const QxProblemData& p = ctx->prob;
    const int n = p.numVars;
    const int m = p.numCons;
    void* block = nullptr;
    allocBytes(ctx, &block, sizeof(MINLPsolver));
    auto* s = static_cast<MINLPsolver*>(block);
    // Held by the context at once, so that a fatal exit during the rest of
    // the set-up still frees it.
    ctx->mip.solver = s;
    s->ctx = ctx;
    s->linear = linear;
    s->convex = convex;
    s->rootReuse = rootReuse(ctx, linear);
    s->incumbentObj = p.objGoal == kGoalMaximise ? -DBL_MAX : DBL_MAX;
    ctx->eval.evalOk = 1;
    allocDoubleArray(ctx, &s->incumbentX, n);
    allocDoubleArray(ctx, &s->incumbentLambda, int64_t{n} + m);
    allocDoubleArray(ctx, &s->incumbentC, std::max(m, 1));
    allocDoubleArray(ctx, &s->rootX, n);
    allocDoubleArray(ctx, &s->loBndCopies, n);
    allocDoubleArray(ctx, &s->upBndCopies, n);
    std::copy(p.xLoBnds, p.xLoBnds + n, s->loBndCopies);
    std::copy(p.xUpBnds, p.xUpBnds + n, s->upBndCopies);
    for (int j = 0; j < n; ++j) {
        if (!mipIsIntegerVar(ctx, j)) continue;
        if (p.xTypes[j] == QXL_VARTYPE_BINARY)
            ++s->numBinary;
        else
            ++s->numInteger;
    }
    openDebugFile(ctx, s);
    return s;
}

void mipPublishResults(MINLPsolver* s) {
    QX_context* ctx = s->ctx;
    QxMinlpFields& f = ctx->mip;
    const int n = ctx->prob.numVars;
    f.mipNumNodes = s->nodeCount;
    f.mipNumSolves = s->numSolves;
    const MINLPnode* root = s->tree != nullptr ? TREEgetRoot(s->tree) : nullptr;
    if (s->incumbentFound) {
        f.mipAbsGap = MINLPgetAbsGap(s);
        f.mipRelGap = f.mipAbsGap < DBL_MAX ? f.mipAbsGap / std::max(1.0, std::fabs(s->incumbentObj)) : DBL_MAX;
        f.mipIncumbentFound = 1;
        if (f.mipIncumbentX != nullptr) std::copy(s->incumbentX, s->incumbentX + n, f.mipIncumbentX);
    } else {
        f.mipAbsGap = f.mipRelGap = DBL_MAX;
        f.mipIncumbentFound = 0;
    }
    f.mipIncumbentObj = s->incumbentObj;
    if (root != nullptr)
        f.mipRelaxBound = NODEgetBound(root);
    else
        f.mipRelaxBound = ctx->prob.objGoal == kGoalMaximise ? DBL_MAX : -DBL_MAX;
}

void MINLPfree(QX_context* ctx, MINLPsolver** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    MINLPsolver* s = *slot;
    if (s->tree != nullptr) mipPublishResults(s);
    BBfree(s->bb);
    HQGfree(s->hqg);
    MISQPfree(s->misqp);
    if (usesPseudoCosts(ctx)) PSCfree(s->pseudoCost);
    // The integral root's fixed-integer build marks the root's own context
    // as handed in so that it is reused; it is still the root's to free.
    if (s->tree != nullptr && s->rootReuse) NODEsetContextGiven(TREEgetRoot(s->tree), 0);
    TREEfree(s->tree, s->cutsWanted);
    LINCONSfree(s->store);
    if (s->heuristic != nullptr) HEURfree(s->heuristic, s->cutsWanted);
    freeDoubleArray(&s->incumbentX);
    freeDoubleArray(&s->incumbentLambda);
    freeDoubleArray(&s->incumbentC);
    freeDoubleArray(&s->rootX);
    freeDoubleArray(&s->loBndCopies);
    freeDoubleArray(&s->upBndCopies);
    if (ctx->mip.gubs != nullptr) {
        GUBfree(ctx->mip.gubs);
        ctx->mip.gubs = nullptr;
    }
    if (s->debugFile != nullptr) std::fclose(s->debugFile);
    void* block = s;
    freeBytes(&block);
    *slot = nullptr;
}

}  // namespace quarix
