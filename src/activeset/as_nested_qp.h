// The nested QP solve of the SQP step: a child context of the library
// itself, built through the public QX_ functions as a linearly constrained
// model whose one callback record evaluates q(x) = g'x + x'Hx/2.
#pragma once

#include <cstdint>

#include "quarix.h"

namespace quarix {

// What the child's callbacks read (their user pointer). H is the upper
// triangle in 0-based coordinates; hBase keeps the values of the Hessian
// assembly so that a shift of the diagonal can be re-applied.
struct AsQpData {
    QX_context* parent;
    int32_t debug;
    int32_t outlev;
    int32_t nVars;
    int32_t nCons;
    int32_t nStep;             // variables of the step; the rest are elastics
    int32_t hessMode;          // 1: no Hessian (every variable linear), 2: with one
    int32_t parentHessopt;     // the parent's resolved hessopt
    int64_t nnzH;
    const double* g;
    const int32_t* hRows;
    const int32_t* hCols;
    double* hValues;
    const double* hBase;
    double* work;              // nVars
};

// The QP handed to the child.
struct AsQpProblem {
    int32_t nVars;
    int32_t nCons;
    const double* xLo;
    const double* xUp;
    const double* cLo;
    const double* cUp;
    int64_t nnzA;
    const int32_t* aRows;      // 0-based
    const int32_t* aVars;
    const double* aValues;
    const double* g;           // nVars
    int64_t nnzH;              // 0: no Hessian matrix
    const int32_t* hRows;
    const int32_t* hCols;
    const double* hValues;
};

// Bounds beyond this reach the child as +-1e20.
constexpr double kQpInfinity = 1e20;

// Runs the nested solve: x (in: start, out: solution, nVars), lambda (out:
// nCons constraint multipliers then nVars bound multipliers, sign of the
// parent's convention), status (out: nVars + nCons entries, all 3). Returns
// the child's return code, or -600 when the child cannot be made; the
// child's iteration count goes to *iterations and its objective to *obj.
int slqpQpSolve(QX_context* ctx, const AsQpProblem& qp, double* x, double* lambda, int32_t* status,
                int32_t* iterations, double* obj);

// The QP Hessian: the nH entries given, then a 1e-8 diagonal entry for every
// variable from firstExtra to nTotal - 1. Returns the number of entries
// written (the out arrays hold nH + nTotal - firstExtra).
int64_t slqpQpHessian(int32_t firstExtra, int64_t nH, const int32_t* rows, const int32_t* cols, const double* values,
                      int32_t nTotal, int32_t* outRows, int32_t* outCols, double* outValues);

// The child's share of a time limit: what the parent has left, never less
// than 0.
double slqpQpTimeLeft(double limit, double used);

// Applies the parent's settings to a child made for the QP.
void slqpQpChildOptions(QX_context* ctx, QX_context* child, int32_t nCons);

// Builds the child's model; the first nonzero QX_ result.
int slqpQpBuildModel(QX_context* child, AsQpData* data, const AsQpProblem& qp, const double* x);

// Hx for the QP's Hessian (symmetric coordinate product, or the parent's
// limited-memory product); 0, or -500 for a Hessian option it cannot serve.
int slqpQpHessProduct(AsQpData* d, const double* v, double* hv);

// The child's callbacks.
int slqpQpEvalFC(QX_context* qc, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void* user);
int slqpQpEvalGA(QX_context* qc, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void* user);
int slqpQpEvalH(QX_context* qc, QX_callback* cb, QX_evalRequest* req, QX_evalResult* res, void* user);
int slqpQpNewPoint(QX_context* qc, const double* x, const double* lambda, void* user);
int slqpQpSilentPuts(const char* text, void* user);

}  // namespace quarix
