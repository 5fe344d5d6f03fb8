// Range checks and consistency fixes of the solve set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "option_test_support.h"
#include "params/option_table.h"
#include "params/params_internal.h"

using namespace quarix;

namespace {

// Builds the exact two-line warning the tests compare against, with ten blanks before "Changing".
// Both values arrive as text because integers and doubles are printed differently, so the caller
// chooses the formatting.
std::string changing(const char* name, const std::string& from, const std::string& to) {
    return "WARNING:  Detected an illegal value for a user option.\n          Changing '" + std::string(name) +
           "' from " + from + " to " + to + ".\n";
}

// The model facts the consistency fixes read; kNoModel for a context of the
// legacy interface.
OptionModelFacts modelOf(int l2norms, int exactGradients, int centralDifferences) {
    // The leading 1 is what separates a real model from kNoModel. The arguments follow the member
    // order of the aggregate, so reordering the members of OptionModelFacts would silently mix up
    // these flags.
    return {1, l2norms, exactGradients, centralDifferences};
}
const OptionModelFacts kNoModel{0, 0, 0, 0};

// Fills the in-use values, which checkAlgorithmOptions corrects separately from the user's options
// in opt. Two of them are copied from opt at the moment of the call, so a test that wants another
// honorbnds or bar_feasible either changes opt first or overwrites the in-use field afterwards.
void setInUse(QX_context* qc, int algorithm, int hessopt) {
    qc->inUse.algorithm = algorithm;
    qc->inUse.hessopt = hessopt;
    qc->inUse.honorbnds = qc->opt.honorbnds;
    qc->inUse.bar_feasible = qc->opt.bar_feasible;
    // With 1 here the rule that raises bar_penaltycons stays quiet, even for the bar_feasible=3
    // used further down; the test of that rule sets 0 itself.
    qc->inUse.bar_penaltycons = 1;
    // The value 2 reappears in the expected texts as "not active for linsolver=2", so changing it
    // here changes those messages too.
    qc->inUse.linsolver = 2;
}

}  // namespace

TEST(OptionChecks, DefaultsAreLegal) {
    for (int kind : {0, 1}) {
        CapturedContext c(kind);
        // The snapshot is compared byte by byte below, so a replaced pointer or a rewritten number
        // in any option shows up, including one that would print no warning.
        const QxOptions before = c.qc->opt;
        checkOptionValues(c.qc);
        EXPECT_EQ(c.take(), "");
        EXPECT_EQ(std::memcmp(&before, &c.qc->opt, sizeof before), 0);
    }
}

TEST(OptionChecks, IllegalIntegersAreReplaced) {
    // Pointers to members let one loop body serve every integer option. The shown name is listed
    // separately because the warning does not always use the field name: concurrent_evals is
    // reported as par_concurrent_evals, and bfgs_scaling is spelled differently for -1 and for 3.
    // The outlev row also requires that a level of -3 does not silence its own warning.
    const struct {
        int32_t QxOptions::*field;
        int32_t value;
        int32_t replaced;
        const char* shown;
    } cases[] = {
        {&QxOptions::concurrent_evals, 5, 1, "par_concurrent_evals"},
        {&QxOptions::numthreads, -2, -1, "par_numthreads"},
        {&QxOptions::linsolver_numthreads, -1, 0, "par_lsnumthreads"},
        {&QxOptions::act_qpalg, 4, 0, "act_qpalg"},
        {&QxOptions::act_lpsolver, 0, 1, "act_lpsolver"},
        {&QxOptions::gradopt, 0, 1, "gradopt"},
        {&QxOptions::gradopt, 6, 1, "gradopt"},
        {&QxOptions::bar_maxcorrectors, -5, 0, "bar_maxcorrectors"},
        {&QxOptions::outlev, -3, 2, "outlev"},
        {&QxOptions::presolve_dbg, 3, 0, "presolve_debug"},
        {&QxOptions::lmsize, 0, 1, "lmsize"},
        {&QxOptions::lmsize, 101, 100, "lmsize"},
        {&QxOptions::bfgs_scaling, -1, 0, "bfgs_scaling"},
        {&QxOptions::bfgs_scaling, 3, 0, "bfgs_Scaling"},
        {&QxOptions::infeastol_iters, 0, 50, "infeastol_iters"},
        {&QxOptions::mip_heuristic_diving, 32, -1, "mip_heuristic_diving"},
        {&QxOptions::mip_heuristic_terminate, 0, 1, "mip_heuristic_terminate"},
        {&QxOptions::mip_maxsepcons, -1, 10000, "mip_maxsepcons"},
        {&QxOptions::mip_skipfactor, -2, -1, "mip_skipfactor"},
        {&QxOptions::honorbnds, 3, -1, "honorbnds"},
        {&QxOptions::linsolver, 9, 0, "linsolver"},
        {&QxOptions::simplex_maxit, -1, 0, "simplex_maxit"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.shown);
        // Each case gets a fresh context, so only one option is illegal and the captured text must
        // be exactly one warning.
        CapturedContext c;
        // Member access binds tighter than .*, so this reads as (c.qc->opt).*(t.field) and needs
        // no parentheses.
        c.qc->opt.*t.field = t.value;
        checkOptionValues(c.qc);
        EXPECT_EQ(c.qc->opt.*t.field, t.replaced);
        EXPECT_EQ(c.take(), changing(t.shown, std::to_string(t.value), std::to_string(t.replaced)));
    }
}

TEST(OptionChecks, IllegalDoublesAreReplaced) {
    // The expected texts are written out because the warning uses the short %g form: 1e-8 is shown
    // as "1e-08", where std::to_string would give "0.000000". The replacement need not lie near
    // the refused value; mip_integer_tol goes from 2 to 1e-08.
    const struct {
        double QxOptions::*field;
        double value;
        double replaced;
        const char* shown;
        const char* from;
        const char* to;
    } cases[] = {
        {&QxOptions::mip_integer_tol, 2.0, 1e-8, "mip_integer_tol", "2", "1e-08"},
        {&QxOptions::feastolabs, -1.0, 0.0, "feastol_abs", "-1", "0"},
        {&QxOptions::bar_initshiftol, -0.5, 0.0, "bar_initshifttol", "-0.5", "0"},
        {&QxOptions::delta, 0.0, 1e-14, "delta", "0", "1e-14"},
        {&QxOptions::linsolver_pivottol, 0.7, 0.5, "linsolver_pivottol", "0.7", "0.5"},
        {&QxOptions::linsolver_inexacttol, -1.0, 1e-3, "linsolver_inexacttol", "-1", "0.001"},
        {&QxOptions::bndrange, -1.0, 1e20, "bndrange", "-1", "1e+20"},
        {&QxOptions::mip_maxtimereal, -1.0, 1e8, "mip_maxtime_real", "-1", "1e+08"},
        {&QxOptions::mip_opt_gap_rel, -2.0, 1e-4, "mip_opt_gap_rel", "-2", "0.0001"},
        {&QxOptions::mip_cutfactor, -1.0, 1.0, "mip_cutfactor", "-1", "1"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.shown);
        CapturedContext c;
        c.qc->opt.*t.field = t.value;
        checkOptionValues(c.qc);
        // Exact comparison is right here, since the replacement is assigned and not computed, so
        // no rounding comes in.
        EXPECT_EQ(c.qc->opt.*t.field, t.replaced);
        EXPECT_EQ(c.take(), changing(t.shown, t.from, t.to));
    }
}

// Every catalogue range, at each finite bound and just beyond it: the bound
// itself passes, a value beyond it becomes the replacement with the warning
// naming the option, and a second check finds nothing to change.
TEST(OptionChecks, EveryBoundOfEveryRange) {
    const OptionEntry* rows[256];
    const int n = optionList(OL_RANGE, rows, 256);
    // Without a lower limit on the count, an empty list would let the loop pass without testing
    // anything.
    ASSERT_GT(n, 150);
    // Stops the test before the loop could index past the 256 slots of rows.
    ASSERT_LE(n, 256);
    for (int i = 0; i < n; ++i) {
        const OptionEntry* e = rows[i];
        const RangeSpec& r = e->range;
        // A row may carry its own name for the warning, and a second one for the upper side.
        // Without the second the upper side uses the lower side's name, and without either both
        // use the catalogue name.
        const std::string below = r.shown ? r.shown : e->name;
        const std::string above = r.shownAbove ? r.shownAbove : below;
        const bool isInt = e->type == OPT_INT;
        // The helpers below treat whatever is not an integer as a double, so a row of another type
        // has to stop the test here.
        ASSERT_TRUE(isInt || e->type == OPT_DOUBLE) << e->name;
        // One entry per side of the range. The shown member is a reference to the strings above,
        // which outlive the array within this iteration. An integer goes one step beyond its
        // bound. A double goes by the larger of 1 and the bound's magnitude, because adding 1 to a
        // bound such as 1e20 would be lost in rounding: 1e20 becomes 2e20, while 0.5 becomes 1.5.
        const struct {
            double bound, beyond, to;
            const std::string& shown;
        } sides[] = {
            {r.lowest, r.lowest - (isInt ? 1.0 : std::fmax(1.0, std::fabs(r.lowest))), r.belowTo, below},
            {r.highest, r.highest + (isInt ? 1.0 : std::fmax(1.0, std::fabs(r.highest))), r.aboveTo, above},
        };
        for (const auto& side : sides) {
            // An infinite bound means that side is open, so there is no value beyond it to refuse.
            if (std::isinf(side.bound)) continue;
            SCOPED_TRACE(std::string(e->name) + " bound " + std::to_string(side.bound));
            CapturedContext c;
            // Some rows are only checked while multistart is on, as
            // MultistartRowsOnlyWithMultistart shows; without this their illegal values would stay
            // and the test would fail.
            c.qc->opt.ms_enable = 1;
            // Setting and reading both go through double, whatever the row's type. Every int32_t
            // fits a double exactly, so the equality checks below hold for integers as well.
            const auto set = [&](double v) {
                if (isInt)
                    *intField(c.qc, e) = static_cast<int32_t>(v);
                else
                    *doubleField(c.qc, e) = v;
            };
            const auto value = [&] { return isInt ? double(*intField(c.qc, e)) : *doubleField(c.qc, e); };
            // Formats like the warning does: whole numbers with %d, doubles with %g.
            const auto text = [&](double v) {
                char buf[64];
                if (isInt)
                    std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(v));
                else
                    std::snprintf(buf, sizeof buf, "%g", v);
                return std::string(buf);
            };
            set(side.bound);
            checkOptionValues(c.qc);
            // Taking the output also empties it, so each later comparison sees only what the
            // latest check printed.
            EXPECT_EQ(c.take(), "");
            EXPECT_EQ(value(), side.bound);

            set(side.beyond);
            checkOptionValues(c.qc);
            EXPECT_EQ(c.take(), changing(side.shown.c_str(), text(side.beyond), text(side.to)));
            EXPECT_EQ(value(), side.to);
            // The replacement must itself be legal, otherwise a second check would warn again or
            // move the value further.
            checkOptionValues(c.qc);
            EXPECT_EQ(c.take(), "");
        }
    }
}

// A NaN is refused like a value outside the range: on every double row it
// takes the replacement of the lower side (the upper one where there is no
// lower bound) with the warning, and a second check finds nothing to change.
TEST(OptionChecks, NanIsReplacedLikeAValueOutsideTheRange) {
    const OptionEntry* rows[256];
    const int n = optionList(OL_RANGE, rows, 256);
    int doubles = 0;
    for (int i = 0; i < n; ++i) {
        const OptionEntry* e = rows[i];
        if (e->type != OPT_DOUBLE) continue;
        ++doubles;
        SCOPED_TRACE(e->name);
        const RangeSpec& r = e->range;
        const std::string below = r.shown ? r.shown : e->name;
        const std::string above = r.shownAbove ? r.shownAbove : below;
        // The lower replacement is preferred, and the upper one serves only where the lower bound
        // is infinite. The name in the warning must follow the same choice.
        const bool lowerSide = !std::isinf(r.lowest);
        const double to = lowerSide ? r.belowTo : r.aboveTo;
        CapturedContext c;
        c.qc->opt.ms_enable = 1;
        double* f = doubleField(c.qc, e);
        *f = NAN;
        checkOptionValues(c.qc);
        char from[16], shown[64];
        // The spelling of a NaN depends on the C library and the sign bit, so the expected text is
        // produced by formatting one here, not written as a literal.
        std::snprintf(from, sizeof from, "%g", static_cast<double>(NAN));
        std::snprintf(shown, sizeof shown, "%g", to);
        EXPECT_EQ(c.take(), changing((lowerSide ? below : above).c_str(), from, shown));
        // This also proves the NaN is gone, because a NaN compares unequal to everything, itself
        // included.
        EXPECT_EQ(*f, to);
        checkOptionValues(c.qc);
        EXPECT_EQ(c.take(), "");
    }
    // Guards against a catalogue or filter change that would leave the loop with few or no double
    // rows.
    EXPECT_GT(doubles, 30);
}

// The double options without a range take any number but a NaN: it becomes
// the default, with the warning; other values, infinite ones too, stay.
TEST(OptionChecks, NanInAnUnrangedDoubleTakesTheDefault) {
    int count = 0;
    const OptionEntry* all = optionEntries(&count);
    std::vector<std::string> seen;
    for (int i = 0; i < count; ++i) {
        const OptionEntry* e = &all[i];
        // A range position of 0 marks a row without a range; entries of another kind or type are
        // passed over.
        if (e->kind != ENTRY_OPTION || e->type != OPT_DOUBLE || e->range.position != 0) continue;
        seen.push_back(e->name);
        SCOPED_TRACE(e->name);
        CapturedContext c;
        double* f = doubleField(c.qc, e);
        // HUGE_VAL is positive infinity, so the loop covers a large negative number, an ordinary
        // one and an infinite one. None may be altered or reported.
        for (double kept : {-1e30, 0.5, HUGE_VAL}) {
            *f = kept;
            checkOptionValues(c.qc);
            EXPECT_EQ(c.take(), "");
            EXPECT_EQ(*f, kept);
        }
        *f = NAN;
        checkOptionValues(c.qc);
        char from[16], shown[64];
        std::snprintf(from, sizeof from, "%g", static_cast<double>(NAN));
        std::snprintf(shown, sizeof shown, "%g", e->defaultValue);
        EXPECT_EQ(c.take(), changing(e->name, from, shown));
        EXPECT_EQ(*f, e->defaultValue);
        checkOptionValues(c.qc);
        EXPECT_EQ(c.take(), "");
    }
    // Only a subset is required: the catalogue may gain further unranged doubles, but losing one
    // of these, for instance by giving it a range, fails the test.
    const std::vector<std::string> expected{"bar_initmu", "fstopval", "bar_slackboundpush", "findiff_relstepsize",
                                            "mip_cutoff"};
    for (const std::string& name : expected)
        EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
}

TEST(OptionChecks, TimeLimitsAreCappedQuietly) {
    CapturedContext c;
    // The value is ten times the cap of 1e8 and is lowered without any text, unlike the
    // replacements in the tests above.
    c.qc->opt.maxtimecpu = 1e9;
    checkOptionValues(c.qc);
    EXPECT_EQ(c.qc->opt.maxtimecpu, 1e8);
    EXPECT_EQ(c.take(), "");

    // One limit can lower another: the tuner's 50 is below maxtime_real at 100, so the latter
    // becomes 50, again without a warning.
    c.qc->opt.tuner_maxtime_real = 50.0;
    c.qc->opt.maxtime_real = 100.0;
    checkOptionValues(c.qc);
    EXPECT_EQ(c.qc->opt.maxtime_real, 50.0);
    EXPECT_EQ(c.take(), "");

    // Another name is capped with the warning.
    double v = 7.0;
    // The function works through the pointer, so a local variable will do, and the name passed in
    // decides whether the cap is reported.
    capDoubleOption(c.qc, "ms_maxtime_cpu", &v, 5.0, 5.0);
    EXPECT_EQ(v, 5.0);
    EXPECT_EQ(c.take(), changing("ms_maxtime_cpu", "7", "5"));
}

// The same two settings are checked twice. With multistart off, the illegal -4 stays and the 10 in
// ms_maxtime_cpu does not touch maxtimecpu. Once ms_enable is 1, -4 becomes 0 with a warning and
// maxtimecpu drops to 10, but that second change stays quiet, so just one warning is expected.
TEST(OptionChecks, MultistartRowsOnlyWithMultistart) {
    CapturedContext c;
    c.qc->opt.ms_maxsolves = -4;
    c.qc->opt.ms_maxtime_cpu = 10.0;
    checkOptionValues(c.qc);
    EXPECT_EQ(c.qc->opt.ms_maxsolves, -4);
    EXPECT_EQ(c.qc->opt.maxtimecpu, 1e8);
    EXPECT_EQ(c.take(), "");

    c.qc->opt.ms_enable = 1;
    checkOptionValues(c.qc);
    EXPECT_EQ(c.qc->opt.ms_maxsolves, 0);
    EXPECT_EQ(c.qc->opt.maxtimecpu, 10.0);
    EXPECT_EQ(c.take(), changing("ms_maxsolves", "-4", "0"));
}

// The output level governs the text only. Both illegal values, 9 and -1, must still be replaced,
// since a quiet run solves with the same options as a talkative one.
TEST(OptionChecks, SilentAtOutlevZeroButStillCorrects) {
    CapturedContext c;
    c.qc->opt.outlev = 0;
    c.qc->opt.algorithm = 9;
    c.qc->opt.feastol = -1.0;
    checkOptionValues(c.qc);
    EXPECT_EQ(c.qc->opt.algorithm, 0);
    EXPECT_EQ(c.qc->opt.feastol, 0.0);
    EXPECT_EQ(c.take(), "");
}

// The cone rule has to settle hessopt before the rule for Hessian-vector products looks at it.
// Algorithm 3 becomes 1 and hessopt 5 becomes 6; were 5 still in place, the rule of the next test
// could move the algorithm from 1 on to 2.
TEST(OptionChecks, ConeModelsRunTheDirectAlgorithm) {
    CapturedContext c;
    const OptionModelFacts m = modelOf(1, 1, 0);
    c.qc->opt.algorithm = 3;
    setInUse(c.qc, 3, 5);
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->inUse.algorithm, 1);
    EXPECT_EQ(c.qc->inUse.hessopt, 6);
    // The correction is confined to the in-use values, so the user's own choice of 3 remains
    // readable in opt.
    EXPECT_EQ(c.qc->opt.algorithm, 3);
    EXPECT_EQ(c.take(),
              "WARNING: This model has L2 norm (e.g. conic) structure.\n"
              "         Switching to Interior/Direct algorithm.\n"
              "WARNING: Option hessopt=5 not valid for model with L2 norm structure.\n"
              "         Changing hessopt to 6 (LBFGS).\n");
}

// Here the algorithm gives way and hessopt is kept, the reverse of the finite-difference tests
// below. Algorithm 1 moves to 2 and 4 moves to 3, while 2 already fits and must print nothing.
TEST(OptionChecks, HessianVectorProductsNeedTheCgVariants) {
    const struct {
        int algorithm, hessopt, algorithmAfter;
        const char* out;
    } cases[] = {
        {1, 4, 2,
         "WARNING: Option hessopt=4 not valid for Interior/Direct algorithm.\n"
         "         Switching to Interior/CG algorithm.\n"},
        {4, 5, 3,
         "WARNING: Option hessopt=5 not valid for Active-Set/SQP algorithm.\n"
         "         Switching to Active-Set/CG algorithm.\n"},
        {2, 4, 2, ""},
    };
    for (const auto& t : cases) {
        CapturedContext c;
        const OptionModelFacts m = modelOf(0, 1, 0);
        setInUse(c.qc, t.algorithm, t.hessopt);
        checkAlgorithmOptions(c.qc, m);
        EXPECT_EQ(c.qc->inUse.algorithm, t.algorithmAfter);
        EXPECT_EQ(c.qc->inUse.hessopt, t.hessopt);
        EXPECT_EQ(c.take(), t.out);
    }
}

TEST(OptionChecks, EvaluationsTogetherRuleOutFiniteDifferenceProducts) {
    CapturedContext c;
    const OptionModelFacts m = modelOf(0, 1, 0);
    // Algorithm 2 accepts hessopt 4 by itself, as the previous test shows, so the change to 6 can
    // only come from eval_fcga.
    c.qc->opt.eval_fcga = 1;
    setInUse(c.qc, 2, 4);
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->inUse.hessopt, 6);
    EXPECT_EQ(c.take(),
              "WARNING: Option hessopt=4 not valid when eval_fcga=1.\n"
              "         Changing hessopt to 6 (LBFGS).\n");
}

// The three conflicts are treated differently: linsolver_ooc is reset in opt, linsolver is reset
// in the in-use values, and bar_feasible is only reported and keeps its 2. The expected text also
// fixes the order of the warnings.
TEST(OptionChecks, ActiveSetRestrictions) {
    CapturedContext c;
    const OptionModelFacts m = modelOf(0, 1, 0);
    c.qc->opt.linsolver_ooc = 1;
    setInUse(c.qc, 3, 2);
    c.qc->inUse.bar_feasible = 2;
    c.qc->inUse.linsolver = 8;
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->opt.linsolver_ooc, 0);
    EXPECT_EQ(c.qc->inUse.linsolver, 0);
    EXPECT_EQ(c.qc->inUse.bar_feasible, 2);
    EXPECT_EQ(c.take(),
              "WARNING: Option linsolver_ooc=1 not valid for Active-Set algorithms.\n"
              "         Setting linsolver_ooc=0.\n"
              "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n"
              "WARNING: Option linsolver=8 not available for Active-Set algorithms.\n"
              "         Switching to linsolver=AUTO.\n");

    // Interior point: the inexact and out-of-core options are only read by
    // linear solver 6.
    c.qc->opt.linsolver_inexact = 1;
    c.qc->opt.linsolver_ooc = 2;
    // Resets linsolver to 2 and takes bar_feasible from opt again, so the leftovers of the
    // active-set part cannot add warnings here. This time both options are only reported, and
    // linsolver_ooc keeps its 2.
    setInUse(c.qc, 1, 2);
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->opt.linsolver_ooc, 2);
    EXPECT_EQ(c.take(),
              "WARNING: Option linsolver_inexact=1 is not active for linsolver=2.\n"
              "WARNING: Option linsolver_ooc=2 is not active for linsolver=2.\n");
}

TEST(OptionChecks, FiniteDifferenceGradients) {
    CapturedContext c;
    OptionModelFacts m = modelOf(0, 0, 1);  // central differences, no exact gradients
    c.qc->opt.derivcheck = 1;
    setInUse(c.qc, 2, 4);
    // These two must come after setInUse, which would overwrite them with the values in opt.
    c.qc->inUse.bar_feasible = 3;
    c.qc->inUse.honorbnds = 1;
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->inUse.hessopt, 6);
    EXPECT_EQ(c.qc->opt.derivcheck, 0);
    EXPECT_EQ(c.take(),
              "WARNING: Option bar_feasible=3 not guaranteed when using finite difference gradients.\n"
              "         Use exact gradients to ensure feasibility stays satisfied.\n"
              "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n"
              "         Use exact gradients or forward differences to ensure feasibility.\n"
              "WARNING: Option hessopt=4 not valid when using finite difference gradients.\n"
              "         Changing hessopt to 6 (LBFGS).\n"
              "WARNING: Unable to perform a derivative check when using finite difference gradients.\n"
              "         No derivative check will be performed.\n");

    // With exact gradients only the honorbnds pair remains.
    m.exactGradients = 1;
    // The first check switched derivcheck off in opt itself, so it has to be set again before the
    // second part can show that exact gradients leave it alone.
    c.qc->opt.derivcheck = 1;
    // With hessopt 2 there is no finite-difference product to rule out. The honorbnds warning
    // remains because it depends on the central differences flag, not on exactGradients.
    setInUse(c.qc, 2, 2);
    c.qc->inUse.bar_feasible = 3;
    c.qc->inUse.honorbnds = 1;
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->opt.derivcheck, 1);
    EXPECT_EQ(c.take(),
              "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n"
              "         Use exact gradients or forward differences to ensure feasibility.\n");
}

TEST(OptionChecks, LegacyContextsTakeTheGradientsFromGradopt) {
    CapturedContext c;
    c.qc->opt.derivcheck = 1;
    setInUse(c.qc, 2, 2);
    // The exactGradients member of kNoModel is 0, yet derivcheck survives. Without a model that
    // member must be ignored and gradopt read instead; with gradopt at 2 the same call switches
    // the derivative check off.
    checkAlgorithmOptions(c.qc, kNoModel);
    EXPECT_EQ(c.qc->opt.derivcheck, 1);
    EXPECT_EQ(c.take(), "");
    c.qc->opt.gradopt = 2;
    checkAlgorithmOptions(c.qc, kNoModel);
    EXPECT_EQ(c.qc->opt.derivcheck, 0);
}

TEST(OptionChecks, DebugMultistartAndPenaltyRules) {
    CapturedContext c;
    const OptionModelFacts m = modelOf(0, 1, 0);
    // An illegal value on purpose: checkAlgorithmOptions reports that it was set without ms_enable
    // but leaves the -4, since replacing values outside their range is the work of
    // checkOptionValues.
    c.qc->opt.ms_maxsolves = -4;
    c.qc->opt.ms_seed = 3;
    setInUse(c.qc, 1, 2);
    // Together with bar_feasible=2 this 0 triggers the penalty rule, which raises the in-use value
    // to 2.
    c.qc->inUse.bar_penaltycons = 0;
    c.qc->inUse.bar_feasible = 2;
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->inUse.bar_penaltycons, 2);
    EXPECT_EQ(c.qc->opt.ms_maxsolves, -4);
    EXPECT_EQ(c.take(),
              "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n"
              "WARNING: Option ms_seed was set, but option ms_enable='no'.\n"
              "WARNING: Option bar_feasible=2 requires bar_penaltycons=2 (all).\n"
              "         Changing bar_penaltycons to 2.\n");

    // The ms_ options are still set without ms_enable, so the empty output below also shows that
    // level 0 silences those warnings, while debug is still cleared.
    c.qc->opt.outlev = 0;
    c.qc->opt.debug = 1;
    checkAlgorithmOptions(c.qc, m);
    EXPECT_EQ(c.qc->opt.debug, 0);
    EXPECT_EQ(c.take(), "");
}

TEST(OptionChecks, GomoryCutsNeedTheLpRootAlgorithm) {
    CapturedContext c;
    c.qc->opt.mip_rootalg = 3;
    c.qc->opt.mip_gomory = 2;
    // With a second argument of 1 the cuts stay although mip_rootalg is 3. The output is taken
    // only after the next call, so this one must have printed nothing.
    checkMipGomoryOption(c.qc, 1);
    EXPECT_EQ(c.qc->opt.mip_gomory, 2);
    checkMipGomoryOption(c.qc, 0);
    EXPECT_EQ(c.qc->opt.mip_gomory, 0);
    EXPECT_EQ(c.take(),
              "WARNING: For MINLP, option mip_gomory=2 requires mip_rootalg=1.\n"
              "         Changing mip_gomory to 0.\n");
    // With mip_rootalg at 1 the requirement is met, and the cuts remain even with a second
    // argument of 0.
    c.qc->opt.mip_rootalg = 1;
    c.qc->opt.mip_gomory = 1;
    checkMipGomoryOption(c.qc, 0);
    EXPECT_EQ(c.qc->opt.mip_gomory, 1);
}
