// L2-norm terms of constraints: the constant form of an empty matrix, the
// refusals, the type change and the norm values at a point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "struct_test_util.h"

using qxtest::ApiContext;

namespace {

// Stands for an undefined input value in the refusal checks.
const double kNaN = std::nan("");
constexpr double kTol = 1e-14;  // relative, for values computed in a different order

// An ASSERT failing in here leaves only this helper, not the calling test. The output is cleared
// so that later checks see only messages of the calls under test.
void addModel(ApiContext& t, int n, int m) {
    t.addVars(n);
    ASSERT_EQ(QX_add_cons(t.qc, m, nullptr), 0);
    t.out.clear();
}

TEST(ApiL2norm, EmptyMatrixAddsTheNormOfTheConstants) {
    ApiContext t;
    addModel(t, 2, 2);
    // Gives constraint 1 linear structure first, so that there is a type for the constant norm to
    // leave alone.
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 1, 0, 1.0), 0);
    const double b[] = {3.0, 4.0};
    EXPECT_EQ(QX_add_con_L2norm(t.qc, 1, 2, 0, nullptr, nullptr, nullptr, b), 0);
    EXPECT_EQ(t.take(), "WARNING: The matrix passed to QX_add_con_L2norm() is empty.  Adding constant structure.\n");
    // The norm of (3, 4) is 5. It goes into the constraint's constant, and no norm record is
    // created.
    EXPECT_EQ(t.qc->api.cConstants[1], 5.0);
    EXPECT_EQ(t.qc->prob.cTypes[1], 1) << "the type stays";
    EXPECT_EQ(t.qc->model->numL2norms, 0);

    // Two ways of having nothing to add: two coordinates without constants, and constants with
    // zero coordinates. Neither prints the warning about an empty matrix.
    EXPECT_EQ(QX_add_con_L2norm(t.qc, 0, 2, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QX_add_con_L2norm(t.qc, 0, 0, 0, nullptr, nullptr, nullptr, b), 0);
    EXPECT_EQ(t.take(), "") << "nothing to add";
    EXPECT_EQ(t.qc->api.cConstants[0], 0.0);

    // Constants whose squares overflow still give their norm.
    const double big[] = {3e200, 4e200};
    // The square of 3e200 is 9e400, far above the largest double of about 1.8e308, so a plain sum
    // of squares would give infinity instead of 5e200.
    EXPECT_EQ(QX_add_con_L2norm(t.qc, 0, 2, 0, nullptr, nullptr, nullptr, big), 0);
    // The constant was still 0 before this call, so it now holds this norm alone. Dividing by
    // 5e200 makes the tolerance relative.
    EXPECT_NEAR(t.qc->api.cConstants[0] / 5e200, 1.0, kTol);
    const double bad[] = {1.0, kNaN};
    EXPECT_EQ(QX_add_con_L2norm(t.qc, 0, 2, 0, nullptr, nullptr, nullptr, bad), -507);
    EXPECT_NE(t.take().find("ERROR: L2 norm value constants[1] is undefined.\n"), std::string::npos);
}

TEST(ApiL2norm, NormValueAtAPoint) {
    ApiContext t;
    addModel(t, 3, 2);
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 2, -1.0), 0);
    // ||(x0 + 1, x1)|| - x2, and on constraint 1 a norm whose two entries
    // on (0, x1) add up: ||(2.5 x1)||.
    const int coords[] = {0, 1};
    // The matrix is given as triplets: entry k puts coefs[k] in row coords[k] and column vars[k].
    // Here that yields rows x0 and x1, to which the constants 1 and 0 are added.
    const int vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0};
    const double b[] = {1.0, 0.0};
    ASSERT_EQ(QX_add_con_L2norm(t.qc, 0, 2, 2, coords, vars, coefs, b), 0);
    // Both entries fall on row 0 and variable 1, so their coefficients sum to 2.0 + 0.5 = 2.5
    // rather than one replacing the other.
    const int c2[] = {0, 0};
    const int v2[] = {1, 1};
    const double a2[] = {2.0, 0.5};
    ASSERT_EQ(QX_add_con_L2norm(t.qc, 1, 1, 2, c2, v2, a2, nullptr), 0);
    EXPECT_EQ(t.take(), "");
    int type = -9;
    ASSERT_EQ(QX_get_con_type(t.qc, 0, &type), 0);
    EXPECT_EQ(type, 3);
    ASSERT_EQ(t.qc->model->numL2norms, 2);
    // Records are kept in the order of the calls, so the second one belongs to constraint 1.
    EXPECT_EQ(t.qc->model->l2norms[1]->constraint, 1);

    const std::vector<double> x = {2.0, -4.0, 0.5};
    const qxtest::Dense d = qxtest::evalDense(t.qc, x);
    // At this point the norm is ||(2 + 1, -4)|| = 5, and the linear term takes off x2 = 0.5. On
    // constraint 1 the single row gives |2.5 * -4| = 10.
    EXPECT_NEAR(d.cons[0], 5.0 - 0.5, kTol);
    EXPECT_NEAR(d.cons[1], 10.0, kTol);
    // Starting from 1 rather than 0 shows that evalL2normCons() adds to the values it is given: 1
    // + 5 = 6 and 1 + 10 = 11. The linear term of constraint 0 plays no part in it.
    std::vector<double> c = {1.0, 1.0};
    quarix::evalL2normCons(t.qc, x.data(), c.data());
    EXPECT_NEAR(c[0], 6.0, kTol);
    EXPECT_NEAR(c[1], 11.0, kTol);

    // Linear terms keep the type; further structure of other kinds is refused.
    ASSERT_EQ(QX_add_con_linear_term(t.qc, 0, 1, 1.0), 0);
    EXPECT_EQ(t.qc->prob.cTypes[0], 3);
}

// One refused call: setup brings the model into the state needed, call must return code, and
// message has to appear somewhere in the output, so it may be just the beginning of a longer text.
struct Refusal {
    const char* label;
    std::function<void(QX_context*)> setup;
    std::function<int(QX_context*)> call;
    int code;
    const char* message;
};

TEST(ApiL2norm, Refusals) {
    const int z1[] = {0};
    // The models here have two variables and two constraints, and the coordinate case passes two
    // coordinates, so 2 is the first index out of range.
    const int two[] = {2};
    const double one[] = {1.0};
    const double nan1[] = {kNaN};
    auto none = [](QX_context*) {};
    // The lambdas hold references to the arrays above, which must therefore outlive this table.
    // Two of the setups write internal fields directly to reach a constraint type or model state
    // without further calls.
    const std::vector<Refusal> cases = {
        {"negative count", none, [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, -1, z1, z1, one, one); }, -526,
         "ERROR: The number of nonzero elements passed to QX_add_con_L2norm() must be non-negative.\n"},
        {"no coordinates", none, [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 0, 1, z1, z1, one, one); }, -526,
         "ERROR: The number of coordinates nCoords passed to QX_add_con_L2norm() must be positive.\n"},
        {"constraint index", none, [&](QX_context* q) { return QX_add_con_L2norm(q, 2, 1, 1, z1, z1, one, one); },
         -510,
         "ERROR: Constraint index 2 passed to QX_add_con_L2norm() outside of range.\n"
         "       The index should be less than 2 and non-negative.\n"},
        {"null indexVars", none,
         [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, 1, z1, nullptr, one, one); }, -517,
         "ERROR: Parameter indexVars passed to QX_add_con_L2norm() is NULL.\n"},
        {"quadratic constraint", [](QX_context* q) { QX_add_con_quadratic_term(q, 0, 0, 0, 1.0); },
         [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, 1, z1, z1, one, one); }, -507,
         "ERROR: Currently L2 norm structure may only be added to constraints\n"
         "       with linear or constant structure.\n"},
        {"general constraint", [](QX_context* q) { q->prob.cTypes[0] = 0; },
         [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, 1, z1, z1, one, one); }, -507,
         "ERROR: Currently L2 norm structure may only be added to constraints\n"},
        {"coordinate", none, [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 2, 1, two, z1, one, nullptr); }, -510,
         "ERROR: L2 norm matrix row/coordinate index 2 in indexCoords[0] outside of range.\n"
         "       The index should be less than 2 and non-negative.\n"},
        {"variable", none, [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, 1, z1, two, one, nullptr); }, -528,
         "ERROR: L2 norm matrix column/variable index 2 in indexVars[0] outside of range.\n"
         "       The index should be less than 2 and non-negative.\n"},
        {"coefficient", none, [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, 1, z1, z1, nan1, nullptr); },
         -507,
         "ERROR: L2 norm matrix coefficient 0 corresponding to\n"
         "       coordinate index=0, variable index=0, is undefined.\n"},
        {"constant", none, [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, 1, z1, z1, one, nan1); }, -507,
         "ERROR: L2 norm value constants[0] is undefined.\n"},
        {"after a solve", [](QX_context* q) { q->api.modelState = -1; },
         [&](QX_context* q) { return QX_add_con_L2norm(q, 0, 1, 1, z1, z1, one, one); }, -515,
         "ERROR: QX_add_con_L2norm() cannot be called to modify the existing problem\n"},
    };
    for (const Refusal& rc : cases) {
        SCOPED_TRACE(rc.label);
        // Each case needs its own context, because a refused call leaves errorState at 1 and some
        // setups alter the model.
        ApiContext t;
        addModel(t, 2, 2);
        rc.setup(t.qc);
        // Messages printed by the setup must not be mistaken for those of the refused call.
        t.out.clear();
        EXPECT_EQ(rc.call(t.qc), rc.code);
        EXPECT_NE(t.take().find(rc.message), std::string::npos);
        EXPECT_EQ(t.qc->errorState, 1);
        // A refused call must not have switched the constraint to type 3, the type it has once a
        // norm is added.
        EXPECT_NE(t.qc->prob.cTypes[0], 3);
    }
}

// The first triplet is valid and the second names coordinate 5 of 2, so the call fails partway
// through its entries. A record remains in the model, but with zero counts and constraint -1.
TEST(ApiL2norm, ARecordOfAFailedCallHoldsNoTerm) {
    ApiContext t;
    addModel(t, 2, 1);
    const int coords[] = {0, 5};
    const int vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0};
    EXPECT_EQ(QX_add_con_L2norm(t.qc, 0, 2, 2, coords, vars, coefs, nullptr), -510);
    ASSERT_EQ(t.qc->model->numL2norms, 1);
    const QX_l2normStruct* rec = t.qc->model->l2norms[0];
    EXPECT_EQ(rec->nCoords, 0);
    EXPECT_EQ(rec->nnz, 0);
    EXPECT_EQ(rec->constraint, -1);
    // The value 7 must come through unchanged: the evaluation has to pass over the empty record,
    // whose constraint index of -1 would point outside this array.
    std::vector<double> c = {7.0};
    const std::vector<double> x = {1.0, 1.0};
    quarix::evalL2normCons(t.qc, x.data(), c.data());
    EXPECT_EQ(c[0], 7.0);
}

}  // namespace
