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
