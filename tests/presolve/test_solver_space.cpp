// Construction of the solver space and the maps between it and the user
// space: plain copies without reductions, identity round trips with removed
// items, split rows, scaling and a maximisation.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "api/api_test_util.h"
#include "presolve/presolve_internal.h"

using qxtest::ApiContext;

namespace {

template <typename T>
void fill(QX_context* qc, T** slot, const std::vector<T>& v);
template <>
void fill(QX_context* qc, double** slot, const std::vector<double>& v) {
    quarix::allocDoubleArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}
template <>
void fill(QX_context* qc, int32_t** slot, const std::vector<int32_t>& v) {
    quarix::allocIntArray(qc, slot, static_cast<int64_t>(v.size()) + 1);
    std::copy(v.begin(), v.end(), *slot);
}

// Four variables, three constraints: row 0 ranged in x0, x1; row 1 an
// equality in x1, x2, x3; row 2 a lower bound in x0, x3. Values are random.
struct Problem {
    ApiContext a;
    std::mt19937 rng{12345};
    double rnd() { return std::uniform_real_distribution<double>(-2.0, 2.0)(rng); }
    std::vector<double> randoms(size_t n) {
        std::vector<double> v(n);
        for (auto& e : v) e = rnd();
        return v;
    }
    explicit Problem(bool ranged = true) {
        QX_context* qc = a.qc;
        QxProblemData& p = qc->prob;
        p.numVars = 4;
        p.numCons = 3;
        p.objType = 0;
        p.objValue = 3.5;
        fill(qc, &p.x, randoms(4));
        fill(qc, &p.xLoBnds, std::vector<double>{-1.0, -1e20, 0.0, -5.0});
        fill(qc, &p.xUpBnds, std::vector<double>{1.0, 1e20, 0.0, 5.0});
        fill(qc, &p.xTypes, std::vector<int32_t>{0, 0, 0, 1});
        fill(qc, &p.objGradValues, randoms(4));
        fill(qc, &p.lambda, randoms(7));
        fill(qc, &p.c, randoms(3));
        fill(qc, &p.cLoBnds, std::vector<double>{-1.0, 2.0, 0.5});
        fill(qc, &p.cUpBnds, std::vector<double>{ranged ? 3.0 : 1e20, 2.0, 1e20});
        fill(qc, &p.cTypes, std::vector<int32_t>{1, 0, 1});
        p.jacNnz = 7;
        fill(qc, &p.jacIndexCons, std::vector<int32_t>{0, 0, 1, 1, 1, 2, 2});
        fill(qc, &p.jacIndexVars, std::vector<int32_t>{0, 1, 1, 2, 3, 0, 3});
        fill(qc, &p.jacValues, randoms(7));
        p.hessNnz = 5;
        fill(qc, &p.hessIndex1, std::vector<int32_t>{0, 0, 1, 2, 3});
        fill(qc, &p.hessIndex2, std::vector<int32_t>{0, 2, 1, 3, 3});
        fill(qc, &p.hessValues, randoms(5));
        qc->opt.scale = 0;
        qc->inUse.hessopt = 1;
    }
    // initSolverSpace, the removals, compaction, split and Hessian pattern.
    void build(const std::vector<int>& removedVars = {}, const std::vector<int>& removedCons = {}) {
        QX_context* qc = a.qc;
        quarix::initSolverSpace(qc, 0);
        for (int j : removedVars) qc->pre.varRemoved[j] = 1;
        for (int k : removedCons) qc->pre.conRemoved[k] = 1;
        quarix::compactSolverSpace(qc, qc->pre.varShift, qc->pre.conShift, qc->pre.presolveCLoBnds,
                                   qc->pre.presolveCUpBnds);
        quarix::splitRangedRows(qc);
        quarix::buildSolverHessianPattern(qc);
    }
    // Maps the user data in under the request codes 2 and 3.
    void mapIn() {
        a.qc->solveStatus = 2;
        quarix::toSolverSpace(a.qc, nullptr);
        a.qc->solveStatus = 3;
        quarix::toSolverSpace(a.qc, nullptr);
    }
};

struct SolverSnapshot {
    std::vector<double> x, c, grad, jac, hess, lambda;
    double obj;
    explicit SolverSnapshot(const QX_context* qc) {
        const QxPresolveFields& s = qc->pre;
        x.assign(s.xSolver, s.xSolver + s.numVarsSolver);
        c.assign(s.solverC, s.solverC + s.numConsSolver);
        grad.assign(s.solverObjGrad, s.solverObjGrad + s.numVarsSolver);
        jac.assign(s.solverJac, s.solverJac + s.solverJacNnz);
        hess.assign(s.solverHessValues, s.solverHessValues + s.solverHessNnz);
        lambda.assign(s.solverLambda, s.solverLambda + s.numConsSolver + s.numVarsSolver);
        obj = s.solverObj;
    }
};

void expectNear(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-13 * (1 + std::fabs(b[i]))) << what << " " << i;
}

TEST(SolverSpace, WithoutReductionsTheMapsAreCopies) {
    Problem pb(false);
    pb.build();
    pb.mapIn();
    const QX_context* qc = pb.a.qc;
    const QxProblemData& p = qc->prob;
    const QxPresolveFields& s = qc->pre;
    ASSERT_EQ(s.numVarsSolver, 4);
    ASSERT_EQ(s.numConsSolver, 3);
    ASSERT_EQ(s.solverJacNnz, 7);
    ASSERT_EQ(s.solverHessNnz, 5);
    EXPECT_EQ(s.solverObj, p.objValue);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(s.xSolver[j], p.x[j]);
        EXPECT_EQ(s.solverObjGrad[j], p.objGradValues[j]);
        EXPECT_EQ(s.solverLambda[3 + j], p.lambda[3 + j]);
        EXPECT_EQ(s.xLoBndsSolver[j], p.xLoBnds[j]);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.solverC[k], p.c[k]);
        EXPECT_EQ(s.solverLambda[k], p.lambda[k]);
        EXPECT_EQ(s.cUpBndsSolver[k], p.cUpBnds[k]);
    }
    for (int e = 0; e < 7; ++e) {
        EXPECT_EQ(s.solverJac[e], p.jacValues[e]);
        EXPECT_EQ(s.solverJacVars[e], p.jacIndexVars[e]);
        EXPECT_EQ(s.solverJacCons[e], p.jacIndexCons[e]);
    }
    for (int e = 0; e < 5; ++e) EXPECT_EQ(s.solverHessValues[e], p.hessValues[e]);
    const std::vector<double> x0(p.x, p.x + 4), l0(p.lambda, p.lambda + 7);
    quarix::fromSolverSpace(pb.a.qc, nullptr);
    EXPECT_EQ(std::vector<double>(p.x, p.x + 4), x0);
    EXPECT_EQ(std::vector<double>(p.lambda, p.lambda + 7), l0);
}

// Removed items, a split ranged row, scaling with variable factors and
// centres, and a maximisation: every map composed with its inverse is the
// identity.
TEST(SolverSpace, RoundTripsAreTheIdentity) {
    for (int goal = 0; goal <= 1; ++goal) {
        Problem pb;
        QX_context* qc = pb.a.qc;
        QxProblemData& p = qc->prob;
        p.objGoal = goal;
        qc->opt.scale = 1;
        fill(qc, &p.xScaleFactors, std::vector<double>{2.0, 0.5, 1.0, 4.0});
        fill(qc, &p.xScaleCenters, std::vector<double>{0.1, -0.2, 0.0, 1.0});
        pb.build({2}, {2});  // x2 fixed at 0, row 2 dropped
        const QxPresolveFields& s = qc->pre;
        ASSERT_EQ(s.numVarsSolver, 3);
        ASSERT_EQ(s.numConsSolver, 3);  // rows 0, 1 and the upper row of 0
        EXPECT_EQ(s.splitPartner[0], 2);
        EXPECT_EQ(s.splitPartner[2], 0);
        EXPECT_EQ(s.cUpBndsSolver[0], DBL_MAX);
        EXPECT_EQ(s.cLoBndsSolver[2], -DBL_MAX);
        // Entries: row 0 (x0, x1), row 1 (x1, x3), then the appended upper row.
        ASSERT_EQ(s.solverJacNnz, 6);
        EXPECT_EQ(s.solverJacCons[4], 2);
        EXPECT_EQ(s.solverJacVars[5], 1);
        EXPECT_EQ(s.solverHessNnz, 3);  // the entries with x2 are gone

        const std::vector<double> x0(p.x, p.x + 4), l0(p.lambda, p.lambda + 7);
        pb.mapIn();
        // Both rows of the split constraint hold the same scaled value.
        EXPECT_NEAR(s.solverC[0] / s.scaleFactors[0], s.solverC[2] / s.scaleFactors[2], 1e-14);
        const SolverSnapshot before(qc);
        quarix::fromSolverSpace(qc, nullptr);
        for (int j : {0, 1, 3}) EXPECT_NEAR(p.x[j], x0[j], 1e-14) << j;
        EXPECT_EQ(p.x[2], 0.0);           // the fixed value
        EXPECT_EQ(p.lambda[3 + 2], 0.0);  // its multiplier waits for the postsolve
        for (int k : {0, 1, 3, 4, 6}) EXPECT_NEAR(p.lambda[k], l0[k], 1e-13) << k;
        EXPECT_EQ(p.lambda[2], 0.0);      // the removed row

        p.x[2] = x0[2];
        pb.mapIn();
        const SolverSnapshot after(qc);
        expectNear(after.x, before.x, "x");
        expectNear(after.c, before.c, "c");
        expectNear(after.grad, before.grad, "gradient");
        expectNear(after.jac, before.jac, "jacobian");
        expectNear(after.hess, before.hess, "hessian");
        expectNear(after.lambda, before.lambda, "multipliers");

        // Point, constraint value and objective maps.
        std::vector<double> sp(3), up(4, 9.0), uc(3);
        quarix::toSolverPoint(qc, x0.data(), sp.data());
        expectNear(sp, before.x, "toSolverPoint");
        quarix::toUserPoint(qc, sp.data(), up.data());
        for (int j : {0, 1, 3}) EXPECT_NEAR(up[j], x0[j], 1e-14);
        EXPECT_EQ(up[2], 0.0);
        quarix::toUserConstraintValues(qc, s.solverC, uc.data());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(uc[k], p.c[k], 1e-14) << k;
        const double s0 = s.scaleFactors[s.numConsSolver];
        EXPECT_NEAR(quarix::toUserObjective(qc, s.solverObj), p.objValue, 1e-14);
        EXPECT_NEAR(quarix::toUserObjective(qc, 2.0), goal ? -2.0 / s0 : 2.0 / s0, 1e-14);
    }
}

// After an evaluation at the point fromSolverSpace mapped out, the map back
// that leaves out the point and multiplier copies where they would copy
// each value onto itself leaves every array as the full map does; so does
// the map back without an evaluation, which also keeps the mapped values,
// after a measure wrote the solver's gradient.
TEST(SolverSpace, MapBackAfterAnEvaluationEqualsTheFullMap) {
    struct Case {
        bool ranged, scaled;
        int goal;
        std::vector<int> removedVars;
    };
    const std::vector<Case> cases = {
        {false, false, 0, {}}, {false, true, 1, {}}, {false, true, 0, {2}}, {true, true, 1, {2}},
    };
    for (size_t t = 0; t < cases.size(); ++t) {
        Problem full(cases[t].ranged), kept(cases[t].ranged);
        for (Problem* pb : {&full, &kept}) {
            QX_context* qc = pb->a.qc;
            qc->prob.objGoal = cases[t].goal;
            if (cases[t].scaled) {
                qc->opt.scale = 1;
                fill(qc, &qc->prob.xScaleFactors, std::vector<double>{2.0, 0.5, 1.0, 4.0});
                fill(qc, &qc->prob.xScaleCenters, std::vector<double>{0.1, -0.2, 0.0, 1.0});
            }
            pb->build(cases[t].removedVars);
            pb->mapIn();
        }
        for (int pass = 0; pass < 6; ++pass) {
            const int request = std::vector<int>{EVALFC, EVALGA, EVALH}[pass / 2];
            const bool evaluated = pass % 2 == 0;
            // A new point and multipliers in the solver space, then new
            // values from the evaluation (or a gradient written by a
            // measure), the same in both.
            for (Problem* pb : {&full, &kept}) {
                QX_context* qc = pb->a.qc;
                QxPresolveFields& s = qc->pre;
                QxProblemData& p = qc->prob;
                qc->solveStatus = request;
                for (int32_t j = 0; j < s.numVarsSolver; ++j) s.xSolver[j] = 0.3 * j - 0.7 * request;
                for (int32_t i = 0; i < s.numConsSolver + s.numVarsSolver; ++i) s.solverLambda[i] = 1.1 * i - request;
                if (!evaluated)
                    for (int32_t j = 0; j < s.numVarsSolver; ++j) s.solverObjGrad[j] = -3.0 * j;
                quarix::fromSolverSpace(qc, nullptr);
                if (!evaluated) continue;
                for (int32_t k = 0; k < 3; ++k) p.c[k] = 0.9 * k + request;
                for (int32_t j = 0; j < 4; ++j) p.objGradValues[j] = 1.0 / (j + request);
                for (int64_t e = 0; e < p.jacNnz; ++e) p.jacValues[e] = 0.5 * e - request;
                for (int64_t e = 0; e < p.hessNnz; ++e) p.hessValues[e] = 2.0 + e * request;
            }
            quarix::toSolverSpace(full.a.qc, nullptr);
            if (evaluated) quarix::toSolverSpaceAfterEvaluation(kept.a.qc, nullptr);
            else quarix::toSolverSpaceAfterUserView(kept.a.qc, nullptr);
            const SolverSnapshot a(full.a.qc), b(kept.a.qc);
            EXPECT_EQ(a.x, b.x) << t << " " << pass;
            EXPECT_EQ(a.c, b.c) << t << " " << pass;
            EXPECT_EQ(a.grad, b.grad) << t << " " << pass;
            EXPECT_EQ(a.jac, b.jac) << t << " " << pass;
            EXPECT_EQ(a.hess, b.hess) << t << " " << pass;
            EXPECT_EQ(a.lambda, b.lambda) << t << " " << pass;
            EXPECT_EQ(a.obj, b.obj) << t << " " << pass;
            const QxProblemData &pf = full.a.qc->prob, &pk = kept.a.qc->prob;
            EXPECT_EQ(std::vector<double>(pf.x, pf.x + 4), std::vector<double>(pk.x, pk.x + 4)) << t;
            EXPECT_EQ(std::vector<double>(pf.lambda, pf.lambda + 7), std::vector<double>(pk.lambda, pk.lambda + 7)) << t;
        }
    }
}

// The maps walk the kept stretches of long compaction maps, with removals
// at the start, the end, inside and on every other entry: each kept value
// lands at its solver index both ways, each removed one as the per-entry
// rule puts it.
TEST(SolverSpace, MapsPlaceEveryKeptEntryOfLongStretches) {
    struct Case {
        std::vector<int> removedVars, removedCons;
    };
    std::vector<int> everyOther;
    for (int j = 1; j < 45; j += 2) everyOther.push_back(j);
    const std::vector<Case> cases = {{{}, {}}, {{0}, {29}}, {{44}, {0}}, {{3, 4, 20}, {0, 17, 18, 29}}, {everyOther, {}}};
    const int32_t n = 45, m = 30;
    for (size_t t = 0; t < cases.size(); ++t) {
        ApiContext a;
        QX_context* qc = a.qc;
        QxProblemData& p = qc->prob;
        p.numVars = n;
        p.numCons = m;
        std::vector<double> x(n), grad(n), lambda(m + n), c(m), lo(n, -1e20), up(n, 1e20), clo(m, 1.0), cup(m, 1.0);
        std::vector<int32_t> cons, vars, h(n);
        for (int32_t j = 0; j < n; ++j) {
            x[j] = 0.25 * j - 3.0;
            grad[j] = 1.0 / (j + 1);
            h[j] = j;
        }
        for (int32_t i = 0; i < m + n; ++i) lambda[i] = 0.5 * i - 7.0;
        for (int32_t k = 0; k < m; ++k) {
            c[k] = 2.0 - 0.125 * k;
            for (int32_t j : {k, k + 10, k + 15}) {
                cons.push_back(k);
                vars.push_back(j);
            }
        }
        std::vector<double> jac(cons.size());
        for (size_t e = 0; e < jac.size(); ++e) jac[e] = 0.75 * static_cast<double>(e) + 1.0;
        fill(qc, &p.x, x);
        fill(qc, &p.objGradValues, grad);
        fill(qc, &p.lambda, lambda);
        fill(qc, &p.c, c);
        fill(qc, &p.xLoBnds, lo);
        fill(qc, &p.xUpBnds, up);
        fill(qc, &p.cLoBnds, clo);
        fill(qc, &p.cUpBnds, cup);
        p.jacNnz = static_cast<int64_t>(jac.size());
        fill(qc, &p.jacIndexCons, cons);
        fill(qc, &p.jacIndexVars, vars);
        fill(qc, &p.jacValues, jac);
        p.hessNnz = n;
        fill(qc, &p.hessIndex1, h);
        fill(qc, &p.hessIndex2, h);
        fill(qc, &p.hessValues, grad);
        qc->opt.scale = 0;
        qc->inUse.hessopt = 1;
        quarix::initSolverSpace(qc, 0);
        for (int j : cases[t].removedVars) qc->pre.varRemoved[j] = 1;
        for (int k : cases[t].removedCons) qc->pre.conRemoved[k] = 1;
        quarix::compactSolverSpace(qc, qc->pre.varShift, qc->pre.conShift, qc->pre.presolveCLoBnds,
                                   qc->pre.presolveCUpBnds);
        quarix::splitRangedRows(qc);
        quarix::buildSolverHessianPattern(qc);
        qc->solveStatus = EVALGA;
        quarix::toSolverSpace(qc, nullptr);
        const QxPresolveFields& s = qc->pre;
        const int32_t mS = s.numConsSolver;
        // The solver index of a kept entry is the count of kept ones before it.
        std::vector<int32_t> varAt(n, -1), conAt(m, -1);
        int32_t kept = 0;
        for (int32_t j = 0; j < n; ++j)
            if (!s.varRemoved[j]) varAt[j] = kept++;
        ASSERT_EQ(s.numVarsSolver, kept) << t;
        kept = 0;
        for (int32_t k = 0; k < m; ++k)
            if (!s.conRemoved[k]) conAt[k] = kept++;
        ASSERT_EQ(mS, kept) << t;
        int64_t q = 0;
        for (size_t e = 0; e < jac.size(); ++e) {
            if (varAt[vars[e]] < 0 || conAt[cons[e]] < 0) continue;
            EXPECT_EQ(s.solverJac[q], jac[e]) << t << " entry " << e;
            ++q;
        }
        EXPECT_EQ(s.solverJacNnz, q) << t;
        // The diagonal Hessian is placed in one pass: its values map by stretches.
        EXPECT_EQ(s.hessMapInOrder, 1) << t;
        quarix::mapHessianToSolverSpace(qc);
        for (int32_t j = 0; j < n; ++j) {
            if (varAt[j] >= 0) {
                EXPECT_EQ(s.solverHessValues[varAt[j]], grad[j]) << t << " " << j;
            }
        }
        for (int32_t j = 0; j < n; ++j) {
            if (varAt[j] < 0) continue;
            EXPECT_EQ(s.xSolver[varAt[j]], x[j]) << t << " " << j;
            EXPECT_EQ(s.solverObjGrad[varAt[j]], grad[j]) << t << " " << j;
            EXPECT_EQ(s.solverLambda[mS + varAt[j]], lambda[m + j]) << t << " " << j;
        }
        for (int32_t k = 0; k < m; ++k) {
            if (conAt[k] < 0) continue;
            EXPECT_EQ(s.solverC[conAt[k]], c[k]) << t << " " << k;
            EXPECT_EQ(s.solverLambda[conAt[k]], lambda[k]) << t << " " << k;
        }
        // And back, from new solver values.
        for (int32_t i = 0; i < s.numVarsSolver; ++i) s.xSolver[i] = 10.0 + i;
        for (int32_t i = 0; i < mS + s.numVarsSolver; ++i) s.solverLambda[i] = -20.0 - i;
        quarix::fromSolverSpace(qc, nullptr);
        for (int32_t j = 0; j < n; ++j) {
            const double xj = varAt[j] >= 0 ? 10.0 + varAt[j] : s.presolveXLoBnds[j];
            const double mj = varAt[j] >= 0 ? -20.0 - (mS + varAt[j]) : 0.0;
            EXPECT_EQ(p.x[j], xj) << t << " " << j;
            EXPECT_EQ(p.lambda[m + j], mj) << t << " " << j;
        }
        for (int32_t k = 0; k < m; ++k) EXPECT_EQ(p.lambda[k], conAt[k] >= 0 ? -20.0 - conAt[k] : 0.0) << t << " " << k;
    }
}

// The row index and the ranged row's split take a Jacobian in row order
// and the same entries out of it alike: each row lists its entries in user
// order, and the split copies both entries of the ranged row.
TEST(SolverSpace, RowIndexHoldsEachRowsEntriesInUserOrder) {
    struct Layout {
        std::vector<int32_t> cons, vars;
    };
    const Layout layouts[] = {{{0, 0, 1, 1, 1, 2, 2}, {0, 1, 1, 2, 3, 0, 3}},
                              {{1, 0, 2, 1, 0, 1, 2}, {1, 0, 0, 2, 1, 3, 3}}};
    for (const Layout& l : layouts) {
        Problem pb;
        QX_context* qc = pb.a.qc;
        std::copy(l.cons.begin(), l.cons.end(), qc->prob.jacIndexCons);
        std::copy(l.vars.begin(), l.vars.end(), qc->prob.jacIndexVars);
        pb.build();
        const QxPresolveFields& s = qc->pre;
        const std::vector<std::vector<int32_t>> rowVars = {{0, 1}, {1, 2, 3}, {0, 3}};
        for (int32_t k = 0; k < 3; ++k) {
            std::vector<int32_t> vars;
            for (int64_t q = s.rowEntryStarts[k]; q < s.rowEntryStarts[k + 1]; ++q) {
                if (q > s.rowEntryStarts[k]) { EXPECT_LT(s.rowEntryPos[q - 1], s.rowEntryPos[q]); }
                EXPECT_EQ(l.cons[static_cast<size_t>(s.rowEntryPos[q])], k);
                vars.push_back(l.vars[static_cast<size_t>(s.rowEntryPos[q])]);
            }
            EXPECT_EQ(vars, rowVars[static_cast<size_t>(k)]) << "row " << k;
        }
        EXPECT_EQ(s.numConsSolver, 4);
        EXPECT_EQ(s.solverJacNnz, 9);
    }
}

TEST(SolverSpace, SplitRowMultiplierIsTheSumOfItsRows) {
    Problem pb;
    pb.build();
    pb.mapIn();
    QX_context* qc = pb.a.qc;
    ASSERT_EQ(qc->pre.numConsSolver, 4);
    qc->pre.solverLambda[0] = 1.5;
    qc->pre.solverLambda[3] = -0.25;
    quarix::fromSolverSpace(qc, nullptr);
    EXPECT_DOUBLE_EQ(qc->prob.lambda[0], 1.25);
}

TEST(SolverSpace, RangedRowWithAnInfiniteSideIsNotSplit) {
    Problem pb;
    QX_context* qc = pb.a.qc;
    quarix::initSolverSpace(qc, 0);
    qc->pre.presolveCUpBnds[0] = 1e30;
    quarix::compactSolverSpace(qc, qc->pre.varShift, qc->pre.conShift, qc->pre.presolveCLoBnds,
                               qc->pre.presolveCUpBnds);
    quarix::splitRangedRows(qc);
    EXPECT_EQ(qc->pre.numConsSolver, 3);
    EXPECT_EQ(qc->pre.splitRow[0], 0);
    EXPECT_EQ(qc->pre.solverJacNnz, 7);
}

TEST(SolverSpace, AllVariablesRemovedKeepsTheFirst) {
    Problem pb;
    pb.build({0, 1, 2, 3}, {0, 1, 2});
    const QxPresolveFields& s = pb.a.qc->pre;
    ASSERT_EQ(s.numVarsSolver, 1);
    EXPECT_EQ(s.varMap[0], 0);
    EXPECT_EQ(s.varMap[1], -1);
    EXPECT_EQ(s.xLoBndsSolver[0], -1.0);
    EXPECT_EQ(s.solverJacNnz, 0);
}

TEST(SolverSpace, QuasiNewtonPatternIsTheDenseUpperTriangle) {
    Problem pb;
    pb.a.qc->inUse.hessopt = 2;
    pb.build({3});
    const QxPresolveFields& s = pb.a.qc->pre;
    ASSERT_EQ(s.solverHessNnz, 6);
    const int rows[6] = {0, 0, 0, 1, 1, 2}, cols[6] = {0, 1, 2, 1, 2, 2};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(s.solverHessIndex1[k], rows[k]);
        EXPECT_EQ(s.solverHessIndex2[k], cols[k]);
    }
}

// The Hessian values reach the solver pattern's rows whatever the order of
// the user entries and whether a variable is removed: every solver entry
// holds the value of the user entry of its pair.
TEST(SolverSpace, HessianValuesFollowTheirPairs) {
    struct Case {
        std::vector<int32_t> rows, cols;
        std::vector<int> removed;
        int32_t inOrder;  // placed in one pass, the values mapped by stretches
    };
    const std::vector<Case> cases = {
        {{0, 0, 1, 2, 3}, {0, 2, 1, 3, 3}, {}, 1},   // rows in order
        {{0, 0, 1, 2, 3}, {0, 2, 1, 3, 3}, {1}, 1},  // and a variable removed
        {{1, 0, 3, 0, 2}, {1, 0, 3, 2, 3}, {}, 0},   // rows interleaved
        {{1, 0, 3, 0, 2}, {1, 0, 3, 2, 3}, {1}, 0},  // and a variable removed
        {{0, 0, 2, 2, 3}, {0, 2, 2, 3, 3}, {}, 1},   // in order, row 1 empty
        {{0, 0, 2, 3, 1}, {0, 2, 3, 3, 1}, {}, 0},   // in order but for the last
        {{0, 0, 2, 3, 1}, {0, 2, 2, 3, 1}, {3}, 0},  // and a variable removed
    };
    for (size_t t = 0; t < cases.size(); ++t) {
        Problem pb(false);
        QX_context* qc = pb.a.qc;
        QxProblemData& p = qc->prob;
        fill(qc, &p.hessIndex1, cases[t].rows);
        fill(qc, &p.hessIndex2, cases[t].cols);
        pb.build(cases[t].removed);
        pb.mapIn();
        const QxPresolveFields& s = qc->pre;
        ASSERT_EQ(s.solverHessNnz, cases[t].removed.empty() ? 5 : 4) << t;
        EXPECT_EQ(s.hessMapInOrder, cases[t].inOrder) << t;
        for (int64_t q = 0; q < s.solverHessNnz; ++q) {
            int64_t k = 0;
            while (k < p.hessNnz && (s.varMap[p.hessIndex1[k]] != s.solverHessIndex1[q] ||
                                     s.varMap[p.hessIndex2[k]] != s.solverHessIndex2[q]))
                ++k;
            ASSERT_LT(k, p.hessNnz) << t << " entry " << q;
            EXPECT_EQ(s.solverHessValues[q], p.hessValues[k]) << t << " entry " << q;
            // Each entry lies within its row, the rows in order.
            const int32_t row = s.solverHessIndex1[q];
            EXPECT_LE(s.solverHessRowStarts[row], q) << t << " entry " << q;
            EXPECT_LT(q, s.solverHessRowStarts[row + 1]) << t << " entry " << q;
            EXPECT_EQ(s.solverHessCols64[q], s.solverHessIndex2[q]) << t << " entry " << q;
        }
        EXPECT_EQ(s.solverHessRowStarts[0], 0) << t;
        EXPECT_EQ(s.solverHessRowStarts[s.numVarsSolver], s.solverHessNnz) << t;
        for (int64_t k = 0; k < p.hessNnz; ++k) {
            const int64_t q = s.hessMap[k];
            if (q < 0) continue;
            EXPECT_EQ(s.solverHessIndex1[q], s.varMap[p.hessIndex1[k]]) << t << " user entry " << k;
            EXPECT_EQ(s.solverHessIndex2[q], s.varMap[p.hessIndex2[k]]) << t << " user entry " << k;
        }
    }
}

TEST(SolverSpace, BoundClassesAndCounts) {
    Problem pb;
    pb.build();
    quarix::classifyVarBounds(pb.a.qc);
    const QxPresolveFields& s = pb.a.qc->pre;
    const int expected[4] = {3, 0, 4, 3};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s.solverVarBndType[j], expected[j]) << j;
    EXPECT_EQ(s.numFixedKept, 1);
    EXPECT_EQ(s.numFreeKept, 1);
    EXPECT_EQ(s.numBoundsKept, 4);
}

}  // namespace
