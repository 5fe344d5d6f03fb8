// The tree-search branch and bound on the mixed-integer files of the test
// data at 1, 2, 4 and 8 threads: per file and thread count the return code,
// nodes, wall time, objective, its relative error against the published
// optimum and the speed-up over one thread.
//
//   bench_treesearch [time limit per run in seconds, default 600] [file ...]
//
// Node LPs run with the algorithm of mip_lpalg (QX_BENCH_LPALG; unset: the
// AUTO choice); mip_restart is 0, the other options at their defaults.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quarix.h"

namespace {

struct MipFile {
    const char* path;
    double optimum;
};

const MipFile kMipFiles[] = {{"miplib/p0033.mps", 3089.0}, {"miplib/flugpl.mps", 1201500.0},
                             {"miplib/stein27.mps", 18.0},  {"miplib/lseu.mps", 1120.0},
                             {"miplib/egout.mps", 568.101}, {"miplib/mod008.mps", 307.0}};

int quiet(const char*, void*) { return 0; }

struct Run {
    int code = 0;
    int nodes = 0;
    double seconds = 0.0;
    double objective = 0.0;
};

Run solve(const std::string& path, int threads, double limit, int lpalg) {
    Run r;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return r;
    QXL_set_puts_callback(qc, quiet);
    if (QX_load_mps_file(qc, path.c_str()) != 0) {
        r.code = -1;
        QX_free(&qc);
        return r;
    }
    QX_set_int_param_by_name(qc, "mip_method", 1);
    if (lpalg >= 0) QX_set_int_param_by_name(qc, "mip_lpalg", lpalg);
    QX_set_int_param_by_name(qc, "mip_restart", 0);
    QX_set_int_param_by_name(qc, "mip_numthreads", threads);
    QX_set_double_param_by_name(qc, "mip_opt_gap_rel", 1e-9);
    QX_set_double_param_by_name(qc, "mip_maxtime_real", limit);
    const auto start = std::chrono::steady_clock::now();
    r.code = QX_solve(qc);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QX_get_mip_number_nodes(qc, &r.nodes);
    if (QX_get_mip_incumbent_obj(qc, &r.objective) != 0) r.objective = NAN;
    QX_free(&qc);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double limit = argc > 1 ? std::atof(argv[1]) : 600.0;
    const int lpalg = std::getenv("QX_BENCH_LPALG") != nullptr ? std::atoi(std::getenv("QX_BENCH_LPALG")) : -1;
    std::vector<MipFile> files;
    for (int k = 2; k < argc; ++k)
        for (const MipFile& f : kMipFiles)
            if (std::string(f.path).find(argv[k]) != std::string::npos) files.push_back(f);
    if (files.empty()) files.assign(std::begin(kMipFiles), std::end(kMipFiles));
    std::printf("%-20s %7s %6s %9s %10s %16s %10s %8s\n", "file", "threads", "code", "nodes", "seconds", "objective",
                "rel.error", "speed-up");
    for (const MipFile& f : files) {
        const std::string path = std::string(QX_TESTDATA_DIR) + "/" + f.path;
        double one = 0.0;
        for (int threads : {1, 2, 4, 8}) {
            const Run r = solve(path, threads, limit, lpalg);
            if (threads == 1) one = r.seconds;
            const double error = std::fabs(r.objective - f.optimum) / std::max(1.0, std::fabs(f.optimum));
            std::printf("%-20s %7d %6d %9d %10.2f %16.8g %10.1e %8.2f\n", f.path, threads, r.code, r.nodes, r.seconds,
                        r.objective, error, r.seconds > 0.0 ? one / r.seconds : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
