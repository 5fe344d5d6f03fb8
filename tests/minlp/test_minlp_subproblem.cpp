// Node sub-contexts: the options a subproblem kind gets, where its output
// goes, and the relaxation solve read back into the parent's dimensions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "context/timers.h"
#include "minlp_subproblem_util.h"

namespace {

using minlptest::Nodes;
using minlptest::SubModel;
using namespace quarix;

// Builds node sub-contexts from a small parent model and checks what NODEnewSubContext derives for
// them: options by subproblem kind, convexity, remaining time and output. It then checks where
// NODEputsCallback sends text and runs whole solves through NODEinitAppRelaxation and
// NODEsolveRelaxation. Parent options and node flags have to be set before the sub-context is
// created, because the tests read the derived values straight afterwards from node->subContext.
const std::string kStars73(73, '*');
// The opening banner of a child solve is framed by 73 asterisks, while its closing banner and the
// root's lines use 79, so the two widths are not interchangeable in the expected texts.
const std::string kStars79(79, '*');

enum Kind { kRelax, kFixedInt, kFeasibility, kStrong, kProjection, kMpec, kMaster };

// A kind is a combination of node flags, not a stored value. kFeasibility sets fixedInt as well as
// isFeasibility, kMaster is the one kind with isNLP 0, and kRelax is isNLP alone. All six flags
// are assigned, so an earlier kind leaves nothing behind.
void setKind(MINLPnode* node, Kind kind) {
    node->isNLP = kind == kMaster ? 0 : 1;
    node->fixedInt = kind == kFixedInt || kind == kFeasibility;
    node->isFeasibility = kind == kFeasibility;
    node->strongBranch = kind == kStrong;
    node->projection = kind == kProjection;
    node->mpec = kind == kMpec;
}

// The first six fields are inputs and the rest are expectations. Since -1 means "not looked at", a
// row cannot demand that an option equals -1.
struct OptionCase {
    const char* name;
    Kind kind;
    bool child;
    int linear;
    int size;  // nSub + mSub
    int strongMaxit;
    // Expected values; -1 where the case does not look.
    int crossit, restarts, lpdump, warm, algorithm, simplexMaxit, maxit, presolve, honorbnds, msEnable, convex,
        linearRoot, rootFlag;
};

// Only the TEST_P rows use this fixture and run under the Kinds prefix; the plain TESTs below
// share its name but take no parameter.
class SubOptions : public ::testing::TestWithParam<OptionCase> {};

// The parent: restarts 3, act_lpdumpmps 1, bar_maxcrossit 2, presolve 0,
// rootalg 1, lpalg 3, nodealg 2, a convex model.
TEST_P(SubOptions, FollowTheKindTable) {
    const OptionCase& c = GetParam();
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    p->opt.restarts = 3;
    p->opt.act_lpdumpmps = 1;
    // The parent's 2 makes the source visible: a row expecting 2 sees the parent's value, a row
    // expecting 5 sees one set for the subproblem.
    p->opt.bar_maxcrossit = 2;
    p->opt.presolve = 0;
    // The three algorithm options hold different values, so the result tells which one was
    // followed: 1 for a root, 2 for a child, 3 for the linear master.
    p->opt.mip_rootalg = 1;
    p->opt.mip_lpalg = 3;
    p->opt.mip_nodealg = 2;
    // The limit lands in different places for strong branching: with 7, a linear node gets
    // simplex_maxit 7 and maxit 10, a nonlinear one simplex_maxit 0 and maxit 7. A limit of 0
    // becomes maxit 1.
    p->opt.mip_strong_maxit = c.strongMaxit;
    p->pre.convexModel = 1;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr, 0, nullptr, c.linear);
    MINLPnode* node = c.child ? nodes.make(root, 0, nullptr, c.linear) : root;
    setKind(node, c.kind);
    // The size rule looks at variables plus rows: 3 + 2996 = 2999 is still small, 3 + 2997 = 3000
    // is not. Only the counts passed here grow; the model keeps its own size.
    const int nSub = 3, mSub = c.size - nSub;
    ASSERT_EQ(NODEnewSubContext(p, nSub, mSub, 6, 2, c.child ? 0 : 1, node), 1);
    const QxOptions& o = node->subContext->opt;
    auto expect = [&](const char* what, int want, int got) {
        if (want >= 0) {
            EXPECT_EQ(got, want) << c.name << ": " << what;
        }
    };
    expect("bar_maxcrossit", c.crossit, o.bar_maxcrossit);
    expect("restarts", c.restarts, o.restarts);
    expect("act_lpdumpmps", c.lpdump, o.act_lpdumpmps);
    expect("strat_warm_start", c.warm, o.strat_warm_start);
    expect("algorithm", c.algorithm, o.algorithm);
    expect("simplex_maxit", c.simplexMaxit, o.simplex_maxit);
    expect("maxit", c.maxit, o.maxit);
    expect("presolve", c.presolve, o.presolve);
    expect("honorbnds", c.honorbnds, o.honorbnds);
    expect("ms_enable", c.msEnable, o.ms_enable);
    expect("convex", c.convex, o.convex);
    expect("linear-root flag", c.linearRoot, node->subContext->mip.linearRoot);
    expect("root flag", c.rootFlag, node->subContext->drv.rootSubproblem);
    // Always: refinement on, checks and the CSV file off.
    EXPECT_EQ(o.bar_refinement, 1);
    EXPECT_EQ(o.datacheck, 0);
    EXPECT_EQ(o.derivcheck, 0);
    EXPECT_EQ(o.out_csvinfo, 0);
    EXPECT_EQ(node->subContext->mip.nodeBackLink, node);
}

// name kind child linear size strongMaxit | crossit restarts lpdump warm alg simplexMaxit maxit presolve
// honorbnds msEnable convex linearRoot rootFlag
INSTANTIATE_TEST_SUITE_P(
    Kinds, SubOptions,
    ::testing::Values(
        OptionCase{"small root", kRelax, false, 0, 2999, 1000, 5, 3, 1, 0, 1, 0, -1, 0, -1, -1, 1, 0, 1},
        OptionCase{"root at 3000", kRelax, false, 0, 3000, 1000, 2, 3, 1, -1, 1, 0, -1, 0, -1, -1, 1, 0, 1},
        OptionCase{"linear root at 3000", kRelax, false, 1, 3000, 1000, 5, 3, 1, -1, 1, 0, -1, 0, -1, -1, 1, 1, 1},
        OptionCase{"child", kRelax, true, 0, 10, 1000, 2, 0, 0, 0, 2, 0, -1, 0, -1, -1, 1, 0, 0},
        OptionCase{"linear child", kRelax, true, 1, 10, 1000, 5, 0, 0, -1, 2, 0, -1, 0, -1, -1, 1, 0, 0},
        OptionCase{"fixed-integer root", kFixedInt, false, 0, 10, 1000, 5, 0, 0, 1, 1, 0, -1, 0, -1, -1, 1, 0, 1},
        OptionCase{"feasibility NLP", kFeasibility, true, 0, 10, 1000, 2, 0, 0, 0, 2, 0, -1, 0, -1, -1, 1, 0, 0},
        OptionCase{"strong, linear", kStrong, true, 1, 10, 7, 5, 0, 0, -1, 2, 7, 10, 0, -1, -1, 1, 0, 0},
        OptionCase{"strong, nonlinear", kStrong, true, 0, 10, 7, 2, 0, 0, -1, 2, 0, 7, 0, -1, -1, 1, 0, 0},
        OptionCase{"strong, maxit 0", kStrong, true, 0, 10, 0, -1, -1, -1, -1, 2, 0, 1, -1, -1, -1, 1, 0, 0},
        OptionCase{"projection", kProjection, true, 1, 10, 1000, 5, 0, 0, -1, 2, 0, -1, 1, 1, -1, 1, 0, 0},
        OptionCase{"mpec", kMpec, true, 0, 10, 1000, 2, 0, 0, -1, 2, 0, 1000, 0, -1, 1, 0, 0, 0},
        OptionCase{"linear master", kMaster, true, 0, 10, 1000, 2, 0, 0, -1, 3, 0, -1, 0, -1, -1, 1, 0, 0}),
    [](const ::testing::TestParamInfo<OptionCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique. "strong, maxit 0" becomes "strong__maxit_0", so two case names must not differ
        // in punctuation alone.
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(SubOptions, MpecOptionsBesideMaxit) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* node = nodes.make(nodes.make(nullptr));
    setKind(node, kMpec);
    ASSERT_EQ(NODEnewSubContext(model.qc, 4, 3, 7, 2, 0, node), 1);
    const QxOptions& o = node->subContext->opt;
    // These three options have no column in the kind table. The table expects ms_enable 1 for this
    // kind, and ms_maxsolves 1 holds that multistart to a single solve.
    EXPECT_EQ(o.bar_penaltycons, 0);
    EXPECT_EQ(o.ms_maxsolves, 1);
    EXPECT_EQ(o.ms_terminate, 2);
}

TEST(SubOptions, ConvexFollowsTheParentsResult) {
    SubModel model;
    model.prepare();
    // The table covers a parent result of 1. Here -1 has to turn into 0; copying it through
    // unchanged would fail the check.
    model.qc->pre.convexModel = -1;
    Nodes nodes(model.qc);
    MINLPnode* root = nodes.make(nullptr);
    setKind(root, kRelax);
    ASSERT_EQ(NODEnewSubContext(model.qc, 3, 2, 6, 2, 1, root), 1);
    EXPECT_EQ(root->subContext->opt.convex, 0);
}

// The child's limits are its own or the mixed-integer solve's remainder,
// whichever is smaller; a remainder already spent gives 0, not "no limit".
TEST(SubOptions, RemainingTimeLimits) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    // Both clocks must be running before a sub-context is made, since the remainder is the limit
    // less the time already used. With own 50 and a limit of 30 the result lies just under 30, and
    // the lower end of 29 leaves a second for the test itself.
    cpuTimerStart(p->timers, QX_CPU_MIP);
    timerStart(p->timers, QX_WALL_MIP);
    struct Case {
        double own, mip, wantAtMost, wantAtLeast;
    } cases[] = {{50.0, 30.0, 30.0, 29.0}, {20.0, 1e8, 20.0, 20.0}, {50.0, 0.0, 0.0, 0.0}, {50.0, -5.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        // Single-solve and multistart limits, CPU and wall clock, all get the same value, so one
        // range per case serves all four results.
        p->opt.maxtimecpu = p->opt.maxtime_real = p->opt.ms_maxtime_cpu = p->opt.ms_maxtime_real = c.own;
        p->opt.mip_maxtimecpu = p->opt.mip_maxtimereal = c.mip;
        Nodes nodes(p);
        MINLPnode* root = nodes.make(nullptr);
        setKind(root, kRelax);
        ASSERT_EQ(NODEnewSubContext(p, 3, 2, 6, 2, 1, root), 1);
        const QxOptions& o = root->subContext->opt;
        for (double v : {o.maxtimecpu, o.maxtime_real, o.ms_maxtime_cpu, o.ms_maxtime_real}) {
            EXPECT_LE(v, c.wantAtMost) << c.own << " " << c.mip;
            EXPECT_GE(v, c.wantAtLeast) << c.own << " " << c.mip;
        }
    }
}

struct OutputCase {
    int outsub, isRoot, outlevel;
    int outlev, debug, quiet;
};

class SubOutput : public ::testing::TestWithParam<OutputCase> {};

// The parent runs with outlev 2 and debug 1.
TEST_P(SubOutput, OutlevDebugAndQuietFlag) {
    const OutputCase& c = GetParam();
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    // Nonzero parent values let a 0 in the sub-context show that output was switched off and not
    // inherited.
    p->opt.outlev = 2;
    p->opt.debug = 1;
    p->opt.mip_outsub = c.outsub;
    p->opt.mip_outlevel = c.outlevel;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr);
    MINLPnode* node = c.isRoot ? root : nodes.make(root);
    setKind(node, kRelax);
    ASSERT_EQ(NODEnewSubContext(p, 3, 2, 6, 2, c.isRoot, node), 1);
    QX_context* sc = node->subContext;
    EXPECT_EQ(sc->opt.outlev, c.outlev);
    EXPECT_EQ(sc->opt.debug, c.debug);
    EXPECT_EQ(sc->mip.quietSubsolve, c.quiet);
}

// All twelve combinations of outsub 0 to 2, child or root, and outlevel 2 or 3. With outsub 0 only
// the root at level 3 keeps outlev 2, and debug is 0 throughout. With outsub 1 outlev and debug
// are the parent's, but only that same root is not quiet. With outsub 2 no node is quiet.
INSTANTIATE_TEST_SUITE_P(OutsubRootLevel, SubOutput,
                         ::testing::Values(OutputCase{0, 0, 2, 0, 0, 1}, OutputCase{0, 0, 3, 0, 0, 1},
                                           OutputCase{0, 1, 2, 0, 0, 1}, OutputCase{0, 1, 3, 2, 0, 0},
                                           OutputCase{1, 0, 2, 2, 1, 1}, OutputCase{1, 0, 3, 2, 1, 1},
                                           OutputCase{1, 1, 2, 2, 1, 1}, OutputCase{1, 1, 3, 2, 1, 0},
                                           OutputCase{2, 0, 2, 2, 1, 0}, OutputCase{2, 0, 3, 2, 1, 0},
                                           OutputCase{2, 1, 2, 2, 1, 0}, OutputCase{2, 1, 3, 2, 1, 0}));

// Text reaches the parent's log only for the root at mip_outlevel 3, and
// the debug file whenever mip_debug is on and mip_outsub is not 0; a
// percent sign in it is data, not a format.
TEST(SubOutput, PutsCallbackRoutesTextVerbatim) {
    SubModel model;
    model.prepare();
    // Used as a format, this text would shrink %% to one percent sign and make %s read an argument
    // nobody passed.
    const std::string text = "%s %d %%\n";
    struct Case {
        int outLevel, isRoot, debug, outsub;
        bool toLog, toFile;
    } cases[] = {{3, 1, 1, 1, true, true},  {3, 0, 1, 1, false, true}, {2, 1, 1, 2, false, true},
                 {3, 1, 0, 1, true, false}, {3, 1, 1, 0, true, false}};
    for (const Case& c : cases) {
        std::string file = minlptest::written([&](FILE* f) {
            MINLPsubproblem s{};
            s.outLevel = c.outLevel;
            s.isRoot = c.isRoot;
            s.parentContext = model.qc;
            s.debug = c.debug;
            s.outsub = c.outsub;
            s.debugFile = f;
            EXPECT_EQ(NODEputsCallback(text.c_str(), &s), 0);
        });
        // take() empties the captured log, so each case is compared with its own text only.
        EXPECT_EQ(model.take(), c.toLog ? text : "");
        EXPECT_EQ(file, c.toFile ? text : "");
    }
    // A null user pointer is accepted and still returns 0.
    EXPECT_EQ(NODEputsCallback(text.c_str(), nullptr), 0);
}

// A small convex NLP: the relaxation at a child node reaches the optimum
// of the same model solved directly with the node's bounds (x0 <= 1), and
// the multipliers and rows come back in the parent's dimensions.
TEST(SubSolve, ChildRelaxationMatchesTheDirectSolve) {
    const double kTol = 1e-5;
    SubModel direct;
    ASSERT_EQ(QX_set_var_upbnd(direct.qc, 0, 1.0), 0);
    // Without the integer types QX_solve treats this as a plain continuous problem; otherwise the
    // reference would be the mixed-integer optimum, not the relaxation's.
    for (int j = 0; j < 3; ++j) ASSERT_EQ(QX_set_var_type(direct.qc, j, QX_VARTYPE_CONTINUOUS), 0);
    ASSERT_EQ(QX_set_int_param_by_name(direct.qc, "outlev", 0), 0);
    ASSERT_EQ(QX_solve(direct.qc), 0) << direct.out;
    double xd[3], objd = 0.0;
    int status = 0;
    ASSERT_EQ(QX_get_solution(direct.qc, &status, &objd, xd, nullptr), 0);

    // Declared outside the block so that the banners can be checked after the nodes and the model
    // are gone.
    std::string debugText;
    {
        SubModel model;
        model.prepare();
        QX_context* p = model.qc;
        p->opt.mip_outsub = 1;
        debugText = minlptest::written([&](FILE* f) {
            Nodes nodes(p);
            MINLPnode* root = nodes.make(nullptr);
            MINLPnode* child = nodes.make(root, 1, f, 0, 1);
            const double lo[] = {0.0, 0.0, 0.0}, up[] = {3.0, 3.0, 1.0};
            // The bounds in up still allow x0 up to 3, so the limit of 1 comes from this decision
            // alone. It is set before NODEinitAppRelaxation, which builds the subproblem from the
            // node's bounds.
            NODEsetVarDecision(child, p, 0, kBranchDown, lo, up, 0.0, 1.0, nullptr);
            ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, lo, up, child, 0), 1);
            // The five multipliers are two for the rows and three for the variables. The 9s and
            // the -1s below are markers: an output the solve fails to write keeps its marker and
            // fails a check.
            double x[3], lambda[5] = {9, 9, 9, 9, 9}, c[2] = {9, 9}, obj = 0.0, af, rf, ao, ro;
            int lpIters = -1;
            float time = -1.0f;
            const int rc = NODEsolveRelaxation(child, x, lambda, &obj, c, nullptr, &lpIters, &af, &rf, &ao, &ro, &time);
            EXPECT_EQ(rc, 0) << model.out;
            EXPECT_NEAR(obj, objd, kTol);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], xd[j], 1e-4);
            EXPECT_LE(x[0], 1.0 + kTol);
            // The rows are recomputed from the returned x and not from xd, so c has to belong to
            // the very point handed back.
            EXPECT_NEAR(c[0], x[0] + x[1] + x[2], kTol);
            EXPECT_NEAR(c[1], x[0] + 2.0 * x[1], kTol);
            for (double v : lambda) EXPECT_NE(v, 9.0);
            EXPECT_GE(lpIters, 0);
            EXPECT_GE(time, 0.0f);
            EXPECT_LE(af, 1e-5);
            std::string stats = minlptest::written([&](FILE* g) { NODEprintSolveStats(child, g); });
            EXPECT_NE(stats.find("  Final abs feas error = "), std::string::npos);
            EXPECT_NE(stats.find("  # of Hessian-vector  = "), std::string::npos);
        });
    }
    EXPECT_NE(debugText.find("\n" + kStars73 + "\n**  Beginning solve of a continuous subproblem\n" + kStars73 + "\n\n"),
              std::string::npos);
    EXPECT_NE(debugText.find(kStars79 + "\n**  Ended solve of a continuous subproblem\n" + kStars79 + "\n"),
              std::string::npos);
}

// The root's closing line, and the 79-asterisk line before its solve.
TEST(SubSolve, RootBannersAndTheLinearMasterCopiesOnlyThePoint) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    p->opt.mip_outsub = 2;
    std::string text = minlptest::written([&](FILE* f) {
        Nodes nodes(p);
        MINLPnode* root = nodes.make(nullptr, 1, f, 0, 2);
        const double lo[] = {0.0, 0.0, 0.0}, up[] = {3.0, 3.0, 1.0};
        ASSERT_EQ(NODEinitAppRelaxation(p, nullptr, lo, up, root, 0), 1);
        // Cleared only after the relaxation is built, so the solve itself is still the nonlinear
        // one and just the read-back takes the master's path.
        root->isNLP = 0;  // read back as the hybrid method's master would be
        double x[3], lambda[5] = {9, 9, 9, 9, 9}, c[2] = {9, 9}, obj, af, rf, ao, ro;
        int lpIters;
        float time;
        NODEsolveRelaxation(root, x, lambda, &obj, c, nullptr, &lpIters, &af, &rf, &ao, &ro, &time);
        // Here the markers must survive, the reverse of the child test: for a linear master
        // neither multipliers nor rows are copied back.
        for (double v : lambda) EXPECT_EQ(v, 9.0);
        for (double v : c) EXPECT_EQ(v, 9.0);
    });
    EXPECT_NE(text.find("\n" + kStars79 + "\n"), std::string::npos);
    EXPECT_NE(text.find("Quarix finished solve of root node relaxation\n" + kStars79 + "\n"), std::string::npos);
}

}  // namespace
