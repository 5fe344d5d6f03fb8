// Interior-point cost as problems grow: four families of generated models
// from their published formulations, each at about 10^3, 10^4 and 10^5
// variables, solved at default options (or the options given). Prints per
// problem the size, return code, iterations, objective, wall and CPU time
// (CPU over all threads of the process, so CPU / wall shows thread use) and
// the time spent in our own callbacks.
//
//   torsion   elastic-plastic torsion: min 1/2 |grad v|^2 - c v on the unit
//             square, |v| <= distance to the boundary (piecewise-linear
//             elements on an m x m grid, c = 5); a bound-constrained convex QP.
//   bndctl    Bratu-type boundary control: min 1/2 |y - y_d|^2 + alpha/2 |u|^2
//             over states y on an m x m grid and controls u on its boundary,
//             s.t. -Laplace(y) + lambda exp(y) = 0 (five-point stencil),
//             0 <= u <= 10; equality constraints with callbacks.
//   ctlchain  discretised optimal control of a damped pendulum over T steps:
//             states (q, p), control u, q' = p, p' = u - sin q; min the
//             integral of (q^2 + p^2 + u^2) / 2; |u| <= 1.
//   cvxqp     the convex QP family of the CVXQP1 test problems: n variables,
//             n/2 equality rows; at n = 1000 it is CVXQP1_M of the test data
//             (optimum 1.0875116e+06).
//
// With profile=1 among the settings each solve runs with the debug files
// on (debug 1, outlev 1 to the log file, in a scratch directory of the
// system's temporary directory, removed afterwards unless QX_BENCH_KEEP is
// set in the environment) and a second line per problem gives the
// factorisation and solve counts and times of the linear systems, the
// evaluation time and the rest, read from the profile file of the set.
// The debug files cost time of their own: compare wall times without it.
//
// A second line per problem gives the primal-dual system as the barrier
// factored it at its last direct step: its form (1 slacks, 2 bounds,
// 3 ineqs), order and entries, the entries of its factor and the ordering
// of the analysis, and the time of a plain factorisation and solve of the
// same matrix by the engine at its own defaults (automatic ordering and
// scaling, threshold 0.01, its own tree amalgamation, no column-by-column
// road; best of three factorisations and five solves): the yardstick of the
// cost per iteration. A third line gives the time the solve spent in the
// engine (every system it factored, on one thread) and its own work,
// everything but the engine and the callbacks, with its share of the solve.
// The benchmark's copy of the system (for the yardstick) is timed apart and
// left out of both. With profile=1 a fourth line gives the time per
// iteration against that yardstick (one reference factorisation and the
// iteration's solves by the reference factor) and the rest's share.
//
// With repeat=K among the settings each problem is built and solved K
// times and the fastest solve is reported, against reference timings that
// are the best over all K rounds: the machine's speed drifts by half
// between runs, and one solve against the best of a few reference
// factorisations would count the drift against the solve.
//
// With QX_BENCH_NO_REFERENCE set in the environment the reference
// factorisations are left out (the yardstick then reads nan): a profiler
// then sees the solve alone.
//
// Usage: bench_ipm_families [families, comma-separated, default all]
//                           [sizes, comma-separated, default 1000,10000,100000]
//                           [name=value option settings ... | profile=1 | repeat=K]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "barrier/barrier_internal.h"
#include "barrier/bar_main.h"
#include "context/test_seams.h"
#include "platform/linsys_ops.h"
#include "platform/sym_engine.h"
#include "quarix.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Evaluation time of our callbacks, summed over a solve.
struct CallbackTimer {
    double seconds = 0.0;
};

struct Built {
    int n = 0;
    int m = 0;
    double known = NAN;  // published optimum where there is one
};

// Quadratic terms summed per (i <= j) pair before they go to the model.
class QuadTerms {
public:
    void add(int i, int j, double c) {
        if (i > j) std::swap(i, j);
        terms_[{i, j}] += c;
    }
    int addToObjective(QX_context* qc) const {
        std::vector<int> a, b;
        std::vector<double> c;
        for (const auto& [k, v] : terms_) {
            if (v == 0.0) continue;
            a.push_back(k.first);
            b.push_back(k.second);
            c.push_back(v);
        }
        return QX_add_obj_quadratic_struct(qc, static_cast<int64_t>(a.size()), a.data(), b.data(), c.data());
    }

private:
    std::map<std::pair<int, int>, double> terms_;
};

// Linear rows collected as triplets.
struct LinearRows {
    std::vector<int> row, col;
    std::vector<double> val;
    void add(int r, int c, double v) {
        row.push_back(r);
        col.push_back(c);
        val.push_back(v);
    }
    int addTo(QX_context* qc) const {
        return QX_add_con_linear_struct(qc, static_cast<int64_t>(row.size()), row.data(), col.data(), val.data());
    }
};

// ---- torsion ---------------------------------------------------------------

int buildTorsion(QX_context* qc, int target, Built& b) {
    const int m = std::max(2, static_cast<int>(std::lround(std::sqrt(static_cast<double>(target)))));
    const int n = m * m;
    const double h = 1.0 / (m + 1), c = 5.0;
    auto id = [m](int i, int j) { return i * m + j; };
    std::vector<double> lo(n), up(n), x0(n, 0.0), lin(n, -c * h * h);
    std::vector<int> all(n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            const double xi = (i + 1) * h, yj = (j + 1) * h;
            const double d = std::min(std::min(xi, 1.0 - xi), std::min(yj, 1.0 - yj));
            lo[id(i, j)] = -d;
            up[id(i, j)] = d;
            all[id(i, j)] = id(i, j);
        }
    // 1/2 sum over grid edges of (v_a - v_b)^2, the boundary values being 0:
    // every node has four edges, so its square has the coefficient 2.
    QuadTerms q;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            q.add(id(i, j), id(i, j), 2.0);
            if (i + 1 < m) q.add(id(i, j), id(i + 1, j), -1.0);
            if (j + 1 < m) q.add(id(i, j), id(i, j + 1), -1.0);
        }
    int rc = QX_add_vars(qc, n, nullptr);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo.data());
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up.data());
    rc = rc ? rc : QX_set_var_primal_init_values_all(qc, x0.data());
    rc = rc ? rc : QX_add_obj_linear_struct(qc, n, all.data(), lin.data());
    rc = rc ? rc : q.addToObjective(qc);
    b.n = n;
    b.m = 0;
    return rc;
}

// ---- boundary control --------------------------------------------------------

struct BndCtl {
    int m = 0;
    double h2lambda = 0.0;
    CallbackTimer* timer = nullptr;
};

// The callback part of every row is h^2 lambda exp(y); its Jacobian entry
// (one per row) has the same value and the Hessian entry that value times
// the row's multiplier.
void bndctlExp(const BndCtl* p, const QX_evalRequest* req, double* out, bool weighted) {
    const auto t0 = Clock::now();
    const int ny = p->m * p->m;
    for (int k = 0; k < ny; ++k) out[k] = (weighted ? req->lambda[k] : 1.0) * p->h2lambda * std::exp(req->x[k]);
    p->timer->seconds += secondsSince(t0);
}

int bndctlValues(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    bndctlExp(static_cast<const BndCtl*>(user), req, res->c, false);
    return 0;
}

int bndctlJacobian(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    bndctlExp(static_cast<const BndCtl*>(user), req, res->jac, false);
    return 0;
}

int bndctlHessian(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    bndctlExp(static_cast<const BndCtl*>(user), req, res->hess, true);
    return 0;
}

int buildBndCtl(QX_context* qc, int target, Built& b, BndCtl& data, CallbackTimer* timer) {
    // m^2 states and 4m controls: m^2 + 4m ~ target.
    const int m = std::max(2, static_cast<int>(std::floor(-2.0 + std::sqrt(4.0 + target))));
    const int ny = m * m, nu = 4 * m, n = ny + nu;
    const double h = 1.0 / (m + 1), lambda = 1.0, alpha = 0.01;
    data.m = m;
    data.h2lambda = h * h * lambda;
    data.timer = timer;
    auto y = [m](int i, int j) { return i * m + j; };
    // Controls: bottom (j = -1), top (j = m), left (i = -1), right (i = m).
    auto u = [m, ny](int side, int k) { return ny + side * m + k; };
    auto node = [&](int i, int j) {
        if (j < 0) return u(0, i);
        if (j >= m) return u(1, i);
        if (i < 0) return u(2, j);
        if (i >= m) return u(3, j);
        return y(i, j);
    };
    std::vector<double> lo(n, -1e20), up(n, 1e20), x0(n, 0.0);
    for (int k = ny; k < n; ++k) {
        lo[k] = 0.0;
        up[k] = 10.0;
    }
    // h^2 (-Laplace y) + h^2 lambda exp(y) = 0 per interior node.
    LinearRows rows;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            const int r = y(i, j);
            rows.add(r, r, 4.0);
            rows.add(r, node(i - 1, j), -1.0);
            rows.add(r, node(i + 1, j), -1.0);
            rows.add(r, node(i, j - 1), -1.0);
            rows.add(r, node(i, j + 1), -1.0);
        }
    // 1/2 h^2 sum (y - y_d)^2 + alpha/2 h sum u^2, y_d = 3 + 5 x(x-1) y(y-1).
    QuadTerms q;
    std::vector<int> linIdx(ny);
    std::vector<double> linVal(ny);
    double constant = 0.0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            const double xi = (i + 1) * h, yj = (j + 1) * h;
            const double yd = 3.0 + 5.0 * xi * (xi - 1.0) * yj * (yj - 1.0);
            q.add(y(i, j), y(i, j), 0.5 * h * h);
            linIdx[y(i, j)] = y(i, j);
            linVal[y(i, j)] = -h * h * yd;
            constant += 0.5 * h * h * yd * yd;
        }
    for (int k = ny; k < n; ++k) q.add(k, k, 0.5 * alpha * h);
    std::vector<int> cons(ny), diag(ny);
    for (int k = 0; k < ny; ++k) cons[k] = diag[k] = k;
    QX_callback* cb = nullptr;
    int rc = QX_add_vars(qc, n, nullptr);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo.data());
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up.data());
    rc = rc ? rc : QX_set_var_primal_init_values_all(qc, x0.data());
    rc = rc ? rc : QX_add_cons(qc, ny, nullptr);
    for (int k = 0; rc == 0 && k < ny; ++k) rc = QX_set_con_eqbnd(qc, k, 0.0);
    rc = rc ? rc : rows.addTo(qc);
    rc = rc ? rc : QX_add_obj_linear_struct(qc, ny, linIdx.data(), linVal.data());
    rc = rc ? rc : QX_add_obj_constant(qc, constant);
    rc = rc ? rc : q.addToObjective(qc);
    rc = rc ? rc : QX_add_eval_callback(qc, 0, ny, cons.data(), bndctlValues, &cb);
    rc = rc ? rc : QX_set_cb_grad(qc, cb, 0, nullptr, ny, cons.data(), diag.data(), bndctlJacobian);
    rc = rc ? rc : QX_set_cb_hess(qc, cb, ny, diag.data(), diag.data(), bndctlHessian);
    rc = rc ? rc : QX_set_cb_user_params(qc, cb, &data);
    b.n = n;
    b.m = ny;
    return rc;
}

// ---- control chain -----------------------------------------------------------

struct CtlChain {
    int steps = 0;
    double h = 0.0;
    CallbackTimer* timer = nullptr;
};

// Variables: q_0..q_T, p_0..p_T, u_0..u_{T-1}; rows 2t (q) and 2t+1 (p).
inline int qVar(int t) { return t; }
inline int pVar(int steps, int t) { return steps + 1 + t; }
inline int uVar(int steps, int t) { return 2 * (steps + 1) + t; }

int chainValues(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const auto t0 = Clock::now();
    const auto* p = static_cast<const CtlChain*>(user);
    for (int t = 0; t < p->steps; ++t) res->c[t] = p->h * std::sin(req->x[qVar(t)]);
    p->timer->seconds += secondsSince(t0);
    return 0;
}

int chainJacobian(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const auto t0 = Clock::now();
    const auto* p = static_cast<const CtlChain*>(user);
    for (int t = 0; t < p->steps; ++t) res->jac[t] = p->h * std::cos(req->x[qVar(t)]);
    p->timer->seconds += secondsSince(t0);
    return 0;
}

int chainHessian(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void* user) {
    const auto t0 = Clock::now();
    const auto* p = static_cast<const CtlChain*>(user);
    for (int t = 0; t < p->steps; ++t) res->hess[t] = -req->lambda[t] * p->h * std::sin(req->x[qVar(t)]);
    p->timer->seconds += secondsSince(t0);
    return 0;
}

int buildChain(QX_context* qc, int target, Built& b, CtlChain& data, CallbackTimer* timer) {
    const int T = std::max(2, target / 3);
    const int n = 3 * T + 2, m = 2 * T;
    const double h = 10.0 / T;
    data.steps = T;
    data.h = h;
    data.timer = timer;
    std::vector<double> lo(n, -1e20), up(n, 1e20), x0(n, 0.0);
    lo[qVar(0)] = up[qVar(0)] = x0[qVar(0)] = 1.0;
    lo[pVar(T, 0)] = up[pVar(T, 0)] = 0.0;
    for (int t = 0; t < T; ++t) {
        lo[uVar(T, t)] = -1.0;
        up[uVar(T, t)] = 1.0;
    }
    // q_{t+1} - q_t - h p_t = 0 and p_{t+1} - p_t - h u_t + h sin q_t = 0.
    LinearRows rows;
    for (int t = 0; t < T; ++t) {
        rows.add(2 * t, qVar(t + 1), 1.0);
        rows.add(2 * t, qVar(t), -1.0);
        rows.add(2 * t, pVar(T, t), -h);
        rows.add(2 * t + 1, pVar(T, t + 1), 1.0);
        rows.add(2 * t + 1, pVar(T, t), -1.0);
        rows.add(2 * t + 1, uVar(T, t), -h);
    }
    QuadTerms q;
    for (int t = 0; t <= T; ++t) {
        q.add(qVar(t), qVar(t), 0.5 * h);
        q.add(pVar(T, t), pVar(T, t), 0.5 * h);
    }
    for (int t = 0; t < T; ++t) q.add(uVar(T, t), uVar(T, t), 0.5 * h);
    std::vector<int> pRows(T), qCols(T);
    for (int t = 0; t < T; ++t) {
        pRows[t] = 2 * t + 1;
        qCols[t] = qVar(t);
    }
    QX_callback* cb = nullptr;
    int rc = QX_add_vars(qc, n, nullptr);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo.data());
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up.data());
    rc = rc ? rc : QX_set_var_primal_init_values_all(qc, x0.data());
    rc = rc ? rc : QX_add_cons(qc, m, nullptr);
    for (int k = 0; rc == 0 && k < m; ++k) rc = QX_set_con_eqbnd(qc, k, 0.0);
    rc = rc ? rc : rows.addTo(qc);
    rc = rc ? rc : q.addToObjective(qc);
    rc = rc ? rc : QX_add_eval_callback(qc, 0, T, pRows.data(), chainValues, &cb);
    rc = rc ? rc : QX_set_cb_grad(qc, cb, 0, nullptr, T, pRows.data(), qCols.data(), chainJacobian);
    rc = rc ? rc : QX_set_cb_hess(qc, cb, T, qCols.data(), qCols.data(), chainHessian);
    rc = rc ? rc : QX_set_cb_user_params(qc, cb, &data);
    b.n = n;
    b.m = m;
    return rc;
}

// ---- CVXQP -------------------------------------------------------------------

int buildCvxqp(QX_context* qc, int target, Built& b) {
    const int n = std::max(4, target), m = n / 2;
    auto at = [n](long k) { return static_cast<int>(k % n); };  // mod(k, n) + 1, 0-based
    // sum_i i/2 (x_i + x_{mod(2i-1,n)+1} + x_{mod(3i-1,n)+1})^2, i = 1..n.
    QuadTerms q;
    for (long i = 1; i <= n; ++i) {
        const int idx[3] = {static_cast<int>(i - 1), at(2 * i - 1), at(3 * i - 1)};
        const double w = 0.5 * static_cast<double>(i);
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c)
                if (idx[a] <= idx[c]) q.add(idx[a], idx[c], idx[a] == idx[c] ? w : 2.0 * w);
    }
    // x_i + 2 x_{mod(4i-1,n)+1} + 3 x_{mod(5i-1,n)+1} = 6, i = 1..m.
    LinearRows rows;
    std::map<std::pair<int, int>, double> entries;
    for (long i = 1; i <= m; ++i) {
        const int r = static_cast<int>(i - 1);
        entries[{r, static_cast<int>(i - 1)}] += 1.0;
        entries[{r, at(4 * i - 1)}] += 2.0;
        entries[{r, at(5 * i - 1)}] += 3.0;
    }
    for (const auto& [k, v] : entries) rows.add(k.first, k.second, v);
    std::vector<double> lo(n, 0.1), up(n, 10.0), x0(n, 0.5);
    int rc = QX_add_vars(qc, n, nullptr);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo.data());
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up.data());
    rc = rc ? rc : QX_set_var_primal_init_values_all(qc, x0.data());
    rc = rc ? rc : QX_add_cons(qc, m, nullptr);
    for (int k = 0; rc == 0 && k < m; ++k) rc = QX_set_con_eqbnd(qc, k, 6.0);
    rc = rc ? rc : rows.addTo(qc);
    rc = rc ? rc : q.addToObjective(qc);
    b.n = n;
    b.m = m;
    if (n == 1000) b.known = 1.0875116e+06;
    return rc;
}

// ---- the factored system -------------------------------------------------------

// The primal-dual system of the last direct step, watched from the main
// loop: taken as each line search starts, after the factorisation.
struct KktWatch {
    int32_t firstForm = -1, form = -1, dim = 0, backend = 0, ordering = -1;
    int64_t nnz = 0, factorEntries = -1;
    std::vector<int> irn, jcn;
    std::vector<double> val;
    double seconds = 0.0;  // spent copying
};

void watchKkt(QX_context* ctx, int32_t task, void* data) {
    if (task != quarix::kTaskLineSearch) return;
    auto* w = static_cast<KktWatch*>(data);
    // The copy is the benchmark's own work: its time leaves the solve's.
    const auto t0 = Clock::now();
    struct AddTime {
        KktWatch* w;
        Clock::time_point t0;
        ~AddTime() { w->seconds += secondsSince(t0); }
    } addTime{w, t0};
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    if (K.dim <= 0 || K.values == nullptr || ctx->bar.lsys.kktHoldsAug) return;
    if (w->firstForm < 0) w->firstForm = K.form;
    w->form = K.form;
    w->dim = K.dim;
    w->nnz = K.nnz;
    w->backend = K.be.backendCode;
    if (const quarix::SymEngineInfo* inf = quarix::linsysEngineInfo(K.be)) {
        w->factorEntries = inf->realFactor;
        w->ordering = inf->ordering;
    }
    if (K.be.colIndex == nullptr || K.be.rowStart == nullptr) return;
    w->irn.resize(static_cast<size_t>(K.nnz));
    w->jcn.resize(static_cast<size_t>(K.nnz));
    for (int32_t r = 0; r < K.dim; ++r)
        for (int64_t p = K.be.rowStart[r] - 1; p < K.be.rowStart[r + 1] - 1; ++p) {
            w->irn[static_cast<size_t>(p)] = r + 1;
            w->jcn[static_cast<size_t>(p)] = K.be.colIndex[p];
        }
    w->val.assign(K.values, K.values + K.nnz);
}

const char* orderingName(int32_t o) {
    switch (o) {
        case quarix::symOrderAmd: return "amd";
        case quarix::symOrderUser: return "given";
        case quarix::symOrderAmf: return "amf";
        case quarix::symOrderNested: return "scotch";
        case quarix::symOrderPord: return "pord";
        case quarix::symOrderMetis: return "metis";
        case quarix::symOrderQamd: return "qamd";
        default: return "-";
    }
}

// The last reference timings, for the per-iteration yardstick of the
// profile line.
double gRefFactor = NAN, gRefSolve = NAN;

struct Reference {
    double analyse = NAN, factor = NAN, solve = NAN;
    int64_t entries = -1;
    const char* order = "-";
};

// The watched matrix factored and solved by the engine at its defaults; the
// timings are the best of ref's and this round's.
void measureReference(const KktWatch& w, Reference& ref) {
    double tAnalyse = NAN, tFactor = NAN, tSolve = NAN;
    if (w.form >= 0 && !w.val.empty()) {
        quarix::SymEngine* e = quarix::symEngineCreate();
        quarix::SymEngineControls c;
        c.scaling = 1;
        c.simplicial = 0;
        c.amalgamate = 0;
        auto t0 = Clock::now();
        bool ok = e != nullptr && quarix::symEngineAnalyseCoord(e, w.dim, static_cast<int64_t>(w.irn.size()), w.irn.data(),
                                                                w.jcn.data(), 1, c, nullptr) == quarix::SymStatus::ok;
        tAnalyse = secondsSince(t0);
        // Best of three factorisations and of five solves: one timing of
        // each varies by half on a shared machine.
        for (int k = 0; k < 3 && ok; ++k) {
            t0 = Clock::now();
            ok = quarix::symEngineFactor(e, w.val.data(), c, nullptr) == quarix::SymStatus::ok;
            const double t = secondsSince(t0);
            tFactor = k == 0 ? t : std::min(tFactor, t);
        }
        if (ok) {
            for (int k = 0; k < 5; ++k) {
                std::vector<double> x(static_cast<size_t>(w.dim), 1.0);
                t0 = Clock::now();
                quarix::symEngineSolve(e, x.data(), 1, w.dim, 0, nullptr);
                const double t = secondsSince(t0);
                tSolve = k == 0 ? t : std::min(tSolve, t);
            }
            ref.entries = quarix::symEngineInfo(e).realFactor;
            ref.order = orderingName(quarix::symEngineInfo(e).ordering);
        }
        quarix::symEngineDestroy(e);
    }
    auto best = [](double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
    ref.analyse = best(ref.analyse, tAnalyse);
    ref.factor = best(ref.factor, tFactor);
    ref.solve = best(ref.solve, tSolve);
}

void printKkt(const KktWatch& w, const Reference& ref) {
    if (w.form < 0) {
        std::printf("          no direct step factored the primal-dual system\n");
        return;
    }
    gRefFactor = ref.factor;
    gRefSolve = ref.solve;
    std::printf("          kkt form %d%s dim %9d nnz %10lld  factor %11lld (%s, back end %d)  "
                "reference: factor %11lld (%s) analyse %7.3f s factor %7.3f s solve %7.4f s\n",
                w.form, w.firstForm != w.form ? " (switched)" : "", w.dim, static_cast<long long>(w.nnz), static_cast<long long>(w.factorEntries),
                orderingName(w.ordering), w.backend, static_cast<long long>(ref.entries), ref.order, ref.analyse,
                ref.factor, ref.solve);
}

// ---- driver ------------------------------------------------------------------

std::vector<std::string> splitList(const char* s) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = s; *p; ++p) {
        if (*p == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

int applyOption(QX_context* qc, const std::string& setting) {
    const auto eq = setting.find('=');
    if (eq == std::string::npos) return -1;
    const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
    char* end = nullptr;
    const long iv = std::strtol(value.c_str(), &end, 10);
    if (*end == '\0') return QX_set_int_param_by_name(qc, name.c_str(), static_cast<int>(iv));
    return QX_set_double_param_by_name(qc, name.c_str(), std::strtod(value.c_str(), nullptr));
}

// Seconds and count of a "time/count" line of the profile file (0 and 0
// where the line is missing).
struct TimeCount {
    double seconds = 0.0;
    long count = 0;
};

TimeCount profileLine(const std::string& text, const char* label) {
    TimeCount tc;
    const auto at = text.find(label);
    if (at == std::string::npos) return tc;
    const auto dots = text.find_first_not_of(". ", at + std::strlen(label));
    if (dots == std::string::npos) return tc;
    std::sscanf(text.c_str() + dots, "%lf / %ld", &tc.seconds, &tc.count);
    return tc;
}

std::string readFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
        std::fclose(f);
    }
    return text;
}

// The linear-system line of a profiled solve: both system forms (the
// augmented and the full one) summed.
void printProfile(const std::string& dir, double wall, double callbackSeconds, int iterations) {
    const std::string text = readFile(dir + "/qdbg_profileIP.log");
    if (text.empty()) {
        std::printf("          no profile file in %s\n", dir.c_str());
        return;
    }
    auto sum = [&text](std::initializer_list<const char*> labels) {
        TimeCount total;
        for (const char* l : labels) {
            const TimeCount t = profileLine(text, l);
            total.seconds += t.seconds;
            total.count += t.count;
        }
        return total;
    };
    const TimeCount fac = sum({"AUG Factorization time/count", "KKT Factorization time/count"});
    const TimeCount sol = sum({"AUG Backsolve time/count", "KKT Backsolve time/count"});
    const TimeCount form =
        sum({"AUG Form time/count", "KKT Form time/count", "AUG Analyze time/count", "KKT Analyze time/count"});
    double eval = 0.0;
    if (const auto at = text.find("Total evaluation time"); at != std::string::npos) {
        const auto dots = text.find_first_not_of(". ", at + std::strlen("Total evaluation time"));
        if (dots != std::string::npos) std::sscanf(text.c_str() + dots, "%lf", &eval);
    }
    eval = std::max(eval, callbackSeconds);
    const double rest = wall - fac.seconds - sol.seconds - form.seconds - eval;
    std::printf("          factor %5ld %9.3f s  solve %5ld %9.3f s  form+analyse %8.3f s  eval %8.3f s  rest %8.3f s\n",
                fac.count, fac.seconds, sol.count, sol.seconds, form.seconds, eval, rest);
    // The yardstick of an iteration: one reference factorisation and the
    // iteration's solves by the reference factor.
    if (iterations > 0 && std::isfinite(gRefFactor) && std::isfinite(gRefSolve)) {
        const double perIter = wall / iterations;
        const double yard = gRefFactor + gRefSolve * static_cast<double>(sol.count) / iterations;
        std::printf("          per iteration %8.4f s = %5.2f x (reference factor + %.1f reference solves)  "
                    "rest %4.1f %% of the solve\n",
                    perIter, perIter / yard, static_cast<double>(sol.count) / iterations, 100.0 * rest / wall);
    }
}

// One build and solve of a problem, with what the report needs of it.
struct Round {
    bool built = false;
    int n = 0, m = 0, code = 0, iters = 0;
    double known = NAN, obj = 0.0, wall = 0.0, cpu = 0.0, engine = 0.0, callbacks = 0.0;
    std::string profileDir;  // the debug files of this round (profile=1)
    KktWatch watch;
};

void solveRound(const std::string& family, int target, const std::vector<std::string>& options, Round& r) {
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return;
    QX_set_int_param_by_name(qc, "outlev", 0);
    for (const auto& o : options) {
        if (o.rfind("repeat=", 0) == 0) continue;
        if (o == "profile=1") {
            char templ[] = "/tmp/qx_bench_profile_XXXXXX";
            if (mkdtemp(templ) == nullptr) {
                std::fprintf(stderr, "no scratch directory for the profile\n");
                continue;
            }
            r.profileDir = templ;
            QX_set_int_param_by_name(qc, "debug", 1);
            QX_set_int_param_by_name(qc, "outlev", 1);
            QX_set_int_param_by_name(qc, "outmode", 1);
            QX_set_char_param_by_name(qc, "outdir", r.profileDir.c_str());
            continue;
        }
        if (applyOption(qc, o) != 0) std::fprintf(stderr, "option %s not set\n", o.c_str());
    }
    Built b;
    CallbackTimer timer;
    BndCtl bnd;
    CtlChain chain;
    int rc = -1;
    if (family == "torsion") rc = buildTorsion(qc, target, b);
    else if (family == "bndctl") rc = buildBndCtl(qc, target, b, bnd, &timer);
    else if (family == "ctlchain") rc = buildChain(qc, target, b, chain, &timer);
    else if (family == "cvxqp") rc = buildCvxqp(qc, target, b);
    if (rc != 0) {
        std::printf("%-9s %8d  building the model failed with %d\n", family.c_str(), target, rc);
        QX_free(&qc);
        return;
    }
    r.built = true;
    r.n = b.n;
    r.m = b.m;
    r.known = b.known;
    auto& hooks = quarix::installTestSeams(qc).mainLoop;
    hooks.data = &r.watch;
    hooks.taskStarted = watchKkt;
    const std::clock_t c0 = std::clock();
    const double engine0 = quarix::symEngineSecondsTotal();
    const auto t0 = Clock::now();
    r.code = QX_solve(qc);
    r.wall = secondsSince(t0);
    r.engine = quarix::symEngineSecondsTotal() - engine0;
    r.cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    r.callbacks = timer.seconds;
    QX_get_number_iters(qc, &r.iters);
    QX_get_obj_value(qc, &r.obj);
    QX_free(&qc);
}

void dropProfile(const std::string& dir) {
    std::error_code ignored;
    if (!dir.empty() && !std::getenv("QX_BENCH_KEEP")) std::filesystem::remove_all(dir, ignored);
}

void runOne(const std::string& family, int target, const std::vector<std::string>& options) {
    int repeat = 1;
    for (const auto& o : options)
        if (o.rfind("repeat=", 0) == 0) repeat = std::max(1, std::atoi(o.c_str() + 7));
    Round best;
    Reference ref;
    for (int k = 0; k < repeat; ++k) {
        Round r;
        solveRound(family, target, options, r);
        if (!r.built) {
            dropProfile(r.profileDir);
            return;
        }
        if (!std::getenv("QX_BENCH_NO_REFERENCE")) measureReference(r.watch, ref);
        if (k == 0 || r.wall < best.wall) {
            dropProfile(best.profileDir);
            best = std::move(r);
        } else {
            dropProfile(r.profileDir);
        }
    }
    char known[32] = "";
    if (!std::isnan(best.known))
        std::snprintf(known, sizeof known, " (%.1e)", std::fabs(best.obj - best.known) / std::fabs(best.known));
    std::printf("%-9s %8d %8d %5d %4d %17.9e%s %9.3f %9.3f %5.2f %8.3f\n", family.c_str(), best.n, best.m, best.code,
                best.iters, best.obj, known, best.wall, best.cpu, best.wall > 0 ? best.cpu / best.wall : 0.0,
                best.callbacks);
    printKkt(best.watch, ref);
    // The solve's own work: everything but the engine and the callbacks,
    // and the benchmark's copy of the system.
    const double solve = best.wall - best.watch.seconds;
    const double own = solve - best.engine - best.callbacks;
    std::printf("          engine %8.3f s  own work %8.3f s = %4.1f %% of the solve  (copy for the yardstick %.3f s)\n",
                best.engine, own, solve > 0 ? 100.0 * own / solve : 0.0, best.watch.seconds);
    if (!best.profileDir.empty()) {
        printProfile(best.profileDir, best.wall, best.callbacks, best.iters);
        dropProfile(best.profileDir);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto families = splitList(argc > 1 ? argv[1] : "torsion,bndctl,ctlchain,cvxqp");
    const auto sizes = splitList(argc > 2 ? argv[2] : "1000,10000,100000");
    std::vector<std::string> options;
    for (int i = 3; i < argc; ++i) options.emplace_back(argv[i]);
    std::printf("%-9s %8s %8s %5s %4s %17s %9s %9s %5s %8s\n", "family", "n", "m", "code", "it", "objective", "wall s",
                "cpu s", "cpu/w", "eval s");
    for (const auto& f : families)
        for (const auto& s : sizes) runOne(f, std::atoi(s.c_str()), options);
    return 0;
}
