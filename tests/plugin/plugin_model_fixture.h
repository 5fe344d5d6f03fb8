// Models in the stand-in host's tables for the transfer, callback and result
// tests: HS071 with host-evaluated rows, LPs and QPs read from MPS files, and
// small hand-made models.
#pragma once

#include <coin/CoinMpsIO.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "plugin_test_util.h"

namespace qxmtest {

constexpr double kInf = DBL_MAX;

// The definitions of the model tests: those of the other tests and the
// options that the model and result transfer read.
inline std::string modelDefinitions() {
    return std::string(defaultDefinitions()) +
           "useq 1 0\n"
           "qextractalg 1 0\n"
           "initvalues0 1 0\n"
           "initvalues 1 0\n"
           "feastolabs 2 0\n"
           "opttolabs 2 0\n"
           "mip_method 1 2001\n"
           "algorithm 1 1003\n";
}

inline standin::Entry lin(int col, double value) { return {col, value, 0}; }
inline standin::Entry quad(int col, double linearCoef) { return {col, linearCoef, 1}; }
inline standin::Entry nonlin(int col) { return {col, 0.0, 2}; }

// HS071: min x0 x3 (x0+x1+x2) + x2 s.t. x0x1x2x3 >= 25, sum x^2 = 40,
// 1 <= x <= 5, start (1,5,5,1); f* = 17.0140173. Everything is nonlinear and
// evaluated by the host. The host's Hessian is objW·∇²f − conW·Σλ∇²c, so the
// plug-in's constraint weight −1 gives the solver's Lagrangian.
inline void buildHs071(standin::ModelObject* mo) {
    standin::resizeVariables(4);
    const double start[4] = {1, 5, 5, 1};
    for (int j = 0; j < 4; ++j) {
        mo->vars[j].lo = 1;
        mo->vars[j].up = 5;
        mo->vars[j].level = start[j];
        mo->vars[j].name = "x" + std::to_string(j);
    }
    mo->type = 3;  // nonlinear
    mo->objective.order = 3;
    mo->objective.entries = {nonlin(0), nonlin(1), nonlin(2), nonlin(3)};
    mo->objective.nl.value = [](const double* x, double* f) {
        *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
        return 0;
    };
    mo->objective.nl.gradient = [](const double* x, double* g) {
        g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
        g[1] = x[0] * x[3];
        g[2] = x[0] * x[3] + 1;
        g[3] = x[0] * (x[0] + x[1] + x[2]);
        return 0;
    };
    standin::Row product;
    product.type = 1;
    product.rhs = 25;
    product.order = 3;
    product.entries = {nonlin(0), nonlin(1), nonlin(2), nonlin(3)};
    product.name = "product";
    product.nl.value = [](const double* x, double* f) {
        *f = x[0] * x[1] * x[2] * x[3];
        return 0;
    };
    product.nl.gradient = [](const double* x, double* g) {
        g[0] = x[1] * x[2] * x[3];
        g[1] = x[0] * x[2] * x[3];
        g[2] = x[0] * x[1] * x[3];
        g[3] = x[0] * x[1] * x[2];
        return 0;
    };
    standin::Row sphere = product;
    sphere.type = 0;
    sphere.rhs = 40;
    sphere.name = "sphere";
    sphere.nl.value = [](const double* x, double* f) {
        *f = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
        return 0;
    };
    sphere.nl.gradient = [](const double* x, double* g) {
        for (int j = 0; j < 4; ++j) g[j] = 2 * x[j];
        return 0;
    };
    mo->rows = {product, sphere};
    // Lower triangle, row by row.
    mo->hessian.rows.clear();
    mo->hessian.cols.clear();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c <= r; ++c) {
            mo->hessian.rows.push_back(r);
            mo->hessian.cols.push_back(c);
        }
    }
    auto dense = [](const double* x, const double* lambda, double objW, double conW, double H[4][4]) {
        const double s = -conW;
        double f[4][4] = {{2 * x[3], x[3], x[3], 2 * x[0] + x[1] + x[2]},
                          {x[3], 0, 0, x[0]},
                          {x[3], 0, 0, x[0]},
                          {2 * x[0] + x[1] + x[2], x[0], x[0], 0}};
        double p[4][4] = {{0, x[2] * x[3], x[1] * x[3], x[1] * x[2]},
                          {x[2] * x[3], 0, x[0] * x[3], x[0] * x[2]},
                          {x[1] * x[3], x[0] * x[3], 0, x[0] * x[1]},
                          {x[1] * x[2], x[0] * x[2], x[0] * x[1], 0}};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                H[r][c] = objW * f[r][c] + s * lambda[0] * p[r][c] + (r == c ? s * lambda[1] * 2 : 0);
            }
        }
    };
    mo->hessian.value = [dense](const double* x, const double* lambda, double objW, double conW,
                                double* values) {
        double H[4][4];
        dense(x, lambda, objW, conW, H);
        int k = 0;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c <= r; ++c) values[k++] = H[r][c];
        }
        return 0;
    };
    mo->hessian.product = [dense](const double* x, const double* lambda, const double* v,
                                  double objW, double conW, double* hv) {
        double H[4][4];
        dense(x, lambda, objW, conW, H);
        for (int r = 0; r < 4; ++r) {
            hv[r] = 0;
            for (int c = 0; c < 4; ++c) hv[r] += H[r][c] * v[c];
        }
        return 0;
    };
}

// An LP or QP read from an MPS file: the host's tables and the data for a
// direct solve.
struct MpsModel {
    int n = 0, m = 0;
    std::vector<double> colLower, colUpper, cost, rowLower, rowUpper;
    CoinPackedMatrix byRow;
    double objConst = 0.0;
    std::vector<int> qRows, qCols;  // lower triangle of the objective's Q
    std::vector<double> qValues;
};

inline std::string testDataFile(const std::string& relative) {
    return std::string(QX_TESTDATA_DIR) + "/" + relative;
}

// Reads the file (QPS when quadratic); false when it is absent or unreadable.
inline bool readMps(const std::string& path, bool quadratic, MpsModel* out) {
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        std::fclose(f);
    } else {
        return false;
    }
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    if (io.readMps(path.c_str(), "") != 0) return false;
    out->n = io.getNumCols();
    out->m = io.getNumRows();
    out->colLower.assign(io.getColLower(), io.getColLower() + out->n);
    out->colUpper.assign(io.getColUpper(), io.getColUpper() + out->n);
    out->cost.assign(io.getObjCoefficients(), io.getObjCoefficients() + out->n);
    out->rowLower.assign(io.getRowLower(), io.getRowLower() + out->m);
    out->rowUpper.assign(io.getRowUpper(), io.getRowUpper() + out->m);
    out->byRow = *io.getMatrixByRow();
    out->objConst = -io.objectiveOffset();
    if (quadratic) {
        CoinBigIndex* start = nullptr;
        int* column = nullptr;
        double* element = nullptr;
        if (io.readQuadraticMps(nullptr, start, column, element, 0) != 0) return false;
        for (int c = 0; c < out->n; ++c) {
            for (CoinBigIndex k = start[c]; k < start[c + 1]; ++k) {
                if (column[k] < c) continue;  // keep the lower triangle
                out->qRows.push_back(column[k]);
                out->qCols.push_back(c);
                out->qValues.push_back(element[k]);
            }
        }
        delete[] start;
        delete[] column;
        delete[] element;
    }
    return true;
}

// The model into the host's tables: rows =E=, =G= or =L= (no ranges), the
// objective linear or, with a Q matrix, quadratic (entries of kind 1).
inline void toHost(const MpsModel& mps, standin::ModelObject* mo) {
    standin::resizeVariables(mps.n);
    mo->type = mps.qValues.empty() ? 1 : 4;
    for (int j = 0; j < mps.n; ++j) {
        mo->vars[j].lo = mps.colLower[j];
        mo->vars[j].up = mps.colUpper[j];
    }
    std::vector<bool> inQ(static_cast<size_t>(mps.n), false);
    for (size_t k = 0; k < mps.qValues.size(); ++k) {
        inQ[mps.qRows[k]] = inQ[mps.qCols[k]] = true;
        mo->objective.q.push_back({mps.qRows[k], mps.qCols[k], mps.qValues[k]});
    }
    mo->objective.order = mps.qValues.empty() ? 1 : 2;
    for (int j = 0; j < mps.n; ++j) {
        if (inQ[j]) {
            mo->objective.entries.push_back(quad(j, mps.cost[j]));
        } else if (mps.cost[j] != 0.0) {
            mo->objective.entries.push_back(lin(j, mps.cost[j]));
        }
    }
    mo->objConst = mps.objConst;
    mo->rows.assign(static_cast<size_t>(mps.m), standin::Row());
    for (int i = 0; i < mps.m; ++i) {
        standin::Row& row = mo->rows[i];
        const double lo = mps.rowLower[i], up = mps.rowUpper[i];
        row.type = lo == up ? 0 : up >= kInf ? 1 : 2;
        row.rhs = row.type == 1 ? lo : up;
        const CoinShallowPackedVector v = mps.byRow.getVector(i);
        for (int k = 0; k < v.getNumElements(); ++k) {
            row.entries.push_back(lin(v.getIndices()[k], v.getElements()[k]));
        }
    }
}

// The same model solved directly; the solver's return code.
inline int solveDirect(const MpsModel& mps, std::vector<double>* x, std::vector<double>* lambda,
                       double* obj) {
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return -1;
    QX_set_int_param(qc, 1015, 0);  // outlev
    QX_add_vars(qc, mps.n, nullptr);
    QX_set_var_lobnds_all(qc, mps.colLower.data());
    QX_set_var_upbnds_all(qc, mps.colUpper.data());
    QX_add_cons(qc, mps.m, nullptr);
    QX_set_con_lobnds_all(qc, mps.rowLower.data());
    QX_set_con_upbnds_all(qc, mps.rowUpper.data());
    for (int i = 0; i < mps.m; ++i) {
        const CoinShallowPackedVector v = mps.byRow.getVector(i);
        QX_add_con_linear_struct_one(qc, v.getNumElements(), i, v.getIndices(), v.getElements());
    }
    std::vector<int> all(static_cast<size_t>(mps.n));
    for (int j = 0; j < mps.n; ++j) all[j] = j;
    QX_add_obj_linear_struct(qc, mps.n, all.data(), mps.cost.data());
    QX_add_obj_constant(qc, mps.objConst);
    std::vector<double> q = mps.qValues;
    for (size_t k = 0; k < q.size(); ++k) {
        if (mps.qRows[k] == mps.qCols[k]) q[k] *= 0.5;  // 1/2 x'Qx
    }
    if (!q.empty()) {
        QX_add_obj_quadratic_struct(qc, static_cast<int64_t>(q.size()), mps.qRows.data(),
                                    mps.qCols.data(), q.data());
    }
    const int rc = QX_solve(qc);
    x->assign(static_cast<size_t>(mps.n), 0.0);
    lambda->assign(static_cast<size_t>(mps.n + mps.m), 0.0);
    int status = 0;
    QX_get_solution(qc, &status, obj, x->data(), lambda->data());
    QX_free(&qc);
    return rc;
}

// The plug-in's tests on models: the model definitions and quiet solver output.
class ModelTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        writeDefinitions(modelDefinitions());
        host().env.sync = {{"outlev", "0"}};
    }
    // qxmReadyAPI then qxmCallSolver; the result of the second.
    int readyAndSolve() {
        const int rc = ready();
        EXPECT_EQ(rc, 0);
        if (rc != 0) return rc;
        return qxmCallSolver(handle_);
    }
    // A user option file with the given lines.
    void optionFile(const std::string& text) {
        writeFile(file("quarix.opt"), text);
        host().model.optFile = 1;
        host().model.optFileName = file("quarix.opt");
    }
    standin::ModelObject& mo() { return host().model; }
};

}  // namespace qxmtest
