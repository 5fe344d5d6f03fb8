// The projection preconditioner of the trust-region CG: the preconditioned
// projection of a residual against a dense reference (the minimiser of the
// preconditioner's quadratic model over the null space of the full
// Jacobian, from one dense KKT solve), on
// models with penalised equalities and a fixed variable, without
// equalities and with bounds only; the null space under ill-conditioned and
// vanishing weights; the mode with the objective switched off; and a
// failing Schur factorisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "barrier/bar_pairs.h"
#include "barrier/bar_precond.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"

using bartest::kInf;

namespace {

using Matrix = std::vector<std::vector<double>>;

// x := A^-1 b by Gaussian elimination with partial pivoting.
std::vector<double> denseSolve(Matrix A, std::vector<double> b) {
    const size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
        std::swap(A[k], A[p]);
        std::swap(b[k], b[p]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = A[i][k] / A[k][k];
            for (size_t j = k; j < n; ++j) A[i][j] -= f * A[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (size_t k = n; k-- > 0;) {
        double s = b[k];
        for (size_t j = k + 1; j < n; ++j) s -= A[k][j] * x[j];
        x[k] = s / A[k][k];
    }
    return x;
}

// The preconditioned projection computed densely from the barrier form, not
// from the preconditioner's row split: z minimises z'Wz/2 - r'z subject to
// J z = 0 over the whole primal space, W the problem Hessian on the
// problem variables and lambda s on the slacks (their curvature in the
// relative slack step), so z solves [W J'; J 0] (z, y) = (r, 0).
std::vector<double> referenceProjection(QX_context* qc, const std::vector<double>& r) {
    const QxBarrierFields& b = qc->bar;
    const QxPresolveFields& pre = qc->pre;
    const int32_t np = b.form.nPrimal, m = b.form.nRows, nk = np + m;
    const std::vector<double> J = bartest::denseJacobian(b);
    Matrix K(nk, std::vector<double>(nk, 0.0));
    for (int64_t k = 0; k < pre.solverHessNnz; ++k) {
        const int32_t i = pre.solverHessIndex1[k], j = pre.solverHessIndex2[k];
        K[i][j] += pre.solverHessValues[k];
        if (i != j) K[j][i] += pre.solverHessValues[k];
    }
    for (int32_t k = 0; k < b.form.nSlacks; ++k) {
        const int32_t j = quarix::slackPrimalIndex(b, k);
        K[j][j] += b.it.lambda[quarix::slackRowIndex(b, k)] * b.it.x[j];
    }
    for (int32_t row = 0; row < m; ++row)
        for (int32_t j = 0; j < np; ++j) K[np + row][j] = K[j][np + row] = J[static_cast<size_t>(row) * np + j];
    std::vector<double> rhs(nk, 0.0);
    std::copy(r.begin(), r.end(), rhs.begin());
    std::vector<double> zy = denseSolve(K, rhs);
    zy.resize(np);
    return zy;
}

// The preconditioned projection of r.
std::vector<double> kernelProjection(QX_context* qc, const std::vector<double>& r) {
    QxBarrierFields& b = qc->bar;
    std::vector<double> w2(b.form.nPrimal), z(b.form.nPrimal);
    quarix::applyPrecondProjection(qc, r.data(), z.data(), w2.data());
    return z;
}

// Variables: a fixed one (x3) and one whose bounds make rows; rows: two
// inequalities and two equalities, one of them nonlinear.
bartest::ModelDef mixedModel() {
    bartest::ModelDef d;
    d.vars = {{-2.0, 3.0, 0.5}, {-kInf, kInf, 0.7}, {0.0, kInf, 1.2}, {0.4, 0.4, 0.4}};
    d.cons = {{-kInf, 4.0, {{0, 1.0}, {3, 1.0}}, {{0, 0, 0.2}, {1, 1, 0.3}}},
              {-1.0, kInf, {{1, 1.0}}, {{0, 2, 0.25}}},
              {0.5, 0.5, {{2, -1.0}, {3, 1.0}}, {{1, 1, 0.2}, {0, 1, -0.1}}},
              {1.0, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {}}};
    d.objLin = {{0, 1.0}};
    d.objQuad = {{0, 0, 3.0}, {0, 1, 0.5}, {1, 1, 2.0}, {2, 2, 2.5}, {3, 3, 1.0}};
    return d;
}

bartest::ModelDef inequalityModel() {
    bartest::ModelDef d = mixedModel();
    d.cons.resize(2);
    return d;
}

// No equality-type row at all: the Schur complement is skipped.
bartest::ModelDef noEqualityRowsModel() {
    bartest::ModelDef d = inequalityModel();
    d.vars[3] = {-1.0, 1.0, 0.4};
    return d;
}

// No slack-carrying row: M is the Hessian alone.
bartest::ModelDef equalitiesOnlyModel() {
    bartest::ModelDef d = mixedModel();
    d.vars[0] = {-kInf, kInf, 0.5};
    d.vars[2] = {-kInf, kInf, 1.2};
    d.cons.erase(d.cons.begin(), d.cons.begin() + 2);
    return d;
}

bartest::ModelDef boundsOnlyModel() {
    bartest::ModelDef d = mixedModel();
    d.cons.clear();
    return d;
}

struct PrecondCase {
    const char* name;
    bartest::ModelDef (*model)();
    int penaltyCons;
    int fixedRows;
    bool wantsEqualities;
};

// A prepared and initialised problem with the preconditioner on, positive
// multipliers and the exact Hessian at the start point.
struct PrecondProblem {
    bartest::Problem pb;
    explicit PrecondProblem(const PrecondCase& c) : pb(c.model()) {
        pb.prepare();
        QX_context* qc = pb.qc();
        qc->inUse.algorithm = 2;
        qc->inUse.bar_penaltycons = c.penaltyCons;
        qc->opt.cg_precond = 1;
        qc->inUse.cg_pmem = 50;  // room for the complete factor of these small M
        EXPECT_EQ(pb.init(), 0) << pb.a.out;
        QxBarrierFields& b = qc->bar;
        for (int32_t r = 0; r < b.form.nRows; ++r) b.it.lambda[r] = 0.4 + 0.1 * r;
        std::vector<double> diag(std::max(b.form.nSlacks, 1));
        EXPECT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0);
    }
    QX_context* qc() { return pb.qc(); }
};

const PrecondCase kCases[] = {
    {"penalised equalities and a fixed variable", mixedModel, 3, 1, true},
    {"every row penalised", mixedModel, 2, 1, true},
    {"plain equalities and a fixed variable", mixedModel, 0, 1, true},
    {"no equality constraints", inequalityModel, 0, 1, true},  // the fixed-variable row remains
    {"no equality-type rows", noEqualityRowsModel, 0, 0, false},
    {"bounds only", boundsOnlyModel, 0, 1, true},
    {"equalities only", equalitiesOnlyModel, 0, 1, true},
};

TEST(BarrierPreconditioner, ProjectionMatchesTheDenseReference) {
    for (const PrecondCase& c : kCases) {
        PrecondProblem p(c);
        QX_context* qc = p.qc();
        QxBarrierFields& b = qc->bar;
        ASSERT_EQ(b.pc.precondOn, 1) << c.name;
        ASSERT_EQ(b.form.nFixed, c.fixedRows) << c.name;
        if (c.penaltyCons == 3) {
            ASSERT_EQ(b.form.nPenalisedEq, 2) << c.name;
        }
        ASSERT_EQ(quarix::factorPreconditioner(qc), 0) << c.name << p.pb.a.out;
        EXPECT_EQ(b.pc.precondFactored, 1);
        ASSERT_EQ(b.pc.pcShift, 0.0) << c.name << ": the reference assumes an unshifted factor";
        EXPECT_EQ(b.pc.precond.nnzB == 0, c.model == equalitiesOnlyModel) << c.name;
        EXPECT_EQ(b.pc.precond.mD > 0, c.wantsEqualities) << c.name;

        std::vector<double> r(b.form.nPrimal);
        for (int32_t j = 0; j < b.form.nPrimal; ++j) r[j] = std::sin(1.0 + 0.7 * j);
        const std::vector<double> want = referenceProjection(qc, r);
        const std::vector<double> got = kernelProjection(qc, r);
        for (int32_t j = 0; j < b.form.nPrimal; ++j)
            EXPECT_NEAR(got[j], want[j], 1e-9 * (1 + std::fabs(want[j]))) << c.name << " entry " << j;
        // The projected vector lies in the null space of the full Jacobian.
        const std::vector<double> J = bartest::denseJacobian(b);
        for (int32_t row = 0; row < b.form.nRows; ++row) {
            double az = 0.0;
            for (int32_t j = 0; j < b.form.nPrimal; ++j) az += J[static_cast<size_t>(row) * b.form.nPrimal + j] * got[j];
            EXPECT_NEAR(az, 0.0, 1e-9) << c.name << " row " << row;
        }
    }
}

// Every row of the full Jacobian holds at the projected vector, measured
// relative to the size of its terms in the variable columns (a slack row's
// slack term cancels its variable terms by construction).
void expectNullSpace(QX_context* qc, const std::vector<double>& z, const std::string& name) {
    const QxBarrierFields& b = qc->bar;
    const std::vector<double> J = bartest::denseJacobian(b);
    double zVars = 0.0;
    for (int32_t j = 0; j < b.form.nVars; ++j) zVars = std::max(zVars, std::fabs(z[j]));
    ASSERT_GT(zVars, 0.0) << name;
    for (int32_t row = 0; row < b.form.nRows; ++row) {
        double az = 0.0, scale = 0.0;
        for (int32_t j = 0; j < b.form.nPrimal; ++j) {
            const double t = J[static_cast<size_t>(row) * b.form.nPrimal + j] * z[j];
            az += t;
            if (j < b.form.nVars) scale = std::max(scale, std::fabs(t));
        }
        EXPECT_LE(std::fabs(az), 1e-12 * std::max(scale, zVars)) << name << " row " << row;
    }
}

// Sets slack k and its multiplier; the slack entries of the Jacobian follow
// the slacks (-s).
void setSlack(QX_context* qc, int32_t k, double s, double lambda) {
    QxBarrierFields& b = qc->bar;
    b.it.x[quarix::slackPrimalIndex(b, k)] = s;
    b.it.lambda[quarix::slackRowIndex(b, k)] = lambda;
    for (int64_t e = 0; e < b.form.nnzJac; ++e)
        if (b.form.jacCol[e] >= b.form.nVars) b.it.jacVal[e] = -b.it.x[b.form.jacCol[e]];
}

std::vector<double> someResidual(const QxBarrierFields& b) {
    std::vector<double> r(b.form.nPrimal);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) r[j] = std::cos(0.3 + 1.1 * j);
    return r;
}

// Near the end of a solve the weights lambda / s of the active rows are
// huge, the factor of M is badly conditioned and S = G G' squares that: the
// projection must still leave every row satisfied.
TEST(BarrierPreconditioner, IllConditionedWeightsStillProjectOntoTheNullSpace) {
    for (const PrecondCase& c : {kCases[0], kCases[2]}) {
        PrecondProblem p(c);
        QX_context* qc = p.qc();
        QxBarrierFields& b = qc->bar;
        for (int32_t k = 0; k < b.form.nSlacks; k += 2) setSlack(qc, k, 1e-9, 1e3);
        ASSERT_EQ(quarix::factorPreconditioner(qc), 0) << c.name;
        ASSERT_GT(b.pc.precond.mD, 0) << c.name;
        expectNullSpace(qc, kernelProjection(qc, someResidual(b)), c.name);
    }
}

// A linear model whose free variable x1 lies in both equalities and, with
// a weight that vanishes (far from its bound, multiplier near 0), in one
// inequality: M has an almost zero diagonal there; without that inequality
// a zero one (which the incomplete factorisation would shift only as little
// as it can). Either way the projection must still hold the equalities.
TEST(BarrierPreconditioner, VanishingOrMissingWeightOfAFreeVariableStillProjectsOntoTheNullSpace) {
    for (const bool inInequality : {true, false}) {
        const std::string name = inInequality ? "vanishing weight" : "no weight";
        bartest::ModelDef d;
        d.vars = {{0.0, 10.0, 1.0}, {-kInf, kInf, 0.3}, {0.0, kInf, 0.5}};
        d.cons = {{1.0, 1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {}},
                  {0.2, 0.2, {{1, 1.0}, {2, -3.0}}, {}},
                  {-kInf, 5.0, {{inInequality ? 1 : 0, 2.0}}, {}}};
        d.objLin = {{0, 1.0}, {1, -1.0}, {2, 0.5}};
        bartest::Problem pb(d);
        pb.prepare();
        QX_context* qc = pb.qc();
        qc->inUse.algorithm = 2;
        qc->opt.cg_precond = 1;
        qc->inUse.cg_pmem = 50;
        ASSERT_EQ(pb.init(), 0) << pb.a.out;
        QxBarrierFields& b = qc->bar;
        ASSERT_EQ(b.form.nIneq, 1);
        for (int32_t r = 0; r < b.form.nRows; ++r) b.it.lambda[r] = 0.5;
        setSlack(qc, 0, 1e4, 1e-14);  // the inequality: weight 1e-18
        for (int32_t k = 1; k < b.form.nSlacks; ++k) setSlack(qc, k, 1e-6, 1e2);
        ASSERT_EQ(quarix::factorPreconditioner(qc), 0) << pb.a.out;
        ASSERT_EQ(b.pc.precond.mD, 2);
        expectNullSpace(qc, kernelProjection(qc, someResidual(b)), name);
    }
}

// A least-squares objective of lower rank than the variables, under
// equalities only: M = H is singular with a regular diagonal, its factor has
// a tiny pivot, and the projection must still hold the equalities.
TEST(BarrierPreconditioner, SingularHessianStillProjectsOntoTheNullSpace) {
    bartest::ModelDef d;
    d.vars = {{-kInf, kInf, 2.0}, {-kInf, kInf, 2.0}, {-kInf, kInf, 2.0}, {-kInf, kInf, 2.0}, {-kInf, kInf, 2.0}};
    d.cons = {{0.0, 0.0, {{0, 1.0}, {1, 3.0}}, {}},
              {0.0, 0.0, {{2, 1.0}, {3, 1.0}, {4, -2.0}}, {}},
              {0.0, 0.0, {{1, 1.0}, {4, -1.0}}, {}}};
    // (4 x0 - x1)^2 + (x1 + x2 - 2)^2 + (x3 - 1)^2 + (x4 - 1)^2: rank 4 in 5
    // variables.
    d.objQuad = {{0, 0, 16.0}, {0, 1, -8.0}, {1, 1, 2.0}, {1, 2, 2.0}, {2, 2, 1.0}, {3, 3, 1.0}, {4, 4, 1.0}};
    d.objLin = {{1, -4.0}, {2, -4.0}, {3, -2.0}, {4, -2.0}};
    bartest::Problem pb(d);
    pb.prepare();
    QX_context* qc = pb.qc();
    qc->inUse.algorithm = 2;
    qc->opt.cg_precond = 1;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QxBarrierFields& b = qc->bar;
    ASSERT_EQ(b.form.nSlacks, 0);
    std::vector<double> diag(1);
    ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0);
    ASSERT_EQ(quarix::factorPreconditioner(qc), 0) << pb.a.out;
    ASSERT_EQ(b.pc.precond.mD, 3);
    expectNullSpace(qc, kernelProjection(qc, someResidual(b)), "singular Hessian");
}

// While the objective is switched off the preconditioner is not used, and a
// run set up with the objective switched off (the feasibility problem) has
// none: the projection then takes the unpreconditioned road instead of
// projecting with empty factors (which gave zero steps).
TEST(BarrierPreconditioner, ObjectiveSwitchedOffTurnsTheProjectionModeOff) {
    PrecondProblem p(kCases[0]);
    QX_context* qc = p.qc();
    QxBarrierFields& b = qc->bar;
    ASSERT_TRUE(quarix::cgPreconditionedMode(qc));
    b.modes.objSwitchedOff = 1;
    EXPECT_FALSE(quarix::cgPreconditionedMode(qc));
    b.pc.precondFactored = 0;
    EXPECT_EQ(quarix::factorPreconditioner(qc), 0);
    EXPECT_EQ(b.pc.precondFactored, 0) << "nothing is factored for the switched-off objective";

    // A new run on the feasibility problem.
    quarix::allocPreconditioner(qc);
    EXPECT_EQ(b.pc.precondOn, 0);
    b.modes.objSwitchedOff = 0;
    EXPECT_FALSE(quarix::cgPreconditionedMode(qc));

    // Back on the objective: a new run has its preconditioner again.
    quarix::allocPreconditioner(qc);
    ASSERT_EQ(b.pc.precondOn, 1);
    EXPECT_EQ(quarix::initPreconditioner(qc), 0);
    EXPECT_TRUE(quarix::cgPreconditionedMode(qc));
}

// A dense QR of the Schur complement that fails is a fatal exit with an
// internal error, and the process lives on.
TEST(BarrierPreconditioner, FailingSchurFactorisationIsAnInternalError) {
    PrecondProblem p(kCases[0]);
    QX_context* qc = p.qc();
    QxBarrierFields& b = qc->bar;
    ASSERT_GT(b.pc.precond.mD, 0);
    b.pc.pcSchurWorkLen = 1;  // too small a workspace: the factorisation refuses
    p.pb.a.out.clear();
    // What a solve entry makes of the fatal exit.
    const int code = quarix::qxGuard(qc, [&] { return static_cast<int>(quarix::factorPreconditioner(qc)); });
    EXPECT_EQ(code, QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(qc->returnCode, QX_RC_INTERNAL_ERROR);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(b.pc.precondFactored, 0);
    EXPECT_NE(p.pb.a.out.find("***** Dense QR in preconditioner projection failed with status"), std::string::npos)
        << p.pb.a.out;
}

}  // namespace
