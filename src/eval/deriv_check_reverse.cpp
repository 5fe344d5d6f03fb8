// QXL_check_first_ders: the first-derivative check on demand. With legacy
// value and gradient callbacks registered it checks the model in one call;
// otherwise it runs by reverse communication, asking its caller for the
// values (result 1) or the first derivatives (result 2) at the point it
// leaves in x, one call at a time, until it returns 0 (done) or a negative
// code. Each call takes the context mutex and releases it before it
// returns, so that the caller can evaluate and call again.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "eval/deriv_check.h"
#include "eval/eval_internal.h"

namespace quarix {

namespace {

constexpr double kForwardStep = 1.4901161193847656e-08;  // 2^-26
constexpr double kCentralStep = 6.055527206397526e-6;
const char kName[] = "QXL_check_first_ders";
const char kDashes[] = "-----------------------------------------------------";

enum : int { kDone = 0, kAskValues = 1, kAskDerivatives = 2 };

struct Call {
    double* x;
    double absTol;
    double relTol;
    double obj;
    const double* c;
    const double* objGrad;
    const double* jac;
};

void printHeader(QX_context* ctx, int method, double absTol, double relTol) {
    char release[14];
    QXL_get_release(static_cast<int>(sizeof release) - 1, release);
    logPrintf(ctx, "\n");
    logPrintf(ctx, "%s\n", kDashes);
    logPrintf(ctx, "                 %s\n", release);
    if (method == 1)
        logPrintf(ctx, "Check 1st Derivatives with Forward Finite Differences\n");
    else
        logPrintf(ctx, "Check 1st Derivatives with Central Finite Differences\n");
    logPrintf(ctx, "    Print absolute differences > %12.4e\n", absTol);
    logPrintf(ctx, "      and relative differences > %12.4e\n", relTol);
    logPrintf(ctx, "%s\n", kDashes);
    logPrintf(ctx, "\n");
}

bool forwardMethod(const QX_context* ctx) { return ctx->eval.checkMethod == 1; }

double stepOf(const QX_context* ctx, double xj) {
    return (forwardMethod(ctx) ? kForwardStep : kCentralStep) * std::max(1.0, std::fabs(xj));
}

// The variable under test is away from its value in these states.
bool perturbed(const QX_context* ctx) {
    const int s = ctx->eval.checkState;
    return s == 3 || (s == 2 && !forwardMethod(ctx));
}

// Ends the check: the caller's point gets its value back, the work arrays
// go and the next call starts a new check.
int endCheck(QX_context* ctx, double* x, int result) {
    QxEvalFields& e = ctx->eval;
    if (x != nullptr && perturbed(ctx) && e.checkIndex >= 0 && e.checkIndex < ctx->prob.numVars)
        x[e.checkIndex] = e.checkSavedX;
    dcheck::freeCheckArrays(ctx);
    e.checkState = 0;
    return result;
}

bool haveValues(const QX_context* ctx, const Call& k) { return ctx->prob.numCons == 0 || k.c != nullptr; }
bool haveDerivatives(const QX_context* ctx, const Call& k) {
    return (ctx->prob.numVars == 0 || k.objGrad != nullptr) && (ctx->prob.jacNnz == 0 || k.jac != nullptr);
}

void storeValues(QX_context* ctx, const Call& k) {
    ctx->eval.checkObjRef = k.obj;
    evalframe::copy(k.c, ctx->eval.checkValues, ctx->prob.numCons);
}

void storeDerivatives(QX_context* ctx, const Call& k) {
    evalframe::copy(k.objGrad, ctx->eval.checkGrad, ctx->prob.numVars);
    evalframe::copy(k.jac, ctx->eval.checkJac, ctx->prob.jacNnz);
}

// Moves the check to variable j: x_j + h, the forward divisor h.
void perturbVariable(QX_context* ctx, double* x, int j) {
    QxEvalFields& e = ctx->eval;
    e.checkIndex = j;
    e.checkSavedX = x[j];
    const double h = stepOf(ctx, x[j]);
    x[j] = e.checkSavedX + h;
    e.checkStep = h;
}

int reverseStep(QX_context* ctx, const Call& k) {
    QxEvalFields& e = ctx->eval;
    double* x = k.x;
    const bool fwd = forwardMethod(ctx);
    const int32_t n = ctx->prob.numVars;
    switch (e.checkState) {
    case 0:
        e.checkState = 1;
        return fwd ? kAskValues : kAskDerivatives;
    case 1:
        if (fwd) {
            if (!haveValues(ctx, k)) return endCheck(ctx, x, QX_RC_NULL_POINTER);
            storeValues(ctx, k);
            e.checkState = 2;
            return kAskDerivatives;
        }
        if (!haveDerivatives(ctx, k)) return endCheck(ctx, x, QX_RC_NULL_POINTER);
        storeDerivatives(ctx, k);
        if (n == 0) return endCheck(ctx, x, kDone);
        perturbVariable(ctx, x, 0);
        e.checkState = 2;
        return kAskValues;
    case 2:
        if (fwd) {
            if (!haveDerivatives(ctx, k)) return endCheck(ctx, x, QX_RC_NULL_POINTER);
            storeDerivatives(ctx, k);
            if (n == 0) return endCheck(ctx, x, kDone);
            perturbVariable(ctx, x, 0);
            e.checkState = 3;
            return kAskValues;
        }
        // The values at x_j + h are the reference of the central pair.
        if (!haveValues(ctx, k)) return endCheck(ctx, x, QX_RC_NULL_POINTER);
        storeValues(ctx, k);
        {
            const double h = stepOf(ctx, e.checkSavedX);
            x[e.checkIndex] = e.checkSavedX - h;
            e.checkStep = -2.0 * h;
        }
        e.checkState = 3;
        return kAskValues;
    case 3: {
        if (!haveValues(ctx, k)) return endCheck(ctx, x, QX_RC_NULL_POINTER);
        const int j = e.checkIndex;
        dcheck::Columns columns;
        dcheck::jacobianColumns(ctx, false, &columns);
        dcheck::FirstMaxima maxima;
        // Discrepancies are reported; they do not end the check.
        dcheck::compareFirstDerivs(ctx, columns, ctx->prob.cTypes, j, 1, e.checkGrad, e.checkValues, k.c, k.absTol,
                                   k.relTol, e.checkStep, e.checkObjRef, k.obj, e.checkJac, &maxima);
        x[j] = e.checkSavedX;
        if (j + 1 >= n) return endCheck(ctx, x, kDone);
        perturbVariable(ctx, x, j + 1);
        e.checkState = fwd ? 3 : 2;
        return kAskValues;
    }
    default:
        return endCheck(ctx, x, QX_RC_INTERNAL_ERROR);
    }
}

int checkFirstDers(QX_context* ctx, int method, int evalStatus, const Call& k) {
    QxEvalFields& e = ctx->eval;
    if (e.checkState == 0) {
        if (k.x == nullptr) {
            logPrintf(ctx, "ERROR: %s given a NULL pointer for x.\n", kName);
            return QX_RC_ILLEGAL_CALL;
        }
        if (method != 1 && method != 2) {
            logPrintf(ctx, "ERROR: Bad value %d for 'finiteDiffMethod' in %s.\n", method, kName);
            return QX_RC_ILLEGAL_CALL;
        }
        printHeader(ctx, method, k.absTol, k.relTol);
        e.checkMethod = method;
        e.checkIndex = 0;
        dcheck::allocCheckArrays(ctx, false);
    }

    if (legacyFuncGradAnySet(ctx)) {
        int rc = 0;
        if (legacyDerivPairComplete(ctx, LegacyPairs::kFuncGradOnly)) {
            double maxGrad = 0.0;
            double maxJac = 0.0;
            const int r = dcheck::firstDerivCheck(ctx, k.x, e.checkMethod, 1, &maxGrad, &maxJac, k.absTol, k.relTol,
                                                  ctx->creatorUserPtr);
            rc = r < 0 ? r : 0;
        } else {
            logPrintf(ctx, "ERROR: %s cannot run with partial callbacks.\n", kName);
            logPrintf(ctx, "       Must set both func_callback and grad_callback, or neither.\n");
            rc = QX_RC_CALLBACK_ERR;
        }
        return endCheck(ctx, k.x, rc);
    }

    if (e.checkState != 0 && evalStatus != 0) return endCheck(ctx, k.x, QX_RC_EVAL_ERR);
    if (k.x == nullptr) return endCheck(ctx, nullptr, QX_RC_NULL_POINTER);
    return reverseStep(ctx, k);
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_check_first_ders(QX_context* qc, double* x, int finiteDiffMethod, double absThreshold,
                                           double relThreshold, int evalStatus, double obj, const double* c,
                                           const double* objGrad, const double* jac, void* /*userParams*/) {
    if (checkContext(qc, 0, kName) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState == 1 || qc->problemLoaded == 0) return QX_RC_ILLEGAL_CALL;
    if (qc->solving == 1) {
        logPrintf(qc, "WARNING: Cannot call %s while solving.\n", kName);
        return QX_RC_ILLEGAL_CALL;
    }
    const Call call{x, absThreshold, relThreshold, obj, c, objGrad, jac};
    return qxGuard(qc, [&] {
        ContextLock lock(&qc->contextMutex);
        try {
            return checkFirstDers(qc, finiteDiffMethod, evalStatus, call);
        } catch (...) {
            // A fatal exit in the middle of a check ends the check too.
            endCheck(qc, x, 0);
            throw;
        }
    });
}
