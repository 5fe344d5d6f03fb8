// Option files. Reading and writing them is not available yet: both calls
// refuse with an internal-error code and say so.
#include "context/context.h"

using namespace quarix;

extern "C" QX_API int QXL_load_param_file(QX_context* qc, const char* filename) {
    if (checkContext(qc, 0, "QXL_load_param_file") != 0) return QX_RC_BAD_QXPTR;
    logPrintf(qc, "ERROR: Option files cannot be read by this build.\n");
    return QX_RC_INTERNAL_ERROR;
}

extern "C" QX_API int QXL_save_param_file(QX_context* qc, const char* filename) {
    if (checkContext(qc, 0, "QXL_save_param_file") != 0) return QX_RC_BAD_QXPTR;
    logPrintf(qc, "ERROR: Option files cannot be written by this build.\n");
    return QX_RC_INTERNAL_ERROR;
}
