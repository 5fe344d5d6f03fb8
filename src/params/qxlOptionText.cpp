// Option value texts: one option setting given as a name and value tokens,
// as the option file reader, the tuner file reader and the text setter by
// name pass it. Integer values from text meet a maximum only and doubles no
// bound at all; the range checks of the solve set-up come later.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "context/context.h"
#include "params/option_table.h"
#include "params/option_values.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// presolve also takes these names when its own (no, yes) do not fit.
const char* const kPresolveOtherNames[] = {"none", "basic", "expanded"};

const char* readerName(int tuner) { return tuner ? "QXL_load_tuner_file" : "QXL_load_param_file"; }

// Options are recognised by field offset, not by name, so a further name of an option gets the
// same follow-up steps once owningOption has resolved it.
bool isField(const OptionEntry* e, size_t offset) { return e != nullptr && e->offset == static_cast<int32_t>(offset); }

const char* tokenOrEmpty(const char* t) { return t ? t : ""; }

// Only first values between -999999 and -1 shift the positions.
int32_t valueOfPosition(int position, int32_t first) {
    // With first -1, position 0 gives -1 and position 2 gives 1. With first 1 nothing shifts, so
    // position 1 gives 1 and position 0 still stands for 0.
    return (first < 0 && first >= -999999) ? position + first : position;
}

// Integer option: value read, stored with its follow-up steps.
int setIntOption(QX_context* ctx, const OptionEntry* e, int line, int count, const char* const* tokens, int tuner) {
    // A retired name counts as accepted: its value tokens are not looked at and no field changes.
    if (e->names & N_RETIRED) {
        warnIfDeprecated(ctx, e, W_PARSE);
        return 1;
    }
    warnIfDeprecated(ctx, e, W_PARSE);
    const OptionEntry* option = owningOption(e);
    int32_t* field = intField(ctx, option);
    const IntParseRule rule = intParseRule(e);
    int32_t value = *field;
    // value starts as the field's current content and the field is written only after success, so
    // a refused setting leaves the option as it was.
    int r = parseIntOptionTokens(ctx, e->name, line, count, tokens, &value, rule.names, rule.count, rule.first,
                                 rule.maximum, tuner);
    // Here none gives 0, basic 1 and expanded 2. The maximum of 1 applies to numbers only, not to
    // names.
    if (r == -1 && isField(option, offsetof(QxOptions, presolve)))
        r = parseIntOptionTokens(ctx, e->name, line, count, tokens, &value, kPresolveOtherNames, 3, 0, 1, tuner);
    // A tuner line that names the option alone also returns 1 but brings no value, so the store
    // and its follow-up steps are skipped.
    if (r == 1 && count >= 2) {
        // The previous value is kept because outlev opens the log only on a change from 0 to a
        // positive level, while setting outmode opens it each time.
        const int32_t old = *field;
        *field = value;
        if (isField(option, offsetof(QxOptions, outmode)))
            openLogFile(ctx);
        else if (isField(option, offsetof(QxOptions, outlev)) && old == 0 && value > 0)
            openLogFile(ctx);
        warnIfDeprecated(ctx, e, W_PARSE_SET);
    }
    // A dynamic BLAS library is loaded again at the next solve, whatever
    // became of this setting.
    if (isField(option, offsetof(QxOptions, blasoption)) && ctx->opt.blasoption == kBlasDynamic) ctx->blasLoaded = 0;
    return r;
}

}  // namespace

int parseIntOptionTokens(QX_context* ctx, const char* name, int line, int count, const char* const* tokens,
                         int32_t* value, const char* const* names, int nameCount, int32_t first, int32_t maximum,
                         int tuner) {
    // Coming from setIntOption this matches, since findOptionName has already compared the same
    // token with the entry's name, ignoring case.
    if (strcasecmp(tokenOrEmpty(tokens[0]), name) != 0) return 0;
    const char* reader = readerName(tuner);
    if (count < 2) {
        // The bare name is valid in a tuner file, where the values to try come from the option's
        // own range. *value stays unchanged.
        if (tuner) return 1;
        if (line >= 0)
            logPrintf(ctx, "%s missing argument for '%s', line %d\n", reader, name, line);
        else
            logPrintf(ctx, "QXL_set_param missing argument for '%s'\n", name);
        return -1;
    }
    // A tuner line may list several values. Only the first is read here.
    if (count > 2 && !tuner) {
        if (line >= 0)
            logPrintf(ctx, "%s found extra tokens for '%s', line %d\n", reader, name, line);
        else
            logPrintf(ctx, "QXL_set_param found extra tokens for '%s'\n", name);
        return -1;
    }
    const char* text = tokenOrEmpty(tokens[1]);
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the C prefixes, so 0x10 reads as 16 and 010 as 8.
    const long number = std::strtol(text, &end, 0);
    // The whole token must be the number (2abc is no 2); a comment may
    // follow it without a blank.
    if (end != text && (*end == '\0' || *end == '#')) {
        // The low 32 bits of the number, as a signed integer.
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(number)));
        // There is no lower bound here: with maximum 3, the value 4 is refused but -5 is accepted
        // and left to the later range checks.
        if (maximum > 0 && v > maximum) {
            if (line >= 0)
                logPrintf(ctx, "%s finds value %d for '%s' out of range (maximum is %d), line %d\n", reader, v, name,
                          maximum, line);
            else
                logPrintf(ctx, "QXL_set_param finds value %d for '%s' out of range (maximum is %d)\n", v, name,
                          maximum);
            return -1;
        }
        *value = v;
        return 1;
    }
    if (nameCount <= 0 || names == nullptr) {
        if (line >= 0)
            logPrintf(ctx, "%s detects bad option value '%s' for option '%s'.\n", reader, text, name);
        else
            logPrintf(ctx, "QXL_set_param detects bad option value '%s' for option '%s'.\n", text, name);
        logPrintf(ctx, "The value for this option setting should be a simple number.\n");
        return -1;
    }
    for (int p = 0; p < nameCount; ++p) {
        // Slots without text are skipped but still counted, so the names after a gap keep their
        // values: in {no, null, yes} with first 0, yes gives 2.
        if (names[p] == nullptr || names[p][0] == '\0') continue;
        if (strcasecmp(names[p], text) == 0) {
            *value = valueOfPosition(p, first);
            return 1;
        }
    }
    if (line >= 0)
        logPrintf(ctx, "%s detects syntax error for '%s', line %d\n", reader, name, line);
    else
        logPrintf(ctx, "QXL_set_param detects syntax error for '%s'\n", name);
    return -1;
}

int setDoubleOptionFromTokens(QX_context* ctx, int line, int count, const char* const* tokens, int tuner) {
    const OptionEntry* e = findOptionName(tokenOrEmpty(tokens[0]), N_DBL);
    // 0 means the name is not in this list and nothing was printed, which lets setOptionFromTokens
    // go on. Errors return -1 instead.
    if (e == nullptr) return 0;
    // The warning depends on the name alone, so it comes even when the value is then refused.
    warnIfDeprecated(ctx, e, W_DBL);
    if (count < 2) {
        if (tuner) return 1;
        logPrintf(ctx, "Argument for %s missing, line %d\n", e->name, line);
        return -1;
    }
    if (count > 2 && !tuner) {
        logPrintf(ctx, "Extra tokens for %s, line %d\n", e->name, line);
        return -1;
    }
    const char* text = tokenOrEmpty(tokens[1]);
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The first test catches a token with no number at all, the second a number with other text
    // behind it: 1e-6 and 1e-6#note pass, 1e-6x does not.
    if (end == text || (*end != '\0' && *end != '#')) {
        logPrintf(ctx, "Required numerical parameter not understood for %s, line %d\n", e->name, line);
        return -1;
    }
    *doubleField(ctx, owningOption(e)) = v;
    return 1;
}

int setStringOptionFromTokens(QX_context* ctx, int line, int count, const char* const* tokens, int tuner) {
    const OptionEntry* e = findOptionName(tokenOrEmpty(tokens[0]), N_STR);
    if (e == nullptr) return 0;
    // Unlike the numeric options, a string option needs a value in a tuner file too.
    if (count < 2) {
        logPrintf(ctx, "Argument for %s missing, line %d\n", e->name, line);
        return -1;
    }
    // The value words joined by single blanks.
    size_t len = 0;
    // Each word counts one extra character, for the blank after it or, behind the last word, the
    // closing null. The words "a" and "bc" need 2 + 3 = 5, exactly "a bc" with its null.
    for (int i = 1; i < count; ++i) len += std::strlen(tokenOrEmpty(tokens[i])) + 1;
    const OptionEntry* option = owningOption(e);
    char** slot = stringField(ctx, option);
    // The old text is released before the tokens are copied, so no token may point into the
    // option's current text.
    freeCharArray(slot);
    allocCharArray(ctx, slot, static_cast<int64_t>(len));
    char* out = *slot;
    for (int i = 1; i < count; ++i) {
        const char* t = tokenOrEmpty(tokens[i]);
        const size_t n = std::strlen(t);
        std::memcpy(out, t, n);
        out += n;
        if (i + 1 < count) *out++ = ' ';
    }
    *out = '\0';
    // The flag is cleared so that the library named by the new text is loaded at the next solve.
    if (isField(option, offsetof(QxOptions, blasoptionlib))) ctx->blasLoaded = 0;
    if (isField(option, offsetof(QxOptions, outdir))) checkOutdir(ctx);
    return 1;
}

// Tries the integer, string and double names in that order. The first list that knows the name
// decides the result, and a value error there does not lead on to the next list.
int setOptionFromTokens(QX_context* ctx, int line, int count, const char* const* tokens, int tuner, int* type) {
    int scratch = 0;
    if (type == nullptr) type = &scratch;
    *type = 1;
    // The count is tested first, so tokens[0] is not read from an empty list.
    if (count < 1 || tokens == nullptr || tokens[0] == nullptr) {
        *type = 0;
        return -3;
    }
    const OptionEntry* e = findOptionName(tokens[0], N_PARSE);
    // *type is already 1 here, and stays so when the value is refused.
    if (e != nullptr) return setIntOption(ctx, e, line, count, tokens, tuner);
    int r = setStringOptionFromTokens(ctx, line, count, tokens, tuner);
    if (r != 0) {
        *type = 3;
        return r;
    }
    r = setDoubleOptionFromTokens(ctx, line, count, tokens, tuner);
    if (r != 0) {
        *type = 2;
        return r;
    }
    if (line >= 0)
        logPrintf(ctx, "QX_load_param_file found unknown token '%s', line %d\n", tokens[0], line);
    else
        logPrintf(ctx, "QX_set_param found unknown token '%s'\n", tokens[0]);
    *type = 0;
    return -3;
}

}  // namespace quarix
