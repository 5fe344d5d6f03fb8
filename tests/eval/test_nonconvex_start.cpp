// The auxiliary models of the start-point strategies for non-convex
// quadratic models: what each strategy builds in its child context (counts,
// terms, bounds), and how the start point follows from the child's solve.
// The continuous solve is a stand-in: the child hook takes a snapshot of the
// auxiliary model and plays its solve.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "api/model.h"
#include "context/context_internal.h"
#include "context/test_seams.h"
#include "eval/eval_internal.h"
#include "eval_test_util.h"

namespace {

using evaltest::Context;

constexpr double kInf = DBL_MAX;

// The auxiliary model as built, with the terms of equal place summed.
struct Snapshot {
    int n = 0, m = 0;
    std::vector<double> xlo, xup, clo, cup;
    std::map<int, double> objLin;                         // var -> coef
    std::map<std::pair<int, int>, double> conLin;         // (row, var) -> coef
    std::map<std::tuple<int, int, int>, double> quad;     // (owner, i, j) -> user coefficient
    int numL2 = 0;
    QX_l2normStruct l2{};
    std::vector<int> l2Coords, l2Vars;
    std::vector<double> l2Coefs, l2Constants;
    double opttol = 0, feastol = 0, maxtime = 0;
    int maxit = 0, goal = -1;
    QX_puts* puts = nullptr;
};

struct Play {
    int result = 0;          // what the child's solve returns
    bool solved = false;
    Snapshot snap;
    std::vector<double> solution;  // what the child's solve leaves
};
Play* g_play = nullptr;

double mid(double lo, double up) {
    const bool l = lo > -1e20, u = up < 1e20;
    if (l && u) return 0.5 * (lo + up);
    if (l) return lo + 1.0;
    if (u) return up - 1.0;
    return 0.25;
}

void playSolve(QX_context* child, int) {
    g_play->solved = true;
    g_play->solution.clear();
    for (int j = 0; j < child->prob.numVars; ++j) {
        child->prob.x[j] = mid(child->prob.xLoBnds[j], child->prob.xUpBnds[j]);
        g_play->solution.push_back(child->prob.x[j]);
    }
}

void snapshot(QX_context* child, void* data) {
    Play& p = *static_cast<Play*>(data);
    Snapshot& s = p.snap;
    const QX_model* md = child->model;
    s.n = child->prob.numVars;
    s.m = child->prob.numCons;
    s.xlo.assign(child->prob.xLoBnds, child->prob.xLoBnds + s.n);
    s.xup.assign(child->prob.xUpBnds, child->prob.xUpBnds + s.n);
    s.clo.assign(child->prob.cLoBnds, child->prob.cLoBnds + s.m);
    s.cup.assign(child->prob.cUpBnds, child->prob.cUpBnds + s.m);
    for (int64_t k = 0; k < md->linStruct->objNnz; ++k) s.objLin[md->linStruct->objIndexVars[k]] += md->linStruct->objCoefs[k];
    for (int64_t k = 0; k < md->jacEntryCount; ++k)
        if (md->jacEntryKinds[k] == 1) s.conLin[{md->jacEntryCons[k], md->jacEntryVars[k]}] += md->jacEntryCoefs[k];
    for (int64_t k = 0; k < md->hessEntryCount; ++k) {
        const int i = md->hessEntryVars1[k], j = md->hessEntryVars2[k];
        s.quad[{md->hessEntryCons[k], i, j}] += (i == j) ? 0.5 * md->hessEntryCoefs[k] : md->hessEntryCoefs[k];
    }
    s.numL2 = md->numL2norms;
    if (s.numL2 > 0) {
        const QX_l2normStruct* r = md->l2norms[0];
        s.l2 = *r;
        s.l2Coords.assign(r->indexCoords, r->indexCoords + r->nnz);
        s.l2Vars.assign(r->indexVars, r->indexVars + r->nnz);
        s.l2Coefs.assign(r->coefs, r->coefs + r->nnz);
        if (r->constants != nullptr) s.l2Constants.assign(r->constants, r->constants + r->nCoords);
    }
    s.opttol = child->opt.opttol;
    s.feastol = child->opt.feastol;
    s.maxtime = child->opt.maxtime_real;
    s.maxit = child->opt.maxit;
    s.goal = child->prob.objGoal;
    s.puts = child->putsCallback;
    // The child prints nothing, whatever its outlev.
    child->opt.outlev = 6;
    quarix::logPrintf(child, "PROBE FROM THE AUXILIARY MODEL\n");
    child->drv.standInResult = p.result;
    quarix::installTestSeams(child).standInHook = playSolve;
}

// A model of n variables with the given bounds; quadratic and linear terms
// are added by the test, then run() prepares it and runs the strategy.
struct Model {
    Model(int n, double lo, double up, int m = 0) {
        EXPECT_EQ(QX_add_vars(t.qc, n, nullptr), 0);
        for (int j = 0; j < n; ++j) bounds(j, lo, up);
        if (m > 0) {
            EXPECT_EQ(QX_add_cons(t.qc, m, nullptr), 0);
        }
    }
    void bounds(int j, double lo, double up) {
        if (lo > -kInf) {
            EXPECT_EQ(QX_set_var_lobnd(t.qc, j, lo), 0);
        }
        if (up < kInf) {
            EXPECT_EQ(QX_set_var_upbnd(t.qc, j, up), 0);
        }
    }
    void conBounds(int c, double lo, double up) {
        if (lo > -kInf) {
            EXPECT_EQ(QX_set_con_lobnd(t.qc, c, lo), 0);
        }
        if (up < kInf) {
            EXPECT_EQ(QX_set_con_upbnd(t.qc, c, up), 0);
        }
    }
    int run(int h, bool qcqp = false, int childResult = 0) {
        t.prepare();
        QX_context* qc = t.qc;
        qc->inUse.ncvx_qcqp_init = h;
        qc->pre.quadraticProgram = qcqp ? 0 : 1;
        qc->pre.qcqp = qcqp ? 1 : 0;
        qc->eval.objConvexity = -1;
        qc->opt.outlev = 6;
        play.result = childResult;
        g_play = &play;
        QxTestSeams& seams = quarix::installTestSeams(qc);
        seams.startPointChildHook = snapshot;
        seams.startPointHookData = &play;
        start.assign(static_cast<size_t>(qc->prob.numVars), 7.5);
        const int r = quarix::computeBilinearStartPoint(qc, start.data());
        EXPECT_EQ(t.take().find("PROBE"), std::string::npos);
        return r;
    }
    Context t;
    Play play;
    std::vector<double> start;
};

using Lin = std::map<std::pair<int, int>, double>;
using Quad = std::map<std::tuple<int, int, int>, double>;

TEST(NonconvexStart, LinearStrategyOnABoundedProduct) {
    // minimise x0 x1 over [0, 1]^2.
    Model md(2, 0.0, 1.0);
    EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
    EXPECT_EQ(md.run(1), 1);
    const Snapshot& s = md.play.snap;
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(s.m, 3);
    EXPECT_EQ(s.objLin, (std::map<int, double>{{2, 1.0}}));
    EXPECT_EQ(s.conLin, (Lin{{{0, 2}, 1.0}, {{0, 0}, -1.0}, {{0, 1}, -1.0},  // w - x0 - x1 >= -1
                             {{1, 2}, 1.0}, {{1, 0}, -1.0},                  // w - x0 <= 0
                             {{2, 2}, 1.0}, {{2, 1}, -1.0}}));               // w - x1 <= 0
    EXPECT_EQ(s.clo[0], -1.0);
    EXPECT_GE(s.cup[0], 1e20);
    EXPECT_LE(s.clo[1], -1e20);
    EXPECT_EQ(s.cup[1], 0.0);
    EXPECT_EQ(s.cup[2], 0.0);
    // The row of the two zero lower bounds is the bound w >= 0.
    EXPECT_EQ(s.xlo[2], 0.0);
    EXPECT_GE(s.xup[2], 1e20);
    EXPECT_TRUE(s.quad.empty());
    // The original variables keep their bounds; options as the strategy sets them.
    EXPECT_EQ(s.xlo[0], 0.0);
    EXPECT_EQ(s.xup[1], 1.0);
    EXPECT_DOUBLE_EQ(s.opttol, 100.0 * md.t.qc->opt.opttol);
    EXPECT_DOUBLE_EQ(s.feastol, 100.0 * md.t.qc->opt.feastol);
    EXPECT_EQ(s.maxit, 1000);
    EXPECT_EQ(s.maxtime, md.t.qc->opt.maxtime_real);
    EXPECT_EQ(s.goal, 0);
    // The start point is the child's solution of the original variables,
    // inside their bounds.
    ASSERT_TRUE(md.play.solved);
    EXPECT_EQ(md.start[0], md.play.solution[0]);
    EXPECT_EQ(md.start[1], md.play.solution[1]);
    for (double v : md.start) EXPECT_TRUE(v >= 0.0 && v <= 1.0);
}

TEST(NonconvexStart, ProductUnboundedAbovePenaltyOrFiniteRows) {
    for (int h : {2, 1}) {
        Model md(2, 0.0, kInf);
        EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
        EXPECT_EQ(md.run(h), 1);
        const Snapshot& s = md.play.snap;
        EXPECT_EQ(s.n, 3);
        if (h == 2) {
            // s = +1: x0 x1 - w >= 0, and maxAbs (x0 x1 - w) in the objective.
            EXPECT_EQ(s.m, 1);
            EXPECT_EQ(s.conLin, (Lin{{{0, 2}, -1.0}}));
            EXPECT_EQ(s.clo[0], 0.0);
            EXPECT_EQ(s.quad, (Quad{{{0, 0, 1}, 1.0}, {{-1, 0, 1}, 1.0}}));
            EXPECT_EQ(s.objLin, (std::map<int, double>{{2, 0.0}}));  // c w - maxAbs w
        } else {
            // Only the row of the two finite (zero) lower bounds, as w >= 0.
            EXPECT_EQ(s.m, 0);
            EXPECT_EQ(s.xlo[2], 0.0);
            EXPECT_EQ(s.objLin, (std::map<int, double>{{2, 1.0}}));
            EXPECT_TRUE(s.quad.empty());
        }
        for (int j = 0; j < 2; ++j) EXPECT_GE(md.start[j], 0.0);
    }
}

TEST(NonconvexStart, UnboundableProductIsDroppedByTheLinearStrategy) {
    Model md(2, -kInf, kInf);
    EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 2.0), 0);
    EXPECT_EQ(md.run(1), 1);
    const Snapshot& s = md.play.snap;
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.m, 0);
    EXPECT_TRUE(s.objLin.empty());
    EXPECT_TRUE(s.quad.empty());
}

TEST(NonconvexStart, FailedAuxiliarySolveKeepsTheStartPoint) {
    Model md(2, 0.0, 1.0);
    EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
    EXPECT_EQ(md.run(1, false, QX_RC_ITER_LIMIT_FEAS), 0);
    EXPECT_TRUE(md.play.solved);
    EXPECT_EQ(md.start, std::vector<double>(2, 7.5));
}

TEST(NonconvexStart, NothingWithoutAStrategy) {
    Model md(2, 0.0, 1.0);
    EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
    EXPECT_EQ(md.run(0), 0);
    EXPECT_FALSE(md.play.solved);
    EXPECT_EQ(md.start, std::vector<double>(2, 7.5));
}

TEST(NonconvexStart, SquaresReplacedOrKept) {
    // -x0^2 over [-2, 1] under the linear strategy: w in [0, 4] with the
    // user's coefficient.
    {
        Model md(1, -2.0, 1.0);
        EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 0, -1.0), 0);
        EXPECT_EQ(md.run(1), 1);
        const Snapshot& s = md.play.snap;
        EXPECT_EQ(s.n, 2);
        EXPECT_EQ(s.m, 0);
        EXPECT_EQ(s.xlo[1], 0.0);
        EXPECT_EQ(s.xup[1], 4.0);
        EXPECT_EQ(s.objLin, (std::map<int, double>{{1, -1.0}}));
        EXPECT_GE(md.start[0], -2.0);
        EXPECT_LE(md.start[0], 1.0);
    }
    // x0^2 + x0 x1 over [0.5, 1]^2 (indefinite) under the hybrid strategy:
    // the convex square stays, the product gets its McCormick rows.
    {
        Model md(2, 0.5, 1.0);
        EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 0, 1.0), 0);
        EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
        EXPECT_EQ(md.run(2), 1);
        const Snapshot& s = md.play.snap;
        EXPECT_EQ(s.n, 3);
        EXPECT_EQ(s.m, 4);
        EXPECT_EQ(s.quad, (Quad{{{-1, 0, 0}, 1.0}}));
        EXPECT_EQ(s.objLin, (std::map<int, double>{{2, 1.0}}));
        EXPECT_EQ(s.clo[0], -0.25);  // w - 0.5 x0 - 0.5 x1 >= -0.25
        EXPECT_EQ(s.clo[1], -1.0);   // w - x0 - x1 >= -1
        EXPECT_EQ(s.cup[2], -0.5);   // w - x0 - 0.5 x1 <= -0.5
        EXPECT_EQ(s.cup[3], -0.5);   // w - 0.5 x0 - x1 <= -0.5
        EXPECT_EQ(s.conLin.at({2, 0}), -1.0);
        EXPECT_EQ(s.conLin.at({2, 1}), -0.5);
    }
    // A convex objective is kept whole under the hybrid strategy.
    {
        Model md(2, -kInf, kInf);
        EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 0, 1.0), 0);
        EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 1, 1, 1.0), 0);
        EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
        EXPECT_EQ(md.run(2), 1);
        const Snapshot& s = md.play.snap;
        EXPECT_EQ(s.n, 2);
        EXPECT_EQ(s.m, 0);
        EXPECT_EQ(s.quad, (Quad{{{-1, 0, 0}, 1.0}, {{-1, 1, 1}, 1.0}, {{-1, 0, 1}, 1.0}}));
    }
}

TEST(NonconvexStart, QuadraticConstraintUnderEachStrategy) {
    // minimise 3 x0 subject to x0 x1 >= 1 (constraint 0) and a linear row,
    // x in [0, 2]^2.
    for (int h : {1, 3}) {
        Model md(2, 0.0, 2.0, 2);
        EXPECT_EQ(QX_add_obj_linear_term(md.t.qc, 0, 3.0), 0);
        EXPECT_EQ(QX_add_con_quadratic_term(md.t.qc, 0, 0, 1, 1.0), 0);
        md.conBounds(0, 1.0, kInf);
        EXPECT_EQ(QX_add_con_linear_term(md.t.qc, 1, 0, 1.0), 0);
        EXPECT_EQ(QX_add_con_linear_term(md.t.qc, 1, 1, 1.0), 0);
        md.conBounds(1, -kInf, 3.0);
        EXPECT_EQ(md.run(h, true), 1);
        const Snapshot& s = md.play.snap;
        EXPECT_EQ(s.n, 3) << h;
        EXPECT_EQ(s.objLin.at(0), 3.0);  // bounded below by x0 >= 0
        EXPECT_EQ(s.conLin.at({0, 2}), 1.0);
        EXPECT_EQ(s.conLin.at({1, 0}), 1.0);
        EXPECT_EQ(s.conLin.at({1, 1}), 1.0);
        EXPECT_EQ(s.clo[0], 1.0);
        EXPECT_EQ(s.cup[1], 3.0);
        if (h == 1) {
            EXPECT_EQ(s.m, 2 + 3);  // three McCormick rows; w >= 0 from the zero lower bounds
            EXPECT_EQ(s.clo[2], -4.0);
            EXPECT_EQ(s.xlo[2], 0.0);
        } else {
            // s = -1 (finite lower bound, c > 0): -x0 x1 + w >= 0 and
            // -3 x0 x1 + 3 w in the objective (maxAbs 3).
            EXPECT_EQ(s.m, 3);
            EXPECT_EQ(s.quad, (Quad{{{2, 0, 1}, -1.0}, {{-1, 0, 1}, -3.0}}));
            EXPECT_EQ(s.conLin.at({2, 2}), 1.0);
            EXPECT_EQ(s.objLin.at(2), 3.0);
        }
        for (double v : md.start) EXPECT_TRUE(v >= 0.0 && v <= 2.0);
    }
}

TEST(NonconvexStart, CvxquadSplitsTheFormByItsEigenvalues) {
    // minimise x0 x1 over [-1, 1]^2: eigenvalues +-1/2 of the form's matrix.
    Model md(2, -1.0, 1.0);
    EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
    EXPECT_EQ(md.run(4), 1);
    const Snapshot& s = md.play.snap;
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(s.m, 1);
    // Positive part 1/4 (x0 + x1)^2 as all e*e terms.
    ASSERT_EQ(s.quad.size(), 3u);
    EXPECT_NEAR(s.quad.at({-1, 0, 0}), 0.25, 1e-14);
    EXPECT_NEAR(s.quad.at({-1, 1, 1}), 0.25, 1e-14);
    EXPECT_NEAR(s.quad.at({-1, 0, 1}), 0.5, 1e-14);
    // The cone variable t in [0, radius2 = 2] enters with lambda = -1/2.
    EXPECT_NEAR(s.objLin.at(2), -0.5, 1e-14);
    EXPECT_EQ(s.xlo[2], 0.0);
    EXPECT_EQ(s.xup[2], 2.0);
    // || (1 - t, 2 v'x) || - t <= 1 with v = (1, -1)/sqrt 2 up to sign.
    EXPECT_EQ(s.conLin, (Lin{{{0, 2}, -1.0}}));
    EXPECT_EQ(s.cup[0], 1.0);
    ASSERT_EQ(s.numL2, 1);
    EXPECT_EQ(s.l2.nCoords, 2);
    EXPECT_EQ(s.l2.constraint, 0);
    EXPECT_EQ(s.l2Coords, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(s.l2Vars, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(s.l2Coefs[0], -1.0);
    EXPECT_NEAR(std::fabs(s.l2Coefs[1]), std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(s.l2Coefs[1], -s.l2Coefs[2], 1e-14);
    EXPECT_EQ(s.l2Constants, (std::vector<double>{1.0, 0.0}));
}

TEST(NonconvexStart, CvxquadNeedsTheMathKit) {
    Model md(2, -1.0, 1.0);
    EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
    md.t.qc->opt.blasoption = 0;
    EXPECT_EQ(md.run(4), 1);
    // Not handled by cones: the product is replaced (all bounds finite).
    EXPECT_EQ(md.play.snap.n, 3);
    EXPECT_EQ(md.play.snap.m, 4);
    EXPECT_EQ(md.play.snap.numL2, 0);
}

}  // namespace

namespace {

TEST(NonconvexStart, ConstraintConvexityIsDecidedAndCached) {
    // Constraint 0: x0^2 + x1^2 <= 4 (convex, kept whole); constraint 1:
    // x0 x1 >= 0.5 (not convex, replaced); constraint 2: linear.
    Model md(2, 0.0, 3.0, 3);
    EXPECT_EQ(QX_add_obj_linear_term(md.t.qc, 0, 1.0), 0);
    EXPECT_EQ(QX_add_con_quadratic_term(md.t.qc, 0, 0, 0, 1.0), 0);
    EXPECT_EQ(QX_add_con_quadratic_term(md.t.qc, 0, 1, 1, 1.0), 0);
    md.conBounds(0, -kInf, 4.0);
    EXPECT_EQ(QX_add_con_quadratic_term(md.t.qc, 1, 0, 1, 1.0), 0);
    md.conBounds(1, 0.5, kInf);
    EXPECT_EQ(QX_add_con_linear_term(md.t.qc, 2, 1, 1.0), 0);
    md.conBounds(2, -kInf, 2.5);
    // The check of the presolve has run: a cache with every entry undecided.
    quarix::allocIntArray(md.t.qc, &md.t.qc->eval.conConvexity, 3);
    std::fill(md.t.qc->eval.conConvexity, md.t.qc->eval.conConvexity + 3, -1);
    EXPECT_EQ(md.run(2, true), 1);
    const int32_t* cache = md.t.qc->eval.conConvexity;
    EXPECT_EQ(cache[0], 1);
    EXPECT_EQ(cache[1], 0);
    EXPECT_EQ(cache[2], 0);
    const Snapshot& s = md.play.snap;
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(s.m, 3 + 3);  // McCormick rows over [0, 3]^2; the zero lower bounds give w >= 0
    EXPECT_EQ(s.quad, (Quad{{{0, 0, 0}, 1.0}, {{0, 1, 1}, 1.0}}));
    EXPECT_EQ(s.conLin.at({1, 2}), 1.0);
    EXPECT_EQ(s.cup[0], 4.0);
}

TEST(NonconvexStart, CvxquadOnAConstraint) {
    // minimise x0 subject to x0 x1 <= 0.5 over [-1, 1]^2.
    Model md(2, -1.0, 1.0, 1);
    EXPECT_EQ(QX_add_obj_linear_term(md.t.qc, 0, 1.0), 0);
    EXPECT_EQ(QX_add_con_quadratic_term(md.t.qc, 0, 0, 1, 1.0), 0);
    md.conBounds(0, -kInf, 0.5);
    EXPECT_EQ(md.run(4, true), 1);
    const Snapshot& s = md.play.snap;
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(s.m, 2);
    EXPECT_NEAR(s.quad.at({0, 0, 0}), 0.25, 1e-14);
    EXPECT_NEAR(s.quad.at({0, 1, 1}), 0.25, 1e-14);
    EXPECT_NEAR(s.quad.at({0, 0, 1}), 0.5, 1e-14);
    EXPECT_NEAR(s.conLin.at({0, 2}), -0.5, 1e-14);  // lambda t in the constraint
    EXPECT_EQ(s.conLin.at({1, 2}), -1.0);           // the cone row
    EXPECT_EQ(s.numL2, 1);
    EXPECT_EQ(s.l2.constraint, 1);
    EXPECT_EQ(s.objLin, (std::map<int, double>{{0, 1.0}}));
}

}  // namespace

namespace {

TEST(NonconvexStart, OutOfMemoryAnywhereLeavesNothingBehind) {
    // Each allocation in turn fails, in the parent's work arrays (the
    // parent's fatal exit) or in the child (its calls fail, the start point
    // stays); the sanitizer build checks that nothing leaks.
    for (int h : {1, 4}) {
        bool completed = false;
        for (long fail = 1; fail < 400 && !completed; ++fail) {
            Model md(2, -1.0, 1.0, 1);
            EXPECT_EQ(QX_add_obj_quadratic_term(md.t.qc, 0, 1, 1.0), 0);
            EXPECT_EQ(QX_add_con_quadratic_term(md.t.qc, 0, 0, 1, 1.0), 0);
            md.conBounds(0, -kInf, 0.5);
            md.t.prepare();
            QX_context* qc = md.t.qc;
            qc->inUse.ncvx_qcqp_init = h;
            qc->pre.qcqp = 1;
            qc->eval.objConvexity = -1;
            // The child's solve is played, so that only the allocations fail.
            Play play;
            g_play = &play;
            QxTestSeams& seams = quarix::installTestSeams(qc);
            seams.startPointChildHook = snapshot;
            seams.startPointHookData = &play;
            std::vector<double> start(2, 7.5);
            quarix::setAllocFailureCountdown(fail);
            const int rc = quarix::qxGuard(qc, [&] { return quarix::computeBilinearStartPoint(qc, start.data()); });
            quarix::setAllocFailureCountdown(0);
            if (rc == 1) {
                completed = true;
            } else if (rc == 0) {
                EXPECT_EQ(start, std::vector<double>(2, 7.5));
            } else {
                EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
            }
        }
        EXPECT_TRUE(completed) << h;
    }
}

}  // namespace
