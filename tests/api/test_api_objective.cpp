// The objective's goal, property bits, constant with its pending changes,
// scale factor and name.
#include <gtest/gtest.h>

#include <cmath>

#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

TEST(ApiObjective, GoalNeedsNoVariables) {
    ApiContext t;
    EXPECT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MAXIMIZE), 0);
    EXPECT_EQ(t.qc->prob.objGoal, QX_OBJGOAL_MAXIMIZE);
    // -1 is the state after a solve, set by hand here to spare a real one.
    t.qc->api.modelState = -1;  // the goal may change after a solve
    EXPECT_EQ(QX_set_obj_goal(t.qc, QX_OBJGOAL_MINIMIZE), 0);
    EXPECT_EQ(t.qc->prob.objGoal, QX_OBJGOAL_MINIMIZE);
    // Only the two goal constants are accepted. The refusal comes last, since a context in its
    // error state turns down later model calls.
    EXPECT_EQ(QX_set_obj_goal(t.qc, 2), QX_RC_BAD_OBJECTIVE);
    EXPECT_EQ(t.take(), "ERROR: Bad value for objective goal.\n");
    EXPECT_EQ(t.qc->errorState, 1);
}

TEST(ApiObjective, PropertyBits) {
    struct Step {
        int value;
        int rc;
        int recorded;
    };
    // Applied in order on one context: 127 records 1, 0 keeps it, 2 records
    // -1, 4 (an unstored bit) keeps it, 3 has bit 1 and records 1.
    const Step steps[] = {{127, 0, 1}, {0, 0, 1}, {2, 0, -1}, {4, 0, -1}, {3, 0, 1}};
    ApiContext t;
    for (const Step& s : steps) {
        EXPECT_EQ(QX_set_obj_property(t.qc, s.value), s.rc) << s.value;
        EXPECT_EQ(t.qc->api.objProperty, s.recorded) << s.value;
    }
    EXPECT_EQ(t.take(), "");
    // 127 was accepted above, so 128 is the first value over the range. Each bad value gets its
    // own context, whose record must still be the initial 0 afterwards.
    for (int bad : {128, -1}) {
        ApiContext u;
        EXPECT_EQ(QX_set_obj_property(u.qc, bad), QX_RC_BAD_OBJECTIVE);
        EXPECT_EQ(u.take(),
                  "ERROR: Bad value for parameter objProperty passed to QX_set_obj_property().\n"
                  "       The value of objProperty should be less than 127 and non-negative.\n");
        EXPECT_EQ(u.qc->api.objProperty, 0);
    }
    ApiContext solved;
    solved.qc->api.modelState = -1;
    // The value 1 is valid, so the refusal can only come from the state after a solve.
    EXPECT_EQ(QX_set_obj_property(solved.qc, 1), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(solved.take(),
              "ERROR: QX_set_obj_property() cannot be called to modify the existing problem\n"
              "       after a solve.\n");
}

TEST(ApiObjective, ConstantBeforeAndAfterSolve) {
    ApiContext t;
    EXPECT_EQ(QX_add_obj_constant(t.qc, 1.5), 0);
    EXPECT_EQ(QX_add_obj_constant(t.qc, 2.0), 0);
    // Before a solve the constants go straight into the one in force, 1.5 + 2.0 = 3.5, and nothing
    // is left pending.
    EXPECT_EQ(*t.qc->model->objConstant, 3.5);
    EXPECT_EQ(*t.qc->model->objConstantDelta, 0.0);

    EXPECT_EQ(QX_del_obj_constant(t.qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(),
              "ERROR: QX_del_obj_constant() can only be called to modify the existing problem\n"
              "       after an initial solve has been performed.\n");
}

TEST(ApiObjective, ChangesAfterSolveArePending) {
    ApiContext t;
    QX_add_obj_constant(t.qc, 3.0);
    t.qc->api.modelState = -1;
    EXPECT_EQ(QX_add_obj_constant(t.qc, 0.5), 0);
    EXPECT_EQ(*t.qc->model->objConstant, 3.0) << "the constant in force is unchanged";
    EXPECT_EQ(*t.qc->model->objConstantDelta, 0.5);

    ApiContext u;
    QX_add_obj_constant(u.qc, 3.0);
    u.qc->api.modelState = -1;
    // A change is a deletion plus an addition: the flag marks the old 3.0 for removal and the
    // delta holds the new 7.0, while the constant in force stays as it is.
    EXPECT_EQ(QX_chg_obj_constant(u.qc, 7.0), 0);
    EXPECT_EQ(*u.qc->model->objConstantDeleted, 1);
    EXPECT_EQ(*u.qc->model->objConstantDelta, 7.0);
    EXPECT_EQ(*u.qc->model->objConstant, 3.0);
    // Two changes in one interval: the second replaces the first.
    EXPECT_EQ(QX_chg_obj_constant(u.qc, 2.0), 0);
    EXPECT_EQ(*u.qc->model->objConstantDelta, 2.0);
    // Add then delete leaves nothing pending to add.
    EXPECT_EQ(QX_add_obj_constant(u.qc, 4.0), 0);
    // Drops what was pending, the 2.0 of the change and the 4.0 just added, so the delta is 0
    // again.
    EXPECT_EQ(QX_del_obj_constant(u.qc), 0);
    EXPECT_EQ(*u.qc->model->objConstantDelta, 0.0);

    ApiContext w;
    w.qc->api.modelState = -1;
    // The value is checked before the deletion is recorded; otherwise a refused change would still
    // remove the old constant.
    EXPECT_EQ(QX_chg_obj_constant(w.qc, NAN), QX_RC_BAD_OBJECTIVE);
    EXPECT_EQ(w.take(), "ERROR: Objective constant passed to QX_chg_obj_constant() is undefined.\n");
    EXPECT_EQ(*w.qc->model->objConstantDeleted, 0) << "not deleted";

    ApiContext v;
    // Infinity is refused like NaN, and also before a solve, where the constant would be changed
    // at once.
    EXPECT_EQ(QX_add_obj_constant(v.qc, INFINITY), QX_RC_BAD_OBJECTIVE);
    EXPECT_EQ(v.take(), "ERROR: Objective constant passed to QX_add_obj_constant() is undefined.\n");
    EXPECT_EQ(*v.qc->model->objConstant, 0.0);
}

TEST(ApiObjective, Scaling) {
    ApiContext t;
    EXPECT_EQ(QX_set_obj_scaling(t.qc, 4.0), 0);
    EXPECT_EQ(t.qc->prob.objScaleFactor, 4.0);
    EXPECT_EQ(t.qc->prob.objScalingGiven, 1);
    // A non-positive factor is no error: the call returns 0, warns and sets the factor to 1. The
    // given flag is not touched, so it stays 1 from the 4.0 above, and in the new context below it
    // stays 0.
    EXPECT_EQ(QX_set_obj_scaling(t.qc, -2.0), 0);
    EXPECT_EQ(t.take(), "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n");
    EXPECT_EQ(t.qc->prob.objScaleFactor, 1.0);
    EXPECT_EQ(t.qc->prob.objScalingGiven, 1) << "left as it was";

    ApiContext u;
    EXPECT_EQ(QX_set_obj_scaling(u.qc, 0.0), 0);
    EXPECT_EQ(u.qc->prob.objScalingGiven, 0);
    // NaN is an error instead of a warning. take() is called once after both calls, so it returns
    // the two messages in order.
    EXPECT_EQ(QX_set_obj_scaling(u.qc, NAN), QX_RC_BAD_OBJECTIVE);
    EXPECT_EQ(u.take(),
              "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n"
              "ERROR: objScaleFactor is undefined.\n");
}

TEST(ApiObjective, Name) {
    ApiContext t;
    EXPECT_EQ(QX_set_obj_name(t.qc, nullptr), 0);
    EXPECT_EQ(t.qc->prob.namesGiven, 0);
    EXPECT_EQ(QX_set_obj_name(t.qc, "cost"), 0);
    EXPECT_STREQ(t.qc->prob.objName, "cost");
    EXPECT_EQ(t.qc->prob.namesGiven, 1);
    // Longer than the name it replaces, so storage sized for the first name would not be enough.
    EXPECT_EQ(QX_set_obj_name(t.qc, "total cost of the plan"), 0);
    EXPECT_STREQ(t.qc->prob.objName, "total cost of the plan");

    // Only an objective name given: variable names still read as empty.
    t.addVars(1);
    // Filled beforehand, so that the empty string can only come from the call.
    char buf[4] = "zzz";
    EXPECT_EQ(QX_get_var_name(t.qc, 0, 4, buf), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
