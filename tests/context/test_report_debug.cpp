// The debug files of the barrier and active-set methods: when they appear,
// their headers, start rows and iteration rows, the repeated headers, the
// closing profile, and their release when a solve ends early.
#include <gtest/gtest.h>

#include <dirent.h>
#include <regex>
#include <set>
#include <string>

#include "context/context_internal.h"
#include "context/reports.h"
#include "test_report_util.h"

using namespace quarix;
using qxtest::Ctx;
using qxtest::TempDir;

namespace {

// Runs the debug-file writers of the barrier and active-set methods on hand-made states in a fresh
// directory and compares the resulting files with fixtures or expected text. The order is open,
// summary header, iteration rows, then a timings call, which adds the closing profile and closes
// the set; closeDebugFiles ends a set without that report. DebugContext supplies fixed options,
// processor, timers and counters so that the output can be repeated. The tests share the state
// builders and change just the members that matter to them. Directory listings like this one skip
// names that start with a dot and show exactly which files appeared.
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
    return names;
}

// Seven files, of which qdbg_directIP.log appears only when the algorithm in use is 1. With the
// six active-set files below they make the 13 descriptors counted in the release test.
const std::set<std::string> kBarrierFiles = {"qdbg_summIP.log",   "qdbg_stepIP.log", "qdbg_barrierIP.log",
                                             "qdbg_normalIP.log", "qdbg_tangIP.log", "qdbg_directIP.log",
                                             "qdbg_profileIP.log"};
const std::set<std::string> kActiveSetFiles = {"qdbg_summAS.log", "qdbg_stepAS.log",   "qdbg_lpAS.log",
                                               "qdbg_eqpAS.log",  "qdbg_actsetAS.log", "qdbg_profileAS.log"};

// A context writing its debug files into a fresh directory: a maximised
// problem of two variables, a known processor, and the timer totals and
// counters of a solve that has run for 1000 seconds.
struct DebugContext {
    // Declared before ctx and therefore destroyed after it, so the context releases its open files
    // while the directory object still exists.
    TempDir dir;
    Ctx ctx;

    // The defaults are the case in which both sets of files are written. Tests that need something
    // else change the options before they open the files, since the open functions decide which
    // files to create.
    DebugContext(int outlev = 3) {
        const double xLo[] = {-10.0, -10.0};
        const double xUp[] = {10.0, 10.0};
        const int cType[] = {1};
        const double cLo[] = {0.0};
        const double cUp[] = {1.0};
        const int jVar[] = {0, 1};
        const int jCon[] = {0, 0};
        EXPECT_EQ(QXL_init_problem(ctx, 2, 1, 1, xLo, xUp, 1, cType, cLo, cUp, 2, jVar, jCon, 0, nullptr,
                                   nullptr, nullptr, nullptr),
                  0);
        ctx->opt.outlev = outlev;
        ctx->opt.debug = 1;
        ctx->opt.scale = 0;
        // No solve runs here to resolve the options, so the values in use are set by hand.
        // Algorithm 1 brings in the direct step file, and a hessopt other than 6 keeps the theta
        // column out of the summary.
        ctx->inUse.algorithm = 1;
        ctx->inUse.hessopt = 1;
        setOwnedString(ctx, &ctx->opt.outdir, (dir.path + "/").c_str());
        setProcessor();
        setTimesAndCounts();
    }
    // Replaces the processor data of the machine running the test, which would otherwise make the
    // expected text differ from host to host.
    void setProcessor() {
        CpuInfo& c = ctx->cpuInfo;
        std::snprintf(c.vendor, sizeof c.vendor, "GenuineIntel");
        std::snprintf(c.brand, sizeof c.brand, "Test CPU 9000");
        c.isIntel = 1;
        c.numProcs = 8;
        c.hyperThreading = 1;
        c.hasSse = c.hasSse2 = c.hasSse3 = c.hasSse41 = 1;
        c.hasAvx = 1;
        c.cbwrBranch = 10;
    }

    void setTimesAndCounts() {
        // The slots are plain numbers, so renumbering the timers means updating this table and the
        // profile fixtures. The seconds are all sums of powers of two, hence exact in a float and
        // free of rounding in the printed text.
        const struct {
            int slot;
            float seconds;
        } totals[] = {{2, 100.0f}, {3, 50.0f},  {4, 25.0f},  {5, 250.0f}, {8, 12.5f},  {9, 5.0f},    {10, 1.5f},
                      {11, 3.25f}, {12, 4.5f},  {13, 0.75f}, {14, 0.5f},  {15, 8.0f},  {16, 2.0f},   {17, 0.25f},
                      {18, 16.0f}, {19, 4.0f},  {20, 30.0f}, {21, 60.0f}, {22, 7.5f},  {34, 1.0f},   {35, 1.25f},
                      {36, 2.25f}, {38, 20.0f}, {39, 40.0f}, {40, 0.125f}, {45, 0.375f}, {46, 6.5f}, {48, 0.625f},
                      {49, 0.875f}};
        for (const auto& t : totals) ctx->timers->wallTotal[t.slot] = t.seconds;
        const QxTimeVal now = wallTimeNow();
        // Moves the start back by 1000 whole seconds and keeps the microseconds. The elapsed time
        // then reads as 1000 seconds plus the moment the test itself takes, which is small beside
        // it.
        ctx->timers->wallStart[QX_WALL_SOLVE] = QxTimeVal{now.sec - 1000, now.usec};
        const QxTimeVal cpu = cpuTimeNow();
        ctx->timers->cpuStart[QX_CPU_SOLVE] = QxTimeVal{cpu.sec - 1000, cpu.usec};
        ctx->numFCevals = 40;
        ctx->numGAevals = 30;
        ctx->numHevals = 20;
        ctx->numHVevals = 0;
        ctx->blasCallCount = 123456;
        ctx->linpackCallCount = 789;
    }

    std::string read(const char* name) const { return qxtest::readFile(dir.file(name)); }
};

// The iteration values of the barrier rows.
QxBarrierDebugState barrierState() {
    // Zero-initialised, so the members not set below, such as stepStatus, stepMode, cgExitCode and
    // the flags, are 0 until the caller chooses a kind of step.
    QxBarrierDebugState s{};
    s.objective = -12.5;
    s.primFeas = 1.25e-3;
    s.dualFeas = 2.5e-4;
    s.comp = 3.75e-5;
    s.minComp = 1e-6;
    s.maxComp = 2e-5;
    s.aveComp = 5e-6;
    s.maxLambda = 42.0;
    s.minLambdaG = 0.125;
    s.minSlack = 1e-8;
    s.maxSlack = 1e3;
    s.cgIters = 17;
    s.mu = 1e-2;
    s.theta = 0.5;
    s.delta = 10.0;
    s.stepNorm = 0.75;
    s.vNorm = 0.3;
    s.zuNorm = 0.4;
    s.socNorm = 0.05;
    s.alphaS = 1.0;
    s.alphaLS = 0.5;
    s.numBacktracks = 2;
    s.numCorrections = 1;
    s.pertH = 1e-4;
    s.regKKT = 1e-8;
    s.regAUG = 1e-10;
    s.barObjective = -11.0;
    s.barPrimFeas = 2e-3;
    s.barDualFeas = 3e-3;
    s.barComp = 4e-3;
    s.piObj = 1.5;
    s.piCon = 2.5;
    s.nuLow = 0.25;
    s.nu = 0.75;
    s.aRed = 1.25;
    s.acRed = -0.5;
    s.pRed = 2.0;
    s.pcRed = -1.0;
    s.penErr = 6e-6;
    s.vCNorm = 0.1;
    s.vINorm = 0.2;
    s.vNNorm = 0.05;
    s.cred = 0.6;
    s.cNorm = 0.9;
    s.cAvNorm = 0.45;
    return s;
}

// The values of the start row, which printBarrierSummaryHeader takes separately from the iteration
// state.
QxBarrierStartValues barrierStart() {
    QxBarrierStartValues v{};
    v.feasError = 0.5;
    v.mu = 0.1;
    v.delta = 2.0;
    v.barObjective = -2.5;
    v.barFeasError = 0.25;
    v.maxLambda = 3.0;
    v.penalty = 7.0;
    return v;
}

QxActiveSetDebugState activeSetState() {
    QxActiveSetDebugState a{};
    // Selects one of two layouts of the step file; the test of the other variant sets it to 0.
    a.slqpVariant = 1;
    a.objective = -4.0;
    a.primFeas = 1e-4;
    a.dualFeas = 2e-5;
    a.comp = 3e-6;
    a.cgIters = 9;
    a.ared = 0.5;
    a.pred = 0.625;
    a.dNorm = 1.75;
    a.lambdaNorm = 8.5;
    a.nu = 100.0;
    a.summaryFlag = 1;
    a.deltaLP = 5.0;
    a.alphaLP = 0.5;
    a.dLPNorm = 2.5;
    a.dNNorm = 0.125;
    a.deltaEQP = 4.0;
    a.alphaEQP = 0.75;
    a.dEQPNorm = 1.25;
    a.delta = 6.0;
    a.dSOCNorm = 0.0625;
    a.tauPLP = 0.25;
    a.deltaC = 3.0;
    a.deltaI = 1.5;
    a.dINorm = 0.375;
    a.lpObj = -3.5;
    a.lpInfeas = 1e-9;
    a.numLP = 1;
    a.numQP = 2;
    a.lpIters = 15;
    a.lpStatus = 0;
    a.eqpObj = -3.75;
    a.eqpTol = 1e-6;
    a.numEQP = 1;
    a.eqpCGIters = 22;
    a.relCG = 0.45;
    a.eqpStatus = 3;
    a.eqpExitCode = 3;
    a.tauEQP = 0.9;
    a.newViol = 2;
    a.maxViol = 1e-3;
    a.distViol = 2e-3;
    // The working-set counts agree with each other: 2 equalities, 2 inequalities and 1 bound make
    // 5.
    a.numWork = 5;
    a.numEq = 2;
    a.numIneq = 2;
    a.numBnds = 1;
    a.numChangedWork = 1;
    return a;
}

// Accepted with normal and tangential parts and a second-order correction,
// rejected without parts, then a failed step.
void writeBarrierRows(QX_context* qc) {
    // One state serves all three rows, so a member keeps its value until it is set again. The
    // order of the blocks therefore matters to the expected text.
    QxBarrierDebugState s = barrierState();
    qc->numIters = 1;
    qc->numMinorIters = 1;
    s.stepStatus = 1;
    s.stepMode = 1;
    s.normalStepType = 10;
    s.cgExitCode = 4;
    s.socComputed = 1;
    s.flagStar = s.flagF = s.flagW = 1;
    printBarrierIterDebug(qc, &s);

    // A rejected step stays within major iteration 1 and advances only the minor count. The normal
    // step type 10 and CG exit code 4 carry over from the first row.
    qc->numMinorIters = 2;
    s.stepStatus = 2;
    s.stepMode = 2;
    s.socComputed = 0;
    s.flagStar = s.flagF = s.flagW = 0;
    printBarrierIterDebug(qc, &s);

    // The failed step opens major iteration 2. Of the three flags only flagF is set again;
    // flagStar, flagW and socComputed are still 0 from the second row.
    qc->numIters = 2;
    qc->numMinorIters = 3;
    s.stepStatus = 5;
    s.stepMode = 3;
    s.normalStepType = 2;
    s.cgExitCode = 7;
    s.flagF = 1;
    printBarrierIterDebug(qc, &s);
}

// Fills the operation counters directly, since no linear algebra runs in these tests. Call it
// before printBarrierTimings, which writes the profile and closes the files.
void setBarrierCounters(QX_context* qc) {
    qc->ker.numAvProducts = 3;
    qc->ker.numATvProducts = 4;
    qc->ker.numATAProducts = 5;
    qc->ker.numHvProducts = 6;
    QxBarrierFields& b = qc->bar;
    b.dbg.numAugForm = 7;
    b.dbg.numAugAnalyze = 1;
    b.dbg.numAugFactor = 9;
    b.dbg.numAugBacksolve = 10;
    b.dbg.numKktForm = 11;
    b.dbg.numKktAnalyze = 2;
    b.dbg.numKktFactor = 13;
    b.dbg.numKktBacksolve = 14;
    b.direct.extraFactorizations = 4;
}

// The active-set counterpart, to be called before printActiveSetTimings. It includes a zero next
// to a non-zero count: one extra Cauchy LP that took 0 iterations.
void setActiveSetCounters(QX_context* qc) {
    QxActiveSetFields& a = qc->as;
    a.numLPSolves = 6;
    a.numEQPSolves = 7;
    a.numIQPSolves = 3;
    a.numIQPIters = 40;
    a.numLPIters = 200;
    a.numExtraLPPenalty = 2;
    a.numExtraLPItersPenalty = 50;
    a.numExtraLPCauchy = 1;
    a.numExtraLPItersCauchy = 0;
    a.numAnalyze = 1;
    a.numFactor = 12;
}

}  // namespace

TEST(DebugFiles, WrittenOnlyAtDebugOneWithOutput) {
    struct Case {
        int debug;
        int outlev;
        bool files;
    };
    // Files need debug equal to 1 and a non-zero outlev: debug 2 gives none even at outlev 3,
    // while debug 1 at outlev 1 is enough.
    for (const Case& c : {Case{1, 0, false}, Case{0, 3, false}, Case{2, 3, false}, Case{1, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "debug " << c.debug << " outlev " << c.outlev);
        DebugContext d(c.outlev);
        d.ctx->opt.debug = c.debug;
        // A return of 1 means that nothing failed, not that files were opened. It is expected in
        // the cases without files too.
        EXPECT_EQ(openBarrierDebugLogs(d.ctx), 1);
        EXPECT_EQ(openActiveSetDebugLogs(d.ctx), 1);
        EXPECT_EQ(d.ctx->bar.dbg.barrierDebugLogs != nullptr, c.files);
        EXPECT_EQ(d.ctx->as.activeSetDebugLogs != nullptr, c.files);
        std::set<std::string> expected;
        if (c.files) {
            expected = kBarrierFiles;
            expected.insert(kActiveSetFiles.begin(), kActiveSetFiles.end());
        }
        // Compares whole sets, so an unexpected extra file fails as well as a missing one. Where
        // no files are due, the directory must be empty.
        EXPECT_EQ(filesIn(d.dir.path), expected);
        // Called in every case: with no record open the timings must do nothing, and with one they
        // must close it and reset the pointer to null.
        printBarrierTimings(d.ctx);
        printActiveSetTimings(d.ctx);
        EXPECT_EQ(d.ctx->bar.dbg.barrierDebugLogs, nullptr);
        EXPECT_EQ(d.ctx->as.activeSetDebugLogs, nullptr);
    }
}

TEST(DebugFiles, DirectStepFileOnlyForTheDirectBarrierMethod) {
    DebugContext d;
    d.ctx->inUse.algorithm = 2;
    ASSERT_EQ(openBarrierDebugLogs(d.ctx), 1);
    std::set<std::string> expected = kBarrierFiles;
    expected.erase("qdbg_directIP.log");
    EXPECT_EQ(filesIn(d.dir.path), expected);
    // The closing report must cope with the absent direct file and must not create it.
    printBarrierTimings(d.ctx);
    EXPECT_EQ(filesIn(d.dir.path), expected);
    EXPECT_EQ(d.ctx->bar.dbg.barrierDebugLogs, nullptr);
}

TEST(DebugFiles, AppendAddsASeparatorAndTruncateStartsAfresh) {
    DebugContext d;
    const std::string sep = qxtest::qdbgSeparator();
    // A pattern and not a fixed string, because the date changes with the build. The day may begin
    // with a blank, as in "Jan  5 2024".
    const std::regex buildLine(R"(Built [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} for Linux \(x86_64 64-bit\), gcc 4\.8)");
    for (int append = 0; append < 2; ++append) {
        SCOPED_TRACE(append ? "outappend 1" : "outappend 0");
        d.ctx->opt.outappend = append;
        // The old text is written anew in both passes. Pass 0 must remove it, and pass 1 must keep
        // it and put the separator after it.
        qxtest::writeFile(d.dir.file("qdbg_profileAS.log"), "old\n");
        qxtest::writeFile(d.dir.file("qdbg_summAS.log"), "old\n");
        ASSERT_EQ(openActiveSetDebugLogs(d.ctx), 1);
        closeDebugFiles(d.ctx);
        const std::string profile = d.read("qdbg_profileAS.log");
        const std::string prefix = append ? "old\n" + sep : "";
        // Must be an ASSERT: if the file were shorter than the prefix, the substr below would
        // throw instead of reporting a failure.
        ASSERT_EQ(profile.substr(0, prefix.size()), prefix);
        const std::vector<std::string> lines = reporttest::splitLines(profile.substr(prefix.size()));
        EXPECT_TRUE(std::regex_match(lines[0], buildLine)) << lines[0];
        EXPECT_EQ(d.read("qdbg_summAS.log"), append ? "old\n" + sep : "");
        // This file gets no old text. Pass 0 leaves it empty, so the lone separator after pass 1
        // shows that appending writes one even to an empty file.
        EXPECT_EQ(d.read("qdbg_eqpAS.log"), append ? sep : "");
    }
}

TEST(DebugFiles, BarrierFilesMatchGolden) {
    DebugContext d;
    ASSERT_EQ(openBarrierDebugLogs(d.ctx), 1);
    const QxBarrierDebugState s = barrierState();
    printBarrierSummaryHeader(d.ctx, &s, 0, -3.0, barrierStart());
    writeBarrierRows(d.ctx);
    setBarrierCounters(d.ctx);
    // Closes the files as its last effect, so the reads below see everything that was still
    // buffered.
    printBarrierTimings(d.ctx);
    EXPECT_EQ(d.ctx->bar.dbg.barrierDebugLogs, nullptr);
    const struct {
        const char* file;
        const char* golden;
    } files[] = {{"qdbg_summIP.log", "barrier_summ.txt"},      {"qdbg_stepIP.log", "barrier_step.txt"},
                 {"qdbg_barrierIP.log", "barrier_barrier.txt"}, {"qdbg_normalIP.log", "barrier_normal.txt"},
                 {"qdbg_tangIP.log", "barrier_tang.txt"},       {"qdbg_profileIP.log", "barrier_profile.txt"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        EXPECT_TRUE(reporttest::matchesFixture(d.read(f.file), f.golden));
    }
    // The direct file is created with the others, but neither the header call nor the iteration
    // rows nor the profile write to it.
    EXPECT_EQ(d.read("qdbg_directIP.log"), "");
}

TEST(DebugFiles, LimitedMemoryBfgsAddsTheThetaColumn) {
    DebugContext d;
    // Set before the header is printed, because the header depends on the Hessian option in use.
    // No iteration rows follow, so the fixture holds the header and start row alone.
    d.ctx->inUse.hessopt = 6;
    ASSERT_EQ(openBarrierDebugLogs(d.ctx), 1);
    const QxBarrierDebugState s = barrierState();
    printBarrierSummaryHeader(d.ctx, &s, 0, -3.0, barrierStart());
    closeDebugFiles(d.ctx);
    EXPECT_TRUE(reporttest::matchesFixture(d.read("qdbg_summIP.log"), "barrier_summ_theta_header.txt"));
}

TEST(DebugFiles, ActiveSetFilesMatchGolden) {
    DebugContext d;
    ASSERT_EQ(openActiveSetDebugLogs(d.ctx), 1);
    QxActiveSetDebugState a = activeSetState();
    QxActiveSetStartValues start{0.125, 10.0};
    printActiveSetSummaryHeader(d.ctx, &a, 0, -2.0, start);

    d.ctx->numIters = 1;
    d.ctx->numMinorIters = 1;
    a.stepAccepted = 1;
    a.stepType = 1;
    a.feasibleFlag = 1;
    printActiveSetIterDebug(d.ctx, &a);

    // A rejected step: the minor count moves to 2 while the major count stays at 1. Members not
    // set again keep the values of the first row.
    d.ctx->numMinorIters = 2;
    a.stepAccepted = 0;
    a.stepType = 4;
    a.cgVariant = 1;
    a.feasibleFlag = 0;
    // Sets three optional markers at once, so this row covers them together while the row before
    // leaves them at 0.
    a.relaxMiqpRound = a.rescaleHessian = a.restartBetterX = 1;
    printActiveSetIterDebug(d.ctx, &a);

    setActiveSetCounters(d.ctx);
    printActiveSetTimings(d.ctx);
    EXPECT_EQ(d.ctx->as.activeSetDebugLogs, nullptr);
    const struct {
        const char* file;
        const char* golden;
    } files[] = {{"qdbg_summAS.log", "as_summ.txt"},    {"qdbg_stepAS.log", "as_step.txt"},
                 {"qdbg_lpAS.log", "as_lp.txt"},        {"qdbg_eqpAS.log", "as_eqp.txt"},
                 {"qdbg_actsetAS.log", "as_actset.txt"}, {"qdbg_profileAS.log", "as_profile.txt"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        EXPECT_TRUE(reporttest::matchesFixture(d.read(f.file), f.golden));
    }
}

TEST(DebugFiles, ActiveSetStepHeaderOfTheOtherVariant) {
    DebugContext d;
    ASSERT_EQ(openActiveSetDebugLogs(d.ctx), 1);
    QxActiveSetDebugState a = activeSetState();
    a.slqpVariant = 0;
    printActiveSetSummaryHeader(d.ctx, &a, 0, -2.0, QxActiveSetStartValues{0.125, 10.0});
    d.ctx->numIters = 4;
    a.stepAccepted = 1;
    printActiveSetIterDebug(d.ctx, &a);
    closeDebugFiles(d.ctx);
    char row[256];
    // Built by hand from activeSetState: primFeas, deltaC, deltaI, dNorm, dINorm and dSOCNorm
    // follow the objective. The objective is stored as -4.0 and printed as 4.0, because the
    // problem is maximised and its sign is turned back.
    std::snprintf(row, sizeof row, "%8d  %3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e\n", 4, "Acc", 4.0, 1e-4,
                  3.0, 1.5, 1.75, 0.375, 0.0625);
    EXPECT_TRUE(reporttest::matchesGolden(d.read("qdbg_stepAS.log"), reporttest::fixture("as_step_other_header.txt") + row));
}

TEST(DebugFiles, HeadersRepeatEveryTwentyIterationsAboveOutlevTwo) {
    for (int outlev : {2, 3}) {
        SCOPED_TRACE(outlev);
        DebugContext d(outlev);
        ASSERT_EQ(openBarrierDebugLogs(d.ctx), 1);
        ASSERT_EQ(openActiveSetDebugLogs(d.ctx), 1);
        QxBarrierDebugState s = barrierState();
        QxActiveSetDebugState a = activeSetState();
        printBarrierSummaryHeader(d.ctx, &s, 0, 0.0, barrierStart());
        printActiveSetSummaryHeader(d.ctx, &a, 0, 0.0, QxActiveSetStartValues{});
        s.stepStatus = 1;
        a.stepAccepted = 1;
        // Picks the multiples of 20 and their neighbours. A header due at 20 and 40 but wrongly
        // printed at 19, 21 or 39 would raise the count above 3.
        for (int minor : {19, 20, 21, 39, 40}) {
            d.ctx->numMinorIters = minor;
            printBarrierIterDebug(d.ctx, &s);
            printActiveSetIterDebug(d.ctx, &a);
        }
        closeDebugFiles(d.ctx);
        const int expected = outlev > 2 ? 3 : 1;  // the first header, then at 20 and 40
        // Searches for the text of the column headings, so each match stands for one printed
        // header whatever rows lie between.
        EXPECT_EQ(reporttest::occurrences(d.read("qdbg_tangIP.log"), "  Iter    Res   Objective    PrimFeas    CGits type\n"),
                  expected);
        EXPECT_EQ(reporttest::occurrences(d.read("qdbg_normalIP.log"), "||c+Av|| type\n"), expected);
        EXPECT_EQ(reporttest::occurrences(d.read("qdbg_summIP.log"), "maxSlack   CGits"), expected);
        EXPECT_EQ(reporttest::occurrences(d.read("qdbg_actsetAS.log"), "#degBd  bnd=TR\n"), expected);
        EXPECT_EQ(reporttest::occurrences(d.read("qdbg_lpAS.log"), "LPits status\n"), expected);
        // Titles and captions are not repeated.
        EXPECT_EQ(reporttest::occurrences(d.read("qdbg_summIP.log"), "Summary information"), 1);
    }
}

TEST(DebugFiles, ZeroMajorIterationsGiveTheQuotientOfADivisionByZero) {
    DebugContext d;
    ASSERT_EQ(openBarrierDebugLogs(d.ctx), 1);
    // With both counts at 0 the percentages become 0 / 0. The profile is expected to print that
    // quotient as it comes, not to replace it with 0.
    d.ctx->numIters = 0;
    d.ctx->numMinorIters = 0;
    printBarrierTimings(d.ctx);
    const std::string profile = d.read("qdbg_profileIP.log");
    for (const char* label : {"% Major Fixed Iterations (barrier) .....", "% Minor Fixed Iterations (barrier) .....",
                              "% Restoration Iterations (barrier) ....."}) {
        const size_t at = profile.find(label);
        // Has to stop the test when a label is missing, since substr with npos as its start would
        // throw.
        ASSERT_NE(at, std::string::npos) << label;
        const std::string line = profile.substr(at, profile.find('\n', at) - at);
        EXPECT_NE(line.find("nan"), std::string::npos) << line;
    }
}

TEST(DebugFiles, ProcessorReportListsVendorFlagsOnlyWhenSet) {
    // Everything not set below is 0. The vendor line for Intel must then be absent, whereas a
    // feature flag such as AVX2 is still listed with its 0.
    CpuInfo cpu{};
    std::snprintf(cpu.vendor, sizeof cpu.vendor, "AuthenticAMD");
    std::snprintf(cpu.brand, sizeof cpu.brand, "Other CPU");
    cpu.isAmd = 1;
    cpu.numProcs = 2;
    struct Case {
        int branch;
        const char* line;
    };
    // Branches 1, 3 and 14 are printed as a name with the number in brackets. The values 0 and 15
    // have no name and appear as the bare number.
    for (const Case& c : {Case{1, "branch: off (1)\n"}, Case{3, "branch: compatible (3)\n"},
                          Case{14, "branch: AVX512_E1 (14)\n"}, Case{0, "branch: 0\n"}, Case{15, "branch: 15\n"}}) {
        cpu.cbwrBranch = c.branch;
        char* buf = nullptr;
        size_t size = 0;
        // The stream allocates and grows buf itself. The pointer and size are valid only once the
        // stream is flushed or closed, hence the fclose before the copy, and the caller has to
        // free the buffer.
        FILE* f = open_memstream(&buf, &size);
        printCpuInfo(&cpu, f);
        std::fclose(f);
        const std::string text(buf, size);
        std::free(buf);
        EXPECT_EQ(text.find("isIntel"), std::string::npos);
        EXPECT_NE(text.find("vendor: AuthenticAMD\nmodel:  Other CPU\nisAMD:   1\nNumber of processors = 2\n"),
                  std::string::npos);
        EXPECT_NE(text.find(std::string("AVX2:   0\n") + c.line + "\n"), std::string::npos) << c.branch;
    }
}

TEST(DebugFiles, OpenFailuresSetTheReturnCode) {
    {
        SCOPED_TRACE("a file that cannot be opened");
        DebugContext d;
        setOwnedString(d.ctx, &d.ctx->opt.outdir, "/nonexistent-qx-dir/");
        testing::internal::CaptureStderr();
        EXPECT_EQ(openBarrierDebugLogs(d.ctx), 0);
        // Matching the whole text shows that opening stops at the first file that fails: there is
        // one message, for the summary file, and none for the other six.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening /nonexistent-qx-dir/qdbg_summIP.log.\n");
        EXPECT_EQ(d.ctx->returnCode, QX_RC_OPEN_FILE_ERR);
        // The record stays for the release of the context to close.
        EXPECT_NE(d.ctx->bar.dbg.barrierDebugLogs, nullptr);
    }
    {
        SCOPED_TRACE("no memory for the record");
        DebugContext d;
        // Set only after DebugContext is built, so that the allocation that fails is the one for
        // the record and not one made by the setup.
        setAllocFailureCountdown(1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(openActiveSetDebugLogs(d.ctx), 0);
        // Turns the failure off again before anything else allocates, including the checks and the
        // release of the context.
        setAllocFailureCountdown(0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error allocating space for fpdebug struct.\n");
        EXPECT_EQ(d.ctx->returnCode, QX_RC_OUT_OF_MEMORY);
        EXPECT_EQ(d.ctx->as.activeSetDebugLogs, nullptr);
        // The record is allocated before any file is opened, so a failed allocation leaves no
        // files behind.
        EXPECT_TRUE(filesIn(d.dir.path).empty());
    }
}

TEST(DebugFiles, ReleasingTheContextClosesFilesLeftOpenByAnEarlyExit) {
    // Taken before the context exists, so the last check covers whatever the context opened in its
    // whole life.
    const int before = reporttest::openDescriptorCount();
    {
        DebugContext d;
        ASSERT_EQ(openBarrierDebugLogs(d.ctx), 1);
        ASSERT_EQ(openActiveSetDebugLogs(d.ctx), 1);
        const QxBarrierDebugState s = barrierState();
        printBarrierSummaryHeader(d.ctx, &s, 0, 0.0, barrierStart());
        // Seven barrier files and six active-set files, with algorithm 1 in use.
        EXPECT_EQ(reporttest::openDescriptorCount(), before + 13);
        // The solve ends through an error exit: no closing report runs.
        // A context whose debug option changed keeps its files until the
        // release too.
        d.ctx->opt.debug = 0;
        printBarrierTimings(d.ctx);
        EXPECT_NE(d.ctx->bar.dbg.barrierDebugLogs, nullptr);
        // Reopening for the next solve replaces the stale set.
        d.ctx->opt.debug = 1;
        // The seven old barrier files are closed and seven new ones opened, while the six
        // active-set files stay as they are. The count thus remains at 13; keeping the stale set
        // open would make it 20.
        ASSERT_EQ(openBarrierDebugLogs(d.ctx), 1);
        EXPECT_EQ(reporttest::openDescriptorCount(), before + 13);
    }  // QXL_free
    EXPECT_EQ(reporttest::openDescriptorCount(), before);
}
