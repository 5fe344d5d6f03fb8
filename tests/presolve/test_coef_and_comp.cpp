// Coefficient strengthening of node subproblems and implied
// complementarity, through the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/test_seams.h"
#include "eval/eval_internal.h"
#include "presolve/presolve_internal.h"
#include "presolve_test_lp.h"

using qxtest::ApiContext;
using qxtest::SmallLp;

namespace {

// Keeps the type array in qc->mip only for its own lifetime; the destructor frees it through the
// context, which has to outlive this object.
struct MipTypes {
    QX_context* qc;
    MipTypes(QX_context* c, const std::vector<int32_t>& t) : qc(c) { qxtest::put(qc, &qc->mip.mipVarTypes, t); }
    ~MipTypes() { quarix::freeIntArray(&qc->mip.mipVarTypes); }
};

// One row over y (index 0, binary unless said) and x (index 1) in [0, 1] on a
// node subproblem with presolveop_tighten 2.
struct NodeRow {
    SmallLp lp;
    // Declared after lp because it needs lp.qc, and reverse destruction then frees the types while
    // the context still exists.
    MipTypes types;
    NodeRow(const std::vector<double>& a, double cLo, double cUp, std::vector<int32_t> t = {2, 0})
        : lp(std::vector<double>(a.size(), 0.0), std::vector<double>(a.size(), 0.0),
             std::vector<double>(a.size(), 1.0)),
          types(lp.qc, t) {
        std::vector<int32_t> rows, cols;
        for (size_t j = 0; j < a.size(); ++j) {
            rows.push_back(0);
            cols.push_back(static_cast<int32_t>(j));
        }
        lp.rows({cLo}, {cUp}, rows, cols, a);
        lp.qc->isMipSubproblem = 1;
        // With 2 the driver derives no variable bounds, so the coefficient rule sees both columns
        // in [0, 1].
        lp.qc->opt.presolveop_tighten = 2;
    }
};

// The change d is the finite side minus the other terms' extreme value; the coefficient and that
// side both drop by d. For -4y + x >= -3 the least x is 0, so d = -3, leaving -1 and 0: at y = 1
// the row still says x >= 1, at y = 0 only x >= 0, which the bound gives already.
TEST(CoefficientStrengthening, OneSidedRowsOfANodeSubproblem) {
    const struct {
        const char* what;
        std::vector<double> a;
        double cLo, cUp;
        // Records read entry, coefChange, upperShift, lowerShift. For 5y1 + 5y2 <= 6, d = 6 - 5 =
        // 1 gives 4y1 + 5y2 <= 5, then d = 5 - 4 = 1 gives 4y1 + 4y2 <= 4, which cuts off y1 = y2
        // = 0.6 but no feasible binary point. A second finite side forbids the change: 0.5 <= 0y +
        // x would lose y = 1, x = 0.
        std::vector<QxCoefRecord> expected;
    } cases[] = {
        {"5y + x <= 6 becomes 0y + x <= 1", {5, 1}, -1e20, 6, {{0, 5, 5, 0}}},
        {"3y + x <= 6 becomes -2y + x <= 1", {3, 1}, -1e20, 6, {{0, 5, 5, 0}}},
        {"-4y + x >= -3 becomes -y + x >= 0", {-4, 1}, -3, 1e20, {{0, -3, 0, -3}}},
        {"5y1 + 5y2 <= 6: the second entry sees the first change", {5, 5}, -1e20, 6, {{0, 1, 1, 0}, {1, 1, 1, 0}}},
        {"ranged row", {5, 1}, 0.5, 6, {}},
        {"equality row", {5, 1}, 6, 6, {}},
    };
    for (const auto& t : cases) {
        NodeRow node(t.a, t.cLo, t.cUp, t.a[1] == 5 ? std::vector<int32_t>{2, 2} : std::vector<int32_t>{2, 0});
        ASSERT_EQ(quarix::presolveAnalyze(node.lp.qc), 1) << t.what;
        const QxPresolveRecord* rec = node.lp.qc->pre.record;
        ASSERT_EQ(rec->numTightenedCoefs, static_cast<int>(t.expected.size())) << t.what;
        for (size_t k = 0; k < t.expected.size(); ++k) {
            const QxCoefRecord& r = rec->coefRecs[k];
            EXPECT_EQ(r.entry, t.expected[k].entry) << t.what;
            EXPECT_DOUBLE_EQ(r.coefChange, t.expected[k].coefChange) << t.what;
            EXPECT_DOUBLE_EQ(r.upperShift, t.expected[k].upperShift) << t.what;
            EXPECT_DOUBLE_EQ(r.lowerShift, t.expected[k].lowerShift) << t.what;
        }
        // Nothing is pushed: the caller's problem never changes.
        EXPECT_EQ(rec->postsolveStack->top, -1) << t.what;
    }
}

TEST(CoefficientStrengthening, LeftAlone) {
    {
        NodeRow node({5, 1}, -1e20, 6, {0, 0});  // y continuous
        ASSERT_EQ(quarix::presolveAnalyze(node.lp.qc), 1);
        EXPECT_EQ(node.lp.qc->pre.record->numTightenedCoefs, 0);
    }
    {
        NodeRow node({5, 1}, -1e20, 6);
        node.lp.qc->isMipSubproblem = 0;  // not a node subproblem
        ASSERT_EQ(quarix::presolveAnalyze(node.lp.qc), 1);
        EXPECT_EQ(node.lp.qc->pre.record->numTightenedCoefs, 0);
    }
    {
        // An upper bound at or beyond bndrange is no upper side.
        NodeRow node({5, 1}, -1e20, 6);
        node.lp.qc->opt.presolveop_tighten = 3;
        ASSERT_EQ(quarix::presolveAnalyze(node.lp.qc), 1);
        QxPresolveRecord* rec = node.lp.qc->pre.record;
        ASSERT_NE(rec->coefRecs, nullptr);
        // These sides stand in for the row's own. Taken as a real side, 2e20 would give y a change
        // of 2e20 - 1.
        const double cLo[] = {-1e20}, cUp[] = {2e20};
        EXPECT_EQ(quarix::strengthenCoefficients(node.lp.qc, rec, cLo, cUp), 0);
    }
}

// ---- Implied complementarity ---------------------------------------------------

struct ProductRow {
    // The row is cLo <= h x y + constant <= cUp. The case table fills these fields by position, so
    // inserting or reordering one changes the meaning of its rows.
    double h = 1.0, cLo = -1e20, cUp = 0.0, constant = 0.0, xLo = 0.0;
    bool square = false, linearTerm = false, paired = false;
};

// The defaults fail the checks: rc 0 exposes a hook that never ran, stationarityY 1 a postsolve
// that never ran.
struct Detected {
    int rc = 0, count = 0, removed = 0, status = 0;
    std::string out;
    double lambdaRow = 0.0, stationarityY = 1.0;
};
// The hook's signature has no room for test data, so detect lends it two locals through these
// pointers, valid only during its solve.
Detected* gDetected = nullptr;
std::string* gSink = nullptr;

void productHook(QX_context* qc, int /*mip*/) {
    QxProblemData& p = qc->prob;
    Detected& d = *gDetected;
    double obj = 0.0;
    quarix::evalValuesAndGrads(qc, p.x, &obj, p.c, p.objGradValues, p.jacValues, nullptr);
    gSink->clear();
    d.rc = quarix::presolveAnalyze(qc);
    d.out = *gSink;
    if (d.rc != 1) return;
    const QxPresolveRecord* rec = qc->pre.record;
    d.count = rec->numImpliedComp;
    d.removed = qc->pre.conRemoved[0];
    d.status = qc->pre.conStatus[0];
    if (d.count == 0) return;
    // At x = 2, y = 0 with f = x^2 - 4x + y: the gradient is (0, 1).
    p.x[0] = 2.0;
    p.x[1] = 0.0;
    // Row multipliers come first, then the variables'. Starting from zero, a nonzero row
    // multiplier can only come from the postsolve.
    std::fill(p.lambda, p.lambda + p.numCons + p.numVars, 0.0);
    // The postsolve needs derivatives at the new point: the row's y entry is 2h and the
    // objective's is 1, so 1 + 2h lambda = 0 gives -0.5 for h = 1 and 0.5 for h = -1.
    quarix::evalValuesAndGrads(qc, p.x, &obj, p.c, p.objGradValues, p.jacValues, nullptr);
    quarix::presolvePostsolve(qc, qc->pre.record);
    d.lambdaRow = p.lambda[0];
    std::vector<double> g(p.numVars);
    quarix::lagrangianGradient(qc, p.numVars, p.numCons, p.jacNnz, p.jacIndexCons, p.jacIndexVars, p.jacValues,
                               p.objGradValues, p.lambda, nullptr, g.data());
    d.stationarityY = g[1];
}

Detected detect(const ProductRow& r) {
    ApiContext a;
    QX_context* qc = a.qc;
    EXPECT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    // The third variable z stays out of the product; it carries the stray linear term or serves as
    // x's existing partner.
    const double lo[] = {r.xLo, 0.0, -1.0}, up[] = {10.0, 10.0, 1.0};
    QX_set_var_lobnds_all(qc, lo);
    QX_set_var_upbnds_all(qc, up);
    EXPECT_EQ(QX_add_obj_quadratic_term(qc, 0, 0, 1.0), 0);
    EXPECT_EQ(QX_add_obj_linear_term(qc, 0, -4.0), 0);
    EXPECT_EQ(QX_add_obj_linear_term(qc, 1, 1.0), 0);
    EXPECT_EQ(QX_add_obj_linear_term(qc, 2, 1.0), 0);
    EXPECT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    EXPECT_EQ(QX_add_con_quadratic_term(qc, 0, 0, r.square ? 0 : 1, r.h), 0);
    if (r.linearTerm) {
        EXPECT_EQ(QX_add_con_linear_term(qc, 0, 2, 1e-9), 0);  // the adders drop exact zeros
    }
    if (r.constant != 0.0) {
        EXPECT_EQ(QX_add_con_constant(qc, 0, r.constant), 0);
    }
    const double cLo[] = {r.cLo}, cUp[] = {r.cUp};
    QX_set_con_lobnds_all(qc, cLo);
    QX_set_con_upbnds_all(qc, cUp);
    if (r.paired) {
        const int types[] = {0}, i1[] = {0}, i2[] = {2};
        EXPECT_EQ(QX_set_compcons(qc, 1, types, i1, i2), 0);
    }
    Detected d;
    gDetected = &d;
    gSink = &a.out;
    quarix::installTestSeams(qc).standInHook = productHook;
    QX_solve(qc);
    // Cleared before returning, since the hook works on locals of this function.
    quarix::installTestSeams(qc).standInHook = nullptr;
    return d;
}

// With x, y >= 0, x y <= 0 holds only if one of them is 0, which is a complementarity pair. The
// comparison is exact: 0.5 - 0.5 = 0 qualifies, 1e-12 does not. A lower bound of 1e-20 keeps x
// above 0, which forces y to 0 and leaves no choice between the two.
TEST(ImpliedComplementarity, ProductRowsBecomePairs) {
    const struct {
        const char* what;
        ProductRow row;
        bool detected;
    } cases[] = {
        {"x y <= 0", {}, true},
        {"-x y >= 0", {-1.0, 0.0, 1e20}, true},
        {"x y + 0.5 <= 0.5", {1.0, -1e20, 0.5, 0.5}, true},
        {"x y <= 1e-12", {1.0, -1e20, 1e-12}, false},
        {"a linear term 1e-9 z", {1.0, -1e20, 0.0, 0.0, 0.0, false, true}, false},
        {"x^2 <= 0", {1.0, -1e20, 0.0, 0.0, 0.0, true}, false},
        {"x already has a partner", {1.0, -1e20, 0.0, 0.0, 0.0, false, false, true}, false},
        {"a lower bound 1e-20 on x", {1.0, -1e20, 0.0, 0.0, 1e-20}, false},
    };
    for (const auto& t : cases) {
        const Detected d = detect(t.row);
        ASSERT_EQ(d.rc, 1) << t.what << "\n" << d.out;
        EXPECT_EQ(d.count, t.detected ? 1 : 0) << t.what;
        EXPECT_EQ(d.removed, t.detected ? 1 : 0) << t.what;
        if (!t.detected) {
            EXPECT_EQ(d.out.find("implied complementarity"), std::string::npos) << t.what;
            continue;
        }
        EXPECT_EQ(d.status, 10) << t.what;
        EXPECT_NE(d.out.find("\nQuarix presolve detected 1 implied complementarity constraint.\n"), std::string::npos)
            << t.what << "\n" << d.out;
        // The larger of the two values carries the row's multiplier.
        EXPECT_DOUBLE_EQ(d.lambdaRow, -1.0 / (2.0 * t.row.h)) << t.what;
        EXPECT_NEAR(d.stationarityY, 0.0, 1e-14) << t.what;
    }
}

// Both at 0: no multiplier.
TEST(ImpliedComplementarity, BothAtZeroLeavesTheMultiplier) {
    ApiContext a;
    QxImpliedCompRecord r{0, 0, 1};
    QxProblemData& p = a.qc->prob;
    p.numVars = 2;
    qxtest::put(a.qc, &p.x, std::vector<double>{0.0, 5e-9});
    std::vector<double> g{1.0, 1.0}, lambda{7.0, 0.0, 0.0};
    // 5e-9 counts as zero here, so neither variable can carry the multiplier and the 7 stays.
    quarix::postsolveImpliedComp(a.qc, nullptr, &r, g.data(), lambda.data());
    EXPECT_EQ(lambda[0], 7.0);
    quarix::postsolveImpliedComp(a.qc, nullptr, nullptr, g.data(), lambda.data());
    p.x[0] = 2.0;
    // Now x[0] = 2 is the larger value: lambda = -1 / 2 overwrites the 7, and g[1] is updated in
    // place to 1 - 0.5 * 2 = 0.
    quarix::postsolveImpliedComp(a.qc, nullptr, &r, g.data(), lambda.data());
    EXPECT_EQ(lambda[0], -0.5);
    EXPECT_EQ(g[1], 0.0);
}

}  // namespace
