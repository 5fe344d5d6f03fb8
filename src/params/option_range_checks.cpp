// The range checks of the solve set-up: every option against the range of
// its catalogue row. Setters store what they are given; an illegal value is
// replaced here, with a warning, so that the replacement is what the
// getters, the option file writer and the copies into sub-solves see
// afterwards.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "context/context.h"
#include "params/option_table.h"
#include "params/option_values.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

constexpr int kMaxChecked = 256;

void warnChange(QX_context* ctx) { logPrintf(ctx, "WARNING:  Detected an illegal value for a user option.\n"); }

void replaceInt(QX_context* ctx, const char* name, int32_t* field, double replacement) {
    const int32_t to = static_cast<int32_t>(replacement);
    warnChange(ctx);
    logPrintf(ctx, "          Changing '%s' from %d to %d.\n", name, *field, to);
    *field = to;
}

void replaceDouble(QX_context* ctx, const char* name, double* field, double replacement) {
    warnChange(ctx);
    logPrintf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, replacement);
    *field = replacement;
}

void checkRange(QX_context* ctx, const OptionEntry* e) {
    const RangeSpec& r = e->range;
    if ((r.flags & RF_MS) && ctx->opt.ms_enable != kOptionOn) return;
    const char* name = r.shown != nullptr ? r.shown : e->name;
    const char* nameAbove = r.shownAbove != nullptr ? r.shownAbove : name;
    if (e->type == OPT_INT) {
        int32_t* f = intField(ctx, e);
        if (*f < r.lowest)
            replaceInt(ctx, name, f, r.belowTo);
        else if (*f > r.highest)
            replaceInt(ctx, nameAbove, f, r.aboveTo);
        return;
    }
    // A NaN passes every ordered comparison, so it is refused first: it takes
    // the replacement of the lower side (of the upper one where the range
    // has no lower bound), as a value outside the range would.
    double* f = doubleField(ctx, e);
    if (std::isnan(*f)) {
        if (std::isinf(r.lowest))
            replaceDouble(ctx, nameAbove, f, r.aboveTo);
        else
            replaceDouble(ctx, name, f, r.belowTo);
    } else if (*f < r.lowest)
        replaceDouble(ctx, name, f, r.belowTo);
    else if (*f > r.highest)
        replaceDouble(ctx, nameAbove, f, r.aboveTo);
}

// The double options without a range (bar_initmu, fstopval, ...) take any
// number, but a NaN would pass every comparison made with them later: it
// becomes the default, with the same warning.
void checkUnrangedNan(QX_context* ctx) {
    int count = 0;
    const OptionEntry* all = optionEntries(&count);
    for (int i = 0; i < count; ++i) {
        const OptionEntry* e = &all[i];
        if (e->kind != ENTRY_OPTION || e->type != OPT_DOUBLE || e->range.position != 0) continue;
        double* f = doubleField(ctx, e);
        if (std::isnan(*f)) replaceDouble(ctx, e->name, f, e->defaultValue);
    }
}

}  // namespace

void capDoubleOption(QX_context* ctx, const char* name, double* field, double limit, double replacement) {
    if (!(*field > limit)) return;
    // The overall time limits are quietly held to the limit of the driver.
    if (std::strcmp(name, "maxtime_cpu") != 0 && std::strcmp(name, "maxtime_real") != 0) {
        warnChange(ctx);
        logPrintf(ctx, "          Changing '%s' from %g to %g.\n", name, *field, replacement);
    }
    *field = replacement;
}

void checkOptionValues(QX_context* ctx) {
    const OptionEntry* entries[kMaxChecked];
    const int n = optionList(OL_RANGE, entries, kMaxChecked);
    for (int i = 0; i < n && i < kMaxChecked; ++i) checkRange(ctx, entries[i]);
    checkUnrangedNan(ctx);

    // The overall time limits are held to those of the drivers that run
    // (the drivers' own limits are checked above).
    QxOptions& o = ctx->opt;
    capDoubleOption(ctx, "maxtime_cpu", &o.maxtimecpu, o.ma_maxtime_cpu, o.ma_maxtime_cpu);
    capDoubleOption(ctx, "maxtime_real", &o.maxtime_real, o.ma_maxtime_real, o.ma_maxtime_real);
    capDoubleOption(ctx, "maxtime_cpu", &o.maxtimecpu, o.tuner_maxtime_cpu, o.tuner_maxtime_cpu);
    capDoubleOption(ctx, "maxtime_real", &o.maxtime_real, o.tuner_maxtime_real, o.tuner_maxtime_real);
    if (o.ms_enable == kOptionOn) {
        capDoubleOption(ctx, "maxtime_cpu", &o.maxtimecpu, o.ms_maxtime_cpu, o.ms_maxtime_cpu);
        capDoubleOption(ctx, "maxtime_real", &o.maxtime_real, o.ms_maxtime_real, o.ms_maxtime_real);
    }
}

}  // namespace quarix
