// The node heuristics through QX_solve: each finds an incumbent on a model
// made for it, is counted in its line of the heuristics table, and the
// search still ends at the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quarix.h"
#include "ts_mip_model.h"

namespace {

using tsmodel::MipModel;

constexpr int kI = QX_VARTYPE_INTEGER;
constexpr int kB = QX_VARTYPE_BINARY;
constexpr double kInf = 1e20;

// The tree search with no heuristic but those a test turns on.
void treeSearch(MipModel& m, int threads = 1) {
    m.set("mip_method", 1);
    m.set("mip_branchrule", 1);
    m.set("mip_heuristic_strategy", 0);
    m.set("mip_rounding", 0);
    m.set("mip_heuristic_feaspump", 0);
    m.set("mip_heuristic_mpec", 0);
    m.set("mip_heuristic_misqp", 0);
    m.set("mip_numthreads", threads);
    m.set("mip_cutting_plane", 0);
    m.set("outlev", 2);
}

struct Row {
    long calls = -1;
    long successes = -1;
};

// A line "name = calls / successes / time" of the heuristics table.
Row heuristicRow(const std::string& out, const std::string& name) {
    Row r;
    const size_t at = out.find(name);
    if (at == std::string::npos) return r;
    const size_t eq = out.find('=', at);
    char* end = nullptr;
    r.calls = std::strtol(out.c_str() + eq + 1, &end, 10);
    const char* slash = std::strchr(end, '/');
    r.successes = std::strtol(slash + 1, nullptr, 10);
    return r;
}

void expectOptimal(MipModel& m, int rc, double fStar) {
    EXPECT_EQ(rc, 0) << m.out;
    EXPECT_NEAR(m.incumbentObj(), fStar, 1e-6 * std::max(1.0, std::fabs(fStar)));
    EXPECT_NE(m.out.find("EXIT: Optimal solution found"), std::string::npos) << m.out;
}

}  // namespace

// Model (a) of the node processing rounds at its root, with rule 12, to
// (2, 3, -2): the row x1 + x2 + x3 <= 4 is active at the relaxation, so
// every variable goes down.
TEST(NodeHeuristics, RoundingAtTheRoot) {
    struct Case {
        int mode;
        bool solves;  // mode 2 evaluates only
    };
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{4, true}}) {
        SCOPED_TRACE(c.mode);
        MipModel m(3, -5.0, 5.0, kI);
        tsmodel::modelA(m);
        treeSearch(m);
        m.set("mip_rounding", c.mode);
        const int rc = QX_solve(m.qc);
        expectOptimal(m, rc, 0.57);
        EXPECT_NE(m.out.find("0.770000 FCRD"), std::string::npos) << m.out;
        const Row r = heuristicRow(m.out, "Rounding heuristic");
        EXPECT_GE(r.successes, 1) << m.out;
        if (c.solves)
            EXPECT_GE(r.calls, r.successes);
        else
            EXPECT_EQ(r.calls, 0);
    }
    // Off: no rounded incumbent and no line in the table.
    MipModel m(3, -5.0, 5.0, kI);
    tsmodel::modelA(m);
    treeSearch(m);
    expectOptimal(m, QX_solve(m.qc), 0.57);
    EXPECT_EQ(m.out.find("FCRD"), std::string::npos) << m.out;
    EXPECT_EQ(m.out.find("Rounding heuristic"), std::string::npos) << m.out;
}

// min sum (x_j - 0.9)^2 over binaries with x1^2 + x2^2 + x3^2 <= 1.8 (a
// row no presolve tightens): the root point, 0.775 each, rounds to all
// ones, which breaks the row. The optimum 1.63 has one variable at 1.
// quadraticRow false: the linear row 1 <= x1 + x2 + x3 <= 1.8.
void threeBinaries(MipModel& m, bool quadraticRow = true) {
    m.linearObj({0, 1, 2}, {-1.8, -1.8, -1.8});
    m.quadObj({0, 1, 2}, {0, 1, 2}, {1.0, 1.0, 1.0});
    EXPECT_EQ(QX_add_obj_constant(m.qc, 3 * 0.81), 0);
    if (quadraticRow)
        m.quadRow(m.row(-kInf, 1.8), {0, 1, 2}, {0, 1, 2}, {1.0, 1.0, 1.0});
    else
        m.linearRow(m.row(1.0, 1.8), {0, 1, 2}, {1.0, 1.0, 1.0});
}

// The pump at the root: on the binaries above it flips twice to a
// feasible rounding; on model (d) of the node processing, general
// integers, the rounding (2, 3) of the root point breaks the row and the
// distance solve and a flip give (1, 3), the optimum.
TEST(NodeHeuristics, PumpAtTheRoot) {
    struct Case {
        const char* what;
        int n;
        double lo, up;
        int type;
        std::function<void(MipModel&)> build;
        double fStar;
    };
    const Case cases[] = {
        {"binaries", 3, 0.0, 1.0, kB, [](MipModel& m) { threeBinaries(m); }, 1.63},
        {"general integers", 2, -5.0, 5.0, kI, tsmodel::modelD, -7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MipModel m(c.n, c.lo, c.up, c.type);
        c.build(m);
        treeSearch(m);
        m.set("mip_heuristic_feaspump", 1);
        const int rc = QX_solve(m.qc);
        expectOptimal(m, rc, c.fStar);
        EXPECT_NE(m.out.find(" FP "), std::string::npos) << m.out;
        const Row r = heuristicRow(m.out, "Feasibility pump");
        EXPECT_EQ(r.calls, 1) << m.out;
        EXPECT_EQ(r.successes, 1) << m.out;
    }
}

// With a linear row 1 <= x1 + x2 + x3 <= 1.8 instead (zeros, the rounded
// start point, break it), the complementarity solve from the root point
// finds the optimum.
TEST(NodeHeuristics, Mpec) {
    MipModel m(3, 0.0, 1.0, kB);
    threeBinaries(m, false);
    treeSearch(m);
    m.set("mip_heuristic_mpec", 1);
    const int rc = QX_solve(m.qc);
    expectOptimal(m, rc, 1.63);
    EXPECT_NE(m.out.find("1.63000 MPEC"), std::string::npos) << m.out;
    const Row r = heuristicRow(m.out, "MPEC heuristic");
    EXPECT_EQ(r.calls, 1) << m.out;
    EXPECT_EQ(r.successes, 1) << m.out;
}

TEST(NodeHeuristics, Misqp) {
    MipModel m(3, 0.0, 1.0, kB);
    threeBinaries(m);
    treeSearch(m);
    m.set("mip_heuristic_misqp", 1);
    const int rc = QX_solve(m.qc);
    expectOptimal(m, rc, 1.63);
    const Row r = heuristicRow(m.out, "MISQP heuristic");
    EXPECT_EQ(r.calls, 1) << m.out;
}

// A search with every heuristic of this file on, twice at four threads.
TEST(NodeHeuristics, SameResultAtFourThreadsTwice) {
    std::string logs[2], table[2];
    int nodes[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        MipModel m(6, 0.0, 1.0, kB);
        tsmodel::manyNodes(m, 31.5);
        const std::vector<int> v = {0, 1, 2, 3, 4, 5};
        m.quadObj(v, v, std::vector<double>(6, 1.0));
        treeSearch(m, 4);
        m.set("mip_rounding", 3);
        m.set("mip_heuristic_feaspump", 1);
        m.set("mip_heuristic_mpec", 1);
        m.set("mip_heuristic_misqp", 1);
        EXPECT_EQ(QX_solve(m.qc), 0) << m.out;
        logs[run] = tsmodel::nodeLogWithoutTimes(m.out);
        EXPECT_EQ(QX_get_mip_number_nodes(m.qc, &nodes[run]), 0);
        // The table without its times.
        for (const char* name : {"Feasibility pump", "Rounding heuristic", "MPEC heuristic", "MISQP heuristic"}) {
            const Row r = heuristicRow(m.out, name);
            table[run] += std::string(name) + " " + std::to_string(r.calls) + "/" + std::to_string(r.successes) + "\n";
        }
    }
    EXPECT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(table[0], table[1]);
}
