// The callback dispatchers: which callbacks they call with which request,
// how the returned values are added into the caller's arrays, and how the
// callbacks' results rank into one code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_api_callback_util.h"

using qxtest::ModelContext;
using quarix::callFuncCallback;
using quarix::callFuncCallbacks;
using quarix::callGradCallbacks;
using quarix::callHessCallbacks;
using quarix::callRsdCallback;
using quarix::callRsdCallbacks;
using quarix::callRsdJacCallbacks;

namespace {

// What a test callback sees and does, handed over as the record's user
// pointer: it writes `value + k` into every entry of its buffers.
struct Probe {
    // Base of the pattern written into each buffer. Tests pick values such as 10 and 100 so that a
    // sum shows which records contributed to it.
    double value = 0.0;
    int rc = 0;
    // When false, the callback leaves the objective slot as it found it, which exposes a stale
    // value left there by an earlier record.
    bool writeObj = true;
    int calls = 0;
    int lastType = 0;
    // Starts at -1 so that a 0 seen later proves the request carried it.
    int threadID = -1;
    // Can only go from true to false, so it covers all buffers of all calls made with this probe.
    bool buffersZero = true;
    bool hadObjGrad = false;
    bool hadVec = false;
    bool hadLambda = false;
    // Kept for comparing addresses only; the probe never reads through it.
    const double* x = nullptr;
};

// Skips a null buffer, which is how a result that was not asked for arrives. Each entry is tested
// before it is overwritten, and the added k makes entries distinguishable, so a value sent to the
// wrong index shows up in the sums.
void fill(double* buf, int64_t n, const Probe& p, bool* wasZero) {
    if (buf == nullptr) return;
    for (int64_t k = 0; k < n; ++k) {
        if (buf[k] != 0.0) *wasZero = false;
        buf[k] = p.value + static_cast<double>(k);
    }
}

int probeCallback(QX_context* qc, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void* user) {
    // The user pointer must be set before any dispatch, since it is dereferenced without a check.
    Probe& p = *static_cast<Probe*>(user);
    ++p.calls;
    p.lastType = req->type;
    p.threadID = req->threadID;
    p.x = req->x;
    p.hadObjGrad = res->objGrad != nullptr;
    p.hadVec = req->vec != nullptr;
    // Both the multipliers and the objective factor have to be present for this to count.
    p.hadLambda = req->lambda != nullptr && req->sigma != nullptr;
    if (res->obj != nullptr && p.writeObj) res->obj[0] = p.value;
    fill(res->c, cb->nC, p, &p.buffersZero);
    fill(res->objGrad, cb->nV, p, &p.buffersZero);
    fill(res->jac, cb->nnzJ, p, &p.buffersZero);
    fill(res->hess, cb->nnzH, p, &p.buffersZero);
    // The product vector has one entry per variable of the whole model, unlike the other buffers,
    // whose lengths come from the record.
    fill(res->hessVec, qc->prob.numVars, p, &p.buffersZero);
    fill(res->rsd, cb->nR, p, &p.buffersZero);
    fill(res->rsdJac, cb->nnzRsdJ, p, &p.buffersZero);
    return p.rc;
}

// Gives a record the merged positions a solve would: its list positions
// (a merged layout without shared entries).
void identityPositions(QX_context* qc, QX_callback* cb) {
    // Gradient dispatch needs jacPos to know where each Jacobian value goes. The tests run no
    // solve, so it is filled here, after QX_set_cb_grad has fixed the pattern. A record without
    // Jacobian entries gets no array.
    if (cb->nnzJ > 0) {
        quarix::allocInt64Array(qc, &cb->jacPos, cb->nnzJ);
        for (int64_t k = 0; k < cb->nnzJ; ++k) cb->jacPos[k] = cb->jacModelPos[k];
    }
}

class Dispatch : public ::testing::Test {
protected:
    // Three variables, three constraints, residuals.
    ModelContext t{3, 3, 3};

    // Registers a record with the probe as both callback and user data. The failures use EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    QX_callback* record(bool evalObj, std::vector<int> cons, Probe* p, int gradopt = 1) {
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_eval_callback(t.qc, evalObj, static_cast<int>(cons.size()), cons.data(), probeCallback, &cb),
                  0);
        EXPECT_EQ(QX_set_cb_user_params(t.qc, cb, p), 0);
        EXPECT_EQ(QX_set_cb_gradopt(t.qc, cb, gradopt), 0);
        return cb;
    }
    // The residual counterpart of record(): the list holds residual indices, and there is no
    // objective or constraint part.
    QX_callback* lsqRecord(std::vector<int> rsds, Probe* p, int gradopt = 1) {
        QX_callback* cb = nullptr;
        EXPECT_EQ(QX_add_lsq_eval_callback(t.qc, static_cast<int>(rsds.size()), rsds.data(), probeCallback, &cb), 0);
        EXPECT_EQ(QX_set_cb_user_params(t.qc, cb, p), 0);
        EXPECT_EQ(QX_set_cb_gradopt(t.qc, cb, gradopt), 0);
        return cb;
    }
    const double x[3] = {0.5, 1.5, 2.5};
};

TEST_F(Dispatch, NoRecordsLeavesTheOutputsUntouched) {
    double obj = 7.0;
    double c[3] = {1.0, 2.0, 3.0};
    // With no records registered, null output arrays are accepted too, as the calls below show,
    // and the result is 0.
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, c, nullptr, nullptr), 0);
    EXPECT_EQ(obj, 7.0);
    EXPECT_EQ(c[2], 3.0);
    EXPECT_EQ(callGradCallbacks(t.qc, t.qc->model, x, nullptr, nullptr), 0);
    EXPECT_EQ(callHessCallbacks(t.qc, t.qc->model, EVALH, x, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(callRsdCallbacks(t.qc, t.qc->model, x, nullptr), 0);
}

TEST_F(Dispatch, ValuesOfEveryRecordAreAdded) {
    Probe a, b;
    a.value = 10.0;
    b.value = 100.0;
    // Constraint values follow the record's own list, not the index order: entry 0 belongs to
    // constraint 2 and entry 1 to constraint 0. So c[2] gets 10 and c[0] gets 11, plus 100 from
    // the second record. The objective is 1 + 10 + 100 = 111.
    record(true, {2, 0}, &a);
    record(true, {0}, &b);
    double obj = 1.0;  // dispatchers only add
    double c[3] = {0.0, 0.0, 0.0};
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, c, nullptr, nullptr), 0);
    EXPECT_EQ(obj, 111.0);
    EXPECT_EQ(c[2], 10.0);
    EXPECT_EQ(c[0], 11.0 + 100.0) << "a constraint in two records gets both values";
    EXPECT_EQ(c[1], 0.0);
    EXPECT_EQ(a.lastType, EVALFC);
    EXPECT_EQ(a.threadID, 0);
    // The point is handed through by address, without a copy.
    EXPECT_EQ(a.x, x);
    EXPECT_FALSE(a.hadObjGrad);
    EXPECT_FALSE(a.hadLambda);
    EXPECT_TRUE(a.buffersZero && b.buffersZero) << "buffers arrive zero-filled";
    EXPECT_EQ(t.take(), "");
}

TEST_F(Dispatch, ARecordThatWritesNoObjectiveAddsNothingToIt) {
    Probe a, b;
    a.value = 5.0;
    b.value = 9.0;
    // If the objective slot were not reset between the two records, the 5.0 would be added twice
    // and the result would be 10.0.
    b.writeObj = false;
    record(true, {}, &a);
    record(true, {}, &b);
    double obj = 0.0;
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(obj, 5.0) << "the second record must not add the first one's value again";
}

TEST_F(Dispatch, ObjectiveOnlyTakenFromRecordsThatEvaluateIt) {
    Probe a;
    a.value = 4.0;
    // The record is registered without the objective, so the probe's 4.0 may reach constraint 1
    // but must not reach obj.
    record(false, {1}, &a);
    double obj = 0.0;
    double c[3] = {};
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, c, nullptr, nullptr), 0);
    EXPECT_EQ(obj, 0.0);
    EXPECT_EQ(c[1], 4.0);
}

TEST(DispatchRanking, CombinedCodeOfTwoRecords) {
    struct Row {
        int first;
        int second;
        int expected;
    };
    // Each row is first code, second code, combined code. Positive codes count as success, so 3
    // and 1 give 0. Among the negative ones -504 wins in either position, -502 survives only
    // beside a success, and any other negative code, such as -7 or -522, comes out as -500, which
    // in turn beats -502. The order of the records does not matter, which the mirrored rows check.
    const Row rows[] = {
        {0, 0, 0},        {3, 1, 0},        {-502, 0, -502}, {0, -502, -502}, {-502, -504, -504},
        {-504, -502, -504}, {-502, -7, -500}, {-500, -502, -500}, {-504, -1, -504}, {-1, -504, -504},
        {-522, 0, -500},
    };
    for (const Row& r : rows) {
        // A new context per row keeps the records and error state of one row out of the next.
        ModelContext t(1, 1);
        Probe a, b;
        a.value = 1.0;
        b.value = 2.0;
        a.rc = r.first;
        b.rc = r.second;
        QX_callback* ca = nullptr;
        QX_callback* cbb = nullptr;
        const int con[] = {0};
        ASSERT_EQ(QX_add_eval_callback(t.qc, 1, 1, con, probeCallback, &ca), 0);
        ASSERT_EQ(QX_add_eval_callback(t.qc, 1, 1, con, probeCallback, &cbb), 0);
        ca->userParams = &a;
        cbb->userParams = &b;
        double obj = 0.0;
        double c[1] = {0.0};
        // A null point is fine here because the probe only stores the pointer.
        EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, nullptr, &obj, c, nullptr, nullptr), r.expected)
            << r.first << ", " << r.second;
        EXPECT_EQ(a.calls + b.calls, 2) << "every record is called";
        // The sum is 1.0 + 2.0 in every row, so a failing record neither stops the next one nor
        // has its own values dropped.
        EXPECT_EQ(obj, 3.0) << "values are added whatever the callbacks returned";
        EXPECT_EQ(c[0], 3.0);
    }
}

TEST_F(Dispatch, MissingRoutineIsReportedPerRecord) {
    Probe a, b, stop;
    QX_callback* missing = record(true, {0}, &a);
    record(true, {1}, &b);
    // The routine is removed directly in the record. The first record then fails with a message,
    // and the second must still be called.
    missing->funcCallback = nullptr;
    double obj = 0.0;
    double c[3] = {};
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, c, nullptr, nullptr), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(t.take(), "ERROR: User routine for funcCallback undefined.\n");
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(a.calls, 0);
    // A user termination from a later record outranks the callback error of the first, although
    // the missing routine is still reported once more.
    stop.rc = QX_RC_USER_TERMINATION;
    record(false, {2}, &stop);
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, c, nullptr, nullptr), QX_RC_USER_TERMINATION);
    EXPECT_EQ(callFuncCallback(t.qc, missing, x, &obj, c), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(t.take(),
              "ERROR: User routine for funcCallback undefined.\n"
              "ERROR: User routine for funcCallback undefined.\n");
}

TEST_F(Dispatch, SingleRecordValueCall) {
    Probe a, b;
    a.value = 3.0;
    b.value = 50.0;
    QX_callback* ca = record(true, {1, 2}, &a);
    record(true, {1}, &b);
    double obj = 0.0;
    double c[3] = {};
    a.rc = QX_RC_EVAL_ERR;
    // Only the given record runs. Its values are added in spite of the error code: 3.0 for
    // constraint 1, the first in its list, and 3.0 + 1 = 4.0 for constraint 2.
    EXPECT_EQ(callFuncCallback(t.qc, ca, x, &obj, c), QX_RC_EVAL_ERR);
    EXPECT_EQ(b.calls, 0);
    EXPECT_EQ(obj, 3.0);
    EXPECT_EQ(c[1], 3.0);
    EXPECT_EQ(c[2], 4.0);
}

TEST_F(Dispatch, GradientsOnlyFromRecordsWithUserDerivatives) {
    Probe fwd, central, exact;
    exact.value = 1.0;
    // Options 2 and 3 stand for finite differences. The records below do get a gradient callback,
    // so the option alone decides that they are skipped.
    QX_callback* f = record(true, {0}, &fwd, 2);
    QX_callback* c = record(true, {1}, &central, 3);
    const int vars[] = {0, 2};
    ASSERT_EQ(QX_set_cb_grad(t.qc, f, 2, vars, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, probeCallback), 0);
    ASSERT_EQ(QX_set_cb_grad(t.qc, c, 2, vars, QX_PATTERN_DENSE_ROWS, nullptr, nullptr, probeCallback), 0);
    identityPositions(t.qc, f);
    identityPositions(t.qc, c);
    double g[3] = {};
    double jac[9] = {};
    EXPECT_EQ(callGradCallbacks(t.qc, t.qc->model, x, g, jac), 0);
    EXPECT_EQ(fwd.calls + central.calls, 0) << "finite-difference records are skipped";

    QX_callback* e = record(true, {2, 0}, &exact, 4);
    const int cons[] = {0, 2};
    const int jvars[] = {1, 1};
    const int gvars[] = {2, 0};
    // The two earlier records each cover one dense row of three variables and so hold Jacobian
    // positions 0 to 5. This record's two entries therefore land at 6 and 7, while g follows its
    // own variable list: g[2] gets 1.0 and g[0] gets 2.0.
    ASSERT_EQ(QX_set_cb_grad(t.qc, e, 2, gvars, 2, cons, jvars, probeCallback), 0);
    identityPositions(t.qc, e);
    EXPECT_EQ(callGradCallbacks(t.qc, t.qc->model, x, g, jac), 0);
    EXPECT_EQ(exact.calls, 1);
    EXPECT_EQ(exact.lastType, EVALGA);
    EXPECT_EQ(g[2], 1.0);
    EXPECT_EQ(g[0], 2.0);
    EXPECT_EQ(jac[6], 1.0) << "Jacobian values go to the record's merged positions";
    EXPECT_EQ(jac[7], 2.0);
    EXPECT_EQ(jac[5], 0.0);

    exact.rc = QX_RC_EVAL_ERR;
    EXPECT_EQ(callGradCallbacks(t.qc, t.qc->model, x, g, jac), QX_RC_EVAL_ERR);
    // A missing gradient routine is an error only for a record that is actually asked for
    // gradients; the two skipped records do not matter.
    e->gradCallback = nullptr;
    EXPECT_EQ(callGradCallbacks(t.qc, t.qc->model, x, g, jac), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(t.take(), "ERROR: User routine for gradCallback undefined.\n");
}

TEST_F(Dispatch, EvalFcgaAsksRecordsWithUserGradientsForBoth) {
    Probe exact, fd;
    exact.value = 2.0;
    fd.value = 7.0;
    QX_callback* e = record(true, {0}, &exact, 1);
    record(true, {1}, &fd, 2);
    const int gvars[] = {1};
    const int cons[] = {0};
    const int jvars[] = {2};
    ASSERT_EQ(QX_set_cb_grad(t.qc, e, 1, gvars, 1, cons, jvars, probeCallback), 0);
    identityPositions(t.qc, e);
    // With this option a value request also fetches gradients, but only from records with user
    // derivatives. The finite-difference record in the same dispatch still gets the plain value
    // request.
    t.qc->opt.eval_fcga = 1;
    double obj = 0.0;
    double c[3] = {};
    double g[3] = {};
    // One entry is enough, because only the first record has a Jacobian pattern and its single
    // entry has position 0.
    double jac[1] = {};
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, c, g, jac), 0);
    EXPECT_EQ(exact.lastType, EVALFCGA);
    EXPECT_TRUE(exact.hadObjGrad);
    EXPECT_EQ(fd.lastType, EVALFC);
    EXPECT_FALSE(fd.hadObjGrad);
    EXPECT_EQ(obj, 9.0);
    EXPECT_EQ(g[1], 2.0);
    EXPECT_EQ(jac[0], 2.0);

    // With the option off, g must stay at 2.0; a second gradient would raise it to 4.0, since the
    // dispatchers add.
    t.qc->opt.eval_fcga = 0;
    EXPECT_EQ(callFuncCallbacks(t.qc, t.qc->model, x, &obj, c, g, jac), 0);
    EXPECT_EQ(exact.lastType, EVALFC);
    EXPECT_EQ(g[1], 2.0) << "no gradient without eval_fcga";
}

TEST_F(Dispatch, HessianAndHessianVectorRequests) {
    Probe a, b;
    a.value = 1.0;
    b.value = 10.0;
    QX_callback* ra = record(true, {0}, &a);
    QX_callback* rb = record(false, {1}, &b);
    const int i1[] = {0, 2};
    const int i2[] = {0, 1};
    ASSERT_EQ(QX_set_cb_hess(t.qc, ra, 2, i1, i2, probeCallback), 0);
    ASSERT_EQ(QX_set_cb_hess(t.qc, rb, 1, i1, i2, probeCallback), 0);
    // Merged positions as a solve would give them: (0,0) shared, (1,2) apart.
    ra->hessPos[0] = 0;
    ra->hessPos[1] = 1;
    rb->hessPos[0] = 0;
    const double lambda[6] = {1, 1, 1, 0, 0, 0};
    const double sigma = 1.0;
    const double vec[3] = {1.0, 0.0, 0.0};

    // The type 2 is refused before any record is called, and without a message: the later take()
    // finds only the text about the missing routine.
    EXPECT_EQ(callHessCallbacks(t.qc, t.qc->model, 2, x, lambda, &sigma, vec, nullptr, nullptr), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(a.calls + b.calls, 0);

    double hess[2] = {};
    EXPECT_EQ(callHessCallbacks(t.qc, t.qc->model, EVALH, x, lambda, &sigma, vec, hess, nullptr), 0);
    EXPECT_EQ(hess[0], 11.0);
    EXPECT_EQ(hess[1], 2.0);
    EXPECT_TRUE(a.hadLambda);
    EXPECT_FALSE(a.hadVec) << "no vector for a Hessian request";
    EXPECT_EQ(a.lastType, EVALH);

    double hv[3] = {};
    // Here each record fills a product vector for all three variables, 1, 2, 3 and 10, 11, 12,
    // whatever its own pattern. That gives hv[0] = 11 and hv[2] = 3 + 12 = 15.
    EXPECT_EQ(callHessCallbacks(t.qc, t.qc->model, EVALHV_NO_F, x, lambda, &sigma, vec, nullptr, hv), 0);
    EXPECT_TRUE(b.hadVec);
    EXPECT_EQ(b.lastType, EVALHV_NO_F);
    EXPECT_EQ(hv[0], 11.0) << "the products of both records add up";
    EXPECT_EQ(hv[2], 15.0);

    rb->hessCallback = nullptr;
    EXPECT_EQ(callHessCallbacks(t.qc, t.qc->model, EVALHV, x, lambda, &sigma, vec, nullptr, hv), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(t.take(), "ERROR: User routine for hess_callback undefined.\n");
}

TEST_F(Dispatch, ResidualsAndTheirJacobian) {
    Probe a, b;
    a.value = 1.0;
    b.value = 20.0;
    QX_callback* ra = lsqRecord({2, 0}, &a, 1);
    // Residual 0 is in both records: it is the second entry of the first one, 1 + 1 = 2, and the
    // first of this one, 20, so r[0] becomes 22. The option 2 only matters for the Jacobian below.
    lsqRecord({0}, &b, 2);
    double r[3] = {};
    EXPECT_EQ(callRsdCallbacks(t.qc, t.qc->model, x, r), 0);
    EXPECT_EQ(a.lastType, EVALR);
    EXPECT_EQ(r[2], 1.0);
    EXPECT_EQ(r[0], 2.0 + 20.0);
    EXPECT_EQ(r[1], 0.0);
    double r1[3] = {};
    // Only the given record runs, so r1[0] lacks the other record's 20 and that record's call
    // count stays at 1.
    EXPECT_EQ(callRsdCallback(t.qc, ra, x, r1), 0);
    EXPECT_EQ(r1[0], 2.0);
    EXPECT_EQ(b.calls, 1);

    const int rsds[] = {0, 2};
    const int vars[] = {1, 0};
    ASSERT_EQ(QX_set_cb_rsd_jac(t.qc, ra, 2, rsds, vars, probeCallback), 0);
    // The positions are deliberately swapped, so values copied in list order would fail: the first
    // entry, 1.0, must go to rj[1] and the second, 2.0, to rj[0].
    ra->rsdJacPos[0] = 1;  // as merged by a solve
    ra->rsdJacPos[1] = 0;
    double rj[2] = {};
    EXPECT_EQ(callRsdJacCallbacks(t.qc, t.qc->model, x, rj), 0);
    EXPECT_EQ(a.lastType, EVALRJ);
    EXPECT_EQ(rj[1], 1.0);
    EXPECT_EQ(rj[0], 2.0);
    EXPECT_EQ(b.calls, 1) << "the finite-difference record is skipped";

    // The value and the Jacobian routine are checked separately, each with its own message.
    ra->rsdCallback = nullptr;
    EXPECT_EQ(callRsdCallback(t.qc, ra, x, r1), QX_RC_CALLBACK_ERR);
    ra->rsdJacCallback = nullptr;
    EXPECT_EQ(callRsdJacCallbacks(t.qc, t.qc->model, x, rj), QX_RC_CALLBACK_ERR);
    EXPECT_EQ(t.take(),
              "ERROR: User routine for rsdCallback undefined.\n"
              "ERROR: User routine for rsdJacCallback undefined.\n");
}

}  // namespace
