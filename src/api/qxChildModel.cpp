// Deep copy of a model record into the empty record of a child context:
// flags and counters, the objective constant with its pending changes, the
// three entry lists, the linear and quadratic structure records, the L2-norm
// records and the evaluation-callback records. Allocations go through the
// parent context. The pending constraint-constant changes are not copied.
//
// An entry list is in one of two shapes. Before a solve prepared it, it
// holds every entry in call order with its kind. After the preparation the
// kinds are gone and the shape is fixed by the counts: the Jacobian list
// holds the linear terms of that solve, then the quadratic entries, then the
// room of the callback entries (which the next preparation rebuilds from the
// merged pattern) and then the linear terms added since; the residual and
// Hessian lists hold only their structured entries. The copy keeps the
// shape, reading only what the shape says is there and never beyond the
// block an array holds.
#include <algorithm>

#include "api/qxStructFrame.h"

namespace quarix {

namespace {

// A zero-filled array of capacity entries (at least 1) in the target list.
template <class T>
void makeList(QX_context* parent, T** target, int64_t capacity) {
    growArray(parent, target, 0, std::max<int64_t>(capacity, 1), T{});
}

// Copies entries [from, to) of source into the same places of target.
template <class T>
void copyRange(const T* source, T* target, int64_t from, int64_t to) {
    if (source == nullptr || target == nullptr) return;
    to = std::min(to, entryCapacity(source));
    if (to > from) std::copy(source + from, source + to, target + from);
}

void copyJacobianList(QX_context* parent, const QX_model* s, QX_model* t) {
    t->jacEntryCount = s->jacEntryCount;
    t->jacEntryCountAtSolve = s->jacEntryCountAtSolve;
    const int64_t count = s->jacEntryCount;
    if (count <= 0 || s->jacEntryCons == nullptr) return;
    makeList(parent, &t->jacEntryCons, count);
    makeList(parent, &t->jacEntryVars, count);
    makeList(parent, &t->jacEntryPos, count);
    makeList(parent, &t->jacEntryCoefs, count);
    if (s->jacEntryKinds != nullptr) {
        // Call order: the kinds alone tell linear terms from callback entries.
        makeList(parent, &t->jacEntryKinds, count);
        copyRange(s->jacEntryKinds, t->jacEntryKinds, 0, count);
        copyRange(s->jacEntryCons, t->jacEntryCons, 0, count);
        copyRange(s->jacEntryVars, t->jacEntryVars, 0, count);
        copyRange(s->jacEntryPos, t->jacEntryPos, 0, count);
        copyRange(s->jacEntryCoefs, t->jacEntryCoefs, 0, count);
        return;
    }
    const int64_t linear = s->linStruct->conNnzAtSolve;
    const int64_t structured = linear + s->quadStruct->quadJacCount;
    copyRange(s->jacEntryCons, t->jacEntryCons, 0, structured);
    copyRange(s->jacEntryVars, t->jacEntryVars, 0, structured);
    copyRange(s->jacEntryPos, t->jacEntryPos, 0, structured);
    copyRange(s->jacEntryCoefs, t->jacEntryCoefs, 0, linear);
    const int64_t added = std::max(s->jacEntryCountAtSolve, structured);
    copyRange(s->jacEntryCons, t->jacEntryCons, added, count);
    copyRange(s->jacEntryVars, t->jacEntryVars, added, count);
    copyRange(s->jacEntryPos, t->jacEntryPos, added, count);
    copyRange(s->jacEntryCoefs, t->jacEntryCoefs, added, count);
}

void copyRsdJacobianList(QX_context* parent, const QX_model* s, QX_model* t) {
    t->rsdJacEntryCount = s->rsdJacEntryCount;
    t->rsdJacEntryCountAtSolve = s->rsdJacEntryCountAtSolve;
    const int64_t count = s->rsdJacEntryCount;
    if (count <= 0 || s->rsdJacEntryRsds == nullptr) return;
    // Prepared: the linear residual terms only.
    const int64_t kept = s->rsdJacEntryKinds != nullptr ? count : std::min(count, s->linStruct->rsdNnz);
    makeList(parent, &t->rsdJacEntryRsds, count);
    makeList(parent, &t->rsdJacEntryVars, count);
    makeList(parent, &t->rsdJacEntryPos, count);
    makeList(parent, &t->rsdJacEntryCoefs, count);
    copyRange(s->rsdJacEntryRsds, t->rsdJacEntryRsds, 0, kept);
    copyRange(s->rsdJacEntryVars, t->rsdJacEntryVars, 0, kept);
    copyRange(s->rsdJacEntryPos, t->rsdJacEntryPos, 0, kept);
    copyRange(s->rsdJacEntryCoefs, t->rsdJacEntryCoefs, 0, kept);
    if (s->rsdJacEntryKinds != nullptr) {
        makeList(parent, &t->rsdJacEntryKinds, count);
        copyRange(s->rsdJacEntryKinds, t->rsdJacEntryKinds, 0, count);
    }
}

void copyHessianList(QX_context* parent, const QX_model* s, QX_model* t) {
    t->hessEntryCount = s->hessEntryCount;
    const int64_t count = s->hessEntryCount;
    if (count <= 0 || s->hessEntryVars1 == nullptr) return;
    // Prepared: the quadratic terms only.
    const int64_t kept = s->hessEntryKinds != nullptr ? count : std::min(count, s->quadStruct->termCount);
    makeList(parent, &t->hessEntryVars1, count);
    makeList(parent, &t->hessEntryVars2, count);
    makeList(parent, &t->hessEntryCoefs, count);
    makeList(parent, &t->hessEntryPos, count);
    makeList(parent, &t->hessEntryCons, count);
    copyRange(s->hessEntryVars1, t->hessEntryVars1, 0, kept);
    copyRange(s->hessEntryVars2, t->hessEntryVars2, 0, kept);
    copyRange(s->hessEntryCoefs, t->hessEntryCoefs, 0, kept);
    copyRange(s->hessEntryPos, t->hessEntryPos, 0, kept);
    copyRange(s->hessEntryCons, t->hessEntryCons, 0, kept);
    if (s->hessEntryKinds != nullptr) {
        makeList(parent, &t->hessEntryKinds, count);
        copyRange(s->hessEntryKinds, t->hessEntryKinds, 0, count);
    }
}

// The records of the target are counted as they are made, so that the model
// always holds exactly the records created so far.
int copyL2normRecords(QX_context* parent, const QX_model* s, QX_model* t) {
    if (s->numL2norms <= 0 || s->l2norms == nullptr) return 0;
    allocPtrArray(parent, reinterpret_cast<void***>(&t->l2norms), int64_t{s->numL2norms} + 1);
    for (int32_t k = 0; k < s->numL2norms; ++k) {
        const QX_l2normStruct* from = s->l2norms[k];
        QX_l2normStruct* rec = newL2normStruct(parent, t, from->nCoords, from->nnz);
        if (rec == nullptr) return 1;
        rec->owner = t->context;
        t->l2norms[k] = rec;
        t->numL2norms = k + 1;
        copyL2normStruct(parent, from, rec);
    }
    return 0;
}

int copyCallbackRecords(QX_context* parent, const QX_model* s, QX_model* t) {
    if (s->numCallbacks <= 0 || s->callbacks == nullptr) return 0;
    allocPtrArray(parent, reinterpret_cast<void***>(&t->callbacks), int64_t{s->numCallbacks} + 1);
    for (int32_t k = 0; k < s->numCallbacks; ++k) {
        QX_callback* rec = newCallbackRecord(parent, t);
        if (rec == nullptr) return 1;
        t->callbacks[k] = rec;
        t->numCallbacks = k + 1;
        copyCallbackRecord(parent, s->callbacks[k], rec);
    }
    return 0;
}

}  // namespace

int copyModel(QX_context* parent, const QX_model* s, QX_model* t) {
    // A context loaded through the legacy calls has no model record: its
    // problem travels in the problem arrays alone.
    if (s == nullptr || t == nullptr) return 0;
    t->varsAdded = s->varsAdded;
    t->consAdded = s->consAdded;
    t->rsdsAdded = s->rsdsAdded;
    t->numVars = s->numVars;
    t->numCons = s->numCons;
    t->numRsds = s->numRsds;
    t->fdKinds = s->fdKinds;
    t->userGradients = s->userGradients;

    // A pending change or deletion of the constant carries over.
    *t->objConstant = *s->objConstant;
    *t->objConstantDelta = *s->objConstantDelta;
    *t->objConstantDeleted = *s->objConstantDeleted;
    t->objGradNnz = s->objGradNnz;
    if (s->objGradVarMarks != nullptr) {
        makeList(parent, &t->objGradVarMarks, s->numVars);
        copyRange(s->objGradVarMarks, t->objGradVarMarks, 0, s->numVars);
    }

    copyJacobianList(parent, s, t);
    copyRsdJacobianList(parent, s, t);
    copyHessianList(parent, s, t);
    // The structure records view the lists: the linear one first, since the
    // quadratic Jacobian entries follow its terms.
    copyLinStruct(parent, t, s->linStruct, t->linStruct);
    copyQuadStruct(parent, t, s->quadStruct, t->quadStruct);

    if (copyL2normRecords(parent, s, t) != 0) return 1;
    return copyCallbackRecords(parent, s, t);
}

}  // namespace quarix
