// Helpers of the solve-driver tests: a small quadratic model built through
// the public interface, its messages collected, and an algorithm hook that
// plays the barrier method with a scripted outcome per run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "quarix.h"

namespace qxtest {

// One scripted run of the algorithm: what it returns, whether it asks for a
// restart, what it leaves for the crossover test; `act` may change more.
struct ScriptedRun {
    int returnCode = 0;
    int restart = 0;
    int ineqRows = 0;
    std::function<void(QX_context*)> act;
};

struct AlgorithmScript {
    std::vector<ScriptedRun> runs;
    int calls = 0;
    std::vector<int> algorithms;  // resolved algorithm seen by each run
    std::vector<int> statuses;    // solve status seen by each run
    std::vector<double> step;     // the barrier step left for the crossover
};

inline int32_t playScript(QX_context* qc, void* data) {
    auto* s = static_cast<AlgorithmScript*>(data);
    s->algorithms.push_back(qc->inUse.algorithm);
    s->statuses.push_back(qc->solveStatus);
    const size_t k = static_cast<size_t>(s->calls++);
    const ScriptedRun run = k < s->runs.size() ? s->runs[k] : ScriptedRun{};
    qc->drv.restartRequest = run.restart;
    qc->drv.barrierIneqRows = run.ineqRows;
    qc->drv.barrierStep = s->step.empty() ? nullptr : s->step.data();
    if (run.act) run.act(qc);
    return run.returnCode;
}

// min (x0 - 1)^2 + (x1 - 2)^2 (as x0^2 + x1^2 - 2 x0 - 4 x1 + 5), with
// x0 + x1 <= 10 and 0 <= x0, x1 <= 5, start point (3, 3).
class QuadraticModel {
public:
    QuadraticModel() {
        EXPECT_EQ(QX_new(&qc), 0);
        captureOutput(qc, &out);
        EXPECT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        EXPECT_EQ(QX_add_cons(qc, 1, nullptr), 0);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, j, 5.0), 0);
            EXPECT_EQ(QX_set_var_primal_init_value(qc, j, 3.0), 0);
            EXPECT_EQ(QX_add_obj_quadratic_term(qc, j, j, 1.0), 0);
            EXPECT_EQ(QX_add_con_linear_term(qc, 0, j, 1.0), 0);
        }
        EXPECT_EQ(QX_add_obj_linear_term(qc, 0, -2.0), 0);
        EXPECT_EQ(QX_add_obj_linear_term(qc, 1, -4.0), 0);
        EXPECT_EQ(QX_add_obj_constant(qc, 5.0), 0);
        EXPECT_EQ(QX_set_con_upbnd(qc, 0, 10.0), 0);
        out.clear();
    }
    ~QuadraticModel() {
        if (qc != nullptr) QX_free(&qc);
    }
    QuadraticModel(const QuadraticModel&) = delete;
    QuadraticModel& operator=(const QuadraticModel&) = delete;

    void script(AlgorithmScript* s) {
        QxTestSeams& seams = quarix::installTestSeams(qc);
        seams.algorithmHook = playScript;
        seams.algorithmHookData = s;
    }
    void set(const char* name, int value) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, double value) { ASSERT_EQ(QX_set_double_param_by_name(qc, name, value), 0) << name; }
    std::string take() {
        std::string s;
        s.swap(out);
        return s;
    }
    bool saw(const std::string& text) const { return out.find(text) != std::string::npos; }

    QX_context* qc = nullptr;
    std::string out;
};

}  // namespace qxtest

namespace qxtest {

// What the callbacks of CallbackModel do: the first failValues value calls
// report an evaluation error (-502), or every call writes a NaN objective;
// wrongGradient returns a gradient that is off by 1 in its first entry.
struct CallbackBehaviour {
    int failValues = 0;
    int failCall = 0;  // this one value call (counted from 1) fails
    bool nanObjective = false;
    bool wrongGradient = false;
    int valueCalls = 0;
    std::vector<std::vector<double>> points;  // x of every value call
};

inline int quadValues(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    auto* b = static_cast<CallbackBehaviour*>(user);
    ++b->valueCalls;
    const double* x = req->x;
    b->points.push_back({x[0], x[1]});
    if (b->valueCalls <= b->failValues || b->valueCalls == b->failCall) return QX_RC_EVAL_ERR;
    res->obj[0] = b->nanObjective ? std::nan("") : (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
    return 0;
}

inline int quadGradient(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    auto* b = static_cast<CallbackBehaviour*>(user);
    const double* x = req->x;
    res->objGrad[0] = 2.0 * (x[0] - 1.0) + (b->wrongGradient ? 1.0 : 0.0);
    res->objGrad[1] = 2.0 * (x[1] - 2.0);
    return 0;
}

// min (x0 - 1)^2 + (x1 - 2)^2 through an evaluation callback with its exact
// gradient, 0 <= x <= 5, start point (3, 3); no constraints.
class CallbackModel {
public:
    CallbackModel() {
        EXPECT_EQ(QX_new(&qc), 0);
        captureOutput(qc, &out);
        EXPECT_EQ(QX_add_vars(qc, 2, nullptr), 0);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, j, 5.0), 0);
            EXPECT_EQ(QX_set_var_primal_init_value(qc, j, 3.0), 0);
        }
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback(qc, 1, 0, nullptr, quadValues, &cb), 0);
        const int vars[] = {0, 1};
        EXPECT_EQ(QX_set_cb_grad(qc, cb, 2, vars, 0, nullptr, nullptr, quadGradient), 0);
        EXPECT_EQ(QX_set_cb_user_params(qc, cb, &behaviour), 0);
        out.clear();
    }
    ~CallbackModel() {
        if (qc != nullptr) QX_free(&qc);
    }
    CallbackModel(const CallbackModel&) = delete;
    CallbackModel& operator=(const CallbackModel&) = delete;

    void script(AlgorithmScript* s) {
        QxTestSeams& seams = quarix::installTestSeams(qc);
        seams.algorithmHook = playScript;
        seams.algorithmHookData = s;
    }
    void set(const char* name, int value) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, double value) { ASSERT_EQ(QX_set_double_param_by_name(qc, name, value), 0) << name; }
    bool saw(const std::string& text) const { return out.find(text) != std::string::npos; }

    CallbackBehaviour behaviour;
    QX_context* qc = nullptr;
    std::string out;
};

}  // namespace qxtest
