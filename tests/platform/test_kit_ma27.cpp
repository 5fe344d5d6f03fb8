// MA27 facade: the workspace that grows and restarts inside the
// factorisation, the analysis space protocol, and its status codes.
#include <gtest/gtest.h>

#include "context/context.h"
#include "kit_fixtures.h"

using namespace kittest;
using namespace quarix;

namespace {

struct Ma27 {
    int64_t icntl[kKitIcntlLen], info[kKitInfoLen];
    double cntl[kKitCntlLen];
    std::vector<int64_t> keep, iwork;
    int64_t nsteps = 0, maxfrt = 0;
    explicit Ma27(int n) : keep(3 * n, 0), iwork(2 * n, 0) { MA27ID(icntl, cntl); }
};

TEST(Ma27Kit, FactorGrowsShortWorkspaceInTheContextAndGoesOn) {
    QX_context* qc = QXL_new();
    const TestMatrix m = kktMatrix(80, 30, 3);
    Ma27 k(m.n);
    int64_t* ifact = nullptr;
    double* fact = nullptr;
    int64_t lifact = 5 + m.n;  // enough for the analysis only
    allocInt64Array(qc, &ifact, lifact);
    MA27AD(m.n, m.nnz(), m.row.data(), m.col.data(), ifact, lifact, k.keep.data(), k.iwork.data(),
           &k.nsteps, k.icntl, k.cntl, k.info);
    ASSERT_EQ(k.info[0], 0);
    const int64_t needReal = k.info[4], needInt = k.info[5];
    ASSERT_GT(needReal, m.nnz());
    ASSERT_GT(needInt, lifact);
    int64_t lfact = m.nnz();  // the values only
    allocDoubleArray(qc, &fact, lfact);
    std::copy(m.val.begin(), m.val.end(), fact);
    MA27BD(qc, m.n, m.nnz(), m.row.data(), m.col.data(), &fact, &lfact, &ifact, &lifact,
           k.keep.data(), k.iwork.data(), k.nsteps, &k.maxfrt, k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], 0);
    EXPECT_EQ(lfact, needReal + needReal / 4);
    EXPECT_EQ(lifact, needInt + needInt / 4);
    EXPECT_EQ(k.info[14], denseInertia(m).neg);
    std::vector<double> b = rhsFor(m.n, 1), x = b, w(k.maxfrt);
    int64_t sinfo[kKitInfoLen];
    MA27CD(m.n, fact, lfact, ifact, lifact, w.data(), k.maxfrt, x.data(), k.iwork.data(), k.nsteps,
           k.icntl, sinfo);
    EXPECT_EQ(sinfo[0], 0);
    EXPECT_LT(relError(x, denseSolve(m, b)), kSolveTol);
    ma27Release(k.keep.data(), ifact, lifact);
    freeDoubleArray(&fact);
    freeInt64Array(&ifact);
    QXL_free(&qc);
}

TEST(Ma27Kit, WithoutContextShortageIsReportedWithTheNeed) {
    const TestMatrix m = indefiniteMatrix(60, 4);
    Ma27 k(m.n);
    std::vector<int64_t> ifact(4, 0);
    MA27AD(m.n, m.nnz(), m.row.data(), m.col.data(), ifact.data(), ifact.size(), k.keep.data(),
           k.iwork.data(), &k.nsteps, k.icntl, k.cntl, k.info);
    ASSERT_EQ(k.info[0], -3);  // the analysis asks for integer space
    ifact.assign(k.info[1] + k.info[1] / 4, 0);
    MA27AD(m.n, m.nnz(), m.row.data(), m.col.data(), ifact.data(), ifact.size(), k.keep.data(),
           k.iwork.data(), &k.nsteps, k.icntl, k.cntl, k.info);
    ASSERT_EQ(k.info[0], 0);
    const int64_t needReal = k.info[4], needInt = k.info[5];
    // Each array one word short of the need in turn.
    for (int shortArray = 0; shortArray < 2; ++shortArray) {
        std::vector<double> factv(needReal - (shortArray == 0 ? 1 : 0));
        std::vector<int64_t> ifv(needInt - (shortArray == 1 ? 1 : 0), 0);
        std::copy(m.val.begin(), m.val.end(), factv.begin());
        double* fact = factv.data();
        int64_t* fi = ifv.data();
        int64_t lfact = factv.size(), lifact = ifv.size();
        MA27BD(nullptr, m.n, m.nnz(), m.row.data(), m.col.data(), &fact, &lfact, &fi, &lifact,
               k.keep.data(), k.iwork.data(), k.nsteps, &k.maxfrt, k.icntl, k.cntl, k.info);
        EXPECT_EQ(k.info[0], shortArray == 0 ? -4 : -3);
        EXPECT_EQ(k.info[1], shortArray == 0 ? needReal : needInt);
        EXPECT_EQ(lfact, static_cast<int64_t>(factv.size()));  // nothing grown
    }
    ma27Release(k.keep.data(), ifact.data(), ifact.size());
}

TEST(Ma27Kit, RankDeficiencyAndUnpivotedZeroPivot) {
    const TestMatrix m = singularMatrix(40, 8);
    Ma27Driver d;
    ASSERT_TRUE(d.analyse(m));
    ASSERT_TRUE(d.factor(m.val));
    EXPECT_EQ(d.info_[0], 3);
    EXPECT_EQ(d.info_[1], m.n - 1);  // the rank
    // A zero diagonal met without pivoting (cntl(1) = 0) is pivot trouble.
    Builder b(2);
    b.add(0, 1, 1.0);
    b.add(0, 0, 0.0);
    b.add(1, 1, 0.0);
    const TestMatrix z = b.finish("swap");
    Ma27Driver nd;
    ASSERT_TRUE(nd.analyse(z));
    nd.cntl_[0] = 0.0;
    EXPECT_FALSE(nd.factor(z.val));
    EXPECT_EQ(nd.info_[0], -5);
    nd.cntl_[0] = 0.1;
    EXPECT_TRUE(nd.factor(z.val));
    EXPECT_EQ(nd.info_[14], 1);
}

// A solve refines from the values in front of fact; one whose solution
// still misses them (here: values changed behind the kit's back, as a
// factor whose pivots grew would) makes the later factorisations pivot
// with a raised threshold (1e-4, then a hundred times more), once per
// factor, until the next analysis.
TEST(Ma27Kit, InaccurateSolveRaisesThePivotThreshold) {
    // Row 1 has the fewest neighbours: its pivot comes first, unpivoted
    // below the threshold 1e-3 and interchanged above.
    Builder bld(4);
    bld.add(0, 0, 1e-3);
    bld.add(0, 1, 1.0);
    bld.add(1, 1, 1.0);
    bld.add(1, 2, 1.0);
    bld.add(1, 3, 1.0);
    bld.add(2, 2, 2.0);
    bld.add(2, 3, 1.0);
    bld.add(3, 3, 3.0);
    const TestMatrix m = bld.finish("small pivot");
    Ma27 k(m.n);
    k.cntl[0] = 1e-8;
    std::vector<int64_t> ifact(200, 0);
    auto analyse = [&] {
        MA27AD(m.n, m.nnz(), m.row.data(), m.col.data(), ifact.data(), ifact.size(), k.keep.data(),
               k.iwork.data(), &k.nsteps, k.icntl, k.cntl, k.info);
        ASSERT_EQ(k.info[0], 0);
    };
    analyse();
    std::vector<double> fv(k.info[4] + 10, 0.0);
    const SymEngine* e = ma27Engine(k.keep.data());
    ASSERT_EQ(symEnginePivotPosition(e)[0], 1);
    const std::vector<double> b = rhsFor(m.n, 1);
    auto solve = [&] {
        std::vector<double> x = b, w(4);
        int64_t sinfo[kKitInfoLen];
        MA27CD(m.n, fv.data(), fv.size(), ifact.data(), ifact.size(), w.data(), k.maxfrt, x.data(),
               k.iwork.data(), k.nsteps, k.icntl, sinfo);
        EXPECT_EQ(sinfo[0], 0);
        return x;
    };
    // Factors and solves the matrix; true when the factor took no interchange.
    auto unpivoted = [&] {
        std::copy(m.val.begin(), m.val.end(), fv.begin());
        double* f = fv.data();
        int64_t* fi = ifact.data();
        int64_t lf = fv.size(), lfi = ifact.size();
        MA27BD(nullptr, m.n, m.nnz(), m.row.data(), m.col.data(), &f, &lf, &fi, &lfi, k.keep.data(),
               k.iwork.data(), k.nsteps, &k.maxfrt, k.icntl, k.cntl, k.info);
        EXPECT_EQ(k.info[0], 0);
        EXPECT_EQ(k.info[14], denseInertia(m).neg);
        const bool plain = symEngineInfo(e).simplicialFactor;
        EXPECT_LT(relError(solve(), denseSolve(m, b)), kSolveTol);
        EXPECT_LT(symEngineInfo(e).backwardError, 1e-12);
        return plain;
    };
    auto miss = [&] {
        fv[0] = 5.0;
        solve();
        EXPECT_GT(symEngineInfo(e).backwardError, 1e-3);
    };
    EXPECT_TRUE(unpivoted());
    EXPECT_TRUE(unpivoted());  // accurate solves leave the threshold alone
    miss();
    miss();                    // the same factor: no second raise
    EXPECT_TRUE(unpivoted());  // 1e-4 still takes the pivot
    miss();
    EXPECT_FALSE(unpivoted());  // 1e-2 does not
    analyse();
    EXPECT_TRUE(unpivoted());
    ma27Release(k.keep.data(), ifact.data(), ifact.size());
}

TEST(Ma27Kit, BadCallsGetCodesNotCrashes) {
    Ma27 k(3);
    std::vector<int64_t> ifact(100, 0);
    const int32_t r[] = {1, 2, 3}, c[] = {1, 2, 3};
    MA27AD(-1, 3, r, c, ifact.data(), ifact.size(), k.keep.data(), k.iwork.data(), &k.nsteps,
           k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], kKitErrOrder);
    MA27AD(3, -2, r, c, ifact.data(), ifact.size(), k.keep.data(), k.iwork.data(), &k.nsteps,
           k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], kKitErrCount);
    MA27AD(3, 3, nullptr, c, ifact.data(), ifact.size(), k.keep.data(), k.iwork.data(), &k.nsteps,
           k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], kKitErrCount);
    // Factor and solve before there is anything to use.
    std::vector<double> fv(100, 1.0);
    double* f = fv.data();
    int64_t* fi = ifact.data();
    int64_t lf = fv.size(), lfi = ifact.size();
    MA27BD(nullptr, 3, 3, r, c, &f, &lf, &fi, &lfi, k.keep.data(), k.iwork.data(), 1, &k.maxfrt,
           k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], kKitErrSequence);
    double x[3] = {1, 2, 3}, w[3];
    MA27CD(3, f, lf, fi, lfi, w, 1, x, k.iwork.data(), 1, k.icntl, k.info);
    EXPECT_EQ(k.info[0], kKitErrSequence);
    // Out-of-range entries are ignored with a warning and counted.
    const int32_t ro[] = {1, 2, 3, 9}, co[] = {1, 2, 3, 1};
    MA27AD(3, 4, ro, co, ifact.data(), ifact.size(), k.keep.data(), k.iwork.data(), &k.nsteps,
           k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], 1);
    EXPECT_EQ(k.info[1], 1);
    const double vals[] = {2.0, -4.0, 8.0, 99.0};
    std::copy(vals, vals + 4, fv.begin());
    MA27BD(nullptr, 3, 3, ro, co, &f, &lf, &fi, &lfi, k.keep.data(), k.iwork.data(), k.nsteps,
           &k.maxfrt, k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], kKitErrCount);  // Z must be the analysed count
    MA27BD(nullptr, 3, 4, ro, co, &f, &lf, &fi, &lfi, k.keep.data(), k.iwork.data(), k.nsteps,
           &k.maxfrt, k.icntl, k.cntl, k.info);
    EXPECT_EQ(k.info[0], 1);
    EXPECT_EQ(k.info[14], 1);
    double y[3] = {2.0, 4.0, 8.0};
    MA27CD(3, f, lf, fi, lfi, w, k.maxfrt, y, k.iwork.data(), k.nsteps, k.icntl, k.info);
    EXPECT_EQ(k.info[0], 0);
    EXPECT_DOUBLE_EQ(y[0], 1.0);
    EXPECT_DOUBLE_EQ(y[1], -1.0);
    EXPECT_DOUBLE_EQ(y[2], 1.0);
    ma27Release(k.keep.data(), ifact.data(), ifact.size());
}

}  // namespace
