// Entry points of the two outside LP libraries, bound by name at run time,
// under their published signatures. Nothing of the vendors is needed to
// build: the types below are the published ones spelled in plain C++.
#pragma once

#include <cstdint>
#include <cstring>

#include "context/context.h"
#include "params/option_values.h"
#include <cstdio>

namespace quarix {

using CpxEnv = void*;
using CpxLp = void*;
using XprsProb = void*;

struct QxCplexApiTable {
    CpxEnv (*openCPLEX)(int* status);
    int (*closeCPLEX)(CpxEnv* env);
    const char* (*geterrorstring)(CpxEnv env, int code, char* buffer);
    CpxLp (*createprob)(CpxEnv env, int* status, const char* name);
    int (*freeprob)(CpxEnv env, CpxLp* lp);
    int (*setintparam)(CpxEnv env, int which, int value);
    int (*setdblparam)(CpxEnv env, int which, double value);
    int (*copylp)(CpxEnv env, CpxLp lp, int numCols, int numRows, int objSense, const double* obj,
                  const double* rhs, const char* sense, const long long* matbeg, const int* matcnt,
                  const int* matind, const double* matval, const double* lb, const double* ub,
                  const double* rngval);
    int (*chgobj)(CpxEnv env, CpxLp lp, int count, const int* indices, const double* values);
    int (*chgcoeflist)(CpxEnv env, CpxLp lp, long long count, const int* rows, const int* cols,
                       const double* values);
    int (*chgrhs)(CpxEnv env, CpxLp lp, int count, const int* indices, const double* values);
    int (*chgbds)(CpxEnv env, CpxLp lp, int count, const int* indices, const char* lu, const double* bd);
    int (*delsetcols)(CpxEnv env, CpxLp lp, int* delstat);
    int (*lpopt)(CpxEnv env, CpxLp lp);
    int (*solution)(CpxEnv env, CpxLp lp, int* lpstat, double* objval, double* x, double* pi, double* slack,
                    double* dj);
    int (*getstat)(CpxEnv env, CpxLp lp);
    long long (*getitcnt)(CpxEnv env, CpxLp lp);
    int (*getbase)(CpxEnv env, CpxLp lp, int* cstat, int* rstat);
    int (*getx)(CpxEnv env, CpxLp lp, double* x, int begin, int end);
};

struct QxXpressApiTable {
    int (*init)(const char* path);
    int (*free)();
    int (*createprob)(XprsProb* prob);
    int (*destroyprob)(XprsProb prob);
    int (*copyprob)(XprsProb dest, XprsProb src, const char* name);
    int (*copycontrols)(XprsProb dest, XprsProb src);
    int (*setcheckedmode)(int mode);
    int (*setintcontrol64)(XprsProb prob, int control, long long value);
    int (*setdblcontrol)(XprsProb prob, int control, double value);
    int (*getintattrib64)(XprsProb prob, int attrib, long long* value);
    int (*getdblattrib)(XprsProb prob, int attrib, double* value);
    int (*loadlp64)(XprsProb prob, const char* name, int ncols, int nrows, const char* rowType, const double* rhs,
                    const double* range, const double* obj, const long long* start, const int* colCount,
                    const int* rowIndex, const double* values, const double* lb, const double* ub);
    int (*loadqp64)(XprsProb prob, const char* name, int ncols, int nrows, const char* rowType, const double* rhs,
                    const double* range, const double* obj, const long long* start, const int* colCount,
                    const int* rowIndex, const double* values, const double* lb, const double* ub,
                    long long nqtr, const int* qcol1, const int* qcol2, const double* qval);
    int (*loadbasis)(XprsProb prob, const int* rowStatus, const int* colStatus);
    int (*getbasis)(XprsProb prob, int* rowStatus, int* colStatus);
    int (*chgobj)(XprsProb prob, int count, const int* indices, const double* values);
    int (*chgmqobj64)(XprsProb prob, long long count, const int* col1, const int* col2, const double* values);
    int (*chgbounds)(XprsProb prob, int count, const int* indices, const char* types, const double* values);
    int (*chgrhs)(XprsProb prob, int count, const int* indices, const double* values);
    int (*chgmcoef64)(XprsProb prob, long long count, const int* rows, const int* cols, const double* values);
    int (*chgmcoef)(XprsProb prob, int count, const int* rows, const int* cols, const double* values);
    int (*getqobj)(XprsProb prob, int col1, int col2, double* value);
    int (*delcols)(XprsProb prob, int count, const int* indices);
    int (*lpoptimize)(XprsProb prob, const char* flags);
    int (*getlpsol)(XprsProb prob, double* x, double* slack, double* duals, double* dj);
};

// A failed library call is reported on standard error at debug 1 with
// output on, and the routine goes on: the status query decides.
inline bool lpLibReportsFailures(const QX_context* ctx) {
    return ctx->opt.debug == kDebugProblem && ctx->opt.outlev > 0;
}
// fmt holds one %d for the call's result.
inline void lpLibCheck(const QX_context* ctx, int rc, const char* fmt) {
    if (rc != 0 && lpLibReportsFailures(ctx)) std::fprintf(stderr, fmt, rc);
}
inline void lpLibCheckPlain(const QX_context* ctx, int rc, const char* text) {
    if (rc != 0 && lpLibReportsFailures(ctx)) std::fputs(text, stderr);
}

// Binds the entries of `names` into `table` (pointers in the same order);
// prints "%s\n" with the loader's error and takes the fatal exit -501 at the
// first missing one.
void lpBindEntries(QX_context* ctx, void* lib, const char* const* names, int count, void** table);

// The record of an opened library (QxCplexApi, QxXpressApi): its handle and
// every entry of names bound, in the order of Api::fn.
template <class Api, int N>
Api* lpBindLibrary(QX_context* ctx, void* lib, const char* const (&names)[N]) {
    static_assert(sizeof(Api::fn) == N * sizeof(void*), "one pointer per entry");
    void* table[N];
    lpBindEntries(ctx, lib, names, N, table);
    void* rec = nullptr;
    allocBytes(ctx, &rec, sizeof(Api));
    Api* api = static_cast<Api*>(rec);
    api->library = lib;
    std::memcpy(&api->fn, table, sizeof table);
    return api;
}

}  // namespace quarix

struct QxCplexApi {
    void* library;  // dlopen handle
    quarix::QxCplexApiTable fn;
};
struct QxXpressApi {
    void* library;
    quarix::QxXpressApiTable fn;
};
