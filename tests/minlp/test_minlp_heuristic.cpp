// The root feasibility heuristic: the feasibility pump through the whole
// mixed-integer solve, the iteration limit, the refusal of MPEC with a
// general integer, and the ring of rounded points with its cycle break.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "minlp/minlp_heuristic.h"
#include "minlp_run_util.h"
#include "quarix.h"
#include "support/mip_test_models.h"

namespace {

using minlptest::SolverOf;
using miptest::Tm;

constexpr int kC = QXL_VARTYPE_CONTINUOUS, kI = QXL_VARTYPE_INTEGER, kB = QXL_VARTYPE_BINARY;

bool has(const std::string& out, const char* text) { return out.find(text) != std::string::npos; }

// A model with the older branch and bound, one search heuristic as the
// only root heuristic and a fractional start (so the start point is no
// incumbent).
struct SearchContext : qxtest::ApiContext {
    SearchContext(Tm which, int feaspump, int mpec, int fractional) {
        EXPECT_EQ(miptest::buildTm(qc, which), 0);
        EXPECT_EQ(QX_set_var_primal_init_value(qc, fractional, 0.5), 0);
        set("mip_method", 4);
        set("mip_heuristic_feaspump", feaspump);
        set("mip_heuristic_mpec", mpec);
        set("mip_heuristic_diving", 0);
        out.clear();
    }
    void set(const char* name, int value) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
};

// The pump on TM1 (every y with y1 + y2 + y3 <= 2 is completed by a
// feasible x) and MPEC on TM3 (binaries only) end on an integer-feasible
// point; mip_terminate 1 stops the solve there.
TEST(RootHeuristic, SearchFindsAnIntegerFeasiblePoint) {
    struct Case {
        const char* name;
        Tm model;
        int feaspump, mpec;
    };
    for (const Case& c : {Case{"pump on TM1", Tm::k1, 1, 0}, Case{"MPEC on TM3", Tm::k3, 0, 1}}) {
        SCOPED_TRACE(c.name);
        SearchContext t(c.model, c.feaspump, c.mpec, 1);
        t.set("mip_terminate", 1);
        // Without its covers the root relaxation of TM3 is fractional.
        t.set("mip_knapsack", 0);
        EXPECT_EQ(QX_solve(t.qc), QX_RC_MIP_TERM_FEAS) << t.out;
        EXPECT_TRUE(has(t.out, "Quarix searching for integer feasible point using heuristic\n")) << t.out;
        EXPECT_TRUE(has(t.out, "Quarix found integer feasible point in")) << t.out;
        EXPECT_TRUE(has(t.out, "EXIT: Terminating at first integer feasible point.\n")) << t.out;
        const miptest::TmShape& shape = miptest::tmShape(c.model);
        std::vector<double> x(shape.types.size());
        ASSERT_EQ(QX_get_var_primal_values_all(t.qc, x.data()), 0);
        for (size_t j = 0; j < x.size(); ++j) {
            if (shape.types[j] == kC) continue;
            EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << j;
        }
        const miptest::TmValue v = miptest::evaluateTm(c.model, x);
        EXPECT_LT(v.violation, 1e-6);
        double f = 0.0;
        ASSERT_EQ(QX_get_obj_value(t.qc, &f), 0);
        EXPECT_NEAR(f, v.obj, 1e-6 * (1.0 + std::fabs(f)));
        EXPECT_GE(f, shape.fStar - 1e-6);
    }
}

// No iteration allowed: the search makes no step and says why.
TEST(RootHeuristic, IterationLimitZeroMakesNoStep) {
    SearchContext t(Tm::k1, 1, 0, 1);
    t.set("mip_heuristic_maxit", 0);
    t.set("mip_terminate", 1);
    QX_solve(t.qc);
    EXPECT_TRUE(has(t.out, "Quarix heuristic terminating at iteration limit.\n")) << t.out;
    EXPECT_FALSE(has(t.out, "Quarix searching for integer feasible point")) << t.out;
    EXPECT_FALSE(has(t.out, "Quarix found integer feasible point in")) << t.out;
}

// The record of a heuristic on a small model, freed with the solver.
struct Heuristic {
    explicit Heuristic(const std::vector<int>& types) : t(types) {
        int numInteger = 0, numBinary = 0;
        for (int k : types) numInteger += k == kI, numBinary += k == kB;
        h = quarix::HEURcreate(t.m.qc, 0, nullptr, 0, 0, 0, 0, 1, numInteger, numBinary, 0);
    }
    ~Heuristic() { quarix::HEURfree(h, 0); }
    const double* slot(int k) const { return h->slots[k]; }
    SolverOf t;
    MINLPheuristic* h = nullptr;
};

// With a general integer only the pump may pull toward integrality: the
// MPEC set-up stops the heuristic before any subproblem is made.
TEST(RootHeuristic, MpecIsRefusedWithAGeneralInteger) {
    Heuristic e({kB, kI});
    e.t.m.qc->opt.mip_heuristic_feaspump = 0;
    e.t.m.qc->opt.mip_heuristic_mpec = 1;
    e.h->step = kHeurSubproblemSetup;
    std::vector<double> x(2, 0.5), lambda(3, 0.0), c(1, 0.0), err(4, 0.0);
    double obj = 0.0;
    EXPECT_EQ(quarix::HEURsearch(e.h, e.t.s, e.h->node, nullptr, x.data(), lambda.data(), 0, &obj, c.data(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr, &err[0], &err[1], &err[2], &err[3]),
              -2);
    EXPECT_EQ(e.h->step, kHeurFinished);
    EXPECT_EQ(e.h->node->subContext, nullptr);
    // A finished heuristic finds nothing more.
    EXPECT_EQ(quarix::HEURsearch(e.h, e.t.s, e.h->node, nullptr, x.data(), lambda.data(), 0, &obj, c.data(), nullptr,
                                 nullptr, nullptr, nullptr, nullptr, &err[0], &err[1], &err[2], &err[3]),
              -1);
}

// Integers of v = (1.4, 2.9, 0.2 | 3.3) round to (1, 3, 0); the unit moves
// toward v score 0.6 (x0 up), 0.8 (x2 up: it cannot go down) and 0.9 (x1
// down). A repeated rounding moves x0 alone; when a second earlier slot
// equals the moved point too, the next candidate x2 moves as well.
TEST(RootHeuristic, RepeatedRoundingMovesOneVariableAtATime) {
    Heuristic e({kI, kI, kB, kC});
    const std::vector<double> v = {1.4, 2.9, 0.2, 3.3};
    std::copy(v.begin(), v.end(), e.h->continuous);
    const std::vector<std::vector<double>> want = {{1, 3, 0, 3.3}, {2, 3, 0, 3.3}, {2, 3, 1, 3.3}};
    for (size_t k = 0; k < want.size(); ++k) {
        quarix::HEURround(e.h);
        ASSERT_EQ(e.h->currentSlot, int(k));
        EXPECT_EQ(std::vector<double>(e.slot(int(k)), e.slot(int(k)) + 4), want[k]) << "rounding " << k + 1;
    }
}

// A variable that cannot move (fixed, l = u = r) stays inside its bounds;
// the move falls to the next candidate.
TEST(RootHeuristic, PerturbationNeverLeavesTheBounds) {
    Heuristic e({kI, kI});
    QxProblemData& p = e.t.m.qc->prob;
    p.xLoBnds[0] = p.xUpBnds[0] = 2.0;
    const std::vector<double> v = {2.3, 0.6};
    std::copy(v.begin(), v.end(), e.h->continuous);
    quarix::HEURround(e.h);
    quarix::HEURround(e.h);
    EXPECT_EQ(e.slot(1)[0], 2.0);
    EXPECT_EQ(e.slot(1)[1], 0.0);  // 1 rounded, moved down to 0
    // From the second sorted place on only the fixed x0 is left: no move.
    int32_t position = 1;
    quarix::HEURperturb(e.h, &position);
    EXPECT_EQ(e.slot(1)[0], 2.0);
    EXPECT_EQ(e.slot(1)[1], 0.0);
    EXPECT_EQ(position, 2);
}

// The ring holds 100 rounded points: the 101st iteration writes slot 0.
TEST(RootHeuristic, HundredAndFirstIterationReusesSlotZero) {
    Heuristic e({kI});
    for (int k = 0; k < 101; ++k) {
        e.h->continuous[0] = 0.1 * (k % 40);
        quarix::HEURround(e.h);
    }
    EXPECT_EQ(e.h->iterations, 101);
    EXPECT_EQ(e.h->currentSlot, 0);
    for (int k = 0; k < kHeurSlots; ++k) EXPECT_NE(e.slot(k), nullptr) << k;
}

}  // namespace
