// Linear structure: adding terms with their checks and type changes, the
// deletions and changes after a solve and their application at the next
// one, and the linear parts of an evaluation at a point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "context/context_internal.h"
#include "struct_test_util.h"

using qxtest::ApiContext;

namespace {

// Exercises the calls that add, delete and change linear terms, checking both their return codes
// and the records they leave in the context. The plain tests build small models with addModel and
// look at argument checks, stored entries and structure types before a solve. The LinearAfterSolve
// tests start from a model that has passed prepareLinearSolve, queue deletions or changes, and
// call it again to see them applied. Values are confirmed through evalDense, and in one test
// through the evaluators themselves. Refusals set an error state in the context, so refused calls
// mostly get a context of their own.
const double kNaN = std::nan("");

// n variables, m constraints, output cleared.
void addModel(ApiContext& t, int n, int m) {
    // Variables and constraints must exist before terms can be added, otherwise the adders return
    // -515.
    t.addVars(n);
    // A failing ASSERT leaves only this helper; the calling test goes on with a model that has no
    // constraints.
    ASSERT_EQ(QX_add_cons(t.qc, m, nullptr), 0);
    t.out.clear();
}

// One row of the refusal table: the call, its return code and a text that must occur in the
// output. The text is searched for, not compared whole, so a row may give just part of the
// message. The lambdas capture the test's arrays by reference, so a row must not outlive the test
// body.
struct RefusalCase {
    const char* label;
    std::function<int(QX_context*)> call;
    int code;
    const char* message;  // expected in the output
};

// Runs each faulty call on its own model of 3 variables and 2 constraints, since a refusal puts
// the context in its error state and would spoil the next row.
TEST(ApiLinearStruct, AddRefusals) {
    const int c2[] = {0, 1};
    const int v2[] = {0, 2};
    const double a2[] = {1.0, 2.0};
    // With 3 variables the index 3 is the first one out of range; with 2 constraints, as in badC
    // below, it is 2.
    const int badV[] = {0, 3};
    const int badC[] = {0, 2};
    // The NaN sits at position 1, so the message must name element 1 together with c2[1] = 1 and
    // v2[1] = 2.
    const double nanA[] = {1.0, kNaN};
    const std::vector<RefusalCase> cases = {
        {"negative count", [&](QX_context* q) { return QX_add_con_linear_struct(q, -1, c2, v2, a2); }, -526,
         "ERROR: The number of nonzero elements passed to QX_add_con_linear_struct() must be non-negative.\n"},
        {"null indexCons", [&](QX_context* q) { return QX_add_con_linear_struct(q, 2, nullptr, nullptr, nullptr); },
         -517, "ERROR: Parameter indexCons passed to QX_add_con_linear_struct() is NULL.\n"},
        {"null indexVars", [&](QX_context* q) { return QX_add_con_linear_struct(q, 2, c2, nullptr, nullptr); }, -517,
         "ERROR: Parameter indexVars passed to QX_add_con_linear_struct() is NULL.\n"},
        {"null coefs", [&](QX_context* q) { return QX_add_con_linear_struct(q, 2, c2, v2, nullptr); }, -517,
         "ERROR: Parameter coefs passed to QX_add_con_linear_struct() is NULL.\n"},
        {"variable index", [&](QX_context* q) { return QX_add_con_linear_struct(q, 2, c2, badV, a2); }, -528,
         "ERROR: Variable index 3 outside of range.\n       The index should be less than 3 and non-negative.\n"},
        {"constraint index", [&](QX_context* q) { return QX_add_con_linear_struct(q, 2, badC, v2, a2); }, -510,
         "ERROR: Constraint index 2 outside of range.\n       The index should be less than 2 and non-negative.\n"},
        {"undefined coefficient", [&](QX_context* q) { return QX_add_con_linear_struct(q, 2, c2, v2, nanA); }, -507,
         "ERROR: Coefficient 1 corresponding to constraint 1 and variable 2.\n       is undefined.\n"},
        {"objective coefficient", [&](QX_context* q) { return QX_add_obj_linear_struct(q, 2, v2, nanA); }, -529,
         "ERROR: Objective coefficient 1 corresponding to variable 2.\n       is undefined.\n"},
        {"objective negative count", [&](QX_context* q) { return QX_add_obj_linear_struct(q, -4, v2, a2); }, -526,
         "passed to QX_add_obj_linear_struct() must be non-negative.\n"},
        {"one form count", [&](QX_context* q) { return QX_add_con_linear_struct_one(q, -2, 0, v2, a2); }, -526,
         "QX_add_con_linear_struct_one() must be non-negative.\n"},
        {"one form null array, list form's name",
         [&](QX_context* q) { return QX_add_con_linear_struct_one(q, 2, 0, nullptr, a2); }, -517,
         "ERROR: Parameter indexVars passed to QX_add_con_linear_struct() is NULL.\n"},
        {"delete before a solve", [&](QX_context* q) { return QX_del_con_linear_term(q, 0, 0); }, -515,
         "ERROR: QX_del_con_linear_struct() can only be called to modify the existing problem\n"
         "       after an initial solve has been performed.\n"},
        {"change before a solve", [&](QX_context* q) { return QX_chg_obj_linear_term(q, 0, 1.0); }, -515,
         "ERROR: QX_chg_obj_linear_struct() can only be called to modify the existing problem\n"},
        {"residual terms without residuals", [&](QX_context* q) { return QX_add_rsd_linear_term(q, 0, 0, 1.0); }, -515,
         "ERROR: QX_add_rsd*() must be called before QX_add_rsd_linear_struct().\n"},
    };
    // The label goes into the trace because the rows share one set of checks and a failure would
    // otherwise not tell which row it came from.
    for (const RefusalCase& rc : cases) {
        SCOPED_TRACE(rc.label);
        ApiContext t;
        addModel(t, 3, 2);
        EXPECT_EQ(rc.call(t.qc), rc.code);
        EXPECT_NE(t.take().find(rc.message), std::string::npos);
        EXPECT_EQ(t.qc->errorState, 1);
        EXPECT_EQ(t.qc->returnCode, rc.code);
        // The error state refuses every later building call, silently.
        EXPECT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 1.0), -515);
        // The take() above has already emptied the output, so anything found here would come from
        // the second call.
        EXPECT_EQ(t.take(), "");
    }
}

TEST(ApiLinearStruct, CallingOrderAndHandle) {
    const int i0 = 0;
    const double a = 1.0;
    // A null context has its own code, -516, and the other arguments are valid so that nothing
    // else can cause the refusal.
    EXPECT_EQ(QX_add_con_linear_struct(nullptr, 1, &i0, &i0, &a), -516);
    ApiContext t;
    t.addVars(2);
    // Variables alone are not enough: without constraints the call is out of order (-515), not an
    // index error (-510), although index 0 does not exist either.
    EXPECT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 1.0), -515);
    EXPECT_EQ(t.take(), "ERROR: QX_add_con*() must be called before QX_add_con_linear_struct().\n");
}

TEST(ApiLinearStruct, ZeroCoefficientsAreNotStoredNorTheirIndicesExamined) {
    ApiContext t;
    addModel(t, 2, 2);
    // Every pair has an index outside the 2 by 2 model: variable 9, constraint 7, variable -1. The
    // call succeeds only because a zero coefficient is dropped before its indices are checked, and
    // -0.0 counts as zero.
    const int cons[] = {0, 7, 1};
    const int vars[] = {9, 0, -1};
    const double zeros[] = {0.0, 0.0, -0.0};
    EXPECT_EQ(QX_add_con_linear_struct(t.qc, 3, cons, vars, zeros), 0);
    EXPECT_EQ(t.qc->model->jacEntryCount, 0);
    EXPECT_EQ(t.qc->prob.cTypes[0], -1) << "a constraint with zero terms only keeps no structure";
    // A NaN is not zero: it is examined and refused.
    const double nan1[] = {kNaN};
    // vars + 1 starts at variable 0 and cons[0] is 0, so the pair is valid and the NaN alone
    // causes the refusal.
    EXPECT_EQ(QX_add_con_linear_struct(t.qc, 1, cons, vars + 1, nan1), -507);
}

TEST(ApiLinearStruct, TermsSetFlagsTypesAndCounts) {
    ApiContext t;
    addModel(t, 3, 3);
    // Pair (0,1) comes twice and (0,2) has coefficient 0. The list keeps both duplicates and drops
    // the zero, leaving (0,1), (2,0), (0,1) in the order given.
    const int cons[] = {0, 0, 2, 0};
    const int vars[] = {1, 2, 0, 1};
    const double coefs[] = {1.5, 0.0, -2.0, 4.0};
    ASSERT_EQ(QX_add_con_linear_struct(t.qc, 4, cons, vars, coefs), 0);
    const QX_model* m = t.qc->model;
    EXPECT_EQ(m->jacEntryCount, 3) << "the zero coefficient is skipped";
    EXPECT_EQ(m->linStruct->conNnz, 3);
    const std::vector<int> c(m->jacEntryCons, m->jacEntryCons + 3), v(m->jacEntryVars, m->jacEntryVars + 3);
    EXPECT_EQ(c, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(v, (std::vector<int>{1, 0, 1}));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m->jacEntryKinds[k], 1);
    EXPECT_EQ(m->linStruct->conHasLinear[0], 1);
    EXPECT_EQ(m->linStruct->conHasLinear[1], 0);
    int types[3];
    ASSERT_EQ(QX_get_con_types_all(t.qc, types), 0);
    // Constraint 0 and 2 received terms and become type 1; constraint 1 was not touched and keeps
    // -1, the type without structure.
    EXPECT_EQ(types[0], 1);
    EXPECT_EQ(types[1], -1);
    EXPECT_EQ(types[2], 1);
    EXPECT_EQ(t.qc->api.modelState, 0);

    // A linear term never lowers a quadratic constraint.
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 1, 0, 0, 1.0), 0);
    // Constraint 1 is already type 2 from its quadratic term, so adding a linear term must leave
    // the type at 2 rather than set it to 1.
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 2, 1.0), 0);
    EXPECT_EQ(t.qc->prob.cTypes[1], 2);
}

// The third element fails on constraint index 5 after two good ones. The type and flag of a
// constraint are set as each element is handled, while the counts move only once the whole list
// has passed, so constraint 1 is marked linear though no entry is counted.
TEST(ApiLinearStruct, FailingElementLeavesEarlierTermsUncountedButTheirFlags) {
    ApiContext t;
    addModel(t, 2, 2);
    const int cons[] = {0, 1, 5};
    const int vars[] = {0, 1, 0};
    const double coefs[] = {1.0, 2.0, 3.0};
    EXPECT_EQ(QX_add_con_linear_struct(t.qc, 3, cons, vars, coefs), -510);
    EXPECT_EQ(t.qc->model->jacEntryCount, 0);
    EXPECT_EQ(t.qc->model->linStruct->conNnz, 0);
    EXPECT_EQ(t.qc->prob.cTypes[1], 1);
    EXPECT_EQ(t.qc->model->linStruct->conHasLinear[1], 1);
}

// Unlike constraint terms, objective terms with coefficient 0 are stored, so all three count. At x
// = (1, 1, 10) the two terms on variable 2 give (1 + 2) * 10 = 30 and a gradient entry of 3.
TEST(ApiLinearStruct, ObjectiveTermsKeepZerosAndSetTheType) {
    ApiContext t;
    t.addVars(3);
    EXPECT_EQ(t.qc->prob.objType, -1);
    const int vars[] = {2, 0, 2};
    const double coefs[] = {1.0, 0.0, 2.0};
    ASSERT_EQ(QX_add_obj_linear_struct(t.qc, 3, vars, coefs), 0);
    EXPECT_EQ(t.qc->model->linStruct->objNnz, 3);
    EXPECT_EQ(t.qc->prob.objType, 1);
    const qxtest::Dense d = qxtest::evalDense(t.qc, {1.0, 1.0, 10.0});
    EXPECT_EQ(d.obj, 30.0) << "repeated terms add up";
    EXPECT_EQ(d.grad, (std::vector<double>{0.0, 0.0, 3.0}));
}

TEST(ApiLinearStruct, ResidualTerms) {
    ApiContext t;
    t.addVars(2);
    ASSERT_EQ(QX_add_rsds(t.qc, 2, nullptr), 0);
    t.out.clear();
    // These terms make residual 0 equal to -x1 and residual 1 equal to 2 x0 + 0 x1, hence -5 and 6
    // at the point (3, 5).
    const int rsds[] = {1, 1, 0};
    const int vars[] = {0, 1, 1};
    const double coefs[] = {2.0, 0.0, -1.0};
    ASSERT_EQ(QX_add_rsd_linear_struct(t.qc, 3, rsds, vars, coefs), 0);
    EXPECT_EQ(t.qc->model->rsdJacEntryCount, 3) << "zero residual coefficients are kept";
    EXPECT_EQ(t.qc->model->linStruct->rsdNnz, 3);
    EXPECT_EQ(t.qc->api.rsdTypes[0], 1);
    EXPECT_EQ(t.qc->api.rsdTypes[1], 1);
    const qxtest::Dense d = qxtest::evalDense(t.qc, {3.0, 5.0});
    EXPECT_EQ(d.rsds, (std::vector<double>{-5.0, 6.0}));

    const int badR[] = {2};
    const double one[] = {1.0};
    EXPECT_EQ(QX_add_rsd_linear_struct(t.qc, 1, badR, vars, one), -532);
    EXPECT_EQ(t.take(), "ERROR: Residual index 2 outside of range.\n"
                        "       The index should be less than 2 and non-negative.\n");

    // Residual 0 and vars[0] = 0 both exist in this one-variable model, so only the NaN can be
    // refused.
    ApiContext u;
    u.addVars(1);
    ASSERT_EQ(QX_add_rsds(u.qc, 1, nullptr), 0);
    const double nan1[] = {kNaN};
    EXPECT_EQ(QX_add_rsd_linear_struct_one(u.qc, 1, 0, vars, nan1), -531);
    EXPECT_NE(u.take().find("ERROR: Coefficient 0 corresponding to residual 0 and variable 0.\n       is undefined.\n"),
              std::string::npos);

    ApiContext s;
    s.addVars(1);
    ASSERT_EQ(QX_add_rsds(s.qc, 1, nullptr), 0);
    // Writing the state by hand puts the context where it would be after a solve, without running
    // one. Residual terms are refused there, while constraint and objective terms may still be
    // added.
    s.qc->api.modelState = -1;
    s.out.clear();
    EXPECT_EQ(QX_add_rsd_linear_term(s.qc, 0, 0, 1.0), -515);
    EXPECT_EQ(s.take(), "ERROR: QX_add_rsd_linear_struct() cannot be called to modify the existing problem\n"
                        "       after a solve.\n");
}

// A model solved once: c0 = x0 + 2 x1, c1 = 3 x1 + 4 x2 + 5 x2.
class LinearAfterSolve : public ::testing::Test {
protected:
    // Builds the solved model. The terms are given out of order and pair (1,2) comes twice, as 4
    // and 5, so the tests also cover merging: five stored terms become four places, with 9 at
    // (1,2).
    void SetUp() override {
        addModel(t, 3, 2);
        const int cons[] = {1, 0, 1, 0, 1};
        const int vars[] = {2, 1, 1, 0, 2};
        const double coefs[] = {4.0, 2.0, 3.0, 1.0, 5.0};
        ASSERT_EQ(QX_add_con_linear_struct(t.qc, 5, cons, vars, coefs), 0);
        const int ov[] = {0, 1};
        const double oc[] = {1.0, 1.0};
        ASSERT_EQ(QX_add_obj_linear_struct(t.qc, 2, ov, oc), 0);
        // This must come last: deletions and changes return -515 until the model has been through
        // this step, and they act on the terms that it took in.
        qxtest::prepareLinearSolve(t.qc);
    }
    // The terms are linear, so the Jacobian is the same at every point and the origin will do.
    double jac(int c, int v) { return qxtest::evalDense(t.qc, {0.0, 0.0, 0.0}).J(c, v); }
    // Each test gets a new fixture object, so changes made to this context do not reach another
    // test.
    ApiContext t;
};

// A deletion is only queued: it moves modelState to 1 and leaves the values alone. The next
// prepareLinearSolve removes every term on the pair, here 4 and 5, so the count falls from 5 to 3.
TEST_F(LinearAfterSolve, DeletionsWaitForTheNextSolve) {
    EXPECT_EQ(QX_del_con_linear_term(t.qc, 1, 2), 0);
    EXPECT_EQ(t.qc->api.modelState, 1);
    EXPECT_EQ(jac(1, 2), 9.0) << "nothing is removed before the next solve";
    qxtest::prepareLinearSolve(t.qc);
    EXPECT_EQ(jac(1, 2), 0.0) << "both terms on the pair go";
    EXPECT_EQ(jac(1, 1), 3.0);
    EXPECT_EQ(t.qc->model->linStruct->conNnz, 3);
    EXPECT_EQ(t.qc->model->jacEntryCount, 3);
}

// A change is a queued deletion of the old term plus a newly added one. Entry (0,1) therefore ends
// at 7, not 2 + 7 = 9. Entry (0,0) loses its solved term 1 but keeps the 6 added since, although
// the deletion was called after the addition.
TEST_F(LinearAfterSolve, ChangeRemovesTheOldTermAndKeepsTheNew) {
    EXPECT_EQ(QX_chg_con_linear_term(t.qc, 0, 1, 7.0), 0);
    // Added and then deleted in the same interval: the deletion acts only on
    // the term of the last solve.
    EXPECT_EQ(QX_add_con_linear_term(t.qc, 0, 0, 6.0), 0);
    EXPECT_EQ(QX_del_con_linear_term(t.qc, 0, 0), 0);
    qxtest::prepareLinearSolve(t.qc);
    EXPECT_EQ(jac(0, 1), 7.0);
    EXPECT_EQ(jac(0, 0), 6.0);
    EXPECT_EQ(jac(1, 2), 9.0);
}

// Both terms of constraint 0 are changed to zero, which adds nothing in their place. Once the
// deletions are applied no linear term is left, so its flag clears and its type returns to -1,
// while constraint 1 keeps type 1.
TEST_F(LinearAfterSolve, ChangeToZeroDeletesAndTheLastTermTakesTheType) {
    const int vars[] = {0, 1};
    const double zeros[] = {0.0, 0.0};
    EXPECT_EQ(QX_chg_con_linear_struct_one(t.qc, 2, 0, vars, zeros), 0);
    EXPECT_EQ(t.qc->prob.cTypes[0], 1) << "until the next solve";
    qxtest::prepareLinearSolve(t.qc);
    EXPECT_EQ(jac(0, 0), 0.0);
    EXPECT_EQ(jac(0, 1), 0.0);
    EXPECT_EQ(t.qc->prob.cTypes[0], -1);
    EXPECT_EQ(t.qc->model->linStruct->conHasLinear[0], 0);
    EXPECT_EQ(t.qc->prob.cTypes[1], 1);
}

TEST_F(LinearAfterSolve, DeletingAPairThatWasNeverAddedHasNoEffect) {
    // Pair (0,2) is within range but holds no term, so the call succeeds and all five terms
    // survive. The temporary vector lives until the end of the full expression, long enough for
    // the call to read it.
    EXPECT_EQ(QX_del_con_linear_struct_one(t.qc, 1, 0, std::vector<int>{2}.data()), 0);
    qxtest::prepareLinearSolve(t.qc);
    EXPECT_EQ(t.qc->model->linStruct->conNnz, 5);
    EXPECT_EQ(jac(0, 0), 1.0);
}

// The objective treats a change to zero differently from a constraint: the deletion is queued and
// a term with coefficient 0 is still appended. That makes 2 + 1 = 3 terms, with the new one at
// position 2. The old term remains in the list until a later solve step.
TEST_F(LinearAfterSolve, ObjectiveDeletionsAndChangesAreRecorded) {
    EXPECT_EQ(QX_chg_obj_linear_term(t.qc, 1, 0.0), 0);
    const QX_linStruct* lin = t.qc->model->linStruct;
    ASSERT_EQ(lin->objDelCount, 1);
    EXPECT_EQ(lin->objDelIndexVars[0], 1);
    ASSERT_EQ(lin->objNnz, 3) << "the change appends its term, also with coefficient 0";
    EXPECT_EQ(lin->objIndexVars[2], 1);
    EXPECT_EQ(lin->objCoefs[2], 0.0);
    EXPECT_EQ(QX_del_obj_linear_term(t.qc, 5), -528);
}

TEST_F(LinearAfterSolve, AddingAfterASolveMarksTheModelChanged) {
    EXPECT_EQ(QX_add_obj_linear_term(t.qc, 2, 1.0), 0);
    EXPECT_EQ(t.qc->api.modelState, 1);
    EXPECT_EQ(QX_add_con_quadratic_term(t.qc, 0, 0, 1, 1.0), -515) << "quadratic structure is fixed by a solve";
}

// The evaluators that the evaluation layer calls add the linear parts at the
// merged positions; they agree with the dense view and a hand computation.
TEST_F(LinearAfterSolve, EvaluatorsAtAPoint) {
    // The coordinates are exactly representable in binary, as are the sums below, so exact
    // comparison is sound.
    const std::vector<double> x = {1.0, -2.0, 0.5};
    const QX_linStruct* lin = t.qc->model->linStruct;
    // The nonzero starting values show that the evaluator adds to its output instead of
    // overwriting it. The objective becomes 10 + 1 - 2 = 9, and the constraints 1 + 1 - 4 = -2 and
    // 1 - 6 + 4.5 = -0.5.
    double obj = 10.0;
    std::vector<double> c = {1.0, 1.0};
    quarix::evalLinStructValues(lin, x.data(), &obj, c.data());
    EXPECT_EQ(obj, 10.0 + 1.0 - 2.0);
    EXPECT_EQ(c[0], 1.0 + 1.0 - 4.0);
    EXPECT_EQ(c[1], 1.0 - 6.0 + 4.5);

    // Merged pattern: (0,0) (0,1) (1,1) (1,2): the two (1,2) terms share one place.
    std::vector<double> grad(3, 0.0), jacValues(4, 0.0);
    quarix::evalLinStructGrads(lin, x.data(), grad.data(), jacValues.data());
    EXPECT_EQ(grad, (std::vector<double>{1.0, 1.0, 0.0}));
    // The last place collects 4 + 5 = 9 from the two terms on (1,2); an evaluator that assigned
    // instead of adding would leave just one of them.
    EXPECT_EQ(jacValues, (std::vector<double>{1.0, 2.0, 3.0, 9.0}));

    const qxtest::Dense d = qxtest::evalDense(t.qc, x);
    // The dense view has no starting value, so the 1.0 put into c beforehand is added to compare
    // the two.
    EXPECT_EQ(d.cons[0] + 1.0, c[0]);
    EXPECT_EQ(d.cons[1] + 1.0, c[1]);
}

TEST(ApiLinearStruct, OneTermAtATimeGrowsTheListGeometrically) {
    ApiContext t;
    addModel(t, 10, 10);
    // Collects the distinct addresses of the entry array as a measure of how often it moved. An
    // allocator may hand out an old address again, so this can undercount the moves.
    std::set<const void*> blocks;
    for (int k = 0; k < 20000; ++k) {
        // The pairs run through all 100 positions and then repeat, so the list grows by duplicates
        // too. Coefficient 1 + k identifies each entry: number 19999 holds 20000, and number 12345
        // belongs to constraint 12345 % 10 = 5.
        ASSERT_EQ(QX_add_con_linear_term(t.qc, k % 10, (k / 10) % 10, 1.0 + k), 0);
        blocks.insert(t.qc->model->jacEntryCons);
    }
    EXPECT_EQ(t.qc->model->jacEntryCount, 20000);
    // Doubling from a single entry would reach 20000 in about 15 steps, so 40 leaves room for a
    // smaller growth factor, while growth by a fixed small step would exceed it.
    EXPECT_LT(blocks.size(), 40u) << "one reallocation per added term would make the calls quadratic";
    EXPECT_EQ(t.qc->model->jacEntryCoefs[19999], 20000.0);
    EXPECT_EQ(t.qc->model->jacEntryCons[12345], 5);
}

TEST(ApiLinearStruct, OutOfMemoryIsReportedAndLeavesTheModelUsable) {
    ApiContext t;
    addModel(t, 2, 2);
    // A countdown of 1 makes the next counted allocation fail, and 0 turns the failure off again.
    // It has to be reset before the later calls, which need memory.
    quarix::setAllocFailureCountdown(1);
    EXPECT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 2.0), -503);
    quarix::setAllocFailureCountdown(0);
    EXPECT_EQ(t.qc->returnCode, -503);
    // Memory that ran out leaves the context in its error state (no solve
    // runs on a half-built model); cleared here to show what was kept.
    EXPECT_EQ(t.qc->errorState, 1);
    t.qc->errorState = 0;
    // The failed term was not counted, so the retry below is the only one and c0 at (0, 1) is 2,
    // not 4.
    EXPECT_EQ(t.qc->model->jacEntryCount, 0);
    EXPECT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 2.0), 0) << "the lock was released";
    EXPECT_EQ(qxtest::evalDense(t.qc, {0.0, 1.0}).cons[0], 2.0);

    // The one form turns its single constraint number into an index list before adding, and that
    // allocation is the one made to fail here.
    quarix::setAllocFailureCountdown(1);
    EXPECT_EQ(QX_add_con_linear_struct_one(t.qc, 3, 1, std::vector<int>{0, 1, 0}.data(),
                                           std::vector<double>{1, 1, 1}.data()),
              -503)
        << "the index list of the one form";
    quarix::setAllocFailureCountdown(0);
}

}  // namespace
