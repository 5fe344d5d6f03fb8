// The AUTO resolution of the mixed-integer options, the class messages,
// the consistency fixes of the method, the non-convexity warnings, the
// model classification and the start-point shifts.
#include <cfloat>
#include <cstdio>
#include <functional>

#include "minlp/mip_internal.h"
#include "mip_test_util.h"

using mip_test::LegacyContext;
using namespace quarix;

namespace {

// Builds the exact line expected for one option. The full stop and newline after the number matter
// to the searches that use it: the text for value 1 can't match a line that ends in 10.
std::string changed(const char* option, int value) {
    char line[128];
    std::snprintf(line, sizeof line, "Quarix changing %s from AUTO to %d.\n", option, value);
    return line;
}

// A loaded mixed-integer model (x0 integer) whose class flags a test sets
// by hand, as the presolve analysis would.
class AutoContext : public LegacyContext {
public:
    // The model is x0 integer and x1 continuous. Loading is checked with EXPECT because the fatal
    // ASSERT macros return from the function and can't be used in a constructor. The closing
    // take() drops whatever loading printed.
    AutoContext() {
        const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS};
        EXPECT_EQ(load(types), 0);
        take();
    }
    // The linear and convex flags are passed straight in, not worked out from the loaded model, so
    // a test can pair them freely with the class flags in qc->pre. The first take() empties the
    // buffer, so the returned text comes from the resolution alone.
    std::string resolve(int linear, int convex) {
        take();
        MINLPresolveAutoOptions(qc, linear, convex);
        return take();
    }
};

// The wanted values after resolution. The cases fill this struct by position and every member is
// an int, so a changed member order would still compile while shifting each value to the wrong
// option. Keep it in step with the column heading above kCases.
struct Resolved {
    int method, rootalg, lpalg, nodealg, branchrule, selectrule;
    int mir, clique, zerohalf, liftproject, knapsack, gomory;
    int rounding, heuristic, hstrategy, feaspump, misqp, mpec, diving, lns, pseudoinit, outinterval;
};

// One scenario. linear and convex become the arguments of resolve(), lpClass goes into
// pre.linearProgram, and user edits the options before the resolution runs.
struct AutoCase {
    const char* name;
    int linear, convex, lpClass;
    std::function<void(QxOptions&)> user;
    Resolved want;
};

// One option of the table: its field, the resolved value wanted, and
// whether its row prints the change.
struct Row {
    // This must be the option name as printed, since it is used to search the output as well as to
    // label failures.
    const char* name;
    // The two member pointers let one loop compare an option in QxOptions with its counterpart in
    // Resolved, without a line of code for each option.
    int32_t QxOptions::*field;
    int Resolved::*want;
    // The value that means AUTO for this option. It is 0 for some and -1 for those where 0 is
    // itself a choice, such as a cut family switched off.
    int autoValue;
    bool message;
};

// A new AUTO option needs a row here, a member in Resolved and a column in each case. The two rows
// marked false, mip_heuristic and mip_outinterval, may be replaced but must stay silent.
const Row kRows[] = {
    {"mip_method", &QxOptions::mip_method, &Resolved::method, 0, true},
    {"mip_rootalg", &QxOptions::mip_rootalg, &Resolved::rootalg, 0, true},
    {"mip_lpalg", &QxOptions::mip_lpalg, &Resolved::lpalg, 0, true},
    {"mip_nodealg", &QxOptions::mip_nodealg, &Resolved::nodealg, 0, true},
    {"mip_branchrule", &QxOptions::mip_branchrule, &Resolved::branchrule, 0, true},
    {"mip_selectrule", &QxOptions::mip_selectrule, &Resolved::selectrule, 0, true},
    {"mip_mir", &QxOptions::mip_mir, &Resolved::mir, -1, true},
    {"mip_clique", &QxOptions::mip_clique, &Resolved::clique, -1, true},
    {"mip_zerohalf", &QxOptions::mip_zerohalf, &Resolved::zerohalf, -1, true},
    {"mip_liftproject", &QxOptions::mip_liftproject, &Resolved::liftproject, -1, true},
    {"mip_knapsack", &QxOptions::mip_knapsack, &Resolved::knapsack, -1, true},
    {"mip_gomory", &QxOptions::mip_gomory, &Resolved::gomory, -1, true},
    {"mip_rounding", &QxOptions::mip_rounding, &Resolved::rounding, -1, true},
    {"mip_heuristic", &QxOptions::mip_heuristic, &Resolved::heuristic, -1, false},
    {"mip_heuristic_strategy", &QxOptions::mip_heuristic_strategy, &Resolved::hstrategy, -1, true},
    {"mip_heuristic_feaspump", &QxOptions::mip_heuristic_feaspump, &Resolved::feaspump, -1, true},
    {"mip_heuristic_misqp", &QxOptions::mip_heuristic_misqp, &Resolved::misqp, -1, true},
    {"mip_heuristic_mpec", &QxOptions::mip_heuristic_mpec, &Resolved::mpec, -1, true},
    {"mip_heuristic_diving", &QxOptions::mip_heuristic_diving, &Resolved::diving, -1, true},
    {"mip_heuristic_lns", &QxOptions::mip_heuristic_lns, &Resolved::lns, -1, true},
    {"mip_pseudoinit", &QxOptions::mip_pseudoinit, &Resolved::pseudoinit, 0, true},
    {"mip_outinterval", &QxOptions::mip_outinterval, &Resolved::outinterval, 0, false},
};

// For cases that leave the options alone. A real function is needed because calling an empty
// std::function throws std::bad_function_call.
void none(QxOptions&) {}

//                                  meth root lp node br sel mir clq zh lp kn gom rnd heu hs fp mq mpec dv lns ps out
const AutoCase kCases[] = {
    {"MILP", 1, 1, 1, none, {1, 1, 3, 3, 2, 2, 2, 0, 0, 0, 1, 1, 3, 2, 1, 0, 0, 0, 0, 0, 1, 0}},
    {"convex nonlinear, tree cuts", 0, 1, 0, [](QxOptions& o) { o.mip_cut_strategy = 2; },
     {1, 1, 3, 0, 2, 2, 2, 2, 2, 1, 1, 2, 3, 2, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"root cuts", 0, 1, 0, [](QxOptions& o) { o.mip_cut_strategy = 1; },
     {1, 1, 3, 0, 2, 2, 1, 1, 1, 1, 1, 1, 3, 2, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"no cuts", 1, 1, 1, [](QxOptions& o) { o.mip_cut_strategy = 0; },
     {1, 1, 3, 3, 2, 2, 0, 0, 0, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 1, 0}},
    {"convex, interior-point CG root", 0, 1, 0, [](QxOptions& o) { o.mip_rootalg = 2; },
     {1, 2, 3, 0, 2, 2, 2, 0, 0, 0, 1, 0, 3, 2, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"convex, active-set root", 0, 1, 0, [](QxOptions& o) { o.mip_rootalg = 3; },
     {1, 3, 3, 0, 2, 2, 2, 0, 0, 0, 1, 0, 3, 2, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"non-convex", 0, 0, 0, none, {1, 1, 3, 0, 2, 2, 2, 0, 0, 0, 1, 0, 3, 2, 1, 1, 0, 1, 0, 0, 1, 0}},
    {"older branch and bound", 0, 1, 0, [](QxOptions& o) { o.mip_method = 4; },
     {4, 1, 3, 0, 2, 2, 0, 0, 0, 0, 1, 1, 3, 2, 1, 1, 0, 1, 0, 0, 1, 10}},
    {"hybrid method", 0, 1, 0, [](QxOptions& o) { o.mip_method = 2; },
     {2, 1, 3, 0, 1, 2, 2, 0, 0, 0, 1, 1, 3, 2, 1, 1, 0, 1, 0, 0, 1, 10}},
    {"non-relaxable", 0, 1, 0, [](QxOptions& o) { o.mip_relaxable = 0; },
     {3, 1, 3, 0, 1, 2, 2, 0, 0, 0, 1, 1, 3, 2, 1, 1, 0, 1, 0, 0, 1, 10}},
    {"heuristics strategy 2", 0, 1, 0, [](QxOptions& o) { o.mip_heuristic_strategy = 2; },
     {1, 1, 3, 0, 2, 2, 2, 0, 0, 0, 1, 1, 3, 2, 2, 1, 0, 1, 31, 0, 1, 0}},
    {"heuristics strategy 3", 0, 1, 0, [](QxOptions& o) { o.mip_heuristic_strategy = 3; },
     {1, 1, 3, 0, 2, 2, 2, 0, 0, 0, 1, 1, 3, 2, 3, 1, 0, 1, 31, 3, 1, 0}},
    {"heuristics off", 0, 1, 0, [](QxOptions& o) { o.mip_heuristic_strategy = 0; },
     {1, 1, 3, 0, 2, 2, 2, 0, 0, 0, 1, 1, 3, 2, 0, 0, 0, 0, 0, 0, 1, 0}},
    {"user values stay", 0, 1, 0,
     [](QxOptions& o) {
         // Each of these four values differs from what AUTO gives on the same model, so an
         // overwritten setting would show: the branch rule would become 2, for instance.
         o.mip_branchrule = 3;
         // AUTO is -1 for this option, so 0 is a deliberate user choice and must not turn into the
         // 1 that the resolution would pick.
         o.mip_knapsack = 0;
         o.mip_outinterval = 5;
         o.mip_heuristic_lns = 1;
     },
     {1, 1, 3, 0, 3, 2, 2, 0, 0, 0, 0, 1, 3, 2, 1, 1, 0, 1, 0, 1, 1, 5}},
};

// Each scenario gets a fresh context, then every option in kRows is checked twice: for its final
// value and for whether its message was printed.
TEST(MipAutoOptions, TableOfResolvedValuesAndMessages) {
    for (const AutoCase& c : kCases) {
        SCOPED_TRACE(c.name);
        AutoContext t;
        t.qc->pre.linearProgram = c.lpClass;
        c.user(t.qc->opt);
        // Copied after the user's edits and before the resolution, since the resolution writes
        // into the same options. The copy is what tells a replaced AUTO from a value the user set.
        const QxOptions before = t.qc->opt;
        const std::string out = t.resolve(c.linear, c.convex);
        for (const Row& r : kRows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(t.qc->opt.*r.field, c.want.*r.want);
            // A row prints its line exactly when it replaced AUTO.
            const bool replaced = before.*r.field == r.autoValue && t.qc->opt.*r.field != r.autoValue;
            // Looks for the wanted value as well as the name, so a replaced option announced with
            // a different number fails here.
            const bool printed = out.find(changed(r.name, c.want.*r.want)) != std::string::npos;
            EXPECT_EQ(printed, r.message && replaced) << out;
            // The " from AUTO" after the name keeps mip_heuristic from matching lines about longer
            // names such as mip_heuristic_lns.
            const std::string anyLine = std::string("changing ") + r.name + " from AUTO";
            // With no message due, the exact search above is not enough: a line carrying some
            // other value would slip past it. This one rejects a change line with any value.
            if (!(r.message && replaced)) {
                EXPECT_EQ(out.find(anyLine), std::string::npos) << out;
            }
        }
    }
}

// The message goes with every AUTO row that has one, also when the value
// chosen is 0; rows without a message and an untouched nodealg print none.
TEST(MipAutoOptions, MessagesAlsoForZero) {
    // With cuts switched off and a nonlinear, non-convex model, the six cut options and three of
    // the heuristics resolve from -1 to 0, which gives nine lines ending in "to 0."
    AutoContext t;
    t.qc->opt.mip_cut_strategy = 0;
    const std::string out = t.resolve(0, 0);
    for (const char* name : {"mip_mir", "mip_clique", "mip_zerohalf", "mip_liftproject", "mip_knapsack", "mip_gomory",
                             "mip_heuristic_misqp", "mip_heuristic_diving", "mip_heuristic_lns"})
        EXPECT_NE(out.find(changed(name, 0)), std::string::npos) << name << "\n" << out;
    // Strategy 1 does give mip_heuristic a value, but its row is silent. The word "from" straight
    // after the name avoids a false hit on the mip_heuristic_ options, which do print.
    EXPECT_EQ(out.find("changing mip_heuristic from"), std::string::npos);
    EXPECT_EQ(out.find("changing mip_outinterval"), std::string::npos);
    EXPECT_EQ(out.find("changing mip_nodealg"), std::string::npos) << "a nonlinear model keeps AUTO";
    EXPECT_EQ(t.qc->opt.mip_nodealg, 0);
    // x0 is integer in this model, so the warning for a model without integer variables must be
    // absent.
    const std::string tail = "WARNING: MINLP solver invoked, but the problem has no integer variables.\n";
    EXPECT_EQ(out.find(tail), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}

// The user's values of the 22 options are saved before the resolution.
TEST(MipAutoOptions, SavesTheUserValues) {
    // Three options get values other than AUTO, so the saved set has to carry real user choices as
    // well as untouched settings.
    AutoContext t;
    QxOptions& o = t.qc->opt;
    o.mip_branchrule = 3;
    o.mip_gomory = 2;
    o.mip_outinterval = 7;
    // A copy is essential here: o is a reference to the live options, which hold the resolved
    // values once resolve() returns.
    const QxOptions before = o;
    t.resolve(1, 1);
    const QxMipSavedOptions& s = t.qc->mip.savedOptions;
    // The pairs are written out by hand, so an option added to the saved set is checked only once
    // it is added here too. The index printed on failure is the position in this list.
    const std::pair<int32_t, int32_t> pairs[] = {
        {s.mip_method, before.mip_method},
        {s.mip_branchrule, before.mip_branchrule},
        {s.mip_selectrule, before.mip_selectrule},
        {s.mip_rounding, before.mip_rounding},
        {s.mip_rootalg, before.mip_rootalg},
        {s.mip_lpalg, before.mip_lpalg},
        {s.mip_nodealg, before.mip_nodealg},
        {s.mip_heuristic, before.mip_heuristic},
        {s.mip_pseudoinit, before.mip_pseudoinit},
        {s.mip_mir, before.mip_mir},
        {s.mip_clique, before.mip_clique},
        {s.mip_zerohalf, before.mip_zerohalf},
        {s.mip_liftproject, before.mip_liftproject},
        {s.mip_knapsack, before.mip_knapsack},
        {s.mip_heuristic_strategy, before.mip_heuristic_strategy},
        {s.mip_heuristic_feaspump, before.mip_heuristic_feaspump},
        {s.mip_heuristic_mpec, before.mip_heuristic_mpec},
        {s.mip_heuristic_diving, before.mip_heuristic_diving},
        {s.mip_heuristic_lns, before.mip_heuristic_lns},
        {s.mip_outinterval, before.mip_outinterval},
        {s.mip_heuristic_misqp, before.mip_heuristic_misqp},
        {s.mip_gomory, before.mip_gomory},
    };
    for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) EXPECT_EQ(pairs[i].first, pairs[i].second) << i;
    // Together with the next check this fixes the order of work: the saved method is still 0 while
    // the live one has become 1, so the saving must come before the resolution.
    EXPECT_EQ(s.mip_method, 0) << "AUTO is saved as AUTO";
    EXPECT_EQ(o.mip_method, 1);
}

// Checks the line naming the problem class for each combination of class flags, and the Hessian
// change that goes with a MILP.
TEST(MipAutoOptions, ClassLinesAndTheMilpHessian) {
    struct Case {
        const char* name;
        int lp, qp, qcqp, convexity;
        const char* line;
    };
    // The convexity column feeds pre.convexModel: 1 prints "convex", -1 prints "non-convex" and 0
    // leaves the word out. A MILP is named without it, even with the value 1.
    const Case cases[] = {
        {"MILP", 1, 0, 0, 1, "The problem is identified as a MILP.\n"},
        {"convex MIQP", 0, 1, 0, 1, "The problem is identified as a convex MIQP.\n"},
        {"non-convex MIQP", 0, 1, 0, -1, "The problem is identified as a non-convex MIQP.\n"},
        {"MIQP", 0, 1, 0, 0, "The problem is identified as a MIQP.\n"},
        {"convex MIQCQP", 0, 0, 1, 1, "The problem is identified as a convex MIQCQP.\n"},
        {"non-convex MIQCQP", 0, 0, 1, -1, "The problem is identified as a non-convex MIQCQP.\n"},
        {"MIQCQP", 0, 0, 1, 0, "The problem is identified as a MIQCQP.\n"},
    };
    const std::string hessLine = "Quarix changing hessopt to exact (because the problem is a MILP).\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoContext t;
        t.qc->pre.linearProgram = c.lp;
        t.qc->pre.quadraticProgram = c.qp;
        t.qc->pre.qcqp = c.qcqp;
        t.qc->pre.convexModel = c.convexity;
        // Starts from BFGS and a count of 9 so that a change is visible. A MILP must end with the
        // exact Hessian and 0 nonzeros; the quadratic classes must keep both values.
        t.qc->inUse.hessopt = QX_HESSOPT_BFGS;
        t.qc->pre.solverHessNnz = 9;
        // The convex argument is 1 even for the rows that expect "non-convex", so the wording has
        // to come from pre.convexModel and not from this argument.
        const std::string out = t.resolve(c.lp, 1);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(out.find(hessLine) != std::string::npos, c.lp == 1);
        EXPECT_EQ(t.qc->inUse.hessopt, c.lp ? QX_HESSOPT_EXACT : QX_HESSOPT_BFGS);
        EXPECT_EQ(t.qc->pre.solverHessNnz, c.lp ? 0 : 9);
    }
    // Suppressing reports may silence only the text. The Hessian option must still change, or a
    // quiet solve would run with different settings from a talkative one.
    AutoContext quiet;
    quiet.qc->pre.linearProgram = 1;
    quiet.qc->inUse.hessopt = QX_HESSOPT_BFGS;
    quiet.qc->suppressReports = 1;
    const std::string out = quiet.resolve(1, 1);
    EXPECT_EQ(out.find("identified"), std::string::npos) << "a quiet context prints no class";
    EXPECT_EQ(out.find(hessLine), std::string::npos);
    EXPECT_EQ(quiet.qc->inUse.hessopt, QX_HESSOPT_EXACT);
}

// Covers combinations of method, relaxability, complementarity and newpoint that don't go
// together. Some are corrected with a warning, while one is only warned about.
TEST(MipAutoOptions, ConsistencyOfTheMethod) {
    // text must appear in the output and absent must not. The pair separates a warning that
    // switches the method from one that only recommends it.
    struct Case {
        const char* name;
        int method, relaxable, newpoint, compPairs, convex;
        int wantMethod, wantNewpoint;
        std::string text;
        const char* absent;
    };
    // The searches are case sensitive, and the second row relies on it: its text contains
    // "Recommend switching", yet the capitalised "Switching" must be absent. In the last row the
    // empty text matches any output, so that row is decided by the wanted values and the absent
    // phrase.
    const Case cases[] = {
        {"hybrid with complementarity", 2, 1, 0, 1, 1, 1, 0,
         "WARNING: Option mip_method=2 not valid for problems with\n"
         "         complementarity constraints.\n"
         "         Switching to branch and bound method.\n",
         "Recommend"},
        {"hybrid on a non-convex model", 2, 1, 0, 0, 0, 2, 0,
         "WARNING: Option mip_method=2 not intended for nonconvex problem.\n"
         "         Recommend switching to branch and bound method.\n",
         "Switching"},
        {"non-relaxable with branch and bound", 1, 0, 0, 0, 1, 3, 0,
         "WARNING: Option mip_method=1 not valid for problems with\n"
         "         non-relaxable integer variables.\n"
         "         Switching to mixed-integer SQP (MISQP) method.\n",
         "Recommend"},
        {"non-relaxable with AUTO", 0, 0, 0, 0, 1, 3, 0, changed("mip_method", 3), "non-relaxable"},
        {"newpoint", 1, 1, 2, 0, 1, 1, 0,
         "WARNING: Option newpoint=2 not valid for MIP problem.\n"
         "         Resetting to newpoint=0.\n",
         "Switching"},
        {"newpoint with MISQP", 3, 1, 2, 0, 1, 3, 2, "", "not valid for MIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoContext t;
        QxOptions& o = t.qc->opt;
        o.mip_method = c.method;
        o.mip_relaxable = c.relaxable;
        o.newpoint = c.newpoint;
        // Only the count is set; no complementarity pairs are loaded behind it. It is put back to
        // 0 at the end of the pass, before the context is destroyed.
        t.qc->eval.numCompCons = c.compPairs;
        const std::string out = t.resolve(0, c.convex);
        // For example, method 2 with one pair ends as 1, while method 2 on a non-convex model
        // stays 2. newpoint 2 falls to 0 under method 1 but survives under method 3.
        EXPECT_EQ(o.mip_method, c.wantMethod);
        EXPECT_EQ(o.newpoint, c.wantNewpoint);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
        t.qc->eval.numCompCons = 0;
    }
}

TEST(MipAutoOptions, NoIntegerVariablesWarning) {
    AutoContext t;
    // The type is overwritten after loading, so the model goes in as mixed-integer and only then
    // loses its one integer variable.
    t.qc->prob.xTypes[0] = QXL_VARTYPE_CONTINUOUS;
    const std::string out = t.resolve(1, 1);
    const std::string tail = "WARNING: MINLP solver invoked, but the problem has no integer variables.\n\n";
    // Guards the subtraction below: sizes are unsigned, so a shorter output would wrap to a huge
    // position and substr would throw. Comparing the end of the text also shows that the warning
    // comes last, followed by a blank line.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// ---- Non-convexity warnings ---------------------------------------------------

const char* kTrailer =
    "         The Quarix mixed integer solver is designed for convex problems.\n"
    "         For non-convex problems it is only a heuristic, and the reported\n"
    "         bounds and optimality claims cannot be verified.\n\n";

// Calls the warning routine on its own, without the option resolution, once for each cause and
// once for two causes together.
TEST(MipNonconvexWarnings, EachCauseAndTheTrailer) {
    struct Case {
        const char* name;
        std::function<void(QX_context*)> set;
        // Holds just the lines for the causes. The shared trailer is added in the comparison, and
        // an empty string means that nothing at all may be printed.
        std::string lines;
    };
    const Case cases[] = {
        {"convex model", [](QX_context*) {}, ""},
        {"user says non-convex", [](QX_context* qc) { qc->opt.convex = 0; },
         "WARNING: Problem marked as non-convex by user.\n"},
        {"non-convex QP",
         [](QX_context* qc) {
             // The class flag picks the word in the message, QP here and QCQP in the next row; the
             // -1 below it is what marks the model as non-convex.
             qc->pre.quadraticProgram = 1;
             qc->pre.convexModel = -1;
         },
         "WARNING: Quarix convexity checker identified that the \nQP appears to be non-convex.\n"},
        {"non-convex QCQP",
         [](QX_context* qc) {
             qc->pre.qcqp = 1;
             qc->pre.convexModel = -1;
         },
         "WARNING: Quarix convexity checker identified that the \nQCQP appears to be non-convex.\n"},
        {"user says convex",
         [](QX_context* qc) {
             // The same flags as the row before, except that the user declares the model convex.
             // That setting silences the checker's finding, trailer included.
             qc->opt.convex = 1;
             qc->pre.qcqp = 1;
             qc->pre.convexModel = -1;
         },
         ""},
        {"complementarity", [](QX_context* qc) { qc->eval.numCompCons = 1; },
         "WARNING: Problem has complementarity constraints and is non-convex.\n"},
        {"two causes",
         [](QX_context* qc) {
             // Two causes give two lines in this order, with the trailer once at the end and not
             // after each line.
             qc->opt.convex = 0;
             qc->eval.numCompCons = 2;
         },
         "WARNING: Problem marked as non-convex by user.\n"
         "WARNING: Problem has complementarity constraints and is non-convex.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoContext t;
        c.set(t.qc);
        MINLPwarnNonconvex(t.qc);
        EXPECT_EQ(t.take(), c.lines.empty() ? std::string() : c.lines + kTrailer);
        t.qc->eval.numCompCons = 0;
    }
}

// Loads its own model, because the equality has to come from real constraint data and not from a
// flag.
TEST(MipNonconvexWarnings, NonlinearEquality) {
    LegacyContext t;
    const int types[] = {QXL_VARTYPE_INTEGER};
    const double lo[] = {0}, up[] = {3};
    const int cType[] = {QXL_CONTYPE_GENERAL};
    const int cFn[] = {1};
    // Equal bounds on a general constraint make it a nonlinear equality. The objective is linear
    // and the constraint carries mark 1, the convex mark, so the equality is the only cause left
    // to report.
    const double cLo[] = {1.0}, cUp[] = {1.0};
    const int jVars[] = {0}, jCons[] = {0};
    ASSERT_EQ(QXL_mip_init_problem(t.qc, 1, 0, QXL_OBJTYPE_LINEAR, 1, types, lo, up, 1, cType, cFn, cLo, cUp, 1,
                                   jVars, jCons, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    t.take();
    MINLPwarnNonconvex(t.qc);
    EXPECT_EQ(t.take(), std::string("WARNING: Problem appears to have nonlinear equalities and be non-convex.\n") +
                            kTrailer);
}

// ---- Classification -------------------------------------------------------------

TEST(MipClassification, LinearAndConvexFlags) {
    enum { kMin = 0, kMax = 1 };
    // In both mark columns 0 is unknown, 1 is convex and 2 is concave, as the rows show. An
    // unknown mark on a nonlinear function counts as not convex.
    struct Case {
        const char* name;
        int objType, objMark, goal;
        int cType, cMark;
        double cLo, cUp;
        int linear, convex;
    };
    const double inf = 1e20;
    // A convex function bounded above, or a concave one bounded below, gives a convex feasible
    // set; the opposite side does not. A range such as 0 to 1, or an equality at 1, has both sides
    // finite and so fails even with a convex mark. Linear parts need no mark.
    const Case cases[] = {
        {"MILP whatever its marks", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_LINEAR, 0, 1.0, 2.0, 1, 1},
        {"convex objective minimised", QXL_OBJTYPE_GENERAL, 1, kMin, QXL_CONTYPE_LINEAR, 0, 1.0, inf, 0, 1},
        {"convex objective maximised", QXL_OBJTYPE_GENERAL, 1, kMax, QXL_CONTYPE_LINEAR, 0, 1.0, inf, 0, 0},
        {"concave objective maximised", QXL_OBJTYPE_QUADRATIC, 2, kMax, QXL_CONTYPE_LINEAR, 0, 1.0, inf, 0, 1},
        {"concave objective minimised", QXL_OBJTYPE_QUADRATIC, 2, kMin, QXL_CONTYPE_LINEAR, 0, 1.0, inf, 0, 0},
        {"unknown objective", QXL_OBJTYPE_GENERAL, 0, kMin, QXL_CONTYPE_LINEAR, 0, 1.0, inf, 0, 0},
        {"convex row with upper bound", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_QUADRATIC, 1, -inf, 1.0, 0, 1},
        {"convex row with lower bound", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_QUADRATIC, 1, 1.0, inf, 0, 0},
        {"concave row with lower bound", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_GENERAL, 2, 1.0, inf, 0, 1},
        {"concave row with upper bound", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_GENERAL, 2, -inf, 1.0, 0, 0},
        {"convex ranged row", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_QUADRATIC, 1, 0.0, 1.0, 0, 0},
        {"convex equality", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_QUADRATIC, 1, 1.0, 1.0, 0, 0},
        {"unknown row", QXL_OBJTYPE_LINEAR, 0, kMin, QXL_CONTYPE_GENERAL, 0, -inf, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyContext t;
        const int types[] = {QXL_VARTYPE_INTEGER};
        const double lo[] = {0}, up[] = {3};
        const int cType[] = {c.cType};
        const int cFn[] = {c.cMark};
        const double cLo[] = {c.cLo}, cUp[] = {c.cUp};
        const int jVars[] = {0}, jCons[] = {0};
        ASSERT_EQ(QXL_mip_init_problem(t.qc, 1, c.goal, c.objType, c.objMark, types, lo, up, 1, cType, cFn, cLo, cUp,
                                       1, jVars, jCons, 0, nullptr, nullptr, nullptr, nullptr),
                  0);
        const MipModelClass k = MINLPclassifyModel(t.qc);
        EXPECT_EQ(k.linear, c.linear);
        EXPECT_EQ(k.convex, c.convex);
        // Complementarity makes any model neither linear nor convex.
        t.qc->eval.numCompCons = 1;
        // Classified again in the same context with only the count changed, so the first row must
        // drop from linear and convex to neither.
        const MipModelClass paired = MINLPclassifyModel(t.qc);
        EXPECT_EQ(paired.linear, 0);
        EXPECT_EQ(paired.convex, 0);
        t.qc->eval.numCompCons = 0;
    }
}

// ---- Start-point shifts ---------------------------------------------------------------

TEST(MipStartShift, MixedIntegerSqpSnapping) {
    // Here the start value of an integer variable is rounded as well as brought inside its bounds,
    // but the message counts only the bound shifts.
    struct Case {
        const char* name;
        double start, lo, up;
        double want;
        const char* message;
    };
    // Traced: 2.5 with upper bound 2 becomes 2 and is reported. 0.5 lies midway and goes to 0 in
    // silence. 0.7 is nearer to 1, but 1 is above the upper bound 0.6, so it ends at 0 and is
    // reported. 3.8 becomes 4 without a message, although the value moved.
    const Case cases[] = {
        {"above the bound, moved and counted", 2.5, 0.0, 2.0, 2.0,
         "MISQP solver shifted start point to satisfy bounds (1 variable).\n"},
        {"a tie goes down, not counted", 0.5, 0.0, 10.0, 0.0, ""},
        {"the nearer ceiling leaves the bounds", 0.7, 0.0, 0.6, 0.0,
         "MISQP solver shifted start point to satisfy bounds (1 variable).\n"},
        {"nearer ceiling", 3.8, 0.0, 10.0, 4.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyContext t;
        const int types[] = {QXL_VARTYPE_INTEGER};
        const double lo[] = {c.lo}, up[] = {c.up};
        ASSERT_EQ(QXL_mip_init_problem(t.qc, 1, 0, QXL_OBJTYPE_LINEAR, 1, types, lo, up, 0, nullptr, nullptr, nullptr,
                                       nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &c.start, nullptr),
                  0);
        t.take();
        // The context's own x is passed in and changed in place, which is why the check below
        // reads prob.x.
        MISQPshiftStartPoint(t.qc, t.qc->prob.x);
        EXPECT_EQ(t.qc->prob.x[0], c.want);
        EXPECT_EQ(t.take(), c.message);
    }
}

// Uses the MINLP shift, which has its own message text, on three variables of which two must move.
TEST(MipStartShift, BoundsOnlyAndThePlural) {
    LegacyContext t;
    const int types[] = {QXL_VARTYPE_INTEGER, QXL_VARTYPE_CONTINUOUS, QXL_VARTYPE_CONTINUOUS};
    const double lo[] = {0.0, -1e20, 1.0}, up[] = {2.0, 1e20, 3.0};
    // 2.5 is above its upper bound 2, and 0.25 is below its lower bound 1, so both move to the
    // bound. The middle value is far below -1e20, but that bound stands for no bound.
    const double start[] = {2.5, -1e30, 0.25};
    ASSERT_EQ(QXL_mip_init_problem(t.qc, 3, 0, QXL_OBJTYPE_LINEAR, 1, types, lo, up, 0, nullptr, nullptr, nullptr,
                                   nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, start, nullptr),
              0);
    t.take();
    MINLPshiftStartPoint(t.qc, t.qc->prob.x);
    EXPECT_EQ(t.qc->prob.x[0], 2.0);
    EXPECT_EQ(t.qc->prob.x[1], -1e30) << "an infinite bound moves nothing";
    EXPECT_EQ(t.qc->prob.x[2], 1.0);
    // Two values moved, so the noun is plural; the single-variable cases of the previous test
    // cover the singular.
    EXPECT_EQ(t.take(), "MINLP solver shifted start point to satisfy bounds (2 variables).\n");
    // A second call on the shifted point must find nothing to do. It also shows that the untouched
    // -1e30 is not counted as a violation.
    MINLPshiftStartPoint(t.qc, t.qc->prob.x);
    EXPECT_EQ(t.take(), "") << "nothing moved, nothing printed";
}

}  // namespace
