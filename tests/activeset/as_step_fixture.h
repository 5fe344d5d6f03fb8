// A fixed iterate for the step rules: n variables at x = 0 (unless given),
// equality rows then inequality rows with a dense Jacobian, residuals r,
// gradient g and a dense Hessian, all in the work state of one context.
#pragma once

#include <vector>

#include "activeset/as_steps.h"
#include "activeset/as_test_util.h"
#include "context/timers.h"

namespace astest {

struct Iterate {
    int n = 1;
    int nEq = 0;
    int nIneq = 0;
    std::vector<double> J;  // rows x n, row-major
    std::vector<double> r;  // rows
    std::vector<double> g;  // n
    std::vector<double> H;  // n x n (symmetric; the upper triangle is read)
    double nu = 1.0;
};

struct StepFixture : Fixture {
    QxAsWorkState& w() { return ctx()->as.work; }

    void build(const Iterate& it, int linsolver = quarix::kLinsolverMa27) {
        QX_context* c = ctx();
        const int rows = it.nEq + it.nIneq;
        setup(linsolver, it.n);
        c->inUse.hessopt = quarix::kHessExact;
        quarix::asInitWorkState(c, it.n, rows, rows);
        QxAsWorkState& ws = w();
        ws.nEq = it.nEq;
        ws.nIneq = it.nIneq;
        quarix::asReserveStepArrays(c);
        int64_t nnz = 0;
        for (double a : it.J) nnz += a != 0.0;
        const int64_t cap = nnz > 0 ? nnz : 1;
        quarix::allocDoubleArray(c, &ws.jValues, cap);
        quarix::allocIntArray(c, &ws.jRows, cap);
        quarix::allocIntArray(c, &ws.jVars, cap);
        ws.jCapacity = cap;
        ws.nnzJ = 0;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < it.n; ++j) {
                const double a = it.J[static_cast<size_t>(i) * it.n + j];
                if (a == 0.0) continue;
                ws.jRows[ws.nnzJ] = i + 1;
                ws.jVars[ws.nnzJ] = j + 1;
                ws.jValues[ws.nnzJ] = a;
                ++ws.nnzJ;
            }
        for (int i = 0; i < rows; ++i) ws.r[i] = it.r[static_cast<size_t>(i)];
        for (int j = 0; j < it.n; ++j) {
            ws.g[j] = it.g.empty() ? 0.0 : it.g[static_cast<size_t>(j)];
            ws.x[j] = 0.0;
            ws.boundFlag[j] = 0;
        }
        for (int i = 0; i < rows; ++i) ws.workingRow[i] = 0;
        std::vector<int> hr, hc;
        std::vector<double> hv;
        for (int i = 0; i < it.n && !it.H.empty(); ++i)
            for (int j = i; j < it.n; ++j) {
                const double h = it.H[static_cast<size_t>(i) * it.n + j];
                if (h == 0.0) continue;
                hr.push_back(i);
                hc.push_back(j);
                hv.push_back(h);
            }
        setHessian(hr, hc, hv);
        ws.nu = it.nu;
    }

    // build() with every row of the iterate in the working set.
    void buildWorking(const Iterate& it, int linsolver) {
        build(it, linsolver);
        Working wk;
        wk.n = it.n;
        wk.mW = it.nEq + it.nIneq;
        wk.A = it.J;
        load(wk);
        for (int i = 0; i < wk.mW; ++i) w().workingRow[i] = 1;
    }

    // The AUG factor of the working set and the solve timers that the
    // projected CG reads.
    void factorAug() {
        quarix::slqpAugAssemble(ctx(), 0);
        quarix::slqpAugFactor(ctx(), 0);
        quarix::cpuTimerStart(ctx()->timers, quarix::QX_CPU_SOLVE);
        quarix::timerStart(ctx()->timers, quarix::QX_WALL_SOLVE);
    }
};

}  // namespace astest
