// Constraint constants: added in force before the first solve, pending after
// it until the next solve applies deletions and then additions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "api/api_internal.h"
#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

// The fixture gives every test one variable and three constraints with no constants set. Clearing
// the captured output in SetUp means a later take() sees only what the test itself caused.
class ConConstants : public ::testing::Test {
protected:
    void SetUp() override {
        t.addVars(1);
        ASSERT_EQ(QX_add_cons(t.qc, 3, nullptr), 0);
        t.out.clear();
    }
    // What a solve does with the pending changes, and its model state.
    void solve() {
        quarix::applyPendingConstraintConstants(t.qc);
        // The non-zero state is what turns later constant calls from immediate into pending ones.
        // It is set after the pending changes are applied, so the first solve() in a test also
        // ends the phase in which additions take effect at once.
        t.qc->api.modelState = -1;
    }
    // Reads the constants in force straight from the context, so a pending change stays invisible
    // here until solve() has run.
    double constant(int i) const { return t.qc->api.cConstants[i]; }

    ApiContext t;
};

TEST_F(ConConstants, AddedInForceBeforeTheFirstSolve) {
    EXPECT_EQ(QX_add_con_constant(t.qc, 1, 1.5), 0);
    EXPECT_EQ(QX_add_con_constant(t.qc, 1, 1.5), 0);
    EXPECT_EQ(constant(1), 3.0);
    const double all[] = {1.0, 2.0, 3.0};
    // The all-form adds to what is there instead of replacing it: constraint 1 already holds 1.5 +
    // 1.5 = 3.0 and ends at 3.0 + 2.0 = 5.0.
    EXPECT_EQ(QX_add_con_constants_all(t.qc, all), 0);
    EXPECT_EQ(constant(0), 1.0);
    EXPECT_EQ(constant(1), 5.0);
    EXPECT_EQ(constant(2), 3.0);
    EXPECT_EQ(t.take(), "");
}

TEST_F(ConConstants, PendingAfterASolveUntilTheNextOne) {
    solve();
    EXPECT_EQ(QX_add_con_constant(t.qc, 0, 1.5), 0);
    EXPECT_EQ(QX_add_con_constant(t.qc, 0, 1.5), 0);
    EXPECT_EQ(constant(0), 0.0) << "unchanged until the next solve";
    solve();
    EXPECT_EQ(constant(0), 3.0);
    EXPECT_EQ(t.qc->model->conConstantsDelta, nullptr) << "the solve releases the pending arrays";
    EXPECT_EQ(t.qc->model->conConstantsDeleted, nullptr);
}

TEST_F(ConConstants, ChangeSetsExactlyTheNewValue) {
    ASSERT_EQ(QX_add_con_constant(t.qc, 2, 5.0), 0);
    solve();
    // A change is kept as a deletion plus an addition. At the next solve the old 5.0 is dropped
    // first and 2.0 added after, which gives 2.0 and not 7.0.
    EXPECT_EQ(QX_chg_con_constant(t.qc, 2, 2.0), 0);
    EXPECT_EQ(constant(2), 5.0);
    solve();
    EXPECT_EQ(constant(2), 2.0);

    // An addition made before a change or a deletion in the same interval
    // does not survive it.
    EXPECT_EQ(QX_add_con_constant(t.qc, 2, 1.0), 0);
    // Constraint 2 must end at 4.0, not at 1.0 + 4.0 = 5.0, and constraint 1 at 0.0, because the
    // deletion also drops its pending 1.0.
    EXPECT_EQ(QX_chg_con_constant(t.qc, 2, 4.0), 0);
    EXPECT_EQ(QX_add_con_constant(t.qc, 1, 1.0), 0);
    EXPECT_EQ(QX_del_con_constant(t.qc, 1), 0);
    solve();
    EXPECT_EQ(constant(2), 4.0);
    EXPECT_EQ(constant(1), 0.0);
}

TEST_F(ConConstants, DeleteThenAdd) {
    const double all[] = {1.0, 2.0, 3.0};
    ASSERT_EQ(QX_add_con_constants_all(t.qc, all), 0);
    solve();
    EXPECT_EQ(QX_del_con_constants_all(t.qc), 0);
    // Constraint 0 loses its 1.0 and gains 0.5, while the other two are only deleted and fall to
    // 0.0.
    EXPECT_EQ(QX_add_con_constant(t.qc, 0, 0.5), 0);
    solve();
    EXPECT_EQ(constant(0), 0.5);
    EXPECT_EQ(constant(1), 0.0);
    EXPECT_EQ(constant(2), 0.0);
    const int idx[] = {2};
    const double v[] = {6.0};
    EXPECT_EQ(QX_chg_con_constants(t.qc, 1, idx, v), 0);
    // The second change overrides the first one in the same interval: constraint 2 ends at 3.0,
    // not at the 6.0 asked for just before.
    EXPECT_EQ(QX_chg_con_constants_all(t.qc, all), 0);
    solve();
    EXPECT_EQ(constant(2), 3.0);
    EXPECT_EQ(constant(0), 1.0);
}

// Constraints added after a solve take part in pending changes.
TEST_F(ConConstants, PendingArraysGrowWithNewConstraints) {
    solve();
    ASSERT_EQ(QX_add_con_constant(t.qc, 0, 1.0), 0);
    ASSERT_EQ(QX_del_con_constant(t.qc, 1), 0);
    int idx[2];
    // The pending arrays already exist for three constraints here. They must be extended to five
    // without losing the addition for constraint 0, or the calls on the new indices would reach
    // past their end.
    ASSERT_EQ(QX_add_cons(t.qc, 2, idx), 0);
    EXPECT_EQ(QX_add_con_constant(t.qc, idx[1], 2.5), 0);
    EXPECT_EQ(QX_del_con_constant(t.qc, idx[0]), 0);
    solve();
    EXPECT_EQ(constant(0), 1.0);
    EXPECT_EQ(constant(idx[1]), 2.5);
    EXPECT_EQ(constant(idx[0]), 0.0);
}

TEST_F(ConConstants, DeleteAndChangeOnlyAfterASolve) {
    EXPECT_EQ(QX_del_con_constants(t.qc, 1, std::array<int, 1>{0}.data()), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(),
              "ERROR: QX_del_con_constants() can only be called to modify the existing problem\n"
              "       after an initial solve has been performed.\n");
    EXPECT_EQ(t.qc->errorState, 1);

    // A second context is needed because the first one is now in its error state, where further
    // calls fail without a message. Both single-item and list calls report the list form's name.
    ApiContext u;
    u.addVars(1);
    ASSERT_EQ(QX_add_cons(u.qc, 1, nullptr), 0);
    u.out.clear();
    EXPECT_EQ(QX_chg_con_constant(u.qc, 0, 1.0), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(u.take(),
              "ERROR: QX_chg_con_constants() can only be called to modify the existing problem\n"
              "       after an initial solve has been performed.\n");
}

TEST_F(ConConstants, ChangeChecksItsArgumentsItself) {
    solve();
    EXPECT_EQ(QX_chg_con_constants(t.qc, 0, nullptr, nullptr), 0);
    // The constants are checked before the deletion half of the change runs. Otherwise a refused
    // call would leave a pending deletion behind and the next solve would clear the constant.
    EXPECT_EQ(QX_chg_con_constants(t.qc, 1, std::array<int, 1>{0}.data(), nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter constants passed to QX_chg_con_constants() is NULL.\n");
    EXPECT_EQ(t.qc->model->conConstantsDeleted, nullptr) << "nothing deleted";
}

TEST_F(ConConstants, UndefinedConstantFails) {
    solve();
    // Infinity counts as undefined. The message gives two numbers: the position in the passed
    // list, 0, and the constraint index, 1.
    EXPECT_EQ(QX_chg_con_constant(t.qc, 1, INFINITY), QX_RC_BAD_CONSTRAINT);
    EXPECT_EQ(t.take(), "ERROR: constants[0] corresponding to constraint 1 is undefined.\n");
    EXPECT_EQ(t.qc->errorState, 1);
}

}  // namespace
