// Helpers of the structure, loader and MPS tests: dense views of a model's
// structured parts, what a solve preparation leaves of a model with linear
// terms, temporary files and a model snapshot that two contexts can be
// compared by.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/api_internal.h"
#include "api_test_util.h"
#include "context/context.h"

namespace qxtest {

// Value, gradient, Jacobian and Hessian of the structured parts at x.
struct Dense {
    double obj = 0.0;
    std::vector<double> cons, grad, jac, hess, rsds;
    int n = 0, m = 0;
    double J(int c, int v) const { return jac[static_cast<size_t>(c) * n + v]; }
    double H(int i, int j) const { return hess[static_cast<size_t>(i) * n + j]; }
};

inline Dense evalDense(QX_context* qc, const std::vector<double>& x, const std::vector<double>& lambda = {},
                       double objFactor = 1.0) {
    Dense d;
    d.n = qc->prob.numVars;
    d.m = qc->prob.numCons;
    d.cons.assign(d.m, 0.0);
    d.grad.assign(d.n, 0.0);
    d.jac.assign(static_cast<size_t>(d.m) * d.n, 0.0);
    d.hess.assign(static_cast<size_t>(d.n) * d.n, 0.0);
    d.rsds.assign(qc->prob.numRsds, 0.0);
    quarix::DenseStructEval out{0.0, d.cons.data(), d.grad.data(), d.jac.data(), d.hess.data(), d.rsds.data()};
    quarix::evalStructDense(qc, x.data(), lambda.empty() ? nullptr : lambda.data(), objFactor, &out);
    d.obj = out.obj;
    return d;
}

// What the solve preparation of a model with linear structure only leaves:
// the terms sorted by (constraint, variable) at the front of the Jacobian
// entry list with their merged positions, the views of the linear record,
// no kinds, the counts of this solve recorded, no pending deletion, and the
// state of a solved model. On a re-solve the pending deletions are applied
// first, as the pattern builder does. Returns the number of merged nonzeros.
inline int64_t prepareLinearSolve(QX_context* qc) {
    QX_model* m = qc->model;
    QX_linStruct* lin = m->linStruct;
    if (qc->api.modelState != 0) {
        quarix::allocIntArray(qc, &m->jacEntryKinds, std::max<int64_t>(m->jacEntryCount, 1));
        std::fill(m->jacEntryKinds, m->jacEntryKinds + m->jacEntryCount, 1);
        quarix::prepareLinStruct(lin);
    }
    const int64_t count = m->jacEntryCount;
    std::vector<int64_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [m](int64_t a, int64_t b) {
        return m->jacEntryCons[a] != m->jacEntryCons[b] ? m->jacEntryCons[a] < m->jacEntryCons[b]
                                                        : m->jacEntryVars[a] < m->jacEntryVars[b];
    });
    std::vector<int32_t> cons(count), vars(count);
    std::vector<double> coefs(count);
    for (int64_t k = 0; k < count; ++k) {
        cons[k] = m->jacEntryCons[order[k]];
        vars[k] = m->jacEntryVars[order[k]];
        coefs[k] = m->jacEntryCoefs[order[k]];
    }
    int64_t nnz = 0;
    for (int64_t k = 0; k < count; ++k) {
        if (k > 0 && (cons[k] != cons[k - 1] || vars[k] != vars[k - 1])) ++nnz;
        m->jacEntryCons[k] = cons[k];
        m->jacEntryVars[k] = vars[k];
        m->jacEntryCoefs[k] = coefs[k];
        m->jacEntryPos[k] = nnz;
    }
    if (count > 0) ++nnz;
    lin->conIndexCons = m->jacEntryCons;
    lin->conIndexVars = m->jacEntryVars;
    lin->conCoefs = m->jacEntryCoefs;
    lin->conJacPos = m->jacEntryPos;
    quarix::freeIntArray(&m->jacEntryKinds);
    lin->conNnzAtSolve = lin->conNnz;
    lin->objNnzAtSolve = lin->objNnz;
    m->jacEntryCountAtSolve = m->jacEntryCount;
    lin->conDelCount = 0;
    lin->objDelCount = 0;
    qc->api.modelState = -1;
    return nnz;
}

// A file in the test's temporary directory holding text.
class TempFile {
public:
    // The name is made unique per process and file: CTest runs tests in
    // parallel processes.
    explicit TempFile(const std::string& name, const std::string& text = "")
        : path_(::testing::TempDir() + "qx_" + std::to_string(::getpid()) + "_" + std::to_string(nextId()) + "_" +
                name) {
        std::ofstream f(path_, std::ios::binary);
        f << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }
    std::string read() const {
        std::ifstream f(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    static int nextId() {
        static int id = 0;
        return ++id;
    }
    std::string path_;
};

inline bool fileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// The model as the public calls and the dense evaluation show it.
struct Snapshot {
    int n = 0, m = 0, goal = 0;
    double constant = 0.0;
    std::vector<double> xlo, xup, clo, cup;
    std::vector<int> types, ctypes;
    Dense at0;                        // linear objective (grad) and Jacobian at x = 0
    std::vector<double> objHess;      // n x n Hessian of the objective
    std::vector<std::vector<double>> conHess;  // per constraint with quadratic terms
};

inline Snapshot snapshot(QX_context* qc) {
    Snapshot s;
    EXPECT_EQ(QX_get_number_vars(qc, &s.n), 0);
    EXPECT_EQ(QX_get_number_cons(qc, &s.m), 0);
    s.goal = qc->prob.objGoal;
    s.constant = *qc->model->objConstant;
    s.xlo.resize(s.n);
    s.xup.resize(s.n);
    s.types.resize(s.n);
    s.clo.resize(s.m);
    s.cup.resize(s.m);
    s.ctypes.resize(s.m);
    if (s.n > 0) {
        EXPECT_EQ(QX_get_var_lobnds_all(qc, s.xlo.data()), 0);
        EXPECT_EQ(QX_get_var_upbnds_all(qc, s.xup.data()), 0);
        EXPECT_EQ(QX_get_var_types_all(qc, s.types.data()), 0);
    }
    if (s.m > 0) {
        EXPECT_EQ(QX_get_con_lobnds_all(qc, s.clo.data()), 0);
        EXPECT_EQ(QX_get_con_upbnds_all(qc, s.cup.data()), 0);
        EXPECT_EQ(QX_get_con_types_all(qc, s.ctypes.data()), 0);
    }
    const std::vector<double> zero(s.n, 0.0);
    s.at0 = evalDense(qc, zero);
    s.objHess = s.at0.hess;
    for (int c = 0; c < s.m; ++c) {
        if (s.ctypes[c] != 2) continue;
        std::vector<double> lambda(s.m, 0.0);
        lambda[c] = 1.0;
        s.conHess.push_back(evalDense(qc, zero, lambda, 0.0).hess);
    }
    return s;
}

// a and b agree to the six significant digits the MPS writer keeps.
inline bool sixDigits(double a, double b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 5e-6 * std::max(std::fabs(a), std::fabs(b));
}

// Bounds agree when equal to six digits or both beyond the infinite bound.
inline bool sameBound(double a, double b) {
    const double inf = 1e20;
    if ((a >= inf && b >= inf) || (a <= -inf && b <= -inf)) return true;
    return sixDigits(a, b);
}

inline void expectSameModel(const Snapshot& a, const Snapshot& b, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.n, b.n);
    ASSERT_EQ(a.m, b.m);
    EXPECT_EQ(a.goal, b.goal);
    EXPECT_TRUE(sixDigits(a.constant, b.constant)) << a.constant << " " << b.constant;
    for (int j = 0; j < a.n; ++j) {
        EXPECT_TRUE(sameBound(a.xlo[j], b.xlo[j])) << "xlo " << j << ": " << a.xlo[j] << " " << b.xlo[j];
        EXPECT_TRUE(sameBound(a.xup[j], b.xup[j])) << "xup " << j << ": " << a.xup[j] << " " << b.xup[j];
        // A binary variable reads back as an integer one with bounds [0, 1].
        const int ta = a.types[j] == QX_VARTYPE_BINARY ? QX_VARTYPE_INTEGER : a.types[j];
        const int tb = b.types[j] == QX_VARTYPE_BINARY ? QX_VARTYPE_INTEGER : b.types[j];
        EXPECT_EQ(ta, tb) << "type " << j;
        EXPECT_TRUE(sixDigits(a.at0.grad[j], b.at0.grad[j])) << "objective " << j;
    }
    for (int c = 0; c < a.m; ++c) {
        EXPECT_TRUE(sameBound(a.clo[c], b.clo[c])) << "clo " << c << ": " << a.clo[c] << " " << b.clo[c];
        EXPECT_TRUE(sameBound(a.cup[c], b.cup[c])) << "cup " << c << ": " << a.cup[c] << " " << b.cup[c];
        EXPECT_EQ(a.ctypes[c], b.ctypes[c]) << "constraint type " << c;
    }
    for (size_t k = 0; k < a.at0.jac.size(); ++k)
        EXPECT_TRUE(sixDigits(a.at0.jac[k], b.at0.jac[k])) << "Jacobian entry " << k;
    for (size_t k = 0; k < a.objHess.size(); ++k)
        EXPECT_TRUE(sixDigits(a.objHess[k], b.objHess[k])) << "objective Hessian entry " << k;
    ASSERT_EQ(a.conHess.size(), b.conHess.size());
    for (size_t c = 0; c < a.conHess.size(); ++c)
        for (size_t k = 0; k < a.conHess[c].size(); ++k)
            EXPECT_TRUE(sixDigits(a.conHess[c][k], b.conHess[c][k])) << "constraint Hessian " << c << " " << k;
}

}  // namespace qxtest
