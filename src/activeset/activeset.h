// Active-set and SQP methods: what other subsystems may call.
#pragma once

struct QX_context;

namespace quarix {

// ---- LP engines ----------------------------------------------------------
// Releases the LP engine handles of act_lpsolver (and any Clp handle).
void lpEngineRelease(QX_context* ctx);
// Gives a sub-solve's child a copy of the parent's Clp LP handle (out of
// memory takes the parent's fatal exit) and, under Xpress, a problem copied
// from the parent's.
void lpEngineCopyToChild(QX_context* parent, QX_context* child);

}  // namespace quarix
