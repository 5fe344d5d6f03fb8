// A barrier form at a fixed iterate (the KKT-system fixture) with what the
// direct step reads besides the KKT system: the barrier gradient, the
// residuals, the step vectors and the debug files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bar_kkt_system_fixture.h"
#include "barrier/bar_direct_step.h"
#include "barrier/bar_loop_calls.h"

namespace bartest {

class DirectStepTest : public KktSystemTest {
public:
    std::vector<double> gradPhi, c, d, dLambda, xTrial, lambdaTrial, slackFrac, xLo, xUp, objGrad;
    std::vector<double> dirP[3], dirR[3];

    void TearDown() override {
        QxBarrierFields& b = ctx->bar;
        b.it.gradPhi = b.it.c = b.it.d = b.it.dLambda = b.it.xTrial = b.it.lambdaTrial = b.direct.slackStepFraction = nullptr;
        b.form.barXLo = b.form.barXUp = nullptr;
        ctx->pre.solverObjGrad = nullptr;
        for (int k = 0; k < 3; ++k) b.direct.directPrimal[k] = b.direct.directRows[k] = nullptr;
        KktSystemTest::TearDown();
    }

    // The form of shape f with a random gradient and residual (0 on the
    // fixed-variable rows), laid out in form with the MA57 back end; the
    // options as the main loop leaves them for a plain Newton step.
    void setUpStep(const FormShape& f, int32_t form = 1, unsigned seed = 3u) {
        make(f);
        QxBarrierFields& b = ctx->bar;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        gradPhi.assign(static_cast<size_t>(b.form.nPrimal), 0.0);
        for (auto& v : gradPhi) v = u(rng);
        c.assign(static_cast<size_t>(b.form.nRows), 0.0);
        for (int32_t i = 0; i < b.form.nRows; ++i)
            if (i < b.form.nCons || i >= b.form.nCons + b.form.nFixed) c[static_cast<size_t>(i)] = 0.3 * u(rng);
        d.assign(static_cast<size_t>(b.form.nPrimal), 0.0);
        xTrial = d;
        dLambda.assign(static_cast<size_t>(b.form.nRows), 0.0);
        lambdaTrial = dLambda;
        slackFrac.assign(static_cast<size_t>(std::max(b.form.nSlacks, 1)), 0.0);
        xLo.assign(static_cast<size_t>(f.n), -1e30);
        xUp.assign(static_cast<size_t>(f.n), 1e30);
        objGrad.assign(static_cast<size_t>(f.n), 0.0);
        for (int k = 0; k < 3; ++k) {
            dirP[k].assign(static_cast<size_t>(b.form.nPrimal), 0.0);
            dirR[k].assign(static_cast<size_t>(std::max(b.form.nRows, 1)), 0.0);
        }
        attachStep();
        ctx->opt.bar_maxrefactor = -1;
        ctx->opt.bar_maxcorrectors = -1;
        ctx->opt.bar_murule = 1;
        ctx->opt.strat_warm_start = 0;
        ctx->inUse.bar_murule = 1;
        ctx->inUse.bar_maxcorrectors = -1;
        ctx->inUse.bar_directinterval = -1;
        ctx->inUse.bar_initpt = 0;
        b.muRule.tau = 0.995;
        b.muRule.mu = b.muRule.muPrev = 0.1;
        b.muRule.muMin = 1e-12;
        b.lsys.kkt.form = form;
        b.lsys.kkt.be.backendCode = quarix::kBackendMA57;
        quarix::qxGuard(ctx, [&] {
            quarix::allocKKTStructure(ctx);
            quarix::initKKTSolverControls(ctx);
            return 0;
        });
        b.lsys.kkt.needsAnalysis = 1;
    }
    void attachStep() {
        QxBarrierFields& b = ctx->bar;
        b.it.gradPhi = gradPhi.data();
        b.it.c = c.data();
        b.it.d = d.data();
        b.it.dLambda = dLambda.data();
        b.it.xTrial = xTrial.data();
        b.it.lambdaTrial = lambdaTrial.data();
        b.direct.slackStepFraction = slackFrac.data();
        b.form.barXLo = xLo.data();
        b.form.barXUp = xUp.data();
        ctx->pre.solverObjGrad = objGrad.data();
        for (int k = 0; k < 3; ++k) {
            b.direct.directPrimal[k] = dirP[k].data();
            b.direct.directRows[k] = dirR[k].data();
        }
    }
    // Sets every Hessian diagonal to diag and drops the couplings.
    void diagonalHessian(double diag) {
        for (size_t e = 0; e < hVal.size(); ++e) hVal[e] = hI[e] == hJ[e] ? diag : 0.0;
    }

    int32_t step(int32_t retry = 0) {
        return quarix::qxGuard(ctx, [&] {
            quarix::barrierDirectStep(ctx, retry);
            return 0;
        });
    }

    // Debug files 0 (summary) and 5 (direct step) as temporary files.
    void openDebug() {
        ctx->opt.debug = 1;
        ctx->opt.outlev = 1;
        auto* rec = static_cast<QxBarrierDebugLogs*>(std::calloc(1, sizeof(QxBarrierDebugLogs)));
        rec->files[0] = std::tmpfile();
        rec->files[kDebugDirectFile] = std::tmpfile();
        ctx->bar.dbg.barrierDebugLogs = rec;
    }
    std::string debugText(int file) {
        FILE* f = ctx->bar.dbg.barrierDebugLogs->files[file];
        std::fflush(f);
        const long end = std::ftell(f);
        std::string s(static_cast<size_t>(end), '\0');
        std::rewind(f);
        s.resize(std::fread(&s[0], 1, s.size(), f));
        std::fseek(f, 0, SEEK_END);
        return s;
    }

    // The full KKT system of the current pertH, and the Newton right-hand
    // side -(gradPhi - J'lambda; c) in its [x; s; rows] order.
    Dense newtonMatrix() {
        pertH = ctx->bar.lsys.kkt.pertH;
        return fullSystem(false, rowRegs(0.0, 0.0, ctx->bar.lsys.kkt.form == 0));
    }
    std::vector<double> newtonRhs(bool affine) const {
        const QxBarrierFields& b = ctx->bar;
        std::vector<double> r(static_cast<size_t>(b.form.nPrimal + b.form.nRows), 0.0);
        for (int32_t j = 0; j < b.form.nPrimal; ++j) r[static_cast<size_t>(j)] = affine && j >= b.form.nVars ? 0.0 : gradPhi[static_cast<size_t>(j)];
        for (size_t k = 0; k < jacVal.size(); ++k)
            r[static_cast<size_t>(jacCol[k])] -= jacVal[k] * lambda[static_cast<size_t>(jacRow[k])];
        for (int32_t j = 0; j < b.form.nPrimal; ++j) r[static_cast<size_t>(j)] = -r[static_cast<size_t>(j)];
        for (int32_t i = 0; i < b.form.nRows; ++i) r[static_cast<size_t>(b.form.nPrimal + i)] = -c[static_cast<size_t>(i)];
        return r;
    }
    // (dx, dLambda) of a dense solve (the row part of the solution is -dLambda).
    void denseDirection(const Dense& k, const std::vector<double>& rhs, std::vector<double>* dx,
                        std::vector<double>* dl) const {
        const QxBarrierFields& b = ctx->bar;
        const std::vector<double> z = denseSolve(k, rhs);
        dx->assign(z.begin(), z.begin() + b.form.nPrimal);
        dl->assign(z.begin() + b.form.nPrimal, z.end());
        for (double& v : *dl) v = -v;
    }
};

}  // namespace bartest
