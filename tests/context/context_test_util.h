// Helpers shared by the context tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "context/context.h"

namespace qxtest {

// A context created by QXL_new and released at the end of the scope.
struct Ctx {
    QX_context* qc = QXL_new();
    Ctx() { EXPECT_NE(qc, nullptr); }
    ~Ctx() {
        if (qc == nullptr) return;
        qc->putsCallback = nullptr;  // its sink may already be gone
        qc->opt.debug = 0;
        QXL_free(&qc);
    }
    QX_context* operator->() const { return qc; }
    operator QX_context*() const { return qc; }
};

// Collects every message of a context through its output callback.
inline int collectOutput(const char* text, void* user) {
    *static_cast<std::string*>(user) += text;
    return 0;
}

inline void captureOutput(QX_context* qc, std::string* sink) {
    qc->putsCallback = collectOutput;
    qc->putsUserPtr = sink;
}

// A fresh directory under /tmp, removed with its files at the end of the scope.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/qxtestXXXXXX";
        const char* p = mkdtemp(tmpl);
        EXPECT_NE(p, nullptr);
        path = p ? p : "";
    }
    ~TempDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string qdbgSeparator() { return "\n" + std::string(70, '=') + "\n"; }

}  // namespace qxtest
