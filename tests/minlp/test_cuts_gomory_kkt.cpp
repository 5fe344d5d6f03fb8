// Gomory cuts from the KKT system of a node's interior-point solve: node
// contexts (creator kind 1) solved by the direct method without crossover;
// every stored cut must hold at every feasible mixed-integer point (by
// enumeration) and cut off a relaxation optimum that is a vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "api/api_internal.h"
#include "api/api_test_util.h"
#include "context/context.h"
#include "context/creator_kind.h"
#include "context/problem.h"
#include "context/test_seams.h"
#include "minlp/cuts_continuous.h"
#include "params/params.h"
#include "minlp/cuts_gomory_kkt.h"
#include "minlp_subproblem_util.h"
#include "node_relaxation_util.h"
#include "support/mip_test_models.h"

namespace {

constexpr int kB = QX_VARTYPE_BINARY;
constexpr int kI = QX_VARTYPE_INTEGER;
constexpr int kC = QX_VARTYPE_CONTINUOUS;
constexpr double kInf = 1e20;

struct LinRow {
    std::vector<std::pair<int, double>> terms;
    double lo, up;
};

// min sum (x_j - target_j)^2 over linear rows: convex, a vertex optimum
// when the targets lie in the normal cone of a vertex.
struct QpModel {
    std::vector<int> types;
    std::vector<double> lo, up, target;
    std::vector<LinRow> rows;
};

int buildQp(QX_context* qc, const QpModel& m) {
    const int n = static_cast<int>(m.types.size());
    int rc = QX_add_vars(qc, n, nullptr);
    for (int j = 0; rc == 0 && j < n; ++j) {
        rc = QX_set_var_type(qc, j, m.types[j]);
        if (rc == 0) rc = QX_set_var_lobnd(qc, j, m.lo[j]);
        if (rc == 0) rc = QX_set_var_upbnd(qc, j, m.up[j]);
        if (rc == 0) rc = QX_add_obj_quadratic_term(qc, j, j, 1.0);
        if (rc == 0) rc = QX_add_obj_linear_term(qc, j, -2.0 * m.target[j]);
    }
    for (const LinRow& r : m.rows) {
        int c = -1;
        if (rc == 0) rc = QX_add_con(qc, &c);
        if (rc == 0 && r.lo > -kInf) rc = QX_set_con_lobnd(qc, c, r.lo);
        if (rc == 0 && r.up < kInf) rc = QX_set_con_upbnd(qc, c, r.up);
        for (const auto& t : r.terms)
            if (rc == 0) rc = QX_add_con_linear_term(qc, c, t.first, t.second);
    }
    return rc;
}

// The root relaxation with the Gomory flag set, read for the Gomory cuts.
class NodeSolve : public minlptest::NodeRelaxation {
public:
    explicit NodeSolve(const std::function<int(QX_context*)>& build) : NodeRelaxation(build, 1, 0) {}
    int solve() { return NodeRelaxation::solve(kMinlpCutGomory); }
    int cuts() const { return NodeRelaxation::cuts(kMinlpCutGomory); }
    double excess(int i, const std::vector<double>& p) const { return NodeRelaxation::excess(kMinlpCutGomory, i, p); }
};

// Every integer point in the box of the integer variables (index list),
// with the continuous ones left to the caller.
void forEachIntegerPoint(const std::vector<int>& ints, const std::vector<double>& lo, const std::vector<double>& up,
                         std::vector<double> p, const std::function<void(const std::vector<double>&)>& fn,
                         size_t k = 0) {
    if (k == ints.size()) {
        fn(p);
        return;
    }
    const int j = ints[k];
    for (double v = lo[j]; v <= up[j] + 1e-9; v += 1.0) {
        p[j] = v;
        forEachIntegerPoint(ints, lo, up, p, fn, k + 1);
    }
}

// The largest excess of any stored cut over the feasible mixed-integer
// points; continuous variables are placed at the ends of their feasible
// interval (the cut is linear, its largest value lies there).
using Interval = std::function<bool(const std::vector<double>& p, double* a, double* b)>;
double worstExcess(const NodeSolve& s, const std::vector<int>& ints, int cont, const std::vector<double>& lo,
                   const std::vector<double>& up, const Interval& interval,
                   const std::function<bool(const std::vector<double>&)>& feasible) {
    double worst = -DBL_MAX;
    int feasiblePoints = 0;
    forEachIntegerPoint(ints, lo, up, std::vector<double>(lo.size(), 0.0), [&](const std::vector<double>& base) {
        std::vector<double> p = base;
        std::vector<double> ends;
        if (cont >= 0) {
            double a = 0.0, b = 0.0;
            if (!interval(p, &a, &b) || a > b) return;
            ends = {a, b};
        } else {
            ends = {0.0};
        }
        for (double e : ends) {
            if (cont >= 0) p[cont] = e;
            if (!feasible(p)) continue;
            ++feasiblePoints;
            for (int i = 0; i < s.cuts(); ++i) worst = std::max(worst, s.excess(i, p));
        }
    });
    EXPECT_GT(feasiblePoints, 0);
    return worst;
}

bool rowsHold(const QpModel& m, const std::vector<double>& p) {
    for (const LinRow& r : m.rows) {
        double v = 0.0;
        for (const auto& t : r.terms) v += t.second * p[t.first];
        if (v < r.lo - 1e-9 || v > r.up + 1e-9) return false;
    }
    return true;
}

// Two rows meeting at a fractional vertex (x0 = x1 = 8.5/3.1) that the
// objective pulls into; the bounds the presolve derives (4) leave it.
QpModel vertexModel() {
    return {{kI, kI}, {0, 0}, {10, 10}, {5, 5}, {{{{0, 1.0}, {1, 2.1}}, -kInf, 8.5}, {{{0, 2.1}, {1, 1.0}}, -kInf, 8.5}}};
}
// The same vertex with a continuous variable in the first row and a
// ranged row, an equality and a row bounded below.
QpModel mixedVertexModel() {
    return {{kI, kI, kC},
            {0, 0, 0},
            {10, 10, 4},
            {5, 5, -3},
            {{{{0, 1.0}, {1, 2.1}, {2, 1.0}}, -kInf, 8.5},
             {{{0, -2.1}, {1, -1.0}}, -8.5, kInf},
             {{{0, 1.0}, {2, 1.0}}, -1.0, 20.0}}};
}
// A third row through the vertex: more active rows than variables in them.
QpModel degenerateVertexModel() {
    QpModel m = vertexModel();
    m.rows.push_back({{{0, 1.0}, {1, 1.0}}, -kInf, 17.0 / 3.1});
    return m;
}

}  // namespace

TEST(GomoryKkt, CutsHoldAtEveryIntegerPointAndCutOffAVertex) {
    for (const QpModel& m : {vertexModel(), mixedVertexModel(), degenerateVertexModel()}) {
        NodeSolve s([&](QX_context* qc) { return buildQp(qc, m); });
        EXPECT_EQ(s.solve(), 0) << m.types.size() << " variables, at " << s.x[0] << ", " << s.x[1];
        ASSERT_GE(s.cuts(), 1);
        std::vector<int> ints;
        int cont = -1;
        for (size_t j = 0; j < m.types.size(); ++j)
            if (m.types[j] == kC) cont = static_cast<int>(j);
            else ints.push_back(static_cast<int>(j));
        const double worst = worstExcess(
            s, ints, cont, m.lo, m.up,
            [&](const std::vector<double>&, double* a, double* b) {
                *a = m.lo[cont];
                *b = m.up[cont];
                return true;
            },
            [&](const std::vector<double>& p) { return rowsHold(m, p); });
        EXPECT_LE(worst, 1e-7);
        // The relaxation optimum, a vertex, is cut off by some cut.
        EXPECT_NEAR(s.x[0], 8.5 / 3.1, 1e-5);
        double deepest = -DBL_MAX;
        for (int i = 0; i < s.cuts(); ++i) deepest = std::max(deepest, s.excess(i, s.x));
        EXPECT_GT(deepest, 1e-3);
    }
}

TEST(GomoryKkt, CutsOfTheTestModelsHoldAtEveryFeasiblePoint) {
    using miptest::Tm;
    for (Tm tm : {Tm::k1, Tm::k2}) {
        const miptest::TmShape& shape = miptest::tmShape(tm);
        NodeSolve s([&](QX_context* qc) { return miptest::buildTm(qc, tm); });
        EXPECT_EQ(s.solve(), 0) << shape.name << s.out;
        EXPECT_GE(s.cuts(), 1) << shape.name;
        std::vector<int> ints;
        int cont = -1;
        for (size_t j = 0; j < shape.types.size(); ++j)
            if (shape.types[j] == kC) cont = static_cast<int>(j);
            else ints.push_back(static_cast<int>(j));
        const Interval interval = [&](const std::vector<double>& p, double* a, double* b) {
            *a = shape.lo[cont];
            *b = shape.up[cont];
            if (tm == Tm::k1) {  // exp(0.5x) <= 2 + 4y1 + 6y2 + 1.5n and x <= 3 + 2.5y3
                *b = std::min({*b, 3.0 + 2.5 * p[3], 2.0 * std::log(2.0 + 4.0 * p[1] + 6.0 * p[2] + 1.5 * p[4])});
            }
            return true;
        };
        const double worst = worstExcess(s, ints, cont, shape.lo, shape.up, interval, [&](const std::vector<double>& p) {
            return miptest::evaluateTm(tm, p).violation <= 1e-9;
        });
        EXPECT_LE(worst, 1e-6) << shape.name;
    }
}

TEST(GomoryKkt, ResultsOfTheRun) {
    // An integral relaxation leaves the store as it was: -1.
    {
        QpModel m = vertexModel();
        m.target = {1.0, 1.0};
        NodeSolve s([&](QX_context* qc) { return buildQp(qc, m); });
        const std::vector<double> old{1.0, 1.0};
        quarix::cutsStoreBegin(s.qc, kMinlpCutGomory, 1);
        quarix::cutsStoreAddDense(s.qc, kMinlpCutGomory, old.data(), -DBL_MAX, 5.0);
        EXPECT_EQ(s.solve(), -1);
        EXPECT_EQ(s.cuts(), 1);
    }
    // User variable scalings: -1.
    {
        NodeSolve s([&](QX_context* qc) {
            const int rc = buildQp(qc, vertexModel());
            return rc != 0 ? rc : QX_set_var_scaling(qc, 0, 2.0, 0.0);
        });
        EXPECT_EQ(s.solve(), -1);
        EXPECT_EQ(s.cuts(), 0);
    }
    // A fixed variable kept in the interior-point system: -2.
    {
        QpModel m = mixedVertexModel();
        m.lo[2] = m.up[2] = 0.0;
        NodeSolve s([&](QX_context* qc) { return buildQp(qc, m); });
        s.option("presolve", 0);
        EXPECT_EQ(s.solve(), -2);
        EXPECT_EQ(s.cuts(), 0);
    }
    // The last candidate (z, free) gets no cut; the cuts of the others are
    // still handed over: 0.
    {
        QpModel m = vertexModel();
        m.types.insert(m.types.end(), {kI, kC});
        m.lo.insert(m.lo.end(), {-kInf, 0.0});
        m.up.insert(m.up.end(), {kInf, 10.0});
        m.target.insert(m.target.end(), {5.0, 5.0});
        m.rows.push_back({{{2, 1.0}, {3, 1.0}}, -kInf, 1.5});
        NodeSolve s([&](QX_context* qc) { return buildQp(qc, m); });
        s.option("presolve", 0);  // z keeps no bound
        EXPECT_EQ(s.solve(), 0);
        ASSERT_GE(s.cuts(), 1);
        EXPECT_NEAR(s.x[2], 0.75, 1e-6);
        for (int i = 0; i < s.cuts(); ++i) {
            double rhs = 0.0;
            const double* a = quarix::cutsStoreRow(s.qc, kMinlpCutGomory, i, &rhs);
            EXPECT_EQ(a[2], 0.0);
            for (double x0 = 0; x0 <= 10; ++x0)
                for (double x1 = 0; x1 <= 10; ++x1)
                    if (rowsHold(vertexModel(), {x0, x1})) {
                        EXPECT_LE(a[0] * x0 + a[1] * x1 + a[3] * 1.0 - rhs, 1e-7);
                    }
        }
    }
}

// One row over n continuous variables and an integer: n + 1 variables
// against one active row leave n variables to fix, at most 1000.
TEST(GomoryKkt, AThousandVariablesToFixAreProcessed) {
    for (const int n : {1000, 1001}) {
        QpModel m;
        LinRow row{{}, -kInf, 0.5 * n + 2.5};
        for (int j = 0; j < n; ++j) {
            m.types.push_back(kC);
            m.lo.push_back(0.0);
            m.up.push_back(10.0);
            m.target.push_back(1.0);
            row.terms.push_back({j, 1.0});
        }
        m.types.push_back(kI);
        m.lo.push_back(0.0);
        m.up.push_back(10.0);
        m.target.push_back(3.0);
        row.terms.push_back({n, 1.0});
        m.rows.push_back(row);
        NodeSolve s([&](QX_context* qc) { return buildQp(qc, m); });
        s.option("opttol", 1e-8);  // only the row is active: its slack is far below feastol
        const int result = s.solve();
        EXPECT_NEAR(s.x[static_cast<size_t>(n)], 2.5, 1e-6);
        EXPECT_NE(result, NodeSolve::kNotRun);
        if (n == 1000) EXPECT_NE(result, -2);
        else EXPECT_EQ(result, -2);
    }
}

TEST(GomoryKkt, CandidatesLieFartherThanAHundredthFromAnInteger) {
    const struct {
        double x;
        bool candidate;
    } cases[] = {{0.01, false}, {0.0100001, true}, {3.5, true}, {4.0, false}, {-0.01, false}, {-2.3, true}};
    for (const auto& k : cases) EXPECT_EQ(quarix::cutsGomoryCandidate(k.x), k.candidate) << k.x;
}

// Tiny coefficients go when their variable is bounded on their sign's
// side; the bound's share moves to the right-hand side when it would
// otherwise tighten the cut.
TEST(GomoryKkt, TinyCoefficientsAreDropped) {
    const struct {
        double coef, lo, up;
        double kept;   // coefficient afterwards
        double shift;  // added to the right-hand side
    } cases[] = {
        {5e-9, 0.0, kInf, 0.0, 0.0},       // finite lower bound
        {-5e-9, 0.0, kInf, -5e-9, 0.0},    // no finite upper bound
        {-5e-9, 0.0, 3.0, 0.0, 1.5e-8},    // upper bound 3: -5e-9 x >= -1.5e-8
        {5e-9, -2.0, kInf, 0.0, 1e-8},     // lower bound -2: 5e-9 x >= -1e-8
        {2e-8, 0.0, kInf, 2e-8, 0.0},      // not tiny
        {1e-17, 0.0, kInf, 1e-17, 0.0},    // at most 2^-52: left alone
    };
    for (const auto& k : cases) {
        quarix::CutsKktView v;
        v.n = 1;
        v.lo = &k.lo;
        v.up = &k.up;
        double cut = k.coef, rhs = 0.0;
        quarix::CUTSdropTinyCoefs(v, 1e20, &cut, &rhs);
        EXPECT_EQ(cut, k.kept) << k.coef << " " << k.lo << " " << k.up;
        EXPECT_NEAR(rhs, k.shift, 1e-22) << k.coef;
    }
}

// An inactive quadratic row x0^2 + v^2 <= 100 with v free and in no other
// row: unless the problem is known to be convex the row leaves the tableau
// rows, so v keeps coefficient 0 and the cuts are made; with it kept, v
// enters every row with the small weight of the inactive row and, being
// free, leaves no valid rounding.
TEST(GomoryKkt, InactiveNonlinearRowsLeaveUnlessConvex) {
    for (const int convex : {0, 1}) {
        SCOPED_TRACE(convex);
        QpModel m = vertexModel();
        m.types.push_back(kC);
        m.lo.push_back(-kInf);
        m.up.push_back(kInf);
        m.target.push_back(1.0);
        NodeSolve s([&](QX_context* qc) {
            int rc = buildQp(qc, m);
            int c = -1;
            if (rc == 0) rc = QX_add_con(qc, &c);
            if (rc == 0) rc = QX_set_con_upbnd(qc, c, 100.0);
            if (rc == 0) rc = QX_add_con_quadratic_term(qc, c, 0, 0, 1.0);
            if (rc == 0) rc = QX_add_con_quadratic_term(qc, c, 2, 2, 1.0);
            return rc;
        });
        s.option("convex", convex);
        const int result = s.solve();
        EXPECT_NEAR(s.x[2], 1.0, 1e-6);
        if (convex == 0) {
            EXPECT_EQ(result, 0);
            ASSERT_GE(s.cuts(), 1);
            for (int i = 0; i < s.cuts(); ++i) {
                double rhs = 0.0;
                EXPECT_EQ(quarix::cutsStoreRow(s.qc, kMinlpCutGomory, i, &rhs)[2], 0.0);
            }
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(s.cuts(), 0);
        }
    }
}
