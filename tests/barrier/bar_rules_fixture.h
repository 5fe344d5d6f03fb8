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
        b.n = s.n;
        b.nVars = s.n + s.nExtraVars + s.nNormAux;
        b.firstRelaxVar = s.n + s.nExtraVars;
        b.nEq = s.nEq;
        b.nIneq = s.nIneq;
        b.nFixed = s.nFixed;
        b.nBounds = s.nBounds;
        b.nNormAux = s.nNormAux;
        b.coneCount = static_cast<int32_t>(s.coneSizes.size());
        b.coneDim = std::accumulate(s.coneSizes.begin(), s.coneSizes.end(), 0);
        b.nCons = b.nEq + b.nIneq + b.coneDim + b.nNormAux;
        b.nSlacks = b.nIneq + b.nBounds;
        b.nPrimal = b.nVars + b.nSlacks + b.coneDim;
        b.nRows = b.nCons + b.nFixed + b.nBounds;
        coneStart.assign(1, 0);
        for (int32_t sz : s.coneSizes) coneStart.push_back(coneStart.back() + sz);
        for (auto* v : {&x, &xTrial, &gradPhi, &d, &w1}) v->assign(b.nPrimal, 0.0);
        for (auto* v : {&c, &lambda, &lambdaTrial, &dLambda}) v->assign(b.nRows, 0.0);
        xLo.assign(b.nVars, -1e20);
        xUp.assign(b.nVars, 1e20);
        slackFraction.assign(b.nSlacks, -7.0);
        honor.assign(b.n, 0);
        b.x = x.data();
        b.xTrial = xTrial.data();
        b.gradPhi = gradPhi.data();
        b.d = d.data();
        b.w1 = w1.data();
        b.c = c.data();
        b.lambda = lambda.data();
        b.lambdaTrial = lambdaTrial.data();
        b.dLambda = dLambda.data();
        b.barXLo = xLo.data();
        b.barXUp = xUp.data();
        b.varHonorBnds = honor.data();
        b.slackStepFraction = slackFraction.data();
        b.coneStart = coneStart.data();
        b.muMin = 3e-16;
        b.tau = 0.995;
    }
    ~BarRulesContext() {
        // The arrays are the fixture's: detach them before the context goes.
        QxBarrierFields& b = ctx->bar;
        b.x = b.xTrial = b.gradPhi = b.d = b.w1 = b.c = b.lambda = b.lambdaTrial = b.dLambda = nullptr;
        b.barXLo = b.barXUp = b.slackStepFraction = nullptr;
        b.jacVal = nullptr;
        b.jacRow = b.jacCol = nullptr;
        b.varHonorBnds = b.coneStart = nullptr;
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
    int32_t ineqSlack(int32_t i) const { return ctx->bar.nVars + i; }
    int32_t boundSlack(int32_t j) const { return ctx->bar.nPrimal - ctx->bar.nBounds + j; }
    int32_t ineqRow(int32_t i) const { return ctx->bar.nEq + i; }
    int32_t boundRow(int32_t j) const { return ctx->bar.nRows - ctx->bar.nBounds + j; }
    int32_t conePrimal(int32_t k) const { return ctx->bar.nVars + ctx->bar.nIneq + coneStart[k]; }
    int32_t coneRow(int32_t k) const { return ctx->bar.nEq + ctx->bar.nIneq + coneStart[k]; }

    std::string out;
};

}  // namespace qxtest
