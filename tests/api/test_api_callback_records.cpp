// Evaluation-callback records: creating them for constraints and residuals,
// their guards and failures, and the size queries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_internal.h"
#include "context/context_internal.h"
#include "test_api_callback_util.h"

using qxtest::ModelContext;
using qxtest::noEval;

namespace {

// Taking a constraint into a record changes its type from -1 to 0, while constraints left out keep
// -1. The record stores the list in the order given, {2, 0}, and the objective type becomes 0 too
// because evalObj is 1.
TEST(ApiCallbackRecords, ConstraintRecordKeepsItsListAndMakesItsItemsGeneral) {
    ModelContext t(2, 3);
    QX_callback* a = t.record(true, {2, 0});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cbIndex, 0);
    EXPECT_EQ(a->evalObj, 1);
    ASSERT_EQ(a->nC, 2);
    EXPECT_EQ(a->indexCons[0], 2);
    EXPECT_EQ(a->indexCons[1], 0);
    EXPECT_EQ(a->funcCallback, noEval);
    EXPECT_EQ(t.qc->prob.objType, 0);
    EXPECT_EQ(t.qc->prob.cTypes[0], 0);
    EXPECT_EQ(t.qc->prob.cTypes[1], -1);
    EXPECT_EQ(t.qc->prob.cTypes[2], 0);

    // A constraint may be in several records; the duplicate test is per call.
    QX_callback* b = t.record(false, {0});
    EXPECT_EQ(b->cbIndex, 1);
    EXPECT_EQ(b->evalObj, 0);
    ASSERT_EQ(t.qc->model->numCallbacks, 2);
    EXPECT_EQ(t.qc->model->callbacks[0], a);
    EXPECT_EQ(t.qc->model->callbacks[1], b);
    int nC = -1;
    EXPECT_EQ(QX_get_cb_number_cons(t.qc, b, &nC), 0);
    EXPECT_EQ(nC, 1);
    EXPECT_EQ(t.take(), "");
}

// A record without objective and constraints is legal. It gets no index array, and neither the
// objective nor the constraint changes its type.
TEST(ApiCallbackRecords, EmptyRecordEvaluatesNothing) {
    ModelContext t(2, 1);
    QX_callback* cb = t.record(false, {});
    int nC = -1;
    EXPECT_EQ(QX_get_cb_number_cons(t.qc, cb, &nC), 0);
    EXPECT_EQ(nC, 0);
    EXPECT_EQ(cb->indexCons, nullptr);
    EXPECT_EQ(t.qc->prob.objType, -1) << "no objective taken";
    EXPECT_EQ(t.qc->prob.cTypes[0], -1);
}

// The all form takes the objective and every constraint in index order. The singular form takes
// one item: index -1 means the objective alone, while 0 or more means that constraint without the
// objective.
TEST(ApiCallbackRecords, AllAndSingularForms) {
    ModelContext t(1, 3);
    QX_callback* all = nullptr;
    ASSERT_EQ(QX_add_eval_callback_all(t.qc, noEval, &all), 0);
    EXPECT_EQ(all->evalObj, 1);
    ASSERT_EQ(all->nC, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(all->indexCons[k], k);

    QX_callback* obj = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(t.qc, -1, noEval, &obj), 0);
    EXPECT_EQ(obj->evalObj, 1);
    EXPECT_EQ(obj->nC, 0);
    QX_callback* one = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(t.qc, 1, noEval, &one), 0);
    EXPECT_EQ(one->evalObj, 0);
    ASSERT_EQ(one->nC, 1);
    EXPECT_EQ(one->indexCons[0], 1);
    // The handle may be left to the solve's default patterns.
    EXPECT_EQ(QX_add_eval_callback_one(t.qc, 0, noEval, nullptr), 0);
    // The record made with a null handle counts as well: it belongs to the model although no
    // handle was returned for it.
    EXPECT_EQ(t.qc->model->numCallbacks, 4);
    EXPECT_EQ(t.take(), "");

    // With 3 constraints the valid values are -1 to 2. The index is tested before a record is
    // made, unlike in the list form, where a failing call leaves its record in the model.
    EXPECT_EQ(QX_add_eval_callback_one(t.qc, 3, noEval, &one), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(t.take(),
              "ERROR: Index 3 passed to QX_add_eval_callback_one() outside of range.\n"
              "       The index should be less than 3 and greater than or equal to -1.\n");
    EXPECT_EQ(t.qc->errorState, 1);
    EXPECT_EQ(t.qc->model->numCallbacks, 4) << "a refused index makes no record";
}

// A failing list call keeps the record it created, and constraints handled before the failure keep
// their changed type. The expected number of those shows the order of work: elements are handled
// one by one, and the callback is tested after them.
TEST(ApiCallbackRecords, ListFailuresKeepTheRecord) {
    struct Row {
        const char* what;
        int rc;
        const char* message;
        std::vector<int> list;
        int count;  // -2: the list's own size
        bool nullList;
        bool nullCallback;
        int typesSet;  // constraints whose type became general
    };
    // For {1, 3}, constraint 1 is changed before 3 fails, giving 1. For {2, 0, 2}, constraints 2
    // and 0 are changed before the repeat is seen, giving 2. The list of four elements gives 0,
    // since its size is refused before an element is handled.
    const Row rows[] = {
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nC passed to QX_add_eval_callback() must be non-negative.\n", {}, -1, false,
         false, 0},
        {"count above numCons", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nC passed to QX_add_eval_callback() cannot be greater than 3.\n",
         {0, 1, 2, 0}, -2, false, false, 0},
        {"null list", QX_RC_NULL_POINTER, "ERROR: Parameter indexCons passed to QX_add_eval_callback() is NULL.\n",
         {}, 2, true, false, 0},
        {"index out of range", QX_RC_BAD_CON_INDEX,
         "ERROR: Constraint index 3 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         {1, 3}, -2, false, false, 1},
        {"repeated index", QX_RC_BAD_CON_INDEX,
         "ERROR: Constraint index 2 is specified more than once\n"
         "       in the array indexCons passed to QX_add_eval_callback().\n",
         {2, 0, 2}, -2, false, false, 2},
        {"null callback", QX_RC_NULL_POINTER,
         "ERROR: Function callback pointer funcCallback passed to QX_add_eval_callback() is NULL.\n", {1}, -2,
         false, true, 1},
    };
    for (const Row& r : rows) {
        ModelContext t(2, 3);
        const int count = r.count == -2 ? static_cast<int>(r.list.size()) : r.count;
        QX_callback* cb = nullptr;
        const int rc = QX_add_eval_callback(t.qc, 1, count, r.nullList ? nullptr : r.list.data(),
                                            r.nullCallback ? nullptr : noEval, &cb);
        EXPECT_EQ(rc, r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
        EXPECT_EQ(t.qc->returnCode, r.rc) << r.what;
        ASSERT_EQ(t.qc->model->numCallbacks, 1) << r.what;
        // The handle is written even when the call fails, so the caller can still reach the record
        // kept in the model.
        EXPECT_EQ(cb, t.qc->model->callbacks[0]) << r.what;
        // nC is set once the whole list is accepted. Only the null callback row gets that far; in
        // the other rows it stays 0 even if some constraints were already changed.
        EXPECT_EQ(cb->nC, r.nullCallback ? 1 : 0) << r.what;
        int general = 0;
        for (int c = 0; c < 3; ++c) general += t.qc->prob.cTypes[c] == 0;
        EXPECT_EQ(general, r.typesSet) << r.what << ": items before the failing one stay general";
        // From now on every model call is refused silently.
        EXPECT_EQ(QX_add_eval_callback(t.qc, 0, 0, nullptr, noEval, &cb), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(t.take(), "");
    }
}

TEST(ApiCallbackRecords, CallingOrderAndSolveGuards) {
    qxtest::ApiContext noVars;
    QX_callback* cb = nullptr;
    // Even an empty constraint list is refused while the model has no variables, and no record is
    // made, in contrast to the failures inside the list.
    EXPECT_EQ(QX_add_eval_callback(noVars.qc, 1, 0, nullptr, noEval, &cb), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(noVars.take(), "ERROR: QX_add_var*() must be called before QX_add_eval_callback().\n");
    EXPECT_EQ(noVars.qc->model->numCallbacks, 0);

    ModelContext solved(1, 1);
    solved.qc->api.modelState = -1;  // as after a solve
    EXPECT_EQ(QX_add_eval_callback_all(solved.qc, noEval, &cb), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(solved.take(),
              "ERROR: QX_add_eval_callback_all() cannot be called to modify the existing problem\n"
              "       after a solve.\n");

    ModelContext noRsds(1, 0);
    EXPECT_EQ(QX_add_lsq_eval_callback_all(noRsds.qc, noEval, &cb), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(noRsds.take(), "ERROR: QX_add_rsd*() must be called before QX_add_lsq_eval_callback_all().\n");

    EXPECT_EQ(QX_add_eval_callback(nullptr, 1, 0, nullptr, noEval, &cb), QX_RC_BAD_QXPTR);
}

// Residual records use the same type as constraint records but fill nR, indexRsds and rsdCallback;
// the objective is not taken, even in the all form. The first record {2, 1} changes the types of
// residuals 1 and 2 to 0 and leaves residual 0 at -1.
TEST(ApiCallbackRecords, ResidualRecords) {
    ModelContext t(2, 0, 3);
    QX_callback* cb = t.lsqRecord({2, 1});
    EXPECT_EQ(cb->evalObj, 0);
    ASSERT_EQ(cb->nR, 2);
    EXPECT_EQ(cb->indexRsds[0], 2);
    EXPECT_EQ(cb->indexRsds[1], 1);
    EXPECT_EQ(cb->rsdCallback, noEval);
    EXPECT_EQ(cb->funcCallback, nullptr);
    EXPECT_EQ(t.qc->api.rsdTypes[0], -1);
    EXPECT_EQ(t.qc->api.rsdTypes[1], 0);
    EXPECT_EQ(t.qc->api.rsdTypes[2], 0);
    EXPECT_EQ(t.qc->prob.objType, -1);

    QX_callback* all = nullptr;
    ASSERT_EQ(QX_add_lsq_eval_callback_all(t.qc, noEval, &all), 0);
    EXPECT_EQ(all->nR, 3);
    EXPECT_EQ(all->evalObj, 0);
    QX_callback* one = nullptr;
    ASSERT_EQ(QX_add_lsq_eval_callback_one(t.qc, 0, noEval, &one), 0);
    ASSERT_EQ(one->nR, 1);
    EXPECT_EQ(one->indexRsds[0], 0);
    int nR = 0;
    EXPECT_EQ(QX_get_cb_number_rsds(t.qc, all, &nR), 0);
    EXPECT_EQ(nR, 3);
    EXPECT_EQ(t.take(), "");

    struct Row {
        const char* what;
        int rc;
        const char* message;
        int (*call)(QX_context*);
    };
    // The rows pass null for the record handle, which is optional, so they also show that
    // reporting a failure does not depend on it.
    const Row rows[] = {
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nR passed to QX_add_lsq_eval_callback() must be non-negative.\n",
         [](QX_context* q) { return QX_add_lsq_eval_callback(q, -2, nullptr, noEval, nullptr); }},
        {"count too large", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nR passed to QX_add_lsq_eval_callback() cannot be greater than 3.\n",
         [](QX_context* q) {
             // The last element also repeats index 0, but the count of 4 is refused first, because
             // it exceeds the 3 residuals.
             const int idx[] = {0, 1, 2, 0};
             return QX_add_lsq_eval_callback(q, 4, idx, noEval, nullptr);
         }},
        {"null list", QX_RC_NULL_POINTER,
         "ERROR: Parameter indexRsds passed to QX_add_lsq_eval_callback() is NULL.\n",
         [](QX_context* q) { return QX_add_lsq_eval_callback(q, 1, nullptr, noEval, nullptr); }},
        {"out of range", QX_RC_BAD_RSD_INDEX,
         "ERROR: Residual index -1 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q) {
             const int idx[] = {-1};
             return QX_add_lsq_eval_callback(q, 1, idx, noEval, nullptr);
         }},
        {"repeated", QX_RC_BAD_RSD_INDEX,
         "ERROR: Residual index 1 is specified more than once\n"
         "       in the array indexRsds passed to QX_add_lsq_eval_callback().\n",
         [](QX_context* q) {
             const int idx[] = {1, 1};
             return QX_add_lsq_eval_callback(q, 2, idx, noEval, nullptr);
         }},
        {"null callback", QX_RC_NULL_POINTER,
         "ERROR: Function callback pointer rsdCallback passed to QX_add_lsq_eval_callback() is NULL.\n",
         [](QX_context* q) {
             const int idx[] = {1};
             return QX_add_lsq_eval_callback(q, 1, idx, nullptr, nullptr);
         }},
        {"singular out of range", QX_RC_BAD_RSD_INDEX,
         "ERROR: Index 3 passed to QX_add_lsq_eval_callback_one() outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q) { return QX_add_lsq_eval_callback_one(q, 3, noEval, nullptr); }},
    };
    for (const Row& r : rows) {
        // A fresh model per row, since a context in its error state refuses further calls without
        // a message.
        ModelContext u(2, 0, 3);
        EXPECT_EQ(r.call(u.qc), r.rc) << r.what;
        EXPECT_EQ(u.take(), r.message) << r.what;
        EXPECT_EQ(u.qc->errorState, 1) << r.what;
    }
}

// A failing query returns its code and prints a message but leaves the context's returnCode and
// errorState as they were, unlike the failing calls that change the model.
TEST(ApiCallbackRecords, QueriesReportANullRecordWithoutAnError) {
    ModelContext t(3, 2);
    QX_callback* cb = t.record(true, {1});
    const int gradVars[] = {2, 0};
    const int jacCons[] = {1};
    const int jacVars[] = {2};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 2, gradVars, 1, jacCons, jacVars, noEval), 0);
    ASSERT_EQ(QX_set_cb_hess(t.qc, cb, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, noEval), 0);
    int n32 = 0;
    int64_t n64 = 0;
    EXPECT_EQ(QX_get_cb_objgrad_nnz(t.qc, cb, &n32), 0);
    EXPECT_EQ(n32, 2);
    EXPECT_EQ(QX_get_cb_jacobian_nnz(t.qc, cb, &n64), 0);
    EXPECT_EQ(n64, 1);
    EXPECT_EQ(QX_get_cb_hessian_nnz(t.qc, cb, &n64), 0);
    // Dense rows for 3 variables store the upper triangle only: 3 * 4 / 2 = 6 entries.
    EXPECT_EQ(n64, 6);
    EXPECT_EQ(QX_get_cb_rsd_jacobian_nnz(t.qc, cb, &n64), 0);
    EXPECT_EQ(n64, 0);
    t.take();

    // An arbitrary marker: if the failing query wrote returnCode, the 7 would be gone.
    t.qc->returnCode = 7;
    EXPECT_EQ(QX_get_cb_jacobian_nnz(t.qc, nullptr, &n64), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Callback structure cb passed to QX_get_cb_jacobian_nnz() is NULL.\n");
    EXPECT_EQ(t.qc->returnCode, 7);
    EXPECT_EQ(t.qc->errorState, 0);
    EXPECT_EQ(QX_get_cb_number_cons(t.qc, cb, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter numCons passed to QX_get_cb_number_cons() is NULL.\n");
    // The context only serves the message: a null one prints nothing.
    EXPECT_EQ(QX_get_cb_number_rsds(nullptr, nullptr, &n32), QX_RC_NULL_POINTER);
    EXPECT_EQ(QX_get_cb_number_cons(nullptr, cb, &n32), 0);
    EXPECT_EQ(n32, 1);
    // Queries ignore the error state.
    t.qc->errorState = 1;
    EXPECT_EQ(QX_get_cb_objgrad_nnz(t.qc, cb, &n32), 0);
}

TEST(ApiCallbackRecords, UserParamsAndGradopt) {
    ModelContext t(2, 1);
    QX_callback* cb = t.record(false, {0});
    int data = 0;
    EXPECT_EQ(QX_set_cb_user_params(t.qc, cb, &data), 0);
    EXPECT_EQ(cb->userParams, &data);
    // A null pointer is accepted with a warning and replaces the earlier one, so this call also
    // serves to clear the user data.
    EXPECT_EQ(QX_set_cb_user_params(t.qc, cb, nullptr), 0);
    EXPECT_EQ(t.take(), "WARNING: userParams structure passed to QX_set_cb_user_params() is NULL.\n");
    EXPECT_EQ(cb->userParams, nullptr);

    // 0 and 5 are the ends of the accepted range. The loop further down takes the nearest values
    // outside it, 6 and -1, and checks that a refused value leaves the field at 0.
    for (int g : {0, 1, 5}) {
        EXPECT_EQ(QX_set_cb_gradopt(t.qc, cb, g), 0);
        EXPECT_EQ(cb->gradopt, g);
    }
    // Both may change after a solve.
    t.qc->api.modelState = -1;
    EXPECT_EQ(QX_set_cb_gradopt(t.qc, cb, 3), 0);
    EXPECT_EQ(QX_set_cb_user_params(t.qc, cb, &data), 0);
    EXPECT_EQ(t.take(), "");

    for (int bad : {6, -1}) {
        ModelContext u(1, 0);
        QX_callback* r = u.record(true, {});
        EXPECT_EQ(QX_set_cb_gradopt(u.qc, r, bad), QX_RC_BAD_PARAMINPUT);
        EXPECT_EQ(u.take(), "ERROR: Value gradopt=" + std::to_string(bad) +
                                " passed to QX_set_cb_gradopt() is invalid.\n");
        EXPECT_EQ(u.qc->errorState, 1);
        EXPECT_EQ(r->gradopt, 0);
    }
    ModelContext u(1, 0);
    EXPECT_EQ(QX_set_cb_user_params(u.qc, nullptr, &data), QX_RC_NULL_POINTER);
    EXPECT_EQ(u.take(), "ERROR: Callback structure cb passed to QX_set_cb_user_params() is NULL.\n");
}

// The step size array is indexed by variable, not by position in the call. Indices {2, 0} with
// values {1e-4, -2e-6} put 1e-4 in slot 2 and -2e-6 in slot 0, and slot 1, which was not given,
// holds 0.0. Negative values are accepted.
TEST(ApiCallbackRecords, RelativeStepSizes) {
    ModelContext t(3, 0);
    QX_callback* cb = t.record(true, {});
    EXPECT_EQ(QX_set_cb_relstepsizes(t.qc, nullptr, 0, nullptr, nullptr), 0) << "a count of 0 checks nothing";
    EXPECT_EQ(cb->xRelStepSizes, nullptr);
    const int idx[] = {2, 0};
    const double h[] = {1e-4, -2e-6};
    ASSERT_EQ(QX_set_cb_relstepsizes(t.qc, cb, 2, idx, h), 0);
    EXPECT_EQ(cb->xRelStepSizes[0], -2e-6);
    EXPECT_EQ(cb->xRelStepSizes[1], 0.0);
    EXPECT_EQ(cb->xRelStepSizes[2], 1e-4);
    ASSERT_EQ(QX_set_cb_relstepsize(t.qc, cb, 1, 3e-5), 0);
    EXPECT_EQ(cb->xRelStepSizes[1], 3e-5);
    // The all form overwrites each slot, and an explicit 0.0 is accepted: slot 2 goes from 1e-4
    // back to 0.0.
    const double all[] = {1.0, 2.0, 0.0};
    t.qc->api.modelState = -1;  // allowed after a solve
    ASSERT_EQ(QX_set_cb_relstepsizes_all(t.qc, cb, all), 0);
    EXPECT_EQ(cb->xRelStepSizes[1], 2.0);
    EXPECT_EQ(cb->xRelStepSizes[2], 0.0);

    // Variables added later get a step size slot of their own.
    t.qc->api.modelState = 0;
    // Adding variables must enlarge the arrays of existing records, here from 3 to 5 slots.
    // Without that, the write to slot 4 below would run past the end. Old slots keep their values
    // and new ones start at 0.0.
    ASSERT_EQ(QX_add_vars(t.qc, 2, nullptr), 0);
    EXPECT_EQ(cb->xRelStepSizes[4], 0.0);
    ASSERT_EQ(QX_set_cb_relstepsize(t.qc, cb, 4, 5e-3), 0);
    EXPECT_EQ(cb->xRelStepSizes[4], 5e-3);
    EXPECT_EQ(cb->xRelStepSizes[0], 1.0);
    EXPECT_EQ(t.take(), "");

    struct Row {
        const char* what;
        int rc;
        const char* message;
        int (*call)(QX_context*, QX_callback*);
    };
    // The messages for a null record and for null values name QX_set_cb_relstepsizes although
    // those rows call the singular and the all form. The two count rows pass null arrays, so the
    // count is tested before the pointers.
    const Row rows[] = {
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nV passed to QX_set_cb_relstepsizes() must be non-negative.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_relstepsizes(q, c, -1, nullptr, nullptr); }},
        {"count too large", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nV passed to QX_set_cb_relstepsizes() cannot be greater than 3.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_relstepsizes(q, c, 4, nullptr, nullptr); }},
        {"null record", QX_RC_NULL_POINTER,
         "ERROR: Callback structure cb passed to QX_set_cb_relstepsizes() is NULL.\n",
         [](QX_context* q, QX_callback*) { return QX_set_cb_relstepsize(q, nullptr, 0, 1.0); }},
        {"null index", QX_RC_NULL_POINTER, "ERROR: Parameter indexVars passed to QX_set_cb_relstepsizes() is NULL.\n",
         [](QX_context* q, QX_callback* c) {
             const double v[] = {1.0};
             return QX_set_cb_relstepsizes(q, c, 1, nullptr, v);
         }},
        {"null values", QX_RC_NULL_POINTER,
         "ERROR: Parameter xRelStepSizes passed to QX_set_cb_relstepsizes() is NULL.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_relstepsizes_all(q, c, nullptr); }},
        {"index out of range", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 3 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_relstepsize(q, c, 3, 1.0); }},
        {"repeated index", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 1 is specified more than once\n"
         "       in the array indexVars passed to QX_set_cb_relstepsizes().\n",
         [](QX_context* q, QX_callback* c) {
             const int i[] = {1, 1};
             const double v[] = {1.0, 2.0};
             return QX_set_cb_relstepsizes(q, c, 2, i, v);
         }},
        {"not finite", QX_RC_BAD_PARAMINPUT,
         "ERROR: Parameter xRelStepSizes[1] corresponding to variable 0.\n"
         "       is undefined.\n",
         [](QX_context* q, QX_callback* c) {
             // Position 1 of the arrays refers to variable 0, and the message must give both
             // numbers.
             const int i[] = {2, 0};
             const double v[] = {1.0, std::nan("")};
             return QX_set_cb_relstepsizes(q, c, 2, i, v);
         }},
    };
    for (const Row& r : rows) {
        ModelContext u(3, 0);
        QX_callback* c = u.record(true, {});
        EXPECT_EQ(r.call(u.qc, c), r.rc) << r.what;
        EXPECT_EQ(u.take(), r.message) << r.what;
        EXPECT_EQ(u.qc->errorState, 1) << r.what;
    }
}

// Builds a record with a gradient pattern, a step size and an option, copies it, and checks that
// the contents agree while the arrays are separate memory. A shared array would be freed twice,
// once with the copy and once with the model.
TEST(ApiCallbackRecords, CopyIsDeepAndFreeingAModelFreesItsRecords) {
    ModelContext t(3, 2);
    QX_callback* src = t.record(true, {1, 0});
    const int vars[] = {0, 2};
    ASSERT_EQ(QX_set_cb_grad(t.qc, src, 2, vars, QX_PATTERN_DENSE_COLS, nullptr, nullptr, noEval), 0);
    ASSERT_EQ(QX_set_cb_relstepsize(t.qc, src, 2, 0.5), 0);
    ASSERT_EQ(QX_set_cb_gradopt(t.qc, src, 2), 0);

    // Made directly rather than through an API call; the test releases this record itself at the
    // end.
    QX_callback* dst = quarix::newCallbackRecord(t.qc, t.qc->model);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->cbIndex, 1) << "numbered after the records of the model";
    quarix::copyCallbackRecord(t.qc, src, dst);
    // The copy takes over the source's number too, replacing the 1 given at creation.
    EXPECT_EQ(dst->cbIndex, 0);
    EXPECT_EQ(dst->gradopt, 2);
    EXPECT_EQ(dst->nnzJ, 6);
    ASSERT_NE(dst->jacModelPos, src->jacModelPos);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(dst->jacModelPos[k], src->jacModelPos[k]);
    ASSERT_NE(dst->indexCons, src->indexCons);
    EXPECT_EQ(dst->indexCons[0], 1);
    EXPECT_EQ(dst->objGradIndexVars[1], 2);
    EXPECT_EQ(dst->xRelStepSizes[2], 0.5);
    EXPECT_EQ(dst->jacPos, nullptr) << "lists the source lacks stay absent";
    EXPECT_EQ(dst->gradCallback, noEval);
    quarix::freeCallbackRecord(dst);
    quarix::freeCallbackRecord(nullptr);
    // The records of t are released by QX_free (checked by the sanitizer build).
}

// Repeats one call with the allocation failure set to a later point in each round. The earlier
// record must survive, and the same call must succeed once memory is available again.
TEST(ApiCallbackRecords, OutOfMemoryKeepsEveryRecord) {
    int failed = 0;
    for (long failAt = 1; failAt <= 4; ++failAt) {
        ModelContext t(2, 2);
        t.qc->opt.outlev = 0;
        QX_callback* first = t.record(false, {1});
        quarix::setAllocFailureCountdown(failAt);
        QX_callback* cb = nullptr;
        const int idx[] = {0, 1};
        const int rc = QX_add_eval_callback(t.qc, 0, 2, idx, noEval, &cb);
        // Switched off before the checks, so that the retry below and the setup of the next round
        // run with normal allocation.
        quarix::setAllocFailureCountdown(0);
        // A success means the countdown did not reach an allocation of this call, so there is
        // nothing to check in this round.
        if (rc == 0) continue;
        ++failed;
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
        // Memory that ran out leaves the context in its error state (no solve
        // runs on a half-built model); cleared here to show what was kept.
        EXPECT_EQ(t.qc->errorState, 1);
        t.qc->errorState = 0;
        // At least 1 rather than exactly 1: the failing call may already have put its own record
        // in the model, depending on where memory ran out.
        ASSERT_GE(t.qc->model->numCallbacks, 1);
        EXPECT_EQ(t.qc->model->callbacks[0], first);
        t.qc->solveStatus = 0;
        // Passing the same list again shows that the failed call leaves no trace that would make
        // constraints 0 and 1 look like repeats.
        EXPECT_EQ(QX_add_eval_callback(t.qc, 0, 2, idx, noEval, &cb), 0);
    }
    // Guards against a loop that skips its rounds: at least three of the four countdowns must have
    // caused a failure.
    EXPECT_GE(failed, 3);
}

}  // namespace
