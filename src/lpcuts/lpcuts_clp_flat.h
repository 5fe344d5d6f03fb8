// Flat, handle-based access to the Clp simplex engine: every LP the solver
// builds lives in one Clp_Simplex handle and is changed, solved and read
// through these functions. They take and return plain values; no exception
// leaves them.
//
// libClp exports a C interface of its own under many of these names. Ours
// have C++ linkage inside namespace quarix and hidden visibility, so neither
// library interposes on the other; never include the package's C header.
#pragma once

#include <cstdint>

class ClpSimplex;

namespace quarix {

// The handle. `model` is the first field: the tree search reads it directly
// to attach its event handler.
struct Clp_Simplex {
    ClpSimplex* model;            // owned; never null in a handle we returned
    int32_t startFinishOptions;   // passed to Clp_dual/Clp_primal: 1 keeps the factorisation
    // A failure caught in an entry that has no result (row addition, setters):
    // -99 after std::bad_alloc, -100 otherwise, 0 none. The next solve returns
    // it without solving; a full load clears it.
    int32_t pendingError;
};

// Return codes of the loads and solves when Clp threw.
enum ClpFlatError : int32_t { kClpOutOfMemory = -99, kClpException = -100 };

// Creation, copy, deletion (null when anything fails).
Clp_Simplex* Clp_newModel();
Clp_Simplex* Clp_duplicateModel(const Clp_Simplex* source);
void Clp_deleteModel(Clp_Simplex* h);

// Loading and changing the LP (column-ordered, contiguous columns).
int Clp_loadProblem(Clp_Simplex* h, int numCols, int numRows, const int32_t* starts, const int32_t* rowIndices,
                    const double* values, const double* colLower, const double* colUpper, const double* obj,
                    const double* rowLower, const double* rowUpper);
void Clp_addRows(Clp_Simplex* h, int number, const double* rowLower, const double* rowUpper,
                 const int32_t* rowStarts, const int32_t* columns, const double* elements);
void Clp_chgRowLower(Clp_Simplex* h, const double* rowLower);
void Clp_chgRowUpper(Clp_Simplex* h, const double* rowUpper);
void Clp_chgColumnLower(Clp_Simplex* h, const double* colLower);
void Clp_chgColumnUpper(Clp_Simplex* h, const double* colUpper);
void Clp_chgObjCoefficients(Clp_Simplex* h, const double* obj);
int Clp_replaceMatrix(Clp_Simplex* h, int numCols, int numRows, const int32_t* starts, const int32_t* rowIndices,
                      const double* values);
void Clp_setColSolution(Clp_Simplex* h, const double* values);
// Basis status as Clp numbers it: 0 free, 1 basic, 2 at upper, 3 at lower,
// 4 superbasic, 5 fixed. Other values change nothing.
void Clp_setColumnStatus(Clp_Simplex* h, int col, int status);
void Clp_setRowStatus(Clp_Simplex* h, int row, int status);

// Settings.
void Clp_setPrimalTolerance(Clp_Simplex* h, double value);
void Clp_setDualTolerance(Clp_Simplex* h, double value);
void Clp_setMaximumIterations(Clp_Simplex* h, int value);
void Clp_setMaximumSeconds(Clp_Simplex* h, double value);
void Clp_setLogLevel(Clp_Simplex* h, int value);
void Clp_setStartFinishOptions(Clp_Simplex* h, int value);

// Solves: Clp's result, or -99 / -100 (or the pending failure).
int Clp_initialDualSolve(Clp_Simplex* h);
int Clp_initialPrimalSolve(Clp_Simplex* h);
int Clp_dual(Clp_Simplex* h, int ifValuesPass);
int Clp_primal(Clp_Simplex* h, int ifValuesPass);

// Queries. The arrays are the model's own, valid until the next change.
int Clp_status(const Clp_Simplex* h);
double Clp_objectiveValue(const Clp_Simplex* h);
int Clp_getIterationCount(const Clp_Simplex* h);
int Clp_getNumRows(const Clp_Simplex* h);
int Clp_getNumElements(const Clp_Simplex* h);
const double* Clp_primalColumnSolution(const Clp_Simplex* h);
const double* Clp_dualRowSolution(const Clp_Simplex* h);
const double* Clp_dualColumnSolution(const Clp_Simplex* h);
int Clp_getColumnStatus(const Clp_Simplex* h, int col);
int Clp_getRowStatus(const Clp_Simplex* h, int row);
// Only after Clp_dual/Clp_primal run with startFinishOptions 1: 1 on success,
// 0 when no factorisation is held or Clp fails.
int Clp_getBasics(Clp_Simplex* h, int32_t* index);
int Clp_getBInvARow(Clp_Simplex* h, int row, double* z, double* slack);

}  // namespace quarix
