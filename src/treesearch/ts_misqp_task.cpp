// The MISQP task: one run of the mixed-integer SQP method on a clone of the
// problem, in place of a tree search.
#include <memory>

#include "api/api.h"
#include "context/context.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_sub_context.h"

namespace quarix {

namespace {

const int kMipMethodId = 2001;
const int kMipMethodMisqp = 3;
const int kHeuristicMisqpId = 2049;

}  // namespace

void prepareMisqpClone(QX_context* qc, const std::vector<double>& start) {
    qc->isMipSubproblem = 1;
    if (!start.empty()) QX_set_var_primal_init_values_all(qc, start.data());
    QX_set_int_param(qc, kMipMethodId, kMipMethodMisqp);
    QX_set_int_param(qc, kHeuristicMisqpId, 0);
    quietNestedSolve(qc);
}

MisqpTask::MisqpTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node,
                     const QX_context* context)
    : treesearch::AbstractTask(father->get_machine_global_data()),
      HeuristicTask(father, std::move(node), context != nullptr ? context->prob.x : nullptr) {}

MisqpTask::~MisqpTask() = default;

std::string MisqpTask::name() const { return heuristicTaskName(*this, node_.get(), "misqp"); }

void MisqpTask::run() {
    const std::shared_ptr<Solution> best = begin_run();
    QcHandle sub;
    make_clone(sub, node_ != nullptr);
    QX_context* qc = sub.get();
    prepareMisqpClone(qc, start_point_);
    QX_solve(qc);
    const double seconds = elapsed_seconds();
    // The incumbent flag decides, not the code: a solve stopped by a limit
    // may hold one.
    std::shared_ptr<Solution> solution;
    if (qc->mip.mipIncumbentFound != 0) solution = std::make_shared<Solution>(&data(), qc, "MISQ");
    finishHeuristicTask(*this, MachineGlobalData::kMisqp, solution, best, QuarixNlpStatistics(qc), seconds);
    sub.reset();
}

}  // namespace quarix
