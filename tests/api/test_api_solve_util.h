// Helpers of the solve-entry and merged-pattern tests: a model context with
// convenience adders, a callback that writes known values, the invariants
// every merged pattern must meet, and the merged structure values as dense
// matrices to compare with the dense evaluation of the entry lists.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "api/api.h"
#include "struct_test_util.h"
#include "test_api_callback_util.h"

namespace qxtest {

// Handed to valueCallback as the record's user pointer: every entry k of
// every buffer of the request receives base + k.
struct Writes {
    double base = 0.0;
    int calls = 0;
};

inline void writeRamp(double* buf, int64_t n, double base) {
    if (buf == nullptr) return;
    for (int64_t k = 0; k < n; ++k) buf[k] = base + static_cast<double>(k);
}

inline int valueCallback(QX_context* qc, QX_callback* cb, QX_evalRequest*, QX_evalResult* res, void* user) {
    Writes* w = static_cast<Writes*>(user);
    const double base = w != nullptr ? w->base : 0.0;
    if (w != nullptr) ++w->calls;
    if (res->obj != nullptr) res->obj[0] = base;
    writeRamp(res->c, cb->nC, base);
    writeRamp(res->objGrad, cb->nV, base);
    writeRamp(res->jac, cb->nnzJ, base);
    writeRamp(res->hess, cb->nnzH, base);
    writeRamp(res->hessVec, qc->prob.numVars, base);
    writeRamp(res->rsd, cb->nR, base);
    writeRamp(res->rsdJac, cb->nnzRsdJ, base);
    return 0;
}

using Pairs = std::vector<std::pair<int, int>>;

// The merged Jacobian nonzeros as (constraint, variable) pairs.
inline Pairs jacobianPairs(const QX_context* qc) {
    Pairs out;
    for (int64_t q = 0; q < qc->prob.jacNnz; ++q) out.emplace_back(qc->prob.jacIndexCons[q], qc->prob.jacIndexVars[q]);
    return out;
}

inline Pairs hessianPairs(const QX_context* qc) {
    Pairs out;
    for (int64_t q = 0; q < qc->prob.hessNnz; ++q) out.emplace_back(qc->prob.hessIndex1[q], qc->prob.hessIndex2[q]);
    return out;
}

inline Pairs residualPairs(const QX_context* qc) {
    Pairs out;
    for (int64_t q = 0; q < qc->prob.rsdJacNnz; ++q)
        out.emplace_back(static_cast<int>(qc->prob.rsdJacRsds[q]), static_cast<int>(qc->prob.rsdJacVars[q]));
    return out;
}

// Sorted, without duplicates.
inline void expectStrictlySorted(const Pairs& p, const char* what) {
    for (size_t k = 1; k < p.size(); ++k) EXPECT_LT(p[k - 1], p[k]) << what << " nonzero " << k;
}

// What every preparation must leave: sorted, duplicate-free patterns with
// consistent row arrays, and every source entry (linear and quadratic terms
// and their Jacobian entries, residual terms) at the nonzero of its own pair.
// Callback positions lie inside the merged arrays on a row of the record.
inline void expectConsistentPatterns(QX_context* qc) {
    const QxProblemData& p = qc->prob;
    const QX_model* m = qc->model;
    const QX_linStruct* lin = m->linStruct;
    const QX_quadStruct* quad = m->quadStruct;

    const Pairs jac = jacobianPairs(qc);
    expectStrictlySorted(jac, "Jacobian");
    if (p.numCons > 0) {
        ASSERT_NE(qc->api.jacRowStarts, nullptr);
        EXPECT_EQ(qc->api.jacRowStarts[0], 0);
        EXPECT_EQ(qc->api.jacRowStarts[p.numCons], p.jacNnz);
        for (int c = 0; c < p.numCons; ++c) {
            EXPECT_EQ(qc->api.jacRowStarts[c + 1] - qc->api.jacRowStarts[c], qc->api.jacRowCounts[c]) << c;
            for (int64_t q = qc->api.jacRowStarts[c]; q < qc->api.jacRowStarts[c + 1]; ++q)
                EXPECT_EQ(p.jacIndexCons[q], c);
        }
    }
    for (int64_t k = 0; k < lin->conNnz; ++k) {
        const int64_t q = lin->conJacPos[k];
        ASSERT_GE(q, 0);
        ASSERT_LT(q, p.jacNnz);
        EXPECT_EQ(jac[q], std::make_pair(lin->conIndexCons[k], lin->conIndexVars[k])) << "linear term " << k;
    }
    for (int64_t e = 0; e < quad->quadJacCount; ++e) {
        const int64_t q = quad->quadJacPos[e];
        ASSERT_GE(q, 0);
        ASSERT_LT(q, p.jacNnz);
        EXPECT_EQ(jac[q], std::make_pair(quad->quadJacIndexCons[e], quad->quadJacIndexVars[e])) << "quadratic " << e;
    }
    for (int32_t r = 0; r < m->numCallbacks; ++r) {
        const QX_callback* cb = m->callbacks[r];
        std::vector<int> inRecord(p.numCons, 0);
        for (int32_t i = 0; i < cb->nC; ++i) inRecord[cb->indexCons[i]] = 1;
        for (int64_t e = 0; e < cb->nnzJ; ++e) {
            ASSERT_GE(cb->jacPos[e], 0);
            ASSERT_LT(cb->jacPos[e], p.jacNnz);
            EXPECT_EQ(inRecord[jac[cb->jacPos[e]].first], 1) << "record " << r << " entry " << e;
        }
    }

    const Pairs hess = hessianPairs(qc);
    expectStrictlySorted(hess, "Hessian");
    for (const auto& h : hess) EXPECT_LE(h.first, h.second);
    if (p.hessNnz > 0) {
        for (int64_t t = 0; t < quad->termCount; ++t) {
            const int64_t q = quad->termHessPos[t];
            ASSERT_GE(q, 0);
            ASSERT_LT(q, p.hessNnz);
            EXPECT_EQ(hess[q], std::make_pair(quad->indexVars1[t], quad->indexVars2[t])) << "term " << t;
        }
        for (int32_t r = 0; r < m->numCallbacks; ++r)
            for (int64_t e = 0; e < m->callbacks[r]->nnzH; ++e) {
                EXPECT_GE(m->callbacks[r]->hessPos[e], 0);
                EXPECT_LT(m->callbacks[r]->hessPos[e], p.hessNnz);
            }
    }

    if (qc->leastSquares) {
        const Pairs rsd = residualPairs(qc);
        expectStrictlySorted(rsd, "residual Jacobian");
        for (int64_t k = 0; k < lin->rsdNnz; ++k) {
            const int64_t q = lin->rsdJacPos[k];
            ASSERT_GE(q, 0);
            ASSERT_LT(q, p.rsdJacNnz);
            EXPECT_EQ(rsd[q], std::make_pair(lin->rsdIndexRsds[k], lin->rsdIndexVars[k])) << "residual term " << k;
        }
    }
}

// The Jacobian and the Hessian (upper triangle) of the structured parts as
// the evaluators write them at the merged positions, made dense.
struct MergedValues {
    std::vector<double> grad, jac, hess;  // n, m x n, n x n (upper triangle filled)
};

inline MergedValues mergedStructureValues(QX_context* qc, const std::vector<double>& x,
                                          const std::vector<double>& lambda) {
    const QxProblemData& p = qc->prob;
    const QX_model* m = qc->model;
    const int n = p.numVars;
    std::vector<double> grad(n, 0.0), jacValues(p.jacNnz, 0.0), hessValues(p.hessNnz, 0.0);
    quarix::evalLinStructGrads(m->linStruct, x.data(), grad.data(), jacValues.data());
    quarix::evalQuadStructGrads(m->quadStruct, x.data(), grad.data(), jacValues.data());
    if (p.hessNnz > 0)
        quarix::evalQuadStructHess(m->quadStruct, EVALH, x.data(), lambda.data(), nullptr, nullptr,
                                   hessValues.data(), nullptr);
    MergedValues out;
    out.grad = grad;
    out.jac.assign(static_cast<size_t>(p.numCons) * n, 0.0);
    for (int64_t q = 0; q < p.jacNnz; ++q)
        out.jac[static_cast<size_t>(p.jacIndexCons[q]) * n + p.jacIndexVars[q]] += jacValues[q];
    out.hess.assign(static_cast<size_t>(n) * n, 0.0);
    for (int64_t q = 0; q < p.hessNnz; ++q)
        out.hess[static_cast<size_t>(p.hessIndex1[q]) * n + p.hessIndex2[q]] += hessValues[q];
    return out;
}

// The merged values agree with the dense evaluation of the entry lists.
inline void expectMergedMatchesDense(QX_context* qc, const std::vector<double>& x,
                                     const std::vector<double>& lambda) {
    const double tol = 1e-12;
    const MergedValues merged = mergedStructureValues(qc, x, lambda);
    const Dense dense = evalDense(qc, x, lambda, 1.0);
    const int n = qc->prob.numVars;
    for (int j = 0; j < n; ++j) EXPECT_NEAR(merged.grad[j], dense.grad[j], tol) << "gradient " << j;
    for (size_t k = 0; k < merged.jac.size(); ++k) EXPECT_NEAR(merged.jac[k], dense.jac[k], tol) << "Jacobian " << k;
    if (qc->prob.hessNnz == 0) return;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j)
            EXPECT_NEAR(merged.hess[static_cast<size_t>(i) * n + j], dense.H(i, j), tol) << "Hessian " << i << "," << j;
}

}  // namespace qxtest
