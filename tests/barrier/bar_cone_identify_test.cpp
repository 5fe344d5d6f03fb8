// Cone identification and the rewrite of L2-norm constraints as
// quadratics, at the start of a barrier run: which quadratic rows are
// cones, the refusals of norm rows, and the barrier form of the rewritten
// rows (layout, values and derivatives against differences, curvature).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "barrier/bar_cone.h"
#include "barrier/bar_cone_reform.h"
#include "barrier/bar_test_util.h"
#include "barrier/barrier_internal.h"

using bartest::ConDef;
using bartest::kInf;
using bartest::ModelDef;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- Quadratic rows of cone shape -------------------------------------------

// Variables x, y (free), t1, t2 (>= 0) and u (free); one quadratic row with
// the stored terms given, bounded above by 0. The structure stores the
// Hessian coefficient: a square term c x^2 of the interface is stored as
// 2c, so a stored 2 is a cone coefficient 1.
ModelDef quadraticRow(const std::vector<std::tuple<int, int, double>>& stored) {
    ModelDef d;
    d.vars = {{-kInf, kInf, 0.1}, {-kInf, kInf, 0.2}, {0.0, kInf, 1.0}, {0.0, kInf, 1.5}, {-kInf, kInf, 0.3}};
    std::vector<std::tuple<int, int, double>> terms;
    for (auto [i, j, h] : stored) terms.emplace_back(i, j, i == j ? h / 2.0 : h);
    d.cons = {ConDef{-kInf, 0.0, {}, terms}};
    d.objLin = {{2, 1.0}};
    return d;
}

struct ConeCase {
    const char* name;
    std::vector<std::tuple<int, int, double>> terms;
    int32_t recognised;
    int32_t type, size;
    std::vector<int32_t> headCols;
    std::vector<double> headVals;
    std::vector<int32_t> tailCols, tailRows;
    std::vector<double> tailVals;
};

TEST(ConeIdentify, RecogniseQuadraticConeCases) {
    const double h = std::sqrt(2.0) / 2.0;
    const ConeCase cases[] = {
        {"unit standard cone", {{0, 0, 2.0}, {1, 1, 2.0}, {2, 2, -2.0}}, 1, 0, 3, {2}, {1.0}, {0, 1}, {0, 1},
         {1.0, 1.0}},
        {"standard cone", {{0, 0, 4.0}, {1, 1, 2.0}, {2, 2, -2.0}}, 1, 1, 3, {2}, {1.0}, {0, 1}, {0, 1},
         {std::sqrt(2.0), 1.0}},
        {"rotated cone", {{0, 0, 2.0}, {1, 1, 2.0}, {2, 3, -2.0}}, 1, 2, 4, {2, 3}, {h, h}, {2, 3, 0, 1},
         {0, 0, 1, 2}, {h, -h, 1.0, 1.0}},
        {"head without a non-negative bound", {{0, 0, 2.0}, {4, 4, -2.0}}, 0, 0, 0, {}, {}, {}, {}, {}},
        {"two negative terms", {{0, 0, 2.0}, {2, 2, -2.0}, {3, 3, -2.0}}, 0, 0, 0, {}, {}, {}, {}, {}},
        {"positive cross term", {{0, 0, 2.0}, {2, 3, 2.0}, {2, 2, -2.0}}, 0, 0, 0, {}, {}, {}, {}, {}},
        {"cross term on a free variable", {{0, 0, 2.0}, {2, 4, -2.0}}, 0, 0, 0, {}, {}, {}, {}, {}},
        {"no positive square", {{2, 2, -2.0}}, 0, 0, 0, {}, {}, {}, {}, {}},
        {"no negative term", {{0, 0, 2.0}, {1, 1, 2.0}}, 0, 0, 0, {}, {}, {}, {}, {}},
    };
    for (const ConeCase& tc : cases) {
        bartest::Problem pb(quadraticRow(tc.terms));
        pb.prepare();
        QX_context* qc = pb.qc();
        quarix::QxConeCandidate c{};
        const int32_t got = quarix::recogniseQuadraticCone(qc, 0, &c, qc->pre.varMap, qc->pre.conMap);
        ASSERT_EQ(got, tc.recognised) << tc.name;
        if (got == 1) {
            EXPECT_EQ(c.type, tc.type) << tc.name;
            EXPECT_EQ(c.con, 0) << tc.name;
            EXPECT_EQ(c.size, tc.size) << tc.name;
            EXPECT_EQ(c.headConst, 0.0) << tc.name;
            EXPECT_EQ(c.tailConst, nullptr) << tc.name;
            ASSERT_EQ(c.headNnz, static_cast<int32_t>(tc.headCols.size())) << tc.name;
            for (int32_t k = 0; k < c.headNnz; ++k) {
                EXPECT_EQ(c.headCols[k], tc.headCols[k]) << tc.name;
                EXPECT_NEAR(c.headVals[k], tc.headVals[k], 1e-15) << tc.name;
            }
            ASSERT_EQ(c.tailNnz, static_cast<int32_t>(tc.tailCols.size())) << tc.name;
            for (int32_t k = 0; k < c.tailNnz; ++k) {
                EXPECT_EQ(c.tailCols[k], tc.tailCols[k]) << tc.name << " " << k;
                EXPECT_EQ(c.tailRows[k], tc.tailRows[k]) << tc.name << " " << k;
                EXPECT_NEAR(c.tailVals[k], tc.tailVals[k], 1e-15) << tc.name << " " << k;
            }
        }
        quarix::freeConeTemp(qc, &c, 1);
        EXPECT_EQ(c.headCols, nullptr);
        EXPECT_EQ(c.tailVals, nullptr);
    }
}

// Only quadratic rows without linear terms, without a lower bound, with
// the upper bound 0 and no constant are tested for cone shape; the count
// is reported, and with cones disabled the rows stay quadratic rows.
TEST(ConeIdentify, QuadraticRowsThatAreTested) {
    const std::vector<std::tuple<int, int, double>> cone = {{0, 0, 2.0}, {1, 1, 2.0}, {2, 2, -2.0}};
    struct Case {
        const char* name;
        double lo, up, constant;
        bool linear;
        int32_t count;
    };
    const Case cases[] = {
        {"cone", -kInf, 0.0, 0.0, false, 1},         {"linear term", -kInf, 0.0, 0.0, true, 0},
        {"lower bound", -1.0, 0.0, 0.0, false, 0},   {"nonzero upper bound", -kInf, 1.0, 0.0, false, 0},
        {"constant", -kInf, 0.0, 0.5, false, 0},
    };
    for (const Case& tc : cases) {
        ModelDef d = quadraticRow(cone);
        d.cons[0].lo = tc.lo;
        d.cons[0].up = tc.up;
        if (tc.linear) d.cons[0].lin = {{4, 1.0}};
        bartest::Problem pb(d);
        if (tc.constant != 0.0) {
            ASSERT_EQ(QX_add_con_constant(pb.qc(), 0, tc.constant), 0);
        }
        pb.prepare();
        QX_context* qc = pb.qc();
        qc->opt.outlev = 1;
        qc->opt.bar_conic_enable = 0;
        quarix::classifyBarrierProblem(qc);
        ASSERT_EQ(quarix::identifySOCones(qc), 0) << tc.name;
        EXPECT_EQ(qc->bar.cone.numConesIdentified, tc.count) << tc.name;
        EXPECT_EQ(has(pb.a.out, "Quarix identified 1 second order cone constraint (after the presolve)."),
                  tc.count == 1)
            << tc.name << pb.a.out;
        EXPECT_EQ(qc->bar.form.conFnType[0], 2) << tc.name;
        EXPECT_EQ(qc->bar.cone.coneCount, 0) << tc.name;
        EXPECT_EQ(qc->bar.cone.nNormQuad, 0) << tc.name;
    }
}

// ---- Norm records -------------------------------------------------------------

// min t  s.t.  c0: |A x - b| - t <= 0 (A = [1 0; 0 1; 1 1], b = (1, 2, 2)),
//              c1: 0.5 x0 + |x0 + 2 x1 + 1| <= 4.
ModelDef twoNorms() {
    ModelDef d;
    d.vars = {{-kInf, kInf, 0.2}, {-kInf, kInf, 0.3}, {-kInf, kInf, 1.5}};
    d.cons = {ConDef{-kInf, 0.0, {{2, -1.0}}, {}}, ConDef{-kInf, 4.0, {{0, 0.5}}, {}}};
    d.objLin = {{2, 1.0}};
    return d;
}

void addNorms(QX_context* qc) {
    const int rows[] = {0, 1, 2, 2}, vars[] = {0, 1, 0, 1};
    const double coefs[] = {1.0, 1.0, 1.0, 1.0}, constants[] = {-1.0, -2.0, -2.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 3, 4, rows, vars, coefs, constants), 0);
    const int rows1[] = {0, 0}, vars1[] = {0, 1};
    const double coefs1[] = {1.0, 2.0}, constants1[] = {1.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 1, 1, 2, rows1, vars1, coefs1, constants1), 0);
}

struct NormProblem {
    bartest::Problem pb{twoNorms()};
    explicit NormProblem(int algorithm = 1) {
        addNorms(pb.qc());
        pb.prepare();
        pb.qc()->opt.bar_conic_enable = 0;
        pb.qc()->inUse.algorithm = algorithm;
    }
};

TEST(ConeIdentify, NormRecordsAreCountedAndRewritten) {
    NormProblem np;
    QX_context* qc = np.pb.qc();
    qc->opt.outlev = 1;
    ASSERT_EQ(np.pb.init(), 0) << np.pb.a.out;
    const QxBarrierFields& b = qc->bar;
    EXPECT_TRUE(has(np.pb.a.out, "Quarix identified 2 second order cone constraints (after the presolve)."))
        << np.pb.a.out;
    EXPECT_EQ(b.cone.numConesIdentified, 2);
    EXPECT_EQ(b.cone.coneCount, 0);
    ASSERT_EQ(b.cone.nNormQuad, 2);
    EXPECT_EQ(b.cone.nNormAux, 6);
    EXPECT_EQ(b.cone.normMapNnz, 8);
    EXPECT_EQ(b.cone.normStart[1], 4);
    EXPECT_EQ(b.cone.normStart[2], 6);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(b.form.conBndType[i], 6);
        EXPECT_EQ(b.form.conFnType[i], 2);
        EXPECT_EQ(b.cone.conToNorm[i], i);
        EXPECT_EQ(b.cone.normCon[i], i);
        EXPECT_EQ(b.form.rowUp[b.form.conToRow[i]], 0.0);
        EXPECT_EQ(b.form.rowUpperOnly[b.form.conToRow[i]], 1);
    }
    // Dimensions: 3 + 6 variables; one bound item y0 >= 0 per norm.
    EXPECT_EQ(b.form.nVars, 9);
    EXPECT_EQ(b.form.nBounds, 2);
    EXPECT_EQ(b.form.nCons, 2 + 6);
    EXPECT_EQ(b.form.boundVarIdx[0], 3);
    EXPECT_EQ(b.form.boundVarIdx[1], 7);
    EXPECT_EQ(b.form.barXLo[3], 0.0);
    EXPECT_EQ(b.form.barXLo[7], 0.0);
    // Constants of the auxiliary rows: u - constant for the heads, the
    // record's constant vector for the tails (times the row scale).
    const double want[] = {0.0, -1.0, -2.0, -2.0, 4.0, 1.0};
    for (int32_t t = 0; t < 6; ++t) {
        const double s = quarix::rowScale(qc, t < 4 ? 0 : 1);
        EXPECT_NEAR(b.cone.normConst[t], s * want[t], 1e-15) << t;
    }
    // The randomised start: heads in (1, 2], tails near 0; every slack
    // positive and the norm rows' residuals zero where the head dominates.
    for (int32_t j = 0; j < 2; ++j) {
        const double* y = b.it.x + 3 + b.cone.normStart[j];
        EXPECT_GT(y[0], 1.0);
        EXPECT_LE(y[0], 2.0);
        double q = y[0] * y[0];
        for (int32_t k = 1; k < b.cone.normSize[j]; ++k) {
            EXPECT_LE(std::fabs(y[k]), 1e-6);
            q -= y[k] * y[k];
        }
        const int32_t r = b.form.conToRow[j];
        EXPECT_NEAR(b.it.x[b.form.nVars + r - b.form.nEq], q, 1e-15);
        EXPECT_NEAR(b.it.c[r], 0.0, 1e-14);
    }
}

TEST(ConeIdentify, RewrittenRowsMatchDifferences) {
    for (int algorithm : {1, 2}) {
        NormProblem np(algorithm);
        ASSERT_EQ(np.pb.init(), 0) << np.pb.a.out;
        ASSERT_EQ(np.pb.bar().cone.nNormQuad, 2);
        // Away from the start so that the tails are not at 0.
        QxBarrierFields& b = np.pb.qc()->bar;
        for (int32_t j = 3; j < b.form.nVars; ++j) b.it.x[j] = 0.5 + 0.1 * j;
        double phi = 0.0;
        ASSERT_EQ(quarix::formfc(np.pb.qc(), b.it.x, &phi, b.it.c), 0);
        double gMax = 0.0;
        ASSERT_EQ(quarix::formga(np.pb.qc(), b.it.x, b.it.gradPhi, &gMax, b.it.jacVal, nullptr), 0);
        bartest::expectDerivativesMatchDifferences(np.pb.qc(), "algorithm " + std::to_string(algorithm));
    }
}

// The auxiliary rows y = M x + b at the start of a later run: 0.1 (M x + b).
TEST(ConeIdentify, AuxiliaryStartFromTheMap) {
    NormProblem np;
    ASSERT_EQ(np.pb.init(), 0) << np.pb.a.out;
    QX_context* qc = np.pb.qc();
    quarix::coneVarMaps(qc, 0);
    const double* x = qc->bar.it.x;
    const double x0 = x[0], x1 = x[1], t = x[2];
    const double want[] = {t, x0 - 1.0, x1 - 2.0, x0 + x1 - 2.0, 4.0 - 0.5 * x0, x0 + 2.0 * x1 + 1.0};
    for (int32_t k = 0; k < 6; ++k) {
        const double s = quarix::rowScale(qc, k < 4 ? 0 : 1);
        EXPECT_NEAR(x[3 + k], 0.1 * s * want[k], 1e-15) << k;
    }
}

// The rewritten rows' curvature: -2 lambda on the head, +2 lambda on the
// tail, against differences of the Lagrangian gradient.
TEST(ConeIdentify, RewrittenRowsCurvature) {
    NormProblem np;
    ASSERT_EQ(np.pb.init(), 0) << np.pb.a.out;
    QX_context* qc = np.pb.qc();
    QxBarrierFields& b = qc->bar;
    for (int32_t r = 0; r < b.form.nRows; ++r) b.it.lambda[r] = 0.4 + 0.1 * r;
    std::vector<double> diag(std::max(b.form.nSlacks, 1));
    ASSERT_EQ(quarix::evalHessian(qc, EVALH, b.it.x, b.it.lambda, diag.data()), 0);
    std::vector<double> v(b.form.nPrimal), out(b.form.nPrimal, 7.0);
    for (int32_t j = 0; j < b.form.nPrimal; ++j) v[j] = 1.0 + 0.25 * j;
    ASSERT_EQ(quarix::evalHessVec(qc, qc->pre.numVarsSolver, b.form.nSlacks, qc->pre.solverHessNnz,
                                  qc->pre.solverHessValues, qc->pre.solverHessIndex1, qc->pre.solverHessRowStarts,
                                  qc->pre.solverHessIndex2, diag.data(), b.it.x, b.it.lambda, v.data(), out.data()),
              0);
    // The gradient of -lambda' c over the auxiliary variables is linear in
    // them: (g(y + h v) - g(y - h v)) / 2h is the product exactly.
    const auto auxGradient = [&](double step) {
        std::vector<double> x(b.it.x, b.it.x + b.form.nPrimal), g(b.form.nPrimal), jac(b.form.nnzJac), c(b.form.nRows);
        for (int32_t j = 3; j < b.form.nVars; ++j) x[j] += step * v[j];
        double phi = 0.0, gMax = 0.0;
        EXPECT_EQ(quarix::formfc(qc, x.data(), &phi, c.data()), 0);
        EXPECT_EQ(quarix::formga(qc, x.data(), g.data(), &gMax, jac.data(), nullptr), 0);
        std::vector<double> a(b.form.nPrimal, 0.0);
        for (int64_t e = 0; e < b.form.nnzJac; ++e) a[b.form.jacCol[e]] -= jac[e] * b.it.lambda[b.form.jacRow[e]];
        return a;
    };
    const std::vector<double> gp = auxGradient(1e-3), gm = auxGradient(-1e-3);
    for (int32_t j = 3; j < b.form.nVars; ++j) EXPECT_NEAR(out[j], (gp[j] - gm[j]) / 2e-3, 1e-9) << j;
    // Head and tail of the first norm by hand.
    const double lam = b.it.lambda[b.form.conToRow[0]];
    EXPECT_NEAR(out[3], -2.0 * lam * v[3], 1e-14);
    EXPECT_NEAR(out[4], 2.0 * lam * v[4], 1e-14);
}

// The rewrite announces itself only in debug output.
TEST(ConeIdentify, RewriteMessageUnderDebug) {
    for (int debug : {0, 1}) {
        NormProblem np;
        QX_context* qc = np.pb.qc();
        qc->opt.outlev = 1;
        qc->opt.debug = debug;
        quarix::classifyBarrierProblem(qc);
        np.pb.a.out.clear();
        ASSERT_EQ(quarix::reformulateConesAsQuadratics(qc), 0);
        EXPECT_EQ(np.pb.a.out == "Reformulating conic constraints as quadratics.\n", debug == 1) << np.pb.a.out;
        EXPECT_EQ(qc->bar.cone.nNormQuad, 2);
        qc->opt.debug = 0;
    }
}

// The release takes the marks off and clears the counts.
TEST(ConeIdentify, ReleaseRestoresTheMarks) {
    NormProblem np;
    ASSERT_EQ(np.pb.init(), 0) << np.pb.a.out;
    QX_context* qc = np.pb.qc();
    quarix::freeConeReformulation(qc);
    const QxBarrierFields& b = qc->bar;
    EXPECT_EQ(b.form.conFnType[0], 3);
    EXPECT_EQ(b.form.conBndType[0], 2);
    EXPECT_EQ(b.cone.nNormQuad, 0);
    EXPECT_EQ(b.cone.nNormAux, 0);
    EXPECT_EQ(b.cone.normMapNnz, 0);
    EXPECT_EQ(b.cone.normMapVal, nullptr);
    EXPECT_EQ(b.cone.coneLists[1].used, 0);
    quarix::freeConeReformulation(qc);  // repeatable
}

// A norm row with a finite lower bound (the solve entry refuses such a
// model, so it is planted in the solver space) ends with -507; one without
// linear terms below a negative induced upper bound with -204 and its
// messages, under identification and under the rewrite alike.
TEST(ConeIdentify, RefusedNormRows) {
    for (int algorithm : {1, 2}) {
        NormProblem np(algorithm);
        QX_context* qc = np.pb.qc();
        qc->pre.cLoBndsSolver[0] = -1.0;
        EXPECT_EQ(np.pb.init(), QX_RC_BAD_CONSTRAINT) << algorithm;
        EXPECT_EQ(qc->returnCode, QX_RC_BAD_CONSTRAINT);
        EXPECT_EQ(qc->solveStatus, 5);
        EXPECT_EQ(qc->errorState, 1);
        EXPECT_EQ(qc->bar.cone.nNormQuad, 0);
    }
    for (bool names : {false, true}) {
        // |x1 + 2 x2 + 1| <= 4 - 5: no linear terms.
        ModelDef d = twoNorms();
        d.cons[1].lin.clear();
        bartest::Problem pb(d);
        addNorms(pb.qc());
        ASSERT_EQ(QX_add_con_constant(pb.qc(), 1, 5.0), 0);
        if (names) {
            const char* cn[] = {"near", "far"};
            ASSERT_EQ(QX_set_con_names_all(pb.qc(), cn), 0);
        }
        pb.prepare();
        pb.qc()->opt.bar_conic_enable = 0;
        EXPECT_EQ(pb.init(), QX_RC_INFEAS_CON_BOUNDS);
        EXPECT_EQ(pb.qc()->solveStatus, 5);
        EXPECT_EQ(pb.qc()->errorState, 1);
        EXPECT_TRUE(has(pb.a.out, names ? "\nERROR: Constraint far contains an L2 norm term with\n"
                                        : "\nERROR: Constraint c[1] contains an L2 norm term with\n"))
            << pb.a.out;
        EXPECT_TRUE(has(pb.a.out, "       a negative induced upper bound.\n")) << pb.a.out;
    }
}

TEST(ConeIdentify, WithoutAModelRecord) {
    NormProblem np;
    QX_context* qc = np.pb.qc();
    quarix::classifyBarrierProblem(qc);
    QX_model* model = qc->model;
    qc->model = nullptr;
    EXPECT_EQ(quarix::identifySOCones(qc), -1);
    qc->model = model;
    EXPECT_EQ(qc->bar.cone.numConesIdentified, 0);
    EXPECT_EQ(qc->bar.cone.coneCount, 0);
}

}  // namespace
