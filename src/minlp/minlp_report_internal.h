// What the files of the final mixed-integer report share.
#pragma once

struct QX_context;

namespace quarix {

// The EXIT lines for the code (minlp_report_exit.cpp).
void printMipExitMessage(QX_context* ctx, int code);

}  // namespace quarix
