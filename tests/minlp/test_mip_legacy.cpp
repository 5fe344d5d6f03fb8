// The legacy mixed-integer calls: the loader and its switch to the
// continuous solve, the two per-variable setters and the result getters.
#include <cfloat>
#include <functional>

#include "context/test_seams.h"
#include "mip_test_util.h"

using mip_test::LegacyContext;
using mip_test::mipSolve;

namespace {

// Drives the QXL_mip_* calls on tiny models and compares the return code, the captured text and
// the context fields each call leaves. Most tests load a model first, because the setters refuse a
// context without one, and call take() to empty the captured output, so that the next check sees
// new text alone. Where a solve is reached, this empty hook and a preset drv.standInResult take
// the place of the method. The setter and getter tests run no solve at all: they write flags and
// result fields straight into the context.
void noSolve(QX_context*, int) {}

// A model without integer types is loaded and solved as a continuous one:
// QXL_mip_solve answers what QXL_solve answers.
TEST(MipLegacyLoad, ModelsWithoutIntegersSwitchToTheContinuousSolve) {
    const int continuous[] = {QXL_VARTYPE_CONTINUOUS, QXL_VARTYPE_CONTINUOUS};
    struct Case {
        const char* name;
        const int* types;
        const char* message;
    };
    const Case cases[] = {
        {"continuous types", continuous, "WARNING: There are no integer variables.  Switching to continuous solver.\n"},
        {"no types", nullptr, "xType is set to NULL.  Solving the relaxed continuous problem.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two contexts get the same load, one per entry point. A single context could not serve
        // both, since a finished solve makes the next legacy call answer 5.
        LegacyContext viaMip, direct;
        ASSERT_EQ(viaMip.load(c.types), 0);
        EXPECT_EQ(viaMip.take(), c.message);
        EXPECT_EQ(viaMip.qc->isMip, 0);
        EXPECT_EQ(viaMip.qc->mip.hasIntVars, 0);
        ASSERT_EQ(direct.load(c.types), 0);
        // Both contexts must get the same hook and result before either solve. A nonzero result
        // makes the later comparison stronger than two plain successes would.
        for (QX_context* qc : {viaMip.qc, direct.qc}) {
            quarix::installTestSeams(qc).standInHook = noSolve;
            qc->drv.standInResult = QX_RC_TIME_LIMIT_FEAS;
        }
        QxProblemData& p = direct.qc->prob;
        // The expected code comes from a real QXL_solve call instead of a constant, so the test
        // holds whatever the continuous path makes of the preset result.
        const int expected =
            QXL_solve(direct.qc, p.x, p.lambda, 0, &p.objValue, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(mipSolve(viaMip.qc), expected);
        EXPECT_EQ(viaMip.qc->drv.standInSolves, 1);
        EXPECT_EQ(viaMip.qc->drv.standInMipSolves, 0);
    }
}

TEST(MipLegacyLoad, IntegerTypesMakeAMixedIntegerProblem) {
    LegacyContext t;
    // One integer among two variables is enough to make the whole problem mixed-integer.
    const int types[] = {QXL_VARTYPE_CONTINUOUS, QXL_VARTYPE_INTEGER};
    ASSERT_EQ(t.load(types), 0);
    EXPECT_EQ(t.take(), "");
    EXPECT_EQ(t.qc->mip.hasIntVars, 1);
    EXPECT_EQ(t.qc->isMip, 1);
    // The incumbent array exists right after the load, before any solve; the getter test below
    // relies on this when it writes a point into it.
    EXPECT_NE(t.qc->mip.mipIncumbentX, nullptr);

    EXPECT_EQ(QXL_mip_init_problem(nullptr, 2, 0, 1, 1, types, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                   0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              QX_RC_BAD_QXPTR);
    // A fresh context, because t already holds a problem. The error state is set before the load
    // so that the loader itself has to refuse.
    LegacyContext failed;
    failed.qc->errorState = 1;
    EXPECT_EQ(failed.load(types), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(failed.take(), "") << "the error state refuses silently";
}

// One setter call on a freshly loaded model. The message is compared with the entire captured
// output, so an empty string demands silence.
struct SetterCase {
    const char* name;
    std::function<int(QX_context*)> call;
    int code;
    std::string message;
};

// Every refusal and warning of the two setters, on a model with x0
// continuous and x1 integer.
TEST(MipLegacySetters, CodesAndMessages) {
    // The names serve twice: inside the expected messages, and as the loop values that select the
    // setter further down.
    const char* pri = "QXL_mip_set_branching_priorities";
    const char* str = "QXL_mip_set_intvar_strategy";
    auto priorities = [](QX_context* qc) {
        const int p[] = {5, 3};
        return QXL_mip_set_branching_priorities(qc, p);
    };
    // Valid indices here are 0 and 1, so -1 and 2 lie just outside; valid strategies are 0 to 2,
    // so -1 and 3 do. The first case breaks both rules and expects the index message, which fixes
    // the order of the checks. A continuous variable is no error: the call warns and returns 0.
    const std::vector<SetterCase> cases = {
        {"negative index beats a bad strategy", [](QX_context* qc) { return QXL_mip_set_intvar_strategy(qc, -1, 3); },
         QX_RC_ILLEGAL_CALL,
         std::string("ERROR: A negative variable index was passed to ") + str + ".\n       xIndex=-1.\n"},
        {"index out of bounds", [](QX_context* qc) { return QXL_mip_set_intvar_strategy(qc, 2, 1); }, QX_RC_ILLEGAL_CALL,
         std::string("ERROR: Variable index passed to ") + str +
             " is out of bounds\n       xIndex=2 (must be less than 2).\n"},
        {"strategy 3", [](QX_context* qc) { return QXL_mip_set_intvar_strategy(qc, 1, 3); }, QX_RC_ILLEGAL_CALL,
         std::string("ERROR: Invalid strategy value passed to ") + str + ".\n       xStrategy=3.\n"},
        {"negative strategy", [](QX_context* qc) { return QXL_mip_set_intvar_strategy(qc, 1, -1); },
         QX_RC_ILLEGAL_CALL,
         std::string("ERROR: Invalid strategy value passed to ") + str + ".\n       xStrategy=-1.\n"},
        {"continuous variable", [](QX_context* qc) { return QXL_mip_set_intvar_strategy(qc, 0, 1); }, 0,
         std::string("WARNING: Index 0 passed to ") + str +
             " does not\n         correspond to an integer variable, ignoring.\n"},
        {"strategy accepted", [](QX_context* qc) { return QXL_mip_set_intvar_strategy(qc, 1, 2); }, 0, ""},
        {"priorities accepted", priorities, 0, ""},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyContext t;
        const int types[] = {QXL_VARTYPE_CONTINUOUS, QXL_VARTYPE_INTEGER};
        ASSERT_EQ(t.load(types), 0);
        // Drops whatever the load printed, leaving the setter's text alone for the exact
        // comparison.
        t.take();
        EXPECT_EQ(c.call(t.qc), c.code);
        EXPECT_EQ(t.take(), c.message);
        // Holds for refusals and successes alike: a return path that kept the mutex would block
        // later calls on the context.
        EXPECT_TRUE(mip_test::mutexFree(t.qc));
    }
    // The refusals before the lock: bad handle, error state (silent), no
    // problem yet, while solving.
    for (const char* name : {pri, str}) {
        SCOPED_TRACE(name);
        const bool isPri = std::string(name) == pri;
        auto call = [&](QX_context* qc) { return isPri ? priorities(qc) : QXL_mip_set_intvar_strategy(qc, 1, 1); };
        EXPECT_EQ(call(nullptr), QX_RC_BAD_QXPTR);
        LegacyContext t;
        EXPECT_EQ(call(t.qc), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(t.take(), std::string("ERROR: Cannot call ") + name + " before QXL_mip_init_problem.\n");
        const int types[] = {QXL_VARTYPE_CONTINUOUS, QXL_VARTYPE_INTEGER};
        ASSERT_EQ(t.load(types), 0);
        t.qc->solving = 1;
        EXPECT_EQ(call(t.qc), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(t.take(), std::string("ERROR: Cannot call ") + name + " while solving.\n");
        // Cleared before the error state is raised, so the silent refusal below can come from the
        // error state alone.
        t.qc->solving = 0;
        t.qc->errorState = 1;
        EXPECT_EQ(call(t.qc), QX_RC_ILLEGAL_CALL);
        EXPECT_EQ(t.take(), "");
    }
}

TEST(MipLegacySetters, WhatTheyStore) {
    LegacyContext t;
    const int types[] = {QXL_VARTYPE_CONTINUOUS, QXL_VARTYPE_INTEGER, QXL_VARTYPE_BINARY};
    const double lo[] = {0, 0, 0}, up[] = {4, 4, 1};
    ASSERT_EQ(QXL_mip_init_problem(t.qc, 3, 0, QXL_OBJTYPE_LINEAR, 1, types, lo, up, 0, nullptr, nullptr, nullptr,
                                   nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    QxMinlpFields& m = t.qc->mip;
    // Only positive priorities of integer and binary variables count.
    const int p1[] = {7, -2, 4};
    // {7, -2, 4} is stored as {0, 0, 4}: 7 belongs to the continuous x0 and -2 is not positive,
    // which leaves a count of 1.
    ASSERT_EQ(QXL_mip_set_branching_priorities(t.qc, p1), 0);
    ASSERT_NE(m.branchPriorities, nullptr);
    EXPECT_EQ(std::vector<int>(m.branchPriorities, m.branchPriorities + 3), (std::vector<int>{0, 0, 4}));
    EXPECT_EQ(m.numBranchPriorities, 1);
    const int p2[] = {0, 3, 0};
    // A second call replaces the first instead of merging with it: the 4 at index 2 is gone and
    // the count is 1, not 2.
    ASSERT_EQ(QXL_mip_set_branching_priorities(t.qc, p2), 0);
    EXPECT_EQ(std::vector<int>(m.branchPriorities, m.branchPriorities + 3), (std::vector<int>{0, 3, 0}));
    EXPECT_EQ(m.numBranchPriorities, 1);
    // A null array removes the priorities: both the pointer and the count go back to their empty
    // state.
    ASSERT_EQ(QXL_mip_set_branching_priorities(t.qc, nullptr), 0);
    EXPECT_EQ(m.branchPriorities, nullptr);
    EXPECT_EQ(m.numBranchPriorities, 0);

    // Strategy 0 creates the array and counts nothing; every other call
    // counts, a repeated one too.
    EXPECT_EQ(m.intvarStrategy, nullptr);
    ASSERT_EQ(QXL_mip_set_intvar_strategy(t.qc, 1, 0), 0);
    ASSERT_NE(m.intvarStrategy, nullptr);
    // -1 marks a variable that no call has named, which keeps it distinct from an explicit
    // strategy 0.
    EXPECT_EQ(std::vector<int>(m.intvarStrategy, m.intvarStrategy + 3), (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(m.numRelaxStrategies + m.numCompStrategies, 0);
    ASSERT_EQ(QXL_mip_set_intvar_strategy(t.qc, 2, 1), 0);
    ASSERT_EQ(QXL_mip_set_intvar_strategy(t.qc, 2, 1), 0);
    ASSERT_EQ(QXL_mip_set_intvar_strategy(t.qc, 1, 2), 0);
    // The counters follow calls, not variables: two identical calls for x2 give 2, while the array
    // holds a single entry of 1. Don't read the counter as the number of relaxed variables.
    EXPECT_EQ(m.numRelaxStrategies, 2);
    EXPECT_EQ(m.numCompStrategies, 1);
    EXPECT_EQ(std::vector<int>(m.intvarStrategy, m.intvarStrategy + 3), (std::vector<int>{-1, 2, 1}));
}

// The getters validate the handle only; the incumbent point comes with 1,
// its absence with 0.
TEST(MipLegacyGetters, ValuesAndCodes) {
    // Pairs each getter with the field it must return, through a pointer to member, so one loop
    // covers them all.
    const struct {
        const char* name;
        double (*get)(QX_context*);
        double QxMinlpFields::*field;
    } doubles[] = {
        {"abs gap", QXL_get_mip_abs_gap, &QxMinlpFields::mipAbsGap},
        {"rel gap", QXL_get_mip_rel_gap, &QxMinlpFields::mipRelGap},
        {"incumbent obj", QXL_get_mip_incumbent_obj, &QxMinlpFields::mipIncumbentObj},
        {"relaxation bound", QXL_get_mip_relaxation_bnd, &QxMinlpFields::mipRelaxBound},
        {"last node obj", QXL_get_mip_lastnode_obj, &QxMinlpFields::mipLastNodeObj},
    };
    LegacyContext t;
    const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_INTEGER};
    ASSERT_EQ(t.load(types), 0);
    // Grows by 1 per getter, from 1.5 to 5.5, so a getter that reads another's field returns a
    // different number.
    double v = 1.5;
    for (const auto& d : doubles) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(d.get(nullptr), -516.0);
        t.qc->mip.*d.field = v;
        // Raised to show that the getters still answer in the error state, unlike the setters and
        // the loader.
        t.qc->errorState = 1;
        EXPECT_EQ(d.get(t.qc), v);
        t.qc->errorState = 0;
        v += 1.0;
    }
    t.qc->mip.mipNumNodes = 12;
    t.qc->mip.mipNumSolves = 34;
    EXPECT_EQ(QXL_get_mip_num_nodes(t.qc), 12);
    EXPECT_EQ(QXL_get_mip_num_solves(t.qc), 34);
    EXPECT_EQ(QXL_get_mip_num_nodes(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_mip_num_solves(nullptr), QX_RC_BAD_QXPTR);

    // -7 is a marker that no call here would write, so an untouched array can be told from one
    // filled with zeros.
    double x[2] = {-7.0, -7.0};
    EXPECT_EQ(QXL_get_mip_incumbent_x(nullptr, x), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_get_mip_incumbent_x(t.qc, nullptr), QX_RC_NULL_POINTER) << "also before any solve";
    EXPECT_EQ(QXL_get_mip_incumbent_x(t.qc, x), 0);
    EXPECT_EQ(x[0], -7.0) << "no incumbent: x is left alone";
    t.qc->mip.mipIncumbentX[0] = 2.0;
    t.qc->mip.mipIncumbentX[1] = 3.0;
    // The point is written first and then flagged as found; the same call that returned 0 above
    // now returns 1 and copies both values.
    t.qc->mip.mipIncumbentFound = 1;
    EXPECT_EQ(QXL_get_mip_incumbent_x(t.qc, x), 1);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 3.0);
}

}  // namespace
