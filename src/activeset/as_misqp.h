// The mixed-integer SQP mode of the SQP algorithm: integral iterates, the
// incumbent (best feasible point), its log line, the restarts from the
// incumbent and its restore at the end. The main loop and the termination
// step call these only when the mode is on.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

constexpr int32_t kMisqpMaxRestarts = 5;
constexpr int32_t kMisqpMaxResets = 5;
constexpr int32_t kMisqpMaxRescales = 1;

// ---- Incumbent and log line (as_misqp.cpp) ----------------------------------
// The start of the mode (after the start point's infeasibility is known):
// the incumbent arrays, and the start point as incumbent when its
// infeasibility is at most feastol.
void misqpInit(QX_context* ctx, double startInfeasibility);
void misqpRelease(QX_context* ctx);
// Offers a user-space point: a feasible point better than the best one seen
// becomes the best point and the saved iterate; the incumbent fields follow
// the best point whenever it is finite.
void misqpUpdateIncumbent(QX_context* ctx, const double* x, const double* c, double objective);
// Largest |v_i| over the integer and binary variables (solver space).
double misqpIntegerStepNorm(QX_context* ctx, const double* v);
void misqpPrintIterLine(QX_context* ctx);
// Scales the dense quasi-Newton matrix (hessopt 2 or 3, packed upper
// triangle) so that its largest entry is target / n; 1 when it did.
int slqpScaleQuasiNewton(QX_context* ctx, int32_t n, double* matrix, double target);
// 1 when a finite best objective (an incumbent) exists.
bool misqpHaveIncumbent(const QX_context* ctx);
// How far the user-space objective fu is worse than the best one (positive:
// worse), sign-corrected for maximisation.
double misqpExcess(const QX_context* ctx, double fu);
// A point that the incumbent beats: infeasible, or worse than it by more
// than 1e-4 (|fu| + 1).
bool misqpClearlyWorse(const QX_context* ctx, double fu, bool feasible);
// The return code of a run that ends with an incumbent.
int32_t misqpFinalCode(int32_t rc);

// ---- Loop rules (as_misqp_rules.cpp) ------------------------------------------
// Rounds a solver-space point into its bounds (integers integral).
void misqpRoundPoint(QX_context* ctx, double* x);
// The current point offered to the incumbent, the log line and the
// mip_terminate stop; true when the solve ends (-404).
bool misqpOfferCurrentPoint(QX_context* ctx);
// The start of the loop; true when the solve ends at once.
bool misqpStart(QX_context* ctx);
// The termination rules before and after the tests.
void misqpBeforeTests(QX_context* ctx, double fu, bool feasible);
void misqpAfterTests(QX_context* ctx, double fu, bool feasible);
// The end of an iteration after a restart: the best point as the trial
// point of the next one. False when no restart is pending.
bool misqpRestartFromIncumbent(QX_context* ctx);
// The finish: the incumbent restored and the codes mapped.
void misqpFinish(QX_context* ctx);

}  // namespace quarix
