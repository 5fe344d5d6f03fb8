// The tuner option file reader on arbitrary bytes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qxfuzz::readInput(data, size, ".tun", [](QX_context* qc, const char* path) { QXL_load_tuner_file(qc, path); });
}
