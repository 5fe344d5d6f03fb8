// Flat Clp interface: creating, copying, loading and changing a model.
#include <ClpPackedMatrix.hpp>
#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>

#include <algorithm>
#include <memory>

#include "lpcuts/lpcuts_clp_guard.h"

namespace quarix {

// Creates, copies, fills, changes and frees the Clp model that a handle owns. A handle starts
// empty or as a copy, takes a whole LP through the load, and is then altered by row additions,
// bound, cost and status changes. Changes without a result run under clpGuardedKeep, which stores
// their first failure in pendingError, where the solves look before they start. The load and the
// matrix replacement return their failure instead, so their callers must check it.
Clp_Simplex* Clp_newModel() {
    try {
        std::unique_ptr<ClpSimplex> model(new ClpSimplex());
        Clp_Simplex* h = new Clp_Simplex{model.get(), 0, 0};
        // Ownership passes to the handle only once the handle exists; had its allocation thrown,
        // the unique_ptr would have freed the model.
        model.release();
        return h;
    } catch (...) {
        return nullptr;
    }
}

Clp_Simplex* Clp_duplicateModel(const Clp_Simplex* source) {
    if (source == nullptr || source->model == nullptr) return nullptr;
    try {
        // -1: the copy keeps the source's scaling mode.
        std::unique_ptr<ClpSimplex> model(new ClpSimplex(*source->model, -1));
        // The start/finish options go back to 0 whatever the source had, so set them again on the
        // copy. A pending failure is carried over, because the copied model lacks the same change
        // and must not be solved either.
        Clp_Simplex* h = new Clp_Simplex{model.get(), 0, source->pendingError};
        model.release();
        return h;
    } catch (...) {
        return nullptr;
    }
}

void Clp_deleteModel(Clp_Simplex* h) {
    // Creation and copy return null on failure, and that result may be passed here unchecked.
    if (h == nullptr) return;
    try {
        delete h->model;
    } catch (...) {
        // A destructor that throws leaves nothing to recover; the handle goes.
    }
    delete h;
}

int Clp_loadProblem(Clp_Simplex* h, int numCols, int numRows, const int32_t* starts, const int32_t* rowIndices,
                    const double* values, const double* colLower, const double* colUpper, const double* obj,
                    const double* rowLower, const double* rowUpper) {
    // A failed load is only returned, not stored; a failure that was already pending stays pending
    // and still blocks the next solve.
    const int rc = clpGuarded([&] {
        h->model->loadProblem(numCols, numRows, starts, rowIndices, values, colLower, colUpper, obj, rowLower,
                              rowUpper, nullptr);
        return 0;
    });
    // A whole new problem: an earlier failed change no longer matters.
    if (rc == 0) h->pendingError = 0;
    return rc;
}

void Clp_addRows(Clp_Simplex* h, int number, const double* rowLower, const double* rowUpper,
                 const int32_t* rowStarts, const int32_t* columns, const double* elements) {
    clpGuardedKeep(h, [&] { h->model->addRows(number, rowLower, rowUpper, rowStarts, columns, elements); });
}

void Clp_chgRowLower(Clp_Simplex* h, const double* rowLower) {
    clpGuardedKeep(h, [&] { h->model->chgRowLower(rowLower); });
}

void Clp_chgRowUpper(Clp_Simplex* h, const double* rowUpper) {
    clpGuardedKeep(h, [&] { h->model->chgRowUpper(rowUpper); });
}

void Clp_chgColumnLower(Clp_Simplex* h, const double* colLower) {
    clpGuardedKeep(h, [&] { h->model->chgColumnLower(colLower); });
}

void Clp_chgColumnUpper(Clp_Simplex* h, const double* colUpper) {
    clpGuardedKeep(h, [&] { h->model->chgColumnUpper(colUpper); });
}

void Clp_chgObjCoefficients(Clp_Simplex* h, const double* obj) {
    clpGuardedKeep(h, [&] { h->model->chgObjCoefficients(obj); });
}

// The new matrix is built in full before the old one goes, so a failure
// leaves the model with its old coefficients.
int Clp_replaceMatrix(Clp_Simplex* h, int numCols, int numRows, const int32_t* starts, const int32_t* rowIndices,
                      const double* values) {
    return clpGuarded([&] {
        // For a column-ordered matrix the rows are the minor dimension and come first. starts
        // needs numCols + 1 entries, the last being the element count: with starts {0, 2, 5} there
        // are 5 elements and column 1 holds entries 2 to 4. The null lengths mean that columns
        // have no gaps.
        CoinPackedMatrix temp(true, numRows, numCols, starts[numCols], values, rowIndices, starts, nullptr);
        std::unique_ptr<ClpPackedMatrix> fresh(new ClpPackedMatrix(temp));
        // The model takes ownership of the new matrix, hence release(); the true makes it delete
        // the one it replaces.
        h->model->replaceMatrix(fresh.release(), true);
        return 0;
    });
}

void Clp_setColSolution(Clp_Simplex* h, const double* values) {
    clpGuardedKeep(h, [&] { h->model->setColSolution(values); });
}

namespace {

// The numbers must stay equal to those of ClpSimplex::Status, because the setters cast to it
// directly. The first and last also bound the range check there.
enum ClpBasisStatus : int { kClpFree = 0, kClpBasic = 1, kClpAtUpper = 2, kClpAtLower = 3, kClpSuperbasic = 4,
                            kClpFixed = 5 };

// The value that goes with a nonbasic status: at upper, or at lower / fixed.
void moveToBound(int status, double* value, double lower, double upper) {
    // Free, basic and superbasic match neither branch, so the value already in the model stays.
    if (status == kClpAtUpper) *value = upper;
    else if (status == kClpAtLower || status == kClpFixed) *value = lower;
}

}  // namespace

void Clp_setColumnStatus(Clp_Simplex* h, int col, int status) {
    if (status < kClpFree || status > kClpFixed) return;
    ClpSimplex* m = h->model;
    // A bad status or index returns before the guard, so it leaves no pending failure behind.
    if (col < 0 || col >= m->numberColumns()) return;
    clpGuardedKeep(h, [&] {
        // The status array must exist before the next line writes into it; a model that was
        // neither solved nor given a status may have none.
        if (!m->statusExists()) m->createStatus();
        m->setColumnStatus(col, static_cast<ClpSimplex::Status>(status));
        // Status and value have to agree for a nonbasic column: with bounds 0 and 10, status 2
        // sets the value to 10, status 3 sets it to 0, and status 1 keeps it.
        moveToBound(status, &m->primalColumnSolution()[col], m->columnLower()[col], m->columnUpper()[col]);
    });
}

void Clp_setRowStatus(Clp_Simplex* h, int row, int status) {
    if (status < kClpFree || status > kClpFixed) return;
    ClpSimplex* m = h->model;
    if (row < 0 || row >= m->numberRows()) return;
    clpGuardedKeep(h, [&] {
        if (!m->statusExists()) m->createStatus();
        m->setRowStatus(row, static_cast<ClpSimplex::Status>(status));
        // For a row the value moved is its activity, set to one of the row's limits.
        moveToBound(status, &m->primalRowSolution()[row], m->rowLower()[row], m->rowUpper()[row]);
    });
}

void Clp_setPrimalTolerance(Clp_Simplex* h, double value) { h->model->setPrimalTolerance(value); }
void Clp_setDualTolerance(Clp_Simplex* h, double value) { h->model->setDualTolerance(value); }
void Clp_setMaximumIterations(Clp_Simplex* h, int value) { h->model->setMaximumIterations(value); }
void Clp_setMaximumSeconds(Clp_Simplex* h, double value) { h->model->setMaximumSeconds(value); }
void Clp_setLogLevel(Clp_Simplex* h, int value) { h->model->setLogLevel(value); }
// Kept in the handle because Clp takes it as an argument of each dual or primal call; the initial
// solves do not read it.
void Clp_setStartFinishOptions(Clp_Simplex* h, int value) { h->startFinishOptions = value; }

}  // namespace quarix
