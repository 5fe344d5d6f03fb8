// The release banner and the problem characteristics report: the printed
// block against golden files, and the classification counts that are kept
// even when nothing is printed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/problem.h"
#include "context/reports.h"
#include "test_report_util.h"

using namespace quarix;
using qxtest::Ctx;

namespace {

// Some bounds below are 1e25 or 1e30 instead; they must count as infinite just as this value does.
const double kInf = 1e20;

// Plain input data for one model. The entry counts nnzJ and nnzH are not derived from the index
// vectors, so whoever fills them in must keep them in step.
struct Problem {
    int goal = 0;
    int objType = 0;
    std::vector<double> xLo, xUp;
    std::vector<int> xTypes;  // empty: continuous model
    std::vector<int> cTypes;
    std::vector<double> cLo, cUp;
    int64_t nnzJ = 0;
    std::vector<int> jVar, jCon;
    int64_t nnzH = 0;
    std::vector<int> hRow, hCol;

    int load(QX_context* qc) const {
        // The sizes come from xLo and cLo alone, so the other bound and type vectors must be as
        // long as these.
        const int n = static_cast<int>(xLo.size());
        const int m = static_cast<int>(cLo.size());
        // loadProblem is called directly here, so the context's mutex is taken for the length of
        // the call and released on return.
        ContextLock lock(&qc->contextMutex);
        // An empty vector is passed as null, and a non-empty xTypes is what marks the model as
        // mixed-integer.
        return loadProblem(qc, xTypes.empty() ? 0 : 1, n, goal, objType, 0, xTypes.empty() ? nullptr : xTypes.data(),
                           xLo.data(), xUp.data(), m, m ? cTypes.data() : nullptr, nullptr,
                           m ? cLo.data() : nullptr, m ? cUp.data() : nullptr, nnzJ, jVar.empty() ? nullptr : jVar.data(),
                           jCon.empty() ? nullptr : jCon.data(), nnzH, hRow.empty() ? nullptr : hRow.data(),
                           hCol.empty() ? nullptr : hCol.data(), nullptr, nullptr);
    }
};

// Seven variables: below only, above only, two-sided, fixed at 5, five and
// 5 + 1e-12 (two-sided: not close), free, below only. Six constraints: a
// linear equality, a linear one-sided one (type -1, set after the load), a
// quadratic two-sided one, a general one without finite bounds, a general
// equality and a linear two-sided one.
Problem nlpProblem() {
    Problem p;
    p.goal = 1;
    p.objType = 2;
    p.xLo = {0.0, -kInf, -1.0, 5.0, 5.0, -1e25, 2.0};
    // 5 + 1e-12 is a different double from 5, since doubles near 5 are about 1e-15 apart. That
    // makes it a test of exact comparison when fixed variables are counted.
    p.xUp = {kInf, 3.0, 1.0, 5.0, 5.0 + 1e-12, 1e25, 1e30};
    p.cTypes = {1, 1, 2, 0, 0, 1};
    p.cLo = {1.0, -kInf, 0.0, -kInf, 2.0, 0.0};
    p.cUp = {1.0, 4.0, 10.0, kInf, 2.0, 5.0};
    p.nnzJ = 8;
    // Seven variables give eight entries because variable 0 appears twice, in constraints 0 and 1.
    p.jVar = {0, 1, 2, 3, 4, 5, 6, 0};
    p.jCon = {0, 1, 2, 3, 4, 5, 0, 1};
    p.nnzH = 3;
    p.hRow = {0, 1, 2};
    p.hCol = {0, 1, 2};
    return p;
}

// Fills in by hand what a presolve would leave behind, so the report can be tested without running
// one. The sizes shrink from 7 variables and 6 constraints to 5 and 4, so a mix-up of the two
// columns shows.
void setNlpPresolved(QX_context* qc) {
    QxPresolveFields& s = qc->pre;
    s.numVarsSolver = 5;
    allocDoubleArray(qc, &s.xLoBndsSolver, 5);
    allocDoubleArray(qc, &s.xUpBndsSolver, 5);
    const double lo[] = {0.0, -1.0, -1.0, 5.0, -1e25};
    const double up[] = {kInf, 1.0, 1.0, 5.0, 1e25};
    for (int i = 0; i < 5; ++i) {
        s.xLoBndsSolver[i] = lo[i];
        s.xUpBndsSolver[i] = up[i];
    }
    s.numConsSolver = 4;
    allocDoubleArray(qc, &s.cLoBndsSolver, 4);
    allocDoubleArray(qc, &s.cUpBndsSolver, 4);
    allocIntArray(qc, &s.cTypesSolver, 4);
    const double clo[] = {1.0, 0.0, -kInf, 0.0};
    const double cup[] = {1.0, 10.0, kInf, 5.0};
    const int ct[] = {1, 2, 0, 1};
    for (int j = 0; j < 4; ++j) {
        s.cLoBndsSolver[j] = clo[j];
        s.cUpBndsSolver[j] = cup[j];
        s.cTypesSolver[j] = ct[j];
    }
    s.solverJacNnz = 6;
    s.solverHessNnz = 2;
    // The model itself has no complementarities, so a 2 in the report can come only from this
    // field.
    s.numCompConsSolver = 2;
}

// Four variables: integer below only, binary, continuous above only, binary.
Problem mipProblem() {
    Problem p;
    p.objType = 1;
    // Type 0 is continuous, 1 integer and 2 binary.
    p.xTypes = {1, 2, 0, 2};
    p.xLo = {0.0, 0.0, -kInf, 0.0};
    p.xUp = {kInf, 1.0, 7.0, 1.0};
    p.cTypes = {1};
    p.cLo = {-kInf};
    p.cUp = {5.0};
    p.nnzJ = 4;
    p.jVar = {0, 1, 2, 3};
    p.jCon = {0, 0, 0, 0};
    return p;
}

// The presolve removed the first binary.
void setMipPresolved(QX_context* qc) {
    QxPresolveFields& s = qc->pre;
    allocIntArray(qc, &s.varRemoved, 4);
    // Indexed by the original variable, and index 1 is the first binary. The solver arrays below
    // hold the remaining variables 0, 2 and 3 in their old order.
    s.varRemoved[1] = 1;
    s.numVarsSolver = 3;
    allocDoubleArray(qc, &s.xLoBndsSolver, 3);
    allocDoubleArray(qc, &s.xUpBndsSolver, 3);
    const double lo[] = {0.0, -kInf, 0.0};
    const double up[] = {kInf, 7.0, 1.0};
    for (int i = 0; i < 3; ++i) {
        s.xLoBndsSolver[i] = lo[i];
        s.xUpBndsSolver[i] = up[i];
    }
    s.numConsSolver = 1;
    allocDoubleArray(qc, &s.cLoBndsSolver, 1);
    allocDoubleArray(qc, &s.cUpBndsSolver, 1);
    allocIntArray(qc, &s.cTypesSolver, 1);
    s.cLoBndsSolver[0] = -kInf;
    s.cUpBndsSolver[0] = 5.0;
    s.cTypesSolver[0] = 1;
    // One less than the model's four entries, as the removed variable had one in the constraint.
    s.solverJacNnz = 3;
}

// One row of the golden-file test: setup prepares the context, and golden names the fixture that
// the printed text must match.
struct Case {
    const char* name;
    std::function<void(QX_context*)> setup;
    const char* golden;
};

std::string runReport(const Case& c) {
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    // A failed ASSERT inside setup leaves only that lambda, so the report is still printed and
    // compared afterwards.
    c.setup(ctx);
    // Drops whatever setup printed, so the golden file holds the report alone.
    out.clear();
    printProblemCharacteristics(ctx);
    return out;
}

}  // namespace

TEST(Banner, ReleaseBetweenTwoRulers) {
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    printBanner(ctx);
    EXPECT_TRUE(reporttest::matchesFixture(out, "banner.txt"));
}

TEST(ProblemCharacteristics, PrintedBlockMatchesGolden) {
    const std::vector<Case> cases = {
        {"one column without presolve",
         [](QX_context* qc) {
             ASSERT_EQ(nlpProblem().load(qc), 0);
             // Changed after the load, so the report meets a type that the model's own data never
             // contains.
             qc->prob.cTypes[1] = -1;
             qc->opt.presolve = 0;
         },
         "characteristics_nlp.txt"},
        {"presolved column, complementarities of the presolved problem",
         [](QX_context* qc) {
             ASSERT_EQ(nlpProblem().load(qc), 0);
             qc->prob.cTypes[1] = -1;
             qc->opt.presolve = 1;
             setNlpPresolved(qc);
         },
         "characteristics_nlp_presolved.txt"},
        {"mixed-integer branch and bound: one column",
         [](QX_context* qc) {
             ASSERT_EQ(mipProblem().load(qc), 0);
             qc->opt.presolve = 1;
             qc->opt.mip_method = 1;
             // The presolved data is supplied here too, so the single column must follow from
             // mip_method and not from a lack of data.
             setMipPresolved(qc);
         },
         "characteristics_mip_bb.txt"},
        {"mixed-integer SQP: presolved integer counts",
         [](QX_context* qc) {
             ASSERT_EQ(mipProblem().load(qc), 0);
             qc->opt.presolve = 1;
             // The same model and presolved data as in the case before; only mip_method differs,
             // and now the reduced integer counts appear.
             qc->opt.mip_method = 3;
             setMipPresolved(qc);
         },
         "characteristics_mip_misqp.txt"},
        {"least squares: residual lines",
         [](QX_context* qc) {
             const double lo[] = {-1.0, -kInf};
             const double up[] = {1.0, kInf};
             const int vars[] = {0, 1, 0, 1};
             // Residuals 0 and 1 use one variable each and residual 2 uses both, which makes four
             // Jacobian entries.
             const int rsds[] = {0, 1, 2, 2};
             ASSERT_EQ(QXL_lsq_init_problem(qc, 2, lo, up, 3, nullptr, 4, vars, rsds, nullptr, nullptr), 0);
             qc->opt.presolve = 0;
         },
         "characteristics_lsq.txt"},
        {"linear program: Hessian count shown as 0",
         [](QX_context* qc) {
             Problem p;
             p.objType = 1;
             p.xLo = {0.0, 0.0};
             p.xUp = {kInf, kInf};
             p.cTypes = {1};
             p.cLo = {-kInf};
             p.cUp = {4.0};
             p.nnzJ = 2;
             p.jVar = {0, 1};
             p.jCon = {0, 0};
             p.nnzH = 1;
             p.hRow = {0};
             p.hCol = {1};
             ASSERT_EQ(p.load(qc), 0);
             qc->opt.presolve = 0;
             // Set after a load that stored one Hessian entry, so the 0 in the report comes from
             // this flag and not from an empty Hessian.
             qc->pre.linearProgram = 1;
         },
         "characteristics_lp_hessian.txt"},
        {"3 fixed variables and 8 equalities of 10 variables: warning",
         [](QX_context* qc) {
             Problem p;
             for (int i = 0; i < 10; ++i) {
                 // Three variables are fixed at 1 and seven are free, so the eight equalities
                 // outnumber the variables that can still move.
                 p.xLo.push_back(i < 3 ? 1.0 : -kInf);
                 p.xUp.push_back(i < 3 ? 1.0 : kInf);
             }
             for (int j = 0; j < 8; ++j) {
                 p.cTypes.push_back(1);
                 p.cLo.push_back(0.0);
                 p.cUp.push_back(0.0);
                 p.jVar.push_back(j);
                 p.jCon.push_back(j);
             }
             p.nnzJ = 8;
             ASSERT_EQ(p.load(qc), 0);
             qc->opt.presolve = 0;
         },
         "characteristics_equality_warning.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(reporttest::matchesFixture(runReport(c), c.golden));
    }
}

TEST(ProblemCharacteristics, CountsAreStoredWhenNothingIsPrinted) {
    // Two separate ways to silence the report: suppressReports with outlev left alone, then outlev
    // 0.
    for (int silent = 0; silent < 2; ++silent) {
        SCOPED_TRACE(silent ? "outlev 0" : "reports suppressed");
        Ctx ctx;
        std::string out;
        qxtest::captureOutput(ctx, &out);
        ASSERT_EQ(nlpProblem().load(ctx), 0);
        ctx->prob.cTypes[1] = -1;
        // A single free variable is expected later, so a leftover or added-to value would show.
        ctx->pbCounts.numVarsFree = 99;  // stale values are replaced
        if (silent)
            ctx->opt.outlev = 0;
        else
            ctx->suppressReports = 1;
        out.clear();
        printProblemCharacteristics(ctx);
        EXPECT_EQ(out, "");
        const QxProblemCounts& k = ctx->pbCounts;
        // Variables 0 and 6; the second has the upper bound 1e30. The five variable classes add up
        // to 7, so each variable is counted once.
        EXPECT_EQ(k.numVarsBelowOnly, 2);
        EXPECT_EQ(k.numVarsAboveOnly, 1);
        EXPECT_EQ(k.numVarsBothBounds, 2);  // includes 5 .. 5 + 1e-12
        EXPECT_EQ(k.numVarsFixed, 1);       // 5 .. 5
        EXPECT_EQ(k.numVarsFree, 1);
        EXPECT_EQ(k.numLinearEq, 1);
        EXPECT_EQ(k.numNonlinearEq, 1);
        // Constraints 1 and 5. The second has two finite bounds, so a range is counted as an
        // inequality as well.
        EXPECT_EQ(k.numLinearIneq, 2);  // type -1 counts as linear
        EXPECT_EQ(k.numQuadraticIneq, 1);
        EXPECT_EQ(k.numNonlinearIneq, 1);  // no finite bound: a one-sided inequality
        // Constraints 2 and 5, with bounds 0 to 10 and 0 to 5.
        EXPECT_EQ(k.numRange, 2);
        EXPECT_EQ(k.numQuadNonlinearEq, 1);
        // The quadratic constraint 2 and the general constraint 3 together, the sum of the two
        // counts above.
        EXPECT_EQ(k.numQuadNonlinearIneq, 2);
        EXPECT_EQ(k.numEq, 2);
        EXPECT_EQ(k.numQuadNonlinearRange, 1);
        EXPECT_EQ(k.numBinaryVars, 0);
        EXPECT_EQ(k.numIntegerVars, 0);
    }
}

TEST(ProblemCharacteristics, IntegerCountsOnlyForMixedIntegerModels) {
    Ctx ctx;
    std::string out;
    qxtest::captureOutput(ctx, &out);
    ASSERT_EQ(mipProblem().load(ctx), 0);
    printProblemCharacteristics(ctx);
    EXPECT_EQ(ctx->pbCounts.numBinaryVars, 2);
    EXPECT_EQ(ctx->pbCounts.numIntegerVars, 1);
    // The same types on a model not marked mixed-integer are not counted.
    ctx->isMip = 0;
    printProblemCharacteristics(ctx);
    EXPECT_EQ(ctx->pbCounts.numBinaryVars, 0);
    EXPECT_EQ(ctx->pbCounts.numIntegerVars, 0);
}
