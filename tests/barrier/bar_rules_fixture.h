// A zero-filled context whose barrier work state holds a small barrier form
// laid out by hand: the dimensions follow from the counts given, the arrays
// live in the fixture and are zero until a test fills them.
#pragma once

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "context/context.h"

namespace qxtest {

struct BarLayoutSpec {
    int32_t n = 0;          // problem variables
    int32_t nExtraVars = 0; // elastic and relaxation variables beyond n
    int32_t nEq = 0;
    int32_t nIneq = 0;
    int32_t nFixed = 0;
    int32_t nBounds = 0;
    int32_t nNormAux = 0;   // auxiliary variables and rows
    std::vector<int32_t> coneSizes;
};

struct BarRulesContext {
    QX_context* ctx = QXL_new();
    std::vector<double> x, xTrial, gradPhi, d, w1, c, lambda, lambdaTrial, dLambda, xLo, xUp, slackFraction;
    std::vector<int32_t> honor, coneStart;

    explicit BarRulesContext(const BarLayoutSpec& s) {
        EXPECT_NE(ctx, nullptr);
        ctx->putsCallback = [](const char* text, void* user) {
            *static_cast<std::string*>(user) += text;
            return 0;
        };
        ctx->putsUserPtr = &out;
        QxBarrierFields& b = ctx->bar;
        ctx->pre.numVarsSolver = s.n;
        b.form.nVars = s.n + s.nExtraVars + s.nNormAux;
        b.form.firstRelaxVar = s.n + s.nExtraVars;
        b.form.nEq = s.nEq;
        b.form.nIneq = s.nIneq;
        b.form.nFixed = s.nFixed;
        b.form.nBounds = s.nBounds;
        b.cone.nNormAux = s.nNormAux;
        b.cone.coneCount = static_cast<int32_t>(s.coneSizes.size());
        b.cone.coneDim = std::accumulate(s.coneSizes.begin(), s.coneSizes.end(), 0);
        b.form.nCons = b.form.nEq + b.form.nIneq + b.cone.coneDim + b.cone.nNormAux;
        b.form.nSlacks = b.form.nIneq + b.form.nBounds;
        b.form.nPrimal = b.form.nVars + b.form.nSlacks + b.cone.coneDim;
        b.form.nRows = b.form.nCons + b.form.nFixed + b.form.nBounds;
        coneStart.assign(1, 0);
        for (int32_t sz : s.coneSizes) coneStart.push_back(coneStart.back() + sz);
        for (auto* v : {&x, &xTrial, &gradPhi, &d, &w1}) v->assign(b.form.nPrimal, 0.0);
        for (auto* v : {&c, &lambda, &lambdaTrial, &dLambda}) v->assign(b.form.nRows, 0.0);
        xLo.assign(b.form.nVars, -1e20);
        xUp.assign(b.form.nVars, 1e20);
        slackFraction.assign(b.form.nSlacks, -7.0);
        honor.assign(s.n, 0);
        b.it.x = x.data();
        b.it.xTrial = xTrial.data();
        b.it.gradPhi = gradPhi.data();
        b.it.d = d.data();
        b.it.w1 = w1.data();
        b.it.c = c.data();
        b.it.lambda = lambda.data();
        b.it.lambdaTrial = lambdaTrial.data();
        b.it.dLambda = dLambda.data();
        b.form.barXLo = xLo.data();
        b.form.barXUp = xUp.data();
        b.form.varHonorBnds = honor.data();
        b.direct.slackStepFraction = slackFraction.data();
        b.cone.coneStart = coneStart.data();
        b.muRule.muMin = 3e-16;
        b.muRule.tau = 0.995;
    }
    ~BarRulesContext() {
        // The arrays are the fixture's: detach them before the context goes.
        QxBarrierFields& b = ctx->bar;
        b.it.x = b.it.xTrial = b.it.gradPhi = b.it.d = b.it.w1 = b.it.c = b.it.lambda = b.it.lambdaTrial = b.it.dLambda = nullptr;
        b.form.barXLo = b.form.barXUp = b.direct.slackStepFraction = nullptr;
        b.it.jacVal = nullptr;
        b.form.jacRow = b.form.jacCol = nullptr;
        b.form.varHonorBnds = b.cone.coneStart = nullptr;
        ctx->putsCallback = nullptr;
        QXL_free(&ctx);
    }
    BarRulesContext(const BarRulesContext&) = delete;
    BarRulesContext& operator=(const BarRulesContext&) = delete;

    QxBarrierFields& bar() { return ctx->bar; }
    // Positions by the layout of the barrier form: inequality slack i right
    // after the variables, bound slacks at the end of the primal vector; the
    // multiplier of inequality row i is row nEq + i, those of the bound rows
    // the last nBounds rows.
    int32_t ineqSlack(int32_t i) const { return ctx->bar.form.nVars + i; }
    int32_t boundSlack(int32_t j) const { return ctx->bar.form.nPrimal - ctx->bar.form.nBounds + j; }
    int32_t ineqRow(int32_t i) const { return ctx->bar.form.nEq + i; }
    int32_t boundRow(int32_t j) const { return ctx->bar.form.nRows - ctx->bar.form.nBounds + j; }
    int32_t conePrimal(int32_t k) const { return ctx->bar.form.nVars + ctx->bar.form.nIneq + coneStart[k]; }
    int32_t coneRow(int32_t k) const { return ctx->bar.form.nEq + ctx->bar.form.nIneq + coneStart[k]; }

    std::string out;
};

}  // namespace qxtest
