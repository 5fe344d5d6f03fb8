// Reading NORV's option definitions and the user's option file through setx.
#include <cstdio>
#include <cstring>
#include <string>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

// setx message kinds at or above this one (9 apart) are NORV's own bookkeeping.
constexpr int kFirstSkippedKind = 8;
constexpr int kShownKindAboveSkip = 9;

// Writes setx's collected messages to the log (kinds filtered when asked).
void flushMessages(void* hvx, void* opt, bool filterKinds) {
    norv::hvxStatCon(hvx);
    const int count = norv::setxMessageCount(opt);
    for (int i = 1; i <= count; ++i) {
        char text[norv::kStringBufferSize] = "";
        int kind = 0;
        norv::setxGetMessage(opt, i, text, &kind);
        text[sizeof text - 1] = '\0';
        if (!filterKinds || kind < kFirstSkippedKind || kind == kShownKindAboveSkip) {
            norv::hvxLogStat(hvx, text);
        }
    }
    norv::hvxStatCoff(hvx);
    norv::setxClearMessages(opt);
}

}  // namespace

int optionInit(void* hvx, void* opt, const char* defName) {
    char sysDir[norv::kStringBufferSize] = "";
    norv::hvxGetStrOpt(hvx, "NameSysDir", sysDir);
    sysDir[sizeof sysDir - 1] = '\0';
    const std::string path = std::string(sysDir) + defName;
    if (path.size() > static_cast<size_t>(kTextBuffer - 1)) {
        // A cut path would name another file.
        printError(hvx, ERR_SETX, "Can't read '%s': the path is longer than %d characters",
                   defName, kTextBuffer - 1);
        return ERR_SETX;
    }
    const int failed = norv::setxReadDefinition(opt, path.c_str());
    flushMessages(hvx, opt, false);
    if (failed != 0) {
        printError(hvx, ERR_SETX, "Can't read '%s'", defName);
        return ERR_SETX;
    }
    norv::setxEOLOnlySet(opt, 1);
    norv::hvxSynchronizeOpt(hvx, opt);
    norv::setxClearMessages(opt);
    return 0;
}

int optionRead(void* hvx, void* opt, const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return 0;
    norv::hvxLogStat(hvx, "");
    norv::setxResetAllRecent(opt);
    norv::setxEchoSet(opt, 1);
    norv::setxReadParameterFile(opt, fileName);
    flushMessages(hvx, opt, true);
    norv::setxEchoSet(opt, 0);
    norv::hvxLogStat(hvx, "");
    return 0;
}

}  // namespace qxm
