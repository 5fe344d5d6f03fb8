// The options a tuner file may vary: the names carrying N_TUNE, and the
// values of their option's tune column.
#include <cstdint>

#include "params/option_table.h"
#include "params/params_internal.h"

namespace quarix {

int tuningOptionRange(const char* name, int32_t* first, int32_t* last) {
    int32_t scratchFirst = 0, scratchLast = 0;
    if (first == nullptr) first = &scratchFirst;
    if (last == nullptr) last = &scratchLast;
    *first = -1;
    *last = -1;
    const OptionEntry* e = findOptionName(name, N_TUNE);
    const OptionEntry* o = e != nullptr ? owningOption(e) : nullptr;
    if (o == nullptr) return 0;
    switch (o->tune.kind) {
        case TUNE_LISTED:
            return 1;
        case TUNE_RANGE:
            *first = o->tune.first;
            *last = o->tune.last;
            return 2;
        default:
            return 0;
    }
}

}  // namespace quarix
