// Small mixed-integer LPs solved by the flat Clp interface with the
// factorisation kept, for the cuts read from the simplex basis, and a check
// of a cut against every feasible point of the model: every integer point
// of the variables' box, with at most one continuous variable, whose values
// at that point form an interval (the cut is linear, so its ends decide).
#pragma once

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "lpcuts/lpcuts_clp_flat.h"
#include "minlp/cuts_gomory_lp.h"

namespace minlptest {

constexpr double kLpInf = DBL_MAX;

struct LpRow {
    std::vector<double> a;  // dense over the columns
    double lower, upper;
};

struct SmallLp {
    std::vector<double> obj, colLo, colUp;
    std::vector<int32_t> types;
    std::vector<LpRow> rows;  // equality rows first
    int32_t numEq = 0;

    // Column-wise copy of the rows.
    std::vector<int64_t> starts64;
    std::vector<int32_t> starts32, rowIndex;
    std::vector<double> values, rowLo, rowUp, x;
    quarix::Clp_Simplex* h = nullptr;

    SmallLp() = default;
    SmallLp(const SmallLp&) = delete;
    SmallLp& operator=(const SmallLp&) = delete;
    ~SmallLp() {
        if (h != nullptr) quarix::Clp_deleteModel(h);
    }

    int32_t n() const { return static_cast<int32_t>(obj.size()); }
    int32_t m() const { return static_cast<int32_t>(rows.size()); }

    // Loads and solves by the dual simplex keeping the factorisation;
    // the engine's status (0 optimal).
    int solve() {
        starts64.assign(1, 0);
        starts32.assign(1, 0);
        rowIndex.clear();
        values.clear();
        for (int32_t j = 0; j < n(); ++j) {
            for (int32_t i = 0; i < m(); ++i) {
                if (rows[i].a[j] == 0.0) continue;
                rowIndex.push_back(i);
                values.push_back(rows[i].a[j]);
            }
            starts64.push_back(static_cast<int64_t>(values.size()));
            starts32.push_back(static_cast<int32_t>(values.size()));
        }
        rowLo.clear();
        rowUp.clear();
        for (const LpRow& r : rows) {
            rowLo.push_back(r.lower);
            rowUp.push_back(r.upper);
        }
        h = quarix::Clp_newModel();
        quarix::Clp_loadProblem(h, n(), m(), starts32.data(), rowIndex.data(), values.data(), colLo.data(),
                                colUp.data(), obj.data(), rowLo.data(), rowUp.data());
        quarix::Clp_setLogLevel(h, -1);
        quarix::Clp_setStartFinishOptions(h, 1);
        if (quarix::Clp_dual(h, 0) != 0) return -1;
        const double* sol = quarix::Clp_primalColumnSolution(h);
        x.assign(sol, sol + n());
        return quarix::Clp_status(h);
    }

    quarix::GomoryLpView view() const {
        return {n(), m(), numEq, starts64.data(), rowIndex.data(), values.data(), rowLo.data(), rowUp.data(),
                x.data()};
    }
    quarix::GomoryVarSpace vars() const { return {colLo.data(), colUp.data(), types.data(), 1e20}; }

    double activity(int32_t i, const std::vector<double>& p) const {
        double s = 0.0;
        for (int32_t j = 0; j < n(); ++j) s += rows[i].a[j] * p[j];
        return s;
    }

    // Calls f at every feasible point: the integer points of the box (at
    // most `range` values per side of an infinite bound around 0), and for
    // a continuous column the two ends of its feasible interval.
    void forEachFeasible(const std::function<void(const std::vector<double>&)>& f, int range = 6) const {
        int cont = -1;
        for (int32_t j = 0; j < n(); ++j)
            if (types[j] == 0) cont = j;
        std::vector<double> p(n(), 0.0);
        enumerate(0, cont, range, &p, f);
    }

private:
    void enumerate(int32_t j, int cont, int range, std::vector<double>* p,
                   const std::function<void(const std::vector<double>&)>& f) const {
        if (j == n()) {
            visit(cont, p, f);
            return;
        }
        if (j == cont) {
            enumerate(j + 1, cont, range, p, f);
            return;
        }
        const double lo = colLo[j] > -1e20 ? std::ceil(colLo[j] - 1e-9) : -range;
        const double up = colUp[j] < 1e20 ? std::floor(colUp[j] + 1e-9) : range;
        for (double v = lo; v <= up; v += 1.0) {
            (*p)[j] = v;
            enumerate(j + 1, cont, range, p, f);
        }
    }

    void visit(int cont, std::vector<double>* p, const std::function<void(const std::vector<double>&)>& f) const {
        double lo = -1e6, up = 1e6;
        if (cont >= 0) {
            lo = std::fmax(lo, colLo[cont]);
            up = std::fmin(up, colUp[cont]);
            (*p)[cont] = 0.0;
        }
        for (int32_t i = 0; i < m(); ++i) {
            const double rest = activity(i, *p);
            const double a = cont >= 0 ? rows[i].a[cont] : 0.0;
            if (a == 0.0) {
                if (rest < rows[i].lower - 1e-9 || rest > rows[i].upper + 1e-9) return;
                continue;
            }
            double l = (rows[i].lower - rest) / a, u = (rows[i].upper - rest) / a;
            if (rows[i].lower <= -1e20) l = a > 0 ? -1e6 : 1e6;
            if (rows[i].upper >= 1e20) u = a > 0 ? 1e6 : -1e6;
            lo = std::fmax(lo, std::fmin(l, u));
            up = std::fmin(up, std::fmax(l, u));
        }
        if (cont < 0) {
            f(*p);
            return;
        }
        if (lo > up + 1e-9) return;
        (*p)[cont] = lo;
        f(*p);
        (*p)[cont] = up;
        f(*p);
    }
};

inline double cutActivity(const quarix::DenseCuts& cuts, int32_t i, const std::vector<double>& p) {
    double s = 0.0;
    for (int32_t j = 0; j < cuts.numCols; ++j) s += cuts.row(i)[j] * p[j];
    return s;
}

}  // namespace minlptest
