// Release of solve-time workspace. Nothing is allocated by a solve yet.
#include "context/context.h"
#include "driver/driver.h"

namespace quarix {

void freeSolverWorkspace(QX_context* /*ctx*/) {}
void freeLinearSolverWorkspace(QX_context* /*ctx*/) {}

}  // namespace quarix
