// The call frame of the public interface: context creation and release, the
// check order, the permanent error state, the calling-order guards and the
// span in which the context mutex is held.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "api_test_util.h"
#include "context/context_internal.h"

using qxtest::ApiContext;

namespace {

// Serves as the undefined value that the setters must refuse.
const double kNaN = std::nan("");

TEST(ApiContextLife, NewGivesUsableContextAndFreeClearsHandle) {
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    ASSERT_NE(qc, nullptr);
    ASSERT_NE(qc->model, nullptr);
    // The model and the context point at each other, so the link has to be right in both
    // directions.
    EXPECT_EQ(qc->model->context, qc);
    EXPECT_EQ(qc->api.apiCreated, 1);
    // State 0 means no solve has taken place yet.
    EXPECT_EQ(qc->api.modelState, 0);
    EXPECT_EQ(qc->problemLoaded, 1);
    EXPECT_EQ(qc->noInitialPoint, 1);
    EXPECT_EQ(qc->noInitialMultipliers, 1);
    EXPECT_EQ(qc->prob.objType, -1);
    EXPECT_EQ(qc->prob.objGoal, QX_OBJGOAL_MINIMIZE);
    EXPECT_DOUBLE_EQ(qc->prob.objScaleFactor, 1.0);
    EXPECT_EQ(qc->errorState, 0);
    // Starts at -1 so that the 0 must come from the call. The count query works before any
    // variables are added, unlike the setters, which refuse until then.
    int n = -1;
    EXPECT_EQ(QX_get_number_vars(qc, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(QX_free(&qc), 0);
    EXPECT_EQ(qc, nullptr);
}

TEST(ApiContextLife, FreeRefusesBadAddresses) {
    // No context exists here whose output could be redirected, so the warning has to be caught on
    // the standard streams.
    testing::internal::CaptureStdout();
    EXPECT_EQ(QX_free(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: QX_free() was passed a NULL handle (pointer to pointer).\n");

    // A valid address holding a null context returns the same code as a null address, but prints
    // nothing on either stream.
    QX_context* none = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(QX_free(&none), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ApiContextLife, FreeReleasesLegacyContextToo) {
    // A context made this way has no model, so QX_free must cope with the missing part and still
    // clear the caller's handle.
    QX_context* qc = QXL_new();
    ASSERT_NE(qc, nullptr);
    EXPECT_EQ(QX_free(&qc), 0);
    EXPECT_EQ(qc, nullptr);
}

// Every call with a null handle fails with -516 and touches nothing.
TEST(ApiFrame, NullHandleIsRefusedByEveryCall) {
    // The other arguments are well formed, so the null handle is the only thing that can fail the
    // calls below.
    const int idx = 0;
    const double v = 1.0;
    const int iv = 0;
    double d = 0;
    int i = 0;
    char buf[8];
    char* bufs[1] = {buf};
    const char* name = "x";
    const std::vector<std::function<int()>> calls = {
        [&] { return QX_add_vars(nullptr, 1, nullptr); },
        [&] { return QX_get_number_vars(nullptr, &i); },
        [&] { return QX_set_var_lobnds(nullptr, 1, &idx, &v); },
        [&] { return QX_set_var_upbnds_all(nullptr, &v); },
        [&] { return QX_set_var_fxbnd(nullptr, 0, v); },
        [&] { return QX_set_var_types(nullptr, 1, &idx, &iv); },
        [&] { return QX_set_var_properties(nullptr, 1, &idx, &iv); },
        [&] { return QX_set_var_primal_init_values(nullptr, 1, &idx, &v); },
        [&] { return QX_set_var_dual_init_values(nullptr, 1, &idx, &v); },
        [&] { return QX_set_var_feastols(nullptr, 1, &idx, &v); },
        [&] { return QX_set_var_honorbnds(nullptr, 1, &idx, &iv); },
        [&] { return QX_set_var_scalings(nullptr, 1, &idx, &v, &v); },
        [&] { return QX_set_var_names(nullptr, 1, &idx, &name); },
        [&] { return QX_get_var_lobnds(nullptr, 1, &idx, &d); },
        [&] { return QX_get_var_types_all(nullptr, &i); },
        [&] { return QX_get_var_names(nullptr, 1, &idx, 8, bufs); },
        [&] { return QX_set_obj_goal(nullptr, 0); },
        [&] { return QX_set_obj_property(nullptr, 0); },
        [&] { return QX_add_obj_constant(nullptr, 1.0); },
        [&] { return QX_del_obj_constant(nullptr); },
        [&] { return QX_chg_obj_constant(nullptr, 1.0); },
        [&] { return QX_set_obj_scaling(nullptr, 1.0); },
        [&] { return QX_set_obj_name(nullptr, "f"); },
        [&] { return QX_reset_params_to_defaults(nullptr); },
    };
    for (size_t k = 0; k < calls.size(); ++k) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(calls[k](), QX_RC_BAD_QXPTR) << "call " << k;
        // Each message starts with a different function name, so the loop looks only for the
        // common part; one complete message is compared after it.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("passed NULL for quarix context pointer."),
                  std::string::npos)
            << "call " << k;
    }
    testing::internal::CaptureStderr();
    QX_set_var_lobnds(nullptr, 1, &idx, &v);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: QX_set_var_lobnds() passed NULL for quarix context pointer.\n");
}

// One row per stage of the frame of a list-form setter: the first check that
// fails decides the code and the message.
struct FrameCase {
    const char* what;
    // Puts the context into the error state before the tested call, by way of a refused objective
    // goal.
    bool errorState;
    // When false, no variables are added, so the calling-order check fails.
    bool addVars;
    int count;
    bool nullIndex;
    bool nullValues;
    // The expected code; 0 means that the call succeeds and the context stays out of the error
    // state.
    int rc;
    const char* message;
};

TEST(ApiFrame, ChecksRunInFixedOrder) {
    // Most rows break several rules at once, and the expected message tells which check came
    // first. In the second row, for example, the order of calls, the count of -1 and both arrays
    // are wrong, and only the order of calls may be reported. Reordering the checks in a setter
    // makes one of these rows fail.
    const FrameCase cases[] = {
        {"error state beats everything", true, false, -1, true, true, QX_RC_ILLEGAL_CALL, ""},
        {"calling order beats the count", false, false, -1, true, true, QX_RC_ILLEGAL_CALL,
         "ERROR: QX_add_var*() must be called before QX_set_var_lobnds().\n"},
        {"count 0 with null arrays", false, true, 0, true, true, 0, ""},
        {"negative count beats null arrays", false, true, -2, true, true, QX_RC_BAD_SIZE,
         "ERROR: The number of variables passed to QX_set_var_lobnds() must be non-negative.\n"},
        {"null index before null values", false, true, 1, true, true, QX_RC_NULL_POINTER,
         "ERROR: Parameter indexVars passed to QX_set_var_lobnds() is NULL.\n"},
        {"null values", false, true, 1, false, true, QX_RC_NULL_POINTER,
         "ERROR: Parameter xLoBnds passed to QX_set_var_lobnds() is NULL.\n"},
        {"index checked before value", false, true, 1, false, false, QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 7 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n"},
    };
    for (const FrameCase& c : cases) {
        ApiContext t;
        if (c.addVars) t.addVars(3);
        if (c.errorState) {
            // The goal can be set without variables, so this works for a row that adds none. The
            // message is taken right away to keep it out of the comparison below.
            EXPECT_EQ(QX_set_obj_goal(t.qc, 9), QX_RC_BAD_OBJECTIVE);
            t.take();
        }
        // Index and value are both bad, so the last row can tell which of them is looked at first.
        // A count of 0 never reaches either.
        const int idx[] = {7};
        const double vals[] = {kNaN};
        const int rc = QX_set_var_lobnds(t.qc, c.count, c.nullIndex ? nullptr : idx, c.nullValues ? nullptr : vals);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(t.take(), c.message) << c.what;
        if (c.rc != 0) {
            // Any failure, even of a plain argument check, puts the context into the error state.
            EXPECT_EQ(t.qc->errorState, 1) << c.what;
            EXPECT_EQ(t.qc->solveStatus, 5) << c.what;
            // A call refused because of an earlier failure keeps that failure's return code, so
            // the row that starts in the error state is left out.
            if (!c.errorState) {
                EXPECT_EQ(t.qc->returnCode, c.rc) << c.what;
            }
        } else {
            EXPECT_EQ(t.qc->errorState, 0) << c.what;
        }
    }
}

TEST(ApiFrame, FailingThirdElementKeepsTheFirstTwo) {
    ApiContext t;
    t.addVars(3);
    // Index 3 is one past the last of the three variables. The loop stores elements as it checks
    // them, so -1.0 and -2.0 stay, and the fourth element is never reached: variable 2 keeps its
    // default of -DBL_MAX. A failed list call is therefore not rolled back.
    const int idx[] = {0, 1, 3, 2};
    const double lo[] = {-1.0, -2.0, -3.0, -4.0};
    EXPECT_EQ(QX_set_var_lobnds(t.qc, 4, idx, lo), QX_RC_BAD_VAR_INDEX);
    EXPECT_EQ(t.qc->prob.xLoBnds[0], -1.0);
    EXPECT_EQ(t.qc->prob.xLoBnds[1], -2.0);
    EXPECT_EQ(t.qc->prob.xLoBnds[2], -DBL_MAX);
    EXPECT_EQ(t.qc->errorState, 1);
}

// After one failed model-building call, every model call and per-item getter
// refuses silently; the count query and QX_free keep working.
TEST(ApiFrame, ErrorStateRefusesModelCallsSilently) {
    ApiContext t;
    t.addVars(2);
    const double inf = INFINITY;
    // An infinite bound is refused as undefined. The call is used here only to enter the error
    // state.
    EXPECT_EQ(QX_set_var_lobnd(t.qc, 1, inf), QX_RC_BAD_VAR_BOUNDS);
    EXPECT_EQ(t.take(), "ERROR: The lower bound specified for variable index 1 is undefined.\n");

    const int idx[] = {0};
    const double v[] = {1.0};
    const int iv[] = {0};
    double d[2];
    int i[2];
    char buf[8];
    char* bufs[1] = {buf};
    const char* names[] = {"a", "b"};
    // The arguments would pass on a healthy context, so the refusal can only come from the error
    // state.
    const std::vector<std::function<int()>> refused = {
        [&] { return QX_add_vars(t.qc, 1, nullptr); },
        [&] { return QX_add_var(t.qc, nullptr); },
        [&] { return QX_set_var_lobnds(t.qc, 1, idx, v); },
        [&] { return QX_set_var_lobnds_all(t.qc, v); },
        [&] { return QX_set_var_upbnd(t.qc, 0, 1.0); },
        [&] { return QX_set_var_types_all(t.qc, iv); },
        [&] { return QX_set_var_property(t.qc, 0, 0); },
        [&] { return QX_set_var_primal_init_value(t.qc, 0, 1.0); },
        [&] { return QX_set_var_dual_init_values_all(t.qc, v); },
        [&] { return QX_set_var_feastol(t.qc, 0, 1.0); },
        [&] { return QX_set_var_honorbnds(t.qc, 1, idx, iv); },
        [&] { return QX_set_var_scalings_all(t.qc, v, nullptr); },
        [&] { return QX_set_var_names_all(t.qc, names); },
        [&] { return QX_get_var_lobnds(t.qc, 1, idx, d); },
        [&] { return QX_get_var_upbnds_all(t.qc, d); },
        [&] { return QX_get_var_fxbnd(t.qc, 0, d); },
        [&] { return QX_get_var_types(t.qc, 1, idx, i); },
        [&] { return QX_get_var_names(t.qc, 1, idx, 8, bufs); },
        [&] { return QX_get_var_names_all(t.qc, 8, bufs); },
        [&] { return QX_set_obj_goal(t.qc, 1); },
        [&] { return QX_set_obj_property(t.qc, 1); },
        [&] { return QX_add_obj_constant(t.qc, 1.0); },
        [&] { return QX_del_obj_constant(t.qc); },
        [&] { return QX_chg_obj_constant(t.qc, 1.0); },
        [&] { return QX_set_obj_scaling(t.qc, 2.0); },
        [&] { return QX_set_obj_name(t.qc, "f"); },
    };
    for (size_t k = 0; k < refused.size(); ++k) {
        EXPECT_EQ(refused[k](), QX_RC_ILLEGAL_CALL) << "call " << k;
        EXPECT_EQ(t.take(), "") << "call " << k;
    }
    // The refused calls above must not overwrite the code of the failure that started it all.
    EXPECT_EQ(t.qc->returnCode, QX_RC_BAD_VAR_BOUNDS);
    int n = 0;
    EXPECT_EQ(QX_get_number_vars(t.qc, &n), 0);
    EXPECT_EQ(n, 2);
    // Resetting the parameters is allowed in the error state too.
    EXPECT_EQ(QX_reset_params_to_defaults(t.qc), 0);
    EXPECT_EQ(QX_free(&t.qc), 0);
}

// A context made by QXL_new has no model: every model call is refused with
// the QX_new message (each on a fresh context, since the refusal enters the
// error state).
TEST(ApiFrame, LegacyContextRefusesModelCalls) {
    const int idx[] = {0};
    const double v[] = {1.0};
    const int iv[] = {0};
    double d[1];
    int i[1];
    const char* names[] = {"a"};
    struct Row {
        // The name expected in the message, which is not always that of the function called:
        // single-item forms report their list form, and the bound getter reports
        // getVariablesBounds.
        const char* name;
        std::function<int(QX_context*)> call;
    };
    const std::vector<Row> rows = {
        {"QX_add_vars", [&](QX_context* q) { return QX_add_vars(q, 1, nullptr); }},
        {"QX_set_var_lobnds", [&](QX_context* q) { return QX_set_var_lobnds(q, 1, idx, v); }},
        {"QX_set_var_upbnds_all", [&](QX_context* q) { return QX_set_var_upbnds_all(q, v); }},
        {"QX_set_var_types", [&](QX_context* q) { return QX_set_var_type(q, 0, 1); }},
        {"QX_set_var_properties", [&](QX_context* q) { return QX_set_var_properties(q, 1, idx, iv); }},
        {"QX_set_var_scalings", [&](QX_context* q) { return QX_set_var_scaling(q, 0, 1.0, 0.0); }},
        {"QX_set_var_names", [&](QX_context* q) { return QX_set_var_names(q, 1, idx, names); }},
        {"getVariablesBounds", [&](QX_context* q) { return QX_get_var_lobnds(q, 1, idx, d); }},
        {"QX_get_var_types", [&](QX_context* q) { return QX_get_var_types(q, 1, idx, i); }},
        {"QX_set_obj_goal", [&](QX_context* q) { return QX_set_obj_goal(q, 1); }},
        {"QX_add_obj_constant", [&](QX_context* q) { return QX_add_obj_constant(q, 1.0); }},
        {"QX_set_obj_name", [&](QX_context* q) { return QX_set_obj_name(q, "f"); }},
    };
    for (const Row& r : rows) {
        QX_context* q = QXL_new();
        std::string out;
        // Redirects the context's messages into the string, which has to outlive the calls made on
        // it.
        qxtest::captureOutput(q, &out);
        EXPECT_EQ(r.call(q), QX_RC_ILLEGAL_CALL) << r.name;
        EXPECT_EQ(out, std::string("ERROR: QX_new*() must be called before calling ") + r.name + "().\n");
        EXPECT_EQ(q->errorState, 1) << r.name;
        EXPECT_EQ(QX_free(&q), 0);
    }
}

TEST(ApiFrame, AllFormsAndCountZero) {
    ApiContext t;
    // Before QX_add_vars the _all form refuses like the list form.
    EXPECT_EQ(QX_set_var_lobnds_all(t.qc, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: QX_add_var*() must be called before QX_set_var_lobnds_all().\n");

    ApiContext u;
    // Adding zero variables still counts as having called QX_add_vars, so the order check passes.
    // With no elements to visit, the null arrays are then accepted.
    u.addVars(0);
    EXPECT_EQ(QX_set_var_lobnds_all(u.qc, nullptr), 0);
    EXPECT_EQ(QX_set_var_lobnds(u.qc, 0, nullptr, nullptr), 0);
    EXPECT_EQ(QX_get_var_types_all(u.qc, nullptr), 0);
    EXPECT_EQ(u.take(), "");

    ApiContext w;
    w.addVars(3);
    const double up[] = {1.0, 2.0, 3.0};
    EXPECT_EQ(QX_set_var_upbnds_all(w.qc, up), 0);
    double got[3] = {0, 0, 0};
    EXPECT_EQ(QX_get_var_upbnds_all(w.qc, got), 0);
    EXPECT_EQ(got[0], 1.0);
    EXPECT_EQ(got[2], 3.0);
    // Overwrites one element of what the all-form stored. The single getter writes its result to
    // the first place of the array it is given.
    EXPECT_EQ(QX_set_var_upbnd(w.qc, 1, 7.5), 0);
    EXPECT_EQ(QX_get_var_upbnd(w.qc, 1, got), 0);
    EXPECT_EQ(got[0], 7.5);
    // The list form names itself in the messages of the _all form.
    EXPECT_EQ(QX_set_var_upbnds_all(w.qc, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(w.take(), "ERROR: Parameter xUpBnds passed to QX_set_var_upbnds() is NULL.\n");
}

// The mutex is held between the argument checks and the return: a message of
// a check before the lock sees it free, one from inside the element loop sees
// it held, and it is free again after every call.
struct LockProbe {
    // The context whose mutex is tested; it must be the one that prints the message.
    QX_context* qc;
    // One entry per message, so a call that prints several is checked for each of them.
    std::vector<bool> heldAtMessage;
};

int probeLock(const char*, void* user) {
    LockProbe* p = static_cast<LockProbe*>(user);
    // Trying the lock never blocks, so it can be used from inside a call that already holds the
    // mutex. EBUSY means held. If the lock was free it is now taken and must be given back at
    // once, or the API call would block on it when it goes on to lock.
    const int r = pthread_mutex_trylock(&p->qc->contextMutex);
    if (r == 0) pthread_mutex_unlock(&p->qc->contextMutex);
    p->heldAtMessage.push_back(r == EBUSY);
    return 0;
}

TEST(ApiFrame, MutexHeldOnlyInsideTheCall) {
    struct Case {
        const char* what;
        std::function<int(QX_context*)> call;
        bool heldAtMessage;
    };
    const int bad[] = {5};
    const int good[] = {0};
    const double nan1[] = {kNaN};
    // The cases split at the point where the lock is taken. Count, null and calling-order checks
    // run before it, while the index and value checks of a setter run in the element loop under
    // it. The getter is the exception: it reports even a bad index without holding the lock.
    const std::vector<Case> cases = {
        {"count check", [&](QX_context* q) { return QX_set_var_upbnds(q, -1, good, nan1); }, false},
        {"null array", [&](QX_context* q) { return QX_set_var_upbnds(q, 1, good, nullptr); }, false},
        {"index check", [&](QX_context* q) { return QX_set_var_upbnds(q, 1, bad, nan1); }, true},
        {"value check", [&](QX_context* q) { return QX_set_var_upbnds(q, 1, good, nan1); }, true},
        {"warning", [&](QX_context* q) { return QX_set_var_primal_init_values(q, 1, good, nan1); }, true},
        {"objective value", [&](QX_context* q) { return QX_set_obj_goal(q, 4); }, true},
        {"guard", [&](QX_context* q) { return QX_del_obj_constant(q); }, false},
        {"getter", [&](QX_context* q) { double d; return QX_get_var_lobnds(q, 1, bad, &d); }, false},
    };
    for (const Case& c : cases) {
        QX_context* q = nullptr;
        ASSERT_EQ(QX_new(&q), 0);
        ASSERT_EQ(QX_add_vars(q, 2, nullptr), 0);
        LockProbe probe{q, {}};
        QXL_set_puts_callback(q, probeLock);
        // The probe is installed only after the variables are added, so it records just the
        // messages of the tested call.
        q->putsUserPtr = &probe;
        c.call(q);
        // Without a message the loop below would check nothing and the case would pass by
        // accident.
        ASSERT_FALSE(probe.heldAtMessage.empty()) << c.what;
        for (bool held : probe.heldAtMessage) EXPECT_EQ(held, c.heldAtMessage) << c.what;
        // The lock must also be released on the failing paths, since a context left locked would
        // block its next call.
        ASSERT_EQ(pthread_mutex_trylock(&q->contextMutex), 0) << c.what;
        pthread_mutex_unlock(&q->contextMutex);
        QX_free(&q);
    }
}

// Separate contexts share nothing: two threads build two models at once.
TEST(ApiFrame, TwoThreadsBuildTwoModels) {
    // Failures are counted through a pointer and compared after the join. Each thread gets its own
    // counter and result vectors, so the test itself shares nothing between them either.
    auto build = [](int seed, std::vector<double>* lo, std::vector<std::string>* names, int* failures) {
        for (int round = 0; round < 50; ++round) {
            QX_context* q = nullptr;
            // Without a context there is nothing to build or free in this round, so it is only
            // counted.
            if (QX_new(&q) != 0) { ++*failures; continue; }
            q->opt.outlev = 0;
            // The seed gives the threads different sizes, 21 and 22 variables, so results that got
            // mixed up between them would be noticed.
            const int n = 20 + seed;
            std::vector<int> idx(n);
            if (QX_add_vars(q, n, idx.data()) != 0) ++*failures;
            std::vector<double> l(n), u(n);
            std::vector<std::string> nm(n);
            std::vector<const char*> np(n);
            for (int j = 0; j < n; ++j) {
                // Depends on both seed and index: the last bound is -1 - 20 = -21 for seed 1 and
                // -2 - 21 = -23 for seed 2.
                l[j] = -seed - j;
                u[j] = seed + j;
                nm[j] = "v" + std::to_string(seed) + "_" + std::to_string(j);
                // The pointers refer to the strings in nm, which keep their places because the
                // vector was given its full size beforehand.
                np[j] = nm[j].c_str();
            }
            if (QX_set_var_lobnds(q, n, idx.data(), l.data()) != 0) ++*failures;
            if (QX_set_var_upbnds_all(q, u.data()) != 0) ++*failures;
            if (QX_set_var_names_all(q, np.data()) != 0) ++*failures;
            if (QX_set_obj_goal(q, seed % 2) != 0) ++*failures;
            if (QX_add_obj_constant(q, seed) != 0) ++*failures;
            // Index n is one past the end, so the call must fail. It also puts this context into
            // the error state, and so has to come after all the calls that are expected to
            // succeed.
            if (QX_set_var_type(q, n, 1) != QX_RC_BAD_VAR_INDEX) ++*failures;  // a failing call
            lo->assign(n, 0.0);
            QX_get_var_lobnds_all(q, nullptr);  // refused: error state
            // The bounds are read straight from the problem data because the getter no longer
            // answers. This and the copy of the names must come before QX_free releases the
            // arrays.
            for (int j = 0; j < n; ++j) (*lo)[j] = q->prob.xLoBnds[j];
            names->assign(q->prob.xNames, q->prob.xNames + n);
            QX_free(&q);
        }
    };
    std::vector<double> lo1, lo2;
    std::vector<std::string> nm1, nm2;
    int f1 = 0, f2 = 0;
    std::thread t1(build, 1, &lo1, &nm1, &f1);
    std::thread t2(build, 2, &lo2, &nm2, &f2);
    // The results may be read only after both joins.
    t1.join();
    t2.join();
    EXPECT_EQ(f1, 0);
    EXPECT_EQ(f2, 0);
    ASSERT_EQ(lo1.size(), 21u);
    ASSERT_EQ(lo2.size(), 22u);
    EXPECT_EQ(lo1[20], -21.0);
    EXPECT_EQ(lo2[21], -23.0);
    EXPECT_EQ(nm1[3], "v1_3");
    EXPECT_EQ(nm2[21], "v2_21");
}

// Out of memory inside a model call: -503, the lock released, the model's
// elements as they were before the call, and the context in its error
// state: later calls are refused, so no solve runs on a half-built model.
TEST(ApiFrame, OutOfMemoryLeavesModelConsistentAndRefusesLaterCalls) {
    int failedCalls = 0;
    // Each pass lets a later allocation of the same call fail. QX_add_vars makes eleven in this
    // setup, so passes 1 to 11 fail and pass 12 goes through, which shows that the range covers
    // them all.
    for (long failAt = 1; failAt <= 12; ++failAt) {
        ApiContext t;
        t.qc->opt.outlev = 0;
        t.addVars(2);
        const char* names[] = {"a", "b"};
        // Names and scalings are set first so that QX_add_vars has to extend them as well;
        // otherwise it would have fewer allocations to fail.
        ASSERT_EQ(QX_set_var_names_all(t.qc, names), 0);
        ASSERT_EQ(QX_set_var_scalings_all(t.qc, std::vector<double>{2.0, 3.0}.data(), nullptr), 0);
        ASSERT_EQ(QX_set_var_lobnd(t.qc, 1, -5.0), 0);
        // Armed right before the call and switched off right after it, so that only the
        // allocations of QX_add_vars count and the checks below can allocate freely.
        quarix::setAllocFailureCountdown(failAt);
        const int rc = QX_add_vars(t.qc, 3, nullptr);
        quarix::setAllocFailureCountdown(0);
        if (rc == 0) {
            int n = 0;
            QX_get_number_vars(t.qc, &n);
            // The call that ran through has added its three variables to the two that were there.
            EXPECT_EQ(n, 5) << failAt;
            continue;
        }
        ++failedCalls;
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY) << failAt;
        EXPECT_EQ(t.qc->returnCode, QX_RC_OUT_OF_MEMORY);
        EXPECT_EQ(t.qc->errorState, 1);
        EXPECT_EQ(t.qc->opt.blasoption, 1) << "blasoption restored";
        // A lock still held after the failure would make this fail, rather than hang the calls
        // that follow.
        ASSERT_EQ(pthread_mutex_trylock(&t.qc->contextMutex), 0);
        pthread_mutex_unlock(&t.qc->contextMutex);
        // The count must not grow before every array has been extended, or later loops over the
        // variables would run past the arrays that were not.
        EXPECT_EQ(t.qc->prob.numVars, 2) << failAt;
        EXPECT_EQ(t.qc->prob.xScaleFactors[1], 3.0);
        EXPECT_EQ(QX_add_vars(t.qc, 3, nullptr), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(QX_set_var_lobnd(t.qc, 1, 1.0), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_ILLEGAL_CALL);
    }
    // Every allocation of the call (nine arrays, scalings and names) failed once.
    EXPECT_EQ(failedCalls, 11);
}

// Build-and-free cycles, failing calls included, leave nothing allocated
// (checked by the sanitizer build).
TEST(ApiFrame, BuildAndFreeCycles) {
    for (int round = 0; round < 20; ++round) {
        QX_context* q = nullptr;
        ASSERT_EQ(QX_new(&q), 0);
        q->opt.outlev = 0;
        QX_add_vars(q, 4, nullptr);
        // The second call extends arrays that already hold four variables, so the old storage has
        // to be released or reused.
        QX_add_vars(q, 3, nullptr);
        const char* names[] = {"alpha", "b", "gamma", "d", "e", "f", "g"};
        QX_set_var_names_all(q, names);
        // The new name is longer than the old one and cannot simply be written over it. The
        // objective name below goes through the same case.
        QX_set_var_name(q, 2, "a much longer name than before");
        // The temporary vectors live until the end of the full statement, so the pointers stay
        // valid for the whole call.
        QX_set_var_scalings_all(q, std::vector<double>(7, 2.0).data(), std::vector<double>(7, 1.0).data());
        QX_set_var_properties_all(q, std::vector<int>(7, 1).data());
        QX_set_var_honorbnds_all(q, std::vector<int>(7, 2).data());
        QX_set_var_feastols_all(q, std::vector<double>(7, 1e-3).data());
        QX_set_obj_name(q, "cost");
        QX_set_obj_name(q, "a longer objective name");
        QX_add_obj_constant(q, 3.0);
        // Only seven variables exist, so index 9 is refused. In even rounds the QX_add_vars call
        // below is then refused too, and the context is freed from its error state; in odd rounds
        // it is freed with nine variables.
        if (round % 2 == 0) QX_set_var_lobnd(q, 9, 0.0);  // fails: error state
        QX_add_vars(q, 2, nullptr);
        EXPECT_EQ(QX_free(&q), 0);
    }
}

}  // namespace

// A public context released through the legacy call frees its model too
// (the sanitizer build reports a leak otherwise).
TEST(ApiFrameRelease, LegacyFreeOfPublicContextReleasesModel) {
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    // Like QX_free, the legacy call takes the address of the handle and sets it to null. The
    // variables added above give the model arrays that have to be released along with it.
    EXPECT_EQ(QXL_free(&qc), 0);
    EXPECT_EQ(qc, nullptr);
}
