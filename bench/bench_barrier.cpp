// The interior-point method on the LP and QP test files: each file is read
// with QX_load_mps_file and solved with the direct algorithm (or the one
// given) and default options otherwise. Prints one line per file: return code, iterations,
// function evaluations, wall time, objective and the relative error against
// the published optimum (the README of the test-data directory). As a
// reference the COIN-OR Clp simplex solves the same file in the same run
// (dual simplex for LPs, primal simplex with the quadratic objective for
// QPs); the ratio column is barrier time / Clp time, also for the totals.
//
// Usage: bench_barrier [test-data directory, default ../shared/testdata]
//                      [repeats per file, default 3: the best time counts]
//                      [algorithm, default 1]
//                      [tolerance: opttol and feastol, default: the options' defaults]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <ClpSimplex.hpp>
#include <CoinMpsIO.hpp>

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

Outcome solveOnce(const std::string& path, int algorithm, double tolerance) {
    Outcome o;
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return o;
    QX_set_int_param_by_name(qc, "outlev", 0);
    QX_set_int_param_by_name(qc, "algorithm", algorithm);
    if (tolerance > 0.0) {
        QX_set_double_param_by_name(qc, "opttol", tolerance);
        QX_set_double_param_by_name(qc, "feastol", tolerance);
    }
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

struct Reference {
    bool loaded = false;
    int status = 0;  // Clp's status: 0 optimal
    double objective = 0.0;
    double seconds = 0.0;
};

// Whether the file has a quadratic objective section (Clp's reader of that
// section complains about files without one).
bool hasQuadraticSection(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("QUADOBJ", 0) == 0 || line.rfind("QSECTION", 0) == 0)
            return true;
    return false;
}

// The file read by Clp's own MPS reader; the quadratic section, when there
// is one, follows the linear part in the same file.
Reference clpOnce(const std::string& path) {
    Reference r;
    CoinMpsIO m;
    m.messageHandler()->setLogLevel(0);
    if (m.readMps(path.c_str(), "") != 0) return r;
    ClpSimplex model;
    model.setLogLevel(0);
    model.loadProblem(*m.getMatrixByCol(), m.getColLower(), m.getColUpper(), m.getObjCoefficients(),
                      m.getRowLower(), m.getRowUpper());
    model.setDblParam(ClpObjOffset, m.objectiveOffset());
    CoinBigIndex* start = nullptr;
    int* column = nullptr;
    double* element = nullptr;
    const bool quadratic = hasQuadraticSection(path) &&
                           m.readQuadraticMps(nullptr, start, column, element, 2) == 0 && start != nullptr;
    if (quadratic) model.loadQuadraticObjective(model.numberColumns(), start, column, element);
    delete[] start;
    delete[] column;
    delete[] element;
    r.loaded = true;
    const auto t0 = std::chrono::steady_clock::now();
    if (quadratic)
        model.primal();
    else
        model.dual();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = model.status();
    r.objective = model.objectiveValue();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "../shared/testdata";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int algorithm = argc > 3 ? std::atoi(argv[3]) : 1;
    const double tolerance = argc > 4 ? std::atof(argv[4]) : 0.0;
    std::printf("%-22s %6s %6s %6s %10s %22s %10s | %4s %10s %10s %8s\n", "file", "code", "iters", "evals", "seconds",
                "objective", "rel.error", "clp", "clp sec", "clp rel", "ratio");
    int solved = 0, total = 0, clpSolved = 0;
    double totalSeconds = 0.0, totalClp = 0.0;
    for (const BenchFile& f : kFiles) {
        const std::string path = dir + "/" + f.path;
        Outcome best;
        for (int r = 0; r < repeats; ++r) {
            const Outcome o = solveOnce(path, algorithm, tolerance);
            if (!o.loaded) break;
            if (r == 0 || o.seconds < best.seconds) best = o;
        }
        ++total;
        if (!best.loaded) {
            std::printf("%-22s  (not readable)\n", f.path);
            continue;
        }
        Reference ref;
        for (int r = 0; r < repeats; ++r) {
            const Reference o = clpOnce(path);
            if (!o.loaded) break;
            if (r == 0 || o.seconds < ref.seconds) ref = o;
        }
        const double scale = std::max(1.0, std::fabs(f.fStar));
        const double rel = std::fabs(best.objective - f.fStar) / scale;
        if (best.code == 0 && rel <= 1e-6) ++solved;
        totalSeconds += best.seconds;
        std::printf("%-22s %6d %6d %6d %10.4f %22.12e %10.2e", f.path, best.code, best.iterations, best.evaluations,
                    best.seconds, best.objective, rel);
        if (!ref.loaded) {
            std::printf(" | (Clp could not read it)\n");
            continue;
        }
        const double clpRel = std::fabs(ref.objective - f.fStar) / scale;
        if (ref.status == 0 && clpRel <= 1e-6) ++clpSolved;
        totalClp += ref.seconds;
        // Clp finishes the smallest files below the clock's resolution.
        const double ratio = best.seconds / std::max(ref.seconds, 1e-6);
        std::printf(" | %4d %10.4f %10.2e %8.1f\n", ref.status, ref.seconds, clpRel, ratio);
    }
    std::printf("solved to 1e-6 with code 0: %d of %d; total %.3f s\n", solved, total, totalSeconds);
    std::printf("Clp simplex: solved to 1e-6: %d of %d; total %.3f s; barrier / Clp time %.1f\n", clpSolved, total,
                totalClp, totalSeconds / std::max(totalClp, 1e-6));
    return 0;
}
