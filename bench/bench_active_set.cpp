// The active-set method (algorithm 3) beside the interior-point method
// (algorithm 1) on the LP and QP test files: each file is read with
// QX_load_mps_file and solved with default options otherwise. One line per
// file and algorithm: return code, iterations, LP solves of the active-set
// method, wall time (best of the repeats), objective and relative error
// against the published optimum; the ratio column is active-set time /
// interior-point time, also for the totals. A second table gives the SQP
// algorithm (4) on the same files with its nested QP solves, and, when the
// test models are built, a third on the catalogue models of tests/support.
//
// Usage: bench_active_set [test-data directory, default ../shared/testdata]
//                         [repeats per file, default 3]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_files.h"
#include "context/context.h"
#include "quarix.h"
#ifdef QX_BENCH_MODELS
#include "support/test_models.h"
#endif

namespace {

struct Outcome {
    int code = 0;
    int iterations = 0;
    int lpSolves = 0;
    int qpSolves = 0;  // nested QP solves of the SQP algorithm
    double objective = 0.0;
    double seconds = 0.0;
    bool loaded = false;
};

int quiet(const char*, void*) { return 0; }

// One solve of a file, or of a model that load() builds.
template <class Load>
Outcome solveWith(const Load& load, int algorithm) {
    Outcome o;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return o;
    QX_set_puts_callback(qc, quiet, nullptr);
    QX_set_int_param_by_name(qc, "outlev", 0);
    QX_set_int_param_by_name(qc, "algorithm", algorithm);
    if (load(qc) == 0) {
        o.loaded = true;
        const auto t0 = std::chrono::steady_clock::now();
        o.code = QX_solve(qc);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        QX_get_obj_value(qc, &o.objective);
        QX_get_number_iters(qc, &o.iterations);
        o.lpSolves = qc->as.numLPSolves;
        o.qpSolves = qc->as.numIQPSolves;
    }
    QX_free(&qc);
    return o;
}

Outcome solveOnce(const std::string& path, int algorithm) {
    return solveWith([&path](QX_context* qc) { return QX_load_mps_file(qc, path.c_str()); }, algorithm);
}

Outcome best(const std::string& path, int algorithm, int repeats) {
    Outcome b = solveOnce(path, algorithm);
    for (int r = 1; r < repeats && b.loaded; ++r) {
        const Outcome o = solveOnce(path, algorithm);
        if (o.seconds < b.seconds) b = o;
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "../shared/testdata";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("%-18s %4s %6s %5s %10s %12s %9s | %4s %6s %10s %9s | %7s\n", "file", "code", "iters", "LPs",
                "time(s)", "objective", "relerr", "code", "iters", "time(s)", "relerr", "ratio");
    double totalActive = 0.0, totalBarrier = 0.0;
    for (const qxbench::BenchFile& f : qxbench::kFiles) {
        const std::string path = dir + "/" + f.path;
        if (!std::ifstream(path).good()) {
            std::printf("%-18s (not there)\n", f.path);
            continue;
        }
        const Outcome a = best(path, 3, repeats), b = best(path, 1, repeats);
        const double scale = std::max(1.0, std::fabs(f.fStar));
        const double ea = std::fabs(a.objective - f.fStar) / scale, eb = std::fabs(b.objective - f.fStar) / scale;
        totalActive += a.seconds;
        totalBarrier += b.seconds;
        const std::string name = std::string(f.path).substr(std::string(f.path).find('/') + 1);
        std::printf("%-18s %4d %6d %5d %10.4f %12.5e %9.1e | %4d %6d %10.4f %9.1e | %7.2f\n", name.c_str(), a.code,
                    a.iterations, a.lpSolves, a.seconds, a.objective, ea, b.code, b.iterations, b.seconds, eb,
                    b.seconds > 0.0 ? a.seconds / b.seconds : 0.0);
    }
    std::printf("%-18s %4s %6s %5s %10.4f %12s %9s | %4s %6s %10.4f %9s | %7.2f\n", "total", "", "", "", totalActive,
                "", "", "", "", totalBarrier, "", totalBarrier > 0.0 ? totalActive / totalBarrier : 0.0);

    // The SQP algorithm (4) on the same files: its QP files take SQP steps
    // through the nested QP solve, its LP files LP steps only.
    std::printf("\n%-18s %4s %6s %5s %5s %10s %9s\n", "file (SQP)", "code", "iters", "QPs", "LPs", "time(s)", "relerr");
    double totalSqp = 0.0;
    for (const qxbench::BenchFile& f : qxbench::kFiles) {
        const std::string path = dir + "/" + f.path;
        if (!std::ifstream(path).good()) continue;
        const Outcome q = best(path, 4, repeats);
        const double e = std::fabs(q.objective - f.fStar) / std::max(1.0, std::fabs(f.fStar));
        totalSqp += q.seconds;
        const std::string name = std::string(f.path).substr(std::string(f.path).find('/') + 1);
        std::printf("%-18s %4d %6d %5d %5d %10.4f %9.1e\n", name.c_str(), q.code, q.iterations, q.qpSolves,
                    q.lpSolves, q.seconds, e);
    }
    std::printf("%-18s %4s %6s %5s %5s %10.4f\n", "total", "", "", "", "", totalSqp);
#ifdef QX_BENCH_MODELS
    // The SQP algorithm on the catalogue models (one solve each).
    std::printf("\n%-18s %4s %6s %5s %5s %10s %9s\n", "model (SQP)", "code", "iters", "QPs", "LPs", "time(s)", "relerr");
    double totalModels = 0.0;
    for (const qxmodels::TestModel& m : qxmodels::allModels()) {
        const Outcome q = solveWith([&m](QX_context* qc) { return m.build(qc); }, 4);
        if (!q.loaded) continue;
        const double e = std::fabs(q.objective - m.fStar) / std::max(1.0, std::fabs(m.fStar));
        totalModels += q.seconds;
        std::printf("%-18s %4d %6d %5d %5d %10.4f %9.1e\n", m.name, q.code, q.iterations, q.qpSolves, q.lpSolves,
                    q.seconds, e);
    }
    std::printf("%-18s %4s %6s %5s %5s %10.4f\n", "total", "", "", "", "", totalModels);
#endif
    return 0;
}
