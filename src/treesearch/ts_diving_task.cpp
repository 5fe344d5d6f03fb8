// The diving task: a nested tree search on the node's problem that dives
// depth first with a reference-point branching rule, without cuts,
// restarts or heuristics of its own.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "context/fatal.h"
#include "params/option_values.h"
#include "params/params.h"
#include "quarix.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_sub_context.h"

namespace quarix {

namespace {

struct DiveKind {
    int32_t rule;
    const char* tag;
    int heuristic;
};
const DiveKind kDives[] = {
    {kBranchGuidedByNode, "FDIV", MachineGlobalData::kFractionalDiving},
    {kBranchVectorLength, "VDIV", MachineGlobalData::kVectorlengthDiving},
    {kBranchCoefficient, "CDIV", MachineGlobalData::kCoefficientDiving},
    {kBranchGuidedByReference, "GDIV", MachineGlobalData::kGuidedDiving},
    {kBranchLineSearch, "LDIV", MachineGlobalData::kLineSearchDiving},
};

const DiveKind* diveKind(int32_t rule) {
    for (const DiveKind& k : kDives)
        if (k.rule == rule) return &k;
    return nullptr;
}


struct IntOption {
    const char* name;
    int32_t value;
};

// The nested search dives once, depth first, with the rule as its
// branching rule, and starts no heuristic, cut or restart of its own.
void setDiveOptions(QX_context* q, int32_t rule) {
    const IntOption options[] = {
        {"mip_terminate", 2},          {"mip_maxnodes", 0},
        {"mip_restart", 0},            {"mip_clique", 0},
        {"mip_knapsack", 0},           {"mip_mir", 0},
        {"mip_zerohalf", 0},           {"mip_rounding", 0},
        {"mip_heuristic_feaspump", 0}, {"mip_heuristic_mpec", 0},
        {"mip_heuristic_misqp", 0},    {"mip_heuristic_diving", 0},
        {"mip_heuristic_lns", 0},      {"mip_branchrule", rule},
    };
    for (const IntOption& o : options) QX_set_int_param(q, optionIdOfName(o.name), o.value);
    quietNestedSolve(q);
}

}  // namespace

DivingTask::DivingTask(const QuarixTask* creator, std::shared_ptr<treesearch::AbstractNode> node,
                       const QX_context* node_context, int32_t rule, const double* reference)
    : treesearch::AbstractTask(creator->get_machine_global_data()),
      QuarixTask(creator),
      node(std::move(node)),
      rule(rule) {
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    start_point.assign(node_context->prob.x, node_context->prob.x + n);
    if (reference != nullptr) reference_point.assign(reference, reference + n);
    if (const DiveKind* k = diveKind(rule)) tag = k->tag;
}

DivingTask::~DivingTask() = default;

std::string DivingTask::name() const {
    return heuristicTaskName(*this, node.get(), tag.c_str());
}

void DivingTask::run() {
    const DiveKind* kind = diveKind(rule);
    RestrictedSolve solve;
    solve.node = node.get();
    solve.tag = tag;
    solve.heuristic = kind != nullptr ? kind->heuristic : -1;
    solve.cutoff_message = "Failed to set cutoff in Diving.";
    solve.prepare = [this](QX_context* q) {
        // The guided and line-search rules steer by the clone's first
        // reference point: make the dive's point the only one.
        if ((rule == kBranchGuidedByReference || rule == kBranchLineSearch) && !reference_point.empty()) {
            std::vector<double> point(reference_point);
            point.resize(static_cast<size_t>(std::max(q->prob.numVars, 0)), 0.0);
            try {
                freeReferencePoints(q);
                addReferencePoint(q, point.data());
            } catch (const QxFatal&) {
                throw SubContextMemoryError();
            }
        }
        QX_set_var_primal_init_values_all(q, start_point.data());
        setDiveOptions(q, rule);
    };
    runRestrictedSolve(*this, solve);
}

}  // namespace quarix
