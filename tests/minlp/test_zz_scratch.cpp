/*
 * Loads a legacy model with one integer and one continuous variable, solves it and prints what
 * comes back.
 */
#include "mip_test_util.h"
TEST(Scratch, Legacy) {
    mip_test::LegacyContext t;
    const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS};
    ASSERT_EQ(t.load(types), 0);
    ASSERT_EQ(QXL_mip_set_intvar_strategy(t.qc, 0, 1), 0);
    t.take();
    int rc = mip_test::mipSolve(t.qc);
    printf("rc=%d\n%s\n", rc, t.out.c_str());
}
