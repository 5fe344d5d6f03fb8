// Sub-solve statistics of the tree search's tasks.
#include "treesearch/ts_nlp_statistics.h"

#include <stdexcept>
#include <string>

#include "context/context.h"

namespace quarix {

namespace {

// Turns one solved sub-context into a cost record, sums such records, and writes a sum back into a
// context. The constructor reads counts through the QX getters and times straight from the
// context's wall timers. operator+= merges records, and write_to_context stores the sum. The
// sub-problem timer slot links both ends: write_to_context fills it, and the constructor reads it
// first when it measures a context that ran a search of its own.
void requireGetter(int rc, const char* getter) {
    if (rc != 0)
        throw std::runtime_error(std::string("Error in QuarixNlpStatistics; function: '") + getter + "'; nRC: '" +
                                 std::to_string(rc) + "'.'");
}

// Passes the getter itself, so that the call, its check and the name in the error text stay
// together. A nonzero code throws, so a count is never returned from a failed call.
int64_t evaluationCount(QX_context* qc, int (*getter)(QX_context*, int*), const char* name) {
    int count = 0;
    requireGetter(getter(qc, &count), name);
    return count;
}

// Timers are optional: without a context or a timer block the time is 0, while the counts are
// still measured.
float wallTotal(const QX_context* qc, int slot) {
    return qc != nullptr && qc->timers != nullptr ? qc->timers->wallTotal[slot] : 0.0f;
}

}  // namespace

// An LP solved by the active-set method would count as one linear solve
// with its LP iterations; that method is not built, so every sub-solve
// counts as one nonlinear solve.
QuarixNlpStatistics::QuarixNlpStatistics(QX_context* qc) {
    // A sub-context that ran sub-solves of its own (a nested search) has
    // accumulated their time; otherwise its own solve time counts.
    const double subproblemSeconds = wallTotal(qc, QX_WALL_MIP_SUBPROBLEMS);
    // A total of 0 can mean that no nested search ran or that the context has no timers; either
    // way the solve time is asked for instead.
    if (subproblemSeconds > 0.0) {
        seconds = subproblemSeconds;
    } else {
        requireGetter(QX_get_solve_time_real(qc, &seconds), "QX_get_solve_time_real");
    }
    nonlinear_solves = 1;
    int iterations = 0;
    // A failing iteration getter is tolerated and leaves the count at 0, unlike the other getters
    // here, whose failure throws.
    if (QX_get_number_iters(qc, &iterations) == 0) nonlinear_iterations = iterations;

    function_evaluations = evaluationCount(qc, QX_get_number_FC_evals, "QX_get_number_FC_evals");
    function_seconds = wallTotal(qc, QX_WALL_EVAL_FC);
    gradient_evaluations = evaluationCount(qc, QX_get_number_GA_evals, "QX_get_number_GA_evals");
    gradient_seconds = wallTotal(qc, QX_WALL_EVAL_GA);
    hessian_evaluations = evaluationCount(qc, QX_get_number_H_evals, "QX_get_number_H_evals");
    hessian_seconds = wallTotal(qc, QX_WALL_EVAL_H);
    hessian_vector_evaluations = evaluationCount(qc, QX_get_number_HV_evals, "QX_get_number_HV_evals");
}

// A default record is all zeros and so a neutral start for a sum. A field added to the class needs
// its line here, or it drops out of the totals.
QuarixNlpStatistics& QuarixNlpStatistics::operator+=(const QuarixNlpStatistics& o) {
    nonlinear_solves += o.nonlinear_solves;
    nonlinear_iterations += o.nonlinear_iterations;
    linear_solves += o.linear_solves;
    linear_iterations += o.linear_iterations;
    seconds += o.seconds;
    function_evaluations += o.function_evaluations;
    function_seconds += o.function_seconds;
    gradient_evaluations += o.gradient_evaluations;
    gradient_seconds += o.gradient_seconds;
    hessian_evaluations += o.hessian_evaluations;
    hessian_seconds += o.hessian_seconds;
    hessian_vector_evaluations += o.hessian_vector_evaluations;
    return *this;
}

// Overwrites the counters instead of adding to them, so the record must already hold the whole
// sum; writing the same record twice changes nothing.
void QuarixNlpStatistics::write_to_context(QX_context* mc) const {
    QXL_timers* t = mc->timers;
    if (t != nullptr) t->wallTotal[QX_WALL_MIP_SUBPROBLEMS] = static_cast<float>(seconds);
    mc->mip.mipNumSolves = static_cast<int32_t>(nonlinear_solves);
    mc->numIters = static_cast<int32_t>(nonlinear_iterations);
    mc->mip.mipNumLpSolves = static_cast<int32_t>(linear_solves);
    mc->mip.mipNumLpIters = static_cast<int32_t>(linear_iterations);

    mc->numFCevals = static_cast<int32_t>(function_evaluations);
    mc->numGAevals = static_cast<int32_t>(gradient_evaluations);
    mc->numHevals = static_cast<int32_t>(hessian_evaluations);
    mc->numHVevals = static_cast<int32_t>(hessian_vector_evaluations);
    // Hessian-vector products have a count but no time in the record, so their timer slot is left
    // as it was.
    if (t != nullptr) {
        t->wallTotal[QX_WALL_EVAL_FC] = static_cast<float>(function_seconds);
        t->wallTotal[QX_WALL_EVAL_GA] = static_cast<float>(gradient_seconds);
        t->wallTotal[QX_WALL_EVAL_H] = static_cast<float>(hessian_seconds);
    }

    // Added up in 64 bits and narrowed once, so the sum itself cannot wrap at the 32-bit limit.
    const int64_t evaluations =
        function_evaluations + gradient_evaluations + hessian_evaluations + hessian_vector_evaluations;
    mc->mip.mipNumEvals = static_cast<int32_t>(evaluations);
    if (t != nullptr)
        t->wallTotal[QX_WALL_EVAL_TOTAL] = static_cast<float>(function_seconds + gradient_seconds + hessian_seconds);
}

}  // namespace quarix
