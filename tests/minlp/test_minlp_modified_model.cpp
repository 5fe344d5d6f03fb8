// The modified model of mip_intvar_strategy: the report of what changed,
// the layout of the copy (new variables, rows, pairs, start values and
// multipliers) and the solve through QX_solve with its results in the
// caller's sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/context.h"
#include "minlp/minlp_modified_model.h"
#include "quarix.h"
#include "support/mip_test_models.h"

namespace {

using miptest::Tm;

constexpr double kTol = 1e-6;

struct OutputContext : qxtest::ApiContext {
    explicit OutputContext(Tm which) { EXPECT_EQ(miptest::buildTm(qc, which), 0); out.clear(); }
    void option(const char* name, int value) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, value), 0); }
};

bool has(const std::string& out, const char* text) { return out.find(text) != std::string::npos; }

// Which lines the report has, for the option and per-variable settings of
// TM1 (x 0 continuous, y 1..3 binary, n 4 general integer).
TEST(ModifiedModel, ReportNamesWhatChanged) {
    struct Case {
        const char* name;
        int option;
        std::vector<std::pair<int, int>> perVariable;  // (index, strategy)
        std::vector<const char*> present, absent;
    };
    const std::vector<Case> cases = {
        {"all relaxed", 1, {},
         {"\nModel with integer variables has been modified.\n", "Option 'mip_intvar_strategy' is set to 'relax'.\n",
          "Relaxing 4 integer variables.\n"},
         {"Transforming"}},
        {"one binary relaxed by its own strategy", 0, {{2, 1}},
         {"\nModel with integer variables has been modified.\n", "Relaxing 1 integer variable.\n"},
         {"Option 'mip_intvar_strategy'", "Transforming"}},
        {"binaries made pairs, the integer kept", 2, {},
         {"Option 'mip_intvar_strategy' is set to 'mpec'.\n",
          "Transforming 3 binary variables to complementarity constraints.\n"},
         {"Relaxing"}},
        {"one pair, one relaxed", 0, {{1, 2}, {4, 1}},
         {"Relaxing 1 integer variable.\n", "Transforming 1 binary variable to a complementarity constraint.\n"},
         {"Option 'mip_intvar_strategy'"}},
        {"mpec on a general integer changes nothing", 0, {{4, 2}}, {}, {"has been modified", "Relaxing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputContext t(Tm::k1);
        t.option("mip_intvar_strategy", c.option);
        for (const auto& [j, s] : c.perVariable) ASSERT_EQ(QX_set_mip_intvar_strategy(t.qc, j, s), 0);
        t.out.clear();
        MINLPmodel* model = quarix::MODELcreate(t.qc);
        EXPECT_EQ(quarix::MODELbuild(t.qc, model), 0) << t.out;
        for (const char* text : c.present) EXPECT_TRUE(has(t.out, text)) << text << "\n" << t.out;
        for (const char* text : c.absent) EXPECT_FALSE(has(t.out, text)) << text << "\n" << t.out;
        quarix::MODELfree(model);
        quarix::MODELdestroy(&model);
        EXPECT_EQ(model, nullptr);
    }
}

// One binary (index 2 of TM1) made a pair: the start 0.3 gives its partner
// 0.7, the row x_2 + y = 1 comes after the caller's rows with its nonzeros
// (row, 2) and (row, 5), the pair after the caller's pair, and the
// multipliers are [m, 0, n, 0].
TEST(ModifiedModel, LayoutOfOneTransformedBinary) {
    OutputContext t(Tm::k1);
    const int n = 5, m = 3;
    // One pair of the caller's own, between x and the integer n.
    const int first[] = {0}, second[] = {4};
    ASSERT_EQ(QXL_addcompcons(t.qc, 1, first, second), 0);
    const std::vector<double> x0 = {1.0, 0.0, 0.3, 1.0, 2.0};
    ASSERT_EQ(QX_set_var_primal_init_values_all(t.qc, x0.data()), 0);
    const std::vector<double> conDuals = {1.0, 2.0, 3.0}, varDuals = {4.0, 5.0, 6.0, 7.0, 8.0};
    ASSERT_EQ(QX_set_con_dual_init_values_all(t.qc, conDuals.data()), 0);
    ASSERT_EQ(QX_set_var_dual_init_values_all(t.qc, varDuals.data()), 0);
    ASSERT_EQ(QX_set_mip_intvar_strategy(t.qc, 2, 2), 0);

    MINLPmodel* model = quarix::MODELcreate(t.qc);
    ASSERT_EQ(quarix::MODELbuild(t.qc, model), 0) << t.out;
    const MINLPmodelSizes& s = *model->sizes;
    EXPECT_EQ(s.nMod, n + 1);
    EXPECT_EQ(s.mMod, m + 1);
    EXPECT_EQ(s.nnzJMod, s.nnzJ + 2);
    EXPECT_EQ(s.nnzHMod, s.nnzH);
    EXPECT_EQ(model->action[2], kModelComplementarity);
    EXPECT_EQ(model->action[1], kModelKept);

    QX_context* mod = model->modified;
    const QxProblemData& p = mod->prob;
    ASSERT_EQ(p.numVars, n + 1);
    ASSERT_EQ(p.numCons, m + 1);
    EXPECT_EQ(p.xTypes[2], QX_VARTYPE_CONTINUOUS);
    EXPECT_EQ(p.xTypes[1], QX_VARTYPE_BINARY);
    EXPECT_EQ(p.xTypes[5], QX_VARTYPE_CONTINUOUS);
    EXPECT_EQ(p.xLoBnds[5], 0.0);
    EXPECT_EQ(p.xUpBnds[5], 1.0);
    EXPECT_NEAR(p.x[5], 0.7, 1e-15);
    EXPECT_EQ(p.x[2], 0.3);
    EXPECT_EQ(p.cLoBnds[m], 1.0);
    EXPECT_EQ(p.cUpBnds[m], 1.0);
    // The row's two linear nonzeros, in order.
    const QX_model* md = mod->model;
    std::vector<std::pair<int, int>> entries;
    for (int64_t k = 0; k < md->jacEntryCount; ++k)
        if (md->jacEntryCons[k] == m) entries.push_back({md->jacEntryVars[k], int(md->jacEntryCoefs[k])});
    EXPECT_EQ(entries, (std::vector<std::pair<int, int>>{{2, 1}, {5, 1}}));
    ASSERT_EQ(mod->eval.numCompCons, 2);
    EXPECT_EQ(mod->eval.indexComps1[0], 0);
    EXPECT_EQ(mod->eval.indexComps2[0], 4);
    EXPECT_EQ(mod->eval.indexComps1[1], 2);
    EXPECT_EQ(mod->eval.indexComps2[1], 5);
    const std::vector<double> lambda(p.lambda, p.lambda + (m + 1) + (n + 1));
    EXPECT_EQ(lambda, (std::vector<double>{1, 2, 3, 0, 4, 5, 6, 7, 8, 0}));
    // The new variable appears linearly; the copy does not modify again.
    ASSERT_NE(p.linearVars, nullptr);
    EXPECT_EQ(p.linearVars[5], 1);
    EXPECT_EQ(mod->opt.mip_intvar_strategy, 0);
    EXPECT_EQ(mod->api.numRelaxStrategies + mod->api.numMpecStrategies, 0);
    // Nothing of the caller changed.
    EXPECT_EQ(t.qc->prob.numVars, n);
    EXPECT_EQ(t.qc->prob.numCons, m);
    EXPECT_EQ(t.qc->eval.numCompCons, 1);
    quarix::MODELfree(model);
    EXPECT_EQ(model->modified, nullptr);
    quarix::MODELdestroy(&model);
}

// All integers relaxed: the solve is the continuous relaxation, whose
// optimum the same model with continuous types reaches directly.
TEST(ModifiedModel, RelaxingAllEqualsTheRelaxation) {
    for (const Tm which : {Tm::k1, Tm::k3}) {
        SCOPED_TRACE(miptest::tmShape(which).name);
        OutputContext direct(which);
        const int n = int(miptest::tmShape(which).types.size());
        const std::vector<int> continuous(size_t(n), QX_VARTYPE_CONTINUOUS);
        ASSERT_EQ(QX_set_var_types_all(direct.qc, continuous.data()), 0);
        ASSERT_EQ(QX_solve(direct.qc), 0) << direct.out;
        double fDirect = 0.0;
        ASSERT_EQ(QX_get_obj_value(direct.qc, &fDirect), 0);

        OutputContext relaxed(which);
        relaxed.option("mip_intvar_strategy", 1);
        ASSERT_EQ(QX_solve(relaxed.qc), 0) << relaxed.out;
        double f = 0.0;
        ASSERT_EQ(QX_get_obj_value(relaxed.qc, &f), 0);
        EXPECT_NEAR(f, fDirect, kTol * (1.0 + std::abs(fDirect)));
        EXPECT_LT(f, miptest::tmShape(which).fStar);
        // The solve reports the continuous problem, not a mixed-integer one.
        EXPECT_TRUE(has(relaxed.out, "Relaxing")) << relaxed.out;
        EXPECT_FALSE(has(relaxed.out, "Transforming")) << relaxed.out;
    }
}

// The binaries of TM3 (all its integers) as complementarity pairs: the
// copy is a continuous model with pairs; its point comes back with the
// caller's n values, every binary at 0 or 1, the rows met.
TEST(ModifiedModel, PairsSolveAndComeBackInTheCallersSizes) {
    OutputContext t(Tm::k3);
    t.option("mip_intvar_strategy", 2);
    const int rc = QX_solve(t.qc);
    const miptest::TmShape& shape = miptest::tmShape(Tm::k3);
    const int n = int(shape.types.size());
    ASSERT_GE(rc, -199) << t.out;
    ASSERT_LE(rc, 0) << t.out;
    int count = 0;
    ASSERT_EQ(QX_get_number_vars(t.qc, &count), 0);
    EXPECT_EQ(count, n);
    std::vector<double> x(size_t(n), -1.0), lambda(size_t(n + shape.numCons), 0.0);
    int status = 1;
    double f = 0.0;
    ASSERT_EQ(QX_get_solution(t.qc, &status, &f, x.data(), lambda.data()), 0);
    EXPECT_EQ(status, rc);
    for (int j = 0; j < n; ++j) {
        if (shape.types[size_t(j)] != QX_VARTYPE_BINARY) continue;
        EXPECT_NEAR(x[size_t(j)], std::round(x[size_t(j)]), 1e-5) << j;
    }
    const miptest::TmValue v = miptest::evaluateTm(Tm::k3, x);
    EXPECT_LT(v.violation, 1e-5);
    EXPECT_NEAR(f, v.obj, 1e-6 * (1.0 + std::abs(f)));
    EXPECT_GE(f, shape.fStar - 1e-6);
    EXPECT_EQ(t.qc->prob.numCons, shape.numCons);
}

}  // namespace
