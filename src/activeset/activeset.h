// Active-set and SQP methods: what other subsystems may call.
#pragma once

struct QX_context;

namespace quarix {

}  // namespace quarix
