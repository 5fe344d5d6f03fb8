// The callbacks of the context (output, new point, MIP node, multistart,
// linear solver) and the call of the linear-solver callback: the base of the
// matrix arrays it sees, their restoration, its phase results and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linsys_ops.h"
#include "test_api_callback_util.h"

using qxtest::ApiContext;

namespace {

// Both stubs only lend their addresses to the setters; the setter test compares stored pointers
// and never starts a solve that would call them.
int newpt(QX_context*, const double*, const double*, void*) { return 0; }
int initpt(QX_context*, int, double*, double*, void*) { return 0; }

TEST(ApiOtherCallbacks, SettersStoreCallbackAndUserPointer) {
    ApiContext t;
    int user = 0;
    EXPECT_EQ(QX_set_newpt_callback(t.qc, newpt, &user), 0);
    EXPECT_EQ(t.qc->newptCallback, reinterpret_cast<void*>(newpt));
    EXPECT_EQ(t.qc->newptUserPtr, &user);
    EXPECT_EQ(QX_set_mip_node_callback(t.qc, newpt, &user), 0);
    EXPECT_EQ(t.qc->mipNodeUserPtr, &user);
    EXPECT_EQ(QX_set_ms_process_callback(t.qc, newpt, &user), 0);
    EXPECT_EQ(t.qc->msProcessCallback, reinterpret_cast<void*>(newpt));
    EXPECT_EQ(QX_set_ms_initpt_callback(t.qc, initpt, &user), 0);
    EXPECT_EQ(t.qc->msInitptCallback, reinterpret_cast<void*>(initpt));
    // No calling-order guard: they work before any variable exists, and
    // print nothing.
    EXPECT_EQ(t.take(), "");

    // A null callback removes it.
    EXPECT_EQ(QX_set_newpt_callback(t.qc, nullptr, nullptr), 0);
    EXPECT_EQ(t.qc->newptCallback, nullptr);
    EXPECT_EQ(t.qc->newptUserPtr, nullptr);

    // With the error state set the setter must refuse and leave the fields alone, so the null
    // stored just before has to survive the attempt to register newpt again.
    t.qc->errorState = 1;
    EXPECT_EQ(QX_set_newpt_callback(t.qc, newpt, &user), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.qc->newptCallback, nullptr);
    EXPECT_EQ(QX_set_linsolver_callback(nullptr, nullptr, nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(t.take(), "");
}

TEST(ApiOtherCallbacks, OutputCallbackReceivesItsUserPointer) {
    ApiContext t;
    std::string mine;
    // This replaces the capture that ApiContext installed, both function and user pointer, so the
    // message below must land in mine while the fixture's own string stays empty.
    ASSERT_EQ(QX_set_puts_callback(t.qc, qxtest::collect, &mine), 0);
    EXPECT_EQ(t.qc->putsUserPtr, &mine);
    QX_callback* cb = nullptr;
    // No variable has been added yet, which makes this call fail with a known message to route.
    EXPECT_EQ(QX_add_eval_callback(t.qc, 1, 0, nullptr, qxtest::noEval, &cb), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(mine, "ERROR: QX_add_var*() must be called before QX_add_eval_callback().\n");
    EXPECT_EQ(t.take(), "");
}

// What the test linear-solver callback saw and what it answers.
struct Solver {
    int rc = 0;
    int negeig = -1;          // written into the result unless -1
    bool writeSolution = false;
    bool breakColStarts = false;
    int calls = 0;
    // A shallow copy of the request: its pointers still refer to the caller's arrays, which are
    // one-based again after the call. Tests may therefore check these pointers for null or
    // identity, but must read the zero-based contents from starts and rows.
    QX_linsolverRequest seen{};
    std::vector<int64_t> starts;
    std::vector<int> rows;
    bool solutionZero = true;
};

// Records the request first and answers second, so what is stored is the state on entry even when
// the callback then writes a solution or damages the matrix arrays.
int solverCallback(QX_context*, QX_linsolverRequest* req, QX_linsolverResult* res, void* user) {
    Solver& s = *static_cast<Solver*>(user);
    ++s.calls;
    s.seen = *req;
    if (req->colStarts != nullptr) {
        s.starts.assign(req->colStarts, req->colStarts + req->linsysSize + 1);
        // The last column start equals the entry count only in zero-based form: {0, 1, 3} gives 3
        // rows, whereas the one-based {1, 2, 4} would read a fourth.
        s.rows.assign(req->rowIndices, req->rowIndices + req->colStarts[req->linsysSize]);
    }
    if (s.negeig != -1) res->negeig = s.negeig;
    if (res->solution != nullptr) {
        // The buffer is inspected before anything is written to it; the flag is only ever cleared,
        // so it covers every solve call made with this record.
        for (int i = 0; i < res->linsysSize; ++i)
            if (res->solution[i] != 0.0) s.solutionZero = false;
        if (s.writeSolution)
            for (int i = 0; i < res->linsysSize; ++i) res->solution[i] = req->rhs[i] * 2.0;
    }
    // Against the rules: a callback that changes the matrix arrays.
    if (s.breakColStarts && req->colStarts != nullptr) req->colStarts[req->linsysSize] = 1000;
    return s.rc;
}

// Each test gets a fresh fixture, hence arrays that start one-based and a solver record with its
// default answers.
class Linsolver : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback gets the address of solver, so a test can change the answers between calls
        // without registering again.
        ASSERT_EQ(QX_set_linsolver_callback(t.qc, solverCallback, &solver), 0);
    }
    // Passes system ID 1, size 2 and one variable; the outputs default to null for phases whose
    // results a test does not look at.
    int call(int phase, int* negeig = nullptr, double* solution = nullptr) {
        return quarix::callLinsolverCallback(t.qc, 1, phase, 2, 1, rows, starts, values, rhs, negeig, solution);
    }
    void expectOneBased() {
        EXPECT_EQ(starts[0], 1);
        EXPECT_EQ(starts[1], 2);
        EXPECT_EQ(starts[2], 4);
        EXPECT_EQ(rows[0], 1);
        EXPECT_EQ(rows[1], 1);
        EXPECT_EQ(rows[2], 2);
    }
    ApiContext t;
    Solver solver;
    // The upper triangle of [[4, 1], [1, 3]], column by column, 1-based.
    int rows[3] = {1, 1, 2};
    // Column 1 holds entry 1, column 2 holds entries 2 and 3, and the final 4 is one past the last
    // entry.
    int64_t starts[3] = {1, 2, 4};
    double values[3] = {4.0, 1.0, 3.0};
    double rhs[2] = {1.0, 2.0};
};

TEST_F(Linsolver, TheCallbackSeesTheMatrixZeroBased) {
    // A start value that differs from the callback's answer of 0 shows that the count was really
    // written.
    int negeig = -5;
    solver.negeig = 0;
    ASSERT_EQ(call(2, &negeig), 0);
    EXPECT_EQ(solver.starts, (std::vector<int64_t>{0, 1, 3}));
    EXPECT_EQ(solver.rows, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(solver.seen.phase, 2);
    EXPECT_EQ(solver.seen.linsysID, 1);
    EXPECT_EQ(solver.seen.threadID, 0);
    EXPECT_EQ(solver.seen.linsysSize, 2);
    EXPECT_EQ(solver.seen.linsysNumVars, 1);
    EXPECT_EQ(solver.seen.values, values);
    EXPECT_EQ(solver.seen.rhs, nullptr) << "the right-hand side belongs to the solve phase";
    EXPECT_EQ(negeig, 0);
    expectOneBased();

    ASSERT_EQ(call(1), 0);
    EXPECT_EQ(solver.seen.values, nullptr) << "the analysis sees the pattern only";
    EXPECT_NE(solver.seen.rowIndices, nullptr);
    expectOneBased();
    EXPECT_EQ(t.take(), "");
}

TEST_F(Linsolver, SetUpAndReleaseSeeNoMatrix) {
    for (int phase : {0, 4}) {
        ASSERT_EQ(call(phase), 0);
        EXPECT_EQ(solver.seen.rowIndices, nullptr);
        EXPECT_EQ(solver.seen.colStarts, nullptr);
        EXPECT_EQ(solver.seen.values, nullptr);
        expectOneBased();
    }
}

TEST_F(Linsolver, DecliningTheAnalysisSwitchesToTheOwnSolver) {
    // The same return code is used in both halves: in phase 1 it is passed through with a warning,
    // in phase 2 it becomes a callback error.
    solver.rc = QX_RC_LINEAR_SOLVER_ERR;
    EXPECT_EQ(call(1), QX_RC_LINEAR_SOLVER_ERR);
    EXPECT_EQ(t.take(),
              "WARNING: User routine for linsolver_callback returned -522.\n"
              "         Using Quarix internal linear solver for this system.\n");
    expectOneBased();

    int negeig = 7;
    solver.negeig = 2;
    EXPECT_EQ(call(2, &negeig), QX_RC_CALLBACK_ERR) << "-522 declines only the analysis";
    EXPECT_EQ(t.take(), "ERROR: User routine for linsolver_callback returned -522.\n");
    EXPECT_EQ(negeig, 2) << "the factorisation's count is still taken";
    expectOneBased();
}

TEST_F(Linsolver, NegativeEigenvalueCountRules) {
    // solver.negeig stays at -1 here, so the callback never sets a count; the 9 must be replaced
    // in each case, even when the call fails.
    int negeig = 9;
    t.qc->inUse.algorithm = 2;
    EXPECT_EQ(call(2, &negeig), 0);
    EXPECT_EQ(negeig, 0) << "an unset count reads as 0";
    for (int algorithm : {1, 4}) {
        negeig = 9;
        t.qc->inUse.algorithm = algorithm;
        EXPECT_EQ(call(2, &negeig), QX_RC_CALLBACK_ERR);
        EXPECT_EQ(t.take(), "ERROR: User routine for linsolver callback requires\n"
                            "       non-negative 'negeig' value for factorization phase\n"
                            "       when using algorithm=" +
                                std::to_string(algorithm) + ".\n");
        EXPECT_EQ(negeig, 0);
    }
}

TEST_F(Linsolver, SolvePhaseCopiesTheSolution) {
    // The nines would remain if the zeroed result were not copied back.
    double x[2] = {9.0, 9.0};
    ASSERT_EQ(call(3, nullptr, x), 0);
    EXPECT_TRUE(solver.solutionZero);
    EXPECT_EQ(x[0], 0.0) << "a callback that writes nothing yields a zero solution";
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(solver.seen.rhs, rhs);

    // The callback doubles rhs {1, 2} to {2, 4} and then reports failure, so the values checked
    // below show that the copy does not depend on the return code.
    solver.writeSolution = true;
    solver.rc = -3;
    EXPECT_EQ(call(3, nullptr, x), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(t.take(), "ERROR: User routine for linsolver_callback returned -3.\n");
    EXPECT_EQ(x[0], 2.0) << "written whenever the callback was called";
    EXPECT_EQ(x[1], 4.0);
    expectOneBased();
}

TEST_F(Linsolver, ArraysAreRestoredOnEveryPath) {
    ASSERT_EQ(QX_set_linsolver_callback(t.qc, nullptr, nullptr), 0);
    double x[2] = {5.0, 5.0};
    EXPECT_EQ(call(3, nullptr, x), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(t.take(), "ERROR: User routine for linsolver callback undefined.\n");
    EXPECT_EQ(x[0], 5.0) << "no callback, nothing written";
    expectOneBased();

    // A callback that changes the entry count cannot make the restore walk
    // past the row indices.
    ASSERT_EQ(QX_set_linsolver_callback(t.qc, solverCallback, &solver), 0);
    // The callback sets the last start to 1000 and the restore adds one to it, giving 1001.
    // expectOneBased would reject that, so the entries are checked one by one; each row index must
    // still be shifted back exactly once.
    solver.breakColStarts = true;
    EXPECT_EQ(call(1), 0);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 1);
    EXPECT_EQ(rows[2], 2);
    EXPECT_EQ(starts[0], 1);
    EXPECT_EQ(starts[2], 1001);
}

}  // namespace
