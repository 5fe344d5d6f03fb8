// Mixed-integer multistart tasks.
#include "treesearch/ts_multistart.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "api/api.h"
#include "context/context.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_sub_context.h"
#include "treesearch/ts_subtree_nlpbb.h"

namespace quarix {

namespace {

// Evaluation tasks each solve a continuous clone from their own start point and write the outcome
// into the gathering task's slot for their index. The gathering task then filters and ranks the
// slots and starts tree searches from the points that remain. It must therefore run after the
// evaluations have written, and must outlive them, since they hold a plain pointer to it. Every
// task here has to belong to a search whose global data is a MachineGlobalData, otherwise
// searchData throws.
MachineGlobalData& searchData(const treesearch::AbstractTask& task) {
    auto* data = dynamic_cast<MachineGlobalData*>(task.get_machine_global_data());
    if (data == nullptr) throw std::logic_error("Multistart needs a task of a Quarix search.");
    return *data;
}

// The tolerance is absolute, for the objective and for each coordinate. Only the common length is
// compared, and return codes play no part.
bool duplicate(const MultiStartEvaluationResult& a, const MultiStartEvaluationResult& b, double tol) {
    if (std::fabs(a.objective - b.objective) > tol) return false;
    const size_t n = std::min(a.point.size(), b.point.size());
    for (size_t j = 0; j < n; ++j)
        if (std::fabs(a.point[j] - b.point[j]) > tol) return false;
    return true;
}

}  // namespace

// Each result is compared with those already kept, so the earliest of a close group survives. With
// tol 1, equal objectives and one-variable points 0, 0.8 and 1.6, the second is dropped but the
// third stays, because 0.8 is no longer there to match it.
std::vector<MultiStartEvaluationResult> keptMultiStartResults(const std::vector<MultiStartEvaluationResult>& results,
                                                              double tol, int64_t keep, bool minimise) {
    std::vector<MultiStartEvaluationResult> kept;
    for (const MultiStartEvaluationResult& r : results) {
        if (r.return_code == QX_RC_EVAL_ERR) continue;
        if (std::any_of(kept.begin(), kept.end(), [&](const MultiStartEvaluationResult& u) { return duplicate(u, r, tol); }))
            continue;
        kept.push_back(r);
    }
    // Without a positive limit the start-point order stays and no return code is classified.
    if (keep <= 0) return kept;
    // Stable, so that equal results keep start-point order everywhere.
    std::stable_sort(kept.begin(), kept.end(), [minimise](const MultiStartEvaluationResult& a, const MultiStartEvaluationResult& b) {
        // The objective only breaks ties between the classes: when minimising, a conclusive result
        // with objective 9 still precedes an inconclusive one with 5.
        const bool ca = returnCodeIsConclusive(a.return_code), cb = returnCodeIsConclusive(b.return_code);
        if (ca != cb) return ca;
        const bool fa = returnCodeHasFeasiblePoint(a.return_code), fb = returnCodeHasFeasiblePoint(b.return_code);
        if (fa != fb) return fa;
        return minimise ? a.objective < b.objective : a.objective > b.objective;
    });
    if (static_cast<int64_t>(kept.size()) > keep) kept.resize(static_cast<size_t>(keep));
    return kept;
}

// All slots are created here and the vector is not resized later, so references handed out by
// result() stay valid while evaluations fill them.
MultiStartTask::MultiStartTask(const QuarixTask* creator, int64_t count)
    : treesearch::AbstractTask(creator->get_machine_global_data()),
      QuarixTask(creator),
      results(static_cast<size_t>(std::max<int64_t>(count, 0))) {}

MultiStartTask::~MultiStartTask() = default;

void MultiStartTask::run() {
    MachineGlobalData& data = searchData(*this);
    const QxOptions& o = data.get_main_context()->opt;
    const std::vector<MultiStartEvaluationResult> kept =
        keptMultiStartResults(results, o.ms_savetol, std::max(o.ms_num_to_save, 0), data.minimising());
    const int64_t m = static_cast<int64_t>(kept.size());
    for (int64_t k = 0; k < m; ++k) {
        auto start = [&](int64_t variant) {
            std::shared_ptr<NodeNLPBB> root = data.new_root_node(k, variant);
            auto task = std::make_unique<SubtreeTaskNLPBB>(this, data.make_local_node_manager(root),
                                                           kept[static_cast<size_t>(k)].point);
            task->info().tree_index = k;
            task->info().tree_variant = variant;
            data.add_task(this, std::move(task));
        };
        // Variant 1 is started for every tree; only setting 1 also starts variant 0, and does so
        // first.
        if (o.mip_restart == 1) start(0);
        start(1);
    }
    // Setting 0 marks the trees as past their restart from the outset; any other value leaves them
    // at generation 0.
    const int64_t generation = o.mip_restart == 0 ? 1 : 0;
    data.apply_to_targeted_time_stamp_data(*this, [m, generation](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        auto& stamp = static_cast<MachineGlobalData::TimeStampData&>(raw);
        // Records are appended in the order of k, matching the tree_index given to the tasks
        // above. Each starts with one open node, even when both variants were started.
        for (int64_t k = 0; k < m; ++k) {
            MachineGlobalData::BranchAndBoundInfo record;
            record.open_nodes = 1;
            record.restart_generation = generation;
            stamp.branch_and_bound_infos.push_back(record);
        }
    });
}

MultiStartEvaluationTask::MultiStartEvaluationTask(const QuarixTask* creator, int64_t index, const double* start_point,
                                                   MultiStartTask* gathering)
    : treesearch::AbstractTask(creator->get_machine_global_data()),
      QuarixTask(creator),
      index(index),
      gathering(gathering) {
    // Copies numVars values, so the caller's array must hold at least that many but need not
    // outlive the constructor.
    const int32_t n = searchData(*this).get_main_context()->prob.numVars;
    this->start_point.assign(start_point, start_point + n);
}

MultiStartEvaluationTask::~MultiStartEvaluationTask() = default;

void MultiStartEvaluationTask::run() {
    MachineGlobalData& data = searchData(*this);
    const int32_t n = data.get_main_context()->prob.numVars;
    BuildContextUserParams params;
    params.machine_global_data = &data;
    params.task = this;
    QcHandle clone;
    createSubContext(clone, params, nullptr, true);
    QX_context* qc = clone.get();
    // Setting every type to 0 makes the clone continuous, so this solve is the relaxation and not
    // a nested tree search.
    std::vector<int> continuous(static_cast<size_t>(n), 0);
    if (n > 0) QX_set_var_types_all(qc, continuous.data());
    QX_set_var_primal_init_values_all(qc, start_point.data());
    const int rc = QX_solve(qc);
    MultiStartEvaluationResult& r = gathering->result(index);
    // The code is stored even for a failed solve, since the gathering task relies on it to drop
    // evaluation errors.
    r.return_code = rc;
    QX_get_obj_value(qc, &r.objective);
    r.point.assign(static_cast<size_t>(n), 0.0);
    if (n > 0) QX_get_var_primal_values_all(qc, r.point.data());
    data.apply_to_targeted_time_stamp_data(*this, [qc](treesearch::AbstractMachineGlobalData::AbstractTimeStampData& raw) {
        static_cast<MachineGlobalData::TimeStampData&>(raw).statistics += QuarixNlpStatistics(qc);
    });
    // Released only now, because the statistics update above still reads the clone through qc.
    clone.reset();
}

}  // namespace quarix
