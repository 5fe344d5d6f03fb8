// The AUTO resolution table of a single solve, run on a context whose
// solver-space facts are set by hand, and the report of its changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/driver_internal.h"
#include "driver/driver_test_util.h"

using qxtest::AlgorithmScript;
using qxtest::QuadraticModel;

namespace {

// Resolved copies as setupSolve hands them over, every one AUTO.
struct Resolved {
    // AUTO is coded in two ways. It is 0 where 0 is no concrete choice, and -1 for penaltycons,
    // switchrule, maxcorrectors and directinterval, because the table below expects 0 as a
    // resolved value of each of those four. A new field needs the code that fits its option, or it
    // would count as already given.
    int32_t algorithm = 0, murule = 0, initpt = 0, penaltyrule = 0, penaltycons = -1, maxit = 0, linsolver = 0,
            switchrule = -1, qpalg = 0, linesearch = 0, xtol = 0, maxcorrectors = -1, directinterval = -1;
    double initmu = -1.0, slackpush = -1.0;
    // The braced list is positional and does not follow the declaration order above: maxcorrectors
    // and directinterval come after initmu. Two swapped pointers of the same type would still
    // compile and make cases check the wrong option. The pointers refer to this object, so it has
    // to outlive the call that gets them.
    quarix::AutoOptions pointers() {
        return {&algorithm, &murule,     &initpt, &penaltyrule, &penaltycons,    &maxit,
                &linsolver, &switchrule, &qpalg,  &linesearch,  &xtol,           &initmu,
                &maxcorrectors, &directinterval, &slackpush};
    }
};

// Solver-space facts of a case.
struct Facts {
    // The defaults describe a small constrained model with some finite bounds, and each case
    // changes only what its rule depends on. Changing a default therefore shifts every case built
    // on it, above all those that use Facts{} directly.
    int nS = 10;
    int mS = 5;
    int hessopt = 1;
    int finiteBounds = 4;
    bool mipSub = false;
    bool convex = false;
    bool lp = false;
    bool unconstrained = false;
    int barFeasible = 0;
};

struct Case {
    const char* name;
    Facts facts;
    // Picks the one resolved value the case checks; the other options resolved in the same call
    // are not compared.
    std::function<int(const Resolved&)> field;
    int expected;
};

// Writes every fact on each call, so cases can share one context without a value of the previous
// case leaking into the next. isMip is not among them and keeps whatever the caller set.
Resolved resolve(QX_context* qc, const Facts& f) {
    QxPresolveFields& pre = qc->pre;
    pre.numVarsSolver = f.nS;
    pre.numConsSolver = f.mS;
    pre.numBoundsKept = f.finiteBounds;
    pre.numFixedKept = 0;
    pre.convexModel = f.convex ? 1 : 0;
    pre.linearProgram = f.lp ? 1 : 0;
    pre.unconstrained = f.unconstrained ? 1 : 0;
    qc->isMipSubproblem = f.mipSub ? 1 : 0;
    qc->inUse.hessopt = f.hessopt;
    qc->inUse.bar_feasible = f.barFeasible;
    // These three are put back to -1 on every call, so nothing an earlier case left in the shared
    // context can influence the next one.
    qc->inUse.bar_linsys = -1;
    qc->inUse.restarts = -1;
    qc->inUse.ncvx_qcqp_init = -1;
    Resolved r;
    quarix::resolveAutoOptions(qc, r.pointers());
    return r;
}

// Starts from the default facts, so a case spells out only its differences.
Facts with(std::function<void(Facts&)> change) {
    Facts f;
    change(f);
    return f;
}

TEST(AutoResolve, Table) {
    auto algorithm = [](const Resolved& r) { return r.algorithm; };
    auto linsolver = [](const Resolved& r) { return r.linsolver; };
    auto maxit = [](const Resolved& r) { return r.maxit; };
    auto qpalg = [](const Resolved& r) { return r.qpalg; };
    auto initpt = [](const Resolved& r) { return r.initpt; };
    auto murule = [](const Resolved& r) { return r.murule; };
    auto linesearch = [](const Resolved& r) { return r.linesearch; };
    auto penaltycons = [](const Resolved& r) { return r.penaltycons; };
    auto switchrule = [](const Resolved& r) { return r.switchrule; };
    auto xtol = [](const Resolved& r) { return r.xtol; };
    auto directinterval = [](const Resolved& r) { return r.directinterval; };
    auto maxcorrectors = [](const Resolved& r) { return r.maxcorrectors; };
    // Size rules are pinned on both sides of their limit: 4000 + 999 = 4999 rows and columns give
    // linsolver 2, 4000 + 1000 = 5000 give 5. Some results depend on others. With hessopt 5 the
    // algorithm becomes 2, and the same small model then gets linsolver 4, murule 1 and no
    // correctors, while mipSub keeps algorithm 1 even with hessopt 5.
    const std::vector<Case> cases = {
        {"hessopt product -> cg", with([](Facts& f) { f.hessopt = 5; }), algorithm, 2},
        {"hessopt product_findiff -> cg", with([](Facts& f) { f.hessopt = 4; }), algorithm, 2},
        {"exact Hessian -> direct", Facts{}, algorithm, 1},
        {"node subproblem -> direct", with([](Facts& f) { f.mipSub = true; f.hessopt = 5; }), algorithm, 1},
        {"4999 rows and columns -> hybrid", with([](Facts& f) { f.nS = 4000; f.mS = 999; }), linsolver, 2},
        {"5000 rows and columns -> ma57", with([](Facts& f) { f.nS = 4000; f.mS = 1000; }), linsolver, 5},
        {"node subproblem of 1999 -> ma27", with([](Facts& f) { f.mipSub = true; f.nS = 1999; f.mS = 0; }),
         linsolver, 4},
        {"node subproblem of 2000 -> hybrid", with([](Facts& f) { f.mipSub = true; f.nS = 2000; f.mS = 0; }),
         linsolver, 2},
        {"cg -> ma27", with([](Facts& f) { f.hessopt = 5; }), linsolver, 4},
        {"maxit", Facts{}, maxit, 10000},
        {"maxit of a node subproblem", with([](Facts& f) { f.mipSub = true; }), maxit, 3000},
        {"lbfgs, 1999 variables -> active", with([](Facts& f) { f.hessopt = 6; f.nS = 1999; }), qpalg, 3},
        {"lbfgs, 2000 variables -> cg", with([](Facts& f) { f.hessopt = 6; f.nS = 2000; }), qpalg, 2},
        {"bfgs, 2000 variables -> direct", with([](Facts& f) { f.hessopt = 2; f.nS = 2000; }), qpalg, 1},
        {"exact -> direct qp", Facts{}, qpalg, 1},
        {"convex LP: convex start", with([](Facts& f) { f.convex = f.lp = true; }), initpt, 1},
        {"convex LP: dampmpc", with([](Facts& f) { f.convex = f.lp = true; }), murule, 4},
        {"convex LP: no direct interval", with([](Facts& f) { f.convex = f.lp = true; }), directinterval, 0},
        {"convex LP: 5 correctors", with([](Facts& f) { f.convex = f.lp = true; }), maxcorrectors, 5},
        {"general: central start", Facts{}, initpt, 3},
        {"general: direct interval 10", Facts{}, directinterval, 10},
        {"general: dampmpc", Facts{}, murule, 4},
        {"cg: monotone", with([](Facts& f) { f.hessopt = 5; }), murule, 1},
        {"cg monotone: no correctors", with([](Facts& f) { f.hessopt = 5; }), maxcorrectors, 0},
        {"direct dampmpc: one corrector", Facts{}, maxcorrectors, 1},
        {"unconstrained -> interpolate",
         with([](Facts& f) { f.unconstrained = true; f.mS = 0; f.finiteBounds = 0; }), linesearch, 2},
        {"bound constrained -> interpolate", with([](Facts& f) { f.mS = 0; }), linesearch, 2},
        {"constrained -> backtrack", Facts{}, linesearch, 1},
        {"xtol_iters", Facts{}, xtol, 3},
        {"moderate switching", Facts{}, switchrule, 2},
        {"no inequalities: never switch", with([](Facts& f) { f.finiteBounds = 0; f.mS = 0; }), switchrule, 0},
        {"bar_feasible 2: penalise all", with([](Facts& f) { f.barFeasible = 2; }), penaltycons, 2},
        {"switching: no penalty", Facts{}, penaltycons, 0},
        {"node subproblem, not the root: aggressive switching", with([](Facts& f) { f.mipSub = true; }),
         switchrule, 3},
    };
    QuadraticModel t;
    for (const Case& c : cases) {
        // A failed case does not end the loop; its name in the message tells which rule broke.
        const Resolved r = resolve(t.qc, c.facts);
        EXPECT_EQ(c.field(r), c.expected) << c.name;
    }
    // A mixed-integer model resolves xtol_iters to 1.
    t.qc->isMip = 1;
    // The same default facts gave 3 in the table, so the 1 comes from isMip alone.
    EXPECT_EQ(resolve(t.qc, Facts{}).xtol, 1);
    // Must be cleared by hand, since resolve() does not reset it and the check below uses the same
    // context.
    t.qc->isMip = 0;
    // Concrete values are left alone.
    Resolved r;
    // The context still holds the default facts of the last call, with hessopt 1, which would turn
    // an AUTO algorithm into 1. A 2 that survives shows the given value was kept.
    r.algorithm = 2;
    // The exception among the given values: 1 still leaves the choice to the resolver, which
    // follows algorithm 2 to linsolver 4, as in the cg case of the table.
    r.linsolver = 1;
    r.maxit = 7;
    t.qc->pre.numVarsSolver = 10;
    quarix::resolveAutoOptions(t.qc, r.pointers());
    EXPECT_EQ(r.algorithm, 2);
    EXPECT_EQ(r.maxit, 7);
    EXPECT_EQ(r.linsolver, 4) << "linsolver internal resolves to the algorithm's solver";
}

// The report of the resolved values: nothing at outlev 3, one line per
// option that was AUTO at outlev 4, each with a concrete value.
TEST(AutoResolve, ChangesArePrintedAtOutlevFour) {
    for (int outlev : {3, 4}) {
        QuadraticModel t;
        AlgorithmScript s;
        t.script(&s);
        t.set("outlev", outlev);
        // Gives one option a concrete value, so the report can be checked for leaving it out.
        t.set("bar_murule", 1);
        ASSERT_EQ(QX_solve(t.qc), 0);
        if (outlev == 3) {
            EXPECT_EQ(t.out.find("Quarix changing"), std::string::npos) << t.out;
            // The remaining checks expect the report, which only the pass at outlev 4 prints.
            continue;
        }
        // The model (x0^2 + x1^2 over a box) is found convex: the convex
        // start-point rule applies.
        EXPECT_NE(t.out.find("Quarix changing algorithm from AUTO to 1.\n"
                             "Quarix changing bar_initpt from AUTO to 1.\n"
                             "Quarix changing bar_penaltycons from AUTO to 0.\n"
                             "Quarix changing bar_penaltyrule from AUTO to 2.\n"),
                  std::string::npos)
            << t.out;
        EXPECT_EQ(t.out.find("changing bar_murule"), std::string::npos) << "bar_murule was given";
        EXPECT_NE(t.out.find("Quarix changing honorbnds from AUTO to 0.\n"), std::string::npos)
            << "a feasible start point needs no honoured bounds";
        EXPECT_NE(t.out.find("Quarix changing linsolver from AUTO to 2.\n"), std::string::npos);
    }
}

// An LP runs with the exact Hessian whatever the option says.
TEST(AutoResolve, LinearProgramForcesTheExactHessian) {
    QuadraticModel t;
    AlgorithmScript s;
    t.script(&s);
    // A complete solve first fills the context; the LP facts are then set by hand and setupSolve
    // is run again on its own.
    ASSERT_EQ(QX_solve(t.qc), 0);
    // Drops the log of the first solve, so the messages found below can only come from the second
    // setup.
    t.out.clear();
    // The model itself is quadratic, so the flag has to be forced. The test relies on setupSolve
    // taking it from pre as it stands.
    t.qc->pre.linearProgram = 1;
    // Starts from a nonzero count so that the 0 expected below proves setupSolve cleared it.
    t.qc->pre.solverHessNnz = 2;
    t.qc->inUse.hessopt = 2;
    EXPECT_EQ(quarix::setupSolve(t.qc), 0);
    EXPECT_EQ(t.qc->inUse.hessopt, 1);
    EXPECT_EQ(t.qc->pre.solverHessNnz, 0);
    EXPECT_NE(t.out.find("Quarix changing hessopt to exact (because the problem is an LP).\n"), std::string::npos)
        << t.out;
    EXPECT_NE(t.out.find("The problem is identified as an LP.\n"), std::string::npos);
}

}  // namespace
