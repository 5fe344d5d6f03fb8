// The test models, built through the public interface and evaluated through
// the evaluation layer: each has the declared shape and start point, reaches
// its published optimal value at its optimal point and satisfies its
// constraints there, and the derivatives its callbacks and structure give
// agree with central differences of its values, pattern included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "context/test_seams.h"
#include "eval/eval_internal.h"
#include "support/test_models.h"

using qxmodels::TestModel;
using Vec = std::vector<double>;

namespace qxmodels {
// Test names and failure messages show a model by its name.
void PrintTo(const TestModel& m, std::ostream* os) { *os << m.name; }
}  // namespace qxmodels

namespace {

int collect(const char* text, void* user) {
    static_cast<std::string*>(user)->append(text);
    return 0;
}

// A fresh context holding one model, prepared for evaluation by the solve
// entry: its preparation builds the merged patterns that the evaluation
// layer writes into. What the solve behind it returns does not matter here
// (for now a stand-in that only records that it ran).
class Prepared {
public:
    explicit Prepared(const TestModel& model) : m(model) {
        EXPECT_EQ(QX_new(&qc), 0);
        QX_set_puts_callback(qc, collect, &out);
        buildRc = m.build(qc);
        if (buildRc != 0) return;
        // Before a solve the primal values are the start values.
        start.assign(static_cast<size_t>(qc->prob.numVars), 0.0);
        EXPECT_EQ(QX_get_var_primal_values_all(qc, start.data()), 0);
        // Only the preparation of QX_solve runs: the continuous solve is
        // replaced by the driver's test seam.
        quarix::installTestSeams(qc).standInHook = [](QX_context*, int) {};
        QX_solve(qc);
        quarix::installTestSeams(qc).standInHook = nullptr;
        prepared = qc->api.modelState == -1 && qc->errorState == 0;
    }
    ~Prepared() { QX_free(&qc); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    int n() const { return qc->prob.numVars; }
    // Constraint values, or residuals of a least-squares model.
    int rows() const { return m.leastSquares ? qc->prob.numRsds : qc->prob.numCons; }
    int64_t jacNnz() const { return m.leastSquares ? qc->prob.rsdJacNnz : qc->prob.jacNnz; }
    int jacRow(int64_t k) const {
        return m.leastSquares ? static_cast<int>(qc->prob.rsdJacRsds[k]) : qc->prob.jacIndexCons[k];
    }
    int jacVar(int64_t k) const {
        return m.leastSquares ? static_cast<int>(qc->prob.rsdJacVars[k]) : qc->prob.jacIndexVars[k];
    }

    double values(const Vec& x, Vec* c) {
        double obj = 0.0;
        c->assign(static_cast<size_t>(rows()), 0.0);
        EXPECT_EQ(quarix::callbackForFC(qc, x.data(), &obj, c->data(), nullptr), 0) << out;
        return obj;
    }
    // The dense objective gradient (for least squares J'r) and the merged
    // Jacobian (residual Jacobian) values.
    void firstDerivatives(const Vec& x, Vec* grad, Vec* jac) {
        grad->assign(static_cast<size_t>(n()), 0.0);
        jac->assign(static_cast<size_t>(jacNnz()), 0.0);
        if (m.leastSquares) {
            Vec r;
            double obj = values(x, &r);
            EXPECT_EQ(quarix::evalGradients(qc, x.data(), &obj, r.data(), grad->data(), jac->data(), nullptr, nullptr),
                      0)
                << out;
        } else {
            EXPECT_EQ(quarix::callbackForGA(qc, x.data(), grad->data(), jac->data(), nullptr), 1) << out;
        }
    }
    // sigma grad f + J' lambda (dense).
    Vec lagrangianGradient(const Vec& x, double sigma, const Vec& lambda) {
        Vec grad, jac;
        firstDerivatives(x, &grad, &jac);
        for (double& g : grad) g *= sigma;
        for (int64_t k = 0; k < jacNnz(); ++k)
            grad[static_cast<size_t>(jacVar(k))] += lambda[static_cast<size_t>(jacRow(k))] * jac[static_cast<size_t>(k)];
        return grad;
    }
    // The merged upper-triangle Hessian of the Lagrangian.
    Vec hessian(const Vec& x, int type, Vec lambda) {
        Vec h(static_cast<size_t>(qc->prob.hessNnz), 0.0);
        EXPECT_EQ(quarix::callbackForH(qc, type, x.data(), lambda.data(), h.data(), nullptr, nullptr), 1) << out;
        return h;
    }

    const TestModel& m;
    QX_context* qc = nullptr;
    std::string out;
    Vec start;
    int buildRc = -1;
    bool prepared = false;
};

// Multipliers of both signs, none zero, then zero bound multipliers.
Vec someMultipliers(const Prepared& p) {
    Vec lambda(static_cast<size_t>(p.qc->prob.numCons + p.n()), 0.0);
    for (int i = 0; i < p.qc->prob.numCons; ++i) lambda[static_cast<size_t>(i)] = (i % 2 ? -1.0 : 1.0) * (0.7 + 0.8 * i);
    return lambda;
}

double stepFor(double xj) { return 1e-5 * std::max(1.0, std::fabs(xj)); }

// Allowance for a central difference of a function of magnitude scale: the
// truncation error relative to the derivative, the rounding error relative
// to the function.
double allowance(double derivative, double scale) { return 1e-6 * (1.0 + std::fabs(derivative)) + 1e-9 * scale; }

double maxAbs(double f, const Vec& v) {
    double s = std::fabs(f);
    for (double a : v) s = std::max(s, std::fabs(a));
    return s;
}

// The standard start point and a random point in the box around it and x*.
std::vector<Vec> checkPoints(const TestModel& m, int seed) {
    std::mt19937 gen(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Vec r(m.x0.size());
    for (size_t j = 0; j < r.size(); ++j) {
        const double lo = std::min(m.x0[j], m.xStar[j]) - 0.5;
        const double hi = std::max(m.x0[j], m.xStar[j]) + 0.5;
        r[j] = lo + u(gen) * (hi - lo);
    }
    return {m.x0, r};
}

class Model : public ::testing::TestWithParam<TestModel> {};
// The models with a Hessian of the Lagrangian of their own (not least squares).
class ModelWithHessian : public ::testing::TestWithParam<TestModel> {};

std::string nameOf(const ::testing::TestParamInfo<TestModel>& info) { return info.param.name; }

std::vector<TestModel> modelsWithHessian() {
    std::vector<TestModel> out;
    for (const TestModel& m : qxmodels::allModels())
        if (!m.leastSquares) out.push_back(m);
    return out;
}

TEST_P(Model, BuildsTheDeclaredModel) {
    const TestModel& m = GetParam();
    Prepared p(m);
    ASSERT_EQ(p.buildRc, 0) << p.out;
    ASSERT_TRUE(p.prepared) << p.out;
    int n = -1, nc = -1, nr = -1;
    EXPECT_EQ(QX_get_number_vars(p.qc, &n), 0);
    EXPECT_EQ(QX_get_number_cons(p.qc, &nc), 0);
    EXPECT_EQ(QX_get_number_rsds(p.qc, &nr), 0);
    EXPECT_EQ(n, m.numVars);
    EXPECT_EQ(nc, m.numCons);
    EXPECT_EQ(nr, m.numRsds);
    ASSERT_EQ(m.x0.size(), static_cast<size_t>(m.numVars));
    ASSERT_EQ(m.xStar.size(), static_cast<size_t>(m.numVars));
    EXPECT_EQ(p.start, m.x0) << "start values";

    const QX_model* model = p.qc->model;
    EXPECT_EQ(model->numCallbacks > 0, m.callbacks);
    bool allHess = model->numCallbacks > 0;
    for (int r = 0; r < model->numCallbacks; ++r) allHess = allHess && model->callbacks[r]->hessCallback != nullptr;
    EXPECT_EQ(allHess, m.hessianCallbacks);
    // With every second derivative at hand the automatic choice is the exact
    // Hessian; residual models take the Gauss-Newton one.
    EXPECT_EQ(p.qc->inUse.hessopt, m.leastSquares ? QX_HESSOPT_GAUSS_NEWTON : QX_HESSOPT_EXACT);
}

TEST_P(Model, OptimalPointHasThePublishedValueAndIsFeasible) {
    const TestModel& m = GetParam();
    Prepared p(m);
    ASSERT_TRUE(p.prepared) << p.out;
    const int n = p.n();
    Vec xlo(static_cast<size_t>(n)), xup(static_cast<size_t>(n));
    ASSERT_EQ(QX_get_var_lobnds_all(p.qc, xlo.data()), 0);
    ASSERT_EQ(QX_get_var_upbnds_all(p.qc, xup.data()), 0);
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(m.xStar[static_cast<size_t>(j)], xlo[static_cast<size_t>(j)]) << j;
        EXPECT_LE(m.xStar[static_cast<size_t>(j)], xup[static_cast<size_t>(j)]) << j;
    }
    Vec c;
    const double f = p.values(m.xStar, &c);
    EXPECT_NEAR(f, m.fStar, m.fTol);
    if (m.leastSquares) {
        // A zero-residual fit has every residual 0 at x*; otherwise the
        // value check above is what the published optimum gives.
        if (m.fStar == 0.0) {
            for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], 0.0, 1e-12) << "residual " << i;
        }
        return;
    }
    const int nc = p.qc->prob.numCons;
    if (nc == 0) return;
    Vec clo(static_cast<size_t>(nc)), cup(static_cast<size_t>(nc));
    ASSERT_EQ(QX_get_con_lobnds_all(p.qc, clo.data()), 0);
    ASSERT_EQ(QX_get_con_upbnds_all(p.qc, cup.data()), 0);
    for (size_t i = 0; i < c.size(); ++i) {
        EXPECT_GE(c[i], clo[i] - 1e-6) << "constraint " << i;
        EXPECT_LE(c[i], cup[i] + 1e-6) << "constraint " << i;
    }
}

// Objective gradient and Jacobian against central differences of the
// values; Jacobian entries outside the merged pattern must difference to 0.
TEST_P(Model, FirstDerivativesMatchCentralDifferences) {
    const TestModel& m = GetParam();
    Prepared p(m);
    ASSERT_TRUE(p.prepared) << p.out;
    const int n = p.n();
    const int rows = p.rows();
    for (const Vec& x : checkPoints(m, 17)) {
        Vec grad, jac, c;
        p.firstDerivatives(x, &grad, &jac);
        const double scale = maxAbs(p.values(x, &c), c);
        Vec dense(static_cast<size_t>(rows * n), 0.0);
        std::vector<int> inPattern(static_cast<size_t>(rows * n), 0);
        for (int64_t k = 0; k < p.jacNnz(); ++k) {
            const size_t at = static_cast<size_t>(p.jacRow(k) * n + p.jacVar(k));
            dense[at] += jac[static_cast<size_t>(k)];
            inPattern[at] = 1;
        }
        for (int j = 0; j < n; ++j) {
            const double h = stepFor(x[static_cast<size_t>(j)]);
            Vec xp = x, xm = x, cp, cm;
            xp[static_cast<size_t>(j)] += h;
            xm[static_cast<size_t>(j)] -= h;
            const double fd = (p.values(xp, &cp) - p.values(xm, &cm)) / (2.0 * h);
            EXPECT_NEAR(grad[static_cast<size_t>(j)], fd, allowance(fd, scale)) << "gradient " << j;
            for (int i = 0; i < rows; ++i) {
                const size_t at = static_cast<size_t>(i * n + j);
                const double fdc = (cp[static_cast<size_t>(i)] - cm[static_cast<size_t>(i)]) / (2.0 * h);
                EXPECT_NEAR(dense[at], fdc, allowance(fdc, scale))
                    << "Jacobian (" << i << ", " << j << ")" << (inPattern[at] ? "" : " outside the pattern");
            }
        }
    }
}

// The Hessian of the Lagrangian, with and without the objective, against
// central differences of the Lagrangian's gradient; entries outside the
// merged upper-triangle pattern must difference to 0.
TEST_P(ModelWithHessian, HessianOfTheLagrangianMatchesDifferencesOfItsGradient) {
    const TestModel& m = GetParam();
    Prepared p(m);
    ASSERT_TRUE(p.prepared) << p.out;
    const int n = p.n();
    const Vec lambda = someMultipliers(p);
    for (const Vec& x : checkPoints(m, 29)) {
        for (int type : {EVALH, EVALH_NO_F}) {
            const double sigma = type == EVALH ? 1.0 : 0.0;
            const Vec h = p.hessian(x, type, lambda);
            Vec dense(static_cast<size_t>(n * n), 0.0);
            std::vector<int> inPattern(static_cast<size_t>(n * n), 0);
            for (int64_t k = 0; k < p.qc->prob.hessNnz; ++k) {
                const int i = p.qc->prob.hessIndex1[k];
                const int j = p.qc->prob.hessIndex2[k];
                ASSERT_LE(i, j) << "upper triangle";
                const size_t at = static_cast<size_t>(i * n + j);
                dense[at] += h[static_cast<size_t>(k)];
                inPattern[at] = 1;
            }
            const double scale = maxAbs(0.0, p.lagrangianGradient(x, sigma, lambda));
            for (int j = 0; j < n; ++j) {
                const double step = stepFor(x[static_cast<size_t>(j)]);
                Vec xp = x, xm = x;
                xp[static_cast<size_t>(j)] += step;
                xm[static_cast<size_t>(j)] -= step;
                const Vec gp = p.lagrangianGradient(xp, sigma, lambda);
                const Vec gm = p.lagrangianGradient(xm, sigma, lambda);
                for (int i = 0; i <= j; ++i) {
                    const double fd = (gp[static_cast<size_t>(i)] - gm[static_cast<size_t>(i)]) / (2.0 * step);
                    const size_t at = static_cast<size_t>(i * n + j);
                    EXPECT_NEAR(dense[at], fd, allowance(fd, scale))
                        << (type == EVALH ? "EVALH" : "EVALH_NO_F") << " (" << i << ", " << j << ")"
                        << (inPattern[at] ? "" : " outside the pattern");
                }
            }
        }
    }
}

// Hessian-vector products (hessopt 5) agree with the matrix.
TEST_P(ModelWithHessian, HessianVectorProductsAgreeWithTheMatrix) {
    const TestModel& m = GetParam();
    Prepared p(m);
    ASSERT_TRUE(p.prepared) << p.out;
    const int n = p.n();
    Vec lambda = someMultipliers(p);
    const Vec x = checkPoints(m, 41)[1];
    Vec v(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) v[static_cast<size_t>(j)] = 1.0 - 0.6 * j;
    const Vec h = p.hessian(x, EVALH, lambda);
    Vec expected(static_cast<size_t>(n), 0.0);
    for (int64_t k = 0; k < p.qc->prob.hessNnz; ++k) {
        const size_t i = static_cast<size_t>(p.qc->prob.hessIndex1[k]);
        const size_t j = static_cast<size_t>(p.qc->prob.hessIndex2[k]);
        expected[i] += h[static_cast<size_t>(k)] * v[j];
        if (i != j) expected[j] += h[static_cast<size_t>(k)] * v[i];
    }
    p.qc->inUse.hessopt = QX_HESSOPT_PRODUCT;
    Vec hv = v;
    ASSERT_EQ(quarix::callbackForH(p.qc, EVALHV, x.data(), lambda.data(), nullptr, hv.data(), nullptr), 1) << p.out;
    for (int j = 0; j < n; ++j)
        EXPECT_NEAR(hv[static_cast<size_t>(j)], expected[static_cast<size_t>(j)],
                    1e-12 * (1.0 + std::fabs(expected[static_cast<size_t>(j)])))
            << j;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Model, ::testing::ValuesIn(qxmodels::allModels()), nameOf);
INSTANTIATE_TEST_SUITE_P(Catalogue, ModelWithHessian, ::testing::ValuesIn(modelsWithHessian()), nameOf);

TEST(ModelCatalogue, NamesAreUniqueAndFound) {
    const std::vector<TestModel>& all = qxmodels::allModels();
    EXPECT_GE(all.size(), 10u);
    for (const TestModel& m : all) {
        const TestModel* found = qxmodels::findModel(m.name);
        ASSERT_NE(found, nullptr) << m.name;
        EXPECT_EQ(found, &m) << m.name << " is listed twice";
    }
    EXPECT_EQ(qxmodels::findModel("hs999"), nullptr);
}

TEST(ModelCatalogue, BuildersRefuseAContextThatIsNotFresh) {
    for (const TestModel& m : qxmodels::allModels()) {
        QX_context* qc = nullptr;
        ASSERT_EQ(QX_new(&qc), 0);
        std::string out;
        QX_set_puts_callback(qc, collect, &out);
        ASSERT_EQ(QX_add_vars(qc, 1, nullptr), 0);
        EXPECT_EQ(m.build(qc), QX_RC_ILLEGAL_CALL) << m.name;
        int n = 0;
        EXPECT_EQ(QX_get_number_vars(qc, &n), 0);
        EXPECT_EQ(n, 1) << m.name << " added to a used context";
        QX_free(&qc);
    }
}

}  // namespace
