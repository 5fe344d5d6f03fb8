// The mixed-integer methods side by side on the MIP files of the test data
// and on the test models TM1 to TM5: per run the return code, the nodes, the
// subproblem solves, the wall time, the objective and its relative error
// against the known optimum. The hybrid outer-approximation method (2)
// and the mixed-integer SQP method (3) run with the AUTO options (the MIP
// files are linear: the hybrid method's master then starts without a root
// linearisation); the older branch and bound runs
//   - with the AUTO options: a linear model then reuses the root's
//     sub-context for every node, whose LPs the active-set method solves;
//   - with mip_lpalg 1 only: the same node algorithm without that reuse;
//   - with the interior-point method for the root and every node.
// With -k the older branch and bound runs instead without and with knapsack
// cover cuts at the nodes (mip_knapsack 0 and 2), under the AUTO node
// algorithms and the interior-point method.
// Usage: bench_mip_methods [-t seconds] [-k] [-m method] [name ...]   (file
// names under miplib/ of the test data, or TM1 to TM5; -m runs only the
// settings of one mip_method; each run stops at the wall-time limit, 120 s
// by default)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "quarix.h"
#include "support/mip_test_models.h"

namespace {

struct Problem {
    std::string name;
    double fStar;
    bool file;               // an MPS file of the test data, else a test model
    miptest::Tm model;
};

std::vector<Problem> problems() {
    const struct {
        const char* name;
        double fStar;
    } files[] = {{"p0033.mps", 3089.0},     {"lseu.mps", 1120.0},   {"egout.mps", 568.101},
                 {"flugpl.mps", 1201500.0}, {"mod008.mps", 307.0}, {"stein27.mps", 18.0}};
    std::vector<Problem> v;
    for (const auto& f : files) v.push_back({f.name, f.fStar, true, miptest::Tm::k1});
    for (miptest::Tm t : miptest::allTms()) {
        const miptest::TmShape& s = miptest::tmShape(t);
        v.push_back({s.name, s.fStar, false, t});
    }
    return v;
}

struct Setting {
    const char* label;
    int method;
    int algs;    // mip_rootalg, mip_nodealg and mip_lpalg; -1: AUTO
    int lpalg;   // mip_lpalg alone; -1: as algs says
    int knapsack = -1;  // mip_knapsack; -1: AUTO
};

const Setting kSettings[] = {{"hqg (2)", 2, -1, -1},
                             {"misqp (3)", 3, -1, -1},
                             {"bb (4) auto", 4, -1, -1},
                             {"bb (4) lpalg 1", 4, -1, 1},
                             {"bb (4) alg 1", 4, 1, -1}};
const Setting kKnapsackSettings[] = {{"bb auto knap 0", 4, -1, -1, 0},
                                     {"bb auto knap 2", 4, -1, -1, 2},
                                     {"bb alg 1 knap 0", 4, 1, -1, 0},
                                     {"bb alg 1 knap 2", 4, 1, -1, 2}};

int quiet(const char*, void*) { return 0; }

// 0 when the problem is loaded.
int load(QX_context* qc, const Problem& p) {
    if (!p.file) return miptest::buildTm(qc, p.model);
    const std::string path = std::string(QX_TESTDATA_DIR) + "/miplib/" + p.name;
    return QX_load_mps_file(qc, path.c_str());
}

void runOne(const Problem& p, const Setting& s, double seconds) {
    QX_context* qc = nullptr;
    if (QX_new(&qc) != 0) return;
    QX_set_puts_callback(qc, quiet, nullptr);
    if (load(qc, p) != 0) {
        std::printf("%-12s %-16s cannot be loaded\n", p.name.c_str(), s.label);
        QX_free(&qc);
        return;
    }
    QX_set_int_param_by_name(qc, "mip_method", s.method);
    if (s.algs >= 0) {
        QX_set_int_param_by_name(qc, "mip_rootalg", s.algs);
        QX_set_int_param_by_name(qc, "mip_nodealg", s.algs);
        QX_set_int_param_by_name(qc, "mip_lpalg", s.algs);
    }
    if (s.lpalg >= 0) QX_set_int_param_by_name(qc, "mip_lpalg", s.lpalg);
    if (s.knapsack >= 0) QX_set_int_param_by_name(qc, "mip_knapsack", s.knapsack);
    QX_set_double_param_by_name(qc, "mip_maxtime_real", seconds);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = QX_solve(qc);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int nodes = 0, solves = 0;
    double obj = 0.0;
    QX_get_mip_number_nodes(qc, &nodes);
    QX_get_mip_number_solves(qc, &solves);
    if (QX_get_mip_incumbent_obj(qc, &obj) == 0) {
        const double err = std::fabs(obj - p.fStar) / std::fmax(1.0, std::fabs(p.fStar));
        std::printf("%-12s %-16s %6d %8d %8d %10.2f %16.8e %10.2e\n", p.name.c_str(), s.label, rc, nodes, solves,
                    wall, obj, err);
    } else {
        std::printf("%-12s %-16s %6d %8d %8d %10.2f %16s %10s\n", p.name.c_str(), s.label, rc, nodes, solves, wall,
                    "none", "-");
    }
    std::fflush(stdout);
    QX_free(&qc);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 120.0;
    bool knapsack = false;
    int method = -1;
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "-k") == 0) knapsack = true;
        else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) method = std::atoi(argv[++i]);
        else names.push_back(argv[i]);
    }
    std::printf("%-12s %-16s %6s %8s %8s %10s %16s %10s\n", "problem", "method", "code", "nodes", "solves", "wall s",
                "objective", "rel err");
    for (const Problem& p : problems()) {
        bool wanted = names.empty();
        for (const char* n : names) wanted = wanted || p.name == n;
        if (!wanted) continue;
        for (const Setting& s : knapsack ? std::vector<Setting>(std::begin(kKnapsackSettings), std::end(kKnapsackSettings))
                                         : std::vector<Setting>(std::begin(kSettings), std::end(kSettings)))
            if (method < 0 || s.method == method) runOne(p, s, seconds);
    }
    return 0;
}
