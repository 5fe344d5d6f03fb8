// Stand-in of the solve-summary JSON writer until the writer itself is
// merged: it writes nothing (QX_solve releases the object afterwards).
#include "api/api.h"

namespace quarix {

void writeSolveSummaryJson(QX_context*) {}

}  // namespace quarix
