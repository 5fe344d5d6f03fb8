// The steps of the mixed-integer state machine, one file per group of
// states: minlp_run.cpp (start point, root structures, dispatch),
// minlp_run_root.cpp (tree, root relaxation, integral root),
// minlp_run_cutloop.cpp (root cutting-plane loop), minlp_run_heuristics.cpp
// (diving and heuristic search), minlp_run_method.cpp (method set-up and run).
#pragma once

#include <cstdint>

#include "minlp/minlp_run.h"

namespace quarix {

// The reverse-communication arguments of MINLPrun, handed to every step.
struct RunArgs {
    double* x;
    double* lambda;
    int evalStatus;
    double* obj;
    double* c;
    double* objGrad;
    double* jac;
    double* hess;
    double* hessVector;
    void* userParams;
};

// What a step tells the dispatch loop: go on at the state it set, or leave
// MINLPrun with the code.
struct StepResult {
    bool leave;
    int code;
};
inline StepResult goOn() { return {false, 0}; }
inline StepResult leaveWith(int code) { return {true, code}; }

StepResult runRootTree(MINLPsolver* s, const RunArgs& a);        // state 3
StepResult runRootSolve(MINLPsolver* s, const RunArgs& a);       // state 4
StepResult runRootFixedBuild(MINLPsolver* s, const RunArgs& a);  // state 5
StepResult runRootFixedSolve(MINLPsolver* s, const RunArgs& a);  // state 6
StepResult runHeuristics(MINLPsolver* s, const RunArgs& a);      // state 7
StepResult runMethodSetup(MINLPsolver* s, const RunArgs& a);     // state 8
StepResult runMethod(MINLPsolver* s, const RunArgs& a);          // state 9

// The root cutting-plane loop after the first root relaxation solve (code
// rc); returns the last relaxation's code.
int runRootCutLoop(MINLPsolver* s, const RunArgs& a, int rc, double* evalSeconds, int32_t* iterations);

// The relative gain of the relaxation bound in one round of the root
// cutting-plane loop: up when minimising, down when maximising.
double rootCutBoundGain(int32_t objGoal, double previous, double current);
// Whether the loop runs another round: the round made new cuts, the bound
// gained at least the minimum, the relaxation solved (rc 0) and the round
// counter, raised after the round, is at most 21.
bool rootCutLoopGoesOn(int32_t counter, int32_t newTotal, int32_t oldTotal, double gain, int rc);

// The pool-size requests of the root's children from its generated pool.
void setRootPoolRequests(MINLPnode* root);

// Timers of the debug timing block: started and stopped only under mip_debug 1.
void mipTimerStart(const MINLPsolver* s, int32_t slot);
void mipTimerStop(const MINLPsolver* s, int32_t slot);

// The relaxation of the root solved into the run's arrays; accumulates its
// evaluation seconds and iterations.
int solveRootRelaxation(MINLPsolver* s, const RunArgs& a, double* evalSeconds, int32_t* iterations);

}  // namespace quarix
