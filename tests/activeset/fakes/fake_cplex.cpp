// A stand-in for the CPLEX callable library: the entry points under their
// published names, each logging its call. Built without CPXLgetx when
// FAKE_LACK_ENTRY is defined.
#include <cstring>

#include "fake_lp_log.h"

using fakelp::logCall;
using fakelp::script;

namespace {
// Only the addresses of the four ints matter: they are handed out as opaque handles, and tag()
// turns them back into names, so the log reads the same from run to run.
int env1, env2, lp1, lp2;
int numEnvs = 0;
int failingOpen = 0;  // the environment opening that fails (1-based), 0 none
const char* tag(const void* p) {
    return p == &env1 ? "env1" : p == &env2 ? "env2" : p == &lp1 ? "lp1" : p == &lp2 ? "lp2" : "?";
}
}  // namespace

// Runs as the last step of fakeReset. The column count kept by lastCopyCols() is not cleared here.
void fakelp::resetCounters() {
    numEnvs = 0;
    failingOpen = 0;
}

FAKE_EXPORT void fakeFailOpen(int which) { failingOpen = which; }

FAKE_EXPORT void* CPXLopenCPLEX(int* status) {
    logCall("openCPLEX");
    // Counted before the test, so a failed opening uses up its number: with failingOpen = 1 the
    // first call returns null and the next one gets env2.
    ++numEnvs;
    *status = numEnvs == failingOpen ? 32201 : 0;
    if (*status != 0) return nullptr;
    // Closing never lowers numEnvs, so a reopening also gets env2, as does any opening after the
    // second.
    return numEnvs == 1 ? &env1 : &env2;
}
FAKE_EXPORT int CPXLcloseCPLEX(void** env) {
    // Logged first, because tag() needs the handle that the next statement clears.
    logCall("closeCPLEX %s", tag(*env));
    *env = nullptr;
    return 0;
}
FAKE_EXPORT const char* CPXLgeterrorstring(void*, int, char* buf) {
    std::strcpy(buf, "fake error");
    return buf;
}
FAKE_EXPORT void* CPXLcreateprob(void* env, int* status, const char* name) {
    *status = 0;
    logCall("createprob %s %s", tag(env), name);
    return env == &env1 ? &lp1 : &lp2;
}
FAKE_EXPORT int CPXLfreeprob(void* env, void** lp) {
    logCall("freeprob %s %s", tag(env), tag(*lp));
    *lp = nullptr;
    return 0;
}
FAKE_EXPORT int CPXLsetintparam(void* env, int which, int value) {
    logCall("setintparam %s %d %d", tag(env), which, value);
    return 0;
}
FAKE_EXPORT int CPXLsetdblparam(void* env, int which, double value) {
    logCall("setdblparam %s %d %g", tag(env), which, value);
    return 0;
}
// Carries the column count from CPXLcopylp to CPXLdelsetcols, whose arguments do not include it.
static int& lastCopyCols() {
    static int cols = 0;
    return cols;
}
FAKE_EXPORT int CPXLcopylp(void*, void* lp, int numCols, int numRows, int sense, const double*, const double* rhs,
                           const char* senses, const long long* beg, const int* cnt, const int*, const double*,
                           const double*, const double*, const double* rng) {
    lastCopyCols() = numCols;
    // Needs at least one row and one column and a non-null rng. beg must hold numCols + 1 entries,
    // the last being the nonzero count.
    logCall("copylp %s %d %d %d %c%c %g %lld %d %g", tag(lp), numCols, numRows, sense, senses[0],
            senses[numRows - 1], rhs[0], beg[numCols], cnt[0], rng[0]);
    return 0;
}
FAKE_EXPORT int CPXLchgobj(void*, void* lp, int count, const int* idx, const double*) {
    // Logs the last index, so count must be at least 1.
    logCall("chgobj %s %d %d", tag(lp), count, idx[count - 1]);
    return 0;
}
FAKE_EXPORT int CPXLchgcoeflist(void*, void* lp, long long count, const int*, const int*, const double*) {
    logCall("chgcoeflist %s %lld", tag(lp), count);
    return 0;
}
FAKE_EXPORT int CPXLchgrhs(void*, void* lp, int count, const int*, const double*) {
    logCall("chgrhs %s %d", tag(lp), count);
    return 0;
}
FAKE_EXPORT int CPXLchgbds(void*, void* lp, int count, const int*, const char* lu, const double* bd) {
    logCall("chgbds %s %d %c %g", tag(lp), count, lu[0], bd[0]);
    return 0;
}
FAKE_EXPORT int CPXLdelsetcols(void*, void* lp, int* delstat) {
    // The flags of the columns the last copy held.
    std::string flags;
    // One digit per column: delstat {0, 1, 1} is logged as 011. delstat is only read, and the
    // stored count stays that of the last copy.
    for (int j = 0; j < lastCopyCols(); ++j) flags += delstat[j] != 0 ? '1' : '0';
    logCall("delsetcols %s %s", tag(lp), flags.c_str());
    return 0;
}
FAKE_EXPORT int CPXLlpopt(void*, void* lp) {
    logCall("lpopt %s", tag(lp));
    // CPXLgetstat uses this count to tell a first solve from a re-solve.
    ++script().solves;
    return 0;
}
FAKE_EXPORT int CPXLsolution(void*, void* lp, int* stat, double* obj, double* x, double* pi, double*, double* dj) {
    logCall("solution %s", tag(lp));
    *stat = script().status;
    *obj = 42.0;
    x[0] = 1.5;
    pi[0] = -2.5;
    dj[0] = 0.25;
    return 0;
}
FAKE_EXPORT int CPXLgetstat(void*, void* lp) {
    logCall("getstat %s", tag(lp));
    // With status 1 and secondStatus 6 scripted, one solve gives 1, two or more give 6. fakeScript
    // leaves the count alone; fakeReset clears it.
    return script().solves > 1 ? script().secondStatus : script().status;
}
FAKE_EXPORT long long CPXLgetitcnt(void*, void* lp) {
    logCall("getitcnt %s", tag(lp));
    return 7;
}
FAKE_EXPORT int CPXLgetbase(void*, void* lp, int* cstat, int* rstat) {
    logCall("getbase %s", tag(lp));
    // The lengths come from the script, not from the copied LP; with nothing scripted both arrays
    // stay untouched.
    for (int j = 0; j < script().ncols; ++j) cstat[j] = script().cstat[j];
    for (int i = 0; i < script().nrows; ++i) rstat[i] = script().rstat[i];
    return 0;
}
#ifndef FAKE_LACK_ENTRY
FAKE_EXPORT int CPXLgetx(void*, void* lp, double*, int, int) {
    logCall("getx %s", tag(lp));
    return 0;
}
#endif
