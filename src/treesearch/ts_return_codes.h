// The two classes by which every task judges the return code of a sub-solve.
#pragma once

namespace quarix {

// True for the codes of a sub-solve that ends with a feasible point (optimal,
// feasible but not fully optimal, or stopped at a limit with a point).
// Throws std::logic_error for a code that a continuous sub-solve cannot
// return (the mixed-integer stops among them).
bool returnCodeHasFeasiblePoint(int rc);
// True for the codes of a sub-solve that settled its problem: optimal,
// infeasible or unbounded. Throws as returnCodeHasFeasiblePoint.
bool returnCodeIsConclusive(int rc);

}  // namespace quarix
