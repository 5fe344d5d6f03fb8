// A small problem in the user's space, set up field by field, for the tests
// of the solver-space build and the first presolve rules.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "api/api_test_util.h"
#include "context/measures.h"
#include "presolve/presolve_internal.h"
#include "presolve/field_put.h"

namespace sstest {

using qxtest::put;

struct Model {
    qxtest::ApiContext a;
    QX_context* qc = a.qc;
    QxProblemData& p = qc->prob;
    Model(int n, int m) {
        p.numVars = n;
        p.numCons = m;
        p.objType = 1;
        put(qc, &p.x, std::vector<double>(n, 0.0));
        put(qc, &p.lambda, std::vector<double>(n + m, 0.0));
        put(qc, &p.c, std::vector<double>(m, 0.0));
        put(qc, &p.objGradValues, std::vector<double>(n, 0.0));
        qc->opt.scale = 0;
        qc->opt.presolve = 1;
        qc->inUse.hessopt = 1;
    }
    void bounds(const std::vector<double>& lo, const std::vector<double>& up) {
        put(qc, &p.xLoBnds, lo);
        put(qc, &p.xUpBnds, up);
    }
    // Rows with the given bounds and entries; every row linear unless types
    // are given.
    void cons(const std::vector<double>& lo, const std::vector<double>& up, const std::vector<int32_t>& rows,
              const std::vector<int32_t>& cols, const std::vector<double>& vals, std::vector<int32_t> types = {}) {
        if (types.empty()) types.assign(lo.size(), 1);
        put(qc, &p.cLoBnds, lo);
        put(qc, &p.cUpBnds, up);
        put(qc, &p.cTypes, types);
        p.numLinearCons = static_cast<int32_t>(std::count(types.begin(), types.end(), 1));
        p.jacNnz = static_cast<int64_t>(vals.size());
        put(qc, &p.jacIndexCons, rows);
        put(qc, &p.jacIndexVars, cols);
        put(qc, &p.jacValues, vals);
    }
    void hessian(const std::vector<int32_t>& r, const std::vector<int32_t>& c, const std::vector<double>& v) {
        p.hessNnz = static_cast<int64_t>(v.size());
        put(qc, &p.hessIndex1, r);
        put(qc, &p.hessIndex2, c);
        put(qc, &p.hessValues, v);
    }
    // Complementarity pairs (first[k], second[k]).
    void pairs(const std::vector<int32_t>& first, const std::vector<int32_t>& second) {
        QxEvalFields& e = qc->eval;
        e.numCompCons = static_cast<int32_t>(first.size());
        put(qc, &e.indexComps1, first);
        put(qc, &e.indexComps2, second);
        std::vector<int32_t> partner(p.numVars, -1);
        for (size_t k = 0; k < first.size(); ++k) {
            partner[first[k]] = second[k];
            partner[second[k]] = first[k];
        }
        put(qc, &e.compPartner, partner);
    }
    // initSolverSpace, compaction with the presolve's row bounds, split and
    // Hessian pattern, as the driver runs them.
    void build() {
        quarix::initSolverSpace(qc, 0);
        compact();
    }
    void compact() {
        quarix::compactSolverSpace(qc, qc->pre.varShift, qc->pre.conShift, qc->pre.presolveCLoBnds,
                                   qc->pre.presolveCUpBnds);
        quarix::splitRangedRows(qc);
        quarix::buildSolverHessianPattern(qc);
    }
    // Largest |gradient of the Lagrangian| at the user solution.
    double stationarity() {
        std::vector<double> g(p.numVars);
        return quarix::lagrangianGradient(qc, p.numVars, p.numCons, p.jacNnz, p.jacIndexCons, p.jacIndexVars,
                                          p.jacValues, p.objGradValues, p.lambda, nullptr, g.data());
    }
};

}  // namespace sstest
