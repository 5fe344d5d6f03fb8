// Reading option files: one option per line, the name and its values
// separated by blanks or tabs, comments from a token that begins with "#".
// The same line reader takes tuner option files in tuner mode.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "context/context.h"
#include "params/option_values.h"
#include "params/params_internal.h"

namespace quarix {

namespace {

// Longest line, without its line end, that the reader takes.
constexpr size_t kMaxLineLength = 1023;
constexpr int kMaxTokens = 11;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

enum LineStatus { LINE_READ, LINE_TOO_LONG, LINE_NONE };

// Reads one line into buffer (kMaxLineLength + 2 bytes) without its line
// end (LF or CR LF). A longer line is read to its end and reported as too
// long with its first kMaxLineLength characters kept: its tail is never
// taken for a line of its own. A read error ends the file.
LineStatus readLine(FILE* stream, char* buffer) {
    size_t n = 0;
    bool any = false;
    bool overflow = false;
    int c;
    while ((c = std::getc(stream)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n < kMaxLineLength + 1)
            buffer[n++] = static_cast<char>(c);
        else
            overflow = true;
    }
    if (n > 0 && buffer[n - 1] == '\r' && !overflow) --n;
    const bool tooLong = overflow || n > kMaxLineLength;
    if (n > kMaxLineLength) n = kMaxLineLength;
    buffer[n] = '\0';
    if (!any) return LINE_NONE;
    return tooLong ? LINE_TOO_LONG : LINE_READ;
}

// Splits a line in place into at most kMaxTokens tokens. A token that
// begins with "#" ends the line (*comment becomes true). The last possible
// token is not cut at blanks: it runs to the end of the line, less the
// separators that end the line.
int splitLine(char* line, const char** tokens, bool* comment) {
    int count = 0;
    char* p = line;
    *comment = false;
    for (;;) {
        while (*p != '\0' && isSeparator(*p)) ++p;
        if (*p == '\0') break;
        if (*p == '#') {
            *comment = true;
            break;
        }
        tokens[count++] = p;
        if (count == kMaxTokens) {
            char* end = p + std::strlen(p);
            while (end > p && isSeparator(end[-1])) --end;
            *end = '\0';
            break;
        }
        while (*p != '\0' && !isSeparator(*p)) ++p;
        if (*p == '\0') break;
        *p++ = '\0';
    }
    return count;
}

void reportRefusedLine(QX_context* ctx, const char* name) {
    logPrintf(ctx, "ERROR: Quarix option '%s', was not set correctly.\n", name);
    logPrintf(ctx, "       This option will be ignored if the optimization continues.\n");
}

}  // namespace

int QXL_load_param_filep(QX_context* ctx, FILE* stream, int tunerMode, int* tunerRequested) {
    if (checkContext(ctx, 0, "QXL_load_param_filep") != 0) return QX_RC_BAD_QXPTR;
    ContextLock lock(&ctx->contextMutex);
    int flagScratch = 0;
    if (tunerRequested == nullptr) tunerRequested = &flagScratch;
    *tunerRequested = 0;
    int result = 0;
    bool namedTunerFile = false;
    TunerReadState tunerState{};
    if (tunerMode) beginTunerRead(ctx, &tunerState);
    const char* reader = tunerMode ? "QXL_load_tuner_file" : "QXL_load_param_file";

    char buffer[kMaxLineLength + 2];
    int lineNumber = 0;
    for (;;) {
        const LineStatus status = readLine(stream, buffer);
        if (status == LINE_NONE) break;
        ++lineNumber;
        const char* tokens[kMaxTokens];
        bool comment = false;
        const int count = splitLine(buffer, tokens, &comment);
        if (status == LINE_TOO_LONG && !comment) {
            // What lies beyond the buffer is unknown: refuse the whole line.
            logPrintf(ctx, "%s finds line %d longer than %d characters\n", reader, lineNumber,
                      static_cast<int>(kMaxLineLength));
            reportRefusedLine(ctx, count > 0 ? tokens[0] : "");
            result = -1;
            continue;
        }
        if (count == 0) continue;
        int type = 0;
        const int r = setOptionFromTokens(ctx, lineNumber, count, tokens, tunerMode, &type);
        if (r < 0) {
            reportRefusedLine(ctx, tokens[0]);
            result = -1;
            continue;
        }
        if (tunerMode) {
            if (recordTuningLine(ctx, &tunerState, count, tokens, type) < 0) {
                reportRefusedLine(ctx, tokens[0]);
                result = -1;
            }
        } else if (strcasecmp(tokens[0], "tuner_optionsfile") == 0)
            namedTunerFile = true;
    }
    if (tunerMode)
        finishTunerRead(ctx, &tunerState);
    else if (namedTunerFile && ctx->opt.tuner == kOptionOn)
        *tunerRequested = 1;
    return result;
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_load_param_file(QX_context* qc, const char* filename) {
    return qxGuard(qc, [&] {
        if (checkContext(qc, 0, "QXL_load_param_file") != 0) return QX_RC_BAD_QXPTR;
        if (qc->errorState) return QX_RC_ILLEGAL_CALL;
        if (qc->solving) {
            logPrintf(qc, "ERROR: Cannot call QXL_load_param_file while solving.\n");
            return QX_RC_ILLEGAL_CALL;
        }
        if (filename == nullptr) return QX_RC_NULL_POINTER;
        FILE* f = std::fopen(filename, "r");
        if (f == nullptr) {
            logPrintf(qc, "ERROR: Quarix could not open file '%s' for input.\n", filename);
            return QX_RC_OPEN_FILE_ERR;
        }
        int requested = 0;
        int rc = 0;
        try {
            rc = QXL_load_param_filep(qc, f, 0, &requested);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        int tunerRc = 0;
        if (requested && qc->opt.tuner_optionsfile != nullptr) {
            // The tuner file load replaces the option's text while it runs.
            const std::string tunerFile = qc->opt.tuner_optionsfile;
            tunerRc = QXL_load_tuner_file(qc, tunerFile.c_str());
        }
        std::fclose(f);
        return (rc < 0 || tunerRc < 0) ? QX_RC_BAD_PARAMINPUT : 0;
    });
}
