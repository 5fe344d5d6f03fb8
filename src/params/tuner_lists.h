// The tuner lists that a tuner option file fills and the tuner reads. The
// context holds them through ctx->par.tuner (created by the first tuner file
// load, released with the context).
#pragma once

#include <cstdint>

constexpr int kTunerMaxEntries = 150;
constexpr int kTunerMaxValues = 100;
constexpr int kTunerNameSize = 50;  // 49 characters and the terminating zero

// One option the tuner varies. The tuner turns a combination number c into
// the value position (c / stride) % valueCount of each entry.
struct QxTunerEntry {
    char name[kTunerNameSize];
    int64_t valueCount;
    int64_t stride;  // product of the value counts of the earlier entries
    int64_t type;    // 1 integer, 2 double
    double values[kTunerMaxValues];  // integers too
};

struct QxTunerLists {
    int32_t numEntries;
    int32_t maxValueCount;
    int32_t algorithmLast;    // the last entry is the algorithm list of the file
    int64_t numCombinations;  // product of all value counts, 1 for no entry;
                              // INT64_MAX stands for "too many to count"
    QxTunerEntry entries[kTunerMaxEntries];
    int32_t fileLoaded;       // some tuner file load opened its file
};

struct QX_context;

namespace quarix {
// Releases the context's tuner lists (null-safe).
void releaseTunerLists(QX_context* ctx);
}  // namespace quarix
