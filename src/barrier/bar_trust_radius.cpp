// Updates of the trust radius of the CG iteration: enlarged after an
// accepted step (reset to twice the step after a direct step), shrunk after
// a rejected CG step, the faster the more rejections in a row.
#include <algorithm>
#include <cmath>
#include <limits>

#include "barrier/bar_loop_calls.h"
#include "barrier/bar_main.h"

namespace quarix {

void enlargeTrustRadius(double* ratio, double* trustRadius, int32_t* radiusUnchanged, int32_t* stepAccepted,
                        double normDScaled) {
    const double s = normDScaled;
    if (*stepAccepted == 1) {
        *trustRadius = 2.0 * s;
    } else {
        // A ratio that is not a number leaves the radius alone.
        const double rho = *ratio;
        const double factor = rho >= 0.9 ? 7.0 : (rho >= 0.3 ? 2.0 : 0.0);
        if (factor > 0.0) {
            if (factor * s > *trustRadius) {
                *trustRadius = factor * s;
                *radiusUnchanged = 0;
            } else {
                *radiusUnchanged = 1;
            }
        }
    }
    *trustRadius = std::min(*trustRadius, std::numeric_limits<double>::max());
}

void shrinkTrustRadius(double* trustRadius, int32_t* radiusUnchanged, int32_t stepType, int32_t nRejections,
                       double prevTrustRadius, double normDScaled) {
    if (stepType == kStepTrust || stepType == kStepTrustRestricted) {
        const double base = std::min(prevTrustRadius, normDScaled);
        // 0.5 up to the sixth rejection, then 0.5^(k-5); the exponent is
        // bounded so a long run of rejections cannot loop or overflow.
        const int32_t k = std::min(nRejections, 2000);
        const double factor = k <= 6 ? 0.5 : std::ldexp(1.0, -(k - 5));
        *trustRadius = factor * base;
    }
    *radiusUnchanged = 0;
}

}  // namespace quarix
