// The template every host-interface binder follows: open NORV's library at run
// time, check its interface version and each entry's signature, and bind every
// entry to its process-wide slot (or to the entry's stub when NORV does not
// confirm the signature). The binders of the five interfaces hold
// the tables and the prefixed operations of qxm_host.h (qxm_binders.cpp, one
// qxm_binder_define.inc per interface).
#pragma once

#include <pthread.h>

#include "qxm_host.h"

namespace qxm {

// Longest library path the loader builds (plus the terminator), and the longest
// path mdxGetReadyL accepts.
constexpr int kLibPathBuffer = 512;
constexpr int kLibPathArgMax = 1023;
// Longest symbol name looked up.
constexpr int kSymbolNameMax = 271;

typedef void (*XCreate_t)(void** handle);
typedef void (*XCreateD_t)(void** handle, const char* dir);
typedef void (*XFree_t)(void** handle);
typedef int (*XCheck_t)(const char* name, int nargs, const int* codes, char* msg);
typedef int (*XAPIVersion_t)(int api, char* msg, int* compatible);

// One entry of a binder's table.
struct BinderEntry {
    const char* name;
    int cName;          // exported as "C" + name
    const int* codes;   // result, then each argument after the handle
    int nCodes;
    void* slot;         // address of the entry's function slot
    void (*stub)();     // the entry's stub, as a generic function pointer
};

// Names of the head entries; a null name means the interface has no such head.
struct BinderHeads {
    const char* create;
    const char* createD;
    const char* free;
    const char* check;
    const char* apiVersion;
};

// The process-wide state of one binder.
struct HostBinder {
    const char* prefix;
    const char* baseName;
    int version;
    BinderHeads heads;
    BinderEntry* entries;
    int nEntries;
    bool bindsLoadPath;  // setx: SetLoadPath/GetLoadPath after the version check

    void* h = nullptr;
    int isLoaded = 0;
    int objectCount = 0;
    int MutexIsInitialized = 0;
    pthread_mutex_t libMutex{};
    pthread_mutex_t objMutex{};
    pthread_mutex_t exceptMutex{};
    int ScreenIndicator = 1;
    int ExceptionIndicator = 0;
    int ExitIndicator = 1;
    norv::ErrorCallback_t ErrorCallBack = nullptr;
    int APIErrorCount = 0;

    XCreate_t XCreate = nullptr;
    XCreateD_t XCreateD = nullptr;
    XFree_t XFree = nullptr;
    XCheck_t XCheck = nullptr;
    XAPIVersion_t XAPIVersion = nullptr;
};

// Generic operations behind the prefixed ones.
void binderInitMutexes(HostBinder* b);
void binderFiniMutexes(HostBinder* b);
int binderGetReady(HostBinder* b, const char* dir, const char* file, char* msg, int len);
int binderGetReadyL(HostBinder* b, const char* libPath, char* msg, int len);
// Creates an object with XCreate, or with XCreateD and dir when dir is not null.
int binderCreate(HostBinder* b, void** handle, const char* dir, char* msg, int len);
// GetReady with the directory, then XCreateD with it.
int binderCreateDD(HostBinder* b, void** handle, const char* dir, char* msg, int len);
int binderFree(HostBinder* b, void** handle);
int binderLibraryLoaded(HostBinder* b);
int binderLibraryUnload(HostBinder* b);
int binderCorrectLibraryVersion(HostBinder* b, char* msg, int len);
void binderSetErrorCallback(HostBinder* b, norv::ErrorCallback_t callback);
void binderErrorHandling(HostBinder* b, const char* message);
// The body of every stub: reports why the entry could not be bound.
void binderStubCall(HostBinder* b, const char* name);

// The path the loader opens: the directory (with "/" added unless it ends with
// one) and the file name, or the default file name base + "64.so". Returns false,
// with the reason in msg, when the path would not fit the path buffer.
bool binderLibraryPath(const HostBinder* b, const char* dir, const char* file, char* path,
                       char* msg, int len);

// Copies text into buf (len characters in all), cut so that it always ends.
void copyCut(char* buf, int len, const char* text);

template <class T>
T zeroOf() {
    return T();
}
template <>
inline void zeroOf<void>() {}

}  // namespace qxm

// The slots, stubs and table rows of one interface's entries file, for
// qxm_binder_define.inc: QXM_STUB_ROW inside namespace norv, QXM_TABLE_ROW
// inside the table.
#define QXM_STUB_ROW(BINDER, name, R, PARAMS, ...)       \
    static R name##Stub PARAMS {                          \
        qxm::binderStubCall(&qxm::BINDER, #name);         \
        return qxm::zeroOf<R>();                          \
    }                                                     \
    name##_t name = name##Stub;                           \
    static const int name##Codes[] = {__VA_ARGS__};
#define QXM_TABLE_ROW(name, cname)                                                       \
    {#name, cname, norv::name##Codes,                                                    \
     static_cast<int>(sizeof norv::name##Codes / sizeof norv::name##Codes[0]),           \
     static_cast<void*>(&norv::name), reinterpret_cast<void (*)()>(&norv::name##Stub)},

// The prefixed operations of qxm_host.h for binder P##Binder.
#define QXM_BINDER_OPERATIONS(P)                                                         \
    namespace norv {                                                                     \
    void P##InitMutexes() { qxm::binderInitMutexes(&qxm::P##Binder); }                   \
    void P##FiniMutexes() { qxm::binderFiniMutexes(&qxm::P##Binder); }                   \
    int P##GetReady(char* msg, int len) {                                                \
        return qxm::binderGetReady(&qxm::P##Binder, nullptr, nullptr, msg, len);         \
    }                                                                                    \
    int P##GetReadyD(const char* dir, char* msg, int len) {                              \
        return qxm::binderGetReady(&qxm::P##Binder, dir, nullptr, msg, len);             \
    }                                                                                    \
    int P##GetReadyL(const char* libPath, char* msg, int len) {                          \
        return qxm::binderGetReadyL(&qxm::P##Binder, libPath, msg, len);                 \
    }                                                                                    \
    int P##Create(void** handle, char* msg, int len) {                                   \
        if (!qxm::binderGetReady(&qxm::P##Binder, nullptr, nullptr, msg, len)) return 0; \
        return qxm::binderCreate(&qxm::P##Binder, handle, nullptr, msg, len);            \
    }                                                                                    \
    int P##CreateD(void** handle, const char* dir, char* msg, int len) {                 \
        if (!qxm::binderGetReady(&qxm::P##Binder, dir, nullptr, msg, len)) return 0;     \
        return qxm::binderCreate(&qxm::P##Binder, handle, nullptr, msg, len);            \
    }                                                                                    \
    int P##CreateL(void** handle, const char* libPath, char* msg, int len) {             \
        if (!qxm::binderGetReadyL(&qxm::P##Binder, libPath, msg, len)) return 0;         \
        return qxm::binderCreate(&qxm::P##Binder, handle, nullptr, msg, len);            \
    }                                                                                    \
    int P##Free(void** handle) { return qxm::binderFree(&qxm::P##Binder, handle); }      \
    int P##LibraryLoaded() { return qxm::binderLibraryLoaded(&qxm::P##Binder); }         \
    int P##LibraryUnload() { return qxm::binderLibraryUnload(&qxm::P##Binder); }         \
    int P##CorrectLibraryVersion(char* msg, int len) {                                   \
        return qxm::binderCorrectLibraryVersion(&qxm::P##Binder, msg, len);              \
    }                                                                                    \
    int P##GetScreenIndicator() { return qxm::P##Binder.ScreenIndicator; }               \
    int P##SetScreenIndicator(int flag) {                                                \
        return qxm::P##Binder.ScreenIndicator = flag != 0;                               \
    }                                                                                    \
    int P##GetExceptionIndicator() { return qxm::P##Binder.ExceptionIndicator; }         \
    int P##SetExceptionIndicator(int flag) {                                             \
        return qxm::P##Binder.ExceptionIndicator = flag != 0;                            \
    }                                                                                    \
    int P##GetExitIndicator() { return qxm::P##Binder.ExitIndicator; }                   \
    int P##SetExitIndicator(int flag) { return qxm::P##Binder.ExitIndicator = flag != 0; } \
    ErrorCallback_t P##GetErrorCallback() { return qxm::P##Binder.ErrorCallBack; }       \
    void P##SetErrorCallback(ErrorCallback_t callback) {                                 \
        qxm::binderSetErrorCallback(&qxm::P##Binder, callback);                          \
    }                                                                                    \
    int P##GetAPIErrorCount() { return qxm::P##Binder.APIErrorCount; }                   \
    void P##SetAPIErrorCount(int count) { qxm::P##Binder.APIErrorCount = count; }        \
    void P##ErrorHandling(const char* message) {                                         \
        qxm::binderErrorHandling(&qxm::P##Binder, message);                              \
    }                                                                                    \
    }
