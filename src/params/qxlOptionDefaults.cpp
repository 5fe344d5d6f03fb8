// Default values of every option and the reset to them.
#include <cfloat>

#include "context/context.h"
#include "context/state_release.h"
#include "params/params_internal.h"
#include "params/tuner_lists.h"

namespace quarix {

namespace {

// Expands option_fields.inc into one assignment per integer and double option and one release per
// string option. feastolabs is assigned after the list, so its value depends on isMipSubproblem
// whatever the list gives it.
void storeDefaults(QX_context* ctx) {
    QxOptions& o = ctx->opt;
#define QX_OPT_INT(name, dflt) o.name = (dflt);
// Options listed this way expand to nothing here, so they keep their current value through a
// reset.
#define QX_OPT_INT_NORESET(name)
#define QX_OPT_DBL(name, dflt) o.name = (dflt);
#define QX_OPT_STR(name) freeCharArray(&o.name);
#include "params/option_fields.inc"
#undef QX_OPT_INT
#undef QX_OPT_INT_NORESET
#undef QX_OPT_DBL
#undef QX_OPT_STR
    // Node subproblems of the branch and bound use a tighter absolute
    // feasibility tolerance.
    o.feastolabs = ctx->isMipSubproblem ? 1e-6 : 1e-3;
}

}  // namespace

// The same list with all but the string macro empty, so numeric options stay untouched.
void freeOptionStrings(QX_context* ctx) {
    QxOptions& o = ctx->opt;
#define QX_OPT_INT(name, dflt)
#define QX_OPT_INT_NORESET(name)
#define QX_OPT_DBL(name, dflt)
#define QX_OPT_STR(name) freeCharArray(&o.name);
#include "params/option_fields.inc"
#undef QX_OPT_INT
#undef QX_OPT_INT_NORESET
#undef QX_OPT_DBL
#undef QX_OPT_STR
}

void releaseParamsState(QX_context* ctx) {
    freeOptionStrings(ctx);
    releaseTunerLists(ctx);
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_reset_params_to_defaults(QX_context* qc) {
    // The check comes before the lock because the mutex lives inside the context.
    if (checkContext(qc, 0, "QXL_reset_params_to_defaults") != 0) return QX_RC_BAD_QXPTR;
    ContextLock lock(&qc->contextMutex);
    storeDefaults(qc);
    return 0;
}
