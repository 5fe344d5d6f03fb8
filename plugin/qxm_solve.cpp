// qxmSolve: solves the transferred model and writes NORV's statuses,
// head-and-tail values and solution back into its model object.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

// NORV's head-and-tail items.
enum HeadTailItem : int {
    HT_ITERATIONS = 3,
    HT_OBJECTIVE = 5,
    HT_ZERO = 6,
    HT_NODES = 11,
    HT_RELAXATION_BOUND = 15,
};

// NORV's model and solve statuses the table and the views use.
enum NorvModelStatus : int {
    MS_OPTIMAL = 1,
    MS_LOCALLY_OPTIMAL = 2,
    MS_LOCALLY_INFEASIBLE = 5,
    MS_INTERMEDIATE_NONOPTIMAL = 7,
    MS_INTEGER_SOLUTION = 8,
    MS_INTEGER_INFEASIBLE = 10,
    MS_NO_SOLUTION = 13,
    MS_SOLVED = 16,
};
enum NorvSolveStatus : int { SS_NORMAL = 1, SS_ERROR = 10 };
enum NorvModelType : int { NORV_MCP = 5, NORV_CNS = 8 };
enum NorvRowType : int { ROW_GE = 1, ROW_LE = 2, ROW_MATCHED = 3 };
constexpr int kBasisSuperBasic = 2;
constexpr int kConditionNone = 0;
constexpr int kConditionInfeasible = 2;
constexpr int kConditionNonoptimal = 3;
constexpr int kMipExhaustedFeasible = -403;
constexpr int kUnboundedOrInfeasible = -301;
constexpr int kUserTermination = -504;

// Members follow the order in which the table's initialisers are written: the two ends of the
// range, then the row with solve status, model status, passPoint and throughFixer.
struct CodeRange {
    int high;  // from high down to low
    int low;
    qxmStatusRow row;
};

// The status table; code 0 is refined by the model's nonlinear and discrete
// counts, -403 by the incumbent.
const CodeRange kStatusTable[] = {
    {0, 0, {1, 1, true, false}},
    {-100, -103, {4, 7, true, true}},
    {-200, -201, {1, 4, true, true}},
    {-202, -202, {4, 6, true, true}},
    {-203, -205, {1, 4, true, true}},
    {-300, -301, {1, 18, false, false}},
    {-400, -400, {2, 7, true, true}},
    {-401, -401, {3, 7, true, true}},
    {-402, -402, {4, 7, true, true}},
    {-403, -403, {1, 8, true, false}},
    {-404, -406, {4, 7, true, true}},
    {-410, -410, {2, 6, true, true}},
    {-411, -411, {3, 6, true, true}},
    {-412, -412, {4, 6, true, true}},
    {-413, -413, {1, 10, false, false}},
    {-415, -416, {4, 6, true, true}},
    {-500, -501, {10, 13, false, false}},
    {-502, -503, {4, 14, false, false}},
    {-504, -504, {8, 6, true, true}},
    {-505, -518, {10, 13, false, false}},
    {-520, -522, {10, 13, false, false}},
    {-523, -524, {1, 14, false, false}},
    {-525, -532, {10, 13, false, false}},
    {-600, -600, {10, 13, false, false}},
};

// Picks -200 to -205 without -202, whose table row has a model status of its own. statuses() uses
// it to turn the infeasible status into the local one for models with nonlinear entries.
bool isInfeasibleCode(int rc) { return rc <= -200 && rc >= -205 && rc != -202; }

// Holds the working data of a single solve. The pointers are borrowed from the link and never
// released here; the vectors belong to the object and get their sizes in run(), so the other
// methods rely on run() having prepared them.
class ResultTransfer {
public:
    explicit ResultTransfer(qxmLinkRecord* link)
        : link_(link), mdx_(link->mdx), hvx_(link->hvx), qc_(link->qc) {}

    void run();

private:
    bool qxOk(int rc, const char* what) { return solverCallOk(link_->err, rc, what); }
    bool mdxOk(int rc, const char* what) { return mdxCallOk(link_->err, rc, what); }
    bool statuses(int rc);
    bool statistics();
    bool solution();
    bool complementarityView();

    qxmLinkRecord* link_;
    void* mdx_;
    void* hvx_;
    QX_context* qc_;
    // Lower case holds the counts of NORV's model object, upper case those of the solver's
    // problem. The vectors and the multiplier offsets in solution() follow the solver's counts,
    // while complementarityView() loops over NORV's.
    int n_ = 0, m_ = 0, N_ = 0, M_ = 0;
    double feasTol_ = 0.0, optTol_ = 0.0;
    bool passPoint_ = false, throughFixer_ = false;
    std::vector<double> x_, lambda_, c_;
};

// Must run before solution(), which depends on the two flags and the model status set here. A code
// outside the table raises an error and returns false before any status is written.
bool ResultTransfer::statuses(int rc) {
    qxmStatusRow row{};
    if (!qxmStatusFor(rc, &row)) {
        raiseError(link_->err, ERR_DATA, "Unknown Quarix return code: %d", rc);
        return false;
    }
    const int nonlinear = norv::mdxNLN(mdx_);
    const int discrete = norv::mdxNDisc(mdx_);
    if (rc == 0) {
        // With no nonlinear entries the result is 1, even if discrete variables exist. With 3
        // nonlinear entries it is 2 when there are no discrete variables and 8 when there are
        // some.
        row.modelStatus = nonlinear == 0 ? MS_OPTIMAL
                          : discrete == 0 ? MS_LOCALLY_OPTIMAL
                                          : MS_INTEGER_SOLUTION;
    } else if (isInfeasibleCode(rc) && nonlinear > 0) {
        // Only the model status changes; the flags from the table stay, so the point is still
        // passed through the fixer.
        row.modelStatus = MS_LOCALLY_INFEASIBLE;
    } else if (rc == kMipExhaustedFeasible) {
        // The call's sign decides. Zero keeps the table's integer solution (1, 8) and its point; a
        // positive value gives 1, 10 and a negative one 10, 13. Both replacement rows clear
        // passPoint, so solution() then writes nothing.
        const int incumbent = QX_get_mip_incumbent_x(qc_, x_.data());
        if (incumbent > 0) row = {SS_NORMAL, MS_INTEGER_INFEASIBLE, false, false};
        if (incumbent < 0) row = {SS_ERROR, MS_NO_SOLUTION, false, false};
    }
    norv::mdxSolveStatSet(mdx_, row.solveStatus);
    norv::mdxModelStatSet(mdx_, row.modelStatus);
    if (rc == kUnboundedOrInfeasible) {
        printInfo(hvx_, "%s", "Solve finished: status = unbounded if feasible");
        printInfo(hvx_, "%s", "We return this as unbounded, but feasibility should not be assumed");
    } else if (rc == kUserTermination) {
        printInfo(hvx_, "%s", "Solver aborted due to user request");
    }
    passPoint_ = row.passPoint;
    throughFixer_ = row.throughFixer;
    return true;
}

// Fetches all four values before writing the first, so a failed query leaves the head-and-tail
// items as they were.
bool ResultTransfer::statistics() {
    int iterations = 0, nodes = 0;
    double bound = 0.0, objective = 0.0;
    if (!qxOk(QX_get_number_iters(qc_, &iterations), "get number of iterations") ||
        !qxOk(QX_get_mip_number_nodes(qc_, &nodes), "get number of nodes") ||
        !qxOk(QX_get_mip_relaxation_bnd(qc_, &bound), "get objective relaxation bound") ||
        !qxOk(QX_get_obj_value(qc_, &objective), "get objective value")) {
        return false;
    }
    norv::mdxSetHeadnTail(mdx_, HT_OBJECTIVE, objective);
    norv::mdxSetHeadnTail(mdx_, HT_ZERO, 0.0);
    norv::mdxSetHeadnTail(mdx_, HT_ITERATIONS, iterations);
    if (norv::mdxNDisc(mdx_) > 0) {
        norv::mdxSetHeadnTail(mdx_, HT_NODES, nodes);
        if (qxmWritesRelaxationBound(bound)) norv::mdxSetHeadnTail(mdx_, HT_RELAXATION_BOUND, bound);
    }
    return true;
}

bool ResultTransfer::solution() {
    // Having no point to pass is not a failure: true lets run() go on to complete the solution.
    if (!passPoint_) return true;
    int status = 0;
    double objective = 0.0;
    // The multipliers come back with the M_ constraints first and the N_ variables after them,
    // which is why the variable part starts at lambda_.data() + M_ below.
    if (!qxOk(QX_get_solution(qc_, &status, &objective, x_.data(), lambda_.data()), "get solution") ||
        !qxOk(QX_get_con_values_all(qc_, c_.data()), "get constraint values")) {
        return false;
    }
    // The solver's multipliers have the opposite sign of NORV's marginals.
    for (int k = 0; k < N_ + M_; ++k) lambda_[static_cast<size_t>(k)] = -lambda_[static_cast<size_t>(k)];
    if (throughFixer_) {
        // Read before the fixer call and written again after it, so the status chosen in
        // statuses() stands whatever the call sets.
        const int modelStatus = norv::mdxModelStat(mdx_);
        if (!mdxOk(norv::mdxSetSolutionFixer(mdx_, modelStatus, x_.data(), lambda_.data(),
                                             lambda_.data() + M_, nullptr, nullptr, feasTol_, optTol_),
                   "set solution fixer")) {
            return false;
        }
        norv::mdxModelStatSet(mdx_, modelStatus);
        return true;
    }
    // The argument order differs from the fixer call above: here the variable marginals come
    // before the row marginals, and the constraint values are passed too.
    return mdxOk(norv::mdxSetSolution(mdx_, x_.data(), lambda_.data() + M_, lambda_.data(), c_.data()),
                 "set solution");
}

// The row's condition code in NORV's complementarity view.
int conditionCode(double x, double lo, double up, double c, double r, int type, double feasTol,
                  double optTol) {
    // optTol decides where x lies between its bounds, feasTol whether the row holds. Strictly
    // inside, the row must be an equality: with lo = 0, up = 10, x = 4, r = 2 and c = 2.5 the gap
    // of 0.5 exceeds a small feasTol and gives 2.
    if (lo + optTol <= x && x <= up - optTol) {
        return std::fabs(r - c) > feasTol ? kConditionInfeasible : kConditionNone;
    }
    // At the lower bound the level may exceed r but not fall below it. An excess is accepted for a
    // >= or matched row, and marked nonoptimal for the remaining types.
    if (x <= lo + optTol) {
        if (c < r - feasTol) return kConditionInfeasible;
        if (type == ROW_GE || type == ROW_MATCHED) return kConditionNone;
        return c > r + feasTol ? kConditionNonoptimal : kConditionNone;
    }
    // Mirror image of the lower bound: here the level may fall below r but not exceed it, and <=
    // takes the place of >=.
    if (x >= up - optTol) {
        if (c > r + feasTol) return kConditionInfeasible;
        if (type == ROW_LE || type == ROW_MATCHED) return kConditionNone;
        return c < r - feasTol ? kConditionNonoptimal : kConditionNone;
    }
    // Ordinary numbers always meet one of the cases above; only a NaN, which fails the
    // comparisons, gets this far.
    return kConditionNone;
}

bool ResultTransfer::complementarityView() {
    if (norv::mdxModelStat(mdx_) == MS_LOCALLY_OPTIMAL) norv::mdxModelStatSet(mdx_, MS_OPTIMAL);
    // Replaces the solver's values with the levels held by NORV's model object, so from here on
    // indices are NORV's rows and columns. run() calls this after mdxCompleteSolution.
    if (m_ > 0 && !mdxOk(norv::mdxGetEquL(mdx_, c_.data()), "get constraint levels")) return false;
    if (n_ > 0 && !mdxOk(norv::mdxGetVarL(mdx_, x_.data()), "get variable levels")) return false;
    std::fill(lambda_.begin(), lambda_.begin() + n_ + m_, 0.0);
    double measure = 0.0;
    for (int i = 0; i < m_; ++i) {
        const int j = norv::mdxGetEquMatchOne(mdx_, i);
        // A negative index means the row has no matched variable; it gets no record and does not
        // count in the measure.
        if (j < 0) continue;
        const double lo = norv::mdxGetVarLowerOne(mdx_, j);
        const double up = norv::mdxGetVarUpperOne(mdx_, j);
        const double r = norv::mdxGetRhsOne(mdx_, i);
        const int type = norv::mdxGetEquTypeOne(mdx_, i);
        const double c = c_[static_cast<size_t>(i)];
        const double x = x_[static_cast<size_t>(j)];
        // The marginals express the pairing: the row receives its variable's level, and the
        // variable receives the row's residual, with the sign turned for <= rows. For c = 2.5 and
        // r = 2 that is -0.5 on a <= row and 0.5 otherwise.
        const double rowMarginal = x;
        const double varMarginal = type == ROW_LE ? r - c : c - r;
        const int condition = conditionCode(x, lo, up, c, r, type, feasTol_, optTol_);
        if (!mdxOk(norv::mdxSetSolutionEquRec(mdx_, i, c, rowMarginal, kBasisSuperBasic, condition),
                   "set equation record") ||
            !mdxOk(norv::mdxSetSolutionVarRec(mdx_, j, x, varMarginal, kBasisSuperBasic, kConditionNone),
                   "set variable record")) {
            return false;
        }
        // The row's residual, not its level: a solved row with r != 0 has
        // level r and residual 0.
        const double F = c - r;
        // The distances to the bounds are cut to 0..1, so a residual weighs nothing at the bound
        // that permits it and at most its full size elsewhere. With lo = 0, up = 10, x = 0.25 and
        // F = 3, a is 0.25, b is 1 and term is 0.75.
        const double a = std::min(std::max(x - lo, 0.0), 1.0);
        const double b = std::min(std::max(up - x, 0.0), 1.0);
        const double term = std::max(F, 0.0) * a + std::max(-F, 0.0) * b + std::max(x - up, 0.0);
        measure = std::max(measure, term) + std::max(lo - x, 0.0);
    }
    // Overwrites the objective value that statistics() stored earlier, so this must come after it.
    norv::mdxSetHeadnTail(mdx_, HT_OBJECTIVE, measure);
    return true;
}

void ResultTransfer::run() {
    feasTol_ = norv::setxGetDblStr(link_->opt, "feastolabs");
    optTol_ = norv::setxGetDblStr(link_->opt, "opttolabs");
    n_ = norv::mdxN(mdx_);
    m_ = norv::mdxM(mdx_);
    if (!qxOk(QX_get_number_vars(qc_, &N_), "get number of variables") ||
        !qxOk(QX_get_number_cons(qc_, &M_), "get number of equations")) {
        return;
    }
    // The extra element keeps the vectors non-empty, so data() points to real storage even when a
    // count is 0.
    x_.assign(static_cast<size_t>(N_) + 1, 0.0);
    lambda_.assign(static_cast<size_t>(N_) + static_cast<size_t>(M_) + 1, 0.0);
    c_.assign(static_cast<size_t>(M_) + 1, 0.0);
    int rc = 0;
    // Without variables the solver is not run and rc stays 0, which statuses() treats as a normal
    // finish. The test seam, when set, takes the place of QX_solve.
    if (n_ > 0) {
        rc = qxmTestSeams != nullptr && qxmTestSeams->runSolver != nullptr
                 ? qxmTestSeams->runSolver(qc_)
                 : QX_solve(qc_);
    }
    // The order matters: statuses() sets what solution() reads, and the first step that fails ends
    // the transfer before the solution is completed.
    if (!statuses(rc) || !statistics() || !solution()) return;
    if (!mdxOk(norv::mdxCompleteSolution(mdx_), "complete solution")) return;
    const int modelType = norv::mdxModelType(mdx_);
    if (modelType == NORV_CNS) {
        const int ms = norv::mdxModelStat(mdx_);
        // Only the statuses that stand for a usable point become 16; infeasible and no-solution
        // statuses are kept as they are.
        if (ms == MS_OPTIMAL || ms == MS_LOCALLY_OPTIMAL || ms == MS_INTERMEDIATE_NONOPTIMAL ||
            ms == MS_INTEGER_SOLUTION) {
            norv::mdxModelStatSet(mdx_, MS_SOLVED);
        }
    }
    if (modelType == NORV_MCP) complementarityView();
}

}  // namespace

// A magnitude of exactly DBL_MAX, with either sign, counts as having no bound to report.
bool qxmWritesRelaxationBound(double bound) { return std::fabs(bound) != DBL_MAX; }

// Both ends of a range are inclusive, and high is the end nearer zero: -204 falls in -203 to -205.
// Codes in a gap, such as -414 or -519, return false and leave *row untouched.
bool qxmStatusFor(int returnCode, qxmStatusRow* row) {
    for (const CodeRange& range : kStatusTable) {
        if (returnCode <= range.high && returnCode >= range.low) {
            *row = range.row;
            return true;
        }
    }
    return false;
}

int qxmSolve(qxmLinkRecord* link) {
    // The transfer object is a temporary, so its vectors are freed as soon as run() ends and
    // nothing carries over to the next solve.
    return runGuarded(link, "result transfer failed", [link] { ResultTransfer(link).run(); });
}

}  // namespace qxm
