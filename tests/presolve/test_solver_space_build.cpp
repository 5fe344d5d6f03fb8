// The solver-space build beyond the copy and the maps: problem classes,
// the debug dump, complementarity pairs, the bounds a kept variable takes
// (presolve, relaxation, integer variables), the saved user bounds, the
// residual Jacobian in rows with its product handles and the
// Hessian-vector product under scaling and a maximisation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/model.h"
#include "platform/sparse_csr.h"
#include "presolve/presolve_internal.h"
#include "solver_space_test_util.h"

using sstest::Model;
using sstest::put;

namespace {

struct ClassCase {
    const char* name;
    std::function<void(Model&)> setup;
    int lp, qp, qcqp, mpec, unconstrained, boundConstrained, overdetermined, convex, proven;
};

TEST(ClassifySolverProblem, ProblemClassFlags) {
    const double inf = 1e20;
    auto eqRow = [](Model& md) { md.cons({1.0}, {1.0}, {0, 0}, {0, 1}, {1.0, 1.0}); };
    const std::vector<ClassCase> cases = {
        {"lp", [&](Model& md) { eqRow(md); }, 1, 0, 0, 0, 0, 0, 0, 1, 1},
        // The convexity check runs on QPs and QCQPs; these have no quadratic
        // terms to test, so the check finds them convex.
        {"qp", [&](Model& md) { eqRow(md); md.p.objType = 2; }, 0, 1, 0, 0, 0, 0, 0, 1, 1},
        // With convex 1 no check is needed.
        {"qp declared convex", [&](Model& md) { eqRow(md); md.p.objType = 2; md.qc->opt.convex = 1; },
         0, 1, 0, 0, 0, 0, 0, 1, 1},
        {"qcqp", [&](Model& md) { md.cons({-inf}, {1.0}, {0, 0}, {0, 1}, {1.0, 1.0}, {2}); }, 0, 0, 1, 0, 0, 0, 0, 1,
         1},
        // Pairs make an MPEC: no LP flag, and declared convexity is proven
        // but the problem does not count as convex.
        {"mpec", [&](Model& md) { md.cons({-inf}, {1.0}, {0, 0}, {0, 1}, {1.0, 1.0}, {0}); md.pairs({0}, {1});
                                   md.qc->opt.convex = 1; },
         0, 0, 0, 1, 0, 0, 0, 0, 1},
        {"unconstrained", [&](Model& md) { md.p.numCons = 0; md.bounds({-inf, -inf}, {inf, inf}); },
         0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"bound constrained", [&](Model& md) { md.p.numCons = 0; }, 1, 0, 0, 0, 0, 1, 0, 1, 1},
        // Two equality rows and a fixed variable on two variables.
        {"overdetermined", [&](Model& md) {
             md.bounds({0.0, 2.0}, {10.0, 2.0});
             md.p.numCons = 2;
             md.cons({1.0, 2.0}, {1.0, 2.0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1.0, 1.0, 2.0, 2.0});
         }, 1, 0, 0, 0, 0, 0, 1, 1, 1},
    };
    for (const ClassCase& c : cases) {
        Model md(2, 1);
        md.qc->opt.presolve = 0;
        md.qc->opt.convex = -1;
        md.bounds({0.0, 0.0}, {10.0, 10.0});
        c.setup(md);
        // The problem is set field by field: the model's quadratic structure
        // is empty and sized for no constraints, so the convexity check sees
        // no structure at all.
        QX_quadStruct* quad = md.qc->model->quadStruct;
        md.qc->model->quadStruct = nullptr;
        const int rc = quarix::presolveAnalyze(md.qc);
        md.qc->model->quadStruct = quad;
        ASSERT_EQ(rc, 1) << c.name;
        const QxPresolveFields& s = md.qc->pre;
        EXPECT_EQ(s.linearProgram, c.lp) << c.name;
        EXPECT_EQ(s.quadraticProgram, c.qp) << c.name;
        EXPECT_EQ(s.qcqp, c.qcqp) << c.name;
        EXPECT_EQ(s.mpec, c.mpec) << c.name;
        EXPECT_EQ(s.unconstrained, c.unconstrained) << c.name;
        EXPECT_EQ(s.boundConstrained, c.boundConstrained) << c.name;
        EXPECT_EQ(s.overdetermined, c.overdetermined) << c.name;
        EXPECT_EQ(s.convexModel, c.convex) << c.name;
        EXPECT_EQ(s.convexProven, c.proven) << c.name;
    }
}

TEST(ClassifySolverProblem, RowCountsAndClasses) {
    Model md(3, 4);
    md.qc->opt.presolve = 0;
    md.bounds({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0});
    // Linear equality, quadratic equality, linear range, quadratic upper row.
    md.cons({1.0, 2.0, -1.0, -1e20}, {1.0, 2.0, 1.0, 4.0}, {0, 0, 1, 2, 2, 2, 3}, {0, 1, 2, 0, 1, 2, 0},
            {1, 1, 1, 1, 1, 1, 1}, {1, 2, 1, 2});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    const QxPresolveFields& s = md.qc->pre;
    ASSERT_EQ(s.numConsSolver, 5);  // the range is split
    EXPECT_EQ(s.numLinEqConsSolver, 1);
    EXPECT_EQ(s.numNonlinEqConsSolver, 1);
    EXPECT_EQ(s.numLinIneqConsSolver, 2);
    EXPECT_EQ(s.numNonlinIneqConsSolver, 1);
    EXPECT_EQ(s.numEqConsSolver, 2);
    EXPECT_EQ(s.numIneqConsSolver, 3);
    EXPECT_EQ(s.numRangedConsSolver, 0);  // split rows are one-sided
    EXPECT_EQ(s.numEqJacEntriesSolver, 3);
    EXPECT_EQ(s.numIneqJacEntriesSolver, 7);
    const std::vector<int32_t> classes(s.solverConBndType, s.solverConBndType + 5);
    EXPECT_EQ(classes, (std::vector<int32_t>{4, 4, 1, 2, 2}));
    EXPECT_EQ(s.qcqp, 1);
}

// Rows merged into the objective (status 6) raise its type.
TEST(ClassifySolverProblem, ObjectiveTypeOfMergedRows) {
    for (int generalRow = 0; generalRow <= 1; ++generalRow) {
        Model md(2, 2);
        md.bounds({0.0, 0.0}, {1.0, 1.0});
        md.cons({-1e20, -1e20}, {1.0, 1.0}, {0, 1}, {0, 1}, {1.0, 1.0}, {2, generalRow ? 0 : 1});
        quarix::initSolverSpace(md.qc, 0);
        for (int k = 0; k < 2; ++k) md.qc->pre.conRemoved[k] = md.qc->pre.conStatus[k] = k <= generalRow ? 1 : 0;
        md.qc->pre.conStatus[0] = 6;
        if (generalRow) md.qc->pre.conStatus[1] = 6;
        md.compact();
        quarix::classifySolverProblem(md.qc);
        EXPECT_EQ(md.qc->pre.presolvedObjType, generalRow ? 0 : 2);
    }
}

TEST(DumpProblemDefinition, FormsOfTheBoundLines) {
    Model md(3, 2);
    md.p.objGoal = 1;
    md.bounds({0.0, -1e20, -1e20}, {1.0, 5.0, 1e20});
    md.cons({1.0, -1e20}, {2.0, 1e20}, {0}, {0}, {1.0}, {1, 2});
    md.pairs({1}, {2});
    quarix::dumpProblemDefinition(md.qc);
    const std::string pad26(26, ' '), pad24(24, ' ');
    EXPECT_EQ(md.a.take(), "--- -- Application problem definition --\n"
                           "--- ------------------------------------\n"
                           "--- Maximize, objType=L\n"
                           "--- 3 vars:  1 free, 0 lo bnd, 1 up bnd, 1 both bnds\n"
                           "---     0.00000000000e+00 <= x[       0] <=   1.00000000000e+00\n"
                           "---" + pad26 + "x[       1] <=   5.00000000000e+00\n"
                           "---" + pad26 + "x[       2]\n"
                           "--- 2 constraints\n"
                           "---   (L)   1.00000000000e+00 <= c[       0] <=   2.00000000000e+00\n"
                           "---   (Q)" + pad24 + "c[       1] <=   1.00000000000e+20\n"
                           "--- 1 Jacobian nonzeroes\n"
                           "--- 0 Hessian nonzeroes (hessopt=1)\n"
                           "--- 1 complementarity constraints\n"
                           "---   0 <= x[       1] comp x[       2] >= 0\n"
                           "--- \n");

    // With names the labels take 15 columns.
    static char obj[] = "profit", a[] = "a", b[] = "b", c[] = "c", r0[] = "row0", r1[] = "row1";
    static char* xn[] = {a, b, c};
    static char* cn[] = {r0, r1};
    md.p.objName = obj;
    md.p.xNames = xn;
    md.p.cNames = cn;
    md.p.objGoal = 0;
    md.p.cLoBnds[1] = 3.0;
    md.p.cTypes[1] = 0;
    quarix::dumpProblemDefinition(md.qc);
    const std::string out = md.a.take();
    md.p.objName = nullptr;
    md.p.xNames = nullptr;
    md.p.cNames = nullptr;
    EXPECT_NE(out.find("--- Minimize, objName=profit, objType=L\n"), std::string::npos) << out;
    EXPECT_NE(out.find("---     0.00000000000e+00 <=               a <=   1.00000000000e+00\n"), std::string::npos);
    EXPECT_NE(out.find("---   (G)   3.00000000000e+00 <=            row1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("---   0 <=               b comp               c >= 0\n"), std::string::npos) << out;
}

// Pairs with a removed variable leave the solver space; the others are
// renumbered and point at each other.
TEST(SolverSpaceComplementarity, PairsAreRenumberedAndRemoved) {
    Model md(4, 1);
    md.bounds({0, 0, 0, 0}, {1, 1, 1, 1});
    md.cons({0.0}, {1e20}, {0, 0}, {0, 1}, {1.0, 1.0});
    md.pairs({0, 1}, {2, 3});
    quarix::initSolverSpace(md.qc, 0);
    const QxPresolveFields& s = md.qc->pre;
    ASSERT_EQ(s.numCompConsSolver, 2);
    EXPECT_EQ(std::vector<int32_t>(s.solverCompPartner, s.solverCompPartner + 4), (std::vector<int32_t>{2, 3, 0, 1}));
    md.qc->pre.varRemoved[1] = 1;
    md.compact();
    ASSERT_EQ(s.numCompConsSolver, 1);
    EXPECT_EQ(s.compRemoved[0], 0);
    EXPECT_EQ(s.compRemoved[1], 1);
    EXPECT_EQ(s.solverIndexComps1[0], 0);
    EXPECT_EQ(s.solverIndexComps2[0], 1);  // user variable 2
    EXPECT_EQ(std::vector<int32_t>(s.solverCompPartner, s.solverCompPartner + 3), (std::vector<int32_t>{1, 0, -1}));
    quarix::classifySolverProblem(md.qc);
    EXPECT_EQ(s.mpec, 1);
}

// The bounds of a kept variable: the presolve's, the user's without a
// presolve, their intersection on a relaxation, and for an integer variable
// always inside the user's.
TEST(SolverSpaceBounds, PresolveRelaxationAndIntegerVariables) {
    Model md(3, 0);
    md.bounds({0, 0, 0}, {10, 10, 10});
    quarix::initSolverSpace(md.qc, 0);
    QxPresolveFields& s = md.qc->pre;
    s.presolveXLoBnds[0] = 2.0;
    s.presolveXUpBnds[0] = 8.0;
    md.compact();
    EXPECT_EQ(s.xLoBndsSolver[0], 2.0);
    EXPECT_EQ(s.xUpBndsSolver[0], 8.0);

    md.qc->opt.presolve = 0;
    md.compact();
    EXPECT_EQ(s.xLoBndsSolver[0], 0.0);
    EXPECT_EQ(s.xUpBndsSolver[0], 10.0);

    // An integer variable whose user bounds (a branching) are tighter.
    md.qc->opt.presolve = 1;
    put(md.qc, &md.qc->mip.mipVarTypes, std::vector<int32_t>{0, 1, 0});
    md.p.xUpBnds[1] = 3.0;
    md.p.xUpBnds[2] = 3.0;
    md.compact();
    EXPECT_EQ(s.xUpBndsSolver[1], 3.0);
    EXPECT_EQ(s.xUpBndsSolver[2], 10.0);  // the presolve bound of a continuous one
    quarix::freeIntArray(&md.qc->mip.mipVarTypes);

    // A relaxation keeps the bounds its first presolve derived and meets
    // them with the branching bounds.
    md.qc->restartMode = 2;
    md.p.xLoBnds[0] = 3.0;
    quarix::initSolverSpace(md.qc, 0);
    EXPECT_EQ(s.presolveXLoBnds[0], 2.0);
    md.compact();
    EXPECT_EQ(s.xLoBndsSolver[0], 3.0);
    EXPECT_EQ(s.xUpBndsSolver[0], 8.0);
}

// A relaxation keeps its removal decisions; only rows added since its last
// solve are unmarked.
TEST(SolverSpaceRelaxation, RemovalsPersistNewRowsAreUnmarked) {
    Model md(2, 2);
    md.bounds({0, 0}, {1, 1});
    md.cons({0.0, 0.0}, {1.0, 1.0}, {0, 1}, {0, 1}, {1.0, 1.0});
    quarix::initSolverSpace(md.qc, 0);
    QxPresolveFields& s = md.qc->pre;
    s.conRemoved[0] = s.conRemoved[1] = 1;
    s.varRemoved[1] = 1;
    md.qc->restartMode = 2;
    md.qc->api.numConsLastSolve = 1;
    quarix::initSolverSpace(md.qc, 1);
    EXPECT_EQ(s.conRemoved[0], 1);
    EXPECT_EQ(s.conRemoved[1], 0);
    EXPECT_EQ(s.varRemoved[1], 1);
}

// An unchanged model on a relaxation only refreshes its variables: the
// record and the removals stay, the bounds meet the branching bounds.
TEST(SolverSpaceRelaxation, UnchangedModelRefreshesTheVariablesOnly) {
    Model md(2, 1);
    md.bounds({0.0, 3.0}, {10.0, 3.0});
    md.cons({1.0}, {1e20}, {0, 0}, {0, 1}, {1.0, 1.0});
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    md.a.take();
    QxPresolveFields& s = md.qc->pre;
    const QxPresolveRecord* rec = s.record;
    ASSERT_EQ(s.numVarsSolver, 1);
    md.qc->restartMode = 2;
    md.qc->api.modelState = -1;
    s.presolveDone = 0;
    md.p.xUpBnds[0] = 5.0;
    ASSERT_EQ(quarix::presolveAnalyze(md.qc), 1);
    EXPECT_EQ(md.a.take(), "");
    EXPECT_EQ(s.record, rec);
    EXPECT_EQ(s.numVarsSolver, 1);
    EXPECT_EQ(s.varRemoved[1], -1);
    EXPECT_EQ(s.xUpBndsSolver[0], 5.0);
    EXPECT_EQ(s.presolveDone, 1);
}

// The single linear term of a conic row ||.|| + a x <= u, u <= 0, narrows
// the saved bound of x by its sign; with two linear terms, or a positive
// u, either sign stays feasible and nothing changes.
TEST(SavedUserBounds, ConicRowSignsNarrowTheSavedBounds) {
    qxtest::ApiContext a;
    QX_context* qc = a.qc;
    ASSERT_EQ(QX_add_vars(qc, 6, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 5, nullptr), 0);
    // Rows 0 and 1: one term each (-x0, +x1), u = 0; row 2: -x2 + 2 x3;
    // row 3: -x4 with u = 1; row 4: a linear row in x5.
    const int cons[] = {0, 1, 2, 2, 3, 4}, vars[] = {0, 1, 2, 3, 4, 5};
    const double coefs[] = {-1.0, 1.0, -1.0, 2.0, -1.0, -1.0};
    ASSERT_EQ(QX_add_con_linear_struct(qc, 6, cons, vars, coefs), 0);
    const int coord[] = {0}, normVar[] = {5};
    const double normCoef[] = {1.0};
    for (int k = 0; k < 4; ++k) ASSERT_EQ(QX_add_con_L2norm(qc, k, 1, 1, coord, normVar, normCoef, nullptr), 0);
    const double lo[] = {-5, -5, -5, -5, -5, -5}, up[] = {5, 5, 5, 5, 5, 5};
    ASSERT_EQ(QX_set_var_lobnds_all(qc, lo), 0);
    ASSERT_EQ(QX_set_var_upbnds_all(qc, up), 0);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(QX_set_con_upbnd(qc, k, 0.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 3, 1.0), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 4, 0.0), 0);
    ASSERT_EQ(qc->prob.cTypes[0], 3);
    quarix::saveUserVarBounds(qc);
    quarix::adjustSavedVarBoundsByRowSigns(qc);
    const QxPresolveFields& s = qc->pre;
    const double wantLo[] = {0.0, -5.0, -5.0, -5.0, -5.0, -5.0};
    const double wantUp[] = {5.0, 0.0, 5.0, 5.0, 5.0, 5.0};
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(s.tightXLoBnds[j], wantLo[j]) << j;
        EXPECT_EQ(s.tightXUpBnds[j], wantUp[j]) << j;
    }
    EXPECT_EQ(qc->prob.xLoBnds[0], -5.0);  // the user's bounds are untouched
}

// Residual Jacobian of a least-squares model in rows by residual with
// solver columns; scaled by the variable factors; the two handles give J v
// and J' w of the scaled matrix.
TEST(SolverResidualJacobian, RowsScalingAndProducts) {
    Model md(3, 0);
    QX_context* qc = md.qc;
    qc->leastSquares = 1;
    qc->inUse.hessopt = 7;
    qc->pre.rsdJacSparse = 1;
    md.bounds({-1e20, -1e20, -1e20}, {1e20, 1e20, 1e20});
    md.p.numRsds = 2;
    md.p.rsdJacNnz = 4;
    put(qc, &md.p.rsdJacRsds, std::vector<int64_t>{1, 0, 0, 1});
    put(qc, &md.p.rsdJacVars, std::vector<int64_t>{1, 0, 2, 2});
    put(qc, &md.p.rsdJacValues, std::vector<double>{3.0, 1.0, 2.0, -1.0});
    put(qc, &md.p.r, std::vector<double>{0.5, -0.5});
    qc->opt.scale = 1;
    put(qc, &md.p.xScaleFactors, std::vector<double>{2.0, 1.0, 0.5});
    quarix::initSolverSpace(qc, 0);
    qc->pre.varRemoved[1] = 1;
    md.compact();
    quarix::buildSolverResidualJacobian(qc);
    const QxPresolveFields& s = qc->pre;
    ASSERT_EQ(s.solverRsdJacNnz, 3);
    EXPECT_EQ(std::vector<int64_t>(s.solverRsdJacRowStarts, s.solverRsdJacRowStarts + 3),
              (std::vector<int64_t>{0, 2, 3}));
    EXPECT_EQ(std::vector<int64_t>(s.solverRsdJacCols, s.solverRsdJacCols + 3), (std::vector<int64_t>{0, 1, 1}));
    EXPECT_EQ(std::vector<double>(s.solverRsdJac, s.solverRsdJac + 3), (std::vector<double>{1.0, 2.0, -1.0}));

    // New values, mapped under a gradient request and scaled by d = (2, 0.5).
    md.p.rsdJacValues[1] = 4.0;
    qc->solveStatus = 2;
    quarix::toSolverSpace(qc, nullptr);
    EXPECT_EQ(std::vector<double>(s.solverRsdJac, s.solverRsdJac + 3), (std::vector<double>{8.0, 1.0, -0.5}));
    ASSERT_NE(s.rsdJacHandle, nullptr);
    ASSERT_NE(s.rsdJacHandleT, nullptr);
    EXPECT_EQ(s.rsdJacHandlesMade, 1);
    const quarix::SparseDescr general{quarix::kSparseGeneral, quarix::kSparseUpper, quarix::kSparseNonUnit};
    const double v[] = {1.0, 2.0}, w[] = {1.0, -2.0};
    double jv[2] = {0, 0}, jtw[2] = {0, 0};
    ASSERT_EQ(quarix::sparseCsrMv(quarix::kSparseNonTranspose, 1.0, s.rsdJacHandle, general, v, 0.0, jv), 0);
    ASSERT_EQ(quarix::sparseCsrMv(quarix::kSparseTranspose, 1.0, s.rsdJacHandleT, general, w, 0.0, jtw), 0);
    EXPECT_DOUBLE_EQ(jv[0], 8.0 + 2.0);
    EXPECT_DOUBLE_EQ(jv[1], -1.0);
    EXPECT_DOUBLE_EQ(jtw[0], 8.0);
    EXPECT_DOUBLE_EQ(jtw[1], 1.0 + 1.0);

    // Without the CSR form only the count is kept.
    qc->pre.rsdJacSparse = 0;
    quarix::buildSolverResidualJacobian(qc);
    EXPECT_EQ(s.solverRsdJacNnz, 4);
    EXPECT_EQ(s.rsdJacHandle, nullptr);
}

// The Hessian-vector product of the solver objective, through the maps,
// matches finite differences of the solver gradient through the same maps,
// with variable factors, centres, an objective factor and a maximisation.
TEST(SolverHessianVector, ProductMatchesDifferencesOfTheSolverGradient) {
    const double H[3][3] = {{2, 1, 0}, {1, 3, -1}, {0, -1, 4}};
    const double g[3] = {300.0, -200.0, 500.0};
    for (int goal = 0; goal <= 1; ++goal) {
        Model md(3, 0);
        QX_context* qc = md.qc;
        QxProblemData& p = qc->prob;
        p.objType = 2;
        p.objGoal = goal;
        qc->inUse.hessopt = 5;
        qc->opt.scale = 1;
        md.bounds({-1e20, -1e20, -1e20}, {1e20, 1e20, 1e20});
        put(qc, &p.xScaleFactors, std::vector<double>{2.0, 0.5, 4.0});
        put(qc, &p.xScaleCenters, std::vector<double>{0.1, -0.2, 0.3});
        put(qc, &qc->api.hessVecWork, std::vector<double>(3, 0.0));
        md.build();
        auto evaluate = [&]() {
            p.objValue = 0.0;
            for (int i = 0; i < 3; ++i) {
                double hx = 0.0;
                for (int j = 0; j < 3; ++j) hx += H[i][j] * p.x[j];
                p.objGradValues[i] = hx + g[i];
                p.objValue += 0.5 * hx * p.x[i] + g[i] * p.x[i];
            }
        };
        auto solverGradient = [&](const std::vector<double>& xs) {
            quarix::toUserPoint(qc, xs.data(), p.x);
            evaluate();
            qc->solveStatus = 2;
            quarix::toSolverSpace(qc, nullptr);
            return std::vector<double>(qc->pre.solverObjGrad, qc->pre.solverObjGrad + 3);
        };
        p.x[0] = 0.3;
        p.x[1] = -1.1;
        p.x[2] = 0.7;
        evaluate();
        qc->solveStatus = 2;
        quarix::toSolverSpace(qc, nullptr);  // the factors of this solve
        const double s0 = qc->pre.scaleFactors[0];
        ASSERT_LT(s0, 1.0);
        const std::vector<double> x0(qc->pre.xSolver, qc->pre.xSolver + 3);
        const std::vector<double> v = {0.4, -1.3, 0.9};
        const double h = 1e-3;
        std::vector<double> x1(3);
        for (int i = 0; i < 3; ++i) x1[i] = x0[i] + h * v[i];
        const std::vector<double> g0 = solverGradient(x0), g1 = solverGradient(x1);

        // The product request: the vector goes out, the user's evaluation
        // writes H times it over it, the product comes back.
        std::copy(v.begin(), v.end(), qc->pre.solverHessVector);
        qc->solveStatus = 7;
        quarix::fromSolverSpace(qc, nullptr);
        double* hv = qc->api.hessVecWork;
        const std::vector<double> out(hv, hv + 3);
        for (int i = 0; i < 3; ++i) {
            hv[i] = 0.0;
            for (int j = 0; j < 3; ++j) hv[i] += H[i][j] * out[j];
        }
        quarix::toSolverSpace(qc, nullptr);
        for (int i = 0; i < 3; ++i) {
            const double fd = (g1[i] - g0[i]) / h;
            EXPECT_NEAR(qc->pre.solverHessVector[i], fd, 1e-9 * (1.0 + std::fabs(fd))) << goal << " " << i;
        }
    }
}

// Without scaling the product vector is copied both ways; a removed
// variable's entry goes out as 0; other requests leave the vector alone.
TEST(SolverHessianVector, CopiesAndRemovedVariables) {
    Model md(3, 0);
    QX_context* qc = md.qc;
    qc->inUse.hessopt = 5;
    md.bounds({0, 0, 0}, {1, 1, 1});
    put(qc, &qc->api.hessVecWork, std::vector<double>{9.0, 9.0, 9.0});
    quarix::initSolverSpace(qc, 0);
    qc->pre.varRemoved[1] = 1;
    md.compact();
    qc->pre.solverHessVector[0] = 2.0;
    qc->pre.solverHessVector[1] = 3.0;
    qc->solveStatus = 2;
    quarix::fromSolverSpace(qc, nullptr);
    EXPECT_EQ(std::vector<double>(qc->api.hessVecWork, qc->api.hessVecWork + 3), (std::vector<double>{9, 9, 9}));
    qc->solveStatus = 9;
    quarix::fromSolverSpace(qc, nullptr);
    EXPECT_EQ(std::vector<double>(qc->api.hessVecWork, qc->api.hessVecWork + 3), (std::vector<double>{2, 0, 3}));
    qc->api.hessVecWork[0] = 5.0;
    qc->api.hessVecWork[2] = 7.0;
    quarix::toSolverSpace(qc, nullptr);
    EXPECT_EQ(qc->pre.solverHessVector[0], 5.0);
    EXPECT_EQ(qc->pre.solverHessVector[1], 7.0);
}

}  // namespace
