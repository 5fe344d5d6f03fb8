// The exports that open and close the plug-in and its instances.
#include <cstdlib>
#include <cstring>

#include "qxm_binder.h"
#include "qxm_messages.h"
#include "qxmlink.h"

namespace qxm {

// Users test the pointer first and then the single hook, so a seam may fill in just the hooks it
// needs.
QxmTestSeams* qxmTestSeams = nullptr;

// Frees what a solve holds: the solver context and the scratch arrays.
void qxmReleaseSolve(qxmLinkRecord* link) {
    // Every pointer is null afterwards, so qxmFree can call this again after qxmCallSolver has
    // done so. The context owns cb, which is therefore cleared and not freed.
    if (link->qc != nullptr) QX_free(&link->qc);
    link->qc = nullptr;
    link->cb = nullptr;
    std::free(link->indexScratch);
    std::free(link->flagScratch);
    std::free(link->gradScratch);
    link->indexScratch = nullptr;
    link->flagScratch = nullptr;
    link->gradScratch = nullptr;
}

}  // namespace qxm

using namespace qxm;

// Sets up the mutexes of all five binders; qxmFinalize is the counterpart that tears them down.
extern "C" QXM_EXPORT void qxmInitialize(void) {
    norv::mdxInitMutexes();
    norv::hvxInitMutexes();
    norv::setxInitMutexes();
    norv::audxInitMutexes();
    norv::namxInitMutexes();
}

extern "C" QXM_EXPORT void qxmFinalize(void) {
    norv::mdxFiniMutexes();
    norv::hvxFiniMutexes();
    norv::setxFiniMutexes();
    norv::audxFiniMutexes();
    norv::namxFiniMutexes();
}

// A non-null msg must have room for norv::kStringBufferSize characters. On failure *handle is null
// if handle was given.
extern "C" QXM_EXPORT int qxmCreate(void** handle, char* msg) {
    if (msg != nullptr) msg[0] = '\0';
    if (handle == nullptr) return 1;
    *handle = nullptr;
    // The zero fill matters: qxmFree and qxmReleaseSolve take a null pointer to mean there is
    // nothing to free.
    auto* link = static_cast<qxmLinkRecord*>(std::calloc(1, sizeof(qxmLinkRecord)));
    if (link != nullptr) clinkutilsCreate(&link->err);
    if (link == nullptr || link->err == nullptr) {
        std::free(link);
        if (msg != nullptr) copyCut(msg, norv::kStringBufferSize, "Out of memory!");
        return 1;
    }
    // Initialized only once both allocations have succeeded, so the failure path has no mutex to
    // destroy.
    pthread_mutex_init(&link->logMutex, nullptr);
    *handle = link;
    return 0;
}

// A null or already freed handle is ignored, since *handle is reset at the end.
extern "C" QXM_EXPORT void qxmFree(void** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    auto* link = static_cast<qxmLinkRecord*>(*handle);
    if (link->mdx != nullptr) {
        if (link->opt != nullptr) norv::setxFree(&link->opt);
        if (link->audx != nullptr) norv::audxFree(&link->audx);
    }
    // A ready step that failed after QX_new leaves its context here.
    qxmReleaseSolve(link);
    clinkutilsFree(&link->err);
    // The log callback locks this mutex through the link record, so it has to outlive the solver
    // context released above.
    pthread_mutex_destroy(&link->logMutex);
    std::free(link);
    *handle = nullptr;
}
