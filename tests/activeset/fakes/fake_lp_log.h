// Call log of the fake LP libraries: one line per call, read by the tests.
// Included once per fake library.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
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
    // The LP solution the next solves return (the first nx columns); none
    // scripted keeps the fixed answer.
    double x[16] = {};
    int nx = 0;
};

inline Script& script() {
    static Script s;
    return s;
}

// The fake's own counters, reset with the log.
void resetCounters();

}  // namespace fakelp

// What the tests call: the log, a reset, and the script of the next answers.
FAKE_EXPORT const char* fakeLog() { return fakelp::callLog().c_str(); }
FAKE_EXPORT void fakeReset() {
    fakelp::callLog().clear();
    fakelp::script() = fakelp::Script();
    fakelp::resetCounters();
}
FAKE_EXPORT void fakeScript(int status, int secondStatus, const int* cstat, int ncols, const int* rstat, int nrows) {
    fakelp::Script& s = fakelp::script();
    s.status = status;
    s.secondStatus = secondStatus;
    s.ncols = ncols;
    s.nrows = nrows;
    std::memcpy(s.cstat, cstat, sizeof(int) * ncols);
    std::memcpy(s.rstat, rstat, sizeof(int) * nrows);
}
FAKE_EXPORT void fakeScriptSolution(const double* x, int n) {
    fakelp::Script& s = fakelp::script();
    s.nx = n;
    std::memcpy(s.x, x, sizeof(double) * n);
}
