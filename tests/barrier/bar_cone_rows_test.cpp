// The cone rows of the barrier form at a fixed point: residuals z - (A x +
// b), the barrier term -mu/2 log det z, the cone map in the Jacobian with
// -1 on the cone entries, the gradient -mu z^-1, and the cones' share of
// the barrier complementarity error. All values are hand-computed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bar_rules_fixture.h"
#include "barrier/bar_form.h"
#include "barrier/bar_optimality.h"

using qxtest::BarLayoutSpec;
using qxtest::BarRulesContext;

namespace {

// Two variables and the cone z = (x0 + 1, 2 x1, x0 - x1 + 0.5) at x = (1,
// 0.25) with cone entries (3, 0.4, 0.3).
struct ConeRows {
    BarRulesContext t;
    std::vector<int32_t> col{0, 1, 0, 1}, row{0, 1, 2, 2};
    std::vector<double> val{1.0, 2.0, 1.0, -1.0}, cst{1.0, 0.0, 0.5}, cNoSlack;
    ConeRows() : t(spec()) {
        QxBarrierFields& b = t.bar();
        t.ctx->pre.numVarsSolver = 2;
        b.form.firstRelaxVar = 2;
        b.cone.coneNnz = 4;
        b.cone.coneMatCol = col.data();
        b.cone.coneMatRow = row.data();
        b.cone.coneMatVal = val.data();
        b.cone.coneConst = cst.data();
        b.form.nnzJac = b.cone.coneNnz + b.cone.coneDim;
        cNoSlack.assign(b.form.nRows, 0.0);
        b.it.cNoSlack = cNoSlack.data();
        t.x = {1.0, 0.25, 3.0, 0.4, 0.3};
        b.it.x = t.x.data();
    }
    ~ConeRows() {
        QxBarrierFields& b = t.bar();
        b.cone.coneMatCol = b.cone.coneMatRow = nullptr;
        b.cone.coneMatVal = b.cone.coneConst = b.it.cNoSlack = nullptr;
    }
    static BarLayoutSpec spec() {
        BarLayoutSpec s;
        s.n = 2;
        s.coneSizes = {3};
        return s;
    }
};

TEST(ConeRows, ResidualsAndBarrierTerm) {
    ConeRows r;
    double fExt = 0.0, phi = 0.0;
    int32_t notInterior = -1;
    const double mu = 0.2;
    quarix::formfcFromValues(r.t.ctx, r.t.x.data(), nullptr, &fExt, &phi, r.t.c.data(), mu, 1.5, r.cNoSlack.data(),
                             &notInterior);
    EXPECT_EQ(r.cNoSlack, (std::vector<double>{2.0, 0.5, 1.25}));
    EXPECT_NEAR(r.t.c[0], -1.0, 1e-15);
    EXPECT_NEAR(r.t.c[1], 0.1, 1e-15);
    EXPECT_NEAR(r.t.c[2], 0.95, 1e-15);
    EXPECT_NEAR(phi, 1.5 - 0.5 * mu * std::log(9.0 - 0.16 - 0.09), 1e-14);
    EXPECT_EQ(notInterior, 0);
}

TEST(ConeRows, JacobianAndGradient) {
    ConeRows r;
    QxBarrierFields& b = r.t.bar();
    std::vector<int32_t> jr(b.form.nnzJac), jc(b.form.nnzJac), count(b.form.nPrimal);
    std::vector<int64_t> start(b.form.nPrimal + 1);
    std::vector<int32_t> conBnd{5}, conToRow{0};
    b.form.conBndType = conBnd.data();
    b.form.conToRow = conToRow.data();
    quarix::jacobianStructure(r.t.ctx, jr.data(), jc.data(), count.data(), start.data());
    EXPECT_EQ(jr, (std::vector<int32_t>{0, 1, 2, 2, 0, 1, 2}));
    EXPECT_EQ(jc, (std::vector<int32_t>{0, 1, 0, 1, 2, 3, 4}));
    std::vector<double> jv(b.form.nnzJac), grad(b.form.nPrimal), objGrad{0.5, -1.0};
    double gmax = 0.0;
    const double mu = 0.2;
    ASSERT_EQ(quarix::formgaFromValues(r.t.ctx, r.t.x.data(), objGrad.data(), nullptr, grad.data(), jv.data(), mu,
                                       &gmax),
              0);
    EXPECT_EQ(jv, (std::vector<double>{1.0, 2.0, 1.0, -1.0, -1.0, -1.0, -1.0}));
    // z^-1 = (3, -0.4, -0.3) / 8.75.
    EXPECT_EQ(grad[0], 0.5);
    EXPECT_EQ(grad[1], -1.0);
    EXPECT_NEAR(grad[2], -mu * 3.0 / 8.75, 1e-15);
    EXPECT_NEAR(grad[3], mu * 0.4 / 8.75, 1e-15);
    EXPECT_NEAR(grad[4], mu * 0.3 / 8.75, 1e-15);
    b.form.conBndType = b.form.conToRow = nullptr;
}

// Without slacks the error is the cones' |x.z - mu| alone, for small and
// large mu.
TEST(ConeRows, ComplementarityErrorOfTheCones) {
    ConeRows r;
    r.t.lambda = {1.0, 0.5, -0.5};
    const std::vector<double> res(r.t.bar().form.nPrimal, 0.0);
    // x.z = 3 + 0.2 - 0.15 = 3.05.
    EXPECT_NEAR(quarix::barrierCompError(r.t.ctx, r.t.x.data(), r.t.lambda.data(), res.data(), 0.05), 3.0, 1e-14);
    EXPECT_NEAR(quarix::barrierCompError(r.t.ctx, r.t.x.data(), r.t.lambda.data(), res.data(), 1e-4), 3.0499, 1e-14);
}

}  // namespace
