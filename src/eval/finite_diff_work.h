// The work state of the finite differences of one callback record: what all
// workers share (read only, except the two flags and each variable's own
// output entries) and what each worker owns.
#pragma once

#include <atomic>
#include <cstdint>

#include "eval/eval.h"
#include "eval/eval_frame.h"

namespace quarix {
namespace fd {

// The record's derivative entries by variable: for variable j the distinct
// positions colPos[colStart[j] .. colStart[j+1]) in the merged Jacobian (or
// residual Jacobian) and whether j is in its objective-gradient pattern. A
// position that a pattern lists twice still receives its quotient once.
struct Columns {
    evalframe::ScratchArray<int64_t> colStart;  // numVars + 1
    evalframe::ScratchArray<int64_t> colPos;
    evalframe::ScratchArray<int32_t> objMark;   // numVars
};
void buildColumns(QX_context* ctx, const QX_callback* cb, bool lsq, Columns* out);

struct Shared {
    QX_context* ctx = nullptr;
    QX_callback* cb = nullptr;
    const double* x = nullptr;
    double* objGrad = nullptr;
    double* jac = nullptr;          // Jacobian or residual-Jacobian values
    bool lsq = false;
    int32_t n = 0;
    int32_t count = 0;              // constraints or residuals
    double f0 = 0.0;                // values at x
    const double* c0 = nullptr;
    const Columns* columns = nullptr;
    const double* lo = nullptr;     // the bounds the solve started with
    const double* up = nullptr;
    bool unitSteps = false;         // integer variables move by whole units
    bool incumbentOn = false;
    const FdIncumbent* incumbent = nullptr;
    double* lagBlock = nullptr;     // error-estimate recording, or null
    double* stepBlock = nullptr;
    std::atomic<int> stop{0};
    std::atomic<int> evalError{0};
};

struct Worker {
    Worker(QX_context* ctx, const Shared& s);
    evalframe::Scratch xw;          // private copy of the point
    evalframe::Scratch cur;         // values at the current perturbed point
    evalframe::Scratch ref;         // reference values of a central pair
    evalframe::Scratch incumbentValues;
    double fCur = 0.0;
    double fRef = 0.0;
};

// The finite differences of variable j.
void finiteDiffOnePass(Shared& s, Worker& w, int32_t j);

// The record's part of the Lagrangian at a point with values f and v.
double recordLagrangian(const Shared& s, double f, const double* v);

// Tests a point of a mixed-integer solve as incumbent: feasible within
// feastol and strictly better than *bestObj.
void incumbentTest(Shared& s, double* scratch, const double* point, double f, const double* values);

inline bool isInteger(const QX_context* ctx, int32_t j) {
    return ctx->prob.xTypes != nullptr && ctx->prob.xTypes[j] != 0;
}

}  // namespace fd
}  // namespace quarix
