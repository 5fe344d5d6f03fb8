// The public option functions return what their legacy twins return, with
// the same messages, and work on any valid context.
#include <gtest/gtest.h>

#include <string>

#include "api_test_util.h"

namespace {

struct Outcome {
    int rc;
    std::string err;
    int outlev;
};

template <class F>
Outcome run(QX_context* qc, F reset) {
    if (qc != nullptr) qc->opt.outlev = 5;
    testing::internal::CaptureStderr();
    const int rc = reset(qc);
    return {rc, testing::internal::GetCapturedStderr(), qc != nullptr ? qc->opt.outlev : -1};
}

TEST(ApiOptions, ResetMatchesLegacyReset) {
    // Contexts: none, legacy, public, public in its error state.
    for (int kind = 0; kind < 4; ++kind) {
        QX_context* a = nullptr;
        QX_context* b = nullptr;
        if (kind == 1) {
            a = QXL_new();
            b = QXL_new();
        } else if (kind >= 2) {
            QX_new(&a);
            QX_new(&b);
            if (kind == 3) {
                a->opt.outlev = 0;
                b->opt.outlev = 0;
                QX_set_obj_goal(a, 5);
                QX_set_obj_goal(b, 5);
            }
        }
        const Outcome viaPublic = run(a, QX_reset_params_to_defaults);
        const Outcome viaLegacy = run(b, QXL_reset_params_to_defaults);
        EXPECT_EQ(viaPublic.rc, viaLegacy.rc) << kind;
        EXPECT_EQ(viaPublic.err, viaLegacy.err) << kind;
        EXPECT_EQ(viaPublic.outlev, viaLegacy.outlev) << kind;
        if (kind > 0) {
            EXPECT_EQ(viaPublic.outlev, 2) << "reset to the default";
        }
        if (a) QX_free(&a);
        if (b) QX_free(&b);
    }
}

}  // namespace
