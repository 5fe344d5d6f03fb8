// Parameters: what other subsystems may call of the option storage, the
// catalogue and the option access.
#pragma once

struct QX_context;

namespace quarix {

// Releases the texts of every string option (the slots become null).
void freeOptionStrings(QX_context* ctx);

// Replaces every option value out of its range, with a warning.
void checkOptionValues(QX_context* ctx);

}  // namespace quarix
