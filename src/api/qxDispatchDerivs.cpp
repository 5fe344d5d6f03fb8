// Derivative dispatchers: objective gradient and Jacobian (EVALGA), the
// Hessian of the Lagrangian or its product with a vector (EVALH, EVALHV and
// their forms without the objective) and the least-squares residual Jacobian
// (EVALRJ), over every record of the model.
#include "api/qxDispatchFrame.h"

namespace quarix {

using dispatch::Buffer;
using dispatch::Outcome;

namespace {

// out[pos[k]] = 0 + values[k], k < n: what addByPos leaves in a cleared out
// whose positions no other entry reaches.
void storeByPos(double* out, const int64_t* pos, int64_t n, const double* values) {
    // With storeJac set, a null jac is skipped here, after the callback has run.
    if (out == nullptr || values == nullptr) return;
    // Adding 0.0 turns a value of -0.0 into +0.0, just as summing into a cleared entry does; a
    // plain copy would keep the negative sign.
    for (int64_t k = 0; k < n; ++k) out[pos[k]] = 0.0 + values[k];
}

}  // namespace

// storeJac is valid only if no two entries share a Jacobian position. If two records deliver 2 and
// 3 for one position, storing leaves 3 where adding gives 5. The objective gradient is added in
// both modes, so objGrad must hold its starting values on entry.
int callGradCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* objGrad, double* jac,
                      bool storeJac) {
    if (model == nullptr || model->numCallbacks < 1) return 0;
    const QX_evalRequest base = dispatch::makeRequest(EVALGA, x);
    Outcome outcome;
    for (int32_t i = 0; i < model->numCallbacks; ++i) {
        QX_callback* cb = model->callbacks[i];
        // Finite-difference records get their derivatives elsewhere.
        if (!dispatch::hasUserGradients(cb)) continue;
        if (cb->gradCallback == nullptr) {
            outcome.missing(ctx, "gradCallback");
            continue;
        }
        // Each record gets a fresh copy of the request, so a change made by one callback does not
        // reach the next.
        QX_evalRequest req = base;
        QX_evalResult res{};
        Buffer gradBuf(ctx, cb->nV);
        Buffer jacBuf(ctx, cb->nnzJ);
        res.objGrad = gradBuf.get();
        res.jac = jacBuf.get();
        // The code is only noted here: the buffers are still merged and the loop goes on to the
        // other records.
        outcome.note(dispatch::callRecord(ctx, cb->gradCallback, cb, &req, &res));
        dispatch::addByIndex(objGrad, cb->objGradIndexVars, cb->nV, gradBuf.get());
        if (storeJac)
            storeByPos(jac, cb->jacPos, cb->nnzJ, jacBuf.get());
        else
            dispatch::addByPos(jac, cb->jacPos, cb->nnzJ, jacBuf.get());
    }
    return outcome.code();
}

int callHessCallbacks(QX_context* ctx, const QX_model* model, int type, const double* x, const double* lambda,
                      const double* sigma, const double* vec, double* hess, double* hessVec) {
    if (model == nullptr || model->numCallbacks < 1) return 0;
    const bool product = type == EVALHV || type == EVALHV_NO_F;
    // This test follows the check for an empty model, so an unknown type returns 0 when there are
    // no records.
    if (!product && type != EVALH && type != EVALH_NO_F) return QX_RC_CALLBACK_ERR;
    QX_evalRequest base = dispatch::makeRequest(type, x);
    base.lambda = lambda;
    base.sigma = sigma;
    base.vec = product ? vec : nullptr;
    const int64_t n = ctx->prob.numVars;
    Outcome outcome;
    for (int32_t i = 0; i < model->numCallbacks; ++i) {
        QX_callback* cb = model->callbacks[i];
        // Unlike the gradient loops, this one does not skip finite-difference records: a record
        // without a Hessian callback is noted as missing.
        if (cb->hessCallback == nullptr) {
            outcome.missing(ctx, "hess_callback");
            continue;
        }
        QX_evalRequest req = base;
        QX_evalResult res{};
        // One of the two buffers has size 0, depending on product. The Hessian is sparse and
        // placed through hessPos; the product is dense over all n variables, so records add up
        // entry by entry.
        Buffer hessBuf(ctx, product ? 0 : cb->nnzH);
        Buffer vecBuf(ctx, product ? n : 0);
        res.hess = hessBuf.get();
        res.hessVec = vecBuf.get();
        outcome.note(dispatch::callRecord(ctx, cb->hessCallback, cb, &req, &res));
        if (product)
            dispatch::addDense(hessVec, n, vecBuf.get());
        else
            dispatch::addByPos(hess, cb->hessPos, cb->nnzH, hessBuf.get());
    }
    return outcome.code();
}

int callRsdJacCallbacks(QX_context* ctx, const QX_model* model, const double* x, double* rsdJac) {
    if (model == nullptr || model->numCallbacks < 1) return 0;
    const QX_evalRequest base = dispatch::makeRequest(EVALRJ, x);
    Outcome outcome;
    for (int32_t i = 0; i < model->numCallbacks; ++i) {
        QX_callback* cb = model->callbacks[i];
        if (!dispatch::hasUserGradients(cb)) continue;
        if (cb->rsdJacCallback == nullptr) {
            outcome.missing(ctx, "rsdJacCallback");
            continue;
        }
        QX_evalRequest req = base;
        QX_evalResult res{};
        Buffer jacBuf(ctx, cb->nnzRsdJ);
        res.rsdJac = jacBuf.get();
        outcome.note(dispatch::callRecord(ctx, cb->rsdJacCallback, cb, &req, &res));
        // Values are added, so records that share a position sum up and rsdJac needs its starting
        // values beforehand.
        dispatch::addByPos(rsdJac, cb->rsdJacPos, cb->nnzRsdJ, jacBuf.get());
    }
    return outcome.code();
}

}  // namespace quarix
