// Readers of a built node subproblem through its sub-context's getters (and,
// for the coefficients, its linear structure), shared by the builder tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "quarix.h"

namespace minlptest {

using Terms = std::vector<std::pair<int, double>>;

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

}  // namespace minlptest
