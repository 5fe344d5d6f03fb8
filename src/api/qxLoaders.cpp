// One-call loaders of linear, quadratic and quadratically constrained
// models. They add nothing of their own to the model: they call the model
// building functions in a fixed order, each of which checks, copies and
// locks by itself, and end at the first one that fails with its code.
#include <numeric>

#include "api/api_internal.h"
#include "context/context.h"

using namespace quarix;

namespace {

// A view of one set of quadratic terms on its way to an adder. The arrays are parallel, belong to
// the caller and are not freed here. A count of 0 leaves the set out, and its pointers are then
// not looked at.
struct QuadTerms {
    int64_t count;
    const int* indexCons;  // null for the objective
    const int* vars1;
    const int* vars2;
    const double* coefs;
};

// Builds the model in an order where each step finds what it refers to: variables, constraints,
// goal, bounds, then linear and quadratic terms. A failing step returns its code at once and
// nothing added before it is taken back, so once variables are in, a second load on the same
// context is refused.
int loadModel(QX_context* qc, const char* name, int n, const double* objCoefs, const double* xLoBnds,
              const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds, int64_t nnzJ,
              const int* jacIndexCons, const int* jacIndexVars, const double* jacCoefs, const QuadTerms& objQuad,
              const QuadTerms& conQuad) {
    // Must come first, since the next line already reads through qc.
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->errorState) return QX_RC_ILLEGAL_CALL;
    if (requireApiContext(qc, name) != 0) return QX_RC_ILLEGAL_CALL;
    if (refuseAfterSolve(qc, name) != 0) return QX_RC_ILLEGAL_CALL;
    // Not an error of the model: the model built before stays usable.
    if (qc->prob.numVars > 0 || qc->prob.numCons > 0 || qc->prob.numRsds > 0) {
        logPrintf(qc, "ERROR: The function %s() can only be called on a newly created model.\n", name);
        logPrintf(qc, "       This model already has variables or constraints.\n");
        return QX_RC_ILLEGAL_CALL;
    }

    int rc = QX_add_vars(qc, n, nullptr);
    if (rc != 0) return rc;
    // With constraints, at least one side must be given; a single null side is accepted and its
    // setter below is skipped. With m of 0 both may be null. The variables are already in the
    // model here, and unlike the refusal above this one enters the error state.
    if (m > 0 && cLoBnds == nullptr && cUpBnds == nullptr) {
        logPrintf(qc, "ERROR: Parameters cLoBnds and cUpBnds passed to %s() are both NULL.\n", name);
        return enterErrorState(qc, QX_RC_BAD_CONSTRAINT);
    }
    if ((rc = QX_add_cons(qc, m, nullptr)) != 0) return rc;
    if ((rc = QX_set_obj_goal(qc, QX_OBJGOAL_MINIMIZE)) != 0) return rc;
    // A null bound array skips the call, and that side keeps what adding the variables gave it.
    if (xLoBnds != nullptr && (rc = QX_set_var_lobnds_all(qc, xLoBnds)) != 0) return rc;
    if (xUpBnds != nullptr && (rc = QX_set_var_upbnds_all(qc, xUpBnds)) != 0) return rc;
    if (cLoBnds != nullptr && (rc = QX_set_con_lobnds_all(qc, cLoBnds)) != 0) return rc;
    if (cUpBnds != nullptr && (rc = QX_set_con_upbnds_all(qc, cUpBnds)) != 0) return rc;

    // Declared outside the guard so that it can be released below whether the guarded part
    // succeeded or returned an error.
    int32_t* all = nullptr;
    rc = qxGuard(qc, [&] {
        UnwindPoint unwind(qc);
        allocIntArray(qc, &all, n);
        // objCoefs is dense, while the adder wants an index for each coefficient. For n of 3 the
        // list is 0, 1, 2, so objCoefs[k] belongs to variable k.
        std::iota(all, all + n, 0);
        return QX_add_obj_linear_struct(qc, n, all, objCoefs);
    });
    // Comes before the test of rc, as an early return would leak the list.
    freeIntArray(&all);
    if (rc != 0) return rc;

    // A negative count goes to the adder, which refuses it, rather than
    // dropping the terms unseen.
    if (nnzJ != 0 && (rc = QX_add_con_linear_struct(qc, nnzJ, jacIndexCons, jacIndexVars, jacCoefs)) != 0) return rc;
    if (objQuad.count != 0 &&
        (rc = QX_add_obj_quadratic_struct(qc, objQuad.count, objQuad.vars1, objQuad.vars2, objQuad.coefs)) != 0)
        return rc;
    if (conQuad.count != 0 && (rc = QX_add_con_quadratic_struct(qc, conQuad.count, conQuad.indexCons, conQuad.vars1,
                                                                conQuad.vars2, conQuad.coefs)) != 0)
        return rc;
    return 0;
}

// The count of 0 makes loadModel skip the quadratic step this is passed for, so the null arrays
// are not read.
constexpr QuadTerms kNoTerms{0, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The function name is handed on so that messages name the entry point the caller used, not
// loadModel.
extern "C" QX_API int QX_load_lp(QX_context* qc, int n, const double* objCoefs, const double* xLoBnds,
                                 const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds,
                                 int64_t nnzJ, const int* jacIndexCons, const int* jacIndexVars,
                                 const double* jacCoefs) {
    return loadModel(qc, "QX_load_lp", n, objCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds, nnzJ, jacIndexCons,
                     jacIndexVars, jacCoefs, kNoTerms, kNoTerms);
}

// The Hessian terms belong to the objective, so their set carries no constraint indices.
extern "C" QX_API int QX_load_qp(QX_context* qc, int n, const double* objCoefs, const double* xLoBnds,
                                 const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds,
                                 int64_t nnzJ, const int* jacIndexCons, const int* jacIndexVars,
                                 const double* jacCoefs, int64_t nnzH, const int* hessIndexVars1,
                                 const int* hessIndexVars2, const double* hessCoefs) {
    return loadModel(qc, "QX_load_qp", n, objCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds, nnzJ, jacIndexCons,
                     jacIndexVars, jacCoefs, QuadTerms{nnzH, nullptr, hessIndexVars1, hessIndexVars2, hessCoefs},
                     kNoTerms);
}

// Entry k of the last group is a term in quadIndexVars1[k] and quadIndexVars2[k] of constraint
// quadIndexCons[k]. With nnzQ of 0 the steps are the same as for QX_load_qp.
extern "C" QX_API int QX_load_qcqp(QX_context* qc, int n, const double* objCoefs, const double* xLoBnds,
                                   const double* xUpBnds, int m, const double* cLoBnds, const double* cUpBnds,
                                   int64_t nnzJ, const int* jacIndexCons, const int* jacIndexVars,
                                   const double* jacCoefs, int64_t nnzH, const int* hessIndexVars1,
                                   const int* hessIndexVars2, const double* hessCoefs, int64_t nnzQ,
                                   const int* quadIndexCons, const int* quadIndexVars1, const int* quadIndexVars2,
                                   const double* quadCoefs) {
    return loadModel(qc, "QX_load_qcqp", n, objCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds, nnzJ, jacIndexCons,
                     jacIndexVars, jacCoefs, QuadTerms{nnzH, nullptr, hessIndexVars1, hessIndexVars2, hessCoefs},
                     QuadTerms{nnzQ, quadIndexCons, quadIndexVars1, quadIndexVars2, quadCoefs});
}
