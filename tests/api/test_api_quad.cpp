// Quadratic structure: the term conventions, the refusals, the type changes,
// the Jacobian entries the terms create and the quadratic parts of an
// evaluation (values, gradients, Hessians and Hessian-vector products).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/qxGrow.h"
#include "context/context_internal.h"
#include "struct_test_util.h"

using qxtest::ApiContext;

namespace {

// An undefined coefficient: the refusal table passes it once to a constraint adder (-507) and once
// to an objective adder (-529).
const double kNaN = std::nan("");

// Gives the context n variables and m constraints without terms. It returns void because ASSERT_EQ
// needs that; a failed assertion leaves this helper but does not by itself end the calling test.
void addModel(ApiContext& t, int n, int m) {
    t.addVars(n);
    ASSERT_EQ(QX_add_cons(t.qc, m, nullptr), 0);
    // Drops the text collected so far, so that a later take() shows what the call under test
    // printed and can be compared with a whole message.
    t.out.clear();
}

// Adds 4 x3^2 once and 4 x2 x5 twice, the second time with the indices swapped. The two cross
// terms stay separate entries in the model, so the count is 3, and their sum first appears in the
// evaluation.
TEST(ApiQuadStruct, SquareAndCrossTermConventions) {
    ApiContext t;
    addModel(t, 6, 1);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 3, 3, 4.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 2, 5, 4.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 5, 2, 4.0), 0);
    const QX_model* m = t.qc->model;
    ASSERT_EQ(m->hessEntryCount, 3);
    // Stored with i <= j and the Hessian coefficient (2q on the diagonal).
    EXPECT_EQ(m->hessEntryVars1[0], 3);
    EXPECT_EQ(m->hessEntryCoefs[0], 8.0);
    // Entry 2 was passed as (5, 2) and must come out as (2, 5). Off the diagonal the Hessian
    // coefficient is q itself, so 4.0 is not doubled, and -1 in the constraint list marks an
    // objective term.
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(m->hessEntryVars1[k], 2);
        EXPECT_EQ(m->hessEntryVars2[k], 5);
        EXPECT_EQ(m->hessEntryCoefs[k], 4.0);
        EXPECT_EQ(m->hessEntryCons[k], -1);
    }
    const std::vector<double> x = {0, 0, 2.0, 3.0, 0, 5.0};
    const qxtest::Dense d = qxtest::evalDense(t.qc, x);
    // With x3 = 3, x2 = 2 and x5 = 5 this is 36 + 80 = 116. The gradient follows as 8 * 3 = 24 for
    // x3 and 8 * 5 = 40 for x2, and the merged Hessian entry for the pair is 4 + 4 = 8.
    EXPECT_EQ(d.obj, 4.0 * 9.0 + 8.0 * 2.0 * 5.0);
    EXPECT_EQ(d.H(3, 3), 8.0);
    EXPECT_EQ(d.H(2, 5), 8.0);
    EXPECT_EQ(d.H(5, 2), 8.0);
    EXPECT_EQ(d.grad[3], 24.0);
    EXPECT_EQ(d.grad[2], 40.0);
    EXPECT_EQ(t.qc->prob.objType, 2);
    EXPECT_EQ(*m->quadStruct->objQuadFlag, 1);
    EXPECT_EQ(m->quadStruct->objNnz, 3);
    EXPECT_EQ(m->quadStruct->termCount, 3);
}

// A negative second index, -5 as well as -1, turns the term into q * x[v1] and leaves the Hessian
// entries alone. A constraint that receives nothing else gets type 1, not 2.
TEST(ApiQuadStruct, NegativeSecondIndexMakesALinearTerm) {
    ApiContext t;
    addModel(t, 3, 2);
    const int cons[] = {0, 1, 1};
    const int v1[] = {1, 2, 0};
    const int v2[] = {-1, -5, -1};
    const double q[] = {3.0, 2.0, 0.0};
    ASSERT_EQ(QX_add_con_quadratic_struct(t.qc, 3, cons, v1, v2, q), 0);
    EXPECT_EQ(t.qc->model->hessEntryCount, 0);
    EXPECT_EQ(t.qc->model->linStruct->conNnz, 2) << "the zero coefficient adds no linear term either";
    EXPECT_EQ(t.qc->prob.cTypes[0], 1);
    EXPECT_EQ(t.qc->prob.cTypes[1], 1);
    // c0 = 3 * x1 = 30 and c1 = 2 * x2 = 200. The powers of ten in x would show at once if a term
    // had landed on the wrong variable.
    const qxtest::Dense d = qxtest::evalDense(t.qc, {1.0, 10.0, 100.0});
    EXPECT_EQ(d.cons[0], 30.0);
    EXPECT_EQ(d.cons[1], 200.0);

    // Objective: a zero coefficient is stored, also as a linear term.
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 1, -1, 0.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(t.qc, 0, 1, 0.0), 0);
    // Unlike the constraint adder above, the objective adder keeps zeros: one linear term and one
    // Hessian entry now exist, and the zero cross term is enough to raise the objective type to 2.
    EXPECT_EQ(t.qc->model->linStruct->objNnz, 1);
    EXPECT_EQ(t.qc->model->hessEntryCount, 1);
    EXPECT_EQ(t.qc->prob.objType, 2);
}

// Constraint 0 gets a quadratic term alone, constraint 1 a linear term before the quadratic one,
// and constraint 2 the reverse. Type 2 must win each time, so a later linear term may not lower
// it.
TEST(ApiQuadStruct, ConstraintTypesEndQuadraticInEitherOrder) {
    ApiContext t;
    addModel(t, 2, 3);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 0, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 1, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_con_quadratic_term(t.qc, 2, 0, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 2, 1, 1.0), 0);
    int types[3];
    ASSERT_EQ(QX_get_con_types_all(t.qc, types), 0);
    EXPECT_EQ(types[0], 2);
    EXPECT_EQ(types[1], 2);
    EXPECT_EQ(types[2], 2);
    EXPECT_EQ(t.qc->model->quadStruct->conHasQuad[1], 1);
    EXPECT_EQ(t.qc->model->quadStruct->conNnz, 3);
    // A zero constraint coefficient is not stored and changes no type.
    ApiContext u;
    addModel(u, 2, 1);
    ASSERT_EQ(QX_add_con_quadratic_term(u.qc, 0, 0, 1, 0.0), 0);
    // -1 is the type of a constraint that has received no terms, so the dropped zero leaves it as
    // it was created.
    EXPECT_EQ(u.qc->prob.cTypes[0], -1);
    EXPECT_EQ(u.qc->model->hessEntryCount, 0);
}

// One refused call: the label names it in the failure trace, code is the expected return value,
// and message is text that must occur in the output.
struct Refusal {
    const char* label;
    std::function<int(QX_context*)> call;
    int code;
    const char* message;
};

// The cases run on 3 variables and 2 constraints, so variable 3 and constraint 2 are the first
// indices out of range. Refusals of the second index mention just the upper limit, because a
// negative one is valid and means a linear term.
TEST(ApiQuadStruct, Refusals) {
    const int c1[] = {0};
    const int i1[] = {1};
    const int jBig[] = {3};
    const double q1[] = {1.0};
    const double nan1[] = {kNaN};
    // The lambdas capture the arrays above by reference, so those arrays must stay in scope until
    // the loop below has run.
    const std::vector<Refusal> cases = {
        {"second index equal to the count (constraint)",
         [&](QX_context* q) { return QX_add_con_quadratic_struct(q, 1, c1, i1, jBig, q1); }, -528,
         "ERROR: Variable index 3 in indexVars2[i] outside of range.\n       The index should be less than 3.\n"},
        {"second index equal to the count (objective)",
         [&](QX_context* q) { return QX_add_obj_quadratic_struct(q, 1, i1, jBig, q1); }, -528,
         "ERROR: Variable index 3 in indexVars2[0] outside of range.\n       The index should be less than 3.\n"},
        {"first index", [&](QX_context* q) { return QX_add_obj_quadratic_term(q, -1, 0, 1.0); }, -528,
         "ERROR: Variable index -1 in indexVars1[0] outside of range.\n"
         "       The index should be less than 3 and non-negative.\n"},
        {"constraint index", [&](QX_context* q) { return QX_add_con_quadratic_term(q, 2, 0, 0, 1.0); }, -510,
         "ERROR: Constraint index 2 in indexCons[0] outside of range.\n"
         "       The index should be less than 2 and non-negative.\n"},
        {"constraint coefficient", [&](QX_context* q) { return QX_add_con_quadratic_struct(q, 1, c1, i1, i1, nan1); },
         -507,
         "ERROR: Constraint quadratic coefficient 0 corresponding to\n"
         "       constraint index=0, variable1 index=1, variable2 index=1 is undefined.\n"},
        {"objective coefficient", [&](QX_context* q) { return QX_add_obj_quadratic_term(q, 0, 2, kNaN); }, -529,
         "ERROR: Objective quadratic coefficient 0 corresponding to\n"
         "       variable1 index=0, variable2 index=2 is undefined.\n"},
        {"null indexVars2", [&](QX_context* q) { return QX_add_con_quadratic_struct(q, 1, c1, i1, nullptr, nullptr); },
         -517, "ERROR: Parameter indexVars2 passed to QX_add_con_quadratic_struct() is NULL.\n"},
        {"null objective coefs", [&](QX_context* q) { return QX_add_obj_quadratic_struct(q, 1, i1, i1, nullptr); },
         -517, "ERROR: Parameter coefs passed to QX_add_obj_quadratic_struct() is NULL.\n"},
        {"negative count of the one form",
         [&](QX_context* q) { return QX_add_con_quadratic_struct_one(q, -1, 0, i1, i1, q1); }, -526,
         "ERROR: The number of nonzero elements passed to QX_add_con_quadratic_struct_one() must be non-negative.\n"},
    };
    for (const Refusal& rc : cases) {
        SCOPED_TRACE(rc.label);
        // A fresh context for each case is needed because a refusal sets errorState, which would
        // otherwise carry over into the next case.
        ApiContext t;
        addModel(t, 3, 2);
        EXPECT_EQ(rc.call(t.qc), rc.code);
        EXPECT_NE(t.take().find(rc.message), std::string::npos);
        EXPECT_EQ(t.qc->errorState, 1);
    }
}

TEST(ApiQuadStruct, EveryAdderIsRefusedAfterASolve) {
    // The text a refusal must name, by k. The single-term calls used for k = 0 and k = 1 are
    // reported under the name of the array form.
    const char* names[] = {"QX_add_obj_quadratic_struct", "QX_add_con_quadratic_struct",
                           "QX_add_con_quadratic_struct_one"};
    for (int k = 0; k < 3; ++k) {
        ApiContext t;
        addModel(t, 2, 1);
        // Puts the context in the state after a solve without running one. The arguments below are
        // valid for 2 variables and 1 constraint, so the state alone causes the refusal.
        t.qc->api.modelState = -1;
        const int z[] = {0};
        const double one[] = {1.0};
        const int rc = k == 0   ? QX_add_obj_quadratic_term(t.qc, 0, 1, 1.0)
                       : k == 1 ? QX_add_con_quadratic_term(t.qc, 0, 0, 1, 1.0)
                                : QX_add_con_quadratic_struct_one(t.qc, 1, 0, z, z, one);
        EXPECT_EQ(rc, -515);
        EXPECT_EQ(t.take(), std::string("ERROR: ") + names[k] +
                                "() cannot be called to modify the existing problem\n       after a solve.\n");
    }
}

// The nested linear adder's failure is the call's failure, not a success.
TEST(ApiQuadStruct, OutOfMemoryInTheNestedLinearAdderIsReported) {
    // The second index -1 sends both calls down the linear path, so the failing allocation is met
    // inside the nested adder.
    for (const bool objective : {false, true}) {
        SCOPED_TRACE(objective ? "objective" : "constraint");
        ApiContext t;
        addModel(t, 2, 1);
        // Armed after the model is built, so that the failure hits the call under test and not the
        // setup. It has to be switched off again before the retry below, which must succeed.
        quarix::setAllocFailureCountdown(1);
        const int rc = objective ? QX_add_obj_quadratic_term(t.qc, 1, -1, 2.0)
                                 : QX_add_con_quadratic_term(t.qc, 0, 1, -1, 2.0);
        quarix::setAllocFailureCountdown(0);
        EXPECT_EQ(rc, -503);
        EXPECT_EQ(t.qc->returnCode, -503);
        // One sum serves both rounds: a constraint's linear term would show in the Jacobian entry
        // count, an objective's in objNnz. Zero means the failed call left no partial term behind.
        EXPECT_EQ(t.qc->model->jacEntryCount + t.qc->model->linStruct->objNnz, 0);
        // Memory that ran out leaves the context in its error state (no solve
        // runs on a half-built model); cleared here to show what was kept.
        EXPECT_EQ(t.qc->errorState, 1);
        t.qc->errorState = 0;
        // The lock is free again and the model still takes terms.
        EXPECT_EQ(objective ? QX_add_obj_quadratic_term(t.qc, 1, -1, 2.0)
                            : QX_add_con_quadratic_term(t.qc, 0, 1, -1, 2.0),
                  0);
    }
}

// n = 3, m = 2 with the terms in the order a solve preparation leaves them
// (objective first, then constraint by constraint):
//   f  = 2 x0^2 + 3 x0 x1 + x2^2
//   c0 = x0 x2 + 4 x1^2
//   c1 = -x1 x2
// and the merged positions of the Hessian pattern (0,0) (0,1) (0,2) (1,1)
// (1,2) (2,2) and of the Jacobian pattern (0,0) (0,1) (0,2) (1,1) (1,2).
class QuadEvaluation : public ::testing::Test {
protected:
    // Builds by hand the record that the evaluators read. The order matters: terms first, then
    // their positions and ranges, then the Jacobian entries derived from them, and last the row
    // starts and counts.
    void SetUp() override {
        addModel(t, 3, 2);
        const int o1[] = {0, 0, 2}, o2[] = {0, 1, 2};
        const double oq[] = {2.0, 3.0, 1.0};
        ASSERT_EQ(QX_add_obj_quadratic_struct(t.qc, 3, o1, o2, oq), 0);
        const int cc[] = {0, 0, 1}, c1[] = {0, 1, 1}, c2[] = {2, 1, 2};
        const double cq[] = {1.0, 4.0, -1.0};
        ASSERT_EQ(QX_add_con_quadratic_struct(t.qc, 3, cc, c1, c2, cq), 0);

        QX_model* m = t.qc->model;
        QX_quadStruct* rec = m->quadStruct;
        // The record shares the model's entry arrays instead of holding copies, so the positions
        // written through hessEntryPos below are also what termHessPos shows.
        rec->coefs = m->hessEntryCoefs;
        rec->indexCons = m->hessEntryCons;
        rec->indexVars1 = m->hessEntryVars1;
        rec->indexVars2 = m->hessEntryVars2;
        rec->termHessPos = m->hessEntryPos;
        // Maps each term to its place in the Hessian pattern. The terms are (0,0) (0,1) (2,2) for
        // f, (0,2) (1,1) for c0 and (1,2) for c1; (2,2) is last in the pattern, hence 5 in third
        // place.
        const int64_t termPos[] = {0, 1, 5, 2, 3, 4};
        std::copy(termPos, termPos + 6, m->hessEntryPos);
        // Half-open ranges over the six terms: 0 to 3 is the objective, 3 to 5 is c0 and 5 to 6 is
        // c1. conStarts therefore needs one element more than there are constraints.
        rec->objRange[0] = 0;
        rec->objRange[1] = 3;
        rec->conStarts[0] = 3;
        rec->conStarts[1] = 5;
        rec->conStarts[2] = 6;

        quarix::buildQuadJacobianEntries(rec);
        // These pointers are taken after the build because that call adds the entries to the
        // model's Jacobian lists.
        rec->quadJacIndexCons = m->jacEntryCons;
        rec->quadJacIndexVars = m->jacEntryVars;
        rec->quadJacPos = m->jacEntryPos;
        // Row starts need m + 1 = 3 elements and row counts m = 2. c0 uses three distinct
        // variables and c1 two, which gives starts 0, 3, 5.
        quarix::allocInt64Array(t.qc, &rec->quadJacStarts, 3);
        quarix::allocIntArray(t.qc, &rec->quadJacCounts, 2);
        rec->quadJacStarts[0] = 0;
        rec->quadJacStarts[1] = 3;
        rec->quadJacStarts[2] = 5;
        rec->quadJacCounts[0] = 3;
        rec->quadJacCounts[1] = 2;
        rec->quadJacCons = 2;
    }
    ApiContext t;
    const std::vector<double> x = {1.0, 2.0, 3.0};
    // Multipliers of c0 and c1. They differ in size and sign, so a mixed-up or ignored multiplier
    // changes the expected Hessians.
    const std::vector<double> lambda = {2.0, -1.0};
};

TEST_F(QuadEvaluation, JacobianEntriesOnePerDistinctVariableInFirstOccurrenceOrder) {
    const QX_model* m = t.qc->model;
    ASSERT_EQ(m->quadStruct->quadJacCount, 5);
    ASSERT_EQ(m->jacEntryCount, 5);
    const std::vector<int> cons(m->jacEntryCons, m->jacEntryCons + 5), vars(m->jacEntryVars, m->jacEntryVars + 5);
    EXPECT_EQ(cons, (std::vector<int>{0, 0, 0, 1, 1}));
    // c0 reads x0 x2 and then x1^2, so its variables come as 0, 2, 1 and not sorted; the square
    // contributes x1 once. c1 adds 1, 2.
    EXPECT_EQ(vars, (std::vector<int>{0, 2, 1, 1, 2}));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(m->jacEntryKinds[k], 2);
        // The coefficient stays zero because the derivative of a quadratic term depends on x and
        // is computed at evaluation.
        EXPECT_EQ(m->jacEntryCoefs[k], 0.0);
    }
    // Place them in the merged Jacobian order for the evaluations below.
    const int64_t pos[] = {0, 2, 1, 3, 4};
    std::copy(pos, pos + 5, m->jacEntryPos);
}

TEST_F(QuadEvaluation, ValuesAndGradientsAgreeWithHandComputations) {
    // gtest creates a new fixture for each test, so the positions are set again here. The entries
    // (0,0) (0,2) (0,1) of c0 go to 0, 2, 1, and those of c1 keep places 3 and 4.
    const int64_t pos[] = {0, 2, 1, 3, 4};
    std::copy(pos, pos + 5, t.qc->model->jacEntryPos);
    QX_quadStruct* rec = t.qc->model->quadStruct;
    // The values from the coefficients, then from the weights a solve
    // preparation keeps with the terms.
    for (const bool weighted : {false, true}) {
        SCOPED_TRACE(weighted);
        // The unweighted round has to come first, since the weights stay in the record once they
        // are built.
        if (weighted) quarix::buildQuadTermWeights(rec);
        ASSERT_EQ(rec->termWeights != nullptr, weighted);
        // Nonzero starting values prove that the evaluator adds to its outputs and does not
        // overwrite them: 0.5 + 17 for f and 1 - 6 = -5 for c1. A caller must therefore initialise
        // them.
        double f = 0.5;
        std::vector<double> c = {0.0, 1.0};
        quarix::evalQuadStructValues(rec, x.data(), &f, c.data());
        EXPECT_EQ(f, 0.5 + 2.0 + 6.0 + 9.0);
        EXPECT_EQ(c[0], 3.0 + 16.0);
        EXPECT_EQ(c[1], 1.0 - 6.0);
    }

    std::vector<double> grad = {1.0, 0.0, 0.0}, jac(5, 0.0);
    quarix::evalQuadStructGrads(rec, x.data(), grad.data(), jac.data());
    // The gradient of f is (4 x0 + 3 x1, 3 x0, 2 x2) = (10, 3, 6); the first component also keeps
    // the 1.0 it started with.
    EXPECT_EQ(grad, (std::vector<double>{11.0, 3.0, 6.0}));
    // (0,0)=x2 (0,1)=8x1 (0,2)=x0 (1,1)=-x2 (1,2)=-x1
    EXPECT_EQ(jac, (std::vector<double>{3.0, 16.0, 1.0, -3.0, -2.0}));

    const qxtest::Dense d = qxtest::evalDense(t.qc, x, lambda);
    // The same values without the starting offsets used above.
    EXPECT_EQ(d.obj, 17.0);
    EXPECT_EQ(d.cons, (std::vector<double>{19.0, -6.0}));
    EXPECT_EQ(d.grad, (std::vector<double>{10.0, 3.0, 6.0}));
    EXPECT_EQ(d.J(0, 0), 3.0);
    EXPECT_EQ(d.J(0, 1), 16.0);
    EXPECT_EQ(d.J(1, 2), -2.0);
}

// Types 3 and 8 fill the Hessian, 7 and 9 the product with v. Types 3 and 7 include the objective
// scaled by sigma; 8 and 9 leave it out and use the constraints weighted by lambda.
TEST_F(QuadEvaluation, HessianAndProductsByRequestType) {
    const QX_quadStruct* rec = t.qc->model->quadStruct;
    const double sigma = 1.0;
    struct Case {
        int type;
        std::vector<double> hess;     // at the merged positions
        std::vector<double> product;  // H v for v = (1, -1, 2)
    };
    // H_f = [4 3 0; 3 0 0; 0 0 2], H_c0 = [0 0 1; 0 8 0; 1 0 0], H_c1 = [0 0 0; 0 0 -1; 0 -1 0]
    const std::vector<Case> cases = {
        {3, {4, 3, 2, 16, 1, 2}, {}},
        {8, {0, 0, 2, 16, 1, 0}, {}},
        {7, {}, {5, -11, 5}},
        {9, {}, {4, -14, 1}},
    };
    // The Hessian lists hold the upper triangle, but a product needs both halves: for type 7 the
    // first component is 4 - 3 + 4 = 5 and the second 3 - 16 + 2 = -11.
    const std::vector<double> v = {1.0, -1.0, 2.0};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.type);
        std::vector<double> hess(6, 0.0), product(3, 0.0);
        quarix::evalQuadStructHess(rec, cs.type, x.data(), lambda.data(), &sigma, v.data(), hess.data(),
                                   product.data());
        // An empty hess in the table marks a product request, so the buffer that the type fills is
        // the one compared.
        if (!cs.hess.empty()) {
            EXPECT_EQ(hess, cs.hess);
        } else {
            EXPECT_EQ(product, cs.product);
        }
    }
    const qxtest::Dense d = qxtest::evalDense(t.qc, x, lambda);
    const double full[3][3] = {{4, 3, 2}, {3, 16, 1}, {2, 1, 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(d.H(i, j), full[i][j]) << i << "," << j;
}

// Copies the hand-built record into a second context and expects the values and Jacobian of the
// original from it.
TEST_F(QuadEvaluation, CopiedRecordsEvaluateAlike) {
    const int64_t pos[] = {0, 2, 1, 3, 4};
    std::copy(pos, pos + 5, t.qc->model->jacEntryPos);
    ApiContext u;
    addModel(u, 3, 2);
    QX_model* src = t.qc->model;
    QX_model* dst = u.qc->model;
    // The entry lists are copied first (by the model copy).
    auto copyList = [&](auto* from, auto** to, int64_t n) {
        quarix::growArray(u.qc, to, 0, n, *from);
        std::copy(from, from + n, *to);
    };
    copyList(src->hessEntryCoefs, &dst->hessEntryCoefs, 6);
    copyList(src->hessEntryCons, &dst->hessEntryCons, 6);
    copyList(src->hessEntryVars1, &dst->hessEntryVars1, 6);
    copyList(src->hessEntryVars2, &dst->hessEntryVars2, 6);
    copyList(src->hessEntryPos, &dst->hessEntryPos, 6);
    copyList(src->jacEntryVars, &dst->jacEntryVars, 5);
    copyList(src->jacEntryCons, &dst->jacEntryCons, 5);
    copyList(src->jacEntryPos, &dst->jacEntryPos, 5);
    // copyList moves contents only, so the counts are set separately.
    dst->hessEntryCount = 6;
    dst->jacEntryCount = 5;
    quarix::copyLinStruct(u.qc, dst, src->linStruct, dst->linStruct);
    // The source record points into the lists of src, so the copier also receives dst, whose own
    // lists were filled above.
    quarix::copyQuadStruct(u.qc, dst, src->quadStruct, dst->quadStruct);
    EXPECT_EQ(dst->quadStruct->conHasQuad[1], 1);

    // Everything starts at zero here, so c1 is -6 and not the -5 of the accumulating test.
    std::vector<double> grad(3, 0.0), jac(5, 0.0), c(2, 0.0);
    double f = 0.0;
    quarix::evalQuadStructValues(dst->quadStruct, x.data(), &f, c.data());
    quarix::evalQuadStructGrads(dst->quadStruct, x.data(), grad.data(), jac.data());
    EXPECT_EQ(f, 17.0);
    EXPECT_EQ(c, (std::vector<double>{19.0, -6.0}));
    EXPECT_EQ(jac, (std::vector<double>{3.0, 16.0, 1.0, -3.0, -2.0}));
}

}  // namespace
