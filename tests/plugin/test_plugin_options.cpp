// Option transfer: NORV's limits into setx, the Hessian choice, and every
// option with a solver reference number into the solver context.
#include <algorithm>
#include <climits>
#include <string>

#include "plugin_test_util.h"

namespace qxmtest {
namespace {

using OptionTest = PluginTest;

// Solver parameter ids. They are the reference numbers that tie an option definition to the
// solver: an option defined with 1014 lands in the parameter read here as kMaxitId.
constexpr int kMaxTimeRealId = 1040;
constexpr int kMaxitId = 1014;
constexpr int kOutlevId = 1015;
constexpr int kFeastolId = 1022;
constexpr int kNumthreadsId = 3001;

// Starts from a value that no test expects, so a query that fails can't pass for a real setting.
// The EXPECT reports the failure and the test goes on.
int intParam(QX_context* qc, int id) {
    int v = -999;
    EXPECT_EQ(QX_get_int_param(qc, id, &v), 0);
    return v;
}

double doubleParam(QX_context* qc, int id) {
    double v = -999.0;
    EXPECT_EQ(QX_get_double_param(qc, id, &v), 0);
    return v;
}

// resLim and iterLim are NORV's values, reslim and iterlim what must arrive. Times stop at 1e8.
// Iteration limits from INT_MAX - 10 upwards become 0, while INT_MAX - 11 is the largest that goes
// through unchanged.
TEST_F(OptionTest, TimeAndIterationLimitsAreCapped) {
    const struct {
        double resLim;
        double reslim;
        int iterLim;
        int iterlim;
    } cases[] = {{1e10, 1e8, INT_MAX, 0},
                 {1e8, 1e8, INT_MAX - 10, 0},
                 {500.0, 500.0, INT_MAX - 11, INT_MAX - 11},
                 {0.5, 0.5, 1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resLim);
        host().env.dblOpts["ResLim"] = c.resLim;
        host().env.intOpts["IterLim"] = c.iterLim;
        ASSERT_EQ(ready(), 0);
        // Checked in both places, the option object and the solver context, so a value lost on the
        // way between them is noticed.
        EXPECT_EQ(standin::findOption(options(), "reslim")->dval, c.reslim);
        EXPECT_EQ(standin::findOption(options(), "iterlim")->ival, c.iterlim);
        EXPECT_EQ(doubleParam(link()->qc, kMaxTimeRealId), c.reslim);
        EXPECT_EQ(intParam(link()->qc, kMaxitId), c.iterlim);
        // Completes the ready and solve pair before the next case calls ready on the same record.
        qxmCallSolver(handle_);
    }
}

TEST_F(OptionTest, NorvThreadsGoToParNumthreads) {
    host().env.threads = 3;
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(standin::findOption(options(), "threads")->ival, 3);
    EXPECT_EQ(intParam(link()->qc, kNumthreadsId), 3);
    EXPECT_EQ(standin::findOption(options(), "datacheck")->ival, 0);
    // The value 0 could also be a default; the defined mark shows that the plug-in set the option
    // itself.
    EXPECT_TRUE(standin::findOption(options(), "datacheck")->defined);
}

// Of the listed types 2, 11 and 13 are the mixed-integer ones. For the others the four options
// must stay undefined, because only defined options are passed to the solver.
TEST_F(OptionTest, MixedIntegerLimitsOnlyForMixedIntegerModels) {
    host().env.dblOpts["ResLim"] = 1e9;
    host().env.dblOpts["OptCA"] = 0.5;
    host().env.dblOpts["OptCR"] = 0.01;
    host().env.intOpts["NodeLim"] = 77;
    for (int type : {1, 2, 3, 4, 6, 11, 12, 13, 14}) {
        SCOPED_TRACE(type);
        host().model.type = type;
        void* fresh = nullptr;
        char msg[256];
        // A new record for each type: options defined for a mixed-integer type would still be
        // defined in a reused option object and spoil the check for the next type.
        ASSERT_EQ(qxmCreate(&fresh, msg), 0);
        ASSERT_EQ(qxmReadyAPI(fresh, &host().model), 0);
        auto* opt = static_cast<standin::SetxObject*>(static_cast<qxm::qxmLinkRecord*>(fresh)->opt);
        const bool mip = type == 2 || type == 11 || type == 13;
        EXPECT_EQ(standin::findOption(opt, "mip_maxtime_real")->defined, mip);
        EXPECT_EQ(standin::findOption(opt, "optca")->defined, mip);
        EXPECT_EQ(standin::findOption(opt, "optcr")->defined, mip);
        EXPECT_EQ(standin::findOption(opt, "nodlim")->defined, mip);
        if (mip) {
            // NORV's 1e9 is capped at 1e8, as for the general time limit.
            EXPECT_EQ(standin::findOption(opt, "mip_maxtime_real")->dval, 1e8);
            EXPECT_EQ(standin::findOption(opt, "optca")->dval, 0.5);
            EXPECT_EQ(standin::findOption(opt, "optcr")->dval, 0.01);
            EXPECT_EQ(standin::findOption(opt, "nodlim")->ival, 77);
        }
        qxmFree(&fresh);
    }
}

// The columns are the option value, then Hessian-vector products, then the full Hessian. 0 and 7
// offer both, 1 the full Hessian only, 5 the products only, and the remaining values neither.
TEST_F(OptionTest, HessoptDecidesTheSecondDerivativesOffered) {
    const struct {
        int hessopt;
        int hessVec;
        int hess;
    } table[] = {{0, 1, 1}, {1, 0, 1}, {2, 0, 0}, {3, 0, 0},
                 {4, 0, 0}, {5, 1, 0}, {6, 0, 0}, {7, 1, 1}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.hessopt);
        // Set before qxmCreate and qxmReadyAPI, as NORV's settings are taken over into a new
        // option object only.
        host().env.sync = {{"hessopt", std::to_string(row.hessopt)}};
        void* fresh = nullptr;
        char msg[256];
        ASSERT_EQ(qxmCreate(&fresh, msg), 0);
        ASSERT_EQ(qxmReadyAPI(fresh, &host().model), 0);
        auto* l = static_cast<qxm::qxmLinkRecord*>(fresh);
        EXPECT_EQ(l->wantHessVec, row.hessVec);
        EXPECT_EQ(l->wantHess, row.hess);
        qxmFree(&fresh);
    }
}

TEST_F(OptionTest, HessoptOutsideItsRangeIsACapabilityError) {
    // The direct neighbours of the accepted range 0 to 7.
    for (int hessopt : {-1, 8}) {
        SCOPED_TRACE(hessopt);
        host().env.events.clear();
        host().env.sync = {{"hessopt", std::to_string(hessopt)}};
        EXPECT_EQ(ready(), 1);
        EXPECT_TRUE(has("statnoc", "*** CAPABILITY ERROR: Unsupported hessopt value (" +
                                       std::to_string(hessopt) + ")"));
        EXPECT_EQ(host().model.modelStat, 14);
        EXPECT_EQ(host().model.solveStat, 6);
        qxmFree(&handle_);  // NORV's settings reach a new option object only
    }
}

// A definition line gives name, type and solver reference number. lowref (1000) and noref (0) have
// values but numbers that don't belong to solver parameters, badid has one that the solver
// refuses, and unset has a valid number but no value.
TEST_F(OptionTest, OnlyDefinedOptionsWithSolverIdsArePassed) {
    writeDefinitions(std::string(defaultDefinitions()) +
                     "lowref 1 1000\n"
                     "noref 2 0\n"
                     "badid 1 9999\n"
                     "unset 1 1014\n");
    host().env.sync = {{"outlev", "0"}, {"feastol", "1e-4"}, {"outdir", "/tmp"},
                       {"lowref", "5"}, {"noref", "2.5"},    {"badid", "1"}};
    host().env.intOpts["IterLim"] = 50;
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(intParam(link()->qc, kOutlevId), 0);
    EXPECT_EQ(doubleParam(link()->qc, kFeastolId), 1e-4);
    // "unset" shares iterlim's id but has no value: iterlim's stands.
    EXPECT_EQ(intParam(link()->qc, kMaxitId), 50);
    // The refused id warns once and the step goes on; the others never reach
    // the solver (they would fail there too).
    std::vector<std::string> warnings;
    for (const auto& line : lines("statnoc")) {
        if (line.rfind("*** WARNING: ", 0) == 0) warnings.push_back(line);
    }
    // Exactly one warning: had lowref or noref been passed as well, each would have added its own.
    EXPECT_EQ(warnings, std::vector<std::string>{"*** WARNING: Setting option badid failed"});
}

TEST_F(OptionTest, UnknownOptionTypeIsADataError) {
    writeDefinitions(std::string(defaultDefinitions()) + "weird 4 1020\n");
    // The option needs a value to get this far; an undefined option is skipped before its type
    // matters.
    host().env.sync = {{"weird", "x"}};
    EXPECT_EQ(ready(), 1);
    EXPECT_TRUE(has("statnoc", "*** DATA ERROR: Unknown option type 4 of option weird"));
    EXPECT_EQ(host().model.modelStat, 13);
    EXPECT_EQ(host().model.solveStat, 13);
}

// outlev is 1 from NORV and 4 in the file. The 4 in the solver shows that the file is read after
// NORV's settings and before the options are passed on.
TEST_F(OptionTest, SecondaryOptionFileOverrides) {
    writeFile(file("quarix.opt"), "outlev 4\n");
    host().env.sync = {{"outlev", "1"}, {"option_file", file("quarix.opt")}};
    ASSERT_EQ(ready(), 0);
    EXPECT_TRUE(has("statnoc", "--- Reading secondary option file '" + file("quarix.opt") + "'"));
    EXPECT_EQ(intParam(link()->qc, kOutlevId), 4);
}

TEST_F(OptionTest, MissingSecondaryOptionFileWarns) {
    host().env.sync = {{"option_file", file("absent.opt")}};
    ASSERT_EQ(ready(), 0);
    EXPECT_TRUE(has("statnoc", "*** WARNING: Loading option file '" + file("absent.opt") + "' failed"));
    // Only a warning: no error is left pending, so the export returns 0 and the solve can go
    // ahead.
    EXPECT_EQ(link()->err->category, 0);
}

// The unknown option is reported in the listing but does not stop the transfer, and the valid line
// before it still takes effect.
TEST_F(OptionTest, UserOptionFileIsReadWithNorvsMessages) {
    writeFile(file("user.opt"), "* comment\nfeastol 1e-5\nnosuch 3\n");
    host().model.optFile = 1;
    host().model.optFileName = file("user.opt");
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(doubleParam(link()->qc, kFeastolId), 1e-5);
    // Echo and errors are written, NORV's notes (kind 8) are not, and the
    // file's messages stand between two empty lines.
    std::vector<std::string> stat = lines("stat");
    const std::vector<std::string> expected = {"", "    feastol 1e-5", "    nosuch 3",
                                               "*** Unknown option nosuch", ""};
    // The first empty line opens the block; the five lines from there are compared in order. The
    // file's comment line is not among them.
    auto first = std::find(stat.begin(), stat.end(), "");
    ASSERT_NE(first, stat.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 5), expected);
    EXPECT_FALSE(contains("stat", "Finished reading"));
}

TEST_F(OptionTest, EmptyUserOptionFileNameReadsNothing) {
    host().model.optFile = 1;
    host().model.optFileName = "";
    ASSERT_EQ(ready(), 0);
    // The empty lines that frame a file's messages are missing too, so the reading was not even
    // begun.
    EXPECT_FALSE(has("stat", ""));
}

}  // namespace
}  // namespace qxmtest
