// Shared helpers of the public-interface tests: a context made by QX_new
// whose messages are collected in a string.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/model.h"
#include "context/context.h"
#include "quarix.h"

namespace qxtest {

inline int collect(const char* text, void* user) {
    *static_cast<std::string*>(user) += text;
    return 0;
}

// Routes the messages of qc into *sink.
inline void captureOutput(QX_context* qc, std::string* sink) {
    QXL_set_puts_callback(qc, collect);
    qc->putsUserPtr = sink;
}

class ApiContext {
public:
    ApiContext() {
        EXPECT_EQ(QX_new(&qc), 0);
        captureOutput(qc, &out);
    }
    ~ApiContext() {
        if (qc != nullptr) QX_free(&qc);
    }
    ApiContext(const ApiContext&) = delete;
    ApiContext& operator=(const ApiContext&) = delete;

    // Adds n variables and clears the collected output.
    void addVars(int n) {
        ASSERT_EQ(QX_add_vars(qc, n, nullptr), 0);
        out.clear();
    }
    // Returns and clears the collected output.
    std::string take() {
        std::string s;
        s.swap(out);
        return s;
    }

    QX_context* qc = nullptr;
    std::string out;
};

}  // namespace qxtest
