// What the barrier initialisation leaves for the complementarity pairs'
// KKT entries and for the driver's crossover test.
#include <gtest/gtest.h>

#include "bar_test_util.h"
#include "quarix.h"

namespace {

using bartest::kInf;

// Four non-negative variables with the Hessian pattern of x_j^2 and x0 x1;
// pairs (0, 1) inside the pattern and (2, 3) outside it.
bartest::ModelDef pairModel() {
    bartest::ModelDef d;
    for (int j = 0; j < 4; ++j) d.vars.push_back({0.0, kInf, 0.5});
    for (int j = 0; j < 4; ++j) d.objQuad.emplace_back(j, j, 1.0);
    d.objQuad.emplace_back(0, 1, 1.0);
    return d;
}

TEST(BarrierPairMap, PairsInsideAndOutsideTheHessianPattern) {
    bartest::Problem pb(pairModel());
    const int types[2] = {QX_CCTYPE_VAR, QX_CCTYPE_VAR}, a[2] = {0, 2}, b[2] = {1, 3};
    ASSERT_EQ(QX_set_compcons(pb.qc(), 2, types, a, b), 0);
    pb.prepare();
    ASSERT_EQ(pb.init(), 0) << pb.a.out;
    QX_context* qc = pb.qc();
    const QxPresolveFields& pre = qc->pre;
    const QxBarComplementarity& cp = pb.bar().comp;
    ASSERT_EQ(pre.numCompConsSolver, 2);
    ASSERT_NE(cp.compHessPos, nullptr);
    ASSERT_NE(cp.hessEntryComp, nullptr);
    int64_t inside = -1;
    for (int64_t k = 0; k < pre.solverHessNnz; ++k)
        if (std::min(pre.solverHessIndex1[k], pre.solverHessIndex2[k]) == 0 &&
            std::max(pre.solverHessIndex1[k], pre.solverHessIndex2[k]) == 1)
            inside = k;
    ASSERT_GE(inside, 0);
    EXPECT_EQ(cp.compHessPos[0], inside);
    EXPECT_EQ(cp.hessEntryComp[inside], 0);
    EXPECT_GE(cp.compHessPos[1], pre.solverHessNnz);
    EXPECT_EQ(cp.numCompHessExtra, 1);
    for (int64_t k = 0; k < pre.solverHessNnz; ++k)
        if (k != inside) {
            EXPECT_EQ(cp.hessEntryComp[k], -1) << k;
        }

    // Four lower bounds carry a slack and multiplier pair each; the step
    // the driver reads is the barrier's own.
    EXPECT_EQ(qc->drv.barrierIneqRows, 4);
    EXPECT_EQ(qc->drv.barrierStep, pb.bar().it.d);
}

}  // namespace
