// The MPEC task: the node's problem solved once more with the binaries as
// complementarity constraints, by the modified-model solve of the
// mixed-integer entry.
#include <memory>

#include "api/api.h"
#include "context/context.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_sub_context.h"

namespace quarix {

namespace {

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

void prepareMpecClone(QX_context* qc, const std::vector<double>& start) {
    qc->isMipSubproblem = 1;
    QX_set_var_primal_init_values_all(qc, start.data());
    // Without the saved types the solve is no relaxation of the tree: the
    // clone's own integer types make it a mixed-integer solve.
    freeIntArray(&qc->mip.mipVarTypes);
    QX_set_int_param(qc, kIntvarStrategyId, kIntvarStrategyMpec);
    QX_set_int_param(qc, kAlgorithmId, kAlgorithmDirect);
    quietNestedSolve(qc);
}

MpecTask::MpecTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node,
                   const QX_context* node_context)
    : treesearch::AbstractTask(father->get_machine_global_data()),
      HeuristicTask(father, std::move(node), node_context->prob.x) {}

MpecTask::~MpecTask() = default;

std::string MpecTask::name() const { return heuristicTaskName(*this, node_.get(), "mpec"); }

void MpecTask::run() {
    const std::shared_ptr<Solution> best = begin_run();
    QcHandle sub;
    make_clone(sub, true);
    QX_context* qc = sub.get();
    prepareMpecClone(qc, start_point_);
    const int rc = QX_solve(qc);
    const double seconds = elapsed_seconds();
    std::shared_ptr<Solution> solution;
    if (mpecReturnCodeHasPoint(rc)) solution = std::make_shared<Solution>(&data(), qc, "MPEC");
    finishHeuristicTask(*this, MachineGlobalData::kMpec, solution, best, QuarixNlpStatistics(qc), seconds);
    sub.reset();
}

}  // namespace quarix
