// The tuner option file reader on arbitrary bytes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = qxfuzz::inputFile(data, size, ".tun");
    if (path == nullptr) return 0;
    QX_context* qc = qxfuzz::quietContext();
    if (qc == nullptr) return 0;
    QXL_load_tuner_file(qc, path);
    QX_free(&qc);
    return 0;
}
