// The formatted-print path, the log file, the output directory check and
// the opening of output files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "context/context_internal.h"
#include "context_test_util.h"

using namespace quarix;
using qxtest::Ctx;
using qxtest::TempDir;

namespace {

// Writes the option directly and bypasses checkOutdir, so nothing adds a trailing slash. Callers
// that want a directory prefix therefore pass "/" at the end themselves.
void setOutdir(QX_context* qc, const std::string& dir) { setOwnedString(qc, &qc->opt.outdir, dir.c_str()); }

// Flushes first, because fstat sees only bytes that have left the stdio buffer. While a test
// captures standard output, descriptor 1 refers to the capture file, so the size is the number of
// bytes printed so far. A failed fstat gives -1.
long stdoutFileSize() {
    std::fflush(stdout);
    struct stat st;
    return fstat(1, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A log stream that notes how much had reached standard output by the time
// the log text itself was written out.
struct LogProbe {
    std::string text;
    // Negative means not yet measured: -1 before any write, -2 if fstat failed, in which case the
    // next write tries again.
    long stdoutSizeAtWrite = -1;
};

// Runs when stdio empties the log stream's buffer, which may be later than the print that filled
// it. The size of standard output is taken without flushing it, and once a size has been stored
// later writes leave it alone, so it belongs to the first chunk of log text.
ssize_t probeWrite(void* cookie, const char* buf, size_t n) {
    LogProbe* p = static_cast<LogProbe*>(cookie);
    if (p->stdoutSizeAtWrite < 0) {
        struct stat st;
        p->stdoutSizeAtWrite = fstat(1, &st) == 0 ? static_cast<long>(st.st_size) : -2;
    }
    p->text.append(buf, n);
    // Reporting the full n tells stdio that the whole chunk was consumed; a smaller count would be
    // treated as a write error.
    return static_cast<ssize_t>(n);
}

// Only the write hook is set, so the stream cannot be read or repositioned. The stream keeps the
// pointer p, so the probe must outlive it.
FILE* openProbe(LogProbe* p) {
    cookie_io_functions_t io{};
    io.write = probeWrite;
    return fopencookie(p, "w", io);
}

}  // namespace

TEST(LogPrintf, OutlevZeroPrintsNothingAnywhere) {
    TempDir dir;
    Ctx c;
    setOutdir(c, dir.path + "/");
    c->opt.outmode = 2;
    openLogFile(c);
    ASSERT_NE(c->logFile, nullptr);
    // Lowered only after the file is open, because openLogFile opens nothing at outlev 0. This way
    // the silence is tested with a real log at hand.
    c->opt.outlev = 0;
    testing::internal::CaptureStdout();
    logPrintf(c, "hidden %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Closing writes out any buffered text, so the file read that follows would show a message
    // that had slipped through.
    closeLogFile(c);
    EXPECT_EQ(qxtest::readFile(dir.file("quarix.log")), "");

    int calls = 0;
    // The lambda captures nothing, which lets it convert to a plain function pointer; the counter
    // travels through putsUserPtr instead.
    c->putsCallback = [](const char*, void* u) { ++*static_cast<int*>(u); return 0; };
    c->putsUserPtr = &calls;
    logPrintf(c, "hidden\n");
    EXPECT_EQ(calls, 0);
}

TEST(LogPrintf, CallbackReceivesAtMost1024CharactersAndTakesPrecedence) {
    TempDir dir;
    Ctx c;
    std::string out;
    qxtest::captureOutput(c, &out);
    const std::string longText(2000, 'q');
    logPrintf(c, "%s", longText.c_str());
    EXPECT_EQ(out, longText.substr(0, 1024));

    // With a callback set no log file is opened and nothing reaches stdout.
    out.clear();
    setOutdir(c, dir.path + "/");
    c->opt.outmode = 2;
    openLogFile(c);
    EXPECT_EQ(c->logFile, nullptr);
    testing::internal::CaptureStdout();
    logPrintf(c, "to the callback %s\n", "only");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(out, "to the callback only\n");
}

TEST(LogPrintf, OutmodesSendToScreenFileOrBoth) {
    TempDir dir;
    Ctx c;
    setOutdir(c, dir.path + "/");
    // Mode 0 prints to the screen, 1 to the file and 2 to both. No outname is set, so the file
    // takes the default name quarix.log.
    for (int mode : {0, 1, 2}) {
        c->opt.outmode = mode;
        openLogFile(c);
        EXPECT_EQ(c->logFile != nullptr, mode != 0);
        testing::internal::CaptureStdout();
        logPrintf(c, "mode %d\n", mode);
        const std::string screen = testing::internal::GetCapturedStdout();
        closeLogFile(c);
        const std::string file = qxtest::readFile(dir.file("quarix.log"));
        const std::string msg = "mode " + std::to_string(mode) + "\n";
        EXPECT_EQ(screen, mode == 1 ? "" : msg) << mode;
        // In mode 0 no file was created, so this also relies on readFile giving an empty string
        // for a path that does not exist.
        EXPECT_EQ(file, mode == 0 ? "" : msg) << mode;
        // Removed so that the text of mode 1 cannot show up in the file checked for mode 2.
        std::remove(dir.file("quarix.log").c_str());
    }
}

TEST(LogPrintf, BothModeWritesTheLogBeforeTheScreen) {
    Ctx c;
    LogProbe probe;
    c->opt.outmode = 2;
    // The stream is put in place by hand, without openLogFile, so no directory or file is
    // involved.
    c->logFile = openProbe(&probe);
    ASSERT_NE(c->logFile, nullptr);
    testing::internal::CaptureStdout();
    // Has to come after the capture starts, since that is when descriptor 1 is redirected to the
    // file being measured.
    const long before = stdoutFileSize();
    logPrintf(c, "first in the log\n");
    const long after = stdoutFileSize();
    const std::string screen = testing::internal::GetCapturedStdout();
    // Must happen while probe is alive. Locals are destroyed in reverse order, so probe goes
    // before c, and a stream still open then would hold a dangling pointer.
    closeLogFile(c);
    EXPECT_EQ(probe.text, "first in the log\n");
    EXPECT_EQ(screen, "first in the log\n");
    // Equality needs the log to leave its buffer inside logPrintf, ahead of any screen bytes. If
    // the log reached the probe after the screen text had arrived, the size would be before plus
    // the message length.
    EXPECT_EQ(probe.stdoutSizeAtWrite, before);
    EXPECT_EQ(after, before + static_cast<long>(screen.size()));
}

// Printing itself has no fallback: the switch to outmode 0 is made by a failed openLogFile, which
// is not called here.
TEST(LogPrintf, FileModeWithoutAnOpenLogDropsMessages) {
    Ctx c;
    c->opt.outmode = 1;
    testing::internal::CaptureStdout();
    logPrintf(c, "dropped\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(OpenLogFile, FailureFallsBackToTheScreenWithTwoWarnings) {
    TempDir dir;
    // A null outname exercises the default file name, the second pass a name set by the user.
    for (const char* outname : {static_cast<const char*>(nullptr), "mine.log"}) {
        Ctx c;
        const std::string missing = dir.path + "/no/such/dir/";
        setOutdir(c, missing);
        setOwnedString(c, &c->opt.outname, outname);
        c->opt.outmode = 1;
        testing::internal::CaptureStderr();
        openLogFile(c);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string name = outname ? outname : "quarix.log";
        // The first line gives the full path, directory and name joined as they stand, while the
        // warning uses the bare name. All of it goes to standard error.
        EXPECT_EQ(err, "Error opening " + missing + name + ".\n" + "WARNING: Could not open file " + name +
                           ".\n" + "         Output will be sent to the screen (outmode=0).\n");
        EXPECT_EQ(c->logFile, nullptr);
        // The option itself is rewritten, which is why the later logPrintf needs no special case
        // to reach the screen.
        EXPECT_EQ(c->opt.outmode, 0);
        testing::internal::CaptureStdout();
        logPrintf(c, "now on screen\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "now on screen\n");
    }
}

TEST(OpenLogFile, QdbgAppendGetsSeparatorAndTruncationReplacesOldText) {
    TempDir dir;
    Ctx c;
    setOutdir(c, dir.path + "/");
    setOwnedString(c, &c->opt.outname, "qdbg_run.log");
    c->opt.outmode = 1;
    c->opt.outappend = 1;
    qxtest::writeFile(dir.file("qdbg_run.log"), "old\n");
    openLogFile(c);
    logPrintf(c, "new\n");
    closeLogFile(c);
    // The separator lands between the old text and the new, because the name starts with qdbg_ and
    // the file was opened for appending.
    EXPECT_EQ(qxtest::readFile(dir.file("qdbg_run.log")), "old\n" + qxtest::qdbgSeparator() + "new\n");

    // An ordinary name gets no separator; outappend 0 truncates.
    setOwnedString(c, &c->opt.outname, "plain.log");
    qxtest::writeFile(dir.file("plain.log"), "old\n");
    openLogFile(c);
    logPrintf(c, "more\n");
    closeLogFile(c);
    EXPECT_EQ(qxtest::readFile(dir.file("plain.log")), "old\nmore\n");
    c->opt.outappend = 0;
    openLogFile(c);
    logPrintf(c, "fresh\n");
    closeLogFile(c);
    EXPECT_EQ(qxtest::readFile(dir.file("plain.log")), "fresh\n");

    // A qdbg_ file opened for truncation has no separator either.
    setOwnedString(c, &c->opt.outname, "qdbg_run.log");
    // The file still holds text from the first part of the test, so an empty result shows both the
    // truncation and the absence of a separator.
    openLogFile(c);
    closeLogFile(c);
    EXPECT_EQ(qxtest::readFile(dir.file("qdbg_run.log")), "");
}

TEST(OpenLogFile, DoesNothingUnlessTheOptionsAskForAFile) {
    TempDir dir;
    Ctx c;
    setOutdir(c, dir.path + "/");
    c->opt.outmode = 0;
    openLogFile(c);
    EXPECT_EQ(c->logFile, nullptr);
    c->opt.outmode = 1;
    // outmode now asks for a file, so outlev 0 alone is what keeps the log closed.
    c->opt.outlev = 0;
    openLogFile(c);
    EXPECT_EQ(c->logFile, nullptr);
    c->opt.outlev = 2;
    openLogFile(c);
    FILE* first = c->logFile;
    ASSERT_NE(first, nullptr);
    // An open log is not moved by a new name.
    setOwnedString(c, &c->opt.outname, "other.log");
    openLogFile(c);
    EXPECT_EQ(c->logFile, first);
}

TEST(CheckOutdir, NormalisesOrDropsTheDirectory) {
    TempDir dir;
    // Gives a path that exists but is no directory, to set ENOTDIR apart from the ENOENT of a
    // missing path.
    qxtest::writeFile(dir.file("afile"), "x");
    struct Case {
        std::string in;
        bool kept;  // else dropped (null)
        std::string messages;
    };
    const std::string tail = "         Output files will be in the current directory.\n";
    const Case cases[] = {
        {dir.path, true, ""},
        {dir.path + "/", true, ""},
        {".", false, ""},
        {"./", false, ""},
        {dir.path + "/missing",
         false,
         "WARNING: Could not find outdir '" + dir.path + "/missing'.\n" +
             "         Unix error = ENOENT (no such entry).\n" + tail},
        {dir.path + "/afile",
         false,
         "WARNING: Could not find outdir '" + dir.path + "/afile'.\n" +
             "         Unix error = ENOTDIR (not a directory).\n" + tail},
    };
    for (const Case& k : cases) {
        Ctx c;
        std::string out;
        qxtest::captureOutput(c, &out);
        setOutdir(c, k.in);
        checkOutdir(c);
        EXPECT_EQ(out, k.messages) << k.in;
        // Both spellings of the directory, with and without the slash, must end as the same string
        // with exactly one slash. Dropped directories become null, which stands for the current
        // directory.
        if (k.kept) {
            ASSERT_NE(c->opt.outdir, nullptr);
            EXPECT_EQ(std::string(c->opt.outdir), dir.path + "/");
        } else {
            EXPECT_EQ(c->opt.outdir, nullptr) << k.in;
        }
    }
    Ctx c;
    checkOutdir(c);  // not set: nothing to do
    EXPECT_EQ(c->opt.outdir, nullptr);
}

TEST(OpenOutputFile, ModeFollowsOutappendOrTheAppendFlag) {
    TempDir dir;
    // With useOutappend 1 the option decides and append is ignored: {1, 1, 2} truncates because
    // outappend is 2, not 1. With other values the append flag decides: {2, 1, 0} appends although
    // outappend is 0.
    struct Case {
        int useOutappend, append, outappend;
        bool appends;
    } cases[] = {{1, -1, 1, true}, {1, -1, 0, false}, {1, 1, 2, false}, {0, 0, 1, false},
                 {0, 1, 0, true},  {2, 1, 0, true},   {-1, 0, 1, false}};
    for (const Case& k : cases) {
        Ctx c;
        setOutdir(c, dir.path + "/");
        c->opt.outappend = k.outappend;
        qxtest::writeFile(dir.file("out.txt"), "old\n");
        FILE* f = openOutputFile(c, "out.txt", k.useOutappend, k.append);
        ASSERT_NE(f, nullptr);
        std::fputs("new\n", f);
        std::fclose(f);
        EXPECT_EQ(qxtest::readFile(dir.file("out.txt")), k.appends ? "old\nnew\n" : "new\n")
            << k.useOutappend << " " << k.append << " " << k.outappend;
    }
}

TEST(OpenOutputFile, QdbgSeparatorAndFailureMessage) {
    TempDir dir;
    Ctx c;
    setOutdir(c, dir.path + "/");
    // The file does not exist yet, so the separator is written on every appending open of a qdbg_
    // name, not just when there is older text to divide from.
    FILE* f = openOutputFile(c, "qdbg_barrier.txt", 0, 1);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(qxtest::readFile(dir.file("qdbg_barrier.txt")), qxtest::qdbgSeparator());

    setOutdir(c, dir.path + "/gone/");
    testing::internal::CaptureStderr();
    EXPECT_EQ(openOutputFile(c, "x.txt", 1, -1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening " + dir.path + "/gone/x.txt.\n");

    // Without outdir the name is used as it is.
    setOutdir(c, dir.path + "/");
    // Drops the directory just set. Were it still in use, the error text below would show it in
    // front of the given path.
    freeCharArray(&c->opt.outdir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(openOutputFile(c, (dir.path + "/none/y.txt").c_str(), 0, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening " + dir.path + "/none/y.txt.\n");
}
