// The primal-dual KKT matrix in the forms full, slacks and bounds against a
// dense solve of the full system: condensation, back-end solve, refinement
// and expansion, the multiplier step returned as -y, the regularisation and
// its exemptions, the inertia of a convex problem, the entry counts, the
// complementarity and proximal terms and the MA57 solve line.
#include <algorithm>
#include <cstdlib>

#include "bar_kkt_system_fixture.h"
#include "barrier/bar_direct_step.h"
#include "barrier/bar_linsys_layout.h"
#include "barrier/barrier_internal.h"
#include "eval/eval_internal.h"
#include "params/option_values.h"

using namespace quarix;
using bartest::Dense;
using bartest::FormShape;
using bartest::KktSystemTest;
using bartest::relErr;

namespace {

const FormShape kShapes[] = {
    {6, 2, 3, 1, 4, 11u},   // everything
    {5, 0, 2, 0, 3, 23u},   // no equalities or fixed variables
    {4, 2, 0, 1, 0, 37u},   // no slacks at all
    {7, 3, 1, 2, 6, 41u},   // several bounds on a variable
};
const int32_t kForms[] = {0, 1, 2};
const int32_t kCodes[] = {kBackendMA27, kBackendMA57, kBackendPardiso, kBackendMA97, kBackendMA86};

void expectMatchesDense(KktSystemTest& t, const Dense& k, const std::vector<double>& rhs,
                        const KktSystemTest::Solution& s, const std::string& where, double tol = 1e-10) {
    const QxBarrierFields& b = t.ctx->bar;
    const std::vector<double> ref = bartest::denseSolve(k, rhs);
    const std::vector<double> refX(ref.begin(), ref.begin() + b.form.nPrimal);
    std::vector<double> refMinusY(ref.begin() + b.form.nPrimal, ref.end());
    for (double& v : refMinusY) v = -v;
    EXPECT_LT(relErr(s.xOut, refX), tol) << where;
    if (b.form.nRows > 0) {
        EXPECT_LT(relErr(s.lamOut, refMinusY), tol) << where;
    }
    // The buffer holds the solution in the system's own convention.
    EXPECT_LT(relErr(s.rhsAfter, ref), tol) << where;
}

}  // namespace

TEST_F(KktSystemTest, CondensedSolvesEqualTheDenseFullSystem) {
    for (const FormShape& f : kShapes)
        for (int32_t form : kForms)
            for (int32_t code : kCodes) {
                SCOPED_TRACE(testing::Message() << "seed " << f.seed << " form " << form << " code " << code);
                make(f);
                ASSERT_EQ(buildKkt(form, code), 0);
                const std::vector<double> rhs = randomRhs(f.seed + 7);
                const Solution s = kktSolve(rhs, 0);
                ASSERT_EQ(s.rc, 0) << out;
                expectMatchesDense(*this, fullSystem(false, rowRegs(0.0, 0.0, form == 0)), rhs, s, "plain");
                freeKKTStructure(ctx);
            }
}

TEST_F(KktSystemTest, RegularisedSolvesKeepTheExemptBoundsUnregularised) {
    for (int32_t form : kForms) {
        SCOPED_TRACE(form);
        make(kShapes[0]);
        ctx->bar.it.feasError = 1e-3;
        ctx->bar.muRule.mu = 1.0;
        ctx->bar.lsys.kkt.regularize = 1;
        ASSERT_EQ(buildKkt(form, kBackendMA57), 0);
        EXPECT_DOUBLE_EQ(ctx->bar.lsys.kkt.reg, 1e-8);
        EXPECT_DOUBLE_EQ(ctx->bar.lsys.kktConRegularization, 1e-8);
        const std::vector<double> rhs = randomRhs(5);
        const Solution s = kktSolve(rhs, 0);
        ASSERT_EQ(s.rc, 0);
        // The reference: the equality rows and the other rows regularised,
        // the honoured bounds not (the full form regularises every row).
        // The 1e-8 pivots of the equality rows cost the back end a digit or
        // two; refinement stops at a residual ratio of 1e-6.
        expectMatchesDense(*this, fullSystem(false, rowRegs(1e-8, 1e-8, form == 0)), rhs, s, "regularised", 2e-9);
        freeKKTStructure(ctx);
        ctx->bar.lsys.kkt.regularize = 0;
    }
}

TEST_F(KktSystemTest, RowDiagonalsOfFormSlacks) {
    make(kShapes[0]);
    QxBarrierFields& b = ctx->bar;
    b.it.feasError = 1e-3;
    b.muRule.mu = 1.0;
    b.lsys.kkt.regCount = 3;  // repeated inaccurate solves switch it on
    b.lsys.kkt.form = 1;
    b.lsys.kkt.be.backendCode = kBackendMA27;
    ASSERT_EQ(qxGuard(ctx, [&] {
                  allocKKTStructure(ctx);
                  initKKTSolverControls(ctx);
                  updateKKTmatrix(ctx, 1);
                  return 0;
              }),
              0);
    const double delta = b.lsys.kktConRegularization;
    ASSERT_DOUBLE_EQ(delta, 1e-8);
    auto diag = [&](int32_t row) { return b.lsys.kkt.values[b.lsys.kkt.be.rowStart[b.form.nVars + row] - 1]; };
    for (int32_t i = 0; i < b.form.nIneq; ++i) EXPECT_DOUBLE_EQ(diag(b.form.nEq + i), -som[i] - delta);
    for (int32_t k = 0; k < b.form.nBounds; ++k)
        EXPECT_DOUBLE_EQ(diag(firstBoundRow() + k), -som[b.form.nIneq + k] - (exempt(k) ? 0.0 : delta)) << k;
    for (int32_t j = 0; j < b.form.nFixed; ++j) EXPECT_DOUBLE_EQ(diag(b.form.nCons + j), -delta);
    for (int32_t i = 0; i < b.form.nEq; ++i) EXPECT_DOUBLE_EQ(diag(i), -1e-8);
    // A variable without a Hessian diagonal still has one: pertH.
    EXPECT_DOUBLE_EQ(b.lsys.kkt.values[b.lsys.kkt.diagPos[2]], pertH);

    // Feasible mode: only the equality rows keep a regularisation.
    b.modes.feasWanted = b.modes.feasModeOn = 1;
    ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 1); return 0; }), 0);
    EXPECT_DOUBLE_EQ(b.lsys.kkt.reg, 1e-8);
    EXPECT_EQ(b.lsys.kktConRegularization, 0.0);
    EXPECT_DOUBLE_EQ(diag(b.form.nEq), -som[0]);
    EXPECT_DOUBLE_EQ(diag(0), -1e-8);

    // recomputeReg 0 keeps the last values although no counter asks.
    b.lsys.kkt.regCount = 0;
    b.modes.feasWanted = b.modes.feasModeOn = 0;
    ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 0); return 0; }), 0);
    EXPECT_DOUBLE_EQ(diag(0), -1e-8);
    ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 1); return 0; }), 0);
    EXPECT_EQ(b.lsys.kkt.reg, 0.0);
}

TEST_F(KktSystemTest, PivotingControlsFloorTheRegularisation) {
    make(kShapes[1]);
    QxBarrierFields& b = ctx->bar;
    b.lsys.kkt.form = 1;
    b.lsys.kkt.be.backendCode = kBackendMA57;
    ASSERT_EQ(qxGuard(ctx, [&] {
                  allocKKTStructure(ctx);
                  initKKTSolverControls(ctx);
                  b.lsys.kkt.be.icntl[6] = 2;
                  updateKKTmatrix(ctx, 1);
                  return 0;
              }),
              0);
    EXPECT_EQ(b.lsys.kkt.reg, 1e-15);
    b.lsys.kkt.be.icntl[6] = 1;
    ctx->opt.linsolver_pivottol = 0.0;
    ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 1); return 0; }), 0);
    EXPECT_EQ(b.lsys.kkt.reg, 1e-15);
    ctx->opt.linsolver_pivottol = 1e-8;
    ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 1); return 0; }), 0);
    EXPECT_EQ(b.lsys.kkt.reg, 0.0);
}

TEST_F(KktSystemTest, PardisoRaisesSmallVariableDiagonals) {
    make(kShapes[0]);
    QxBarrierFields& b = ctx->bar;
    b.lsys.kkt.pertH = 0.0;  // the variable without a Hessian diagonal gets 0
    b.it.feasError = 1.0;
    b.muRule.mu = 1e-3;  // t = min(0.01, mu)
    b.lsys.kkt.form = 1;
    b.lsys.kkt.be.backendCode = kBackendPardiso;
    ASSERT_EQ(qxGuard(ctx, [&] {
                  allocKKTStructure(ctx);
                  initKKTSolverControls(ctx);
                  updateKKTmatrix(ctx, 1);
                  return 0;
              }),
              0);
    EXPECT_DOUBLE_EQ(b.lsys.kkt.pardisoMinDiag, 1e-8);
    EXPECT_DOUBLE_EQ(b.lsys.kkt.values[b.lsys.kkt.be.rowStart[2] - 1], 1e-8);
    EXPECT_EQ(b.lsys.kkt.be.colIndex64[b.lsys.kkt.be.rowStart[2] - 1], 3);  // the diagonal leads the sorted row
}

TEST_F(KktSystemTest, EntryCountsOfTheForms) {
    make(kShapes[0]);
    const QxBarrierFields& b = ctx->bar;
    const int64_t nnzH = static_cast<int64_t>(hVal.size());
    int64_t extra = 0;
    for (int32_t v : noDiag) extra += v;
    const int64_t slacks = nnzH + extra + b.form.nnzJac + b.form.nEq + b.form.nFixed;
    const struct {
        int32_t form;
        int32_t dim;
        int64_t nnz;
    } cases[] = {{0, b.form.nPrimal + b.form.nRows, nnzH + extra + b.form.nSlacks + b.form.nnzJac + b.form.nRows},
                 {1, b.form.nVars + b.form.nRows, slacks},
                 {2, b.form.nVars + b.form.nCons + b.form.nFixed, slacks - 2 * b.form.nBounds}};
    for (const auto& c : cases) {
        ctx->bar.lsys.kkt.form = c.form;
        ctx->bar.lsys.kkt.be.backendCode = kBackendMA57;
        ASSERT_EQ(qxGuard(ctx, [&] { allocKKTStructure(ctx); return 0; }), 0);
        EXPECT_EQ(b.lsys.kkt.dim, c.dim) << c.form;
        EXPECT_EQ(b.lsys.kkt.nnz, c.nnz) << c.form;
        freeKKTStructure(ctx);
    }
    // Not the direct algorithm: no KKT matrix.
    ctx->inUse.algorithm = 2;
    ASSERT_EQ(qxGuard(ctx, [&] { allocKKTStructure(ctx); return 0; }), 0);
    EXPECT_EQ(b.lsys.kkt.dim, 0);
    ctx->inUse.algorithm = 1;
}

// Under a dense quasi-Newton Hessian the bounded variables get their
// diagonal from the fold; the list kept with the storage and the one found
// anew give the same matrix.
TEST_F(KktSystemTest, FoldDiagonalsKeptWithTheStorage) {
    make(kShapes[0]);
    ctx->inUse.hessopt = kHessBfgs;
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    ASSERT_EQ(buildKkt(2, kBackendMA57), 0);
    ASSERT_TRUE(K.foldDiagValid);
    EXPECT_GT(K.foldDiagCount, 0);
    const std::vector<double> kept(K.values, K.values + K.nnz);
    K.foldDiagValid = 0;
    ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 0); return 0; }), 0);
    EXPECT_EQ(std::vector<double>(K.values, K.values + K.nnz), kept);
    freeKKTStructure(ctx);
    EXPECT_EQ(K.foldDiagVars, nullptr);
    EXPECT_FALSE(K.foldDiagValid);
}

// Form bounds without general rows leaves only the Hessian in the variable
// rows: the fills through the recorded slots write its entries as one block,
// which gives the values the fill through each entry's slot gives, with a
// Hessian perturbation of +0 and without.
TEST_F(KktSystemTest, HessianRunFillsAsItsSlots) {
    make({3, 0, 0, 0, 4, 11u});
    // The full upper triangle by rows, every diagonal in it: six entries, a
    // step of four and two more.
    hI.clear();
    hJ.clear();
    hVal.clear();
    std::fill(noDiag.begin(), noDiag.end(), 0);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = i; j < 3; ++j) {
            hI.push_back(i);
            hJ.push_back(j);
            hVal.push_back(i == j ? 4.0 + i : 0.25 * (i + j));
        }
    attach();
    QxLinearSystem& K = ctx->bar.lsys.kkt;
    ASSERT_EQ(buildKkt(2, kBackendMA57), 0);
    for (double p : {0.0, 0.5}) {
        SCOPED_TRACE(testing::Message() << "pertH " << p);
        K.pertH = p;
        ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 1); return 0; }), 0);
        ASSERT_EQ(K.fillSlotState, kFillSlotsValid);
        ASSERT_EQ(K.fillHessRun, 0);
        ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 1); return 0; }), 0);
        const std::vector<double> block(K.values, K.values + K.nnz);
        K.fillHessRun = -1;
        ASSERT_EQ(qxGuard(ctx, [&] { updateKKTmatrix(ctx, 1); return 0; }), 0);
        EXPECT_EQ(std::vector<double>(K.values, K.values + K.nnz), block);
        K.fillHessRun = 0;
    }
}

TEST_F(KktSystemTest, ConvexProblemHasOneNegativeEigenvaluePerConstraintRow) {
    for (int32_t form : kForms)
        for (int32_t code : {kBackendMA27, kBackendMA57, kBackendMA97}) {
            SCOPED_TRACE(testing::Message() << "form " << form << " code " << code);
            make(kShapes[3]);
            ASSERT_EQ(buildKkt(form, code), 0);
            const int32_t rowsInMatrix = ctx->bar.lsys.kkt.dim - (form == 0 ? ctx->bar.form.nPrimal : ctx->bar.form.nVars);
            EXPECT_EQ(ctx->bar.lsys.kkt.negEig, rowsInMatrix);
            freeKKTStructure(ctx);
        }
}

TEST_F(KktSystemTest, BoundWithZeroRatioWeighsHeavily) {
    make(kShapes[1]);
    som[ctx->bar.form.nIneq] = 0.0;  // first bound: s/lambda = 0, no delta
    ASSERT_TRUE(exempt(0));
    ctx->bar.lsys.kkt.form = 2;
    ctx->bar.lsys.kkt.be.backendCode = kBackendMA57;
    ASSERT_EQ(qxGuard(ctx, [&] {
                  allocKKTStructure(ctx);
                  initKKTSolverControls(ctx);
                  updateKKTmatrix(ctx, 1);
                  return 0;
              }),
              0);
    EXPECT_EQ(ctx->bar.lsys.kkt.elimDiag[0], 1e20);
    EXPECT_DOUBLE_EQ(ctx->bar.lsys.kkt.elimDiag[1], 1.0 / som[ctx->bar.form.nIneq + 1]);
}

TEST_F(KktSystemTest, DebugCountsAssembliesAndSolves) {
    make(kShapes[0]);
    ctx->opt.debug = 1;
    ASSERT_EQ(buildKkt(1, kBackendMA57), 0);
    EXPECT_EQ(ctx->bar.dbg.numKktForm, 1);
    const Solution s = kktSolve(randomRhs(2), 0);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(ctx->bar.dbg.numKktBacksolve, 1);
    ctx->opt.debug = 0;
    (void)kktSolve(randomRhs(2), 0);
    EXPECT_EQ(ctx->bar.dbg.numKktBacksolve, 1);
}

// Complementarity pairs (one inside the Hessian pattern, one outside it)
// and the proximal term of the feasibility run enter the variable block:
// the solves still equal the dense full system with those terms added.
TEST_F(KktSystemTest, PairEntriesAndProximalTermMatchTheDenseSystem) {
    struct Case {
        const char* name;
        bool pairs;
        int32_t switchObj;  // 0 none, 1 scalar, 2 diagonal proximal term
    };
    const Case cases[] = {{"pairs", true, 0}, {"scalar proximal", false, 1}, {"diagonal proximal", false, 2},
                          {"pairs and proximal", true, 1}};
    for (const Case& c : cases)
        for (int32_t form : kForms) {
            SCOPED_TRACE(testing::Message() << c.name << " form " << form);
            make(kShapes[0]);
            QxBarrierFields& b = ctx->bar;
            const int32_t n = kShapes[0].n;
            // An off-diagonal Hessian entry gives the pair inside the
            // pattern; variable 2 has no Hessian entry at all.
            size_t inPattern = 0;
            while (hI[inPattern] == hJ[inPattern]) ++inPattern;
            std::vector<int32_t> ia = {hI[inPattern], 0}, ib = {hJ[inPattern], 2};
            std::vector<int64_t> pos(2, -1);
            std::vector<int32_t> entryPair(hVal.size(), -1);
            std::vector<double> proxDiag(static_cast<size_t>(n));
            for (int32_t j = 0; j < n; ++j) proxDiag[static_cast<size_t>(j)] = 0.5 + 0.25 * j;
            const double w = 2.5, rho = 0.7, sigma = 2.0;
            if (c.pairs) {
                ctx->pre.mpec = 1;
                ctx->pre.numCompConsSolver = 2;
                ctx->pre.solverIndexComps1 = ia.data();
                ctx->pre.solverIndexComps2 = ib.data();
                b.comp.compHessPos = pos.data();
                b.comp.hessEntryComp = entryPair.data();
                b.comp.complPenalty = w;
                ASSERT_EQ(mapComplementarityHessianEntries(ctx), 0);
                EXPECT_EQ(b.comp.compHessPos[0], static_cast<int64_t>(inPattern));
                EXPECT_GE(b.comp.compHessPos[1], static_cast<int64_t>(hVal.size()));
            }
            ctx->opt.bar_switchobj = c.switchObj;
            b.modes.barrierMode = 3;
            // The proximal term belongs to the feasibility run, which
            // counts the pair term with weight 1.
            b.modes.objSwitchedOff = c.switchObj != 0 ? 1 : 0;
            const double pairWeight = b.modes.objSwitchedOff ? 1.0 : w;
            b.modes.proxWeight = rho;
            b.modes.proxScale = sigma;
            b.modes.proxDiag = proxDiag.data();

            ASSERT_EQ(buildKkt(form, kBackendMA57), 0) << out;
            const std::vector<double> rhs = randomRhs(13);
            const Solution s = kktSolve(rhs, 0);
            ASSERT_EQ(s.rc, 0) << out;
            Dense k = fullSystem(false, rowRegs(0.0, 0.0, form == 0));
            if (c.pairs)
                for (int p = 0; p < 2; ++p) {
                    k[static_cast<size_t>(ia[p])][static_cast<size_t>(ib[p])] += pairWeight;
                    k[static_cast<size_t>(ib[p])][static_cast<size_t>(ia[p])] += pairWeight;
                }
            for (int32_t j = 0; j < n && c.switchObj != 0; ++j)
                k[static_cast<size_t>(j)][static_cast<size_t>(j)] +=
                    c.switchObj == 1 ? rho * sigma * sigma : rho * proxDiag[static_cast<size_t>(j)];
            expectMatchesDense(*this, k, rhs, s, c.name);

            freeKKTStructure(ctx);
            ctx->pre.mpec = 0;
            ctx->pre.numCompConsSolver = 0;
            ctx->pre.solverIndexComps1 = ctx->pre.solverIndexComps2 = nullptr;
            b.comp.compHessPos = nullptr;
            b.comp.hessEntryComp = nullptr;
            b.lsys.kktRowStart = nullptr;
            b.lsys.kktValues = nullptr;
            b.lsys.kktDiagExtra = nullptr;
            b.modes.proxDiag = nullptr;
            b.modes.barrierMode = 0;
            b.modes.objSwitchedOff = 0;
            ctx->opt.bar_switchobj = 0;
        }
}

// A solve the MA57 kit refuses is reported in the debug file and the solve
// goes on. (The kit refuses here because it never factored; the back end is
// told otherwise.)
TEST_F(KktSystemTest, Ma57SolveFailureWritesItsInfoLine) {
    make(kShapes[1]);
    QxBarrierFields& b = ctx->bar;
    b.lsys.kkt.form = 1;
    b.lsys.kkt.be.backendCode = kBackendMA57;
    ASSERT_EQ(qxGuard(ctx, [&] {
                  allocKKTStructure(ctx);
                  initKKTSolverControls(ctx);
                  updateKKTmatrix(ctx, 1);
                  return 0;
              }),
              0);
    b.lsys.kkt.be.factorOk = 1;
    ctx->opt.debug = 1;
    ctx->opt.outlev = 1;
    auto* rec = static_cast<QxBarrierDebugLogs*>(std::calloc(1, sizeof(QxBarrierDebugLogs)));
    rec->files[0] = std::tmpfile();
    b.dbg.barrierDebugLogs = rec;
    const Solution s = kktSolve(randomRhs(3), 0);
    EXPECT_EQ(s.rc, 0) << out;
    FILE* f = rec->files[0];
    std::fflush(f);
    std::rewind(f);
    char buf[256] = {0};
    const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_NE(std::string(buf, got).find("MA57CD: KKT INFO[0]=-10\n"), std::string::npos) << std::string(buf, got);
}

// One rewritten norm constraint y0^2 - y1^2 >= 0 over two auxiliary
// variables (rows: the norm row, two auxiliary rows, the bound y0 >= 0):
// the auxiliary diagonals carry -2 lambda and +2 lambda on top of pertH.
TEST_F(KktSystemTest, RewrittenNormRowsAddTheirCurvature) {
    QxBarrierFields& b = ctx->bar;
    ctx->pre.numVarsSolver = 1;
    ctx->pre.numConsSolver = 1;
    b.cone.nNormQuad = 1;
    b.cone.nNormAux = 2;
    b.form.nVars = 3;
    b.form.nEq = 0;
    b.form.nIneq = 1;
    b.form.nFixed = 0;
    b.form.nBounds = 1;
    b.form.nVarBnds = 0;
    b.form.nCons = 3;
    b.form.nSlacks = 2;
    b.form.nPrimal = 5;
    b.form.nRows = 4;
    x = {0.3, 1.5, 0.5, 0.7, 1.2};
    lambda = {0.8, 0.4, -0.2, 0.9};
    jacRow = {0, 0, 1, 2, 1, 2, 3, 0, 3};
    jacCol = {1, 2, 0, 0, 1, 2, 1, 3, 4};
    jacVal = {2 * x[1], -2 * x[2], 1.0, 0.5, -1.0, -1.0, 1.0, -x[3], -x[4]};
    hI = {0};
    hJ = {0};
    hVal = {2.0};
    noDiag = {0, 1, 1};
    honor = {0, 0, 0};
    boundVarIdx = {1};
    mts = {lambda[0] * x[3], lambda[3] * x[4]};
    som = {x[3] / lambda[0], x[4] / lambda[3]};
    pertH = 0.25;
    b.lsys.kkt.pertH = pertH;
    attach();
    for (int32_t form : {0, 1}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(buildKkt(form, kBackendMA57), 0) << out;
        EXPECT_DOUBLE_EQ(b.lsys.kkt.values[b.lsys.kkt.diagPos[1]], -2 * 0.8 + pertH);
        EXPECT_DOUBLE_EQ(b.lsys.kkt.values[b.lsys.kkt.diagPos[2]], 2 * 0.8 + pertH);
        const std::vector<double> rhs = randomRhs(21);
        const Solution s = kktSolve(rhs, 0);
        ASSERT_EQ(s.rc, 0) << out;
        Dense k = fullSystem(false, rowRegs(0.0, 0.0, form == 0));
        k[1][1] += -1.6;
        k[2][2] += 1.6;
        expectMatchesDense(*this, k, rhs, s, "norm");
        freeKKTStructure(ctx);
    }
}

// The direct step's solve buffers live across solves: a larger system later
// in the same context (here a bigger form, then form slacks after bounds)
// grows them, and every solve still matches the dense system.
TEST_F(KktSystemTest, DirectSolveBuffersFollowTheSystemSize) {
    const FormShape* order[] = {&kShapes[2], &kShapes[1], &kShapes[3], &kShapes[0]};
    int64_t lastLength = 0;
    for (const FormShape* f : order)
        for (int32_t form : {2, 1}) {
            SCOPED_TRACE(testing::Message() << "seed " << f->seed << " form " << form);
            make(*f);
            ASSERT_EQ(buildKkt(form, kBackendMA57), 0);
            const QxBarrierFields& b = ctx->bar;
            const std::vector<double> rhs = randomRhs(f->seed + 3);
            Solution s;
            s.xOut.assign(static_cast<size_t>(b.form.nPrimal), 0.0);
            s.lamOut.assign(static_cast<size_t>(b.form.nRows), 0.0);
            s.rc = qxGuard(ctx, [&] {
                double* buf = directSolveRhs(ctx);
                std::copy(rhs.begin(), rhs.end(), buf);
                directSolve(ctx, buf, s.xOut.data(), s.lamOut.data());
                s.rhsAfter.assign(buf, buf + rhs.size());
                return 0;
            });
            ASSERT_EQ(s.rc, 0) << out;
            EXPECT_GE(b.direct.solveWorkLength, std::max<int64_t>(b.lsys.kkt.dim, b.form.nPrimal + b.form.nRows));
            EXPECT_GE(b.direct.solveWorkLength, lastLength);  // grown, never shrunk
            lastLength = b.direct.solveWorkLength;
            expectMatchesDense(*this, fullSystem(false, rowRegs(0.0, 0.0, false)), rhs, s, "direct buffers");
            freeKKTStructure(ctx);
        }
}
