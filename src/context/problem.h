// Legacy problem loading, problem-data setters and result queries.
#pragma once

struct QX_context;

namespace quarix {

// Releases every problem array of the user's space.
void freeProblemData(QX_context* ctx);

}  // namespace quarix
