// What the sub-context files share among themselves.
#pragma once

#include <cstdint>

#include "minlp/minlp.h"

namespace quarix {

struct NodeSubCounts {
    int32_t nSub;
    int32_t mSub;
    int64_t nnzJSub;
    int64_t nnzHSub;
};

// mip_outlevel at which the root relaxation's log reaches the parent's log.
constexpr int32_t kMipOutlevelRootLog = 3;

// The types of the parent's variables as the mixed-integer code sees them.
const int32_t* NODEparentVarTypes(const QX_context* parent);

// The sub-context's options from the parent's, with the overrides of its
// subproblem kind, its output and its remaining time.
void NODEapplySubOptions(QX_context* parent, QX_context* sc, const MINLPnode* node, const NodeSubCounts& counts,
                         int32_t isRoot);

// The parent's m constraint and n bound multipliers out of the node's
// subproblem multipliers; nothing for a null lambdaOut.
void NODEcopyParentMultipliers(const MINLPnode* node, double* lambdaOut);

}  // namespace quarix
