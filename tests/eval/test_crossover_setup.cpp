// The working set and the first trust-region radius of the crossover from
// a barrier solution into the active-set method.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "context/context.h"
#include "eval/eval_internal.h"
#include "eval_test_util.h"

namespace {

using evaltest::Context;

// The active-set fields of a small problem, owned by the test.
struct Crossover {
    Crossover(int n, int m) : x(n), lo(n, -1e30), up(n, 1e30), varType(n, 0), conType(m, 0), mult(m + n, 0.0) {}
    // Items, their slacks and rows (one entry per item unless given).
    std::vector<double> x, lo, up;
    std::vector<int> varType, conType;
    std::vector<double> mult;
    int nEq = 0;
    std::vector<double> slacks;
    std::vector<int> rows, vars;
    std::vector<double> values;
    std::vector<double> norms;
    std::vector<int> itemMarks, varMarks;
    double radius = 1.0;

    void item(double slack, double rowValue, int var = 0) {
        slacks.push_back(slack);
        rows.push_back(static_cast<int>(slacks.size()));
        vars.push_back(var);
        values.push_back(rowValue);
    }
    void install(QX_context* qc) {
        QxActiveSetFields& a = qc->as;
        a.asNumVars = static_cast<int32_t>(x.size());
        a.asNumCons = static_cast<int32_t>(conType.size());
        a.asX = x.data();
        a.asXLoBnds = lo.data();
        a.asXUpBnds = up.data();
        a.asVarBndType = varType.data();
        a.asConBndType = conType.data();
        a.asMultipliers = mult.data();
        a.asNumEqCons = nEq;
        a.asNumItems = static_cast<int32_t>(slacks.size());
        a.asItemSlacks = slacks.data();
        a.asItemNnz = static_cast<int64_t>(values.size());
        a.asItemRows = rows.data();
        a.asItemVars = vars.data();
        a.asItemValues = values.data();
        norms.assign(slacks.size() + 1, -1.0);
        itemMarks.assign(slacks.size() + 1, 9);
        varMarks.assign(x.size() + 1, 9);
        a.asItemRowNorms = norms.data();
        a.asItemMarks = itemMarks.data();
        a.asVarMarks = varMarks.data();
        a.asTrustRadius = radius;
    }
};

// The fields point into the test's vectors: detach them before the
// context goes.
struct Detach {
    QX_context* qc;
    ~Detach() { qc->as = QxActiveSetFields{}; }
};

TEST(CrossoverInit, MoreEqualitiesThanVariables) {
    Context t;
    Detach d{t.qc};
    Crossover c(2, 4);
    c.conType = {4, 4, 4, 1};
    c.nEq = 3;
    for (int i = 0; i < 3; ++i) c.item(0.0, 1.0);
    c.item(0.0, 1.0);  // the inequality, active: would enter if there were room
    c.varType = {4, 4};
    c.install(t.qc);
    quarix::crossoverInit(t.qc);
    const QxActiveSetFields& a = t.qc->as;
    EXPECT_EQ(a.asWorkSize, 2);
    EXPECT_EQ(a.asWorkEq, 2);
    EXPECT_EQ(a.asWorkIneq, 0);
    EXPECT_EQ(a.asWorkBnds, 0);
    EXPECT_EQ(std::vector<int>(c.itemMarks.begin(), c.itemMarks.begin() + 4), (std::vector<int>{1, 2, 0, 0}));
    EXPECT_EQ(std::vector<int>(c.varMarks.begin(), c.varMarks.begin() + 2), (std::vector<int>{0, 0}));
}

TEST(CrossoverInit, VariableMarksByBoundType) {
    struct Case {
        const char* name;
        int type;
        double x, lo, up, mult;
        int mark;
    } cases[] = {
        {"both, 5e-5 from lower, 1e-3 from upper", 3, 5e-5, 0.0, 1.05e-3, 0.0, -1},
        {"both, nearer the upper", 3, 1.0 - 5e-5, 0.0, 1.0, 0.0, 1},
        {"both, inside, no multiplier", 3, 0.5, 0.0, 1.0, 0.0, 0},
        {"both, inside, multiplier", 3, 0.5, 0.0, 1.0, 2e-3, -1},
        {"lower only, inside", 1, 1.0, 0.0, 1e30, 0.0, 0},
        {"lower only, active", 1, 1e-5, 0.0, 1e30, 0.0, -1},
        {"upper only, multiplier", 2, -3.0, -1e30, 0.0, -5e-3, 1},
        {"fixed", 4, 1.0, 1.0, 1.0, 0.0, -1},
        {"free", 0, 1.0, -1e30, 1e30, 1.0, 0},
    };
    for (const Case& k : cases) {
        Context t;
        Detach d{t.qc};
        Crossover c(1, 0);
        c.x[0] = k.x;
        c.lo[0] = k.lo;
        c.up[0] = k.up;
        c.varType[0] = k.type;
        c.mult[0] = k.mult;
        c.install(t.qc);
        quarix::crossoverInit(t.qc);
        EXPECT_EQ(c.varMarks[0], k.mark) << k.name;
        EXPECT_EQ(t.qc->as.asWorkBnds, k.mark != 0 ? 1 : 0) << k.name;
        EXPECT_EQ(t.qc->as.asWorkSize, k.mark != 0 ? 1 : 0) << k.name;
    }
}

TEST(CrossoverInit, InequalityItemsAndTheNearerSide) {
    Context t;
    Detach d{t.qc};
    // Constraints: 0 equality, 1 one-sided inactive, 2 two-sided (upper side
    // nearer), 3 one-sided inactive with a multiplier, 4 one-sided with a
    // zero row.
    Crossover c(6, 5);
    c.conType = {4, 1, 3, 2, 1};
    c.nEq = 1;
    c.item(0.0, 1.0);        // item 0: constraint 0
    c.item(2.0, 4.0);        // item 1: constraint 1
    c.item(0.5, 1.0);        // item 2: constraint 2, lower side
    c.item(5e-5, 1.0);       // item 3: constraint 2, upper side
    c.item(3.0, -1.0);       // item 4: constraint 3
    c.item(1.0, 0.0);        // item 5: constraint 4, zero row
    c.mult[3] = 0.5;
    c.install(t.qc);
    quarix::crossoverInit(t.qc);
    EXPECT_EQ(std::vector<double>(c.norms.begin(), c.norms.begin() + 6),
              (std::vector<double>{1.0, 4.0, 1.0, 1.0, 1.0, 0.0}));
    EXPECT_EQ(std::vector<int>(c.itemMarks.begin(), c.itemMarks.begin() + 6),
              (std::vector<int>{1, 0, 0, 2, 3, 4}));
    const QxActiveSetFields& a = t.qc->as;
    EXPECT_EQ(a.asWorkEq, 1);
    EXPECT_EQ(a.asWorkIneq, 3);
    EXPECT_EQ(a.asWorkSize, 4);

    // The step: item 1 (slack 2, row norm 4) limits it to 0.45; item 2 is
    // out of the working set too (0.9 * 0.5); free variables do not limit.
    double radius = 0.0, step = 0.0;
    quarix::crossoverMaxStep(t.qc, &radius, &step);
    EXPECT_DOUBLE_EQ(step, 0.45);
    EXPECT_DOUBLE_EQ(radius, 1.2);
}

TEST(CrossoverMaxStep, ClampsAndRadius) {
    {
        // Nothing inactive: the largest double becomes 1e12.
        Context t;
        Detach d{t.qc};
        Crossover c(1, 0);
        c.install(t.qc);
        quarix::crossoverInit(t.qc);
        double radius = 0.0, step = 0.0;
        quarix::crossoverMaxStep(t.qc, &radius, &step);
        EXPECT_EQ(step, 1e12);
        EXPECT_EQ(radius, 1e12);
    }
    {
        // An inactive bound 1e-12 away: the step floor 1e-10; the radius
        // grows the current one by 1.2.
        Context t;
        Detach d{t.qc};
        Crossover c(2, 1);
        c.conType = {1};
        c.item(2.0, 4.0);  // slack 2, row norm 4: 0.45
        c.varType = {1, 2};
        c.x = {1.0, 0.0};
        c.lo = {0.0, -1e30};
        c.up = {1e30, 0.2};
        c.radius = 5.0;
        c.install(t.qc);
        quarix::crossoverInit(t.qc);
        double radius = 0.0, step = 0.0;
        quarix::crossoverMaxStep(t.qc, &radius, &step);
        EXPECT_DOUBLE_EQ(step, 0.18);  // 0.9 * (0.2 - 0)
        EXPECT_DOUBLE_EQ(radius, 6.0);
        t.qc->as.asXUpBnds[1] = 1e-12;
        quarix::crossoverMaxStep(t.qc, &radius, &step);
        EXPECT_EQ(step, 1e-10);
    }
}

}  // namespace
