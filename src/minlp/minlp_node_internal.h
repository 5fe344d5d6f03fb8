// What the node files share among themselves.
#pragma once

#include "minlp/minlp.h"

namespace quarix {

// Releases a node's pool with its record (poolFree takes the arrays, the
// owner the record) and clears the slot; an empty slot is accepted.
void NODEreleasePool(MINLPcutPool** pool);

}  // namespace quarix
