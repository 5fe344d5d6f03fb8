// Choices of the initialisation: penalised constraints, relaxed equalities,
// the sparse solvers and forms of the linear systems, and the scalars of a
// first run.
#include <gtest/gtest.h>

#include <cmath>

#include "barrier/bar_test_util.h"
#include "driver/driver.h"

using bartest::ConDef;
using bartest::kInf;

namespace {

// c0 = x0 + x1 = 1 (violated at the start), c1 = x0 >= -1 (satisfied),
// c2 = x1 in [0.5, 5] with x1 = 0.3 (its lower side violated), c3 = x0 <= 0
// with x0 = 0.4 (violated).
bartest::ModelDef penaltyModel() {
    bartest::ModelDef s;
    s.vars = {{-kInf, kInf, 0.4}, {-kInf, kInf, 0.3}};
    s.cons = {ConDef{1.0, 1.0, {{0, 1.0}, {1, 1.0}}, {}}, ConDef{-1.0, kInf, {{0, 1.0}}, {}},
              ConDef{0.5, 5.0, {{1, 1.0}}, {}}, ConDef{-kInf, 0.0, {{0, 1.0}}, {}}};
    s.objLin = {{0, 1.0}};
    return s;
}

TEST(BarrierSetup, PenalisedConstraintsByRule) {
    struct Case {
        int rule, algorithm;
        std::vector<int32_t> list;  // solver rows penalised
        int32_t eq, ineq;
    };
    // Solver rows: 0 to 3 as the constraints, 4 the upper half of c2.
    const Case cases[] = {
        {0, 1, {}, 0, 0},
        {2, 1, {0, 1, 2, 3, 4}, 1, 4},
        {3, 1, {0}, 1, 0},
        {4, 1, {0, 2, 3}, 1, 2},  // the upper half of c2 is satisfied
        {2, 3, {}, 0, 0},         // only the barrier algorithms penalise
    };
    for (const Case& tc : cases) {
        bartest::Problem pb(penaltyModel());
        pb.prepare();
        pb.qc()->inUse.bar_penaltycons = tc.rule;
        pb.qc()->inUse.algorithm = tc.algorithm;
        quarix::classifyBarrierProblem(pb.qc());
        quarix::selectPenalisedCons(pb.qc());
        const QxBarrierFields& b = pb.bar();
        ASSERT_EQ(b.nPenalised, static_cast<int32_t>(tc.list.size())) << tc.rule;
        for (size_t k = 0; k < tc.list.size(); ++k) EXPECT_EQ(b.penalisedList[k], tc.list[k]) << tc.rule;
        EXPECT_EQ(b.nPenalisedEq, tc.eq);
        EXPECT_EQ(b.nPenalisedIneq, tc.ineq);
        EXPECT_EQ(b.nElastic, tc.ineq + 2 * tc.eq);
        EXPECT_EQ(b.hasElastic, b.nElastic > 0 ? 1 : 0);
    }
}

TEST(BarrierSetup, RelaxedEqualitiesUnderTheBarrierAlgorithms) {
    struct Case {
        int relax, algorithm, expected;
    };
    const Case cases[] = {{0, 1, 0}, {1, 1, 1}, {3, 2, 1}, {2, 1, 0}, {1, 3, 0}};
    for (const Case& tc : cases) {
        bartest::Problem pb(penaltyModel());
        pb.prepare();
        pb.qc()->opt.bar_relaxcons = tc.relax;
        pb.qc()->inUse.algorithm = tc.algorithm;
        quarix::classifyBarrierProblem(pb.qc());
        quarix::countRelaxedEqualities(pb.qc());
        EXPECT_EQ(pb.bar().relaxEqOn, tc.expected) << tc.relax << " " << tc.algorithm;
        EXPECT_EQ(pb.bar().nRelaxEq, tc.expected) << tc.relax << " " << tc.algorithm;
    }
}

// The choice of the sparse solvers and of the forms is a function of the
// counts; a plain context with the counts set serves.
struct FormsCase {
    const char* name;
    int32_t n, m, linsolver, option, algorithm;
    int32_t nIneq, nBounds, nFixed, nVarBnds;
    int32_t aug, kkt;          // back ends
    int32_t augForm, kktForm;
};

TEST(BarrierSetup, SolversAndFormsOfTheLinearSystems) {
    const FormsCase cases[] = {
        {"hybrid below 10000", 9000, 999, 2, 1, 1, 1, 1, 0, 1, 4, 5, 1, 1},
        {"hybrid at 10000", 9000, 1000, 2, 1, 1, 1, 1, 0, 1, 5, 5, 1, 1},
        {"ma27", 10, 1, 4, 1, 1, 1, 1, 0, 1, 4, 4, 1, 1},
        {"full is slacks", 10, 1, 5, 0, 1, 1, 1, 0, 1, 5, 5, 1, 1},
        {"bounds", 10, 1, 5, 2, 1, 1, 3, 0, 3, 5, 5, 2, 2},
        {"bounds without bounds", 10, 1, 5, 2, 1, 1, 0, 0, 0, 5, 5, 1, 1},
        {"ineqs", 10, 2, 5, 3, 1, 2, 3, 0, 3, 5, 5, 3, 3},
        {"ineqs without inequalities", 10, 2, 5, 3, 1, 0, 3, 0, 3, 5, 5, 2, 2},
        {"ineqs without any", 10, 2, 5, 3, 1, 0, 0, 0, 0, 5, 5, 1, 1},
        {"ineqs with a fixed variable", 10, 2, 5, 3, 1, 2, 3, 1, 3, 5, 5, 1, 1},
        {"ineqs, fixed, many bounds", 20000, 2, 5, 3, 1, 2, 10001, 1, 10001, 5, 5, 2, 2},
        {"ineqs under ma97", 10, 2, 7, 3, 1, 2, 3, 0, 3, 7, 7, 1, 1},
        {"auto, bound constraints only", 10, 0, 5, -1, 1, 0, 4, 0, 4, 5, 5, 2, 2},
        {"auto, bound constraints, cg", 10, 0, 5, -1, 2, 0, 4, 0, 4, 5, 5, 1, 1},
        {"auto, general", 10, 2, 5, -1, 1, 2, 4, 0, 4, 5, 5, 1, 1},
        {"auto, many bounds", 20000, 2, 5, -1, 1, 2, 10000, 0, 10000, 5, 5, 2, 2},
    };
    for (const FormsCase& tc : cases) {
        qxtest::ApiContext a;
        QX_context* qc = a.qc;
        QxBarrierFields& b = qc->bar;
        qc->pre.numVarsSolver = tc.n;
        qc->pre.numConsSolver = tc.m;
        qc->inUse.linsolver = tc.linsolver;
        qc->inUse.bar_linsys = tc.option;
        qc->inUse.algorithm = tc.algorithm;
        qc->inUse.hessopt = 1;
        b.nIneq = tc.nIneq;
        b.nBounds = tc.nBounds;
        b.nFixed = tc.nFixed;
        b.nVarBnds = tc.nVarBnds;
        quarix::chooseLinearSystemForms(qc);
        EXPECT_EQ(b.aug.be.backendCode, tc.aug) << tc.name;
        EXPECT_EQ(b.kkt.be.backendCode, tc.kkt) << tc.name;
        EXPECT_EQ(b.aug.augForm, tc.augForm) << tc.name;
        EXPECT_EQ(b.kkt.kktForm, tc.kktForm) << tc.name;
        EXPECT_EQ(qc->inUse.bar_linsys, tc.kktForm) << tc.name;
    }
}

TEST(BarrierSetup, AugmentedSystemInTheKktStorage) {
    struct Case {
        int storage, algorithm, convex, option;
        int expected;
    };
    const Case cases[] = {
        {1, 1, 0, 1, 1},   // lowmem
        {1, 2, 0, 1, 0},   // only the direct algorithm
        {-1, 1, 1, 1, 1},  // auto for a convex problem
        {-1, 1, 0, 1, 0},
        {2, 1, 1, 1, 0},   // normal storage
        {1, 1, 0, 3, 0},   // never with the form ineqs
    };
    for (const Case& tc : cases) {
        qxtest::ApiContext a;
        QX_context* qc = a.qc;
        QxBarrierFields& b = qc->bar;
        qc->pre.numVarsSolver = 10;
        qc->pre.numConsSolver = 2;
        qc->pre.convexModel = tc.convex;
        qc->opt.bar_linsys_storage = tc.storage;
        qc->inUse.linsolver = 5;
        qc->inUse.bar_linsys = tc.option;
        qc->inUse.algorithm = tc.algorithm;
        qc->inUse.hessopt = 1;
        b.nIneq = 2;
        b.nBounds = 2;
        b.nVarBnds = 2;
        quarix::chooseLinearSystemForms(qc);
        EXPECT_EQ(b.augInKkt, tc.expected) << tc.storage << " " << tc.algorithm << " " << tc.option;
        EXPECT_EQ(b.kktHoldsAug, 0);
    }
}

TEST(BarrierSetup, ScalarsOfAFirstRun) {
    bartest::Problem pb(penaltyModel());
    pb.prepare();
    QX_context* qc = pb.qc();
    qc->opt.delta = 2.0;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    const QxBarrierFields& b = pb.bar();
    // The model is an LP: its trust region starts wide.
    ASSERT_EQ(qc->pre.linearProgram, 1);
    EXPECT_EQ(b.trustRadius, 1e10);
    EXPECT_EQ(b.prevTrustRadius, b.trustRadius);
    {
        // With a quadratic objective it starts at sqrt(n) * delta.
        bartest::ModelDef qp = penaltyModel();
        qp.objQuad = {{0, 0, 1.0}};
        bartest::Problem pq(qp);
        pq.prepare();
        ASSERT_EQ(pq.qc()->pre.linearProgram, 0);
        pq.qc()->opt.delta = 2.0;
        ASSERT_EQ(pq.init(), 0) << pq.a.out;
        EXPECT_EQ(pq.bar().trustRadius, std::sqrt(2.0) * 2.0);
        EXPECT_EQ(pq.bar().prevTrustRadius, pq.bar().trustRadius);
    }
    EXPECT_EQ(b.muMin, 3e-16);
    EXPECT_EQ(b.slackFloor, 5e-16);
    EXPECT_EQ(b.penaltyParam, 10.0);
    EXPECT_EQ(b.penaltyFloor, 10.0);  // initpenalty
    EXPECT_EQ(b.tinyStepCount, 0);
    EXPECT_EQ(b.alpha, 1.0);
    EXPECT_EQ(b.stepType, 2);
    EXPECT_EQ(b.lastOutcome, 1);
    EXPECT_EQ(b.iterOutcome, 1);
    EXPECT_EQ(b.lastStepKind, 1);
    EXPECT_EQ(b.cgRestricted, 0);
    EXPECT_EQ(b.dampingCount, 5);
    EXPECT_EQ(b.historyLength, 1010);
    EXPECT_EQ(b.switchOn, 0);
    EXPECT_EQ(b.elasticPenaltyCap, 1e6);
    EXPECT_EQ(b.elasticPenalty, 10.0);
    EXPECT_EQ(b.elasticObjWeight, 1.0);
    EXPECT_EQ(b.convexInitPt, 0);
    // Moderate switching caps the elastic penalty at 1.
    bartest::Problem pb2(penaltyModel());
    pb2.prepare();
    pb2.qc()->inUse.bar_switchrule = 2;
    pb2.qc()->inUse.bar_penaltycons = 2;
    pb2.qc()->inUse.bar_initpt = 1;
    pb2.qc()->inUse.bar_murule = 1;
    ASSERT_EQ(pb2.init(), 0) << pb2.a.out;
    const QxBarrierFields& b2 = pb2.bar();
    EXPECT_EQ(b2.switchOn, 1);
    EXPECT_EQ(b2.switchLevel, 3);  // direct algorithm, linear constraints
    EXPECT_EQ(b2.historyLength, 1);
    // v = max(1, 5 * 1) = 5 is above the cap 1: the objective weight falls.
    EXPECT_EQ(b2.elasticPenalty, 1.0);
    EXPECT_EQ(b2.elasticObjWeight, 1.0 / 5.0);
    EXPECT_EQ(b2.convexInitPt, 1);
}

// A restart: the driver releases the work state and initialises again; the
// trust radius and the penalty parameter of the first run survive.
TEST(BarrierSetup, RestartKeepsWhatSurvives) {
    bartest::Problem pb(penaltyModel());
    pb.prepare();
    QX_context* qc = pb.qc();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QxBarrierFields& b = qc->bar;
    const int32_t nPrimal = b.nPrimal, nRows = b.nRows;
    const int64_t nnzJac = b.nnzJac;
    const std::vector<double> x(b.x, b.x + nPrimal);
    b.trustRadius = 0.125;
    b.penaltyParam = 42.0;
    b.refineCount = 2;
    quarix::freeSolverWorkspace(qc);
    EXPECT_EQ(b.x, nullptr);
    EXPECT_EQ(b.jacVal, nullptr);
    b.restartNoCones = 1;
    b.barrierMode = 2;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    EXPECT_EQ(b.trustRadius, 0.125);
    EXPECT_EQ(b.penaltyParam, 42.0);
    EXPECT_EQ(b.refineCount, 2);
    EXPECT_EQ(b.nPrimal, nPrimal);
    EXPECT_EQ(b.nRows, nRows);
    EXPECT_EQ(b.nnzJac, nnzJac);
    for (int32_t j = 0; j < nPrimal; ++j) EXPECT_EQ(b.x[j], x[j]) << j;
}

}  // namespace
