// The test models TM1 to TM5 of the mixed-integer solve, built through the
// public interface, with their known optima and an evaluator of their own
// (independent of the library) for the enumeration that proves the optima.
//
// TM1  min (x-4.5)^2 + 0.8y1 + 1.6y2 + 0.7y3 + 0.35n
//      exp(0.5x) - 4y1 - 6y2 - 1.5n <= 2, x - 2.5y3 <= 3, y1 + y2 + y3 <= 2
//      x in [0,10], y binary, n in {0..4}; objective and exp row marked convex.
//      f* = 2.0710824 at y = (1,0,1), n = 1, x = 2 ln 7.5.
// TM2  min (z1-1.6)^2 + (z2-2.7)^2 + 2(z3-0.4)^2 + (w-z1-z2)^2 + 0.5w
//      z1 + z2 + z3 <= 4, 2z1 + 2z2 <= 5, z in {0..4}, w in [-10,10].
//      f* = 4.3075 at z = (0,2,0), w = 1.75.
// TM3  min (1,2,3.5,5,7).y + (1.4,0.9,0.7,0.5).b + 20 exp(-0.25x)
//      sum y = 1, 3b1 + 5b2 + 4b3 + 6b4 <= 10,
//      x <= (2,4,6,8,10).y + (1.5,1.9,1.8,2.7).b, binaries, x in [0,20];
//      objective marked convex. f* = 5.5886594 at y2 = b3 = b4 = 1, x = 8.5.
// TM4  TM2 maximising the negated (concave) objective: f* = -4.3075.
// TM5  min (z1-1.3)^2 + (z2+0.6)^2 + (x-z1)^2, z in {-3..3}, x in [-5,5].
//      f* = 0.25 at z = (1,-1), x = 1.
// Every model starts at the zero point.
#pragma once

#include <vector>

#include "quarix.h"

namespace miptest {

enum class Tm { k1, k2, k3, k4, k5 };

struct TmShape {
    const char* name;
    double fStar;
    std::vector<double> xStar;
    std::vector<int> types;        // per variable
    std::vector<double> lo, up;    // variable bounds
    int numCons;
    int objGoal;                   // QX_OBJGOAL_*
};

const TmShape& tmShape(Tm which);
const std::vector<Tm>& allTms();

// Loads the model into an empty context; 0 or the first failing call's code.
int buildTm(QX_context* qc, Tm which);

// The objective and the largest violation of the rows at x (bounds not
// included), computed here without the library.
struct TmValue {
    double obj;
    double violation;
};
TmValue evaluateTm(Tm which, const std::vector<double>& x);

}  // namespace miptest
