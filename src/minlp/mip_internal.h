// What the files of the mixed-integer entry call of each other: model
// classification, AUTO resolution, start-point shifts and the per-solve
// record of the mixed-integer method.
#pragma once

#include <cstdint>

#include "minlp/minlp_run.h"

struct QX_context;

namespace quarix {

// ---- Classification (mip_classify.cpp) ----------------------------------------
// Variable j is integer or binary; some variable is.
bool mipIsIntegerVar(const QX_context* ctx, int j);
bool mipAnyIntegerVar(const QX_context* ctx);
struct MipModelClass {
    int32_t linear;
    int32_t convex;
};
// The linear and convex flags of the model from its types, convexity marks
// and bounds (before the presolve analysis has spoken).
MipModelClass MINLPclassifyModel(const QX_context* ctx);
void MINLPwarnNonconvex(QX_context* ctx);

// ---- AUTO resolution (mip_auto_options.cpp) -------------------------------------
// Saves the user's values, prints the class lines and replaces every
// mixed-integer option still at AUTO (in the context's options).
void MINLPresolveAutoOptions(QX_context* ctx, int linear, int convex);

// ---- Start point (mip_start_shift.cpp) ---------------------------------------------
// Move the context's point into the variable bounds; the second one also
// snaps integer and binary variables to an integer within their bounds.
void MINLPshiftStartPoint(QX_context* ctx, double* x);
void MISQPshiftStartPoint(QX_context* ctx, double* x);

// ---- Hand-offs to drivers that join later (mip_handoffs.cpp) -------------------------
int mipTunerHandOff(QX_context* ctx);

}  // namespace quarix
