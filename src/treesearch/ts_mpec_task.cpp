// The MPEC task: the node's problem solved once more with the binaries as
// complementarity constraints, by the modified-model solve of the
// mixed-integer entry.
#include <chrono>
#include <memory>

#include "api/api.h"
#include "context/context.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_sub_context.h"

namespace quarix {

namespace {

using Clock = std::chrono::system_clock;

const int kIntvarStrategyId = 2030;
const int kIntvarStrategyMpec = 2;
const int kAlgorithmId = 1003;
const int kAlgorithmDirect = 1;

}  // namespace

bool mpecReturnCodeHasPoint(int rc) {
    // The modified-model solve keeps the integers that per-variable
    // strategies leave, so it may end with a mixed-integer code.
    if (rc <= -403 && rc >= -406) return true;
    if (rc <= -413 && rc >= -416) return false;
    return returnCodeHasFeasiblePoint(rc);
}

void quietNestedSolve(QX_context* qc) {
    // A nested solve must not rewrite the search's debug, timeline or log files.
    QX_set_int_param_by_name(qc, "mip_debug", 0);
    QX_set_int_param_by_name(qc, "mip_outsub", 0);
}

MpecTask::MpecTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node,
                   const QX_context* node_context)
    : treesearch::AbstractTask(father->get_machine_global_data()), QuarixTask(father), node_(std::move(node)) {
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    start_point_.assign(node_context->prob.x, node_context->prob.x + n);
}

MpecTask::~MpecTask() = default;

std::string MpecTask::name() const { return heuristicTaskName(*this, node_.get(), "mpec"); }

void MpecTask::run() {
    const Clock::time_point begin = Clock::now();
    MachineGlobalData& data = heuristicSearchData(*this);
    const auto& start = static_cast<const MachineGlobalData::TimeStampData&>(data.get_starting_time_stamp_data(*this));
    BuildContextUserParams params;
    params.machine_global_data = &data;
    params.task = this;
    QcHandle sub;
    createSubContext(sub, params, dynamic_cast<const NodeNLPBB*>(node_.get()), true);
    QX_context* qc = sub.get();
    qc->isMipSubproblem = 1;
    QX_set_var_primal_init_values_all(qc, start_point_.data());
    // Without the saved types the solve is no relaxation of the tree: the
    // clone's own integer types make it a mixed-integer solve.
    freeIntArray(&qc->mip.mipVarTypes);
    QX_set_int_param(qc, kIntvarStrategyId, kIntvarStrategyMpec);
    QX_set_int_param(qc, kAlgorithmId, kAlgorithmDirect);
    quietNestedSolve(qc);
    const int rc = QX_solve(qc);
    const double seconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count() / 1e9;
    std::shared_ptr<Solution> solution;
    if (mpecReturnCodeHasPoint(rc)) solution = std::make_shared<Solution>(&data, qc, "MPEC");
    finishHeuristicTask(*this, MachineGlobalData::kMpec, solution,
                        MachineGlobalData::TimeStampData::best_solution(*start.solution_pool), QuarixNlpStatistics(qc),
                        seconds);
    sub.reset();
}

}  // namespace quarix
