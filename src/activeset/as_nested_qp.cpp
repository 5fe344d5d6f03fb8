// The nested QP solve of the SQP step. The QP goes to a child context of
// the library itself (creator kind 5): bounds clamped to +-1e20, the
// parent's thread and linear-solver settings, tight tolerances and a small
// iteration limit, the silent output callback, and time limits that leave
// the parent what it has left. The multipliers come back in the parent's
// sign convention.
#include <algorithm>
#include <new>
#include <vector>

#include "activeset/activeset.h"
#include "activeset/as_lp_engine.h"
#include "activeset/as_nested_qp.h"
#include "api/api.h"
#include "context/context.h"
#include "context/creator_kind.h"
#include "context/timers.h"
#include "params/option_values.h"
#include "params/params.h"

namespace quarix {

namespace {

// Solves one QP by handing it to a child context. slqpQpSolve copies the Hessian values, creates
// the child, fills the AsQpData its callbacks read, sets options, builds the model and solves,
// then turns the result back into the parent's form. Options must precede the model, because
// slqpQpBuildModel looks at the child's hessopt to mark linear variables. Parent and child share
// state through AsQpData and the parent's work state, where the diagonal shift lives.
constexpr double kExtraDiagonal = 1e-8;
constexpr int32_t kChildMaxit = 100;
// Serves as both feasibility tolerances and as the floor of the optimality tolerance.
constexpr double kChildTol = 1e-8;

// Frees the child however the solve ends.
struct ChildHolder {
    QX_context* child = nullptr;
    ~ChildHolder() {
        if (child != nullptr) QX_free(&child);
    }
};

// At least one element is allocated, so data() is a usable pointer even for count 0. An upper
// bound of 1e30 becomes 1e20, while finite bounds inside the limit pass unchanged.
void clamp(int32_t count, const double* lo, const double* up, std::vector<double>& outLo, std::vector<double>& outUp) {
    outLo.resize(static_cast<size_t>(std::max(count, 1)));
    outUp.resize(outLo.size());
    for (int32_t i = 0; i < count; ++i) {
        outLo[i] = std::max(lo[i], -kQpInfinity);
        outUp[i] = std::min(up[i], kQpInfinity);
    }
}

constexpr int32_t kChildMaxNodes = 10000;

// The mixed-integer QP of the mixed-integer SQP mode goes to the tree
// search with the parent's recorded mixed-integer settings; the child
// prints nothing and neither restarts nor runs this mode itself.
void mixedIntegerChildOptions(QX_context* ctx, QX_context* child) {
    const QxOptions& p = ctx->opt;
    QxOptions& o = child->opt;
    // Runs first so that the assignments below win wherever both set the same option.
    copyMiscOptions(ctx, child);
    o.mip_numthreads = p.mip_numthreads;
    // The search settings are read from the saved record, not from the parent's current options;
    // only the thread count and the node limit come from the latter.
    const QxMipSavedOptions& r = ctx->mip.savedOptions;
    o.mip_branchrule = r.mip_branchrule;
    o.mip_selectrule = r.mip_selectrule;
    o.mip_rounding = r.mip_rounding;
    o.mip_rootalg = r.mip_rootalg;
    o.mip_lpalg = r.mip_lpalg;
    o.mip_nodealg = r.mip_nodealg;
    o.mip_heuristic = r.mip_heuristic;
    o.mip_pseudoinit = r.mip_pseudoinit;
    o.mip_mir = r.mip_mir;
    o.mip_heuristic_strategy = r.mip_heuristic_strategy;
    o.mip_heuristic_feaspump = r.mip_heuristic_feaspump;
    o.mip_heuristic_mpec = r.mip_heuristic_mpec;
    o.mip_heuristic_diving = r.mip_heuristic_diving;
    o.mip_heuristic_lns = r.mip_heuristic_lns;
    o.mip_outinterval = r.mip_outinterval;
    o.mip_gomory = r.mip_gomory;
    o.mip_clique = r.mip_clique;
    o.mip_zerohalf = r.mip_zerohalf;
    o.mip_liftproject = r.mip_liftproject;
    o.mip_knapsack = r.mip_knapsack;
    o.mip_outlevel = o.mip_outsub = o.mip_debug = 0;
    // A limit below 1 becomes 10000, 500 stays 500, and 50000 is cut to 10000.
    o.mip_maxnodes = p.mip_maxnodes < 1 ? kChildMaxNodes : std::min(p.mip_maxnodes, kChildMaxNodes);
    o.mip_method = kMipMethodBb;
    o.mip_relaxable = kMipRelaxableAll;
    o.mip_terminate = o.mip_multistart = o.ms_enable = o.convex = o.mip_heuristic_misqp = 0;
}

}  // namespace

// Never negative: the range check would read a negative limit as none.
double slqpQpTimeLeft(double limit, double used) { return std::max(0.0, std::min(limit, limit - used)); }

// The diagonal entries are appended, not merged with existing ones. With nH = 3, firstExtra = 4
// and nTotal = 6, entries (4,4) and (5,5) land at positions 3 and 4 and the result is 5. If
// firstExtra is not below nTotal, the result is nH.
int64_t slqpQpHessian(int32_t firstExtra, int64_t nH, const int32_t* rows, const int32_t* cols, const double* values,
                      int32_t nTotal, int32_t* outRows, int32_t* outCols, double* outValues) {
    int64_t k = 0;
    for (; k < nH; ++k) {
        outRows[k] = rows[k];
        outCols[k] = cols[k];
        outValues[k] = values[k];
    }
    for (int32_t j = firstExtra; j < nTotal; ++j, ++k) {
        outRows[k] = j;
        outCols[k] = j;
        outValues[k] = kExtraDiagonal;
    }
    return k;
}

void slqpQpChildOptions(QX_context* ctx, QX_context* child, int32_t nCons) {
    const QxOptions& p = ctx->opt;
    QxOptions& o = child->opt;
    o.blasoption = p.blasoption;
    o.linsolver = p.linsolver;
    o.numthreads = p.numthreads;
    o.blas_numthreads = p.blas_numthreads;
    o.linsolver_numthreads = p.linsolver_numthreads;
    child->threadsReady = 1;
    child->numThreadsInUse = ctx->numThreadsInUse;
    const bool misqp = ctx->as.work.misqp != 0;
    // This must stay ahead of the time limits and fixed settings, which have to override whatever
    // the mixed-integer copy brought in.
    if (misqp) mixedIntegerChildOptions(ctx, child);
    // Time limits.
    const float cpu = ctx->timers != nullptr ? timerElapsedCpu(ctx->timers, QX_CPU_SOLVE) : 0.0f;
    const float wall = ctx->timers != nullptr ? timerElapsedWall(ctx->timers, QX_WALL_SOLVE) : 0.0f;
    // With a limit of 100, 30 used leaves 70 and 120 used leaves 0. A negative elapsed time cannot
    // raise the limit. Without timers the elapsed time is 0, so the whole limit is passed on.
    o.maxtimecpu = slqpQpTimeLeft(p.maxtimecpu, cpu);
    // The tree search may not be granted more time than the solve as a whole.
    o.mip_maxtimecpu = std::min(p.mip_maxtimecpu, o.maxtimecpu);
    o.maxtime_real = slqpQpTimeLeft(p.maxtime_real, wall);
    o.mip_maxtimereal = std::min(p.mip_maxtimereal, o.maxtime_real);
    // Fixed settings.
    o.outlev = 4;  // the silent output callback drops the text
    o.datacheck = 0;
    o.derivcheck = 0;
    o.hessian_no_f = kHessianNoFAllow;
    o.algorithm = ctx->inUse.act_qpalg;
    // For a limited-memory parent the child asks for Hessian products, which slqpQpEvalH forwards
    // to the parent. For the others it receives explicit entries.
    o.hessopt = ctx->inUse.hessopt == kHessLbfgs ? kHessProduct : kHessExact;
    o.feastol = kChildTol;
    o.feastolabs = kChildTol;
    const double err = std::max(ctx->absFeasError, ctx->absOptError);
    // The tolerance follows a tenth of the parent's larger error but stays within [1e-8, 1e-6]: an
    // error of 1e-3 gives 1e-6, 1e-6 gives 1e-7 and 1e-9 gives 1e-8.
    o.opttolabs = std::max(kChildTol, std::min(1e-6, 0.1 * err));
    o.scale = 0;
    o.bar_refinement = 1;
    o.maxit = kChildMaxit;
    o.bar_maxcrossit = 1;
    o.bar_linsys = nCons > 0 ? 1 : 2;
    if (!misqp) o.convex = 0;
    // The warm start is left out while the parent's iteration count is still zero, and always for
    // the mixed-integer QP.
    if (!misqp && ctx->numIters > 0) {
        o.honorbnds = 0;
        o.bar_initpt = 2;
        o.strat_warm_start = 1;
    }
    // Selects the user's new-point callback, which slqpQpBuildModel registers as slqpQpNewPoint.
    o.newpoint = kNewpointUser;
}

int slqpQpBuildModel(QX_context* child, AsQpData* data, const AsQpProblem& qp, const double* x) {
    const int32_t n = qp.nVars;
    std::vector<int> props(static_cast<size_t>(std::max(n, 1)), 0);
    if (data->hessMode == 1) {
        std::fill(props.begin(), props.end(), QX_VAR_LINEAR);
    } else if (child->opt.hessopt == kHessExact) {
        // Every variable starts as linear and loses the mark once a Hessian entry names it: an
        // entry (0,2) leaves variable 1 linear. In product mode no variable is marked, since the
        // triplets need not show the structure.
        std::fill(props.begin(), props.end(), QX_VAR_LINEAR);
        for (int64_t k = 0; k < qp.nnzH; ++k) {
            props[qp.hRows[k]] = 0;
            props[qp.hCols[k]] = 0;
        }
    }
    std::vector<double> lo, up, clo, cup;
    clamp(n, qp.xLo, qp.xUp, lo, up);
    clamp(qp.nCons, qp.cLo, qp.cUp, clo, cup);
    std::vector<int> aRows(qp.aRows, qp.aRows + qp.nnzA), aVars(qp.aVars, qp.aVars + qp.nnzA);
    std::vector<int> hRows(qp.hRows, qp.hRows + qp.nnzH), hCols(qp.hCols, qp.hCols + qp.nnzH);
    QX_callback* cb = nullptr;
    int rc = 0;
    // Keeps the first failure. Later calls still run until the next check of rc.
    auto step = [&rc](int r) {
        if (rc == 0) rc = r;
    };
    step(QX_add_vars(child, n, nullptr));
    step(QX_set_var_lobnds_all(child, lo.data()));
    step(QX_set_var_upbnds_all(child, up.data()));
    step(QX_set_var_properties_all(child, props.data()));
    step(QX_set_var_primal_init_values_all(child, x));
    if (qp.nCons > 0) {
        step(QX_add_cons(child, qp.nCons, nullptr));
        step(QX_set_con_lobnds_all(child, clo.data()));
        step(QX_set_con_upbnds_all(child, cup.data()));
    }
    step(QX_set_obj_goal(child, QX_OBJGOAL_MINIMIZE));
    const QX_context* parent = data->parent;
    if (parent != nullptr && parent->as.work.misqp && parent->pre.solverVarTypes != nullptr) {
        // Variables past nStep are elastics and stay continuous.
        std::vector<int> types(static_cast<size_t>(std::max(n, 1)), QX_VARTYPE_CONTINUOUS);
        for (int32_t i = 0; i < data->nStep; ++i) types[i] = parent->pre.solverVarTypes[i];
        step(QX_set_var_types_all(child, types.data()));
    }
    if (qp.nnzA > 0) step(QX_add_con_linear_struct(child, qp.nnzA, aRows.data(), aVars.data(), qp.aValues));
    if (rc != 0) return rc;
    // The record covers the objective and no constraint, because the constraints are already
    // complete as linear structure.
    step(QX_add_eval_callback(child, 1, 0, nullptr, &slqpQpEvalFC, &cb));
    // cb is only usable after a successful registration, so the calls below must not run without
    // it.
    if (rc != 0) return rc;
    step(QX_set_cb_user_params(child, cb, data));
    step(QX_set_cb_grad(child, cb, QX_PATTERN_ALL, nullptr, 0, nullptr, nullptr, &slqpQpEvalGA));
    // The pattern uses the same triplet order as hValues, which lets slqpQpEvalH copy the values
    // straight across.
    step(QX_set_cb_hess(child, cb, qp.nnzH, hRows.data(), hCols.data(), &slqpQpEvalH));
    step(QX_set_newpt_callback(child, &slqpQpNewPoint, data));
    return rc;
}

int slqpQpSolve(QX_context* ctx, const AsQpProblem& qp, double* x, double* lambda, int32_t* status,
                int32_t* iterations, double* obj) {
    QxAsWorkState& w = ctx->as.work;
    // The change count and request flag start afresh for each QP, but qpShift is not reset here
    // and carries over from the previous one.
    w.qpShiftChanges = 0;
    w.qpShiftRequest = 1;
    const int32_t n = qp.nVars, m = qp.nCons;
    AsQpData data{};
    std::vector<double> hValues, work, lam;
    // Declared after data and the vectors, so it is destroyed before them and the child is freed
    // while its callback pointers are still valid.
    ChildHolder holder;
    try {
        // A private copy, because slqpQpNewPoint overwrites these values during the solve while
        // qp.hValues remains the unshifted base.
        hValues.assign(qp.hValues, qp.hValues + qp.nnzH);
        work.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
        lam.assign(static_cast<size_t>(n + m + 1), 0.0);
    } catch (const std::bad_alloc&) {
        return QX_RC_INTERNAL_ERROR;
    }
    holder.child = newSubContext(ctx, &slqpQpSilentPuts, nullptr, &data, kCreatorNestedQp);
    if (holder.child == nullptr) return QX_RC_INTERNAL_ERROR;
    QX_context* child = holder.child;
    data.parent = ctx;
    data.debug = ctx->opt.debug;
    data.outlev = ctx->opt.outlev;
    data.nVars = n;
    data.nCons = m;
    data.nStep = std::min(w.n, n);
    data.hessMode = w.qpHessMode == 2 ? 1 : 2;
    data.parentHessopt = ctx->inUse.hessopt;
    data.nnzH = qp.nnzH;
    data.g = qp.g;
    data.hRows = qp.hRows;
    data.hCols = qp.hCols;
    data.hValues = hValues.data();
    data.hBase = qp.hValues;
    data.work = work.data();
    slqpQpChildOptions(ctx, child, m);
    int rc = slqpQpBuildModel(child, &data, qp, x);
    // On this path lambda, status, *iterations and *obj are left unwritten.
    if (rc != 0) return rc;
    // A solve hook set on the parent takes the place of QX_solve.
    if (ctx->as.qpChildSolve != nullptr) ctx->as.qpChildSolve(child);
    else QX_solve(child);
    int st = 0;
    double f = 0.0;
    rc = QX_get_solution(child, &st, &f, x, lam.data());
    // An error from fetching the solution takes precedence; otherwise the child's solve status is
    // the result.
    if (rc == 0) rc = st;
    int its = 0;
    QX_get_number_iters(child, &its);
    *iterations = its;
    *obj = f;
    if (w.misqp && ctx->pre.solverVarTypes != nullptr) {
        // The step of the integer variables stays integral within its bounds.
        std::vector<int32_t> types(static_cast<size_t>(std::max(n, 1)), QX_VARTYPE_CONTINUOUS);
        for (int32_t i = 0; i < data.nStep; ++i) types[i] = ctx->pre.solverVarTypes[i];
        std::vector<double> lo, up;
        // The bounds are clamped again because slqpQpBuildModel kept its copies local.
        clamp(n, qp.xLo, qp.xUp, lo, up);
        misqpProjectRoundIntegers(ctx, 1, n, types.data(), lo.data(), up.data(), x);
    }
    // The child's multipliers have the opposite sign of the parent's.
    for (int32_t i = 0; i < m + n; ++i) lambda[i] = -lam[i];
    std::fill(status, status + n + m, kLpBasic);
    return rc;
}

}  // namespace quarix
