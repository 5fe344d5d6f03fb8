// The public option functions return what their legacy twins return, with
// the same messages, and work on any valid context.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_test_util.h"

namespace {

// What one reset call leaves to compare: its return code, what it printed to stderr and the output
// level afterwards, which is -1 when there is no context.
struct Outcome {
    int rc;
    std::string err;
    int outlev;
};

template <class F>
Outcome run(QX_context* qc, F reset) {
    // 5 differs from the default 2, so a reset that did nothing would show in outlev.
    if (qc != nullptr) qc->opt.outlev = 5;
    testing::internal::CaptureStderr();
    // The code is stored first, so that the call has finished before GetCapturedStderr() ends the
    // capture and returns the text.
    const int rc = reset(qc);
    return {rc, testing::internal::GetCapturedStderr(), qc != nullptr ? qc->opt.outlev : -1};
}

TEST(ApiOptions, ResetMatchesLegacyReset) {
    // Contexts: none, legacy, public, public in its error state.
    for (int kind = 0; kind < 4; ++kind) {
        // Two contexts of the same kind, so that the second reset does not start from what the
        // first one left. Both stay null for kind 0.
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
                // 5 is no valid goal, and the refusal puts the context into its error state; the
                // reset must work there as well.
                QX_set_obj_goal(a, 5);
                QX_set_obj_goal(b, 5);
            }
        }
        const Outcome viaPublic = run(a, QX_reset_params_to_defaults);
        const Outcome viaLegacy = run(b, QXL_reset_params_to_defaults);
        EXPECT_EQ(viaPublic.rc, viaLegacy.rc) << kind;
        EXPECT_EQ(viaPublic.err, viaLegacy.err) << kind;
        EXPECT_EQ(viaPublic.outlev, viaLegacy.outlev) << kind;
        // Without a context outlev is -1 on both sides, and there is no default to check.
        if (kind > 0) {
            EXPECT_EQ(viaPublic.outlev, 2) << "reset to the default";
        }
        if (a) QX_free(&a);
        if (b) QX_free(&b);
    }
}

}  // namespace

namespace {

// Each public option call gives the same code as its legacy twin, on valid
// and refused arguments alike.
TEST(ApiOptionForwards, SameCodesAsTheLegacyCalls) {
    QX_context* qc = nullptr;
    ASSERT_EQ(QX_new(&qc), 0);
    qc->opt.outlev = 0;
    // Output arguments shared by the cases: their contents are not compared, only the return
    // codes.
    int iv = 0;
    double dv = 0;
    char buf[64];
    // One public call and its legacy twin with the same arguments; the text names the pair in a
    // failure.
    struct Case {
        const char* what;
        std::function<int()> pub;
        std::function<int()> leg;
    };
    // The calls capture by reference, so qc and the output variables must stay valid while the
    // list is in use. Except for the null case they work on one context, and what a case sets
    // stays for those after it: the by-name read of maxit, for one, follows two cases that set it.
    const std::vector<Case> cases = {
        {"set int", [&] { return QX_set_int_param(qc, 1014, 7); }, [&] { return QXL_set_int_param(qc, 1014, 7); }},
        {"set int bad id", [&] { return QX_set_int_param(qc, 5000, 1); }, [&] { return QXL_set_int_param(qc, 5000, 1); }},
        {"set double", [&] { return QX_set_double_param(qc, 1022, 1e-7); }, [&] { return QXL_set_double_param(qc, 1022, 1e-7); }},
        {"set char", [&] { return QX_set_char_param(qc, 1105, "x.log"); }, [&] { return QXL_set_char_param(qc, 1105, "x.log"); }},
        {"set char empty", [&] { return QX_set_char_param(qc, 1105, ""); }, [&] { return QXL_set_char_param(qc, 1105, ""); }},
        {"get int", [&] { return QX_get_int_param(qc, 1014, &iv); }, [&] { return QXL_get_int_param(qc, 1014, &iv); }},
        {"get double", [&] { return QX_get_double_param(qc, 1022, &dv); }, [&] { return QXL_get_double_param(qc, 1022, &dv); }},
        {"by name int", [&] { return QX_set_int_param_by_name(qc, "maxit", 3); }, [&] { return QXL_set_int_param_by_name(qc, "maxit", 3); }},
        {"by name unknown", [&] { return QX_set_int_param_by_name(qc, "nosuch", 3); }, [&] { return QXL_set_int_param_by_name(qc, "nosuch", 3); }},
        {"by name char", [&] { return QX_set_char_param_by_name(qc, "outlev", "0"); }, [&] { return QXL_set_char_param_by_name(qc, "outlev", "0"); }},
        {"by name double", [&] { return QX_set_double_param_by_name(qc, "feastol", 1e-5); }, [&] { return QXL_set_double_param_by_name(qc, "feastol", 1e-5); }},
        {"by name any", [&] { return QX_set_param_by_name(qc, "maxit", 9); }, [&] { return QXL_set_param_by_name(qc, "maxit", 9); }},
        {"get by name int", [&] { return QX_get_int_param_by_name(qc, "maxit", &iv); }, [&] { return QXL_get_int_param_by_name(qc, "maxit", &iv); }},
        {"get by name double", [&] { return QX_get_double_param_by_name(qc, "feastol", &dv); }, [&] { return QXL_get_double_param_by_name(qc, "feastol", &dv); }},
        {"name", [&] { return QX_get_param_name(qc, 1015, buf, sizeof buf); }, [&] { return QXL_get_param_name(qc, 1015, buf, sizeof buf); }},
        {"name short", [&] { return QX_get_param_name(qc, 1015, buf, 6); }, [&] { return QXL_get_param_name(qc, 1015, buf, 6); }},
        {"doc", [&] { return QX_get_param_doc(qc, 3007, buf, sizeof buf); }, [&] { return QXL_get_param_doc(qc, 3007, buf, sizeof buf); }},
        {"type", [&] { return QX_get_param_type(qc, 1020, &iv); }, [&] { return QXL_get_param_type(qc, 1020, &iv); }},
        {"values", [&] { return QX_get_num_param_values(qc, 1008, &iv); }, [&] { return QXL_get_num_param_values(qc, 1008, &iv); }},
        {"value doc", [&] { return QX_get_param_value_doc(qc, 1002, 4, buf, sizeof buf); }, [&] { return QXL_get_param_value_doc(qc, 1002, 4, buf, sizeof buf); }},
        {"id", [&] { return QX_get_param_id(qc, "ALG", &iv); }, [&] { return QXL_get_param_id(qc, "ALG", &iv); }},
        {"id unknown", [&] { return QX_get_param_id(qc, "nosuch", &iv); }, [&] { return QXL_get_param_id(qc, "nosuch", &iv); }},
        {"tuner file", [&] { return QX_load_tuner_file(qc, "/no/such/file"); }, [&] { return QXL_load_tuner_file(qc, "/no/such/file"); }},
        {"null context", [&] { return QX_set_int_param(nullptr, 1014, 1); }, [&] { return QXL_set_int_param(nullptr, 1014, 1); }},
    };
    // Refused calls may print; the capture keeps that out of the test output, and the text is
    // thrown away. Failures still show, as the framework prints them to stdout.
    testing::internal::CaptureStderr();
    // C++ does not fix which argument of EXPECT_EQ is evaluated first, so a pair must give equal
    // codes in either order and with the other call's effects already in place.
    for (const Case& c : cases) EXPECT_EQ(c.pub(), c.leg()) << c.what;
    testing::internal::GetCapturedStderr();
    // Freed only after the loop, since the calls hold a reference to qc.
    QX_free(&qc);
}

}  // namespace
