// The derivative setters of a record: the first-derivative pattern with its
// callback, the Hessian pattern with its callback and the residual-Jacobian
// pattern with its callback, including the all-variables and dense forms.
#include "api/qxCallbackFrame.h"

namespace quarix {

namespace {

// An index-pair list built by the library in place of the caller's.
struct PairList {
    // Entry k is the pair first[k], second[k]. The pattern setters get raw pointers into both
    // arrays, so a PairList must stay in scope until the setter has returned.
    ScratchInts first;
    ScratchInts second;
};

// The dense Jacobian over the record's rows (constraints or residuals) in
// list order: row by row, or column by column. Returns its length.
int64_t denseJacobian(QX_context* ctx, int64_t form, int32_t numRows, const int32_t* rows, PairList* out) {
    const int32_t n = ctx->prob.numVars;
    // The cast makes the product 64-bit: 50000 rows by 50000 variables is 2.5 billion entries,
    // more than an int32_t holds. With no variables the total is 0, nothing is allocated and the
    // loops do not run.
    const int64_t total = static_cast<int64_t>(numRows) * n;
    out->first.allocate(ctx, total);
    out->second.allocate(ctx, total);
    int64_t k = 0;
    // Rows {4, 2} with 3 variables give (4,0), (4,1), (4,2), (2,0), (2,1), (2,2). The rows keep
    // the record's list order and are not sorted.
    if (form == QX_PATTERN_DENSE_ROWS) {
        for (int32_t r = 0; r < numRows; ++r)
            for (int32_t j = 0; j < n; ++j, ++k) {
                out->first[k] = rows[r];
                out->second[k] = j;
            }
    } else {
        // Every other form value lands here, so callers test isDenseForm first. Rows {4, 2} with 3
        // variables give (4,0), (2,0), (4,1), (2,1), (4,2), (2,2).
        for (int32_t j = 0; j < n; ++j)
            for (int32_t r = 0; r < numRows; ++r, ++k) {
                out->first[k] = rows[r];
                out->second[k] = j;
            }
    }
    return total;
}

// The dense upper triangle (i <= j): row by row, or column by column.
int64_t denseHessian(QX_context* ctx, int64_t form, PairList* out) {
    const int64_t n = ctx->prob.numVars;
    // Diagonal included: 3 variables give 3 * 4 / 2 = 6 pairs. n is 64-bit so that the product
    // does not overflow for large models.
    const int64_t total = n * (n + 1) / 2;
    out->first.allocate(ctx, total);
    out->second.allocate(ctx, total);
    int64_t k = 0;
    // For 3 variables: (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
    if (form == QX_PATTERN_DENSE_ROWS) {
        for (int64_t i = 0; i < n; ++i)
            for (int64_t j = i; j < n; ++j, ++k) {
                out->first[k] = static_cast<int32_t>(i);
                out->second[k] = static_cast<int32_t>(j);
            }
    } else {
        // For 3 variables: (0,0), (0,1), (1,1), (0,2), (1,2), (2,2). The inner loop stops at j,
        // which keeps i <= j.
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i <= j; ++i, ++k) {
                out->first[k] = static_cast<int32_t>(i);
                out->second[k] = static_cast<int32_t>(j);
            }
    }
    return total;
}

// The count argument doubles as a selector: for these two values the setters generate the index
// pairs and do not read the caller's index arrays.
bool isDenseForm(int64_t count) { return count == QX_PATTERN_DENSE_ROWS || count == QX_PATTERN_DENSE_COLS; }

}  // namespace

}  // namespace quarix

using namespace quarix;

// Records the objective gradient pattern, then the Jacobian pattern, and stores the callback only
// if neither failed. Which parts apply was fixed when the record was made, by its evalObj and nC.
extern "C" QX_API int QX_set_cb_grad(QX_context* qc, QX_callback* cb, int nV, const int* objGradIndexVars,
                                     int64_t nnzJ, const int* jacIndexCons, const int* jacIndexVars,
                                     QX_eval_callback* gradCallback) {
    const char* name = "QX_set_cb_grad";
    const int rc = enterCallbackCall(qc, name, kNeedVars, true);
    if (rc != kGoOn) return rc;
    // Tested after the entry guards because the failure exit logs through qc and puts it into the
    // error state, which needs a valid context.
    if (cb == nullptr) return nullRecordHandle(qc, name, "QX_add_eval_callback");
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        int r = 0;
        if (cb->evalObj == 1) {
            int64_t count = nV;
            const int* vars = objGradIndexVars;
            // Declared outside the branch below because vars may point into it until
            // setCbObjGradPattern has returned.
            ScratchInts all;
            // The caller's array is not read for this value; with 3 variables the generated list
            // is {0, 1, 2}.
            if (nV == QX_PATTERN_ALL) {
                count = qc->prob.numVars;
                all.allocate(qc, count);
                for (int64_t j = 0; j < count; ++j) all[j] = static_cast<int32_t>(j);
                vars = all.get();
            }
            r = setCbObjGradPattern(qc, cb, count, vars);
        } else if (nV > 0) {
            logPrintf(qc, "WARNING: The objective function is not part of the callback in %s() (evalObj is FALSE),\n",
                      name);
            logPrintf(qc, "         however nV is positive.  The objective gradient sparsity pattern will be ignored.\n");
        }
        // A failed objective pattern skips the Jacobian part, and its code becomes the result of
        // the call.
        if (r == 0) {
            if (cb->nC > 0) {
                PairList dense;
                const int* cons = jacIndexCons;
                const int* vars = jacIndexVars;
                int64_t count = nnzJ;
                if (isDenseForm(nnzJ)) {
                    // The row indices come from the record's own constraint list, so the dense
                    // form covers just its nC constraints, against every variable of the model.
                    count = denseJacobian(qc, nnzJ, cb->nC, cb->indexCons, &dense);
                    cons = dense.first.get();
                    vars = dense.second.get();
                }
                r = setCbJacPattern(qc, cb, count, cons, vars);
            } else if (nnzJ > 0) {
                // Only a warning: r stays 0, so the callback is still stored and the call
                // succeeds.
                logPrintf(qc, "WARNING: The constraints are not part of the callback in %s() (nC <= 0),\n", name);
                logPrintf(qc, "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
            }
        }
        // Set before r is examined, so a call whose pattern was rejected counts as having run too.
        cb->gradSet = 1;
        if (r != 0) return r;
        // Stored as given, null included; unlike addRecord with the value callback, there is no
        // null test here.
        cb->gradCallback = gradCallback;
        return 0;
    });
}

// One pattern serves the whole record, so neither evalObj nor nC is consulted here, and any count
// that is not a dense form goes to setCbHessPattern unchanged.
extern "C" QX_API int QX_set_cb_hess(QX_context* qc, QX_callback* cb, int64_t nnzH, const int* hessIndexVars1,
                                     const int* hessIndexVars2, QX_eval_callback* hessCallback) {
    const char* name = "QX_set_cb_hess";
    const int rc = enterCallbackCall(qc, name, kNeedVars, true);
    if (rc != kGoOn) return rc;
    if (cb == nullptr) return nullRecordHandle(qc, name, "QX_add_eval_callback");
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        PairList dense;
        const int* first = hessIndexVars1;
        const int* second = hessIndexVars2;
        int64_t count = nnzH;
        if (isDenseForm(nnzH)) {
            // Replaces the selector with the real number of pairs. The triangle spans all
            // variables of the model, not just those in the record's first-derivative patterns.
            count = denseHessian(qc, nnzH, &dense);
            first = dense.first.get();
            second = dense.second.get();
        }
        const int r = setCbHessPattern(qc, cb, count, first, second);
        // Marked ahead of the failure return, as gradSet is in QX_set_cb_grad; the callback is
        // stored only after success.
        cb->hessSet = 1;
        if (r != 0) return r;
        cb->hessCallback = hessCallback;
        return 0;
    });
}

// The residual counterpart of the Jacobian part of QX_set_cb_grad. It also requires residuals in
// the calling order, and its rows are residual indices rather than constraint indices.
extern "C" QX_API int QX_set_cb_rsd_jac(QX_context* qc, QX_callback* cb, int64_t nnzJ, const int* jacIndexRsds,
                                        const int* jacIndexVars, QX_eval_callback* rsdJacCallback) {
    const char* name = "QX_set_cb_rsd_jac";
    const int rc = enterCallbackCall(qc, name, kNeedVars | kNeedRsds, true);
    if (rc != kGoOn) return rc;
    if (cb == nullptr) return nullRecordHandle(qc, name, "QX_add_lsq_eval_callback");
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        UnwindPoint unwind(qc);
        int r = 0;
        if (cb->nR > 0) {
            // Lives to the end of this branch, so the generated arrays are still there while
            // setCbRsdJacPattern reads them.
            PairList dense;
            const int* rsds = jacIndexRsds;
            const int* vars = jacIndexVars;
            int64_t count = nnzJ;
            if (isDenseForm(nnzJ)) {
                // A record over residuals {5, 1} in a model with 2 variables gets 4 pairs, by rows
                // (5,0), (5,1), (1,0), (1,1).
                count = denseJacobian(qc, nnzJ, cb->nR, cb->indexRsds, &dense);
                rsds = dense.first.get();
                vars = dense.second.get();
            }
            r = setCbRsdJacPattern(qc, cb, count, rsds, vars);
        } else if (nnzJ > 0) {
            logPrintf(qc, "WARNING: The residuals are not part of the callback in %s() (nR <= 0),\n", name);
            logPrintf(qc, "         however nnzJ is positive.  The Jacobian sparsity pattern will be ignored.\n");
        }
        // Reached on success, after a rejected pattern and when the pattern was ignored for lack
        // of residuals; just the rejected pattern keeps the callback from being stored.
        cb->rsdJacSet = 1;
        if (r != 0) return r;
        cb->rsdJacCallback = rsdJacCallback;
        return 0;
    });
}
