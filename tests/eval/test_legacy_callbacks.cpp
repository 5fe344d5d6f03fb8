// Legacy callback setters: each records its function in its own field, a
// null pointer clears or is ignored as the setter's kind says, and the
// presence tests that decide whether the derivative check runs.
#include <gtest/gtest.h>

#include <string>

#include "api/api_test_util.h"
#include "eval/eval_internal.h"

using qxtest::ApiContext;
using quarix::LegacyPairs;

namespace {

// Drives the legacy setters through one table, then checks the predicates that read the pointers
// they stored. Each table row couples a setter with a pointer to the member it must write and with
// its null rule, so a single loop covers them all. The later tests build up one context step by
// step, so each expectation depends on which pointers the earlier calls left set or cleared.
void first() {}
void second() {}
// Reports success and writes no results; it is here so that a callback record can be registered.
int noEval(QX_context*, QX_callback*, QX_evalRequest*, QX_evalResult*, void*) { return 0; }

using Field = QXL_callback_fn* QxLegacyCallbacks::*;

// The member pointer is not tied to a context, so one row can inspect legacyCb of whichever
// context a test creates.
struct Setter {
    const char* name;
    int (*set)(QX_context*, QXL_callback_fn*);
    Field field;
    // True: a null call returns 0 and keeps the stored pointer. False: the same call resets the
    // field to null.
    bool nullIgnored;
};

// Stringizing fn takes the name in failure messages from the same token as the function pointer,
// so the two cannot disagree.
#define ROW(fn, field, ignored) {#fn, fn, &QxLegacyCallbacks::field, ignored}
// A setter without a row here is skipped by the loop test, and its field is not counted by
// setFields.
const Setter kSetters[] = {
    ROW(QXL_set_func_callback, legacyFuncCallback, false),
    ROW(QXL_set_func_callback64, legacyFuncCallback64, false),
    ROW(QXL_set_grad_callback, legacyGradCallback, false),
    ROW(QXL_set_grad_callback64, legacyGradCallback64, false),
    ROW(QXL_set_hess_callback, legacyHessCallback, false),
    ROW(QXL_set_hess_callback64, legacyHessCallback64, false),
    ROW(QXL_set_newpt_callback, legacyNewptCallback, true),
    ROW(QXL_set_newpt_callback64, legacyNewptCallback64, true),
    ROW(QXL_set_newpoint_callback, legacyNewpointCallback, true),
    ROW(QXL_set_ms_process_callback, legacyMsProcessCallback, true),
    ROW(QXL_set_ms_process_callback64, legacyMsProcessCallback64, true),
    ROW(QXL_set_mip_node_callback, legacyMipNodeCallback, true),
    ROW(QXL_set_mip_node_callback64, legacyMipNodeCallback64, true),
    ROW(QXL_set_ms_initpt_callback, legacyMsInitptCallback, true),
    ROW(QXL_lsq_set_res_callback_nvec, legacyResCallbackNvec, false),
    ROW(QXL_lsq_set_jac_callback_nvec, legacyJacCallbackNvec, false),
    ROW(QXL_lsq_set_res_callback, legacyResCallback, false),
    ROW(QXL_lsq_set_res_callback64, legacyResCallback64, false),
    ROW(QXL_lsq_set_jac_callback, legacyJacCallback, false),
    ROW(QXL_lsq_set_jac_callback64, legacyJacCallback64, false),
};
#undef ROW

// Adds 1 for each non-null field, but sees just the fields listed in kSetters; a stray write to
// another member would go uncounted.
int setFields(const QX_context* qc) {
    int n = 0;
    for (const Setter& s : kSetters) n += qc->legacyCb.*s.field != nullptr;
    return n;
}

TEST(LegacyCallbackSetters, EachSetterRecordsItsOwnField) {
    for (const Setter& s : kSetters) {
        // A fresh context per row starts with no field set, which is what lets the count of 1
        // below expose a write to a wrong field.
        ApiContext t;
        EXPECT_EQ(s.set(t.qc, first), 0) << s.name;
        EXPECT_EQ(t.qc->legacyCb.*s.field, first) << s.name;
        EXPECT_EQ(setFields(t.qc), 1) << s.name << " writes one field only";
        // A different function shows that a later call overwrites, and gives the null call below a
        // known value to keep or clear.
        EXPECT_EQ(s.set(t.qc, second), 0) << s.name;
        EXPECT_EQ(t.qc->legacyCb.*s.field, second) << s.name;
        EXPECT_EQ(s.set(t.qc, nullptr), 0) << s.name;
        // For example, QXL_set_grad_callback ends with nullptr here, while QXL_set_newpt_callback
        // still holds second.
        EXPECT_EQ(t.qc->legacyCb.*s.field, s.nullIgnored ? second : nullptr) << s.name;
        EXPECT_EQ(s.set(nullptr, first), QX_RC_BAD_QXPTR) << s.name;
        EXPECT_EQ(t.take(), "") << s.name;
    }
}

TEST(LegacyCallbackSetters, StoreAtAnyTimeAndChangeNoCallbackOfTheContext) {
    ApiContext t;
    // Raised by hand: the setters must return 0 even with the error and solving flags up.
    t.qc->errorState = 1;
    t.qc->solving = 1;
    EXPECT_EQ(QXL_set_newpt_callback(t.qc, first), 0);
    EXPECT_EQ(QXL_set_mip_node_callback(t.qc, first), 0);
    EXPECT_EQ(QXL_set_ms_process_callback(t.qc, first), 0);
    EXPECT_EQ(t.qc->legacyCb.legacyNewptCallback, first);
    // Only the context's own callbacks are ever called.
    EXPECT_EQ(t.qc->newptCallback, nullptr);
    EXPECT_EQ(t.qc->mipNodeCallback, nullptr);
    EXPECT_EQ(t.qc->msProcessCallback, nullptr);
    t.qc->solving = 0;
    t.qc->errorState = 0;
    // A legacy context takes them too.
    QX_context* legacy = QXL_new();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(QXL_set_func_callback(legacy, first), 0);
    EXPECT_EQ(legacy->legacyCb.legacyFuncCallback, first);
    // This context is not owned by the ApiContext fixture, so the test frees it itself.
    QXL_free(&legacy);
}

TEST(LegacyCallbackPairs, OnlyMatchingFormsMakeAPair) {
    ApiContext t;
    EXPECT_FALSE(quarix::legacyDerivPairComplete(t.qc, LegacyPairs::kAllFive));
    EXPECT_FALSE(quarix::legacyFuncGradAnySet(t.qc));
    QXL_set_func_callback(t.qc, first);
    QXL_set_grad_callback64(t.qc, first);
    EXPECT_FALSE(quarix::legacyDerivPairComplete(t.qc, LegacyPairs::kAllFive)) << "32-bit value, 64-bit derivative";
    EXPECT_TRUE(quarix::legacyFuncGradAnySet(t.qc));
    // The value is first and the derivative second: a pair needs matching forms, not equal
    // functions, and the 64-bit gradient still stored does no harm.
    QXL_set_grad_callback(t.qc, second);
    EXPECT_TRUE(quarix::legacyDerivPairComplete(t.qc, LegacyPairs::kFuncGradOnly));

    // A new context, so the func and grad pointers stored in t cannot satisfy the residual checks.
    ApiContext u;
    QXL_lsq_set_res_callback64(u.qc, first);
    QXL_lsq_set_jac_callback64(u.qc, first);
    EXPECT_TRUE(quarix::legacyDerivPairComplete(u.qc, LegacyPairs::kAllFive));
    EXPECT_FALSE(quarix::legacyDerivPairComplete(u.qc, LegacyPairs::kFuncGradOnly))
        << "the mixed-integer solve tests only the func/grad pairs";
    // Residual and Jacobian pointers do not count for this test, even as a complete pair.
    EXPECT_FALSE(quarix::legacyFuncGradAnySet(u.qc));
    QXL_lsq_set_jac_callback64(u.qc, nullptr);
    EXPECT_FALSE(quarix::legacyDerivPairComplete(u.qc, LegacyPairs::kAllFive)) << "withdrawn by null";
}

TEST(LegacyCallbackPairs, DerivativeCheckRule) {
    const std::string noGradient =
        "WARNING: Quarix derivative checker enabled, but no callback routine\n"
        "         was provided for gradient (first derivative) evaluations.\n"
        "         Skipping the derivative check.\n";
    const std::string noFunction =
        "WARNING: Quarix derivative checker enabled, but no callback routine\n"
        "         was provided for function evaluations.\n"
        "         Skipping the derivative check.\n";
    const std::string notAllUser =
        "WARNING: Quarix derivative checker currently only works when ALL derivatives\n"
        "         are user provided. Some derivatives are not user provided.\n"
        "         Skipping the derivative check.\n";

    ApiContext t;
    QXL_set_func_callback(t.qc, first);
    QXL_set_grad_callback(t.qc, first);
    // The pair is complete, yet the option at 0 decides first.
    EXPECT_EQ(quarix::legacyDerivCheckWanted(t.qc, LegacyPairs::kAllFive), 0) << "derivcheck 0";
    t.qc->opt.derivcheck = 1;
    // A complete pair decides without looking at the records.
    EXPECT_EQ(quarix::legacyDerivCheckWanted(t.qc, LegacyPairs::kAllFive), 1);
    EXPECT_EQ(t.take(), "");

    // Leaves a value callback without its derivative, the case that warns about the gradient.
    QXL_set_grad_callback(t.qc, nullptr);
    EXPECT_EQ(quarix::legacyDerivCheckWanted(t.qc, LegacyPairs::kAllFive), 0);
    EXPECT_EQ(t.take(), noGradient);
    QXL_set_func_callback(t.qc, nullptr);
    EXPECT_EQ(quarix::legacyDerivCheckWanted(t.qc, LegacyPairs::kFuncGradOnly), 0);
    // Both pointers are now null, but the function warning alone appears: a missing function is
    // reported ahead of a missing gradient. The exact match also shows that take() had dropped the
    // previous warning.
    EXPECT_EQ(t.take(), noFunction);

    // Callback records: the check runs when none uses finite differences.
    ASSERT_EQ(QX_add_vars(t.qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_eval_callback(t.qc, 1, 0, nullptr, noEval, nullptr), 0);
    // With both legacy pointers cleared, the decision falls to the records. fdKinds is set
    // directly, so the rule is tested apart from how the model derives it: 0 runs the check, 2
    // skips it.
    t.qc->model->fdKinds = 0;
    EXPECT_EQ(quarix::legacyDerivCheckWanted(t.qc, LegacyPairs::kAllFive), 1);
    t.qc->model->fdKinds = 2;
    EXPECT_EQ(quarix::legacyDerivCheckWanted(t.qc, LegacyPairs::kAllFive), 0);
    // Matching this one warning also proves that the accepted check with fdKinds 0 printed
    // nothing.
    EXPECT_EQ(t.take(), notAllUser);
}

}  // namespace
