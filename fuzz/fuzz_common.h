// What the file-reader harnesses share: each input becomes a file of its
// own (the readers take file names), read into a fresh context whose
// messages go nowhere.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quarix.h"

namespace qxfuzz {

inline int quiet(const char*, void*) { return 0; }

// The input as the file the reader opens; one file per process, rewritten
// for every input.
inline std::string& inputPath() {
    static std::string path;
    return path;
}

inline void removeInputFile() { std::remove(inputPath().c_str()); }

inline const char* inputFile(const uint8_t* data, size_t size, const char* extension) {
    std::string& path = inputPath();
    if (path.empty()) {
        path = "/tmp/qxfuzz_" + std::to_string(::getpid()) + extension;
        std::atexit(removeInputFile);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return nullptr;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path.c_str();
}

inline QX_context* quietContext() {
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return nullptr;
    QXL_set_puts_callback(qc, quiet);
    QX_set_int_param_by_name(qc, "outlev", 0);
    return qc;
}

// One input through a reader: load(qc, path) on a fresh quiet context.
template <class Load>
int readInput(const uint8_t* data, size_t size, const char* extension, Load load) {
    const char* path = inputFile(data, size, extension);
    if (path == nullptr) return 0;
    QX_context* qc = quietContext();
    if (qc == nullptr) return 0;
    load(qc, path);
    QX_free(&qc);
    return 0;
}

}  // namespace qxfuzz
