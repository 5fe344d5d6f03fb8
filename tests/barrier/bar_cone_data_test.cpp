// The cone layout built from identification candidates, its release, and
// the option values that the cone set-up adjusts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "barrier/bar_cone.h"
#include "context/context.h"

namespace {

using quarix::QxConeCandidate;

// A context with a solver space of n variables and m constraints, owned by
// the context's allocators.
struct ConeStore {
    QX_context* ctx = QXL_new();
    ConeStore(int32_t n, int32_t m) {
        QxPresolveFields& pre = ctx->pre;
        pre.numVarsSolver = n;
        pre.numConsSolver = m;
        quarix::allocDoubleArray(ctx, &pre.xLoBndsSolver, n);
        quarix::allocDoubleArray(ctx, &pre.xUpBndsSolver, n);
        for (int32_t j = 0; j < n; ++j) {
            pre.xLoBndsSolver[j] = -1e30;
            pre.xUpBndsSolver[j] = 1e30;
        }
        quarix::allocIntArray(ctx, &ctx->bar.form.conBndType, m);
        quarix::allocIntArray(ctx, &ctx->bar.form.conFnType, m);
        for (int32_t i = 0; i < m; ++i) {
            ctx->bar.form.conBndType[i] = 2;
            ctx->bar.form.conFnType[i] = 2;
        }
    }
    ~ConeStore() {
        quarix::freeSOConeConsStuff(ctx);
        quarix::freeIntArray(&ctx->bar.form.conBndType);
        quarix::freeIntArray(&ctx->bar.form.conFnType);
        quarix::freeIntArray(&ctx->pre.solverVarBndType);
        QXL_free(&ctx);
    }
    ConeStore(const ConeStore&) = delete;
    ConeStore& operator=(const ConeStore&) = delete;
    QxBarrierFields& bar() { return ctx->bar; }
};

template <class T>
T* filled(QX_context* ctx, const std::vector<T>& v);
template <>
int32_t* filled(QX_context* ctx, const std::vector<int32_t>& v) {
    int32_t* p = nullptr;
    quarix::allocIntArray(ctx, &p, static_cast<int64_t>(v.size()));
    std::copy(v.begin(), v.end(), p);
    return p;
}
template <>
double* filled(QX_context* ctx, const std::vector<double>& v) {
    double* p = nullptr;
    quarix::allocDoubleArray(ctx, &p, static_cast<int64_t>(v.size()));
    std::copy(v.begin(), v.end(), p);
    return p;
}

// Standard cone on constraint 1: head 2 x0 + 1, tail (x1 - x2, 3 x1 + 4)
// with tail constants (0, 4).
QxConeCandidate standardCone(QX_context* ctx) {
    QxConeCandidate c{};
    c.type = 1;
    c.con = 1;
    c.size = 3;
    c.headNnz = 1;
    c.headCols = filled<int32_t>(ctx, {0});
    c.headVals = filled<double>(ctx, {2.0});
    c.headConst = 1.0;
    c.tailNnz = 3;
    c.tailCols = filled<int32_t>(ctx, {1, 2, 1});
    c.tailRows = filled<int32_t>(ctx, {0, 0, 1});
    c.tailVals = filled<double>(ctx, {1.0, -1.0, 3.0});
    c.tailConst = filled<double>(ctx, {0.0, 4.0});
    return c;
}

// Rotated cone on constraint 0 over heads x3, x4 (2 x3 x4 >= x0^2).
QxConeCandidate rotatedCone(QX_context* ctx) {
    QxConeCandidate c{};
    c.type = 2;
    c.con = 0;
    c.size = 3;
    c.headNnz = 2;
    c.headCols = filled<int32_t>(ctx, {3, 4});
    c.headVals = filled<double>(ctx, {1.0, 1.0});
    c.tailNnz = 3;
    c.tailCols = filled<int32_t>(ctx, {3, 4, 0});
    c.tailRows = filled<int32_t>(ctx, {0, 0, 1});
    c.tailVals = filled<double>(ctx, {1.0, -1.0, std::sqrt(2.0)});
    return c;
}

TEST(ConeStoreLayout, MapConstantsAndMarksOfTwoCones) {
    ConeStore s(5, 3);
    QxConeCandidate c[2] = {standardCone(s.ctx), rotatedCone(s.ctx)};
    quarix::storeSOCones(s.ctx, 2, c);
    QxBarrierFields& b = s.bar();
    ASSERT_EQ(b.cone.coneCount, 2);
    EXPECT_EQ(b.cone.coneDim, 6);
    EXPECT_EQ(b.cone.coneNnz, 9);
    EXPECT_EQ(std::vector<int32_t>(b.cone.coneStart, b.cone.coneStart + 3), (std::vector<int32_t>{0, 3, 6}));
    EXPECT_EQ(std::vector<int32_t>(b.cone.conToCone, b.cone.conToCone + 3), (std::vector<int32_t>{1, 0, -1}));
    EXPECT_EQ(std::vector<int32_t>(b.cone.coneCon, b.cone.coneCon + 2), (std::vector<int32_t>{1, 0}));
    // Head entries first, then the tail rows after the head.
    EXPECT_EQ(std::vector<int32_t>(b.cone.coneMatRow, b.cone.coneMatRow + 9), (std::vector<int32_t>{0, 1, 1, 2, 3, 3, 4, 4, 5}));
    EXPECT_EQ(std::vector<int32_t>(b.cone.coneMatCol, b.cone.coneMatCol + 9), (std::vector<int32_t>{0, 1, 2, 1, 3, 4, 3, 4, 0}));
    EXPECT_EQ(std::vector<double>(b.cone.coneConst, b.cone.coneConst + 6), (std::vector<double>{1, 0, 4, 0, 0, 0}));
    // The cone map as terms of the direct method's Lagrangian.
    EXPECT_EQ(b.cone.coneLists[0].used, 9);
    // Both constraints are cones now.
    EXPECT_EQ(b.form.conBndType[0], 5);
    EXPECT_EQ(b.form.conBndType[1], 5);
    EXPECT_EQ(b.form.conFnType[1], 3);
    EXPECT_EQ(b.form.conBndType[2], 2);
    // Two cones of size 3 are stored as dense KKT blocks: 6 + 6 entries.
    EXPECT_EQ(b.cone.largeCones, 0);
    EXPECT_EQ(b.cone.coneKktNnz, 12);
}

TEST(ConeStoreLayout, RotatedHeadsLoseTheirZeroLowerBoundsUntilRelease) {
    ConeStore s(5, 3);
    QxPresolveFields& pre = s.ctx->pre;
    pre.xLoBndsSolver[0] = 0.0;  // a tail variable keeps its bound
    pre.xLoBndsSolver[3] = 0.0;
    pre.xLoBndsSolver[4] = 0.0;
    QxConeCandidate c[1] = {rotatedCone(s.ctx)};
    quarix::storeSOCones(s.ctx, 1, c);
    EXPECT_EQ(pre.xLoBndsSolver[3], -DBL_MAX);
    EXPECT_EQ(pre.xLoBndsSolver[4], -DBL_MAX);
    EXPECT_EQ(pre.xLoBndsSolver[0], 0.0);
    EXPECT_EQ(s.bar().form.nVarBnds, 1);  // only x0's bound is left
    EXPECT_EQ(pre.solverVarBndType[3], 0);
    quarix::freeSOConeConsStuff(s.ctx);
    EXPECT_EQ(pre.xLoBndsSolver[3], 0.0);
    EXPECT_EQ(pre.xLoBndsSolver[4], 0.0);
    EXPECT_EQ(s.bar().form.nVarBnds, 3);
    EXPECT_EQ(pre.solverVarBndType[4], 1);
    // The rotated quadratic row is an upper-bounded quadratic again.
    EXPECT_EQ(s.bar().form.conBndType[0], 2);
    EXPECT_EQ(s.bar().form.conFnType[0], 2);
    EXPECT_EQ(s.bar().cone.coneCount, 0);
    EXPECT_EQ(s.bar().cone.coneKktNnz, 0);
}

TEST(ConeStoreLayout, ScaledConstraintsScaleTheirCones) {
    ConeStore s(5, 3);
    s.ctx->opt.scale = 1;
    quarix::allocDoubleArray(s.ctx, &s.ctx->pre.scaleFactors, 4);
    for (int i = 0; i < 4; ++i) s.ctx->pre.scaleFactors[i] = 4.0;
    QxConeCandidate c[2] = {standardCone(s.ctx), standardCone(s.ctx)};
    c[1].type = 3;  // a norm record scales by w itself
    c[1].con = 2;
    quarix::storeSOCones(s.ctx, 2, c);
    const QxBarrierFields& b = s.bar();
    EXPECT_DOUBLE_EQ(b.cone.coneMatVal[0], 4.0);   // 2 * sqrt(4)
    EXPECT_DOUBLE_EQ(b.cone.coneConst[2], 8.0);    // 4 * sqrt(4)
    EXPECT_DOUBLE_EQ(b.cone.coneMatVal[4], 8.0);   // 2 * 4
    EXPECT_DOUBLE_EQ(b.cone.coneConst[5], 16.0);   // 4 * 4
    EXPECT_EQ(b.form.conFnType[2], 3);
    quarix::freeSOConeConsStuff(s.ctx);
    EXPECT_EQ(s.bar().form.conFnType[2], 3);  // a norm row keeps its conic type
}

// The options a cone problem runs with; an explicit choice of the user
// stays, and soc (which has no value in use) comes back with the release.
TEST(ConeSetUpOptions, AutomaticValuesTakeTheConeSettings) {
    struct Case {
        int32_t murule, correctors, directinterval, switchrule, soc;
        int32_t wantMurule, wantCorrectors, wantDirect, wantSwitch, wantSoc;
    };
    const Case cases[] = {
        {0, -1, 10, 3, 1, 5, 5, 0, 2, 0},
        {2, 3, 7, 1, 2, 2, 3, 7, 1, 2},
    };
    for (const Case& c : cases) {
        ConeStore s(5, 3);
        QxConeCandidate cand[1] = {standardCone(s.ctx)};
        quarix::storeSOCones(s.ctx, 1, cand);
        std::vector<double> x(10, 0.0), lambda(8, 0.0);
        QxBarrierFields& b = s.bar();
        b.form.nVars = 5;
        b.form.nIneq = 0;
        b.form.nEq = 0;
        b.it.x = x.data();
        b.it.lambda = lambda.data();
        s.ctx->opt.bar_murule = c.murule;
        s.ctx->inUse.bar_murule = c.murule == 0 ? 4 : c.murule;
        s.ctx->opt.bar_maxcorrectors = c.correctors;
        s.ctx->inUse.bar_maxcorrectors = c.correctors < 0 ? 1 : c.correctors;
        s.ctx->inUse.bar_directinterval = c.directinterval;
        s.ctx->inUse.bar_switchrule = c.switchrule;
        s.ctx->opt.soc = c.soc;
        ASSERT_EQ(quarix::initSOConeConsStuff(s.ctx), 0);
        EXPECT_EQ(s.ctx->inUse.bar_murule, c.wantMurule);
        EXPECT_EQ(s.ctx->inUse.bar_maxcorrectors, c.wantCorrectors);
        EXPECT_EQ(s.ctx->inUse.bar_directinterval, c.wantDirect);
        EXPECT_EQ(s.ctx->inUse.bar_switchrule, c.wantSwitch);
        EXPECT_EQ(s.ctx->opt.soc, c.wantSoc);
        // Both cone parts start at e, and so does the scaling point.
        EXPECT_EQ(std::vector<double>(x.begin() + 5, x.begin() + 8), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(std::vector<double>(lambda.begin(), lambda.begin() + 3), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(b.cone.coneWDet[0], 1.0);
        EXPECT_EQ(b.cone.coneStrictAccept, 1);
        // The release gives the caller's soc back for later solves.
        quarix::freeSOConeConsStuff(s.ctx);
        EXPECT_EQ(s.ctx->opt.soc, c.soc);
        b.it.x = b.it.lambda = nullptr;
    }
}

TEST(ConeStoreLayout, NoCandidatesLeaveNoCones) {
    ConeStore s(5, 3);
    quarix::storeSOCones(s.ctx, 0, nullptr);
    EXPECT_EQ(s.bar().cone.coneCount, 0);
    EXPECT_EQ(s.bar().form.conBndType[0], 2);
}

}  // namespace
