// Resident memory of the process, for the debug lines.
#include <cstdio>
#include <unistd.h>

#include "context/timers.h"

namespace quarix {

uint64_t residentMemoryMBFrom(const char* statmPath) {
    FILE* f = std::fopen(statmPath, "r");
    if (f == nullptr) return 0;
    long pages = 0;
    // statm: total program size, then resident pages, ...
    const int got = std::fscanf(f, "%*s%ld", &pages);
    std::fclose(f);
    if (got != 1 || pages < 0) return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return 0;
    return static_cast<uint64_t>(static_cast<double>(pages) * static_cast<double>(pageSize) / 1e6);
}

uint64_t residentMemoryMB() { return residentMemoryMBFrom("/proc/self/statm"); }

}  // namespace quarix
