// The release banner that opens a solve's output, and the release text that
// every report shows.
#include <cstring>

#include "context/context.h"
#include "context/reports.h"

// The release text comes from the option catalogue. It is referenced weakly
// so that the reports link while the catalogue is built beside them; once
// quarix.h declares it, this declaration can go.
extern "C" __attribute__((weak)) void QXL_get_release(int length, char* release);

namespace quarix {

namespace {

const char kEquals39[] = "=======================================";

}  // namespace

void releaseText(char* buf) {
    if (QXL_get_release != nullptr) {
        QXL_get_release(kReleaseTextLength, buf);
        return;
    }
    std::strncpy(buf, "Quarix 13.2.0", kReleaseTextLength);
    buf[kReleaseTextLength] = '\0';
}

void printBanner(QX_context* ctx) {
    char release[kReleaseTextLength + 1];
    releaseText(release);
    logPrintf(ctx, "\n");
    logPrintf(ctx, "%s\n", kEquals39);
    logPrintf(ctx, "         Dovenra %s\n", release);
    logPrintf(ctx, "%s\n", kEquals39);
    logPrintf(ctx, "\n");
}

}  // namespace quarix
