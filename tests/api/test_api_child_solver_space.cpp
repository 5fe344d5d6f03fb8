// A child copied with the solver state gets the parent's whole solver space:
// sizes, maps, split rows, complementarity pairs, honour-bounds values, bound
// and row classes and the Hessian pattern.
#include <gtest/gtest.h>

#include <vector>

#include "api/api_internal.h"
#include "api/api_test_util.h"
#include "context/test_seams.h"
#include "eval/eval_internal.h"
#include "presolve/presolve.h"

using qxtest::ApiContext;

namespace {

// Copies the array so that two of them can be compared by value. A null pointer gives an empty
// vector, which equals another array's view only when the count is 0.
template <class T>
std::vector<T> view(const T* a, int64_t n) {
    return a == nullptr ? std::vector<T>() : std::vector<T>(a, a + n);
}

// Carries the hook's findings back to the test. The starting values of rc and copied are not the
// ones the test accepts (1 and 0), so a hook that never ran fails the test.
struct Compared {
    int rc = 0, copied = -1;
    int64_t parentPairs = 0;
    std::vector<std::string> differ;
};
// The hook takes no user pointer, so it finds its result here. It must point to a live Compared
// before the solve starts.
Compared* gCompared = nullptr;

void compareHook(QX_context* qc, int /*mip*/) {
    Compared& r = *gCompared;
    // The presolve reads the derivatives at the start point, as the solve
    // entry evaluates them before it.
    double obj = 0.0;
    quarix::evalValuesAndGrads(qc, qc->prob.x, &obj, qc->prob.c, qc->prob.objGradValues, qc->prob.jacValues, nullptr);
    r.rc = quarix::presolveAnalyze(qc);
    // Only 1 leaves a solver space worth comparing. For another result the recorded error goes
    // into differ, which the test prints, and no child is made.
    if (r.rc != 1) {
        const QxPresolveRecord* e = qc->pre.record;
        if (e != nullptr) r.differ.push_back("error at " + std::to_string(e->errorComponent) + " " + std::to_string(e->errorIndex));
        return;
    }
    QX_context* child = quarix::newSubContext(qc, nullptr, nullptr, nullptr, 2);
    // A failed assertion here leaves only the hook. The test still stops, because copied keeps its
    // -1.
    ASSERT_NE(child, nullptr);
    r.copied = quarix::copyContextForSubSolve(qc, child, 1, 1);
    const QxPresolveFields& s = qc->pre;
    const QxPresolveFields& d = child->pre;
    const int64_t n = qc->prob.numVars, m = qc->prob.numCons, ns = s.numVarsSolver, ms = s.numConsSolver;
    r.parentPairs = s.numCompConsSolver;
    // Collects the field's name instead of asserting, so one run lists all the fields that differ.
    auto same = [&](const char* what, bool equal) {
        if (!equal) r.differ.push_back(what);
    };
#define SAME_SCALAR(f) same(#f, s.f == d.f)
// The parent's array must exist: without that check, a field null on both sides would count as
// equal.
#define SAME_ARRAY(f, count) same(#f, s.f != nullptr && view(s.f, count) == view(d.f, count))
    SAME_SCALAR(numVarsSolver);
    SAME_SCALAR(numConsSolver);
    SAME_SCALAR(numCompConsSolver);
    SAME_SCALAR(splitRowStart);
    SAME_SCALAR(solverJacNnz);
    SAME_SCALAR(solverJacNnzUnsplit);
    SAME_SCALAR(solverHessNnz);
    SAME_SCALAR(mpec);
    SAME_SCALAR(numFixedKept);
    SAME_SCALAR(numBoundsKept);
    SAME_SCALAR(numRangedConsSolver);
    SAME_SCALAR(presolvedObjType);
    SAME_ARRAY(xLoBndsSolver, ns);
    SAME_ARRAY(cUpBndsSolver, ms);
    SAME_ARRAY(solverIndexComps1, s.numCompConsSolver);
    SAME_ARRAY(solverIndexComps2, s.numCompConsSolver);
    SAME_ARRAY(solverCompPartner, ns);
    SAME_ARRAY(solverHonorBnds, ns);
    SAME_ARRAY(solverVarBndType, ns);
    SAME_ARRAY(solverConBndType, ms);
    SAME_ARRAY(solverVarTypes, ns);
    // splitRow has an entry per model row, splitPartner one per solver row, hence the different
    // counts.
    SAME_ARRAY(splitRow, m);
    SAME_ARRAY(splitPartner, ms);
    SAME_ARRAY(varMap, n);
    SAME_ARRAY(conMap, m);
    SAME_ARRAY(jacMap, qc->prob.jacNnz);
    SAME_ARRAY(hessMap, qc->prob.hessNnz);
    SAME_ARRAY(varStatus, n);
    SAME_ARRAY(presolveXLoBnds, n);
    SAME_ARRAY(solverJacVars, s.solverJacNnz);
    SAME_ARRAY(solverJacCons, s.solverJacNnz);
    SAME_ARRAY(solverHessRowStarts, ns + 1);
    SAME_ARRAY(solverHessIndex1, s.solverHessNnz);
    SAME_ARRAY(solverHessIndex2, s.solverHessNnz);
#undef SAME_SCALAR
#undef SAME_ARRAY
    // Freed only after the last comparison, since d refers into the child.
    QX_free(&child);
}

// min x0 + x1 + x2^2 + x3 with the pair (x0, x1), a ranged row
// 1 <= x2 + x3 <= 3 (split in two) and honour-bounds values
// given per variable.
TEST(ApiChildSolverSpace, ChildSolverSpaceEqualsTheParents) {
    ApiContext a;
    QX_context* qc = a.qc;
    ASSERT_EQ(QX_add_vars(qc, 4, nullptr), 0);
    const double lo[] = {0.0, 0.0, -5.0, 0.0}, up[] = {10.0, 10.0, 5.0, 2.0};
    QX_set_var_lobnds_all(qc, lo);
    QX_set_var_upbnds_all(qc, up);
    // Mixed values, so a child filled with one default for all variables would differ.
    const int honour[] = {1, 0, 2, 0};
    ASSERT_EQ(QX_set_var_honorbnds_all(qc, honour), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 3, 1.0), 0);
    // Gives the Hessian pattern an entry to compare.
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 2, 2, 1.0), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 2, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 3, 1.0), 0);
    const double cLo[] = {1.0}, cUp[] = {3.0};
    QX_set_con_lobnds_all(qc, cLo);
    QX_set_con_upbnds_all(qc, cUp);
    const int types[] = {0}, i1[] = {0}, i2[] = {1};
    ASSERT_EQ(QX_set_compcons(qc, 1, types, i1, i2), 0);
    Compared r;
    gCompared = &r;
    quarix::installTestSeams(qc).standInHook = compareHook;
    QX_solve(qc);
    // r is destroyed before the context, so the hook must not stay installed with gCompared
    // pointing at it.
    quarix::installTestSeams(qc).standInHook = nullptr;
    ASSERT_EQ(r.rc, 1) << ::testing::PrintToString(r.differ) << a.out;
    ASSERT_EQ(r.copied, 0);
    // Shows that presolve kept the pair, so the pair arrays were not compared over zero elements.
    EXPECT_EQ(r.parentPairs, 1);
    EXPECT_TRUE(r.differ.empty()) << ::testing::PrintToString(r.differ);
}

}  // namespace
