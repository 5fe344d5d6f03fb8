// The modified copy of a mixed-integer model under mip_intvar_strategy:
// relaxed integers become continuous, binaries with strategy 2 become a
// continuous x_j with a partner y_k, the row x_j + y_k = 1 and the pair
// (x_j, y_k). The copy lives in a sub-context of kind 6 whose output goes
// to the caller's log; its results come back in the caller's sizes.
#pragma once

#include <cstdint>

struct QX_context;

// Sizes of the caller's and of the modified model; the output and creation
// user data of the modified context.
struct MINLPmodelSizes {
    int32_t n;                 // caller's variables and constraints
    int32_t m;
    int64_t nnzJ;
    int64_t nnzH;
    QX_context* modified;
    int32_t nMod;              // n + p and m + p, p the binaries made pairs
    int32_t mMod;
    int64_t nnzJMod;           // nnzJ + 2p
    int64_t nnzHMod;           // nnzH
    QX_context* caller;
    void* callerUserPtr;       // the user pointer of the solve, set just before it
};

// Per-variable action of the modified model.
enum MinlpModelAction : int32_t {
    kModelKept = 0,
    kModelRelaxed = 1,
    kModelComplementarity = 2
};

struct MINLPmodel {
    QX_context* caller;
    MINLPmodelSizes* sizes;
    QX_context* modified;
    int32_t* action;           // caller's n entries
};

namespace quarix {

// A zeroed record for the caller's context (out of memory takes the
// allocator's exit).
MINLPmodel* MODELcreate(QX_context* caller);
// 0; -600 when the modified context or a model call fails; -503 from the
// complementarity call.
int MODELbuild(QX_context* caller, MINLPmodel* model);
// QX_solve's code on the modified context; x (n), lambda (m + n) and obj
// (any may be null) come from the caller's context afterwards.
int MODELsolve(MINLPmodel* model, double* x, double* lambda, double* obj, void* userPtr);
// Frees the modified context, the size record and the action array; null
// is accepted.
void MODELfree(MINLPmodel* model);
// Frees the record itself and clears the caller's reference to it.
void MODELdestroy(MINLPmodel** model);

// The strategy in force for variable j: the per-variable one when set
// (0 or more), else mip_intvar_strategy.
int32_t MODELeffectiveStrategy(const QX_context* ctx, int32_t j);
// The output callback of the modified context: the text goes to the
// caller's log unchanged (as data, never as a format).
int MODELputsForward(const char* text, void* sizes);

}  // namespace quarix
