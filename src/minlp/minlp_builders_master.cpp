// The linear master of the hybrid outer-approximation method at a node: the
// model's variables and an epigraph variable eta, the linearisation rows,
// the path's GUB rows and the root cuts, and eta alone as objective. The
// master holds no copy of the model: every row it has is given here.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_builders_internal.h"
#include "quarix.h"

namespace quarix {

int32_t NODEinitHQGRelaxation(QX_context* parent, MINLPlinCons* linearisations, MINLPlinCons* rootCuts,
                              const double* lo, const double* up, MINLPnode* node) {
    // A handed-in context holds another subproblem's model.
    if (node->contextGiven) return QX_RC_INTERNAL_ERROR;
    node->isNLP = 0;
    node->fixedInt = node->projection = node->strongBranch = node->mpec = 0;
    const int32_t n = parent->prob.numVars, eta = n, nSub = n + 1;
    const NodeGubCount gubs = NODEcountGubRows(node);
    const int32_t mSub = NODEstoreRows(linearisations) + 2 * gubs.decisions + NODEstoreRows(rootCuts);
    const int64_t nnz = NODEstoreNonzeros(linearisations) + gubs.nonzeros + NODEstoreNonzeros(rootCuts);
    if (nSub <= 0 || mSub <= 0 || nnz <= 0) return QX_RC_INTERNAL_ERROR;
    if (!NODEnewSubContext(parent, nSub, mSub, nnz, 0, 0, node)) return QX_RC_INTERNAL_ERROR;
    QX_context* sc = node->subContext;
    std::vector<double> lo2(lo, lo + nSub), up2(up, up + nSub);
    NODEtightenAlongPath(node, &lo2, &up2);
    lo2[size_t(eta)] = -DBL_MAX;
    up2[size_t(eta)] = DBL_MAX;
    NodeAddedRows rows(0, mSub, nnz);
    NODEappendStoreRows(linearisations, &rows);
    NODEappendGubRows(node, &rows);
    NODEappendStoreRows(rootCuts, &rows);
    const double one = 1.0;
    if (NODEloadFresh(sc, 0, lo2, up2, rows) != 0 || QX_add_obj_linear_struct(sc, 1, &eta, &one) != 0 ||
        QX_set_obj_goal(sc, parent->prob.objGoal) != 0)
        return QX_RC_INTERNAL_ERROR;
    NODEsetSubVarTypes(parent, sc, nSub);
    if (NODEparentHasStart(parent)) {
        std::vector<double> x0(size_t(nSub), 0.0);
        std::copy(parent->prob.x, parent->prob.x + n, x0.begin());
        if (QX_set_var_primal_init_values_all(sc, x0.data()) != 0) return QX_RC_INTERNAL_ERROR;
    }
    NODEcopyFdBounds(parent, sc, lo2, up2);
    NODEcompleteRecord(parent, node, gubs, linearisations, rootCuts);
    return 1;
}

}  // namespace quarix
