// The model transfer and the solve with its result transfer. This build binds
// NORV's interfaces and transfers the options; it does not yet build NORV's
// model in the solver context, so it refuses to solve rather than report a
// result it did not compute.
#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {

int qxmModelCreate(qxmLinkRecord* link) { return link->err->category; }

int qxmSolve(qxmLinkRecord* link) {
    raiseError(link->err, ERR_CAPABILITY, "%s",
               "Solving NORV models is not available in this build of qxmlink");
    return link->err->category;
}

}  // namespace qxm
