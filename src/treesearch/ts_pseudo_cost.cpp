// Pseudo-cost observations.
#include "treesearch/ts_pseudo_cost.h"

#include <cmath>

namespace quarix {

// Turns the objective change of one branch into a rate per unit of bound change: from 2.25 down, a
// rise of 1 over a step of -0.25 adds -4 to the sum.
void VariablePseudoCostInformation::update(int direction, double parent_objective, double child_objective,
                                           double value) {
    const double change = child_objective - parent_objective;
    if (direction == kDown) {
        const double step = std::floor(value) - value;
        // Leaving before the count rises keeps count and sum on the same observations.
        if (step == 0.0) return;
        ++down_count;
        down_sum += change / step;
    } else if (direction == kUp) {
        const double step = std::ceil(value) - value;
        if (step == 0.0) return;
        ++up_count;
        up_sum += change / step;
    }
}

}  // namespace quarix
