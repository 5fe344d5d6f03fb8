// Lines written to NORV's log and status channels (or to standard error while
// NORV's environment is not known).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

const char kContactLine[] = "*** Contact support@dovenra.example for help.";
constexpr int kPrefixMax = 32;

// "prefix" + the formatted message, the whole line cut to lineMax characters.
void formatLine(char* line, int lineMax, const char* prefix, const char* format, va_list ap) {
    const int n = std::snprintf(line, static_cast<size_t>(lineMax) + 1, "%s", prefix);
    std::vsnprintf(line + n, static_cast<size_t>(lineMax - n) + 1, format, ap);
}

// A status-channel line: con, the line without copy to the log's screen, coff.
void writeStatusLine(void* hvx, const char* line) {
    norv::hvxStatCon(hvx);
    norv::hvxLogStatNoC(hvx, line);
    norv::hvxStatCoff(hvx);
}

}  // namespace

void printError(void* hvx, int category, const char* format, ...) {
    if (category == ERR_NONE) return;
    const char* prefix = errorPrefix(category);
    if (prefix == nullptr) {
        std::fprintf(stderr, "### UNKNOWN ERROR CODE: %d\n", category);
        return;
    }
    // The prefix and at most 255 characters of message.
    char line[kPrefixMax + kTextBuffer];
    const int n = std::snprintf(line, sizeof line, "%s", prefix);
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line + n, kTextBuffer, format, ap);
    va_end(ap);
    if (hvx != nullptr) {
        writeStatusLine(hvx, line);
        if (category != ERR_CAPABILITY) norv::hvxLogStat(hvx, kContactLine);
    } else {
        std::fprintf(stderr, "%s\n%s\n", line, kContactLine);
    }
}

namespace {

// printWarning and printInfo: the prefix and the message, 255 characters in all.
void printPrefixed(void* hvx, const char* prefix, const char* format, va_list ap) {
    char line[kTextBuffer];
    formatLine(line, kTextBuffer - 1, prefix, format, ap);
    writeStatusLine(hvx, line);
}

}  // namespace

void printWarning(void* hvx, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    printPrefixed(hvx, "*** WARNING: ", format, ap);
    va_end(ap);
}

void printInfo(void* hvx, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    printPrefixed(hvx, "--- ", format, ap);
    va_end(ap);
}

void println(void* hvx, const char* format, ...) {
    char line[kTextBuffer];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    norv::hvxLogStat(hvx, line);
}

}  // namespace qxm
