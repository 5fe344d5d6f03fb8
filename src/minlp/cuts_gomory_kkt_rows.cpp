// What the Gomory cuts of the KKT system read of the finished
// interior-point solve: its rows and iterate, the rows active at the
// solution, and unit-vector solves with its KKT factor.
#include <algorithm>
#include <cmath>

#include "barrier/barrier.h"
#include "context/context.h"
#include "eval/eval.h"
#include "minlp/cuts_gomory_kkt.h"
#include "params/option_values.h"
#include "platform/linsys_ops.h"

namespace quarix {

namespace {

// The model constraint behind each solver constraint (split ranged rows
// share theirs); -1 where none.
std::vector<int32_t> modelConstraintOf(const QX_context* ctx) {
    const QxPresolveFields& pre = ctx->pre;
    std::vector<int32_t> of(static_cast<size_t>(std::max(pre.numConsSolver, 1)), -1);
    for (int32_t i = 0; i < ctx->prob.numCons; ++i) {
        // Without a map the presolve's numbering equals the model's. A constraint whose target
        // falls outside the solver's range is skipped, so no entry points to it.
        const int32_t s = pre.conMap != nullptr ? pre.conMap[i] : i;
        if (s < 0 || s >= pre.numConsSolver) continue;
        of[static_cast<size_t>(s)] = i;
        const int32_t partner = pre.splitPartner != nullptr ? pre.splitPartner[s] : -1;
        if (partner >= 0 && partner < pre.numConsSolver) of[static_cast<size_t>(partner)] = i;
    }
    return of;
}

}  // namespace

// The option alone is enough: with it set to yes, nonlinear rows count as convex whatever the
// presolve found.
bool cutsKnownConvex(const QX_context* ctx) { return ctx->pre.convexModel == 1 || ctx->opt.convex == kConvexYes; }

// The view borrows the context's arrays, so it is usable only while the barrier's form and iterate
// stay in place. On false it must not be used, even though the last check fails after the fields
// are filled.
bool cutsKktView(QX_context* ctx, CutsKktView* view) {
    const QxBarrierFields& b = ctx->bar;
    const int32_t n = ctx->pre.numVarsSolver;
    if (b.cone.coneCount > 0 || b.cone.coneDim > 0 || b.cone.nNormQuad > 0 || b.cone.nNormAux > 0) return false;
    if (b.form.nElastic > 0 || b.form.nRelaxEq > 0 || b.form.nFixed > 0) return false;
    if (b.form.nVars != n || b.it.x == nullptr || b.it.c == nullptr || b.it.lambda == nullptr) return false;
    const QxLinearSystem& K = b.lsys.kkt;
    // With the dense QR backend the sparse KKT matrix is not required to be present.
    const bool denseQr = K.be.backendCode == kBackendDenseQR || ctx->inUse.linsolver == kBackendDenseQR;
    if (!denseQr && (K.dim <= 0 || K.values == nullptr)) return false;
    CutsKktView& v = *view;
    v.n = n;
    v.nPrimal = b.form.nPrimal;
    v.nRows = b.form.nRows;
    v.nEq = b.form.nEq;
    v.nIneq = b.form.nIneq;
    v.nCons = b.form.nCons;
    v.nnz = b.form.nnzJac;
    v.jacRow = b.form.jacRow;
    v.jacCol = b.form.jacCol;
    v.jacVal = b.it.jacVal;
    v.z = b.it.x;
    v.lambda = b.it.lambda;
    v.r = b.it.c;
    v.barLo = b.form.barXLo;
    v.barUp = b.form.barXUp;
    v.lo = ctx->pre.xLoBndsSolver;
    v.up = ctx->pre.xUpBndsSolver;
    // Each row after the equalities has one slack among the primal variables: with n = 3, one
    // equality, two inequalities and two bound rows, nRows is 5 and nPrimal must be 3 + 5 - 1 = 7.
    return v.nCons == v.nEq + v.nIneq && v.nPrimal == n + v.nRows - v.nEq;
}

// Rows come as equalities, inequalities, then bound rows. An entry of active is 0 for a row left
// out, otherwise 1 or 2 depending on mode and row kind; the return value counts the nonzero ones.
// In Gomory mode active nonconvex rows keep 0 and go to the projection instead, and
// CUTSkktTableauRow later zeroes their entries because of that 0.
int32_t CUTSmarkActiveRows(QX_context* ctx, const CutsKktView& v, int32_t* active, CutsProjection* projection,
                           int32_t mode) {
    const QxBarrierFields& b = ctx->bar;
    const QxPresolveFields& pre = ctx->pre;
    const bool convex = cutsKnownConvex(ctx);
    const bool scaled = ctx->opt.scale != kScaleNo && pre.scaleFactors != nullptr;

    double t = ctx->opt.feastol, h = ctx->opt.opttol;
    if (mode == kActiveLiftProject) {
        double largest = 0.0;
        for (int32_t row = v.nEq; row < v.nCons; ++row) largest = std::max(largest, std::fabs(v.r[row] + v.slack(row)));
        // The tolerance follows the largest inequality distance: with feastol 1e-6 and a largest
        // distance of 0.5, t is 0.15. As h is 0, any nonzero multiplier then passes.
        t = 0.3 * std::max(ctx->opt.feastol, largest);
        h = 0.0;
    }
    const int32_t flagged = mode == kActiveGomory ? 1 : 2;
    std::vector<int32_t> modelCon;
    std::vector<int32_t> list;
    int32_t count = 0;
    for (int32_t row = 0; row < v.nRows; ++row) {
        active[row] = 0;
        double distance = std::fabs(v.r[row] + v.slack(row));
        const int32_t con = row < v.nCons ? b.form.rowToCon[row] : -1;
        // The divisor is at least 1, so scaling can only shrink the distance: a factor of 100
        // turns 5e-5 into 5e-7, while a factor of 0.01 changes nothing.
        if (con >= 0 && scaled) distance /= std::max(1.0, pre.scaleFactors[con]);
        // Both tests are strict, so a row at its bound with a zero multiplier is inactive in every
        // mode.
        const bool isActive = distance < t && std::fabs(v.lambda[row]) > h;
        const int32_t fn = con >= 0 ? b.form.conFnType[con] : 1;
        if (fn == 1) {  // linear rows and bound rows
            if (isActive) {
                active[row] = 1;
                ++count;
            }
            continue;
        }
        if (row < v.nEq) {
            if (!isActive) continue;
            if (convex) {
                active[row] = flagged;
                ++count;
            } else if (mode == kActiveGomory) {
                list.push_back(row);
            }
            continue;
        }
        // A nonlinear inequality row.
        if (convex) {
            // Lift-and-project takes convex inequalities even when they are inactive, so the count
            // can exceed the number of active rows.
            if (mode == kActiveLiftProject || isActive) {
                active[row] = mode == kActiveLiftProject ? 2 : 1;
                ++count;
            }
            continue;
        }
        if (mode == kActiveGomory && !isActive) continue;
        bool rowConvex = false;
        if (fn == 2) {
            // Built at the first quadratic row that needs it; the map has at least one entry, so
            // it is not built again.
            if (modelCon.empty()) modelCon = modelConstraintOf(ctx);
            rowConvex = quadraticConstraintConvex(ctx, modelCon[static_cast<size_t>(con)]) != 0;
        }
        if (rowConvex) {
            active[row] = flagged;
            ++count;
        } else if (mode == kActiveGomory && isActive) {
            list.push_back(row);
        }
    }
    *projection = CutsProjection{};
    // Only sizes the buffers; setUpProjection fills and factorises them at the first tableau row.
    // For k = 2 and nRows = 5, columns holds 10 values and matrix 4.
    if (mode == kActiveGomory && !convex) {
        const size_t k = list.size();
        projection->k = static_cast<int32_t>(k);
        projection->rows = list;
        projection->pivots.assign(k, 0);
        projection->vec.assign(k, 0.0);
        projection->columns.assign(k * static_cast<size_t>(v.nRows), 0.0);
        projection->matrix.assign(k * k, 0.0);
    }
    return count;
}

// The vector sizes read total_, so the class must declare it before them.
CutsKktSolver::CutsKktSolver(QX_context* ctx, const CutsKktView& v)
    : ctx_(ctx),
      total_(v.nPrimal + v.nRows),
      rhs_(static_cast<size_t>(total_) + 1),
      w1_(static_cast<size_t>(total_) + 1),
      w2_(static_cast<size_t>(total_) + 1),
      w3_(static_cast<size_t>(total_) + 1),
      primal_(static_cast<size_t>(v.nPrimal) + 1),
      dual_(static_cast<size_t>(v.nRows) + 1) {}

// A pos below nPrimal selects a variable, nPrimal + row selects a row. Each call overwrites
// primal_ and dual_, so callers copy what they need before the next solve.
void CutsKktSolver::solveUnit(int32_t pos) {
    std::fill(rhs_.begin(), rhs_.end(), 0.0);
    rhs_[static_cast<size_t>(pos)] = 1.0;
    barrierKKTsolve(ctx_, primal_.data(), dual_.data(), rhs_.data(), w1_.data(), w2_.data(), w3_.data(), 0, 0);
}

}  // namespace quarix
