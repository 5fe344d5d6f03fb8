// The problems every interior-point algorithm is expected to solve through
// the public interface, with their published optima: shared by the solve
// tests of the direct and the conjugate-gradient algorithms.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "quarix.h"
#include "support/test_models.h"

namespace barrierlists {

// A fresh context with its output collected, quiet, with the given
// algorithm chosen.
class Solve {
public:
    explicit Solve(int algorithm = 1) {
        EXPECT_EQ(QX_new(&qc), 0);
        EXPECT_EQ(QX_set_puts_callback(qc, collectOutput, &out), 0);
        set("algorithm", algorithm);
        set("outlev", 0);
    }
    ~Solve() {
        if (qc != nullptr) QX_free(&qc);
    }
    Solve(const Solve&) = delete;
    Solve& operator=(const Solve&) = delete;

    void set(const char* name, int v) { ASSERT_EQ(QX_set_int_param_by_name(qc, name, v), 0) << name; }
    void set(const char* name, double v) { ASSERT_EQ(QX_set_double_param_by_name(qc, name, v), 0) << name; }
    double objective() {
        double f = 0.0;
        EXPECT_EQ(QX_get_obj_value(qc, &f), 0);
        return f;
    }
    int iterations() {
        int it = 0;
        EXPECT_EQ(QX_get_number_iters(qc, &it), 0);
        return it;
    }
    int cgIterations() {
        int n = 0;
        EXPECT_EQ(QX_get_number_cg_iters(qc, &n), 0);
        return n;
    }
    bool saw(const std::string& text) const { return out.find(text) != std::string::npos; }
    int count(const std::string& text) const {
        int n = 0;
        for (size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++n;
        return n;
    }

    QX_context* qc = nullptr;
    std::string out;

private:
    static int collectOutput(const char* text, void* user) {
        static_cast<std::string*>(user)->append(text);
        return 0;
    }
};

// HS071 at a returned point: the optimality conditions of the user's
// problem with the library's convention g = grad f + J' lambda_c + lambda_x
// = 0 (lower-bound multipliers <= 0, upper-bound ones >= 0), the
// constraints x0 x1 x2 x3 >= 25 and sum x^2 = 40, 1 <= x <= 5.
inline void expectHs071Optimality(const double x[4], const double lam[6], double tol, double activeTol) {
    const double sum = x[0] + x[1] + x[2];
    const double gradF[4] = {x[3] * (x[0] + sum), x[0] * x[3], x[0] * x[3] + 1.0, x[0] * sum};
    const double gradC0[4] = {x[1] * x[2] * x[3], x[0] * x[2] * x[3], x[0] * x[1] * x[3], x[0] * x[1] * x[2]};
    for (int j = 0; j < 4; ++j) {
        const double g = gradF[j] + lam[0] * gradC0[j] + lam[1] * 2.0 * x[j] + lam[2 + j];
        EXPECT_NEAR(g, 0.0, tol) << "stationarity " << j;
        const double lamX = lam[2 + j];
        if (x[j] - 1.0 < activeTol) EXPECT_LE(lamX, tol) << j;
        else if (5.0 - x[j] < activeTol) EXPECT_GE(lamX, -tol) << j;
        else EXPECT_NEAR(lamX, 0.0, tol) << j;
        EXPECT_LE(std::fabs(lamX) * std::min(x[j] - 1.0, 5.0 - x[j]), tol) << j;
    }
    const double c0 = x[0] * x[1] * x[2] * x[3];
    EXPECT_GE(c0, 25.0 - 1e-6);
    EXPECT_NEAR(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3], 40.0, 1e-6);
    EXPECT_LE(lam[0], tol);
    EXPECT_LE(std::fabs(lam[0]) * (c0 - 25.0), tol);
}

// HS071 solved from (1, 5, 5, 1): the published optimum 17.014017 (relative
// 1e-7) at x* (1e-4); the point and multipliers are handed back.
inline void expectHs071Solution(QX_context* qc, double x[4], double lam[6]) {
    int status = 0;
    double f = 0.0;
    ASSERT_EQ(QX_get_solution(qc, &status, &f, x, lam), 0);
    EXPECT_NEAR(f, 17.014017, 1e-7 * 17.014017);
    const double xStar[4] = {1.0, 4.7430, 3.8211, 1.3794};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[j], xStar[j], 1e-4) << j;
}

inline double relativeError(double f, double fStar) { return std::fabs(f - fStar) / std::max(1.0, std::fabs(fStar)); }

struct TestFile {
    const char* path;    // below the test-data directory
    double fStar;        // published optimum (README)
    double tol = 1e-6;   // relative objective error allowed
};

inline const char* const kModels[] = {"hs006", "hs007", "hs010", "hs021", "hs035", "hs038",
                                      "hs039", "hs040", "hs071", "hs076", "rosenbrock_bounded"};

// The optimality tolerance scales with the largest objective gradient
// entry: 16.5 in kb2 and 42.8 in boeing1, where a stop at the tolerance
// leaves the objective a few 1e-6 and about 1e-5 off.
inline const TestFile kNetlib[] = {
    {"netlib/afiro.mps", -4.6475314286E+02},   {"netlib/adlittle.mps", 2.2549496316E+05},
    {"netlib/sc50a.mps", -6.4575077059E+01},   {"netlib/sc50b.mps", -7.0000000000E+01},
    {"netlib/sc105.mps", -5.2202061212E+01},   {"netlib/kb2.mps", -1.7499001299E+03, 5e-6},
    {"netlib/share2b.mps", -4.1573224074E+02}, {"netlib/stocfor1.mps", -4.1131976219E+04},
    {"netlib/recipe.mps", -2.6661600000E+02},  {"netlib/israel.mps", -8.9664482186E+05},
    {"netlib/boeing1.mps", -3.3521356751E+02, 2e-5}, {"netlib/grow15.mps", -1.0687094129E+08}};

inline const TestFile kQp[] = {{"qp/HS21.QPS", -9.9960000e+01},     {"qp/HS35.QPS", 1.1111111e-01},
                               {"qp/HS35MOD.QPS", 2.5000000e-01},   {"qp/HS52.QPS", 5.3266476e+00},
                               {"qp/HS53.QPS", 4.0930233e+00},      {"qp/HS76.QPS", -4.6818182e+00},
                               {"qp/HS118.QPS", 6.6482045e+02},     {"qp/GENHS28.QPS", 9.2717369e-01},
                               {"qp/LOTSCHD.QPS", 2.3984159e+03},   {"qp/QAFIRO.QPS", -1.5907818e+00}};

// Full path of a file below the test-data directory, and whether it is
// there to read (the tests skip a missing one).
inline std::string testDataPath(const char* rel) { return std::string(QX_TESTDATA_DIR) + "/" + rel; }
inline bool fileThere(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// QAFIRO with opttol 1e-7 on a solve of either algorithm: the run ends
// within 1e-6 of its optimum (at the default opttol the termination rule
// stops it about 4e-5 above).
inline void expectQafiroWithTighterTolerance(Solve& s, const std::string& path) {
    s.set("opttol", 1e-7);
    ASSERT_EQ(QX_load_mps_file(s.qc, path.c_str()), 0) << s.out;
    EXPECT_EQ(QX_solve(s.qc), 0) << s.out;
    EXPECT_LE(relativeError(s.objective(), -1.5907818e+00), 1e-6) << "f = " << s.objective();
}

// The solution of a solve against a catalogue model's known optimum.
inline void expectKnownSolution(QX_context* qc, const qxmodels::TestModel& m, double xTol = 1e-6) {
    int status = 0;
    double f = 0.0;
    std::vector<double> x(static_cast<size_t>(m.numVars), 0.0);
    ASSERT_EQ(QX_get_solution(qc, &status, &f, x.data(), nullptr), 0);
    EXPECT_NEAR(f, m.fStar, std::max(m.fTol, 1e-8 * std::max(1.0, std::fabs(m.fStar))));
    for (size_t j = 0; j < m.xStar.size() && j < x.size(); ++j) EXPECT_NEAR(x[j], m.xStar[j], xTol) << j;
}

// The entries of a list named in paths, or all but those.
template <size_t N>
std::vector<TestFile> pick(const TestFile (&list)[N], std::initializer_list<const char*> paths) {
    std::vector<TestFile> out;
    for (const char* p : paths)
        for (const TestFile& f : list)
            if (std::strcmp(f.path, p) == 0) out.push_back(f);
    EXPECT_EQ(out.size(), paths.size()) << "a file is missing from the shared list";
    return out;
}
template <size_t N>
std::vector<TestFile> allBut(const TestFile (&list)[N], std::initializer_list<const char*> paths) {
    std::vector<TestFile> out;
    for (const TestFile& f : list)
        if (std::none_of(paths.begin(), paths.end(), [&](const char* p) { return std::strcmp(f.path, p) == 0; }))
            out.push_back(f);
    return out;
}

// Test names from the file names ("netlib/afiro.mps" -> "afiro").
// min (x0 - a0)^2 + (x1 - a1)^2 with x0, x1 >= 0 complementary, from x0:
// the pair's optima are (a0, 0) and (0, a1).
inline int buildComplementaryPair(QX_context* qc, const double a[2], const double x0[2]) {
    const int t[1] = {QX_CCTYPE_VAR}, i1[1] = {0}, i2[1] = {1};
    int rc = 0;
    if ((rc = QX_add_vars(qc, 2, nullptr)) != 0) return rc;
    for (int j = 0; j < 2; ++j) {
        if ((rc = QX_set_var_lobnd(qc, j, 0.0)) != 0) return rc;
        if ((rc = QX_set_var_primal_init_value(qc, j, x0[j])) != 0) return rc;
        if ((rc = QX_add_obj_quadratic_term(qc, j, j, 1.0)) != 0) return rc;
        if ((rc = QX_add_obj_linear_term(qc, j, -2.0 * a[j])) != 0) return rc;
    }
    if ((rc = QX_add_obj_constant(qc, a[0] * a[0] + a[1] * a[1])) != 0) return rc;
    return QX_set_compcons(qc, 1, t, i1, i2);
}

// min x0 + x1 s.t. x0^2 + x1^2 >= 4 (through callbacks) with -1 <= x <= 1
// from x0: infeasible (the box reaches 2 at most) and not convex.
inline int ringCallback(QX_context*, QX_callback*, QX_evalRequest* req, QX_evalResult* res, void*) {
    const double* x = req->x;
    if (req->type == EVALFC) {
        res->obj[0] = x[0] + x[1];
        res->c[0] = x[0] * x[0] + x[1] * x[1];
    }
    if (req->type == EVALGA) {
        res->objGrad[0] = res->objGrad[1] = 1.0;
        res->jac[0] = 2 * x[0];
        res->jac[1] = 2 * x[1];
    }
    if (req->type == EVALH) res->hess[0] = res->hess[1] = 2 * req->lambda[0];
    return 0;
}

inline int buildRing(QX_context* qc, const double* x0) {
    const double lo[2] = {-1.0, -1.0}, up[2] = {1.0, 1.0};
    const int c0[1] = {0}, hv[2] = {0, 1}, jc[2] = {0, 0}, jv[2] = {0, 1};
    QX_callback* cb = nullptr;
    int rc = 0;
    if ((rc = QX_add_vars(qc, 2, nullptr)) != 0) return rc;
    if ((rc = QX_set_var_lobnds_all(qc, lo)) != 0) return rc;
    if ((rc = QX_set_var_upbnds_all(qc, up)) != 0) return rc;
    if ((rc = QX_set_var_primal_init_values_all(qc, x0)) != 0) return rc;
    if ((rc = QX_add_cons(qc, 1, nullptr)) != 0) return rc;
    if ((rc = QX_set_con_lobnd(qc, 0, 4.0)) != 0) return rc;
    if ((rc = QX_add_eval_callback(qc, 1, 1, c0, ringCallback, &cb)) != 0) return rc;
    if ((rc = QX_set_cb_grad(qc, cb, QX_PATTERN_ALL, nullptr, 2, jc, jv, ringCallback)) != 0) return rc;
    return QX_set_cb_hess(qc, cb, 2, hv, hv, ringCallback);
}

inline std::string fileTestName(const ::testing::TestParamInfo<TestFile>& info) {
    std::string name = info.param.path;
    name = name.substr(name.find('/') + 1);
    return name.substr(0, name.find('.'));
}

}  // namespace barrierlists
