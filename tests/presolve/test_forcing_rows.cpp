// The forcing-constraint rule on the rows of small LPs, through the driver,
// and the postsolve multipliers of a forced row.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/measures.h"
#include "presolve/presolve_internal.h"

using qxtest::ApiContext;

namespace {

void put(QX_context* qc, double** slot, const std::vector<double>& v) {
    quarix::allocDoubleArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}
void put(QX_context* qc, int32_t** slot, const std::vector<int32_t>& v) {
    quarix::allocIntArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}

// Variables x, y in the row(s) and z (in [0, 10]) outside them, so that a
// forcing row never removes the last variable.
struct Lp {
    ApiContext a;
    QX_context* qc = a.qc;
    QxProblemData& p = qc->prob;
    Lp(const std::vector<double>& lo, const std::vector<double>& up, const std::vector<double>& cLo,
       const std::vector<double>& cUp, const std::vector<int32_t>& rows, const std::vector<int32_t>& cols,
       const std::vector<double>& vals) {
        const int n = static_cast<int>(lo.size()), m = static_cast<int>(cLo.size());
        p.numVars = n;
        p.numCons = m;
        p.objType = 1;
        put(qc, &p.x, std::vector<double>(n, 0.0));
        put(qc, &p.lambda, std::vector<double>(n + m, 0.0));
        put(qc, &p.c, std::vector<double>(m, 0.0));
        put(qc, &p.objGradValues, std::vector<double>(n, 1.0));
        put(qc, &p.xLoBnds, lo);
        put(qc, &p.xUpBnds, up);
        put(qc, &p.cLoBnds, cLo);
        put(qc, &p.cUpBnds, cUp);
        put(qc, &p.cTypes, std::vector<int32_t>(m, 1));
        p.numLinearCons = m;
        p.jacNnz = static_cast<int64_t>(vals.size());
        put(qc, &p.jacIndexCons, rows);
        put(qc, &p.jacIndexVars, cols);
        put(qc, &p.jacValues, vals);
        qc->opt.scale = 0;
        qc->inUse.hessopt = 1;
    }
};

TEST(ForcingRows, ForcedRedundantAndInfeasibleRows) {
    const struct {
        const char* what;
        std::vector<double> lo, up, cLo, cUp, vals;
        int rc, action;
        double x, y;  // fixed values (NaN: not fixed)
    } cases[] = {
        {"x + y <= 2 forced at its upper bound", {1, 1, 0}, {5, 5, 10}, {-1e20}, {2}, {1, 1}, 1, 3, 1, 1},
        {"x - y >= 1 forced at its lower bound", {0, 0, 0}, {1, 1, 10}, {1}, {1e20}, {1, -1}, 1, 2, 1, 0},
        {"x + y >= 0 redundant", {0, 0, 0}, {1, 1, 10}, {0}, {1e20}, {1, 1}, 1, 4, NAN, NAN},
        {"x + y >= 3 infeasible", {0, 0, 0}, {1, 1, 10}, {3}, {1e20}, {1, 1}, -204, 0, NAN, NAN},
    };
    for (const auto& t : cases) {
        Lp lp(t.lo, t.up, t.cLo, t.cUp, {0, 0}, {0, 1}, t.vals);
        ASSERT_EQ(quarix::presolveAnalyze(lp.qc), t.rc) << t.what;
        const QxPresolveFields& s = lp.qc->pre;
        if (t.rc < 0) {
            EXPECT_EQ(lp.a.take(), "Quarix presolver has deduced that constraint c[0] cannot be satisfied.\n");
            EXPECT_EQ(s.record->errorComponent, 3);
            EXPECT_EQ(s.record->errorIndex, 0);
            EXPECT_DOUBLE_EQ(s.record->errorViolation, 1.0);
            continue;
        }
        EXPECT_EQ(s.conStatus[0], t.action) << t.what;
        EXPECT_EQ(s.numConsSolver, 0) << t.what;
        if (std::isnan(t.x)) {
            // Nothing forced; the columns the row leaves empty may still be
            // fixed later by the singleton-variable rule.
            EXPECT_NE(s.varStatus[0], 3) << t.what;
            EXPECT_NE(s.varStatus[1], 3) << t.what;
            continue;
        }
        EXPECT_EQ(s.numVarsSolver, 1) << t.what;
        EXPECT_EQ(s.varStatus[0], 3);
        EXPECT_EQ(s.presolveXLoBnds[0], t.x);
        EXPECT_EQ(s.presolveXUpBnds[0], t.x);
        EXPECT_EQ(s.presolveXLoBnds[1], t.y);
        EXPECT_EQ(s.presolveXUpBnds[1], t.y);
    }
}

// A row before the forcing row becomes empty once the forcing row fixed x:
// dropped as empty when 1 lies in its bounds, -204 otherwise. (Through the
// driver the singleton rule would take that row first.)
TEST(ForcingRows, RowLeftEmptyByTheFixings) {
    for (const double rowLo : {1.0, 2.0}) {
        Lp lp({1, 1, 0}, {5, 5, 10}, {rowLo, -1e20}, {rowLo + 1, 2}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1});
        QX_context* qc = lp.qc;
        quarix::initSolverSpace(qc, 0);
        QxPresolveRecord* rec = quarix::newPresolveData(qc);
        qc->pre.record = rec;
        std::vector<int32_t> rowCount(2);
        std::vector<double> actLo(2), actUp(2), cLo(lp.p.cLoBnds, lp.p.cLoBnds + 2), cUp(lp.p.cUpBnds, lp.p.cUpBnds + 2);
        const int rc = quarix::presolveForcingRows(qc, rec, nullptr, rowCount.data(), actLo.data(), actUp.data(),
                                                   cLo.data(), cUp.data());
        EXPECT_EQ(qc->pre.conStatus[1], 3);
        EXPECT_EQ(cLo[1], 2.0);
        EXPECT_EQ(cUp[1], 2.0);
        if (rowLo == 1.0) {
            EXPECT_EQ(rc, 2);
            EXPECT_EQ(qc->pre.conStatus[0], 5);
            EXPECT_EQ(rec->numForcingRows, 2);
        } else {
            EXPECT_EQ(rc, -204);
            EXPECT_EQ(lp.a.take(),
                      "ERROR: Infeasible constraint deduced from presolve.\n"
                      "       Deduced constraint value: c[0] =     1.00000000000000e+00\n"
                      "       violates the constraint lower bound =     2.00000000000000e+00\n");
        }
    }
}

// min x + y + z  s.t.  x + y >= 2,  x, y in [0, 1],  z in [0, 10]: the row is
// forced at its lower bound; at x = y = 1, z = 0 the row multiplier is -1.
TEST(ForcingRows, PostsolveSatisfiesTheOptimalityConditions) {
    Lp lp({0, 0, 0}, {1, 1, 10}, {2}, {1e20}, {0, 0}, {0, 1}, {1, 1});
    ASSERT_EQ(quarix::presolveAnalyze(lp.qc), 1);
    QxPresolveFields& s = lp.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 1);
    s.xSolver[0] = 0.0;
    s.solverLambda[0] = -1.0;
    quarix::fromSolverSpace(lp.qc, s.record);
    EXPECT_EQ(lp.p.x[0], 1.0);
    EXPECT_EQ(lp.p.x[1], 1.0);
    quarix::presolvePostsolve(lp.qc, s.record);
    EXPECT_DOUBLE_EQ(lp.p.lambda[0], -1.0);
    EXPECT_EQ(lp.p.lambda[1], 0.0);
    EXPECT_EQ(lp.p.lambda[2], 0.0);
    EXPECT_DOUBLE_EQ(lp.p.lambda[3], -1.0);
    std::vector<double> g(3);
    EXPECT_LT(quarix::lagrangianGradient(lp.qc, 3, 1, lp.p.jacNnz, lp.p.jacIndexCons, lp.p.jacIndexVars,
                                         lp.p.jacValues, lp.p.objGradValues, lp.p.lambda, nullptr, g.data()),
              1e-14);
}

}  // namespace
