// Internal interface of this subsystem: what other subsystems may call.
#pragma once

struct QX_context;

// Sparse symmetric indefinite solver kits (MA27, MA57, MA86/MC68, MA97, PARDISO).
#include "platform/sparse_kits.h"

namespace quarix {}  // namespace quarix
