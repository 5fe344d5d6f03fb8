// The pieces every node subproblem builder is made of: the rows it appends
// through the public calls, its start point, the fixed integers, the
// finite-difference bounds, the warm-start statuses and the codes of a
// failed load.
#include <algorithm>
#include <cfloat>

#include "api/model.h"
#include "context/context.h"
#include "context/problem.h"
#include "minlp/minlp.h"
#include "minlp/minlp_builders_internal.h"
#include "minlp/minlp_subproblem_internal.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

// Row arrays span the rows below firstRow too, because they are indexed by the sub-context's row
// number. With firstRow 3 and added 2 they get 6 entries, of which 3 and 4 are for the new rows.
// The extra entry keeps the arrays non-empty when nothing is added.
NodeAddedRows::NodeAddedRows(int32_t firstRow, int32_t added, int64_t nonzeros)
    : first(firstRow), next(firstRow), nextNz(0) {
    const size_t rows = size_t(firstRow) + size_t(std::max(added, 0)) + 1;
    const size_t nz = size_t(std::max<int64_t>(nonzeros, 0)) + 1;
    marks.assign(rows, 0);
    lo.assign(rows, 0.0);
    up.assign(rows, 0.0);
    rowIdx.assign(nz, 0);
    colIdx.assign(nz, 0);
    values.assign(nz, 0.0);
}

// A first of 0 makes the writers index by the sub-context's row number. The counters are copied
// into the view, so what is written through it counts only after advance().
NodeRowArrays NodeAddedRows::view() {
    return NodeRowArrays{0, next, nextNz, marks.data(), lo.data(), up.data(), rowIdx.data(), colIdx.data()};
}

void NODEappendGubRows(const MINLPnode* node, NodeAddedRows* rows) {
    NodeRowArrays v = rows->view();
    NODEaddGubRows(node, &v);
    // The path walk writes indices but no coefficients. This range needs the old nextNz as its
    // start, so the fill has to come before advance().
    std::fill(rows->values.begin() + rows->nextNz, rows->values.begin() + v.nextNz, 1.0);
    rows->advance(v);
}

int32_t NODEstoreRows(const MINLPlinCons* store) { return store != nullptr ? LINCONSgetNumRows(store) : 0; }

int64_t NODEstoreNonzeros(const MINLPlinCons* store) {
    return store != nullptr ? LINCONSgetNumNonzeros(store) : 0;
}

// Both copies start at the same nextNz so that each coefficient lines up with its indices; the
// counters move only after both are done.
void NODEappendStoreRows(const MINLPlinCons* store, NodeAddedRows* rows) {
    if (NODEstoreRows(store) == 0) return;
    LINCONScopyRows(store, rows->next, rows->nextNz, rows->marks.data(), rows->lo.data(), rows->up.data(),
                    rows->rowIdx.data(), rows->colIdx.data());
    LINCONScopyValues(store, rows->nextNz, rows->values.data());
    rows->next += NODEstoreRows(store);
    rows->nextNz += NODEstoreNonzeros(store);
}

// The arrays do not grow here: the nonzero count given to the constructor must cover this entry.
// The row counter stays as it is, so the row may be one below first.
void NODEappendNonzero(NodeAddedRows* rows, int32_t row, int32_t col, double coef) {
    const size_t k = size_t(rows->nextNz++);
    rows->rowIdx[k] = row;
    rows->colIdx[k] = col;
    rows->values[k] = coef;
}

void NODEappendRow(NodeAddedRows* rows, double lo, double up, int32_t count, const int32_t* cols,
                   const double* coefs) {
    const int32_t r = rows->next++;
    rows->marks[size_t(r)] = 1;
    rows->lo[size_t(r)] = lo;
    rows->up[size_t(r)] = up;
    for (int32_t k = 0; k < count; ++k) NODEappendNonzero(rows, r, cols[k], coefs[k]);
}

// The nonzeros use the row numbers recorded in rows, not those returned in index, so the context
// must hold exactly rows.first constraints on entry. Bounds are read from offset first, which
// skips the unused entries.
int32_t NODEloadAddedRows(QX_context* sc, const NodeAddedRows& rows) {
    const int32_t added = rows.next - rows.first;
    if (added > 0) {
        std::vector<int> index(static_cast<size_t>(added));
        int32_t rc = QX_add_cons(sc, added, index.data());
        if (rc == 0) rc = QX_set_con_lobnds(sc, added, index.data(), rows.lo.data() + rows.first);
        if (rc == 0) rc = QX_set_con_upbnds(sc, added, index.data(), rows.up.data() + rows.first);
        if (rc != 0) return rc;
    }
    // Tested apart from the row count, since nonzeros may belong to rows that already exist even
    // when none are added.
    if (rows.nextNz == 0) return 0;
    return QX_add_con_linear_struct(sc, rows.nextNz, rows.rowIdx.data(), rows.colIdx.data(), rows.values.data());
}

// For example, a parent with 10 variables and 4 constraints, 6 added variables, 3 added rows, one
// GUB decision and a store of 2 rows give nSub = 16 and mSub = 4 + 3 + 2 + 2 = 11.
NodeSubSize NODEsizeSubproblem(const QX_context* parent, const MINLPnode* node, const MINLPlinCons* store,
                               int32_t addedVars, int32_t addedRows, int64_t addedNz) {
    NodeSubSize size;
    size.gubs = NODEcountGubRows(node);
    size.nSub = parent->prob.numVars + addedVars;
    size.mSub = parent->prob.numCons + addedRows + 2 * size.gubs.decisions + NODEstoreRows(store);
    size.addedNz = addedNz + size.gubs.nonzeros + NODEstoreNonzeros(store);
    return size;
}

// The added rows are linear, so only the Jacobian count grows and the Hessian count stays the
// parent's.
bool NODEopenSubContext(QX_context* parent, MINLPnode* node, const NodeSubSize& size) {
    return NODEnewSubContext(parent, size.nSub, size.mSub, parent->prob.jacNnz + size.addedNz, parent->prob.hessNnz,
                             0, node) != 0;
}

// Variables come first because the bound setters take values for all lo.size() of them, and rows
// come last because their nonzeros may refer to added columns. With n = 0, as for the linear
// master, every variable is added here.
int32_t NODEloadFresh(QX_context* sc, int32_t n, const std::vector<double>& lo, const std::vector<double>& up,
                      const NodeAddedRows& rows) {
    const int32_t added = int32_t(lo.size()) - n;
    if (added > 0) {
        std::vector<int> index(static_cast<size_t>(added));
        if (const int32_t rc = QX_add_vars(sc, added, index.data()); rc != 0) return rc;
    }
    int32_t rc = QX_set_var_lobnds_all(sc, lo.data());
    if (rc == 0) rc = QX_set_var_upbnds_all(sc, up.data());
    if (rc == 0) rc = NODEloadAddedRows(sc, rows);
    return rc;
}

NodeStart::NodeStart(int32_t nSub, int32_t m) : mSub(m) {
    x.assign(size_t(nSub), 0.0);
    duals.assign(size_t(m) + size_t(nSub), 0.0);
}

// The bound multipliers follow the constraint multipliers in both arrays, but at different
// offsets. With 4 parent constraints, 10 variables and mSub = 11, lambda[4..13] goes to
// duals[11..20], and duals[4..10] of the added rows stay zero.
void NodeStart::fromParent(const QX_context* parent, const double* point, bool multipliers) {
    const int32_t n = std::min<int32_t>(parent->prob.numVars, int32_t(x.size()));
    const int32_t m = std::min(parent->prob.numCons, mSub);
    if (point != nullptr) std::copy(point, point + n, x.begin());
    const double* lambda = parent->prob.lambda;
    if (!multipliers || lambda == nullptr) return;
    std::copy(lambda, lambda + m, duals.begin());
    std::copy(lambda + parent->prob.numCons, lambda + parent->prob.numCons + n, duals.begin() + mSub);
}

bool NODEparentHasStart(const QX_context* parent) { return parent->noInitialPoint == 0; }

// A null node is accepted, so callers can pass the parent of the root.
const double* NODEstoredPoint(const MINLPnode* node, int32_t n) {
    if (node == nullptr || !node->hasStoredSolution || node->storedN < n) return nullptr;
    return node->storedPoint;
}

int32_t NODEsetStartValues(QX_context* sc, const NodeStart& start) {
    int32_t rc = QX_set_var_primal_init_values_all(sc, start.x.data());
    // Without constraints there are no constraint multipliers to set, and the bound multipliers
    // then start at offset 0.
    if (rc == 0 && start.mSub > 0) rc = QX_set_con_dual_init_values_all(sc, start.duals.data());
    if (rc == 0) rc = QX_set_var_dual_init_values_all(sc, start.duals.data() + start.mSub);
    return rc;
}

// Fixing replaces both bounds instead of intersecting them, so a value outside the incoming [lo,
// up] still becomes the bound. Continuous variables keep theirs, and without types or values
// nothing changes.
void NODEfixIntegers(const QX_context* parent, const int32_t* values, std::vector<double>* lo,
                     std::vector<double>* up) {
    const int32_t* types = NODEparentVarTypes(parent);
    if (types == nullptr || values == nullptr) return;
    for (int32_t k = 0; k < parent->prob.numVars; ++k) {
        if (types[k] != QX_VARTYPE_INTEGER && types[k] != QX_VARTYPE_BINARY) continue;
        (*lo)[size_t(k)] = (*up)[size_t(k)] = double(values[k]);
    }
}

// The array is replaced because the subproblem may have more variables than the parent. Entries
// that the parent's types do not cover stay 0, which is all of them when the parent has no types.
void NODEsetSubVarTypes(const QX_context* parent, QX_context* sc, int32_t nSub) {
    const int32_t n = parent->prob.numVars;
    const int32_t* types = NODEparentVarTypes(parent);
    freeIntArray(&sc->mip.mipVarTypes);
    allocIntArray(sc, &sc->mip.mipVarTypes, std::max(nSub, 1));
    std::fill(sc->mip.mipVarTypes, sc->mip.mipVarTypes + nSub, 0);
    if (types != nullptr) std::copy(types, types + std::min(n, nSub), sc->mip.mipVarTypes);
}

namespace {

// The context's own option is not enough: a single callback record with forward or central
// differences also counts.
bool usesFdGradients(const QX_context* parent) {
    const int32_t own = parent->opt.gradopt;
    if (own == kGradoptForward || own == kGradoptCentral) return true;
    const QX_model* model = parent->model;
    if (model == nullptr) return false;
    for (int32_t r = 0; r < model->numCallbacks; ++r) {
        const int32_t g = model->callbacks[r]->gradopt;
        if (g == kGradoptForward || g == kGradoptCentral) return true;
    }
    return false;
}

}  // namespace

// Works on copies, so the node's tightened bounds in lo and up stay untouched. The first n entries
// are replaced by the parent's bounds, and the rest keep the values given for added variables.
void NODEcopyFdBounds(const QX_context* parent, QX_context* sc, const std::vector<double>& lo,
                      const std::vector<double>& up) {
    if (!usesFdGradients(parent)) return;
    std::vector<double> fdLo(lo), fdUp(up);
    const int32_t n = std::min<int32_t>(parent->prob.numVars, int32_t(lo.size()));
    std::copy(parent->prob.xLoBnds, parent->prob.xLoBnds + n, fdLo.begin());
    std::copy(parent->prob.xUpBnds, parent->prob.xUpBnds + n, fdUp.begin());
    copyVarBounds(sc, fdLo.data(), fdUp.data());
}

int32_t NODEsetBasisStatuses(QX_context* sc, const QX_context* parent, const MINLPnode* source) {
    // Asking for 0 values accepts a stored point of any length; the loops below limit themselves
    // to the stored sizes.
    if (NODEstoredPoint(source, 0) == nullptr) return 0;
    int32_t rc = 0;
    // Keeps the first failure while the remaining statuses are still set.
    auto keep = [&rc](int32_t r) {
        if (rc == 0) rc = r;
    };
    if (source->varStatus != nullptr)
        for (int32_t k = 0; k < std::min(parent->prob.numVars, source->storedN); ++k)
            keep(QXL_setVarStatus(sc, k, source->varStatus[k]));
    if (source->conStatus != nullptr)
        for (int32_t k = 0; k < std::min(parent->prob.numCons, source->storedM); ++k)
            keep(QXL_setConStatus(sc, k, source->conStatus[k]));
    return rc;
}

int32_t NODEreloadGiven(QX_context* sc, const QX_context* parent, const NodeStart& start,
                        const std::vector<double>& lo, const std::vector<double>& up,
                        const MINLPnode* statusSource) {
    // The sizes are checked before anything is changed, because the setters below read whole
    // arrays of the context's dimensions.
    if (sc->prob.numVars != int32_t(lo.size()) || int32_t(start.x.size()) != sc->prob.numVars ||
        start.mSub != sc->prob.numCons)
        return QX_RC_INTERNAL_ERROR;
    int32_t rc = NODEsetStartValues(sc, start);
    if (rc == 0) rc = QX_set_var_lobnds_all(sc, lo.data());
    if (rc == 0) rc = QX_set_var_upbnds_all(sc, up.data());
    setStatusLocked(sc, kSubproblemContinuous);
    // A later success must not hide an earlier failure.
    if (rc == 0 && statusSource != nullptr) rc = NODEsetBasisStatuses(sc, parent, statusSource);
    return rc;
}

// The message carries the raw status, since the returned code may merge several causes into one.
int32_t NODEloadFailure(QX_context* parent, const MINLPnode* node, const char* builder, int32_t status,
                        bool keepInfeasible) {
    if (node->debug == 1)
        logPrintf(parent, "ERROR: %s: QXL_init_problem failed with status=%d.\n", builder, status);
    if (status == QX_RC_OUT_OF_MEMORY) return status;
    if (keepInfeasible && (status == QX_RC_INFEAS_VAR_BOUNDS || status == QX_RC_INFEAS_CON_BOUNDS)) return status;
    return QX_RC_INTERNAL_ERROR;
}

// The record keeps the pointer to rounded and not a copy, so the array must outlive the use of the
// objective. NODEinitProjection passes the node's own target array for this reason.
int32_t NODEsetSumObjective(QX_context* sc, MINLPsubproblem* record, int32_t slackFlag, int32_t distanceFlag,
                            double* rounded) {
    sc->creatorKind = kCreatorMipPump;
    record->slackObjFlag = slackFlag;
    record->distanceFlag = distanceFlag;
    record->roundedX = rounded;
    return QX_set_obj_goal(sc, QX_OBJGOAL_MINIMIZE);
}

// Does nothing when the node has no record. The stores are handed over as pointers through the
// record's cells, and null is a valid entry: the builders with a single store pass null as the
// first.
void NODEcompleteRecord(QX_context* parent, MINLPnode* node, const NodeGubCount& gubs, MINLPlinCons* store1,
                        MINLPlinCons* store2) {
    MINLPsubproblem* s = node->subproblem;
    if (s == nullptr) return;
    s->nGubRows = 2 * gubs.decisions;
    s->nGubNonzeros = gubs.nonzeros;
    s->parentContext = parent;
    s->xParent = node->xParent;
    s->lambdaParent = node->lambdaParent;
    *s->storeCell1 = store1;
    *s->storeCell2 = store2;
}

}  // namespace quarix
