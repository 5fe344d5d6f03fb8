// The MPS reader on public benchmark files and on the sample files of the
// LP package. The source of truth is independent of the reader: the
// published optimal values of the collections, and the package's own MPS
// reader and simplex solver (Clp), whose optimal point must be feasible in
// the model we read and give the published objective value there.
#include <gtest/gtest.h>

#include <coin/ClpQuadraticObjective.hpp>
#include <coin/ClpSimplex.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "struct_test_util.h"

using qxtest::ApiContext;

namespace {

constexpr double kObjTol = 1e-6;   // relative: the published values have 8 to 11 digits
constexpr double kFeasTol = 1e-6;  // relative to 1 + |bound|: the reference solver's tolerance is 1e-7
constexpr double kDataTol = 1e-12; // relative: both readers convert the same decimal texts

const std::string kData = QX_TESTDATA_DIR;
const std::string kSamples = "/usr/share/coin/Data/Sample/";

struct Published {
    const char* file;
    int rows, cols;
    double optimum;  // for the mixed-integer files: not used (the relaxation is checked)
};

const Published kPublished[] = {
    {"netlib/afiro.mps", 27, 32, -4.6475314286E+02},   {"netlib/adlittle.mps", 56, 97, 2.2549496316E+05},
    {"netlib/sc50a.mps", 50, 48, -6.4575077059E+01},   {"netlib/sc50b.mps", 50, 48, -7.0000000000E+01},
    {"netlib/sc105.mps", 105, 103, -5.2202061212E+01}, {"netlib/kb2.mps", 43, 41, -1.7499001299E+03},
    {"netlib/share2b.mps", 96, 79, -4.1573224074E+02}, {"netlib/stocfor1.mps", 117, 111, -4.1131976219E+04},
    {"netlib/recipe.mps", 91, 180, -2.6661600000E+02}, {"netlib/israel.mps", 174, 142, -8.9664482186E+05},
    {"netlib/boeing1.mps", 351, 384, -3.3521356751E+02}, {"netlib/grow15.mps", 300, 645, -1.0687094129E+08},
    {"qp/HS21.QPS", 1, 2, -9.9960000e+01},             {"qp/HS35.QPS", 1, 3, 1.1111111e-01},
    {"qp/HS35MOD.QPS", 1, 3, 2.5000000e-01},           {"qp/HS52.QPS", 3, 5, 5.3266476e+00},
    {"qp/HS53.QPS", 3, 5, 4.0930233e+00},              {"qp/HS76.QPS", 3, 4, -4.6818182e+00},
    {"qp/HS118.QPS", 17, 15, 6.6482045e+02},           {"qp/GENHS28.QPS", 8, 10, 9.2717369e-01},
    {"qp/LOTSCHD.QPS", 7, 12, 2.3984159e+03},          {"qp/QAFIRO.QPS", 27, 32, -1.5907818e+00},
    {"miplib/p0033.mps", 16, 33, 3089},                {"miplib/lseu.mps", 28, 89, 1120},
    {"miplib/egout.mps", 98, 141, 568.101},            {"miplib/flugpl.mps", 18, 18, 1201500},
    {"miplib/mod008.mps", 6, 319, 307},                {"miplib/stein27.mps", 118, 27, 18},
};

bool relClose(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); }

bool sameInfinite(double ours, double theirs) {
    const double inf = 1e20;
    if (ours >= inf || theirs >= inf) return ours >= inf && theirs >= inf;
    if (ours <= -inf || theirs <= -inf) return ours <= -inf && theirs <= -inf;
    return relClose(ours, theirs, kDataTol);
}

// Sums of the linear constraint coefficients by (row, column).
std::map<std::pair<int, int>, double> ourMatrix(QX_context* qc) {
    std::map<std::pair<int, int>, double> a;
    const QX_model* m = qc->model;
    for (int64_t k = 0; k < m->jacEntryCount; ++k)
        if (m->jacEntryKinds == nullptr || m->jacEntryKinds[k] == 1)
            a[{m->jacEntryCons[k], m->jacEntryVars[k]}] += m->jacEntryCoefs[k];
    return a;
}

std::map<std::pair<int, int>, double> packedMatrix(const CoinPackedMatrix& p) {
    std::map<std::pair<int, int>, double> a;
    const bool byCol = p.isColOrdered();
    for (int v = 0; v < p.getMajorDim(); ++v)
        for (CoinBigIndex k = p.getVectorStarts()[v]; k < p.getVectorStarts()[v] + p.getVectorLengths()[v]; ++k) {
            const int w = p.getIndices()[k];
            a[byCol ? std::make_pair(w, v) : std::make_pair(v, w)] += p.getElements()[k];
        }
    return a;
}

void expectSameMatrix(std::map<std::pair<int, int>, double> ours, std::map<std::pair<int, int>, double> theirs,
                      const char* what) {
    for (auto it = ours.begin(); it != ours.end();) it = it->second == 0.0 ? ours.erase(it) : std::next(it);
    for (auto it = theirs.begin(); it != theirs.end();) it = it->second == 0.0 ? theirs.erase(it) : std::next(it);
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (const auto& [pos, value] : ours) {
        const auto it = theirs.find(pos);
        ASSERT_NE(it, theirs.end()) << what << " (" << pos.first << ", " << pos.second << ")";
        EXPECT_TRUE(relClose(value, it->second, kDataTol)) << what << " (" << pos.first << ", " << pos.second << ")";
    }
}

// The model read by our reader against the one read by the package's
// reader: counts, bounds, types, linear and quadratic data, constant.
void expectSameAsReference(QX_context* qc, ClpSimplex& ref, bool quadratic) {
    const qxtest::Snapshot s = qxtest::snapshot(qc);
    ASSERT_EQ(s.n, ref.numberColumns());
    ASSERT_EQ(s.m, ref.numberRows());
    for (int j = 0; j < s.n; ++j) {
        EXPECT_TRUE(sameInfinite(s.xlo[j], ref.columnLower()[j])) << "lower bound of column " << j;
        // The package's reader gives an integer column of a marker section
        // without an upper bound the bound 1; this reader leaves it unbounded.
        const bool markerDefault = ref.isInteger(j) && s.xup[j] >= 1e20 && ref.columnUpper()[j] == 1.0;
        if (!markerDefault) {
            EXPECT_TRUE(sameInfinite(s.xup[j], ref.columnUpper()[j])) << "upper bound of column " << j;
        }
        EXPECT_EQ(s.types[j] != QX_VARTYPE_CONTINUOUS, ref.isInteger(j)) << "type of column " << j;
        EXPECT_TRUE(relClose(s.at0.grad[j], ref.objective()[j], kDataTol)) << "objective of column " << j;
    }
    for (int i = 0; i < s.m; ++i) {
        EXPECT_TRUE(sameInfinite(s.clo[i], ref.rowLower()[i])) << "lower bound of row " << i;
        EXPECT_TRUE(sameInfinite(s.cup[i], ref.rowUpper()[i])) << "upper bound of row " << i;
    }
    EXPECT_TRUE(relClose(s.constant, -ref.objectiveOffset(), kDataTol));
    expectSameMatrix(ourMatrix(qc), packedMatrix(*ref.matrix()), "constraint matrix");

    // The objective Hessian: the package keeps the triangle of Q that the
    // file lists, for the term 1/2 x'Qx.
    std::map<std::pair<int, int>, double> hess;
    for (int i = 0; i < s.n; ++i) {
        for (int j = 0; j <= i; ++j) {
            const double h = s.objHess[static_cast<size_t>(i) * s.n + j];
            if (h != 0.0) hess[{i, j}] = h;
        }
    }
    std::map<std::pair<int, int>, double> refHess;
    if (auto* q = dynamic_cast<ClpQuadraticObjective*>(ref.objectiveAsObject())) {
        for (const auto& [pos, value] : packedMatrix(*q->quadraticObjective()))
            refHess[{std::max(pos.first, pos.second), std::min(pos.first, pos.second)}] += value;
    }
    EXPECT_EQ(!refHess.empty(), quadratic);
    expectSameMatrix(hess, refHess, "objective Hessian");
}

// The reference solver's optimal point is feasible in our model, and our
// objective there (constant included) is the expected value.
void expectOptimumAtReferencePoint(QX_context* qc, ClpSimplex& ref, double expected) {
    ref.primal();
    ASSERT_EQ(ref.status(), 0) << "the reference solve";
    const std::vector<double> x(ref.primalColumnSolution(), ref.primalColumnSolution() + ref.numberColumns());
    const qxtest::Dense d = qxtest::evalDense(qc, x);
    const qxtest::Snapshot s = qxtest::snapshot(qc);
    const double f = d.obj + s.constant;
    EXPECT_TRUE(relClose(f, expected, kObjTol)) << f << " vs " << expected;
    for (int i = 0; i < s.m; ++i) {
        EXPECT_GE(d.cons[i], s.clo[i] - kFeasTol * (1.0 + std::fabs(s.clo[i]))) << "row " << i;
        EXPECT_LE(d.cons[i], s.cup[i] + kFeasTol * (1.0 + std::fabs(s.cup[i]))) << "row " << i;
    }
    for (int j = 0; j < s.n; ++j) {
        EXPECT_GE(x[j], s.xlo[j] - kFeasTol * (1.0 + std::fabs(s.xlo[j]))) << "column " << j;
        EXPECT_LE(x[j], s.xup[j] + kFeasTol * (1.0 + std::fabs(s.xup[j]))) << "column " << j;
    }
}

bool readReference(ClpSimplex& ref, const std::string& path) {
    ref.setLogLevel(0);
    ref.messageHandler()->setLogLevel(0);
    return ref.readMps(path.c_str(), true, false) == 0;
}

TEST(ApiMpsFiles, PublishedModelsLoadAndGiveTheirOptimum) {
    if (!qxtest::fileExists(kData + "/netlib/afiro.mps")) GTEST_SKIP() << "test data not found in " << kData;
    for (const Published& p : kPublished) {
        SCOPED_TRACE(p.file);
        const std::string path = kData + "/" + p.file;
        ApiContext t;
        ASSERT_EQ(QX_load_mps_file(t.qc, path.c_str()), 0) << t.take();
        EXPECT_EQ(t.take(), "");
        EXPECT_EQ(t.qc->prob.numCons, p.rows);
        EXPECT_EQ(t.qc->prob.numVars, p.cols);
        ClpSimplex ref;
        ASSERT_TRUE(readReference(ref, path));
        const bool quadratic = std::string(p.file).rfind("qp/", 0) == 0;
        expectSameAsReference(t.qc, ref, quadratic);
        const bool mip = std::string(p.file).rfind("miplib/", 0) == 0;
        if (mip) {
            // The relaxation's optimum, with the reference's own value.
            ClpSimplex relaxed;
            ASSERT_TRUE(readReference(relaxed, path));
            relaxed.primal();
            expectOptimumAtReferencePoint(t.qc, ref, relaxed.objectiveValue());
        } else {
            expectOptimumAtReferencePoint(t.qc, ref, p.optimum);
        }
    }
}

// The package's sample files: those in the blank-separated layout load and
// agree with the package's reader; the others are refused.
TEST(ApiMpsFiles, PackageSamples) {
    if (!qxtest::fileExists(kSamples + "afiro.mps")) GTEST_SKIP() << "no sample files in " << kSamples;
    const char* const loaded[] = {"afiro.mps",  "atm_5_10_1.mps", "brandy.mps",    "e226.mps",   "exmip1.5.mps",
                                  "exmip1.mps", "finnis.mps",     "galenet.mps",   "galenetbnds.mps", "hello.mps",
                                  "lseu.mps",   "nw460.mps",      "p0033.mps",     "p0201.mps",  "p0548.mps",
                                  "pack1.mps",  "retail3.mps",    "scOneInt.mps",  "tp3.mps",    "tp4.mps",
                                  "tp5.mps",    "wedding_16.mps"};
    for (const char* name : loaded) {
        SCOPED_TRACE(name);
        const std::string path = kSamples + name;
        if (!qxtest::fileExists(path)) continue;
        ApiContext t;
        ASSERT_EQ(QX_load_mps_file(t.qc, path.c_str()), 0) << t.take();
        ClpSimplex ref;
        ASSERT_TRUE(readReference(ref, path));
        expectSameAsReference(t.qc, ref, false);
    }
    // Sections this reader does not know.
    const std::pair<const char*, const char*> refused[] = {
        {"conic.mps", "ERROR: MPS flag SOS is not supported by Quarix.\n"},
        {"spec_sections.mps", "ERROR: MPS flag SOS is not supported by Quarix.\n"},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        const std::string path = kSamples + name;
        if (!qxtest::fileExists(path)) continue;
        ApiContext t;
        EXPECT_EQ(QX_load_mps_file(t.qc, path.c_str()), 32);
        EXPECT_NE(t.take().find(message), std::string::npos);
    }
    // Only the first model of a file is read: the quadratic part of this
    // one follows its ENDATA.
    const std::string share = kSamples + "share2qp.mps";
    if (qxtest::fileExists(share)) {
        ApiContext t;
        ASSERT_EQ(QX_load_mps_file(t.qc, share.c_str()), 0);
        EXPECT_EQ(t.qc->model->hessEntryCount, 0);
        EXPECT_EQ(t.qc->prob.numCons, 96);
        EXPECT_EQ(t.qc->prob.numVars, 79);
    }
}

}  // namespace
