// An integer-feasible point found by a task of the search: a node relaxation
// with an integral solution, a rounded point or a heuristic's result. Shared
// between pools and tasks and never changed after construction.
#pragma once

#include <string>
#include <vector>

#include "treesearch/ts_solution_pool.h"

struct QX_context;

namespace quarix {

class MachineGlobalData;

class Solution : public treesearch::AbstractSolution {
public:
    // Copies n point values and m constraint values, n and m being the
    // numbers of variables and constraints of the owner's main context.
    Solution(const MachineGlobalData* owner, const double* point, const double* constraint_values, double objective,
             double feasibility_error, double optimality_error, std::string tag);
    // Reads the result of a solved sub-context through the public getters;
    // throws std::runtime_error naming the getter that fails.
    Solution(const MachineGlobalData* owner, QX_context* qc, std::string tag);
    ~Solution() override;

    // Strictly better under the main context's objective goal; equal
    // objectives are equivalent.
    bool is_better_than(const AbstractSolution& other) const override;

    // Always the incumbent flag, objective and point; with `final` also the
    // context's objective, point, constraint values and errors. Throws
    // std::length_error when the solution holds fewer values than the
    // context has variables or constraints.
    void write_to_context(QX_context* ctx, bool final) const;

    const std::vector<double>& get_point() const { return point; }
    const std::vector<double>& get_constraint_values() const { return constraint_values; }
    double get_objective() const { return objective; }
    double get_feasibility_error() const { return feasibility_error; }
    double get_optimality_error() const { return optimality_error; }
    const std::string& get_tag() const { return tag; }

private:
    const MachineGlobalData* owner;  // not owned
    std::vector<double> point;
    std::vector<double> constraint_values;
    double objective = 0.0;
    double feasibility_error = 0.0;
    double optimality_error = 0.0;
    std::string tag;  // who found it, shown in the node log
};

}  // namespace quarix
