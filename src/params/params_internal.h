// Options: what only their own files (and tests) call.
#pragma once

#include "params/params.h"

namespace quarix {

// Releases the texts of every string option (the slots become null).
void freeOptionStrings(QX_context* ctx);

// A field above limit becomes replacement; quietly for maxtime_cpu and
// maxtime_real, with the warning for any other name.
void capDoubleOption(QX_context* ctx, const char* name, double* field, double limit, double replacement);

void copyMipOptions(QX_context* source, QX_context* target);

void copyThreadOptions(QX_context* source, QX_context* target);

// Reads an option file (tunerMode 0) or a tuner option file (tunerMode 1)
// from an open stream to its end, under the context mutex. Returns 0, -1
// when some line was refused, -516 for a bad context. In option-file mode
// *tunerRequested becomes 1 when the file named a tuner file and tuner is 1.
int QXL_load_param_filep(QX_context* ctx, FILE* stream, int tunerMode, int* tunerRequested);

// Writes every option with its documentation; 0, or -516 for a bad context.
int QXL_save_param_filep(QX_context* ctx, FILE* stream);

// 0 for a name that cannot be tuned, 1 for an option that needs listed
// values, 2 for an option with a range of its own (*first, *last; both -1
// otherwise).
int tuningOptionRange(const char* name, int32_t* first, int32_t* last);

// State of one tuner file read, kept by the line reader.
constexpr int kTunerMaxAlgorithms = 10;

struct TunerReadState {
    int32_t hessoptAtStart;
    int32_t numAlgorithms;  // of the pending algorithm line; 0 none
    double algorithms[kTunerMaxAlgorithms];
};

void beginTunerRead(QX_context* ctx, TunerReadState* state);

// One accepted tuner line: its tokens and the option type the text parser
// found (1 integer, 2 double, 3 string).
// -1 (after its message) for a listed value that is a number followed by
// other text; 0 otherwise.
int recordTuningLine(QX_context* ctx, TunerReadState* state, int count, const char* const* tokens, int type);

// Adds the pending algorithm list as the last entry.
void finishTunerRead(QX_context* ctx, TunerReadState* state);

// Type of a catalogue id (0 integer, 1 double, 2 string), -1 without a row.
int32_t optionTypeOfId(int32_t id);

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

// Catalogue name of an id (null for an id without a catalogue row).
const char* optionNameOfId(int32_t id);

}  // namespace quarix
