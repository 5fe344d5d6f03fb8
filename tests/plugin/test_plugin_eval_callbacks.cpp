// The evaluation callbacks on HS071 in the stand-in host, called as the
// solver calls them: values and derivatives in the declared order, the
// answers to wrong requests, NORV's failures and evaluation errors, and the
// time accumulators.
#include <cstdlib>

#include "plugin_model_fixture.h"

namespace qxmtest {
namespace {

const double kPoint[4] = {1, 5, 5, 1};

class EvalCallbackTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        buildHs071(&mo());
        ASSERT_EQ(ready(), 0);
        allocateScratch();
        host().env.clockStep = 0.5;
        host().env.events.clear();
    }
    // The scratch of a solve (qxmCallSolver makes it; qxmFree frees it).
    void allocateScratch() {
        link()->indexScratch = static_cast<int*>(std::calloc(4, sizeof(int)));
        link()->flagScratch = static_cast<int*>(std::calloc(4, sizeof(int)));
        link()->gradScratch = static_cast<double*>(std::calloc(4, sizeof(double)));
    }
    QX_evalRequest request(int type) {
        QX_evalRequest r{};
        r.type = type;
        r.x = kPoint;
        r.lambda = lambda_;
        r.sigma = &sigma_;
        r.vec = vec_;
        return r;
    }
    QX_evalResult result() {
        QX_evalResult r{};
        r.obj = &obj_;
        r.c = c_;
        r.objGrad = objGrad_;
        r.jac = jac_;
        r.hess = hess_;
        r.hessVec = hessVec_;
        return r;
    }
    int call(QX_eval_callback* fn, int type) {
        QX_evalRequest req = request(type);
        QX_evalResult res = result();
        return fn(link()->qc, link()->cb, &req, &res, link());
    }

    double lambda_[2] = {0.5, -2.0};
    double sigma_ = 3.0;
    double vec_[4] = {1, 0, 0, 0};
    double obj_ = -1, c_[2] = {-1, -1}, objGrad_[4] = {}, jac_[8] = {}, hess_[10] = {},
           hessVec_[4] = {};
};

TEST_F(EvalCallbackTest, ValuesAndDerivativesInTheDeclaredOrder) {
    EXPECT_EQ(call(qxm::qxmModelEvalFun, EVALFC), 0);
    EXPECT_DOUBLE_EQ(obj_, 1 * 1 * (1 + 5 + 5) + 5);
    EXPECT_DOUBLE_EQ(c_[0], 25);
    EXPECT_DOUBLE_EQ(c_[1], 52);
    EXPECT_EQ(call(qxm::qxmModelEvalGrad, EVALGA), 0);
    EXPECT_EQ(std::vector<double>(objGrad_, objGrad_ + 4), (std::vector<double>{12, 1, 2, 11}));
    EXPECT_EQ(std::vector<double>(jac_, jac_ + 8), (std::vector<double>{25, 5, 5, 25, 2, 10, 10, 2}));
    EXPECT_EQ(call(qxm::qxmModelEvalHess, EVALH), 0);
    // Entry (0,0): sigma·2x3 + lambda_1·2 = 6 - 4.
    EXPECT_DOUBLE_EQ(hess_[0], 2.0);
    EXPECT_EQ(call(qxm::qxmModelEvalHess, EVALHV), 0);
    // First column of the Hessian: (2, sigma·x3 + lambda_0·x2x3, ...).
    EXPECT_DOUBLE_EQ(hessVec_[0], 2.0);
    EXPECT_DOUBLE_EQ(hessVec_[1], 3.0 + 0.5 * 5.0);
    EXPECT_TRUE(lines("statnoc").empty());
}

TEST_F(EvalCallbackTest, RequestsWithoutTheObjectiveUseWeightZero) {
    ASSERT_EQ(call(qxm::qxmModelEvalHess, EVALH_NO_F), 0);
    EXPECT_DOUBLE_EQ(hess_[0], -4.0);  // lambda_1·2 only
    ASSERT_EQ(call(qxm::qxmModelEvalHess, EVALHV_NO_F), 0);
    EXPECT_DOUBLE_EQ(hessVec_[1], 0.5 * 5.0);
}

TEST_F(EvalCallbackTest, WrongRequestTypesGetMinusOneAndOneWarning) {
    struct Case {
        QX_eval_callback* fn;
        int type;
        const char* line;
    };
    const Case cases[] = {
        {qxm::qxmModelEvalFun, EVALGA, "*** WARNING: Invalid Quarix function callback request: 2"},
        {qxm::qxmModelEvalGrad, EVALFC, "*** WARNING: Invalid Quarix gradient callback request: 1"},
        {qxm::qxmModelEvalHess, EVALR, "*** WARNING: Invalid Quarix hessian callback request: 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host().env.events.clear();
        EXPECT_EQ(call(c.fn, c.type), -1);
        EXPECT_EQ(lines("statnoc"), std::vector<std::string>{c.line});
    }
}

TEST_F(EvalCallbackTest, EvaluationErrorStopsAtItsRowAndHostFailureIsMinus500) {
    mo().rows[1].nl.value = [](const double*, double*) { return 1; };
    EXPECT_EQ(call(qxm::qxmModelEvalFun, EVALFC), -502);
    EXPECT_DOUBLE_EQ(c_[0], 25);  // the row before it is written
    EXPECT_EQ(call(qxm::qxmModelEvalGrad, EVALGA), -502);
    EXPECT_EQ(link()->funcEvalTime, 0.0);
    EXPECT_EQ(link()->gradEvalTime, 0.0);

    mo().failing = {"mdxEvalFuncNLObj", "mdxEvalGradNLObj", "mdxHessLagValue", "mdxHessLagVec"};
    EXPECT_EQ(call(qxm::qxmModelEvalFun, EVALFC), -500);
    EXPECT_EQ(call(qxm::qxmModelEvalGrad, EVALGA), -500);
    EXPECT_EQ(call(qxm::qxmModelEvalHess, EVALH), -500);
    EXPECT_EQ(call(qxm::qxmModelEvalHess, EVALHV), -500);
    mo().failing.clear();
    mo().hessian.value = [](const double*, const double*, double, double, double*) { return 2; };
    EXPECT_EQ(call(qxm::qxmModelEvalHess, EVALH), -502);
    EXPECT_EQ(link()->hessEvalTime, 0.0);
    EXPECT_EQ(link()->hessVecTime, 0.0);
}

TEST_F(EvalCallbackTest, TimeIsAddedOnSuccessOnly) {
    // Every reading of NORV's clock is half a second after the last.
    ASSERT_EQ(call(qxm::qxmModelEvalFun, EVALFC), 0);
    ASSERT_EQ(call(qxm::qxmModelEvalGrad, EVALGA), 0);
    ASSERT_EQ(call(qxm::qxmModelEvalHess, EVALH), 0);
    ASSERT_EQ(call(qxm::qxmModelEvalHess, EVALHV), 0);
    EXPECT_DOUBLE_EQ(link()->funcEvalTime, 0.5);
    EXPECT_DOUBLE_EQ(link()->gradEvalTime, 0.5);
    EXPECT_DOUBLE_EQ(link()->hessEvalTime, 0.5);
    EXPECT_DOUBLE_EQ(link()->hessVecTime, 0.5);
    mo().failing = {"mdxEvalFuncNL"};
    ASSERT_EQ(call(qxm::qxmModelEvalFun, EVALFC), -500);
    EXPECT_DOUBLE_EQ(link()->funcEvalTime, 0.5);
}

// hessopt product: the record gets a Hessian callback without a pattern. A
// full-Hessian request then has no entries to fill, and NORV, which would
// write its whole structure, is not asked.
TEST_F(EvalCallbackTest, ProductsOnlyRegistrationAnswersHessianRequestsWithNothing) {
    optionFile("hessopt 5\n");
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(link()->wantHess, 0);
    int64_t hessNz = -1;
    EXPECT_EQ(QX_get_cb_hessian_nnz(link()->qc, link()->cb, &hessNz), 0);
    EXPECT_EQ(hessNz, 0);
    const int before = mo().evaluations;
    QX_evalRequest req = request(EVALH);
    QX_evalResult res = result();
    res.hess = nullptr;  // what the solver hands over for an empty pattern
    EXPECT_EQ(qxm::qxmModelEvalHess(link()->qc, link()->cb, &req, &res, link()), 0);
    EXPECT_EQ(mo().evaluations, before);
    EXPECT_EQ(call(qxm::qxmModelEvalHess, EVALHV), 0);
    EXPECT_DOUBLE_EQ(hessVec_[0], 2.0);
}

// A linear objective over nonlinear rows: the gradient callback writes the
// Jacobian only and the objective gradient stays zero over its count.
TEST_F(EvalCallbackTest, LinearObjectiveLeavesTheObjectiveGradientZero) {
    mo().objective.order = 1;
    mo().objective.entries = {lin(2, 1)};
    mo().objective.nl = standin::NonlinearPart();
    ASSERT_EQ(ready(), 0);
    allocateScratch();
    for (double& g : objGrad_) g = 9;
    EXPECT_EQ(call(qxm::qxmModelEvalGrad, EVALGA), 0);
    EXPECT_EQ(jac_[0], 25);
    int objGradNz = -1;
    QX_get_cb_objgrad_nnz(link()->qc, link()->cb, &objGradNz);
    EXPECT_EQ(objGradNz, 0);
    EXPECT_EQ(objGrad_[0], 9);  // a count of 0: nothing of it is touched
}

}  // namespace
}  // namespace qxmtest
