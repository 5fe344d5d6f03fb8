// Solutions of the search.
#include "treesearch/ts_solution.h"

#include <algorithm>
#include <stdexcept>

#include "context/context.h"
#include "treesearch/ts_machine_global_data.h"

namespace quarix {

namespace {

// Rejects a null owner before it is dereferenced; the constructors and `is_better_than` all go
// through here.
const QX_context* mainContextOf(const MachineGlobalData* owner) {
    if (owner == nullptr) throw std::invalid_argument("A solution needs the search data that owns it.");
    return owner->get_main_context();
}

void requireGetter(int rc, const char* getter, const std::string& tag) {
    if (rc != 0) throw std::runtime_error(std::string("Failed to construct solution (") + getter + ") (" + tag + ")");
}

}  // namespace

Solution::Solution(const MachineGlobalData* owner, const double* point, const double* constraint_values,
                   double objective, double feasibility_error, double optimality_error, std::string tag)
    : owner(owner),
      objective(objective),
      feasibility_error(feasibility_error),
      optimality_error(optimality_error),
      tag(std::move(tag)) {
    // Reads exactly as many values as the main context has variables and constraints, so the
    // arrays must be at least that long. An array whose count is 0 is not touched and may be null.
    const QX_context* mc = mainContextOf(owner);
    const int32_t n = mc->prob.numVars, m = mc->prob.numCons;
    if (n > 0) this->point.assign(point, point + n);
    if (m > 0) this->constraint_values.assign(constraint_values, constraint_values + m);
}

Solution::Solution(const MachineGlobalData* owner, QX_context* qc, std::string tag) : owner(owner), tag(std::move(tag)) {
    // Called for its null check alone; the values come from `qc`.
    mainContextOf(owner);
    // Has to come before the sizes are read straight from `qc`. Passing the error code to
    // `requireGetter` gives the same kind of message as a failing getter.
    if (qc == nullptr || qc->magic != QX_CONTEXT_MAGIC)
        requireGetter(QX_RC_BAD_QXPTR, "QX_get_obj_value", this->tag);
    // The getters write into these buffers, so they are sized first; a negative count gives an
    // empty one.
    point.assign(std::max(qc->prob.numVars, 0), 0.0);
    constraint_values.assign(std::max(qc->prob.numCons, 0), 0.0);
    requireGetter(QX_get_obj_value(qc, &objective), "QX_get_obj_value", this->tag);
    requireGetter(QX_get_var_primal_values_all(qc, point.data()), "QX_get_var_primal_values_all", this->tag);
    int m = 0;
    requireGetter(QX_get_number_cons(qc, &m), "QX_get_number_cons", this->tag);
    if (m > 0) requireGetter(QX_get_con_values_all(qc, constraint_values.data()), "QX_get_con_values_all", this->tag);
    requireGetter(QX_get_abs_feas_error(qc, &feasibility_error), "QX_get_abs_feas_error", this->tag);
    requireGetter(QX_get_abs_opt_error(qc, &optimality_error), "QX_get_abs_opt_error", this->tag);
}

Solution::~Solution() = default;

// The comparison is strict, so a tie is not better: when minimising, 9.5 beats 10.0, but 10.0 does
// not beat 10.0. `other` must be a `Solution`, as the cast is unchecked.
bool Solution::is_better_than(const AbstractSolution& other) const {
    const Solution& o = static_cast<const Solution&>(other);
    if (mainContextOf(owner)->prob.objGoal == QX_OBJGOAL_MINIMIZE) return objective < o.objective;
    return o.objective < objective;
}

void Solution::write_to_context(QX_context* ctx, bool final) const {
    const int32_t n = ctx->prob.numVars, m = ctx->prob.numCons;
    // Checked before the first write, so a refused call leaves the context unchanged. Surplus
    // values are allowed and ignored; constraint values matter only for a final write.
    if (static_cast<int64_t>(point.size()) < n || (final && static_cast<int64_t>(constraint_values.size()) < m))
        throw std::length_error("Solution (" + tag + ") has " + std::to_string(point.size()) + " values and " +
                                std::to_string(constraint_values.size()) + " constraint values for a context of " +
                                std::to_string(n) + " variables and " + std::to_string(m) + " constraints.");
    QxMinlpFields& mip = ctx->mip;
    if (n > 0) allocDoubleArray(ctx, &mip.mipIncumbentX, n);
    mip.mipIncumbentFound = 1;
    mip.mipIncumbentObj = objective;
    std::copy(point.begin(), point.begin() + n, mip.mipIncumbentX);
    // An interim write updates the incumbent only and leaves the problem's own result fields
    // alone.
    if (!final) return;
    QxProblemData& p = ctx->prob;
    p.objValue = objective;
    // Nothing is allocated here: `x` and `c` must already have room for n and m values.
    std::copy(point.begin(), point.begin() + n, p.x);
    std::copy(constraint_values.begin(), constraint_values.begin() + m, p.c);
    ctx->absFeasError = feasibility_error;
    ctx->absOptError = optimality_error;
}

}  // namespace quarix
