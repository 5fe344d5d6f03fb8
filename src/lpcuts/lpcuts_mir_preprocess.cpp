// Preprocessing of the mixed-integer-rounding generator: a type for every
// row, the variable bounds stated by two-column rows, and the lists of rows
// that start an aggregation.
#include <cfloat>
#include <cmath>

#include "lpcuts/lpcuts_mir_rows.h"

namespace quarix {

// Sorts LP rows by the kinds of columns they hold and derives the start-row lists and variable
// bounds that cut separation works from. mirRowType judges one row alone; mirPreprocessRows first
// types the rows with it, then turns two-column rows into entries of vubs and vlbs, and last picks
// the continuous rows that touch a bounded column. That last pass must wait for the finished bound
// tables, because a bound may come from a row further down. Typing and bound reading skip entries
// by the same epsilon, so they agree on which two columns count.
MirRowType mirRowType(int32_t length, const int32_t* cols, const double* coefs, const int32_t* colType, char sense,
                      double rhs, double epsilon) {
    if (length == 0) return MIR_ROW_UNDEFINED;
    if (sense == 'N' || rhs == DBL_MAX || rhs == -DBL_MAX) return MIR_ROW_OTHER;
    int32_t numInt = 0, numCont = 0;
    double contCoef = 0.0;
    for (int32_t e = 0; e < length; ++e) {
        if (std::fabs(coefs[e]) <= epsilon) continue;
        if (colType[cols[e]] >= 0) {
            ++numInt;
        } else {
            ++numCont;
            // Holds the last continuous coefficient seen, so it is only meaningful when numCont is
            // 1, as the variable-bound test below requires.
            contCoef = coefs[e];
        }
    }
    if (numInt == 0) return MIR_ROW_CONT;
    // An all-integer equality becomes MIR_ROW_OTHER and so enters none of the start-row lists.
    if (numCont == 0) return sense == 'L' || sense == 'G' ? MIR_ROW_INT : MIR_ROW_OTHER;
    // A variable bound has no constant term, so a row with a larger right-hand side falls through
    // to MIR_ROW_MIX.
    if (numInt == 1 && numCont == 1 && std::fabs(rhs) <= epsilon) {
        // a_j y + a_k x <= 0 with a_k > 0 reads x <= (-a_j / a_k) y.
        if (sense == 'L') return contCoef > 0.0 ? MIR_ROW_VARUB : MIR_ROW_VARLB;
        // Dividing by a negative coefficient flips the sense: 6y - 2x >= 0 reads x <= 3y, an upper
        // bound.
        if (sense == 'G') return contCoef < 0.0 ? MIR_ROW_VARUB : MIR_ROW_VARLB;
        if (sense == 'E') return MIR_ROW_VAREQ;
        return MIR_ROW_UNDEFINED;
    }
    return MIR_ROW_MIX;
}

void mirPreprocessRows(const LpCutInput& in, const MirParameters& params, MirRowData& data) {
    // The lists below grow by push_back, so entries of an earlier call must go first.
    data = MirRowData();
    data.numRows = in.numRows;
    data.numCols = in.numCols;
    data.sense.assign(in.rowSense, in.rowSense + in.numRows);
    data.rhs.assign(in.rowRhs, in.rowRhs + in.numRows);
    data.rowTypes.resize(static_cast<size_t>(in.numRows));
    for (int32_t i = 0; i < in.numRows; ++i)
        data.rowTypes[i] = mirRowType(in.rowLengths[i], in.colIndices + in.rowStarts[i],
                                      in.elements + in.rowStarts[i], in.colType, data.sense[i], data.rhs[i],
                                      params.epsilon);
    data.vubs.assign(static_cast<size_t>(in.numCols), MirVariableBound());
    data.vlbs.assign(static_cast<size_t>(in.numCols), MirVariableBound());
    data.rowList.reserve(static_cast<size_t>(in.numRows));
    for (int32_t i = 0; i < in.numRows; ++i) {
        data.rowList.push_back(i);
        const MirRowType type = data.rowTypes[i];
        if (type == MIR_ROW_MIX) data.mixedRows.push_back(i);
        if (type == MIR_ROW_CONT) data.continuousRows.push_back(i);
        if (type == MIR_ROW_INT) data.integerRows.push_back(i);
        if (type != MIR_ROW_VARUB && type != MIR_ROW_VARLB && type != MIR_ROW_VAREQ) continue;
        // Exactly one integer column j and one continuous column k count; the
        // right-hand side (at most epsilon) is taken as 0. A later row
        // overwrites an earlier bound of the same column.
        int32_t j = -1, k = -1;
        double aj = 0.0, ak = 0.0;
        for (int32_t e = in.rowStarts[i]; e < in.rowStarts[i] + in.rowLengths[i]; ++e) {
            if (std::fabs(in.elements[e]) <= params.epsilon) continue;
            if (in.colType[in.colIndices[e]] >= 0) {
                j = in.colIndices[e];
                aj = in.elements[e];
            } else {
                k = in.colIndices[e];
                ak = in.elements[e];
            }
        }
        // The row type guarantees |ak| > epsilon, so the division is defined; 2x - 6y <= 0 gives
        // factor 6 / 2 = 3.
        const MirVariableBound bound{j, -aj / ak};
        if (type == MIR_ROW_VARUB || type == MIR_ROW_VAREQ) data.vubs[k] = bound;
        if (type == MIR_ROW_VARLB || type == MIR_ROW_VAREQ) data.vlbs[k] = bound;
    }
    for (const int32_t i : data.continuousRows) {
        for (int32_t e = in.rowStarts[i]; e < in.rowStarts[i] + in.rowLengths[i]; ++e) {
            const int32_t c = in.colIndices[e];
            if (data.vubs[c].column != params.undefined || data.vlbs[c].column != params.undefined) {
                data.continuousVbRows.push_back(i);
                // One bounded column is enough; stopping here lists the row only once.
                break;
            }
        }
    }
}

}  // namespace quarix
