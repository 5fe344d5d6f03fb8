// The two halves of the diving heuristic, apart so that the nested solve
// between them can be watched.
#pragma once

#include <cstdint>

#include "minlp/minlp.h"

namespace quarix {

// The nested mixed-integer context of a dive from the node's solved
// sub-context: its model with the parent's integer types, diving-mode
// options and the relaxation point as reference and start point. Null when
// the node has no sub-context or the context cannot be made.
QX_context* NODEmakeDiveContext(QX_context* parent, MINLPnode* node, double* objOut);
// Solves the dive context, reads its point into the node and, when it is
// integer feasible, out; frees the context. 1 when a point was taken.
int32_t NODErunDive(QX_context* dive, MINLPnode* node, double* xOut, double* lambdaOut, double* objOut,
                    double* cOut, double* absFeasOut, double* relFeasOut, double* absOptOut, double* relOptOut,
                    float* timeOut);

}  // namespace quarix
