// Child contexts of sub-solves: creation with its kind, root and output
// callback; the copy of non-default options, problem, model, structure,
// L2-norm and callback records; the flags that choose what is copied; and
// the independence of the child from its parent.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/api_internal.h"
#include "context/context_internal.h"
#include "context/test_seams.h"
#include "params/tuner_lists.h"
#include "struct_test_util.h"
#include "test_api_callback_util.h"

using qxtest::ApiContext;
using qxtest::ModelContext;

namespace {

int userTag = 0;

// A child made for the parent with its output collected; freed at the end.
class Child {
public:
    Child(QX_context* parent, int kind, void* creation = nullptr)
        : qc(quarix::newSubContext(parent, qxtest::collect, &out, creation, kind)) {}
    ~Child() {
        if (qc != nullptr) QX_free(&qc);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    QX_context* qc;
    std::string out;
};

// Copies with the parent's unwind point, as a creator's solve has it.
int copyFor(QX_context* parent, QX_context* child, int keepIntegerData, int copySolverState) {
    return quarix::qxGuard(parent, [&] {
        quarix::UnwindPoint unwind(parent);
        return quarix::copyContextForSubSolve(parent, child, keepIntegerData, copySolverState);
    });
}

// 3 variables (x0 integer) and 3 constraints with every kind of structure: a
// callback record on constraint 0 and the objective, linear terms, quadratic
// terms on the objective and constraint 1, an L2-norm term on constraint 2.
class RichParent : public ModelContext {
public:
    RichParent() : ModelContext(3, 3) {
        const double lo[] = {-1.0, 0.0, -5.0}, up[] = {4.0, 2.0, 5.0};
        EXPECT_EQ(QX_set_var_lobnds_all(qc, lo), 0);
        EXPECT_EQ(QX_set_var_upbnds_all(qc, up), 0);
        EXPECT_EQ(QX_set_var_type(qc, 0, QX_VARTYPE_INTEGER), 0);
        const double clo[] = {-1.0, -DBL_MAX, -DBL_MAX}, cup[] = {1.0, 3.0, 6.0};
        EXPECT_EQ(QX_set_con_lobnds_all(qc, clo), 0);
        EXPECT_EQ(QX_set_con_upbnds_all(qc, cup), 0);
        EXPECT_EQ(QX_set_var_primal_init_value(qc, 2, 0.5), 0);
        EXPECT_EQ(QX_set_var_name(qc, 1, "y"), 0);
        EXPECT_EQ(QX_set_obj_goal(qc, QX_OBJGOAL_MAXIMIZE), 0);
        EXPECT_EQ(QX_add_obj_constant(qc, 2.5), 0);

        cb = record(true, {0});
        const int gradVars[] = {0, 1};
        const int jacCons[] = {0, 0}, jacVars[] = {1, 2};
        EXPECT_EQ(QX_set_cb_grad(qc, cb, 2, gradVars, 2, jacCons, jacVars, qxtest::otherNoEval), 0);
        EXPECT_EQ(QX_set_cb_user_params(qc, cb, &userTag), 0);

        EXPECT_EQ(QX_add_obj_linear_term(qc, 2, 3.0), 0);
        const int cons[] = {0, 1, 2, 1}, vars[] = {0, 1, 2, 1};
        const double coefs[] = {1.0, -1.0, 4.0, 0.5};
        EXPECT_EQ(QX_add_con_linear_struct(qc, 4, cons, vars, coefs), 0);
        EXPECT_EQ(QX_add_obj_quadratic_term(qc, 0, 1, 2.0), 0);
        EXPECT_EQ(QX_add_con_quadratic_term(qc, 1, 2, 2, 1.5), 0);
        const int coords[] = {0, 1}, l2vars[] = {0, 1};
        const double l2coefs[] = {1.0, 2.0}, b[] = {0.5, -0.5};
        EXPECT_EQ(QX_add_con_L2norm(qc, 2, 2, 2, coords, l2vars, l2coefs, b), 0);

        EXPECT_EQ(QX_set_int_param_by_name(qc, "maxit", 77), 0);
        EXPECT_EQ(QX_set_double_param_by_name(qc, "feastol", 1e-4), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, "out_jsoninfo", 1), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, "hessopt", 2), 0);
        EXPECT_EQ(QX_set_int_param_by_name(qc, "gradopt", 3), 0);
        // The Hessian choice the parent's solve resolved.
        qc->inUse.hessopt = 6;
        EXPECT_EQ(take(), "");
    }
    QX_callback* cb = nullptr;
};

TEST(ApiChildContext, NewChildHasItsKindTheParentsRootAndItsOwnOutput) {
    ApiContext parent;
    int creation = 0;
    Child child(parent.qc, 2, &creation);
    ASSERT_NE(child.qc, nullptr);
    EXPECT_EQ(child.qc->creatorKind, 2);
    EXPECT_EQ(child.qc->isMultistartSub, 1);
    EXPECT_EQ(child.qc->isRoot, 0);
    EXPECT_EQ(child.qc->rootContext, parent.qc);
    EXPECT_EQ(child.qc->creatorUserPtr, &creation);
    EXPECT_EQ(child.qc->api.apiCreated, 1);
    EXPECT_NE(child.qc->model, nullptr);
    EXPECT_EQ(child.qc->api.modelState, 0);

    // The grandchild still names the family's root.
    Child grandchild(child.qc, 1);
    ASSERT_NE(grandchild.qc, nullptr);
    EXPECT_EQ(grandchild.qc->rootContext, parent.qc);
    EXPECT_EQ(grandchild.qc->isMipSubproblem, 1);

    // Its messages go to its own callback and user pointer.
    EXPECT_EQ(QX_set_var_lobnd(child.qc, 0, 0.0), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(child.out, "ERROR: QX_add_var*() must be called before QX_set_var_lobnds().\n");
    EXPECT_EQ(parent.take(), "");

    // Without a callback the child is made all the same.
    QX_context* quiet = quarix::newSubContext(parent.qc, nullptr, nullptr, nullptr, 5);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->putsCallback, nullptr);
    EXPECT_EQ(quiet->isSqpSubproblem, 1);
    EXPECT_EQ(QX_free(&quiet), 0);
}

TEST(ApiChildContext, NoMemoryForTheChildGivesNullAndTheMessage) {
    ApiContext parent;
    std::string out;
    quarix::setAllocFailureCountdown(1);
    QX_context* child = quarix::newSubContext(parent.qc, qxtest::collect, &out, &out, 3);
    quarix::setAllocFailureCountdown(0);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(out, "Out of memory -- cannot create Quarix solver instance.\n");
}

TEST(ApiChildContext, CopyCarriesTheModelAndTheNonDefaultOptions) {
    RichParent parent;
    Child child(parent.qc, 6);
    ASSERT_EQ(copyFor(parent.qc, child.qc, 1, 0), 0);
    QX_context* c = child.qc;

    qxtest::expectSameModel(qxtest::snapshot(parent.qc), qxtest::snapshot(c), "child of kind 6");
    const std::vector<double> x{0.5, -1.0, 2.0}, lambda{1.0, -2.0, 0.5};
    const qxtest::Dense a = qxtest::evalDense(parent.qc, x, lambda), b = qxtest::evalDense(c, x, lambda);
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_EQ(a.cons, b.cons) << "linear, quadratic and L2-norm parts";
    EXPECT_EQ(a.grad, b.grad);
    EXPECT_EQ(a.jac, b.jac);
    EXPECT_EQ(a.hess, b.hess);
    EXPECT_EQ(*c->model->objConstant, 2.5);
    EXPECT_EQ(c->prob.x[2], 0.5);
    EXPECT_EQ(c->prob.xInitGiven[2], 1);
    EXPECT_EQ(c->prob.objType, parent.qc->prob.objType);

    // Options: the non-default ones and the four taken as they stand.
    int i = 0;
    double d = 0.0;
    EXPECT_EQ(QX_get_int_param_by_name(c, "maxit", &i), 0);
    EXPECT_EQ(i, 77);
    EXPECT_EQ(QX_get_double_param_by_name(c, "feastol", &d), 0);
    EXPECT_EQ(d, 1e-4);
    EXPECT_EQ(c->opt.out_jsoninfo, 1);
    EXPECT_EQ(c->opt.hessopt, 2);
    EXPECT_EQ(c->opt.gradopt, 3);
    EXPECT_EQ(c->inUse.hessopt, 6);
    EXPECT_EQ(c->opt.outlev, parent.qc->opt.outlev);

    // Callback records: new records with the same callbacks, patterns and
    // user pointer.
    ASSERT_EQ(c->model->numCallbacks, 1);
    const QX_callback* pc = parent.cb;
    const QX_callback* cc = c->model->callbacks[0];
    EXPECT_NE(cc, pc);
    EXPECT_EQ(cc->funcCallback, pc->funcCallback);
    EXPECT_EQ(cc->gradCallback, pc->gradCallback);
    EXPECT_EQ(cc->userParams, &userTag);
    EXPECT_EQ(cc->evalObj, 1);
    ASSERT_EQ(cc->nnzJ, 2);
    EXPECT_EQ(cc->jacModelPos[1], pc->jacModelPos[1]);
    EXPECT_EQ(cc->objGradIndexVars[1], 1);
    int64_t nnz = 0;
    EXPECT_EQ(QX_get_cb_jacobian_nnz(c, cc, &nnz), 0);
    EXPECT_EQ(nnz, 2);
    // The entries of the record's pattern are where its positions say.
    for (int k = 0; k < 2; ++k) {
        const int64_t at = cc->jacModelPos[k];
        EXPECT_EQ(c->model->jacEntryKinds[at], 3);
        EXPECT_EQ(c->model->jacEntryVars[at], k + 1);
    }
    ASSERT_EQ(c->model->numL2norms, 1);
    EXPECT_EQ(c->model->l2norms[0]->owner, c);
    EXPECT_EQ(c->model->l2norms[0]->constraint, 2);

    // Names stay with the parent.
    EXPECT_EQ(c->prob.xNames, nullptr);
    EXPECT_EQ(c->prob.namesGiven, 0);
    EXPECT_EQ(child.out, "");
}

TEST(ApiChildContext, KeepIntegerDataChoosesTypesAndMixedIntegerResults) {
    RichParent parent;
    parent.qc->isMip = 1;
    parent.qc->mip.mipIncumbentFound = 1;
    parent.qc->mip.mipAbsGap = 0.25;
    quarix::allocDoubleArray(parent.qc, &parent.qc->mip.mipIncumbentX, 3);
    parent.qc->mip.mipIncumbentX[0] = 2.0;

    Child relaxed(parent.qc, 1);
    ASSERT_EQ(copyFor(parent.qc, relaxed.qc, 0, 0), 0);
    int types[3] = {9, 9, 9};
    double lo[3];
    EXPECT_EQ(QX_get_var_types_all(relaxed.qc, types), 0);
    EXPECT_EQ(types[0], QX_VARTYPE_CONTINUOUS);
    EXPECT_EQ(QX_get_var_lobnds_all(relaxed.qc, lo), 0);
    EXPECT_EQ(lo[0], -1.0) << "the same bounds";
    EXPECT_EQ(relaxed.qc->isMip, 0);
    EXPECT_EQ(relaxed.qc->mip.mipIncumbentFound, 0);
    EXPECT_EQ(relaxed.qc->mip.mipAbsGap, DBL_MAX);
    EXPECT_EQ(relaxed.qc->mip.mipRelGap, DBL_MAX);
    EXPECT_EQ(relaxed.qc->mip.mipIncumbentX, nullptr);
    EXPECT_EQ(relaxed.qc->isMipSubproblem, 1) << "its own kind flag stays";

    Child kept(parent.qc, 6);
    ASSERT_EQ(copyFor(parent.qc, kept.qc, 1, 0), 0);
    EXPECT_EQ(QX_get_var_types_all(kept.qc, types), 0);
    EXPECT_EQ(types[0], QX_VARTYPE_INTEGER);
    EXPECT_EQ(kept.qc->isMip, 1);
    EXPECT_EQ(kept.qc->mip.mipAbsGap, 0.25);
    double best[3];
    EXPECT_EQ(QX_get_mip_incumbent_x(kept.qc, best), 0);
    EXPECT_EQ(best[0], 2.0);
}

// Running out of memory at any allocation of the copy ends it with the
// parent's -503 or leaves a record short; either way the child holds only
// complete records and is released without a leak, and the parent is intact.
TEST(ApiChildContext, OutOfMemoryAtEveryStepOfTheCopy) {
    RichParent parent;
    const qxtest::Snapshot before = qxtest::snapshot(parent.qc);
    int fatal = 0, short_ = 0;
    for (long n = 1; n <= 300; ++n) {
        SCOPED_TRACE(n);
        Child child(parent.qc, 6);
        ASSERT_NE(child.qc, nullptr);
        quarix::setAllocFailureCountdown(n);
        const int rc = copyFor(parent.qc, child.qc, 1, 0);
        quarix::setAllocFailureCountdown(0);
        EXPECT_TRUE(rc == 0 || rc == QX_RC_OUT_OF_MEMORY) << rc;
        if (rc != 0) ++fatal;
        // Memory that ran out under the parent's unwind point leaves the
        // parent in its error state; cleared here to show its model is intact.
        EXPECT_EQ(parent.qc->errorState, rc != 0 ? 1 : 0);
        parent.qc->errorState = 0;
        const QX_model* m = child.qc->model;
        for (int32_t k = 0; k < m->numCallbacks; ++k) EXPECT_NE(m->callbacks[k], nullptr);
        for (int32_t k = 0; k < m->numL2norms; ++k) EXPECT_NE(m->l2norms[k], nullptr);
        if (rc == 0 && m->numCallbacks == 0 && m->numL2norms == 1) ++short_;
    }
    EXPECT_GT(fatal, 0);
    EXPECT_GT(short_, 0) << "a record that cannot be made leaves the copy short, without the fatal exit";
    Child full(parent.qc, 6);
    ASSERT_EQ(copyFor(parent.qc, full.qc, 1, 0), 0);
    EXPECT_EQ(full.qc->model->numCallbacks, 1);
    parent.out.clear();
    qxtest::expectSameModel(before, qxtest::snapshot(parent.qc), "parent after the failed copies");
}

TEST(ApiChildContext, TheChildIsIndependentOfItsParent) {
    RichParent* parent = new RichParent;
    Child child(parent->qc, 3);
    ASSERT_EQ(copyFor(parent->qc, child.qc, 1, 0), 0);
    ASSERT_EQ(QX_set_var_upbnd(child.qc, 1, 9.0), 0);
    ASSERT_EQ(QX_add_vars(child.qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_con_linear_term(child.qc, 0, 4, 1.0), 0);
    double up = 0.0;
    EXPECT_EQ(QX_get_var_upbnd(parent->qc, 1, &up), 0);
    EXPECT_EQ(up, 2.0);
    int n = 0;
    EXPECT_EQ(QX_get_number_vars(parent->qc, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(parent->qc->model->jacEntryCount + 1, child.qc->model->jacEntryCount);

    // The parent goes first; the child keeps everything it was given.
    const qxtest::Snapshot before = qxtest::snapshot(child.qc);
    delete parent;
    qxtest::expectSameModel(before, qxtest::snapshot(child.qc), "after the parent's release");
    EXPECT_EQ(child.qc->model->callbacks[0]->userParams, &userTag);
}

// The tuner lists stay with the context that loaded the tuner file: a child
// made and copied as the drivers do carries none, and releasing it leaves the
// parent's lists alone.
TEST(ApiChildContext, TheChildCarriesNoTunerLists) {
    ModelContext parent(2, 1);
    const std::string path = std::string(QX_TEST_BINARY_DIR) + "/child_tuner_" + std::to_string(getpid()) + ".opt";
    std::ofstream(path) << "bar_murule\nhonorbnds 0 2\n";
    ASSERT_EQ(QXL_load_tuner_file(parent.qc, path.c_str()), 0);
    std::remove(path.c_str());
    ASSERT_NE(parent.qc->par.tuner, nullptr);
    for (int kind : {1, 2, 3, 4}) {
        Child child(parent.qc, kind);
        ASSERT_EQ(copyFor(parent.qc, child.qc, 1, 0), 0) << kind;
        EXPECT_EQ(child.qc->par.tuner, nullptr) << kind;
    }
    ASSERT_NE(parent.qc->par.tuner, nullptr);
    EXPECT_EQ(parent.qc->par.tuner->numEntries, 2);
    EXPECT_EQ(parent.qc->par.tuner->numCombinations, 12);
}

TEST(ApiChildContext, SolverStateMarksTheChildSolvedAndPendingChangesFollowTheRules) {
    ModelContext parent(2, 2);
    const int cons[] = {0, 1}, vars[] = {1, 0};
    const double coefs[] = {2.0, -3.0};
    ASSERT_EQ(QX_add_con_linear_struct(parent.qc, 2, cons, vars, coefs), 0);
    qxtest::prepareLinearSolve(parent.qc);
    // After the solve: a linear term, an objective constant and a constraint
    // constant, all pending.
    ASSERT_EQ(QX_add_con_linear_term(parent.qc, 0, 0, 5.0), 0);
    ASSERT_EQ(QX_add_obj_constant(parent.qc, 1.5), 0);
    ASSERT_EQ(QX_add_con_constant(parent.qc, 1, 4.0), 0);
    parent.qc->blasLoaded = 1;  // the parent's BLAS table is the parent's own

    Child child(parent.qc, 1);
    ASSERT_EQ(copyFor(parent.qc, child.qc, 1, 1), 0);
    parent.qc->blasLoaded = 0;
    QX_context* c = child.qc;
    EXPECT_EQ(c->blasLoaded, 0);
    EXPECT_EQ(c->blasTable, nullptr);
    EXPECT_EQ(c->api.modelState, -1);

    // The list keeps its shape: the terms of the solve, then the one added.
    EXPECT_EQ(c->model->jacEntryKinds, nullptr);
    EXPECT_EQ(c->model->jacEntryCount, 3);
    EXPECT_EQ(c->model->linStruct->conNnzAtSolve, 2);
    for (int64_t k = 0; k < 3; ++k) {
        EXPECT_EQ(c->model->jacEntryCons[k], parent.qc->model->jacEntryCons[k]);
        EXPECT_EQ(c->model->jacEntryVars[k], parent.qc->model->jacEntryVars[k]);
        EXPECT_EQ(c->model->jacEntryCoefs[k], parent.qc->model->jacEntryCoefs[k]);
        EXPECT_EQ(c->model->jacEntryPos[k], parent.qc->model->jacEntryPos[k]);
    }
    const std::vector<double> x{1.0, 2.0};
    EXPECT_EQ(qxtest::evalDense(parent.qc, x).jac, qxtest::evalDense(c, x).jac);
    // The objective constant added after the solve is still pending; the
    // constraint constants start without pending changes.
    EXPECT_EQ(*c->model->objConstant, 0.0);
    EXPECT_EQ(*c->model->objConstantDelta, 1.5);
    EXPECT_EQ(c->model->conConstantsDelta, nullptr);

    // Solved and unchanged: the before-solve calls are refused, the
    // after-solve ones accepted.
    EXPECT_EQ(QX_chg_obj_constant(c, 7.0), 0);
    EXPECT_EQ(*c->model->objConstantDelta, 7.0);
    EXPECT_EQ(*parent.qc->model->objConstantDelta, 1.5);
    EXPECT_EQ(QX_add_obj_quadratic_term(c, 0, 1, 1.0), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(child.out,
              "ERROR: QX_add_obj_quadratic_struct() cannot be called to modify the existing problem\n"
              "       after a solve.\n");

    // Without the solver state the child is a model never solved.
    Child fresh(parent.qc, 2);
    ASSERT_EQ(copyFor(parent.qc, fresh.qc, 1, 0), 0);
    EXPECT_EQ(fresh.qc->api.modelState, 0);
    EXPECT_EQ(QX_chg_obj_constant(fresh.qc, 7.0), QX_RC_ILLEGAL_CALL);
}

TEST(ApiChildContext, MergedPatternsAndCallbacksOfTheContextCome) {
    ModelContext parent(2, 2);
    QxProblemData& p = parent.qc->prob;
    p.jacNnz = 2;
    quarix::allocIntArray(parent.qc, &p.jacIndexCons, 2);
    quarix::allocIntArray(parent.qc, &p.jacIndexVars, 2);
    p.jacIndexCons[1] = 1;
    p.jacIndexVars[1] = 1;
    quarix::allocInt64Array(parent.qc, &parent.qc->api.jacRowStarts, 3);
    parent.qc->api.jacRowStarts[1] = 1;
    parent.qc->api.jacRowStarts[2] = 2;
    auto newpt = [](QX_context*, const double*, const double*, void*) { return 0; };
    auto puts = [](const char*, void*) { return 0; };
    ASSERT_EQ(QX_set_newpt_callback(parent.qc, newpt, &userTag), 0);
    parent.qc->mipNodeCallback = reinterpret_cast<void*>(+puts);
    parent.qc->threadsReady = 1;
    parent.qc->numThreadsInUse = 4;

    Child child(parent.qc, 4);
    ASSERT_EQ(copyFor(parent.qc, child.qc, 0, 0), 0);
    QX_context* c = child.qc;
    EXPECT_EQ(c->prob.jacNnz, 2);
    EXPECT_EQ(c->prob.jacIndexVars[1], 1);
    ASSERT_NE(c->prob.jacValues, nullptr) << "the value array at the parent's size";
    int one = 0;
    EXPECT_EQ(QX_get_jacobian_nnz_one(c, 1, &one), 0);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(c->newptCallback, parent.qc->newptCallback);
    EXPECT_EQ(c->newptUserPtr, &userTag);
    EXPECT_EQ(c->mipNodeCallback, nullptr) << "not copied";
    EXPECT_EQ(c->putsCallback, qxtest::collect) << "its own";
    EXPECT_EQ(c->threadsReady, 1);
    EXPECT_EQ(c->numThreadsInUse, 4);
}

}  // namespace

namespace {

// A child of a driver, made from its prepared parent as the drivers do, goes
// through QX_solve on its own: its solve runs on the child, and the parent
// keeps its own solve and model.
TEST(ApiChildContext, TheChildSolvesOnItsOwn) {
    ModelContext parent(2, 1);
    ASSERT_EQ(QX_add_obj_linear_term(parent.qc, 0, 1.0), 0);
    const int cons[] = {0, 0}, vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0};
    ASSERT_EQ(QX_add_con_linear_struct(parent.qc, 2, cons, vars, coefs), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(parent.qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_solve(parent.qc), 0);
    ASSERT_EQ(parent.qc->drv.standInSolves, 1);
    for (int kind : {2, 3, 4}) {
        Child child(parent.qc, kind);
        ASSERT_EQ(copyFor(parent.qc, child.qc, 0, 0), 0) << kind;
        quarix::installTestSeams(child.qc).standInHook = qxtest::noSolve;
        child.qc->drv.standInResult = -400;
        EXPECT_EQ(QX_solve(child.qc), -400) << kind;
        EXPECT_EQ(child.qc->drv.standInSolves, 1) << kind;
        int64_t nnz = -1;
        EXPECT_EQ(QX_get_jacobian_nnz(child.qc, &nnz), 0);
        EXPECT_EQ(nnz, 2) << kind;
        // The child's own changes stay in the child.
        ASSERT_EQ(QX_set_var_upbnd(child.qc, 0, 3.0), 0);
    }
    EXPECT_EQ(parent.qc->drv.standInSolves, 1) << "the parent was not solved again";
    double up = 0.0;
    EXPECT_EQ(QX_get_var_upbnd(parent.qc, 0, &up), 0);
    EXPECT_NE(up, 3.0);
}

}  // namespace

namespace {

// A sub-solve's context solved again after its bounds change solves the new
// bounds: min (x0 - 3)^2 + (x1 - 2)^2 over a box, re-solved with x0 capped,
// then fixed, then free again (the solver space of the earlier solve is
// built again, as for a user's context).
TEST(ApiChildContext, AChildSolvedAgainSolvesItsNewBounds) {
    ApiContext parent;
    parent.addVars(2);
    const double lo[] = {0.0, 0.0}, up[] = {10.0, 10.0};
    ASSERT_EQ(QX_set_var_lobnds_all(parent.qc, lo), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(parent.qc, up), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(parent.qc, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(parent.qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(parent.qc, 0, -6.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(parent.qc, 1, -4.0), 0);
    ASSERT_EQ(QX_set_int_param_by_name(parent.qc, "outlev", 0), 0);
    ASSERT_EQ(QX_solve(parent.qc), 0) << parent.out;
    double px[2] = {0.0, 0.0};
    ASSERT_EQ(QX_get_var_primal_values_all(parent.qc, px), 0);
    EXPECT_NEAR(px[0], 3.0, 1e-6);
    for (const int kind : {1, 7}) {
        SCOPED_TRACE(kind);
        Child child(parent.qc, kind);
        ASSERT_EQ(copyFor(parent.qc, child.qc, 0, 0), 0);
        struct Step {
            double x0lo, x0up, x0;
        };
        for (const Step s : {Step{0.0, 10.0, 3.0}, Step{0.0, 2.0, 2.0}, Step{5.0, 5.0, 5.0}, Step{0.0, 10.0, 3.0}}) {
            SCOPED_TRACE(s.x0up);
            ASSERT_EQ(QX_set_var_lobnd(child.qc, 0, s.x0lo), 0);
            ASSERT_EQ(QX_set_var_upbnd(child.qc, 0, s.x0up), 0);
            ASSERT_EQ(QX_solve(child.qc), 0) << child.out;
            double x[2] = {0.0, 0.0};
            ASSERT_EQ(QX_get_var_primal_values_all(child.qc, x), 0);
            EXPECT_NEAR(x[0], s.x0, 1e-6);
            EXPECT_NEAR(x[1], 2.0, 1e-6);
        }
    }
}

}  // namespace
