// The augmented system in its own storage and in the KKT storage against a
// dense solve of the full system [I A'; A -R]: the row part keeps the
// system's sign; form bounds' switch to slacks.
#include "bar_kkt_system_fixture.h"
#include "barrier/barrier_internal.h"

using namespace quarix;
using bartest::FormShape;
using bartest::KktSystemTest;
using bartest::relErr;

namespace {

// Each shape is run under three forms and four backends below. The last number is the seed, which
// also picks the right-hand side, so a failure can be reproduced from the trace text alone.
const FormShape kShapes[] = {
    {6, 2, 3, 1, 4, 11u},
    {5, 0, 2, 0, 3, 23u},
    {4, 2, 0, 1, 0, 37u},
    {7, 3, 1, 2, 6, 41u},
};

// One dense solve gives the reference for both halves of the solution. Its first nPrimal entries
// are compared with xOut and the rest with lamOut, so the reference must keep the primal part
// before the row part. The limit of 1e-10 applies to each half by itself; an error in the
// multipliers cannot hide behind a large primal part.
void expectAugMatches(KktSystemTest& t, const std::vector<double>& rhs, const KktSystemTest::Solution& s) {
    const QxBarrierFields& b = t.ctx->bar;
    const std::vector<double> ref = bartest::denseSolve(t.fullSystem(true, t.rowRegs(0.0, 0.0, true)), rhs);
    EXPECT_LT(relErr(s.xOut, std::vector<double>(ref.begin(), ref.begin() + b.form.nPrimal)), 1e-10);
    // Without rows the reference ends at nPrimal, and there is no row part to compare.
    if (b.form.nRows > 0) {
        EXPECT_LT(relErr(s.lamOut, std::vector<double>(ref.begin() + b.form.nPrimal, ref.end())), 1e-10);
    }
}

}  // namespace

// Four shapes, three forms and four backends give 48 builds, with two solves on each.
TEST_F(KktSystemTest, AugmentedSolvesEqualTheDenseFullSystem) {
    for (const FormShape& f : kShapes)
        for (int32_t form : {0, 1, 2})
            for (int32_t code : {kBackendMA27, kBackendMA57, kBackendPardiso, kBackendMA97}) {
                SCOPED_TRACE(testing::Message() << "seed " << f.seed << " form " << form << " code " << code);
                make(f);
                ASSERT_EQ(buildAug(form, code), 0) << out;
                const std::vector<double> rhs = randomRhs(f.seed + 3);
                // Both solves use the factor built above and must meet the same limit, so the
                // factor has to be accurate without refinement as well.
                for (int32_t refine : {0, 5}) {
                    const Solution s = augSolve(rhs, refine);
                    ASSERT_EQ(s.rc, 0) << out;
                    expectAugMatches(*this, rhs, s);
                }
                // The structure belongs to one form and backend, so it is released before the next
                // combination builds its own.
                freeAugStructure(ctx);
            }
}

// Here buildKkt does the assembly and buildAug is not called. augSolve must then find its factor
// in the KKT storage and still reproduce the dense full system.
TEST_F(KktSystemTest, AugmentedSystemInTheKktStorage) {
    for (int32_t form : {0, 1, 2}) {
        SCOPED_TRACE(form);
        make(kShapes[0]);
        // Both flags are set after make and before buildKkt, because the build has to see them to
        // put the augmented system into the KKT storage.
        ctx->bar.lsys.augInKkt = 1;
        ctx->bar.lsys.kktHoldsAug = 1;
        ASSERT_EQ(buildKkt(form, kBackendMA57), 0);
        const std::vector<double> rhs = randomRhs(9);
        const Solution s = augSolve(rhs, 5);
        ASSERT_EQ(s.rc, 0) << out;
        expectAugMatches(*this, rhs, s);
        // A KKT assembly afterwards invalidates the augmented factor.
        ctx->bar.lsys.aug.factorValid = 1;
        // With the flag cleared the next assembly writes an ordinary KKT matrix over the shared
        // storage. factorValid was set to 1 by hand just before, so the 0 expected below has to
        // come from that assembly.
        ctx->bar.lsys.kktHoldsAug = 0;
        ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 0); return 0; }), 0);
        EXPECT_EQ(ctx->bar.lsys.aug.factorValid, 0);
        freeKKTStructure(ctx);
        ctx->bar.lsys.augInKkt = 0;
    }
}

// Builds the three forms in turn on one problem, then covers a zero slack and the case without own
// storage.
TEST_F(KktSystemTest, AugmentedEntryCountsAndFolds) {
    make(kShapes[0]);
    const QxBarrierFields& b = ctx->bar;
    // Form 0 keeps the full dimension and one diagonal entry per position. Form 1 drops the slack
    // columns, leaving nVars + nRows. Form 2 has two entries fewer per bound than form 1, hence
    // the term 2 * nBounds.
    const struct {
        int32_t form;
        int32_t dim;
        int64_t nnz;
    } cases[] = {{0, b.form.nPrimal + b.form.nRows, b.form.nnzJac + b.form.nPrimal + b.form.nRows},
                 {1, b.form.nVars + b.form.nRows, b.form.nnzJac + b.form.nVars + b.form.nEq + b.form.nFixed},
                 {2, b.form.nVars + b.form.nCons + b.form.nFixed, b.form.nnzJac + b.form.nVars + b.form.nEq + b.form.nFixed - 2 * b.form.nBounds}};
    for (const auto& c : cases) {
        ASSERT_EQ(buildAug(c.form, kBackendMA57), 0);
        EXPECT_EQ(b.lsys.aug.dim, c.dim) << c.form;
        EXPECT_EQ(b.lsys.aug.nnz, c.nnz) << c.form;
        // The bound slacks follow the variables and the nIneq other slacks in x, so s0 is the
        // first of them. The eliminated diagonal is its inverse square: a slack of 0.5 would give
        // 4.
        if (c.form == 2) {
            const double s0 = x[static_cast<size_t>(b.form.nVars + b.form.nIneq)];
            EXPECT_DOUBLE_EQ(b.lsys.aug.elimDiag[0], 1.0 / (s0 * s0));
        }
        freeAugStructure(ctx);
    }
    // A zero bound slack weighs 1e20.
    jacVal[static_cast<size_t>(b.form.nnzJac - b.form.nBounds)] = 0.0;
    // The zeroed entry is the first of the last nBounds Jacobian values. The weight must come out
    // as exactly 1e20, where a plain inverse square would divide by zero.
    ASSERT_EQ(buildAug(2, kBackendMA57), 0);
    EXPECT_EQ(b.lsys.aug.elimDiag[0], 1e20);
    // The augmented system in the KKT storage has no storage of its own.
    freeAugStructure(ctx);
    // The flag is set once the old structure is gone, so a dimension of 0 shows that the
    // allocation did nothing.
    ctx->bar.lsys.augInKkt = 1;
    ASSERT_EQ(qxGuard(ctx, [&] { allocAugStructure(ctx); return 0; }), 0);
    EXPECT_EQ(b.lsys.aug.dim, 0);
    ctx->bar.lsys.augInKkt = 0;
}

// One built structure is reassembled under changing error, iteration count and switch; each
// assembly has to work out the value afresh.
TEST_F(KktSystemTest, AugmentedRegularisation) {
    make(kShapes[0]);
    QxBarrierFields& b = ctx->bar;
    b.it.feasError = 1e-3;
    b.muRule.mu = 1e-4;
    b.lsys.aug.regularize = 1;
    ASSERT_EQ(buildAug(1, kBackendMA27), 0);
    EXPECT_DOUBLE_EQ(b.lsys.aug.reg, 1e-12);  // min(error, mu) * 1e-8
    EXPECT_DOUBLE_EQ(b.lsys.kktConRegularization, 1e-12);
    // Before the first iteration a negligible value becomes 1e-8.
    b.it.feasError = 1e-9;
    ASSERT_EQ(qxGuard(ctx, [&] { updateAugMatrix(ctx); return 0; }), 0);
    EXPECT_DOUBLE_EQ(b.lsys.aug.reg, 1e-8);
    // The inputs are unchanged: min(1e-9, 1e-4) * 1e-8 = 1e-17. With the iteration count at 1 this
    // tiny value is kept instead of being raised to 1e-8.
    b.loop.iterCount = 1;
    ASSERT_EQ(qxGuard(ctx, [&] { updateAugMatrix(ctx); return 0; }), 0);
    EXPECT_DOUBLE_EQ(b.lsys.aug.reg, 1e-17);
    b.lsys.aug.regularize = 0;
    ASSERT_EQ(qxGuard(ctx, [&] { updateAugMatrix(ctx); return 0; }), 0);
    EXPECT_EQ(b.lsys.aug.reg, 0.0);
}

// Calls updateAugSystem twice, first with the inaccurate flag clear and then with it set, and
// solves with the form that results.
TEST_F(KktSystemTest, InaccurateFormBoundsMovesToSlacks) {
    make(kShapes[0]);
    QxBarrierFields& b = ctx->bar;
    ASSERT_EQ(buildAug(2, kBackendMA57), 0);
    ctx->opt.debug = 1;
    ctx->opt.outlev = 1;
    // calloc leaves the other members of the record zero, so slot 0 is the one log file that is
    // open.
    auto* rec = static_cast<QxBarrierDebugLogs*>(std::calloc(1, sizeof(QxBarrierDebugLogs)));
    rec->files[0] = std::tmpfile();
    b.dbg.barrierDebugLogs = rec;
    // Accurate: the form stays.
    ASSERT_EQ(qxGuard(ctx, [&] { updateAugSystem(ctx); return 0; }), 0);
    EXPECT_EQ(b.lsys.aug.form, 2);
    // Setting the flag by hand stands for a poor solve. The update must consume it, move from form
    // 2 to form 1 and rebuild, which the larger dimension below confirms.
    b.lsys.aug.inaccurate = 1;
    ASSERT_EQ(qxGuard(ctx, [&] { updateAugSystem(ctx); return 0; }), 0);
    EXPECT_EQ(b.lsys.aug.form, 1);
    EXPECT_EQ(b.lsys.aug.inaccurate, 0);
    EXPECT_EQ(b.lsys.aug.dim, b.form.nVars + b.form.nRows);
    FILE* f = rec->files[0];
    std::fflush(f);
    // A stream opened for update needs a flush or a reposition between writing and reading, and
    // the search has to start at the beginning of the log.
    std::rewind(f);
    char buf[256] = {0};
    // fread adds no terminator, so the string is built from the count it returns.
    const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_NE(std::string(buf, got).find("***Updated AUG linear system...\n"), std::string::npos);
    const std::vector<double> rhs = randomRhs(4);
    const Solution s = augSolve(rhs, 0);
    ASSERT_EQ(s.rc, 0);
    expectAugMatches(*this, rhs, s);
}

// Debug is switched on before the build, so that the first assembly is counted too. One build and
// one solve must raise their counters to 1.
TEST_F(KktSystemTest, DebugCountsAugmentedAssembliesAndSolves) {
    make(kShapes[1]);
    ctx->opt.debug = 1;
    ASSERT_EQ(buildAug(1, kBackendMA27), 0);
    EXPECT_EQ(ctx->bar.dbg.numAugForm, 1);
    ASSERT_EQ(augSolve(randomRhs(2), 0).rc, 0);
    EXPECT_EQ(ctx->bar.dbg.numAugBacksolve, 1);
}

// Form 2 with the inaccurate flag set would move to form 1 if there were rows, as the test above
// shows. Without rows the update must leave the form as it is.
TEST_F(KktSystemTest, NoConstraintRowsLeaveTheAugmentedSystemAlone) {
    make(FormShape{3, 0, 0, 0, 0, 5u});
    ctx->bar.lsys.aug.form = 2;
    ctx->bar.lsys.aug.inaccurate = 1;
    ASSERT_EQ(qxGuard(ctx, [&] { updateAugSystem(ctx); return 0; }), 0);
    EXPECT_EQ(ctx->bar.lsys.aug.form, 2);
    EXPECT_EQ(ctx->bar.dbg.numAugForm, 0);
}
