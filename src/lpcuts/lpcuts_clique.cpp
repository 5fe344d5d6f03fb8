// The clique generator: its settings, the statements that rebuild them, and
// the array call that builds the working data and runs both searches.
#include "lpcuts/lpcuts_clique.h"

#include <coin/OsiCuts.hpp>
#include <coin/OsiRowCut.hpp>

#include <algorithm>

namespace quarix {

// Just these three settings come from the caller. The search switches, candidate thresholds and
// next-node method start from the initialisers in the class.
CglClique::CglClique(bool setPacking, bool justOriginalRows, double minViolation)
    : setPacking_(setPacking), justOriginalRows_(justOriginalRows), minViolation_(minViolation) {}

namespace {

// The text has to match the enumerator's spelling, because generateCpp pastes it after
// "CglClique::" to form a statement. A value outside the three cases gets the name of the class's
// default method.
const char* methodName(CliqueNextNodeMethod m) {
    switch (m) {
        case SCL_MIN_DEGREE:
            return "SCL_MIN_DEGREE";
        case SCL_MAX_DEGREE:
            return "SCL_MAX_DEGREE";
        case SCL_MAX_XJ_MAX_DEG:
            return "SCL_MAX_XJ_MAX_DEG";
    }
    return "SCL_MAX_XJ_MAX_DEG";
}

const char* boolName(bool b) { return b ? "true" : "false"; }

int key(bool differs) { return differs ? 3 : 4; }

}  // namespace

// Each setting is compared with a reference generator. The result picks only the digit in front of
// the line, so a setter line is written even for an unchanged setting. The file stays open for the
// caller.
std::string CglClique::generateCpp(FILE* fp) {
    // With minViolation_ 0.1 the setMinViolation line starts with 4, and with 0.2 it starts with
    // 3. The reference values must stay in step with the defaults that readers of the "3" and "4"
    // lines assume.
    const CglClique other(false, false, 0.1);
    std::fprintf(fp, "0#include \"CglClique.hpp\"\n");
    std::fprintf(fp, "3  CglClique clique;\n");
    std::fprintf(fp, "%d  clique.setStarCliqueNextNodeMethod(CglClique::%s);\n",
                 key(starCliqueNextNodeMethod_ != other.starCliqueNextNodeMethod_),
                 methodName(starCliqueNextNodeMethod_));
    std::fprintf(fp, "%d  clique.setStarCliqueCandidateLengthThreshold(%d);\n",
                 key(starCliqueCandidateLengthThreshold_ != other.starCliqueCandidateLengthThreshold_),
                 starCliqueCandidateLengthThreshold_);
    std::fprintf(fp, "%d  clique.setRowCliqueCandidateLengthThreshold(%d);\n",
                 key(rowCliqueCandidateLengthThreshold_ != other.rowCliqueCandidateLengthThreshold_),
                 rowCliqueCandidateLengthThreshold_);
    std::fprintf(fp, "%d  clique.setStarCliqueReport(%s);\n", key(starCliqueReport_ != other.starCliqueReport_),
                 boolName(starCliqueReport_));
    std::fprintf(fp, "%d  clique.setRowCliqueReport(%s);\n", key(rowCliqueReport_ != other.rowCliqueReport_),
                 boolName(rowCliqueReport_));
    std::fprintf(fp, "%d  clique.setDoStarClique(%s);\n", key(doStarClique_ != other.doStarClique_),
                 boolName(doStarClique_));
    std::fprintf(fp, "%d  clique.setDoRowClique(%s);\n", key(doRowClique_ != other.doRowClique_),
                 boolName(doRowClique_));
    std::fprintf(fp, "%d  clique.setMinViolation(%g);\n", key(minViolation_ != other.minViolation_), minViolation_);
    std::fprintf(fp, "%d  clique.setAggressiveness(%d);\n", key(getAggressiveness() != other.getAggressiveness()),
                 getAggressiveness());
    // The returned name must equal the variable declared in the "3  CglClique clique;" line, since
    // the setter statements above refer to it.
    return "clique";
}

void CglClique::generateCutsFromArrays(int32_t numRows, int32_t numCols, int32_t, const int32_t* rowStarts,
                                       const int32_t* rowLengths, double fracTolerance, const int32_t* colIndices,
                                       const double* elements, const double* colLower, const double* colUpper,
                                       const double* rowRhs, const char* rowSense, const double* x,
                                       const int32_t* colType, int16_t, OsiCuts& cuts, const CglTreeInfo& info) {
    const LpCutInput in{numRows,  numCols,  rowStarts, rowLengths, colIndices, elements,
                        colLower, colUpper, rowRhs,    rowSense,   x,          colType};
    // In a tree the formulation rows come first; rows added later are left out.
    int32_t rowCount = numRows;
    // The clamp keeps the row loops inside the caller's arrays: with 30 rows, a formulation_rows
    // of 40 gives 30, and -1 gives 0.
    if (info.inTree && justOriginalRows_) rowCount = std::max(0, std::min(info.formulation_rows, numRows));
    // The collection may already hold cuts on entry, so the old size marks where this call's own
    // cuts begin.
    const int cutsBefore = cuts.sizeRowCuts();

    CliqueGraph g;
    // In this mode neither colType nor the row coefficients are examined. The cuts are then valid
    // only if each row really allows at most one of its selected columns to be 1.
    if (setPacking_) {
        selectFractionalColumns(numCols, x, fracTolerance, g);
        selectAllRows(rowCount, g);
    } else {
        // Columns have to be selected before rows, because the row test looks up nodeOfColumn to
        // learn which coefficients must be exactly 1.
        selectFractionalBinaryColumns(numCols, colType, x, fracTolerance, g);
        selectSetPackingRows(in, rowCount, g);
    }
    // These three steps depend on each other in this order: the conflict matrix is built from the
    // submatrix's row lists, and the degrees are counted from the conflict matrix.
    buildSetPackingSubmatrix(in, g);
    buildConflictMatrix(g);
    buildNodeData(g);

    const CliqueSearchSettings settings{minViolation_, starCliqueNextNodeMethod_,
                                        starCliqueCandidateLengthThreshold_, rowCliqueCandidateLengthThreshold_};
    // The search sizes its candidate and processed lists from numNodes, so it can be created only
    // once the nodes are selected.
    CliqueSearch search(g, settings, cuts);
    // Both searches may reach the same clique. recordCliqueCut inserts without duplicates, so a
    // star clique equal to an earlier row clique adds nothing.
    if (doRowClique_) searchRowCliques(search);
    if (doStarClique_) searchStarCliques(search);

    // Outside a tree, option bit 4 is enough on any pass, while bit 8 counts only on pass 0:
    // options 8 with pass 1 skips the block. The printed number is the size of the whole
    // collection, including cuts present before the call.
    if (!info.inTree && ((info.options & 4) != 0 || ((info.options & 8) != 0 && info.pass == 0))) {
        std::printf("Number cuts founds  %d\n", cuts.sizeRowCuts());
        std::fflush(stdout);
        for (int k = cutsBefore; k < cuts.sizeRowCuts(); ++k) cuts.rowCutPtr(k)->setGloballyValid();
    }
}

}  // namespace quarix
