// The store of complementarity pairs and its legacy entry points, and the
// check of the pairs against the variable lower bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "context/context_internal.h"
#include "eval/eval.h"

using qxtest::ApiContext;

namespace {

// The count passed on is the length of first, so both lists must be equally long.
struct Pairs {
    std::vector<int> first, second;
    int add(QX_context* qc) const {
        return QXL_addcompcons(qc, static_cast<int>(first.size()), first.data(), second.data());
    }
};

// compPartner is symmetric over the stored pairs and -1 elsewhere.
void expectConsistent(QX_context* qc) {
    const QxEvalFields& e = qc->eval;
    std::vector<int> expected(qc->prob.numVars, -1);
    for (int i = 0; i < e.numCompCons; ++i) {
        expected[e.indexComps1[i]] = e.indexComps2[i];
        expected[e.indexComps2[i]] = e.indexComps1[i];
    }
    for (int j = 0; j < qc->prob.numVars; ++j) EXPECT_EQ(e.compPartner[j], expected[j]) << "variable " << j;
}

class CompStore : public ::testing::Test {
protected:
    // Eight variables make 0 to 7 the valid indices, which the bounds messages and the limit on
    // the number of pairs depend on.
    void SetUp() override { t.addVars(8); }
    ApiContext t;
};

TEST_F(CompStore, CountZeroStoresNothingButAsksForAPresolve) {
    // With a count of 0 the lists are not needed, so null pointers are accepted here. A count of 1
    // with the same null pointers is an error.
    EXPECT_EQ(QXL_addcompcons(t.qc, 0, nullptr, nullptr), 0);
    EXPECT_EQ(t.qc->eval.numCompCons, 0);
    EXPECT_EQ(t.qc->pre.presolveRedo, 1);
    EXPECT_EQ(t.take(), "");
}

TEST_F(CompStore, PairsAccumulateOverCalls) {
    EXPECT_EQ((Pairs{{1}, {2}}).add(t.qc), 0);
    EXPECT_EQ((Pairs{{2}, {5}}).add(t.qc), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(t.take(),
              "ERROR: Quarix only allows a variable to appear once in a complementarity constraint.\n"
              "Variable 2 appears more than once.  Please reformulate.\n");
    EXPECT_EQ((Pairs{{5}, {6}}).add(t.qc), 0);
    EXPECT_EQ(t.qc->eval.numCompCons, 2);
    // The refused call in between left no gap: the third call's pair takes index 1, directly
    // behind the first pair.
    EXPECT_EQ(t.qc->eval.indexComps1[1], 5);
    EXPECT_EQ(t.qc->eval.indexComps2[1], 6);
    // A refused argument is reported through the return code and leaves the context usable, unlike
    // running out of memory.
    EXPECT_EQ(t.qc->errorState, 0);
    expectConsistent(t.qc);
}

// A refused call records none of its pairs, in the lists or the partners.
TEST_F(CompStore, RefusedCallRecordsNoneOfItsPairs) {
    ASSERT_EQ((Pairs{{0}, {7}}).add(t.qc), 0);
    // The first add has already set the flag, so it is cleared to show that the refused call does
    // not set it again.
    t.qc->pre.presolveRedo = 0;
    // The pairs are (1, 2) and (3, 1). The first is valid by itself and the repeat of 1 only
    // appears in the second, so the call as a whole has to be undone.
    EXPECT_EQ((Pairs{{1, 3}, {2, 1}}).add(t.qc), QX_RC_BAD_CON_INDEX);
    EXPECT_EQ(t.take(),
              "ERROR: Quarix only allows a variable to appear once in a complementarity constraint.\n"
              "Variable 1 appears more than once.  Please reformulate.\n");
    EXPECT_EQ(t.qc->eval.numCompCons, 1);
    EXPECT_EQ(t.qc->pre.presolveRedo, 0) << "only a successful call asks for a presolve";
    expectConsistent(t.qc);
    // The same variable twice within one call, as first then as second.
    EXPECT_EQ((Pairs{{4, 6, 3}, {3, 5, 2}}).add(t.qc), QX_RC_BAD_CON_INDEX);
    EXPECT_NE(t.take().find("Variable 3 appears more than once."), std::string::npos);
    expectConsistent(t.qc);
    // This succeeds only if neither refused call left a partner behind; otherwise 1 or 3 would be
    // reported as already used.
    EXPECT_EQ((Pairs{{1, 4}, {2, 3}}).add(t.qc), 0) << "1, 2, 3 and 4 are still free";
    EXPECT_EQ(t.qc->eval.numCompCons, 3);
    expectConsistent(t.qc);
}

// Each row uses a new context, so the final check for zero stored pairs holds for that row alone.
// The rows also fix the order of the tests: the count comes before the contents, and a negative
// index in either list before an index that is too large.
TEST_F(CompStore, ArgumentErrors) {
    struct Row {
        const char* what;
        Pairs pairs;
        int rc;
        const char* message;
    };
    const Row rows[] = {
        {"self pair", {{3}, {3}}, QX_RC_BAD_CON_INDEX,
         "ERROR: Quarix only allows a variable to appear once in a complementarity constraint.\n"
         "Variable 3 appears more than once.  Please reformulate.\n"},
        {"second variable taken", {{4, 5}, {6, 6}}, QX_RC_BAD_CON_INDEX,
         "ERROR: Quarix only allows a variable to appear once in a complementarity constraint.\n"
         "Variable 6 appears more than once.  Please reformulate.\n"},
        {"negative first", {{0, -2}, {1, 3}}, QX_RC_BAD_CON_INDEX,
         "ERROR: A negative variable index was passed to QXL_addcompcons.\n"
         "       indexList1[1]=-2.\n"},
        {"negative second", {{0}, {-1}}, QX_RC_BAD_CON_INDEX,
         "ERROR: A negative variable index was passed to QXL_addcompcons.\n"
         "       indexList2[0]=-1.\n"},
        {"negative second before a first out of range", {{8}, {-1}}, QX_RC_BAD_CON_INDEX,
         "ERROR: A negative variable index was passed to QXL_addcompcons.\n"
         "       indexList2[0]=-1.\n"},
        {"first too large", {{8}, {1}}, QX_RC_BAD_CON_INDEX,
         "ERROR: Variable index passed to QXL_addcompcons is out of bounds.\n"
         "       indexList1[0]=8 (must be less than 8).\n"},
        {"second too large", {{0}, {9}}, QX_RC_BAD_CON_INDEX,
         "ERROR: Variable index passed to QXL_addcompcons is out of bounds.\n"
         "       indexList2[0]=9 (must be less than 8).\n"},
        {"more pairs than variables", {std::vector<int>(9, 0), std::vector<int>(9, 1)}, QX_RC_BAD_CONSTRAINT, ""},
    };
    for (const Row& r : rows) {
        ApiContext u;
        u.addVars(8);
        EXPECT_EQ(r.pairs.add(u.qc), r.rc) << r.what;
        EXPECT_EQ(u.take(), r.message) << r.what;
        EXPECT_EQ(u.qc->errorState, 0) << r.what;
        EXPECT_EQ(u.qc->eval.numCompCons, 0) << r.what;
    }
    // The count is tested before the pointers: -1 with null lists is a bad constraint count, while
    // 1 with null lists is a null pointer naming the first list.
    EXPECT_EQ(QXL_addcompcons(t.qc, -1, nullptr, nullptr), QX_RC_BAD_CONSTRAINT);
    EXPECT_EQ(QXL_addcompcons(t.qc, 1, nullptr, nullptr), QX_RC_NULL_POINTER);
    EXPECT_EQ(t.take(), "ERROR: Parameter indexList1 passed to QXL_addcompcons() is NULL.\n");
    EXPECT_EQ(QXL_addcompcons(nullptr, 0, nullptr, nullptr), QX_RC_BAD_QXPTR);
}

TEST_F(CompStore, RefusedWhileSolvingOrWithoutAProblem) {
    t.qc->solving = 1;
    EXPECT_EQ((Pairs{{0}, {1}}).add(t.qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: Cannot call QXL_addcompcons while solving.\n");
    t.qc->solving = 0;

    QX_context* legacy = QXL_new();
    ASSERT_NE(legacy, nullptr);
    std::string out;
    qxtest::captureOutput(legacy, &out);
    // Even an empty request is refused before a problem exists, although the same call succeeds on
    // a context with variables.
    EXPECT_EQ(QXL_addcompcons(legacy, 0, nullptr, nullptr), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(out, "ERROR: Cannot call QXL_addcompcons before QXL_init_problem.\n");
    QXL_free(&legacy);

    // In the error state the call is refused without a message, so only the return code tells the
    // caller.
    t.qc->errorState = 1;
    EXPECT_EQ((Pairs{{0}, {1}}).add(t.qc), QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "");
}

TEST_F(CompStore, SetOnlyOnce) {
    // The temporary vectors live until the end of the full expression, so the pointers stay valid
    // for the whole call.
    EXPECT_EQ(QXL_set_compcons(t.qc, 1, std::vector<int>{0}.data(), std::vector<int>{1}.data()), 0);
    // Variables 2 and 3 are still free, so the refusal comes from the repeated call itself and not
    // from the pairs.
    EXPECT_EQ(QXL_set_compcons(t.qc, 1, std::vector<int>{2}.data(), std::vector<int>{3}.data()),
              QX_RC_ILLEGAL_CALL);
    EXPECT_EQ(t.take(), "ERROR: Can only call QXL_set_compcons once to set all complementarities.\n");
    EXPECT_EQ((Pairs{{2}, {3}}).add(t.qc), 0) << "adding stays possible";
    EXPECT_EQ(t.qc->eval.numCompCons, 2);
}

TEST_F(CompStore, PartnersGrowWithNewVariables) {
    ASSERT_EQ((Pairs{{0}, {7}}).add(t.qc), 0);
    int idx[2];
    ASSERT_EQ(QX_add_vars(t.qc, 2, idx), 0);
    // The partner table was built for 8 variables when the pair (0, 7) was stored. It has to grow
    // with the model, and the new entries must read -1 or the new variables would look as if they
    // were already paired.
    EXPECT_EQ(t.qc->eval.compPartner[idx[0]], -1);
    EXPECT_EQ(t.qc->eval.compPartner[idx[1]], -1);
    EXPECT_EQ((Pairs{{idx[0]}, {idx[1]}}).add(t.qc), 0);
    expectConsistent(t.qc);
}

TEST_F(CompStore, OutOfMemoryKeepsThePairs) {
    t.qc->opt.outlev = 0;
    ASSERT_EQ(QX_set_compcon_feastols_all(t.qc, nullptr), 0) << "no pairs: nothing to do";
    ASSERT_EQ((Pairs{{0}, {1}}).add(t.qc), 0);
    // A stored name gives the next add a name list to grow as well, which is the third allocation
    // counted at the end.
    ASSERT_EQ(QX_set_compcon_name(t.qc, 0, "p"), 0);
    int failedCalls = 0;
    // Each pass makes a later allocation fail, so the add is interrupted at every step in turn.
    // Passes 1 to 3 fail, and pass 4 has no allocation left to break and stores the pair (6, 2).
    for (long failAt = 1; failAt <= 4; ++failAt) {
        quarix::setAllocFailureCountdown(failAt);
        // Variable 2 is offered on every pass with a new partner, 3, then 4, 5 and 6. It would be
        // refused as a repeat if a failed pass had left it marked.
        const int rc = (Pairs{{2 + static_cast<int>(failAt)}, {2}}).add(t.qc);
        // The countdown is switched off before anything else runs, so a failure that has not been
        // used up cannot hit the checks or the next setup.
        quarix::setAllocFailureCountdown(0);
        if (rc == 0) break;
        ++failedCalls;
        EXPECT_EQ(rc, QX_RC_OUT_OF_MEMORY);
        EXPECT_EQ(t.qc->returnCode, QX_RC_OUT_OF_MEMORY);
        // Memory that ran out leaves the context in its error state (no solve
        // runs on a half-built model); cleared here to show what was kept.
        EXPECT_EQ(t.qc->errorState, 1);
        t.qc->errorState = 0;
        // Only the pair (0, 1) may count after a failure, even if one of the lists had already
        // been enlarged.
        EXPECT_EQ(t.qc->eval.numCompCons, 1);
        expectConsistent(t.qc);
        ASSERT_EQ(pthread_mutex_trylock(&t.qc->contextMutex), 0);
        pthread_mutex_unlock(&t.qc->contextMutex);
    }
    EXPECT_EQ(failedCalls, 3) << "two pair lists and the names";
    EXPECT_EQ(t.qc->eval.numCompCons, 2);
    EXPECT_STREQ(t.qc->eval.ccNames[0], "p");
    expectConsistent(t.qc);
}

// The bound check: lower bounds of paired variables are raised to 0, and a
// pair that cannot have a zero member is infeasible.
class CompBounds : public ::testing::Test {
protected:
    // lo1 is the bound of variable 2 and lo2 that of variable 1, following the order of the pair
    // (2, 1). A failed setup returns -1, which differs from both results of the bound check: 1 for
    // possible and 0 for infeasible.
    int check(double lo1, double lo2) {
        t.addVars(4);
        if (QXL_addcompcons(t.qc, 1, first, second) != 0) return -1;
        t.qc->prob.xLoBnds[2] = lo1;
        t.qc->prob.xLoBnds[1] = lo2;
        // Clears earlier output, so that the tests compare only the messages of the bound check.
        t.out.clear();
        return quarix::checkComplementarityBounds(t.qc, t.qc->prob.xLoBnds);
    }
    const int first[1] = {2};
    const int second[1] = {1};
    ApiContext t;
};

TEST_F(CompBounds, NegativeBoundsAreRaised) {
    EXPECT_EQ(check(-5.0, 0.0), 1);
    EXPECT_EQ(t.qc->prob.xLoBnds[2], 0.0);
    EXPECT_EQ(t.qc->prob.xLoBnds[1], 0.0);
    EXPECT_EQ(t.take(), "Quarix modified bounds for complementarity constraints.\n");
}

TEST_F(CompBounds, OnePositiveBoundPasses) {
    // One member may be forced above 0 as long as the other can be 0. The bound 1.0 stays, and the
    // partner's bound rises from -1 to 0.
    EXPECT_EQ(check(1.0, -1.0), 1);
    EXPECT_EQ(t.qc->prob.xLoBnds[2], 1.0);
    EXPECT_EQ(t.qc->prob.xLoBnds[1], 0.0);
    EXPECT_EQ(t.take(), "Quarix modified bounds for complementarity constraints.\n");
}

TEST_F(CompBounds, UnchangedBoundsPrintNothing) {
    // Variable 2 can be 0 while variable 1 is at least 3, and neither bound is negative, so
    // nothing has to be raised or reported.
    EXPECT_EQ(check(0.0, 3.0), 1);
    EXPECT_EQ(t.take(), "");
}

TEST_F(CompBounds, BothPositiveIsInfeasible) {
    EXPECT_EQ(check(1.0, 2.0), 0);
    // The variables appear in the order of the pair, so x[2] comes before x[1].
    EXPECT_EQ(t.take(),
              "ERROR: Infeasible problem specification.\n"
              "       Variables x[2] and x[1] are complementary but\n"
              "       constrained to be strictly positive.  At least one\n"
              "       of these variables must be 0 at the solution.\n");
}

TEST(CompBoundsNamed, NamesAreUsedAndEarlierRaisesStay) {
    ApiContext t;
    t.addVars(4);
    const char* names[] = {"u", "v", "w", "z"};
    ASSERT_EQ(QX_set_var_names_all(t.qc, names), 0);
    const int first[] = {0, 2};
    const int second[] = {1, 3};
    ASSERT_EQ(QXL_addcompcons(t.qc, 2, first, second), 0);
    // The bounds are a separate array rather than the problem's own, so the check works on
    // whatever array it is given. Pair (0, 1) needs both bounds raised, and pair (2, 3) has 0.5
    // and 0.25, both above 0.
    double lo[] = {-1.0, -2.0, 0.5, 0.25};
    EXPECT_EQ(quarix::checkComplementarityBounds(t.qc, lo), 0);
    EXPECT_EQ(lo[0], 0.0) << "raised for the earlier pair";
    EXPECT_EQ(lo[1], 0.0);
    // Although two bounds were raised before the infeasible pair was found, only the error is
    // printed and not the notice about modified bounds.
    EXPECT_EQ(t.take(),
              "ERROR: Infeasible problem specification.\n"
              "       Variables w and z are complementary but\n"
              "       constrained to be strictly positive.  At least one\n"
              "       of these variables must be 0 at the solution.\n");
}

}  // namespace
