// Helpers of the mixed-integer entry's tests: a legacy context with its
// messages collected, a small model loaded through the mixed-integer
// loader, and a public-interface model with one integer variable.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <utility>
#include <vector>

#include "api/api_test_util.h"
#include "driver/driver_test_util.h"
#include "context/context.h"
#include "quarix.h"

namespace mip_test {

// A context of the legacy interface whose output is collected.
class LegacyContext {
public:
    LegacyContext() {
        qc = QXL_new();
        EXPECT_NE(qc, nullptr);
        qxtest::captureOutput(qc, &out);
    }
    ~LegacyContext() {
        if (qc != nullptr) QXL_free(&qc);
    }
    LegacyContext(const LegacyContext&) = delete;
    LegacyContext& operator=(const LegacyContext&) = delete;

    // min x0 + x1 subject to x0 + x1 >= 1, 0 <= x <= 4, with the given
    // variable types (null for none) and start point (null for none).
    int load(const int* types, const double* x0 = nullptr) {
        const double lo[] = {0.0, 0.0}, up[] = {4.0, 4.0};
        const int cType[] = {QXL_CONTYPE_LINEAR};
        const int cFn[] = {1};
        const double cLo[] = {1.0}, cUp[] = {1e20};
        const int jVars[] = {0, 1}, jCons[] = {0, 0};
        return QXL_mip_init_problem(qc, 2, QXL_OBJGOAL_MINIMIZE, QXL_OBJTYPE_LINEAR, 1, types, lo, up, 1, cType, cFn,
                                    cLo, cUp, 2, jVars, jCons, 0, nullptr, nullptr, x0, nullptr);
    }
    std::string take() { return std::exchange(out, std::string()); }

    QX_context* qc = nullptr;
    std::string out;
};

inline int mipSolve(QX_context* qc) {
    QxProblemData& p = qc->prob;
    return QXL_mip_solve(qc, p.x, p.lambda, 0, &p.objValue, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

inline bool mutexFree(QX_context* qc) {
    if (pthread_mutex_trylock(&qc->contextMutex) != 0) return false;
    pthread_mutex_unlock(&qc->contextMutex);
    return true;
}

// The model of the solve driver's tests, min (x0 - 1)^2 + (x1 - 2)^2 over
// 0 <= x <= 5 from (3, 3), with x0 integer.
class IntegerModel : public qxtest::CallbackModel {
public:
    IntegerModel() {
        EXPECT_EQ(QX_set_var_type(qc, 0, QX_VARTYPE_INTEGER), 0);
        out.clear();
    }
};

}  // namespace mip_test
