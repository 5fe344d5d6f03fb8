// Setting and reading one option by its id. Values are stored as given; only
// outlev and outmode are corrected at once, the range checks of the solve
// set-up do the rest.
#include <cstddef>
#include <cstring>

#include "context/context.h"
#include "params/option_table.h"
#include "params/params.h"

namespace quarix {

namespace {

// Sets and reads single options of a context by numeric id. The two numeric setters share an entry
// check, look up the table row whose type matches the call, then store through that row while
// holding the context lock. The text setter has its own path with fewer state tests, and one id
// there starts a file load instead of a store. The getters check only the context, so they also
// answer during a solve.
constexpr int32_t kShiftinitId = 1018;
constexpr int32_t kOutlevId = 1015;
constexpr int32_t kOutmodeId = 1016;
constexpr int32_t kMipHeuristicId = 2022;
constexpr int32_t kTunerOptionsFileId = 1071;

void warnShiftinit(QX_context* ctx) {
    logPrintf(ctx, "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n");
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Common entry of the two numeric setters. The sub-solves of the multistart,
// multi-algorithm and tuner drivers may be given options while they solve.
int numericSetterEntry(QX_context* ctx, const char* name) {
    // The handle has to pass first, since every later line reads through ctx.
    if (checkContext(ctx, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (ctx->errorState) return QX_RC_ILLEGAL_CALL;
    // One of these marks is enough to lift the solving test; the error state above is never
    // lifted.
    const bool exempt = ctx->isMultistartSub || ctx->isMultiAlgSub || ctx->isTunerSub;
    if (ctx->solving && !exempt) {
        logPrintf(ctx, "WARNING: Cannot call %s while solving.\n", name);
        return QX_RC_ILLEGAL_CALL;
    }
    return 0;
}

// Returns null for an unknown id and also for a known id of another type. The id of a double
// option given to the int setter is thus reported as unknown, and intField is not applied to a
// field of another type.
const OptionEntry* optionOfType(int32_t id, int32_t type) {
    const OptionEntry* e = optionById(id);
    return (e != nullptr && entryType(e) == type) ? e : nullptr;
}

int storeInt(QX_context* ctx, int32_t id, int32_t value) {
    ContextLock lock(&ctx->contextMutex);
    // Tested ahead of the table lookup, so the id is refused whatever row the table has for it.
    if (id == kShiftinitId) {
        warnShiftinit(ctx);
        return QX_RC_BAD_PARAMINPUT;
    }
    const OptionEntry* e = optionOfType(id, OPT_INT);
    if (e == nullptr) {
        logPrintf(ctx, "%s() Unknown parameter %d\n", "QXL_set_int_param", id);
        return QX_RC_BAD_PARAMINPUT;
    }
    switch (id) {
        case kOutlevId: {
            // The level before the store decides about the log file: 0 to 3 opens it, 3 to 5 does
            // not. A value of 9 is stored as 6, and -2 as 0, which opens nothing.
            const int32_t old = ctx->opt.outlev;
            ctx->opt.outlev = clampInt(value, 0, 6);
            if (old == 0 && ctx->opt.outlev > 0) openLogFile(ctx);
            return 0;
        }
        case kOutmodeId:
            ctx->opt.outmode = clampInt(value, 0, 2);
            // Runs on each set of outmode, even when the stored mode stays the same.
            openLogFile(ctx);
            return 0;
        case kMipHeuristicId:
            // Only a warning: the break leads to the common store below, so the value still takes
            // effect.
            logPrintf(ctx, "WARNING:  Option 'mip_heuristic' deprecated, please use 'mip_heuristic_strategy'.\n");
            break;
        default:
            break;
    }
    *intField(ctx, e) = value;
    return 0;
}

}  // namespace

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_set_int_param(QX_context* qc, int param_id, int value) {
    return qxGuard(qc, [&] {
        const int rc = numericSetterEntry(qc, "QXL_set_int_param");
        return rc != 0 ? rc : storeInt(qc, param_id, value);
    });
}

extern "C" QX_API int QXL_set_double_param(QX_context* qc, int param_id, double value) {
    return qxGuard(qc, [&] {
        const int rc = numericSetterEntry(qc, "QXL_set_double_param");
        // Returning here keeps a refused call from taking the lock or touching the field.
        if (rc != 0) return rc;
        ContextLock lock(&qc->contextMutex);
        const OptionEntry* e = optionOfType(param_id, OPT_DOUBLE);
        if (e == nullptr) {
            logPrintf(qc, "%s() Unknown parameter %d\n", "QXL_set_double_param", param_id);
            return QX_RC_BAD_PARAMINPUT;
        }
        *doubleField(qc, e) = value;
        return 0;
    });
}

extern "C" QX_API int QXL_set_char_param(QX_context* qc, int param_id, const char* value) {
    return qxGuard(qc, [&] {
        // Null and empty text are refused before the handle is looked at, so this call cannot
        // blank a text option.
        if (value == nullptr || value[0] == '\0') return -1;
        // A null or released handle is refused here rather than dereferenced.
        if (checkContext(qc, 0, "QXL_set_char_param") != 0) return QX_RC_BAD_QXPTR;
        // Handled before the type lookup and the lock: the loader tests the error state and the
        // solve itself and takes the context lock on its own.
        if (param_id == kTunerOptionsFileId) return QXL_load_tuner_file(qc, value);
        const OptionEntry* e = optionOfType(param_id, OPT_STRING);
        if (e == nullptr) return -2;
        ContextLock lock(&qc->contextMutex);
        setOwnedString(qc, stringField(qc, e), value);
        // The row is recognised by the field it points to, not by its id, so the follow-up work
        // stays tied to the field if ids change.
        if (e->offset == static_cast<int32_t>(offsetof(QxOptions, outdir))) checkOutdir(qc);
        if (e->offset == static_cast<int32_t>(offsetof(QxOptions, blasoptionlib))) qc->blasLoaded = 0;
        return 0;
    });
}

extern "C" QX_API int QXL_get_int_param(QX_context* qc, int param_id, int* value) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_int_param") != 0) return QX_RC_BAD_QXPTR;
        if (value == nullptr) return QX_RC_NULL_POINTER;
        // The caller gets both a value of -1 and an error code for this id.
        if (param_id == kShiftinitId) {
            warnShiftinit(qc);
            *value = -1;
            return QX_RC_BAD_PARAMINPUT;
        }
        const OptionEntry* e = optionOfType(param_id, OPT_INT);
        // Options marked N_SETONLY can be stored by the setter but are reported as unknown here,
        // and *value is left as it was.
        if (e == nullptr || (e->names & N_SETONLY)) {
            logPrintf(qc, "%s() Unknown parameter %d\n", "QXL_get_int_param", param_id);
            return QX_RC_BAD_PARAMINPUT;
        }
        *value = *intField(qc, e);
        return 0;
    });
}

extern "C" QX_API int QXL_get_double_param(QX_context* qc, int param_id, double* value) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_get_double_param") != 0) return QX_RC_BAD_QXPTR;
        if (value == nullptr) return QX_RC_NULL_POINTER;
        const OptionEntry* e = optionOfType(param_id, OPT_DOUBLE);
        if (e == nullptr) {
            logPrintf(qc, "%s() Unknown parameter %d\n", "QXL_get_double_param", param_id);
            return QX_RC_BAD_PARAMINPUT;
        }
        *value = *doubleField(qc, e);
        return 0;
    });
}
