// The named option values carry the numbers the value-text parser gives
// their names, so code comparing an option with a name compares with what
// the user asked for.
#include <gtest/gtest.h>

#include <vector>

#include "option_test_support.h"
#include "params/option_values.h"
#include "params/params_internal.h"

using namespace quarix;

// Each row sends an option name and a value name through the parser and compares the stored number
// with the constant that the rest of the program uses for it. The parser's tables and the
// constants are separate lists, so renumbering either one alone breaks a row here. A new named
// value needs its row as well, since nothing else in this test would notice it.
TEST(OptionValues, NamesParseToTheEnumValues) {
    const struct {
        const char* option;
        // Spelled as a user would type it. "MISQP" in capitals shows that value names match
        // without regard to case, as the lower-case form does in the option text tests.
        const char* value;
        // A pointer to member lets one loop reach every field. It fits only the int32_t options,
        // which is why no double or string option is listed.
        int32_t QxOptions::*field;
        // Given as a constant, never as a bare number, since a number would only check the parser.
        // Some constants serve several options: "yes" for ms_enable and "on" for tuner must both
        // give kOptionOn.
        int32_t expected;
    } cases[] = {
        {"newpoint", "saveall", &QxOptions::newpoint, kNewpointSaveAll},
        {"newpoint", "user", &QxOptions::newpoint, kNewpointUser},
        {"honorbnds", "auto", &QxOptions::honorbnds, kHonorbndsAuto},
        {"honorbnds", "always", &QxOptions::honorbnds, kHonorbndsAlways},
        {"honorbnds", "initpt", &QxOptions::honorbnds, kHonorbndsInitpt},
        {"gradopt", "exact", &QxOptions::gradopt, kGradoptExact},
        {"gradopt", "central", &QxOptions::gradopt, kGradoptCentral},
        {"gradopt", "user_central", &QxOptions::gradopt, kGradoptUserCentral},
        {"bar_murule", "monotone", &QxOptions::bar_murule, kMuruleMonotone},
        {"bar_murule", "adaptive", &QxOptions::bar_murule, kMuruleAdaptive},
        {"bar_murule", "dampmpc", &QxOptions::bar_murule, kMuruleDampMpc},
        {"bar_murule", "fullmpc", &QxOptions::bar_murule, kMuruleFullMpc},
        {"bar_murule", "quality", &QxOptions::bar_murule, kMuruleQuality},
        {"bar_feasible", "stay", &QxOptions::bar_feasible, kFeasibleStay},
        {"bar_feasible", "get_stay", &QxOptions::bar_feasible, kFeasibleGetStay},
        {"bar_initpt", "convex", &QxOptions::bar_initpt, kInitptConvex},
        {"bar_initpt", "nearbnd", &QxOptions::bar_initpt, kInitptNearBound},
        {"bar_initpt", "central", &QxOptions::bar_initpt, kInitptCentral},
        {"bar_penaltyrule", "flex", &QxOptions::bar_penaltyrule, kPenaltyruleFlex},
        {"bar_penaltycons", "all", &QxOptions::bar_penaltycons, kPenaltyconsAll},
        {"bar_penaltycons", "equalities", &QxOptions::bar_penaltycons, kPenaltyconsEqualities},
        {"bar_switchrule", "moderate", &QxOptions::bar_switchrule, kSwitchruleModerate},
        {"bar_switchrule", "aggressive", &QxOptions::bar_switchrule, kSwitchruleAggressive},
        {"bar_switchobj", "diagprox", &QxOptions::bar_switchobj, kSwitchobjDiagProx},
        {"bar_conic_enable", "soc", &QxOptions::bar_conic_enable, kConicSoc},
        {"bar_linsys", "bounds", &QxOptions::bar_linsys, kBarLinsysBounds},
        {"bar_linsys", "ineqs", &QxOptions::bar_linsys, kBarLinsysIneqs},
        {"linesearch", "interpolate", &QxOptions::linesearch, kLinesearchInterpolate},
        {"linesearch", "weakwolfe", &QxOptions::linesearch, kLinesearchWeakWolfe},
        {"soc", "maybe", &QxOptions::soc, kSocMaybe},
        {"scale", "user_none", &QxOptions::scale, kScaleUserNone},
        {"scale", "internal", &QxOptions::scale, kScaleInternal},
        {"debug", "execution", &QxOptions::debug, kDebugExecution},
        {"outmode", "both", &QxOptions::outmode, kOutmodeBoth},
        {"blasoption", "dynamic", &QxOptions::blasoption, kBlasDynamic},
        {"blasoption", "apple", &QxOptions::blasoption, kBlasApple},
        {"hessian_no_f", "allow", &QxOptions::hessian_no_f, kHessianNoFAllow},
        {"linsolver_ooc", "yes", &QxOptions::linsolver_ooc, kOocYes},
        {"derivcheck", "second", &QxOptions::derivcheck, kDerivcheckSecond},
        {"derivcheck", "all", &QxOptions::derivcheck, kDerivcheckAll},
        {"derivcheck_terminate", "always", &QxOptions::derivcheck_terminate, kDerivcheckStopAlways},
        {"findiff_terminate", "errest", &QxOptions::findiff_terminate, kFindiffTerminateErrest},
        {"findiff_estnoise", "withcurv", &QxOptions::findiff_estnoise, kEstnoiseWithCurv},
        {"convex", "yes", &QxOptions::convex, kConvexYes},
        {"ncvx_qcqp_init", "penalty", &QxOptions::ncvx_qcqp_init, kNcvxInitPenalty},
        {"ncvx_qcqp_init", "cvxquad", &QxOptions::ncvx_qcqp_init, kNcvxInitCvxQuad},
        {"presolve_level", "level2", &QxOptions::presolve_level, kPresolveLevel2},
        {"presolve_initpt", "linshift", &QxOptions::presolve_initpt, kPresolveInitptLinShift},
        {"presolveop_tighten", "varbnd", &QxOptions::presolveop_tighten, kTightenVarbnd},
        {"presolveop_redundant", "depcon", &QxOptions::presolveop_redundant, kRedundantDepCon},
        {"mip_method", "MISQP", &QxOptions::mip_method, kMipMethodMisqp},
        {"mip_relaxable", "all", &QxOptions::mip_relaxable, kMipRelaxableAll},
        {"mip_gomory", "tree", &QxOptions::mip_gomory, kMipCutTree},
        {"mip_liftproject", "root", &QxOptions::mip_liftproject, kMipCutRoot},
        {"mip_rootalg", "sqp", &QxOptions::mip_rootalg, kAlgSqp},
        {"ms_enable", "yes", &QxOptions::ms_enable, kOptionOn},
        {"presolve", "no", &QxOptions::presolve, kOptionOff},
        {"tuner", "on", &QxOptions::tuner, kOptionOn},
    };
    // The checks in the loop are EXPECT, so one wrong row doesn't stop the others and a single run
    // shows every mismatch.
    for (const auto& k : cases) {
        // The value is part of the trace because options such as honorbnds and bar_murule fill
        // several rows.
        SCOPED_TRACE(std::string(k.option) + " " + k.value);
        // A new context keeps follow-up effects of one option from reaching the next row.
        CapturedContext c;
        // A value that no row expects is put in first. Without it, a row whose expected number
        // happens to be the default would pass even if the parser wrote nothing.
        c.qc->opt.*k.field = -99;
        // The count of 2 passed below must match these tokens, and the vector has to live until
        // the call returns because the parser gets a plain pointer to its array.
        std::vector<const char*> tokens = {k.option, k.value};
        int type = -1;
        // Line -1 and tuner 0 make this a setter call and not a file line. The result 1 means
        // accepted; the field is compared even if this check fails, so a refusal shows up as -99
        // in the next one.
        EXPECT_EQ(setOptionFromTokens(c.qc, -1, 2, tokens.data(), 0, &type), 1);
        EXPECT_EQ(c.qc->opt.*k.field, k.expected);
    }
}
