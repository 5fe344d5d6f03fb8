// A child made for a sub-solve with the LP data owns a copy of the parent's
// Clp model.
#include <coin/ClpSimplex.hpp>

#include <dlfcn.h>

#include "activeset/activeset.h"
#include "api/api.h"
#include "api/api_internal.h"
#include "context/creator_kind.h"
#include "as_lp_test_fixture.h"
#include "lpcuts/lpcuts_clp_flat.h"
#include "params/option_values.h"

using namespace quarix;
using astest::LogContext;
using astest::OwnedLp;

namespace {

// The parent is solved first so that its Clp model exists and holds the penalty LP. The loop then
// makes one child without the LP data and one with it, and the closing solve on the parent runs
// after both children are gone.
TEST(LpChildCopy, TheChildOwnsAClpModelWithTheParentsOptimum) {
    LogContext parent;
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    slqpSolveLpClp(parent.qc, QxLpSolveContext{}, kLpBuildAll, &d);
    ASSERT_EQ(d.status, kLpOptimal);

    for (int withLp = 0; withLp < 2; ++withLp) {
        QX_context* child = newSubContext(parent.qc, nullptr, nullptr, nullptr, kCreatorMultistart);
        ASSERT_NE(child, nullptr);
        // The last argument selects the LP copy: with 0 the child's Clp handle stays null, with 1
        // it gets a handle and a model of its own.
        EXPECT_EQ(copyContextForSubSolve(parent.qc, child, 1, withLp), 0);
        if (!withLp) {
            EXPECT_EQ(child->as.lp.clpLp, nullptr);
        } else {
            Clp_Simplex* h = child->as.lp.clpLp;
            ASSERT_NE(h, nullptr);
            // Two handles could still share one model, so the inner pointers are compared; a
            // shared model would be released twice.
            EXPECT_NE(h->model, parent.qc->as.lp.clpLp->model);
            EXPECT_EQ(h->startFinishOptions, 0);
            ASSERT_GE(Clp_dual(h, 0), 0);
            EXPECT_EQ(Clp_status(h), 0);
            EXPECT_NEAR(Clp_objectiveValue(h), astest::kPenaltyLpOptimum, 1e-9);
        }
        QX_free(&child);  // releases the child's copy
    }
    // The parent's model is untouched by the child's release.
    ASSERT_GE(Clp_dual(parent.qc->as.lp.clpLp, 0), 0);
    EXPECT_NEAR(Clp_objectiveValue(parent.qc->as.lp.clpLp), astest::kPenaltyLpOptimum, 1e-9);
}

TEST(LpChildCopy, AnXpressChildStartsFromTheParentsProblem) {
    // Opening the same path again yields the same loaded library, so this handle reads the log of
    // the calls the engine makes through its own.
    void* lib = dlopen(QX_FAKE_XPRESS, RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto log = reinterpret_cast<const char* (*)()>(dlsym(lib, "fakeLog"));
    auto reset = reinterpret_cast<void (*)()>(dlsym(lib, "fakeReset"));
    reset();
    {
        // The inner scope destroys the parent before dlclose, while this handle still keeps the
        // library loaded.
        LogContext parent;
        parent.qc->opt.act_lpsolver = kLpsolverXpress;
        setOwnedString(parent.qc, &parent.qc->opt.xpresslibname, QX_FAKE_XPRESS);
        ASSERT_EQ(lpEngineOpen(parent.qc), 0);
        QX_context* child = newSubContext(parent.qc, nullptr, nullptr, nullptr, kCreatorMultistart);
        ASSERT_NE(child, nullptr);
        copyContextForSubSolve(parent.qc, child, 1, 1);
        // The child goes before the log is read, so its destroyprob and free appear in the text
        // below, while the parent's own release comes later and does not.
        QX_free(&child);
        // The parent's two problems, then the child's: copied from the
        // parent's penalty-LP problem, released on its own.
        EXPECT_EQ(std::string(log()),
                  "init null\ncreateprob prob1\ncreateprob prob2\n"
                  "init null\ncreateprob prob3\ncopyprob prob3 prob1\ncopycontrols prob3 prob1\n"
                  "destroyprob prob3\nfree\n");
    }
    dlclose(lib);
}

}  // namespace
