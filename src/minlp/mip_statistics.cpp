// Statistics of the last mixed-integer solve, read by the legacy interface
// and forwarded by the public queries.
#include "context/context.h"

using namespace quarix;

namespace {

const double kBadContextDouble = -516.0;

}  // namespace

extern "C" QX_API int QXL_get_mip_num_nodes(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_mip_num_nodes") != 0) return QX_RC_BAD_QXPTR;
    return qc->mip.mipNumNodes;
}

extern "C" QX_API int QXL_get_mip_num_solves(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_mip_num_solves") != 0) return QX_RC_BAD_QXPTR;
    return qc->mip.mipNumSolves;
}

extern "C" QX_API double QXL_get_mip_abs_gap(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_mip_abs_gap") != 0) return kBadContextDouble;
    return qc->mip.mipAbsGap;
}

extern "C" QX_API double QXL_get_mip_rel_gap(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_mip_rel_gap") != 0) return kBadContextDouble;
    return qc->mip.mipRelGap;
}

extern "C" QX_API double QXL_get_mip_incumbent_obj(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_mip_incumbent_obj") != 0) return kBadContextDouble;
    return qc->mip.mipIncumbentObj;
}

extern "C" QX_API double QXL_get_mip_relaxation_bnd(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_mip_relaxation_bnd") != 0) return kBadContextDouble;
    return qc->mip.mipRelaxBound;
}

extern "C" QX_API double QXL_get_mip_lastnode_obj(QX_context* qc) {
    if (checkContext(qc, 0, "QXL_get_mip_lastnode_obj") != 0) return kBadContextDouble;
    return qc->mip.mipLastNodeObj;
}

// 1 with the incumbent copied into x, 0 (x untouched) without one.
extern "C" QX_API int QXL_get_mip_incumbent_x(QX_context* qc, double* x) {
    if (checkContext(qc, 0, "QXL_get_mip_incumbent_x") != 0) return QX_RC_BAD_QXPTR;
    // Tested after the context, so a bad context with a null x reports the context.
    if (x == nullptr) return QX_RC_NULL_POINTER;
    const double* best = qc->mip.mipIncumbentX;
    // Both the flag, which MINLPfree copies from the solver record, and the array are needed
    // before anything is copied.
    if (qc->mip.mipIncumbentFound == 0 || best == nullptr) return 0;
    // The caller's x must have room for numVars values, as no length is passed in.
    for (int32_t j = 0; j < qc->prob.numVars; ++j) x[j] = best[j];
    return 1;
}
