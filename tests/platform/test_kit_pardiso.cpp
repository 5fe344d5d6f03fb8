// PARDISO facade: the phases, the iparm fields the callers set and read,
// its error codes and the release of the handle.
#include <gtest/gtest.h>

#include "kit_fixtures.h"

using namespace kittest;
using namespace quarix;

namespace {

struct Pardiso {
    void* pt[kPardisoHandleLen] = {};
    int64_t iparm[kPardisoIparmLen] = {};
    int64_t maxfct = 1, mnum = 1, mtype = -2, nrhs = 1, msglvl = 0;
    std::vector<int64_t> ia, ja;
    std::vector<double> a;
    int64_t n = 0;
    explicit Pardiso(const TestMatrix& m) : ia(m.rowStarts64()), ja(m.cols64()), a(m.val), n(m.n) {
        iparm[0] = 1;
        iparm[1] = 2;
        iparm[9] = 12;
    }
    ~Pardiso() { call(-1, nullptr, nullptr); }
    int64_t call(int64_t phase, double* b, double* x) {
        int64_t error = 99;
        PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, a.data(), ia.data(), ja.data(), nullptr,
                   &nrhs, iparm, &msglvl, b, x, &error);
        return error;
    }
};

TEST(PardisoKit, PhasesSolveAndReportInertia) {
    const TestMatrix m = kktMatrix(70, 25, 21);
    const std::vector<double> b0 = rhsFor(m.n, 3), ref = denseSolve(m, b0);
    Pardiso p(m);
    ASSERT_EQ(p.call(11, nullptr, nullptr), 0);
    ASSERT_EQ(p.call(22, nullptr, nullptr), 0);
    EXPECT_EQ(p.iparm[22], 25);
    EXPECT_EQ(p.iparm[21], 70);
    EXPECT_EQ(p.iparm[13], 0);
    EXPECT_EQ(p.iparm[29], 0);
    // iparm[5] = 1: the solution replaces b.
    std::vector<double> b = b0, x(m.n);
    p.iparm[5] = 1;
    p.iparm[7] = 2;
    ASSERT_EQ(p.call(33, b.data(), x.data()), 0);
    EXPECT_LT(relError(b, ref), kSolveTol);
    EXPECT_GE(p.iparm[6], 0);
    // iparm[5] = 0: the solution goes to x, b stays.
    b = b0;
    p.iparm[5] = 0;
    p.iparm[7] = 0;
    ASSERT_EQ(p.call(33, b.data(), x.data()), 0);
    EXPECT_EQ(b, b0);
    EXPECT_LT(relError(x, ref), kSolveTol);
    // Phase 23: factorisation and solve in one call (the inexact setting).
    b = b0;
    p.iparm[3] = 32;
    p.iparm[5] = 1;
    ASSERT_EQ(p.call(23, b.data(), x.data()), 0);
    EXPECT_LT(relError(b, ref), kSolveTol);
    EXPECT_EQ(symEngineInfo(static_cast<SymEngine*>(p.pt[0])).analyses, 1);
    // Release: the handle is cleared, a second release is harmless.
    EXPECT_EQ(p.call(-1, nullptr, nullptr), 0);
    EXPECT_EQ(p.pt[0], nullptr);
    EXPECT_EQ(p.call(-1, nullptr, nullptr), 0);
}

TEST(PardisoKit, ZeroBasedArraysDefaultsAndPhase13) {
    const TestMatrix m = indefiniteMatrix(60, 22);
    const std::vector<double> b0 = rhsFor(m.n, 4), ref = denseSolve(m, b0);
    Pardiso p(m);
    for (int64_t& v : p.ia) --v;
    for (int64_t& v : p.ja) --v;
    std::fill(p.iparm, p.iparm + kPardisoIparmLen, 0);  // iparm[0] = 0: the kit's defaults
    ASSERT_EQ(p.call(11, nullptr, nullptr), kPardisoErrInput);  // defaults are 1-based
    EXPECT_EQ(p.iparm[0], 1);
    EXPECT_EQ(p.iparm[9], 8);
    p.iparm[34] = 1;
    std::vector<double> b = b0, x(m.n);
    ASSERT_EQ(p.call(13, b.data(), x.data()), 0);
    EXPECT_LT(relError(x, ref), kSolveTol);
    EXPECT_EQ(p.iparm[22], denseInertia(m).neg);
}

TEST(PardisoKit, SingularMatrixIsNoErrorButCountedPivots) {
    const TestMatrix m = emptyRowsMatrix(40, 23);
    Pardiso p(m);
    ASSERT_EQ(p.call(11, nullptr, nullptr), 0);
    ASSERT_EQ(p.call(22, nullptr, nullptr), 0);  // left to the caller, not an error
    EXPECT_EQ(p.iparm[13], 3);
    EXPECT_EQ(p.iparm[29], 3);
    EXPECT_EQ(p.iparm[22], denseInertia(m).neg);
}

// A small pivot of a sound matrix, below 10^-iparm[9] times the largest
// entry, is factored as it is: neither set aside (which zeroed its solution
// component) nor counted, its sign kept in the inertia.
TEST(PardisoKit, SmallPivotOfASoundMatrixIsKept) {
    Builder bld(3);
    bld.add(0, 0, -1.5e-8);  // below 1e-8 times the largest entry, 2
    bld.add(0, 1, 1e-9);
    bld.add(1, 1, 1.0);
    bld.add(2, 2, 2.0);
    const TestMatrix m = bld.finish("small pivot");
    Pardiso p(m);
    p.iparm[9] = 8;
    ASSERT_EQ(p.call(11, nullptr, nullptr), 0);
    ASSERT_EQ(p.call(22, nullptr, nullptr), 0);
    EXPECT_EQ(p.iparm[13], 0);
    EXPECT_EQ(p.iparm[29], 0);
    EXPECT_EQ(p.iparm[22], 1);
    const std::vector<double> b0 = rhsFor(m.n, 9);
    std::vector<double> b = b0, x(m.n);
    p.iparm[5] = 1;
    ASSERT_EQ(p.call(33, b.data(), x.data()), 0);
    EXPECT_LT(relError(b, denseSolve(m, b0)), kSolveTol);
}

TEST(PardisoKit, InconsistentCallsGetErrorMinusOne) {
    const TestMatrix m = definiteMatrix(20, 24);
    struct Row {
        const char* what;
        int64_t phase;
        void (*spoil)(Pardiso&);
    };
    const Row rows[] = {
        {"factor before analysis", 22, [](Pardiso&) {}},
        {"solve before factorisation", 33, [](Pardiso&) {}},
        {"unknown phase", 44, [](Pardiso&) {}},
        {"matrix type", 11, [](Pardiso& p) { p.mtype = 11; }},
        {"second factor slot", 11, [](Pardiso& p) { p.mnum = 2; }},
        {"column out of range", 11, [](Pardiso& p) { p.ja[3] = 99; }},
        {"row starts decrease", 11, [](Pardiso& p) { p.ia[5] = p.ia[4] - 1; }},
        {"no right-hand side", 13, [](Pardiso& p) { p.nrhs = 0; }},
    };
    for (const Row& r : rows) {
        Pardiso p(m);
        r.spoil(p);
        std::vector<double> b(m.n, 1.0), x(m.n);
        EXPECT_EQ(p.call(r.phase, b.data(), x.data()), kPardisoErrInput) << r.what;
    }
    int64_t error = 0, phase = 11;
    PARDISO_64(nullptr, nullptr, nullptr, nullptr, &phase, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr, &error);
    EXPECT_EQ(error, kPardisoErrInput);
}

}  // namespace
