// The finite differences of one variable of one record. Forward differences
// use the values at x as reference,
//   d_j v = (v(x + h e_j) - v(x)) / h,
// central ones the pair
//   d_j v = (v(x - h e_j) - v(x + h e_j)) / ((x_j - h) - (x_j + h)),
// divided by the difference of the two points as stored. An evaluation
// error at a perturbed point halves a forward step (down to 2^-52) and turns
// a central pair into a forward difference. With mip_relaxable 0 an integer
// variable moves by whole units within its bounds.
#include <algorithm>
#include <cmath>

#include "api/model.h"
#include "context/qxlUtils.h"
#include "eval/eval_internal.h"
#include "eval/finite_diff_work.h"

namespace quarix {
namespace fd {

namespace {

using evalframe::copy;

constexpr int kSkipped = 1;                           // another worker stopped the call

// Evaluates the record at the worker's point unless the call was stopped.
int evaluate(Shared& s, Worker& w, double* f, double* values) {
    if (s.stop.load(std::memory_order_relaxed) != 0) return kSkipped;
    return callbackForFinDiffFC(s.ctx, s.cb, w.xw.get(), f, values);
}

void stopAll(Shared& s, bool evalError) {
    if (evalError) s.evalError.store(1, std::memory_order_relaxed);
    s.stop.store(1, std::memory_order_relaxed);
}

bool stopped(const Shared& s) { return s.stop.load(std::memory_order_relaxed) != 0; }

// Adds the quotients of variable j to its own entries of the outputs.
void addQuotients(Shared& s, int32_t j, double f, const double* v, double fRef, const double* vRef, double divisor) {
    const Columns& col = *s.columns;
    const QxProblemData& p = s.ctx->prob;
    if (!s.lsq && col.objMark[j] != 0 && s.objGrad != nullptr) s.objGrad[j] += (f - fRef) / divisor;
    for (int64_t k = col.colStart[j]; k < col.colStart[j + 1]; ++k) {
        const int64_t pos = col.colPos[k];
        const int64_t i = s.lsq ? p.rsdJacRsds[pos] : p.jacIndexCons[pos];
        s.jac[pos] += (v[i] - vRef[i]) / divisor;
    }
}

bool marked(const Shared& s, int32_t j) {
    if (s.cb->fdVarMarks != nullptr) return s.cb->fdVarMarks[j] != 0;
    const Columns& col = *s.columns;
    return col.objMark[j] != 0 || col.colStart[j + 1] > col.colStart[j];
}

// The forward scheme from step h; the reference is the value at x.
void forward(Shared& s, Worker& w, int32_t j, double h, bool unit) {
    double* xw = w.xw.get();
    const double xj = s.x[j];
    bool evaluated = false;
    while (!stopped(s)) {
        xw[j] = xj + h;
        const int rc = evaluate(s, w, &w.fCur, w.cur.get());
        if (rc == kSkipped) break;
        evaluated = true;
        if (rc == QX_RC_EVAL_ERR) {
            if (std::fabs(h) > kMachineEps && !unit) {
                h *= 0.5;
                continue;
            }
            stopAll(s, true);
            break;
        }
        // Only a point the record could evaluate may become the incumbent.
        if (rc >= 0 && s.incumbentOn && isInteger(s.ctx, j))
            incumbentTest(s, w.incumbentValues.get(), xw, w.fCur, w.cur.get());
        if (rc < 0) stopAll(s, false);
        break;
    }
    xw[j] = xj;
    if (evaluated && s.lagBlock != nullptr) {
        s.lagBlock[j] = recordLagrangian(s, w.fCur, w.cur.get());
        s.stepBlock[j] = h;
    }
    if (!stopped(s)) addQuotients(s, j, w.fCur, w.cur.get(), s.f0, s.c0, h);
}

}  // namespace

Worker::Worker(QX_context* ctx, const Shared& s)
    : xw(ctx, s.n), cur(ctx, s.count), ref(ctx, s.count) {
    copy(s.x, xw.get(), s.n);
    if (s.incumbentOn) incumbentValues.allocate(ctx, ctx->prob.numCons);
}

double recordLagrangian(const Shared& s, double f, const double* v) {
    double sum = s.cb->evalObj != 0 ? f : 0.0;
    const double* lambda = s.ctx->prob.lambda;
    if (lambda == nullptr) return sum;
    for (int32_t k = 0; k < s.cb->nC; ++k) {
        const int32_t i = s.cb->indexCons[k];
        sum += lambda[i] * v[i];
    }
    return sum;
}

void finiteDiffOnePass(Shared& s, Worker& w, int32_t j) {
    if (stopped(s) || !marked(s, j)) return;
    QX_context* ctx = s.ctx;
    double* xw = w.xw.get();
    const double xj = s.x[j];
    const bool unit = s.unitSteps && isInteger(ctx, j);

    bool central;
    double h;
    if (unit) {
        const bool canUp = xj + 1.0 <= s.up[j];
        const bool canDown = xj - 1.0 >= s.lo[j];
        central = canUp && canDown;
        if (canUp)
            h = 1.0;
        else if (canDown)
            h = -1.0;
        else
            return;  // no other integer value lies within the bounds: nothing to difference
    } else {
        central = s.cb->gradopt != kGradoptForward;
        h = fdStepSize(ctx, s.cb, j, xw, 1, central ? 0 : 1);
    }
    // A step that vanished (or is not a number) gives no quotient.
    if (!(h != 0.0) || std::isnan(h)) return;
    if (!central) {
        forward(s, w, j, h, unit);
        return;
    }

    // The central pair; an evaluation error turns it into a forward step.
    bool toForward = false;
    xw[j] = xj + h;
    int rc = evaluate(s, w, &w.fRef, w.ref.get());
    if (rc == kSkipped) {
        xw[j] = xj;
        return;
    }
    if (rc == QX_RC_EVAL_ERR) {
        xw[j] = xj;
        if (unit)
            stopAll(s, true);
        else
            toForward = true;
    } else if (rc < 0) {
        xw[j] = xj;
        stopAll(s, false);
        return;
    } else if (s.incumbentOn && isInteger(ctx, j)) {
        incumbentTest(s, w.incumbentValues.get(), xw, w.fRef, w.ref.get());
    }

    if (!toForward && !stopped(s)) {
        double h2 = -1.0;
        if (!unit) {
            xw[j] = xj;
            h2 = fdStepSize(ctx, s.cb, j, xw, 2, 0);
        }
        const double first = xj + h;
        const double second = xj + h2;
        xw[j] = second;
        rc = evaluate(s, w, &w.fCur, w.cur.get());
        xw[j] = xj;
        if (rc == kSkipped) return;
        if (rc == QX_RC_EVAL_ERR) {
            if (unit)
                stopAll(s, true);
            else
                toForward = true;
        } else if (rc < 0) {
            stopAll(s, false);
        }
        if (!toForward) {
            const double divisor = unit ? -2.0 : second - first;
            if (!stopped(s)) addQuotients(s, j, w.fCur, w.cur.get(), w.fRef, w.ref.get(), divisor);
            return;
        }
    }
    if (stopped(s)) return;
    xw[j] = xj;
    h = fdStepSize(ctx, s.cb, j, xw, 1, 1);
    if (!(h != 0.0) || std::isnan(h)) return;
    forward(s, w, j, h, false);
}

void buildColumns(QX_context* ctx, const QX_callback* cb, bool lsq, Columns* out) {
    const QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars;
    const int64_t entries = lsq ? cb->nnzRsdJ : cb->nnzJ;
    const int64_t* pos = lsq ? cb->rsdJacPos : cb->jacPos;
    const int64_t nnz = lsq ? p.rsdJacNnz : p.jacNnz;
    auto varOf = [&](int64_t q) -> int64_t { return lsq ? p.rsdJacVars[q] : p.jacIndexVars[q]; };
    // Entries whose position or variable lies outside the merged pattern
    // are left out rather than read past its end.
    auto valid = [&](int64_t q) { return q >= 0 && q < nnz && varOf(q) >= 0 && varOf(q) < n; };

    out->colStart.allocate(ctx, static_cast<int64_t>(n) + 1);
    out->objMark.allocate(ctx, n);
    int64_t* start = out->colStart.get();
    for (int64_t k = 0; k < entries && pos != nullptr; ++k)
        if (valid(pos[k])) ++start[varOf(pos[k]) + 1];
    for (int32_t j = 0; j < n; ++j) start[j + 1] += start[j];
    out->colPos.allocate(ctx, start[n]);
    int64_t* colPos = out->colPos.get();
    {
        evalframe::ScratchArray<int64_t> fill(ctx, n);
        for (int64_t k = 0; k < entries && pos != nullptr; ++k) {
            if (!valid(pos[k])) continue;
            const int64_t j = varOf(pos[k]);
            colPos[start[j] + fill[j]++] = pos[k];
        }
    }
    // Each column's positions once, in increasing order.
    int64_t write = 0;
    int64_t begin = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int64_t end = start[j + 1];
        std::sort(colPos + begin, colPos + end);
        const int64_t first = write;
        for (int64_t k = begin; k < end; ++k)
            if (k == begin || colPos[k] != colPos[k - 1]) colPos[write++] = colPos[k];
        start[j] = first;
        begin = end;
    }
    start[n] = write;

    if (!lsq && cb->objGradIndexVars != nullptr)
        for (int64_t k = 0; k < cb->nV; ++k) {
            const int32_t v = cb->objGradIndexVars[k];
            if (v >= 0 && v < n) out->objMark[v] = 1;
        }
}

}  // namespace fd
}  // namespace quarix
