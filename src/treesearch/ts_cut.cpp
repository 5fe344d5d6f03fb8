// Cuts of the tree search.
#include "treesearch/ts_cut.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "quarix.h"

namespace quarix {

namespace {

// Measures, compares and prints linear cuts and adds them to a context as constraints. The Cut
// constructor ensures two nonempty lists of equal length, which the loops rely on when they index
// one list by the size of the other. Efficacy and parallelism divide by the Euclidean norm, which
// is computed anew on each call.
double euclideanNorm(const std::vector<double>& v) {
    double sum = 0.0;
    for (double a : v) sum += a * a;
    return std::sqrt(sum);
}

}  // namespace

const char* cutFamilyName(int32_t family) {
    switch (family) {
        case kCutKnapsack: return "Knapsack";
        case kCutClique: return "Clique";
        case kCutMixedIntegerRounding: return "Mixed-integer rounding";
        case kCutZeroHalf: return "Zero-half";
        case kCutGomory: return "Gomory";
        case kCutLiftAndProject: return "Lift-and-project";
        case kCutUser: return "User";
        default: return "Unknown";
    }
}

// Pool codes and family values are different numberings: code 2 is the knapsack family, whose
// value is 0, while family value 2 is mixed-integer rounding. A pool code must therefore pass
// through here before cutFamilyName. No code maps to kCutUser.
int32_t cutFamilyOfPoolCode(int32_t code) {
    switch (code) {
        case 2: return kCutKnapsack;
        case 3: return kCutZeroHalf;
        case 4: return kCutGomory;
        case 5: return kCutClique;
        case 6: return kCutMixedIntegerRounding;
        case 7: return kCutLiftAndProject;
        default: return -1;
    }
}

Cut::Cut(int32_t family, std::vector<int32_t> variable_indices, std::vector<double> values, double lower, double upper)
    : family(family), lower(lower), upper(upper), variable_indices(std::move(variable_indices)), values(std::move(values)) {
    // The parameters hide the members of the same name and have been moved from by now, so the
    // checks must read through this.
    if (this->variable_indices.size() != this->values.size())
        throw std::invalid_argument("In Cut constructor, vector 'variable_indices' is of size " +
                                    std::to_string(this->variable_indices.size()) + " and vector 'values' is of size " +
                                    std::to_string(this->values.size()) + " while they should be of the same size.");
    // The lengths are known to agree here, so testing one list covers both.
    if (this->values.empty()) throw std::invalid_argument("Try to construct an empty cut.");
}

// For 1 <= 2 x0 + 3 x1 <= 4, the point (1, 1) gives {1, 5}, (0, 0) gives {1, 0} and (0.5, 0.5)
// gives {0, 2.5}. The indices are not checked against the length of x; CutPool::add does that
// before it calls.
std::pair<double, double> Cut::violation(const double* x) const {
    double activity = 0.0;
    for (size_t k = 0; k < values.size(); ++k) activity += values[k] * x[variable_indices[k]];
    if (activity > upper) return {activity - upper, activity};
    if (lower > activity) return {lower - activity, activity};
    return {0.0, activity};
}

// A violation of 1 with coefficients 2 and 3 gives 1 / sqrt(13), about 0.277. The norm is the
// divisor, so some coefficient must be nonzero.
double Cut::efficacy(const double* x) const { return violation(x).first / euclideanNorm(values); }

double Cut::norm() const { return euclideanNorm(values); }

double Cut::parallelism(const Cut& other) const {
    const std::vector<int32_t>& ia = variable_indices;
    const std::vector<int32_t>& ib = other.variable_indices;
    double sum = 0.0;
    size_t a = 0, b = 0;
    // Indices {0, 2} with values {3, 4} against {2, 5} with {4, 3} share only index 2: 16 / 5 / 5
    // = 0.64. Unsorted lists can miss matches: {2, 0} against {0, 2} pairs index 2 but not 0.
    while (a < ia.size() && b < ib.size()) {
        if (ia[a] == ib[b]) {
            sum += values[a++] * other.values[b++];
        } else if (ia[a] < ib[b]) {
            ++a;
        } else {
            ++b;
        }
    }
    return sum / euclideanNorm(values) / euclideanNorm(other.values);
}

void Cut::apply(QX_context* ctx) const {
    int index = -1;
    // This call must come first: it fills in the index of the new row, which the later calls
    // address.
    if (QX_add_con(ctx, &index) != 0) throw std::runtime_error("Failed to apply cut (QX_add_con).");
    if (QX_add_con_linear_struct_one(ctx, static_cast<int64_t>(variable_indices.size()), index,
                                     variable_indices.data(), values.data()) != 0)
        throw std::runtime_error("Failed to apply cut (QX_add_con_linear_struct_one).");
    if (QX_set_con_lobnd(ctx, index, lower) != 0) throw std::runtime_error("Failed to apply cut (QX_set_con_lobnd).");
    if (QX_set_con_upbnd(ctx, index, upper) != 0) throw std::runtime_error("Failed to apply cut (QX_set_con_upbnd).");
}

std::ostream& operator<<(std::ostream& out, const Cut& cut) {
    out << "Lower bound " << cut.get_lower() << " Upper bound " << cut.get_upper() << "\n";
    out << "Indices:";
    for (int32_t i : cut.get_variable_indices()) out << " " << i;
    out << "\nValues:";
    for (double v : cut.get_values()) out << " " << v;
    return out << "\n";
}

}  // namespace quarix
