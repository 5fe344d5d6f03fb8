// The node builder of the strong-branching trial joins with the other node
// builders. Until then a trial cannot be set up: the call says so and fails,
// and strong branching ends at the node, which is then branched as usual.
// Delete this file when the builder lands.
#include "context/context.h"
#include "minlp/minlp_bb.h"
#include "quarix.h"

namespace quarix {

int32_t NODEinitSBranch(QX_context* parent, MINLPlinCons*, const double*, const double*, MINLPnode*) {
    logPrintf(parent, "ERROR: The strong-branching trial is not available in this build of Quarix.\n");
    return QX_RC_INTERNAL_ERROR;
}

}  // namespace quarix
