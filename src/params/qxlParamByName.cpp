// Setting and reading options by name. Each operation has its own list of
// names (flags of the option table); names compare without regard to case.
// Integer and text values go through the value-text parser.
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "context/context.h"
#include "params/option_table.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// Context check and error state of every setter by name; the solving test
// is left to the caller (QXL_set_param_by_name leaves it to the setter it
// calls).
int setterByNameEntry(QX_context* ctx, const char* name) {
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    return 0;
}

int refuseWhileSolving(QX_context* ctx, const char* name) {
    if (!ctx->solving) return 0;
    logPrintf(ctx, "WARNING: Cannot call %s while solving.\n", name);
    return QX_RC_ILLEGAL_CALL;
}

int setterByNameChecks(QX_context* ctx, const char* name) {
    const int rc = setterByNameEntry(ctx, name);
    return rc != 0 ? rc : refuseWhileSolving(ctx, name);
}

// The name QXL_set_param_by_name passes on: the owning option's for the
// names marked so, otherwise the caller's text.
const char* passedName(const OptionEntry* e, const char* asWritten) {
    if (e->names & N_RENAME) {
        const OptionEntry* o = owningOption(e);
        if (o != nullptr) return o->name;
    }
    return asWritten;
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_set_char_param_by_name(QX_context* qc, const char* name, const char* value) {
    return qxGuard(qc, [&] {
        const int rc = setterByNameChecks(qc, "QXL_set_char_param_by_name");
        if (rc != 0) return rc;
        if (name == nullptr || value == nullptr) return QX_RC_NULL_POINTER;
        if (strcasecmp(name, "tuner_optionsfile") == 0) return QXL_load_tuner_file(qc, value);
        const char* tokens[2] = {name, value};
        int type = 0;
        ContextLock lock(&qc->contextMutex);
        const int r = setOptionFromTokens(qc, -1, 2, tokens, 0, &type);
        return r == 1 ? 0 : 1;
    });
}

extern "C" QX_API int QXL_set_int_param_by_name(QX_context* qc, const char* name, int value) {
    return qxGuard(qc, [&] {
        const int rc = setterByNameChecks(qc, "QXL_set_int_param_by_name");
        if (rc != 0) return rc;
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        return QXL_set_char_param_by_name(qc, name, text);
    });
}

extern "C" QX_API int QXL_set_double_param_by_name(QX_context* qc, const char* name, double value) {
    return qxGuard(qc, [&] {
        const int rc = setterByNameChecks(qc, "QXL_set_double_param_by_name");
        if (rc != 0) return rc;
        const OptionEntry* e = findOptionName(name, N_DBL);
        if (e == nullptr) return QX_RC_BAD_QXPTR;
        warnIfDeprecated(qc, e, W_DBL);
        ContextLock lock(&qc->contextMutex);
        *doubleField(qc, owningOption(e)) = value;
        return 0;
    });
}

extern "C" QX_API int QXL_set_param_by_name(QX_context* qc, const char* name, double value) {
    return qxGuard(qc, [&] {
        const int rc = setterByNameEntry(qc, "QXL_set_param_by_name");
        if (rc != 0) return rc;
        if (name == nullptr) return QX_RC_NULL_POINTER;
        if (const OptionEntry* e = findOptionName(name, N_INTSET)) {
            warnIfDeprecated(qc, e, W_INT);
            if (e->names & N_RETIRED) return QX_RC_BAD_QXPTR;
            // Truncation toward zero is defined only for values an int can hold.
            if (!(std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0)) {
                logPrintf(qc, "QXL_set_param_by_name: value %g out of range for integer option '%s'.\n", value, name);
                return QX_RC_BAD_PARAMINPUT;
            }
            return QXL_set_int_param_by_name(qc, passedName(e, name), static_cast<int>(value));
        }
        if (const OptionEntry* e = findOptionName(name, N_DBL)) {
            // The warning is printed here, and the setter is given the new name.
            warnIfDeprecated(qc, e, W_DBL);
            return QXL_set_double_param_by_name(qc, passedName(e, name), value);
        }
        return QX_RC_BAD_PARAMINPUT;
    });
}

extern "C" QX_API int QXL_get_int_param_by_name(QX_context* qc, const char* name, int* value) {
    return qxGuard(qc, [&] {
        if (value != nullptr) *value = 0;
        if (checkContext(qc, 0, "QXL_get_int_param_by_name") != 0) return QX_RC_BAD_QXPTR;
        if (value == nullptr) return QX_RC_NULL_POINTER;
        const OptionEntry* e = findOptionName(name, N_INTGET);
        if (e == nullptr) return QX_RC_BAD_PARAMINPUT;
        warnIfDeprecated(qc, e, W_INT);
        if (e->names & N_RETIRED) return QX_RC_BAD_QXPTR;
        *value = *intField(qc, owningOption(e));
        return 0;
    });
}

extern "C" QX_API int QXL_get_double_param_by_name(QX_context* qc, const char* name, double* value) {
    return qxGuard(qc, [&] {
        if (value != nullptr) *value = 0.0;
        if (checkContext(qc, 0, "QXL_get_double_param_by_name") != 0) return QX_RC_BAD_QXPTR;
        if (value == nullptr) return QX_RC_NULL_POINTER;
        const OptionEntry* e = findOptionName(name, N_DBL);
        if (e == nullptr) return QX_RC_BAD_QXPTR;
        warnIfDeprecated(qc, e, W_DBL);
        *value = *doubleField(qc, owningOption(e));
        return 0;
    });
}
