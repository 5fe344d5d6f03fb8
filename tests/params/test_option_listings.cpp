// Listings of the options that differ from their defaults.
#include <gtest/gtest.h>

#include <string>

#include "option_test_support.h"
#include "params/params_internal.h"

using namespace quarix;

namespace {

// The tests change options, print the listing of those that differ from their defaults and compare
// the text exactly. There are two listings: one reads the context, through printOptionValues and
// printMipOptionValues, the other reads a record filled by saveOptionsRecord. line() builds an
// expected line by padding the label with blanks to a column and adding the value; a label that
// already reaches the column is not cut. The columns and number forms differ between the listings,
// so the expected lines of one do not fit the other.
std::string line(const std::string& label, int width, const std::string& value) {
    std::string s = label;
    if (s.size() < static_cast<size_t>(width)) s.append(width - s.size(), ' ');
    return s + value + "\n";
}

std::string listing(CapturedContext& c) {
    // Drops what was printed before, so the result holds the two listings alone.
    c.take();
    printOptionValues(c.qc);
    printMipOptionValues(c.qc);
    return c.take();
}

std::string recordListing(CapturedContext& c, int32_t numL2norms = 0) {
    OptionRecord record{};
    saveOptionsRecord(c.qc, &record);
    c.take();
    printOptionValuesOf(c.qc, &record, numL2norms);
    // The record is released before the text is fetched, which works because the text has already
    // been captured.
    releaseOptionsRecord(&record);
    return c.take();
}

}  // namespace

TEST(OptionListings, UntouchedContextsPrintNothing) {
    // Kind 1 has its own default for feastolabs, 1e-6 in place of 1e-3. Comparing it with the
    // default of kind 0 would print a line here.
    for (int kind : {0, 1}) {
        CapturedContext c(kind);
        EXPECT_EQ(listing(c), "");
        EXPECT_EQ(recordListing(c), "");
    }
}

TEST(OptionListings, LineForms) {
    const struct {
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*set)(QxOptions&);
        std::string expected;
    } cases[] = {
        {[](QxOptions& o) { o.outlev = 4; }, line("outlev:", 25, "4")},
        {[](QxOptions& o) { o.honorbnds = 1; }, line("honorbnds:", 24, " 1")},
        {[](QxOptions& o) { o.honorbnds = -1; }, ""},
        {[](QxOptions& o) { o.feastol = 1e-6; }, ""},
        {[](QxOptions& o) { o.feastol = 1.1e-6; }, line("feastol:", 25, "1.1e-06")},
        {[](QxOptions& o) { o.act_lpfeastol = 1e-7; }, "act_lpfeastol            1e-07\n"},
        {[](QxOptions& o) { o.bar_initmu = 0.5; }, line("bar_initmu:", 25, "0.5")},
        {[](QxOptions& o) { o.bar_initmu = -2.0; }, ""},
        {[](QxOptions& o) { o.feastolabs = 1e-6; }, line("feastol_abs:", 25, "1e-06")},
        {[](QxOptions& o) { o.bar_initshiftol = 0.5; }, line("bar_initshiftol:", 25, "0.5")},
        {[](QxOptions& o) { o.maxtimecpu = 10; }, line("maxtime_cpu:", 25, "10")},
        {[](QxOptions& o) { o.linsolver_inexact = 1; }, line("linsolver_inexact:", 25, "1")},
        {[](QxOptions& o) { o.findiff_relstepsize = 0.1; }, ""},
        {[](QxOptions& o) { o.gradopt = 2; o.findiff_relstepsize = 0.1; },
         line("findiff_relstepsize:", 25, "0.1") + line("gradopt:", 25, "2")},
        {[](QxOptions& o) { o.ms_enable = 1; }, line("ms_enable:", 25, "1") + line("ms_maxsolves:", 25, "0")},
        {[](QxOptions& o) { o.ms_seed = 5; }, ""},
        {[](QxOptions& o) { o.mip_gomory = 1; }, "mip_gomory               1\n"},
        {[](QxOptions& o) { o.mip_cutoff = 7.5; }, "mip_cutoff               7.5\n"},
        {[](QxOptions& o) { o.mip_heuristic = 2; }, line("mip_heuristic:", 24, " 2")},
        {[](QxOptions& o) { o.tuner_outsub = 1; }, ""},
        {[](QxOptions& o) { o.tuner = 1; o.tuner_outsub = 1; },
         line("tuner:", 25, "1") + line("tuner_outsub:", 25, "1")},
    };
    int i = 0;
    for (const auto& t : cases) {
        SCOPED_TRACE(i++);
        // A new context for each case keeps the changes of one case out of the next listing. Some
        // options depend on another: findiff_relstepsize is listed once gradopt is 2, and
        // tuner_outsub once tuner is 1. In the other direction, ms_enable brings ms_maxsolves
        // along even at its default 0.
        CapturedContext c;
        t.set(c.qc->opt);
        EXPECT_EQ(listing(c), t.expected);
    }
}

TEST(OptionListings, TextsAndTheirConditions) {
    CapturedContext c;
    setOwnedString(c.qc, &c.qc->opt.cplexlibname, "/opt/libcpx.so");
    setOwnedString(c.qc, &c.qc->opt.tuner_optionsfile, "tune.opt");
    setOwnedString(c.qc, &c.qc->opt.outname, "run.log");
    // All three texts are set, but cplexlibname waits for act_lpsolver 2 and tuner_optionsfile for
    // tuner 1.
    EXPECT_EQ(listing(c), line("outname:", 25, "run.log"));
    c.qc->opt.act_lpsolver = 2;
    c.qc->opt.tuner = 1;
    EXPECT_EQ(listing(c), line("act_lpsolver:", 25, "2") + line("cplexlibname:", 25, "/opt/libcpx.so") +
                              line("outname:", 25, "run.log") + line("tuner:", 25, "1") +
                              line("tuner_optionsfile:", 25, "tune.opt"));
}

TEST(OptionListings, FeastolAbsDefaultOfNodeSubproblems) {
    CapturedContext node(1);
    EXPECT_EQ(listing(node), "");
    // 1e-3 is the default elsewhere, but in a context of kind 1 it differs from 1e-6 and is
    // listed.
    node.qc->opt.feastolabs = 1e-3;
    EXPECT_EQ(listing(node), line("feastol_abs:", 25, "0.001"));
}

TEST(OptionListings, RecordListing) {
    CapturedContext c;
    QxOptions& o = c.qc->opt;
    o.outlev = 4;
    o.honorbnds = 1;
    o.cg_maxit = 5;
    o.mip_cutoff = 5.0;
    // The value is a few rounding steps away from 1e-8. That is enough to be listed, although five
    // decimals show it as 0.00000.
    o.mip_integer_tol = 1e-8 * (1 + 1e-15);  // compared exactly in this listing
    o.mip_heuristic = 2;
    o.bar_conic_enable = 1;
    // bar_conic_enable is set but missing here, because the count passed is 0 and the algorithm is
    // not 1. The general options use column 22, the mip ones column 25 with fixed decimals, so 5.0
    // reads 5.00000.
    EXPECT_EQ(recordListing(c), line("cg_maxit:", 22, "5") + line("honorbnds:", 21, " 1") + line("outlev:", 22, "4") +
                                    line("mip_cutoff:", 25, "5.00000") + line("mip_heuristic:", 25, "2") +
                                    line("mip_integer_tol:", 25, "0.00000"));

    // bar_conic_enable only for cone models solved by the direct algorithm.
    c.qc->inUse.algorithm = 1;
    // The other changed options are listed as well, so the line is searched for in the text.
    EXPECT_NE(recordListing(c, 1).find(line("bar_conic_enable:", 21, " 1")), std::string::npos);
}

TEST(OptionListings, RecordValuesNotTheContexts) {
    CapturedContext c;
    c.qc->opt.maxit = 50;
    OptionRecord record{};
    saveOptionsRecord(c.qc, &record);
    // The context changes after the record was filled. The listing must still show maxit 50 from
    // the record and nothing of outlev 5.
    c.qc->opt.maxit = 0;
    c.qc->opt.outlev = 5;
    c.take();
    printOptionValuesOf(c.qc, &record, 0);
    EXPECT_EQ(c.take(), line("maxit:", 22, "50"));
    releaseOptionsRecord(&record);
}
