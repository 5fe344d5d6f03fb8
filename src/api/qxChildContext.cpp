// Child contexts of sub-solves: creation, and the copy of the parent's
// options, problem and model that every creator except the nested QP and the
// start-point strategy makes before it changes and solves the child.
//
// A child is an independent context: its own options, arrays, model and
// results. It shares with its parent only the root context (whose stop flag
// and thread settings the family consults), the user's callbacks and their
// user pointers. Nothing is copied bytewise, so the parent's own resources
// (BLAS library table, log files, presolve record) never reach the child.
#include "api/api_internal.h"
#include "context/context.h"
#include "params/params.h"

namespace quarix {

QX_context* newSubContext(QX_context* parent, QX_puts* puts, void* putsUserPtr, void* creationUserPtr,
                          int creatorKind) {
    QX_context* child = newContextOfKind(puts, creationUserPtr, creatorKind);
    if (child == nullptr) return nullptr;
    child->rootContext = parent->rootContext;
    bool ready = initApiState(child) == 0;
    // initApiState clears every callback slot: the output callback comes after.
    if (ready && puts != nullptr) ready = QX_set_puts_callback(child, puts, putsUserPtr) == 0;
    if (!ready) {
        QX_free(&child);
        return nullptr;
    }
    return child;
}

int copyContextForSubSolve(QX_context* parent, QX_context* child, int keepIntegerData, int copySolverState) {
    QXL_reset_params_to_defaults(child);
    copyOptionsToContext(parent, child);
    // Taken as they stand, default or not, with the Hessian choice the
    // parent's solve resolved, so a child of a solve that changed hessopt
    // runs with the value in force.
    child->opt.concurrent_evals = parent->opt.concurrent_evals;
    child->opt.hessopt = parent->opt.hessopt;
    child->opt.gradopt = parent->opt.gradopt;
    child->inUse.hessopt = parent->inUse.hessopt;
    copyProblemToSubContext(parent, child, keepIntegerData, copySolverState);
    // A record that could not be created leaves the child with those made
    // so far; the creator's solve goes on with it.
    copyModel(parent, parent->model, child->model);
    return 0;
}

}  // namespace quarix
