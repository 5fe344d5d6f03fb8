// Stand-in for the option range checks until they are built: options are
// used as stored.
#include "context/context.h"
#include "params/params.h"

namespace quarix {

void checkOptionValues(QX_context* /*ctx*/) {}

}  // namespace quarix
