// Readers of a built node subproblem through its sub-context's getters (and,
// for the coefficients, its linear structure), shared by the builder tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp_subproblem_util.h"
#include "quarix.h"

namespace minlptest {

using Terms = std::vector<std::pair<int, double>>;

// The caller's bounds of the sub-model's three variables.
inline constexpr double kLo[] = {0.0, 0.0, 0.0};
inline constexpr double kUp[] = {3.0, 3.0, 1.0};

inline int numCons(QX_context* sc) {
    int m = -1;
    EXPECT_EQ(QX_get_number_cons(sc, &m), 0);
    return m;
}

inline int numVars(QX_context* sc) {
    int n = -1;
    EXPECT_EQ(QX_get_number_vars(sc, &n), 0);
    return n;
}

inline std::vector<double> conBounds(QX_context* sc, bool upper) {
    std::vector<double> v(size_t(numCons(sc)));
    EXPECT_EQ(upper ? QX_get_con_upbnds_all(sc, v.data()) : QX_get_con_lobnds_all(sc, v.data()), 0);
    return v;
}

inline std::vector<double> varBounds(QX_context* sc, bool upper) {
    std::vector<double> v(size_t(numVars(sc)));
    EXPECT_EQ(upper ? QX_get_var_upbnds_all(sc, v.data()) : QX_get_var_lobnds_all(sc, v.data()), 0);
    return v;
}

// The row's (variable, coefficient) pairs in the sub-context's linear
// structure (the Jacobian getters read evaluated values, which exist only
// after a solve).
inline Terms rowTerms(QX_context* sc, int row) {
    const QX_model* md = sc->model;
    Terms t;
    for (int64_t k = 0; k < md->jacEntryCount; ++k)
        if (md->jacEntryCons[k] == row && md->jacEntryCoefs != nullptr)
            t.emplace_back(md->jacEntryVars[k], md->jacEntryCoefs[k]);
    std::sort(t.begin(), t.end());
    return t;
}

// The initial values of the sub-context's variables.
inline std::vector<double> startOf(QX_context* sc) {
    return std::vector<double>(sc->prob.x, sc->prob.x + sc->prob.numVars);
}

// The mixed-integer context as if the caller had given x and multipliers.
inline void giveStart(QX_context* p, const std::vector<double>& x, const std::vector<double>& lambda = {}) {
    std::copy(x.begin(), x.end(), p->prob.x);
    std::copy(lambda.begin(), lambda.end(), p->prob.lambda);
    p->noInitialPoint = 0;
}

// The sub-context and arrays of one node handed to another as a context
// given from outside (as the older branch and bound shares the root's);
// taken back from it again at the end of the scope.
class HandIn {
public:
    HandIn(MINLPnode* from, MINLPnode* to) : to_(to) {
        MINLPsubproblem* s = nullptr;
        double *x, *lambda, *c, *g, *j, *h, *hv, *xp, *lp;
        context = quarix::NODEgetSubproblem(from, &s, &x, &lambda, &c, &g, &j, &h, &hv, &xp, &lp);
        quarix::NODEsetSubproblem(context, s, x, lambda, c, g, j, h, hv, xp, lp, to);
    }
    ~HandIn() {
        quarix::NODEsetSubproblem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, to_);
        quarix::NODEsetContextGiven(to_, 0);
    }
    HandIn(const HandIn&) = delete;
    HandIn& operator=(const HandIn&) = delete;
    QX_context* context = nullptr;

private:
    MINLPnode* to_;
};

// A root whose relaxation is built (nodes at mip_debug 1), and a child
// handed the root's sub-context sc.
class HandedInChild : public ::testing::Test {
protected:
    void SetUp() override {
        model.prepare();
        p = model.qc;
        nodes = std::make_unique<Nodes>(p);
        root = nodes->make(nullptr, 1);
        ASSERT_EQ(quarix::NODEinitAppRelaxation(p, nullptr, kLo, kUp, root, 0), 1);
        child = nodes->make(root, 1);
        given = std::make_unique<HandIn>(root, child);
        sc = given->context;
    }
    void TearDown() override {
        given.reset();
        nodes.reset();
    }
    SubModel model;
    QX_context* p = nullptr;
    std::unique_ptr<Nodes> nodes;
    MINLPnode* root = nullptr;
    MINLPnode* child = nullptr;
    std::unique_ptr<HandIn> given;
    QX_context* sc = nullptr;
};

}  // namespace minlptest
