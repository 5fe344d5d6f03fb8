// Values and derivatives of the barrier form through the user's callbacks:
// a nonlinear model against differences, evaluation errors at trial points,
// undefined derivatives and the undefined start point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "barrier/bar_test_util.h"
#include "eval/eval_test_util.h"

using bartest::kInf;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The smooth model of the evaluation tests with bounds: c0 >= -10, c1 = 0.5,
// x0 in [-5, 5], x1 >= -5, x2 free, x3 <= 3.
struct SmoothProblem {
    evaltest::Context t;
    evaltest::Smooth s;
    explicit SmoothProblem(bool bounds = true) {
        QX_context* qc = t.qc;
        EXPECT_EQ(QX_set_int_param_by_name(qc, "presolve", 0), 0);
        evaltest::addSmoothModel(t, &s, 1);
        if (bounds) {
            EXPECT_EQ(QX_set_var_lobnd(qc, 0, -5.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, 0, 5.0), 0);
            EXPECT_EQ(QX_set_var_lobnd(qc, 1, -5.0), 0);
            EXPECT_EQ(QX_set_var_upbnd(qc, 3, 3.0), 0);
        }
        EXPECT_EQ(QX_set_con_lobnd(qc, 0, -10.0), 0);
        EXPECT_EQ(QX_set_con_eqbnd(qc, 1, 0.5), 0);
        const double x0[] = {0.3, 0.4, 0.5, 0.6};
        EXPECT_EQ(QX_set_var_primal_init_values_all(qc, x0), 0);
        t.take();
    }
    QX_context* qc() { return t.qc; }
    void prepare() { bartest::prepareSolverSpace(t.qc, &t.out); }
};

TEST(BarrierEval, NonlinearCallbacksMatchDifferences) {
    for (int penalise : {0, 2}) {
        SmoothProblem pb;
        pb.prepare();
        pb.qc()->inUse.bar_penaltycons = penalise;
        ASSERT_EQ(quarix::barrierInitialize(pb.qc()), 0) << pb.t.out;
        const QxBarrierFields& b = pb.qc()->bar;
        EXPECT_EQ(b.form.nEq, 1);
        EXPECT_EQ(b.form.nIneq, 1);
        EXPECT_EQ(b.form.nBounds, 4 + b.form.nElastic);
        EXPECT_EQ(b.form.nElastic, penalise ? 3 : 0);
        // The equality row is row 0 though it is the second constraint.
        EXPECT_EQ(b.form.conToRow[0], 1);
        EXPECT_EQ(b.form.conToRow[1], 0);
        bartest::expectDerivativesMatchDifferences(pb.qc(), penalise ? "penalised" : "plain", 1e-5);
    }
}

// An evaluation error at a trial point forms the values anyway and from then
// on keeps every variable that lies well inside its bounds inside them.
TEST(BarrierEval, EvaluationErrorTurnsOnHonouredBounds) {
    SmoothProblem pb;
    pb.prepare();
    ASSERT_EQ(quarix::barrierInitialize(pb.qc()), 0) << pb.t.out;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = qc->bar;
    pb.s.valueRule = [](const double* x) { return x[0] > 3.0 ? QX_RC_EVAL_ERR : 0; };
    std::vector<double> xt(b.it.x, b.it.x + b.form.nPrimal), c(b.form.nRows);
    xt[0] = 4.0;
    double phi = 0.0;
    EXPECT_EQ(quarix::formfc(qc, xt.data(), &phi, c.data()), 0);
    EXPECT_EQ(qc->eval.evalOk, 0);
    EXPECT_EQ(qc->inUse.honorbnds, 1);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(b.form.varHonorBnds[j], 1) << j;
    // The values were formed: the fixed form of the bound row of x0 <= 5.
    EXPECT_NEAR(c[b.form.nCons + b.form.nFixed + 1], (5.0 - 4.0) - b.it.x[b.form.nPrimal - b.form.nBounds + 1], 1e-14);

    // A good point afterwards evaluates normally.
    pb.s.valueRule = nullptr;
    xt[0] = 0.3;
    EXPECT_EQ(quarix::formfc(qc, xt.data(), &phi, c.data()), 0);
    EXPECT_EQ(qc->eval.evalOk, 1);
}

TEST(BarrierEval, EvaluationErrorWithoutBoundsChangesNothing) {
    SmoothProblem pb(false);
    pb.prepare();
    ASSERT_EQ(quarix::barrierInitialize(pb.qc()), 0) << pb.t.out;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = qc->bar;
    ASSERT_EQ(b.form.nVarBnds, 0);
    pb.s.valueRule = [](const double*) { return QX_RC_EVAL_ERR; };
    std::vector<double> xt(b.it.x, b.it.x + b.form.nPrimal), c(b.form.nRows);
    double phi = 0.0;
    EXPECT_EQ(quarix::formfc(qc, xt.data(), &phi, c.data()), 0);
    EXPECT_EQ(qc->eval.evalOk, 0);
    EXPECT_EQ(qc->inUse.honorbnds, 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(b.form.varHonorBnds[j], 0) << j;
}

// A callback failure stops the solve: nothing is formed.
TEST(BarrierEval, CallbackFailureStops) {
    SmoothProblem pb;
    pb.prepare();
    ASSERT_EQ(quarix::barrierInitialize(pb.qc()), 0) << pb.t.out;
    QX_context* qc = pb.qc();
    const QxBarrierFields& b = qc->bar;
    pb.s.valueRc = -7;
    std::vector<double> xt(b.it.x, b.it.x + b.form.nPrimal), c(b.form.nRows, 12345.0);
    double phi = 777.0;
    EXPECT_EQ(quarix::formfc(qc, xt.data(), &phi, c.data()), 1);
    EXPECT_EQ(qc->returnCode, QX_RC_CALLBACK_ERR);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(phi, 777.0);
    EXPECT_EQ(c[0], 12345.0);
}

// Undefined entries of the gradient and of the Jacobian: both are reported,
// with names where the model has them, and the evaluation gives 1.
TEST(BarrierEval, UndefinedDerivativesAreReported) {
    for (bool names : {false, true}) {
        SmoothProblem pb;
        QX_context* qc = pb.qc();
        if (names) {
            const char* xn[] = {"alpha", "beta", "gamma", "delta"};
            const char* cn[] = {"first", "second"};
            ASSERT_EQ(QX_set_var_names_all(qc, xn), 0);
            ASSERT_EQ(QX_set_con_names_all(qc, cn), 0);
        }
        pb.prepare();
        ASSERT_EQ(quarix::barrierInitialize(qc), 0) << pb.t.out;
        const QxBarrierFields& b = qc->bar;
        pb.s.gradError[1] = kNaN;
        pb.s.jacError[2] = std::numeric_limits<double>::infinity();  // d c0 / d x2
        const int64_t k = evaltest::jacPos(qc, 0, 2);
        std::vector<double> g(b.form.nPrimal), jv(b.form.nnzJac), rn(b.form.nRows);
        double gmax = 0.0;
        pb.t.take();
        EXPECT_EQ(quarix::formga(qc, b.it.x, g.data(), &gmax, jv.data(), rn.data()), 1);
        EXPECT_EQ(qc->returnCode, QX_RC_EVAL_ERR);
        const std::string out = pb.t.take();
        EXPECT_TRUE(has(out, "\nERROR: Objective gradient element objGrad[1]\n")) << out;
        EXPECT_EQ(has(out, "       (corresponding to named variable beta)\n"), names) << out;
        EXPECT_TRUE(has(out, "\nERROR: Jacobian element jac[" + std::to_string(k) + "] corresponding to\n")) << out;
        if (names) {
            EXPECT_TRUE(has(out, "       Row Index              first, Column Index            gamma,\n")) << out;
        } else {
            EXPECT_TRUE(has(out, "       Row Index           0, Column Index         2,\n")) << out;
        }
        size_t count = 0;
        for (size_t p = out.find("       is undefined at the current point.\n"); p != std::string::npos;
             p = out.find("       is undefined at the current point.\n", p + 1))
            ++count;
        EXPECT_EQ(count, 2u) << out;
        EXPECT_TRUE(has(out, "       No further progress can be made.\n")) << out;
    }
}

// The start point: an objective or a constraint that is not finite stops
// the initialisation with -502 and the two-line message.
TEST(BarrierStartUndefined, ObjectiveOrConstraintNotFinite) {
    struct Case {
        const char* what;
        bool names;
        int solverRow;  // -1: the objective
        std::string first, second;
    };
    const std::vector<Case> cases = {
        {"objective", false, -1, "ERROR: Objective function undefined at the initial point.\n",
         "       Please choose an initial point where the objective is defined.\n"},
        {"named constraint", true, 1, "\nERROR: Constraint second is undefined at the initial point.\n",
         "       Please choose an initial point where all functions are defined.\n"},
        {"constraint", false, 1, "\nERROR: Constraint c[1] is undefined at the initial point.\n",
         "       Please choose an initial point where all functions are defined.\n"},
        // The upper row of a split ranged constraint names the constraint.
        {"split row", false, 4, "\nERROR: Constraint c[3] is undefined at the initial point.\n",
         "       Please choose an initial point where all functions are defined.\n"},
    };
    for (const Case& tc : cases) {
        bartest::ModelDef def;
        def.vars = {{-kInf, kInf, 0.5}, {-1.0, 2.0, 0.3}};
        def.cons = {bartest::ConDef{1.0, 1.0, {{0, 1.0}}, {}}, bartest::ConDef{-1.0, kInf, {{1, 1.0}}, {}},
                     bartest::ConDef{-kInf, 4.0, {{0, 1.0}}, {}},
                     bartest::ConDef{0.0, 5.0, {{0, 1.0}, {1, 1.0}}, {}}};
        def.objLin = {{0, 1.0}};
        bartest::Problem pb(def);
        if (tc.names) {
            const char* cn[] = {"first", "second", "third", "fourth"};
            ASSERT_EQ(QX_set_con_names_all(pb.qc(), cn), 0);
        }
        pb.prepare();
        QX_context* qc = pb.qc();
        ASSERT_EQ(qc->pre.numConsSolver, 5) << tc.what;
        if (tc.solverRow < 0) qc->pre.solverObj = kNaN;
        else qc->pre.solverC[tc.solverRow] = std::numeric_limits<double>::infinity();
        pb.a.out.clear();
        EXPECT_EQ(pb.init(), -1) << tc.what;
        EXPECT_EQ(qc->returnCode, QX_RC_EVAL_ERR) << tc.what;
        EXPECT_EQ(qc->solveStatus, 5) << tc.what;
        EXPECT_EQ(qc->eval.evalOk, 0) << tc.what;
        EXPECT_EQ(pb.a.out, tc.first + tc.second) << tc.what;
    }
}

// Derivatives the driver handed over that are not finite stop the
// initialisation with -502, also where every Jacobian entry lies in an
// equality row (whose entries are placed without a test each).
TEST(BarrierStartUndefined, DerivativesNotFinite) {
    struct Case {
        int which;  // 0: the gradient, 1: the Jacobian
        double conLo;
    };
    for (const Case tc : {Case{0, -1.0}, Case{1, -1.0}, Case{1, 1.0}}) {
        const int which = tc.which;
        SCOPED_TRACE(tc.conLo);
        bartest::ModelDef def;
        def.vars = {{-1.0, 1.0, 0.5}, {-kInf, kInf, 0.3}};
        def.cons = {bartest::ConDef{tc.conLo, tc.conLo > 0.0 ? tc.conLo : kInf, {{0, 1.0}, {1, 2.0}}, {}}};
        def.objQuad = {{0, 1, 1.0}};
        bartest::Problem pb(def);
        pb.prepare();
        QX_context* qc = pb.qc();
        ASSERT_EQ(qc->pre.solverJacNnz, 2);
        if (which == 0) qc->pre.solverObjGrad[1] = kNaN;
        else qc->pre.solverJac[1] = -std::numeric_limits<double>::infinity();
        pb.a.out.clear();
        EXPECT_EQ(pb.init(), -1);
        EXPECT_EQ(qc->bar.form.nnzEq == qc->pre.solverJacNnz, tc.conLo > 0.0);
        EXPECT_EQ(qc->returnCode, QX_RC_EVAL_ERR);
        EXPECT_EQ(qc->solveStatus, 5);
        const std::string what = which == 0 ? "Objective gradient" : "Jacobian";
        // After the iteration-log header of the start point.
        const std::string tail =
            "\nERROR: " + what + " undefined at current point.\n" + "       No further progress can be made.\n";
        ASSERT_GE(pb.a.out.size(), tail.size());
        EXPECT_EQ(pb.a.out.substr(pb.a.out.size() - tail.size()), tail);
    }
}

}  // namespace
