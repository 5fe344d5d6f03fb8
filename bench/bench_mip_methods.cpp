// The mixed-integer methods side by side on the MIP files of the test data:
// per run the return code, the nodes, the subproblem solves, the wall time,
// the objective and its relative error against the published optimum. The
// older branch and bound runs with the AUTO node algorithms (a linear model
// then reuses the root's sub-context for every node, with the active-set
// method) and with the interior-point method for the root and every node.
// With -k the older branch and bound runs instead without and with knapsack
// cover cuts at the nodes (mip_knapsack 0 and 2), under both node algorithms.
// Usage: bench_mip_methods [-t seconds] [-k] [file ...]   (names under
// miplib/ of the test data; each run stops at the wall-time limit, 120 s by
// default)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quarix.h"

namespace {

struct MipFile {
    const char* name;
    double fStar;
};

const MipFile kFiles[] = {{"p0033.mps", 3089.0},   {"lseu.mps", 1120.0},    {"egout.mps", 568.101},
                          {"flugpl.mps", 1201500.0}, {"mod008.mps", 307.0}, {"stein27.mps", 18.0}};

struct Setting {
    const char* label;
    int method;
    int alg;       // mip_rootalg, mip_nodealg and mip_lpalg; -1: AUTO
    int knapsack;  // mip_knapsack; -1: AUTO
};

const Setting kSettings[] = {{"misqp (3)", 3, -1, -1}, {"bb (4) auto", 4, -1, -1}, {"bb (4) alg 1", 4, 1, -1}};
const Setting kKnapsackSettings[] = {{"bb auto knap 0", 4, -1, 0},
                                     {"bb auto knap 2", 4, -1, 2},
                                     {"bb alg 1 knap 0", 4, 1, 0},
                                     {"bb alg 1 knap 2", 4, 1, 2}};

int quiet(const char*, void*) { return 0; }

void runOne(const std::string& path, const MipFile& f, const Setting& s, double seconds) {
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return;
    QX_set_puts_callback(qc, quiet, nullptr);
    if (QX_load_mps_file(qc, path.c_str()) != 0) {
        std::printf("%-12s %-16s cannot read %s\n", f.name, s.label, path.c_str());
        QX_free(&qc);
        return;
    }
    QX_set_int_param_by_name(qc, "mip_method", s.method);
    if (s.alg >= 0) {
        QX_set_int_param_by_name(qc, "mip_rootalg", s.alg);
        QX_set_int_param_by_name(qc, "mip_nodealg", s.alg);
        QX_set_int_param_by_name(qc, "mip_lpalg", s.alg);
    }
    if (s.knapsack >= 0) QX_set_int_param_by_name(qc, "mip_knapsack", s.knapsack);
    QX_set_double_param_by_name(qc, "mip_maxtime_real", seconds);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = QX_solve(qc);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int nodes = 0, solves = 0;
    double obj = 0.0;
    QX_get_mip_number_nodes(qc, &nodes);
    QX_get_mip_number_solves(qc, &solves);
    QX_get_mip_incumbent_obj(qc, &obj);
    const double err = std::fabs(obj - f.fStar) / std::fmax(1.0, std::fabs(f.fStar));
    std::printf("%-12s %-16s %6d %8d %8d %10.2f %16.8e %10.2e\n", f.name, s.label, rc, nodes, solves, wall, obj, err);
    std::fflush(stdout);
    QX_free(&qc);
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%-12s %-16s %6s %8s %8s %10s %16s %10s\n", "file", "method", "code", "nodes", "solves", "wall s",
                "objective", "rel err");
    double seconds = 120.0;
    bool knapsack = false;
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "-k") == 0) knapsack = true;
        else names.push_back(argv[i]);
    }
    for (const MipFile& f : kFiles) {
        bool wanted = names.empty();
        for (const char* n : names) wanted = wanted || std::strcmp(n, f.name) == 0;
        if (!wanted) continue;
        const std::string path = std::string(QX_TESTDATA_DIR) + "/miplib/" + f.name;
        if (knapsack) {
            for (const Setting& s : kKnapsackSettings) runOne(path, f, s, seconds);
        } else {
            for (const Setting& s : kSettings) runOne(path, f, s, seconds);
        }
    }
    return 0;
}
