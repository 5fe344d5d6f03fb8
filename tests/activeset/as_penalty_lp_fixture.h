// A fixed iterate with constraints and variable bounds, ready for the
// penalty LP: the rows of the work state, their constraints and linearity,
// the solver-space bounds, and the Clp handles of the engine.
#pragma once

#include <cfloat>
#include <vector>

#include "activeset/as_lp_engine.h"
#include "activeset/as_penalty_lp.h"
#include "activeset/as_step_fixture.h"

namespace astest {

struct LpPoint {
    Iterate it;                 // n, E and G rows, J, r, g, H, nu
    std::vector<int> conType;   // per constraint (AsConType)
    std::vector<int> linear;    // per constraint: 1 linear
    std::vector<int> rowCon;    // per row: its constraint, -1 none
    std::vector<double> x, lo, up;
    std::vector<int> bndType;   // 0 free, 1 lower, 2 upper, 3 both, 4 fixed
    double deltaLP = 1.0;
    double delta = 1.0;
    bool lpClass = false;
};

struct PenaltyLpFixture : StepFixture {
    ~PenaltyLpFixture() { quarix::lpEngineRelease(ctx()); }

    void buildPoint(const LpPoint& p, int elastic, int solver = quarix::kLpsolverInternal) {
        QX_context* c = ctx();
        build(p.it);
        const int n = p.it.n, rows = p.it.nEq + p.it.nIneq, m = static_cast<int>(p.conType.size());
        quarix::asInitWorkState(c, n, m, rows);
        QxAsWorkState& ws = w();
        ws.nEq = p.it.nEq;
        ws.nIneq = p.it.nIneq;
        ws.m = m;
        QxPresolveFields& pre = c->pre;
        quarix::allocIntArray(c, &pre.cTypesSolver, std::max(m, 1));
        quarix::allocDoubleArray(c, &pre.xLoBndsSolver, n);
        quarix::allocDoubleArray(c, &pre.xUpBndsSolver, n);
        quarix::allocIntArray(c, &pre.solverVarBndType, n);
        ws.nLinEq = ws.nLinIneq = 0;
        for (int k = 0; k < m; ++k) {
            ws.conType[k] = p.conType[k];
            pre.cTypesSolver[k] = p.linear[k] ? 1 : 3;
            ws.firstRow[k] = 0;
            if (p.linear[k]) ++(p.conType[k] == kAsConEquality ? ws.nLinEq : ws.nLinIneq);
        }
        for (int i = rows - 1; i >= 0; --i) {
            ws.rowCon[i] = p.rowCon[i];
            if (p.rowCon[i] >= 0) ws.firstRow[p.rowCon[i]] = i + 1;
        }
        for (int j = 0; j < n; ++j) {
            ws.x[j] = p.x[j];
            pre.xLoBndsSolver[j] = p.lo[j];
            pre.xUpBndsSolver[j] = p.up[j];
            pre.solverVarBndType[j] = p.bndType[j];
        }
        ws.linearProgram = p.lpClass;
        ws.violation = quarix::slqpViolationL1(c, ws.r);
        ws.deltaLP = p.deltaLP;
        ws.delta = p.delta;
        ws.stepAccepted = 1;
        c->opt.act_lpsolver = solver;
        // The solve's clocks, which the time limits between LPs read.
        quarix::cpuTimerStart(c->timers, quarix::QX_CPU_SOLVE);
        quarix::timerStart(c->timers, quarix::QX_WALL_SOLVE);
        if (solver == quarix::kLpsolverInternal) { ASSERT_EQ(quarix::lpEngineOpen(c), 0); }
        ASSERT_EQ(quarix::slqpInitLpState(c, elastic), 0);
        ASSERT_EQ(quarix::slqpClearLpBasis(c), 0);
    }

    // Column j of the LP matrix as (row, value) pairs.
    std::vector<std::pair<int, double>> column(int j) {
        std::vector<std::pair<int, double>> out;
        for (int64_t k = w().lpColStarts[j]; k < w().lpColStarts[j + 1]; ++k)
            out.push_back({w().lpRowIndex[k], w().lpValues[k]});
        return out;
    }
};

// HS071 at x0 = (1, 5, 5, 1): f = x1 x4 (x1 + x2 + x3) + x3, the E row
// sum x^2 = 40 (residual 12) and the G row x1 x2 x3 x4 >= 25 (residual 0),
// 1 <= x <= 5.
inline LpPoint hs071Start() {
    LpPoint p;
    p.it.n = 4;
    p.it.nEq = 1;
    p.it.nIneq = 1;
    p.it.J = {2, 10, 10, 2, 25, 5, 5, 25};
    p.it.r = {12, 0};
    p.it.g = {12, 1, 2, 11};
    p.it.nu = 1.0;
    p.conType = {kAsConLower, kAsConEquality};
    p.linear = {0, 0};
    p.rowCon = {1, 0};
    p.x = {1, 5, 5, 1};
    p.lo = {1, 1, 1, 1};
    p.up = {5, 5, 5, 5};
    p.bndType = {3, 3, 3, 3};
    return p;
}

// A point with linear and nonlinear rows of every kind, two variables:
//   c0: x0 + x1 = 1 (linear E)     c1: x0^2 + x1^2 = 1 (nonlinear E)
//   c2: 0 <= x0 - x1 <= 1 (linear range, two G rows)
//   c3: x0 x1 >= 0 (nonlinear G), at x = (0.5, 0.25), x free.
inline LpPoint mixedRows() {
    LpPoint p;
    p.it.n = 2;
    p.it.nEq = 2;
    p.it.nIneq = 3;
    p.it.J = {1, 1, 1.0, 0.5, 1, -1, -1, 1, 0.25, 0.5};
    p.it.r = {-0.25, -0.6875, 0.25, 0.75, 0.125};
    p.it.g = {1, -1};
    p.conType = {kAsConEquality, kAsConEquality, kAsConRange, kAsConLower};
    p.linear = {1, 0, 1, 0};
    p.rowCon = {0, 1, 2, 2, 3};
    p.x = {0.5, 0.25};
    p.lo = {-1e20, -1e20};
    p.up = {1e20, 1e20};
    p.bndType = {0, 0};
    return p;
}

// A small LP: min -x0 - x1 s.t. x0 + 2 x1 <= 4, 3 x0 + x1 <= 6, x >= 0 (the
// rows as upper-bounded constraints: r = 4 - x0 - 2 x1, J = -(1, 2)). At x
// the residuals and the gradient; optimum x* = (1.6, 1.2), multipliers
// (0.4, 0.2), objective -2.8.
inline LpPoint smallLp(double x0, double x1) {
    LpPoint p;
    p.it.n = 2;
    p.it.nEq = 0;
    p.it.nIneq = 2;
    p.it.J = {-1, -2, -3, -1};
    p.it.r = {4 - x0 - 2 * x1, 6 - 3 * x0 - x1};
    p.it.g = {-1, -1};
    p.conType = {kAsConUpper, kAsConUpper};
    p.linear = {1, 1};
    p.rowCon = {0, 1};
    p.x = {x0, x1};
    p.lo = {0, 0};
    p.up = {1e20, 1e20};
    p.bndType = {1, 1};
    p.lpClass = true;
    p.deltaLP = p.delta = 1e100;
    return p;
}

// A small QP: min (x0 - 2)^2 / 2 + (x1 - 1)^2 / 2 s.t. x0 + x1 <= 2,
// 0 <= x1 <= 0.4 (x0 free). Optimum (1.6, 0.4) with row multiplier 0.4 and
// upper-bound multiplier 0.2 on x1.
inline LpPoint smallQp(double x0, double x1) {
    LpPoint p;
    p.it.n = 2;
    p.it.nEq = 0;
    p.it.nIneq = 1;
    p.it.J = {-1, -1};
    p.it.r = {2 - x0 - x1};
    p.it.g = {x0 - 2, x1 - 1};
    p.it.H = {1, 0, 0, 1};
    p.conType = {kAsConUpper};
    p.linear = {1};
    p.rowCon = {0};
    p.x = {x0, x1};
    p.lo = {-1e20, 0};
    p.up = {1e20, 0.4};
    p.bndType = {0, 3};
    return p;
}

}  // namespace astest
