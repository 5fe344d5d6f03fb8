// Reports and output files of a solve (banner, iteration log, CSV file,
// final report, debug files).
#pragma once

struct QX_context;

namespace quarix {

void closeCsvFile(QX_context* ctx);

}  // namespace quarix
