// The solver callbacks that are not evaluations: output text, new point and
// MIP node.
#include <cstring>
#include <string>

#include "qxm_host.h"
#include "qxm_link.h"

namespace qxm {
namespace {

constexpr int kStopSolve = -504;  // the solver's "stopped by the user"

int stopIfAsked(void* user) {
    const auto* link = static_cast<const qxmLinkRecord*>(user);
    return norv::hvxTerminateGet(link->hvx) ? kStopSolve : 0;
}

class LineLock {
public:
    explicit LineLock(qxmLinkRecord* link) : m_(&link->logMutex) { pthread_mutex_lock(m_); }
    ~LineLock() { pthread_mutex_unlock(m_); }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    pthread_mutex_t* m_;
};

}  // namespace

// Collects the solver's output into lines: a piece without a final newline
// waits for the piece that ends its line. Text that would not fit the line
// buffer is written at once, so nothing is lost and the buffer never overflows.
int qxmCallbackLog(const char* text, void* user) {
    auto* link = static_cast<qxmLinkRecord*>(user);
    if (text == nullptr || link == nullptr) return 0;
    LineLock lock(link);
    std::string line = link->logLine;
    line += text;
    link->logLine[0] = '\0';
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        norv::hvxLogStat(link->hvx, line.c_str());
        return 0;
    }
    if (line.size() <= static_cast<size_t>(kTextBuffer - 1)) {
        std::memcpy(link->logLine, line.c_str(), line.size() + 1);
        return 0;
    }
    // Too long to hold: the complete lines go now, and the open rest stays
    // when it fits; a rest longer than the buffer is written as it stands.
    const size_t lastNewline = line.rfind('\n');
    std::string rest = line;
    if (lastNewline != std::string::npos) {
        norv::hvxLogStat(link->hvx, line.substr(0, lastNewline).c_str());
        rest = line.substr(lastNewline + 1);
    }
    if (rest.size() <= static_cast<size_t>(kTextBuffer - 1)) {
        std::memcpy(link->logLine, rest.c_str(), rest.size() + 1);
    } else {
        norv::hvxLogStat(link->hvx, rest.c_str());
    }
    return 0;
}

int qxmCallbackNewPoint(QX_context*, const double*, const double*, void* user) {
    return stopIfAsked(user);
}

int qxmCallbackMipNode(QX_context*, const double*, const double*, void* user) {
    return stopIfAsked(user);
}

}  // namespace qxm
