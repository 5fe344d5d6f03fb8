// The stand-in of NORV's libnamxmdclib64.so: only its head entries (the
// plug-in reads names through mdx).
#include "standin.h"

using namespace standin;

extern "C" {
STANDIN_API void namxXCreate(void** h) {
    *h = new int(0);
    ++state().headObjects;
}
STANDIN_API void CnamxXCreateD(void** h, const char*) { namxXCreate(h); }
STANDIN_API void namxXFree(void** h) {
    delete static_cast<int*>(*h);
    *h = nullptr;
    --state().headObjects;
}
STANDIN_API int CnamxXCheck(const char* name, int nargs, const int* codes, char* msg) {
    return checkEntry("namx", name, nargs, codes, msg);
}
STANDIN_API int CnamxXAPIVersion(int api, char* msg, int* compatible) {
    return checkVersion("namx", api, msg, compatible);
}
}
