// The user's MIP-node callback: it sees a node's sub-context and the node's
// subproblem point and multipliers; a negative return ends the solve.
#include "context/context.h"
#include "context/solve_status.h"
#include "minlp/minlp.h"
#include "quarix.h"

namespace quarix {

int32_t NODEcallNodeCallback(QX_context* parent, MINLPnode* node) {
    auto* callback = reinterpret_cast<QX_mip_node_callback*>(parent->mipNodeCallback);
    if (callback == nullptr) return 0;
    QX_context* sc = node->subContext;
    if (sc != nullptr) {
        int status = 0;
        double obj = 0.0;
        QXL_get_solution(sc, &status, &obj, node->x, node->lambda);
        if (node->c != nullptr) QXL_get_constraint_values(sc, node->c);
    }
    const int rc = callback(sc, node->x, node->lambda, parent->mipNodeUserPtr);
    if (rc >= 0) return 0;
    parent->solveStatus = kSolveEnded;
    if (rc == QX_RC_USER_TERMINATION) {
        logPrintf(parent, "\nEXIT: User routine for node_callback returned %d.\n", rc);
        parent->returnCode = QX_RC_USER_TERMINATION;
        return QX_RC_USER_TERMINATION;
    }
    logPrintf(parent, "\nERROR: User routine for node_callback returned %d.\n", rc);
    logPrintf(parent, "       User's node operation apparently failed.\n");
    parent->returnCode = QX_RC_CALLBACK_ERR;
    return QX_RC_CALLBACK_ERR;
}

}  // namespace quarix
