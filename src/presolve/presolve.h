// Presolve and the maps between user space and solver space: what other
// subsystems may call.
#pragma once

struct QX_context;
struct QxPresolveRecord;

namespace quarix {

// Releases the presolve record and every rule record in it.
void freePresolveRules(QX_context* ctx, QxPresolveRecord* record);

}  // namespace quarix
