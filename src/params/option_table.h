// The option catalogue as constant data (from option_catalogue.inc) and the
// lookups over it. Every name list of the option code is a view of this one
// table: an entry belongs to a list through its flags, and lists with an
// order of their own carry a position per entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct QX_context;

namespace quarix {

enum OptionType : int32_t { OPT_INT = 0, OPT_DOUBLE = 1, OPT_STRING = 2 };

enum EntryKind : int32_t {
    ENTRY_OPTION,      // an option with its own field
    ENTRY_SHARED_ROW,  // a catalogue row sharing another option's field
    ENTRY_ROW_ONLY,    // a catalogue row without field and without id
    ENTRY_NAME,        // a further name of an option
    ENTRY_NAME_ONLY,   // a name without an option
};

// Name lists (N_) an entry's name belongs to.
enum : uint32_t {
    N_ID = 1u << 0,       // QXL_get_param_id
    N_INTGET = 1u << 1,   // QXL_get_int_param_by_name
    N_INTSET = 1u << 2,   // integer names of QXL_set_param_by_name
    N_DBL = 1u << 3,      // double setter and getter by name, double names of the text parser
    N_PARSE = 1u << 4,    // integer names of the text parser
    N_STR = 1u << 5,      // string names of the text parser
    N_RENAME = 1u << 6,   // QXL_set_param_by_name passes the owning option's name on
    N_RETIRED = 1u << 7,  // warns and answers no option
    N_SETONLY = 1u << 8,  // by id: accepted by the setter only
    N_TUNE = 1u << 9,     // a tuner file may vary the option under this name
    N_INTNAMES = N_ID | N_INTGET | N_INTSET | N_PARSE,
    N_DBLNAMES = N_ID | N_DBL,
    N_STRNAMES = N_ID | N_STR,
};

// Lookups (W_) in which a name prints its deprecation warning.
enum : uint32_t {
    W_ID = 1u << 0,         // QXL_get_param_id
    W_INT = 1u << 1,        // integer getter by name and QXL_set_param_by_name
    W_DBL = 1u << 2,        // double names by name and in the text parser
    W_PARSE = 1u << 3,      // text parser, as soon as the name matches
    W_PARSE_SET = 1u << 4,  // text parser, after the value was set
};

enum ParseKind : int32_t { PARSE_NONE, PARSE_NUMBER, PARSE_NAMES, PARSE_CATALOGUE, PARSE_SAME };

enum ListingId : int32_t { LIST_NONE, LIST_OPTIONS, LIST_MIP, LIST_OF_RECORD };

// Listing line flags.
enum : uint32_t {
    LF_2COL = 1u << 0,         // integer in %2d form
    LF_NOCOLON = 1u << 1,      // a blank in place of the colon
    LF_FIXED5 = 1u << 2,       // double in %.5f form, compared exactly
    LF_WIDE = 1u << 3,         // name field of 25 in the record listing
    LF_FINDIFF = 1u << 4,      // finite-difference group
    LF_MS = 1u << 5,           // multistart group
    LF_ALWAYS = 1u << 6,       // printed whatever its value when its group is
    LF_TUNER = 1u << 7,        // tuner group
    LF_CPLEX = 1u << 8,        // only with act_lpsolver 2
    LF_XPRESS = 1u << 9,       // only with act_lpsolver 3
    LF_POSITIVE = 1u << 10,    // printed when above 0
    LF_KINDDEFAULT = 1u << 11, // default depends on the context's creator kind
    LF_CONIC = 1u << 12,       // only for cone models solved by algorithm 1 (record listing)
};

enum CopyGroup : int32_t { COPY_NONE, COPY_OPTIONS, COPY_MIP, COPY_THREADS };

// Copy flags.
enum : uint32_t {
    CF_MS = 1u << 0,          // multistart group
    CF_ALWAYS = 1u << 1,      // copied whatever its value when its group is
    CF_INUSE = 1u << 2,       // the value in use is copied
    CF_MIPDEFAULT = 1u << 3,  // default depends on the model's integer variables
    CF_CPLEX = 1u << 4,       // only with act_lpsolver 2
    CF_XPRESS = 1u << 5,      // only with act_lpsolver 3
};

// Writer: the whole value-name list is written by name.
constexpr int32_t QX_ALL = INT32_MAX;

constexpr int kMaxValueNames = 12;
using ValueNames = std::array<const char*, kMaxValueNames>;

struct ValueList {
    int32_t first;
    int32_t count;
    ValueNames names;  // null: a slot without text
};

struct ParseSpec {
    int32_t kind;
    int32_t first;
    int32_t maximum;  // 0: none
    int32_t count;
    ValueNames names;
};

struct WriterSpec {
    int32_t position;  // 0: not written
    const char* name;
    int32_t blanks;
    int32_t twoColumns;
    int32_t lastNamed;
};

struct ListingSpec {
    int32_t list;
    int32_t position;  // 0: not listed
    const char* name;
    uint32_t flags;
};

struct CopySpec {
    int32_t group;
    int32_t position;
    uint32_t flags;
};

// Range flags.
enum : uint32_t {
    RF_MS = 1u << 0,  // checked only when the multistart runs
};

// The range check of the solve set-up: a value below lowest becomes
// belowTo, one above highest becomes aboveTo, each with a warning that
// names the option. Replacements lie inside the range, so a second check
// finds nothing. Bounds of +-HUGE_VAL are none; integers compare exactly.
struct RangeSpec {
    int32_t position;  // order of the checks; 0: not checked
    uint32_t flags;
    double lowest;
    double belowTo;
    double highest;
    double aboveTo;
    const char* shown;       // the name in the warning; null: the option's
    const char* shownAbove;  // the name for a value above highest; null: as shown
};

// The values a tuner file line naming the option alone tries: first to
// last, step 1. TUNE_LISTED: the line must list its values.
enum TuneKind : int32_t { TUNE_NO, TUNE_LISTED, TUNE_RANGE };
struct TuneSpec {
    int32_t kind;
    int32_t first;
    int32_t last;
};

struct OptionEntry {
    int32_t kind;
    const char* name;
    int32_t offset;  // of the field in QxOptions; -1 none
    int32_t type;    // -1: that of the owning option
    double defaultValue;
    int32_t id;      // by-id (and lookup) id; 0 none
    int32_t row;     // catalogue id; 0 no row; -1 a row no id leads to
    uint32_t names;
    const char* replacement;
    uint32_t warnIn;
    ParseSpec parse;
    WriterSpec writer;
    ListingSpec listing;
    ListingSpec listingOf;
    CopySpec copy;
    int32_t inRecord;
    RangeSpec range;
    TuneSpec tune;
    ValueList values;
    const char* doc;
};

// Resolved integer parse data of a parser name.
struct IntParseRule {
    int32_t first;
    int32_t maximum;
    int32_t count;
    const char* const* names;
};

// ---- The table ------------------------------------------------------------
const OptionEntry* optionEntries(int* count);

// The option that owns an entry's field (the entry itself for options);
// null for entries without a field.
const OptionEntry* owningOption(const OptionEntry* e);
int32_t entryType(const OptionEntry* e);
// The id that QXL_get_param_id answers for a name of the N_ID list.
int32_t lookupId(const OptionEntry* e);

// ---- Catalogue rows ----------------------------------------------------------
int catalogueRowCount();
const OptionEntry* catalogueRow(int row);
// The row of a catalogue id (1000 to 3009); null for ids without a row.
const OptionEntry* catalogueRowOfId(int32_t id);

// ---- By id -------------------------------------------------------------------
// The option an id of the setters and getters by id names; null if none.
const OptionEntry* optionById(int32_t id);

// ---- By name -----------------------------------------------------------------
// First entry whose name equals (ignoring case) and whose lists include any
// of the given N_ flags; null if none.
const OptionEntry* findOptionName(const char* name, uint32_t lists);
// Prints the entry's deprecation warning when it warns in the given lookup.
void warnIfDeprecated(QX_context* ctx, const OptionEntry* e, uint32_t lookup);
// The integer parse rule of a parser name (P_SAME and P_CAT resolved).
IntParseRule intParseRule(const OptionEntry* e);

// ---- Field access ------------------------------------------------------------
int32_t* intField(QX_context* ctx, const OptionEntry* e);
double* doubleField(QX_context* ctx, const OptionEntry* e);
char** stringField(QX_context* ctx, const OptionEntry* e);

// ---- Ordered lists -------------------------------------------------------------
enum OptionList : int32_t {
    OL_WRITER,
    OL_LISTING_OPTIONS,
    OL_LISTING_MIP,
    OL_LISTING_OF_RECORD,
    OL_COPY_OPTIONS,
    OL_COPY_MIP,
    OL_COPY_THREADS,
    OL_RECORD,
    OL_RANGE,
};
// The entries of a list in its order; returns the count, at most capacity
// stored.
int optionList(OptionList list, const OptionEntry** out, int capacity);

// Position of an entry in an option record; -1 when not held there.
int optionRecordPosition(const OptionEntry* e);

// Option ids with a column in the CSV statistics file, in id order: catalogue
// ids 1001 to 3005 of integer and double rows whose name the id lookup knows.
int csvOptionIds(const int32_t** ids);

}  // namespace quarix
