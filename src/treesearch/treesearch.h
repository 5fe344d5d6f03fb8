// Internal interface of this subsystem: what other subsystems may call.
#pragma once

struct QX_context;
struct MINLPlinCons;

namespace quarix {

// The tree-search branch and bound of a mixed-integer solve over the rows of
// store (not owned); returns the solve's return code. Never throws.
int nlpbbSolve(QX_context* qc, MINLPlinCons* store);

}  // namespace quarix
