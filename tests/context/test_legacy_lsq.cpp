// The least-squares form of the legacy load.
#include "context/context_internal.h"
#include "test_legacy_support.h"

using namespace quarix;
using namespace legacy_test;

namespace {

// The least-squares entry reports under the name of the general one, so the text is the same as
// there.
const std::string kBadSize = "ERROR: QXL_init_problem given a bad problem size.\n";

// Two variables, three residuals, a four-entry residual Jacobian.
struct LsqProblem {
    int n = 2;
    int r = 3;
    std::vector<double> xLo{-1.0, 0.0};
    // 1e30 counts as infinite under the default bndrange, so x[1] keeps only its lower bound and
    // gets class 1.
    std::vector<double> xUp{1.0, 1e30};
    int nnzJ = 4;
    // Read in pairs with jRsd, the entries are variables 0 and 1 in residual 0, variable 1 in
    // residual 1 and variable 0 in residual 2.
    std::vector<int> jVar{0, 1, 1, 0};
    std::vector<int> jRsd{0, 0, 1, 2};

    int load(QX_context* qc) const {
        return QXL_lsq_init_problem(qc, n, ptr(xLo), ptr(xUp), r, nullptr, nnzJ, ptr(jVar),
                                    ptr(jRsd), nullptr, nullptr);
    }
};

TEST_F(LegacyTest, SparseResidualJacobianIsWidened) {
    LsqProblem p;
    ASSERT_EQ(p.load(qc), 0);
    EXPECT_EQ(out, "");
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(qc->leastSquares, 1);
    EXPECT_EQ(qc->inUse.hessopt, 7);  // Gauss-Newton for hessopt 0
    EXPECT_EQ(d.numVars, 2);
    EXPECT_EQ(d.numCons, 0);
    EXPECT_EQ(d.numRsds, 3);
    ASSERT_EQ(d.rsdJacNnz, 4);
    // The caller passes int indices and the context stores them as int64_t, in the same order.
    EXPECT_EQ(std::vector<int64_t>(d.rsdJacVars, d.rsdJacVars + 4), (std::vector<int64_t>{0, 1, 1, 0}));
    EXPECT_EQ(std::vector<int64_t>(d.rsdJacRsds, d.rsdJacRsds + 4), (std::vector<int64_t>{0, 0, 1, 2}));
    // No values were given, so each entry starts at 1.0.
    EXPECT_EQ(std::vector<double>(d.rsdJacValues, d.rsdJacValues + 4),
              (std::vector<double>(4, 1.0)));
    EXPECT_NE(d.r, nullptr);
    // Gauss-Newton keeps no Hessian values of its own.
    EXPECT_EQ(d.hessValues, nullptr);
    EXPECT_EQ(d.varBndType[1], 1);
}

TEST_F(LegacyTest, ResidualJacobianWithoutPatternIsDense) {
    for (int variant = 0; variant < 3; ++variant) {
        // A context takes one load, so each variant gets a new one.
        QXL_free(&qc);
        SetUp();
        LsqProblem p;
        if (variant == 0) p.nnzJ = 0;
        if (variant == 1) p.jRsd.clear();  // one index array missing
        if (variant == 2) p.nnzJ = -5;     // no positive count: no pattern
        ASSERT_EQ(p.load(qc), 0) << variant;
        const QxProblemData& d = qc->prob;
        ASSERT_EQ(d.rsdJacNnz, 6) << variant;
        // Without a pattern all 3 * 2 = 6 entries are made, residual by residual: variable i in
        // residual j is entry j * 2 + i. The general load runs variable by variable instead.
        EXPECT_EQ(std::vector<int64_t>(d.rsdJacRsds, d.rsdJacRsds + 6),
                  (std::vector<int64_t>{0, 0, 1, 1, 2, 2}));
        EXPECT_EQ(std::vector<int64_t>(d.rsdJacVars, d.rsdJacVars + 6),
                  (std::vector<int64_t>{0, 1, 0, 1, 0, 1}));
    }
}

TEST_F(LegacyTest, LeastSquaresKeepsAQuasiNewtonHessian) {
    qc->opt.hessopt = 2;
    qc->opt.gradopt = 2;
    ASSERT_EQ(LsqProblem().load(qc), 0);
    // Only hessopt 0 turns into 7 for least squares; an explicit 2 is kept. gradopt 2 adds the
    // differencing arrays for the residuals.
    EXPECT_EQ(qc->inUse.hessopt, 2);
    EXPECT_NE(qc->prob.fdRsdValues, nullptr);
    EXPECT_NE(qc->prob.fdRsdMarks, nullptr);
}

struct LsqRefusal {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing, and no row needs to
    // change an option of the context.
    void (*edit)(LsqProblem&);
    int code;
    std::string message;
};

// Residuals take the place of constraints in codes and messages, so a bad residual index is
// reported as jacIndexCons. In the Duplicate row entries 0 and 2 are both variable 1 in residual
// 0, printed residual first as [0, 1].
const LsqRefusal kLsqRefusals[] = {
    {"NoVariables", [](LsqProblem& p) { p.n = 0; }, -506, kBadSize},
    {"NegativeResidualCount", [](LsqProblem& p) { p.r = -1; }, -507, kBadSize},
    {"VariableOutOfRange", [](LsqProblem& p) { p.jVar = {0, 2, 1, 0}; }, -511,
     "ERROR: Illegal value for Jacobian index.\n       jacIndexVars[1] = 2 is out of range.\n"},
    {"ResidualOutOfRange", [](LsqProblem& p) { p.jRsd = {0, 0, 1, 3}; }, -511,
     "ERROR: Illegal value for Jacobian index.\n       jacIndexCons[3] = 3 is out of range.\n"},
    {"Duplicate", [](LsqProblem& p) { p.jVar = {1, 0, 1, 0}; p.jRsd = {0, 2, 0, 1}; }, -508,
     "ERROR: Jacobian index [0, 1] defined multiple times.\n"},
};

void PrintTo(const LsqRefusal& c, std::ostream* os) { *os << c.name; }

class LsqLoadRefusal : public LegacyTest, public testing::WithParamInterface<LsqRefusal> {};

TEST_P(LsqLoadRefusal, CodeMessageAndErrorState) {
    LsqProblem p;
    GetParam().edit(p);
    EXPECT_EQ(p.load(qc), GetParam().code);
    EXPECT_EQ(out, GetParam().message);
    EXPECT_EQ(qc->errorState, 1);
    EXPECT_EQ(qc->solveStatus, 5);
    EXPECT_EQ(qc->returnCode, GetParam().code);
    EXPECT_TRUE(mutexFree());
}

INSTANTIATE_TEST_SUITE_P(Table, LsqLoadRefusal, testing::ValuesIn(kLsqRefusals),
                         [](const testing::TestParamInfo<LsqRefusal>& i) { return i.param.name; });

TEST_F(LegacyTest, LeastSquaresDatacheckOffAcceptsAnyIndex) {
    qc->opt.datacheck = 0;
    LsqProblem p;
    // The same arrays as in the Duplicate row above, which is refused with -508 when datacheck is
    // on.
    p.jVar = {1, 0, 1, 0};
    p.jRsd = {0, 2, 0, 1};  // a duplicate goes unnoticed
    EXPECT_EQ(p.load(qc), 0);
    EXPECT_EQ(out, "");
}

// A refused second load must leave the loaded residual data as it was.
TEST_F(LegacyTest, SecondLeastSquaresLoadKeepsTheFirst) {
    ASSERT_EQ(LsqProblem().load(qc), 0);
    // The pointer is kept to show that the array was neither replaced nor released; equal contents
    // alone would not prove that.
    const int64_t* vars = qc->prob.rsdJacVars;
    LsqProblem other;
    // Five residuals without a pattern would give 10 dense entries, so any part of this load that
    // got through would change the counts tested below.
    other.r = 5;
    other.nnzJ = 0;
    EXPECT_EQ(other.load(qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "ERROR: QXL_init_problem has already been called.\n");
    EXPECT_EQ(qc->prob.numRsds, 3);
    EXPECT_EQ(qc->prob.rsdJacNnz, 4);
    EXPECT_EQ(qc->prob.rsdJacVars, vars);
    EXPECT_EQ(qc->prob.rsdJacVars[1], 1);
    EXPECT_EQ(qc->errorState, 1);
}

TEST_F(LegacyTest, LeastSquaresLoadOverAGeneralProblemChangesNothing) {
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    EXPECT_EQ(LsqProblem().load(qc), QX_RC_ILLEGAL_CALL);
    // The refusal has to come before the least-squares flag and the residual arrays are touched,
    // otherwise the general problem would be left half converted.
    EXPECT_EQ(qc->leastSquares, 0);
    EXPECT_EQ(qc->prob.numRsds, 0);
    EXPECT_EQ(qc->prob.rsdJacVars, nullptr);
    EXPECT_EQ(qc->prob.numCons, 2);
}

TEST_F(LegacyTest, SixtyFourBitFormMatches) {
    const int jVar[4] = {0, 1, 1, 0};
    const int jRsd[4] = {0, 0, 1, 2};
    // Only the entry count is 64 bits wide in this form; the index arrays are still int.
    ASSERT_EQ(QXL_lsq_init_problem64(qc, 2, nullptr, nullptr, 3, nullptr, int64_t{4}, jVar, jRsd,
                                     nullptr, nullptr),
              0);
    EXPECT_EQ(qc->prob.rsdJacNnz, 4);
    EXPECT_EQ(qc->prob.rsdJacRsds[3], 2);
}

TEST(LegacyLsqMemory, EachFailedAllocationUnwinds) {
    int failures = 0;
    for (long k = 1; k < 120; ++k) {
        QX_context* qc = QXL_new();
        qc->opt.outlev = 0;
        // Armed after QXL_new, so only allocations of the load are counted, and cleared before
        // QXL_free runs.
        setAllocFailureCountdown(k);
        const int rc = LsqProblem().load(qc);
        setAllocFailureCountdown(0);
        // Empty arrays take no memory and cannot fail: the load then goes
        // through.
        if (rc == 0) {
            QXL_free(&qc);
            continue;
        }
        ++failures;
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY) << "allocation " << k;
        EXPECT_EQ(qc->solveStatus, 5);
        EXPECT_EQ(qc->errorState, 1);
        EXPECT_EQ(pthread_mutex_trylock(&qc->contextMutex), 0);
        // Gives back the mutex that the successful trylock has just taken, before the context is
        // freed.
        pthread_mutex_unlock(&qc->contextMutex);
        QXL_free(&qc);
    }
    // Makes sure that allocations really failed, since a loop of plain successful loads would
    // otherwise pass.
    EXPECT_GT(failures, 10);
}

}  // namespace
