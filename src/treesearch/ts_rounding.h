// Rounding a point so that its integer and binary variables take integer
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct QX_context;

namespace quarix {

// The working pair of a rounding rule: the rounded values and, per
// variable, whether a step has decided it (later steps leave it alone).
struct RoundingWork {
    explicit RoundingWork(int64_t n) : values(static_cast<size_t>(n), 0.0), decided(static_cast<size_t>(n), 0) {}
    std::vector<double> values;
    std::vector<unsigned char> decided;
};

// The first step of the point-based rules, in index order: a continuous
// variable keeps x_j; an integer one with floor(x_j + tol) below its integer
// lower bound ceil(lo - tol) takes floor(x_j + tol) + 1, one with
// ceil(x_j - tol) above its integer upper bound floor(up + tol) takes
// ceil(x_j - tol) - 1 (tol: mip_integer_tol); the others stay undecided.
void adjustToIntegerBounds(const QX_context* ctx, const double* x, RoundingWork& work);

// The bound adjustment, then every undecided variable to its nearest
// integer (halves away from zero). x holds one value per variable of ctx.
std::vector<double> roundFractional(const QX_context* ctx, const double* x);

}  // namespace quarix
