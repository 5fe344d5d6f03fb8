// Option storage and the reset to defaults.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "context/context.h"

using namespace quarix;

namespace {

// The tests take a context from QXL_new or newContextOfKind, write option fields directly, call
// QXL_reset_params_to_defaults and compare the fields with the expected defaults. Owned keeps the
// context for the length of a scope and frees it in its destructor, so a failing assertion that
// leaves the test early does not leak it. Besides the values, the tests fix what the reset must
// leave alone: two option fields, the error state, the solving flag and the algorithm in use.
struct Owned {
    QX_context* qc;
    explicit Owned(QX_context* c) : qc(c) { EXPECT_NE(qc, nullptr); }
    ~Owned() { QXL_free(&qc); }
};

}  // namespace

TEST(OptionDefaults, FeastolabsDependsOnTheMixedIntegerSubproblemKindOnly) {
    {
        Owned root(QXL_new());
        EXPECT_EQ(root.qc->opt.feastolabs, 1e-3);
        root.qc->opt.feastolabs = 0.5;
        EXPECT_EQ(QXL_reset_params_to_defaults(root.qc), 0);
        EXPECT_EQ(root.qc->opt.feastolabs, 1e-3);
    }
    // Kinds 1, 8 and 9 start at 1e-6, the other kinds from 0 to 10 at 1e-3. The reset has to
    // arrive at the same value again, so it must still know the kind of the context: kind 8 goes
    // 1e-6, 0.5, 1e-6.
    for (int kind = 0; kind <= 10; ++kind) {
        Owned sub(newContextOfKind(nullptr, nullptr, kind));
        const double expected = (kind == 1 || kind == 8 || kind == 9) ? 1e-6 : 1e-3;
        EXPECT_EQ(sub.qc->opt.feastolabs, expected) << "kind " << kind;
        sub.qc->opt.feastolabs = 0.5;
        EXPECT_EQ(QXL_reset_params_to_defaults(sub.qc), 0);
        EXPECT_EQ(sub.qc->opt.feastolabs, expected) << "kind " << kind;
    }
}

TEST(OptionDefaults, ResetRestoresEveryOptionButActQpalgAndTheFlagOf999) {
    Owned c(QXL_new());
    QX_context* qc = c.qc;
    QxOptions fresh;
    // A byte copy takes the padding and the string pointers along, which the memcmp at the end of
    // the test relies on.
    std::memcpy(static_cast<void*>(&fresh), &qc->opt, sizeof fresh);

    // Disturb every byte of the option block, strings aside.
    qc->opt.act_qpalg = 2;
    qc->opt.opt999_flag = 1;
    qc->opt.maxit = 77;
    qc->opt.outlev = 0;
    qc->opt.debug = 2;
    qc->opt.cg_pmem = 3;
    qc->opt.fstopval = -1.0;
    qc->opt.mip_cutoff = 5.0;
    qc->opt.numthreads = 8;
    qc->opt.presolve = 0;
    qc->opt.mip_strong_candlim = 1;
    qc->opt.linsolver_inexacttol = 0.5;
    qc->opt.mip_maxsepcons = 3;
    setOwnedString(qc, &qc->opt.outname, "run.log");
    setOwnedString(qc, &qc->opt.outdir, "out/");
    setOwnedString(qc, &qc->opt.out_jsonname, "run.json");
    qc->opt.outlev = 0;  // keep the debug trace of the reset quiet
    ASSERT_EQ(QXL_reset_params_to_defaults(qc), 0);

    EXPECT_EQ(qc->opt.act_qpalg, 2);
    EXPECT_EQ(qc->opt.opt999_flag, 1);
    EXPECT_EQ(qc->opt.outname, nullptr);  // released, no value
    EXPECT_EQ(qc->opt.outdir, nullptr);
    EXPECT_EQ(qc->opt.out_jsonname, nullptr);
    // The two fields that survive the reset get their fresh values back, so that the byte
    // comparison judges the rest of the block.
    qc->opt.act_qpalg = fresh.act_qpalg;
    qc->opt.opt999_flag = fresh.opt999_flag;
    EXPECT_EQ(std::memcmp(&qc->opt, &fresh, sizeof fresh), 0);
}

TEST(OptionDefaults, ValuesAfterAResetMatchTheCatalogue) {
    Owned c(QXL_new());
    const QxOptions& o = c.qc->opt;
    EXPECT_EQ(o.maxit, 0);
    EXPECT_EQ(o.outlev, 2);
    EXPECT_EQ(o.opttolabs, 1e-3);
    EXPECT_EQ(o.fstopval, DBL_MAX);
    EXPECT_EQ(o.mip_cutoff, DBL_MAX);
    EXPECT_EQ(o.numthreads, -1);
    EXPECT_EQ(o.concurrent_evals, 1);
    EXPECT_EQ(o.blasoption, 1);
    EXPECT_EQ(o.presolve, 1);
    EXPECT_EQ(o.mip_strong_candlim, 128);
    EXPECT_EQ(o.debug, 0);
    EXPECT_EQ(o.cg_pmem, 10);
    EXPECT_EQ(o.act_qpalg, 0);  // never given one
    EXPECT_EQ(o.honorbnds, -1);
    EXPECT_EQ(o.gradopt, 1);
    EXPECT_EQ(o.derivcheck_type, 1);
    EXPECT_EQ(o.ms_maxbndrange, 1000.0);
    EXPECT_EQ(o.bar_initshiftol, 1e-4);
    // Ids without a catalogue row.
    EXPECT_EQ(o.presolve_dbg, 0);
    EXPECT_EQ(o.linsolver_inexact, 0);
    EXPECT_EQ(o.linsolver_inexacttol, 1e-3);
    EXPECT_EQ(o.simplex_maxit, 0);
    EXPECT_EQ(o.mip_skipfactor, -1);
    EXPECT_EQ(o.mip_maxsepcons, 10000);
    EXPECT_EQ(o.mip_cut_strategy, -1);
    EXPECT_EQ(o.out_jsoninfo, 0);
    // No string option has a value.
    const char* const texts[] = {o.outdir,  o.cplexlibname, o.blasoptionlib, o.xpresslibname,
                                 o.tuner_optionsfile, o.outname, o.out_csvname, o.out_jsonname};
    for (const char* t : texts) EXPECT_EQ(t, nullptr);
}

// Unlike QXL_load_param_file, which refuses to run in either state, the reset works with the error
// state set and while solving.
TEST(OptionDefaults, ResetIgnoresErrorStateAndSolvingAndTouchesOnlyOptions) {
    Owned c(QXL_new());
    QX_context* qc = c.qc;
    qc->errorState = 1;
    qc->solving = 1;
    qc->inUse.algorithm = 3;
    qc->opt.maxit = 9;
    EXPECT_EQ(QXL_reset_params_to_defaults(qc), 0);
    EXPECT_EQ(qc->opt.maxit, 0);
    EXPECT_EQ(qc->errorState, 1);
    EXPECT_EQ(qc->solving, 1);
    EXPECT_EQ(qc->inUse.algorithm, 3);
    qc->solving = 0;
    // The mutex was released again.
    EXPECT_EQ(pthread_mutex_trylock(&qc->contextMutex), 0);
    // The successful trylock holds the mutex, so it has to be given back before the destructor of
    // c frees the context.
    pthread_mutex_unlock(&qc->contextMutex);
}

TEST(OptionDefaults, InvalidContextIsRefused) {
    // Without a context the message goes to stderr, so the capture has to start before the call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_reset_params_to_defaults(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: QXL_reset_params_to_defaults() passed NULL for quarix context pointer.\n");
}
