// Helpers of the mixed-integer entry's tests: a legacy context with its
// messages collected, a small model loaded through the mixed-integer
// loader, and a public-interface model with one integer variable whose
// evaluation callbacks a test can steer.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "api/api_test_util.h"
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
    std::string take() {
        std::string s;
        s.swap(out);
        return s;
    }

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

// What the callbacks of IntegerModel do: the first value call returns
// firstValueCode; wrongGradient puts the gradient off by 1.
struct Steering {
    int firstValueCode = 0;
    bool wrongGradient = false;
    int valueCalls = 0;
};

inline int steeredValues(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    auto* s = static_cast<Steering*>(user);
    if (++s->valueCalls == 1 && s->firstValueCode != 0) return s->firstValueCode;
    const double* x = req->x;
    res->obj[0] = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
    return 0;
}

inline int steeredGradient(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    auto* s = static_cast<Steering*>(user);
    const double* x = req->x;
    res->objGrad[0] = 2.0 * (x[0] - 1.0) + (s->wrongGradient ? 1.0 : 0.0);
    res->objGrad[1] = 2.0 * (x[1] - 2.0);
    return 0;
}

// min (x0 - 1)^2 + (x1 - 2)^2 over 0 <= x <= 5 with x0 integer, through an
// evaluation callback with its exact gradient; start point (3, 3).
class IntegerModel {
public:
    IntegerModel() {
        EXPECT_EQ(QX_new(&qc), 0);
        qxtest::captureOutput(qc, &out);
        EXPECT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, j, 5.0), 0);
            EXPECT_EQ(QX_set_var_primal_init_value(qc, j, 3.0), 0);
        }
        EXPECT_EQ(QX_set_var_type(qc, 0, QX_VARTYPE_INTEGER), 0);
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback(qc, 1, 0, nullptr, steeredValues, &cb), 0);
        const int vars[] = {0, 1};
        EXPECT_EQ(QX_set_cb_grad(qc, cb, 2, vars, 0, nullptr, nullptr, steeredGradient), 0);
        EXPECT_EQ(QX_set_cb_user_params(qc, cb, &steering), 0);
        out.clear();
    }
    ~IntegerModel() {
        if (qc != nullptr) QX_free(&qc);
    }
    IntegerModel(const IntegerModel&) = delete;
    IntegerModel& operator=(const IntegerModel&) = delete;

    void set(const char* name, int value) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    bool saw(const std::string& text) const { return out.find(text) != std::string::npos; }

    Steering steering;
    QX_context* qc = nullptr;
    std::string out;
};

}  // namespace mip_test
