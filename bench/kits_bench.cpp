// Cost of the solver-kit facades over the engine called directly.
//
// For KKT-like matrices [H J'; J 0] of growing order (up to about 10^5 rows)
// one analysis, three factorisations with new values and a solve after each
// run through the MA57 and PARDISO facades and through sequential MUMPS
// called directly with the same settings (ordering, pivot threshold, null-pivot
// detection, no scaling, working-room margin). The direct run lets MUMPS
// allocate its own workspace, as a plain caller does; the MA57 path allocates
// the kit's arrays at the sizes the analysis asks for, as its callers do.
// Each path runs several times in rotating order; the best time of each
// counts (the machine may be shared). Prints one line per size and the
// overall ratios (facade time / direct time).
//
// Usage: kits_bench [largest order, default 105000]
#include <dmumps_c.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/sparse_kits.h"

using namespace quarix;

namespace {

constexpr int kFactorRounds = 3;
constexpr int kRepeats = 6;

struct Kkt {
    int n = 0;
    std::vector<int32_t> row, col;  // upper triangle by rows, 1-based
    std::vector<double> val;
    std::vector<int64_t> ia, ja;
    std::vector<std::vector<double>> rounds;  // values of each factorisation
};

// H: 5-point grid Laplacian plus a diagonal; J: 4 neighbouring grid points
// per row (a discretised constraint); the zero
// block keeps its (zero) diagonal, as the barrier stores it.
Kkt makeKkt(int order, unsigned seed) {
    const int m = order / 3, nh = order - m;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nh))));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<std::pair<int, double>>> rows(order);
    for (int i = 0; i < nh; ++i) {
        rows[i].push_back({i, 4.5});
        if ((i + 1) % side != 0 && i + 1 < nh) rows[i].push_back({i + 1, -1.0});
        if (i + side < nh) rows[i].push_back({i + side, -1.0});
    }
    for (int r = 0; r < m; ++r) {
        const int c = nh + r;
        rows[c].push_back({c, 0.0});
        // A local constraint: four neighbouring grid points.
        const int base = static_cast<int>(static_cast<int64_t>(r) * nh / m);
        std::vector<int> vars = {base};
        for (int v : {base + 1, base + side, base + side + 1})
            if (v < nh) vars.push_back(v);
        for (int v : vars) rows[v].push_back({c, v == base ? 2.0 : u(rng)});
    }
    Kkt k;
    k.n = order;
    k.ia.push_back(1);
    for (int i = 0; i < order; ++i) {
        std::sort(rows[i].begin(), rows[i].end());
        for (auto& e : rows[i]) {
            k.row.push_back(i + 1);
            k.col.push_back(e.first + 1);
            k.ja.push_back(e.first + 1);
            k.val.push_back(e.second);
        }
        k.ia.push_back(static_cast<int64_t>(k.val.size()) + 1);
    }
    std::uniform_real_distribution<double> scale(0.5, 2.0);
    for (int f = 0; f < kFactorRounds; ++f) {
        std::vector<double> v = k.val;
        for (size_t e = 0; e < v.size(); ++e)
            if (k.row[e] == k.col[e] && k.row[e] <= nh) v[e] *= scale(rng);
        k.rounds.push_back(v);
    }
    return k;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double checksum(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += std::fabs(v);
    return s;
}

// MA57 the way the barrier drives it: controls, analysis, arrays sized to the
// forecast plus a quarter, then factorisations and solves.
double runMa57(const Kkt& k, double* sum) {
    const auto t0 = std::chrono::steady_clock::now();
    int64_t icntl[kKitIcntlLen], info[kKitInfoLen];
    double cntl[kKitCntlLen], rinfo[kKitRinfoLen];
    MA57ID(icntl, cntl);
    icntl[0] = icntl[1] = -1;
    icntl[5] = 2;
    icntl[7] = 1;
    icntl[14] = 0;
    icntl[15] = 0;
    const int64_t n = k.n, ne = k.val.size();
    std::vector<int64_t> keep(6 * n + 2 * ne + 42, 0), iwork(5 * n);
    MA57AD(n, ne, k.row.data(), k.col.data(), keep.size(), keep.data(), iwork.data(), icntl, info, rinfo);
    const int64_t lfact = info[8] + info[8] / 4, lifact = info[9] + info[9] / 4;
    double* fact = static_cast<double*>(std::calloc(lfact, sizeof(double)));
    int64_t* ifact = static_cast<int64_t*>(std::calloc(lifact, sizeof(int64_t)));
    std::vector<double> x(n), w(n);
    *sum = 0.0;
    for (const std::vector<double>& v : k.rounds) {
        MA57BD(n, ne, v.data(), fact, lfact, ifact, lifact, keep.size(), keep.data(), iwork.data(),
               icntl, cntl, info, rinfo, n + 1);
        if (info[0] < 0) std::printf("MA57BD failed: %lld\n", static_cast<long long>(info[0]));
        std::fill(x.begin(), x.end(), 1.0);
        int64_t sinfo[kKitInfoLen];
        MA57CD(1, n, fact, lfact, ifact, lifact, 1, x.data(), n, w.data(), n, iwork.data(), icntl, sinfo);
        *sum += checksum(x);
    }
    ma57Release(keep.data(), keep.size(), ifact, lifact);
    std::free(fact);
    std::free(ifact);
    return seconds(t0, std::chrono::steady_clock::now());
}

double runPardiso(const Kkt& k, double* sum) {
    const auto t0 = std::chrono::steady_clock::now();
    void* pt[kPardisoHandleLen] = {};
    int64_t iparm[kPardisoIparmLen] = {};
    iparm[0] = 1;
    iparm[1] = 0;  // minimum degree, the same ordering as the other paths
    iparm[9] = 20;
    int64_t maxfct = 1, mnum = 1, mtype = -2, n = k.n, nrhs = 1, msglvl = 0, error = 0, phase = 11;
    PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, k.val.data(), k.ia.data(), k.ja.data(),
               nullptr, &nrhs, iparm, &msglvl, nullptr, nullptr, &error);
    std::vector<double> b(n), x(n);
    *sum = 0.0;
    for (const std::vector<double>& v : k.rounds) {
        phase = 22;
        PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, v.data(), k.ia.data(), k.ja.data(),
                   nullptr, &nrhs, iparm, &msglvl, nullptr, nullptr, &error);
        if (error != 0) std::printf("PARDISO factor failed: %lld\n", static_cast<long long>(error));
        std::fill(b.begin(), b.end(), 1.0);
        phase = 33;
        iparm[5] = 1;
        PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, v.data(), k.ia.data(), k.ja.data(),
                   nullptr, &nrhs, iparm, &msglvl, b.data(), x.data(), &error);
        *sum += checksum(b);
    }
    phase = -1;
    PARDISO_64(pt, &maxfct, &mnum, &mtype, &phase, &n, nullptr, nullptr, nullptr, nullptr, &nrhs,
               iparm, &msglvl, nullptr, nullptr, &error);
    return seconds(t0, std::chrono::steady_clock::now());
}

// The engine called directly, with the settings the facades use.
double runDirect(const Kkt& k, double* sum) {
    const auto t0 = std::chrono::steady_clock::now();
    DMUMPS_STRUC_C id = {};
    id.sym = 2;
    id.par = 1;
    id.comm_fortran = -987654;
    id.job = -1;
    dmumps_c(&id);
    id.icntl[0] = id.icntl[1] = id.icntl[2] = -1;
    id.icntl[3] = 0;
    id.icntl[5] = 0;
    id.icntl[6] = 0;   // approximate minimum degree
    id.icntl[7] = 0;
    id.icntl[11] = 1;
    id.icntl[13] = 30;
    id.icntl[23] = 1;  // null pivot detection
    id.icntl[27] = 1;
    id.icntl[34] = 0;
    std::vector<int> irn(k.row.begin(), k.row.end()), jcn(k.col.begin(), k.col.end());
    id.n = k.n;
    id.nnz = static_cast<int64_t>(k.val.size());
    id.irn = irn.data();
    id.jcn = jcn.data();
    id.job = 1;
    dmumps_c(&id);
    id.cntl[0] = 0.01;
    std::vector<double> x(k.n);
    *sum = 0.0;
    for (const std::vector<double>& v : k.rounds) {
        id.a = const_cast<double*>(v.data());
        id.job = 2;
        dmumps_c(&id);
        if (id.infog[0] < 0) std::printf("direct factor failed: %d\n", id.infog[0]);
        std::fill(x.begin(), x.end(), 1.0);
        id.rhs = x.data();
        id.nrhs = 1;
        id.lrhs = k.n;
        id.job = 3;
        dmumps_c(&id);
        // Set the null pivots' components aside like the facades.
        for (int p = 0; p < id.infog[27]; ++p) x[id.pivnul_list[p] - 1] = 0.0;
        *sum += checksum(x);
    }
    id.job = -2;
    dmumps_c(&id);
    return seconds(t0, std::chrono::steady_clock::now());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int largest = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 105000;
    std::vector<int> sizes;
    for (int n = 1500; n < largest; n *= 2) sizes.push_back(n);
    sizes.push_back(largest);
    std::printf("%8s %10s %10s %10s %8s %8s\n", "order", "direct_s", "ma57_s", "pardiso_s",
                "ma57/d", "pard/d");
    double tDirect = 0.0, tMa57 = 0.0, tPardiso = 0.0;
    for (int n : sizes) {
        const Kkt k = makeKkt(n, 1234u + n);
        double bestD = 1e300, bestM = 1e300, bestP = 1e300, sD = 0, sM = 0, sP = 0;
        for (int r = 0; r < kRepeats; ++r) {
            // Rotate the order so that no path always runs first or last.
            for (int slot = 0; slot < 3; ++slot) {
                switch ((slot + r) % 3) {
                    case 0: bestD = std::min(bestD, runDirect(k, &sD)); break;
                    case 1: bestM = std::min(bestM, runMa57(k, &sM)); break;
                    default: bestP = std::min(bestP, runPardiso(k, &sP)); break;
                }
            }
        }
        if (std::fabs(sM - sD) > 1e-8 * std::fabs(sD) || std::fabs(sP - sD) > 1e-8 * std::fabs(sD))
            std::printf("solutions differ: direct %.12g ma57 %.12g pardiso %.12g\n", sD, sM, sP);
        std::printf("%8d %10.4f %10.4f %10.4f %8.3f %8.3f\n", n, bestD, bestM, bestP, bestM / bestD,
                    bestP / bestD);
        tDirect += bestD;
        tMa57 += bestM;
        tPardiso += bestP;
    }
    std::printf("overall ratio: MA57 facade %.3f, PARDISO facade %.3f (facade / direct)\n",
                tMa57 / tDirect, tPardiso / tDirect);
    return 0;
}
