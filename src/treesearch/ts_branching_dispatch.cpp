// The branching dispatcher: which rule branches a solved node.
#include <stdexcept>

#include "context/context.h"
#include "params/option_values.h"
#include "treesearch/ts_branching.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_quarix_task.h"

namespace quarix {

namespace {

const MachineGlobalData& searchDataOf(const QuarixTask& task) {
    const auto* data = dynamic_cast<const MachineGlobalData*>(task.get_machine_global_data());
    if (data == nullptr) throw std::logic_error("Branching needs a task of a Quarix search.");
    return *data;
}

const double* firstReferencePoint(const QX_context* ctx) {
    return ctx->api.numRefPoints > 0 && ctx->api.refPoints != nullptr ? ctx->api.refPoints[0] : nullptr;
}

}  // namespace

BranchingDecisions makeBranchingDecisions(const QuarixTask& task, const QX_context* ctx) {
    // The tree searched before a restart always branches most-fractionally.
    if (task.info().tree_variant == 0) return branchMostFractional(ctx);

    const double* reference = firstReferencePoint(ctx);
    int32_t rule = ctx->opt.mip_branchrule;
    // Rules 7 and 8 steer by the context's reference point; without one the
    // node's own point serves, as rule 4.
    if ((rule == kBranchGuidedByReference || rule == kBranchLineSearch) && reference == nullptr)
        rule = kBranchGuidedByNode;
    switch (rule) {
        case kBranchGuidedByNode: return branchGuided(ctx, ctx->prob.x);
        case kBranchVectorLength: return branchVectorLength(ctx);
        case kBranchCoefficient: return branchCoefficient(ctx);
        case kBranchGuidedByReference: return branchGuided(ctx, reference);
        case kBranchLineSearch: return branchLineSearch(ctx, reference);
        default: break;
    }

    if (ctx->opt.mip_gub_branch == 1) {
        BranchingDecisions children = branchGub(ctx, searchDataOf(task).get_gub_sets());
        if (!children.empty()) return children;
    }
    switch (rule) {
        case kBranchMostFractional: return branchMostFractional(ctx);
        // "auto" and "strong" take rule 2 (which strong-branches its
        // unreliable candidates): a rule that gave no children would drop a
        // fractional node.
        case kBranchAuto:
        case kBranchPseudoCost:
        case kBranchStrong:
        default: return branchPseudoCost(task, ctx);
    }
}

}  // namespace quarix
