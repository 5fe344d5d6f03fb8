// Mixed-integer-rounding cuts at a node, from the row set before its
// reduction (the rows still hold their continuous variables): rows of any
// length and right-hand side, the true column types, every cut offered.
#include "context/context.h"
#include "minlp/cuts_steps.h"
#include "minlp/minlp.h"

namespace quarix {

int32_t CUTSaddMir(QX_context* ctx, QX_context* node, const double* x, const double* lambda, void* extra,
                   MINLPcutPool* pool, const MINLPcutRows* rows, int32_t force) {
    (void)lambda;
    (void)extra;
    return cutsSeparateWithGenerator(ctx, node, x, pool, rows, force, kGenMir);
}

}  // namespace quarix
