// The binder of NORV's model-object interface mdx.
#include "qxm_binder.h"

namespace qxm {
extern HostBinder mdxBinder;
}

namespace norv {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_STUB_ROW(mdxBinder, name, R, PARAMS, __VA_ARGS__)
#include "qxm_mdx_entries.inc"
#undef QXM_ENTRY
}  // namespace norv

namespace qxm {
namespace {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_TABLE_ROW(name, cname)
BinderEntry entries[] = {
#include "qxm_mdx_entries.inc"
    {nullptr, 0, nullptr, 0, nullptr, nullptr}};
#undef QXM_ENTRY

// The fields from prefix to bindsLoadPath have no default in HostBinder, so each must be set here.
HostBinder makeBinder() {
    HostBinder b;
    b.prefix = "mdx";
    // The hvx and audx binders name the same library. Each binder opens and closes its own handle,
    // and dlopen counts references, so unloading one does not unmap the library under another.
    b.baseName = "libomnixdclib";
    b.version = 26;
    b.heads = {"mdxXCreate", "CmdxXCreateD", "mdxXFree", "CmdxXCheck", "CmdxXAPIVersion"};
    b.entries = entries;
    b.nEntries = static_cast<int>(sizeof entries / sizeof entries[0]) - 1;
    b.bindsLoadPath = false;
    return b;
}
}  // namespace

HostBinder mdxBinder = makeBinder();
}  // namespace qxm

QXM_BINDER_OPERATIONS(mdx)

namespace norv {
int mdxCreateDD(void** handle, const char* dir, char* msg, int len) {
    // On failure nothing is created and the loader's message stays in msg.
    if (!qxm::binderGetReady(&qxm::mdxBinder, dir, nullptr, msg, len)) return 0;
    return qxm::binderCreate(&qxm::mdxBinder, handle, dir != nullptr ? dir : "", msg, len);
}
}  // namespace norv
