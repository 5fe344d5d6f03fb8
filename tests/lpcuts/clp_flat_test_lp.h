// Column-ordered LPs for the tests of the flat Clp interface: a small one
// written out here and the netlib files read with CoinUtils' MPS reader.
#pragma once

#include <coin/CoinMpsIO.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lpcuts/lpcuts_clp_flat.h"

namespace clptest {

struct ColLp {
    int numCols = 0, numRows = 0;
    std::vector<int32_t> starts, rows;
    std::vector<double> values, colLo, colUp, obj, rowLo, rowUp;
    double objOffset = 0.0;  // objective = c'x + objOffset

    int load(quarix::Clp_Simplex* h) const {
        return quarix::Clp_loadProblem(h, numCols, numRows, starts.data(), rows.data(), values.data(),
                                       colLo.data(), colUp.data(), obj.data(), rowLo.data(), rowUp.data());
    }
};

// min -x0 - 2 x1 - 0.4 x2
//   x0 +   x1 + x2 <= 4
//   x0 + 3 x1      <= 6
//   x0 -   x1      >= -2
//   0 <= x0 <= 3, 0 <= x1, 0 <= x2 <= 0.5       optimum -5 at (3, 1, 0), unique:
// moving along the first row's edge trades 1 of x0 for 1/3 of x1 and 2/3 of
// x2, a loss of 1/15 per unit.
inline ColLp smallLp() {
    ColLp lp;
    lp.numCols = 3;
    lp.numRows = 3;
    lp.starts = {0, 3, 6, 7};
    lp.rows = {0, 1, 2, 0, 1, 2, 0};
    lp.values = {1, 1, 1, 1, 3, -1, 1};
    lp.colLo = {0, 0, 0};
    lp.colUp = {3, 1e30, 0.5};
    lp.obj = {-1, -2, -0.4};
    lp.rowLo = {-1e30, -1e30, -2};
    lp.rowUp = {4, 6, 1e30};
    return lp;
}
constexpr double kSmallLpOptimum = -5.0;

inline std::string testDataPath(const std::string& rel) { return std::string(QX_TESTDATA_DIR) + "/" + rel; }

inline bool readMps(const std::string& path, ColLp* lp) {
    if (!std::ifstream(path).good()) return false;
    CoinMpsIO io;
    io.messageHandler()->setLogLevel(0);
    if (io.readMps(path.c_str(), "") != 0) return false;
    CoinPackedMatrix byCol(*io.getMatrixByCol());
    byCol.removeGaps();
    lp->numCols = io.getNumCols();
    lp->numRows = io.getNumRows();
    lp->starts.assign(byCol.getVectorStarts(), byCol.getVectorStarts() + lp->numCols + 1);
    lp->rows.assign(byCol.getIndices(), byCol.getIndices() + byCol.getNumElements());
    lp->values.assign(byCol.getElements(), byCol.getElements() + byCol.getNumElements());
    lp->colLo.assign(io.getColLower(), io.getColLower() + lp->numCols);
    lp->colUp.assign(io.getColUpper(), io.getColUpper() + lp->numCols);
    lp->obj.assign(io.getObjCoefficients(), io.getObjCoefficients() + lp->numCols);
    lp->rowLo.assign(io.getRowLower(), io.getRowLower() + lp->numRows);
    lp->rowUp.assign(io.getRowUpper(), io.getRowUpper() + lp->numRows);
    lp->objOffset = -io.objectiveOffset();
    return true;
}

// The optima of the netlib table of the test data's README, by file name.
inline std::map<std::string, double> netlibOptima() {
    std::map<std::string, double> out;
    std::ifstream in(testDataPath("README.md"));
    std::string line;
    bool inNetlib = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inNetlib = line.find("netlib/") != std::string::npos;
        if (!inNetlib || line.find(".mps") == std::string::npos) continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '|')) {
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            if (a != std::string::npos) cells.push_back(cell.substr(a, b - a + 1));
        }
        if (cells.size() >= 3) out[cells[0]] = std::stod(cells[2]);
    }
    return out;
}

}  // namespace clptest
