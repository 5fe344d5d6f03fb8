// The clique cut generator on plain LP arrays: cliques of fractional binary
// columns from the set-packing rows, cut off when their values sum past
// 1 + minViolation. Its solver-interface road produces nothing; all work goes
// through generateCutsFromArrays. Between calls it holds only its settings.
#pragma once

#include <coin/CglCutGenerator.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

#include "lpcuts/lpcuts_clique_search.h"

namespace quarix {

class CglClique : public CglCutGenerator {
public:
    // setPacking: every row is a set-packing row and columns need no binary
    // marker; justOriginalRows: in a tree only the formulation rows are used.
    CglClique(bool setPacking, bool justOriginalRows, double minViolation);

    void generateCuts(const OsiSolverInterface&, OsiCuts&, const CglTreeInfo = CglTreeInfo()) override {}
    CglCutGenerator* clone() const override { return new CglClique(*this); }
    // Writes statements that rebuild the settings ("3" lines differ from a
    // generator built with (false, false, 0.1), "4" lines do not).
    std::string generateCpp(FILE* fp) override;

    // Adds the row-clique cuts and then the star-clique cuts to cuts. A column
    // is fractional when fracTolerance < x < 1 - fracTolerance; every row is
    // taken as a <= row. numElements, colLower, colUpper, rowSense and reserved
    // are not read.
    void generateCutsFromArrays(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t* rowStarts,
                                const int32_t* rowLengths, double fracTolerance, const int32_t* colIndices,
                                const double* elements, const double* colLower, const double* colUpper,
                                const double* rowRhs, const char* rowSense, const double* x,
                                const int32_t* colType, int16_t reserved, OsiCuts& cuts, const CglTreeInfo& info);

private:
    bool setPacking_;
    bool justOriginalRows_;
    double minViolation_;
    bool doRowClique_ = true;
    bool doStarClique_ = true;
    CliqueNextNodeMethod starCliqueNextNodeMethod_ = SCL_MAX_XJ_MAX_DEG;
    int32_t starCliqueCandidateLengthThreshold_ = 12;
    bool starCliqueReport_ = true;
    int32_t rowCliqueCandidateLengthThreshold_ = 12;
    bool rowCliqueReport_ = true;
};

}  // namespace quarix
