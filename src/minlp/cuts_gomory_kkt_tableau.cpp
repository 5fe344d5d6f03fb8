// The tableau row of one fractional variable from the KKT factor: a solve
// with the unit right-hand side at the variable, the projection of the
// nonlinear rows that may not enter a cut, and the release of rows or
// variables that balances the active rows against the variables they touch.
#include <algorithm>
#include <cmath>

#include "context/context.h"
#include "kernels/kernels.h"
#include "minlp/cuts_gomory_kkt.h"

namespace quarix {

namespace {

constexpr int32_t kMaxProjected = 999;
constexpr double kNearInteger = 0.1;

// q := q - columns y with matrix y = v (the factored k x k matrix).
void subtractCombination(QX_context* ctx, int32_t k, int32_t nRows, std::vector<double>& matrix,
                         std::vector<int32_t>& pivots, std::vector<double>& vec, const std::vector<double>& columns,
                         double* q) {
    linpackLUSolve(ctx, matrix.data(), k, k, pivots.data(), vec.data(), 0);
    for (int32_t i = 0; i < k; ++i) {
        const double y = vec[static_cast<size_t>(i)];
        if (y == 0.0) continue;
        const double* col = columns.data() + static_cast<size_t>(i) * nRows;
        for (int32_t row = 0; row < nRows; ++row) q[row] -= col[row] * y;
    }
}

// Factorises the k x k matrix; false when it is singular.
bool factorise(QX_context* ctx, int32_t k, std::vector<double>& matrix, std::vector<int32_t>& pivots) {
    int info = 0;
    linpackLUFactor(ctx, matrix.data(), k, k, pivots.data(), &info);
    return info == 0;
}

void setUpProjection(CutsGomoryRun& run, CutsKktSolver& solver) {
    CutsProjection& p = run.projection;
    const CutsKktView& v = run.v;
    p.factorised = 1;
    for (int32_t i = 0; i < p.k; ++i) {
        solver.solveUnit(v.nPrimal + p.rows[static_cast<size_t>(i)]);
        std::copy(solver.dual(), solver.dual() + v.nRows, p.columns.begin() + static_cast<size_t>(i) * v.nRows);
        for (int32_t l = 0; l < p.k; ++l)
            p.matrix[static_cast<size_t>(i) * p.k + l] = solver.dual()[p.rows[static_cast<size_t>(l)]];
    }
    if (!factorise(run.ctx, p.k, p.matrix, p.pivots)) p.failed = 1;
}

// Chooses the variables to fix (marked ones that are no candidates, then
// marked ones near an integer other than the row's own variable j) and
// factorises their system; false when it is singular.
bool setUpFixedVars(CutsGomoryRun& run, CutsKktSolver& solver, int32_t j) {
    CutsRelease& rel = run.release;
    const CutsKktView& v = run.v;
    rel.factorised = 1;
    const int32_t wanted = rel.extra;
    std::vector<int32_t> chosen;
    for (int32_t c = 0; c < v.n && static_cast<int32_t>(chosen.size()) < wanted; ++c)
        if (run.mark[static_cast<size_t>(c)] == 'b' && run.candidate[static_cast<size_t>(c)] == 0) chosen.push_back(c);
    for (int32_t c = 0; c < v.n && static_cast<int32_t>(chosen.size()) < wanted; ++c) {
        if (c == j || run.mark[static_cast<size_t>(c)] != 'b' || run.candidate[static_cast<size_t>(c)] == 0) continue;
        const double x = v.z[c];
        if (std::min(std::fabs(x - std::ceil(x)), std::fabs(x - std::floor(x))) >= kNearInteger) continue;
        run.candidate[static_cast<size_t>(c)] = 0;
        chosen.push_back(c);
    }
    for (int32_t c : chosen) run.mark[static_cast<size_t>(c)] = 'n';
    const int32_t k = static_cast<int32_t>(chosen.size());
    rel.extra = k;
    if (k == 0) return true;
    rel.index = chosen;
    rel.pivots.assign(static_cast<size_t>(k), 0);
    rel.vec.assign(static_cast<size_t>(k), 0.0);
    rel.matrix.assign(static_cast<size_t>(k) * k, 0.0);
    rel.columns.assign(static_cast<size_t>(k) * v.nRows, 0.0);
    for (int32_t i = 0; i < k; ++i) {
        solver.solveUnit(chosen[static_cast<size_t>(i)]);
        std::copy(solver.dual(), solver.dual() + v.nRows, rel.columns.begin() + static_cast<size_t>(i) * v.nRows);
        for (int32_t l = 0; l < k; ++l) rel.matrix[static_cast<size_t>(i) * k + l] = solver.primal()[chosen[static_cast<size_t>(l)]];
    }
    return factorise(run.ctx, k, rel.matrix, rel.pivots);
}

}  // namespace

int32_t CUTSkktTableauRow(CutsGomoryRun& run, CutsKktSolver& solver, int32_t j, double* q) {
    CutsRelease& rel = run.release;
    CutsProjection& proj = run.projection;
    const CutsKktView& v = run.v;
    if (rel.failed) return -2;
    solver.solveUnit(j);
    std::copy(solver.dual(), solver.dual() + v.nRows, q);
    // The primal part of this solve at the fixed variables (mode 3), kept
    // before the set-up solves overwrite it.
    std::vector<double> primalAtFixed;
    if (rel.mode == kReleaseVars) primalAtFixed.assign(solver.primal(), solver.primal() + v.n);

    if (proj.k >= 1 && proj.k <= kMaxProjected && !proj.failed) {
        if (!proj.factorised) setUpProjection(run, solver);
        if (!proj.failed) {
            for (int32_t l = 0; l < proj.k; ++l) proj.vec[static_cast<size_t>(l)] = q[proj.rows[static_cast<size_t>(l)]];
            subtractCombination(run.ctx, proj.k, v.nRows, proj.matrix, proj.pivots, proj.vec, proj.columns, q);
        }
    }
    // Mode 2 (more active rows than variables they touch) would release
    // dependent rows found from the pivots of the factor; the linear-system
    // facades give no pivot values, so no row is released.
    if (rel.mode == kReleaseRows && !rel.factorised) {
        rel.factorised = 1;
        rel.extra = 0;
    }
    if (rel.mode == kReleaseVars) {
        if (!rel.factorised && !setUpFixedVars(run, solver, j)) {
            rel.failed = 1;
            return -2;
        }
        if (rel.extra > 0) {
            for (int32_t l = 0; l < rel.extra; ++l)
                rel.vec[static_cast<size_t>(l)] = primalAtFixed[static_cast<size_t>(rel.index[static_cast<size_t>(l)])];
            subtractCombination(run.ctx, rel.extra, v.nRows, rel.matrix, rel.pivots, rel.vec, rel.columns, q);
        }
    }
    if (!run.knownConvex) {
        const int32_t* fn = run.ctx->bar.form.conFnType;
        const int32_t* rowToCon = run.ctx->bar.form.rowToCon;
        for (int32_t row = 0; row < v.nCons; ++row) {
            const int32_t con = rowToCon[row];
            if (run.active[static_cast<size_t>(row)] == 0 && con >= 0 && fn[con] != 1) q[row] = 0.0;
        }
    }
    return 0;
}

}  // namespace quarix
