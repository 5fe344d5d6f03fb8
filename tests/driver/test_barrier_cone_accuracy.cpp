// Cone models with closed-form solutions solved through the public
// interface: the returned point, not only the objective, must be close to
// the exact one, whether the cones are treated as cones or rewritten as
// quadratic rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "barrier_solve_lists.h"
#include "norm_models.h"
#include "quarix.h"

namespace {

using barrierlists::Solve;

const double kSqrt2 = std::sqrt(2.0);

// min t + w2 x2  s.t.  |(x1 - p1, x2 - p2)| <= t, x1 + x2 = r (x1, x2, t).
void buildLineModel(QX_context* qc, double p1, double p2, double r, double w2) {
    ASSERT_EQ(QX_add_vars(qc, 3, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 2, -1.0), 0);
    const int rows[] = {0, 1}, vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0}, constants[] = {-p1, -p2};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 2, 2, rows, vars, coefs, constants), 0);
    ASSERT_EQ(QX_set_con_eqbnd(qc, 1, r), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 2, 1.0), 0);
    if (w2 != 0.0) {
        ASSERT_EQ(QX_add_obj_linear_term(qc, 1, w2), 0);
    }
}

// The distance from (1, 2) to the line x1 + x2 = 0: the projection
// x = (-0.5, 0.5), t = 1.5 sqrt(2).
void buildLineDistance(QX_context* qc) { buildLineModel(qc, 1.0, 2.0, 0.0, 0.0); }

// max x1 + x2  s.t.  |x| <= 1: x = (1, 1) / sqrt(2).
void buildDiskMax(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 2, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 1.0), 0);
    const int rows[] = {0, 1}, vars[] = {0, 1};
    const double coefs[] = {1.0, 1.0};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 2, 2, rows, vars, coefs, nullptr), 0);
    ASSERT_EQ(QX_set_obj_goal(qc, QX_OBJGOAL_MAXIMIZE), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 0, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 1, 1.0), 0);
}

// The rotated cone x^2 + y^2 <= 2 t1 t2 as a quadratic row (x = y = 1,
// t1 = 1/sqrt(2), t2 = sqrt(2)), and the same cone as a norm row:
// |(x, y, (t1 - t2)/sqrt(2))| <= (t1 + t2)/sqrt(2).
using normmodels::buildRotated;

void buildRotatedNorm(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, 4, nullptr), 0);
    ASSERT_EQ(QX_add_cons(qc, 2, nullptr), 0);
    const double r = 1.0 / kSqrt2;
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 2, -r), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, 3, -r), 0);
    const int rows[] = {0, 1, 2, 2}, vars[] = {0, 1, 2, 3};
    const double coefs[] = {1.0, 1.0, r, -r};
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, 3, 4, rows, vars, coefs, nullptr), 0);
    ASSERT_EQ(QX_set_con_lobnd(qc, 1, 2.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 0, 1.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 1, 1, 1.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 2, 2.0), 0);
    ASSERT_EQ(QX_add_obj_linear_term(qc, 3, 1.0), 0);
}

// Least distance from p to {x in R^10 : A x = b} with three orthogonal
// rows: x* = p - sum_i a_i (a_i'p - b_i) / |a_i|^2, t* = |x* - p|.
constexpr int kDim = 10;
const double kRowsA[3][kDim] = {{1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                {0, 0, 0, 0, 0, 1, -1, 1, -1, 1},
                                {1, -1, 0, 0, 0, 0, 0, 0, 0, 0}};
const double kRhs[3] = {1.0, -2.0, 0.5};
double pointP(int j) { return 0.5 * j - 1.0; }

std::vector<double> leastDistanceSolution() {
    std::vector<double> x(kDim + 1);
    for (int j = 0; j < kDim; ++j) x[j] = pointP(j);
    for (int i = 0; i < 3; ++i) {
        double ap = 0.0, aa = 0.0;
        for (int j = 0; j < kDim; ++j) ap += kRowsA[i][j] * pointP(j), aa += kRowsA[i][j] * kRowsA[i][j];
        for (int j = 0; j < kDim; ++j) x[j] -= kRowsA[i][j] * (ap - kRhs[i]) / aa;
    }
    double t = 0.0;
    for (int j = 0; j < kDim; ++j) t += (x[j] - pointP(j)) * (x[j] - pointP(j));
    x[kDim] = std::sqrt(t);
    return x;
}

void buildLeastDistance(QX_context* qc) {
    ASSERT_EQ(QX_add_vars(qc, kDim + 1, nullptr), 0);  // x, t
    ASSERT_EQ(QX_add_cons(qc, 4, nullptr), 0);
    ASSERT_EQ(QX_set_con_upbnd(qc, 0, 0.0), 0);
    ASSERT_EQ(QX_add_con_linear_term(qc, 0, kDim, -1.0), 0);
    int rows[kDim], vars[kDim];
    double coefs[kDim], constants[kDim];
    for (int j = 0; j < kDim; ++j) rows[j] = vars[j] = j, coefs[j] = 1.0, constants[j] = -pointP(j);
    ASSERT_EQ(QX_add_con_L2norm(qc, 0, kDim, kDim, rows, vars, coefs, constants), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QX_set_con_eqbnd(qc, i + 1, kRhs[i]), 0);
        for (int j = 0; j < kDim; ++j) {
            if (kRowsA[i][j] == 0.0) continue;
            ASSERT_EQ(QX_add_con_linear_term(qc, i + 1, j, kRowsA[i][j]), 0);
        }
    }
    ASSERT_EQ(QX_add_obj_linear_term(qc, kDim, 1.0), 0);
}

// min t + w  s.t.  |(x - 3, w)| <= t, x + w = 1 with w free in the tail
// and the objective: f = sqrt(2 (w + 1)^2 + 2) + w is least where
// 2 (w + 1) = -sqrt(2 (w + 1)^2 + 2), at w = -2: x = 3, t = 2, f = 0.
void buildFreeTail(QX_context* qc) { buildLineModel(qc, 3.0, 0.0, 1.0, 1.0); }

struct ConeModel {
    const char* name;
    void (*build)(QX_context*);
    std::vector<double> xStar;
    double fStar;
    // Allowed distance from xStar of the rewrite at the default
    // tolerances, where the feasibility tolerance allows more than 1e-6.
    double rewriteDefaultXError = 1e-6;
};

const std::vector<ConeModel>& coneModels() {
    static const std::vector<ConeModel> models = {
        {"line distance", buildLineDistance, {-0.5, 0.5, 1.5 * kSqrt2}, 1.5 * kSqrt2},
        {"disk maximum", buildDiskMax, {1.0 / kSqrt2, 1.0 / kSqrt2}, kSqrt2},
        {"rotated quadratic", buildRotated, {1.0, 1.0, 1.0 / kSqrt2, kSqrt2}, 2.0 * kSqrt2},
        // The start point violates the norm row by 1.69, so the default
        // feasibility tolerance is 1.69e-6: the rewrite may stop with the
        // row 1.3e-6 violated, t2 about 2.8e-6 low.
        {"rotated norm", buildRotatedNorm, {1.0, 1.0, 1.0 / kSqrt2, kSqrt2}, 2.0 * kSqrt2, 5e-6},
        {"least distance 10", buildLeastDistance, leastDistanceSolution(), leastDistanceSolution()[kDim]},
        {"free tail", buildFreeTail, {3.0, -2.0, 2.0}, 0.0}};
    return models;
}

struct Accuracy {
    const char* name;
    double tol;     // opttol and feastol; 0: the defaults
    double xError;  // allowed distance of every coordinate from the exact one
};

struct Form {
    const char* name;
    int conic;  // bar_conic_enable: 1 cones as cones, 0 norms rewritten as quadratics
};

std::vector<double> firstPrimals(QX_context* qc, size_t n) {
    std::vector<double> x(n, 0.0);
    std::vector<int> idx(n);
    for (size_t j = 0; j < n; ++j) idx[j] = static_cast<int>(j);
    EXPECT_EQ(QX_get_var_primal_values(qc, static_cast<int>(n), idx.data(), x.data()), 0);
    return x;
}

// The point, not only the objective: on a cone's curved boundary the
// objective error falls with the square of the point's, so a gap of 3e-7
// can hide a point 2e-4 away.
TEST(ConeAccuracy, PointIsCloseToTheExactSolution) {
    const Accuracy accuracies[] = {{"default", 0.0, 1e-6}, {"tight", 1e-9, 1e-8}};
    const Form forms[] = {{"cones", 1}, {"quadratics", 0}};
    for (const ConeModel& model : coneModels()) {
        for (const Form& form : forms) {
            for (const Accuracy& acc : accuracies) {
                const std::string what = std::string(model.name) + ", " + form.name + ", " + acc.name;
                Solve s(1);
                model.build(s.qc);
                s.set("bar_conic_enable", form.conic);
                s.set("outlev", 1);
                if (acc.tol > 0.0) {
                    s.set("opttol", acc.tol);
                    s.set("feastol", acc.tol);
                }
                ASSERT_EQ(QX_solve(s.qc), 0) << what << s.out;
                EXPECT_TRUE(s.saw("Quarix identified 1 second order cone constraint")) << what;
                EXPECT_EQ(s.saw("HINT: Cone constraints were identified, but option bar_conic_enable=0."),
                          form.conic == 0)
                    << what;
                const std::vector<double> x = firstPrimals(s.qc, model.xStar.size());
                double worst = 0.0;
                for (size_t j = 0; j < x.size(); ++j) worst = std::max(worst, std::fabs(x[j] - model.xStar[j]));
                const double allowed = form.conic == 0 && acc.tol == 0.0 ? model.rewriteDefaultXError : acc.xError;
                EXPECT_LE(worst, allowed) << what;
                EXPECT_LE(barrierlists::relativeError(s.objective(), model.fStar), allowed) << what;
            }
        }
    }
}

}  // namespace
