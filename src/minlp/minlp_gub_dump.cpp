// Text dump of the GUB record (the mixed-integer debug file).
#include "minlp/minlp.h"

namespace quarix {

// Writes every GUB with its kind, row and variables, then flushes. A null file or record prints
// nothing; a record without GUBs has no order array, and its count of 0 keeps the loop from
// reading one.
void GUBdump(FILE* file, const MINLPgub* gub, const char* title) {
    if (file == nullptr || gub == nullptr) return;
    std::fprintf(file, "--- BEGIN DUMP of MINLP GUB -------------------------\n");
    if (title != nullptr && title[0] != '\0') std::fprintf(file, "%s\n", title);
    std::fprintf(file, "  Number of GUB constraints = %d\n", gub->count);
    for (int32_t i = 0; i < gub->count; ++i) {
        std::fprintf(file, "  [%2d] (ordered as [%2d]) is constraint %d, %s\n", i, gub->order[i],
                     gub->constraint[i], gub->kind[i] == kGubEquality ? "EQ" : "INEQ");
        // start has one entry past the last GUB: lengths 3 and 2 give 0, 3, 5, so the second runs
        // from 3 thru 4.
        std::fprintf(file, "    num vars = %d, stored internally from %d thru %d\n", gub->length[i], gub->start[i],
                     gub->start[i + 1] - 1);
        for (int32_t k = gub->start[i]; k < gub->start[i + 1]; ++k)
            std::fprintf(file, "    [%2d] contains var %4d\n", k, gub->variables[k]);
    }
    std::fprintf(file, "---   END DUMP of MINLP GUB -------------------------\n");
    std::fflush(file);
}

}  // namespace quarix
