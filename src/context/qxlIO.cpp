// The single formatted-print path, the log file, the output directory check
// and the opening of output files under outdir.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "context/context_internal.h"
#include "params/option_values.h"

namespace quarix {

namespace {

// Delivers formatted messages to the application's callback or, following outmode, to the log
// file, the screen or both, and opens files under outdir. A callback takes precedence over
// outmode, and outlev 0 silences logPrintf entirely. Paths are joined without adding a separator,
// so checkOutdir should run before files are opened: it leaves outdir either null or ending in a
// slash. When the log file cannot be opened, outmode itself is switched to the screen, which
// redirects later messages.
const int kCallbackLimit = 1024;

void writeQdbgSeparator(FILE* f) {
    std::fputc('\n', f);
    for (int i = 0; i < 70; ++i) std::fputc('=', f);
    std::fputc('\n', f);
}

// Null is accepted because openLogFile passes the outname option, which is null when the default
// log name is used.
bool startsWithQdbg(const char* name) { return name != nullptr && std::strncmp(name, "qdbg_", 5) == 0; }

// Builds outdir + name in a context-owned buffer; the caller frees it.
char* buildPath(QX_context* ctx, const char* name) {
    const char* dir = ctx->opt.outdir ? ctx->opt.outdir : "";
    const size_t len = std::strlen(dir) + std::strlen(name);
    char* path = nullptr;
    // The extra byte holds the terminator: "out/" and "a.log" make 9 characters, so 10 bytes are
    // allocated and snprintf is given the same bound.
    allocCharArray(ctx, &path, static_cast<int64_t>(len) + 1);
    std::snprintf(path, len + 1, "%s%s", dir, name);
    return path;
}

}  // namespace

void logPrintf(QX_context* ctx, const char* fmt, ...) {
    if (ctx->opt.outlev == 0) return;
    va_list ap;
    if (ctx->putsCallback != nullptr) {
        // Messages for the callback are cut to 1024 characters; the streams below receive the full
        // text.
        char buf[kCallbackLimit + 1];
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        buf[kCallbackLimit] = '\0';
        ctx->putsCallback(buf, ctx->putsUserPtr);
        return;
    }
    const int mode = ctx->opt.outmode;
    if (mode == kOutmodeFile) {
        // In file mode a message is dropped when no log is open; it does not fall back to the
        // screen.
        if (ctx->logFile == nullptr) return;
        va_start(ap, fmt);
        std::vfprintf(ctx->logFile, fmt, ap);
        va_end(ap);
        std::fflush(ctx->logFile);
        return;
    }
    if (mode == kOutmodeScreen) {
        va_start(ap, fmt);
        std::vfprintf(stdout, fmt, ap);
        va_end(ap);
        std::fflush(stdout);
        return;
    }
    // Both: the log file gets the message first. It is flushed before the
    // screen is written so that the file never lags behind the screen, even
    // when standard output is line-buffered.
    if (ctx->logFile != nullptr) {
        va_start(ap, fmt);
        std::vfprintf(ctx->logFile, fmt, ap);
        va_end(ap);
        std::fflush(ctx->logFile);
    }
    // The arguments are started afresh because the file write above has already consumed the
    // earlier list.
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

void openLogFile(QX_context* ctx) {
    if (!(ctx->opt.outmode == kOutmodeFile || ctx->opt.outmode == kOutmodeBoth)) return;
    // An open log is left alone, so repeated calls neither truncate it nor lose its handle.
    if (ctx->opt.outlev == 0 || ctx->putsCallback != nullptr || ctx->logFile != nullptr) return;
    const char* name = ctx->opt.outname ? ctx->opt.outname : "quarix.log";
    char* path = buildPath(ctx, name);
    const bool append = ctx->opt.outappend == kOptionOn;
    FILE* f = std::fopen(path, append ? "a" : "w");
    if (f == nullptr) {
        std::fprintf(stderr, "Error opening %s.\n", path);
    } else if (append && startsWithQdbg(ctx->opt.outname)) {
        writeQdbgSeparator(f);
    }
    freeCharArray(&path);
    ctx->logFile = f;
    if (f == nullptr) {
        if (ctx->opt.outname)
            std::fprintf(stderr, "WARNING: Could not open file %s.\n", ctx->opt.outname);
        else
            std::fprintf(stderr, "WARNING: Could not open file quarix.log.\n");
        std::fprintf(stderr, "         Output will be sent to the screen (outmode=%d).\n", 0);
        ctx->opt.outmode = kOutmodeScreen;
    }
}

void closeLogFile(QX_context* ctx) {
    if (ctx->logFile != nullptr) {
        std::fclose(ctx->logFile);
        // Clearing the pointer makes a second call harmless. QXL_free relies on this, as it can
        // reach this function twice.
        ctx->logFile = nullptr;
    }
}

void checkOutdir(QX_context* ctx) {
    char* dir = ctx->opt.outdir;
    if (dir == nullptr) return;
    // The current directory is represented by a null outdir, so these spellings are simply
    // dropped.
    if (std::strcmp(dir, ".") == 0 || std::strcmp(dir, "./") == 0) {
        freeCharArray(&ctx->opt.outdir);
        return;
    }
    DIR* d = opendir(dir);
    if (d != nullptr) {
        closedir(d);
        const size_t len = std::strlen(dir);
        if (len > 0 && dir[len - 1] != '/') {
            // Growing may move the string, so dir must not be used afterwards. For "out", 5 bytes
            // are requested, with the slash at index 3 and the terminator at 4.
            allocCharArray(ctx, &ctx->opt.outdir, static_cast<int64_t>(len) + 2);
            ctx->opt.outdir[len] = '/';
            ctx->opt.outdir[len + 1] = '\0';
        }
        return;
    }
    // Saved at once, because the logging below may change errno.
    const int err = errno;
    logPrintf(ctx, "WARNING: Could not find outdir '%s'.\n", dir);
    if (err == ENOENT)
        logPrintf(ctx, "         Unix error = ENOENT (no such entry).\n");
    else if (err == ENOTDIR)
        logPrintf(ctx, "         Unix error = ENOTDIR (not a directory).\n");
    else if (err == EACCES)
        logPrintf(ctx, "         Unix error = EACCES (access denied).\n");
    else
        logPrintf(ctx, "         Unix error = %d\n", err);
    logPrintf(ctx, "         Output files will be in the current directory.\n");
    // Freed only now, since dir points at the same string and the warning prints it.
    freeCharArray(&ctx->opt.outdir);
}

FILE* openOutputFile(QX_context* ctx, const char* name, int useOutappend, int append) {
    char* path = buildPath(ctx, name);
    // With useOutappend equal to 1 the outappend option decides and append is ignored; otherwise
    // append must be exactly 1, or an existing file is truncated.
    const bool doAppend = (useOutappend == 1) ? (ctx->opt.outappend == kOptionOn) : (append == 1);
    FILE* f = std::fopen(path, doAppend ? "a" : "w");
    if (f == nullptr)
        std::fprintf(stderr, "Error opening %s.\n", path);
    else if (doAppend && startsWithQdbg(name))
        writeQdbgSeparator(f);
    freeCharArray(&path);
    // The result is null on failure; otherwise the caller has to close the stream.
    return f;
}

}  // namespace quarix

using namespace quarix;

extern "C" QX_API int QXL_set_puts_callback(QX_context* qc, QX_puts* fnPtr) {
    if (checkContext(qc, 0, "QXL_set_puts_callback") != 0) return QX_RC_BAD_QXPTR;
    // A null fnPtr removes the callback, and messages follow outmode again.
    qc->putsCallback = fnPtr;
    return 0;
}
