// Thread set-up of a solve: the OpenMP team size, the BLAS thread count and
// the context's thread count for each combination of the thread options,
// once per context; and the processor record.
#include <cblas.h>
#include <omp.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "context/threads.h"
#include "kernel_test_util.h"

using namespace quarix;
using namespace qxtest;

namespace {

int processors() { return std::max(1, omp_get_num_procs()); }

std::string allThreadsMessage() {
    const int p = processors();
    return p > 1 ? "Quarix using up to " + std::to_string(p) + " threads.\n" : "Quarix using 1 thread.\n";
}

void setUp(TestContext& tc) { initThreading(tc, &tc->threadsReady); }

double processCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + 1e-6 * (use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

TEST(Threads, NumthreadsZeroKeepsTheRunTimeDefault) {
    omp_set_num_threads(3);
    TestContext tc;
    tc->opt.numthreads = 0;
    setUp(tc);
    EXPECT_EQ(tc->threadsReady, 1);
    EXPECT_EQ(tc->numThreadsInUse, getNumThreads());
    EXPECT_EQ(tc->numThreadsInUse, 3);
    EXPECT_EQ(omp_get_max_threads(), 3);
    EXPECT_EQ(omp_get_dynamic(), 0);
    EXPECT_EQ(omp_get_max_active_levels(), 1);
    EXPECT_EQ(tc.out, "");
}

struct AllThreadsCase {
    const char* name;
    int numVars, numCons, linsolver, linsolverThreads;
    bool useAll;
};

TEST(Threads, NegativeNumthreadsUsesAllProcessorsOnlyForLargeParallelSolves) {
    const std::vector<AllThreadsCase> cases = {
        {"9999 rows and columns, linsolver 7", 5000, 4999, 7, 0, false},
        {"10000 rows and columns, linsolver 7", 5000, 5000, 7, 0, true},
        {"10000 rows and columns, linsolver 8", 9000, 1000, 8, 0, true},
        {"10000 rows and columns, linsolver 2", 9000, 1000, 2, 0, false},
        {"small, linsolver 6", 3, 2, 6, 0, true},
        {"small, linsolver 6 with its own threads", 3, 2, 6, 2, false},
    };
    for (const AllThreadsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext tc;
        tc->opt.numthreads = -1;
        tc->prob.numVars = c.numVars;
        tc->prob.numCons = c.numCons;
        tc->opt.linsolver = c.linsolver;
        tc->opt.linsolver_numthreads = c.linsolverThreads;
        setUp(tc);
        const int want = c.useAll ? processors() : 1;
        EXPECT_EQ(tc->numThreadsInUse, want);
        EXPECT_EQ(omp_get_max_threads(), want);
        // Every case is small enough for a BLAS of one thread.
        EXPECT_EQ(openblas_get_num_threads(), 1);
        EXPECT_EQ(tc.out, c.useAll ? allThreadsMessage() : "");
    }
}

TEST(Threads, PositiveNumthreadsIsPassedOn) {
    TestContext tc;
    tc->opt.numthreads = 3;
    tc->prob.numVars = 1000000;
    setUp(tc);
    EXPECT_EQ(tc->numThreadsInUse, 3);
    EXPECT_EQ(omp_get_max_threads(), 3);
    EXPECT_EQ(openblas_get_num_threads(), 3);
}

// The team keeps its count on a small model, but the BLAS (and the
// factorisation behind it) gets more than one thread only from 10^6 rows
// and columns on, or when blas_numthreads asks for them.
TEST(Threads, SmallModelsGiveTheBlasOneThread) {
    struct Case {
        const char* name;
        int numVars, numCons, blasOption, blasThreads;
    };
    const std::vector<Case> cases = {
        {"4 variables", 4, 0, 0, 1},
        {"100000 rows and columns", 50000, 50000, 0, 1},
        {"999999 rows and columns", 500000, 499999, 0, 1},
        {"10^6 rows and columns", 500000, 500000, 0, 3},
        {"4 variables, blas_numthreads 2", 4, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext tc;
        tc->opt.numthreads = 3;
        tc->opt.blas_numthreads = c.blasOption;
        tc->prob.numVars = c.numVars;
        tc->prob.numCons = c.numCons;
        setUp(tc);
        EXPECT_EQ(tc->numThreadsInUse, 3);
        EXPECT_EQ(omp_get_max_threads(), 3);
        EXPECT_EQ(openblas_get_num_threads(), c.blasThreads);
    }
}

TEST(Threads, ParallelDriversGiveTheBlasOneThread) {
    if (processors() < 2) GTEST_SKIP() << "needs two processors";
    struct Case {
        const char* name;
        void (*set)(QxOptions&);
        int team;
        int blasThreads;
    };
    const std::vector<Case> cases = {
        {"tuner", [](QxOptions& o) { o.tuner = 1; }, processors(), 1},
        {"multi-algorithm, numthreads 2", [](QxOptions& o) { o.algorithm = 5; o.numthreads = 2; }, 2, 1},
        {"multistart with its own count", [](QxOptions& o) { o.ms_enable = 1; o.ms_numthreads = 2; }, 2, 1},
        // A BLAS count of its own keeps the drivers at one thread, and the
        // BLAS gets that count.
        {"tuner with blas_numthreads", [](QxOptions& o) { o.tuner = 1; o.blas_numthreads = 2; }, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext tc;
        c.set(tc->opt);
        setUp(tc);
        EXPECT_EQ(tc->numThreadsInUse, c.team);
        EXPECT_EQ(omp_get_max_threads(), c.team);
        EXPECT_EQ(openblas_get_num_threads(), c.blasThreads);
    }
}

TEST(Threads, TreeSearchRunsNodesOnOneThreadEach) {
    TestContext tc;
    tc->isMip = 1;
    tc->opt.mip_method = 1;
    setUp(tc);
    EXPECT_EQ(tc->numThreadsInUse, 1);
    EXPECT_EQ(omp_get_max_threads(), std::min(processors(), 4));
    EXPECT_EQ(tc.out, "");

    TestContext withCount;
    withCount->isMip = 1;  // automatic method on a relaxable model
    withCount->opt.mip_numthreads = 3;
    setUp(withCount);
    EXPECT_EQ(withCount->numThreadsInUse, 1);
    EXPECT_EQ(omp_get_max_threads(), 3);

    // A continuous model is no tree search whatever mip_method says.
    TestContext continuous;
    continuous->opt.mip_method = 1;
    continuous->opt.numthreads = 2;
    setUp(continuous);
    EXPECT_EQ(continuous->numThreadsInUse, 2);
}

TEST(Threads, SecondCallChangesNothing) {
    TestContext tc;
    tc->opt.numthreads = 2;
    setUp(tc);
    tc->opt.numthreads = -1;
    tc->opt.linsolver = 6;
    setUp(tc);
    EXPECT_EQ(tc->numThreadsInUse, 2);
    EXPECT_EQ(omp_get_max_threads(), 2);
    EXPECT_EQ(tc.out, "");
}

TEST(Threads, ReproducibilityBranchIsRecorded) {
    struct Case { int cpuplatform; int branch; };  // branch -1: the automatic one
    for (Case c : {Case{-1, -1}, Case{0, -1}, Case{1, 3}, Case{2, 4}, Case{3, 9}, Case{4, 10}, Case{5, 12},
                   Case{7, -1}}) {
        SCOPED_TRACE(c.cpuplatform);
        TestContext tc;
        tc->opt.cpuplatform = c.cpuplatform;
        setUp(tc);
        const CpuInfo& info = tc->cpuInfo;
        EXPECT_GE(info.cbwrBranch, 3);
        EXPECT_LE(info.cbwrBranch, 10);
        EXPECT_EQ(info.cbwrSelected, c.branch < 0 ? info.cbwrBranch : c.branch);
    }
}

TEST(Threads, ProcessorRecordIsFilledEvenWhenAlreadySetUp) {
    TestContext tc;
    tc->threadsReady = 1;  // a child that keeps its parent's set-up
    tc->numThreadsInUse = 5;
    setUp(tc);
    EXPECT_EQ(tc->numThreadsInUse, 5);
    const CpuInfo& info = tc->cpuInfo;
    EXPECT_EQ(info.numProcs, processors());
#if defined(__x86_64__)
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    EXPECT_EQ(info.isIntel, std::strcmp(info.vendor, "GenuineIntel") == 0);
    EXPECT_EQ(info.isAmd, std::strcmp(info.vendor, "AuthenticAMD") == 0);
    EXPECT_EQ(info.hasSse2, 1);  // every x86-64 processor has SSE2
    uint32_t a, b, c, d;
    EXPECT_EQ(cpuIdentify(tc, 0, 0, &a, &b, &c, &d), 0);
    EXPECT_EQ(std::memcmp(&b, info.vendor, 4), 0);
#endif
}

// Setting the BLAS thread count starts the library's worker pool, which
// spins for a while; stopped, it costs nothing, and a later call that wants
// threads still gets them.
TEST(Threads, IdleBlasPoolIsStoppedWhenNothingElseRuns) {
    const auto* poolSize = static_cast<const int*>(dlsym(RTLD_DEFAULT, "blas_num_threads"));
    if (poolSize == nullptr || *poolSize < 3) GTEST_SKIP() << "needs the threaded BLAS library on three processors";
    // A count the program chose is its own.
    openblas_set_num_threads(2);
    EXPECT_FALSE(stopIdleBlasPool());
    EXPECT_EQ(openblas_get_num_threads(), 2);
    openblas_set_num_threads(*poolSize);
    if (!stopIdleBlasPool()) GTEST_SKIP() << "other threads in this process (run the test alone)";
    EXPECT_EQ(openblas_get_num_threads(), 1);
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LT(processCpuSeconds() - before, 0.03);

    openblas_set_num_threads(4);
    const int n = 400;
    std::vector<double> a(n * n, 1.0), b(n * n, 2.0), c(n * n, 0.0);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
    EXPECT_EQ(c[0], 2.0 * n);
    EXPECT_EQ(c[n * n - 1], 2.0 * n);
    openblas_set_num_threads(1);
}

}  // namespace
