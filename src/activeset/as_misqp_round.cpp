// Projection and rounding of a point for the mixed-integer SQP mode: the
// point is moved into its bounds and every integer or binary variable to a
// nearby integer within them. Start points of a mixed-integer multistart go
// through it as well.
#include <cmath>

#include "activeset/activeset.h"
#include "quarix.h"

namespace quarix {

namespace {

bool integerType(int32_t t) { return t == QX_VARTYPE_INTEGER || t == QX_VARTYPE_BINARY; }

}  // namespace

int misqpProjectRoundIntegers(QX_context* /*ctx*/, int apply, int n, const int32_t* types, const double* lo,
                              const double* up, double* x) {
    int changed = 0;
    for (int i = 0; i < n; ++i) {
        double v = x[i];
        if (v < lo[i]) {
            changed = 1;
            v = lo[i];
        }
        if (v > up[i]) {
            changed = 1;
            v = up[i];
        }
        if (types != nullptr && integerType(types[i])) {
            const double f = std::floor(v);
            const double c = std::ceil(v);
            if (v != f && v != c) {
                changed = 1;
                // The nearer integer inside the bounds; a tie goes down.
                if (c - v < v - f)
                    v = c <= up[i] ? c : f;
                else
                    v = f >= lo[i] ? f : c;
            }
        }
        if (apply != 0) x[i] = v;
    }
    return changed;
}

}  // namespace quarix
