// The option file reader on arbitrary bytes (a line naming a tuner file
// makes it read that file too).
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qxfuzz::readInput(data, size, ".opt", [](QX_context* qc, const char* path) { QXL_load_param_file(qc, path); });
}
