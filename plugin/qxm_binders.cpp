// The five binders of NORV's interface libraries: what differs between them is
// the library, the interface version and the names of the head entries.
#include "qxm_binder.h"

namespace qxm {
namespace {

HostBinder makeBinder(const char* prefix, const char* baseName, int version, BinderHeads heads,
                      BinderEntry* entries, int nEntries, bool bindsLoadPath) {
    HostBinder b;
    b.prefix = prefix;
    b.baseName = baseName;
    b.version = version;
    b.heads = heads;
    b.entries = entries;
    b.nEntries = nEntries;
    b.bindsLoadPath = bindsLoadPath;
    return b;
}

}  // namespace
}  // namespace qxm

// The model object.
#define QXM_IFACE mdx
#define QXM_IFACE_ENTRIES "qxm_mdx_entries.inc"
#define QXM_IFACE_BASE "libomnixdclib"
#define QXM_IFACE_VERSION 26
#define QXM_IFACE_HEADS {"mdxXCreate", "CmdxXCreateD", "mdxXFree", "CmdxXCheck", "CmdxXAPIVersion"}
#define QXM_IFACE_LOADPATH false
#include "qxm_binder_define.inc"

// The environment.
#define QXM_IFACE hvx
#define QXM_IFACE_ENTRIES "qxm_hvx_entries.inc"
#define QXM_IFACE_BASE "libomnixdclib"
#define QXM_IFACE_VERSION 7
#define QXM_IFACE_HEADS {"hvxXCreate", "ChvxXCreateD", "hvxXFree", "ChvxXCheck", "ChvxXAPIVersion"}
#define QXM_IFACE_LOADPATH false
#include "qxm_binder_define.inc"

// The option definitions: head entries without the prefix, no XCreateD, and
// the load path after the version check.
#define QXM_IFACE setx
#define QXM_IFACE_ENTRIES "qxm_setx_entries.inc"
#define QXM_IFACE_BASE "libsetxdclib"
#define QXM_IFACE_VERSION 4
#define QXM_IFACE_HEADS {"XCreate", nullptr, "XFree", "CXCheck", "CXAPIVersion"}
#define QXM_IFACE_LOADPATH true
#include "qxm_binder_define.inc"

// The audit line: no XCreateD.
#define QXM_IFACE audx
#define QXM_IFACE_ENTRIES "qxm_audx_entries.inc"
#define QXM_IFACE_BASE "libomnixdclib"
#define QXM_IFACE_VERSION 5
#define QXM_IFACE_HEADS {"audxXCreate", nullptr, "audxXFree", "CaudxXCheck", "CaudxXAPIVersion"}
#define QXM_IFACE_LOADPATH false
#include "qxm_binder_define.inc"

// The name dictionary.
#define QXM_IFACE namx
#define QXM_IFACE_ENTRIES "qxm_namx_entries.inc"
#define QXM_IFACE_BASE "libnamxmdclib"
#define QXM_IFACE_VERSION 2
#define QXM_IFACE_HEADS {"namxXCreate", "CnamxXCreateD", "namxXFree", "CnamxXCheck", "CnamxXAPIVersion"}
#define QXM_IFACE_LOADPATH false
#include "qxm_binder_define.inc"

namespace norv {

setxSetLoadPath_t setxSetLoadPath = nullptr;
setxGetLoadPath_t setxGetLoadPath = nullptr;

// Creation with the directory handed to NORV's creator.
int mdxCreateDD(void** handle, const char* dir, char* msg, int len) {
    return qxm::binderCreateDD(&qxm::mdxBinder, handle, dir, msg, len);
}
int hvxCreateDD(void** handle, const char* dir, char* msg, int len) {
    return qxm::binderCreateDD(&qxm::hvxBinder, handle, dir, msg, len);
}
int namxCreateDD(void** handle, const char* dir, char* msg, int len) {
    return qxm::binderCreateDD(&qxm::namxBinder, handle, dir, msg, len);
}

}  // namespace norv
