// Option records: a snapshot of the option values of a context and its
// restore. The tuner file load brackets its reading with them, so a record
// holds every option that a line of a file can set.
#include <cstring>

#include "context/context.h"
#include "params/option_table.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// Entries of the record, in record order.
struct RecordLayout {
    const OptionEntry* entries[kOptionRecordCapacity];
    int count = 0;
    RecordLayout() {
        count = optionList(OL_RECORD, entries, kOptionRecordCapacity);
        if (count > kOptionRecordCapacity) count = -1;  // caught by the check below
    }
};

const RecordLayout& layout() {
    static const RecordLayout l;
    if (l.count < 0) throw QxFatal{QX_RC_INTERNAL_ERROR};
    return l;
}

}  // namespace

int optionRecordPosition(const OptionEntry* e) {
    const RecordLayout& l = layout();
    for (int i = 0; i < l.count; ++i)
        if (l.entries[i] == e) return i;
    return -1;
}

void saveOptionsRecord(QX_context* ctx, OptionRecord* record) {
    const RecordLayout& l = layout();
    releaseOptionsRecord(record);
    for (int i = 0; i < l.count; ++i) {
        const OptionEntry* e = l.entries[i];
        OptionRecordValue& v = record->values[i];
        switch (e->type) {
            case OPT_INT: v.i = *intField(ctx, e); break;
            case OPT_DOUBLE: v.d = *doubleField(ctx, e); break;
            default: {
                v.s = nullptr;
                const char* text = *stringField(ctx, e);
                if (text != nullptr) {
                    const size_t n = std::strlen(text);
                    allocCharArray(ctx, &v.s, static_cast<int64_t>(n + 1));
                    std::memcpy(v.s, text, n + 1);
                }
                break;
            }
        }
        record->count = i + 1;
    }
}

void restoreOptionsRecord(QX_context* ctx, const OptionRecord* record) {
    const RecordLayout& l = layout();
    for (int i = 0; i < l.count && i < record->count; ++i) {
        const OptionEntry* e = l.entries[i];
        const OptionRecordValue& v = record->values[i];
        switch (e->type) {
            case OPT_INT: *intField(ctx, e) = v.i; break;
            case OPT_DOUBLE: *doubleField(ctx, e) = v.d; break;
            default: setOwnedString(ctx, stringField(ctx, e), v.s); break;
        }
    }
}

void releaseOptionsRecord(OptionRecord* record) {
    const RecordLayout& l = layout();
    for (int i = 0; i < l.count && i < record->count; ++i)
        if (l.entries[i]->type == OPT_STRING) freeCharArray(&record->values[i].s);
    record->count = 0;
}

}  // namespace quarix
