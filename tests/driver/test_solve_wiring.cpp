// Set-up steps and hand-overs that only a real solve reaches, through the
// public interface: the start point of non-convex quadratic models, the
// objective's noise estimate, the preconditioner's memory setting, the
// complementarity pairs' entries of the KKT matrix and the crossover
// request while the active-set method is not in this build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "context/context.h"
#include "context/context_test_util.h"
#include "quarix.h"
#include "support/test_models.h"

namespace {

using barrierlists::Solve;

constexpr double kTol = 1e-5;  // objective tolerance at the default opttol/feastol

// min -x0 x1 s.t. x0^2 + x1^2 <= 2, 0 <= x <= 2 (non-convex objective):
// optimum x = (1, 1), f = -1.
void buildBilinearQcqp(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
        ASSERT_EQ(QX_set_var_upbnd(qc, j, 2.0), 0);
        ASSERT_EQ(QX_add_con_quadratic_term(qc, 0, j, j, 1.0), 0);
    }
    ASSERT_EQ(QX_set_var_primal_init_value(qc, 0, 0.2), 0);
    ASSERT_EQ(QX_set_var_primal_init_value(qc, 1, 1.6), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 0, 1, -1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 2.0), 0);
}

TEST(SolveWiring, NonconvexStartPointStrategyRunsTheAuxiliarySolve) {
    const char* line = "Quarix set start point with the strategy specified by ncvx_qcqp_init.\n";
    for (int h : {0, 1, 2, 3}) {
        SCOPED_TRACE(h);
        Solve s;
        buildBilinearQcqp(s.qc);
        s.set("outlev", 1);
        s.set("ncvx_qcqp_init", h);
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_EQ(s.saw(line), h > 0) << s.out;
        EXPECT_NEAR(s.objective(), -1.0, kTol);
    }
}

// f = 100 + |x - (1, 2)|^2 with a deterministic noise of size about 1e-4
// (a hash of the point's bits), evaluated by a callback so that the
// gradient comes from finite differences.
int noisyObjective(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    uint64_t h = 1469598103934665603ULL;
    for (int j = 0; j < 2; ++j) {
        uint64_t bits = 0;
        std::memcpy(&bits, &x[j], sizeof bits);
        h = (h ^ bits) * 1099511628211ULL;
        h ^= h >> 29;
    }
    const double noise = 2e-4 * (static_cast<double>(h % 1000003ULL) / 1000003.0 - 0.5);
    res->obj[0] = 100.0 + (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0) + noise;
    return 0;
}

TEST(SolveWiring, NoiseEstimateAtTheStartPoint) {
    for (int estnoise : {0, 1}) {
        SCOPED_TRACE(estnoise);
        qxtest::TempDir dir;
        Solve s;
        ASSERT_EQ(QX_add_vars(s.qc, 2, nullptr), 0);
        for (int j = 0; j < 2; ++j) {
            ASSERT_EQ(QX_set_var_lobnd(s.qc, j, -5.0), 0);
            ASSERT_EQ(QX_set_var_upbnd(s.qc, j, 5.0), 0);
            ASSERT_EQ(QX_set_var_primal_init_value(s.qc, j, 0.5), 0);
        }
        QX_callback* cb = nullptr;
        ASSERT_EQ(QX_add_eval_callback(s.qc, 1, 0, nullptr, noisyObjective, &cb), 0);
        ASSERT_EQ(QX_set_char_param_by_name(s.qc, "outdir", (dir.path + "/").c_str()), 0);
        s.set("gradopt", 2);
        s.set("hessopt", 2);
        s.set("outlev", 1);
        s.set("debug", 1);
        s.set("maxit", 30);
        s.set("findiff_estnoise", estnoise);
        QX_solve(s.qc);
        const bool reported = s.saw("Relative error bound estimation successful for the objective.\n") ||
                              s.saw("Relative error bound estimation failed.\n");
        EXPECT_EQ(reported, estnoise == 1) << s.out;
        if (estnoise == 1) {
            EXPECT_TRUE(s.saw("Relative error bound estimation successful for the objective.\n")) << s.out;
            // Noise 1e-4 / sqrt(12) on f = 100: a bound near 1e-6, far above
            // the machine precision the finite differences assume without it.
            EXPECT_GT(s.qc->eval.objRelErrBound, 1e-8);
            EXPECT_LT(s.qc->eval.objRelErrBound, 1e-4);
        } else {
            EXPECT_EQ(s.qc->eval.objRelErrBound, 0x1p-52);
        }
    }
}

// The preconditioner's memory parameter is the option's value for the
// algorithms that build a preconditioner.
TEST(SolveWiring, PreconditionerMemoryFollowsTheOption) {
    for (int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        Solve s(algorithm);
        ASSERT_EQ(qxmodels::findModel("hs035")->build(s.qc), 0);
        s.set("cg_pmem", 7);
        s.set("cg_precond", 1);
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_EQ(s.qc->inUse.cg_pmem, 7);
        EXPECT_NEAR(s.objective(), 1.0 / 9.0, kTol);
    }
}

// min (x0 - 1)^2 + (x1 - 1)^2 + (x2 - 1)^2 with the pair x0 x1 = 0, x >= 0
// (the pair lies outside the diagonal Hessian pattern): f* = 1.
void buildPairOutsidePattern(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    for (int j = 0; j < 3; ++j) {
        ASSERT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(qc, j, j, 1.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, j, -2.0), 0);
    }
    ASSERT_EQ(QX_add_obj_constant(qc, 3.0), 0);
    const int types[1] = {QX_CCTYPE_VAR}, a[1] = {0}, b[1] = {1};
    ASSERT_EQ(QX_set_compcons(qc, 1, types, a, b), 0);
}

// Four variables, min (x0-1)^2 + (x1-1)^2 + x0 x1 + (x2-1)^2 + (x3-2)^2,
// x >= 0, pairs (x0, x1) inside the Hessian pattern (the x0 x1 term) and
// (x2, x3) outside it: f* = 1 + 1.
void buildPairsInsideAndOutside(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 4, nullptr), 0);
    const double centre[4] = {1.0, 1.0, 1.0, 2.0};
    double constant = 0.0;
    for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(QX_set_var_lobnd(qc, j, 0.0), 0);
        ASSERT_EQ(QX_add_obj_quadratic_term(qc, j, j, 1.0), 0);
        ASSERT_EQ(QX_add_obj_linear_term(qc, j, -2.0 * centre[j]), 0);
        constant += centre[j] * centre[j];
    }
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 0, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_constant(qc, constant), 0);
    const int types[2] = {QX_CCTYPE_VAR, QX_CCTYPE_VAR}, a[2] = {0, 2}, b[2] = {1, 3};
    ASSERT_EQ(QX_set_compcons(qc, 2, types, a, b), 0);
}

TEST(SolveWiring, ComplementarityPairsReachTheKktMatrix) {
    struct Case {
        const char* name;
        void (*build)(QX_context*);
        int n;
        double fStar;
    };
    const Case cases[] = {{"pair outside the pattern", buildPairOutsidePattern, 3, 1.0},
                          {"pairs inside and outside", buildPairsInsideAndOutside, 4, 2.0}};
    for (const Case& c : cases) {
        for (int algorithm : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", algorithm " << algorithm);
            Solve s(algorithm);
            c.build(s.qc);
            if (getenv("QX_DEV_RUN")) s.set("outlev", 3);
            EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
            EXPECT_NEAR(s.objective(), c.fStar, kTol);
            std::vector<double> x(static_cast<size_t>(c.n)), lambda(static_cast<size_t>(c.n));
            int status = 0;
            double f = 0.0;
            ASSERT_EQ(QX_get_solution(s.qc, &status, &f, x.data(), lambda.data()), 0);
            for (int p = 0; p + 1 < c.n; p += 2) EXPECT_NEAR(x[p] * x[p + 1], 0.0, 1e-6) << p;
        }
    }
}

// bar_maxcrossit > 0 after an optimal barrier run: the crossover into the
// active-set method ends at the same optimum, announced from outlev 2 on.
TEST(SolveWiring, CrossoverEndsAtTheBarrierOptimum) {
    std::vector<double> xPlain(4), xCross(4);
    for (int crossit : {0, 10}) {
        SCOPED_TRACE(crossit);
        Solve s;
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        s.set("bar_maxcrossit", crossit);
        s.set("outlev", 2);
        EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
        EXPECT_EQ(s.saw("Starting crossover mode...\n"), crossit > 0) << s.out;
        EXPECT_GT(s.qc->drv.barrierIneqRows, 0);
        int status = 0;
        double f = 0.0;
        std::vector<double> lambda(6);
        ASSERT_EQ(QX_get_solution(s.qc, &status, &f, crossit > 0 ? xCross.data() : xPlain.data(), lambda.data()), 0);
        EXPECT_NEAR(f, 17.0140171, 1e-6 * 17.0140171);
    }
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(xCross[static_cast<size_t>(j)], xPlain[static_cast<size_t>(j)], 1e-5) << j;
}

}  // namespace

namespace {

// The whitespace-separated fields of each line of a text.
std::vector<std::vector<std::string>> fieldsOfLines(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        for (std::string w; ls >> w;) f.push_back(w);
        rows.push_back(f);
    }
    return rows;
}

bool isInteger(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Iteration-log rows: "iter objective feasError optError ||step|| CGits".
std::map<int, std::vector<double>> iterationLog(const std::string& out) {
    std::map<int, std::vector<double>> rows;
    for (const auto& f : fieldsOfLines(out)) {
        if (f.size() != 6 || !isInteger(f[0]) || !isInteger(f[5])) continue;
        std::vector<double> v;
        for (size_t i = 1; i < f.size(); ++i) v.push_back(std::stod(f[i]));
        rows[std::stoi(f[0])] = v;
    }
    return rows;
}

// Accepted rows of a debug file: iteration number, then the fields after
// the "Acc" tag.
std::map<int, std::vector<std::string>> acceptedRows(std::string text) {
    // The summary's "minSlack/maxSlack" pair counts as two fields.
    std::replace(text.begin(), text.end(), '/', ' ');
    std::map<int, std::vector<std::string>> rows;
    for (const auto& f : fieldsOfLines(text)) {
        if (f.size() < 3 || !isInteger(f[0]) || f[1] != "Acc") continue;
        rows[std::stoi(f[0])] = std::vector<std::string>(f.begin() + 2, f.end());
    }
    return rows;
}

// Agreement of two printed values up to the coarser of the two formats.
void expectPrintedNear(double debugValue, double logValue, double relTol, const std::string& what) {
    EXPECT_LE(std::fabs(debugValue - logValue), relTol * std::max(std::fabs(logValue), 1e-300) + 1e-300)
        << what << ": debug " << debugValue << ", log " << logValue;
}

}  // namespace

// With debug 1 every accepted row of the summary and step files holds the
// iteration's values as the iteration log shows them: objective,
// infeasibility, the optimality error (the larger of stationarity and
// complementarity), CG iterations and the step norm.
TEST(SolveWiring, DebugRowsHoldTheIterationsValues) {
    for (int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        qxtest::TempDir dir;
        Solve s(algorithm);
        ASSERT_EQ(qxmodels::findModel("hs071")->build(s.qc), 0);
        ASSERT_EQ(QX_set_char_param_by_name(s.qc, "outdir", (dir.path + "/").c_str()), 0);
        s.set("outlev", 3);
        s.set("debug", 1);
        ASSERT_EQ(QX_solve(s.qc), 0) << s.out;
        const auto log = iterationLog(s.out);
        const auto summary = acceptedRows(qxtest::readFile(dir.file("qdbg_summIP.log")));
        const auto step = acceptedRows(qxtest::readFile(dir.file("qdbg_stepIP.log")));
        ASSERT_GE(log.size(), 3u) << s.out;
        ASSERT_EQ(summary.size(), step.size());
        int compared = 0;
        for (const auto& [iter, row] : summary) {
            SCOPED_TRACE(iter);
            auto it = log.find(iter);
            if (it == log.end()) continue;
            const std::vector<double>& l = it->second;  // obj, feas, opt, step
            ASSERT_GE(row.size(), 14u);
            // Summary: Objective PrimFeas DualFeas Comp minComp maxComp aveComp
            // maxLmbda minLmb_g minSlack maxSlack CGits.
            expectPrintedNear(std::stod(row[0]), l[0], 1e-5, "objective");
            expectPrintedNear(std::stod(row[1]), l[1], 1e-2, "infeasibility");
            expectPrintedNear(std::max(std::stod(row[2]), std::stod(row[3])), l[2], 1e-2, "optimality error");
            EXPECT_EQ(std::stoi(row[11]), static_cast<int>(l[4])) << "CG iterations";
            // Step: Objective PrimFeas DualFeas Comp Delta ||step||.
            const auto& st = step.at(iter);
            ASSERT_GE(st.size(), 6u);
            expectPrintedNear(std::stod(st[0]), l[0], 1e-5, "step file objective");
            expectPrintedNear(std::stod(st[5]), l[3], 1e-2, "step norm");
            ++compared;
        }
        EXPECT_GE(compared, 3);
    }
}
