// Presolve record and its release.
#include "context/context.h"
#include "presolve/presolve.h"

namespace quarix {

void freePresolveRules(QX_context* ctx, QxPresolveRecord* /*record*/) { ctx->pre.record = nullptr; }

}  // namespace quarix
