// A cutting plane of the tree search: lower <= sum values[k] x[variable_indices[k]]
// <= upper, with the family that produced it. Shared by the search data,
// nodes and pools through shared pointers and never changed.
#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

struct QX_context;

namespace quarix {

// Families of the search's cuts (the names the final report prints).
enum CutFamily : int32_t {
    kCutKnapsack = 0,
    kCutClique = 1,
    kCutMixedIntegerRounding = 2,
    kCutZeroHalf = 3,
    kCutGomory = 4,
    kCutLiftAndProject = 5,
    kCutUser = 6
};

// The name of a family; "Unknown" outside 0 to 6.
const char* cutFamilyName(int32_t family);

// The family of a cut that the mixed-integer cut generation's pools label
// with `code` (2 knapsack cover, 3 zero-half, 4 Gomory, 5 clique, 6
// mixed-integer rounding, 7 lift-and-project); -1 for any other code, which
// each maker of cuts treats in its own way.
int32_t cutFamilyOfPoolCode(int32_t code);

class Cut {
public:
    // Copies both lists. Throws std::invalid_argument when their lengths
    // differ or when they are empty.
    Cut(int32_t family, std::vector<int32_t> variable_indices, std::vector<double> values, double lower, double upper);

    // (violation, activity) at x: activity = sum values[k] x[index k];
    // violation = activity - upper above upper, lower - activity below lower,
    // else 0.
    std::pair<double, double> violation(const double* x) const;
    // The violation over ||values||: the distance of x from the cut's side.
    double efficacy(const double* x) const;
    double norm() const;
    // The cosine between two coefficient vectors, their entries matched by
    // walking both index lists in step (exact for ascending lists).
    double parallelism(const Cut& other) const;
    // Appends the cut to ctx as a new linear constraint; throws
    // std::runtime_error naming the failing call, leaving the steps done.
    void apply(QX_context* ctx) const;

    int32_t get_family() const { return family; }
    double get_lower() const { return lower; }
    double get_upper() const { return upper; }
    const std::vector<int32_t>& get_variable_indices() const { return variable_indices; }
    const std::vector<double>& get_values() const { return values; }

private:
    int32_t family;
    double lower;  // as QX_set_con_lobnd takes it
    double upper;  // as QX_set_con_upbnd takes it
    std::vector<int32_t> variable_indices;
    std::vector<double> values;
};

// "Lower bound <l> Upper bound <u>", then "Indices: i ..." and "Values: v ...",
// each line ended by a line break.
std::ostream& operator<<(std::ostream& out, const Cut& cut);

}  // namespace quarix
