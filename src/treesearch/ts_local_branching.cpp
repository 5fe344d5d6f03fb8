// Local branching: the whole problem with one row that keeps the integer
// and binary variables within distance 1 to k of the centre, solved with a
// small node limit.
#include <stdexcept>
#include <string>

#include "context/context.h"
#include "quarix.h"
#include "treesearch/ts_lns_tasks.h"
#include "treesearch/ts_machine_global_data.h"

namespace quarix {

namespace {

// Builds and solves a copy of the whole problem in which the integer variables must move a little,
// but not far, from a known solution. The row is assembled term by term from the centre, and its
// bounds are set once all shifts are known. The centre grows along with the added columns, so it
// can serve as the start point afterwards. Any failing setter ends the task's preparation with an
// exception.
void require(int rc, const char* message) {
    if (rc != 0) throw std::runtime_error(message);
}

}  // namespace

LocalBranchingTask::LocalBranchingTask(const QuarixTask* creator, const double* point)
    : treesearch::AbstractTask(creator->get_machine_global_data()), QuarixTask(creator) {
    // Copies exactly the main context's variable count, so the caller's array may be longer and
    // need not outlive the constructor.
    const int32_t n = heuristicSearchData(*this).get_main_context()->prob.numVars;
    centre.assign(point, point + n);
}

LocalBranchingTask::~LocalBranchingTask() = default;

void LocalBranchingTask::add_local_branching_constraint(QX_context* q) {
    const QX_context* mc = heuristicSearchData(*this).get_main_context();
    int b = -1;
    require(QX_add_con(q, &b), "Failed to add Local Branching constraint (QX_add_con).");
    double lower = 1.0, upper = static_cast<double>(neighbourhood_size);
    const double t = mc->opt.mip_integer_tol;
    const auto term = [q](int row, int var, double w, const char* message) {
        require(QX_add_con_linear_term(q, row, var, w), message);
    };
    const char* kTerm = "Failed to add Local Branching constraint term (QX_add_con_linear_term).";
    const char* kExtraVar = "Failed to add Local Branching extra variable (QX_add_var).";

    // The range is fixed before the loop starts, so columns added inside it are not visited.
    forMainIntegerVariables(mc, q, [&](int32_t i) {
        const bool binary = mc->prob.xTypes[i] == QX_VARTYPE_BINARY;
        if (!binary && !general_integers) return;
        const double l = q->prob.xLoBnds[i], u = q->prob.xUpBnds[i], c = centre[static_cast<size_t>(i)];
        // A fixed general integer cannot move, and its weight 1 / (u - l)
        // would not be finite.
        if (!binary && u - l < 0.5) return;
        // Dividing by the range makes a full sweep count as 1: with bounds 0 and 4 the weight is
        // 0.25, and a move of 2 counts 0.5.
        const double w = binary ? 1.0 : 1.0 / (u - l);
        if (l + t >= c) {
            term(b, i, w, kTerm);
        } else if (c >= u - t) {
            // For a binary at 1 the distance is 1 - x; the constant 1 moves into the row's bounds.
            // With binaries centred at (1, 0, 1) the row is -x1 + x2 - x3 within [-1, 8]: the
            // centre gives -2 and is cut off, while flipping x2 gives -1 and is allowed.
            term(b, i, -w, kTerm);
            lower -= 1.0;
            upper -= 1.0;
        } else {
            // x_i - p + q = c: p and q measure the move above and below c.
            int p = -1, m = -1;
            require(QX_add_var(q, &p), kExtraVar);
            // One value per added column keeps the centre aligned with q's variables; zero fits a
            // start at the centre.
            centre.push_back(0.0);
            require(QX_set_var_lobnd(q, p, 0.0), "Failed to add Local Branching extra variable (QX_set_var_lobnd).");
            require(QX_set_var_upbnd(q, p, u - c), "Failed to add Local Branching extra variable (QX_set_var_upbnd).");
            require(QX_add_var(q, &m), kExtraVar);
            centre.push_back(0.0);
            require(QX_set_var_lobnd(q, m, 0.0), "Failed to add Local Branching extra variable (QX_set_var_lobnd).");
            require(QX_set_var_upbnd(q, m, c - l), "Failed to add Local Branching extra variable (QX_set_var_upbnd).");
            term(b, p, w, kTerm);
            term(b, m, w, kTerm);
            int e = -1;
            require(QX_add_con(q, &e), "Failed to add Local Branching extra constraint (QX_add_con).");
            const char* kExtraTerm = "Failed to add Local Branching extra constraint term (QX_add_con_linear_term).";
            // With bounds 0 and 4 and c = 1, the value x_i = 3 is met by p = 2 and m = 0, which
            // adds 0.25 * 2 = 0.5 to the row.
            term(e, i, 1.0, kExtraTerm);
            term(e, p, -1.0, kExtraTerm);
            term(e, m, 1.0, kExtraTerm);
            const int rc = QX_set_con_lobnd(q, e, c);
            if (rc != 0)
                throw std::runtime_error(
                    "Failed to add Local Branching extra constraint lower bound (QX_set_con_lobnd, nRC: " +
                    std::to_string(rc) + ").");
            require(QX_set_con_upbnd(q, e, c),
                    "Failed to add Local Branching extra constraint upper bound (QX_set_con_upbnd).");
        }
    });
    require(QX_set_con_lobnd(q, b, lower), "Failed to add Local Branching constraint lower bound (QX_set_con_lobnd).");
    require(QX_set_con_upbnd(q, b, upper), "Failed to add Local Branching constraint upper bound (QX_set_con_upbnd).");
}

void LocalBranchingTask::run() {
    RestrictedSolve solve;
    solve.tag = "LB";
    solve.heuristic = MachineGlobalData::kLocalBranching;
    solve.cutoff_message = "Failed to set cutoff in Local Branching.";
    solve.prepare = [this](QX_context* q) {
        // Must come before the start values are set, because it appends the entries for the added
        // columns to the centre.
        add_local_branching_constraint(q);
        QX_set_var_primal_init_values_all(q, centre.data());
        setNeighbourhoodOptions(q, node_limit);
    };
    runRestrictedSolve(*this, solve);
}

}  // namespace quarix
