// The solve of the modified model and the copy of its results back into the
// caller's context in the caller's sizes: the new variables, rows and their
// multipliers are dropped. Also the one-call form the entries use.
#include <algorithm>
#include <vector>

#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_modified_model.h"
#include "quarix.h"

namespace quarix {

namespace {

// Point, multipliers and constraint values of the modified solve.
void copyValues(const MINLPmodelSizes& s, QX_context* mod, QX_context* caller) {
    QxProblemData& c = caller->prob;
    const int32_t n = s.n, m = s.m;
    std::vector<double> x(size_t(s.nMod)), lambda(size_t(s.nMod) + size_t(s.mMod));
    int status = 0;
    double obj = 0.0;
    QXL_get_solution(mod, &status, &obj, x.data(), lambda.data());
    c.objValue = obj;
    caller->returnCode = status;
    if (c.x != nullptr) std::copy(x.begin(), x.begin() + n, c.x);
    if (c.lambda != nullptr) {
        std::copy(lambda.begin(), lambda.begin() + m, c.lambda);
        std::copy(lambda.begin() + s.mMod, lambda.begin() + s.mMod + n, c.lambda + m);
    }
    std::vector<double> cons(size_t(s.mMod));
    if (s.mMod > 0) QXL_get_constraint_values(mod, cons.data());
    if (c.c != nullptr) std::copy(cons.begin(), cons.begin() + m, c.c);
}

void copyStatistics(const MINLPmodelSizes& s, QX_context* mod, QX_context* caller) {
    caller->numFCevals = QXL_get_number_FC_evals(mod);
    caller->numGAevals = QXL_get_number_GA_evals(mod);
    caller->numHevals = QXL_get_number_H_evals(mod);
    caller->numHVevals = QXL_get_number_HV_evals(mod);
    QxMinlpFields& r = caller->mip;
    r.mipNumNodes = QXL_get_mip_num_nodes(mod);
    r.mipNumSolves = QXL_get_mip_num_solves(mod);
    r.mipAbsGap = QXL_get_mip_abs_gap(mod);
    r.mipRelGap = QXL_get_mip_rel_gap(mod);
    r.mipIncumbentObj = QXL_get_mip_incumbent_obj(mod);
    r.mipRelaxBound = QXL_get_mip_relaxation_bnd(mod);
    std::vector<double> incumbent(size_t(s.nMod));
    if (QXL_get_mip_incumbent_x(mod, incumbent.data()) == 1) {
        if (r.mipIncumbentX == nullptr) allocDoubleArray(caller, &r.mipIncumbentX, s.n);
        std::copy(incumbent.begin(), incumbent.begin() + s.n, r.mipIncumbentX);
        r.mipIncumbentFound = 1;
    } else {
        r.mipIncumbentFound = 0;
    }
    caller->numIters = QXL_get_number_iters(mod);
    caller->numCGiters = QXL_get_number_cg_iters(mod);
    caller->absFeasError = QXL_get_abs_feas_error(mod);
    caller->absOptError = QXL_get_abs_opt_error(mod);
    // The relative errors are the absolute ones over these scales.
    caller->feasScale = mod->feasScale;
    caller->optimalityScale = mod->optimalityScale;
}

// Copies count values unless the output is the context's own array.
void copyOut(double* to, const double* from, int64_t count) {
    if (to != nullptr && from != nullptr && to != from) std::copy(from, from + count, to);
}

// Frees the record's storage and the record on every exit of the solve.
class ModelRelease {
public:
    explicit ModelRelease(MINLPmodel* model) : model_(model) {}
    ~ModelRelease() {
        MODELfree(model_);
        MODELdestroy(&model_);
    }
    ModelRelease(const ModelRelease&) = delete;
    ModelRelease& operator=(const ModelRelease&) = delete;
private:
    MINLPmodel* model_;
};

}  // namespace

int MODELsolve(MINLPmodel* model, double* x, double* lambda, double* obj, void* userPtr) {
    MINLPmodelSizes* s = model->sizes;
    QX_context* mod = model->modified;
    QX_context* caller = model->caller;
    s->callerUserPtr = userPtr;
    mod->creatorUserPtr = s;
    const int rc = QX_solve(mod);
    copyValues(*s, mod, caller);
    copyStatistics(*s, mod, caller);
    // QX_get_solution's results, without copying an array onto itself.
    const QxProblemData& c = caller->prob;
    if (obj != nullptr) *obj = c.objValue;
    copyOut(x, c.x, c.numVars);
    copyOut(lambda, c.lambda, int64_t(c.numCons) + c.numVars);
    return rc;
}

int MINLPsolveModifiedModel(QX_context* ctx, double* x, double* lambda, double* obj, void* userPtr) {
    MINLPmodel* model = MODELcreate(ctx);
    ctx->mip.modifiedModel = model;
    ModelRelease release(model);
    const int rc = MODELbuild(ctx, model);
    if (rc != 0) return rc;
    return MODELsolve(model, x, lambda, obj, userPtr);
}

}  // namespace quarix
