// The repair of the caller's mixed-integer start values: their integer part
// rounded and fixed, every variable made continuous and the rest solved
// from the given point. When that fails the point goes on to the pump and
// to local branching, as the options allow.
#include <algorithm>
#include <cmath>
#include <utility>

#include "context/context.h"
#include "quarix.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_rounding.h"
#include "treesearch/ts_sub_context.h"

namespace quarix {

std::vector<double> repairFixings(const QX_context* q, const double* point) {
    std::vector<double> r = roundFractional(q, point);
    // The rounding moves a value far outside its bounds by one unit only:
    // a fixing there would make a point that breaks the model's bounds.
    const double t = q->opt.mip_integer_tol;
    for (size_t i = 0; i < r.size(); ++i) {
        const double lo = std::ceil(q->prob.xLoBnds[i] - t), up = std::floor(q->prob.xUpBnds[i] + t);
        if (lo <= up) r[i] = std::clamp(r[i], lo, up);
    }
    return r;
}

RepairTask::RepairTask(const QuarixTask* creator, const double* point)
    : treesearch::AbstractTask(creator->get_machine_global_data()), QuarixTask(creator) {
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    this->point.assign(point, point + n);
}

RepairTask::~RepairTask() = default;

void RepairTask::run() {
    using Data = MachineGlobalData::TimeStampData;
    MachineGlobalData& data = heuristicSearchData(*this);
    const QX_context* mc = data.get_main_context();
    const auto& start = static_cast<const Data&>(data.get_starting_time_stamp_data(*this));
    const std::shared_ptr<Solution> best = Data::best_solution(*start.solution_pool);

    BuildContextUserParams params;
    params.machine_global_data = &data;
    params.task = this;
    QcHandle handle;
    createSubContext(handle, params, nullptr, false);
    QX_context* q = handle.get();

    const std::vector<double> r = repairFixings(q, point.data());
    const int32_t n = std::min(mc->prob.numVars, q->prob.numVars);
    for (int32_t i = 0; i < n; ++i) {
        QX_set_var_type(q, i, QX_VARTYPE_CONTINUOUS);
        if (mc->prob.xTypes != nullptr && isIntegerType(mc->prob.xTypes[i])) {
            QX_set_var_lobnd(q, i, r[static_cast<size_t>(i)]);
            QX_set_var_upbnd(q, i, r[static_cast<size_t>(i)]);
            QX_set_var_primal_init_value(q, i, r[static_cast<size_t>(i)]);
        } else {
            QX_set_var_primal_init_value(q, i, point[static_cast<size_t>(i)]);
        }
    }
    const int rc = QX_solve(q);

    std::shared_ptr<Solution> found;
    if (returnCodeHasFeasiblePoint(rc)) {
        found = std::make_shared<Solution>(&data, q, "IRRD");
    } else {
        // No feasible completion: the pump, then local branching, around
        // the unrounded point.
        if (mc->opt.mip_heuristic_feaspump == 1)
            data.add_task(this, std::make_unique<FeasibilityPumpTask>(this, nullptr, point.data()));
        if (std::max(mc->opt.mip_heuristic_lns, 0) & 4)
            data.add_task(this, std::make_unique<LocalBranchingTask>(this, point.data()));
    }
    finishUncountedTask(*this, found, best, QuarixNlpStatistics(q));
    handle.reset();
}

}  // namespace quarix
