// The MPS reader on arbitrary bytes: any result code, but no crash, no
// leak, no undefined behaviour, and a loaded model the interface can read.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qxfuzz::readInput(data, size, ".mps", [](QX_context* qc, const char* path) {
        if (QX_load_mps_file(qc, path) != 0) return;
        int n = 0, m = 0;
        QX_get_number_vars(qc, &n);
        QX_get_number_cons(qc, &m);
    });
}
