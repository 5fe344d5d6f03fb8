// The feasibility pump task: two clones of the node's problem, one with the
// integer variables fixed at the current rounding, one that minimises the
// distance to it; binaries measure their distance in the objective, general
// integers through two non-negative variables p, q and a row
// x_j - p + q = target_j, both variables counted in the objective.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api.h"
#include "context/context.h"
#include "minlp/minlp.h"
#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_return_codes.h"
#include "treesearch/ts_rounding.h"
#include "treesearch/ts_solution.h"
#include "treesearch/ts_sub_context.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

std::string rcText(int rc) { return std::to_string(rc); }

// Turns a non-zero return code into an exception that leaves the pump's run. The message carries
// the name of the call but not the code.
void require(int rc, const char* call) {
    if (rc != 0) throw std::runtime_error(std::string("Failed in feasibility pump (") + call + ")");
}

// As require, for the building of the p, q rows, where the message also tells the variable and the
// code.
void requireExtra(int rc, const char* what, const char* call, int32_t j) {
    if (rc != 0)
        throw std::runtime_error(std::string("Failed to add Feasibility Pump ") + what + "; function: '" + call +
                                 "'; variable: '" + std::to_string(j) + "'; nRC: '" + rcText(rc) + "'.'");
}

// Both time-limit codes count, with or without a feasible point. solve_fixed tests for a feasible
// point first, so such a point is not lost to the limit.
bool timeLimit(int rc) { return rc == QX_RC_TIME_LIMIT_FEAS || rc == QX_RC_TIME_LIMIT_INFEAS; }

// With n = 0 the vector is empty and its data pointer may be null, so the call is skipped.
void makeContinuous(QX_context* qc, int32_t n) {
    std::vector<int> continuous(static_cast<size_t>(n), 0);
    if (n > 0) QX_set_var_types_all(qc, continuous.data());
}

// The two clones of one run and the pump's record over them.
class ContextSolves : public PumpSolves {
public:
    // The start point and the statistics are held by reference and must outlive this object.
    ContextSolves(HeuristicTask& task, MachineGlobalData& data, const std::vector<double>& start,
                  QuarixNlpStatistics& statistics)
        : task(task), data(data), mc(data.get_main_context()), start(start), statistics(statistics) {
        n = mc->prob.numVars;
        // The buffer gets its size before the distance clone is built, because the clone's record
        // stores its address. The extra entry keeps it non-empty when n is 0.
        target.assign(static_cast<size_t>(n) + 1, 0.0);
        makeDistanceContext();
    }

    // A feasible point decides the outcome before the stop tests, so a solve that found one counts
    // even if a stop was requested meanwhile. Other failures return kGoOn, since an infeasible
    // fixing is the normal reason to go on to the distance solve.
    Outcome solve_fixed(const std::vector<double>& rounded) override {
        // One clone serves every fixing. The fixings are clamped into the
        // node's bounds, kept from the clone's creation: the clone's own
        // bounds hold the previous fixing.
        if (!fixed) {
            task.make_clone(fixed, true);
            makeContinuous(fixed.get(), n);
            // The bounds must be copied before the loop below first overwrites them. Otherwise
            // later roundings would be clamped to the first fixing.
            nodeLo.assign(fixed->prob.xLoBnds, fixed->prob.xLoBnds + n);
            nodeUp.assign(fixed->prob.xUpBnds, fixed->prob.xUpBnds + n);
        }
        QX_context* f = fixed.get();
        const double tol = mc->opt.mip_integer_tol;
        for (int32_t j = 0; j < n; ++j) {
            // The types come from the main context, because the clone's variables have all been
            // made continuous.
            if (!isIntegerType(mc->prob.xTypes[j])) continue;
            const double v = pumpFixing(rounded[static_cast<size_t>(j)], nodeLo[static_cast<size_t>(j)],
                                        nodeUp[static_cast<size_t>(j)], tol);
            // Equal bounds fix the variable; the continuous ones keep the node's bounds and remain
            // free for the solve.
            require(QX_set_var_lobnd(f, j, v), "QX_set_var_lobnd");
            require(QX_set_var_upbnd(f, j, v), "QX_set_var_upbnd");
        }
        // Each fixing starts from the same start point, not from where the previous solve ended.
        require(QX_set_var_primal_init_values_all(f, start.data()), "QX_set_var_primal_init_values_all");
        const int rc = QX_solve(f);
        // The solve is counted before its outcome is judged, so failed solves are in the
        // statistics too.
        statistics += QuarixNlpStatistics(f);
        if (returnCodeHasFeasiblePoint(rc)) return kFeasible;
        if (data.stop_requested() || timeLimit(rc)) return kStop;
        return kGoOn;
    }

    // Moves the target to the new rounding and solves for the nearest relaxed point. A return code
    // other than a time limit still leads on, so the next rounding works from whatever x the solve
    // left.
    Outcome solve_distance(const std::vector<double>& rounded) override {
        QX_context* d = distance.get();
        // The target is overwritten in place: the clone's record points into this buffer, and a
        // reallocation would leave that pointer dangling.
        std::copy(rounded.begin(), rounded.begin() + n, target.begin());
        for (int32_t j = 0; j < n; ++j)
            require(QX_set_var_primal_init_value(d, j, start[static_cast<size_t>(j)]), "QX_set_var_primal_init_value");
        // Both row bounds move to the target, which keeps the row an equality. With t = 3 and x_j
        // = 2.4 the row needs q - p = 0.6, and minimising p + q gives q = 0.6, p = 0, the distance
        // itself.
        for (const GeneralRow& g : generals) {
            const double t = rounded[static_cast<size_t>(g.variable)];
            require(QX_set_con_lobnd(d, g.row, t), "QX_set_con_lobnd");
            require(QX_set_con_upbnd(d, g.row, t), "QX_set_con_upbnd");
        }
        const int rc = QX_solve(d);
        statistics += QuarixNlpStatistics(d);
        if (data.stop_requested() || timeLimit(rc)) return kStop;
        // The ranges are read again after the solve, since the bounds that the solve saved are
        // part of them.
        readModel();
        return kGoOn;
    }

    // Points into the distance clone, so it is invalid after release(). The pump reads the first n
    // entries, the original variables.
    const double* point() const override { return distance->prob.x; }
    const PumpModel& model() const override { return shape; }

    // Rounds by the main context, which still has the integer types that the clones have given up.
    std::vector<double> round(const double* x) override { return roundFractional(mc, x); }

    // Null until the first solve_fixed. The task reads it after a successful pump, when the clone
    // holds the feasible point.
    QX_context* fixed_context() const { return fixed.get(); }
    // Frees both clones (a failing free throws, which a destructor may not).
    void release() {
        fixed.reset();
        distance.reset();
    }

private:
    // Remembers which row belongs to which general integer, so solve_distance can move its
    // right-hand side.
    struct GeneralRow {
        int32_t variable;
        int32_t row;
    };

    // The record is filled first because the clone is created from it. The extra variables and
    // rows follow, as they are added to the finished clone.
    void makeDistanceContext() {
        record = MINLPsubproblem{};
        record.slackObjFlag = 0;
        record.distanceFlag = 1;
        record.nOrig = n;
        record.roundedX = target.data();
        record.origContext = mc;
        record.n = record.nSub = n;
        record.m = record.mSub = mc->prob.numCons;
        record.nnzJ = record.nnzJSub = mc->prob.jacNnz;
        record.nnzH = record.nnzHSub = mc->prob.hessNnz;
        task.make_clone(distance, true, &record);
        QX_context* d = distance.get();
        makeContinuous(d, n);
        d->creatorKind = kCreatorTreePump;
        // The distance is minimised whatever the goal of the original problem is.
        const int goal = QX_set_obj_goal(d, QX_OBJGOAL_MINIMIZE);
        if (goal != 0)
            throw std::runtime_error(
                "Failed to set Feasibility Pump objective goal; function: 'QX_set_obj_goal'; nRC: '" + rcText(goal) +
                "'.'");
        for (int32_t j = 0; j < n; ++j)
            if (mc->prob.xTypes[j] == 1) addGeneralDistance(d, j);
        // The record's range of extra variables, and their saved types.
        record.nTot = d->prob.numVars;
        // The types array has to cover the extra variables too; p and q are entered as continuous
        // behind the first n entries.
        allocIntArray(d, &d->mip.mipVarTypes, d->prob.numVars);
        std::fill(d->mip.mipVarTypes + n, d->mip.mipVarTypes + d->prob.numVars, 0);
        // The length n of this list bounds the loops of the flip and the perturbation, so p and q
        // are not touched by them.
        shape.types.assign(mc->prob.xTypes, mc->prob.xTypes + n);
    }

    // Adds p and q with lower bound 0 and the row x_j - p + q. The row bounds of 0 are
    // placeholders: solve_distance sets them to the target before it solves.
    void addGeneralDistance(QX_context* d, int32_t j) {
        int p = -1, q = -1, row = -1;
        requireExtra(QX_add_vars(d, 1, &p), "extra variable", "QX_add_vars", j);
        requireExtra(QX_add_vars(d, 1, &q), "extra variable", "QX_add_vars", j);
        requireExtra(QX_set_var_lobnd(d, p, 0.0), "extra variable", "QX_set_var_lobnd", j);
        requireExtra(QX_set_var_lobnd(d, q, 0.0), "extra variable", "QX_set_var_lobnd", j);
        requireExtra(QX_add_con(d, &row), "extra constraint", "QX_add_con", j);
        requireExtra(QX_set_con_lobnd(d, row, 0.0), "extra constraint lower bound", "QX_set_con_lobnd", j);
        requireExtra(QX_set_con_upbnd(d, row, 0.0), "extra constraint upper bound", "QX_set_con_upbnd", j);
        requireExtra(QX_add_con_linear_term(d, row, j, 1.0), "extra constraint term", "QX_add_con_linear_term", j);
        requireExtra(QX_add_con_linear_term(d, row, p, -1.0), "extra constraint term", "QX_add_con_linear_term", j);
        requireExtra(QX_add_con_linear_term(d, row, q, 1.0), "extra constraint term", "QX_add_con_linear_term", j);
        generals.push_back({j, row});
    }

    // The integer ranges of the flip and perturbation: the distance
    // context's bounds and those its solve saved, where it saved them.
    void readModel() {
        const QX_context* d = distance.get();
        const double tol = d->opt.mip_integer_tol;
        const double* savedLo = d->pre.presolveXLoBnds;
        const double* savedUp = d->pre.presolveXUpBnds;
        shape.lo.resize(static_cast<size_t>(n));
        shape.up.resize(static_cast<size_t>(n));
        for (int32_t j = 0; j < n; ++j) {
            // The tolerance absorbs noise around an integer bound. With tol = 1e-5, a lower bound
            // of 0.9999999 gives 1 and an upper bound of 3.0000001 gives 3.
            double lo = std::floor(d->prob.xLoBnds[j] + tol), up = std::ceil(d->prob.xUpBnds[j] - tol);
            // Where saved bounds exist, the tighter of the two ranges is kept.
            if (savedLo != nullptr) lo = std::max(lo, std::floor(savedLo[j] + tol));
            if (savedUp != nullptr) up = std::min(up, std::ceil(savedUp[j] - tol));
            shape.lo[static_cast<size_t>(j)] = lo;
            shape.up[static_cast<size_t>(j)] = up;
        }
    }

    HeuristicTask& task;
    MachineGlobalData& data;
    QX_context* mc;
    const std::vector<double>& start;
    QuarixNlpStatistics& statistics;
    int32_t n = 0;
    MINLPsubproblem record{};
    std::vector<double> target;
    std::vector<GeneralRow> generals;
    PumpModel shape;
    // Released before the record and the target the distance clone points to.
    QcHandle distance;
    QcHandle fixed;
    std::vector<double> nodeLo, nodeUp;  // the node's bounds of the variables
};

}  // namespace

FeasibilityPumpTask::FeasibilityPumpTask(const QuarixTask* father, std::shared_ptr<treesearch::AbstractNode> node,
                                         const double* start_point)
    : treesearch::AbstractTask(father->get_machine_global_data()),
      HeuristicTask(father, std::move(node), start_point) {}

FeasibilityPumpTask::~FeasibilityPumpTask() = default;

std::string FeasibilityPumpTask::name() const { return heuristicTaskName(*this, node_.get(), "feaspump"); }

// The incumbent from begin_run is handed on to finishHeuristicTask. The two clones live until the
// solution has been built and recorded, and are then freed explicitly.
void FeasibilityPumpTask::run() {
    const std::shared_ptr<Solution> best = begin_run();
    QuarixNlpStatistics statistics;
    ContextSolves solves(*this, data(), start_point_, statistics);
    std::vector<double> rounded = roundFractional(data().get_main_context(), start_point_.data());
    // A pump without a node has no father to end at; it perturbs as at a
    // tree's root.
    const bool perturb = !node_ || !node_->father;
    const bool found = runPumpIterations(solves, std::move(rounded), max_iterations_, perturb).found;
    // The time is taken before the solution is built, so it covers the pump but not the
    // bookkeeping.
    const double seconds = elapsed_seconds();
    std::shared_ptr<Solution> solution;
    // The solution is built from the fixed clone, so this has to come before release().
    if (found) solution = std::make_shared<Solution>(&data(), solves.fixed_context(), node_ ? "FP" : "RFP");
    finishHeuristicTask(*this, MachineGlobalData::kFeasibilityPump, solution, best, statistics, seconds);
    solves.release();
}

}  // namespace quarix
