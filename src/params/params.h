// Parameters: what other subsystems may call of the option storage, the
// catalogue and the option access.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Releases the texts of every string option (the slots become null).
void freeOptionStrings(QX_context* ctx);

// Replaces every option value out of its range, with a warning.
void checkOptionValues(QX_context* ctx);

// ---- Catalogue -------------------------------------------------------------
// Catalogue name of an id (null for an id without a catalogue row).
const char* optionNameOfId(int32_t id);
// Type of a catalogue id (0 integer, 1 double, 2 string), -1 without a row.
int32_t optionTypeOfId(int32_t id);
// The id that QXL_get_param_id answers for a name, without its warnings;
// 0 for a name it does not know or a retired name.
int32_t optionIdOfName(const char* name);

// ---- Option value texts ------------------------------------------------------
// Sets one option from its name (tokens[0]) and value tokens. line is the
// 1-based line of an option file, or negative for the text setter by name
// (its messages then have no line). tuner is 1 while a tuner file is read.
// Returns 1 when set (or a deprecated name was accepted), -1 after a value
// error (message printed), -3 for an unknown name; *type becomes 1 integer,
// 2 double, 3 string or 0 unknown. The caller holds the context mutex.
int setOptionFromTokens(QX_context* ctx, int line, int count, const char* const* tokens, int tuner, int* type);

// Reads an integer option value: 0 when tokens[0] is not name, 1 when
// accepted (*value set, or nothing to set for a tuner line naming the option
// alone), -1 after an error message. names (nameCount of them, null or empty
// for a position without a name) are the value names from position 0, which
// stands for first when first is negative and for 0 otherwise; a maximum of 0
// means none.
int parseIntOptionTokens(QX_context* ctx, const char* name, int line, int count, const char* const* tokens,
                         int32_t* value, const char* const* names, int nameCount, int32_t first, int32_t maximum,
                         int tuner);
// Double and string options of the text parser: 0 when tokens[0] names none
// of them, 1 when set, -1 after an error message.
int setDoubleOptionFromTokens(QX_context* ctx, int line, int count, const char* const* tokens, int tuner);
int setStringOptionFromTokens(QX_context* ctx, int line, int count, const char* const* tokens, int tuner);

}  // namespace quarix
