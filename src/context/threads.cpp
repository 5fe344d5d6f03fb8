// Thread set-up of a solve (once per context) and CPU identification.
//
// The OpenMP team size and dynamic adjustment belong to the calling thread;
// OpenMP nesting and the BLAS back end's thread count are process-wide. A
// context changes those two only while it is the only one alive, so that no
// solve of another context sees them change under it. The callers make the
// settings while they hold the context lock and before any parallel region
// of the solve. The linked BLAS has no reproducibility branches: the branch the
// cpuplatform option selects is only recorded in the processor record.
#include <omp.h>
#include <cblas.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QX_HAVE_CPUID 1
#endif

#include "context/context.h"
#include "context/threads.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Contexts made and not yet released; the lock also spans the
// process-wide settings, so that a context made meanwhile starts after them.
std::mutex liveContextsLock;
int liveContexts = 0;
bool idlePoolChecked = false;

// Threads of this process (Linux), or -1 when they cannot be counted.
int processThreadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

// Sets the BLAS thread count (under liveContextsLock). Setting it restarts
// a stopped pool, so an unchanged count is not set again.
void setBlasThreads(int count) {
    if (openblas_get_num_threads() != count) openblas_set_num_threads(count);
}

// Reproducibility branch codes (as the settings name them).
constexpr int kBranchCompatible = 3;
constexpr int kBranchSse2 = 4;
constexpr int kBranchSse3 = 5;
constexpr int kBranchSse41 = 7;
constexpr int kBranchSse42 = 8;
constexpr int kBranchAvx = 9;
constexpr int kBranchAvx2 = 10;
constexpr int kBranchAvx512 = 12;

inline int bit(uint32_t reg, int b) { return static_cast<int>((reg >> b) & 1u); }

uint32_t maxLeaf(QX_context* ctx, uint32_t base) {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    cpuIdentify(ctx, base, 0, &a, &b, &c, &d);
    return a;
}

void fillCpuRecord(QX_context* ctx, CpuInfo* info) {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    // Leaf 0: vendor text from ebx, edx, ecx.
    cpuIdentify(ctx, 0, 0, &a, &b, &c, &d);
    const uint32_t topLeaf = a;
    std::memcpy(info->vendor, &b, 4);
    std::memcpy(info->vendor + 4, &d, 4);
    std::memcpy(info->vendor + 8, &c, 4);
    info->vendor[12] = '\0';
    info->isIntel = std::memcmp(&c, "ntel", 4) == 0;
    info->isAmd = std::memcmp(&c, "cAMD", 4) == 0;
    // Leaf 1: feature flags.
    if (topLeaf >= 1) {
        cpuIdentify(ctx, 1, 0, &a, &b, &c, &d);
        info->hyperThreading = bit(d, 28);
        info->hasSse = bit(d, 25);
        info->hasSse2 = bit(d, 26);
        info->hasSse3 = bit(c, 0);
        info->hasSse41 = bit(c, 19);
        info->hasSse42 = bit(c, 20);
        info->hasAvx = bit(c, 28);
    }
    // Leaf 7, sub-leaf 0: extended features.
    if (topLeaf >= 7) {
        cpuIdentify(ctx, 7, 0, &a, &b, &c, &d);
        info->hasAvx2 = bit(b, 5);
        info->hasAvx512 = bit(b, 16);
    }
    // Leaves 0x80000002..4: the 48-byte brand text.
    std::memset(info->brand, 0, sizeof info->brand);
    if (maxLeaf(ctx, 0x80000000u) >= 0x80000004u) {
        for (uint32_t leaf = 0; leaf < 3; ++leaf) {
            cpuIdentify(ctx, 0x80000002u + leaf, 0, &a, &b, &c, &d);
            const uint32_t regs[4] = {a, b, c, d};
            std::memcpy(info->brand + 16 * leaf, regs, 16);
        }
    }
    info->brand[48] = '\0';
    info->numProcs = std::max(1, omp_get_num_procs());
}

// The branch an automatic choice would take on this processor: the best
// instruction set it offers.
int automaticBranch(const CpuInfo& info) {
    if (info.hasAvx512) return kBranchAvx512;
    if (info.hasAvx2) return kBranchAvx2;
    if (info.hasAvx) return kBranchAvx;
    if (info.hasSse42) return kBranchSse42;
    if (info.hasSse41) return kBranchSse41;
    if (info.hasSse3) return kBranchSse3;
    if (info.hasSse2) return kBranchSse2;
    return kBranchCompatible;
}

// Branch from cpuplatform (-1 auto, 0 unnamed, 1 compatible, 2 sse2, 3 avx,
// 4 avx2, 5 avx512); A is the capped automatic branch.
int selectBranch(const CpuInfo& info, int cpuplatform, int autoBranch) {
    switch (cpuplatform) {
        case -1:
            if (info.isAmd && autoBranch == 2)
                return info.hasAvx2 ? kBranchAvx2 : info.hasAvx ? kBranchAvx : kBranchSse2;
            return autoBranch;
        case 1: return kBranchCompatible;
        case 2: return kBranchSse2;
        case 3: return kBranchAvx;
        case 4: return kBranchAvx2;
        case 5: return kBranchAvx512;
        default: return autoBranch;
    }
}

// Multistart runs: ms_enable, or mip_multistart under MISQP or under the
// automatic method of a non-relaxable model.
bool multistartRun(const QxOptions& o) {
    return o.ms_enable != kOptionOff ||
           (o.mip_multistart != kOptionOff &&
            (o.mip_method == kMipMethodMisqp || (o.mip_method == kMipMethodAuto && o.mip_relaxable == kMipRelaxableNone)));
}

// Models smaller than this (variables plus constraints) give the BLAS, and
// with it the factorisation, one thread whatever the team size
// (blas_numthreads still sets a count of its own). Measured on the generated
// interior-point families (torsion, boundary control, control chain, CVXQP)
// with four threads against one: at 10^3 variables no gain and 1.5 to 3
// times the wall time in CPU; at 10^4 bndctl and cvxqp took 3 to 4 times as
// long, torsion the same; at 10^5 torsion took 1.8 times as long. The fronts
// of these systems are too small for the threaded kernels to pay, so the
// threshold lies above every measured size; measure again on an idle
// machine before lowering it.
constexpr int64_t kBlasThreadsMinSize = 1000000;

// Drivers that run solves side by side.
bool parallelDriver(const QxOptions& o) { return o.tuner == kOptionOn || o.algorithm == kAlgMulti || o.ms_enable == kOptionOn; }

// Whether numthreads < 0 asks for every processor.
bool useAllProcessors(const QX_context* ctx, bool treeSearch) {
    const QxOptions& o = ctx->opt;
    if (treeSearch) return true;
    if (parallelDriver(o)) {
        // A thread option set for a part that runs in this solve keeps the
        // count for that part; the drivers then stay at one thread.
        if ((o.blas_numthreads != 0 && o.blasoption != kBlasQuarix) || (o.linsolver_numthreads != 0 && o.linsolver >= kLinsolverPardiso) ||
            (o.ms_numthreads != 0 && o.ms_enable != kOptionOff) || (o.conic_numthreads != 0 && o.bar_conic_enable != kConicNone))
            return false;
        return true;
    }
    const int64_t size = static_cast<int64_t>(ctx->prob.numVars) + ctx->prob.numCons;
    return (size >= 10000 && (o.linsolver == kLinsolverMa97 || o.linsolver == kLinsolverMa86)) ||
           (o.linsolver == kLinsolverPardiso && o.linsolver_numthreads == 0);
}

}  // namespace

// The threaded OpenBLAS starts its worker pool when it is loaded, and the
// workers spin for a while before they sleep: a short process that solved a
// small model right after start-up paid several times its wall time in CPU
// for nothing. So when the first context is made, the count is still the
// library's own and the process has no thread but the caller and that pool
// (no BLAS call can be under way, and no context exists whose settings could
// change), the count is set to the one thread a solve of a small model sets
// anyway and the idle pool is stopped;
// the library starts it again when a solve sets more threads. Other BLAS
// builds lack the entries and are left alone.
bool stopIdleBlasPool() {
    using ShutdownFn = int (*)();
    auto shutdown = reinterpret_cast<ShutdownFn>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
    auto avail = static_cast<const int*>(dlsym(RTLD_DEFAULT, "blas_server_avail"));
    auto poolSize = static_cast<const int*>(dlsym(RTLD_DEFAULT, "blas_num_threads"));
    if (shutdown == nullptr || avail == nullptr || poolSize == nullptr || *avail == 0) return false;
    const int workers = *poolSize - 1;
    // A count the program set for itself (other than the library's own) is
    // left alone.
    if (workers < 1 || openblas_get_num_threads() != *poolSize || processThreadCount() != workers + 1) return false;
    openblas_set_num_threads(1);
    shutdown();
    return true;
}

int cpuIdentify(QX_context* /*ctx*/, uint32_t leaf, uint32_t subleaf, uint32_t* eax, uint32_t* ebx,
                uint32_t* ecx, uint32_t* edx) {
    uint32_t a = 0, b = 0, c = 0, d = 0;
#ifdef QX_HAVE_CPUID
    __cpuid_count(leaf, subleaf, a, b, c, d);
#else
    (void)leaf;
    (void)subleaf;
#endif
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
    return 0;
}

void noteContextMade() {
    std::lock_guard<std::mutex> hold(liveContextsLock);
    if (!idlePoolChecked && liveContexts == 0) {
        idlePoolChecked = true;
        stopIdleBlasPool();
    }
    ++liveContexts;
}

void noteContextReleased() {
    std::lock_guard<std::mutex> hold(liveContextsLock);
    if (liveContexts > 0) --liveContexts;
}

int getNumThreads() {
    int count = 1;
#pragma omp parallel default(none) shared(count)
    {
        if (omp_get_thread_num() == 0) count = omp_get_num_threads();
    }
    return std::max(count, 1);
}

void initThreading(QX_context* ctx, int32_t* setUpFlag) {
    CpuInfo* info = &ctx->cpuInfo;
    if (info->numProcs == 0) fillCpuRecord(ctx, info);
    if (*setUpFlag == 1) return;
    *setUpFlag = 1;

    const QxOptions& o = ctx->opt;
    const bool multistart = multistartRun(o);
    const bool treeSearch =
        ctx->isMip != 0 && (o.mip_method == kMipMethodBb || (o.mip_method == kMipMethodAuto && o.mip_relaxable != kMipRelaxableNone));
    const int procs = std::max(1, omp_get_num_procs());
    omp_set_dynamic(0);

    // Team size T: the context's thread count.
    int team;
    if (treeSearch) {
        // The tree search runs its nodes on the OpenMP threads; each node
        // solve itself runs on one.
        const int ompThreads = o.mip_numthreads > 0 ? o.mip_numthreads
                               : o.numthreads > 0  ? o.numthreads
                                                   : std::min(procs, 4);
        omp_set_num_threads(ompThreads);
        team = 1;
    } else if (multistart && o.ms_numthreads > 0) {
        team = o.ms_numthreads;
        omp_set_num_threads(team);
    } else if (o.numthreads > 0) {
        team = o.numthreads;
        omp_set_num_threads(team);
    } else if (o.numthreads == 0) {
        team = getNumThreads();
    } else if (useAllProcessors(ctx, treeSearch)) {
        omp_set_num_threads(procs);
        if (procs > 1)
            logPrintf(ctx, "Quarix using up to %d threads.\n", procs);
        else
            logPrintf(ctx, "Quarix using 1 thread.\n");
        team = procs;
    } else {
        omp_set_num_threads(1);
        team = 1;
    }
    team = std::max(team, 1);

    // BLAS back end: record the reproducibility branch; the thread count is
    // blas_numthreads when set (a BLAS-specific count takes precedence),
    // otherwise the team size, but one thread under the parallel drivers and
    // on small models.
    const int autoBranch = std::min(automaticBranch(*info), kBranchAvx2);
    info->cbwrBranch = autoBranch;
    info->cbwrSelected = selectBranch(*info, o.cpuplatform, autoBranch);
    const int64_t size = static_cast<int64_t>(ctx->prob.numVars) + ctx->prob.numCons;
    const int kitThreads = (team > 1 && parallelDriver(o)) || size < kBlasThreadsMinSize ? 1 : team;
    {
        std::lock_guard<std::mutex> hold(liveContextsLock);
        if (liveContexts <= 1) {
            omp_set_max_active_levels(1);
            setBlasThreads(o.blas_numthreads > 0 ? o.blas_numthreads : kitThreads);
        }
    }

    ctx->numThreadsInUse = team;
}

}  // namespace quarix
