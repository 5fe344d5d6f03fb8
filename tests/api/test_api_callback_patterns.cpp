// Derivative patterns of the callback records: the entries they append to
// the model's entry lists, the all-variables and dense forms, the triangle
// normalisation of the Hessian, the refusal of a second pattern and the
// failures with their messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_api_callback_util.h"

using qxtest::ModelContext;
using qxtest::noEval;
using qxtest::otherNoEval;

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// The (row, variable) pairs of the Jacobian entry list from position first on,
// each checked to be a callback entry with coefficient 0.
Pairs jacEntries(const QX_model* m, int64_t first) {
    // Checks with EXPECT rather than ASSERT because gtest's fatal assertions work only in
    // functions that return void. A wrong kind or coefficient is reported and the remaining
    // entries are still collected.
    Pairs p;
    for (int64_t k = first; k < m->jacEntryCount; ++k) {
        EXPECT_EQ(m->jacEntryKinds[k], 3);
        EXPECT_EQ(m->jacEntryCoefs[k], 0.0);
        p.emplace_back(m->jacEntryCons[k], m->jacEntryVars[k]);
    }
    return p;
}

// Returns the whole Hessian entry list in stored order, without sorting or swapping, so a caller
// sees which triangle and order were chosen. The constraint field must equal numCons, one past the
// last constraint index: 2 in a model with constraints 0 and 1.
Pairs hessEntries(const QX_model* m) {
    Pairs p;
    for (int64_t k = 0; k < m->hessEntryCount; ++k) {
        EXPECT_EQ(m->hessEntryKinds[k], 3);
        EXPECT_EQ(m->hessEntryCons[k], m->context->prob.numCons) << "callback entries sort after the constraints";
        p.emplace_back(m->hessEntryVars1[k], m->hessEntryVars2[k]);
    }
    return p;
}

// Two records of one model share a single Jacobian entry list. The second pattern must be appended
// behind the first, and the second record must remember where its own entries went.
TEST(ApiCallbackPatterns, GradientPatternAppendsInTheOrderGiven) {
    ModelContext t(3, 2);
    QX_callback* a = t.record(false, {1});
    const int aCons[] = {1, 1};
    const int aVars[] = {2, 0};
    ASSERT_EQ(QX_set_cb_grad(t.qc, a, 0, nullptr, 2, aCons, aVars, noEval), 0);
    EXPECT_EQ(a->gradSet, 1);
    EXPECT_EQ(a->gradCallback, noEval);

    QX_callback* b = t.record(true, {0, 1});
    const int gVars[] = {2, 0};
    const int bCons[] = {1, 0, 1};
    const int bVars[] = {0, 2, 0};  // a repeated entry is kept for the merge
    ASSERT_EQ(QX_set_cb_grad(t.qc, b, 2, gVars, 3, bCons, bVars, noEval), 0);
    ASSERT_EQ(b->nV, 2);
    EXPECT_EQ(b->objGradIndexVars[0], 2);
    EXPECT_EQ(b->objGradIndexVars[1], 0);
    ASSERT_EQ(b->nnzJ, 3);
    // Record a used positions 0 and 1, so the three entries of b land at 2, 3 and 4.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b->jacModelPos[k], 2 + k) << "after the entries already listed";
    // The pair (1, 0) appears three times, once from a and twice from b. Neither a repeat within a
    // call nor one across records is dropped or refused at this stage.
    EXPECT_EQ(jacEntries(t.qc->model, 0), (Pairs{{1, 2}, {1, 0}, {1, 0}, {0, 2}, {1, 0}}));
    EXPECT_EQ(t.take(), "");
}

// Dense forms expand over the record's own constraint list, not over all constraints of the model.
// With constraints {2, 0} and 3 variables, each form yields 2 * 3 = 6 entries, and constraint 2
// comes before 0 because the record lists it first.
TEST(ApiCallbackPatterns, AllVariablesAndDenseJacobianForms) {
    ModelContext t(3, 3);
    QX_callback* rows = t.record(true, {2, 0});
    ASSERT_EQ(QX_set_cb_grad(t.qc, rows, QX_PATTERN_ALL, nullptr, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, noEval), 0);
    ASSERT_EQ(rows->nV, 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(rows->objGradIndexVars[j], j);
    EXPECT_EQ(rows->nnzJ, 6);
    EXPECT_EQ(jacEntries(t.qc->model, 0), (Pairs{{2, 0}, {2, 1}, {2, 2}, {0, 0}, {0, 1}, {0, 2}}));

    QX_callback* cols = t.record(false, {2, 0});
    ASSERT_EQ(QX_set_cb_grad(t.qc, cols, QX_PATTERN_ALL, nullptr, QX_PATTERN_DENSE_COLS, nullptr, nullptr, noEval), 0);
    EXPECT_EQ(cols->nV, 0) << "no objective: the all-variables form is ignored silently";
    EXPECT_EQ(cols->objGradIndexVars, nullptr);
    // Reading from position 6 skips the six entries of rows. By columns, the variable is the outer
    // loop, so the pairs (2, j), (0, j) repeat for j = 0, 1, 2.
    EXPECT_EQ(jacEntries(t.qc->model, 6), (Pairs{{2, 0}, {0, 0}, {2, 1}, {0, 1}, {2, 2}, {0, 2}}));
    int64_t nnz = 0;
    EXPECT_EQ(QX_get_cb_jacobian_nnz(t.qc, cols, &nnz), 0);
    EXPECT_EQ(nnz, 6);
    EXPECT_EQ(t.take(), "");
}

// The record has neither objective nor constraints, so both halves of the call describe parts it
// does not evaluate. Each half is dropped with its own warning, the objective first, while the
// call still returns 0 and stores the callback.
TEST(ApiCallbackPatterns, PatternsOfPartsTheRecordLacksAreIgnoredWithAWarning) {
    ModelContext t(3, 1);
    QX_callback* cb = t.record(false, {});
    const int vars[] = {0, 1, 2};
    const int cons[] = {0};
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 3, vars, 1, cons, vars, noEval), 0);
    EXPECT_EQ(t.take(),
              "WARNING: The objective function is not part of the callback in QX_set_cb_grad() (evalObj is FALSE),\n"
              "         however nV is positive.  The objective gradient sparsity pattern will be ignored.\n"
              "WARNING: The constraints are not part of the callback in QX_set_cb_grad() (nC <= 0),\n"
              "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
    EXPECT_EQ(cb->nV, 0);
    EXPECT_EQ(cb->nnzJ, 0);
    EXPECT_EQ(t.qc->model->jacEntryCount, 0);
    EXPECT_EQ(cb->gradCallback, noEval);
}

// Empty patterns may follow each other, but two cases are refused: a pattern with entries after
// empty calls, and a dense form after a pattern with entries.
TEST(ApiCallbackPatterns, EachPatternIsRecordedOnce) {
    ModelContext t(2, 1);
    QX_callback* cb = t.record(true, {0});
    // Empty patterns may be given again; each call replaces the callback.
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 0, nullptr, 0, nullptr, nullptr, noEval), 0);
    ASSERT_EQ(QX_set_cb_grad(t.qc, cb, 0, nullptr, 0, nullptr, nullptr, otherNoEval), 0);
    EXPECT_EQ(cb->gradCallback, otherNoEval);
    ASSERT_EQ(QX_set_cb_hess(t.qc, cb, 0, nullptr, nullptr, noEval), 0);
    ASSERT_EQ(QX_set_cb_hess(t.qc, cb, 0, nullptr, nullptr, nullptr), 0) << "a null Hessian callback is accepted";
    EXPECT_EQ(t.take(), "");

    const int cons[] = {0};
    const int vars[] = {1};
    // The earlier gradient calls had no entries but still count as the one allowed setting, so
    // this first real pattern comes too late. A caller must pass its entries in the first call.
    EXPECT_EQ(QX_set_cb_grad(t.qc, cb, 0, nullptr, 1, cons, vars, noEval), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(),
              "ERROR: QX_set_cb_grad() has already been called for this callback structure,\n"
              "       and should only be called once.\n");
    EXPECT_EQ(t.qc->errorState, 1);
    EXPECT_EQ(cb->gradCallback, otherNoEval);

    // A new context is needed because the refusal above left t in its error state, in which
    // further model calls are refused.
    ModelContext u(2, 1);
    QX_callback* h = u.record(true, {});
    const int i1[] = {0};
    ASSERT_EQ(QX_set_cb_hess(u.qc, h, 1, i1, i1, noEval), 0);
    // For 2 variables this dense form would add 3 entries. The count of 1 checked below shows that
    // it is turned down before it appends one.
    EXPECT_EQ(QX_set_cb_hess(u.qc, h, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, noEval), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(u.take(),
              "ERROR: QX_set_cb_hess() has already been called for this callback structure,\n"
              "       and should only be called once.\n");
    EXPECT_EQ(u.qc->model->hessEntryCount, 1);
}

TEST(ApiCallbackPatterns, HessianEntriesAreStoredInTheUpperTriangle) {
    ModelContext t(3, 2);
    QX_callback* sparse = t.record(true, {});
    const int i1[] = {2, 0, 1};
    const int i2[] = {1, 0, 2};
    ASSERT_EQ(QX_set_cb_hess(t.qc, sparse, 3, i1, i2, noEval), 0);
    // The pair (2, 1) is stored as (1, 2), smaller index first, which makes it equal to the third
    // pair. Both are kept, so element k of the caller's pattern still has an entry of its own at
    // position k.
    EXPECT_EQ(hessEntries(t.qc->model), (Pairs{{1, 2}, {0, 0}, {1, 2}}));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sparse->hessPos[k], k);

    // Each dense form gets its own context, so the entry list starts empty and can be compared
    // whole. There are no constraints here, so hessEntries expects 0 in the constraint field.
    ModelContext cols(3, 0);
    QX_callback* c = cols.record(true, {});
    ASSERT_EQ(QX_set_cb_hess(cols.qc, c, QX_PATTERN_DENSE_COLS, nullptr, nullptr, noEval), 0);
    // For 3 variables the upper triangle has 3 * 4 / 2 = 6 entries. By columns, column 0 holds one
    // entry, column 1 two and column 2 three.
    EXPECT_EQ(hessEntries(cols.qc->model), (Pairs{{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(c->nnzH, 6);

    ModelContext rows(3, 0);
    QX_callback* r = rows.record(false, {});
    ASSERT_EQ(QX_set_cb_hess(rows.qc, r, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, noEval), 0);
    EXPECT_EQ(hessEntries(rows.qc->model), (Pairs{{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}))
        << "the Hessian pattern does not depend on the objective";
    EXPECT_EQ(r->hessCallback, noEval);
}

// Residual Jacobian entries go to a list of their own. Three records are set in turn: one with a
// sparse pattern, one with a dense form appended behind it, and an empty one whose pattern is
// ignored.
TEST(ApiCallbackPatterns, ResidualJacobianPattern) {
    ModelContext t(3, 0, 3);
    QX_callback* cb = t.lsqRecord({2, 0});
    const int rsds[] = {0, 2};
    const int vars[] = {1, 1};
    ASSERT_EQ(QX_set_cb_rsd_jac(t.qc, cb, 2, rsds, vars, noEval), 0);
    EXPECT_EQ(cb->nnzRsdJ, 2);
    EXPECT_EQ(cb->rsdJacSet, 1);
    EXPECT_EQ(cb->rsdJacCallback, noEval);
    const QX_model* m = t.qc->model;
    ASSERT_EQ(m->rsdJacEntryCount, 2);
    EXPECT_EQ(m->rsdJacEntryRsds[1], 2);
    EXPECT_EQ(m->rsdJacEntryVars[1], 1);
    EXPECT_EQ(m->rsdJacEntryKinds[1], 3);
    EXPECT_EQ(cb->rsdJacPos[1], 1);

    QX_callback* dense = t.lsqRecord({1, 2});
    ASSERT_EQ(QX_set_cb_rsd_jac(t.qc, dense, QX_PATTERN_DENSE_COLS, nullptr, nullptr, noEval), 0);
    ASSERT_EQ(m->rsdJacEntryCount, 8);
    const int wantRsds[] = {1, 2, 1, 2, 1, 2};
    const int wantVars[] = {0, 0, 1, 1, 2, 2};
    // Entries 2 to 7 belong to dense, behind the two sparse ones. The variable is the outer loop,
    // and within it the residuals follow the record's order 1, 2.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(m->rsdJacEntryRsds[2 + k], wantRsds[k]);
        EXPECT_EQ(m->rsdJacEntryVars[2 + k], wantVars[k]);
        EXPECT_EQ(dense->rsdJacPos[k], 2 + k);
    }
    int64_t nnz = 0;
    EXPECT_EQ(QX_get_cb_rsd_jacobian_nnz(t.qc, dense, &nnz), 0);
    EXPECT_EQ(nnz, 6);

    // This record has no residuals, so the two otherwise valid pairs are dropped with a warning,
    // the call returns 0 and the total stays at 8.
    QX_callback* none = t.lsqRecord({});
    ASSERT_EQ(QX_set_cb_rsd_jac(t.qc, none, 2, rsds, vars, noEval), 0);
    EXPECT_EQ(t.take(),
              "WARNING: The residuals are not part of the callback in QX_set_cb_rsd_jac() (nR <= 0),\n"
              "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
    EXPECT_EQ(m->rsdJacEntryCount, 8);
}

// One failing pattern call: its code, its message, and the record marked as
// set although nothing of the failing pattern counts.
struct FailRow {
    const char* what;
    int rc;
    const char* message;
    // A plain function pointer, so a row can hold only a lambda without captures. The index arrays
    // that several lambdas share therefore have static storage, which needs no capture.
    int (*call)(QX_context*, QX_callback*);
};

// Runs each row in a fresh model, because a failure leaves the context in an error state that
// would refuse the next row without a message. With lsq the record holds residuals, otherwise the
// objective and constraints.
void expectFailures(const FailRow* rows, size_t count, bool lsq) {
    for (size_t k = 0; k < count; ++k) {
        const FailRow& r = rows[k];
        ModelContext t(3, 3, lsq ? 3 : -1);
        // The record holds items 0 and 2 of three. Index 1 is thus in range but not part of the
        // record, which the rows on missing membership need.
        QX_callback* cb = lsq ? t.lsqRecord({0, 2}) : t.record(true, {0, 2});
        EXPECT_EQ(r.call(t.qc, cb), r.rc) << r.what;
        EXPECT_EQ(t.take(), r.message) << r.what;
        EXPECT_EQ(t.qc->errorState, 1) << r.what;
        EXPECT_EQ(t.qc->model->jacEntryCount + t.qc->model->hessEntryCount + t.qc->model->rsdJacEntryCount, 0)
            << r.what << ": a failed pattern adds nothing to the counts";
    }
}

TEST(ApiCallbackPatterns, GradientFailures) {
    // Element 2 holds constraint 1, which the record {0, 2} lacks. Rows that pass a smaller count
    // read only the leading elements, which are valid.
    static const int cons[] = {0, 2, 1};
    static const int vars[] = {0, 1, 2};
    // Rows aimed at the Jacobian pass nV = 0, and rows aimed at the gradient list pass nnzJ = 0,
    // so the other half of the call cannot cause the failure.
    const FailRow rows[] = {
        {"null record", QX_RC_NULL_POINTER,
         "ERROR: Callback structure cb passed to QX_set_cb_grad() is NULL.\n"
         "       First call QX_add_eval_callback() to define a callback structure.\n",
         [](QX_context* q, QX_callback*) { return QX_set_cb_grad(q, nullptr, 0, nullptr, 0, nullptr, nullptr, noEval); }},
        {"nV negative", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nV passed to QX_set_cb_grad() must be non-negative.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_grad(q, c, -2, vars, 0, nullptr, nullptr, noEval); }},
        {"nV too large", QX_RC_BAD_SIZE,
         "ERROR: The number of elements nV passed to QX_set_cb_grad() cannot be greater than 3.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_grad(q, c, 4, vars, 0, nullptr, nullptr, noEval); }},
        {"null gradient list", QX_RC_NULL_POINTER,
         "ERROR: Parameter objGradIndexVars passed to QX_set_cb_grad() is NULL.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_grad(q, c, 1, nullptr, 0, nullptr, nullptr, noEval); }},
        {"gradient variable out of range", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 3 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) {
             static const int v[] = {1, 3};
             return QX_set_cb_grad(q, c, 2, v, 0, nullptr, nullptr, noEval);
         }},
        {"gradient variable repeated", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 1 is specified more than once\n"
         "       in the array objGradIndexVars passed to QX_add_eval_callback().\n",
         [](QX_context* q, QX_callback* c) {
             // Three elements pass the count check in a model of 3 variables, and the repeat is
             // found at the last one. The Jacobian pattern, by contrast, accepts repeated entries.
             static const int v[] = {1, 0, 1};
             return QX_set_cb_grad(q, c, 3, v, 0, nullptr, nullptr, noEval);
         }},
        {"nnzJ negative", QX_RC_BAD_SIZE,
         "ERROR: The number of nonzero elements nnzJ passed to QX_set_cb_grad() must be non-negative.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_grad(q, c, 0, nullptr, -4, cons, vars, noEval); }},
        {"null Jacobian constraints", QX_RC_NULL_POINTER,
         "ERROR: Parameter jacIndexCons passed to QX_set_cb_grad() is NULL, but nnzJ is positive\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_grad(q, c, 0, nullptr, 1, nullptr, vars, noEval); }},
        {"null Jacobian variables", QX_RC_NULL_POINTER,
         "ERROR: Parameter jacIndexVars passed to QX_set_cb_grad() is NULL, but nnzJ is positive\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_grad(q, c, 0, nullptr, 1, cons, nullptr, noEval); }},
        {"Jacobian variable out of range", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index -1 for sparse Jacobian element 1 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) {
             static const int v[] = {0, -1};
             return QX_set_cb_grad(q, c, 0, nullptr, 2, cons, v, noEval);
         }},
        {"Jacobian constraint out of range", QX_RC_BAD_CON_INDEX,
         "ERROR: Constraint index 5 for sparse Jacobian element 0 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) {
             // Constraint 5 is both out of range and absent from the record; the range failure is
             // the one reported.
             static const int k[] = {5};
             return QX_set_cb_grad(q, c, 0, nullptr, 1, k, vars, noEval);
         }},
        {"Jacobian constraint not in the record", QX_RC_BAD_CON_INDEX,
         "ERROR: Constraint index 1 for sparse Jacobian element 2 was not set\n"
         "       as part of the callback through parameter indexCons passed to QX_add_eval_callback().\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_grad(q, c, 0, nullptr, 3, cons, vars, noEval); }},
    };
    expectFailures(rows, sizeof rows / sizeof rows[0], false);

    // The record counts as set after a failure, and keeps no callback.
    ModelContext t(3, 3);
    QX_callback* cb = t.record(true, {0});
    EXPECT_EQ(QX_set_cb_grad(t.qc, cb, 4, vars, 0, nullptr, nullptr, noEval), QX_RC_BAD_SIZE);
    // gradSet shows that a call was made, not that it succeeded; the callback and the counts must
    // be looked at as well.
    EXPECT_EQ(cb->gradSet, 1);
    EXPECT_EQ(cb->gradCallback, nullptr);
    EXPECT_EQ(cb->nV, 0);
}

TEST(ApiCallbackPatterns, HessianAndResidualJacobianFailures) {
    // As variables both values are valid. As residuals, 0 is in the record {0, 2} while 1 is in
    // range but missing from it, which the last residual row uses.
    static const int ok[] = {0, 1};
    const FailRow hess[] = {
        {"null record", QX_RC_NULL_POINTER,
         "ERROR: Callback structure cb passed to QX_set_cb_hess() is NULL.\n"
         "       First call QX_add_eval_callback() to define a callback structure.\n",
         [](QX_context* q, QX_callback*) { return QX_set_cb_hess(q, nullptr, 0, nullptr, nullptr, noEval); }},
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of nonzero elements nnzH passed to QX_set_cb_hess() must be non-negative.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_hess(q, c, -1, ok, ok, noEval); }},
        {"null first list", QX_RC_NULL_POINTER,
         "ERROR: Parameter hessIndexVars1 passed to QX_set_cb_hess() is NULL, but nnzH is positive.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_hess(q, c, 1, nullptr, ok, noEval); }},
        {"null second list", QX_RC_NULL_POINTER,
         "ERROR: Parameter hessIndexVars2 passed to QX_set_cb_hess() is NULL, but nnzH is positive.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_hess(q, c, 1, ok, nullptr, noEval); }},
        {"first index out of range", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 7 in hessIndexVars1[1] outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) {
             static const int a[] = {0, 7};
             return QX_set_cb_hess(q, c, 2, a, ok, noEval);
         }},
        {"second index out of range", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index -3 in hessIndexVars2[0] outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) {
             // The first list is valid here, so the failure comes from the second list, at
             // position 0.
             static const int b[] = {-3, 0};
             return QX_set_cb_hess(q, c, 2, ok, b, noEval);
         }},
    };
    expectFailures(hess, sizeof hess / sizeof hess[0], false);

    // The row for the null residual list passes both lists as null and expects the message about
    // the residuals, so that list is tested first.
    const FailRow rsd[] = {
        {"null record", QX_RC_NULL_POINTER,
         "ERROR: Callback structure cb passed to QX_set_cb_rsd_jac() is NULL.\n"
         "       First call QX_add_lsq_eval_callback() to define a callback structure.\n",
         [](QX_context* q, QX_callback*) { return QX_set_cb_rsd_jac(q, nullptr, 0, nullptr, nullptr, noEval); }},
        {"negative count", QX_RC_BAD_SIZE,
         "ERROR: The number of nonzero Jacobian elements passed to QX_set_cb_rsd_jac() must be non-negative.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_rsd_jac(q, c, -5, ok, ok, noEval); }},
        {"null residual list", QX_RC_NULL_POINTER,
         "ERROR: Parameter jacIndexRsds passed to QX_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_rsd_jac(q, c, 1, nullptr, nullptr, noEval); }},
        {"null variable list", QX_RC_NULL_POINTER,
         "ERROR: Parameter jacIndexVars passed to QX_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_rsd_jac(q, c, 1, ok, nullptr, noEval); }},
        {"variable out of range", QX_RC_BAD_VAR_INDEX,
         "ERROR: Variable index 3 for sparse Jacobian element 0 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) {
             static const int v[] = {3};
             return QX_set_cb_rsd_jac(q, c, 1, ok, v, noEval);
         }},
        {"residual out of range", QX_RC_BAD_RSD_INDEX,
         "ERROR: Residual index 3 for sparse Jacobian element 1 outside of range.\n"
         "       The index should be less than 3 and non-negative.\n",
         [](QX_context* q, QX_callback* c) {
             // Residual 0 passes as a member of the record. Index 3 is past the 3 residuals and
             // fails the range test rather than the membership test.
             static const int r[] = {0, 3};
             return QX_set_cb_rsd_jac(q, c, 2, r, ok, noEval);
         }},
        {"residual not in the record", QX_RC_BAD_RSD_INDEX,
         "ERROR: Residual index 1 for sparse Jacobian element 1 was not set\n"
         "       as part of the callback through parameter indexRsds passed to QX_add_lsq_eval_callback().\n",
         [](QX_context* q, QX_callback* c) { return QX_set_cb_rsd_jac(q, c, 2, ok, ok, noEval); }},
    };
    // Passing true adds 3 residuals to the model; without them the calls would stop at the guard
    // that asks for QX_add_rsd first.
    expectFailures(rsd, sizeof rsd / sizeof rsd[0], true);
}

TEST(ApiCallbackPatterns, PatternsAreRefusedAfterASolve) {
    ModelContext t(2, 1);
    QX_callback* cb = t.record(true, {0});
    t.qc->api.modelState = -1;
    // An empty pattern is accepted before a solve, as shown above, so this refusal comes from the
    // model state alone.
    EXPECT_EQ(QX_set_cb_hess(t.qc, cb, 0, nullptr, nullptr, noEval), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(),
              "ERROR: QX_set_cb_hess() cannot be called to modify the existing problem\n"
              "       after a solve.\n");
    ModelContext u(2, 1);
    // The record is null and the model has no residuals. The missing residuals are what is
    // reported, so that guard runs before the test for a null record.
    EXPECT_EQ(QX_set_cb_rsd_jac(u.qc, nullptr, 0, nullptr, nullptr, noEval), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(u.take(), "ERROR: QX_add_rsd*() must be called before QX_set_cb_rsd_jac().\n");
}

}  // namespace
