// Loading a tuner option file. This first form checks the call, opens the
// file and keeps its name; the reading of the lines into the tuner lists is
// added with the option file reader that it shares.
#include <cstdio>

#include "context/context.h"
#include "params/params.h"

using namespace quarix;

extern "C" QX_API int QXL_load_tuner_file(QX_context* qc, const char* filename) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_load_tuner_file") != 0) return QX_RC_BAD_QXPTR;
        if (qc->errorState) return QX_RC_ILLEGAL_CALL;
        if (qc->solving) {
            logPrintf(qc, "WARNING: Cannot call QXL_load_tuner_file while solving.\n");
            return QX_RC_ILLEGAL_CALL;
        }
        if (filename == nullptr) return QX_RC_NULL_POINTER;
        FILE* f = std::fopen(filename, "r");
        if (f == nullptr) {
            logPrintf(qc, "WARNING: Quarix could not open file '%s' for input.\n", filename);
            return QX_RC_OPEN_FILE_ERR;
        }
        std::fclose(f);
        ContextLock lock(&qc->contextMutex);
        if (qc->opt.tuner_optionsfile == nullptr) setOwnedString(qc, &qc->opt.tuner_optionsfile, filename);
        return 0;
    });
}
