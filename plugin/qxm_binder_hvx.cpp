// The binder of NORV's environment interface hvx.
#include "qxm_binder.h"

namespace qxm {
extern HostBinder hvxBinder;
}

namespace norv {
// The entries file is read twice: here each row becomes a stub, a slot that starts on that stub
// and a code array; below it becomes a table row pointing at these.
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_STUB_ROW(hvxBinder, name, R, PARAMS, __VA_ARGS__)
#include "qxm_hvx_entries.inc"
#undef QXM_ENTRY
}  // namespace norv

namespace qxm {
namespace {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_TABLE_ROW(name, cname)
BinderEntry entries[] = {
#include "qxm_hvx_entries.inc"
    {nullptr, 0, nullptr, 0, nullptr, nullptr}};
#undef QXM_ENTRY

HostBinder makeBinder() {
    HostBinder b;
    b.prefix = "hvx";
    b.baseName = "libomnixdclib";
    b.version = 7;
    b.heads = {"hvxXCreate", "ChvxXCreateD", "hvxXFree", "ChvxXCheck", "ChvxXAPIVersion"};
    b.entries = entries;
    // Takes off the closing null row: 3 entries make an array of 4, and nEntries is 3.
    b.nEntries = static_cast<int>(sizeof entries / sizeof entries[0]) - 1;
    b.bindsLoadPath = false;
    return b;
}
}  // namespace

HostBinder hvxBinder = makeBinder();
}  // namespace qxm

QXM_BINDER_OPERATIONS(hvx)

namespace norv {
int hvxCreateDD(void** handle, const char* dir, char* msg, int len) {
    if (!qxm::binderGetReady(&qxm::hvxBinder, dir, nullptr, msg, len)) return 0;
    // The empty string in place of null makes binderCreate choose XCreateD.
    return qxm::binderCreate(&qxm::hvxBinder, handle, dir != nullptr ? dir : "", msg, len);
}
}  // namespace norv
