// Pseudo-costs of one variable: how much the relaxation objective changed
// per unit of bound change when the search branched on it, apart for the
// down branch (new upper bound floor(x)) and the up branch (new lower bound
// ceil(x)).
#pragma once

#include <cstdint>

namespace quarix {

class VariablePseudoCostInformation {
public:
    enum Direction : int { kDown = 0, kUp = 1 };

    // Records one observation: the objective change divided by the signed
    // bound change (negative for down observations). Another direction, or
    // an integral value (no bound change to divide by), records nothing.
    void update(int direction, double parent_objective, double child_objective, double value);
    // Adds another record's counts and sums.
    VariablePseudoCostInformation& operator+=(const VariablePseudoCostInformation& other) {
        down_count += other.down_count;
        up_count += other.up_count;
        down_sum += other.down_sum;
        up_sum += other.up_sum;
        return *this;
    }

    int32_t down_count = 0;
    int32_t up_count = 0;
    double down_sum = 0.0;
    double up_sum = 0.0;
};

}  // namespace quarix
