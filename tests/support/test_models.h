// Classic nonlinear test models for end-to-end tests of the solvers. Each
// model is built through the public interface into a fresh context and comes
// with its standard start point, its published optimal value and, where
// known, its optimal point.
//
// Problems named hsNNN are those of the Hock-Schittkowski collection under
// its numbering; their start points and optima are the published ones
// (optimal points carried to full precision where the published digits are
// rounded). The models mix the ways a model reaches the library: evaluation
// callbacks with exact first and second derivatives, linear and quadratic
// structure, objective and constraint constants, and least-squares
// residuals with their own constants and linear terms.
//
// A solver test takes a model by name, builds it, solves and compares:
//   const qxmodels::TestModel* m = qxmodels::findModel("hs071");
//   QX_context* qc = nullptr;
//   QX_new(&qc);
//   m->build(qc);            // start point included
//   QX_solve(qc);
//   ... objective within a solver tolerance of m->fStar, x near m->xStar ...
#pragma once

#include <string>
#include <vector>

#include "quarix.h"

namespace qxmodels {

struct TestModel {
    const char* name;
    int numVars;
    int numCons;
    int numRsds;                // residuals of a least-squares model, else 0
    std::vector<double> x0;     // standard start point, set as the primal start values
    std::vector<double> xStar;  // an optimal point; empty when none is known
    double fStar;               // published optimal objective value
    double fTol;                // one unit in the last published digit of fStar
    bool callbacks;             // evaluation callbacks (false: structure only)
    bool hessianCallbacks;      // every callback record has an exact Hessian callback
    bool leastSquares;          // residual model, objective 1/2 sum r^2 (Gauss-Newton Hessian)
    bool degenerate;            // no multipliers satisfy the optimality conditions at xStar
    const char* note;           // formulation notes and what the model exercises
    // Fills a fresh context (no variables yet): 0, or the code of the first
    // failing interface call (-515 when the context is not fresh).
    int (*build)(QX_context* qc);
};

// Every model, in a fixed order.
const std::vector<TestModel>& allModels();
// The model of that name, or null.
const TestModel* findModel(const std::string& name);

}  // namespace qxmodels
