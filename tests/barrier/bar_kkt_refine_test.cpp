// Iterative refinement of the two solves, driven through a linear-solver
// callback whose solves are scripted to be inexact: the number of solves,
// the stop at the residual target, the best iterate kept, the counters and
// flags the refinement leaves, and non-finite solution entries.
#include <limits>

#include "bar_kkt_system_fixture.h"

using namespace quarix;
using bartest::FormShape;
using bartest::KktSystemTest;
using bartest::relErr;

namespace {

// Solves exactly and returns factor[i] times the solution on the i-th solve
// (the last factor repeats); badValue in entry badEntry when set.
struct InexactSolver {
    int n = 0;
    std::vector<double> dense;
    std::vector<double> factor{1.0};
    int solves = 0;
    int badEntry = -1;
    double badValue = std::numeric_limits<double>::quiet_NaN();
};

int inexact(QX_context*, QX_linsolverRequest* req, QX_linsolverResult* res, void* user) {
    auto* s = static_cast<InexactSolver*>(user);
    if (req->phase == 2) {
        s->n = req->linsysSize;
        s->dense.assign(static_cast<size_t>(s->n) * s->n, 0.0);
        for (int j = 0; j < s->n; ++j)
            for (int64_t p = req->colStarts[j]; p < req->colStarts[j + 1]; ++p) {
                const int i = req->rowIndices[p];
                s->dense[static_cast<size_t>(i) * s->n + j] = s->dense[static_cast<size_t>(j) * s->n + i] =
                    req->values[p];
            }
        res->negeig = 0;
        return 0;
    }
    if (req->phase == 3) {
        bartest::Dense a(static_cast<size_t>(s->n), std::vector<double>(static_cast<size_t>(s->n)));
        for (int i = 0; i < s->n; ++i)
            for (int j = 0; j < s->n; ++j) a[i][j] = s->dense[static_cast<size_t>(i) * s->n + j];
        const std::vector<double> x = bartest::denseSolve(a, std::vector<double>(req->rhs, req->rhs + s->n));
        const double f = s->factor[std::min<size_t>(static_cast<size_t>(s->solves), s->factor.size() - 1)];
        for (int i = 0; i < s->n; ++i) res->solution[i] = f * x[static_cast<size_t>(i)];
        if (s->badEntry >= 0) res->solution[s->badEntry] = s->badValue;
        ++s->solves;
    }
    return 0;
}

class Refinement : public KktSystemTest {
public:
    InexactSolver solver;
    std::vector<double> rhs, exact;
    void SetUp() override {
        KktSystemTest::SetUp();
        ctx->linsolverCallback = reinterpret_cast<void*>(inexact);
        ctx->linsolverUserPtr = &solver;
    }
    void TearDown() override {
        ctx->linsolverCallback = nullptr;
        KktSystemTest::TearDown();
    }
    // The exact full KKT solution [dx; ds; y] for the problem and rhs.
    void prepare(int32_t form, bool aug = false) {
        make(FormShape{6, 2, 3, 1, 4, 11u});
        ASSERT_EQ(aug ? buildAug(form, kBackendCallback) : buildKkt(form, kBackendCallback), 0) << out;
        rhs = randomRhs(3);
        exact = bartest::denseSolve(fullSystem(aug, rowRegs(0.0, 0.0, form == 0)), rhs);
        solver.solves = 0;
    }
    // The variable part: linear in the condensed solution (the slack part
    // and the eliminated multipliers are affine in it).
    std::vector<double> primalOf(const std::vector<double>& v) const {
        return std::vector<double>(v.begin(), v.begin() + ctx->bar.form.nVars);
    }
};

}  // namespace

// Solves that are half right: each pass halves the residual, so the
// refinement runs until its pass limit (maxRefine or linsolver_maxitref).
TEST_F(Refinement, PassLimitOfTheKktSolve) {
    const struct {
        int32_t maxRefine, maxitref, solves;
    } cases[] = {{0, 0, 1}, {0, 2, 3}, {3, 2, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxRefine << " " << c.maxitref);
        prepare(1);
        ctx->opt.linsolver_maxitref = c.maxitref;
        solver.factor = {0.5};
        ctx->bar.lsys.kkt.regCount = 0;
        const Solution s = kktSolve(rhs, c.maxRefine);
        ASSERT_EQ(s.rc, 0) << out;
        EXPECT_EQ(solver.solves, c.solves);
        // After k solves the iterate is (1 - 2^-k) of the solution.
        std::vector<double> expect = primalOf(exact);
        for (double& v : expect) v *= 1.0 - std::pow(0.5, c.solves);
        EXPECT_LT(relErr(primalOf(s.xOut), expect), 1e-10);
        // Each pass that missed 1e-6 raised the counter.
        EXPECT_EQ(ctx->bar.lsys.kkt.regCount, c.maxRefine + c.maxitref > 0 ? c.solves : 0);
        freeKKTStructure(ctx);
    }
}

TEST_F(Refinement, AccurateSolveStopsAfterOnePass) {
    prepare(2);
    solver.factor = {1.0 - 1e-9};
    const Solution s = kktSolve(rhs, 5);
    EXPECT_EQ(solver.solves, 1);
    EXPECT_EQ(ctx->bar.lsys.kkt.inaccurate, 0);
    EXPECT_LT(relErr(primalOf(s.xOut), primalOf(exact)), 1e-8);
}

TEST_F(Refinement, WorseIterateIsDroppedForTheBest) {
    prepare(2);
    ctx->opt.linsolver_maxitref = 5;
    // The second solve overshoots: its iterate is 0.5 - 3 * 0.5 = -1 of the
    // solution, a larger residual; the first iterate is returned.
    solver.factor = {0.5, -3.0};
    const Solution s = kktSolve(rhs, 0);
    EXPECT_EQ(solver.solves, 2);
    std::vector<double> expect = primalOf(exact);
    for (double& v : expect) v *= 0.5;
    EXPECT_LT(relErr(primalOf(s.xOut), expect), 1e-10);
    // Form bounds ended far from the target: the direct step is told.
    EXPECT_EQ(ctx->bar.lsys.kkt.inaccurate, 1);
}

TEST_F(Refinement, NonFiniteEntriesBecomeZero) {
    // A NaN in the first entry, an infinity in the last (past the scan's
    // blocks of four unless the order is a multiple of four).
    prepare(0);
    ctx->opt.linsolver_maxitref = 0;
    const size_t n = exact.size();
    for (const auto& [entry, value] : {std::pair<size_t, double>{0, std::numeric_limits<double>::quiet_NaN()},
                                       std::pair<size_t, double>{n - 1, std::numeric_limits<double>::infinity()}}) {
        SCOPED_TRACE(entry);
        solver.badEntry = static_cast<int>(entry);
        solver.badValue = value;
        const Solution s = kktSolve(rhs, 0);
        ASSERT_EQ(s.rc, 0);
        std::vector<double> z = s.xOut;
        for (double y : s.lamOut) z.push_back(-y);
        ASSERT_EQ(z.size(), n);
        EXPECT_EQ(z[entry], 0.0);
        for (size_t i = 0; i < n; ++i) {
            if (i != entry) {
                EXPECT_NEAR(z[i], exact[i], 1e-10 * (1 + std::fabs(exact[i])));
            }
        }
    }
}

TEST_F(Refinement, AugmentedSolveKeepsTheBestOfItsPasses) {
    // Never below 1e-6 within 5 passes: six solves, the best (last) iterate.
    prepare(2, true);
    solver.factor = {0.9};  // residual ratio 0.1^k after k solves
    Solution s = augSolve(rhs, 5);
    EXPECT_EQ(solver.solves, 6);
    std::vector<double> expect = primalOf(exact);
    for (double& v : expect) v *= 1.0 - 1e-6;
    EXPECT_LT(relErr(primalOf(s.xOut), expect), 1e-9);
    EXPECT_EQ(ctx->bar.lsys.aug.inaccurate, 0);
    // A worse second pass does not replace the first.
    solver.solves = 0;
    solver.factor = {0.5, -3.0, 0.0};
    s = augSolve(rhs, 2);
    EXPECT_EQ(solver.solves, 3);
    expect = primalOf(exact);
    for (double& v : expect) v *= 0.5;
    EXPECT_LT(relErr(primalOf(s.xOut), expect), 1e-10);
    EXPECT_EQ(ctx->bar.lsys.aug.inaccurate, 1);
    // A residual ratio within 1e-6 after the first solve: one solve.
    solver.solves = 0;
    solver.factor = {1.0 - 1e-8};
    s = augSolve(rhs, 5);
    EXPECT_EQ(solver.solves, 1);
    // No refinement asked: one solve, whatever its accuracy.
    solver.solves = 0;
    solver.factor = {0.5};
    s = augSolve(rhs, 0);
    EXPECT_EQ(solver.solves, 1);
}
