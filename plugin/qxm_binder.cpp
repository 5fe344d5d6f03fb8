// The host-interface binder template: loading, version and signature checks,
// binding, objects, indicators and the error handling of the stubs.
#include "qxm_binder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qxm {
namespace {

// The process ends with this code when a stub is called (the plug-in's one end
// of the process: NORV gave an entry that the plug-in needs in another form).
constexpr int kStubExitCode = 123;

// Locking is skipped until binderInitMutexes has set the flag, so the binder also works without
// mutexes, but then calls from several threads are not serialized.
void GC_mutex_lock(HostBinder* b, pthread_mutex_t* m) {
    if (b->MutexIsInitialized) pthread_mutex_lock(m);
}

void GC_mutex_unlock(HostBinder* b, pthread_mutex_t* m) {
    if (b->MutexIsInitialized) pthread_mutex_unlock(m);
}

void GC_mutex_delete(pthread_mutex_t* m) {
    pthread_mutex_destroy(m);
    std::memset(static_cast<void*>(m), 0, sizeof *m);
}

// Holds libMutex for one operation.
class LibLock {
public:
    explicit LibLock(HostBinder* b) : b_(b) { GC_mutex_lock(b_, &b_->libMutex); }
    ~LibLock() { GC_mutex_unlock(b_, &b_->libMutex); }
    LibLock(const LibLock&) = delete;
    LibLock& operator=(const LibLock&) = delete;

private:
    HostBinder* b_;
};

void emptyMessage(char* msg, int len) {
    if (msg != nullptr && len > 0) msg[0] = '\0';
}

// The first dlerror call drops any older error, so the text read after a failed dlopen belongs to
// this call. RTLD_NOW makes unresolved symbols fail here and not at a later call.
void* loadLib(const char* path, std::string* message) {
    dlerror();
    void* h = dlopen(path, RTLD_NOW);
    if (h == nullptr) {
        const char* err = dlerror();
        *message = err != nullptr ? err : "unknown loader error";
    }
    return h;
}

// Looks the symbol up in lower case, unchanged and in upper case.
void* loadSym(void* lib, const char* name, std::string* message) {
    // Longer names fail before any lookup; 271 characters still pass.
    if (std::strlen(name) > static_cast<size_t>(kSymbolNameMax)) {
        *message = "symbol name too long";
        return nullptr;
    }
    const std::string plain = name;
    std::string lower = plain, upper = plain;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first form found wins: for "CmdxXCheck" the order is "cmdxxcheck", "CmdxXCheck",
    // "CMDXXCHECK". If all three fail, message keeps the error of the upper-case form.
    const std::string* forms[] = {&lower, &plain, &upper};
    for (const std::string* form : forms) {
        dlerror();
        void* p = dlsym(lib, form->c_str());
        const char* err = dlerror();
        // Success is judged by dlerror and not by p, because dlsym may return null for a symbol
        // that exists. The callers still treat a null result as missing.
        if (err == nullptr) return p;
        *message = err;
    }
    return nullptr;
}

// Slots have a different function pointer type per entry, so the address is copied as bytes
// through an untyped pointer.
void setSlot(void* slot, void* value) { std::memcpy(slot, &value, sizeof value); }

void setSlotToStub(const BinderEntry& e) {
    void (*stub)() = e.stub;
    std::memcpy(e.slot, &stub, sizeof stub);
}

// Back to the state before any load: every slot on its stub, no head bound.
void resetBinding(HostBinder* b) {
    // Only the bindings are reset; h and isLoaded stay as they are and are the caller's task.
    for (int i = 0; i < b->nEntries; ++i) setSlotToStub(b->entries[i]);
    b->XCreate = nullptr;
    b->XCreateD = nullptr;
    b->XFree = nullptr;
    b->XCheck = nullptr;
    b->XAPIVersion = nullptr;
    if (b->bindsLoadPath) {
        norv::setxSetLoadPath = nullptr;
        norv::setxGetLoadPath = nullptr;
    }
}

// Returns the code 2 of bindLibrary, so that a failed lookup can be reported and returned in one
// statement.
int missingSymbol(const char* name, const std::string& err, char* msg, int len) {
    const std::string text = std::string("Could not load symbol '") + name + "': " + err;
    copyCut(msg, len, text.c_str());
    return 2;
}

template <class F>
bool bindHead(HostBinder* b, const char* name, F* slot, std::string* err) {
    // A head that the interface lacks counts as bound and its slot stays null; this is how setx
    // and audx come to have no XCreateD.
    if (name == nullptr) return true;
    void* p = loadSym(b->h, name, err);
    if (p == nullptr) return false;
    std::memcpy(slot, &p, sizeof p);
    return true;
}

// Binds the head entries and the table; 0 loaded, 1 version refused, 2 a symbol
// is missing. On failure the library is closed again, so that a later call
// starts afresh.
int bindLibrary(HostBinder* b, char* msg, int len) {
    std::string err;
    const BinderHeads& hd = b->heads;
    const char* failed = nullptr;
    // The heads come first because the steps below call XAPIVersion and XCheck. The chain stops at
    // the first failure, so err and failed describe the same symbol.
    if (!bindHead(b, hd.create, &b->XCreate, &err)) failed = hd.create;
    else if (!bindHead(b, hd.createD, &b->XCreateD, &err)) failed = hd.createD;
    else if (!bindHead(b, hd.free, &b->XFree, &err)) failed = hd.free;
    else if (!bindHead(b, hd.check, &b->XCheck, &err)) failed = hd.check;
    else if (!bindHead(b, hd.apiVersion, &b->XAPIVersion, &err)) failed = hd.apiVersion;
    if (failed != nullptr) return missingSymbol(failed, err, msg, len);

    char text[norv::kStringBufferSize] = "";
    int compatible = 0;
    // A return of 0 refuses the version, and the library's own text becomes the message. No table
    // slot has been touched at this point.
    if (b->XAPIVersion(b->version, text, &compatible) == 0) {
        text[sizeof text - 1] = '\0';
        copyCut(msg, len, text);
        return 1;
    }
    if (b->bindsLoadPath) {
        void* set = loadSym(b->h, "CsetxSetLoadPath", &err);
        if (set == nullptr) return missingSymbol("CsetxSetLoadPath", err, msg, len);
        void* get = loadSym(b->h, "CsetxGetLoadPath", &err);
        if (get == nullptr) return missingSymbol("CsetxGetLoadPath", err, msg, len);
        std::memcpy(&norv::setxSetLoadPath, &set, sizeof set);
        std::memcpy(&norv::setxGetLoadPath, &get, sizeof get);
    }
    for (int i = 0; i < b->nEntries; ++i) {
        const BinderEntry& e = b->entries[i];
        text[0] = '\0';
        // The first code is the result, so a table row with 3 codes is checked as 2 arguments. A
        // refused signature does not fail the load: the entry stays on its stub, which reports the
        // reason when called.
        if (b->XCheck(e.name, e.nCodes - 1, e.codes, text) == 0) {
            setSlotToStub(e);
            continue;
        }
        const std::string symbol = std::string(e.cName ? "C" : "") + e.name;
        void* p = loadSym(b->h, symbol.c_str(), &err);
        // Here the signature was confirmed, so a missing symbol fails the whole load, unlike a
        // refused signature. Slots bound so far are put back by XLibraryLoad.
        if (p == nullptr) return missingSymbol(symbol.c_str(), err, msg, len);
        setSlot(e.slot, p);
    }
    return 0;
}

int XLibraryLoad(HostBinder* b, const char* path, char* msg, int len) {
    // An open handle counts as success without binding again. Code 1 stands for a failed dlopen as
    // well as for a refused version.
    if (b->h != nullptr) return 0;
    std::string err;
    b->h = loadLib(path, &err);
    if (b->h == nullptr) {
        const std::string text = std::string("Could not load shared library ") + path + ": " + err;
        copyCut(msg, len, text.c_str());
        return 1;
    }
    emptyMessage(msg, len);
    const int rc = bindLibrary(b, msg, len);
    if (rc != 0) {
        dlclose(b->h);
        b->h = nullptr;
        // bindLibrary can fail halfway through the table, so the slots already set must leave the
        // closed library and return to their stubs.
        resetBinding(b);
    }
    return rc;
}

int libloader(HostBinder* b, const char* dir, const char* file, char* msg, int len) {
    emptyMessage(msg, len);
    // Once a library is loaded, dir and file of later calls are ignored; another library needs
    // binderLibraryUnload first.
    if (b->isLoaded) return 1;
    char path[kLibPathBuffer];
    if (!binderLibraryPath(b, dir, file, path, msg, len)) return 0;
    b->isLoaded = XLibraryLoad(b, path, msg, len) == 0 ? 1 : 0;
    // The load path is handed over only by the call that really loads the library, and only for a
    // directory that is not empty.
    if (b->isLoaded && b->bindsLoadPath && dir != nullptr && dir[0] != '\0' &&
        norv::setxSetLoadPath != nullptr) {
        norv::setxSetLoadPath(dir);
    }
    return b->isLoaded;
}

}  // namespace

// At most len - 1 characters are copied: with len 5, "symbol" becomes "symb" plus the terminator.
// A null buffer or a len of 0 or less writes nothing, so callers may pass no message buffer.
void copyCut(char* buf, int len, const char* text) {
    if (buf == nullptr || len <= 0) return;
    const size_t room = static_cast<size_t>(len) - 1;
    const size_t n = std::min(std::strlen(text), room);
    std::memmove(buf, text, n);
    buf[n] = '\0';
}

// With dir "/opt/lib", no file and base "libsetxdclib" the path is "/opt/lib/libsetxdclib64.so".
// Without a directory it is a bare name, which dlopen looks for along its search path. The path
// argument must hold kLibPathBuffer characters: 511 and the terminator fit, 512 are refused.
bool binderLibraryPath(const HostBinder* b, const char* dir, const char* file, char* path,
                       char* msg, int len) {
    std::string p;
    if (dir != nullptr && dir[0] != '\0') {
        p = dir;
        if (p.back() != '/') p += '/';
    }
    if (file != nullptr && file[0] != '\0') {
        p += file;
    } else {
        p += b->baseName;
        p += "64.so";
    }
    if (p.size() > static_cast<size_t>(kLibPathBuffer - 1)) {
        // A cut path would name another file: refuse it.
        char text[128];
        std::snprintf(text, sizeof text, "Library path longer than %d characters",
                      kLibPathBuffer - 1);
        copyCut(msg, len, text);
        return false;
    }
    std::memcpy(path, p.c_str(), p.size() + 1);
    return true;
}

void binderInitMutexes(HostBinder* b) {
    if (b->MutexIsInitialized) return;
    const struct {
        pthread_mutex_t* m;
        const char* failure;
    } locks[] = {{&b->libMutex, "Problem initializing libMutex"},
                 {&b->objMutex, "Problem initializing objMutex"},
                 {&b->exceptMutex, "Problem initializing exceptMutex"}};
    for (const auto& l : locks) {
        // MutexIsInitialized is still 0 here, so the error handling does not try to lock
        // exceptMutex.
        if (pthread_mutex_init(l.m, nullptr) != 0) binderErrorHandling(b, l.failure);
    }
    b->MutexIsInitialized = 1;
}

void binderFiniMutexes(HostBinder* b) {
    if (b->MutexIsInitialized != 1) return;
    GC_mutex_delete(&b->libMutex);
    GC_mutex_delete(&b->objMutex);
    GC_mutex_delete(&b->exceptMutex);
    b->MutexIsInitialized = 0;
}

int binderGetReady(HostBinder* b, const char* dir, const char* file, char* msg, int len) {
    // The lock covers the whole load, so of several threads calling at once one loads and the
    // others then find isLoaded set.
    LibLock lock(b);
    return libloader(b, dir, file, msg, len);
}

int binderGetReadyL(HostBinder* b, const char* libPath, char* msg, int len) {
    if (libPath == nullptr) libPath = "";
    const size_t n = std::strlen(libPath);
    // This limit is for the argument alone. With nothing loaded yet, a path of 600 characters
    // passes here but is refused by binderLibraryPath.
    if (n > static_cast<size_t>(kLibPathArgMax)) {
        char text[128];
        std::snprintf(text, sizeof text, "Library path longer than %d characters", kLibPathArgMax);
        copyCut(msg, len, text);
        return 0;
    }
    std::string dir, file;
    // Splits at the last slash: "/opt/x/a.so" gives "/opt/x" and "a.so", while "/a.so" keeps "/"
    // as its directory. A path that ends in a slash leaves the file empty, which selects the
    // default file name.
    const char* slash = std::strrchr(libPath, '/');
    if (slash == nullptr) {
        file = libPath;
    } else {
        dir = slash == libPath ? std::string("/") : std::string(libPath, slash);
        file = slash + 1;
    }
    return binderGetReady(b, dir.c_str(), file.c_str(), msg, len);
}

// The library must be loaded before the call, since XCreate is called without a null check. A dir
// that is not null selects XCreateD even when it is empty.
int binderCreate(HostBinder* b, void** handle, const char* dir, char* msg, int len) {
    if (handle == nullptr) {
        copyCut(msg, len, "No handle slot given");
        return 0;
    }
    if (dir != nullptr) {
        if (b->XCreateD == nullptr) {
            copyCut(msg, len, "Error while creating object");
            return 0;
        }
        b->XCreateD(handle, dir);
    } else {
        b->XCreate(handle);
    }
    // The creators return nothing, so the handle alone tells whether an object was made. Only a
    // made object is counted, and the count keeps the library from being unloaded.
    if (*handle == nullptr) {
        copyCut(msg, len, "Error while creating object");
        return 0;
    }
    GC_mutex_lock(b, &b->objMutex);
    ++b->objectCount;
    GC_mutex_unlock(b, &b->objMutex);
    return 1;
}

int binderCreateDD(HostBinder* b, void** handle, const char* dir, char* msg, int len) {
    if (!binderGetReady(b, dir, nullptr, msg, len)) return 0;
    // A null dir becomes "" so that binderCreate takes XCreateD and not XCreate.
    return binderCreate(b, handle, dir != nullptr ? dir : "", msg, len);
}

// Call this once for each object from binderCreate: every call that passes the check lowers the
// count that binderLibraryUnload relies on.
int binderFree(HostBinder* b, void** handle) {
    if (b->XFree == nullptr || handle == nullptr) return 0;
    b->XFree(handle);
    GC_mutex_lock(b, &b->objMutex);
    --b->objectCount;
    GC_mutex_unlock(b, &b->objMutex);
    return 1;
}

int binderLibraryLoaded(HostBinder* b) {
    LibLock lock(b);
    return b->isLoaded;
}

// Returns 0 while objects are counted as open, and 1 also when nothing was loaded. objMutex is
// released before libMutex is taken, so the two are not held together here.
int binderLibraryUnload(HostBinder* b) {
    GC_mutex_lock(b, &b->objMutex);
    const bool open = b->objectCount > 0;
    GC_mutex_unlock(b, &b->objMutex);
    if (open) return 0;
    LibLock lock(b);
    if (b->isLoaded) {
        b->isLoaded = 0;
        dlclose(b->h);
        b->h = nullptr;
        resetBinding(b);  // no slot may point into the closed library
    }
    return 1;
}

int binderCorrectLibraryVersion(HostBinder* b, char* msg, int len) {
    emptyMessage(msg, len);
    if (!b->isLoaded) {
        copyCut(msg, len, "Library needs to be initialized first");
        return 0;
    }
    if (b->XAPIVersion == nullptr) {
        const char* head = b->heads.apiVersion;
        // Drops the leading export letter, so "CmdxXAPIVersion" is reported as "mdxXAPIVersion".
        const std::string text = std::string("Function ") + (head[0] == 'C' ? head + 1 : head) +
                                 " not found";
        copyCut(msg, len, text.c_str());
        return 0;
    }
    char text[norv::kStringBufferSize] = "";
    int compatible = 0;
    b->XAPIVersion(b->version, text, &compatible);
    text[sizeof text - 1] = '\0';
    copyCut(msg, len, text);
    // The compatible flag decides here, not the return value that bindLibrary tests. The library's
    // text goes to msg in both cases.
    return compatible == 1 ? 1 : 0;
}

void binderSetErrorCallback(HostBinder* b, norv::ErrorCallback_t callback) {
    GC_mutex_lock(b, &b->exceptMutex);
    b->ErrorCallBack = callback;
    GC_mutex_unlock(b, &b->exceptMutex);
}

// The steps are count, print, callback, exit. A callback result other than 0 ends the process even
// with ExitIndicator off; a result of 0 does not prevent the exit while ExitIndicator is on, its
// default.
void binderErrorHandling(HostBinder* b, const char* message) {
    ++b->APIErrorCount;
    if (b->ScreenIndicator) {
        std::fprintf(stdout, "%s\n", message);
        std::fflush(stdout);
    }
    GC_mutex_lock(b, &b->exceptMutex);
    // The callback runs with exceptMutex held, so it must not set the callback of the same binder,
    // which needs that lock.
    if (b->ErrorCallBack != nullptr && b->ErrorCallBack(b->APIErrorCount, message) != 0) {
        GC_mutex_unlock(b, &b->exceptMutex);
        std::exit(kStubExitCode);
    }
    GC_mutex_unlock(b, &b->exceptMutex);
    if (b->ExitIndicator) std::exit(kStubExitCode);
}

void binderStubCall(HostBinder* b, const char* name) {
    char text[norv::kStringBufferSize] = "";
    const BinderEntry* entry = nullptr;
    for (int i = 0; i < b->nEntries; ++i) {
        if (std::strcmp(b->entries[i].name, name) == 0) entry = &b->entries[i];
    }
    if (b->XCheck != nullptr && entry != nullptr) {
        // The check is run again just to get its text, because bindLibrary does not keep the
        // reason for a refusal.
        b->XCheck(entry->name, entry->nCodes - 1, entry->codes, text);
        text[sizeof text - 1] = '\0';
    } else {
        copyCut(text, sizeof text, "library not loaded");
    }
    const std::string message = std::string(name) + " could not be loaded: " + text;
    // If the error handling returns, the stub goes on and gives its caller a zero value of the
    // result type.
    binderErrorHandling(b, message.c_str());
}

}  // namespace qxm
