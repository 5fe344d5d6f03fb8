// The option block of the solver context: one plain field per option, named
// after the option. String options are context-owned texts (null: no value).
#pragma once

#include <cfloat>
#include <cstdint>

struct QxOptions {
#define QX_OPT_INT(name, dflt) int32_t name;
#define QX_OPT_INT_NORESET(name) int32_t name;
#define QX_OPT_DBL(name, dflt) double name;
#define QX_OPT_STR(name) char* name;
#include "params/option_fields.inc"
#undef QX_OPT_INT
#undef QX_OPT_INT_NORESET
#undef QX_OPT_DBL
#undef QX_OPT_STR
};

// Working copies of option values that the solve set-up resolves (AUTO
// values replaced); the algorithms follow these, not the options.
struct QxValuesInUse {
    int32_t algorithm;
    int32_t hessopt;
    int32_t honorbnds;
    int32_t maxit;
    int32_t bar_murule;
    int32_t bar_initpt;
    int32_t bar_feasible;
    double bar_initmu;
    int32_t bar_penaltyrule;
    int32_t bar_penaltycons;
    int32_t act_qpalg;
    int32_t linesearch;
    int32_t bar_linsys;
    int32_t restarts;
    int32_t bar_switchrule;
    int32_t linsolver;
    int32_t bar_maxcorrectors;
    int32_t bar_directinterval;
    double bar_slackboundpush;
    int32_t ncvx_qcqp_init;
    double initpenalty;
    int32_t cg_pmem;  // the preconditioner's memory parameter
};
