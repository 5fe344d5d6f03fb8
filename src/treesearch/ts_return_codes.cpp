// Classes of sub-solve return codes.
#include "treesearch/ts_return_codes.h"

#include <stdexcept>
#include <string>

namespace quarix {

namespace {

struct CodeClass {
    bool hasFeasiblePoint;
    bool isConclusive;
};

// Ranges of the continuous solves' codes; anything else is a code that no
// relaxation may return.
CodeClass classify(int rc) {
    if (rc == 0 || (rc <= -100 && rc >= -103)) return {true, true};
    if ((rc <= -200 && rc >= -205) || rc == -300 || rc == -301) return {false, true};
    if (rc <= -400 && rc >= -402) return {true, false};
    if ((rc <= -410 && rc >= -412) || (rc <= -500 && rc >= -518) || (rc <= -520 && rc >= -532) || rc == -600)
        return {false, false};
    throw std::logic_error("Unhandled return code after relaxation: '" + std::to_string(rc) + "'.");
}

}  // namespace

bool returnCodeHasFeasiblePoint(int rc) { return classify(rc).hasFeasiblePoint; }

bool returnCodeIsConclusive(int rc) { return classify(rc).isConclusive; }

}  // namespace quarix
