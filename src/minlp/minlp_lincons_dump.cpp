// Text dump of the linear-row store (the hybrid method's debug output).
#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

// Prints the size totals, the bounds of each row and then the nonzeros as row, column and value
// triplets, in stored order and with the store's own zero-based numbering. Bounds at or beyond the
// context's bndrange option count as infinite and are left out where the row has another finite
// bound.
void LINCONSdump(FILE* file, const MINLPlinCons* store, const char* title) {
    if (file == nullptr || store == nullptr) return;
    const double range = store->context->opt.bndrange;
    std::fprintf(file, "--- BEGIN DUMP of MINLP linear constraints -----------\n");
    if (title != nullptr && title[0] != '\0') std::fprintf(file, "%s\n", title);
    std::fprintf(file, "  Number of variables   = %d\n", store->variables);
    std::fprintf(file, "  Number of constraints = %d\n", store->rows);
    for (int32_t i = 0; i < store->rows; ++i) {
        const double lo = store->rowLoBnds[i], up = store->rowUpBnds[i];
        const long long row = i;
        // Both tests are strict: a lower bound of exactly -bndrange with an upper bound of 5
        // prints only the upper side.
        if (lo > -range && up < range)
            std::fprintf(file, "  %24.16e <= c[%lld] <= %24.16e\n", lo, row, up);
        else if (lo > -range)
            std::fprintf(file, "  %24.16e <= c[%lld]\n", lo, row);
        else  // also when the upper bound is infinite as well
            std::fprintf(file, "                              c[%lld] <= %24.16e\n", row, up);
    }
    std::fprintf(file, "  Number of nonzeroes = %lld\n", static_cast<long long>(store->nonzeros));
    for (int64_t k = 0; k < store->nonzeros; ++k)
        std::fprintf(file, "  jac[%4d,%4d] = %24.16e\n", store->rowIndex[k], store->colIndex[k], store->values[k]);
    std::fprintf(file, "---   END DUMP of MINLP linear constraints -----------\n");
    std::fflush(file);
}

}  // namespace quarix
