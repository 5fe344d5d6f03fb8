// What the sub-solves of a task cost: solves, iterations, time and model
// evaluations. Each task measures its solved sub-contexts, adds the records
// up and publishes the sum; the status pass writes the search's total into
// the main context.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

class QuarixNlpStatistics {
public:
    QuarixNlpStatistics() = default;
    // Measures one solved sub-context. Throws std::runtime_error naming the
    // getter and its code when a getter fails (an invalid context).
    explicit QuarixNlpStatistics(QX_context* qc);

    QuarixNlpStatistics& operator+=(const QuarixNlpStatistics& other);
    // Writes the record, as the total of the search, into the main context's
    // sub-solve and evaluation counters and timer totals.
    void write_to_context(QX_context* mc) const;

    int64_t nonlinear_solves = 0;
    int64_t nonlinear_iterations = 0;
    int64_t linear_solves = 0;       // LPs solved by the active-set method
    int64_t linear_iterations = 0;
    double seconds = 0.0;
    int64_t function_evaluations = 0;  // objective and constraints
    double function_seconds = 0.0;
    int64_t gradient_evaluations = 0;  // gradient and Jacobian
    double gradient_seconds = 0.0;
    int64_t hessian_evaluations = 0;
    double hessian_seconds = 0.0;
    int64_t hessian_vector_evaluations = 0;
};

}  // namespace quarix
