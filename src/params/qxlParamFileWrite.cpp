// Writing option files: every option with its current value, each preceded
// by its documentation as comment lines, in a form the option file reader
// takes back.
#include <cstddef>
#include <cstdio>

#include "context/context.h"
#include "params/option_table.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// Writes the options of a context as text: a header with the release, then for each row of the
// writer list its documentation, its value line and a blank line. The value line depends on the
// option's type, and an integer is written by name where the table has one for it. Some options
// pull a further text option in after their own line. The public call opens and closes the file,
// while the inner function only writes to the stream it is given.
constexpr int kMaxWritten = 256;
// The file documents itself: every option comes with its comment lines.
const char kDocAddress[] = "Each option below follows the comment lines that describe it.";

// String options written after the line of another option, when set.
struct ExtraLines {
    // Byte offset in QxOptions of the option whose line comes first.
    size_t after;
    // Byte offset of the text to add; the field there must be a char pointer, because it is read
    // as one.
    size_t text;
    // Needs exactly one %s, as the text is the only argument passed with it.
    const char* format;
};

const ExtraLines kExtraLines[] = {
    {offsetof(QxOptions, blasoption), offsetof(QxOptions, blasoptionlib),
     "\n# Location of the dynamic BLAS/LAPACK library.\nblasoptionlib  %s\n"},
    {offsetof(QxOptions, convex), offsetof(QxOptions, cplexlibname),
     "\n# Location of the CPLEX library used as the LP solver.\ncplexlibname %s\n"},
    {offsetof(QxOptions, tuner), offsetof(QxOptions, tuner_optionsfile),
     "\n# Location of the Tuner options file.\ntuner_optionsfile %s\n"},
    {offsetof(QxOptions, tuner_terminate), offsetof(QxOptions, xpresslibname),
     "\n# Location of the XPRESS library used as the LP solver.\nxpresslibname %s\n"},
};

// The value's name when it lies in the named range of the option.
const char* valueName(const OptionEntry* e, int32_t v) {
    const IntParseRule rule = intParseRule(e);
    if (rule.count <= 0 || rule.names == nullptr) return nullptr;
    // Values above lastNamed are written as numbers even if a name exists; QX_ALL lifts this
    // limit.
    if (e->writer.lastNamed != QX_ALL && v > e->writer.lastNamed) return nullptr;
    // Names are indexed from the lowest value only when that is negative. With first = -1, value
    // -1 takes names[0] and value 1 takes names[2]; with first = 1 the shift is 0 and value 1
    // takes names[1].
    const int64_t shift = (rule.first < 0 && rule.first >= -999999) ? rule.first : 0;
    // Done in 64 bits, since 2147483647 minus a shift of -1 does not fit in 32.
    const int64_t position = static_cast<int64_t>(v) - shift;
    if (position < 0 || position >= rule.count) return nullptr;
    const char* name = rule.names[position];
    return (name != nullptr && name[0] != '\0') ? name : nullptr;
}

void writeValueLine(QX_context* ctx, FILE* f, const OptionEntry* e) {
    const WriterSpec& w = e->writer;
    switch (e->type) {
        case OPT_INT: {
            const int32_t v = *intField(ctx, e);
            const IntParseRule rule = intParseRule(e);
            if (const char* name = valueName(e, v)) {
                std::fprintf(f, "%s%*s%s\n", w.name, w.blanks, "", name);
            } else if (w.twoColumns) {
                // Named options give the number one blank of their own.
                const int blanks = rule.count > 0 ? w.blanks - 1 : w.blanks;
                // The two-column number brings a blank of its own for a single digit. With blanks
                // = 4, a named option prints three blanks and " 5", so the digit follows four
                // blanks; -1 fills both columns.
                std::fprintf(f, "%s%*s%2d\n", w.name, blanks, "", v);
            } else {
                std::fprintf(f, "%s%*s%d\n", w.name, w.blanks, "", v);
            }
            break;
        }
        case OPT_DOUBLE:
            std::fprintf(f, "%s%*s%g\n", w.name, w.blanks, "", *doubleField(ctx, e));
            break;
        default: {
            // An unset text is written as "#name ." so that the reader skips the line as a comment
            // and the option stays unset.
            const char* text = *stringField(ctx, e);
            if (text != nullptr)
                std::fprintf(f, "%s%*s%s\n", w.name, w.blanks, "", text);
            else
                std::fprintf(f, "#%s%*s.\n", w.name, w.blanks, "");
            break;
        }
    }
    // Runs after every type of option, because the option that an extra line follows need not be a
    // text.
    for (const ExtraLines& x : kExtraLines) {
        if (static_cast<size_t>(e->offset) != x.after) continue;
        const char* text = *reinterpret_cast<char* const*>(reinterpret_cast<const char*>(&ctx->opt) + x.text);
        if (text != nullptr) std::fprintf(f, x.format, text);
    }
}

}  // namespace

int QXL_save_param_filep(QX_context* ctx, FILE* stream) {
    if (checkContext(ctx, 0, "QXL_save_param_filep") != 0) return QX_RC_BAD_QXPTR;
    char release[14];
    // The length passed leaves room for the terminating zero. "Quarix 13.2.0" has 13 characters
    // and fills the 14 bytes exactly; a longer release text would be cut.
    QXL_get_release(static_cast<int>(sizeof release) - 1, release);
    // The closing "#" starts the comment line that the next call completes.
    std::fprintf(stream, "\n# Dovenra %s Options file\n#", release);
    std::fprintf(stream, " %s\n", kDocAddress);
    std::fputs("\n", stream);
    const OptionEntry* entries[kMaxWritten];
    const int n = optionList(OL_WRITER, entries, kMaxWritten);
    // The second bound keeps the loop inside the array should the returned count exceed it.
    for (int i = 0; i < n && i < kMaxWritten; ++i) {
        const OptionEntry* e = entries[i];
        if (e->doc != nullptr) std::fputs(e->doc, stream);
        writeValueLine(ctx, stream, e);
        std::fputs("\n", stream);
    }
    return 0;
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_save_param_file(QX_context* qc, const char* filename) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_save_param_file") != 0) return QX_RC_BAD_QXPTR;
        if (filename == nullptr) return QX_RC_NULL_POINTER;
        // Mode "w" empties an existing file, so the handle and the name are checked before this.
        FILE* f = std::fopen(filename, "w");
        if (f == nullptr) {
            logPrintf(qc, "WARNING: Quarix could not open file '%s' for output.\n", filename);
            return QX_RC_OPEN_FILE_ERR;
        }
        QXL_save_param_filep(qc, f);
        std::fclose(f);
        return 0;
    });
}
