// The interior-point method on the LP and QP test files: each file is read
// with QX_load_mps_file and solved with the direct algorithm and default
// options otherwise. Prints one line per file: return code, iterations,
// function evaluations, wall time, objective and the relative error against
// the published optimum (the README of the test-data directory).
//
// Usage: bench_barrier [test-data directory, default ../shared/testdata]
//                      [repeats per file, default 3: the best time counts]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.h"
#include "quarix.h"

namespace {

using qxbench::BenchFile;
using qxbench::kFiles;

struct Outcome {
    int code = 0;
    int iterations = 0;
    int evaluations = 0;
    double objective = 0.0;
    double seconds = 0.0;
    bool loaded = false;
};

Outcome solveOnce(const std::string& path) {
    Outcome o;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return o;
    QX_set_int_param_by_name(qc, "outlev", 0);
    QX_set_int_param_by_name(qc, "algorithm", 1);
    if (QX_load_mps_file(qc, path.c_str()) == 0) {
        o.loaded = true;
        const auto t0 = std::chrono::steady_clock::now();
        o.code = QX_solve(qc);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        QX_get_obj_value(qc, &o.objective);
        QX_get_number_iters(qc, &o.iterations);
        QX_get_number_FC_evals(qc, &o.evaluations);
    }
    QX_free(&qc);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "../shared/testdata";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("%-22s %6s %6s %6s %10s %22s %10s\n", "file", "code", "iters", "evals", "seconds", "objective",
                "rel.error");
    int solved = 0, total = 0;
    double totalSeconds = 0.0;
    for (const BenchFile& f : kFiles) {
        const std::string path = dir + "/" + f.path;
        Outcome best;
        for (int r = 0; r < repeats; ++r) {
            const Outcome o = solveOnce(path);
            if (!o.loaded) break;
            if (r == 0 || o.seconds < best.seconds) best = o;
        }
        ++total;
        if (!best.loaded) {
            std::printf("%-22s  (not readable)\n", f.path);
            continue;
        }
        const double rel = std::fabs(best.objective - f.fStar) / std::max(1.0, std::fabs(f.fStar));
        if (best.code == 0 && rel <= 1e-6) ++solved;
        totalSeconds += best.seconds;
        std::printf("%-22s %6d %6d %6d %10.4f %22.12e %10.2e\n", f.path, best.code, best.iterations, best.evaluations,
                    best.seconds, best.objective, rel);
    }
    std::printf("solved to 1e-6 with code 0: %d of %d; total %.3f s\n", solved, total, totalSeconds);
    return 0;
}
