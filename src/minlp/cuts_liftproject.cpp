// Lift-and-project cuts of a node context after its interior-point solve:
// the relaxation read from the finished solve (the rows active at x*, the
// convex rows, the solver-space bounds), the refinement points evaluated
// through the model, and the cuts written to the context's store. The
// context's point, values, derivatives and objective are put back after the
// run.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/barrier.h"
#include "context/context.h"
#include "context/timers.h"
#include "eval/eval.h"
#include "minlp/cuts_continuous.h"
#include "minlp/cuts_gomory_kkt.h"
#include "minlp/cuts_liftproject.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"
#include "presolve/presolve.h"

namespace quarix {

namespace {

// Removed variables the relaxation can do without: those the singleton-
// variable rule eliminated (status 5 or 6); any other removal changes the
// model the solver-space rows stand for.
bool removalsAllowed(const QX_context* ctx) {
    const QxPresolveFields& pre = ctx->pre;
    if (pre.varRemoved == nullptr || pre.varStatus == nullptr) return true;
    for (int32_t u = 0; u < ctx->prob.numVars; ++u)
        if (pre.varRemoved[u] != 0 && pre.varStatus[u] != 5 && pre.varStatus[u] != 6) return false;
    return true;
}

int32_t solverIndex(const QX_context* ctx, int32_t u) { return ctx->pre.varMap != nullptr ? ctx->pre.varMap[u] : u; }

// The user-space results of the solve, put back when the run ends.
class SavedResults {
public:
    explicit SavedResults(QX_context* ctx) : ctx_(ctx) {
        const QxProblemData& p = ctx->prob;
        copy(p.x, p.numVars, &x_);
        copy(p.c, p.numCons, &c_);
        copy(p.objGradValues, p.numVars, &objGrad_);
        copy(p.jacValues, p.jacNnz, &jac_);
        obj_ = p.objValue;
    }
    void restore() {
        QxProblemData& p = ctx_->prob;
        put(x_, p.x);
        put(c_, p.c);
        put(objGrad_, p.objGradValues);
        put(jac_, p.jacValues);
        p.objValue = obj_;
        const int32_t status = ctx_->solveStatus;
        ctx_->solveStatus = EVALGA;  // values and first derivatives
        toSolverSpace(ctx_, ctx_->pre.record);
        ctx_->solveStatus = status;
    }

private:
    static void copy(const double* a, int64_t n, std::vector<double>* out) {
        if (a != nullptr && n > 0) out->assign(a, a + n);
    }
    static void put(const std::vector<double>& v, double* a) {
        if (a != nullptr) std::copy(v.begin(), v.end(), a);
    }
    QX_context* ctx_;
    std::vector<double> x_, c_, objGrad_, jac_;
    double obj_;
};

// The convex rows at a solver-space point: the model evaluated in user
// space (the removed variables keep their values) and mapped back.
struct ConvexRowEvaluator {
    QX_context* ctx;
    std::vector<int32_t> rowCon;                 // per relaxation row: its solver constraint
    std::vector<std::vector<int64_t>> entries;   // per relaxation row: its Jacobian positions

    static int32_t evaluate(void* user, const double* point, std::vector<LiftProjectRow>* rows) {
        ConvexRowEvaluator& e = *static_cast<ConvexRowEvaluator*>(user);
        QX_context* ctx = e.ctx;
        QxProblemData& p = ctx->prob;
        for (int32_t u = 0; u < p.numVars; ++u) {
            const int32_t j = solverIndex(ctx, u);
            if (j >= 0) p.x[u] = point[j];
        }
        const int32_t status = ctx->solveStatus, code = ctx->returnCode;
        ctx->solveStatus = EVALGA;
        if (evalGradOrFD(ctx, p.x, &p.objValue, p.c, p.objGradValues, p.jacValues) == 0) {
            ctx->solveStatus = status;
            ctx->returnCode = code;
            return 1;
        }
        toSolverSpace(ctx, ctx->pre.record);
        ctx->solveStatus = status;
        for (size_t r = 0; r < rows->size(); ++r) {
            LiftProjectRow& row = (*rows)[r];
            if (row.flag != kLiftRowConvex) continue;
            row.value = ctx->pre.solverC[e.rowCon[r]];
            for (size_t k = 0; k < e.entries[r].size(); ++k) row.grad[k] = ctx->pre.solverJac[e.entries[r][k]];
        }
        return 0;
    }
};

}  // namespace

int32_t CUTSaddLiftProject(QX_context* ctx) {
    CutsKktView v;
    if (!cutsKktView(ctx, &v) || !removalsAllowed(ctx)) return -3;
    if (ctx->prob.xScalingsGiven) return kLiftNoCandidate;
    const QxPresolveFields& pre = ctx->pre;
    const int32_t n = v.n, mS = pre.numConsSolver;

    const std::vector<int32_t> types = cutsSolverVarTypes(ctx);
    if (static_cast<int32_t>(types.size()) != n) return -3;
    // x* copied: the evaluations map new points into the solver space.
    const std::vector<double> xStar(v.z, v.z + n);
    LiftProjectProblem p{};
    p.n = n;
    p.x = xStar.data();
    p.vars = {v.lo, v.up, types.data(), ctx->opt.bndrange};
    std::vector<int32_t> flags;
    if (liftProjectVarFlags(p, &flags) == 0) return kLiftNoCandidate;

    // The rows' flags, carried to their constraints.
    std::vector<int32_t> active(static_cast<size_t>(std::max(v.nRows, 1)), 0);
    CutsProjection projection;
    CUTSmarkActiveRows(ctx, v, active.data(), &projection, kActiveLiftProject);
    std::vector<int32_t> conFlag(static_cast<size_t>(std::max(mS, 1)), kLiftRowUnused);
    for (int32_t row = 0; row < v.nCons; ++row) {
        const int32_t con = ctx->bar.form.rowToCon[row];
        if (con >= 0 && con < mS) conFlag[con] = std::max(conFlag[con], active[row]);
    }
    ConvexRowEvaluator evaluator{ctx, {}, {}};
    std::vector<int32_t> rowOf(static_cast<size_t>(std::max(mS, 1)), -1);
    for (int32_t i = 0; i < mS; ++i) {
        if (conFlag[i] == kLiftRowUnused) continue;
        rowOf[i] = static_cast<int32_t>(p.rows.size());
        p.rows.push_back({{}, {}, 0.0, pre.cLoBndsSolver[i], pre.cUpBndsSolver[i], conFlag[i]});
        evaluator.rowCon.push_back(i);
        evaluator.entries.emplace_back();
    }
    if (p.rows.empty()) return kLiftNoRow;
    for (int64_t e = 0; e < pre.solverJacNnz; ++e) {
        const int32_t i = pre.solverJacCons[e], j = pre.solverJacVars[e];
        if (i < 0 || i >= mS || rowOf[i] < 0 || j < 0 || j >= n) continue;
        LiftProjectRow& row = p.rows[rowOf[i]];
        row.cols.push_back(j);
        row.grad.push_back(pre.solverJac[e]);
        row.value += pre.solverJac[e] * xStar[j];  // a.x*: what a linear row needs
        evaluator.entries[rowOf[i]].push_back(e);
    }
    p.evaluate = &ConvexRowEvaluator::evaluate;
    p.evalUser = &evaluator;
    const double used = ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, QX_CPU_SOLVE) : 0.0;
    p.timeLimit = std::max(0.01, std::min(ctx->opt.maxtimecpu, ctx->opt.maxtime_real) - used);

    SavedResults saved(ctx);
    DenseCuts cuts;
    const int32_t result = liftProjectCuts(p, &cuts);
    saved.restore();
    if (result != kLiftDone) return result;
    cutsStoreBegin(ctx, kMinlpCutLiftProject, cuts.count());
    std::vector<double> user(static_cast<size_t>(std::max(ctx->prob.numVars, 1)));
    for (int32_t i = 0; i < cuts.count(); ++i) {
        CUTSscatterToUser(ctx, cuts.row(i), user.data());
        cutsStoreAddDense(ctx, kMinlpCutLiftProject, user.data(), -DBL_MAX, cuts.rhs[i]);
    }
    return kLiftDone;
}

}  // namespace quarix
