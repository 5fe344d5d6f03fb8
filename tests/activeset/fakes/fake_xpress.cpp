// A stand-in for the Xpress library: the entry points under their published
// names, each logging its call.
#include <cstring>

#include "fake_lp_log.h"

using fakelp::logCall;
using fakelp::script;

namespace {
// As handles only the addresses count; the values are never read.
int prob1, prob2, prob3;  // the third and later: a child's
int numProbs = 0;
const char* tag(const void* p) {
    return p == &prob1 ? "prob1" : p == &prob2 ? "prob2" : p == &prob3 ? "prob3" : "?";
}
}  // namespace

// Makes the next created problem prob1 again.
void fakelp::resetCounters() { numProbs = 0; }

FAKE_EXPORT int XPRSinit(const char* path) {
    // A null path is logged as a word, since passing null to %s is undefined.
    logCall("init %s", path == nullptr ? "null" : path);
    return 0;
}
FAKE_EXPORT int XPRSfree() {
    logCall("free");
    return 0;
}
FAKE_EXPORT int XPRScreateprob(void** prob) {
    *prob = numProbs == 0 ? &prob1 : numProbs == 1 ? &prob2 : &prob3;
    // Raised after the handle is chosen: counts 0, 1 and 2 give prob1, prob2 and prob3. Further
    // problems share prob3, and destroying one does not lower the count.
    ++numProbs;
    logCall("createprob %s", tag(*prob));
    return 0;
}
FAKE_EXPORT int XPRSdestroyprob(void* prob) {
    logCall("destroyprob %s", tag(prob));
    return 0;
}
FAKE_EXPORT int XPRScopyprob(void* d, void* s, const char*) {
    // Nothing is copied between the handles. The script is shared by all problems, so a copy gives
    // the same answers as its source.
    logCall("copyprob %s %s", tag(d), tag(s));
    return 0;
}
FAKE_EXPORT int XPRScopycontrols(void* d, void* s) {
    logCall("copycontrols %s %s", tag(d), tag(s));
    return 0;
}
FAKE_EXPORT int XPRSsetcheckedmode(int mode) {
    logCall("setcheckedmode %d", mode);
    return 0;
}
FAKE_EXPORT int XPRSsetintcontrol64(void* prob, int control, long long value) {
    logCall("setintcontrol64 %s %d %lld", tag(prob), control, value);
    return 0;
}
FAKE_EXPORT int XPRSsetdblcontrol(void* prob, int control, double value) {
    logCall("setdblcontrol %s %d %g", tag(prob), control, value);
    return 0;
}
FAKE_EXPORT int XPRSgetintattrib64(void* prob, int attrib, long long* value) {
    logCall("getintattrib64 %s %d", tag(prob), attrib);
    *value = attrib == 1010 ? script().status : 9;
    return 0;
}
FAKE_EXPORT int XPRSgetdblattrib(void* prob, int attrib, double* value) {
    logCall("getdblattrib %s %d", tag(prob), attrib);
    *value = 42.0;
    return 0;
}
FAKE_EXPORT int XPRSloadlp64(void* prob, const char* name, int ncols, int nrows, const char* type, const double* rhs,
                             const double* range, const double*, const long long* start, const int* cnt, const int*,
                             const double*, const double*, const double*) {
    // Reads the first and last row type, so nrows and ncols must be at least 1. start[ncols] is
    // the nonzero count. range may be null, and the log tells the two cases apart.
    logCall("loadlp64 %s %s %d %d %c%c %g %s %lld %d", tag(prob), name, ncols, nrows, type[0], type[nrows - 1], rhs[0],
            range == nullptr ? "noranges" : "ranges", start[ncols], cnt[0]);
    return 0;
}
FAKE_EXPORT int XPRSloadqp64(void* prob, const char* name, int ncols, int nrows, const char*, const double*,
                             const double*, const double*, const long long*, const int*, const int*, const double*,
                             const double*, const double*, long long nqtr, const int*, const int*, const double*) {
    // Reads none of the arrays, only the sizes and the name, so unlike XPRSloadlp64 it also takes
    // an empty problem.
    logCall("loadqp64 %s %s %d %d %lld", tag(prob), name, ncols, nrows, nqtr);
    return 0;
}
FAKE_EXPORT int XPRSloadbasis(void* prob, const int*, const int*) {
    logCall("loadbasis %s", tag(prob));
    return 0;
}
FAKE_EXPORT int XPRSgetbasis(void* prob, int* rstat, int* cstat) {
    logCall("getbasis %s", tag(prob));
    // The row array comes first in this signature, the reverse of CPXLgetbase. Both are int
    // pointers, so a swap would compile unnoticed. The scripted counts set how much is written.
    for (int j = 0; j < script().ncols; ++j) cstat[j] = script().cstat[j];
    for (int i = 0; i < script().nrows; ++i) rstat[i] = script().rstat[i];
    return 0;
}
FAKE_EXPORT int XPRSchgobj(void* prob, int count, const int*, const double*) {
    logCall("chgobj %s %d", tag(prob), count);
    return 0;
}
FAKE_EXPORT int XPRSchgmqobj64(void* prob, long long count, const int*, const int*, const double*) {
    logCall("chgmqobj64 %s %lld", tag(prob), count);
    return 0;
}
FAKE_EXPORT int XPRSchgbounds(void* prob, int count, const int*, const char* type, const double* bnd) {
    // Shows only the first change, so count must be at least 1 and the order of the caller's list
    // matters to the log.
    logCall("chgbounds %s %d %c %g", tag(prob), count, type[0], bnd[0]);
    return 0;
}
FAKE_EXPORT int XPRSchgrhs(void* prob, int count, const int*, const double*) {
    logCall("chgrhs %s %d", tag(prob), count);
    return 0;
}
FAKE_EXPORT int XPRSchgmcoef64(void* prob, long long count, const int*, const int*, const double*) {
    logCall("chgmcoef64 %s %lld", tag(prob), count);
    return 0;
}
FAKE_EXPORT int XPRSchgmcoef(void* prob, int count, const int*, const int*, const double*) {
    // Logged under a name of its own, so a test can tell this call from the 64-bit one.
    logCall("chgmcoef %s %d", tag(prob), count);
    return 0;
}
FAKE_EXPORT int XPRSgetqobj(void* prob, int, int, double* v) {
    logCall("getqobj %s", tag(prob));
    *v = 0;
    return 0;
}
FAKE_EXPORT int XPRSdelcols(void* prob, int count, const int* indices) {
    std::string list;
    // Each index brings its own leading space, which is why the format below has none before %s:
    // indices 3 and 5 give "delcols prob1 2 3 5". logCall cuts a line at 255 characters.
    for (int k = 0; k < count; ++k) list += " " + std::to_string(indices[k]);
    logCall("delcols %s %d%s", tag(prob), count, list.c_str());
    return 0;
}
FAKE_EXPORT int XPRSlpoptimize(void* prob, const char* flags) {
    // Does not raise script().solves, and XPRSgetintattrib64 reads only status, so a re-solve
    // reports the same status as the first.
    logCall("lpoptimize %s %s", tag(prob), flags);
    return 0;
}
FAKE_EXPORT int XPRSgetlpsol(void* prob, double* x, double*, double* duals, double* dj) {
    logCall("getlpsol %s", tag(prob));
    // The default answer, written first so that a scripted solution replaces it. With nx = 0 the
    // loop does nothing and 1.5 stays; with nx = 2 both x[0] and x[1] come from the script. The
    // dual and reduced cost are fixed either way.
    x[0] = 1.5;
    for (int j = 0; j < script().nx; ++j) x[j] = script().x[j];
    duals[0] = -2.5;
    dj[0] = 0.25;
    return 0;
}
