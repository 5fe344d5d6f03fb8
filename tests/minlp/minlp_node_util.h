// A mixed-integer context for the tests of the node records, the tree and
// the pseudo-costs: n variables of the given types in [0, 4] (binaries in
// [0, 1]) under one linear row over all of them, and GUB records written by
// hand.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "minlp/minlp.h"
#include "mip_test_util.h"

namespace minlptest {

class NodeContext : public mip_test::LegacyContext {
public:
    explicit NodeContext(const std::vector<int>& types) {
        const int n = static_cast<int>(types.size());
        for (int t : types) {
            lo.push_back(0.0);
            up.push_back(t == QXL_VARTYPE_BINARY ? 1.0 : 4.0);
        }
        std::vector<int> jVars, jCons;
        for (int j = 0; j < n; ++j) jVars.push_back(j), jCons.push_back(0);
        const int cType[] = {QXL_CONTYPE_LINEAR}, cFn[] = {1};
        const double cLo[] = {-1e20}, cUp[] = {1e20};
        EXPECT_EQ(QXL_mip_init_problem(qc, n, QXL_OBJGOAL_MINIMIZE, QXL_OBJTYPE_LINEAR, 1, types.data(), lo.data(),
                                       up.data(), 1, cType, cFn, cLo, cUp, n, jVars.data(), jCons.data(), 0,
                                       nullptr, nullptr, nullptr, nullptr),
                  0);
        take();
    }
    std::vector<double> lo, up;
};

// GUBs given by their member lists, in this order (equality when flagged).
class HandGubs {
public:
    HandGubs(const std::vector<std::vector<int>>& members, const std::vector<int>& equality) {
        start.push_back(0);
        for (size_t g = 0; g < members.size(); ++g) {
            for (int v : members[g]) vars.push_back(v);
            start.push_back(static_cast<int>(vars.size()));
            kind.push_back(equality[g] ? kGubEquality : kGubInequality);
            constraint.push_back(static_cast<int>(g));
            length.push_back(static_cast<int>(members[g].size()));
            order.push_back(static_cast<int>(g));
        }
        rec.count = static_cast<int>(members.size());
        rec.room = rec.count;
        rec.kind = kind.data();
        rec.constraint = constraint.data();
        rec.length = length.data();
        rec.order = order.data();
        rec.start = start.data();
        rec.variables = vars.data();
    }
    MINLPgub rec{};

private:
    std::vector<int> kind, constraint, length, order, start, vars;
};

}  // namespace minlptest
