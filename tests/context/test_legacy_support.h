// Shared fixture of the legacy problem tests: a context whose messages are
// collected in a string, and a small problem that loads cleanly.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "context/context_internal.h"
#include "context/problem.h"

namespace legacy_test {

// Set to true to see the collected messages of every test.
const bool dev_run = false;

inline int collect(const char* text, void* user) {
    *static_cast<std::string*>(user) += text;
    if (dev_run) std::fputs(text, stdout);
    return 0;
}

inline std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

template <class T>
const T* ptr(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
}

// Three variables (two-sided, upper only, fixed), two constraints (linear
// two-sided, general upper only), four Jacobian and three Hessian entries.
struct LegacyProblem {
    int n = 3;
    int goal = 0;
    int type = 0;
    int m = 2;
    std::vector<double> xLo{0.0, -1e30, 1.0};
    std::vector<double> xUp{10.0, 5.0, 1.0};
    std::vector<int> cType{1, 0};
    std::vector<double> cLo{0.0, -1e20};
    std::vector<double> cUp{4.0, 2.0};
    int64_t nnzJ = 4;
    std::vector<int> jVar{0, 1, 1, 2};
    std::vector<int> jCon{0, 0, 1, 1};
    int64_t nnzH = 3;
    std::vector<int> hRow{0, 1, 0};
    std::vector<int> hCol{0, 1, 2};
    std::vector<double> x0{1.0, 2.0, 3.0};
    std::vector<double> lambda0{0.1, 0.2, 0.3, 0.4, 0.5};

    int load(QX_context* qc) const {
        return QXL_init_problem64(qc, n, goal, type, ptr(xLo), ptr(xUp), m, ptr(cType), ptr(cLo),
                                  ptr(cUp), nnzJ, ptr(jVar), ptr(jCon), nnzH, ptr(hRow), ptr(hCol),
                                  ptr(x0), ptr(lambda0));
    }
};

class LegacyTest : public testing::Test {
protected:
    void SetUp() override {
        qc = QXL_new();
        ASSERT_NE(qc, nullptr);
        QXL_set_puts_callback(qc, collect);
        qc->putsUserPtr = &out;
    }
    void TearDown() override {
        quarix::setAllocFailureCountdown(0);
        QXL_free(&qc);
    }
    // True when nobody holds the context mutex.
    bool mutexFree() {
        if (pthread_mutex_trylock(&qc->contextMutex) != 0) return false;
        pthread_mutex_unlock(&qc->contextMutex);
        return true;
    }

    QX_context* qc = nullptr;
    std::string out;
};

}  // namespace legacy_test
