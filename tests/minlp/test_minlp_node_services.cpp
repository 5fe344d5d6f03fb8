// The MIP-node callback, the diving test and the node dump.
#include <gtest/gtest.h>

#include <string>

#include "minlp_subproblem_util.h"

namespace {

using minlptest::Nodes;
using minlptest::SubModel;
using namespace quarix;

// The record goes in as the callback's user pointer: result is what the callback will hand back,
// the rest is what it observed. The field seen starts at a non-null dummy address, so a null
// context passed by the node code can be told from a callback that never wrote the field.
struct CallbackRecord {
    int result;
    int calls = 0;
    QX_context* seen = reinterpret_cast<QX_context*>(1);
};

// The cast holds only if the registered user pointer is the address of a CallbackRecord that
// outlives the call; both tests that register it use a local record.
int nodeCallback(QX_context* qc, const double*, const double*, void* user) {
    auto* r = static_cast<CallbackRecord*>(user);
    ++r->calls;
    r->seen = qc;
    return r->result;
}

// 0 and positive returns leave the solve alone; -504 stops it, any other
// negative value is a callback error.
TEST(NodeCallback, ReturnValuesBecomeCodes) {
    // Each text is the complete expected output, compared for equality, so the empty strings also
    // demand that a return of 0 or 3 prints nothing.
    struct Case {
        int result, code;
        const char* text;
    } cases[] = {{0, 0, ""},
                 {3, 0, ""},
                 {-504, -504, "\nEXIT: User routine for node_callback returned -504.\n"},
                 {-7, -500,
                  "\nERROR: User routine for node_callback returned -7.\n       User's node operation apparently "
                  "failed.\n"}};
    for (const Case& c : cases) {
        SubModel model;
        model.prepare();
        Nodes nodes(model.qc);
        MINLPnode* node = nodes.make(nullptr);
        CallbackRecord rec{c.result};
        ASSERT_EQ(QX_set_mip_node_callback(model.qc, nodeCallback, &rec), 0);
        // Known values are planted first: 11 must survive a return of 0 or 3, while -7 must
        // replace it with -500 and move solveStatus from 0 to 5.
        model.qc->returnCode = 11;
        model.qc->solveStatus = 0;
        EXPECT_EQ(NODEcallNodeCallback(model.qc, node), c.code);
        EXPECT_EQ(rec.calls, 1);
        EXPECT_EQ(rec.seen, nullptr);  // a node without sub-context
        EXPECT_EQ(model.take(), c.text);
        EXPECT_EQ(model.qc->returnCode, c.code == 0 ? 11 : c.code);
        EXPECT_EQ(model.qc->solveStatus, c.code == 0 ? 0 : 5);
    }
}

TEST(NodeCallback, NoCallbackGivesZero) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    EXPECT_EQ(NODEcallNodeCallback(model.qc, nodes.make(nullptr)), 0);
}

TEST(NodeCallback, SeesTheSubContext) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* root = nodes.make(nullptr);
    const double lo[] = {0.0, 0.0, 0.0}, up[] = {3.0, 3.0, 1.0};
    // This call gives the root its sub-context, so it has to come before the callback; without it
    // the callback would receive null, as in the table test above.
    ASSERT_EQ(NODEinitAppRelaxation(model.qc, nullptr, lo, up, root, 0), 1);
    CallbackRecord rec{0};
    ASSERT_EQ(QX_set_mip_node_callback(model.qc, nodeCallback, &rec), 0);
    EXPECT_EQ(NODEcallNodeCallback(model.qc, root), 0);
    EXPECT_EQ(rec.seen, root->subContext);
}

// The field want is the expected return of NODEdiveHere, and guideAfter shows whether the call
// kept the node's guide or reset it to 0.
struct DiveCase {
    int terminate, strategy;
    double guide;
    bool allFixed;
    int want;
    double guideAfter;
};

class DiveHere : public ::testing::TestWithParam<DiveCase> {};

// x0 integer and x2 binary: fixing both along the path leaves nothing to dive on.
TEST_P(DiveHere, GuideCases) {
    const DiveCase& c = GetParam();
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    p->opt.mip_terminate = c.terminate;
    p->opt.mip_heuristic_strategy = c.strategy;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr);
    MINLPnode* node = nodes.make(root);
    // The two fixings sit on different levels, x0 = 1 on the root and x2 = 1 on the node, so the
    // answer has to combine the whole path rather than look at the last decision.
    if (c.allFixed) {
        const double lo[] = {0.0, 0.0, 0.0}, up[] = {3.0, 3.0, 1.0};
        NODEsetVarDecision(root, p, 0, kBranchDown, lo, up, 1.0, 1.0, nullptr);
        NODEsetVarDecision(node, p, 2, kBranchUp, lo, up, 1.0, 1.0, nullptr);
    }
    node->guide = c.guide;
    EXPECT_EQ(NODEdiveHere(p, node), c.want);
    EXPECT_EQ(node->guide, c.guideAfter);
}

// With mip_terminate 0 or 1 there is no dive and the guide stays 5.0. With 2, strategy 1 dives at
// 5.0, strategy 2 dives at 1.999 but not at 2.0, and strategy 3 at 0.32 but not at 0.33. A refusal
// that depends on strategy and guide resets the guide to 0, even for 0.1 under strategy 0; the
// refusal with all integers fixed leaves it at 5.0.
INSTANTIATE_TEST_SUITE_P(Strategies, DiveHere,
                         ::testing::Values(DiveCase{0, 1, 5.0, false, 0, 5.0}, DiveCase{1, 1, 5.0, false, 0, 5.0},
                                           DiveCase{2, 1, 5.0, false, 1, 5.0}, DiveCase{2, 2, 2.0, false, 0, 0.0},
                                           DiveCase{2, 2, 1.999, false, 1, 1.999},
                                           DiveCase{2, 3, 0.32, false, 1, 0.32}, DiveCase{2, 3, 0.33, false, 0, 0.0},
                                           DiveCase{2, 0, 0.1, false, 0, 0.0}, DiveCase{2, 1, 5.0, true, 0, 5.0}));

TEST(NodeDump, TextsOfARootAndAGubChild) {
    SubModel model;
    model.prepare();
    QX_context* p = model.qc;
    Nodes nodes(p);
    MINLPnode* root = nodes.make(nullptr);
    MINLPnode* child = nodes.make(root);
    NODEsetChild1(child, root);
    // The array counts from 0 and the dump from 1, so entries 1 and 2 appear as children 2 and 3.
    // The value 9 has no name and exercises the fallback text.
    root->childStatus[1] = 4;
    root->childStatus[2] = 9;
    // The child gets no bound of its own, so its dump must fall back to this 1.5 as the parent
    // bound.
    NODEsetBound(root, 1.5);
    const double lo[] = {0.0, 0.0, 0.0}, up[] = {3.0, 3.0, 1.0};
    NODEsetVarDecision(root, p, 0, kBranchDown, lo, up, 0.0, 2.0, nullptr);
    NODEaddVarBound(root, p, 1, kExtraUpper, 2.5);
    const int zero[] = {0, 1}, one[] = {2};
    NODEsetGubDecision(child, p, 0, 3, 2, zero, 1, one);
    child->isNLP = 1;

    std::string r = minlptest::written([&](FILE* f) { NODEdump(f, root, "Root"); });
    char addr[64];
    // The text of %p depends on the platform, so the expected line is formatted at run time with
    // the same conversion.
    std::snprintf(addr, sizeof addr, "  Node address = %p.\n", static_cast<void*>(root));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(r.rfind("--- BEGIN DUMP of MINLP node -------------------------\nRoot\n", 0), 0u);
    EXPECT_NE(r.find(addr), std::string::npos);
    EXPECT_NE(r.find("  Parent node is NULL (must be root node).\n"), std::string::npos);
    EXPECT_NE(r.find("    Child 2 is NULL, status =  INFEASIBLE\n"), std::string::npos);
    EXPECT_NE(r.find("    Child 3 is NULL, status =  *** unknown value 9\n"), std::string::npos);
    EXPECT_NE(r.find("  Node status = NONE (not finished yet)\n  Node level = 0\n  Objective: MINIMIZE.\n"),
              std::string::npos);
    EXPECT_NE(r.find("  Is current subproblem NLP (vs HQG LP) = -1.\n"), std::string::npos);
    EXPECT_NE(r.find("  Relaxation bound =   1.5000000000000000e+00.\n"), std::string::npos);
    EXPECT_NE(r.find("  Branching on var    0.0 <= x[0] <=    2.0\n"), std::string::npos);
    // The match stops before the allocated size, so the test does not depend on how the bound list
    // grows.
    EXPECT_NE(r.find("  Additional variable bounds: (allocated space for"), std::string::npos);
    EXPECT_NE(r.find(".  xUpBnd[1] =    2.5\n"), std::string::npos);
    // The closing line is 55 characters long including its newline; a change to its text must
    // change this number too.
    EXPECT_EQ(r.substr(r.size() - 55), "---   END DUMP of MINLP node -------------------------\n");

    std::string c = minlptest::written([&](FILE* f) { NODEdump(f, child, ""); });
    EXPECT_EQ(c.find("Root"), std::string::npos);
    EXPECT_NE(c.find("  Is current subproblem NLP (vs HQG LP) = 1.  NLP-F = 0.\n"), std::string::npos);
    EXPECT_NE(c.find("  No relaxation bound yet, parent bound =   1.5000000000000000e+00\n"), std::string::npos);
    EXPECT_NE(c.find("  Branching on GUB 0 (constraint 3)\n    Vars that sum to zero:   0  1\n"
                     "    Vars that sum to one:    2\n"),
              std::string::npos);

    EXPECT_EQ(minlptest::written([&](FILE* f) { NODEdump(f, nullptr, "x"); }), "");
}

// Decision kind 0 lists neither fixings nor extra bounds.
TEST(NodeDump, NoDecisionListsNothingElse) {
    SubModel model;
    model.prepare();
    Nodes nodes(model.qc);
    MINLPnode* root = nodes.make(nullptr);
    // The bound is stored although the level has no decision, so the missing "Additional" section
    // below comes from the decision kind, not from an empty list.
    NODEaddVarBound(root, model.qc, 1, kExtraUpper, 2.5);
    std::string r = minlptest::written([&](FILE* f) { NODEdump(f, root, nullptr); });
    EXPECT_NE(r.find("  No branching decision defined.\n"), std::string::npos);
    EXPECT_EQ(r.find("Additional"), std::string::npos);
    // A root has no parent to borrow a bound from, so the line ends here, unlike the child's line
    // in the test above.
    EXPECT_NE(r.find("  No relaxation bound yet.\n"), std::string::npos);
}

}  // namespace
