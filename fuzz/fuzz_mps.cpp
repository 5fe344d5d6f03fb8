// The MPS reader on arbitrary bytes: any result code, but no crash, no
// leak, no undefined behaviour, and a loaded model the interface can read.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = qxfuzz::inputFile(data, size, ".mps");
    if (path == nullptr) return 0;
    QX_context* qc = qxfuzz::quietContext();
    if (qc == nullptr) return 0;
    if (QX_load_mps_file(qc, path) == 0) {
        int n = 0, m = 0;
        QX_get_number_vars(qc, &n);
        QX_get_number_cons(qc, &m);
    }
    QX_free(&qc);
    return 0;
}
