// The release banner that opens a solve's output, and the release text that
// every report shows.
#include "context/context.h"
#include "context/reports.h"

namespace quarix {

namespace {

const char kEquals39[] = "=======================================";

}  // namespace

void releaseText(char* buf) { QXL_get_release(kReleaseTextLength, buf); }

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
