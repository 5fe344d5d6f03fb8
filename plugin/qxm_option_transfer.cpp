// NORV's limits and settings into the setx option object, and every option that
// the definition file ties to a solver option into the solver context.
#include <climits>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

// The solver takes no time limit above this.
constexpr double kMaxTimeLimit = 1e8;
// NORV's "no iteration limit" lies near the largest int32 value.
constexpr int kMaxIterLimit = INT_MAX - 11;
// Reference numbers above this one are solver option ids.
constexpr int kFirstSolverOptionId = 1001;
// Set from the option threads after the loop of qxmOptionApply, not through the option table.
constexpr int kParNumthreadsId = 3001;

enum OptionDataType : int { OPT_INT = 1, OPT_DBL = 2, OPT_STR = 3 };

// hessopt values as the solver names them.
enum HessoptValue : int {
    HESSOPT_AUTO = 0,
    HESSOPT_EXACT = 1,
    HESSOPT_PRODUCT = 5,
    // Also the largest value that qxmOptionRead accepts.
    HESSOPT_UNNAMED = 7,
};

// Model types with integer variables.
enum ModelType : int { MODEL_MIP = 2, MODEL_MINLP = 11, MODEL_MIQCP = 13 };

// Cuts NORV's limit to the solver's maximum: 1e10 becomes 1e8, and 1000 stays 1000.
double timeLimit(void* hvx) {
    const double resLim = norv::hvxGetDblOpt(hvx, "ResLim");
    return resLim >= kMaxTimeLimit ? kMaxTimeLimit : resLim;
}

}  // namespace

bool qxmIsMixedInteger(int modelType) {
    return modelType == MODEL_MIP || modelType == MODEL_MINLP || modelType == MODEL_MIQCP;
}

// Fills the option object from NORV's settings first and reads the user's file afterwards, so a
// value in that file replaces NORV's. The wishes for second derivatives come last because the file
// may change hessopt.
int qxmOptionRead(qxmLinkRecord* link) {
    void* hvx = link->hvx;
    void* opt = link->opt;
    norv::setxSetDblStr(opt, "reslim", timeLimit(hvx));
    norv::setxSetIntStr(opt, "iterlim", norv::hvxGetIntOpt(hvx, "IterLim"));
    // The threshold is 2147483636. A limit of 2147483647 becomes 0, while 2147483636 itself is
    // kept.
    if (norv::setxGetIntStr(opt, "iterlim") > kMaxIterLimit) norv::setxSetIntStr(opt, "iterlim", 0);
    norv::setxSetIntStr(opt, "threads", norv::hvxThreads(hvx));
    // The gap tolerances, node limit and the separate time limit are passed for models with
    // integer variables only.
    if (qxmIsMixedInteger(norv::mdxModelType(link->mdx))) {
        norv::setxSetDblStr(opt, "mip_maxtime_real", timeLimit(hvx));
        norv::setxSetDblStr(opt, "optca", norv::hvxGetDblOpt(hvx, "OptCA"));
        norv::setxSetDblStr(opt, "optcr", norv::hvxGetDblOpt(hvx, "OptCR"));
        norv::setxSetIntStr(opt, "nodlim", norv::hvxGetIntOpt(hvx, "NodeLim"));
    }
    norv::setxSetIntStr(opt, "datacheck", 0);
    if (norv::mdxOptFile(link->mdx)) {
        char name[norv::kStringBufferSize] = "";
        norv::mdxNameOptFile(link->mdx, name);
        name[sizeof name - 1] = '\0';
        optionRead(hvx, opt, name);
    }
    const int hessopt = norv::setxGetIntStr(opt, "hessopt");
    // The cast turns negative values into large ones, so one comparison rejects both -1 and 8. The
    // values 2, 3, 4 and 6 pass and leave both wishes off.
    if (static_cast<unsigned>(hessopt) > HESSOPT_UNNAMED) {
        raiseError(link->err, ERR_CAPABILITY, "Unsupported hessopt value (%d)", hessopt);
    } else {
        // Which second derivatives the plug-in offers the solver.
        const bool both = hessopt == HESSOPT_AUTO || hessopt == HESSOPT_UNNAMED;
        link->wantHessVec = both || hessopt == HESSOPT_PRODUCT;
        link->wantHess = both || hessopt == HESSOPT_EXACT;
    }
    return link->err->category;
}

// Copies the options to the solver in three stages: the option table, the thread count, then the
// secondary file. A later stage overrides an earlier one.
int qxmOptionApply(qxmLinkRecord* link) {
    void* opt = link->opt;
    const int count = norv::setxCount(opt);
    // setx numbers its options from 1, so count itself is included.
    for (int nr = 1; nr <= count; ++nr) {
        int defined = 0, refNr = 0, dataType = 0;
        norv::setxGetInfoNr(opt, nr, &defined, &refNr, &dataType);
        // Skips options that were not set, which keeps the solver's own defaults, and those whose
        // reference number is no solver id.
        if (dataType == 0 || !defined || refNr < kFirstSolverOptionId) continue;
        char name[norv::kStringBufferSize] = "";
        char sval[norv::kStringBufferSize] = "";
        int ival = 0;
        double dval = 0.0;
        norv::setxGetValuesNr(opt, nr, name, &ival, &dval, sval);
        name[sizeof name - 1] = '\0';
        sval[sizeof sval - 1] = '\0';
        int rc = 0;
        switch (dataType) {
            case OPT_INT: rc = QX_set_int_param(link->qc, refNr, ival); break;
            case OPT_DBL: rc = QX_set_double_param(link->qc, refNr, dval); break;
            case OPT_STR: rc = QX_set_char_param(link->qc, refNr, sval); break;
            default:
                raiseError(link->err, ERR_DATA, "Unknown option type %d of option %s", dataType,
                           name);
                return link->err->category;
        }
        // A rejected value costs a warning and the loop goes on. An unknown data type, in
        // contrast, raises an error and ends the transfer, with the earlier options already set.
        if (rc != 0) printWarning(link->hvx, "Setting option %s failed", name);
    }
    if (QX_set_int_param(link->qc, kParNumthreadsId, norv::setxGetIntStr(opt, "threads")) != 0) {
        printWarning(link->hvx, "Setting option par_numthreads failed");
    }
    if (norv::setxGetDefinedStr(opt, "option_file")) {
        char file[norv::kStringBufferSize] = "";
        norv::setxGetStrStr(opt, "option_file", file);
        file[sizeof file - 1] = '\0';
        printInfo(link->hvx, "Reading secondary option file '%s'", file);
        if (QX_load_param_file(link->qc, file) != 0) {
            printWarning(link->hvx, "Loading option file '%s' failed", file);
        }
    }
    return link->err->category;
}

}  // namespace qxm
