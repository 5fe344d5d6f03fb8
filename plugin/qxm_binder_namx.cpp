// The binder of NORV's name-dictionary interface namx.
#include "qxm_binder.h"

namespace qxm {
extern HostBinder namxBinder;
}

namespace norv {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_STUB_ROW(namxBinder, name, R, PARAMS, __VA_ARGS__)
#include "qxm_namx_entries.inc"
#undef QXM_ENTRY
}  // namespace norv

namespace qxm {
namespace {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_TABLE_ROW(name, cname)
BinderEntry entries[] = {
#include "qxm_namx_entries.inc"
    {nullptr, 0, nullptr, 0, nullptr, nullptr}};
#undef QXM_ENTRY

// The binder is returned by value before any mutex is set up; binderInitMutexes later works on the
// mutexes inside namxBinder itself.
HostBinder makeBinder() {
    HostBinder b;
    b.prefix = "namx";
    b.baseName = "libnamxmdclib";
    b.version = 2;
    b.heads = {"namxXCreate", "CnamxXCreateD", "namxXFree", "CnamxXCheck", "CnamxXAPIVersion"};
    b.entries = entries;
    b.nEntries = static_cast<int>(sizeof entries / sizeof entries[0]) - 1;
    b.bindsLoadPath = false;
    return b;
}
}  // namespace

// Filled during static initialization, whose order across source files is not fixed, so
// initializers elsewhere must not rely on it.
HostBinder namxBinder = makeBinder();
}  // namespace qxm

QXM_BINDER_OPERATIONS(namx)

namespace norv {
int namxCreateDD(void** handle, const char* dir, char* msg, int len) {
    // The directory serves twice: first to find the library, then as the argument of its creator.
    // If a library is already loaded, only the second use has effect.
    if (!qxm::binderGetReady(&qxm::namxBinder, dir, nullptr, msg, len)) return 0;
    return qxm::binderCreate(&qxm::namxBinder, handle, dir != nullptr ? dir : "", msg, len);
}
}  // namespace norv
