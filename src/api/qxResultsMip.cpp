// Statistics of the last mixed-integer solve: node and sub-solve counts,
// gaps, the incumbent and the bounds. They validate the handle only: a
// context in its error state still reports them. Before a mixed-integer
// solve there is no incumbent (the incumbent queries return 1).
#include "api/qxResultsFrame.h"

using namespace quarix;

namespace {

int storeMipValue(QX_context* ctx, const char* name, const char* param, double value, double* out) {
    const int rc = requireResultArg(ctx, name, param, out);
    if (rc != kGoOn) return rc;
    *out = value;
    return 0;
}

}  // namespace

extern "C" QX_API int QX_get_mip_number_nodes(QX_context* qc, int* numNodes) {
    return forwardInt(qc, "QX_get_mip_number_nodes", "numNodes", QXL_get_mip_num_nodes(qc), numNodes);
}

extern "C" QX_API int QX_get_mip_number_solves(QX_context* qc, int* numSolves) {
    return forwardInt(qc, "QX_get_mip_number_solves", "numSolves", QXL_get_mip_num_solves(qc), numSolves);
}

extern "C" QX_API int QX_get_mip_abs_gap(QX_context* qc, double* absGap) {
    return forwardDouble(qc, "QX_get_mip_abs_gap", "absGap", QXL_get_mip_abs_gap(qc), absGap);
}

extern "C" QX_API int QX_get_mip_rel_gap(QX_context* qc, double* relGap) {
    return forwardDouble(qc, "QX_get_mip_rel_gap", "relGap", QXL_get_mip_rel_gap(qc), relGap);
}

// The objective is written in every case; 1 when no incumbent exists.
extern "C" QX_API int QX_get_mip_incumbent_obj(QX_context* qc, double* obj) {
    const char* name = "QX_get_mip_incumbent_obj";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    const int rc = storeMipValue(qc, name, "obj", qc->mip.mipIncumbentObj, obj);
    if (rc != 0) return rc;
    return qc->mip.mipIncumbentFound == 0 ? 1 : 0;
}

extern "C" QX_API int QX_get_mip_relaxation_bnd(QX_context* qc, double* relaxBound) {
    const char* name = "QX_get_mip_relaxation_bnd";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    return storeMipValue(qc, name, "relaxBound", qc->mip.mipRelaxBound, relaxBound);
}

extern "C" QX_API int QX_get_mip_lastnode_obj(QX_context* qc, double* lastNodeObj) {
    const char* name = "QX_get_mip_lastnode_obj";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    return storeMipValue(qc, name, "lastNodeObj", qc->mip.mipLastNodeObj, lastNodeObj);
}

// numVars values of the best integer-feasible point; 1 when there is none.
extern "C" QX_API int QX_get_mip_incumbent_x(QX_context* qc, double* x) {
    if (checkContext(qc, 0, "QX_get_mip_incumbent_x") != 0) return QX_RC_BAD_QXPTR;
    if (x == nullptr) return QX_RC_NULL_POINTER;
    const double* best = qc->mip.mipIncumbentX;
    if (qc->mip.mipIncumbentFound == 0 || best == nullptr) return 1;
    for (int32_t j = 0; j < qc->prob.numVars; ++j) x[j] = best[j];
    return 0;
}
