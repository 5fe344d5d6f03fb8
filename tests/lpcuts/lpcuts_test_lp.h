// Small LPs for the cut-generator tests: rows built entry by entry, the LP
// relaxation solved with Clp, the flat entries called with their results read
// back, and the validity check of a cut over every integer assignment.
#pragma once

#include <coin/ClpSimplex.hpp>
#include <coin/CoinPackedMatrix.hpp>
#include <coin/OsiRowCut.hpp>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "lpcuts/lpcuts.h"

namespace lpctest {

// Row-ordered LP: entries of row i sit at positions starts[i] to starts[i] + lengths[i] - 1 of
// cols and vals. numCols reads the length of lo and numRows that of rhs, so the per-column arrays
// and the per-row arrays must each stay in step, which addCol and addRow see to. Tests that want
// malformed input overwrite single elements afterwards.
struct Lp {
    std::vector<int32_t> starts, lengths, cols;
    std::vector<double> vals, rhs;
    std::vector<char> sense;
    std::vector<double> lo, up, obj;
    std::vector<int32_t> type;  // -1 continuous, 0 integer, 1 binary

    int32_t numCols() const { return static_cast<int32_t>(lo.size()); }
    int32_t numRows() const { return static_cast<int32_t>(rhs.size()); }
    // Returns the new column's index, so a later addRow can name the column without counting.
    int32_t addCol(double lower, double upper, int32_t colType, double cost = 0.0) {
        lo.push_back(lower);
        up.push_back(upper);
        type.push_back(colType);
        obj.push_back(cost);
        return numCols() - 1;
    }
    void addRow(const std::vector<std::pair<int32_t, double>>& entries, double right, char s = 'L') {
        // Taken before the entries are pushed, so it is the position of the row's first entry:
        // rows of 2 and 3 entries get starts 0 and 2. An empty row gets length 0 and shares its
        // start with the next row.
        starts.push_back(static_cast<int32_t>(cols.size()));
        lengths.push_back(static_cast<int32_t>(entries.size()));
        for (const auto& e : entries) {
            cols.push_back(e.first);
            vals.push_back(e.second);
        }
        rhs.push_back(right);
        sense.push_back(s);
    }
};

struct Cut {
    std::vector<int32_t> cols;
    std::vector<double> vals;
    double rhs;
    char sense;
    // x is indexed by column number, not by position in the cut, so it must reach the cut's
    // largest column. Subtracting rhs gives the violation: three ones at 0.5 each make 1.5, which
    // is 0.5 above a right-hand side of 1.
    double at(const std::vector<double>& x) const {
        double s = 0.0;
        for (size_t k = 0; k < cols.size(); ++k) s += vals[k] * x[cols[k]];
        return s;
    }
    double norm() const {
        double s = 0.0;
        for (const double v : vals) s += v * v;
        return std::sqrt(s);
    }
};

struct CutResult {
    int result = -1;
    // A count cannot be -7, so a test can tell an output the entry left alone from one it set to
    // 0.
    int32_t numCuts = -7;
    int32_t numCutElements = -7;
    std::vector<int32_t> starts, lengths;
    std::vector<Cut> cuts;
    bool allocated = false;  // the six arrays were set
};

// The six arrays an entry allocates; read into a CutResult and freed.
struct CutArrays {
    int32_t *starts = nullptr, *lengths = nullptr, *indices = nullptr;
    double *elements = nullptr, *rhs = nullptr;
    char* sense = nullptr;

    // Needs r.result and r.numCuts already filled by the entry. The allocated flag is recorded
    // first because release sets the pointers back to null.
    void takeInto(CutResult& r) {
        r.allocated = starts != nullptr && lengths != nullptr && indices != nullptr && elements != nullptr &&
                      rhs != nullptr && sense != nullptr;
        // With result 1 and no cuts the loop does nothing, yet the arrays are still freed below.
        if (r.result == 1 && r.allocated) {
            for (int32_t k = 0; k < r.numCuts; ++k) {
                r.starts.push_back(starts[k]);
                r.lengths.push_back(lengths[k]);
                Cut c{{}, {}, rhs[k], sense[k]};
                // The starts index the shared indices and elements: with starts {0, 2} and lengths
                // {2, 3} the second cut reads positions 2 to 4.
                for (int32_t e = starts[k]; e < starts[k] + lengths[k]; ++e) {
                    c.cols.push_back(indices[e]);
                    c.vals.push_back(elements[e]);
                }
                r.cuts.push_back(c);
            }
        }
        release();
    }
    // free accepts null, so a partly filled set can be released, and the reset makes a second call
    // harmless. Called on a derived struct, it resets just these six pointers and leaves the
    // derived fields as they were.
    void release() {
        for (void* p : {static_cast<void*>(starts), static_cast<void*>(lengths), static_cast<void*>(indices),
                        static_cast<void*>(elements), static_cast<void*>(rhs), static_cast<void*>(sense)})
            std::free(p);
        *this = CutArrays();
    }
};

inline CutResult runMir(const Lp& lp, const std::vector<double>& x, double infinity = 1e20) {
    CutResult r;
    CutArrays a;
    r.result = quarix::Cgl_generateMirCuts(
        lp.numRows(), lp.numCols(), static_cast<int32_t>(lp.cols.size()), lp.starts.data(), lp.lengths.data(),
        lp.cols.data(), infinity, lp.vals.data(), lp.lo.data(), lp.up.data(), lp.rhs.data(), lp.sense.data(),
        x.data(), lp.type.data(), 0, &r.numCuts, &r.numCutElements, &a.starts, &a.lengths, &a.indices,
        &a.elements, &a.rhs, &a.sense);
    a.takeInto(r);
    return r;
}

inline CutResult runClique(const Lp& lp, const std::vector<double>& x, double cliqueTolerance = 0.001,
                           double infinity = 1e20, double fracTolerance = 0x1p-52) {
    CutResult r;
    CutArrays a;
    // The tolerances are neighbouring doubles and the entry takes them in a different order from
    // this function, so a swap would still compile.
    r.result = quarix::Cgl_generateCliqueCuts(
        lp.numRows(), lp.numCols(), static_cast<int32_t>(lp.cols.size()), lp.starts.data(), lp.lengths.data(),
        lp.cols.data(), fracTolerance, infinity, cliqueTolerance, lp.vals.data(), lp.lo.data(), lp.up.data(),
        lp.rhs.data(), lp.sense.data(), x.data(), lp.type.data(), 0, &r.numCuts, &r.numCutElements, &a.starts,
        &a.lengths, &a.indices, &a.elements, &a.rhs, &a.sense);
    a.takeInto(r);
    return r;
}

// The row cut  sum vals * cols <= ub.
inline OsiRowCut rowCut(const std::vector<int>& cols, const std::vector<double>& vals, double ub) {
    OsiRowCut c;
    c.setRow(static_cast<int>(cols.size()), cols.data(), vals.data());
    // The lowest double leaves the row without a lower bound, so it reads as a one-sided 'L' cut.
    c.setLb(-DBL_MAX);
    c.setUb(ub);
    return c;
}

// Loads the rows in their senses into a silent Clp model.
inline void loadClp(const Lp& lp, ClpSimplex& m) {
    // The triplet constructor wants a row index for each entry: lengths {2, 3} become 0, 0, 1, 1,
    // 1. starts is not read, so the rows must lie one after another without gaps, as addRow stores
    // them.
    std::vector<int32_t> rowIdx;
    for (int32_t i = 0; i < lp.numRows(); ++i)
        for (int32_t e = 0; e < lp.lengths[i]; ++e) rowIdx.push_back(i);
    std::vector<int32_t> cols(lp.cols);
    std::vector<double> vals(lp.vals);
    const CoinPackedMatrix a(false, rowIdx.data(), cols.data(), vals.data(), static_cast<CoinBigIndex>(vals.size()));
    CoinPackedMatrix byRow(a);
    // The triplets give dimensions only up to the largest index used. A last column without
    // entries would be lost, and the matrix would no longer match the bound arrays passed below.
    byRow.setDimensions(lp.numRows(), lp.numCols());
    std::vector<double> rlo(lp.rhs.size()), rup(lp.rhs.size());
    for (size_t i = 0; i < lp.rhs.size(); ++i) {
        // 'L' drops the lower side and 'G' the upper one; another sense keeps rhs on both sides
        // and so becomes an equation.
        rlo[i] = lp.sense[i] == 'L' ? -COIN_DBL_MAX : lp.rhs[i];
        rup[i] = lp.sense[i] == 'G' ? COIN_DBL_MAX : lp.rhs[i];
    }
    m.setLogLevel(0);
    m.loadProblem(byRow, lp.lo.data(), lp.up.data(), lp.obj.data(), rlo.data(), rup.data());
}

// The LP relaxation's optimum (minimising obj); empty when Clp finds none.
inline std::vector<double> solveRelaxation(const Lp& lp, double* objective = nullptr) {
    ClpSimplex m;
    loadClp(lp, m);
    m.dual();
    // Infeasible, unbounded and stopped solves end here alike, with *objective left untouched.
    if (!m.isProvenOptimal()) return {};
    if (objective != nullptr) *objective = m.objectiveValue();
    return std::vector<double>(m.primalColumnSolution(), m.primalColumnSolution() + lp.numCols());
}

// The largest (cut row - rhs) over every assignment of the integer columns
// (each within its bounds, which must be small) and the continuous values
// that satisfy the rows; -DBL_MAX when no assignment is feasible, +inf when
// the cut row is unbounded over a feasible assignment.
inline double largestExcess(const Lp& lp, const Cut& cut) {
    std::vector<int32_t> ints;
    for (int32_t j = 0; j < lp.numCols(); ++j)
        if (lp.type[j] >= 0) ints.push_back(j);
    std::vector<double> value(ints.size());
    // Bounds are rounded inward: a column between 0.5 and 2.5 runs over 1 and 2.
    for (size_t k = 0; k < ints.size(); ++k) value[k] = std::ceil(lp.lo[ints[k]]);
    double worst = -DBL_MAX;
    for (;;) {
        Lp fixed = lp;
        // Equal bounds pin the integer columns, so the LP below moves only the continuous ones and
        // finds the worst point of this assignment.
        for (size_t k = 0; k < ints.size(); ++k) fixed.lo[ints[k]] = fixed.up[ints[k]] = value[k];
        fixed.obj.assign(static_cast<size_t>(lp.numCols()), 0.0);
        // Clp minimises, hence the minus sign. The LP's own costs were cleared above, as they
        // would pull the solution away from the largest cut row.
        for (size_t k = 0; k < cut.cols.size(); ++k) fixed.obj[cut.cols[k]] -= cut.vals[k];  // maximise the row
        ClpSimplex m;
        loadClp(fixed, m);
        m.primal();
        if (m.isProvenOptimal()) {
            const std::vector<double> xs(m.primalColumnSolution(), m.primalColumnSolution() + lp.numCols());
            worst = std::max(worst, cut.at(xs) - cut.rhs);
        } else if (m.isProvenDualInfeasible()) {
            return INFINITY;
        }
        // Counts like an odometer with the first column turning fastest: two binaries give (0,0),
        // (1,0), (0,1), (1,1). A column at its top goes back to its lowest value and carries to
        // the next; a carry past the last one ends the search. Without integer columns the single
        // LP is solved once. The number of LPs is the product of the ranges.
        size_t k = 0;
        for (; k < ints.size(); ++k) {
            if (value[k] + 1.0 <= std::floor(lp.up[ints[k]])) {
                value[k] += 1.0;
                break;
            }
            value[k] = std::ceil(lp.lo[ints[k]]);
        }
        if (k == ints.size()) break;
    }
    return worst;
}

inline std::string testDataPath(const char* rel) { return std::string(QX_TESTDATA_DIR) + "/" + rel; }

}  // namespace lpctest
