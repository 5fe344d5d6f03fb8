// Listings of the options that differ from their defaults, one line per
// option, so that a log shows the settings a solve runs with. The values
// come from a context or from an option record.
#include <cstdio>

#include "context/context.h"
#include "context/qxlUtils.h"
#include "params/option_table.h"
#include "params/option_values.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// Capacity of the stack array in printList. optionList returns the full number of matches even
// when it exceeds the capacity, so the loop there is bounded by both numbers.
constexpr int kMaxListed = 256;

// Where the values of a listing come from.
class ValueSource {
public:
    // Both pointers are borrowed and must outlive the object. A null record selects the live
    // fields of the context for every lookup.
    ValueSource(QX_context* ctx, const OptionRecord* record) : ctx_(ctx), record_(record) {}

    int32_t intValue(const OptionEntry* e) const {
        if (record_ == nullptr) return *intField(ctx_, e);
        // An entry that the record does not hold yields its catalogue default, so an ordinary
        // integer line for it is left out as unchanged.
        const int p = optionRecordPosition(e);
        return p >= 0 ? record_->values[p].i : static_cast<int32_t>(e->defaultValue);
    }
    double doubleValue(const OptionEntry* e) const {
        if (record_ == nullptr) return *doubleField(ctx_, e);
        const int p = optionRecordPosition(e);
        return p >= 0 ? record_->values[p].d : e->defaultValue;
    }
    const char* text(const OptionEntry* e) const {
        if (record_ == nullptr) return *stringField(ctx_, e);
        const int p = optionRecordPosition(e);
        return p >= 0 ? record_->values[p].s : nullptr;
    }
    // The name must be on the N_PARSE list and lead to a field, because neither lookup result is
    // tested for null. Going through owningOption turns an alias into the option entry itself,
    // which carries the real default and is compared by pointer in optionRecordPosition.
    int32_t intOption(const char* name) const { return intValue(owningOption(findOptionName(name, N_PARSE))); }

private:
    QX_context* ctx_;
    const OptionRecord* record_;
};

// Whether an entry's group is listed at all.
bool groupListed(QX_context* ctx, const ValueSource& src, uint32_t flags, int32_t numL2norms) {
    // Each flag that is set adds a condition and all of them must hold. The deciding options come
    // from the same source as the listed values, so the listing of a record follows the record's
    // ms_enable and not the context's.
    if (flags & LF_FINDIFF) {
        const int32_t g = src.intOption("gradopt");
        if (g != 2 && g != 3) return false;
    }
    if ((flags & LF_MS) && src.intOption("ms_enable") != 1) return false;
    if ((flags & LF_TUNER) && src.intOption("tuner") != 1) return false;
    if ((flags & LF_CPLEX) && src.intOption("act_lpsolver") != 2) return false;
    if ((flags & LF_XPRESS) && src.intOption("act_lpsolver") != 3) return false;
    if (flags & LF_CONIC) {
        // The exception to that: the algorithm is read from the context's resolved values even
        // when a record is listed.
        if (numL2norms <= 0 || ctx->inUse.algorithm != kAlgDirect) return false;
    }
    return true;
}

// Prints "name:" padded to width (one column less for two-column
// integers), then the value.
void printLine(QX_context* ctx, const ValueSource& src, const OptionEntry* e, const ListingSpec& spec, int width,
               int32_t numL2norms) {
    const uint32_t flags = spec.flags;
    if (!groupListed(ctx, src, flags, numL2norms)) return;
    char label[64];
    // The colon joins the name before padding, so the blanks follow it. Names that do not fit the
    // 64 bytes are cut by snprintf.
    std::snprintf(label, sizeof label, "%s%c", spec.name, (flags & LF_NOCOLON) ? ' ' : ':');
    switch (e->type) {
        case OPT_INT: {
            const int32_t v = src.intValue(e);
            if (v == static_cast<int32_t>(e->defaultValue) && !(flags & LF_ALWAYS)) return;
            // With width 25 the label fills 24 columns and %2d prints 7 as " 7", so the digit
            // lands in column 26, just where the plain form puts it; 12 takes columns 25 and 26.
            if (flags & LF_2COL)
                logPrintf(ctx, "%-*s%2d\n", width - 1, label, v);
            else
                logPrintf(ctx, "%-*s%d\n", width, label, v);
            return;
        }
        case OPT_DOUBLE: {
            const double v = src.doubleValue(e);
            double dflt = e->defaultValue;
            // Node subproblems of the branch and bound default to 1e-6.
            if (flags & LF_KINDDEFAULT) dflt = ctx->isMipSubproblem ? 1e-6 : 1e-3;
            // LF_POSITIVE ignores the default altogether, LF_FIXED5 compares exactly, and
            // otherwise a difference within rounding counts as unchanged.
            bool changed;
            if (flags & LF_POSITIVE)
                changed = v > 0.0;
            else if (flags & LF_FIXED5)
                changed = v != dflt;
            else
                changed = relCloseCount(v, dflt, kMachineEps) == 0;
            if (!changed && !(flags & LF_ALWAYS)) return;
            if (flags & LF_FIXED5)
                logPrintf(ctx, "%-*s%.5f\n", width, label, v);
            else
                logPrintf(ctx, "%-*s%g\n", width, label, v);
            return;
        }
        default: {
            // Only null suppresses a text line, and LF_ALWAYS has no effect here; an empty text
            // prints the bare label.
            const char* t = src.text(e);
            if (t != nullptr) logPrintf(ctx, "%-*s%s\n", width, label, t);
            return;
        }
    }
}

void printList(QX_context* ctx, const OptionRecord* record, OptionList list, int32_t numL2norms) {
    const OptionEntry* entries[kMaxListed];
    const int n = optionList(list, entries, kMaxListed);
    const ValueSource src(ctx, record);
    for (int i = 0; i < n && i < kMaxListed; ++i) {
        const OptionEntry* e = entries[i];
        // An entry carries two separate listing specifications, and only the one for records can
        // choose between the widths 22 and 25.
        if (list == OL_LISTING_OF_RECORD)
            printLine(ctx, src, e, e->listingOf, (e->listingOf.flags & LF_WIDE) ? 25 : 22, numL2norms);
        else
            printLine(ctx, src, e, e->listing, 25, numL2norms);
    }
}

}  // namespace

// The listings of the context's own values have no cone-dependent line.
void printOptionValues(QX_context* ctx) { printList(ctx, nullptr, OL_LISTING_OPTIONS, 0); }

void printMipOptionValues(QX_context* ctx) { printList(ctx, nullptr, OL_LISTING_MIP, 0); }

void printOptionValuesOf(QX_context* ctx, const OptionRecord* record, int32_t numL2norms) {
    // This test must stay ahead of printList, which takes a null record as the request to list the
    // context's own values.
    if (record == nullptr) return;
    printList(ctx, record, OL_LISTING_OF_RECORD, numL2norms);
}

}  // namespace quarix
