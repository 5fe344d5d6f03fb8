// Stand-in for the watchdog's save of the current point, which the line
// search calls. It behaves as if the watchdog were not in use.
#include "barrier/bar_linesearch.h"
#include "barrier/barrier.h"

namespace quarix {

int32_t watchdogSave(QX_context* /*ctx*/) { return 0; }

}  // namespace quarix
