// Back-end selection, the controls each back end starts from, and the index
// arrays built from a system's pattern.
#include <cmath>

#include "bar_linsolver_fixture.h"
#include "barrier/barrier_internal.h"
#include "platform/linsys_backends.h"

using namespace quarix;
using bartest::LinsysTest;

namespace {

// Has the callback's full signature. For the selection test it is enough that the pointer is not
// null, as that alone turns both expected codes into -1.
int acceptAll(QX_context*, QX_linsolverRequest*, QX_linsolverResult* res, void*) {
    res->negeig = 0;
    return 0;
}

}  // namespace

class BackendSelection : public LinsysTest {};

TEST_F(BackendSelection, CodeOfEachSystemForEveryLinsolverAndSize) {
    struct Case {
        int32_t linsolver, n, m;
        bool callback;
        int32_t aug, kkt;
    } cases[] = {
        {2, 9000, 999, false, 4, 5},    // hybrid below 10000: MA27 for AUG
        {2, 9000, 1000, false, 5, 5},   // exactly 10000: MA57
        {2, 0, 0, false, 4, 5},
        {3, 9000, 999, false, 3, 3},
        {4, 20000, 0, false, 4, 4},
        {5, 1, 1, false, 5, 5},
        {6, 1, 1, false, 6, 6},
        {7, 1, 1, false, 7, 7},
        {8, 20000, 20000, false, 8, 8},
        {2, 9000, 999, true, -1, -1},   // a callback takes both systems
        {6, 1, 1, true, -1, -1},
        {3, 1, 1, true, -1, -1},
    };
    // One context serves all cases, so each selection has to overwrite the codes left by the case
    // before. Only linsolver 2 depends on n + m: 9999 gives code 4 for the augmented system, while
    // linsolver 4 stays at 4 even for 20000.
    for (const Case& k : cases) {
        ctx->inUse.linsolver = k.linsolver;
        ctx->pre.numVarsSolver = k.n;
        ctx->pre.numConsSolver = k.m;
        // The context keeps the callback as an untyped pointer, so the function has to be cast.
        ctx->linsolverCallback = k.callback ? reinterpret_cast<void*>(acceptAll) : nullptr;
        selectLinsolverBackends(ctx);
        EXPECT_EQ(ctx->bar.lsys.aug.be.backendCode, k.aug) << k.linsolver << " " << k.n + k.m;
        EXPECT_EQ(ctx->bar.lsys.kkt.be.backendCode, k.kkt) << k.linsolver << " " << k.n + k.m;
    }
    ctx->linsolverCallback = nullptr;
}

TEST_F(BackendSelection, Ma27Controls) {
    // The pivot tolerance has a floor of 2^-52, about 2.2e-16: 0 is raised to it, while 1e-8 and
    // 0.5 pass unchanged.
    for (double tol : {0.0, 1e-8, 0.5}) {
        ctx->opt.linsolver_pivottol = tol;
        QxLinsysBackend be{};
        be.backendCode = kBackendMA27;
        setBackendControls(ctx, &be, false);
        EXPECT_EQ(be.icntl[0], 0);
        EXPECT_EQ(be.icntl[1], 0);
        EXPECT_EQ(be.cntl[0], std::max(tol, std::ldexp(1.0, -52))) << tol;
    }
}

TEST_F(BackendSelection, Ma57Controls) {
    struct Case {
        bool lp, qp, kkt;
        double tol;
        int64_t icntl7, icntl9;
    } cases[] = {
        {true, false, true, 0.0, 3, 3},
        {false, true, false, 1e-8, 3, 10},  // the AUG system keeps the kit's icntl(9)
        {false, false, true, 1e-6, 1, 3},   // neither LP nor QP: the kit's default pivoting
        {false, false, false, 0.0, 1, 10},
    };
    for (const Case& k : cases) {
        ctx->pre.linearProgram = k.lp;
        ctx->pre.quadraticProgram = k.qp;
        ctx->opt.linsolver_pivottol = k.tol;
        QxLinsysBackend be{};
        be.backendCode = kBackendMA57;
        // A nonzero start value, so the check for 0 below shows that setting the controls resets
        // the count.
        be.ma57FailCount = 7;
        setBackendControls(ctx, &be, k.kkt);
        // The C arrays count from 0 and the kit's numbering from 1, so icntl[8] here is the
        // icntl(9) of the table.
        EXPECT_EQ(be.icntl[0], -1);
        EXPECT_EQ(be.icntl[1], -1);
        EXPECT_EQ(be.icntl[5], 5);  // the automatic ordering
        // Either problem flag is enough for the value 3; with both off it is 1. The choice does
        // not depend on which of the two systems is set up.
        EXPECT_EQ(be.icntl[6], k.icntl7);
        EXPECT_EQ(be.icntl[7], 1);
        EXPECT_EQ(be.icntl[8], k.icntl9);
        EXPECT_EQ(be.icntl[14], 0);
        EXPECT_EQ(be.icntl[15], 0);
        EXPECT_EQ(be.cntl[0], k.tol);  // no floor: 0 stays 0
        EXPECT_EQ(be.ma57FailCount, 0);
    }
}

TEST_F(BackendSelection, PardisoControls) {
    struct Case {
        int32_t lsThreads, solveThreads;
        int64_t iparm1;
    } threads[] = {{0, 1, 0}, {0, 2, 2}, {0, 8, 2}, {1, 8, 0}, {2, 1, 2}, {4, 1, 2}};
    // A nonzero linsolver_numthreads decides alone, and 0 falls back to the threads of the solve.
    // So {1, 8} counts as one thread and gives 0, while {0, 8} gives 2; any count above one gives
    // the same 2.
    for (const Case& k : threads) {
        ctx->opt.linsolver_numthreads = k.lsThreads;
        ctx->numThreadsInUse = k.solveThreads;
        ctx->opt.linsolver_ooc = 2;
        QxLinsysBackend be{};
        be.backendCode = kBackendPardiso;
        // Leftovers planted in the handle and in an otherwise unset control; both must be cleared
        // before the back end's first use.
        be.pt[3] = &be;
        be.iparm[40] = 9;
        setBackendControls(ctx, &be, false);
        EXPECT_EQ(be.iparm[1], k.iparm1) << k.lsThreads << " " << k.solveThreads;
        EXPECT_EQ(be.iparm[0], 1);
        EXPECT_EQ(be.iparm[9], 12);
        EXPECT_EQ(be.iparm[10], 0);
        EXPECT_EQ(be.iparm[12], 1);
        EXPECT_EQ(be.iparm[18], 0);
        EXPECT_EQ(be.iparm[20], 3);
        EXPECT_EQ(be.iparm[24], 1);
        EXPECT_EQ(be.iparm[3], 0);
        EXPECT_EQ(be.iparm[33], 0);
        EXPECT_EQ(be.iparm[40], 0);
        EXPECT_EQ(be.iparm[59], 2);
        EXPECT_EQ(be.pt[3], nullptr);
        EXPECT_EQ(be.pardisoNeedsRelease, 1);
        EXPECT_EQ(be.phase, 11);
        // Sets the same back end up a second time, now as the KKT system: the perturbation
        // exponent drops from 12 to 8, so the earlier value must not stick.
        setBackendControls(ctx, &be, true);
        EXPECT_EQ(be.iparm[9], 8);
    }
    // These settings live in the context and not in a back end, so one check after the loop covers
    // all passes.
    const QxLinsysShared& sh = ctx->bar.lsys.linsys;
    EXPECT_EQ(sh.mtype, -2);
    EXPECT_EQ(sh.maxfct, 1);
    EXPECT_EQ(sh.mnum, 1);
    EXPECT_EQ(sh.nrhs, 1);
    EXPECT_EQ(sh.msglvl, 0);
    EXPECT_EQ(sh.error, 0);
}

TEST_F(BackendSelection, PardisoInexactTolerance) {
    const struct {
        double tol;
        int64_t iparm3;
    } cases[] = {{0.001, 32}, {0.5, 12}, {1.0, 12}, {0.0, 32}, {-1.0, 32}, {3.0, 12}, {1e-6, 62}};
    ctx->opt.linsolver_inexact = 1;
    // The expected values are 10 * d + 2, with d the digits asked for: 1e-6 gives d = 6 and 62,
    // 0.001 gives d = 3 and 32. Tolerances of 0.5 and above end at the smallest, d = 1 and 12.
    // Zero and negative tolerances fall back to 32.
    for (const auto& k : cases) {
        ctx->opt.linsolver_inexacttol = k.tol;
        QxLinsysBackend be{};
        be.backendCode = kBackendPardiso;
        setBackendControls(ctx, &be, true);
        EXPECT_EQ(be.iparm[3], k.iparm3) << k.tol;
        EXPECT_EQ(be.iparm[33], 1);
    }
}

TEST_F(BackendSelection, HslControls) {
    ctx->opt.linsolver_pivottol = 0.25;
    QxLinsysBackend be{};
    be.backendCode = kBackendMA97;
    setBackendControls(ctx, &be, true);
    EXPECT_EQ(be.ma97Control.f_arrays, 1);
    EXPECT_EQ(be.ma97Control.u, 0.25);
    EXPECT_EQ(be.ma97Control.ordering, 5);
    EXPECT_EQ(be.ma97Control.print_level, -1);
    EXPECT_EQ(be.ma97Control.solve_blas3, 1);

    // The same object is used again for the second back end; its controls sit in members of their
    // own, so the MA97 values cannot satisfy these checks.
    be.backendCode = kBackendMA86;
    setBackendControls(ctx, &be, true);
    EXPECT_EQ(be.ma86Control.f_arrays, 1);
    EXPECT_EQ(be.ma86Control.diagnostics_level, -1);
    EXPECT_EQ(be.ma86Control.u, 0.25);
    EXPECT_EQ(be.mc68Control.f_array_in, 1);
    EXPECT_EQ(be.mc68Control.f_array_out, 1);
    EXPECT_EQ(be.mc68Ordering, 3);
}

TEST(PardisoPerturbation, ExponentFromTheSmallestDiagonal) {
    EXPECT_EQ(pardisoPerturbExponent(1e-8), 8);
    EXPECT_EQ(pardisoPerturbExponent(1e-10), 10);
    // The exponent is -log10 of the argument made whole: for 3e-9 that is about 8.52, and 9 is
    // expected, so the fraction is not just cut off.
    EXPECT_EQ(pardisoPerturbExponent(3e-9), 9);
    // log10(0) is undefined: the KKT default.
    EXPECT_EQ(pardisoPerturbExponent(0.0), 8);
    // Negative numbers and NaN have no usable logarithm either and must end at the same default as
    // zero.
    EXPECT_EQ(pardisoPerturbExponent(-1e-9), 8);
    EXPECT_EQ(pardisoPerturbExponent(std::nan("")), 8);
}

// ---- Index arrays ------------------------------------------------------------

class IndexArrays : public LinsysTest {};

// A 4x4 pattern visited out of row order; row 1 is [1 3 2] (first column
// the smallest, rest unordered), row 2 is [4 2] (needs sorting), then the
// single entries of rows 3 and 4.
const bartest::Dense kPatternMatrix = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

void setPattern(bartest::Triplets* t) {
    t->n = 4;
    // The entries are visited as (2,4), (1,1), (1,3), (1,2), (3,3), (2,2), (4,4).
    t->row = {2, 1, 1, 1, 3, 2, 4};
    t->col = {4, 1, 3, 2, 3, 2, 4};
    // Each value spells its row and column, 24 being row 2, column 4, so a misplaced value shows
    // at once in the comparisons.
    t->val = {24, 11, 13, 12, 33, 22, 44};
}

TEST_F(IndexArrays, RowStartsColumnsAndIndexPairs) {
    setPattern(&kktMat);
    ctx->bar.form.nPrimal = 3;
    ctx->bar.lsys.kkt.be.backendCode = kBackendMA27;
    allocKkt(ctx);
    initKKTSolverControls(ctx);
    const QxLinsysBackend& be = ctx->bar.lsys.kkt.be;
    // The rows hold 3, 2, 1 and 1 entries, so the starts counted from 1 are 1, 4, 6 and 7; the
    // fifth element, 8, is one past the last entry.
    EXPECT_EQ(std::vector<int64_t>(be.rowStart, be.rowStart + 5), (std::vector<int64_t>{1, 4, 6, 7, 8}));
    EXPECT_EQ(std::vector<int32_t>(be.rowCount, be.rowCount + 4), (std::vector<int32_t>{3, 2, 1, 1}));
    // Entries of a row keep their visiting order.
    EXPECT_EQ(std::vector<int32_t>(be.colIndex, be.colIndex + 7), (std::vector<int32_t>{1, 3, 2, 4, 2, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(be.rowIndex, be.rowIndex + 7), (std::vector<int32_t>{1, 1, 1, 2, 2, 3, 4}));
    // Positions here count from 0, unlike rowStart. Row 2 was visited as columns 4 and 2, so its
    // diagonal is the second entry: 4 - 1 + 1 = 4. Row 4 has no position because nPrimal is 3.
    EXPECT_EQ(std::vector<int64_t>(ctx->bar.lsys.kkt.diagPos, ctx->bar.lsys.kkt.diagPos + 3),
              (std::vector<int64_t>{0, 4, 5}));
    // A lower bound that must hold even for this matrix of seven entries. The two lengths after it
    // are 3 and 2 times the dimension 4.
    EXPECT_GE(be.ifactLen, 100000);
    EXPECT_EQ(be.keepLen, 12);
    EXPECT_EQ(be.iworkLen, 8);
    // No regularisation is asked for, so the values arrive unshifted and can be compared exactly.
    updateKkt(ctx, 1);
    EXPECT_EQ(std::vector<double>(ctx->bar.lsys.kkt.values, ctx->bar.lsys.kkt.values + 7),
              (std::vector<double>{11, 13, 12, 24, 22, 33, 44}));
}

TEST_F(IndexArrays, PardisoRowsAndTheirPermutation) {
    setPattern(&kktMat);
    ctx->bar.lsys.kkt.be.backendCode = kBackendPardiso;
    allocKkt(ctx);
    initKKTSolverControls(ctx);
    const QxLinsysBackend& be = ctx->bar.lsys.kkt.be;
    // Row 1 keeps its order (no column before its first), row 2 is sorted.
    EXPECT_EQ(std::vector<int64_t>(be.colIndex64, be.colIndex64 + 7), (std::vector<int64_t>{1, 3, 2, 2, 4, 3, 4}));
    // Offsets within each row, counted from 0. Row 2 was visited as columns 4, 2 and is stored as
    // 2, 4, so its pair is 1, 0; the other rows keep their order and hold 0, 1, 2 or a single 0.
    EXPECT_EQ(std::vector<int64_t>(be.pardisoPerm, be.pardisoPerm + 7), (std::vector<int64_t>{0, 1, 2, 1, 0, 0, 0}));
    updateKkt(ctx, 1);
    // The values must follow the sorted columns: 22 now stands before 24, the reverse of the MA27
    // result for the same pattern.
    EXPECT_EQ(std::vector<double>(ctx->bar.lsys.kkt.values, ctx->bar.lsys.kkt.values + 7),
              (std::vector<double>{11, 13, 12, 22, 24, 33, 44}));
}

TEST_F(IndexArrays, HslColumnPointers) {
    setPattern(&kktMat);
    ctx->bar.lsys.kkt.be.backendCode = kBackendMA86;
    allocKkt(ctx);
    initKKTSolverControls(ctx);
    const QxLinsysBackend& be = ctx->bar.lsys.kkt.be;
    // The matrix is symmetric, so its upper triangle by rows is also its lower triangle by
    // columns, and the row starts serve as column pointers. They are held in 32 bits here.
    EXPECT_EQ(std::vector<int32_t>(be.ptr, be.ptr + 5), (std::vector<int32_t>{1, 4, 6, 7, 8}));
    EXPECT_EQ(be.rowIndex, nullptr);
    EXPECT_EQ(be.keep, nullptr);
}

TEST_F(IndexArrays, AnEntryBelowTheDiagonalIsAnInternalError) {
    kktMat.n = 2;
    // The second entry, (2,1), lies below the diagonal. The message counts entries from 0 but rows
    // and columns from 1, hence "entry 1 at (2, 1)".
    kktMat.row = {1, 2, 2};
    kktMat.col = {1, 1, 2};
    kktMat.val = {1, 1, 1};
    ctx->bar.lsys.kkt.be.backendCode = kBackendMA57;
    // The fatal error leaves the lambda before its return 0, and the guard hands the code back; a
    // 0 here would mean the entry was accepted.
    const int rc = qxGuard(ctx, [&] {
        allocKkt(ctx);
        initKKTSolverControls(ctx);
        return 0;
    });
    EXPECT_EQ(rc, QX_RC_INTERNAL_ERROR);
    EXPECT_NE(out.find("entry 1 at (2, 1) is not in the upper triangle"), std::string::npos) << out;
}

// ---- The initialising callback call --------------------------------------------

namespace {

struct PhaseLog {
    std::vector<int> phases, ids, sizes;
    // Returned by logPhases at every call: 0 accepts, and a negative number makes the solve fail.
    int result = 0;
};

int logPhases(QX_context*, QX_linsolverRequest* req, QX_linsolverResult*, void* user) {
    auto* log = static_cast<PhaseLog*>(user);
    log->phases.push_back(req->phase);
    log->ids.push_back(req->linsysID);
    log->sizes.push_back(req->linsysSize);
    return log->result;
}

}  // namespace

class InitialisingCall : public LinsysTest {};

TEST_F(InitialisingCall, EachSystemAnnouncesItselfWithoutAMatrix) {
    PhaseLog log;
    ctx->linsolverCallback = reinterpret_cast<void*>(logPhases);
    ctx->linsolverUserPtr = &log;
    const bartest::Dense k = bartest::kktOf({{2, 0}, {0, 3}}, {{1, 1}});
    // Each build makes one initialising call through its solver controls, the KKT system with id 1
    // and the augmented one with id 0.
    buildKkt(kBackendCallback, k, 2);
    buildAug(kBackendCallback, k, 2);
    // The KKT set-up is repeated with the flag on, which gives the third log entry. TearDown
    // switches the flag off again.
    ctx->bar.lsys.augInKkt = 1;
    initKKTSolverControls(ctx);
    EXPECT_EQ(log.phases, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(log.ids, (std::vector<int>{1, 0, 0}));  // the KKT system stands in for AUG: id 0
    // The size is reported as 0 although the systems have three rows, because no matrix exists yet
    // at this phase.
    EXPECT_EQ(log.sizes, (std::vector<int>{0, 0, 0}));
    // The 1-based arrays are built for the callback too.
    EXPECT_EQ(ctx->bar.lsys.kkt.be.rowStart[3], 6);
    // The log is a local variable that ends with the test, while TearDown still uses the context,
    // so the callback is detached first.
    ctx->linsolverCallback = nullptr;
}

TEST_F(InitialisingCall, ANegativeResultEndsTheSolveWith522) {
    PhaseLog log;
    log.result = -3;
    ctx->linsolverCallback = reinterpret_cast<void*>(logPhases);
    ctx->linsolverUserPtr = &log;
    // The callback fails while the solver controls are set up, so buildKkt is left before it
    // assembles any values.
    const int rc = qxGuard(ctx, [&] {
        buildKkt(kBackendCallback, bartest::kktOf({{2, 0}, {0, 3}}, {{1, 1}}), 2);
        return 0;
    });
    EXPECT_EQ(rc, QX_RC_LINEAR_SOLVER_ERR);
    // The code is also kept in the context, not only returned by the guard.
    EXPECT_EQ(ctx->returnCode, QX_RC_LINEAR_SOLVER_ERR);
    // Compares the whole output, so any further line or a changed order of the two messages fails
    // the test.
    EXPECT_EQ(out,
              "ERROR: User routine for linsolver_callback returned -3.\n"
              "ERROR: Fatal failure from linear solver callback routine (linsysID=1).\n");
    ctx->linsolverCallback = nullptr;
}
