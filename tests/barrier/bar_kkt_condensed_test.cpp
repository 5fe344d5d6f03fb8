// The condensed primal-dual system (form bounds) through whole solves: the
// bound rows leave the factored matrix, the inertia test counts the same
// decision on the smaller matrix, and the solve ends where form slacks ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "barrier/bar_main.h"
#include "barrier/barrier_internal.h"
#include "context/test_seams.h"
#include "quarix.h"

namespace {

// What the direct steps factored, seen as each line search starts.
struct Seen {
    std::vector<int32_t> form, dim;
    std::vector<int64_t> negEig, negExpected;
    // Solver-space counts: variables, rows other than bound rows, bound rows.
    int32_t nVars = 0, nKept = 0, nBounds = 0;
};

void record(QX_context* ctx, int32_t task, void* data) {
    if (task != quarix::kTaskLineSearch || ctx->bar.lsys.kktHoldsAug) return;
    auto* s = static_cast<Seen*>(data);
    s->form.push_back(ctx->bar.lsys.kkt.form);
    s->dim.push_back(ctx->bar.lsys.kkt.dim);
    s->negEig.push_back(ctx->bar.lsys.kkt.negEig);
    s->negExpected.push_back(ctx->bar.direct.negExpected);
    s->nVars = ctx->bar.form.nVars;
    s->nKept = ctx->bar.form.nRows - ctx->bar.form.nBounds;
    s->nBounds = ctx->bar.form.nBounds;
}

struct Outcome {
    int rc = -1, iters = 0;
    double obj = 0.0;
    Seen seen;
};

// Elastic-plastic torsion on a k x k grid: min 1/2 |grad v|^2 - c v with
// |v| <= distance to the boundary; only bound constraints.
int buildTorsion(QX_context* qc, int k) {
    const int n = k * k;
    const double h = 1.0 / (k + 1);
    std::vector<double> lo(n), up(n), lin(n, -5.0 * h * h);
    std::vector<int> all(n), qi, qj;
    std::vector<double> qv;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            const int v = i * k + j;
            const double d = std::min(std::min((i + 1) * h, 1.0 - (i + 1) * h), std::min((j + 1) * h, 1.0 - (j + 1) * h));
            lo[v] = -d;
            up[v] = d;
            all[v] = v;
            qi.push_back(v), qj.push_back(v), qv.push_back(2.0);
            if (i + 1 < k) qi.push_back(v), qj.push_back(v + k), qv.push_back(-1.0);
            if (j + 1 < k) qi.push_back(v), qj.push_back(v + 1), qv.push_back(-1.0);
        }
    int rc = QX_add_vars(qc, n, nullptr);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo.data());
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up.data());
    rc = rc ? rc : QX_add_obj_linear_struct(qc, n, all.data(), lin.data());
    return rc ? rc : QX_add_obj_quadratic_struct(qc, static_cast<int64_t>(qv.size()), qi.data(), qj.data(), qv.data());
}

// A convex QP with equality rows and two-sided bounds on every variable:
// min sum_i (i+1)/2 (x_i + x_{(2i+1) mod n})^2 s.t. x_i + 2 x_{(3i+1) mod n} = 3
// for i < n/2, 0.1 <= x <= 10.
int buildEqualityQp(QX_context* qc, int n) {
    const int m = n / 2;
    std::vector<int> qi, qj, r, c;
    std::vector<double> qv, v;
    for (int i = 0; i < n; ++i) {
        const int a = i, b = (2 * i + 1) % n;
        const double w = 0.5 * (i + 1);
        qi.push_back(a), qj.push_back(a), qv.push_back(w);
        qi.push_back(b), qj.push_back(b), qv.push_back(w);
        if (a != b) qi.push_back(std::min(a, b)), qj.push_back(std::max(a, b)), qv.push_back(2.0 * w);
    }
    for (int i = 0; i < m; ++i) {
        r.push_back(i), c.push_back(i), v.push_back(1.0);
        const int other = (3 * i + 1) % n;
        if (other != i) r.push_back(i), c.push_back(other), v.push_back(2.0);
    }
    std::vector<double> lo(n, 0.1), up(n, 10.0), x0(n, 0.5);
    int rc = QX_add_vars(qc, n, nullptr);
    rc = rc ? rc : QX_set_var_lobnds_all(qc, lo.data());
    rc = rc ? rc : QX_set_var_upbnds_all(qc, up.data());
    rc = rc ? rc : QX_set_var_primal_init_values_all(qc, x0.data());
    rc = rc ? rc : QX_add_cons(qc, m, nullptr);
    for (int i = 0; rc == 0 && i < m; ++i) rc = QX_set_con_eqbnd(qc, i, 3.0);
    rc = rc ? rc : QX_add_con_linear_struct(qc, static_cast<int64_t>(r.size()), r.data(), c.data(), v.data());
    return rc ? rc : QX_add_obj_quadratic_struct(qc, static_cast<int64_t>(qv.size()), qi.data(), qj.data(), qv.data());
}

// A quiet context for the direct barrier in the given KKT form, or null.
QX_context* newBarrierContext(int barLinsys) {
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return nullptr;
    QX_set_int_param_by_name(qc, "outlev", 0);
    QX_set_int_param_by_name(qc, "algorithm", 1);
    QX_set_int_param_by_name(qc, "bar_linsys", barLinsys);
    return qc;
}

template <class Build>
Outcome solve(Build build, int barLinsys, int linsolver = -1) {
    Outcome o;
    QX_context* qc = newBarrierContext(barLinsys);
    if (qc == nullptr) return o;
    if (linsolver >= 0) QX_set_int_param_by_name(qc, "linsolver", linsolver);
    if (build(qc) == 0) {
        auto& h = quarix::installTestSeams(qc).mainLoop;
        h.data = &o.seen;
        h.taskStarted = record;
        o.rc = QX_solve(qc);
        QX_get_number_iters(qc, &o.iters);
        QX_get_obj_value(qc, &o.obj);
    }
    QX_free(&qc);
    return o;
}

void expectSameEnd(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(b.rc, 0);
    EXPECT_NEAR(a.obj, b.obj, 1e-7 * std::max(1.0, std::fabs(b.obj)));
    EXPECT_LE(std::abs(a.iters - b.iters), 1) << a.iters << " against " << b.iters;
}

// Every factorisation seen: the order of the form and its negative
// eigenvalues, exactly the rows the form keeps (form bounds) or all rows.
void expectExactInertia(const Seen& s, int32_t form) {
    ASSERT_FALSE(s.dim.empty());
    const int32_t rows = form == 2 ? s.nKept : s.nKept + s.nBounds;
    for (size_t i = 0; i < s.dim.size(); ++i) {
        EXPECT_EQ(s.form[i], form);
        EXPECT_EQ(s.dim[i], s.nVars + rows);
        EXPECT_EQ(s.negExpected[i], rows);
        EXPECT_EQ(s.negEig[i], rows);
    }
}

}  // namespace

// Left at auto, a bound-constrained model factors a matrix of order n with
// no negative eigenvalue (form slacks: 3n, one negative per bound row).
TEST(CondensedKkt, BoundConstrainedModelFactorsOrderN) {
    const int k = 6, n = k * k;
    const auto torsion = [k](QX_context* qc) { return buildTorsion(qc, k); };
    const Outcome condensed = solve(torsion, -1);
    const Outcome slacks = solve(torsion, 1);
    expectExactInertia(condensed.seen, 2);
    expectExactInertia(slacks.seen, 1);
    EXPECT_EQ(condensed.seen.nVars, n);
    EXPECT_EQ(condensed.seen.nKept, 0);
    EXPECT_EQ(condensed.seen.nBounds, 2 * n);
    expectSameEnd(condensed, slacks);
}

// With equality rows the condensed matrix of order n + m has exactly m
// negative eigenvalues, the decision form slacks makes with its bound rows
// added; the back ends with an exact inertia count take the form without a
// switch and end at the same point. (PARDISO perturbs small pivots instead
// of counting them, in either form, and is left out.)
TEST(CondensedKkt, EqualityRowsKeepTheirNegativeEigenvalues) {
    const auto qp = [](QX_context* qc) { return buildEqualityQp(qc, 40); };
    const Outcome slacks = solve(qp, 1);
    expectExactInertia(slacks.seen, 1);
    EXPECT_GT(slacks.seen.nKept, 0);
    for (const int linsolver : {4, 5, 7, 8}) {
        SCOPED_TRACE(linsolver);
        const Outcome condensed = solve(qp, 2, linsolver);
        expectExactInertia(condensed.seen, 2);
        expectSameEnd(condensed, slacks);
    }
}

// A grid large enough that the condensed matrix's factor lies beyond the
// column-by-column road and its fronts are thin: the supernodal road takes
// it, with the same inertia, and the solve ends where the slack form's does.
TEST(CondensedKkt, LargeGridEndsAsTheSlackForm) {
    const int k = 200;
    const auto torsion = [k](QX_context* qc) { return buildTorsion(qc, k); };
    const Outcome condensed = solve(torsion, -1);
    const Outcome slacks = solve(torsion, 1);
    expectExactInertia(condensed.seen, 2);
    expectExactInertia(slacks.seen, 1);
    expectSameEnd(condensed, slacks);
}

namespace {

// The real solve behind the test seam: with it the correctors take the
// plain solve and add the correction themselves.
void plainKktSolve(QX_context* ctx, double* xOut, double* lambdaOut, double* rhs, double* w1, double* w2, double* w3,
                   int32_t maxRefine, int32_t skipCompact) {
    quarix::barrierKKTsolveDirect(ctx, xOut, lambdaOut, rhs, w1, w2, w3, maxRefine, skipCompact);
}

// The step lengths and the slacks' fractions of each direct step, as its
// line search starts.
struct Corrected {
    int32_t form = -1, correctors = 0;
    std::vector<double> steps;
};

void countCorrectors(QX_context* ctx, int32_t task, void* data) {
    if (task != quarix::kTaskLineSearch || ctx->bar.lsys.kktHoldsAug) return;
    auto* c = static_cast<Corrected*>(data);
    const QxBarDirect& dr = ctx->bar.direct;
    c->form = ctx->bar.lsys.kkt.form;
    c->correctors += ctx->bar.ls.correctorCount;
    c->steps.insert(c->steps.end(), {dr.alphaMin, dr.alphaP, dr.alphaD});
    c->steps.insert(c->steps.end(), dr.slackStepFraction, dr.slackStepFraction + ctx->bar.form.nSlacks);
}

struct CorrectedRun {
    int rc = -1, iters = 0;
    std::vector<double> x;
    Corrected seen;
};

template <class Build>
CorrectedRun solveCorrected(Build build, int n, int barLinsys, int muRule, int maxCorrectors, bool plain) {
    CorrectedRun o;
    QX_context* qc = newBarrierContext(barLinsys);
    if (qc == nullptr) return o;
    QX_set_int_param_by_name(qc, "bar_murule", muRule);
    if (maxCorrectors >= 0) QX_set_int_param_by_name(qc, "bar_maxcorrectors", maxCorrectors);
    if (build(qc) == 0) {
        QxTestSeams& seams = quarix::installTestSeams(qc);
        seams.mainLoop.data = &o.seen;
        seams.mainLoop.taskStarted = countCorrectors;
        if (plain) seams.barServices.kktSolve = plainKktSolve;
        o.rc = QX_solve(qc);
        QX_get_number_iters(qc, &o.iters);
        o.x.assign(static_cast<size_t>(n), 0.0);
        QX_get_var_primal_values_all(qc, o.x.data());
    }
    QX_free(&qc);
    return o;
}

// The equality QP with its first rows turned into ranges: inequality rows
// for the form that condenses them.
int buildRangeQp(QX_context* qc, int n) {
    int rc = buildEqualityQp(qc, n);
    for (int i = 0; rc == 0 && i < n / 4; ++i) {
        rc = QX_set_con_lobnd(qc, i, 2.5);
        rc = rc ? rc : QX_set_con_upbnd(qc, i, 3.5);
    }
    return rc;
}

}  // namespace

// The correctors' trials formed within the solve end bit for bit where the
// plain solve plus a separate addition ends, in each condensed form, with
// the same step lengths and slack fractions (which the last solve of the
// loop takes with the barrier's fraction).
TEST(CondensedKkt, TrialsFormedInTheSolveMatchThePlainSolve) {
    const int k = 6;
    const auto torsion = [k](QX_context* qc) { return buildTorsion(qc, k); };
    const auto qp = [](QX_context* qc) { return buildEqualityQp(qc, 40); };
    const auto ranges = [](QX_context* qc) { return buildRangeQp(qc, 40); };
    // maxCorrectors -1 leaves the option alone (the loop may leave early
    // with up to five correctors), 1 makes every step's first corrector
    // solve its last.
    struct Case {
        int model, barLinsys, muRule, form, maxCorrectors;
    };
    const Case cases[] = {
        {0, -1, 0, 2, -1}, {0, 1, 4, 1, -1}, {1, 1, 5, 1, -1}, {1, 2, 4, 2, -1},
        {2, 3, 0, 3, -1},  {2, 1, 5, 1, -1}, {0, -1, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " bar_linsys " << c.barLinsys << " rule " << c.muRule
                                        << " maxcorrectors " << c.maxCorrectors);
        const int n = c.model == 0 ? k * k : 40;
        const auto run = [&](bool plain) {
            const int m = c.maxCorrectors;
            if (c.model == 0) return solveCorrected(torsion, n, c.barLinsys, c.muRule, m, plain);
            if (c.model == 1) return solveCorrected(qp, n, c.barLinsys, c.muRule, m, plain);
            return solveCorrected(ranges, n, c.barLinsys, c.muRule, m, plain);
        };
        const CorrectedRun formed = run(false), plain = run(true);
        EXPECT_EQ(formed.rc, 0);
        EXPECT_EQ(plain.rc, 0);
        EXPECT_EQ(formed.seen.form, c.form);
        EXPECT_GT(formed.seen.correctors, 0);
        EXPECT_EQ(formed.iters, plain.iters);
        EXPECT_EQ(formed.seen.correctors, plain.seen.correctors);
        EXPECT_EQ(formed.seen.steps, plain.seen.steps);
        EXPECT_EQ(formed.x, plain.x);
    }
}
