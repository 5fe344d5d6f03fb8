// CPLEX and Xpress bound at run time: the messages when no library opens or
// an entry is missing, and with the fake libraries of the test tree the
// parameters, the calls in order, the status and basis maps and the release.
#include <dlfcn.h>

#include <regex>

#include "as_lp_test_fixture.h"
#include "context/context.h"
#include "driver/driver_internal.h"
#include "params/option_values.h"

using namespace quarix;
using astest::LogContext;
using astest::OwnedLp;
using astest::Fake;
using astest::openWithFake;

namespace {

// Turns the thrown QxFatal into its code. A result of 0 means only that nothing was thrown: the
// return value of lpEngineOpen is dropped, so a failure reported that way needs a direct call.
int openExpectingFatal(QX_context* qc) {
    try {
        lpEngineOpen(qc);
    } catch (const QxFatal& f) {
        return f.code;
    }
    return 0;
}

// The loader's wording differs between systems, so the quoted error is matched loosely. It must
// mention libcplex80.so, the last name in the list, because the error kept is that of the final
// attempt. The test expects a machine where none of these libraries can be found.
TEST(LpLibraries, NoCplexLibraryListsTheFilesTried) {
    LogContext c;
    c.qc->opt.act_lpsolver = kLpsolverCplex;
    EXPECT_EQ(openExpectingFatal(c.qc), -501);
    const std::regex want(
        "\nERROR: Failed to load CPLEX library, error '[^\n]*libcplex80\\.so[^\n]*'\\.\n"
        "       Tried libcplex12100\\.so, \n"
        "             libcplex1290\\.so, libcplex1280\\.so, libcplex1271\\.so, libcplex1270\\.so, \n"
        "             libcplex1263\\.so, libcplex1262\\.so, libcplex1261\\.so, libcplex1260\\.so, \n"
        "             libcplex125\\.so,  libcplex124\\.so,  libcplex123\\.so, \n"
        "             libcplex122\\.so,  libcplex121\\.so,  libcplex120\\.so,  libcplex112\\.so, \n"
        "             libcplex111\\.so,  libcplex110\\.so,  libcplex102\\.so,  libcplex101\\.so, \n"
        "             libcplex100\\.so,  libcplex91\\.so,   libcplex90\\.so,   libcplex80\\.so\n");
    // regex_match must cover the whole log, so an extra message before or after the expected one
    // fails too.
    EXPECT_TRUE(std::regex_match(c.log, want)) << c.log;
    EXPECT_EQ(c.qc->returnCode, -501);
}

TEST(LpLibraries, NoXpressLibraryNamesTheOneTried) {
    LogContext c;
    c.qc->opt.act_lpsolver = kLpsolverXpress;
    EXPECT_EQ(openExpectingFatal(c.qc), -501);
    const std::regex want("\nERROR: Failed to load XPRESS library, error '[^\n]*libxprs\\.so[^\n]*'\\.\n"
                          "       Tried libxprs\\.so\n");
    EXPECT_TRUE(std::regex_match(c.log, want)) << c.log;
}

// A library named by option replaces the built-in search: the message gives the path and the
// option to correct, and the list introduced by "Tried" must be absent.
TEST(LpLibraries, ANamedLibraryThatFailsIsNamed) {
    for (int32_t solver : {kLpsolverCplex, kLpsolverXpress}) {
        LogContext c;
        c.qc->opt.act_lpsolver = solver;
        setOwnedString(c.qc, solver == kLpsolverCplex ? &c.qc->opt.cplexlibname : &c.qc->opt.xpresslibname,
                       "/nonexistent/libnothere.so");
        EXPECT_EQ(openExpectingFatal(c.qc), -501);
        const char* option = solver == kLpsolverCplex ? "cplexlibname" : "xpresslibname";
        EXPECT_NE(c.log.find("'/nonexistent/libnothere.so'"), std::string::npos) << c.log;
        EXPECT_NE(c.log.find(option), std::string::npos) << c.log;
        EXPECT_EQ(c.log.find("Tried"), std::string::npos) << c.log;
    }
}

TEST(LpLibraries, ALibraryLackingAnEntryPointIsFatal) {
    LogContext c;
    c.qc->opt.act_lpsolver = kLpsolverCplex;
    setOwnedString(c.qc, &c.qc->opt.cplexlibname, QX_FAKE_CPLEX_LACKING);
    EXPECT_EQ(openExpectingFatal(c.qc), -501);
    EXPECT_NE(c.log.find("CPXLgetx"), std::string::npos) << c.log;
    EXPECT_EQ(c.log.back(), '\n');
    // After the failed lookup the context must not keep a partly filled function table, which
    // later code could take for a usable engine.
    EXPECT_EQ(c.qc->as.lp.cplex, nullptr);
}

// The fake's own view: its call log and the script of its answers.
struct EngineCase {
    int32_t solver;
    const char* path;
    // Becomes the suffix of the generated test names, so it may hold only letters, digits and
    // underscores.
    const char* name;
};

class FakeEngine : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        fake = std::make_unique<Fake>(GetParam().path);
        // Chosen below 1e-9 so that the solve log reveals which engine clamps the tolerance and
        // which passes it on unchanged.
        c.qc->opt.act_lpfeastol = 1e-12;
        openWithFake(c.qc, GetParam().solver, GetParam().path);
    }
    bool cplex() const { return GetParam().solver == kLpsolverCplex; }
    LogContext c;
    std::unique_ptr<Fake> fake;
};

TEST_P(FakeEngine, OpenSolveAndReleaseCallTheLibraryInOrder) {
    // CPLEX gets a separate environment for each of its two problems, while Xpress is initialised
    // once for both. The release at the end mirrors this. Each take returns only the calls made
    // since the previous one.
    EXPECT_EQ(fake->take(), cplex() ? "openCPLEX\ncreateprob env1 cplexlp\nopenCPLEX\ncreateprob env2 cplexlp2\n"
                                    : "init null\ncreateprob prob1\ncreateprob prob2\n");
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    // Each of the four column codes occurs once, so a swapped pair in the basis map would be
    // noticed; the rows cover codes 0 and 1.
    const int cstat[4] = {2, 1, 3, 0};
    const int rstat[2] = {0, 1};
    fake->script(1, 1, cstat, 4, rstat, 2);
    slqpSolveLp(c.qc, QxLpSolveContext{}, kLpBuildAll, &d);
    if (cplex()) {
        // The feasibility tolerance 1e-12 is clamped to 1e-9 for this library only.
        EXPECT_EQ(fake->take(),
                  "setintparam env1 1056 0\nsetintparam env1 1030 0\nsetintparam env1 1020 1000\n"
                  "setdblparam env1 1016 1e-09\nsetdblparam env1 1014 1e-08\n"
                  "copylp lp1 4 2 1 EG 1 6 2 0\nsetintparam env1 1062 2\nlpopt lp1\nsolution lp1\n"
                  "getstat lp1\ngetitcnt lp1\ngetbase lp1\n");
    } else {
        const std::string log = fake->take();
        // The Xpress log is checked in two pieces, up to the first setting of control 8020 and
        // from lpoptimize onwards. The calls between them are not compared.
        EXPECT_EQ(log.substr(0, log.find("setintcontrol64 prob1 8020")),
                  "setcheckedmode 0\nsetintcontrol64 prob1 8035 0\nsetintcontrol64 prob1 8011 0\n"
                  "setintcontrol64 prob1 8023 2\nsetintcontrol64 prob1 8007 1000\n"
                  "setdblcontrol prob1 7003 1e-12\nsetdblcontrol prob1 7006 1e-08\n"
                  "loadlp64 prob1 lp 4 2 EG 1 noranges 6 2\n");
        EXPECT_NE(log.find("\nlpoptimize prob1 d\ngetintattrib64 prob1 1010\ngetdblattrib prob1 2001\n"
                           "getlpsol prob1\ngetintattrib64 prob1 1009\ngetbasis prob1\n"),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(d.status, kLpOptimal);
    // The objective, the values and the iteration counts are fixed answers of the fake, not the
    // solution of the penalty LP, so they prove that the results are carried over from the
    // library.
    EXPECT_EQ(d.objValue, 42.0);
    EXPECT_EQ(lp.x[0], 1.5);
    EXPECT_EQ(lp.duals[0], -2.5);
    EXPECT_EQ(lp.redCosts[0], 0.25);
    EXPECT_EQ(d.iterations, cplex() ? 7 : 9);
    // Both libraries number columns 0 lower, 1 basic, 2 upper, 3 free.
    EXPECT_EQ(lp.basis[0], kLpAtUpper);
    EXPECT_EQ(lp.basis[1], kLpBasic);
    EXPECT_EQ(lp.basis[2], kLpSuperbasic);
    EXPECT_EQ(lp.basis[3], kLpAtLower);
    EXPECT_EQ(lp.basis[4], kLpAtLower);
    EXPECT_EQ(lp.basis[5], kLpBasic);

    // Objective only under act_lpalg 0: the primal simplex.
    QxLpData o = lp.data();
    // A changed objective leaves the last basis primal feasible, which is why this mode switches
    // from the dual simplex of the full load to the primal. The problem itself must not be loaded
    // again.
    slqpSolveLp(c.qc, QxLpSolveContext{}, kLpBuildObjOnly, &o);
    const std::string objOnly = fake->take();
    EXPECT_NE(objOnly.find(cplex() ? "setintparam env1 1062 1\n" : "lpoptimize prob1 p\n"), std::string::npos)
        << objOnly;
    EXPECT_EQ(objOnly.find("copylp"), std::string::npos);
    EXPECT_EQ(objOnly.find("loadlp64"), std::string::npos);

    // Matrix mode: objective, coefficients, right-hand sides, step bounds.
    QxLpData m = lp.data();
    slqpSolveLp(c.qc, QxLpSolveContext{}, kLpBuildObjRowsMatrix, &m);
    const std::string mat = fake->take();
    // The counts follow the LP: four costs, six elements, two rows. Bounds are sent only for the
    // two step columns, with -1 below and 1 above.
    EXPECT_NE(mat.find(cplex() ? "chgobj lp1 4 3\nchgcoeflist lp1 6\nchgrhs lp1 2\nchgbds lp1 2 L -1\n"
                                 "chgbds lp1 2 U 1\nsetintparam env1 1062 2\n"
                               : "chgobj prob1 4\nchgmcoef prob1 6\nchgrhs prob1 2\nchgbounds prob1 2 L -1\n"
                                 "chgbounds prob1 2 U 1\n"),
              std::string::npos)
        << mat;

    freeActiveSetWorkspace(c.qc);
    // CPLEX frees each problem before closing its environment, pair by pair. Xpress destroys the
    // second problem before the first and ends with the single free that matches its single init.
    EXPECT_EQ(fake->take(), cplex() ? "freeprob env1 lp1\ncloseCPLEX env1\nfreeprob env2 lp2\ncloseCPLEX env2\n"
                                    : "destroyprob prob2\ndestroyprob prob1\nfree\n");
    freeActiveSetWorkspace(c.qc);  // nothing left to release
    EXPECT_EQ(fake->take(), "");
}

// The same number can mean different things to the two engines: 2 is unbounded for CPLEX but
// infeasible for Xpress, and 5 is non-optimal for CPLEX but unbounded for Xpress. Each engine
// therefore needs its own table.
TEST_P(FakeEngine, ScriptedStatusesMapToTheMethodsCodes) {
    struct Case {
        int engine;
        int32_t want;
    };
    const std::vector<Case> cases =
        cplex() ? std::vector<Case>{{1, kLpOptimal}, {3, kLpInfeasible}, {2, kLpUnbounded}, {5, kLpNonOptimal},
                                    {10, kLpLimit}, {11, kLpLimit}, {12, kLpError}}
                : std::vector<Case>{{1, kLpOptimal}, {2, kLpInfeasible}, {5, kLpUnbounded}, {4, kLpLimit},
                                    {3, kLpError}};
    const int cstat[4] = {1, 1, 0, 0};
    const int rstat[2] = {0, 0};
    for (const Case& k : cases) {
        // The same status is scripted for a first and a second optimisation, so a case that solves
        // again would get the same answer.
        fake->script(k.engine, k.engine, cstat, 4, rstat, 2);
        OwnedLp lp = astest::penaltyLp();
        QxLpData d = lp.data();
        QxLpSolveContext env{};
        env.lpClass = 1;
        // All cases share one context, so the flag is cleared to keep an earlier unbounded case
        // from showing through in the next.
        c.qc->as.lp.lpUnbounded = 0;
        slqpSolveLp(c.qc, env, kLpBuildAll, &d);
        EXPECT_EQ(d.status, k.want) << "engine status " << k.engine;
        EXPECT_EQ(c.qc->as.lp.lpUnbounded, k.want == kLpUnbounded ? 1 : 0);
    }
    fake->take();
}

INSTANTIATE_TEST_SUITE_P(Engines, FakeEngine,
                         ::testing::Values(EngineCase{kLpsolverCplex, QX_FAKE_CPLEX, "cplex"},
                                           EngineCase{kLpsolverXpress, QX_FAKE_XPRESS, "xpress"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LpLibraries, CplexInfeasibleOrUnboundedIsResolvedPrimalForLpClass) {
    LogContext c;
    Fake fake(QX_FAKE_CPLEX);
    openWithFake(c.qc, kLpsolverCplex, QX_FAKE_CPLEX);
    const int cstat[4] = {0, 0, 0, 0}, rstat[2] = {0, 0};
    fake.take();
    // The first optimisation answers 4 and the second 2. Status 4 leaves open whether the LP is
    // infeasible or unbounded, so the engine switches to the primal simplex and solves once more;
    // the 2 then settles it as unbounded.
    fake.script(4, 2, cstat, 4, rstat, 2);
    OwnedLp lp = astest::penaltyLp();
    QxLpData d = lp.data();
    QxLpSolveContext env{};
    env.lpClass = 1;
    slqpSolveLp(c.qc, env, kLpBuildAll, &d);
    EXPECT_NE(fake.take().find("getstat lp1\nsetintparam env1 1062 1\nlpopt lp1\ngetstat lp1\n"), std::string::npos);
    EXPECT_EQ(d.status, kLpUnbounded);
    EXPECT_EQ(c.qc->as.lp.lpUnbounded, 1);
}

TEST(LpLibraries, AFailedEnvironmentEndsTheOpeningWith501AndReleasesWhatWasMade) {
    LogContext c;
    Fake fake(QX_FAKE_CPLEX);
    auto failOpen = reinterpret_cast<void (*)(int)>(dlsym(fake.lib, "fakeFailOpen"));
    // Lets the first environment open and the second fail, so there is something half made to
    // release.
    failOpen(2);
    c.qc->opt.act_lpsolver = kLpsolverCplex;
    setOwnedString(c.qc, &c.qc->opt.cplexlibname, QX_FAKE_CPLEX);
    testing::internal::CaptureStderr();
    // This failure comes back as a return value, not as a thrown QxFatal, and its text goes to
    // stderr and not to the context's log, hence the capture.
    EXPECT_EQ(lpEngineOpen(c.qc), -501);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nCould not open CPLEX environment2.\nfake error");
    EXPECT_EQ(c.qc->returnCode, -501);
    EXPECT_EQ(c.qc->solveStatus, 5);
    fake.take();
    freeActiveSetWorkspace(c.qc);
    // Only the first pair is released; no call may name env2 or lp2, which were never created.
    EXPECT_EQ(fake.take(), "freeprob env1 lp1\ncloseCPLEX env1\n");
}

// While the unconstrained flag is set, the release skips the CPLEX handles but does not forget
// them. Once the flag is cleared, a second call still finds both pairs and frees them in the usual
// order.
TEST(LpLibraries, AnUnconstrainedProblemLeavesTheCplexHandles) {
    LogContext c;
    Fake fake(QX_FAKE_CPLEX);
    openWithFake(c.qc, kLpsolverCplex, QX_FAKE_CPLEX);
    fake.take();
    c.qc->pre.unconstrained = 1;
    freeActiveSetWorkspace(c.qc);
    EXPECT_EQ(fake.take(), "");
    EXPECT_NE(c.qc->as.lp.cplexLp, nullptr);
    c.qc->pre.unconstrained = 0;
    freeActiveSetWorkspace(c.qc);
    EXPECT_EQ(fake.take(), "freeprob env1 lp1\ncloseCPLEX env1\nfreeprob env2 lp2\ncloseCPLEX env2\n");
}

}  // namespace
