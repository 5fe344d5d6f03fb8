// The general legacy load: accepted problems, every refusal with its code and
// message, the bound classes, the Hessian storage per Hessian option, the
// mixed-integer form of the loader and the out-of-memory exit.
#include <functional>

#include "context/context_internal.h"
#include "test_legacy_support.h"

using namespace quarix;
using namespace legacy_test;

namespace {

// The captured output is compared as a whole, so these texts must match to the last character.
// kBadSize, kNull and kBadGoal are complete messages; the two index texts are only a first line,
// and the table rows append the line that names the offending entry.
const std::string kBadSize = "ERROR: QXL_init_problem given a bad problem size.\n";
const std::string kNull = "ERROR: QXL_init_problem given a NULL pointer.\n";
const std::string kBadGoal = "ERROR: Bad value for objective type or goal.\n";
const std::string kBadJacIndex = "ERROR: Illegal value for Jacobian index.\n";
const std::string kBadHessIndex = "ERROR: Illegal value for Hessian index.\n";

// Takes lo before up although the message prints the upper bound first; swapped arguments would
// still compile. For variable 2 with bounds 2.0 and 1.0 the second line reads Variable: x[2].
std::string infeasibleBound(const char* what, const char* item, int i, double lo, double up) {
    return fmt("ERROR: Infeasible %s bound specified.\n", what) + fmt("       %s[%d]\n", item, i) +
           fmt("       upper bound = %24.14e is less than\n", up) +
           fmt("       lower bound = %24.14e\n", lo);
}

// edit spoils an otherwise valid problem. It also gets the context, because a refusal can depend
// on an option as well as on the data. name becomes part of the test name, so it must be unique
// and hold just letters, digits or underscores.
struct RefusalCase {
    const char* name;
    std::function<void(LegacyProblem&, QX_context*)> edit;
    int code;
    std::string message;
};

// The rows start from three variables, two constraints, four Jacobian and three Hessian entries.
// Codes are shared: -506 covers a bad n, goal or objective type, and the message tells a bad size
// from the other two. n = 0 alone gives -506 but with m = -1 gives -507, so the size tests run on
// after a failure and the last one sets the code. An illegal index gives -511 or -512, whereas a
// repeated one gives -508 or -509, the codes of a bad count.
const RefusalCase kRefusals[] = {
    {"NoVariables", [](LegacyProblem& p, QX_context*) { p.n = 0; }, -506, kBadSize},
    {"LastSizeTestWins", [](LegacyProblem& p, QX_context*) { p.n = 0; p.m = -1; }, -507, kBadSize},
    {"NegativeM", [](LegacyProblem& p, QX_context*) { p.m = -1; }, -507, kBadSize},
    {"DenseJacobianWithExactGradients", [](LegacyProblem& p, QX_context*) { p.nnzJ = -1; }, -508,
     kBadSize},
    {"DenseJacobianCountOverflows",
     [](LegacyProblem& p, QX_context* qc) {
         // With gradopt 2 a count of -1 is legal and asks for a dense Jacobian, so the refusal
         // comes from the product: 70000 * 70000 = 4900000000, beyond the 2147483647 of a 32-bit
         // int. The arrays keep their small sizes, so the refusal must come before anything is
         // read per variable or constraint.
         qc->opt.gradopt = 2;
         p.n = 70000;
         p.m = 70000;
         p.nnzJ = -1;
     },
     -508, kBadSize},
    {"NegativeHessianCount", [](LegacyProblem& p, QX_context*) { p.nnzH = -1; }, -509, kBadSize},
    {"BadGoal", [](LegacyProblem& p, QX_context*) { p.goal = 2; }, -506, kBadGoal},
    {"ObjectiveTypeAbove", [](LegacyProblem& p, QX_context*) { p.type = 3; }, -506, kBadGoal},
    {"ObjectiveTypeBelow", [](LegacyProblem& p, QX_context*) { p.type = -2; }, -506, kBadGoal},
    {"NullConstraintTypes", [](LegacyProblem& p, QX_context*) { p.cType.clear(); }, -507, kNull},
    {"NullConstraintUpper", [](LegacyProblem& p, QX_context*) { p.cUp.clear(); }, -507, kNull},
    {"NullJacobianIndices", [](LegacyProblem& p, QX_context*) { p.jVar.clear(); }, -508, kNull},
    {"NullHessianIndices", [](LegacyProblem& p, QX_context*) { p.hCol.clear(); }, -509, kNull},
    {"BadConstraintType", [](LegacyProblem& p, QX_context*) { p.cType = {1, 3}; }, -507,
     "ERROR: Bad value 3 for constraint type [1].\n"},
    {"JacobianVariableOutOfRange", [](LegacyProblem& p, QX_context*) { p.jVar = {0, 1, 3, 2}; },
     -511, kBadJacIndex + "       jacIndexVars[2] = 3 is out of range.\n"},
    {"JacobianConstraintOutOfRange", [](LegacyProblem& p, QX_context*) { p.jCon = {0, 0, 1, -1}; },
     -511, kBadJacIndex + "       jacIndexCons[3] = -1 is out of range.\n"},
    {"JacobianDuplicate",
     [](LegacyProblem& p, QX_context*) {
         // Entries 0 and 2 are both variable 2 in constraint 1. Each index is in range, so only
         // the duplicate search can object, and it prints the constraint first: [1, 2].
         p.jVar = {2, 1, 2, 0};
         p.jCon = {1, 0, 1, 0};
     },
     -508, "ERROR: Jacobian index [1, 2] defined multiple times.\n"},
    {"HessianLowerTriangle", [](LegacyProblem& p, QX_context*) { p.hRow = {0, 2, 0}; }, -512,
     kBadHessIndex + "       hessIndexCols,Rows[1] = (1,2) is in the lower triangle.\n"},
    {"HessianRowOutOfRange", [](LegacyProblem& p, QX_context*) { p.hRow = {0, 3, 0}; }, -512,
     kBadHessIndex + "       hessIndexRows[1] = 3 is out of range.\n"},
    {"HessianColumnOutOfRange", [](LegacyProblem& p, QX_context*) { p.hCol = {0, 1, 5}; }, -512,
     kBadHessIndex + "       hessIndexCols[2] = 5 is out of range.\n"},
    {"HessianDuplicate",
     [](LegacyProblem& p, QX_context*) {
         // Entries 0 and 2 are both (0, 2), above the diagonal, so they pass the triangle test
         // first. This message prints row then column, whereas the lower triangle message prints
         // column then row: row 2, column 1 appears there as (1,2).
         p.hRow = {0, 1, 0};
         p.hCol = {2, 1, 2};
     },
     -509, "ERROR: Hessian index [0, 2] defined multiple times.\n"},
    {"CrossedVariableBounds", [](LegacyProblem& p, QX_context*) { p.xLo[2] = 2.0; }, -205,
     infeasibleBound("variable", "Variable: x", 2, 2.0, 1.0)},
    {"CrossedConstraintBounds", [](LegacyProblem& p, QX_context*) { p.cLo[0] = 5.0; }, -204,
     infeasibleBound("constraint", "Constraint: c", 0, 5.0, 4.0)},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RefusalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is mixed into the common fixture, so these tests have GetParam() beside
// the fixture's qc and out.
class LoadRefusal : public LegacyTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(LoadRefusal, CodeMessageAndErrorState) {
    const RefusalCase& c = GetParam();
    LegacyProblem p;
    // The edit must run before the load, since it may change options of the context that the load
    // reads.
    c.edit(p, qc);
    EXPECT_EQ(p.load(qc), c.code);
    EXPECT_EQ(out, c.message);
    EXPECT_EQ(qc->errorState, 1);
    EXPECT_EQ(qc->solveStatus, 5);
    // A refused load still counts as the one load of this context; errorState, not problemLoaded,
    // tells that the problem is unusable.
    EXPECT_EQ(qc->problemLoaded, 1);
    EXPECT_TRUE(mutexFree());
    int status = 0;
    double obj = 0;
    // The query itself succeeds in the error state. Its return value says whether the query
    // worked, while status carries the code of the refused load.
    EXPECT_EQ(QXL_get_solution(qc, &status, &obj, nullptr, nullptr), 0);
    EXPECT_EQ(status, c.code);
    // The error state refuses every later load without a message.
    out.clear();
    // A fresh, unedited problem is passed, so the refusal can come only from the state of the
    // context.
    EXPECT_EQ(LegacyProblem().load(qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "");
}

// The generator puts the row name at the end of the test name, as in
// Table/LoadRefusal.CodeMessageAndErrorState/NegativeM, so a single row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, LoadRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

TEST_F(LegacyTest, ValidLoadStoresTheProblem) {
    LegacyProblem p;
    ASSERT_EQ(p.load(qc), 0);
    EXPECT_EQ(out, "");
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(qc->problemLoaded, 1);
    EXPECT_EQ(qc->errorState, 0);
    EXPECT_EQ(d.numVars, 3);
    EXPECT_EQ(d.numCons, 2);
    EXPECT_EQ(qc->inUse.hessopt, 1);  // hessopt 0 means exact
    // Bound classes: 0 has no finite bound, 1 only a lower one, 2 only an upper one, 3 two
    // different finite bounds, and 4 is fixed.
    EXPECT_EQ(std::vector<int>(d.varBndType, d.varBndType + 3), (std::vector<int>{3, 2, 4}));
    EXPECT_EQ(std::vector<int>(d.conBndType, d.conBndType + 2), (std::vector<int>{3, 2}));
    EXPECT_EQ(d.numRangedCons, 1);
    // Counts the Jacobian entries that lie in constraints of class 3. Only constraint 0 is of that
    // class, and entries 0 and 1 belong to it.
    EXPECT_EQ(d.numRangedJacEntries, 2);
    EXPECT_EQ(d.numLinearCons, 1);
    EXPECT_EQ(d.jacNnz, 4);
    EXPECT_EQ(std::vector<int>(d.jacIndexVars, d.jacIndexVars + 4), p.jVar);
    EXPECT_EQ(std::vector<int>(d.jacIndexCons, d.jacIndexCons + 4), p.jCon);
    EXPECT_EQ(d.hessNnz, 3);
    EXPECT_EQ(std::vector<int>(d.hessIndex1, d.hessIndex1 + 3), p.hRow);
    EXPECT_EQ(std::vector<int>(d.hessIndex2, d.hessIndex2 + 3), p.hCol);
    EXPECT_EQ(std::vector<double>(d.x, d.x + 3), p.x0);
    EXPECT_EQ(std::vector<int>(d.xInitGiven, d.xInitGiven + 3), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(std::vector<int>(d.xUnitFlags, d.xUnitFlags + 3), (std::vector<int>{1, 1, 1}));
    // lambda has one multiplier per constraint and one per variable: 2 + 3 = 5.
    EXPECT_EQ(std::vector<double>(d.lambda, d.lambda + 5), p.lambda0);
    EXPECT_EQ(qc->noInitialPoint, 0);
    EXPECT_EQ(qc->noInitialMultipliers, 0);
    // The bounds as loaded are kept apart from the working bounds: QXL_chgvarbnds replaces the
    // working ones and leaves these alone, while copyVarBounds writes these.
    EXPECT_EQ(std::vector<double>(d.origXLoBnds, d.origXLoBnds + 3), p.xLo);
    EXPECT_EQ(std::vector<double>(d.origXUpBnds, d.origXUpBnds + 3), p.xUp);
    ASSERT_NE(d.conStatusFlags, nullptr);
    ASSERT_NE(d.varStatusFlags, nullptr);
    ASSERT_NE(d.linearVars, nullptr);
    EXPECT_EQ(d.fdConValues, nullptr);  // gradopt 1 needs no differencing arrays
    EXPECT_EQ(qc->isMip, 0);
    EXPECT_EQ(qc->mip.mipIncumbentX, nullptr);
    EXPECT_EQ(qc->opt.blasoption, 1);  // restored after the load
}

TEST_F(LegacyTest, MissingArraysTakeDefaults) {
    LegacyProblem p;
    // An emptied vector reaches the loader as a null pointer, which is an error for the constraint
    // arrays but legal for these four.
    p.xLo.clear();
    p.xUp.clear();
    p.x0.clear();
    p.lambda0.clear();
    // gradopt 3 makes the load allocate the differencing arrays tested at the end; under gradopt 1
    // they stay null.
    qc->opt.gradopt = 3;
    ASSERT_EQ(p.load(qc), 0);
    const QxProblemData& d = qc->prob;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.xLoBnds[i], -1e20);
        EXPECT_EQ(d.xUpBnds[i], 1e20);
        EXPECT_EQ(d.varBndType[i], 0);
        EXPECT_EQ(d.x[i], 0.0);
        // The zero in x is a default, and this flag is what tells it from a zero given by the
        // caller.
        EXPECT_EQ(d.xInitGiven[i], 0);
    }
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d.lambda[k], 0.0);
    EXPECT_EQ(qc->noInitialPoint, 1);
    EXPECT_EQ(qc->noInitialMultipliers, 1);
    EXPECT_NE(d.fdConValues, nullptr);
    EXPECT_NE(d.fdConMarks, nullptr);
}

TEST_F(LegacyTest, BoundClassesFollowBndrange) {
    LegacyProblem p;
    // A bound whose size reaches bndrange counts as infinite. Against 1e3 the upper bound 1e4
    // drops out and leaves class 1, -1e30 drops out and leaves class 2, and the constraint bounds
    // of exactly -1e3 and 1e3 both drop out, giving class 0.
    qc->opt.bndrange = 1e3;
    p.xLo = {0.0, -1e30, 1.0};
    p.xUp = {1e4, 5.0, 1.0 + 2.220446049250313e-16};  // last: fixed within 2^-51
    p.cLo = {-1e3, 1.0};
    // The gap of about 1e-15 is more than 2^-51, about 4.4e-16, so constraint 1 stays two-sided.
    // The gap of x[2], 2^-52, is below that limit and makes it fixed.
    p.cUp = {1e3, 1.0 + 1e-15};  // first: free against 1e3; second: two-sided
    ASSERT_EQ(p.load(qc), 0);
    const QxProblemData& d = qc->prob;
    EXPECT_EQ(std::vector<int>(d.varBndType, d.varBndType + 3), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(std::vector<int>(d.conBndType, d.conBndType + 2), (std::vector<int>{0, 3}));
    EXPECT_EQ(d.numRangedCons, 1);
    EXPECT_EQ(d.numRangedJacEntries, 2);  // entries 2 and 3 lie in constraint 1
}

TEST_F(LegacyTest, DenseJacobianRunsVariableByVariable) {
    LegacyProblem p;
    // The dense form is accepted here because gradients are not exact; under the default gradopt
    // the same count of -1 is refused with -508.
    qc->opt.gradopt = 2;
    p.nnzJ = -1;
    p.jVar.clear();
    p.jCon.clear();
    ASSERT_EQ(p.load(qc), 0);
    const QxProblemData& d = qc->prob;
    // Dense means 3 variables times 2 constraints. Variable i in constraint j lands at entry i * 2
    // + j, so variable 2 in constraint 1 is entry 5. The least-squares load orders its dense
    // pattern the other way round.
    ASSERT_EQ(d.jacNnz, 6);
    EXPECT_EQ(std::vector<int>(d.jacIndexVars, d.jacIndexVars + 6),
              (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(std::vector<int>(d.jacIndexCons, d.jacIndexCons + 6),
              (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(d.numRangedJacEntries, 3);  // one entry per variable in constraint 0
}

TEST_F(LegacyTest, DatacheckOffSkipsIndexChecks) {
    LegacyProblem p;
    qc->opt.datacheck = 0;
    p.hRow = {0, 2, 0};     // (2, 1) lies below the diagonal
    p.jCon = {0, 0, 1, 9};  // constraint 9 does not exist
    ASSERT_EQ(p.load(qc), 0);
    EXPECT_EQ(qc->prob.hessIndex1[1], 2);
    // Only entries 0 and 1, both in constraint 0, are counted. Constraint 9 has no bound class,
    // and its entry adds nothing to the count.
    EXPECT_EQ(qc->prob.numRangedJacEntries, 2);
    EXPECT_EQ(out, "");
}

// Expected storage for one hessopt value. inUse differs from hessopt only for 0, which becomes 1.
// A count of 6 is the full upper triangle, 3 * 4 / 2; a count of 3 is the pattern given by the
// caller; 0 goes with no arrays at all.
struct HessianStorage {
    int hessopt;
    int inUse;
    int64_t count;  // for n = 3
    bool arrays;
};

void PrintTo(const HessianStorage& h, std::ostream* os) { *os << "hessopt " << h.hessopt; }

class HessianByOption : public LegacyTest, public testing::WithParamInterface<HessianStorage> {};

TEST_P(HessianByOption, StoresWhatTheOptionNeeds) {
    const HessianStorage& h = GetParam();
    qc->opt.hessopt = h.hessopt;
    LegacyProblem p;
    p.hRow.clear();  // only the exact Hessian needs a pattern
    p.hCol.clear();
    // An exact Hessian with null index arrays would be refused with -509. For the other options
    // nnzH is left as it was while both arrays are null, so the load must ignore the pattern
    // arguments altogether.
    if (h.inUse == 1) {
        p.hRow = {0, 1, 0};
        p.hCol = {0, 1, 2};
    }
    ASSERT_EQ(p.load(qc), 0);
    EXPECT_EQ(qc->inUse.hessopt, h.inUse);
    EXPECT_EQ(qc->prob.hessNnz, h.count);
    EXPECT_EQ(qc->prob.hessValues != nullptr, h.arrays);
    EXPECT_EQ(qc->prob.hessIndex1 != nullptr, h.arrays);
}

INSTANTIATE_TEST_SUITE_P(Table, HessianByOption,
                         testing::Values(HessianStorage{0, 1, 3, true}, HessianStorage{1, 1, 3, true},
                                         HessianStorage{2, 2, 6, true}, HessianStorage{3, 3, 6, true},
                                         HessianStorage{4, 4, 0, false},
                                         HessianStorage{6, 6, 0, false},
                                         HessianStorage{7, 7, 0, false}),
                         [](const testing::TestParamInfo<HessianStorage>& i) {
                             return "Hessopt" + std::to_string(i.param.hessopt);
                         });

TEST_F(LegacyTest, SecondLoadIsRefusedAndPoisonsTheContext) {
    LegacyProblem p;
    ASSERT_EQ(p.load(qc), 0);
    // This problem has no constraints, unlike the loaded one, so numCons would drop from 2 to 0 if
    // the refused call stored anything.
    EXPECT_EQ(QXL_init_problem(qc, 3, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                               nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "ERROR: QXL_init_problem has already been called.\n");
    EXPECT_EQ(qc->errorState, 1);
    EXPECT_EQ(qc->prob.numCons, 2);  // the loaded problem is untouched
    EXPECT_TRUE(mutexFree());
    out.clear();
    // The tolerances are ordinary values and null bounds are legal, so both refusals below come
    // from the error state. Only the first refusal printed a message; the later ones are silent.
    const double tol[2] = {1e-6, 1e-6};
    EXPECT_EQ(QXL_set_feastols(qc, tol, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(QXL_chgvarbnds(qc, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(p.load(qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "");
}

TEST_F(LegacyTest, BadContextIsRefused) {
    // With no context there is no message callback to use, so the text goes to stderr. Each entry
    // names itself: p.load goes through the 64-bit form, the direct call through the plain one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LegacyProblem().load(nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(QXL_init_problem(nullptr, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                               nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              QX_RC_BAD_QXPTR);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fatal: QXL_init_problem64() passed NULL"), std::string::npos);
    EXPECT_NE(err.find("Fatal: QXL_init_problem() passed NULL"), std::string::npos);
}

TEST_F(LegacyTest, RandomStateIsSeededFromMsSeed) {
    // The start value 77 shows that the load overwrites the state even when the result is 0. A
    // negative seed gives 0, and a positive one such as 12345 is taken as it is.
    qc->randState = 77;
    qc->opt.ms_seed = -4;
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    EXPECT_EQ(qc->randState, 0);

    // A context accepts one load, so the second seed needs its own.
    QX_context* other = QXL_new();
    other->opt.outlev = 0;
    other->opt.ms_seed = 12345;
    ASSERT_EQ(LegacyProblem().load(other), 0);
    EXPECT_EQ(other->randState, 12345);
    QXL_free(&other);
}

// Every allocation of the load, made to fail in turn, ends the load with
// -503, status 5 and the error state (the problem is half loaded: no solve
// may run on it), with the mutex released and nothing leaked.
TEST(LegacyLoadMemory, EachFailedAllocationUnwinds) {
    int failures = 0;
    // k picks which allocation of the load fails. The upper limit runs past the number of
    // allocations, so the last rounds load normally.
    for (long k = 1; k < 120; ++k) {
        QX_context* qc = QXL_new();
        qc->opt.outlev = 0;
        LegacyProblem p;
        // Armed after QXL_new, so the count starts with the load's own allocations, and disarmed
        // straight after the load so that the checks and QXL_free are not hit.
        setAllocFailureCountdown(k);
        const int rc = p.load(qc);
        setAllocFailureCountdown(0);
        // Empty arrays take no memory and cannot fail: the load then goes
        // through.
        if (rc == 0) {
            // The loop goes on instead of stopping here, because success at one k does not mean
            // that a larger k cannot fail.
            QXL_free(&qc);
            continue;
        }
        ++failures;
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY) << "allocation " << k;
        EXPECT_EQ(qc->returnCode, QX_RC_OUT_OF_MEMORY);
        EXPECT_EQ(qc->solveStatus, 5);
        EXPECT_EQ(qc->errorState, 1);
        EXPECT_EQ(qc->problemLoaded, 1);
        // The load changes blasoption while it runs, so the failure exit has to restore it just as
        // the normal exit does.
        EXPECT_EQ(qc->opt.blasoption, 1);
        // A result of 0 means the mutex was free, but the call has now taken it. Without the
        // unlock the calls below would block.
        EXPECT_EQ(pthread_mutex_trylock(&qc->contextMutex), 0);
        pthread_mutex_unlock(&qc->contextMutex);
        // A bound change on the half-loaded context stays safe; the solve
        // is refused.
        QXL_chgvarbnds(qc, nullptr, nullptr);
        // The result of the bound change is not tested; the point is that it gets through on
        // partly allocated data. The buffers are larger than the 3 variables and 5 multipliers
        // need.
        std::vector<double> x(8), lambda(16);
        double obj = 0.0;
        EXPECT_EQ(QXL_solve(qc, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  QX_RC_ILLEGAL_CALL);
        QXL_free(&qc);
    }
    // Guards against a run in which the countdown never fires and every round passes as a normal
    // load.
    EXPECT_GT(failures, 30);
}

// ---- Mixed-integer form of the loader -------------------------------------

class MipLoad : public LegacyTest {
public:
    // Public because the cases below call it through a MipLoad reference from a derived test
    // class, where a protected member could not be reached.
    int loadMip(const LegacyProblem& p, const std::vector<int>& xTypes, int objFnType,
                const std::vector<int>& cFnTypes) {
        // loadProblem is the internal loader and is entered with the context mutex held; the lock
        // lasts until the function returns.
        ContextLock lock(&qc->contextMutex);
        // The second argument, 1, selects the mixed-integer form: it sets isMip and makes messages
        // name QXL_mip_init_problem. Empty type vectors are passed as null, which is legal.
        return loadProblem(qc, 1, p.n, p.goal, p.type, objFnType, ptr(xTypes), ptr(p.xLo),
                           ptr(p.xUp), p.m, ptr(p.cType), ptr(cFnTypes), ptr(p.cLo), ptr(p.cUp),
                           p.nnzJ, ptr(p.jVar), ptr(p.jCon), p.nnzH, ptr(p.hRow), ptr(p.hCol),
                           ptr(p.x0), ptr(p.lambda0));
    }
};

TEST_F(MipLoad, RefusalsNameTheMixedIntegerEntry) {
    struct Case {
        std::function<int(MipLoad&)> run;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {[](MipLoad& t) {
             LegacyProblem p;
             p.n = 0;
             return t.loadMip(p, {}, 0, {});
         },
         -506, "ERROR: QXL_mip_init_problem given a bad problem size.\n"},
        {[](MipLoad& t) { return t.loadMip(LegacyProblem(), {0, 3, 1}, 0, {}); }, -527,
         "ERROR: Bad value 3 for variable type [1].\n"},
        {[](MipLoad& t) { return t.loadMip(LegacyProblem(), {}, 3, {}); }, -506,
         "ERROR: Bad value for objective function type.\n"},
        {[](MipLoad& t) { return t.loadMip(LegacyProblem(), {}, 0, {0, 5}); }, -507,
         "ERROR: Bad value 5 for constraint function type [1].\n"},
    };
    for (const Case& c : cases) {
        // A refusal leaves its context in the error state, so each case needs a new one. The old
        // context is freed first, because SetUp replaces qc and would leak it.
        QXL_free(&qc);
        SetUp();
        EXPECT_EQ(c.run(*this), c.code);
        EXPECT_EQ(out, c.message);
        out.clear();
        EXPECT_EQ(qc->errorState, 1);
        EXPECT_EQ(qc->solveStatus, 5);
    }
}

TEST_F(MipLoad, IntegerBoundsAndTypesAreCorrected) {
    LegacyProblem p;
    // x[2] is an integer variable within 0.5 and 3.7. Its bounds are only ever tightened: the
    // lower one goes up to 1.0 and the upper one down to 3.0.
    p.xLo = {0.0, 0.0, 0.5};
    p.xUp = {2.0, 1.0, 3.7};
    ASSERT_EQ(loadMip(p, {2, 1, 1}, 1, {1, 2}), 0);
    // Both warnings for x[2] come before the one for x[0], so rounding runs over all variables
    // before the types are corrected.
    const std::string expected =
        "WARNING: Variable x[2] lower bound is not an integer.\n" +
        fmt("         Tightening from %24.16e to %24.16e\n", 0.5, 1.0) +
        "WARNING: Variable x[2] upper bound is not an integer.\n" +
        fmt("         Tightening from %24.16e to %24.16e\n", 3.7, 3.0) +
        "WARNING: Variable x[0] passed with the wrong type.\n"
        "         Changing from QXL_VARTYPE_BINARY to QXL_VARTYPE_INTEGER\n";
    EXPECT_EQ(out, expected);
    const QxProblemData& d = qc->prob;
    // x[0] was passed as binary (2) but its upper bound is 2.0, so it becomes integer (1) with a
    // warning. x[1] was passed as integer with bounds 0 and 1 and becomes binary without one.
    EXPECT_EQ(std::vector<int>(d.xTypes, d.xTypes + 3), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(d.xLoBnds[2], 1.0);
    EXPECT_EQ(d.xUpBnds[2], 3.0);
    EXPECT_EQ(d.objFnType, 1);
    EXPECT_EQ(std::vector<int>(d.cFnTypes, d.cFnTypes + 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(qc->isMip, 1);
    // Until a first incumbent is found both values hold 1e20, so mipIncumbentFound has to be
    // tested before they are used.
    EXPECT_EQ(qc->mip.mipIncumbentObj, 1e20);
    EXPECT_EQ(qc->mip.mipRelaxBound, 1e20);
    EXPECT_EQ(qc->mip.mipIncumbentFound, 0);
    EXPECT_NE(qc->mip.mipIncumbentX, nullptr);
}

TEST_F(MipLoad, LargeBoundsAreNotRounded) {
    LegacyProblem p;
    // A double still holds the half at 1e12, so rounding would change the value and print a
    // warning. Neither happens at this size.
    p.xLo = {-1e12 - 0.5, 0.0, 1.0};
    p.xUp = {1e12 + 0.5, 5.0, 1.0};
    ASSERT_EQ(loadMip(p, {1, 0, 0}, 0, {}), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(qc->prob.xLoBnds[0], -1e12 - 0.5);
}

TEST_F(MipLoad, SecondLoadSaysWhichEntry) {
    ASSERT_EQ(loadMip(LegacyProblem(), {}, 0, {}), 0);
    EXPECT_EQ(loadMip(LegacyProblem(), {}, 0, {}), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "ERROR: QXL_mip_init_problem has already been called.\n");
}

// ---- Bound changes and node services --------------------------------------

TEST_F(LegacyTest, ChgvarbndsWithoutArraysFreesEveryVariable) {
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    // Set by hand to values that the bound change has to reset, as if a solve had already
    // finished.
    qc->solveStatus = 5;
    qc->presolveCompleted = 1;
    qc->suppressReports = 1;
    EXPECT_EQ(QXL_chgvarbnds(qc, nullptr, nullptr), 0);
    const QxProblemData& d = qc->prob;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.xLoBnds[i], -1e20);
        EXPECT_EQ(d.xUpBnds[i], 1e20);
        EXPECT_EQ(d.varBndType[i], 0);
    }
    EXPECT_EQ(qc->restartMode, 1);
    EXPECT_EQ(qc->solveStatus, 0);
    EXPECT_EQ(qc->presolveCompleted, 0);
    EXPECT_EQ(qc->suppressReports, 0);
    EXPECT_EQ(d.lambda[0], 0.1);  // multipliers are kept for a continuous problem
    // The bounds of the original load survive the change.
    EXPECT_EQ(d.origXLoBnds[0], 0.0);
}

TEST_F(LegacyTest, ChgvarbndsClassifiesAgainstFixedInfinity) {
    // The load measures bounds against bndrange, but a bound change does not. With 1e10 the pair
    // -1e15 and 1e15 would be free; here it is class 3, and only the pair at 1e20 gives class 0.
    qc->opt.bndrange = 1e10;
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    const double lo[3] = {-1e15, 2.0, -1e20};
    const double up[3] = {1e15, 2.0, 1e20};
    EXPECT_EQ(QXL_chgvarbnds(qc, lo, up), 0);
    EXPECT_EQ(std::vector<int>(qc->prob.varBndType, qc->prob.varBndType + 3),
              (std::vector<int>{3, 4, 0}));
}

TEST_F(LegacyTest, ChgvarbndsReportsCrossedBoundsButKeepsThem) {
    ASSERT_EQ(LegacyProblem().load(qc), 0);
    // x[1] and x[2] are both crossed, but only the first is reported. All the bounds are stored
    // all the same, and the context stays usable, whereas crossed bounds in a load set the error
    // state.
    const double lo[3] = {0.0, 7.0, 9.0};
    const double up[3] = {1.0, 6.0, 8.0};
    EXPECT_EQ(QXL_chgvarbnds(qc, lo, up), QX_RC_INFEAS_VAR_BOUNDS);
    EXPECT_EQ(out, infeasibleBound("variable", "Variable: x", 1, 7.0, 6.0));
    EXPECT_EQ(qc->prob.xLoBnds[2], 9.0);
    EXPECT_EQ(qc->restartMode, 1);
    EXPECT_EQ(qc->errorState, 0);
}

TEST_F(MipLoad, ChgvarbndsClearsMultipliersOfMixedIntegerProblems) {
    // The loaded multipliers are nonzero, as the continuous case shows with lambda[0] = 0.1, so
    // zeros here prove that the bound change wiped them.
    ASSERT_EQ(loadMip(LegacyProblem(), {}, 0, {}), 0);
    EXPECT_EQ(QXL_chgvarbnds(qc, nullptr, nullptr), 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(qc->prob.lambda[k], 0.0);
}

TEST_F(LegacyTest, ChgvarbndsNeedsALoadedProblem) {
    EXPECT_EQ(QXL_chgvarbnds(qc, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(QXL_chgvarbnds(nullptr, nullptr, nullptr), QX_RC_BAD_QXPTR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: QXL_chgvarbnds() passed NULL for quarix context pointer.\n");
}

TEST_F(MipLoad, NodeServices) {
    ASSERT_EQ(loadMip(LegacyProblem(), {0, 1, 0}, 0, {}), 0);
    // This helper takes and releases the mutex itself, so it must be called without the lock held.
    setStatusLocked(qc, 2);
    EXPECT_EQ(qc->restartMode, 2);
    EXPECT_TRUE(mutexFree());

    const double lo[3] = {-1.0, -2.0, -3.0};
    copyVarBounds(qc, lo, nullptr);
    EXPECT_EQ(qc->prob.origXLoBnds[2], -3.0);
    EXPECT_EQ(qc->prob.origXUpBnds[2], 1.0);  // not given: unchanged

    // Any nonzero flag is stored as 1, so the 5 does not survive. A 0 takes the mark away again.
    markLinearVar(qc, 0, 5);
    markLinearVar(qc, 1, 1);   // integer: ignored
    markLinearVar(qc, 3, 1);   // out of range: ignored
    markLinearVar(qc, -1, 1);
    EXPECT_EQ(std::vector<int>(qc->prob.linearVars, qc->prob.linearVars + 3),
              (std::vector<int>{1, 0, 0}));
    markLinearVar(qc, 0, 0);
    EXPECT_EQ(qc->prob.linearVars[0], 0);
}

TEST(LegacyDuplicates, FirstDuplicateByRowIsReported) {
    QX_context* qc = QXL_new();
    // Row 2 repeats column 0 (entries 1 and 4); row 1 repeats column 3 later
    // in entry order but comes first by row.
    const int rows[6] = {2, 2, 1, 0, 2, 1};
    const int cols[6] = {1, 0, 3, 0, 0, 3};
    int32_t work[6];
    int r = 0, c = 0;
    // Returns -1 when a pair occurs twice and sets r and c to its zero-based row and column.
    // Entries 2 and 5 are both (1, 3), and row 1 comes before row 2, whose pair (2, 0) is found in
    // entries 1 and 4.
    EXPECT_EQ(findDuplicateEntries(qc, 4, 3, 6, rows, cols, work, &r, &c), -1);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 3);
    // Now the six pairs differ. r and c still hold 1 and 3 from the first call, so the -1 values
    // show that they are written on success too.
    const int cols2[6] = {1, 0, 3, 0, 2, 1};
    EXPECT_EQ(findDuplicateEntries(qc, 4, 3, 6, rows, cols2, work, &r, &c), 0);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(c, -1);
    QXL_free(&qc);
}

}  // namespace
