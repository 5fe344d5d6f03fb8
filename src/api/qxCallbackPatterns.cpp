// The pattern parts of the derivative setters: each checks one pattern of a
// record, appends its entries (kind 3, coefficient 0) to the model's entry
// list in the order given and records where they went. Repeated entries are
// kept; the solve's merge folds equal pairs into one nonzero.
#include "api/qxCallbackFrame.h"

namespace quarix {

namespace {

// Shared by the two Jacobian patterns. It returns the code from enterErrorState, so a caller can
// report a bad variable and leave its loop in one statement. k is the zero-based place in the
// caller's arrays, not the place in the model's list.
int badVarIndexOfElement(QX_context* ctx, int v, int64_t k) {
    logPrintf(ctx, "ERROR: Variable index %d for sparse Jacobian element %lld outside of range.\n", v,
              static_cast<long long>(k));
    indexBoundLine(ctx, ctx->prob.numVars);
    return enterErrorState(ctx, QX_RC_BAD_VAR_INDEX);
}

}  // namespace

// Unlike the other patterns, this one keeps its indices in the record itself, adds nothing to the
// model's entry lists and refuses repeats. A record that does not evaluate the objective returns
// at once, before nV or the array is looked at, so a null array is accepted there.
int setCbObjGradPattern(QX_context* ctx, QX_callback* cb, int64_t nV, const int* objGradIndexVars) {
    if (nV == 0 || cb->evalObj == 0) return 0;
    const int32_t n = ctx->prob.numVars;
    if (nV < 0) {
        logPrintf(ctx, "ERROR: The number of elements nV passed to QX_set_cb_grad() must be non-negative.\n");
        return enterErrorState(ctx, QX_RC_BAD_SIZE);
    }
    // Indices must be distinct, so more than n of them must contain a repeat or an index out of
    // range: with n = 3, a list of 4 can't be valid.
    if (nV > n) {
        logPrintf(ctx, "ERROR: The number of elements nV passed to QX_set_cb_grad() cannot be greater than %d.\n", n);
        return enterErrorState(ctx, QX_RC_BAD_SIZE);
    }
    if (objGradIndexVars == nullptr) {
        logPrintf(ctx, "ERROR: Parameter objGradIndexVars passed to QX_set_cb_grad() is NULL.\n");
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    if (cb->gradSet) return patternAlreadySet(ctx, "QX_set_cb_grad");
    ScratchInts seen(ctx, n);
    allocIntArray(ctx, &cb->objGradIndexVars, nV);
    for (int64_t k = 0; k < nV; ++k) {
        const int v = objGradIndexVars[k];
        if (v < 0 || v >= n) {
            logPrintf(ctx, "ERROR: Variable index %d outside of range.\n", v);
            indexBoundLine(ctx, n);
            return enterErrorState(ctx, QX_RC_BAD_VAR_INDEX);
        }
        // The increment yields the count before this visit. For the list 2, 0, 2 it gives 0, 0 and
        // then 1, so the third element is refused. The range check above has to come first because
        // v is used as a subscript here.
        if (seen[v]++ != 0) {
            logPrintf(ctx, "ERROR: Variable index %d is specified more than once\n", v);
            logPrintf(ctx, "       in the array objGradIndexVars passed to QX_add_eval_callback().\n");
            return enterErrorState(ctx, QX_RC_BAD_VAR_INDEX);
        }
        cb->objGradIndexVars[k] = v;
    }
    // Set only after the whole list has passed, so an error return above leaves the count as it
    // was.
    cb->nV = nV;
    return 0;
}

// Needs the record's indexCons and nC to be filled in already, since elements may only name
// constraints the record evaluates. Each accepted element takes one place at the end of the
// model's Jacobian list, and jacModelPos remembers that place under the caller's element number.
int setCbJacPattern(QX_context* ctx, QX_callback* cb, int64_t nnzJ, const int* jacIndexCons,
                    const int* jacIndexVars) {
    if (nnzJ == 0) return 0;
    if (nnzJ < 0) {
        logPrintf(ctx, "ERROR: The number of nonzero elements nnzJ passed to QX_set_cb_grad() must be non-negative.\n");
        return enterErrorState(ctx, QX_RC_BAD_SIZE);
    }
    if (jacIndexCons == nullptr) {
        logPrintf(ctx, "ERROR: Parameter jacIndexCons passed to QX_set_cb_grad() is NULL, but nnzJ is positive\n");
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    if (jacIndexVars == nullptr) {
        logPrintf(ctx, "ERROR: Parameter jacIndexVars passed to QX_set_cb_grad() is NULL, but nnzJ is positive\n");
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    // The objective gradient and the Jacobian test the same flag and neither sets it here. Setting
    // it between the two calls would make the second one fail as already set.
    if (cb->gradSet) return patternAlreadySet(ctx, "QX_set_cb_grad");
    QX_model* m = ctx->model;
    const int32_t n = ctx->prob.numVars;
    const int32_t numCons = ctx->prob.numCons;
    allocInt64Array(ctx, &cb->jacModelPos, nnzJ);
    // Room for nnzJ more entries must exist before the loop writes at base + k. The entry count
    // itself moves only at the end.
    growJacEntryList(ctx, m, nnzJ);
    ScratchInts inRecord(ctx, numCons);
    // Marks the record's own constraints, so that each element is checked with one lookup instead
    // of a search through indexCons.
    for (int32_t k = 0; k < cb->nC; ++k) inRecord[cb->indexCons[k]] = 1;
    // With 10 entries in the list and nnzJ = 3, the new ones take places 10, 11 and 12, and the
    // count becomes 13.
    const int64_t base = m->jacEntryCount;
    for (int64_t k = 0; k < nnzJ; ++k) {
        const int v = jacIndexVars[k];
        const int c = jacIndexCons[k];
        if (v < 0 || v >= n) return badVarIndexOfElement(ctx, v, k);
        // Must precede the inRecord lookup, which uses c as a subscript.
        if (c < 0 || c >= numCons) {
            logPrintf(ctx, "ERROR: Constraint index %d for sparse Jacobian element %lld outside of range.\n", c,
                      static_cast<long long>(k));
            indexBoundLine(ctx, numCons);
            return enterErrorState(ctx, QX_RC_BAD_CON_INDEX);
        }
        if (inRecord[c] == 0) {
            logPrintf(ctx, "ERROR: Constraint index %d for sparse Jacobian element %lld was not set\n", c,
                      static_cast<long long>(k));
            logPrintf(ctx,
                      "       as part of the callback through parameter indexCons passed to QX_add_eval_callback().\n");
            return enterErrorState(ctx, QX_RC_BAD_CON_INDEX);
        }
        m->jacEntryCons[base + k] = c;
        m->jacEntryVars[base + k] = v;
        m->jacEntryCoefs[base + k] = 0.0;
        m->jacEntryKinds[base + k] = kCallbackEntry;
        cb->jacModelPos[k] = base + k;
    }
    cb->nnzJ = nnzJ;
    // Publishes the new entries. After an error in the loop the count still equals base, so
    // entries already written lie beyond the end of the list and the next append starts over them.
    m->jacEntryCount = base + nnzJ;
    return 0;
}

// Same scheme as setCbJacPattern, but on the model's residual Jacobian list and with the record's
// indexRsds and nR, which must be filled in first.
int setCbRsdJacPattern(QX_context* ctx, QX_callback* cb, int64_t nnzRsdJ, const int* jacIndexRsds,
                       const int* jacIndexVars) {
    if (nnzRsdJ == 0) return 0;
    if (nnzRsdJ < 0) {
        logPrintf(ctx,
                  "ERROR: The number of nonzero Jacobian elements passed to QX_set_cb_rsd_jac() must be non-negative.\n");
        return enterErrorState(ctx, QX_RC_BAD_SIZE);
    }
    if (jacIndexRsds == nullptr) {
        logPrintf(ctx, "ERROR: Parameter jacIndexRsds passed to QX_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n");
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    if (jacIndexVars == nullptr) {
        logPrintf(ctx, "ERROR: Parameter jacIndexVars passed to QX_set_cb_rsd_jac() is NULL, but nnzJ is positive.\n");
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    // The residual Jacobian has a flag of its own, so it can be set independently of gradSet and
    // hessSet.
    if (cb->rsdJacSet) return patternAlreadySet(ctx, "QX_set_cb_rsd_jac");
    QX_model* m = ctx->model;
    const int32_t n = ctx->prob.numVars;
    const int32_t numRsds = ctx->prob.numRsds;
    allocInt64Array(ctx, &cb->rsdJacPos, nnzRsdJ);
    growRsdJacEntryList(ctx, m, nnzRsdJ);
    ScratchInts inRecord(ctx, numRsds);
    // Marks the residuals this record evaluates; an element naming another residual is refused
    // below even if its index is in range.
    for (int32_t k = 0; k < cb->nR; ++k) inRecord[cb->indexRsds[k]] = 1;
    const int64_t base = m->rsdJacEntryCount;
    for (int64_t k = 0; k < nnzRsdJ; ++k) {
        const int v = jacIndexVars[k];
        const int r = jacIndexRsds[k];
        if (v < 0 || v >= n) return badVarIndexOfElement(ctx, v, k);
        if (r < 0 || r >= numRsds) {
            logPrintf(ctx, "ERROR: Residual index %d for sparse Jacobian element %lld outside of range.\n", r,
                      static_cast<long long>(k));
            indexBoundLine(ctx, numRsds);
            return enterErrorState(ctx, QX_RC_BAD_RSD_INDEX);
        }
        if (inRecord[r] == 0) {
            logPrintf(ctx, "ERROR: Residual index %d for sparse Jacobian element %lld was not set\n", r,
                      static_cast<long long>(k));
            logPrintf(ctx, "       as part of the callback through parameter indexRsds passed to "
                           "QX_add_lsq_eval_callback().\n");
            return enterErrorState(ctx, QX_RC_BAD_RSD_INDEX);
        }
        m->rsdJacEntryRsds[base + k] = r;
        m->rsdJacEntryVars[base + k] = v;
        m->rsdJacEntryCoefs[base + k] = 0.0;
        m->rsdJacEntryKinds[base + k] = kCallbackEntry;
        // Links the caller's element k to its place in the model's list, which differs from k
        // whenever entries were there before.
        cb->rsdJacPos[k] = base + k;
    }
    cb->nnzRsdJ = nnzRsdJ;
    // Moved last, so a failed pattern adds nothing to the counted part of the list.
    m->rsdJacEntryCount = base + nnzRsdJ;
    return 0;
}

// Elements are pairs of variables, and only their range is checked: there is no test against the
// record's constraints. Pairs may come from either triangle and in mixed order.
int setCbHessPattern(QX_context* ctx, QX_callback* cb, int64_t nnzH, const int* hessIndexVars1,
                     const int* hessIndexVars2) {
    if (nnzH == 0) return 0;
    if (nnzH < 0) {
        logPrintf(ctx, "ERROR: The number of nonzero elements nnzH passed to QX_set_cb_hess() must be non-negative.\n");
        return enterErrorState(ctx, QX_RC_BAD_SIZE);
    }
    if (hessIndexVars1 == nullptr) {
        logPrintf(ctx, "ERROR: Parameter hessIndexVars1 passed to QX_set_cb_hess() is NULL, but nnzH is positive.\n");
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    if (hessIndexVars2 == nullptr) {
        logPrintf(ctx, "ERROR: Parameter hessIndexVars2 passed to QX_set_cb_hess() is NULL, but nnzH is positive.\n");
        return enterErrorState(ctx, QX_RC_NULL_POINTER);
    }
    if (cb->hessSet) return patternAlreadySet(ctx, "QX_set_cb_hess");
    QX_model* m = ctx->model;
    const int32_t n = ctx->prob.numVars;
    allocInt64Array(ctx, &cb->hessPos, nnzH);
    growHessEntryList(ctx, m, nnzH);
    const int64_t base = m->hessEntryCount;
    for (int64_t k = 0; k < nnzH; ++k) {
        const int i = hessIndexVars1[k];
        const int j = hessIndexVars2[k];
        // Tells which of the two arrays holds the bad index, 1 or 2, and the number is also
        // printed as part of the array's name. If both are bad the first is reported: with n = 5,
        // the pair (7, 9) gives 1 and the message shows 7.
        const int bad = (i < 0 || i >= n) ? 1 : (j < 0 || j >= n) ? 2 : 0;
        if (bad != 0) {
            logPrintf(ctx, "ERROR: Variable index %d in hessIndexVars%d[%lld] outside of range.\n", bad == 1 ? i : j,
                      bad, static_cast<long long>(k));
            indexBoundLine(ctx, n);
            return enterErrorState(ctx, QX_RC_BAD_VAR_INDEX);
        }
        // Lower-triangle entries are stored as their upper-triangle partner;
        // callback entries sort after every constraint's quadratic terms.
        m->hessEntryCons[base + k] = ctx->prob.numCons;
        // The smaller index goes first, so (4, 1) and (1, 4) are both stored as (1, 4). They stay
        // two entries, each with its own place in hessPos.
        m->hessEntryVars1[base + k] = i < j ? i : j;
        m->hessEntryVars2[base + k] = i < j ? j : i;
        m->hessEntryCoefs[base + k] = 0.0;
        m->hessEntryKinds[base + k] = kCallbackEntry;
        cb->hessPos[k] = base + k;
    }
    cb->nnzH = nnzH;
    m->hessEntryCount = base + nnzH;
    return 0;
}

}  // namespace quarix
