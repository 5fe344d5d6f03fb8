// Call log of the fake LP libraries: one line per call, read by the tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fakelp {

inline std::string& callLog() {
    static std::string log;
    return log;
}

inline void logCall(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void logCall(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    callLog() += buf;
    callLog() += '\n';
}

// What the next solve reports: a status, a second status for a re-solve,
// and the engine's basis codes.
struct Script {
    int status = 1;
    int secondStatus = 1;
    int solves = 0;
    int ncols = 0, nrows = 0;
    int cstat[16] = {};
    int rstat[16] = {};
};

inline Script& script() {
    static Script s;
    return s;
}

}  // namespace fakelp
