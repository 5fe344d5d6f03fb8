// The continuous-solve cut store and the hand-over of its cuts to a node
// pool by the separation driver: once per generator run, Gomory cuts all
// added, lift-and-project cuts only when violated, well scaled and sparse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <utility>
#include <vector>

#include "cuts_test_util.h"
#include "minlp/cuts_continuous.h"

using namespace minlptest;

namespace {

// n integer variables in one knapsack row (so that the driver gathers a row).
CutsModel* model(int n, const CutOptions& o) {
    std::vector<std::pair<int, double>> terms;
    for (int j = 0; j < n; ++j) terms.push_back({j, 1.0});
    return new CutsModel(std::vector<int>(n, kI), {{terms, -kInf, 3.0}}, o);
}

int separate(CutsModel& m, MINLPcutPool* pool) {
    return quarix::CUTSseparate(m.qc, m.qc, 0, pool, m.qc->prob.x, nullptr, nullptr, 1);
}

std::vector<double> poolRow(const MINLPcutPool* pool, int i, int n) {
    std::vector<double> row(n, 0.0);
    const int32_t* start = quarix::poolGetRowStarts(pool);
    for (int k = start[i]; k < start[i + 1]; ++k)
        row[quarix::poolGetColIndices(pool)[k]] = quarix::poolGetCoefs(pool)[k];
    return row;
}

}  // namespace

TEST(CutsStore, DenseCutsKeepOneRowPerFiniteSideAndSurviveGrowth) {
    std::unique_ptr<CutsModel> m(model(3, CutOptions{}));
    QX_context* c = m->qc;
    const double big = c->opt.bndrange;
    struct Case {
        double lo, up;
        std::vector<std::pair<double, double>> rows;  // (sign, rhs) of the rows stored
    };
    const std::vector<Case> cases = {{-DBL_MAX, 4.0, {{1.0, 4.0}}},
                                     {-big, 4.0, {{1.0, 4.0}}},
                                     {2.0, big, {{-1.0, -2.0}}},
                                     {2.0, 4.0, {{1.0, 4.0}, {-1.0, -2.0}}},
                                     {-big, big, {}}};
    const std::vector<double> a{1.0, -2.0, 0.5};
    for (int family : {kMinlpCutGomory, kMinlpCutLiftProject}) {
        quarix::cutsStoreBegin(c, family, 1);
        int stored = 0;
        for (const Case& k : cases) {
            EXPECT_EQ(quarix::cutsStoreAddDense(c, family, a.data(), k.lo, k.up), static_cast<int>(k.rows.size()));
            for (const auto& r : k.rows) {
                double rhs = 0.0;
                const double* row = quarix::cutsStoreRow(c, family, stored++, &rhs);
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(rhs, r.second);
                for (int j = 0; j < 3; ++j) EXPECT_EQ(row[j], r.first * a[j]);
            }
        }
        EXPECT_EQ(quarix::cutsStoreCount(c, family), 5);
        // Rows written before the store grew are intact.
        double rhs = 0.0;
        EXPECT_EQ(quarix::cutsStoreRow(c, family, 0, &rhs)[1], -2.0);
        EXPECT_EQ(rhs, 4.0);
        EXPECT_EQ(quarix::cutsStoreRow(c, family, 5, &rhs), nullptr);
        // A new run starts empty; the result is the caller's to set.
        quarix::cutsStoreSetResult(c, family, -1);
        quarix::cutsStoreBegin(c, family, 2);
        EXPECT_EQ(quarix::cutsStoreCount(c, family), 0);
        EXPECT_EQ(quarix::cutsStoreResult(c, family), -1);
    }
    // Families without a store are ignored.
    EXPECT_EQ(quarix::cutsStoreAddDense(c, kMinlpCutClique, a.data(), -DBL_MAX, 1.0), 0);
    EXPECT_EQ(quarix::cutsStoreCount(c, kMinlpCutClique), 0);
}

TEST(CutsHandOver, GomoryCutsGoToThePoolOncePerRun) {
    CutOptions o;
    o.gomory = 1;
    std::unique_ptr<CutsModel> m(model(3, o));
    QX_context* c = m->qc;
    c->mip.gomoryFlag = 1;
    quarix::cutsStoreBegin(c, kMinlpCutGomory, 2);
    const std::vector<double> cut{1.0, 0.0, -0.5}, tiny{1e-17, -1e-17, 0.0};
    quarix::cutsStoreAddDense(c, kMinlpCutGomory, cut.data(), -DBL_MAX, 1.0);
    quarix::cutsStoreAddDense(c, kMinlpCutGomory, tiny.data(), -DBL_MAX, 2.0);
    quarix::cutsStoreSetResult(c, kMinlpCutGomory, 0);
    NodePool pool(c);
    EXPECT_EQ(separate(*m, pool.pool), 0);
    ASSERT_EQ(quarix::poolGetNumCuts(pool.pool), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(quarix::poolGetScope(pool.pool, i), kPoolScopeGlobal);
        EXPECT_EQ(quarix::poolGetFamilies(pool.pool)[i], kMinlpCutGomory);
        EXPECT_EQ(quarix::poolGetLoBnd(pool.pool, i), -DBL_MAX);
    }
    EXPECT_EQ(poolRow(pool.pool, 0, 3), cut);
    EXPECT_EQ(quarix::poolGetUpBnd(pool.pool, 0), 1.0);
    // Entries at or below 2^-52 are left out: an empty row with its bound.
    EXPECT_EQ(quarix::poolGetRowStarts(pool.pool)[2] - quarix::poolGetRowStarts(pool.pool)[1], 0);
    EXPECT_EQ(quarix::poolGetUpBnd(pool.pool, 1), 2.0);
    EXPECT_EQ(m->stats(kMinlpCutGomory).nodeCuts, 2);
    EXPECT_EQ(m->stats(kMinlpCutGomory).sepCalls, 1);
    EXPECT_EQ(quarix::cutsStoreResult(c, kMinlpCutGomory), 1);

    // A second separation of the same node context hands nothing over.
    EXPECT_EQ(separate(*m, pool.pool), 0);
    EXPECT_EQ(quarix::poolGetNumCuts(pool.pool), 2);
    EXPECT_EQ(m->stats(kMinlpCutGomory).sepCalls, 1);

    // A run that failed, a context without the flag, or the option off:
    // nothing is handed over.
    struct Case {
        int result, flag, option;
    };
    for (const Case& k : {Case{-1, 1, 1}, Case{-2, 1, 2}, Case{0, 0, 1}, Case{0, 1, 0}}) {
        o.gomory = k.option;
        o.mir = 2;  // something for the driver to run when Gomory is off
        m->set(o);
        c->mip.gomoryFlag = k.flag;
        quarix::cutsStoreSetResult(c, kMinlpCutGomory, k.result);
        NodePool fresh(c);
        EXPECT_EQ(separate(*m, fresh.pool), 0);
        EXPECT_EQ(m->stats(kMinlpCutGomory).sepCalls, 0);
        for (int i = 0; i < quarix::poolGetNumCuts(fresh.pool); ++i)
            EXPECT_NE(quarix::poolGetFamilies(fresh.pool)[i], kMinlpCutGomory);
    }
}

TEST(CutsHandOver, LiftAndProjectCutsPassTheAcceptanceTest) {
    struct Case {
        int n;                  // variables of the model
        std::vector<double> a;  // cut coefficients (the rest 0)
        double x;               // every variable's value
        double rhs;
        bool added;
    };
    // feastolabs 0.25: a cut must be violated by more than max(1, |rhs|)/4.
    const std::vector<Case> cases = {
        {3, {1.0}, 1.25, 1.0, false},             // violated by exactly the tolerance
        {3, {1.0}, 1.5, 1.0, true},               // by more
        {3, {1.0}, 3.5, 8.0 / 3.0, true},         // tolerance scaled by |rhs|: 0.8333 > 0.6667
        {3, {1.0}, 3.2, 8.0 / 3.0, false},        // 0.5333 < 0.6667
        {3, {1e6, 1.0}, 2.0, 1.0, false},         // largest / smallest magnitude 1e6
        {3, {999999.0, 1.0}, 2.0, 1.0, true},     // just below
        {9, std::vector<double>(9, 1.0), 1.0, 1.0, true},   // below 10 variables: no density test
        {10, {1.0, 1.0, 1.0}, 1.0, 1.0, true},    // 3 <= 3.5
        {10, {1.0, 1.0, 1.0, 1.0}, 1.0, 1.0, false},  // 4 > 3.5
        {3, {0.0}, 1.0, -1.0, false},             // no nonzero: rejected
    };
    for (const Case& k : cases) {
        CutOptions o;
        o.liftproject = 1;
        std::unique_ptr<CutsModel> m(model(k.n, o));
        QX_context* c = m->qc;
        c->opt.feastolabs = 0.25;
        c->mip.liftProjectFlag = 1;
        for (int j = 0; j < k.n; ++j) c->prob.x[j] = k.x;
        std::vector<double> a(k.n, 0.0);
        std::copy(k.a.begin(), k.a.end(), a.begin());
        quarix::cutsStoreBegin(c, kMinlpCutLiftProject, 1);
        quarix::cutsStoreAddDense(c, kMinlpCutLiftProject, a.data(), -DBL_MAX, k.rhs);
        quarix::cutsStoreSetResult(c, kMinlpCutLiftProject, 0);
        NodePool pool(c);
        EXPECT_EQ(separate(*m, pool.pool), 0);
        int added = 0;
        for (int i = 0; i < quarix::poolGetNumCuts(pool.pool); ++i) {
            if (quarix::poolGetFamilies(pool.pool)[i] != kMinlpCutLiftProject) continue;
            ++added;
            EXPECT_EQ(quarix::poolGetScope(pool.pool, i), kPoolScopeGlobal);
            EXPECT_EQ(poolRow(pool.pool, i, k.n), a);
            EXPECT_EQ(quarix::poolGetUpBnd(pool.pool, i), k.rhs);
        }
        EXPECT_EQ(added, k.added ? 1 : 0) << "n " << k.n << " x " << k.x << " rhs " << k.rhs;
        EXPECT_EQ(m->stats(kMinlpCutLiftProject).nodeCuts, added);
        EXPECT_EQ(m->stats(kMinlpCutLiftProject).sepCalls, 1);
        EXPECT_EQ(quarix::cutsStoreResult(c, kMinlpCutLiftProject), 1);
    }
}
