// The plug-in's view of NORV's five interface libraries: one process-wide
// function slot per entry (bound at run time by the binders of qxm_binder.h)
// and the binder operations of each interface.
#pragma once

#include <cstdint>

#include <cstdint>

namespace norv {

// NORV's type codes in the signature tables.
enum SignatureCode : int {
    S_NONE = 0,      // no result
    S_HANDLE = 1,
    S_INT = 3,
    S_INT_OUT = 4,
    S_DBL_ARR_IN = 5,
    S_DBL_ARR_OUT = 6,
    S_INT_ARR = 8,
    S_STR_IN = 11,
    S_STR_OUT = 12,
    S_DBL = 13,
    S_DBL_OUT = 14,
    S_BOOL = 15,
    S_INT_INOUT = 21,
    S_INT64 = 24,
    S_INT64_OUT = 25,
};

// Every string that a NORV entry writes goes into a buffer of this size.
constexpr int kStringBufferSize = 256;

#define QXM_ENTRY(name, cname, R, PARAMS, ...) \
    typedef R(*name##_t) PARAMS;               \
    extern name##_t name;
#include "qxm_audx_entries.inc"
#include "qxm_hvx_entries.inc"
#include "qxm_mdx_entries.inc"
#include "qxm_namx_entries.inc"
#include "qxm_setx_entries.inc"
#undef QXM_ENTRY

typedef int (*ErrorCallback_t)(int errorCount, const char* message);

// The operations of one binder, under the interface's prefix (mdxGetReady, ...).
#define QXM_DECLARE_BINDER(P)                                                            \
    void P##InitMutexes();                                                               \
    void P##FiniMutexes();                                                               \
    int P##GetReady(char* msg, int len);                                                 \
    int P##GetReadyD(const char* dir, char* msg, int len);                               \
    int P##GetReadyL(const char* libPath, char* msg, int len);                           \
    int P##Create(void** handle, char* msg, int len);                                    \
    int P##CreateD(void** handle, const char* dir, char* msg, int len);                  \
    int P##CreateL(void** handle, const char* libPath, char* msg, int len);              \
    int P##Free(void** handle);                                                          \
    int P##LibraryLoaded();                                                              \
    int P##LibraryUnload();                                                              \
    int P##CorrectLibraryVersion(char* msg, int len);                                    \
    int P##GetScreenIndicator();                                                         \
    int P##SetScreenIndicator(int flag);                                                 \
    int P##GetExceptionIndicator();                                                      \
    int P##SetExceptionIndicator(int flag);                                              \
    int P##GetExitIndicator();                                                           \
    int P##SetExitIndicator(int flag);                                                   \
    ErrorCallback_t P##GetErrorCallback();                                               \
    void P##SetErrorCallback(ErrorCallback_t callback);                                  \
    int P##GetAPIErrorCount();                                                           \
    void P##SetAPIErrorCount(int count);                                                 \
    void P##ErrorHandling(const char* message);

QXM_DECLARE_BINDER(mdx)
QXM_DECLARE_BINDER(hvx)
QXM_DECLARE_BINDER(setx)
QXM_DECLARE_BINDER(audx)
QXM_DECLARE_BINDER(namx)
#undef QXM_DECLARE_BINDER

// Creation with a directory handed to NORV's creator (mdx, hvx and namx only).
int mdxCreateDD(void** handle, const char* dir, char* msg, int len);
int hvxCreateDD(void** handle, const char* dir, char* msg, int len);
int namxCreateDD(void** handle, const char* dir, char* msg, int len);

// setx's load path, bound without a signature check after the version check.
typedef void (*setxSetLoadPath_t)(const char* path);
typedef void (*setxGetLoadPath_t)(char* buf);
extern setxSetLoadPath_t setxSetLoadPath;
extern setxGetLoadPath_t setxGetLoadPath;

}  // namespace norv
