// The catalogue of test models: start points, optima and flags.
#include "support/test_models.h"

#include <cmath>

#include "support/models.h"

namespace qxmodels {

namespace {

// Tolerance of an optimal value that is known exactly.
constexpr double kExact = 1e-12;

// Entries are positional, so neighbouring flags of the same type are easily swapped. Sizes and
// start points repeat what the builders set, and a change in one place must be made in the other.
std::vector<TestModel> makeCatalogue() {
    const double r3 = std::sqrt(3.0);
    std::vector<TestModel> m;
    // name, n, m, r, x0, x*, f*, fTol, callbacks, hessianCallbacks, leastSquares, degenerate, note, build
    m.push_back({"hs006", 2, 1, 0, {-1.2, 1.0}, {1.0, 1.0}, 0.0, kExact, true, true, false, false,
                 "one equality; a record for objective and constraint", buildHs006});
    // With x1 = 0 the constraint leaves 1 + x2^2 = 4, so x2 = sqrt(3) and f = ln 1 - sqrt(3).
    m.push_back({"hs007", 2, 1, 0, {2.0, 2.0}, {0.0, r3}, -r3, kExact, true, true, false, false,
                 "one equality with a logarithmic objective", buildHs007});
    m.push_back({"hs010", 2, 1, 0, {-10.0, 10.0}, {0.0, 1.0}, -1.0, kExact, false, false, false, false,
                 "structure only: linear objective, quadratic inequality with a constant", buildHs010});
    m.push_back({"hs013", 2, 1, 0, {-2.0, -2.0}, {1.0, 0.0}, 1.0, kExact, true, true, false, true,
                 "degenerate: no constraint qualification at x*; x0 violates the bounds", buildHs013});
    // The bound x1 >= 2 is active, not the constraint, as 10 * 2 - 0 = 20 exceeds 10; f = 0.01 * 4
    // - 100 = -99.96.
    m.push_back({"hs021", 2, 1, 0, {-1.0, -1.0}, {2.0, 0.0}, -99.96, kExact, false, false, false, false,
                 "structure only: bounded QP with an objective constant; x0 violates a bound", buildHs021});
    // The exact optimum is 1/9; the value here is cut to ten decimals, about 1.1e-11 off, hence a
    // tolerance wider than kExact.
    m.push_back({"hs035", 3, 1, 0, {0.5, 0.5, 0.5}, {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0}, 0.1111111111, 1e-10, false,
                 false, false, false, "structure only: convex QP, one linear inequality, x >= 0", buildHs035});
    m.push_back({"hs038", 4, 0, 0, {-3.0, -1.0, -3.0, -1.0}, {1.0, 1.0, 1.0, 1.0}, 0.0, kExact, true, true, false,
                 false, "Wood's function with bounds; objective-only record", buildHs038});
    m.push_back({"hs039", 4, 2, 0, {2.0, 2.0, 2.0, 2.0}, {1.0, 1.0, 0.0, 0.0}, -1.0, kExact, true, true, false, false,
                 "two equalities; linear objective in the structure, constraints-only record", buildHs039});
    // The exponents sum to -(4 + 6 + 11 + 3) / 12 = -2, so the product is 1/4 and f = -0.25.
    m.push_back({"hs040", 4, 3, 0, {0.8, 0.8, 0.8, 0.8},
                 {std::pow(2.0, -1.0 / 3.0), std::pow(2.0, -0.5), std::pow(2.0, -11.0 / 12.0), std::pow(2.0, -0.25)},
                 -0.25, kExact, true, true, false, false, "three equalities; two records", buildHs040});
    // Published x* = (1, 4.7429994, 3.8211503, 1.3794082); carried to full
    // precision by Newton's method on the optimality conditions.
    m.push_back({"hs071", 4, 2, 0, {1.0, 5.0, 5.0, 1.0},
                 {1.0, 4.742999637264417, 3.8211499841848737, 1.3794082931726723}, 17.0140173, 1e-7, true, true,
                 false, false,
                 "bounds, an inequality and an equality; callback and structure add up; lower-triangle Hessian entries",
                 buildHs071});
    // The exact optimum is -103/22; cutting it to nine decimals leaves an error of about 8.2e-10,
    // just inside 1e-9.
    m.push_back({"hs076", 4, 3, 0, {0.5, 0.5, 0.5, 0.5}, {3.0 / 11.0, 23.0 / 11.0, 0.0, 6.0 / 11.0}, -4.681818181,
                 1e-9, false, false, false, false, "structure only: convex QP, three linear inequalities, x >= 0",
                 buildHs076});
    m.push_back({"rosenbrock_bounded", 2, 0, 0, {-1.2, 1.0}, {0.5, 0.25}, 0.25, kExact, true, true, false, false,
                 "Rosenbrock's function whose minimiser the bound x1 <= 0.5 cuts off", buildRosenbrockBounded});
    // Counts as having callbacks but no Hessian callback, because its record leaves the Hessian
    // pattern empty.
    m.push_back({"expfit", 3, 0, kExpFitPoints, {1.0, 1.0, 0.0}, {2.0, 0.5, 1.0}, 0.0, kExact, true, false, true,
                 false, "least squares a exp(-b t) + c - y; residual callback, linear terms and constants",
                 buildExpFit});
    // The optimum is half the sum of squared residuals: (0.01 + 0.04 + 0.49 + 0.16) / 2 = 0.35.
    m.push_back({"linefit", 2, 0, 4, {0.0, 0.0}, {0.9, 0.9}, 0.35, kExact, false, false, true, false,
                 "linear least squares: a line through four points, structure only", buildLineFit});
    return m;
}

}  // namespace

// Built on the first call, which C++ makes thread-safe for a local static, and constant from then
// on, so references and pointers into it stay valid until the program's static objects are
// destroyed.
const std::vector<TestModel>& allModels() {
    static const std::vector<TestModel> catalogue = makeCatalogue();
    return catalogue;
}

// Scans in catalogue order for an exact, case-sensitive match. The result points into the shared
// catalogue and must not be freed; an unknown name gives null, which callers have to check.
const TestModel* findModel(const std::string& name) {
    for (const TestModel& m : allModels())
        if (name == m.name) return &m;
    return nullptr;
}

}  // namespace qxmodels
