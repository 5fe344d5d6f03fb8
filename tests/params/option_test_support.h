// A context whose formatted output is captured, for the option tests.
#pragma once

#include <string>

#include "context/context.h"

struct CapturedContext {
    QX_context* qc = nullptr;
    std::string out;

    explicit CapturedContext(int kind = 0) {
        qc = kind == 0 ? QXL_new() : quarix::newContextOfKind(nullptr, nullptr, kind);
        qc->putsCallback = [](const char* s, void* u) {
            *static_cast<std::string*>(u) += s;
            return 0;
        };
        qc->putsUserPtr = &out;
    }
    ~CapturedContext() { QXL_free(&qc); }
    CapturedContext(const CapturedContext&) = delete;
    CapturedContext& operator=(const CapturedContext&) = delete;

    // Output since the last call.
    std::string take() {
        std::string s;
        s.swap(out);
        return s;
    }
};
