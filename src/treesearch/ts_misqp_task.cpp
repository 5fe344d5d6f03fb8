// The MISQP task: one run of the mixed-integer SQP method on a clone of the
// problem, in place of a tree search.
#include <chrono>
#include <memory>

#include "api/api.h"
#include "context/context.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_sub_context.h"

namespace quarix {

namespace {

using Clock = std::chrono::system_clock;

const int kMipMethodId = 2001;
const int kMipMethodMisqp = 3;
const int kHeuristicMisqpId = 2049;

}  // namespace

MisqpTask::MisqpTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node,
                     const QX_context* context)
    : treesearch::AbstractTask(father->get_machine_global_data()), QuarixTask(father), node_(std::move(node)) {
    if (context == nullptr) return;
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    start_point_.assign(context->prob.x, context->prob.x + n);
}

MisqpTask::~MisqpTask() = default;

std::string MisqpTask::name() const { return heuristicTaskName(*this, node_.get(), "misqp"); }

void MisqpTask::run() {
    const Clock::time_point begin = Clock::now();
    MachineGlobalData& data = heuristicSearchData(*this);
    const auto& start = static_cast<const MachineGlobalData::TimeStampData&>(data.get_starting_time_stamp_data(*this));
    const std::shared_ptr<Solution> best = MachineGlobalData::TimeStampData::best_solution(*start.solution_pool);
    BuildContextUserParams params;
    params.machine_global_data = &data;
    params.task = this;
    QcHandle sub;
    createSubContext(sub, params, dynamic_cast<const NodeNLPBB*>(node_.get()), node_ != nullptr);
    QX_context* qc = sub.get();
    qc->isMipSubproblem = 1;
    if (!start_point_.empty()) QX_set_var_primal_init_values_all(qc, start_point_.data());
    QX_set_int_param(qc, kMipMethodId, kMipMethodMisqp);
    QX_set_int_param(qc, kHeuristicMisqpId, 0);
    quietNestedSolve(qc);
    QX_solve(qc);
    const double seconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count() / 1e9;
    // The incumbent flag decides, not the code: a solve stopped by a limit
    // may hold one.
    std::shared_ptr<Solution> solution;
    if (qc->mip.mipIncumbentFound != 0) solution = std::make_shared<Solution>(&data, qc, "MISQ");
    finishHeuristicTask(*this, MachineGlobalData::kMisqp, solution, best, QuarixNlpStatistics(qc), seconds);
    sub.reset();
}

}  // namespace quarix
