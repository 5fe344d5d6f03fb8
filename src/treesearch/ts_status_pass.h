// The figures of one status pass, apart from the pass so that they can be
// checked on their own: bound, gaps and the three text cells of the node log.
#pragma once

#include <string>

namespace quarix {

struct StatusFigures {
    double absolute_gap = 0.0;
    double relative_gap = 0.0;
    std::string solution_cell;
    std::string bound_cell;
    std::string gap_cell;
};

// A number as the node log shows it: "%#.6g" when 0.1 < |v| < 1e6, else "%.5e".
std::string statusNumberCell(double v);
// The gaps and cells for goal (0 minimise, 1 maximise), the search bound and,
// when has_best, the best objective.
StatusFigures statusFigures(int goal, bool has_best, double objective, double bound);

}  // namespace quarix
