// The option table built from option_catalogue.inc and the indexes over it.
#include "params/option_table.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <strings.h>

#include "context/context.h"

namespace quarix {

namespace {

// Counts its arguments at compile time, so the name counts stored by P and V follow from the lists
// themselves and cannot drift from them.
template <class... T>
constexpr int32_t qxCount(const T&...) {
    return static_cast<int32_t>(sizeof...(T));
}

// QX_OPTION and QX_SHARED_ROW paste the type word of a catalogue row onto QX_TYPE_. INT_KEEP maps
// to OPT_INT as well, so the table treats both integer forms alike.
constexpr int32_t QX_TYPE_INT = OPT_INT;
constexpr int32_t QX_TYPE_INT_KEEP = OPT_INT;
constexpr int32_t QX_TYPE_DBL = OPT_DOUBLE;
constexpr int32_t QX_TYPE_STR = OPT_STRING;

// Expands to three initialisers, for the name lists, the replacement name and the lookups that
// warn, so one macro argument fills three members of OptionEntry.
#define NM(lists) (lists), nullptr, 0u
#define NMW(lists, replacement, warnIn) (lists), (replacement), (warnIn)
#define P_NO ParseSpec{PARSE_NONE, 0, 0, 0, {}}
#define P_NUM(maximum) ParseSpec{PARSE_NUMBER, 0, (maximum), 0, {}}
#define P_CAT(maximum) ParseSpec{PARSE_CATALOGUE, 0, (maximum), 0, {}}
#define P_SAME ParseSpec{PARSE_SAME, 0, 0, 0, {}}
#define P(first, maximum, ...) ParseSpec{PARSE_NAMES, (first), (maximum), qxCount(__VA_ARGS__), {{__VA_ARGS__}}}
#define FW(pos, name, blanks, twoCol, lastNamed) WriterSpec{(pos), (name), (blanks), (twoCol), (lastNamed)}
#define FW_NO WriterSpec{0, nullptr, 0, 0, 0}
#define LS(list, pos, name, flags) ListingSpec{(list), (pos), (name), static_cast<uint32_t>(flags)}
#define LS_NO ListingSpec{LIST_NONE, 0, nullptr, 0u}
#define LO(pos, name, flags) ListingSpec{LIST_OF_RECORD, (pos), (name), static_cast<uint32_t>(flags)}
#define LO_NO LS_NO
#define CP(group, pos, flags) CopySpec{(group), (pos), static_cast<uint32_t>(flags)}
#define CP_NO CopySpec{COPY_NONE, 0, 0u}
#define REC 1
#define REC_NO 0
#define QX_INF HUGE_VAL
#define QX_SAME_NAME nullptr
// One replacement serves both sides of the range; RG_SPLIT is the form with a separate value and
// shown name for the upper side.
#define RG(pos, lowest, highest, to) RangeSpec{(pos), 0u, (lowest), (to), (highest), (to), nullptr, nullptr}
#define RG_MS(pos, lowest, highest, to) RangeSpec{(pos), RF_MS, (lowest), (to), (highest), (to), nullptr, nullptr}
#define RG_AS(pos, shown, lowest, highest, to) RangeSpec{(pos), 0u, (lowest), (to), (highest), (to), (shown), nullptr}
#define RG_SPLIT(pos, lowest, belowTo, highest, aboveTo, shownAbove) \
    RangeSpec{(pos), 0u, (lowest), (belowTo), (highest), (aboveTo), nullptr, (shownAbove)}
// Position 0 means that there is no range: optionList skips such entries, and the NaN check for
// doubles without a range selects them by it.
#define RG_NO RangeSpec{0, 0u, 0.0, 0.0, 0.0, 0.0, nullptr, nullptr}
#define TU(first, last) TuneSpec{TUNE_RANGE, (first), (last)}
#define TU_LISTED TuneSpec{TUNE_LISTED, -1, -1}
#define TU_NO TuneSpec{TUNE_NO, -1, -1}
#define V(first, ...) ValueList{(first), qxCount(__VA_ARGS__), {{__VA_ARGS__}}}
#define V_NO ValueList{0, 0, {}}
#define QX_NOTEXT nullptr
#define QX_NODOC nullptr
// The byte offset inside QxOptions ties an entry to its field, and equal offsets are how aliases
// find their option. Offset 0 is valid, so entries without a field carry -1.
#define QX_FIELD(field) static_cast<int32_t>(offsetof(QxOptions, field))

// The name is the field's own spelling, so renaming a field in QxOptions renames the option. The
// default is held as a double for both numeric types, which represents every int32_t exactly.
#define QX_OPTION(field, type, dflt, id, row, names, parse, writer, listing, listingOf, copy, record, range, tune, \
                  values, doc)                                                                                    \
    OptionEntry{ENTRY_OPTION, #field, QX_FIELD(field), QX_TYPE_##type, static_cast<double>(dflt), (id), (row), \
                names, parse, writer, listing, listingOf, copy, record, range, tune, values, doc},
// A further catalogue row over an option's field. Its row number also serves as its id, and its
// default is a plain 0.0, so the true default has to be taken from the owning option.
#define QX_SHARED_ROW(row, name, field, type, names, parse, values, doc)                                   \
    OptionEntry{ENTRY_SHARED_ROW, name, QX_FIELD(field), QX_TYPE_##type, 0.0, (row), (row), names, parse, \
                FW_NO, LS_NO, LO_NO, CP_NO, REC_NO, RG_NO, TU_NO, values, doc},
// Row -1 is nonzero, so the entry is counted among the catalogue rows, yet it lies outside the row
// id range and cannot be found by catalogueRowOfId.
#define QX_ROW_ONLY(name, type, lookupId, names, doc)                                                  \
    OptionEntry{ENTRY_ROW_ONLY, name, -1, QX_TYPE_##type, 0.0, (lookupId), -1, names, P_NO, FW_NO, LS_NO, \
                LO_NO, CP_NO, REC_NO, RG_NO, TU_NO, V_NO, doc},
// Type -1 and id 0 mark values to be taken from the owner, which entryType and lookupId do. Row 0
// keeps the alias out of the catalogue rows.
#define QX_NAME(name, field, names, parse)                                                               \
    OptionEntry{ENTRY_NAME, name, QX_FIELD(field), -1, 0.0, 0, 0, names, parse, FW_NO, LS_NO, LO_NO, CP_NO, \
                REC_NO, RG_NO, TU_NO, V_NO, nullptr},
#define QX_NAME_ONLY(name, names)                                                                          \
    OptionEntry{ENTRY_NAME_ONLY, name, -1, -1, 0.0, 0, 0, names, P_NO, FW_NO, LS_NO, LO_NO, CP_NO, REC_NO, \
                RG_NO, TU_NO, V_NO, nullptr},

// The order of the entries matters: the first match wins in findOptionName and in the owner
// search, and it also fixes the row numbers and the order of option records.
const OptionEntry kEntries[] = {
#include "params/option_catalogue.inc"
};

#undef NM
#undef NMW
#undef P_NO
#undef P_NUM
#undef P_CAT
#undef P_SAME
#undef P
#undef FW
#undef FW_NO
#undef LS
#undef LS_NO
#undef LO
#undef LO_NO
#undef CP
#undef CP_NO
#undef REC
#undef REC_NO
#undef QX_INF
#undef QX_SAME_NAME
#undef RG
#undef RG_MS
#undef RG_AS
#undef RG_SPLIT
#undef RG_NO
#undef TU
#undef TU_LISTED
#undef TU_NO
#undef V
#undef V_NO
#undef QX_NOTEXT
#undef QX_NODOC
#undef QX_FIELD
#undef QX_OPTION
#undef QX_SHARED_ROW
#undef QX_ROW_ONLY
#undef QX_NAME
#undef QX_NAME_ONLY

constexpr int kNumEntries = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);
// These bounds size the direct lookup arrays. Row ids 1000 to 3009 give 2010 slots, with id 1001
// in slot 1; an id beyond the bounds is not indexed, so a wider catalogue needs wider bounds.
constexpr int32_t kFirstRowId = 1000;
constexpr int32_t kLastRowId = 3009;
constexpr int32_t kLastById = 4009;

// Indexes over the constant table, built once on first use and never
// changed afterwards.
struct Index {
    // Positions in kEntries, or -1 where no option has the field. The 16-bit type limits the table
    // to 32767 entries.
    int16_t owner[kNumEntries];
    int16_t rows[kNumEntries];
    int numRows = 0;
    int16_t rowOfId[kLastRowId - kFirstRowId + 1];
    int16_t byId[kLastById + 1];
    int32_t csvIds[kNumEntries];
    int numCsv = 0;

    Index() {
        std::fill(std::begin(rowOfId), std::end(rowOfId), int16_t(-1));
        std::fill(std::begin(byId), std::end(byId), int16_t(-1));
        for (int i = 0; i < kNumEntries; ++i) {
            const OptionEntry& e = kEntries[i];
            owner[i] = -1;
            if (e.offset >= 0) {
                // Takes the first option with the same offset, so an option normally finds itself
                // and an alias or shared row finds the option whose field it uses.
                for (int j = 0; j < kNumEntries; ++j) {
                    if (kEntries[j].kind == ENTRY_OPTION && kEntries[j].offset == e.offset) {
                        owner[i] = static_cast<int16_t>(j);
                        break;
                    }
                }
            }
            // Rows are numbered from 0 in table order, with no gaps for entries that have no row.
            // If two entries had the same row id, the later one would be found by it.
            if (e.row != 0) {
                const int16_t r = static_cast<int16_t>(numRows++);
                rows[r] = static_cast<int16_t>(i);
                if (e.row >= kFirstRowId && e.row <= kLastRowId) rowOfId[e.row - kFirstRowId] = r;
            }
            // Entries that exist only as a row are left out although they may have an id, so
            // optionById does not return an entry without a field.
            if ((e.kind == ENTRY_OPTION || e.kind == ENTRY_SHARED_ROW) && e.id > 0 && e.id <= kLastById)
                byId[e.id] = static_cast<int16_t>(i);
        }
        // Runs after the loop above because it needs the finished row list. The id window is
        // narrower than that of rowOfId: row 3007, for example, can be looked up but is not listed
        // here.
        for (int r = 0; r < numRows; ++r) {
            const OptionEntry& e = kEntries[rows[r]];
            if (e.row < 1001 || e.row > 3005 || e.type == OPT_STRING) continue;
            // findOptionName reads only kEntries. A helper that calls index() must not be used in
            // this constructor, since it would re-enter the static initialisation still in
            // progress.
            if (findOptionName(e.name, N_ID) == nullptr) continue;
            csvIds[numCsv++] = e.row;
        }
        std::sort(csvIds, csvIds + numCsv);
    }
};

// The function-local static is built on the first call, and the language makes that initialisation
// safe when several threads arrive at once.
const Index& index() {
    static const Index idx;
    return idx;
}

// The pointer must point into kEntries itself; the address of a copied OptionEntry gives a
// meaningless index.
int entryIndex(const OptionEntry* e) { return static_cast<int>(e - kEntries); }

}  // namespace

const OptionEntry* optionEntries(int* count) {
    if (count) *count = kNumEntries;
    return kEntries;
}

// Returns null for entries without a field, so callers that pass such entries have to test the
// result.
const OptionEntry* owningOption(const OptionEntry* e) {
    const int o = index().owner[entryIndex(e)];
    return o < 0 ? nullptr : &kEntries[o];
}

// The result is -1 when neither the entry nor an owner has a type, as for names that stand for no
// field.
int32_t entryType(const OptionEntry* e) {
    if (e->type >= 0) return e->type;
    const OptionEntry* o = owningOption(e);
    return o ? o->type : -1;
}

// An alias answers with its option's id, and 0 means that there is none. Other kinds return their
// own id, which for a shared row is its row number and not the option's id.
int32_t lookupId(const OptionEntry* e) {
    if (e->kind == ENTRY_NAME) {
        const OptionEntry* o = owningOption(e);
        return o ? o->id : 0;
    }
    return e->id;
}

int catalogueRowCount() { return index().numRows; }

const OptionEntry* catalogueRow(int row) {
    const Index& idx = index();
    if (row < 0 || row >= idx.numRows) return nullptr;
    return &kEntries[idx.rows[row]];
}

// rowOfId holds row numbers and not table positions, hence the second step through catalogueRow.
const OptionEntry* catalogueRowOfId(int32_t id) {
    if (id < kFirstRowId || id > kLastRowId) return nullptr;
    const int r = index().rowOfId[id - kFirstRowId];
    return r < 0 ? nullptr : catalogueRow(r);
}

const OptionEntry* optionById(int32_t id) {
    if (id <= 0 || id > kLastById) return nullptr;
    const int i = index().byId[id];
    return i < 0 ? nullptr : &kEntries[i];
}

// The mask selects the name lists to search, and one common bit is enough. Case is ignored, and a
// null name finds nothing.
const OptionEntry* findOptionName(const char* name, uint32_t lists) {
    if (name == nullptr) return nullptr;
    for (const OptionEntry& e : kEntries)
        if ((e.names & lists) != 0 && strcasecmp(e.name, name) == 0) return &e;
    return nullptr;
}

// The warning depends on the kind of lookup as well as on the name, so one deprecated name can
// warn in some lookups and stay silent in others.
void warnIfDeprecated(QX_context* ctx, const OptionEntry* e, uint32_t lookup) {
    if (e->replacement != nullptr && (e->warnIn & lookup) != 0)
        logPrintf(ctx, "WARNING:  Option '%s' deprecated, please use '%s'.\n", e->name, e->replacement);
}

IntParseRule intParseRule(const OptionEntry* e) {
    const OptionEntry* spec = e;
    // Follows one step only: an entry marked PARSE_SAME must have an owner, and that owner must
    // have a rule of its own, or the plain number rule below results.
    if (e->parse.kind == PARSE_SAME) spec = owningOption(e);
    const ParseSpec& p = spec->parse;
    switch (p.kind) {
        case PARSE_NAMES:
            return {p.first, p.maximum, p.count, p.names.data()};
        case PARSE_CATALOGUE:
            // The accepted names are the documented value names of the row, with numbering from
            // values.first. The returned pointers lead into the constant table and stay valid.
            return {spec->values.first, p.maximum, spec->values.count, spec->values.names.data()};
        default:
            return {0, p.maximum, 0, nullptr};
    }
}

// The offset is trusted as it stands: the entry must have a field and its type must be OPT_INT,
// otherwise the pointer addresses the wrong memory. The two accessors below rely on the same
// match.
int32_t* intField(QX_context* ctx, const OptionEntry* e) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&ctx->opt) + e->offset);
}

double* doubleField(QX_context* ctx, const OptionEntry* e) {
    return reinterpret_cast<double*>(reinterpret_cast<char*>(&ctx->opt) + e->offset);
}

// Returns the address of the text pointer, so that a caller can replace the text the context owns.
char** stringField(QX_context* ctx, const OptionEntry* e) {
    return reinterpret_cast<char**>(reinterpret_cast<char*>(&ctx->opt) + e->offset);
}

// Returns the number of matches, not the number written: with 300 matches and a capacity of 256,
// out gets the first 256 in order and the result is 300.
int optionList(OptionList list, const OptionEntry** out, int capacity) {
    struct Item {
        int position;
        const OptionEntry* e;
    };
    Item items[kNumEntries];
    int n = 0;
    for (const OptionEntry& e : kEntries) {
        int pos = 0;
        switch (list) {
            case OL_WRITER: pos = e.writer.position; break;
            case OL_LISTING_OPTIONS: pos = e.listing.list == LIST_OPTIONS ? e.listing.position : 0; break;
            case OL_LISTING_MIP: pos = e.listing.list == LIST_MIP ? e.listing.position : 0; break;
            case OL_LISTING_OF_RECORD: pos = e.listingOf.position; break;
            case OL_COPY_OPTIONS: pos = e.copy.group == COPY_OPTIONS ? e.copy.position : 0; break;
            case OL_COPY_MIP: pos = e.copy.group == COPY_MIP ? e.copy.position : 0; break;
            case OL_COPY_THREADS: pos = e.copy.group == COPY_THREADS ? e.copy.position : 0; break;
            // Record entries have no position of their own. The running count gives them 1, 2, 3
            // and so on, which keeps table order through the sort.
            case OL_RECORD: pos = e.inRecord ? n + 1 : 0; break;
            case OL_RANGE: pos = e.range.position; break;
        }
        // Position 0 means not in this list. An entry is added at most once, so items cannot
        // overflow.
        if (pos > 0) items[n++] = {pos, &e};
    }
    // Entries with equal positions keep their table order: positions 20, 10, 10 come out as the
    // two tens in the order they were met, then 20.
    std::stable_sort(items, items + n, [](const Item& a, const Item& b) { return a.position < b.position; });
    for (int i = 0; i < n && i < capacity; ++i) out[i] = items[i].e;
    return n;
}

// The ids are in ascending order and the array belongs to the static index, so callers must not
// free it.
int csvOptionIds(const int32_t** ids) {
    const Index& idx = index();
    if (ids) *ids = idx.csvIds;
    return idx.numCsv;
}

}  // namespace quarix
