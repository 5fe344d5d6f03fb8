// The mixed-integer-rounding generator that works on plain LP arrays.
//
// Its cut generation from a solver interface produces nothing: the array
// constructor builds the generator's row data from the arrays and runs the
// separation (one start row per aggregation, the row and its negation, bound
// substitution and c-MIR after Marchand and Wolsey) into the caller's cut
// collection. A generator lives for one request.
#pragma once

#include <coin/CglCutGenerator.hpp>

#include <cstdint>
#include <vector>

#include "lpcuts/lpcuts_mir_rows.h"

namespace quarix {

class CglMixedIntegerRounding : public CglCutGenerator {
public:
    // Fixes the parameters (one row per aggregation, negated rows too, the
    // closest bound in the substitution) and runs generateCutsFromArrays once.
    // numElements and reserved are not read. The generator keeps no pointer to
    // the arrays.
    CglMixedIntegerRounding(int32_t numRows, int32_t numCols, int32_t numElements, const int32_t* rowStarts,
                            const int32_t* rowLengths, const int32_t* colIndices, const double* elements,
                            const double* colLower, const double* colUpper, const double* rowRhs,
                            const char* rowSense, const double* x, const int32_t* colType, int16_t reserved,
                            OsiCuts& cuts);
    CglMixedIntegerRounding(const CglMixedIntegerRounding&) = default;
    CglMixedIntegerRounding& operator=(const CglMixedIntegerRounding&) = default;
    ~CglMixedIntegerRounding() override = default;

    // The solver-interface road adds no cut.
    void generateCuts(const OsiSolverInterface&, OsiCuts&, const CglTreeInfo = CglTreeInfo()) override {}
    CglCutGenerator* clone() const override { return new CglMixedIntegerRounding(*this); }
    // Reads nothing from the solver; only forgets the preprocessing.
    void refreshSolver(OsiSolverInterface*) override { rows_.doneInitPre = false; }

    // Rebuilds the row data from the arrays (releasing what the generator
    // held) and appends the cuts found to cuts; cuts already there stay.
    virtual void generateCutsFromArrays(int32_t numRows, int32_t numCols, int32_t numElements,
                                        const int32_t* rowStarts, const int32_t* rowLengths,
                                        const int32_t* colIndices, const double* elements, const double* colLower,
                                        const double* colUpper, const double* rowRhs, const char* rowSense,
                                        const double* x, const int32_t* colType, int16_t reserved, OsiCuts& cuts);

    const MirParameters& parameters() const { return params_; }
    const MirRowData& rowData() const { return rows_; }

private:
    MirParameters params_;
    MirRowData rows_;
};

}  // namespace quarix
