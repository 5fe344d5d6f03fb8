// The evaluation callbacks: NORV's model object evaluates the nonlinear rows
// and objective declared at transfer, in the same order. The solver never runs
// two of them at once (the transfer switches concurrent evaluations off), so
// they share the link record's scratch and time accumulators freely.
#include <algorithm>
#include <cstdint>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

constexpr int kOrderNonlinear = 3;
constexpr int kFlagNonlinear = 2;
constexpr int kCallbackFailed = -500;
constexpr int kEvaluationError = -502;
constexpr int kWrongRequest = -1;
// NORV's Hessian queries take the solver's multipliers with this weight.
constexpr double kConstraintWeight = -1.0;

// -500 when NORV failed, -502 when it counted evaluation errors, else 0.
// The count is read through its pointer, after NORV's call has written it.
int norvResult(int rc, const int* numErr) {
    if (rc != 0) return kCallbackFailed;
    return *numErr != 0 ? kEvaluationError : 0;
}

bool objectiveInCallback(const qxmLinkRecord* link) {
    return link->hasObjective && norv::mdxGetObjOrder(link->mdx) == kOrderNonlinear;
}

// Writes the gradient scratch at the nonlinear entries of the sparse row in
// the index and flag scratch (count entries) to out[0], out[1], ...
void gatherNonlinear(const qxmLinkRecord* link, int count, double* out) {
    int k = 0;
    for (int e = 0; e < count; ++e) {
        if (link->flagScratch[e] != kFlagNonlinear) continue;
        out[k++] = link->gradScratch[link->indexScratch[e]];
    }
}

}  // namespace

int qxmModelEvalFun(QX_context*, QX_callback*, QX_evalRequest* request, QX_evalResult* result,
                    void* user) {
    auto* link = static_cast<qxmLinkRecord*>(user);
    if (request->type != EVALFC) {
        printWarning(link->hvx, "Invalid Quarix function callback request: %d", request->type);
        return kWrongRequest;
    }
    void* mdx = link->mdx;
    const double start = norv::hvxTimeDiffStart(link->hvx);
    int numErr = 0;
    if (objectiveInCallback(link)) {
        const int rc = norvResult(norv::mdxEvalFuncNLObj(mdx, request->x, result->obj, &numErr), &numErr);
        if (rc != 0) return rc;
    }
    const int m = norv::mdxM(mdx);
    for (int i = 0, k = 0; i < m; ++i) {
        if (norv::mdxGetEquOrderOne(mdx, i) != kOrderNonlinear) continue;
        const int rc = norvResult(norv::mdxEvalFuncNL(mdx, i, request->x, &result->c[k], &numErr), &numErr);
        if (rc != 0) return rc;
        ++k;
    }
    link->funcEvalTime += norv::hvxTimeDiffStart(link->hvx) - start;
    return 0;
}

int qxmModelEvalGrad(QX_context*, QX_callback*, QX_evalRequest* request, QX_evalResult* result,
                     void* user) {
    auto* link = static_cast<qxmLinkRecord*>(user);
    if (request->type != EVALGA) {
        printWarning(link->hvx, "Invalid Quarix gradient callback request: %d", request->type);
        return kWrongRequest;
    }
    void* mdx = link->mdx;
    const int objCount = norv::mdxObjNLNZEx(mdx);
    const int64_t jacCount = norv::mdxGNLNZ64(mdx);
    const double start = norv::hvxTimeDiffStart(link->hvx);
    if (result->objGrad != nullptr) std::fill(result->objGrad, result->objGrad + objCount, 0.0);
    if (result->jac != nullptr) std::fill(result->jac, result->jac + jacCount, 0.0);
    int nz = 0, nlnz = 0, numErr = 0;
    double value = 0.0;
    if (objectiveInCallback(link)) {
        if (norv::mdxGetObjSparseEx(mdx, link->indexScratch, nullptr, link->flagScratch, &nz, &nlnz) != 0) {
            return kCallbackFailed;
        }
        const int rc = norvResult(
            norv::mdxEvalGradNLObj(mdx, request->x, &value, link->gradScratch, &numErr), &numErr);
        if (rc != 0) return rc;
        gatherNonlinear(link, nz, result->objGrad);
    }
    const int m = norv::mdxM(mdx);
    int64_t position = 0;
    for (int i = 0; i < m; ++i) {
        if (norv::mdxGetEquOrderOne(mdx, i) != kOrderNonlinear) continue;
        if (norv::mdxGetRowSparseEx(mdx, i, link->indexScratch, nullptr, link->flagScratch, &nz, &nlnz) != 0) {
            return kCallbackFailed;
        }
        const int rc = norvResult(
            norv::mdxEvalGradNL(mdx, i, request->x, &value, link->gradScratch, &numErr), &numErr);
        if (rc != 0) return rc;
        gatherNonlinear(link, nz, result->jac + position);
        position += nlnz;
    }
    link->gradEvalTime += norv::hvxTimeDiffStart(link->hvx) - start;
    return 0;
}

int qxmModelEvalHess(QX_context*, QX_callback*, QX_evalRequest* request, QX_evalResult* result,
                     void* user) {
    auto* link = static_cast<qxmLinkRecord*>(user);
    void* mdx = link->mdx;
    const double start = norv::hvxTimeDiffStart(link->hvx);
    const int type = request->type;
    const bool noObjective = type == EVALH_NO_F || type == EVALHV_NO_F;
    const double objWeight = noObjective || request->sigma == nullptr ? 0.0 : *request->sigma;
    int numErr = 0;
    if (type == EVALH || type == EVALH_NO_F) {
        // Without a Hessian pattern (products only) the solver's buffer holds
        // no entries, while NORV would write its whole structure.
        if (!link->wantHess || result->hess == nullptr) {
            link->hessEvalTime += norv::hvxTimeDiffStart(link->hvx) - start;
            return 0;
        }
        const int rc = norvResult(norv::mdxHessLagValue(mdx, request->x, request->lambda, result->hess,
                                                        objWeight, kConstraintWeight, &numErr),
                                  &numErr);
        if (rc != 0) return rc;
        link->hessEvalTime += norv::hvxTimeDiffStart(link->hvx) - start;
        return 0;
    }
    if (type == EVALHV || type == EVALHV_NO_F) {
        const int rc = norvResult(
            norv::mdxHessLagVec(mdx, request->x, request->lambda, request->vec, result->hessVec,
                                objWeight, kConstraintWeight, &numErr),
            &numErr);
        if (rc != 0) return rc;
        link->hessVecTime += norv::hvxTimeDiffStart(link->hvx) - start;
        return 0;
    }
    printWarning(link->hvx, "Invalid Quarix hessian callback request: %d", type);
    return kWrongRequest;
}

}  // namespace qxm
