// The master rows of the hybrid method, read back from the store: the
// objective row for minimising and maximising, the model's linear rows with
// their constant terms moved into the bounds, the linearisations of the
// nonlinear rows with non-zero multipliers (both bounds of an equality),
// and the feasibility linearisations of the violated rows only.
#include <gtest/gtest.h>

#include <cfloat>
#include <utility>
#include <vector>

#include "context/context.h"
#include "minlp/minlp_hqg.h"
#include "mip_test_util.h"

using namespace quarix;

namespace {

constexpr double kBig = 1e20;

struct MasterRow {
    double lo;
    double up;
    std::vector<std::pair<int, double>> entries;  // (column, coefficient) in store order
};

std::vector<MasterRow> rowsOf(const MINLPlinCons* store) {
    std::vector<MasterRow> rows(size_t(LINCONSgetNumRows(store)));
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].lo = LINCONSgetRowLoBnds(store)[i];
        rows[i].up = LINCONSgetRowUpBnds(store)[i];
    }
    for (int64_t k = 0; k < LINCONSgetNumNonzeros(store); ++k)
        rows[size_t(store->rowIndex[k])].entries.push_back({LINCONSgetColIndices(store)[k], LINCONSgetValues(store)[k]});
    return rows;
}

void expectRow(const MasterRow& got, const MasterRow& want) {
    EXPECT_DOUBLE_EQ(got.lo, want.lo);
    EXPECT_DOUBLE_EQ(got.up, want.up);
    ASSERT_EQ(got.entries.size(), want.entries.size());
    for (size_t k = 0; k < want.entries.size(); ++k) {
        EXPECT_EQ(got.entries[k].first, want.entries[k].first) << k;
        EXPECT_DOUBLE_EQ(got.entries[k].second, want.entries[k].second) << k;
    }
}

// x0 continuous, x1 binary, x2 integer (eta is column 3) under
//   row 0  linear      x0 + 2 x1 + constant 0.5 <= 5
//   row 1  nonlinear   c1(x0, x2) <= 4
//   row 2  nonlinear   c2(x0, x1) = 1
//   row 3  nonlinear   c3(x2) >= -2
//   row 4  linear      -1 <= x2 - x0 (no upper bound)
// The Jacobian entries come in an order that is not by row.
class MasterRig : public mip_test::LegacyContext {
public:
    MasterRig(int objType, int goal) {
        const int types[] = {QXL_VARTYPE_CONTINUOUS, QXL_VARTYPE_BINARY, QXL_VARTYPE_INTEGER};
        const double lo[] = {0, 0, 0}, up[] = {4, 1, 4};
        const int cType[] = {QXL_CONTYPE_LINEAR, QXL_CONTYPE_GENERAL, QXL_CONTYPE_QUADRATIC, QXL_CONTYPE_GENERAL,
                             QXL_CONTYPE_LINEAR};
        const int cFn[] = {1, 1, 0, 2, 1};
        const double cLo[] = {-kBig, -kBig, 1, -2, -1}, cUp[] = {5, 4, 1, kBig, kBig};
        const int jVars[] = {2, 0, 0, 0, 1, 1, 2, 2, 0};
        const int jCons[] = {1, 0, 1, 2, 2, 0, 3, 4, 4};
        EXPECT_EQ(QXL_mip_init_problem(qc, 3, goal, objType, 1, types, lo, up, 5, cType, cFn, cLo, cUp, 9, jVars,
                                       jCons, 0, nullptr, nullptr, nullptr, nullptr),
                  0)
            << out;
        keptConstants = qc->api.cConstants;
        qc->api.cConstants = constants.data();
        const double blo[] = {0, 0, 0}, bup[] = {4, 1, 4};
        r = HQGcreate(qc, 0, nullptr, nullptr, nullptr, nullptr, nullptr, blo, bup);
    }
    ~MasterRig() {
        LINCONSfree(master);
        HQGfree(r);
        qc->api.cConstants = keptConstants;
    }
    MasterRig(const MasterRig&) = delete;
    MasterRig& operator=(const MasterRig&) = delete;

    void init() { master = HQGinitMaster(qc, r, x.data(), g.data(), jac.data(), f); }

    // Jacobian values in the order of the entries above.
    std::vector<double> jac = {3.0, 1.0, 0.5, -1.5, 2.0, 2.0, 4.0, 1.0, -1.0};
    std::vector<double> x = {1.0, 0.0, 2.0};
    std::vector<double> g = {2.0, 0.0, -1.0};
    double f = 7.0;
    std::vector<double> constants = {0.5, 0.0, 0.0, 0.0, 0.0};
    MINLPhqg* r = nullptr;
    MINLPlinCons* master = nullptr;

private:
    double* keptConstants = nullptr;
};

TEST(HqgMaster, InitialRowsHoldTheLinearObjectiveAndTheLinearRows) {
    // g.xbar - f = 2 - 2 - 7 = -7: eta >= 7 + g.(x - xbar).
    struct Case {
        int goal;
        double lo, up;
    } cases[] = {{QXL_OBJGOAL_MINIMIZE, -DBL_MAX, -7.0}, {QXL_OBJGOAL_MAXIMIZE, -7.0, DBL_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goal);
        MasterRig m(QXL_OBJTYPE_LINEAR, c.goal);
        m.init();
        EXPECT_EQ(m.master->variables, 4);
        const std::vector<MasterRow> rows = rowsOf(m.master);
        ASSERT_EQ(rows.size(), 3u);
        expectRow(rows[0], {c.lo, c.up, {{0, 2.0}, {2, -1.0}, {3, -1.0}}});  // g1 = 0 has no entry
        expectRow(rows[1], {-DBL_MAX, 4.5, {{0, 1.0}, {1, 2.0}}});           // 5 - constant 0.5
        expectRow(rows[2], {-1.0, DBL_MAX, {{2, 1.0}, {0, -1.0}}});
        EXPECT_EQ(m.r->numNonlinearCons, 3);
        EXPECT_EQ(m.r->numNonlinearJacEntries, 5);
    }
}

TEST(HqgMaster, LinearisationsOnlyForNonlinearRowsWithMultipliers) {
    // A nonlinear objective: no objective row at first, one per
    // linearisation point.
    MasterRig m(QXL_OBJTYPE_GENERAL, QXL_OBJGOAL_MINIMIZE);
    m.init();
    ASSERT_EQ(LINCONSgetNumRows(m.master), 2);
    // Multipliers: the linear rows' do not count; row 1 has none.
    const std::vector<double> lambda = {9.0, 0.0, -0.3, 0.7, 9.0, 0, 0, 0};
    const std::vector<double> c = {0.0, 3.5, 1.2, -1.0, 0.0};
    HQGaddLinearizations(m.qc, m.r, m.x.data(), lambda.data(), c.data(), m.f, m.g.data(), m.jac.data(), m.master);
    const std::vector<MasterRow> rows = rowsOf(m.master);
    ASSERT_EQ(rows.size(), 5u);
    expectRow(rows[2], {-DBL_MAX, -7.0, {{0, 2.0}, {2, -1.0}, {3, -1.0}}});
    // Row 2 at xbar: J.xbar = -1.5 * 1 + 2 * 0 = -1.5; both bounds 1 - 1.2 - 1.5.
    expectRow(rows[3], {-1.7, -1.7, {{0, -1.5}, {1, 2.0}}});
    // Row 3: J.xbar = 4 * 2 = 8; -2 - (-1) + 8 = 7, no upper bound.
    expectRow(rows[4], {7.0, DBL_MAX, {{2, 4.0}}});
}

TEST(HqgMaster, FeasibilityLinearisationsOnlyForViolatedRows) {
    MasterRig m(QXL_OBJTYPE_GENERAL, QXL_OBJGOAL_MINIMIZE);
    m.init();
    struct Case {
        std::vector<double> c;
        std::vector<int> rows;  // the model rows linearised, in order
    } cases[] = {
        {{99.0, 4.5, 1.0, -3.0, -99.0}, {1, 3}},  // rows 1 and 3 violated; linear rows never count
        {{0.0, 4.0, 1.0, -2.0, 0.0}, {}},         // on their bounds: not violated
        {{0.0, 0.0, 1.0 + 1e-9, 0.0, 0.0}, {2}},  // an equality off by a little
    };
    int expected = LINCONSgetNumRows(m.master);
    for (const Case& k : cases) {
        HQGaddFeasLinearizations(m.qc, m.r, m.x.data(), k.c.data(), m.jac.data(), m.master);
        const std::vector<MasterRow> rows = rowsOf(m.master);
        ASSERT_EQ(int(rows.size()), expected + int(k.rows.size()));
        for (size_t i = 0; i < k.rows.size(); ++i) {
            const MasterRow& got = rows[size_t(expected) + i];
            if (k.rows[i] == 1) expectRow(got, {-DBL_MAX, 4.0 - k.c[1] + 6.5, {{2, 3.0}, {0, 0.5}}});
            if (k.rows[i] == 3) expectRow(got, {-2.0 - k.c[3] + 8.0, DBL_MAX, {{2, 4.0}}});
            if (k.rows[i] == 2) {
                EXPECT_DOUBLE_EQ(got.lo, 1.0 - k.c[2] - 1.5);
                EXPECT_DOUBLE_EQ(got.up, got.lo);
            }
        }
        expected += int(k.rows.size());
    }
}

}  // namespace
