// The mixed-integer SQP method driver (mip_method 3): the continuous solve
// of the same context with the SQP algorithm, the options it changes and
// gives back, and what the mixed-integer mode of that algorithm finds on the
// test models (its nested mixed-integer QPs go to the tree search).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/context.h"
#include "support/mip_test_models.h"

namespace {

using miptest::Tm;

class MisqpModel : public qxtest::ApiContext {
public:
    explicit MisqpModel(Tm which) {
        EXPECT_EQ(miptest::buildTm(qc, which), 0) << out;
        set("mip_method", 3);
    }
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    void set(const char* name, double value) { EXPECT_EQ(QX_set_double_param_by_name(qc, name, value), 0) << name; }
    int count(const std::string& text) const {
        int k = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++k;
        return k;
    }
};

// The codes that the method ends with when it holds an incumbent.
bool codeOfTheMethod(int rc) { return rc == QX_RC_MIP_EXH_FEAS || (rc <= -101 && rc >= -103); }

TEST(MinlpMisqp, KeptOptionsComeBackAndTheTimeLimitsStay) {
    MisqpModel t(Tm::k5);
    t.set("algorithm", 2);
    t.set("datacheck", 1);
    t.set("derivcheck", 1);
    t.set("presolve", 0);
    t.set("maxtime_cpu", 5.0);
    t.set("maxtime_real", 6.0);
    t.set("mip_maxtime_cpu", 77.0);
    t.set("mip_maxtime_real", 88.0);
    const int rc = QX_solve(t.qc);
    const QxOptions& o = t.qc->opt;
    EXPECT_EQ(o.algorithm, 2);
    EXPECT_EQ(o.datacheck, 1);
    EXPECT_EQ(o.derivcheck, 1);
    EXPECT_EQ(o.presolve, 0);
    EXPECT_EQ(o.maxtimecpu, 77.0);
    EXPECT_EQ(o.maxtime_real, 88.0);
    EXPECT_TRUE(codeOfTheMethod(rc)) << rc << t.out;
}

// An integral point within the bounds that satisfies the rows, and its
// objective by the models' own evaluator.
void expectIntegerFeasible(Tm which, const std::vector<double>& x, double* obj) {
    const miptest::TmShape& s = miptest::tmShape(which);
    for (size_t j = 0; j < x.size(); ++j) {
        EXPECT_GE(x[j], s.lo[j] - 1e-9) << j;
        EXPECT_LE(x[j], s.up[j] + 1e-9) << j;
        if (s.types[j] != QX_VARTYPE_CONTINUOUS) { EXPECT_EQ(x[j], std::round(x[j])) << j; }
    }
    const miptest::TmValue v = miptest::evaluateTm(which, x);
    EXPECT_LE(v.violation, 1e-6);
    *obj = v.obj;
}

// The method ends with one of its codes and an integer-feasible incumbent
// (the one reported), never better than the known optimum; TM5 reaches it.
TEST(MinlpMisqp, EndsWithAnIntegerFeasibleIncumbent) {
    for (const Tm which : {Tm::k1, Tm::k2, Tm::k4, Tm::k5}) {
        const miptest::TmShape& shape = miptest::tmShape(which);
        SCOPED_TRACE(shape.name);
        MisqpModel t(which);
        const int rc = QX_solve(t.qc);
        EXPECT_TRUE(codeOfTheMethod(rc)) << rc << t.out;
        std::vector<double> x(shape.types.size()), lambda(shape.types.size() + shape.numCons);
        int status = 0;
        double obj = 0.0, own = 0.0;
        ASSERT_EQ(QX_get_solution(t.qc, &status, &obj, x.data(), lambda.data()), 0);
        expectIntegerFeasible(which, x, &own);
        EXPECT_NEAR(obj, own, 1e-7 * (1.0 + std::fabs(own)));
        EXPECT_EQ(t.qc->mip.mipIncumbentFound, 1);
        EXPECT_NEAR(t.qc->mip.mipIncumbentObj, obj, 1e-9 * (1.0 + std::fabs(obj)));
        const bool maximise = shape.objGoal == QX_OBJGOAL_MAXIMIZE;
        if (maximise) EXPECT_LE(obj, shape.fStar + 1e-6);
        else EXPECT_GE(obj, shape.fStar - 1e-6);
        if (which == Tm::k5) {
            EXPECT_NEAR(obj, 0.25, 1e-6);
            EXPECT_EQ(x[0], 1.0);
            EXPECT_EQ(x[1], -1.0);
        }
        EXPECT_EQ(t.count("Quarix using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n"), 1);
        EXPECT_EQ(t.count("EXIT: MISQP "), 1) << t.out;
        EXPECT_EQ(t.count("MULTISTART"), 0) << "mip_method 3 alone runs no multistart";
        EXPECT_EQ(t.qc->solving, 0);
    }
}

}  // namespace
