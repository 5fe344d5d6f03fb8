// The binder of NORV's audit interface audx.
#include "qxm_binder.h"

namespace qxm {
// Declared ahead because the stubs below refer to the binder, which is defined only after the
// table.
extern HostBinder audxBinder;
}

namespace norv {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_STUB_ROW(audxBinder, name, R, PARAMS, __VA_ARGS__)
#include "qxm_audx_entries.inc"
#undef QXM_ENTRY
}  // namespace norv

namespace qxm {
namespace {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) QXM_TABLE_ROW(name, cname)
// The closing null row keeps the array from being empty when the entries file has no rows;
// nEntries leaves it out.
BinderEntry entries[] = {
#include "qxm_audx_entries.inc"
    {nullptr, 0, nullptr, 0, nullptr, nullptr}};
#undef QXM_ENTRY

HostBinder makeBinder() {
    HostBinder b;
    b.prefix = "audx";
    b.baseName = "libomnixdclib";
    b.version = 5;
    // The null name means no creator with a directory, so XCreateD stays null after loading.
    b.heads = {"audxXCreate", nullptr, "audxXFree", "CaudxXCheck", "CaudxXAPIVersion"};
    b.entries = entries;
    b.nEntries = static_cast<int>(sizeof entries / sizeof entries[0]) - 1;
    b.bindsLoadPath = false;
    return b;
}
}  // namespace

HostBinder audxBinder = makeBinder();
}  // namespace qxm

QXM_BINDER_OPERATIONS(audx)
