// Choices of the initialisation: penalised constraints, relaxed equalities,
// the sparse solvers and forms of the linear systems, and the scalars of a
// first run.
#include <gtest/gtest.h>

#include <cmath>

#include "barrier/bar_test_util.h"
#include "driver/driver_internal.h"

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
        ASSERT_EQ(b.form.nPenalised, static_cast<int32_t>(tc.list.size())) << tc.rule;
        for (size_t k = 0; k < tc.list.size(); ++k) EXPECT_EQ(b.form.penalisedList[k], tc.list[k]) << tc.rule;
        EXPECT_EQ(b.form.nPenalisedEq, tc.eq);
        EXPECT_EQ(b.form.nPenalisedIneq, tc.ineq);
        EXPECT_EQ(b.form.nElastic, tc.ineq + 2 * tc.eq);
        EXPECT_EQ(b.modes.hasElastic, b.form.nElastic > 0 ? 1 : 0);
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
        EXPECT_EQ(pb.bar().modes.relaxEqOn, tc.expected) << tc.relax << " " << tc.algorithm;
        EXPECT_EQ(pb.bar().form.nRelaxEq, tc.expected) << tc.relax << " " << tc.algorithm;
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
        // The user's auto as the driver hands it over (slacks): the rule
        // of auto still holds.
        {"resolved auto, bound constraints only", 10, 0, 5, -2, 1, 0, 4, 0, 4, 5, 5, 2, 2},
        {"resolved auto, bound constraints, cg", 10, 0, 5, -2, 2, 0, 4, 0, 4, 5, 5, 1, 1},
        {"resolved auto, general", 10, 2, 5, -2, 1, 2, 4, 0, 4, 5, 5, 1, 1},
        {"resolved auto, many bounds", 20000, 2, 5, -2, 1, 2, 10000, 0, 10000, 5, 5, 2, 2},
    };
    for (const FormsCase& tc : cases) {
        qxtest::ApiContext a;
        QX_context* qc = a.qc;
        QxBarrierFields& b = qc->bar;
        qc->pre.numVarsSolver = tc.n;
        qc->pre.numConsSolver = tc.m;
        qc->inUse.linsolver = tc.linsolver;
        // -2: the user's auto, resolved to slacks by the driver; otherwise
        // the user's value is the one in use.
        qc->opt.bar_linsys = tc.option == -2 ? -1 : tc.option;
        qc->inUse.bar_linsys = tc.option == -2 ? 1 : tc.option;
        qc->inUse.algorithm = tc.algorithm;
        qc->inUse.hessopt = 1;
        b.form.nIneq = tc.nIneq;
        b.form.nBounds = tc.nBounds;
        b.form.nFixed = tc.nFixed;
        b.form.nVarBnds = tc.nVarBnds;
        quarix::chooseLinearSystemForms(qc);
        EXPECT_EQ(b.lsys.aug.be.backendCode, tc.aug) << tc.name;
        EXPECT_EQ(b.lsys.kkt.be.backendCode, tc.kkt) << tc.name;
        EXPECT_EQ(b.lsys.aug.form, tc.augForm) << tc.name;
        EXPECT_EQ(b.lsys.kkt.form, tc.kktForm) << tc.name;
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
        b.form.nIneq = 2;
        b.form.nBounds = 2;
        b.form.nVarBnds = 2;
        quarix::chooseLinearSystemForms(qc);
        EXPECT_EQ(b.lsys.augInKkt, tc.expected) << tc.storage << " " << tc.algorithm << " " << tc.option;
        EXPECT_EQ(b.lsys.kktHoldsAug, 0);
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
    EXPECT_EQ(b.tr.trustRadius, 1e10);
    EXPECT_EQ(b.tr.prevTrustRadius, b.tr.trustRadius);
    {
        // With a quadratic objective it starts at sqrt(n) * delta.
        bartest::ModelDef qp = penaltyModel();
        qp.objQuad = {{0, 0, 1.0}};
        bartest::Problem pq(qp);
        pq.prepare();
        ASSERT_EQ(pq.qc()->pre.linearProgram, 0);
        pq.qc()->opt.delta = 2.0;
        ASSERT_EQ(pq.init(), 0) << pq.a.out;
        EXPECT_EQ(pq.bar().tr.trustRadius, std::sqrt(2.0) * 2.0);
        EXPECT_EQ(pq.bar().tr.prevTrustRadius, pq.bar().tr.trustRadius);
    }
    EXPECT_EQ(b.muRule.muMin, 3e-16);
    EXPECT_EQ(b.it.slackFloor, 5e-16);
    EXPECT_EQ(b.ls.penaltyParam, 10.0);
    EXPECT_EQ(b.ls.penaltyFloor, 10.0);  // initpenalty
    EXPECT_EQ(b.ls.tinyStepCount, 0);
    EXPECT_EQ(b.it.alpha, 1.0);
    EXPECT_EQ(b.loop.stepType, 2);
    EXPECT_EQ(b.loop.lastOutcome, 1);
    EXPECT_EQ(b.loop.iterOutcome, 1);
    EXPECT_EQ(b.loop.lastStepKind, 1);
    EXPECT_EQ(b.tr.cgRestricted, 0);
    EXPECT_EQ(b.direct.dampingCount, 5);
    EXPECT_EQ(b.hess.historyLength, 1010);
    EXPECT_EQ(b.modes.switchOn, 0);
    EXPECT_EQ(b.modes.elasticPenaltyCap, 1e6);
    EXPECT_EQ(b.modes.elasticPenalty, 10.0);
    EXPECT_EQ(b.modes.elasticObjWeight, 1.0);
    EXPECT_EQ(b.loop.convexInitPt, 0);
    // Moderate switching caps the elastic penalty at 1.
    bartest::Problem pb2(penaltyModel());
    pb2.prepare();
    pb2.qc()->inUse.bar_switchrule = 2;
    pb2.qc()->inUse.bar_penaltycons = 2;
    pb2.qc()->inUse.bar_initpt = 1;
    pb2.qc()->inUse.bar_murule = 1;
    ASSERT_EQ(pb2.init(), 0) << pb2.a.out;
    const QxBarrierFields& b2 = pb2.bar();
    EXPECT_EQ(b2.modes.switchOn, 1);
    EXPECT_EQ(b2.modes.switchLevel, 3);  // direct algorithm, linear constraints
    EXPECT_EQ(b2.hess.historyLength, 1);
    // v = max(1, 5 * 1) = 5 is above the cap 1: the objective weight falls.
    EXPECT_EQ(b2.modes.elasticPenalty, 1.0);
    EXPECT_EQ(b2.modes.elasticObjWeight, 1.0 / 5.0);
    EXPECT_EQ(b2.loop.convexInitPt, 1);
}

// A restart: the driver releases the work state and initialises again; the
// trust radius and the penalty parameter of the first run survive.
TEST(BarrierSetup, RestartKeepsWhatSurvives) {
    bartest::Problem pb(penaltyModel());
    pb.prepare();
    QX_context* qc = pb.qc();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QxBarrierFields& b = qc->bar;
    const int32_t nPrimal = b.form.nPrimal, nRows = b.form.nRows;
    const int64_t nnzJac = b.form.nnzJac;
    const std::vector<double> x(b.it.x, b.it.x + nPrimal);
    b.tr.trustRadius = 0.125;
    b.ls.penaltyParam = 42.0;
    b.loop.refineCount = 2;
    b.modes.restartCount = 1;
    b.wd.watchdogCount = 3;
    b.direct.dampingCount = 2;
    quarix::freeSolverWorkspace(qc);
    EXPECT_EQ(b.it.x, nullptr);
    EXPECT_EQ(b.it.jacVal, nullptr);
    b.cone.restartNoCones = 1;
    b.modes.barrierMode = 2;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    EXPECT_EQ(b.tr.trustRadius, 0.125);
    EXPECT_EQ(b.ls.penaltyParam, 42.0);
    EXPECT_EQ(b.loop.refineCount, 2);
    EXPECT_EQ(b.modes.restartCount, 1);
    EXPECT_EQ(b.wd.watchdogCount, 3);
    EXPECT_EQ(b.direct.dampingCount, 2);
    EXPECT_EQ(b.form.nPrimal, nPrimal);
    EXPECT_EQ(b.form.nRows, nRows);
    EXPECT_EQ(b.form.nnzJac, nnzJac);
    for (int32_t j = 0; j < nPrimal; ++j) EXPECT_EQ(b.it.x[j], x[j]) << j;
}

// A later solve on the same context starts afresh: the first run clears
// what the previous solve left, the restart request before the new-point
// flag that reads it.
TEST(BarrierSetup, FirstRunClearsWhatTheLastSolveLeft) {
    bartest::Problem pb(penaltyModel());
    pb.prepare();
    QxBarrierFields& b = pb.qc()->bar;
    struct Left {
        const char* name;
        int32_t* field;
        int32_t left, expected;
    };
    const Left fields[] = {
        {"restartPending", &b.modes.restartPending, 1, 0},
        {"newPointFlag", &b.loop.newPointFlag, 1, 0},
        {"feasModeOn", &b.modes.feasModeOn, 1, 0},
        {"objSwitchedOff", &b.modes.objSwitchedOff, 1, 0},
        {"feasModeAnnounced", &b.modes.feasModeAnnounced, 1, 0},
        {"restartCount", &b.modes.restartCount, 4, 0},
        {"infeasModeCount", &b.modes.infeasModeCount, 4, 0},
        {"elasticIncreaseRequest", &b.meas.elasticIncreaseRequest, 1, 0},
        {"refineCount", &b.loop.refineCount, 2, 0},
        {"watchdogCount", &b.wd.watchdogCount, 3, 0},
        {"dampingCount", &b.direct.dampingCount, 1, 5},
        {"numConesIdentified", &b.cone.numConesIdentified, 2, 0},
    };
    for (const Left& f : fields) *f.field = f.left;
    b.modes.elasticHistory[7] = 2.5;
    b.direct.extraFactorizations = 6;
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    for (const Left& f : fields) EXPECT_EQ(*f.field, f.expected) << f.name;
    EXPECT_EQ(b.modes.elasticHistory[7], 0.0);
    EXPECT_EQ(b.direct.extraFactorizations, 0);
}

}  // namespace
