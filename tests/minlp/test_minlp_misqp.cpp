// The mixed-integer SQP method driver (mip_method 3): the continuous solve
// of the same context with the SQP algorithm, the options it changes and
// gives back, and the code it passes on. The SQP algorithm itself joins
// with the active-set work; until then its refusal is the solve's code.
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_NE(rc, 0) << t.out;
}

// The continuous solve refuses the mixed-integer SQP mode today: its code is the
// solve's, never a success, and the report is the method's.
TEST(MinlpMisqp, RefusedSolvePassesItsCodeOn) {
    for (const Tm which : {Tm::k1, Tm::k2, Tm::k4, Tm::k5}) {
        SCOPED_TRACE(miptest::tmShape(which).name);
        MisqpModel t(which);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_INTERNAL_ERROR) << t.out;
        EXPECT_EQ(t.count("Quarix using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n"), 1);
        EXPECT_EQ(t.count("ERROR: The mixed-integer SQP mode is not available in this build.\n"), 1) << t.out;
        EXPECT_EQ(t.count("EXIT: Termination code -600.\n"), 1);
        EXPECT_EQ(t.count("Final feasibility error (abs / rel) ="), 1);
        EXPECT_EQ(t.count("Final optimality gap"), 0);
        EXPECT_EQ(t.count("MULTISTART"), 0) << "mip_method 3 alone runs no multistart";
        EXPECT_EQ(t.qc->solving, 0);
        // The context ends as after any method; a new solve runs again.
        EXPECT_EQ(QX_solve(t.qc), QX_RC_INTERNAL_ERROR);
    }
}

}  // namespace
