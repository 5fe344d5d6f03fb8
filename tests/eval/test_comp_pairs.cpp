// The complementarity routines of the barrier and active-set methods on
// small solver-space pairs.
#include <gtest/gtest.h>

#include <vector>

#include "context/context.h"
#include "eval/eval_internal.h"
#include "eval_test_util.h"

namespace {

using evaltest::Context;

// Solver-space pairs installed in a bare context (views of the test's
// vectors, detached at the end).
struct Pairs {
    // The pointers are taken from the members after the move, so they refer to storage that lives
    // as long as this object. An empty pair list sets mpec to 0, which marks the space as having
    // no pairs.
    Pairs(QX_context* q, int n, std::vector<int> a, std::vector<int> b) : qc(q), ia(std::move(a)), ib(std::move(b)) {
        qc->pre.numVarsSolver = n;
        qc->pre.numCompConsSolver = static_cast<int32_t>(ia.size());
        qc->pre.mpec = ia.empty() ? 0 : 1;
        qc->pre.solverIndexComps1 = ia.data();
        qc->pre.solverIndexComps2 = ib.data();
    }
    // Tests declare the Context before the Pairs, so this destructor runs first and the context is
    // torn down with null pointers instead of addresses inside test vectors. It also clears the
    // Hessian and KKT pointers that individual tests install later. It only overwrites them, so it
    // does not matter that those vectors may already be gone.
    ~Pairs() {
        qc->pre.solverIndexComps1 = nullptr;
        qc->pre.solverIndexComps2 = nullptr;
        qc->pre.solverHessIndex1 = nullptr;
        qc->pre.solverHessIndex2 = nullptr;
        QxBarrierFields& bar = qc->bar;
        bar.comp.hessEntryComp = nullptr;
        bar.comp.compHessPos = nullptr;
        bar.lsys.kktRowStart = nullptr;
        bar.lsys.kktValues = nullptr;
        bar.lsys.kktDiagExtra = nullptr;
    }
    QX_context* qc;
    std::vector<int> ia, ib;
};

TEST(CompPairs, ResidualAndViolation) {
    Context t;
    Pairs p(t.qc, 5, {0, 2}, {1, 4});
    const std::vector<double> x = {0.5, 2.0, -1.0, 7.0, 3.0};
    // The residual is a signed sum of products: 0.5 * 2 = 1 for pair 0 and -1 * 3 = -3 for pair 1,
    // together -2. A negative member is not clipped here, unlike in the violation.
    EXPECT_DOUBLE_EQ(quarix::complementarityResidual(t.qc, x.data()), 0.5 * 2.0 + (-1.0) * 3.0);
    // For the violation the smaller member of a pair counts. Pair 0 gives min(0.5, 2) = 0.5, and
    // pair 1 gives -1, which adds nothing.
    EXPECT_DOUBLE_EQ(quarix::complementarityViolation(t.qc, x.data()), 0.5);
    // A pair below 0 on one side is no violation.
    const std::vector<double> y = {-0.5, 2.0, -1.0, 7.0, 3.0};
    EXPECT_DOUBLE_EQ(quarix::complementarityViolation(t.qc, y.data()), 0.0);
    // This second object replaces the installed pairs with an empty set while p is still alive.
    // Both functions must then return exactly 0 without reading x through the index lists.
    Pairs none(t.qc, 5, {}, {});
    EXPECT_EQ(quarix::complementarityResidual(t.qc, x.data()), 0.0);
    EXPECT_EQ(quarix::complementarityViolation(t.qc, x.data()), 0.0);
}

TEST(CompPairs, MultipliersAtThePairsRows) {
    Context t;
    Pairs p(t.qc, 4, {0, 2}, {3, 1});
    // The pair multipliers are the last rows: 5 - 2 = 3 is the row of pair 0 and 4 that of pair 1.
    // The value 9 in rows 0 to 2 is a marker that shows the constraint multipliers are left
    // untouched.
    t.qc->as.asNumRows = 5;  // 3 constraint rows, then the 2 pairs
    const std::vector<double> x = {2.0, 1e-20, 0.0, 1e-3};
    std::vector<double> lambda = {9, 9, 9, -4.0, 0.7};
    std::vector<double> g = {0.5, -3.0, 0.25, 4.0};
    // Pair 0: x0 > x3: t = -g[3] / x0 = -2 -> 0. Pair 1: x2 < x1 = 1e-20,
    // not above 2^-52: the old multiplier 0.7 stays.
    const double gmax = quarix::complementarityMultipliers(t.qc, x.data(), lambda.data(), g.data());
    EXPECT_EQ(lambda[3], 0.0);
    EXPECT_EQ(lambda[4], 0.7);
    EXPECT_EQ(std::vector<double>(lambda.begin(), lambda.begin() + 3), (std::vector<double>{9, 9, 9}));
    EXPECT_DOUBLE_EQ(g[0], 0.5);
    EXPECT_DOUBLE_EQ(g[3], 4.0);
    // Each member's gradient grows by the multiplier times the other member's value. Pair 1 is (2,
    // 1), so g[2] gains x1 * 0.7 and g[1] gains x2 * 0.7, even though the multiplier itself was
    // kept.
    EXPECT_DOUBLE_EQ(g[2], 0.25 + 1e-20 * 0.7);
    EXPECT_DOUBLE_EQ(g[1], -3.0 + 0.0 * 0.7);
    // The return value matches the largest magnitude in the updated gradient, here g[3] = 4.
    EXPECT_DOUBLE_EQ(gmax, 4.0);

    // A multiplier that zeroes the gradient of the variable near 0.
    std::vector<double> g2 = {0.5, -3.0, 0.25, -4.0};
    lambda[3] = 0.0;
    quarix::complementarityMultipliers(t.qc, x.data(), lambda.data(), g2.data());
    // x0 = 2 is the larger member, so the multiplier is -g[3] / x0 = 4 / 2 = 2. Adding 2 * x0 to
    // g[3] = -4 gives 0, while g[0] gains only 2 * x3 = 0.002.
    EXPECT_DOUBLE_EQ(lambda[3], 2.0);
    EXPECT_DOUBLE_EQ(g2[3], 0.0);
    EXPECT_DOUBLE_EQ(g2[0], 0.5 + 1e-3 * 2.0);
    // Equal values keep the previous multiplier, clipped at 0.
    const std::vector<double> tie = {1.0, 0.0, 0.0, 1.0};
    lambda[3] = -3.0;
    std::vector<double> g3 = {0, 0, 0, 0};
    quarix::complementarityMultipliers(t.qc, tie.data(), lambda.data(), g3.data());
    EXPECT_EQ(lambda[3], 0.0);
}

TEST(CompPairs, Error) {
    Context t;
    Pairs p(t.qc, 4, {0, 2}, {1, 3});
    // The row offset is 3 - 2 = 1, so lambda[0] = 100 belongs to the constraint row. Reading it as
    // a pair multiplier would change the result.
    t.qc->as.asNumRows = 3;  // 1 constraint row, then the pairs
    const std::vector<double> x = {2.0, 3.0, 0.1, 0.1};
    const std::vector<double> lambda = {100.0, -0.5, 50.0};
    // Pair 0: min(|-0.5 * 6|, 6, 0.5) = 0.5; pair 1: min(0.5, 0.01, 50) = 0.01.
    EXPECT_DOUBLE_EQ(quarix::complementarityError(t.qc, x.data(), lambda.data()), 0.5);
}

// Each row starts from penalty 10 and stall count 3. The update either multiplies the penalty by
// 10 and resets the count to 0, or keeps the penalty and raises the count to 4; the rows pick out
// the conditions that decide between the two.
TEST(CompPairs, PenaltyUpdate) {
    struct Case {
        const char* name;
        double violation;   // compViolation (feasScale 1, mu 1e-2)
        int feasible;       // everFeasible, with feasTol >= feasErrNoComp
        int iters;
        int force;
        double sumPrev;
        double maxMult;
        double rho;         // expected penalty afterwards (starts at 10)
        int stall;          // expected stall count (starts at 3)
    } cases[] = {
        {"violated and not falling", 1.0, 1, 5, 0, 1.0, 0.0, 100.0, 0},
        {"violated and falling", 1.0, 1, 5, 0, 10.0, 0.0, 10.0, 4},
        {"not violated, feasible", 1e-3, 1, 5, 0, 1.0, 0.0, 10.0, 4},
        {"not violated, no feasible point yet", 1e-3, 0, 5, 0, 1.0, 0.0, 100.0, 0},
        {"first iteration", 1.0, 1, 1, 0, 1.0, 0.0, 10.0, 4},
        {"forced on the first iteration", 1.0, 1, 1, 1, 10.0, 5.0, 100.0, 0},
        {"multipliers grew", 1.0, 1, 5, 0, 1.0, 5.0, 10.0, 4},
    };
    for (const Case& c : cases) {
        Context t;
        Pairs p(t.qc, 2, {0}, {1});
        QX_context* qc = t.qc;
        qc->pre.presolvedObjType = 1;
        QxBarrierFields& bar = qc->bar;
        bar.comp.complPenalty = 10.0;
        bar.comp.compStallCount = 3;
        bar.comp.compLambdaRef = 1.0;
        bar.comp.compLambdaFloor = 1e-7;
        // The violation is set directly rather than derived from x, so a row can choose its side
        // of the test against mu independently of the pair product. Values of 1.0 and 1e-3 lie on
        // either side of mu = 1e-2.
        bar.comp.compViolation = c.violation;
        qc->feasScale = 1.0;
        bar.muRule.mu = 1e-2;
        bar.meas.feasTol = 1.0;
        bar.comp.feasErrNoComp = 0.5;
        bar.meas.everFeasible = c.feasible;
        qc->numIters = c.iters;
        bar.comp.compForceIncrease = c.force;
        bar.comp.compSumPrev = c.sumPrev;
        bar.comp.maxMultiplier = c.maxMult;
        // The product 1.5 * 2.0 = 3.0 is the new sum. Against a previous sum of 1.0 it has not
        // fallen, and against 10.0 it has.
        const std::vector<double> x = {1.5, 2.0};
        quarix::updateComplementarityPenalty(qc, x.data());
        EXPECT_EQ(bar.comp.complPenalty, c.rho) << c.name;
        EXPECT_EQ(bar.comp.compStallCount, c.stall) << c.name;
        EXPECT_EQ(bar.comp.compSum, 3.0) << c.name;
        // The new sum becomes the previous one on every row, raised or not, so the next update
        // compares with the latest iterate.
        EXPECT_EQ(bar.comp.compSumPrev, 3.0) << c.name;
        if (c.stall == 0) {
            // Only a raise moves the multiplier reference. With maxMult 0 the floor 1e-7 takes
            // over, and in the forced row the reference becomes 5.
            EXPECT_EQ(bar.comp.compLambdaRef, std::max(c.maxMult, 1e-7)) << c.name;
        }
    }
    // The penalty never exceeds 1e20, and a model without objective is left alone.
    Context t;
    Pairs p(t.qc, 2, {0}, {1});
    QX_context* qc = t.qc;
    qc->pre.presolvedObjType = 1;
    qc->bar.comp.complPenalty = 5e19;
    qc->bar.comp.compViolation = 1.0;
    qc->bar.comp.compForceIncrease = 1;
    qc->numIters = 3;
    const std::vector<double> x = {1.0, 1.0};
    quarix::updateComplementarityPenalty(qc, x.data());
    // Ten times 5e19 would be 5e20, so the cap takes effect. The second call starts at the cap and
    // must stay there.
    EXPECT_EQ(qc->bar.comp.complPenalty, 1e20);
    quarix::updateComplementarityPenalty(qc, x.data());
    EXPECT_EQ(qc->bar.comp.complPenalty, 1e20);
    qc->pre.presolvedObjType = -1;
    // The value -1 is a marker. Had the update run, the sum would have become 1 * 1 = 1.
    qc->bar.comp.compSum = -1.0;
    quarix::updateComplementarityPenalty(qc, x.data());
    EXPECT_EQ(qc->bar.comp.compSum, -1.0);
}

TEST(CompPairs, HessianPositionsByHessianOption) {
    // Dense quasi-Newton: packed upper triangle of 4 variables; (2, 1) is at
    // 1*4 - 0 + 1 = 5.
    {
        Context t;
        Pairs p(t.qc, 4, {2, 0}, {1, 3});
        QX_context* qc = t.qc;
        qc->inUse.hessopt = 2;
        qc->pre.solverHessNnz = 10;
        // The fill values 7 and 9 are neither valid marks nor expected positions, so an entry that
        // the mapping skips would show up in the comparison.
        std::vector<int32_t> entryComp(10, 7);
        std::vector<int64_t> pos(4, 9);
        qc->bar.comp.hessEntryComp = entryComp.data();
        qc->bar.comp.compHessPos = pos.data();
        EXPECT_EQ(quarix::mapComplementarityHessianEntries(qc), 0);
        EXPECT_EQ(pos[0], 5);
        // The pair (0, 3) lies in the first packed row, which holds positions 0 to 3.
        // hessEntryComp is the reverse map: position 3 names pair 1, position 5 names pair 0 and
        // the rest are -1. The dense triangle has a place for every pair, so no extra entries are
        // counted.
        EXPECT_EQ(pos[1], 3);
        EXPECT_EQ(entryComp, (std::vector<int32_t>{-1, -1, -1, 1, -1, 0, -1, -1, -1, -1}));
        EXPECT_EQ(qc->bar.comp.numCompHessExtra, 0);
    }
    // L-BFGS: consecutive positions after the block's own entries.
    {
        Context t;
        Pairs p(t.qc, 4, {2, 0}, {1, 3});
        QX_context* qc = t.qc;
        qc->inUse.hessopt = 6;
        qc->bar.comp.hessExtraBase = 12;
        std::vector<int64_t> pos(4, 9);
        qc->bar.comp.compHessPos = pos.data();
        quarix::mapComplementarityHessianEntries(qc);
        // With base 12 the pair at index i gets position 12 + i. Nothing is looked up in a
        // pattern, so both pairs count as extra entries.
        EXPECT_EQ(pos[0], 12);
        EXPECT_EQ(pos[1], 13);
        EXPECT_EQ(qc->bar.comp.numCompHessExtra, 2);
    }
    // Exact Hessian: the pattern entry of the pair in either order, or an
    // appended position after the pattern and the extra block entries.
    {
        Context t;
        Pairs p(t.qc, 4, {2, 0, 1}, {1, 3, 3});
        QX_context* qc = t.qc;
        qc->inUse.hessopt = 1;
        std::vector<int32_t> h1 = {0, 1, 1, 2};
        std::vector<int32_t> h2 = {0, 1, 2, 2};
        qc->pre.solverHessNnz = 4;
        qc->pre.solverHessIndex1 = h1.data();
        qc->pre.solverHessIndex2 = h2.data();
        qc->bar.comp.hessExtraBase = 2;
        std::vector<int32_t> entryComp(4, 7);
        std::vector<int64_t> pos(4, 9);
        qc->bar.comp.hessEntryComp = entryComp.data();
        qc->bar.comp.compHessPos = pos.data();
        quarix::mapComplementarityHessianEntries(qc);
        // The pair is given as (2, 1) but the pattern stores (1, 2), so the lookup has to ignore
        // the order of the members. Pairs (0, 3) and (1, 3) are absent and are numbered 0 and 1
        // among the appended ones, which gives positions 6 and 7.
        EXPECT_EQ(pos[0], 2);          // (1, 2) in the pattern
        EXPECT_EQ(pos[1], 4 + 2 + 0);  // appended
        EXPECT_EQ(pos[2], 4 + 2 + 1);
        EXPECT_EQ(entryComp, (std::vector<int32_t>{-1, -1, 0, -1}));
        EXPECT_EQ(qc->bar.comp.numCompHessExtra, 2);
    }
    // No pairs: the entry marks are cleared and nothing else happens.
    {
        Context t;
        Pairs p(t.qc, 2, {}, {});
        QX_context* qc = t.qc;
        qc->inUse.hessopt = 1;
        qc->pre.solverHessNnz = 2;
        std::vector<int32_t> entryComp(2, 7);
        qc->bar.comp.hessEntryComp = entryComp.data();
        qc->bar.comp.numCompHessExtra = 5;
        EXPECT_EQ(quarix::mapComplementarityHessianEntries(qc), 0);
        EXPECT_EQ(entryComp, (std::vector<int32_t>{-1, -1}));
        EXPECT_EQ(qc->bar.comp.numCompHessExtra, 0);
    }
}

TEST(CompPairs, KktValuesInTheAssemblyOrder) {
    // Pattern of 3 variables: (0,0) (0,1) (1,1) (1,2) (2,2); the pair (1, 0)
    // sits on entry (0,1), the pair (2, 0) is not in the pattern and is
    // appended to row 0. Row 1 has an extra diagonal entry.
    Context t;
    Pairs p(t.qc, 3, {1, 2}, {0, 0});
    QX_context* qc = t.qc;
    std::vector<int32_t> h1 = {0, 0, 1, 1, 2};
    std::vector<int32_t> h2 = {0, 1, 1, 2, 2};
    qc->pre.solverHessNnz = 5;
    qc->pre.solverHessIndex1 = h1.data();
    qc->pre.solverHessIndex2 = h2.data();
    std::vector<int32_t> entryComp(5, -1);
    std::vector<int64_t> pos(3, -1);
    qc->bar.comp.hessEntryComp = entryComp.data();
    qc->bar.comp.compHessPos = pos.data();
    for (int hessopt : {1, 7}) {
        qc->inUse.hessopt = hessopt;
        quarix::mapComplementarityHessianEntries(qc);
        ASSERT_EQ(pos[0], 1);
        ASSERT_EQ(pos[1], 5);  // appended
        // Rows: 0 -> (0,0) (0,1) pair1; 1 -> (1,1) (1,2) diag; 2 -> (2,2).
        std::vector<int64_t> rowStart = {1, 4, 7};
        std::vector<double> kkt(8, 0.0);
        std::vector<int32_t> diagExtra = {0, 1};
        qc->bar.lsys.kktRowStart = rowStart.data();
        qc->bar.lsys.kktValues = kkt.data();
        qc->bar.lsys.kktNumRows = 3;
        qc->bar.lsys.kktDiagExtra = diagExtra.data();
        qc->bar.lsys.kktNumDiagExtra = 2;
        qc->bar.comp.complPenalty = 10.0;
        quarix::addComplementarityKKTEntries(qc);
        EXPECT_EQ(kkt, (std::vector<double>{0, 10, 10, 0, 0, 0, 0, 0})) << hessopt;
        qc->bar.modes.objSwitchedOff = 1;
        quarix::addComplementarityKKTEntries(qc);
        // With the objective switched off the weight is 1 instead of the penalty 10. The shared
        // pattern entry is added to, 10 + 1 = 11, because it also carries Hessian values. The
        // appended entry belongs to its pair alone and is overwritten, so it becomes 1 and not 11.
        EXPECT_EQ(kkt, (std::vector<double>{0, 11, 1, 0, 0, 0, 0, 0})) << hessopt;
        qc->bar.modes.objSwitchedOff = 0;
    }
    // Not with finite-difference products, nor without pairs in the space.
    std::vector<int64_t> rowStart = {1, 4, 7};
    std::vector<double> kkt(8, 0.0);
    // The vectors of the loop above are gone, so fresh row starts and values are installed before
    // the next calls.
    qc->bar.lsys.kktRowStart = rowStart.data();
    qc->bar.lsys.kktValues = kkt.data();
    qc->inUse.hessopt = 4;
    quarix::addComplementarityKKTEntries(qc);
    qc->inUse.hessopt = 1;
    qc->pre.mpec = 0;
    quarix::addComplementarityKKTEntries(qc);
    EXPECT_EQ(kkt, std::vector<double>(8, 0.0));
}

TEST(CompPairs, HessianVectorShare) {
    Context t;
    Pairs p(t.qc, 4, {0, 3}, {2, 1});
    QX_context* qc = t.qc;
    qc->bar.comp.complPenalty = 10.0;
    const std::vector<double> v = {1.0, 2.0, 3.0, 4.0};
    for (int hessopt = 1; hessopt <= 7; ++hessopt) {
        qc->inUse.hessopt = hessopt;
        std::vector<double> w(4, 1.0);
        quarix::addComplementarityHessVec(qc, v.data(), w.data());
        if (hessopt == 4) {
            EXPECT_EQ(w, std::vector<double>(4, 1.0));
        } else {
            // Each member receives the penalty times the other member of v: w[0] gains 10 * v[2] =
            // 30 and w[2] gains 10 * v[0] = 10, with 1 and 3 paired likewise. Starting w at 1
            // shows that the share is added and does not replace what is there.
            EXPECT_EQ(w, (std::vector<double>{1 + 30.0, 1 + 40.0, 1 + 10.0, 1 + 20.0})) << hessopt;
        }
    }
    qc->inUse.hessopt = 1;
    qc->bar.modes.objSwitchedOff = 1;
    std::vector<double> w(4, 0.0);
    quarix::addComplementarityHessVec(qc, v.data(), w.data());
    // The same exchange with weight 1: each entry of w is simply the partner's entry of v.
    EXPECT_EQ(w, (std::vector<double>{3.0, 4.0, 1.0, 2.0}));
}

}  // namespace
