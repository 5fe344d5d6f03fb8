// Scratch files for the option file tests: written at construction,
// removed at destruction.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

struct ScratchFile {
    std::string path;

    explicit ScratchFile(const std::string& content = std::string()) {
        // The process id separates test programs running at once, and the counter separates files
        // within one process.
        static int counter = 0;
        path = std::string(QX_TEST_BINARY_DIR) + "/optfile_" + std::to_string(getpid()) + "_" +
               std::to_string(++counter) + ".opt";
        write(content);
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    // A copy would hold the same path, and the first destructor would delete the file under the
    // other.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the whole content; binary mode here and in read() keeps line endings byte for byte.
    void write(const std::string& content) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const char* c_str() const { return path.c_str(); }
};
