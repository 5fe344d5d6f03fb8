// The flat Clp interface: initial solves on netlib LPs, the tableau reads
// after a warm solve that keeps the factorisation, the matrix replacement,
// the status setters, the copy and the exception guards.
#include <gtest/gtest.h>

#include <coin/ClpEventHandler.hpp>
#include <coin/ClpSimplex.hpp>

#include <cmath>
#include <new>
#include <stdexcept>

#include "clp_flat_test_lp.h"

using namespace quarix;
using clptest::ColLp;

namespace {

constexpr double kRelTol = 1e-6;  // against the published optima

struct Handle {
    Clp_Simplex* h = Clp_newModel();
    ~Handle() { Clp_deleteModel(h); }
};

// A silent handle holding lp after its initial dual solve.
void loadAndSolve(const ColLp& lp, Clp_Simplex* h) {
    Clp_setLogLevel(h, -1);
    ASSERT_EQ(lp.load(h), 0);
    ASSERT_GE(Clp_initialDualSolve(h), 0);
}

void expectOptimum(double got, double want) {
    EXPECT_NEAR(got, want, kRelTol * std::max(1.0, std::fabs(want)));
}

// ---- Netlib: both initial solves reach the README optimum ------------------

class NetlibFlat : public ::testing::TestWithParam<const char*> {};

TEST_P(NetlibFlat, BothInitialSolvesReachTheOptimum) {
    const auto optima = clptest::netlibOptima();
    const auto it = optima.find(GetParam());
    ColLp lp;
    if (it == optima.end() || !clptest::readMps(clptest::testDataPath(std::string("netlib/") + GetParam()), &lp))
        GTEST_SKIP() << "test data absent";
    for (int primal = 0; primal < 2; ++primal) {
        Handle m;
        ASSERT_NE(m.h, nullptr);
        Clp_setLogLevel(m.h, -1);
        ASSERT_EQ(lp.load(m.h), 0);
        const int rc = primal ? Clp_initialPrimalSolve(m.h) : Clp_initialDualSolve(m.h);
        EXPECT_GE(rc, 0);
        EXPECT_EQ(Clp_status(m.h), 0) << (primal ? "primal" : "dual");
        expectOptimum(Clp_objectiveValue(m.h) + lp.objOffset, it->second);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, NetlibFlat,
                         ::testing::Values("afiro.mps", "adlittle.mps", "sc50a.mps", "sc50b.mps", "sc105.mps",
                                           "kb2.mps", "share2b.mps", "stocfor1.mps", "recipe.mps", "israel.mps",
                                           "boeing1.mps", "grow15.mps", "finnis.mps"),
                         [](const auto& info) {
                             std::string s = info.param;
                             return s.substr(0, s.find('.'));
                         });

// ---- Tableau reads ---------------------------------------------------------

// Row r of B^-1 A has 1 at the basic column of pivot row r and 0 at every
// other basic structural column.
void expectTableauRows(Clp_Simplex* h, int numCols, int numRows) {
    std::vector<int32_t> basics(numRows, -1);
    ASSERT_EQ(Clp_getBasics(h, basics.data()), 1);
    for (int32_t b : basics) {
        EXPECT_GE(b, 0);
        EXPECT_LT(b, numCols + numRows);
    }
    std::vector<double> z(numCols), slack(numRows);
    for (int r = 0; r < numRows; ++r) {
        ASSERT_EQ(Clp_getBInvARow(h, r, z.data(), slack.data()), 1);
        for (int k = 0; k < numRows; ++k) {
            if (basics[k] >= numCols) continue;
            EXPECT_NEAR(z[basics[k]], k == r ? 1.0 : 0.0, 1e-9) << "row " << r << " basic " << basics[k];
        }
    }
}

TEST(ClpFlatTableau, WarmSolveKeepingTheFactorisationAnswersBasisReads) {
    ColLp lp = clptest::smallLp();
    ColLp afiro;
    const bool haveAfiro = clptest::readMps(clptest::testDataPath("netlib/afiro.mps"), &afiro);
    for (const ColLp* p : {&lp, haveAfiro ? &afiro : &lp}) {
        Handle m;
        Clp_setLogLevel(m.h, -1);
        ASSERT_EQ(p->load(m.h), 0);
        ASSERT_GE(Clp_initialDualSolve(m.h), 0);
        // The initial solve released its factorisation: no abort, just 0.
        std::vector<int32_t> basics(p->numRows);
        std::vector<double> z(p->numCols), slack(p->numRows);
        EXPECT_EQ(Clp_getBasics(m.h, basics.data()), 0);
        EXPECT_EQ(Clp_getBInvARow(m.h, 0, z.data(), slack.data()), 0);

        Clp_setStartFinishOptions(m.h, 1);
        ASSERT_GE(Clp_dual(m.h, 0), 0);
        EXPECT_EQ(Clp_status(m.h), 0);
        expectTableauRows(m.h, p->numCols, p->numRows);
        EXPECT_EQ(Clp_getBInvARow(m.h, p->numRows, z.data(), slack.data()), 0);  // no such pivot row

        // A plain warm solve gives the factorisation back.
        Clp_setStartFinishOptions(m.h, 0);
        ASSERT_GE(Clp_dual(m.h, 0), 0);
        EXPECT_EQ(Clp_getBasics(m.h, basics.data()), 0);
        EXPECT_EQ(Clp_getBInvARow(m.h, 0, z.data(), slack.data()), 0);
    }
}

TEST(ClpFlatTableau, CopyHasStartFinishZeroAndTheSameOptimum) {
    ColLp lp = clptest::smallLp();
    Handle m;
    loadAndSolve(lp, m.h);
    Clp_setStartFinishOptions(m.h, 1);
    Clp_Simplex* copy = Clp_duplicateModel(m.h);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->startFinishOptions, 0);
    EXPECT_NE(copy->model, m.h->model);
    ASSERT_GE(Clp_dual(copy, 0), 0);
    expectOptimum(Clp_objectiveValue(copy), clptest::kSmallLpOptimum);
    Clp_deleteModel(copy);
    EXPECT_EQ(m.h->startFinishOptions, 1);  // the source keeps its own
}

// ---- Matrix replacement ----------------------------------------------------

TEST(ClpFlatChange, ReplaceMatrixChangesOnlyTheCoefficients) {
    ColLp lp = clptest::smallLp();
    Handle m;
    loadAndSolve(lp, m.h);
    ClpSimplex* model = m.h->model;
    std::vector<unsigned char> statusBefore(model->statusArray(), model->statusArray() + 6);
    std::vector<double> xBefore(model->primalColumnSolution(), model->primalColumnSolution() + 3);

    // x0 + 3 x1 <= 6 becomes x0 + 2 x1 <= 6: the optimum moves to
    // (1, 2.5, 0.5), -6.2 (rows 0 and 1 and the bound of x2 bind).
    std::vector<double> values = lp.values;
    values[4] = 2;
    ASSERT_EQ(Clp_replaceMatrix(m.h, lp.numCols, lp.numRows, lp.starts.data(), lp.rows.data(), values.data()), 0);
    EXPECT_EQ(Clp_getNumRows(m.h), 3);
    EXPECT_EQ(model->numberColumns(), 3);
    EXPECT_EQ(Clp_getNumElements(m.h), 7);
    EXPECT_EQ(model->columnUpper()[0], 3);
    EXPECT_EQ(model->objective()[1], -2);
    EXPECT_EQ(model->rowUpper()[1], 6);
    EXPECT_EQ(std::vector<unsigned char>(model->statusArray(), model->statusArray() + 6), statusBefore);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(model->primalColumnSolution()[j], xBefore[j]);
    EXPECT_EQ(model->matrix()->getCoefficient(1, 1), 2);

    ASSERT_GE(Clp_dual(m.h, 0), 0);
    EXPECT_EQ(Clp_status(m.h), 0);
    expectOptimum(Clp_objectiveValue(m.h), -6.2);
}

// ---- Status setters --------------------------------------------------------

struct StatusCase {
    int status;
    bool changes;   // status byte takes the value
    int moveTo;     // 0 value stays, 1 to lower, 2 to upper
};

class ClpFlatStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ClpFlatStatus, ColumnAndRowSettersFollowTheTable) {
    const StatusCase c = GetParam();
    ColLp lp = clptest::smallLp();
    Handle m;
    ASSERT_EQ(lp.load(m.h), 0);
    ClpSimplex* model = m.h->model;
    model->createStatus();
    // Column 0 (bounds 0..3) and row 2 (bounds -2..inf, stored after 3 columns).
    model->primalColumnSolution()[0] = 1.25;
    model->primalRowSolution()[2] = 0.75;
    model->statusArray()[0] |= 8;  // a high bit that must survive
    const int colBefore = Clp_getColumnStatus(m.h, 0), rowBefore = Clp_getRowStatus(m.h, 2);
    Clp_setColumnStatus(m.h, 0, c.status);
    Clp_setRowStatus(m.h, 2, c.status);
    EXPECT_EQ(Clp_getColumnStatus(m.h, 0), c.changes ? c.status : colBefore);
    EXPECT_EQ(Clp_getRowStatus(m.h, 2), c.changes ? c.status : rowBefore);
    EXPECT_EQ(model->statusArray()[0] & 8, 8);
    EXPECT_EQ(model->statusArray()[3 + 2] & 7, c.changes ? c.status : rowBefore);
    const double colWant[3] = {1.25, 0.0, 3.0};
    const double rowWant[3] = {0.75, -2.0, model->rowUpper()[2]};  // Clp stores 1e30 as its infinity
    EXPECT_EQ(model->primalColumnSolution()[0], colWant[c.moveTo]);
    EXPECT_EQ(model->primalRowSolution()[2], rowWant[c.moveTo]);
    EXPECT_EQ(m.h->pendingError, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ClpFlatStatus,
                         ::testing::Values(StatusCase{-1, false, 0}, StatusCase{0, true, 0}, StatusCase{1, true, 0},
                                           StatusCase{2, true, 2}, StatusCase{3, true, 1}, StatusCase{4, true, 0},
                                           StatusCase{5, true, 1}, StatusCase{6, false, 0}));

// ---- Exception guards ------------------------------------------------------

template <class E>
class ThrowingHandler : public ClpEventHandler {
public:
    int event(Event) override { throw E(); }
    ClpEventHandler* clone() const override { return new ThrowingHandler<E>(*this); }
};

struct NotStd {};  // like CoinError: no std::exception
struct Runtime : std::runtime_error {
    Runtime() : std::runtime_error("event") {}
};

TEST(ClpFlatGuard, AThrowingEventHandlerGivesTheCodeAndTheHandleStaysDeletable) {
    struct Case {
        ClpEventHandler* handler;
        int want;
    };
    ThrowingHandler<Runtime> runtime;
    ThrowingHandler<NotStd> other;
    ThrowingHandler<std::bad_alloc> oom;
    for (const Case& c : {Case{&runtime, kClpException}, Case{&other, kClpException}, Case{&oom, kClpOutOfMemory}}) {
        ColLp lp = clptest::smallLp();
        // The warm solves only: Clp's initial solve itself leaks a few of
        // its work objects when an exception passes through it.
        for (int which = 0; which < 2; ++which) {
            Clp_Simplex* h = Clp_newModel();
            Clp_setLogLevel(h, -1);
            ASSERT_EQ(lp.load(h), 0);
            ASSERT_GE(Clp_initialDualSolve(h), 0);
            h->model->passInEventHandler(c.handler);
            // A re-solve after an objective change, so that it iterates.
            std::vector<double> obj = lp.obj;
            obj[0] = 1;
            Clp_chgObjCoefficients(h, obj.data());
            const int rc = which == 0 ? Clp_dual(h, 0) : Clp_primal(h, 0);
            EXPECT_EQ(rc, c.want) << "solve " << which;
            Clp_deleteModel(h);
        }
    }
}

TEST(ClpFlatGuard, AKeptFailureIsReturnedByTheNextSolveUntilAFullLoad) {
    ColLp lp = clptest::smallLp();
    Handle m;
    Clp_setLogLevel(m.h, -1);
    ASSERT_EQ(lp.load(m.h), 0);
    // A failure kept by an entry without a result (Clp's row addition or a
    // setter threw; nothing in Clp's checked build throws on demand there).
    m.h->pendingError = kClpOutOfMemory;
    EXPECT_EQ(Clp_dual(m.h, 0), kClpOutOfMemory);
    m.h->pendingError = kClpException;
    EXPECT_EQ(m.h->pendingError, kClpException);
    EXPECT_EQ(Clp_dual(m.h, 0), kClpException);
    EXPECT_EQ(Clp_initialPrimalSolve(m.h), kClpException);
    ASSERT_EQ(lp.load(m.h), 0);
    EXPECT_EQ(m.h->pendingError, 0);
    EXPECT_GE(Clp_initialDualSolve(m.h), 0);
    expectOptimum(Clp_objectiveValue(m.h), clptest::kSmallLpOptimum);
}

}  // namespace
