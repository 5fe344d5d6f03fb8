// Flat Clp interface: the solves, the queries and the tableau reads.
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>

#include "lpcuts/lpcuts_clp_guard.h"

namespace quarix {

namespace {

// Clp's general initial solve without presolve, every option set explicitly
// so that no default of the package decides the path.
int initialSolve(Clp_Simplex* h, ClpSolve::SolveType type) {
    if (h->pendingError != 0) return h->pendingError;
    return clpGuarded([&] {
        ClpSolve options;
        options.setSolveType(type, -1);
        options.setPresolveType(ClpSolve::presolveOff, 5);
        static const int kSpecial[7] = {0, 0, 1, 1, 0, 0, 0};
        for (int i = 0; i < 7; ++i) options.setSpecialOption(i, kSpecial[i], -1);
        options.setIndependentOption(0, 0);
        options.setIndependentOption(1, 512);
        options.setIndependentOption(2, 3);
        return h->model->initialSolve(options);
    });
}

// Clp's basis reads abort() when the factorisation was released; its work
// arrays exist only while it is held.
bool factorisationHeld(const Clp_Simplex* h) { return h->model->rowArray(0) != nullptr; }

}  // namespace

int Clp_initialDualSolve(Clp_Simplex* h) { return initialSolve(h, ClpSolve::useDual); }
int Clp_initialPrimalSolve(Clp_Simplex* h) { return initialSolve(h, ClpSolve::usePrimal); }

int Clp_dual(Clp_Simplex* h, int ifValuesPass) {
    if (h->pendingError != 0) return h->pendingError;
    return clpGuarded([&] { return h->model->dual(ifValuesPass, h->startFinishOptions); });
}

int Clp_primal(Clp_Simplex* h, int ifValuesPass) {
    if (h->pendingError != 0) return h->pendingError;
    return clpGuarded([&] { return h->model->primal(ifValuesPass, h->startFinishOptions); });
}

int Clp_status(const Clp_Simplex* h) { return h->model->status(); }
double Clp_objectiveValue(const Clp_Simplex* h) { return h->model->objectiveValue(); }
int Clp_getIterationCount(const Clp_Simplex* h) { return h->model->numberIterations(); }
int Clp_getNumRows(const Clp_Simplex* h) { return h->model->numberRows(); }
int Clp_getNumElements(const Clp_Simplex* h) {
    const ClpMatrixBase* m = h->model->clpMatrix();
    return m == nullptr ? 0 : static_cast<int>(m->getNumElements());
}
const double* Clp_primalColumnSolution(const Clp_Simplex* h) { return h->model->primalColumnSolution(); }
const double* Clp_dualRowSolution(const Clp_Simplex* h) { return h->model->dualRowSolution(); }
const double* Clp_dualColumnSolution(const Clp_Simplex* h) { return h->model->dualColumnSolution(); }

// Without a status array (nothing solved or set yet) every variable counts
// as free.
int Clp_getColumnStatus(const Clp_Simplex* h, int col) {
    if (!h->model->statusExists()) return 0;
    return static_cast<int>(h->model->getColumnStatus(col));
}

int Clp_getRowStatus(const Clp_Simplex* h, int row) {
    if (!h->model->statusExists()) return 0;
    return static_cast<int>(h->model->getRowStatus(row));
}

int Clp_getBasics(Clp_Simplex* h, int32_t* index) {
    if (!factorisationHeld(h)) return 0;
    try {
        h->model->getBasics(index);
        return 1;
    } catch (...) {
        return 0;
    }
}

int Clp_getBInvARow(Clp_Simplex* h, int row, double* z, double* slack) {
    if (!factorisationHeld(h)) return 0;
    if (row < 0 || row >= h->model->numberRows()) return 0;
    try {
        h->model->getBInvARow(row, z, slack);
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace quarix
