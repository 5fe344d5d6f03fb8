// The end of a search: the "Final Statistics for MIP" report and the search
// statistics of the solve summary, both from the main context as the last
// status pass left it and the merged data of the final stamp.
#pragma once

#include <cstdint>

#include "treesearch/ts_machine_global_data.h"

struct cJSON;

namespace quarix {

void printCutStatisticsLine(QX_context* ctx, int32_t family, const MachineGlobalData::TimeStampData& data);
void printFinalReport(QX_context* ctx, const MachineGlobalData::TimeStampData& data, int64_t restarts);
void addCutStatisticsToJson(const MachineGlobalData::CutStatistics& block, cJSON* object);
// Adds "NLPBB" to the solve-summary object; nothing without one.
void addSearchStatisticsToJson(QX_context* ctx, const MachineGlobalData::TimeStampData& data, int64_t restarts);

}  // namespace quarix
