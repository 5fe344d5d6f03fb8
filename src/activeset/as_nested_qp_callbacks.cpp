// The callbacks of the nested QP's child: q(x) = g'x + x'Hx/2, its gradient
// Hx + g, the Hessian (or its product), and the new-point callback that
// shifts the diagonal of H when the child reports that it had to perturb
// its Hessian. A stopped parent stops the child through -504.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "activeset/as_linalg.h"
#include "activeset/as_nested_qp.h"
#include "context/context.h"
#include "context/creator_kind.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Evaluates the QP for the child and adapts its Hessian between iterations. Each evaluation first
// passes admit, which turns a stopped parent into a termination code, and then works on the
// AsQpData behind the user pointer. Objective and gradient share slqpQpHessProduct, while
// slqpQpEvalH returns the stored values or a product. slqpQpNewPoint rewrites those stored values
// with the current diagonal shift, so later evaluations all see the same shifted matrix.
constexpr double kTinyShift = 1e-15;
// The comparison is strict: the shift may still shrink at six counted changes and stops at seven.
constexpr int32_t kMaxShiftChanges = 6;

// The parent or the driver that created it was asked to stop.
bool parentStopped(const QX_context* p) {
    // The flag may be set from another thread. Relaxed order is enough because no other data is
    // read on the strength of it.
    if (__atomic_load_n(&p->creatorStopFlag, __ATOMIC_RELAXED) != 0) return true;
    // The kind must be checked before the cast: only for a driver is the user pointer taken as the
    // address of a context pointer.
    if (!creatorIsDriver(p->creatorKind) || p->creatorUserPtr == nullptr) return false;
    const QX_context* creator = *static_cast<QX_context* const*>(p->creatorUserPtr);
    return creator != nullptr && __atomic_load_n(&creator->creatorStopFlag, __ATOMIC_RELAXED) != 0;
}

// 0 to go on, else the code the callback returns.
int admit(void* user) {
    if (user == nullptr) return QX_RC_CALLBACK_ERR;
    return parentStopped(static_cast<AsQpData*>(user)->parent) ? QX_RC_USER_TERMINATION : 0;
}

void unsupported() { std::printf("ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n"); }

// Each off-diagonal entry is stored once and applied to both rows. Entries (0,0) = 2 and (0,1) = 1
// with v = (3,4) give hv = (10,3). hv is cleared first, so it must not overlap v.
void symmetricProduct(const AsQpData& d, const double* v, double* hv) {
    std::fill(hv, hv + d.nVars, 0.0);
    for (int64_t k = 0; k < d.nnzH; ++k) {
        const int32_t i = d.hRows[k], j = d.hCols[k];
        hv[i] += d.hValues[k] * v[j];
        if (i != j) hv[j] += d.hValues[k] * v[i];
    }
}

}  // namespace

int slqpQpHessProduct(AsQpData* d, const double* v, double* hv) {
    switch (d->parentHessopt) {
        case kHessExact:
        case kHessBfgs:
        case kHessSr1:
        case kHessGaussNewton:
            symmetricProduct(*d, v, hv);
            return 0;
        case kHessLbfgs:
            std::fill(hv, hv + d->nVars, 0.0);
            if (d->hessMode == 2) {
                QX_context* p = d->parent;
                // The parent's product is asked for the nStep step variables only; the elastics
                // keep the zeros filled in above.
                slqpHessVecProduct(p, EVALHV, d->nStep, nullptr, v, p->as.work.x, hv);
            }
            return 0;
        default:
            // Without a Hessian the QP is linear whatever the option says.
            if (d->hessMode == 1) {
                std::fill(hv, hv + d->nVars, 0.0);
                return 0;
            }
            unsupported();
            return QX_RC_CALLBACK_ERR;
    }
}

int slqpQpEvalFC(QX_context* /*qc*/, QX_callback* /*cb*/, QX_evalRequest* req, QX_evalResult* res, void* user) {
    if (const int rc = admit(user)) return rc;
    if (req->type != EVALFC) {
        std::printf("*** callbackEvalFC incorrectly called with eval type %d\n", req->type);
        return QX_RC_CALLBACK_ERR;
    }
    AsQpData* d = static_cast<AsQpData*>(user);
    if (const int rc = slqpQpHessProduct(d, req->x, d->work)) return rc;
    double f = 0.0;
    // work holds Hx, so the sum is x'(Hx/2 + g). For one variable with H = 2, g = -4 and x = 3,
    // work is 6 and f = 3 * (3 - 4) = -3.
    for (int32_t i = 0; i < d->nVars; ++i) f += req->x[i] * (0.5 * d->work[i] + d->g[i]);
    *res->obj = f;
    return 0;
}

int slqpQpEvalGA(QX_context* /*qc*/, QX_callback* /*cb*/, QX_evalRequest* req, QX_evalResult* res, void* user) {
    if (const int rc = admit(user)) return rc;
    if (req->type != EVALGA) {
        std::printf("*** callbackEvalGA incorrectly called with eval type %d\n", req->type);
        return QX_RC_CALLBACK_ERR;
    }
    AsQpData* d = static_cast<AsQpData*>(user);
    // Hx is written straight into the gradient array and g is added on top; the same example gives
    // 6 - 4 = 2.
    if (const int rc = slqpQpHessProduct(d, req->x, res->objGrad)) return rc;
    for (int32_t i = 0; i < d->nVars; ++i) res->objGrad[i] += d->g[i];
    return 0;
}

int slqpQpEvalH(QX_context* /*qc*/, QX_callback* /*cb*/, QX_evalRequest* req, QX_evalResult* res, void* user) {
    if (const int rc = admit(user)) return rc;
    AsQpData* d = static_cast<AsQpData*>(user);
    switch (req->type) {
        case EVALH:
            std::copy(d->hValues, d->hValues + d->nnzH, res->hess);
            return 0;
        case EVALH_NO_F:
            // The constraints are linear, so nothing remains of the Hessian once the objective is
            // left out.
            std::fill(res->hess, res->hess + d->nnzH, 0.0);
            return 0;
        case EVALHV:
            if (d->hessMode == 2) {
                // Only a limited-memory parent works through products; with any other option the
                // child is given the matrix itself.
                if (d->parentHessopt != kHessLbfgs) {
                    unsupported();
                    return QX_RC_CALLBACK_ERR;
                }
                return slqpQpHessProduct(d, req->vec, res->hessVec);
            }
            std::fill(res->hessVec, res->hessVec + d->nVars, 0.0);
            return 0;
        case EVALHV_NO_F:
            std::fill(res->hessVec, res->hessVec + d->nVars, 0.0);
            return 0;
        default:
            std::printf("*** callbackEvalH incorrectly called with eval type %d\n", req->type);
            return QX_RC_CALLBACK_ERR;
    }
}

// Raises the shift when the child perturbed its Hessian and otherwise cuts it tenfold, until the
// shift is zero or too many changes were counted. The values are rebuilt from hBase each time, so
// successive shifts do not pile up. Only stored diagonal entries are shifted.
int slqpQpNewPoint(QX_context* qc, const double* /*x*/, const double* /*lambda*/, void* user) {
    if (const int rc = admit(user)) return rc;
    AsQpData* d = static_cast<AsQpData*>(user);
    QX_context* p = d->parent;
    QxAsWorkState& w = p->as.work;
    if (d->parentHessopt == kHessBfgs || d->parentHessopt == kHessLbfgs) return 0;
    // Puts the parent's saved return code and status back and passes a saved user termination on
    // to the child.
    auto restore = [&]() {
        p->returnCode = w.qpSavedReturnCode;
        p->solveStatus = w.qpSavedStatus;
        return w.qpSavedReturnCode == QX_RC_USER_TERMINATION ? QX_RC_USER_TERMINATION : 0;
    };
    // The interior-point child reports the perturbation of its Hessian.
    const double pert = qc->opt.algorithm == kAlgDirect ? qc->bar.lsys.kkt.pertH : 0.0;
    if (pert > 0.0) {
        const double e = std::max(p->absFeasError, p->absOptError);
        // With e = 1e-4 the first perturbation sets the shift to 1e-4; a following one of 1e-3
        // raises it to 1.1e-3.
        if (e < 0.001 && w.qpShiftChanges == 0) w.qpShift = std::max(e, kTinyShift);
        else w.qpShift += pert;
        // Counts only a perturbation that follows the start or a cut, so a run of perturbed points
        // counts once.
        if (w.qpShiftRequest) ++w.qpShiftChanges;
        w.qpShiftRequest = 0;
    } else if (w.qpShift <= 0.0 || w.qpShiftChanges > kMaxShiftChanges) {
        w.qpShiftRequest = 0;
        return restore();
    } else {
        w.qpShift *= 0.1;
        w.qpShiftRequest = 1;
    }
    // The shifted diagonal.
    for (int64_t k = 0; k < d->nnzH; ++k)
        d->hValues[k] = d->hBase[k] + (d->hRows[k] == d->hCols[k] ? w.qpShift : 0.0);
    return restore();
}

// Touches neither argument, so it can be called while the AsQpData registered with it is still
// unfilled.
int slqpQpSilentPuts(const char* /*text*/, void* /*user*/) { return 0; }

}  // namespace quarix
