// A small LP or QP written straight into the context's problem fields, for
// the tests of the later presolve reductions, with the optimality checks of
// a user-space solution.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "api/api_test_util.h"
#include "context/measures.h"
#include "presolve/presolve.h"
#include "presolve/field_put.h"

namespace qxtest {


struct SmallLp {
    ApiContext a;
    QX_context* qc = a.qc;
    QxProblemData& p = qc->prob;
    std::vector<double> linear;  // the objective's linear coefficients
    // Hessian of the objective: entries (i, j, value), i <= j.
    struct H { int32_t i, j; double v; };
    std::vector<H> hess;

    SmallLp(const std::vector<double>& c, const std::vector<double>& lo, const std::vector<double>& up) : linear(c) {
        const int n = static_cast<int>(c.size());
        p.numVars = n;
        p.objType = 1;
        put(qc, &p.x, std::vector<double>(n, 0.0));
        put(qc, &p.xLoBnds, lo);
        put(qc, &p.xUpBnds, up);
        put(qc, &p.objGradValues, c);
        qc->opt.scale = 0;
        qc->inUse.hessopt = 1;
        rows({}, {}, {}, {}, {});
    }
    void rows(const std::vector<double>& cLo, const std::vector<double>& cUp, const std::vector<int32_t>& r,
              const std::vector<int32_t>& v, const std::vector<double>& a) {
        const int m = static_cast<int>(cLo.size());
        p.numCons = m;
        put(qc, &p.cLoBnds, cLo);
        put(qc, &p.cUpBnds, cUp);
        put(qc, &p.cTypes, std::vector<int32_t>(m, 1));
        put(qc, &p.c, std::vector<double>(m, 0.0));
        put(qc, &p.lambda, std::vector<double>(p.numVars + m, 0.0));
        p.numLinearCons = m;
        p.jacNnz = static_cast<int64_t>(a.size());
        put(qc, &p.jacIndexCons, r);
        put(qc, &p.jacIndexVars, v);
        put(qc, &p.jacValues, a);
    }
    void quadratic(const std::vector<H>& h) {
        hess = h;
        p.objType = 2;
        p.hessNnz = static_cast<int64_t>(h.size());
        std::vector<int32_t> i1, i2;
        for (const H& e : h) {
            i1.push_back(e.i);
            i2.push_back(e.j);
        }
        put(qc, &p.hessIndex1, i1);
        put(qc, &p.hessIndex2, i2);
        put(qc, &p.hessValues, std::vector<double>(h.size(), 0.0));
    }
    // Objective gradient and row values at the context's point.
    void evaluate() {
        for (int32_t j = 0; j < p.numVars; ++j) p.objGradValues[j] = linear[j];
        for (const H& e : hess) {
            p.objGradValues[e.i] += e.v * p.x[e.j];
            if (e.i != e.j) p.objGradValues[e.j] += e.v * p.x[e.i];
        }
        for (int32_t k = 0; k < p.numCons; ++k) p.c[k] = qc->api.cConstants != nullptr ? qc->api.cConstants[k] : 0.0;
        for (int64_t e = 0; e < p.jacNnz; ++e) p.c[p.jacIndexCons[e]] += p.jacValues[e] * p.x[p.jacIndexVars[e]];
    }
    // The solver's answer: point and multipliers (rows first) in solver space;
    // mapped back, the eliminated variables recomputed, then the postsolve.
    void postsolve(const std::vector<double>& xs, const std::vector<double>& lambdaS) {
        QxPresolveFields& pre = qc->pre;
        ASSERT_EQ(static_cast<int>(xs.size()), pre.numVarsSolver);
        ASSERT_EQ(static_cast<int>(lambdaS.size()), pre.numVarsSolver + pre.numConsSolver);
        std::copy(xs.begin(), xs.end(), pre.xSolver);
        std::copy(lambdaS.begin(), lambdaS.end(), pre.solverLambda);
        quarix::fromSolverSpace(qc, pre.record);
        evaluate();
        double obj = 0.0;
        quarix::presolveSingVarStartValues(qc, pre.record, 0, 0, 0.0, &obj, p.x, p.c);
        evaluate();
        quarix::presolvePostsolve(qc, pre.record);
    }
    // Largest violation of the optimality conditions of the original problem
    // at the user-space solution: stationarity, feasibility, the multiplier
    // signs (lower bounds <= 0, upper >= 0) and complementarity.
    double kktError() {
        evaluate();
        const int32_t n = p.numVars, m = p.numCons;
        std::vector<double> g(n);
        double err = quarix::lagrangianGradient(qc, n, m, p.jacNnz, p.jacIndexCons, p.jacIndexVars, p.jacValues,
                                                p.objGradValues, p.lambda, nullptr, g.data());
        auto check = [&](double v, double lo, double up, double mu) {
            err = std::max({err, lo - v, v - up});
            const bool atLo = lo > -1e20 && std::fabs(v - lo) <= 1e-9, atUp = up < 1e20 && std::fabs(v - up) <= 1e-9;
            if (atLo && atUp) return;
            if (mu < 0 && !atLo) err = std::max(err, -mu);
            if (mu > 0 && !atUp) err = std::max(err, mu);
        };
        for (int32_t k = 0; k < m; ++k) check(p.c[k], p.cLoBnds[k], p.cUpBnds[k], p.lambda[k]);
        for (int32_t j = 0; j < n; ++j) check(p.x[j], p.xLoBnds[j], p.xUpBnds[j], p.lambda[m + j]);
        return err;
    }
};

}  // namespace qxtest
