// The rounding heuristic: the rounded point (near-integers, the direction of
// the nearly active rows, clipping into the model's bounds) and the
// mip_rounding rules that accept it, repair it with a fixed-integer solve
// or give up.
#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <utility>
#include <vector>

#include "context/context.h"
#include "minlp/minlp_bb.h"
#include "minlp/minlp_run.h"
#include "bb_test_util.h"
#include "minlp_models.h"

using namespace minlptest;
using namespace quarix;

namespace {

// A solver record, a tree and a rounding record over a prepared model.
class RoundRig {
public:
    explicit RoundRig(Model& m) : m_(m) {
        QX_context* ctx = m.qc;
        const int32_t n = ctx->prob.numVars;
        lo.assign(ctx->prob.xLoBnds, ctx->prob.xLoBnds + n);
        up.assign(ctx->prob.xUpBnds, ctx->prob.xUpBnds + n);
        tree = TREEcreate(ctx, kSelectDepthFirst, 0, nullptr, QXL_OBJGOAL_MINIMIZE, 0, 0, 0, 0);
        attachSolver(&s, ctx, tree, &lo, &up);
        round = ROUNDcreate(ctx, 0, nullptr);
    }
    ~RoundRig() {
        ROUNDfree(round);
        TREEfree(tree, 0);
    }
    RoundRig(const RoundRig&) = delete;
    RoundRig& operator=(const RoundRig&) = delete;

    // Jacobian values in the model's pattern from (row, variable) entries.
    std::vector<double> jacobian(const std::map<std::pair<int, int>, double>& entries) const {
        const QxProblemData& p = m_.qc->prob;
        std::vector<double> v(size_t(p.jacNnz), 0.0);
        for (int64_t k = 0; k < p.jacNnz; ++k) {
            const auto it = entries.find({p.jacIndexCons[k], p.jacIndexVars[k]});
            if (it != entries.end()) v[size_t(k)] = it->second;
        }
        return v;
    }
    int32_t run(std::vector<double>& x) {
        QX_context* ctx = m_.qc;
        const int32_t n = ctx->prob.numVars, m = ctx->prob.numCons;
        std::vector<double> lambda(size_t(n + m)), c(size_t(m) + 1), g(size_t(n) + 1), jac(size_t(ctx->prob.jacNnz) + 1);
        double obj = 0.0, e[4] = {0, 0, 0, 0};
        ROUNDsavePoint(x.data(), round);
        return ROUNDrun(round, &s, TREEgetRoot(tree), nullptr, x.data(), lambda.data(), 0, &obj, c.data(), g.data(),
                        jac.data(), nullptr, nullptr, nullptr, &e[0], &e[1], &e[2], &e[3]);
    }

    MINLPsolver s{};
    MINLPtree* tree = nullptr;
    MINLProunding* round = nullptr;
    std::vector<double> lo, up;

private:
    Model& m_;
};

TEST(RoundingPoint, NearIntegersDirectionsAndClipping) {
    // Integers in [0, 3]. Row 0, x0 - x1 + x3 >= 3.8, is active at the
    // saved point, so raising x0 and x3 moves away from it; row 1,
    // x2 <= 2.995, is active too but x2 = 2.995 is within 0.01 of 3.
    Model m({kI, kI, kI, kI}, {{{{0, 1.0}, {1, -1.0}, {3, 1.0}}, 3.8, kInf}, {{{2, 1.0}}, -kInf, 2.995}});
    m.prepare();
    RoundRig r(m);
    std::vector<double> saved = {2.4, 2.0, 2.995, 3.4};
    ROUNDsavePoint(saved.data(), r.round);
    const double c[] = {3.8, 2.995};
    const std::vector<double> jac = r.jacobian({{{0, 0}, 1.0}, {{0, 1}, -1.0}, {{0, 3}, 1.0}, {{1, 2}, 1.0}});
    std::vector<double> x(4, -1.0);
    ROUNDcomputePoint(r.round, c, jac.data(), x.data());
    EXPECT_EQ(x[0], 3.0);  // 2.4 with a positive direction
    EXPECT_EQ(x[1], 2.0);  // integral already
    EXPECT_EQ(x[2], 3.0);  // 2.995, whatever its (negative) direction
    EXPECT_EQ(x[3], 3.0);  // 4 from the direction, clipped to the model's bound

    // Without nearly active rows the nearer integer is taken.
    const double loose[] = {10.0, -5.0};
    ROUNDcomputePoint(r.round, loose, jac.data(), x.data());
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[3], 3.0);
}

struct RuleCase {
    int rule;
    double violation;     // of the rounded point
    int32_t result;       // -2: either (depends on the fixed-integer solve)
    int32_t solves;       // fixed-integer subproblems counted
};

TEST(RoundingRules, AcceptRepairOrGiveUp) {
    // x0 integer at 1.995 rounds to 2 against the row x0 <= 2 - violation.
    const RuleCase cases[] = {
        {2, 0.0, 0, 0},       {2, 5e-5, -1, 0},     {3, 5e-5, -1, 1}, {3, 2e-4, -1, 0},
        {4, 2e-4, -1, 1},     {4, 0.0, 0, 0},       {1, 0.0, -2, 1},  {0, 0.0, -1, 0},
    };
    for (const RuleCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << k.rule << " violation " << k.violation);
        Model m({kI, kC}, {{{{0, 1.0}, {1, 1.0}}, -kInf, 2.0 - k.violation}});
        m.prepare();
        m.qc->opt.mip_rounding = k.rule;
        RoundRig r(m);
        std::vector<double> x = {1.995, 0.0};
        const int32_t rc = r.run(x);
        if (k.result != -2) {
            EXPECT_EQ(rc, k.result);
        }
        EXPECT_EQ(MINLPgetNumSolves(&r.s), k.solves);
        if (rc == 0) {
            EXPECT_EQ(x[0], 2.0);
        }
    }
}

}  // namespace
