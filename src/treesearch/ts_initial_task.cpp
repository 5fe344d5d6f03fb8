// The root task of the search.
#include "treesearch/ts_initial_task.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "context/context.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_multistart.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_rounding.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_subtree_nlpbb.h"

namespace quarix {

namespace {

// A start point is kept when its rounding violates nothing by more than this.
const double kStartFeasibility = 1e-8;

// The rounded point as a start solution, or empty when it violates a bound,
// constraint or complementarity pair or cannot be evaluated. The evaluation's failure codes are
// not the search's: the main context keeps its own.
std::shared_ptr<treesearch::AbstractSolution> roundedStart(MachineGlobalData* data, const double* x,
                                                           std::vector<double>* c) {
    QX_context* mc = data->get_main_context();
    const QxProblemData& p = mc->prob;
    const std::vector<double> rounded = roundFractional(mc, x);
    double obj = 0.0;
    const int32_t rc = mc->returnCode, status = mc->solveStatus;
    const int eval = callbackForFC(mc, rounded.data(), &obj, c->data(), mc->creatorUserPtr);
    mc->returnCode = rc;
    mc->solveStatus = status;
    if (eval != 0) return nullptr;
    double conViol = 0.0, varViol = 0.0;
    const double violation =
        std::max(maxInfeasibility(mc, p.numCons, p.numVars, c->data(), p.cLoBnds, p.cUpBnds, rounded.data(),
                                  p.xLoBnds, p.xUpBnds, &conViol, &varViol),
                 modelPairViolation(mc, rounded.data()));
    if (violation > kStartFeasibility) return nullptr;
    return std::make_shared<Solution>(data, rounded.data(), c->data(), obj, violation, 0.0, "INIT");
}

}  // namespace

InitialTask::InitialTask(MachineGlobalData* machine_global_data)
    : treesearch::AbstractTask(machine_global_data), QuarixTask(machine_global_data) {}

InitialTask::~InitialTask() = default;

void InitialTask::run() {
    auto* data = static_cast<MachineGlobalData*>(machine_global_data);
    QX_context* mc = data->get_main_context();
    const QxProblemData& p = mc->prob;
    // A least-squares evaluation writes the residuals into the same array.
    std::vector<double> c(static_cast<size_t>(fcValueRoom(mc)), 0.0);

    std::shared_ptr<treesearch::AbstractSolution> first, second;
    if (p.x != nullptr) first = roundedStart(data, p.x, &c);
    if (mc->api.mipXInitVals != nullptr) {
        second = roundedStart(data, mc->api.mipXInitVals, &c);
        // Also when the rounded values are feasible: the repair solves the
        // continuous part from them and may find a better point.
        submit(std::make_unique<RepairTask>(this, mc->api.mipXInitVals));
    }

    const QxOptions& o = mc->opt;
    if (o.mip_heuristic_misqp == 1) submit(std::make_unique<MisqpTask>(this, nullptr, nullptr));

    // With the multistart the relaxation is solved from several start
    // points first; its gathering task starts one search per distinct result.
    const bool multistart = o.mip_multistart == 1 && o.ms_maxsolves > 1;
    if (multistart) {
        MultiStartState* repository = nullptr;
        msRepositoryCreate(mc, &repository);
        struct Release {
            QX_context* mc;
            MultiStartState** r;
            ~Release() { msRepositoryFree(mc, r); }
        } release{mc, &repository};
        const int64_t count = std::max<int64_t>(o.ms_maxsolves, 1);
        auto gathering = std::make_unique<MultiStartTask>(this, o.ms_maxsolves);
        std::vector<double> start(static_cast<size_t>(p.numVars), 0.0);
        for (int64_t i = 0; i < count; ++i) {
            std::fill(start.begin(), start.end(), 0.0);
            msInitialPoint(mc, repository, 0, &mc->randState, start.data());
            auto evaluation = std::make_unique<MultiStartEvaluationTask>(this, i, start.data(), gathering.get());
            gathering->add_predecessor(*evaluation);
            submit(std::move(evaluation));
        }
        submit(std::move(gathering));
    } else {
        // Every tree has a search of variant 1; with restarts a variant-0
        // search runs first and hands over when it decides to restart.
        auto submitTree = [&](int64_t variant) {
            std::shared_ptr<NodeNLPBB> root = data->new_root_node(0, variant);
            auto task =
                std::make_unique<SubtreeTaskNLPBB>(this, data->make_local_node_manager(root), std::vector<double>());
            task->info().tree_index = 0;
            task->info().tree_variant = variant;
            submit(std::move(task));
        };
        if (o.mip_restart == 1) submitTree(0);
        submitTree(1);
    }

    const int64_t generation = o.mip_restart == 0 ? 1 : 0;
    data->apply_to_targeted_time_stamp_data(*this, [data, first, second, generation, multistart](
                                                       treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        auto& stamp = static_cast<MachineGlobalData::TimeStampData&>(raw);
        for (const std::shared_ptr<Cut>& cut : data->get_root_cuts()) {
            MachineGlobalData::CutStatistics& s = stamp.cut_statistics[static_cast<size_t>(cut->get_family())];
            ++s.root_generated;
            ++s.tree_generated;
        }
        if (first) stamp.solution_pool->insert(first);
        if (second) stamp.solution_pool->insert(second);
        if (multistart) return;  // the gathering task publishes the records
        MachineGlobalData::BranchAndBoundInfo record;
        record.processed_nodes = 0;
        record.open_nodes = 1;
        record.restart_generation = generation;
        stamp.branch_and_bound_infos.push_back(record);
    });
}

}  // namespace quarix
