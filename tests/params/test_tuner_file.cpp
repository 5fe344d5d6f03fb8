// Tuner option files: the tuner lists they fill, the lines they ignore, and
// the options of the context, which a load leaves as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "option_file_support.h"
#include "option_test_support.h"
#include "params/option_table.h"
#include "params/params_internal.h"
#include "params/tuner_lists.h"

using namespace quarix;

namespace {

// Copies the pointer and count of an entry into a vector, so that EXPECT_EQ compares the values
// themselves and prints both lists on a mismatch.
std::vector<double> valuesOf(const QxTunerEntry& e) { return std::vector<double>(e.values, e.values + e.valueCount); }

// Every option value of a context, texts by content.
struct OptionSnapshot {
    // One "name=value" text per option, in table order, so a failed comparison shows which option
    // changed.
    std::vector<std::string> values;
    // Walks the option table instead of a list kept by hand, so an option added to the table is
    // covered without a change here.
    explicit OptionSnapshot(QX_context* qc) {
        int n = 0;
        const OptionEntry* entries = optionEntries(&n);
        for (int i = 0; i < n; ++i) {
            const OptionEntry* e = &entries[i];
            // Only entries of kind ENTRY_OPTION are read; the others are left out of the snapshot.
            if (e->kind != ENTRY_OPTION) continue;
            std::string v = std::string(e->name) + "=";
            // std::to_string writes doubles with six decimals: a feastol of 2e-6 reads 0.000002,
            // and a 1e-3 left over from a file would read 0.001000. A null string is recorded as
            // "(null)", because appending a null pointer to a std::string is undefined.
            if (e->type == OPT_INT)
                v += std::to_string(*intField(qc, e));
            else if (e->type == OPT_DOUBLE)
                v += std::to_string(*doubleField(qc, e));
            else
                v += *stringField(qc, e) ? *stringField(qc, e) : "(null)";
            values.push_back(v);
        }
    }
};

}  // namespace

// The strides number the combinations like digits of mixed base. The first entry has 6 values and
// stride 1, the second has 2 values and stride 6, and the third has 3 values and stride 6 * 2 =
// 12, which makes 12 * 3 = 36 combinations.
TEST(TunerFile, RangesStridesAndCombinations) {
    CapturedContext c;
    // "bar_murule" stands without values and so takes its full range, 1 to 6.
    ScratchFile f("bar_murule\nhonorbnds 0 2\nfeastol 1e-3 1e-4 1e-5\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), 0);
    ASSERT_NE(c.qc->par.tuner, nullptr);
    const QxTunerLists& t = *c.qc->par.tuner;
    ASSERT_EQ(t.numEntries, 3);
    EXPECT_STREQ(t.entries[0].name, "bar_murule");
    EXPECT_EQ(valuesOf(t.entries[0]), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(t.entries[0].stride, 1);
    EXPECT_EQ(t.entries[0].type, 1);
    EXPECT_EQ(valuesOf(t.entries[1]), (std::vector<double>{0, 2}));
    EXPECT_EQ(t.entries[1].stride, 6);
    EXPECT_EQ(valuesOf(t.entries[2]), (std::vector<double>{1e-3, 1e-4, 1e-5}));
    EXPECT_EQ(t.entries[2].stride, 12);
    EXPECT_EQ(t.entries[2].type, 2);
    EXPECT_EQ(t.numCombinations, 36);
    // The longest list is that of bar_murule; the others have 2 and 3 values.
    EXPECT_EQ(t.maxValueCount, 6);
    EXPECT_EQ(t.algorithmLast, 0);
    EXPECT_EQ(t.fileLoaded, 1);
    EXPECT_EQ(c.take(), "");
}

// Wherever it stands in the file, algorithm becomes the last entry and gets the largest stride:
// after the 2 values of bar_feasible its stride is 2, and with 3 values of its own there are 6
// combinations.
TEST(TunerFile, AlgorithmComesLast) {
    CapturedContext c;
    // A repeated algorithm line replaces the earlier one without a message. For bar_murule, below,
    // the first line wins and a message is printed.
    ScratchFile f("algorithm 1 3\nbar_feasible 0 2\nalgorithm 1 2 3\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), 0);
    ASSERT_NE(c.qc->par.tuner, nullptr);
    const QxTunerLists& t = *c.qc->par.tuner;
    ASSERT_EQ(t.numEntries, 2);
    EXPECT_STREQ(t.entries[0].name, "bar_feasible");
    EXPECT_EQ(t.entries[0].stride, 1);
    EXPECT_STREQ(t.entries[1].name, "algorithm");
    EXPECT_EQ(valuesOf(t.entries[1]), (std::vector<double>{1, 2, 3}));  // the later line replaced the first
    EXPECT_EQ(t.entries[1].stride, 2);
    EXPECT_EQ(t.algorithmLast, 1);
    EXPECT_EQ(t.numCombinations, 6);
    EXPECT_EQ(c.take(), "");

    // A second load on the same context. The checks go on using t, so they rely on the load
    // refilling the same QxTunerLists object. Without values algorithm takes 1 to 4.
    ScratchFile g("algorithm\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, g.c_str()), 0);
    ASSERT_EQ(t.numEntries, 1);
    EXPECT_EQ(valuesOf(t.entries[0]), (std::vector<double>{1, 2, 3, 4}));
}

// Every line after the first is dropped for a reason of its own, and the load still returns 0:
// ignored lines only print a message, while refused lines make the load fail.
TEST(TunerFile, IgnoredLines) {
    CapturedContext c;
    // Set to 3 so that a value left behind by the "outlev 1 2" line would show.
    c.qc->opt.outlev = 3;
    ScratchFile f(
        "bar_murule 1 2\n"
        "BAR_MURULE 3\n"
        "outlev 1 2\n"
        "lmsize 5 10\n"
        "feastol\n"
        "feastolabs 1e-3\n"
        "outname x\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), 0);
    EXPECT_EQ(c.take(),
              "Tuning option 'BAR_MURULE' has been set multiple times in the Tuner options file.\n"
              "Only the first setting will be used.\n"
              "Quarix Tuner ignoring option 'outlev', which is not a valid tuning option.\n"
              "Quarix Tuner ignoring option 'lmsize', which is only valid for the LBFGS Hessian option.\n"
              "Quarix Tuner ignoring option 'feastol', which has no tuning value settings.\n"
              "Quarix Tuner ignoring option 'feastolabs', which is not a valid tuning option.\n"
              "Character type option 'outname' defined in Tuner options file will be ignored.\n");
    ASSERT_NE(c.qc->par.tuner, nullptr);
    const QxTunerLists& t = *c.qc->par.tuner;
    ASSERT_EQ(t.numEntries, 1);
    // The 3 from the repeated line is neither added nor put in place of these values, although its
    // name is written in capitals.
    EXPECT_EQ(valuesOf(t.entries[0]), (std::vector<double>{1, 2}));
    EXPECT_EQ(c.qc->opt.outlev, 3);

    // With the limited-memory Hessian lmsize is tuned.
    c.qc->opt.hessopt = 6;
    // The second line has no values. It must not replace the list 5, 10 with the full range.
    ScratchFile g("lmsize 5 10\nlmsize\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, g.c_str()), 0);
    ASSERT_EQ(t.numEntries, 1);
    EXPECT_EQ(valuesOf(t.entries[0]), (std::vector<double>{5, 10}));
}

// A refused line doesn't end the load. The lines after it are still read, the good entry for soc
// is kept and fileLoaded is set; only the return code tells that something was refused.
TEST(TunerFile, RefusedLinesFailTheLoadAndTheRestIsKept) {
    CapturedContext c;
    // "outname" without a value is refused with an error, whereas "outname x" in the test above is
    // only ignored.
    ScratchFile f("hessopt quadratic\nsoc 0 2\noutname\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), QX_RC_BAD_PARAMINPUT);
    EXPECT_EQ(c.take(),
              "QXL_load_tuner_file detects syntax error for 'hessopt', line 1\n"
              "ERROR: Quarix option 'hessopt', was not set correctly.\n"
              "       This option will be ignored if the optimization continues.\n"
              "Argument for outname missing, line 3\n"
              "ERROR: Quarix option 'outname', was not set correctly.\n"
              "       This option will be ignored if the optimization continues.\n");
    ASSERT_NE(c.qc->par.tuner, nullptr);
    ASSERT_EQ(c.qc->par.tuner->numEntries, 1);
    EXPECT_STREQ(c.qc->par.tuner->entries[0].name, "soc");
    EXPECT_EQ(c.qc->par.tuner->fileLoaded, 1);
}

TEST(TunerFile, OptionsAreLeftAsTheyWere) {
    CapturedContext c;
    // These differ from the values of a new context, so a load that put back defaults in place of
    // the previous values would be caught.
    c.qc->opt.feastol = 2e-6;
    c.qc->opt.act_qpalg = 2;
    c.qc->opt.hessopt = 6;
    setOwnedString(c.qc, &c.qc->opt.outdir, QX_TEST_BINARY_DIR "/");
    // A name already stored here has to survive both the load's own file name and the
    // tuner_optionsfile line in the file.
    setOwnedString(c.qc, &c.qc->opt.tuner_optionsfile, "earlier.opt");
    // Taken after the settings above and before the load; in any other place the comparison would
    // prove nothing.
    const OptionSnapshot before(c.qc);
    // Every line sets its option in passing; strings and options that no
    // tuner entry takes included.
    ScratchFile f(
        "feastol 1e-3 1e-4\n"
        "act_qpalg 1 3\n"
        "mip_intvar_strategy 1\n"
        "mip_relaxable 0\n"
        "simplex_maxit 5\n"
        "hessopt 2 3\n"
        "lmsize 3\n"
        "outdir /tmp\n"
        "outname run a\n"
        "tuner_optionsfile other.opt\n"
        "outlev 5\n"
        "par_numthreads 2 4\n"
        "maxtime_cpu 10\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), 0);
    EXPECT_EQ(OptionSnapshot(c.qc).values, before.values);
    ASSERT_NE(c.qc->par.tuner, nullptr);
    // Thirteen lines give five entries. The other lines still pass through the option setter, so
    // their options have to be put back as well.
    EXPECT_EQ(c.qc->par.tuner->numEntries, 5);
}

// The steps build on each other: the stored name and the lists left by one load are what the next
// checks look at.
TEST(TunerFile, FileNameAndRefusals) {
    CapturedContext c;
    ScratchFile f("soc\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), 0);
    // A successful load records its file name when the option was still empty.
    EXPECT_STREQ(c.qc->opt.tuner_optionsfile, f.c_str());
    ScratchFile g("scale\n");
    EXPECT_EQ(QXL_load_tuner_file(c.qc, g.c_str()), 0);
    EXPECT_STREQ(c.qc->opt.tuner_optionsfile, f.c_str());  // already set: kept
    ASSERT_NE(c.qc->par.tuner, nullptr);
    ASSERT_EQ(c.qc->par.tuner->numEntries, 1);
    EXPECT_STREQ(c.qc->par.tuner->entries[0].name, "scale");  // the second file replaced the first

    // A file that cannot be read leaves the lists alone.
    EXPECT_EQ(QXL_load_tuner_file(c.qc, "/no/such/tuner.opt"), QX_RC_OPEN_FILE_ERR);
    EXPECT_EQ(c.take(), "WARNING: Quarix could not open file '/no/such/tuner.opt' for input.\n");
    EXPECT_EQ(c.qc->par.tuner->numEntries, 1);

    // During a solve the load is refused with a warning. In the error state, tested next, it is
    // refused with the same code but silently.
    c.qc->solving = 1;
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(c.take(), "WARNING: Cannot call QXL_load_tuner_file while solving.\n");
    // Cleared first, so that the next refusal can come only from errorState.
    c.qc->solving = 0;
    c.qc->errorState = 1;
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(c.take(), "");
}

// Setting string option 1071 loads the named file at once, with no separate call to
// QXL_load_tuner_file. The bare "presolve" line takes its two values, 0 and 1, hence 2
// combinations.
TEST(TunerFile, LoadedThroughTheStringSetters) {
    CapturedContext c;
    ScratchFile f("presolve\n");
    EXPECT_EQ(QXL_set_char_param(c.qc, 1071, f.c_str()), 0);
    ASSERT_NE(c.qc->par.tuner, nullptr);
    EXPECT_EQ(c.qc->par.tuner->numEntries, 1);
    EXPECT_EQ(c.qc->par.tuner->numCombinations, 2);
}

TEST(TunerFile, CombinationCountIsHeldAtItsLimit) {
    // Ten values for each of many options overflow 64 bits.
    std::string content;
    // Twenty different options. algorithm is left out because it would move to the end, and
    // repeated names would be ignored, so entry i is simply the i-th name.
    const char* names[] = {"feastol", "opttol", "delta", "xtol", "cg_stoptol", "objrange", "bndrange",
                           "presolve_tol", "mip_cutfactor", "mip_integer_tol", "linsolver_pivottol", "bar_initmu",
                           "bar_feasmodetol", "cg_pmem", "cg_maxit", "restarts", "restarts_maxit",
                           "bar_maxcrossit", "bar_maxrefactor", "mip_maxnodes"};
    for (const char* n : names) content += std::string(n) + " 1 2 3 4 5 6 7 8 9 10\n";
    CapturedContext c;
    ScratchFile f(content);
    EXPECT_EQ(QXL_load_tuner_file(c.qc, f.c_str()), 0);
    ASSERT_NE(c.qc->par.tuner, nullptr);
    const QxTunerLists& t = *c.qc->par.tuner;
    ASSERT_EQ(t.numEntries, 20);
    // Entry i has stride 10^i as long as that fits. 10^18 is below the int64 limit of about 9.2 *
    // 10^18.
    EXPECT_EQ(t.entries[18].stride, 1000000000000000000LL);
    // 10^19 no longer fits, so the stride stays at INT64_MAX instead of wrapping round, and the
    // total, which would be 10^20, does the same.
    EXPECT_EQ(t.entries[19].stride, INT64_MAX);
    EXPECT_EQ(t.numCombinations, INT64_MAX);
}

// The result tells how an option may be tuned: 2 means a range exists, so a bare name in the file
// can be expanded; 1 means it can be tuned but needs values; 0 means it isn't a tuning option.
TEST(TunerFile, TuningOptionTable) {
    const struct {
        const char* name;
        int kind;
        int32_t first, last;
    } cases[] = {
        {"lmsize", 2, 1, 100}, {"LINSOLVER", 2, 2, 8}, {"lpsolver", 2, 1, 3}, {"feastol", 1, -1, -1},
        {"par_numthreads", 1, -1, -1}, {"feastolabs", 0, -1, -1}, {"outlev", 0, -1, -1},
    };
    for (const auto& t : cases) {
        // 7 is not an expected bound in any row, so a call that leaves an output unwritten fails.
        // Options without a range must get -1 in both.
        int32_t first = 7, last = 7;
        EXPECT_EQ(tuningOptionRange(t.name, &first, &last), t.kind) << t.name;
        EXPECT_EQ(first, t.first) << t.name;
        EXPECT_EQ(last, t.last) << t.name;
    }
}
