// The mixed-integer state machine through QX_solve: the root structures,
// the start point as incumbent, the root relaxation and its end states, the
// integral root, the root cutting-plane loop and the hand-off to the method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <cjson/cJSON.h>
#include <unistd.h>

#include "api/api_test_util.h"
#include "context/context.h"
#include "support/mip_test_models.h"

namespace {

using miptest::Tm;

constexpr int kOlderBb = 4;

class RunModel : public qxtest::ApiContext {
public:
    RunModel() = default;
    explicit RunModel(Tm which) { EXPECT_EQ(miptest::buildTm(qc, which), 0) << out; }
    explicit RunModel(void (*build)(QX_context*)) { build(qc); }
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    bool saw(const std::string& text) const { return out.find(text) != std::string::npos; }
};

// A solve-summary file in the test's own temporary directory, parsed.
class JsonSummary {
public:
    explicit JsonSummary(QX_context* qc) {
        char dir[] = "/tmp/qx_run_XXXXXX";
        path_ = std::string(mkdtemp(dir)) + "/summary.json";
        EXPECT_EQ(QX_set_int_param_by_name(qc, "out_jsoninfo", 1), 0);
        EXPECT_EQ(QX_set_char_param_by_name(qc, "out_jsonname", path_.c_str()), 0);
    }
    ~JsonSummary() {
        cJSON_Delete(root_);
        std::remove(path_.c_str());
        rmdir(path_.substr(0, path_.rfind('/')).c_str());
    }
    JsonSummary(const JsonSummary&) = delete;
    JsonSummary& operator=(const JsonSummary&) = delete;
    void read() {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        root_ = cJSON_Parse(text.str().c_str());
        ASSERT_NE(root_, nullptr) << text.str();
    }
    const cJSON* value(const char* key) const {
        const cJSON* entry = cJSON_GetObjectItemCaseSensitive(root_, key);
        return entry != nullptr ? cJSON_GetObjectItemCaseSensitive(entry, "Value") : nullptr;
    }

private:
    std::string path_;
    cJSON* root_ = nullptr;
};

// A 3x3 assignment problem whose optimum 5 (rows to columns 1, 0, 2) is
// unique: its relaxation is integral, so the run ends at the root.
void buildAssignment(QX_context* qc) {
    const double cost[3][3] = {{4, 1, 3}, {2, 0, 5}, {3, 2, 2}};
    ASSERT_EQ(QX_add_vars(qc, 9, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 6, nullptr), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int v = 3 * i + j;
            ASSERT_EQ(QX_set_var_type(qc, v, QX_VARTYPE_BINARY), 0);
            ASSERT_EQ(QX_add_obj_linear_term(qc, v, cost[i][j]), 0);
            ASSERT_EQ(QX_add_con_linear_term(qc, i, v, 1.0), 0);
            ASSERT_EQ(QX_add_con_linear_term(qc, 3 + j, v, 1.0), 0);
        }
    for (int c = 0; c < 6; ++c) ASSERT_EQ(QX_set_con_eqbnd(qc, c, 1.0), 0);
}

// y0..y2 binary under the GUB sum y = 1, x in [0, 10] with
// x <= 2y0 + 5y1 + 8y2, min (1, 2.5, 5).y + 10 exp(-0.5x). The relaxation's
// unique optimum mixes y0 and y1 (x = 2 ln 10, y1 = (x - 2) / 3): no root cut
// and no choice among optimal vertices makes the root integral. The optimum
// is y1 = 1, x = 5. The objective is marked convex; the start point is zero.
constexpr int kGubX = 3;
const double kGubCost[3] = {1.0, 2.5, 5.0};
const double kGubCap[3] = {2.0, 5.0, 8.0};
const double kGubOptimum = 2.5 + 10.0 * std::exp(-2.5);

int gubExp(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    *res->obj = 10.0 * std::exp(-0.5 * req->x[kGubX]);
    return 0;
}
int gubExpGrad(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    res->objGrad[0] = -5.0 * std::exp(-0.5 * req->x[kGubX]);
    return 0;
}
int gubExpHess(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    res->hess[0] = req->sigma[0] * 2.5 * std::exp(-0.5 * req->x[kGubX]);
    return 0;
}

void buildFractionalGub(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 4, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    for (int j = 0; j < 3; ++j) {
        ASSERT_EQ(QX_set_var_type(qc, j, QX_VARTYPE_BINARY), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, j, kGubCost[j]), 0);
        ASSERT_EQ(QX_add_con_linear_term(qc, 0, j, 1.0), 0);
        ASSERT_EQ(QX_add_con_linear_term(qc, 1, j, -kGubCap[j]), 0);
    }
    ASSERT_EQ(QX_set_var_lobnd(qc, kGubX, 0.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(qc, kGubX, 10.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, kGubX, 1.0), 0);
    for (int j = 0; j < 4; ++j) ASSERT_EQ(QX_set_var_primal_init_value(qc, j, 0.0), 0);
    ASSERT_EQ(QX_set_con_eqbnd(qc, 0, 1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 1, 0.0), 0);
    QX_callback* cb = nullptr;
    ASSERT_EQ(QX_add_eval_callback_one(qc, -1, gubExp, &cb), 0);
    const int var = kGubX;
    ASSERT_EQ(QX_set_cb_grad(qc, cb, 1, &var, 0, nullptr, nullptr, gubExpGrad), 0);
    ASSERT_EQ(QX_set_cb_hess(qc, cb, 1, &var, &var, gubExpHess), 0);
    ASSERT_EQ(QX_set_obj_property(qc, 1), 0);
}

void expectIncumbent(const RunModel& t, double fStar) {
    double f = 0.0;
    ASSERT_EQ(QX_get_mip_incumbent_obj(t.qc, &f), 0);
    EXPECT_NEAR(f, fStar, 1e-6) << t.out;
}

// x0 + x1 >= 3 over two binaries: the relaxation has no point. With a
// concave objective term the model is not convex.
void buildInfeasible(QX_context* qc, bool convex) {
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(QX_set_var_type(qc, j, QX_VARTYPE_BINARY), 0);
        ASSERT_EQ(QX_add_con_linear_term(qc, 0, j, 1.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, j, 1.0), 0);
    }
    ASSERT_EQ(QX_set_var_lobnd(qc, 2, 0.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(qc, 2, 1.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 2, 2, convex ? 1.0 : -1.0), 0);
    ASSERT_EQ(QX_set_con_lobnd(qc, 0, 3.0), 0);
}

TEST(MinlpRun, RootStructuresAreReportedBeforeTheMethod) {
    RunModel t(buildFractionalGub);
    t.set("mip_method", kOlderBb);
    const int rc = QX_solve(t.qc);
    EXPECT_TRUE(rc == 0 || rc == QX_RC_MIP_EXH_FEAS) << rc << t.out;
    expectIncumbent(t, kGubOptimum);
    EXPECT_TRUE(t.saw("Quarix detected 1 GUB constraints\n")) << t.out;
    EXPECT_TRUE(t.saw("Quarix solving root node relaxation\n"));
    EXPECT_TRUE(t.saw("Quarix using Branch and Bound method.\n"));
    // The root's log line: a fractional root (no mark), its bound and no
    // incumbent yet (the start point violates sum y = 1).
    EXPECT_TRUE(t.saw("   Node    Left    Iinf    Objective     Relaxation   Incumbent   Real Time\n"));
    EXPECT_TRUE(t.saw("\n       1       0       2    ")) << t.out;
    int nodes = 0;
    ASSERT_EQ(QX_get_mip_number_nodes(t.qc, &nodes), 0);
    EXPECT_GT(nodes, 1) << "the root, then the method's nodes";
}

// The tree search takes over after the root structures: no tree of the
// older methods, no report of the run (the search prints its own), TM3's
// optimum.
TEST(MinlpRun, TreeSearchTakesOverAfterTheRootStructures) {
    RunModel t(Tm::k3);
    t.set("mip_method", 1);
    EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
    EXPECT_TRUE(t.saw("Quarix detected 1 GUB constraints\n"));
    EXPECT_FALSE(t.saw("Quarix solving root node relaxation\n"));
    EXPECT_TRUE(t.saw("Quarix using Branch and Bound method with"));
    EXPECT_TRUE(t.saw("Final Statistics for MIP\n"));
    double f = 0.0;
    ASSERT_EQ(QX_get_mip_incumbent_obj(t.qc, &f), 0);
    EXPECT_NEAR(f, 5.5886594, 1e-6);
    int nodes = -1;
    ASSERT_EQ(QX_get_mip_number_nodes(t.qc, &nodes), 0);
    EXPECT_GT(nodes, 0);
}

// TM1's start point (all zero) is integral and feasible: it is the first
// incumbent, and its fixed-integer solve (x free up to 2 ln 2) the second;
// the search then reaches the optimum.
TEST(MinlpRun, IntegralFeasibleStartBecomesTheIncumbent) {
    RunModel t(Tm::k1);
    JsonSummary json(t.qc);
    t.set("mip_method", kOlderBb);
    const int rc = QX_solve(t.qc);
    EXPECT_TRUE(rc == 0 || rc == QX_RC_MIP_EXH_FEAS) << rc << t.out;
    const double fStar = miptest::tmShape(Tm::k1).fStar;
    json.read();
    const cJSON* first = json.value("Solution1");
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->valuedouble, 20.25, 1e-9) << "the objective at the start point";
    const cJSON* second = json.value("Solution2");
    ASSERT_NE(second, nullptr);
    const double fixed = std::pow(2.0 * std::log(2.0) - 4.5, 2.0);
    EXPECT_NEAR(second->valuedouble, fixed, 1e-5);
    const cJSON* final = json.value("Solution");
    ASSERT_NE(final, nullptr);
    EXPECT_NEAR(final->valuedouble, fStar, 1e-6 * fStar);
    ASSERT_NE(json.value("Bound"), nullptr);
    int solves = 0;
    ASSERT_EQ(QX_get_mip_number_solves(t.qc, &solves), 0);
    EXPECT_GT(solves, 2) << "the start point's fixed-integer solve, the root and the search";
    double incumbent = 0.0;
    EXPECT_EQ(QX_get_mip_incumbent_obj(t.qc, &incumbent), 0);
    EXPECT_NEAR(incumbent, fStar, 1e-6 * fStar);
}

// The subproblem-solve limit ends the solve at the root relaxation, after
// the start point's fixed-integer solve took the one allowed solve.
TEST(MinlpRun, SolveLimitStopsBeforeTheRoot) {
    RunModel t(Tm::k1);
    t.set("mip_method", kOlderBb);
    t.set("mip_maxsolves", 1);
    EXPECT_EQ(QX_solve(t.qc), QX_RC_MIP_SOLVE_LIMIT_FEAS) << t.out;
    EXPECT_TRUE(t.saw("EXIT: Subproblem solve limit reached. Integer feasible point found.\n")) << t.out;
    EXPECT_FALSE(t.saw("Quarix solving root node relaxation\n"));
    double x[5] = {};
    ASSERT_EQ(QX_get_var_primal_values_all(t.qc, x), 0);
    EXPECT_NEAR(x[0], 2.0 * std::log(2.0), 1e-5) << "the incumbent is handed back";
}

TEST(MinlpRun, IntegralRootEndsWithItsFixedIntegerSolve) {
    RunModel t;
    buildAssignment(t.qc);
    t.set("mip_method", kOlderBb);
    EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
    double f = 0.0;
    ASSERT_EQ(QX_get_obj_value(t.qc, &f), 0);
    EXPECT_NEAR(f, 5.0, 1e-6);
    double x[9] = {};
    ASSERT_EQ(QX_get_var_primal_values_all(t.qc, x), 0);
    const int chosen[3] = {1, 3, 8};
    for (int v : chosen) EXPECT_NEAR(x[v], 1.0, 1e-6) << v;
    EXPECT_FALSE(t.saw("Quarix using")) << "no method runs after an integral root";
    // The root's log line carries the mark of an integral point.
    EXPECT_TRUE(t.saw("*      1       0       0")) << t.out;
    EXPECT_TRUE(t.saw("EXIT: Optimal solution found.\n"));
}

// An infeasible root relaxation ends a convex model's solve with its code,
// before any heuristic or method; a non-convex model goes on to both.
TEST(MinlpRun, InfeasibleRootByConvexity) {
    for (const bool convex : {true, false}) {
        SCOPED_TRACE(convex);
        RunModel t;
        buildInfeasible(t.qc, convex);
        t.set("mip_method", kOlderBb);
        t.set("mip_heuristic_feaspump", 1);
        const int rc = QX_solve(t.qc);
        if (convex) {
            EXPECT_LE(rc, -200) << t.out;
            EXPECT_GE(rc, -299);
        } else {
            EXPECT_EQ(rc, QX_RC_MIP_EXH_INFEAS) << t.out;  // the search finds no integer point
        }
        // The non-convex model's search runs to its iteration limit.
        EXPECT_EQ(t.saw("Quarix searching for integer feasible point using heuristic\n"), !convex) << t.out;
        EXPECT_EQ(t.saw("Quarix heuristic terminating at iteration limit.\n"), !convex) << t.out;
        EXPECT_FALSE(t.saw("Quarix heuristic failed; terminating heuristic.\n")) << t.out;
        EXPECT_EQ(t.saw("Quarix using Branch and Bound method.\n"), !convex);
    }
}

// Which root heuristics run: the search needs the feasibility pump, or the
// MPEC heuristic on a model with binaries and no general integers; it makes
// no step once an incumbent exists (TM2 starts at one) or with iteration
// limit 0. A fractional root with binaries only comes from the GUB model;
// the method then reaches each model's optimum.
TEST(MinlpRun, RootHeuristicSearchConditions) {
    struct Case {
        bool gubModel;  // else TM2
        int feaspump;
        int mpec;
        int maxit;
        bool searched;      // a step ran
        bool limitReached;  // no step at the iteration limit
    };
    const Case cases[] = {
        {true, 1, 0, 10, true, false},  {true, 0, 1, 10, true, false},   {true, 1, 0, 0, false, true},
        {true, 0, 0, 10, false, false}, {false, 0, 1, 0, false, false}, {false, 1, 1, 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gubModel ? "GUB" : "TM2") + std::to_string(c.feaspump * 100 + c.mpec * 10) +
                     std::to_string(c.maxit));
        RunModel t = c.gubModel ? RunModel(buildFractionalGub) : RunModel(Tm::k2);
        t.set("mip_method", kOlderBb);
        t.set("mip_heuristic_feaspump", c.feaspump);
        t.set("mip_heuristic_mpec", c.mpec);
        t.set("mip_heuristic_maxit", c.maxit);
        t.set("mip_heuristic_diving", 0);
        EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
        EXPECT_EQ(t.saw("Quarix searching for integer feasible point using heuristic\n"), c.searched) << t.out;
        EXPECT_FALSE(t.saw("Quarix heuristic failed; terminating heuristic.\n")) << t.out;
        EXPECT_EQ(t.saw("Quarix heuristic terminating at iteration limit.\n"), c.limitReached);
        EXPECT_TRUE(t.saw("Quarix using Branch and Bound method.\n"));
        expectIncumbent(t, c.gubModel ? kGubOptimum : miptest::tmShape(Tm::k2).fStar);
    }
}

// The loop's texts: none without mip_cutting_plane; with it, the start
// line and the count, 0 iterations when the first separation finds no cut
// (TM1); with knapsack covers at the nodes it serves the older branch and
// bound only (method 2 here). The GUB model's root stays fractional, so the
// method runs after the loop.
TEST(MinlpRun, CuttingPlaneLoopTexts) {
    enum Model { kGub, kTm1, kTm3 };
    struct Case {
        Model model;
        int method;
        int cuttingPlane;
        int knapsack;  // -1: AUTO
        const char* shown;  // null: no cutting-plane text at all
    };
    const Case cases[] = {
        {kGub, kOlderBb, 0, -1, nullptr},
        {kGub, kOlderBb, 1, -1, "Quarix performing root node cutting plane algorithm\n"},
        {kTm1, kOlderBb, 1, -1, "Root node cutting plane deduced 0 cuts in 0 iterations\n"},
        {kTm3, 2, 1, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model * 100 + c.method * 10 + c.cuttingPlane));
        RunModel t = c.model == kGub ? RunModel(buildFractionalGub) : RunModel(c.model == kTm1 ? Tm::k1 : Tm::k3);
        t.set("mip_method", c.method);
        t.set("mip_cutting_plane", c.cuttingPlane);
        if (c.knapsack >= 0) t.set("mip_knapsack", c.knapsack);
        QX_solve(t.qc);
        // TM3's root relaxation may be integral already (the run then ends
        // before the method's line).
        if (c.model != kTm3) {
            EXPECT_TRUE(t.saw(c.method == kOlderBb ? "Quarix using Branch and Bound method.\n"
                                                   : "Quarix using Hybrid QG method.\n"))
                << t.out;
        }
        if (c.shown != nullptr) {
            EXPECT_TRUE(t.saw(c.shown)) << t.out;
        } else {
            EXPECT_FALSE(t.saw("cutting plane")) << t.out;
        }
    }
}

// mip_debug 1 writes the run's steps to "qdbg_mip.log" in outdir: the GUB
// dump, each counted subproblem, its end and the timing block; the method
// runs (the GUB model's root is fractional) and its end is there too.
TEST(MinlpRun, DebugFileInTheOutputDirectory) {
    char dir[] = "/tmp/qx_mipdbg_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/qdbg_mip.log";
    {
        RunModel t(buildFractionalGub);
        t.set("mip_method", kOlderBb);
        t.set("mip_debug", 1);
        ASSERT_EQ(QX_set_char_param_by_name(t.qc, "outdir", dir), 0);
        EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
        EXPECT_TRUE(t.saw("Quarix using Branch and Bound method.\n")) << t.out;
        expectIncumbent(t, kGubOptimum);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find("GUBs in the application"), std::string::npos) << log;
    EXPECT_NE(log.find("] Initializing new Quarix to solve Root MINLP-R\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Quarix finished with status "), std::string::npos);
    EXPECT_NE(log.find("Timing information for MINLP\n"), std::string::npos);
    EXPECT_NE(log.find("  Root node subproblem              =  "), std::string::npos);
    std::remove(path.c_str());
    rmdir(dir);
}

// An output directory that takes no file: the run goes on without it.
TEST(MinlpRun, DebugFileThatCannotBeOpened) {
    RunModel t(buildFractionalGub);
    t.set("mip_method", kOlderBb);
    t.set("mip_debug", 1);
    ASSERT_EQ(QX_set_char_param_by_name(t.qc, "outdir", "/proc"), 0);
    EXPECT_EQ(QX_solve(t.qc), 0) << t.out;
    EXPECT_TRUE(t.saw("*** Could not open 'qdbg_mip.log' for output.\n")) << t.out;
    EXPECT_TRUE(t.saw("Quarix using Branch and Bound method.\n"));
    expectIncumbent(t, kGubOptimum);
}

}  // namespace
