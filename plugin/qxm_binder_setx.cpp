// The binder of NORV's option-definition interface setx.
#include "qxm_binder.h"

namespace qxm {
extern HostBinder setxBinder;
}

namespace norv {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_STUB_ROW(setxBinder, name, R, PARAMS, __VA_ARGS__)
#include "qxm_setx_entries.inc"
#undef QXM_ENTRY
}  // namespace norv

namespace qxm {
namespace {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_TABLE_ROW(name, cname)
BinderEntry entries[] = {
#include "qxm_setx_entries.inc"
    {nullptr, 0, nullptr, 0, nullptr, nullptr}};
#undef QXM_ENTRY

HostBinder makeBinder() {
    HostBinder b;
    b.prefix = "setx";
    b.baseName = "libsetxdclib";
    b.version = 4;
    // These heads carry no interface prefix, and the null name leaves this interface without
    // XCreateD.
    b.heads = {"XCreate", nullptr, "XFree", "CXCheck", "CXAPIVersion"};
    b.entries = entries;
    b.nEntries = static_cast<int>(sizeof entries / sizeof entries[0]) - 1;
    // Makes bindLibrary also look up the two load path functions; if either is missing, the load
    // fails.
    b.bindsLoadPath = true;
    return b;
}
}  // namespace

HostBinder setxBinder = makeBinder();
}  // namespace qxm

QXM_BINDER_OPERATIONS(setx)

namespace norv {
// Unlike the table slots, these two have no stub: they are null until a load succeeds and again
// after an unload, so test them before calling.
setxSetLoadPath_t setxSetLoadPath = nullptr;
setxGetLoadPath_t setxGetLoadPath = nullptr;
}  // namespace norv
