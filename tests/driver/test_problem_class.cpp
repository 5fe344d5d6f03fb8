// The problem-class lines of a solve, one per class flag that holds, with
// the convexity the classification found; none on a repeated solve.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/driver_internal.h"
#include "driver/driver_test_util.h"

using qxtest::QuadraticModel;

namespace {

// Calls the printer directly on hand-set presolve fields, with no solve run, so each case depends
// only on the flags it sets.
TEST(ProblemClass, OneLinePerClass) {
    // `expected` is the whole captured text, compared for equality, so a second class line fails a
    // case just as a missing one does.
    struct Case {
        const char* name;
        std::function<void(QX_context*)> set;
        const char* expected;
    };
    const Case cases[] = {
        {"LP", [](QX_context* qc) { qc->pre.linearProgram = 1; }, "The problem is identified as an LP.\n"},
        {"convex QP", [](QX_context* qc) { qc->pre.quadraticProgram = 1; qc->pre.convexModel = 1; },
         "The problem is identified as a convex QP.\n"},
        {"non-convex QP", [](QX_context* qc) { qc->pre.quadraticProgram = 1; qc->pre.convexModel = -1; },
         "The problem is identified as a non-convex QP.\n"},
        {"QCQP", [](QX_context* qc) { qc->pre.qcqp = 1; }, "The problem is identified as a QCQP.\n"},
        {"MPEC", [](QX_context* qc) { qc->pre.mpec = 1; }, "The problem is identified as an MPEC.\n"},
        {"bounds only", [](QX_context* qc) { qc->pre.numBoundsKept = 2; },
         "The problem is identified as bound constrained only.\n"},
        {"unconstrained least squares",
         [](QX_context* qc) {
             // With both flags set, the least-squares wording replaces the plain unconstrained
             // line rather than adding to it.
             qc->pre.unconstrained = 1;
             qc->leastSquares = 1;
         },
         "The problem is identified as unconstrained least-squares.\n"},
        {"unconstrained", [](QX_context* qc) { qc->pre.unconstrained = 1; },
         "The problem is identified as unconstrained.\n"},
        {"nothing known", [](QX_context*) {}, ""},
    };
    for (const Case& c : cases) {
        QuadraticModel t;
        QxPresolveFields& pre = t.qc->pre;
        // This baseline must precede `c.set`, because "bounds only" overwrites the zero bound
        // count with 2. "nothing known" keeps it and expects no text: zero rows and bounds alone
        // don't count as unconstrained.
        pre.numVarsSolver = 2;
        pre.numConsSolver = 0;
        pre.numBoundsKept = 0;
        c.set(t.qc);
        t.out.clear();
        quarix::printProblemClass(t.qc);
        EXPECT_EQ(t.out, c.expected) << c.name;
        // The class flags stay set, so the silence of the second call comes from `suppressReports`
        // alone.
        t.qc->suppressReports = 1;
        t.out.clear();
        quarix::printProblemClass(t.qc);
        EXPECT_EQ(t.out, "") << c.name << " on a repeated solve";
    }
}

}  // namespace
