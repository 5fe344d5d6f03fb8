// Copying options into sub-solve contexts, and option records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "option_test_support.h"
#include "params/params_internal.h"

using namespace quarix;

namespace {

// Compares raw bytes, so text options count by pointer: a text copied into the target makes the
// two differ even if the characters are equal.
bool sameOptions(const QxOptions& a, const QxOptions& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The source is left at its defaults, so neither copy may overwrite what the target has set for
// itself, such as its feastol of 3e-6.
TEST(OptionCopies, DefaultsSetNothing) {
    CapturedContext src, dst;
    dst.qc->opt.feastol = 3e-6;
    dst.qc->opt.mip_method = 2;
    const QxOptions before = dst.qc->opt;
    copyOptionsToContext(src.qc, dst.qc);
    copyThreadOptions(src.qc, dst.qc);
    EXPECT_TRUE(sameOptions(before, dst.qc->opt));
    EXPECT_EQ(dst.take(), "");
}

TEST(OptionCopies, ChangedOptionsReachTheTarget) {
    CapturedContext src, dst;
    QxOptions& s = src.qc->opt;
    s.feastol = 1e-5;
    s.maxit = 77;
    s.bar_murule = 4;
    s.mip_method = 2;
    s.mip_cutoff = 3.0;
    s.mip_intvar_strategy = 1;
    s.simplex_maxit = 12;
    setOwnedString(src.qc, &s.outname, "child.log");
    // The macro is joined to "/" by literal concatenation, so it must expand to a string literal.
    setOwnedString(src.qc, &s.outdir, QX_TEST_BINARY_DIR "/");
    dst.qc->opt.opttol = 5e-5;  // the source's is its default: the target keeps its own
    copyOptionsToContext(src.qc, dst.qc);
    const QxOptions& t = dst.qc->opt;
    EXPECT_EQ(t.feastol, 1e-5);
    EXPECT_EQ(t.maxit, 77);
    EXPECT_EQ(t.bar_murule, 4);
    EXPECT_EQ(t.mip_method, 2);
    EXPECT_EQ(t.mip_cutoff, 3.0);
    EXPECT_EQ(t.mip_intvar_strategy, 1);
    EXPECT_EQ(t.simplex_maxit, 12);
    EXPECT_EQ(t.opttol, 5e-5);
    // The texts are compared by content, as the target may hold them at another address.
    EXPECT_STREQ(t.outname, "child.log");
    EXPECT_STREQ(t.outdir, QX_TEST_BINARY_DIR "/");
}

// ms_enable in the source opens the whole group. Until then its seed of 9 is not copied.
// Afterwards ms_maxsolves breaks the usual rule that defaults are skipped: the source's 0 replaces
// the target's 7.
TEST(OptionCopies, MultistartGroup) {
    CapturedContext src, dst;
    dst.qc->opt.ms_maxsolves = 7;
    src.qc->opt.ms_seed = 9;  // not visited without ms_enable
    copyOptionsToContext(src.qc, dst.qc);
    EXPECT_EQ(dst.qc->opt.ms_seed, 0);
    EXPECT_EQ(dst.qc->opt.ms_maxsolves, 7);
    src.qc->opt.ms_enable = 1;
    copyOptionsToContext(src.qc, dst.qc);
    EXPECT_EQ(dst.qc->opt.ms_enable, 1);
    EXPECT_EQ(dst.qc->opt.ms_seed, 9);
    EXPECT_EQ(dst.qc->opt.ms_maxsolves, 0);  // set whatever its value
}

TEST(OptionCopies, LpLibraryNamesFollowTheLpSolver) {
    // Both names are set in the source each time, but at most one may arrive: none for solver 1,
    // cplexlibname for 2 and xpresslibname for 3. The null tests rely on a fresh context having
    // neither.
    for (int lpsolver : {1, 2, 3}) {
        CapturedContext src, dst;
        src.qc->opt.act_lpsolver = lpsolver;
        setOwnedString(src.qc, &src.qc->opt.cplexlibname, "/opt/libcpx.so");
        setOwnedString(src.qc, &src.qc->opt.xpresslibname, "/opt/libxp.so");
        copyOptionsToContext(src.qc, dst.qc);
        EXPECT_EQ(dst.qc->opt.cplexlibname != nullptr, lpsolver == 2);
        EXPECT_EQ(dst.qc->opt.xpresslibname != nullptr, lpsolver == 3);
    }
}

// All of these differ from the defaults, yet the general copy must leave the target byte for byte
// as it was, the tuner file's pointer included. The three thread and evaluation settings travel
// only through copyThreadOptions.
TEST(OptionCopies, ExcludedOptionsAndThreads) {
    CapturedContext src, dst;
    QxOptions& s = src.qc->opt;
    s.numthreads = 4;
    s.mip_numthreads = 2;
    s.concurrent_evals = 0;
    s.ma_outsub = 1;
    s.mip_heuristic = 2;
    s.mip_skipfactor = 5;
    s.mip_maxsepcons = 10;
    setOwnedString(src.qc, &s.tuner_optionsfile, "/no/such/tuner.opt");
    const QxOptions before = dst.qc->opt;
    copyOptionsToContext(src.qc, dst.qc);
    EXPECT_TRUE(sameOptions(before, dst.qc->opt));
    EXPECT_EQ(dst.take(), "");
    copyThreadOptions(src.qc, dst.qc);
    EXPECT_EQ(dst.qc->opt.numthreads, 4);
    EXPECT_EQ(dst.qc->opt.mip_numthreads, 2);
    EXPECT_EQ(dst.qc->opt.concurrent_evals, 0);
}

// The hessopt handed on is the one in use, not the user's: opt holds 2 throughout, but the target
// gets 0 and then 3.
TEST(OptionCopies, HessianOptionInUseAndFeastolAbs) {
    CapturedContext src, dst;
    src.qc->opt.hessopt = 2;
    src.qc->inUse.hessopt = 0;
    copyOptionsToContext(src.qc, dst.qc);
    EXPECT_EQ(dst.qc->opt.hessopt, 0);
    src.qc->inUse.hessopt = 3;
    copyOptionsToContext(src.qc, dst.qc);
    EXPECT_EQ(dst.qc->opt.hessopt, 3);

    // 1e-6 is the default of a mixed-integer source, not of a continuous one.
    src.qc->opt.feastolabs = 1e-6;
    src.qc->isMip = 1;
    copyOptionsToContext(src.qc, dst.qc);
    // The target keeps its own 1e-3, because a mixed-integer source with 1e-6 counts as unchanged.
    // With isMip at 0 the same 1e-6 is a changed value and is copied.
    EXPECT_EQ(dst.qc->opt.feastolabs, 1e-3);
    src.qc->isMip = 0;
    copyOptionsToContext(src.qc, dst.qc);
    EXPECT_EQ(dst.qc->opt.feastolabs, 1e-6);
}

TEST(OptionCopies, MipOptionsAlone) {
    CapturedContext src, dst;
    src.qc->opt.mip_rootalg = 2;
    src.qc->opt.mip_opt_gap_rel = 1e-2;
    src.qc->opt.maxit = 5;
    copyMipOptions(src.qc, dst.qc);
    EXPECT_EQ(dst.qc->opt.mip_rootalg, 2);
    EXPECT_EQ(dst.qc->opt.mip_opt_gap_rel, 1e-2);
    // The source's maxit of 5 is not a MIP option, so the target's stays at 0.
    EXPECT_EQ(dst.qc->opt.maxit, 0);
}

TEST(OptionRecords, RestoreGivesBackEveryValue) {
    CapturedContext c;
    QxOptions& o = c.qc->opt;
    setOwnedString(c.qc, &o.outdir, "/first/");
    o.maxit = 10;
    o.feastol = 2e-6;
    o.act_qpalg = 2;
    // The record starts zeroed because saving into it releases the texts of an earlier save, and
    // at first there are none.
    OptionRecord record{};
    saveOptionsRecord(c.qc, &record);
    setOwnedString(c.qc, &o.outdir, "/second/");
    // No outname was set when the record was saved, so restoring has to bring back a null pointer,
    // not just an older text.
    setOwnedString(c.qc, &o.outname, "x.log");
    o.maxit = 20;
    o.feastol = 1e-3;
    o.act_qpalg = 3;
    restoreOptionsRecord(c.qc, &record);
    EXPECT_STREQ(o.outdir, "/first/");
    EXPECT_EQ(o.outname, nullptr);
    EXPECT_EQ(o.maxit, 10);
    EXPECT_EQ(o.feastol, 2e-6);
    EXPECT_EQ(o.act_qpalg, 2);
    // The record keeps its own copy of the texts.
    setOwnedString(c.qc, &o.outdir, "/third/");
    // A second restore from the same record must work, so restoring may not hand the record's
    // texts over to the context.
    restoreOptionsRecord(c.qc, &record);
    EXPECT_STREQ(o.outdir, "/first/");
    // Saving again into the same record releases its earlier texts.
    saveOptionsRecord(c.qc, &record);
    releaseOptionsRecord(&record);
    EXPECT_EQ(record.count, 0);
}
